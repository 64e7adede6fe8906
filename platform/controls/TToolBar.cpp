/*
 * Lays out a toolbar's buttons and keeps track of its two image lists and its hot button. Buttons
 * join and leave through InsertControl and RemoveControl, which keep m_buttons in step with the
 * child controls. LayoutButtons sorts the buttons by order key and places them in rows inside the
 * client area, which BorderWidth and EdgeBorders shrink. Each image list is watched through a
 * change link and a free notification, and a change or removal of a list runs imagesChanged.
 */
#include "platform/controls/TToolBar.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/Frame3D.h"
#include "platform/controls/TCustomImageList.h"
#include "platform/controls/TToolButton.h"

#include <QPainter>

#include <algorithm>

TToolBar::TToolBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 150, 29);
    SetAlign(TAlign::alTop);
    m_imageLink.OnChange = [this](TObject*) { imagesChanged(); };
    m_hotImageLink.OnChange = [this](TObject*) { imagesChanged(); };
}

TToolBar::~TToolBar()
{
    // Buttons leave while the toolbar can still take them off its list.
    DestroyControls();
    // Unregister only while the link still names this list. Notification clears the sender when a
    // list is destroyed first.
    if (m_images && m_imageLink.Sender() == m_images)
        m_images->UnRegisterChanges(&m_imageLink);
    if (m_hotImages && m_hotImageLink.Sender() == m_hotImages)
        m_hotImages->UnRegisterChanges(&m_hotImageLink);
}

void TToolBar::SetButtonWidth(int value)
{
    m_buttonWidth = std::max(1, value);
    LayoutButtons();
}

void TToolBar::SetButtonHeight(int value)
{
    m_buttonHeight = std::max(1, value);
    LayoutButtons();
}

void TToolBar::SetFlat(bool value)
{
    m_flat = value;
    // A non-flat toolbar has no hot button, so clearing it here stops a stale hot frame and
    // HotImages from showing.
    if (!value)
        SetHotButton(nullptr);
    Invalidate();
    for (auto* b : m_buttons)
        b->Invalidate();
}

void TToolBar::SetShowCaptions(bool value)
{
    m_showCaptions = value;
    for (auto* b : m_buttons)
        b->Invalidate();
}

void TToolBar::SetWrapable(bool value)
{
    m_wrapable = value;
    LayoutButtons();
}

void TToolBar::SetBorderWidth(int value)
{
    m_borderWidth = std::max(0, value);
    // Border changes move the client origin, so each button's widget geometry is updated before
    // the layout.
    for (auto* b : m_buttons)
        b->UpdateWidgetGeometry();
    LayoutButtons();
    Invalidate();
}

void TToolBar::SetEdgeBorders(int value)
{
    m_edgeBorders = value;
    for (auto* b : m_buttons)
        b->UpdateWidgetGeometry();
    LayoutButtons();
    Invalidate();
}

void TToolBar::SetIndent(int value)
{
    m_indent = std::max(0, value);
    LayoutButtons();
}

TPoint TToolBar::ClientOrigin() const
{
    // Each edge border takes 2 pixels for its etched pair of lines. For example, BorderWidth 2
    // with ebLeft and ebTop gives an origin of (4, 4).
    TPoint origin{m_borderWidth, m_borderWidth};
    if (m_edgeBorders & int(TEdgeBorder::ebLeft))
        origin.X += 2;
    if (m_edgeBorders & int(TEdgeBorder::ebTop))
        origin.Y += 2;
    return origin;
}

TRect TToolBar::ClientRect() const
{
    const TPoint origin = ClientOrigin();
    // For example, Width 150, BorderWidth 2 and only ebTop give w = 150 - 2 - 2 = 146.
    int w = Width() - origin.X - m_borderWidth;
    int h = Height() - origin.Y - m_borderWidth;
    if (m_edgeBorders & int(TEdgeBorder::ebRight))
        w -= 2;
    if (m_edgeBorders & int(TEdgeBorder::ebBottom))
        h -= 2;
    return Rect(0, 0, std::max(0, w), std::max(0, h));
}

void TToolBar::setList(TCustomImageList*& field, TChangeLink& link, TCustomImageList* value)
{
    if (value == field)
        return;
    TCustomImageList* old = field;
    if (old && link.Sender() == old)
        old->UnRegisterChanges(&link);
    field = value;
    // The free notification stays while the old list is still held in the other field, as when one
    // list serves as both Images and HotImages.
    if (old && old != m_images && old != m_hotImages)
        RemoveFreeNotification(old);
    if (value) {
        value->RegisterChanges(&link);
        FreeNotification(value);
    }
    imagesChanged();
}

void TToolBar::SetImages(TCustomImageList* value)
{
    setList(m_images, m_imageLink, value);
}

void TToolBar::SetHotImages(TCustomImageList* value)
{
    setList(m_hotImages, m_hotImageLink, value);
}

void TToolBar::Notification(TComponent* AComponent, TOperation Operation)
{
    TWinControl::Notification(AComponent, Operation);
    if (Operation != TOperation::opRemove)
        return;
    // The list is going; its links are already cut.
    bool changed = false;
    if (AComponent == m_images) {
        m_images = nullptr;
        // Clearing the sender stops the destructor and setList from unregistering from the list
        // that is going.
        m_imageLink.SetSender(nullptr);
        changed = true;
    }
    if (AComponent == m_hotImages) {
        m_hotImages = nullptr;
        m_hotImageLink.SetSender(nullptr);
        changed = true;
    }
    if (changed && !Destroying())
        imagesChanged();
}

void TToolBar::imagesChanged()
{
    ++m_rebuildCount;
    LayoutButtons();
    for (auto* b : m_buttons)
        b->Invalidate();
}

void TToolBar::AddButton(TToolButton* button)
{
    // A button with no position of its own gets a key one past the largest present. For example,
    // with keys 0, 40 and 63 it gets 64 and sorts last.
    if (button->m_orderKey < 0) {
        long long last = -1;
        for (auto* b : m_buttons)
            last = std::max(last, b->m_orderKey);
        button->m_orderKey = last + 1;
    }
    m_buttons.push_back(button);
    LayoutButtons();
}

void TToolBar::RemoveButton(TToolButton* button)
{
    // Drop the hot pointer so that m_hot never names a button that has left the bar.
    if (m_hot == button)
        m_hot = nullptr;
    std::erase(m_buttons, button);
    LayoutButtons();
}

void TToolBar::InsertControl(TControl* control)
{
    TWinControl::InsertControl(control);
    if (auto* button = dynamic_cast<TToolButton*>(control))
        AddButton(button);
}

void TToolBar::RemoveControl(TControl* control)
{
    if (auto* button = dynamic_cast<TToolButton*>(control))
        RemoveButton(button);
    TWinControl::RemoveControl(control);
}

void TToolBar::SetHotButton(TToolButton* button)
{
    if (button == m_hot)
        return;
    TToolButton* old = m_hot;
    m_hot = button;
    if (old)
        old->Invalidate();
    if (button)
        button->Invalidate();
}

void TToolBar::ScaleBy(int M, int D)
{
    TWinControl::ScaleBy(M, D);
    LayoutButtons();
}

void TToolBar::Resize()
{
    LayoutButtons();
}

void TToolBar::LayoutButtons()
{
    // Any call back into LayoutButtons during a layout returns at once.
    if (m_layingOut)
        return;
    m_layingOut = true;
    // stable_sort keeps buttons with equal keys in the order they arrived.
    std::stable_sort(m_buttons.begin(), m_buttons.end(),
                     [](const TToolButton* a, const TToolButton* b) { return a->m_orderKey < b->m_orderKey; });
    const int rowWidth = ClientRect().Width();
    int x = m_indent;
    int y = 0;
    for (auto* b : m_buttons) {
        if (!b->Visible())
            continue;
        const int w = b->IsSeparator() ? b->Width() : m_buttonWidth;
        // A wrap happens only when the row already holds a button, so a button wider than the row
        // still sits alone at the indent. For example, with row width 100, indent 0 and width 23,
        // buttons go at 0, 23, 46 and 69; the fifth would end at 115, so it starts a new row at y
        // = ButtonHeight.
        if (m_wrapable && x > m_indent && x + w > rowWidth) {
            x = m_indent;
            y += m_buttonHeight;
        }
        // This is not the button's SetBounds, which would rewrite its order key from the new left
        // position and lay out again.
        b->SetBoundsQuietly(x, y, w, m_buttonHeight);
        x += w;
    }
    m_layingOut = false;
}

void TToolBar::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    if (m_edgeBorders == 0)
        return;
    // Etched edges on the chosen sides.
    const QColor shadow = toQColor(clBtnShadow);
    const QColor light = toQColor(clBtnHighlight);
    if (m_edgeBorders & int(TEdgeBorder::ebTop)) {
        // Each edge is a 1-pixel shadow line and then a 1-pixel highlight line, which are the 2
        // pixels that ClientOrigin and ClientRect reserve.
        painter.fillRect(0, 0, Width(), 1, shadow);
        painter.fillRect(0, 1, Width(), 1, light);
    }
    if (m_edgeBorders & int(TEdgeBorder::ebBottom)) {
        painter.fillRect(0, Height() - 2, Width(), 1, shadow);
        painter.fillRect(0, Height() - 1, Width(), 1, light);
    }
    if (m_edgeBorders & int(TEdgeBorder::ebLeft)) {
        painter.fillRect(0, 0, 1, Height(), shadow);
        painter.fillRect(1, 0, 1, Height(), light);
    }
    if (m_edgeBorders & int(TEdgeBorder::ebRight)) {
        painter.fillRect(Width() - 2, 0, 1, Height(), shadow);
        painter.fillRect(Width() - 1, 0, 1, Height(), light);
    }
}
