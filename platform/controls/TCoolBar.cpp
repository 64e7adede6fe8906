/*
 * Lays out a cool bar's bands as stacked rows, one band per row. Each row is MinHeight plus a
 * 2-pixel border above and below. Band setters relayout and repaint the bar through changed().
 * LayoutBands places each band's control quietly inside its row and, with AutoSize, fits the bar
 * to the last row's bottom. Paint draws an etched frame for each band and a two-bar grip unless
 * the band is fixed-size.
 */
#include "platform/controls/TCoolBar.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/Frame3D.h"

#include <QPainter>

#include <algorithm>

namespace {

// A band's frame and the grip before its control.
constexpr int bandBorder = 2;
// The grip bars sit at x 3 to 9, so a gripped band's control starts at 9.
constexpr int controlOffset = 9;
constexpr int rightMargin = 8;

} // namespace

void TCoolBand::SetControl(TWinControl* value)
{
    if (value == m_control)
        return;
    m_control = value;
    if (value && m_bar) {
        // alNone keeps the bar's own alignment pass from moving the control; the band places it
        // instead.
        value->SetAlign(TAlign::alNone);
        value->SetParent(m_bar);
    }
    changed();
}

void TCoolBand::SetMinHeight(int value)
{
    m_minHeight = std::max(0, value);
    changed();
}

void TCoolBand::SetWidth(int value)
{
    m_width = std::max(0, value);
    changed();
}

void TCoolBand::SetText(const std::string& value)
{
    m_text = value;
    changed();
}

void TCoolBand::SetBreak(bool value)
{
    m_break = value;
    changed();
}

void TCoolBand::SetFixedSize(bool value)
{
    m_fixedSize = value;
    changed();
}

void TCoolBand::changed()
{
    if (m_bar) {
        m_bar->LayoutBands();
        m_bar->Invalidate();
    }
}

TCoolBand* TCoolBands::Add()
{
    m_items.push_back(std::make_unique<TCoolBand>(m_bar));
    if (m_bar)
        m_bar->LayoutBands();
    return m_items.back().get();
}

TCoolBar::TCoolBar(TComponent* AOwner) : TWinControl(AOwner), m_bands(this)
{
    SetBounds(0, 0, 150, 75);
    SetAlign(TAlign::alTop);
}

TCoolBar::~TCoolBar()
{
    // This runs while the bands still exist and while virtual calls still reach TCoolBar's
    // RemoveControl.
    DestroyControls();
}

void TCoolBar::SetAutoSize(bool value)
{
    m_autoSize = value;
    LayoutBands();
}

void TCoolBar::RemoveControl(TControl* control)
{
    // Any band still pointing at the departing control is cleared, so layout no longer touches it.
    for (int i = 0; i < m_bands.Count(); ++i)
        if (m_bands.Items(i)->m_control == control)
            m_bands.Items(i)->m_control = nullptr;
    TWinControl::RemoveControl(control);
}

TRect TCoolBar::BandRect(int index) const
{
    int top = 0;
    // Rows stack from the top: with MinHeight 25 each, band 0 spans 0 to 29 and band 1 spans 29 to
    // 58.
    for (int i = 0; i < index; ++i)
        top += m_bands.Items(i)->MinHeight() + 2 * bandBorder;
    const int height = m_bands.Items(index)->MinHeight() + 2 * bandBorder;
    return Rect(0, top, Width(), top + height);
}

TRect TCoolBar::BandControlRect(int index) const
{
    const TRect band = BandRect(index);
    const TCoolBand* b = m_bands.Items(index);
    const int left = b->FixedSize() ? bandBorder : controlOffset;
    // The right edge is the bar width less 8, but never left of the control's left edge. A bar 150
    // wide gives band 0 the rectangle 9,2 to 142,27.
    return Rect(left, band.Top + bandBorder, std::max(left, band.Right - rightMargin), band.Top + bandBorder + b->MinHeight());
}

void TCoolBar::LayoutBands()
{
    // Resize and the bar's own SetBounds both call back into LayoutBands; the flag stops the
    // nested pass.
    if (m_layingOut)
        return;
    m_layingOut = true;
    for (int i = 0; i < m_bands.Count(); ++i) {
        TWinControl* control = m_bands.Items(i)->Control();
        if (!control)
            continue;
        const TRect r = BandControlRect(i);
        control->SetBoundsQuietly(r.Left, r.Top, r.Width(), r.Height());
        // Quiet bounds do not realign the control's own children, so this call does it.
        control->AlignControls();
    }
    if (m_autoSize && m_bands.Count() > 0) {
        // With two bands of MinHeight 25, the bar becomes 58 high.
        const int height = BandRect(m_bands.Count() - 1).Bottom;
        if (height != Height())
            SetBounds(Left(), Top(), Width(), height);
    }
    m_layingOut = false;
}

void TCoolBar::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    for (int i = 0; i < m_bands.Count(); ++i) {
        TRect band = BandRect(i);
        // An etched frame round the band.
        TRect outer = band;
        frame3D(painter, outer, clBtnShadow, clBtnHighlight, 1);
        frame3D(painter, outer, clBtnHighlight, clBtnShadow, 1);
        if (m_bands.Items(i)->FixedSize())
            continue;
        // The grip: two raised bars, side by side, down the band.
        for (int x : {3, 6}) {
            TRect grip = Rect(x, band.Top + bandBorder + 1, x + 3, band.Bottom - bandBorder - 1);
            frame3D(painter, grip, clBtnHighlight, clBtnShadow, 1);
        }
    }
}
