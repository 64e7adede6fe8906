/*
 * Paints the picture it was given, either in the rectangle fitRect picks (Fit mode) or over the
 * whole widget (Stretch mode), always on the button-face colour. A draw that throws sets m_failed.
 * Later paints then skip the picture until setPicture is called again.
 */
#include "platform/dialogs/PictureView.h"

#include "platform/controls/ControlWidget.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TPicture.h"

#include <QMouseEvent>
#include <QPainter>

PictureView::PictureView(Mode mode, QWidget* parent) : QWidget(parent), m_mode(mode) {}

void PictureView::setPicture(TPicture* picture)
{
    m_picture = picture;
    // Clearing the flag gives a newly set picture a fresh attempt to draw.
    m_failed = false;
    update();
}

QRect PictureView::fitRect(QSize picture, QSize area)
{
    // An empty size on either side gives a null rectangle. A 50x40 picture in a 100x100 area keeps
    // its size at (25,30); a 200x100 one is scaled to 100x50 at (0,25).
    if (picture.isEmpty() || area.isEmpty())
        return {};
    QSize size = picture;
    if (size.width() > area.width() || size.height() > area.height())
        size = picture.scaled(area, Qt::KeepAspectRatio);
    return QRect((area.width() - size.width()) / 2, (area.height() - size.height()) / 2, size.width(),
                 size.height());
}

void PictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(clBtnFace));
    TGraphic* graphic = m_picture ? m_picture->Graphic() : nullptr;
    if (graphic && !graphic->Empty() && !m_failed) {
        const QRect dest = m_mode == Mode::Stretch ? rect()
                                                   : fitRect(QSize(graphic->Width(), graphic->Height()), size());
        try {
            TCanvas canvas(&painter, Rect(0, 0, width(), height()));
            // Rect takes right and bottom edges, so the width and height are added to the corner
            // instead of using QRect::right(), which lies one pixel inside.
            canvas.StretchDraw(Rect(dest.left(), dest.top(), dest.left() + dest.width(), dest.top() + dest.height()),
                               graphic);
            return;
        } catch (...) {
            // A preview shows what it can and reports nothing.
            m_failed = true;
            // Paints over whatever the failed draw left half done.
            painter.fillRect(rect(), toQColor(clBtnFace));
        }
    }
    // Stretch mode leaves a plain background when there is nothing to draw.
    if (m_mode == Mode::Fit) {
        painter.setPen(toQColor(clBtnText));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("(None)"));
    }
}

void PictureView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}
