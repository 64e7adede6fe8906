/*
 * Passes Qt's events for one widget on to the virtual handlers of the TControl that owns it. Each
 * handler call runs inside guarded(), or guardedDeferred() for painting, so an exception from
 * control code is reported and never unwinds into Qt. Mouse positions become integer widget
 * coordinates, and only the left, right and middle buttons are passed on. Key codes are passed by
 * reference, so a control can consume a key. The tool tip event is answered here from the
 * control's Hint, ShowHint and Enabled.
 */
#include "platform/controls/ControlWidget.h"

#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/TControl.h"

#include <QCloseEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace {

// Any other button maps to mbLeft, but callers filter with isMouseButton first, so only the real
// left button arrives here by default.
TMouseButton toMouseButton(Qt::MouseButton button)
{
    switch (button) {
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbLeft;
    }
}

bool isMouseButton(Qt::MouseButton button)
{
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

// How long a hint stays up.
constexpr int hintHidePause = 2500;

} // namespace

ControlWidget::ControlWidget(TControl* control, QWidget* parent) : QWidget(parent), m_control(control)
{
    setFocusPolicy(Qt::NoFocus);
}

bool ControlWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // A tip shows only when ShowHint holds (possibly through the parents), the text is
        // non-empty and the control is enabled; otherwise any open tip is closed. Passing rect()
        // closes the tip once the mouse leaves the widget.
        if (m_control->ShowHint() && !m_control->Hint().empty() && m_control->Enabled())
            QToolTip::showText(help->globalPos(), QString::fromStdString(m_control->Hint()), this, rect(),
                               hintHidePause);
        else
            QToolTip::hideText();
        // The event is consumed in both cases, so it goes no further.
        return true;
    }
    return QWidget::event(event);
}

void ControlWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    guardedDeferred([&] { m_control->Paint(painter); });
}

void ControlWidget::mousePressEvent(QMouseEvent* event)
{
    if (!isMouseButton(event->button()))
        return;
    const auto pos = event->position().toPoint();
    guarded([&] { m_control->MouseDown(toMouseButton(event->button()), pos.x(), pos.y()); });
}

void ControlWidget::mouseMoveEvent(QMouseEvent* event)
{
    const auto pos = event->position().toPoint();
    guarded([&] { m_control->MouseMove(pos.x(), pos.y()); });
}

void ControlWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!isMouseButton(event->button()))
        return;
    const auto pos = event->position().toPoint();
    guarded([&] { m_control->MouseUp(toMouseButton(event->button()), pos.x(), pos.y()); });
}

void ControlWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press too.
    mousePressEvent(event);
    // The control sees MouseDown first and then DblClick for the second click.
    guarded([&] { m_control->DblClick(); });
}

void ControlWidget::enterEvent(QEnterEvent*)
{
    guarded([&] { m_control->MouseEnter(); });
}

void ControlWidget::leaveEvent(QEvent*)
{
    guarded([&] { m_control->MouseLeave(); });
}

void ControlWidget::keyPressEvent(QKeyEvent* event)
{
    int key = event->key();
    // KeyDown may set key to 0 to consume it. Only a key left nonzero goes on to QWidget's default
    // handling, which leaves the event for the parent widget.
    guarded([&] { m_control->KeyDown(key); });
    if (key != 0)
        QWidget::keyPressEvent(event);
}

void ControlWidget::keyReleaseEvent(QKeyEvent* event)
{
    int key = event->key();
    guarded([&] { m_control->KeyUp(key); });
    if (key != 0)
        QWidget::keyReleaseEvent(event);
}

void ControlWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    guarded([&] { m_control->FocusChanged(true); });
}

void ControlWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    guarded([&] { m_control->FocusChanged(false); });
}

void ControlWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Only a top-level window reports size changes to the control; a child widget's geometry comes
    // from the control's own bounds.
    if (isWindow())
        guarded([&] { m_control->ClientResizedByUser(width(), height()); });
}

void ControlWidget::closeEvent(QCloseEvent* event)
{
    // accept starts true, so a CloseRequested that throws still lets the window close.
    bool accept = true;
    guarded([&] { accept = m_control->CloseRequested(); });
    if (accept)
        event->accept();
    else
        event->ignore();
}
