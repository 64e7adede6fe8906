/*
 * Draws the caption on one line at the top of the control, aligned by Alignment and greyed when
 * disabled. With AutoSize on, adjustSize gives the control the caption's advance width and the
 * font's line height. It runs when AutoSize is set and on every caption or font change, and does
 * nothing until a widget exists to supply the font.
 */
#include "platform/controls/TLabel.h"

#include "platform/controls/ControlWidget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner)
{
    SetBounds(0, 0, 65, 17);
    // Lets mouse events reach the label's widget.
    if (m_widget)
        m_widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void TLabel::SetAlignment(TAlignment value)
{
    m_alignment = value;
    Invalidate();
}

void TLabel::SetAutoSize(bool value)
{
    m_autoSize = value;
    adjustSize();
}

void TLabel::SetTransparent(bool value)
{
    m_transparent = value;
    Invalidate();
}

void TLabel::TextChanged()
{
    adjustSize();
    Invalidate();
}

void TLabel::FontChanged()
{
    adjustSize();
    Invalidate();
}

void TLabel::adjustSize()
{
    if (!m_autoSize || !m_widget)
        return;
    const QFontMetrics metrics(m_widget->font());
    const QString text = QString::fromStdString(Caption());
    // An empty caption gives a width of zero; the height stays one line.
    SetBounds(Left(), Top(), metrics.horizontalAdvance(text), metrics.height());
}

void TLabel::Paint(QPainter& painter)
{
    if (!m_transparent)
        painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    if (Caption().empty())
        return;
    int flags = Qt::AlignTop | Qt::TextSingleLine;
    switch (m_alignment) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
    }
    const QString text = QString::fromStdString(Caption());
    // A centred caption wider than the label would lose the left edge of its first letter,
    // although only the blanks it ends with do not fit: it starts at the left edge instead.
    if (m_alignment == TAlignment::taCenter && painter.fontMetrics().horizontalAdvance(text) > Width() &&
        painter.fontMetrics().horizontalAdvance(QString(text).remove(QRegularExpression(" +$"))) <= Width())
        flags = (flags & ~Qt::AlignHCenter) | Qt::AlignLeft;
    painter.setPen(Enabled() ? toQColor(Font()->Color()) : toQColor(clGrayText));
    painter.drawText(QRect(0, 0, Width(), Height()), flags, text);
}
