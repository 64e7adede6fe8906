/*
 * Paints the outer bevel, a border of the face colour, the inner bevel and the caption, and lays
 * children out inside all of them. Each setter that changes the inset goes through changed(),
 * which realigns children before repainting. Alignment only moves the caption, so it just
 * repaints.
 */
#include "platform/controls/TPanel.h"

#include "platform/controls/ControlWidget.h"

#include <QPainter>

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 185, 41);
}

void TPanel::SetBevelInner(TPanelBevel value)
{
    m_bevelInner = value;
    changed();
}

void TPanel::SetBevelOuter(TPanelBevel value)
{
    m_bevelOuter = value;
    changed();
}

void TPanel::SetBevelWidth(int value)
{
    // A bevel is at least one pixel wide; a border width below zero becomes zero.
    m_bevelWidth = value < 1 ? 1 : value;
    changed();
}

void TPanel::SetBorderWidth(int value)
{
    m_borderWidth = value < 0 ? 0 : value;
    changed();
}

void TPanel::SetAlignment(TAlignment value)
{
    m_alignment = value;
    Invalidate();
}

void TPanel::changed()
{
    AlignControls();
    Invalidate();
}

void TPanel::AdjustClientRect(TRect& rect) const
{
    // Outer raised, inner lowered, bevel width 2 and border 3 give an inset of 3 + 2 + 2 = 7 on
    // each side.
    int inset = m_borderWidth;
    if (m_bevelOuter != TPanelBevel::bvNone)
        inset += m_bevelWidth;
    if (m_bevelInner != TPanelBevel::bvNone)
        inset += m_bevelWidth;
    rect.Left += inset;
    rect.Top += inset;
    rect.Right -= inset;
    rect.Bottom -= inset;
}

void TPanel::Paint(QPainter& painter)
{
    TRect rect = ClientRect();
    painter.fillRect(rect.Left, rect.Top, rect.Width(), rect.Height(), toQColor(Color()));
    drawBevel(painter, rect, m_bevelOuter, m_bevelWidth);
    // The border already has the face colour from the fill, so stepping over it is all that
    // drawing it takes.
    rect.Left += m_borderWidth;
    rect.Top += m_borderWidth;
    rect.Right -= m_borderWidth;
    rect.Bottom -= m_borderWidth;
    drawBevel(painter, rect, m_bevelInner, m_bevelWidth);
    if (Caption().empty() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    switch (m_alignment) {
    case TAlignment::taLeftJustify: flags |= Qt::AlignLeft; break;
    case TAlignment::taRightJustify: flags |= Qt::AlignRight; break;
    case TAlignment::taCenter: flags |= Qt::AlignHCenter; break;
    }
    painter.setPen(toQColor(const_cast<TPanel*>(this)->Font()->Color()));
    painter.drawText(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), flags,
                     QString::fromStdString(Caption()));
}
