/*
 * Paints a tool button and turns left-button presses into clicks, asking its parent toolbar for
 * flatness, image lists and hot state. A press sets m_pressed, each move tracks whether the
 * pointer is still inside, and a release inside calls Click. On a flat toolbar, entering and
 * leaving set and clear the toolbar's hot button. Paint centres the image and caption as one
 * vertical stack and shifts them by a pixel while sunken.
 */
#include "platform/controls/TToolButton.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/Frame3D.h"
#include "platform/controls/ImageListQt.h"
#include "platform/controls/TCustomImageList.h"
#include "platform/controls/TToolBar.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

TToolButton::TToolButton(TComponent* AOwner) : TControl(AOwner)
{
    // This matches the toolbar's default ButtonWidth x ButtonHeight of 23 x 22.
    SetBoundsQuietly(0, 0, 23, 22);
}

TToolBar* TToolButton::ToolBar() const
{
    return dynamic_cast<TToolBar*>(Parent());
}

void TToolButton::SetStyle(TToolButtonStyle value)
{
    if (value == m_style)
        return;
    const bool wasSeparator = IsSeparator();
    m_style = value;
    // The width resets to 8 only when the button becomes a separator. A button leaving separator
    // style gets ButtonWidth at the next layout.
    if (IsSeparator() && !wasSeparator)
        SetBoundsQuietly(Left(), Top(), 8, Height());
    if (auto* bar = ToolBar())
        bar->LayoutButtons();
    Invalidate();
}

void TToolButton::SetImageIndex(int value)
{
    m_imageIndex = value;
    Invalidate();
}

void TToolButton::SetDown(bool value)
{
    m_down = value;
    Invalidate();
}

bool TToolButton::Hot() const
{
    const TToolBar* bar = ToolBar();
    return bar && bar->HotButton() == this;
}

void TToolButton::SetBounds(int ALeft, int ATop, int AWidth, int AHeight)
{
    // The left position becomes the order key, so a button placed at 40 sorts after one placed at
    // 20.
    m_orderKey = ALeft;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (auto* bar = ToolBar())
        bar->LayoutButtons();
}

void TToolButton::TextChanged()
{
    Invalidate();
}

void TToolButton::MouseDown(TMouseButton Button, int X, int Y)
{
    // Separators and disabled buttons ignore presses.
    if (Button != TMouseButton::mbLeft || IsSeparator() || !Enabled())
        return;
    m_pressed = true;
    m_mouseInside = true;
    Invalidate();
}

void TToolButton::MouseMove(int X, int Y)
{
    if (!m_pressed)
        return;
    const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    // Repaint only when the pointer crosses the edge, so the sunken look follows the pointer while
    // the button is held.
    if (inside != m_mouseInside) {
        m_mouseInside = inside;
        Invalidate();
    }
}

void TToolButton::MouseUp(TMouseButton Button, int X, int Y)
{
    if (Button != TMouseButton::mbLeft || !m_pressed)
        return;
    m_pressed = false;
    const bool inside = X >= 0 && Y >= 0 && X < Width() && Y < Height();
    Invalidate();
    // A release outside the button cancels the click.
    if (inside)
        Click();
}

void TToolButton::MouseEnter()
{
    if (auto* bar = ToolBar(); bar && bar->Flat() && !IsSeparator())
        bar->SetHotButton(this);
}

void TToolButton::MouseLeave()
{
    // Clear only if this button is still the hot one, so a newer hot button is not undone.
    if (auto* bar = ToolBar(); bar && bar->HotButton() == this)
        bar->SetHotButton(nullptr);
}

void TToolButton::Paint(QPainter& painter)
{
    TToolBar* bar = ToolBar();
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    if (IsSeparator()) {
        if (bar && bar->Flat()) {
            const int x = Width() / 2 - 1;
            painter.fillRect(x, 2, 1, Height() - 4, toQColor(clBtnShadow));
            painter.fillRect(x + 1, 2, 1, Height() - 4, toQColor(clBtnHighlight));
        }
        return;
    }
    // Down keeps the button sunken whatever the mouse does.
    const bool sunken = (m_pressed && m_mouseInside) || m_down;
    const bool flat = bar && bar->Flat();
    TRect frame = ClientRect();
    // A raised frame shows always on a non-flat toolbar, but on a flat one only while hot.
    if (sunken)
        frame3D(painter, frame, clBtnShadow, clBtnHighlight, 1);
    else if (Hot() || !flat)
        frame3D(painter, frame, clBtnHighlight, clBtnShadow, 1);

    TCustomImageList* list = nullptr;
    if (bar) {
        list = bar->Images();
        if (Hot() && bar->HotImages())
            list = bar->HotImages();
    }
    // An index outside the list's range shows no image.
    const bool showImage = list && m_imageIndex >= 0 && m_imageIndex < list->Count();
    const bool showCaption = bar && bar->ShowCaptions() && !Caption().empty();
    const QFontMetrics metrics(painter.font());
    const int imageHeight = showImage ? list->Height() : 0;
    const int textHeight = showCaption ? metrics.height() : 0;
    const int gap = showImage && showCaption ? 2 : 0;
    const int shift = sunken ? 1 : 0;
    // For example, with Height 22, a 16-pixel image and no caption, top = (22 - 16) / 2 = 3.
    // Content taller than the button is pinned at 1.
    int top = (Height() - imageHeight - gap - textHeight) / 2;
    if (top < 1)
        top = 1;
    if (showImage) {
        const QImage image = imageListImage(*list, m_imageIndex);
        const int x = (Width() - list->Width()) / 2 + shift;
        if (!Enabled())
            painter.setOpacity(0.5);
        painter.drawImage(x, top + shift, image);
        painter.setOpacity(1.0);
    }
    if (showCaption) {
        painter.setPen(Enabled() ? toQColor(Font()->Color()) : toQColor(clGrayText));
        painter.drawText(QRect(shift, top + imageHeight + gap + shift, Width(), textHeight),
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(Caption()));
    }
}
