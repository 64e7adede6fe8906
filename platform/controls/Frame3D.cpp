/*
 * Draws bevelled borders one pixel ring at a time. Each ring shrinks the caller's rectangle, so
 * the space left inside can hold the content.
 */
#include "platform/controls/Frame3D.h"

#include "platform/controls/ControlWidget.h"

#include <QPainter>

void frame3D(QPainter& painter, TRect& rect, TColor topLeft, TColor bottomRight, int width)
{
    const QColor light = toQColor(topLeft);
    const QColor dark = toQColor(bottomRight);
    // The loop stops early once the rectangle is empty. For a 10 by 10 rect and width 2, rings go
    // at edges 0/9 and 1/8, and rect ends as 2,2 to 8,8.
    for (int i = 0; i < width && rect.Width() > 0 && rect.Height() > 0; ++i) {
        painter.fillRect(rect.Left, rect.Top, rect.Width(), 1, light);
        painter.fillRect(rect.Left, rect.Top, 1, rect.Height(), light);
        // Dark edges are drawn after the light ones, so the bottom-right corner ends dark.
        painter.fillRect(rect.Left, rect.Bottom - 1, rect.Width(), 1, dark);
        painter.fillRect(rect.Right - 1, rect.Top, 1, rect.Height(), dark);
        // The corners where the two colours meet belong to the darker edge.
        painter.fillRect(rect.Right - 1, rect.Top, 1, 1, dark);
        painter.fillRect(rect.Left, rect.Bottom - 1, 1, 1, dark);
        rect.Left += 1;
        rect.Top += 1;
        rect.Right -= 1;
        rect.Bottom -= 1;
    }
}

void drawBevel(QPainter& painter, TRect& rect, TPanelBevel bevel, int width)
{
    switch (bevel) {
    case TPanelBevel::bvLowered: frame3D(painter, rect, clBtnShadow, clBtnHighlight, width); break;
    case TPanelBevel::bvRaised: frame3D(painter, rect, clBtnHighlight, clBtnShadow, width); break;
    case TPanelBevel::bvSpace: frame3D(painter, rect, clBtnFace, clBtnFace, width); break;
    case TPanelBevel::bvNone: break;
    }
}
