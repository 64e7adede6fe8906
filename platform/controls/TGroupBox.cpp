/*
 * Paints a captioned, etched frame and keeps children clear of its caption. AdjustClientRect
 * insets by the caption's line height plus 2 pixels on every side. A font change therefore
 * realigns the children, while a caption change only repaints, because the inset depends on the
 * font and not on the text.
 */
#include "platform/controls/TGroupBox.h"

#include "platform/controls/ControlWidget.h"

#include <QFontMetrics>
#include <QPainter>

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 105);
}

int TGroupBox::captionHeight() const
{
    // Without a widget there is no font to measure, so 13 pixels is used.
    return m_widget ? QFontMetrics(m_widget->font()).height() : 13;
}

void TGroupBox::AdjustClientRect(TRect& rect) const
{
    rect.Top += captionHeight();
    rect.Left += 2;
    rect.Top += 2;
    rect.Right -= 2;
    rect.Bottom -= 2;
}

void TGroupBox::TextChanged()
{
    Invalidate();
}

void TGroupBox::FontChanged()
{
    TWinControl::FontChanged();
    AlignControls();
}

void TGroupBox::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    const QFontMetrics metrics(painter.font());
    // The top frame line runs through the middle of the caption line: a 13-pixel line height puts
    // it at y = 6.
    const int lineTop = metrics.height() / 2;
    // An etched frame: a shadow line with a highlight line just inside and below it.
    const QColor shadow = toQColor(clBtnShadow);
    const QColor light = toQColor(clBtnHighlight);
    painter.setPen(light);
    painter.drawRect(1, lineTop + 1, Width() - 2, Height() - lineTop - 2);
    painter.setPen(shadow);
    painter.drawRect(0, lineTop, Width() - 2, Height() - lineTop - 2);
    if (Caption().empty())
        return;
    const QString text = QString::fromStdString(Caption());
    const int textWidth = metrics.horizontalAdvance(text);
    const QRect textRect(8, 0, textWidth + 2, metrics.height());
    // Filled one pixel wider on each side so both frame lines are cut behind the caption.
    painter.fillRect(textRect.adjusted(-1, 0, 1, 0), toQColor(Color()));
    painter.setPen(toQColor(const_cast<TGroupBox*>(this)->Font()->Color()));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}
