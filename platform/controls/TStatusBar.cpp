#include "platform/controls/TStatusBar.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/Frame3D.h"

#include <QPainter>

namespace {

// Space between two panels, and between a panel's frame and its text.
constexpr int panelGap = 2;
constexpr int textIndent = 2;

} // namespace

TStatusBar::TStatusBar(TComponent* AOwner) : TWinControl(AOwner), m_panels(this)
{
    SetBounds(0, 0, 200, 19);
    SetAlign(TAlign::alBottom);
    // The desktop's status-bar font of the classic look, 8-point Tahoma, or its nearest
    // installed equivalent. Qt's own default font here is larger: "-127" would not fit the
    // narrow panels that status bars are laid out with.
    SetParentFont(false);
    Font()->SetName("Tahoma");
    Font()->SetHeight(-11);
}

void TStatusBar::SetSimplePanel(bool value)
{
    m_simplePanel = value;
    Invalidate();
}

void TStatusBar::SetSimpleText(const std::string& value)
{
    m_simpleText = value;
    Invalidate();
}

void TStatusBar::SetSizeGrip(bool value)
{
    m_sizeGrip = value;
    Invalidate();
}

TRect TStatusBar::PanelRect(int index) const
{
    int left = 0;
    const int count = const_cast<TStatusBar*>(this)->Panels()->Count();
    for (int i = 0; i < index && i < count; ++i)
        left += const_cast<TStatusBar*>(this)->Panels()->Items(i)->Width();
    const bool last = index == count - 1;
    const int right = last ? Width() : left + const_cast<TStatusBar*>(this)->Panels()->Items(index)->Width();
    // Each panel but the last leaves a gap before the next.
    return Rect(left, panelGap, last ? right : std::max(left, right - panelGap), Height());
}

void TStatusBar::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    painter.setPen(toQColor(clBtnText));
    auto drawText = [&](const TRect& r, const std::string& text, TAlignment alignment) {
        int flags = Qt::AlignVCenter | Qt::TextSingleLine;
        flags |= alignment == TAlignment::taCenter ? Qt::AlignHCenter
               : alignment == TAlignment::taRightJustify ? Qt::AlignRight : Qt::AlignLeft;
        painter.setPen(toQColor(clBtnText));
        painter.drawText(QRect(r.Left + textIndent, r.Top, std::max(0, r.Width() - 2 * textIndent), r.Height()),
                         flags, QString::fromStdString(text));
    };
    if (m_simplePanel) {
        drawText(Rect(0, panelGap, Width(), Height()), m_simpleText, TAlignment::taLeftJustify);
        return;
    }
    for (int i = 0; i < m_panels.Count(); ++i) {
        const TStatusPanel* panel = m_panels.Items(i);
        TRect r = PanelRect(i);
        if (panel->Bevel() == TStatusPanelBevel::pbLowered)
            frame3D(painter, r, clBtnShadow, clBtnHighlight, 1);
        else if (panel->Bevel() == TStatusPanelBevel::pbRaised)
            frame3D(painter, r, clBtnHighlight, clBtnShadow, 1);
        painter.save();
        painter.setClipRect(r.Left, r.Top, r.Width(), r.Height());
        drawText(r, panel->Text(), panel->Alignment());
        painter.restore();
    }
}
