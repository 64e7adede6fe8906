/*
 * Keeps a position clamped to Min..Max and maps it to pixels along a channel, so painting, hit
 * testing and dragging share one geometry from thumbWidth, channelStart and channelEnd. Keys and
 * mouse events move the position through moveTo or moveBy, which set it and then fire OnChange;
 * setters called from code only repaint. A click off the thumb pages toward the clicked pixel at
 * once, then after repeatDelay and every repeatInterval from the timer, until the thumb reaches it
 * or the button is released.
 */
#include "platform/controls/TTrackBar.h"

#include "platform/controls/ControlWidget.h"
#include "platform/controls/ExceptionBoundary.h"
#include "platform/controls/Frame3D.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

namespace {

// Pause before a held click on the channel starts repeating, and between repeats.
constexpr int repeatDelay = 400;
constexpr int repeatInterval = 100;

} // namespace

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner)
{
    SetBounds(0, 0, 150, 45);
    SetTabStop(true);
    m_repeat = new QTimer(m_widget);
    m_repeat->setInterval(repeatInterval);
    QObject::connect(m_repeat, &QTimer::timeout, m_widget, [this] {
        // MouseDown starts the timer with repeatDelay, which becomes its interval; each timeout
        // sets repeatInterval back, so only the first repeat waits the longer pause.
        m_repeat->setInterval(repeatInterval);
        // Each repeat pages one more step, and pageTowardClick stops the timer once the target is
        // reached.
        guarded([this] { pageTowardClick(); });
    });
}

TTrackBar::~TTrackBar() = default;

void TTrackBar::SetMin(int value)
{
    m_min = value;
    // Raising Min past Max drags Max along, and re-clamping the position keeps it in the new
    // range; Invalidate runs even when the position is unchanged because the scale moved.
    if (m_max < m_min)
        m_max = m_min;
    SetPosition(m_position);
    Invalidate();
}

void TTrackBar::SetMax(int value)
{
    m_max = value;
    if (m_min > m_max)
        m_min = m_max;
    SetPosition(m_position);
    Invalidate();
}

void TTrackBar::SetPosition(int value)
{
    // Clamping comes before the equality test, so an out-of-range value that clamps to the current
    // position changes nothing and triggers no repaint.
    value = std::clamp(value, m_min, m_max);
    if (value == m_position)
        return;
    m_position = value;
    Invalidate();
}

void TTrackBar::SetFrequency(int value)
{
    m_frequency = value;
    Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle value)
{
    m_tickStyle = value;
    Invalidate();
}

void TTrackBar::SetTickMarks(TTickMark value)
{
    m_tickMarks = value;
    Invalidate();
}

void TTrackBar::SetOrientation(TTrackBarOrientation value)
{
    m_orientation = value;
    Invalidate();
}

void TTrackBar::SetThumbLength(int value)
{
    // At least 1, so the thumb always has some extent across the channel.
    m_thumbLength = std::max(1, value);
    Invalidate();
}

void TTrackBar::SetSelStart(int value)
{
    m_selStart = value;
    Invalidate();
}

void TTrackBar::SetSelEnd(int value)
{
    m_selEnd = value;
    Invalidate();
}

void TTrackBar::SetLineSize(int value)
{
    m_lineSize = value;
}

void TTrackBar::SetPageSize(int value)
{
    m_pageSize = value;
}

void TTrackBar::changed()
{
    if (OnChange)
        OnChange(this);
}

void TTrackBar::moveTo(int position)
{
    SetPosition(position);
    changed();
}

void TTrackBar::moveBy(int delta)
{
    moveTo(m_position + delta);
}

void TTrackBar::KeyDown(int& Key)
{
    // Left and Up both move toward Min, Right and Down toward Max, whatever the orientation.
    switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Up: moveBy(-m_lineSize); break;
    case Qt::Key_Right:
    case Qt::Key_Down: moveBy(m_lineSize); break;
    case Qt::Key_PageUp: moveBy(-m_pageSize); break;
    case Qt::Key_PageDown: moveBy(m_pageSize); break;
    case Qt::Key_Home: moveTo(m_min); break;
    case Qt::Key_End: moveTo(m_max); break;
    default: return;
    }
    // Only handled keys are cleared to 0; any other key has already returned with Key untouched.
    Key = 0;
}

void TTrackBar::KeyUp(int& Key)
{
    switch (Key) {
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The end of a key move is reported too, whether or not the thumb moved.
        changed();
        Key = 0;
        break;
    default: break;
    }
}

int TTrackBar::thumbWidth() const
{
    // Half the length plus one, never below 5; the default length 20 gives 11.
    return std::max(5, m_thumbLength / 2 + 1);
}

int TTrackBar::along(int x, int y) const
{
    return m_orientation == TTrackBarOrientation::trHorizontal ? x : y;
}

int TTrackBar::channelStart() const
{
    // Inset by half a thumb plus a margin so the thumb at Min or Max stays inside the control;
    // with the default thumb the channel starts at 7.
    return thumbWidth() / 2 + 2;
}

int TTrackBar::channelEnd() const
{
    const int extent = m_orientation == TTrackBarOrientation::trHorizontal ? Width() : Height();
    // Never before channelStart, so a control too small for the thumb gives a zero span, not a
    // negative one. A 150-pixel horizontal bar with the default thumb ends at 142.
    return std::max(channelStart(), extent - thumbWidth() / 2 - 3);
}

int TTrackBar::PositionToPixel(int position) const
{
    const int range = m_max - m_min;
    if (range <= 0)
        return channelStart();
    const long long span = channelEnd() - channelStart();
    // Rounds to the nearest pixel: with start 7, end 142 and range 0..10, position 3 maps to 7 +
    // (135*3 + 5)/10 = 48. The span is long long so the product is taken in the wider type.
    return channelStart() + static_cast<int>((span * (position - m_min) + range / 2) / range);
}

int TTrackBar::PixelToPosition(int pixel) const
{
    const int range = m_max - m_min;
    const int span = channelEnd() - channelStart();
    if (range <= 0 || span <= 0)
        return m_min;
    // Pixels beyond either end clamp to Min or Max. Going back, pixel 48 gives offset 41 and
    // (41*10 + 67)/135 = 3.
    const long long offset = std::clamp(pixel - channelStart(), 0, span);
    return m_min + static_cast<int>((offset * range + span / 2) / span);
}

TRect TTrackBar::ThumbRect() const
{
    const int centre = PositionToPixel(m_position);
    const int across = m_orientation == TTrackBarOrientation::trHorizontal ? Height() : Width();
    // The thumb is centred across the control and kept 2 pixels shorter than it, but at least 1.
    const int length = std::min(m_thumbLength, std::max(1, across - 2));
    const int start = (across - length) / 2;
    const int w = thumbWidth();
    if (m_orientation == TTrackBarOrientation::trHorizontal)
        return Rect(centre - w / 2, start, centre - w / 2 + w, start + length);
    return Rect(start, centre - w / 2, start + length, centre - w / 2 + w);
}

void TTrackBar::MouseDown(TMouseButton Button, int X, int Y)
{
    if (Button != TMouseButton::mbLeft)
        return;
    if (CanFocus())
        SetFocus();
    const TRect thumb = ThumbRect();
    const int pixel = along(X, Y);
    // The hit test uses the raw coordinates in both axes; pixel is only the coordinate along the
    // channel.
    if (X >= thumb.Left && X < thumb.Right && Y >= thumb.Top && Y < thumb.Bottom) {
        m_tracking = Tracking::Thumb;
        // Remembering where on the thumb the press landed lets MouseMove keep that point under the
        // cursor instead of jumping the thumb's centre to it.
        m_grabOffset = pixel - PositionToPixel(m_position);
        return;
    }
    m_tracking = Tracking::Page;
    m_clickPixel = pixel;
    // The first page step happens on the press itself; the timer only adds repeats.
    pageTowardClick();
    m_repeat->start(repeatDelay);
}

void TTrackBar::pageTowardClick()
{
    const int target = PixelToPosition(m_clickPixel);
    if (target == m_position) {
        m_repeat->stop();
        return;
    }
    // Steps by at most PageSize but never past the target: from 0 toward 5 with PageSize 2 it
    // moves 2, 2, then 1, and the next tick stops the timer.
    const int step = target > m_position ? std::min(m_pageSize, target - m_position)
                                         : -std::min(m_pageSize, m_position - target);
    moveBy(step);
}

void TTrackBar::MouseMove(int X, int Y)
{
    if (m_tracking == Tracking::Page) {
        // While paging, moving the mouse only retargets the repeat; the position moves on the next
        // timer tick.
        m_clickPixel = along(X, Y);
        return;
    }
    if (m_tracking != Tracking::Thumb)
        return;
    const int target = PixelToPosition(along(X, Y) - m_grabOffset);
    // OnChange fires only when the drag actually changes the position.
    if (target != m_position)
        moveTo(target);
}

void TTrackBar::MouseUp(TMouseButton Button, int X, int Y)
{
    // A release that ends no thumb drag or page stops nothing and fires no OnChange.
    if (Button != TMouseButton::mbLeft || m_tracking == Tracking::None)
        return;
    m_tracking = Tracking::None;
    m_repeat->stop();
    changed();
}

void TTrackBar::Paint(QPainter& painter)
{
    painter.fillRect(0, 0, Width(), Height(), toQColor(Color()));
    const bool horizontal = m_orientation == TTrackBarOrientation::trHorizontal;
    const int across = horizontal ? Height() : Width();
    // The channel is drawn wide enough to show a selection range, even an empty one.
    const int channelThickness = 4;
    const int channelTop = (across - channelThickness) / 2;
    TRect channel = horizontal ? Rect(channelStart() - 2, channelTop, channelEnd() + 3, channelTop + channelThickness)
                               : Rect(channelTop, channelStart() - 2, channelTop + channelThickness, channelEnd() + 3);
    frame3D(painter, channel, clBtnShadow, clBtnHighlight, 1);
    painter.fillRect(channel.Left, channel.Top, channel.Width(), channel.Height(), toQColor(clWindow));
    // An empty or reversed selection draws no highlight; both ends are clamped to Min..Max before
    // mapping to pixels.
    if (m_selEnd > m_selStart) {
        const int a = PositionToPixel(std::clamp(m_selStart, m_min, m_max));
        const int b = PositionToPixel(std::clamp(m_selEnd, m_min, m_max));
        if (horizontal)
            painter.fillRect(a, channel.Top, b - a, channel.Height(), toQColor(clHighlight));
        else
            painter.fillRect(channel.Left, a, channel.Width(), b - a, toQColor(clHighlight));
    }
    // Ticks are drawn only on horizontal bars with automatic ticks; a Frequency of 0 or less would
    // never advance p, so it is excluded.
    if (m_tickStyle == TTickStyle::tsAuto && m_frequency > 0 && horizontal) {
        painter.setPen(toQColor(clBtnText));
        for (int p = m_min; p <= m_max; p += m_frequency) {
            const int x = PositionToPixel(p);
            // tmBottomRight draws only the lower ticks, tmTopLeft only the upper ones, tmBoth
            // both.
            if (m_tickMarks != TTickMark::tmTopLeft)
                painter.drawLine(x, across - 3, x, across - 1);
            if (m_tickMarks != TTickMark::tmBottomRight)
                painter.drawLine(x, 0, x, 2);
        }
    }
    TRect thumb = ThumbRect();
    TRect outer = thumb;
    frame3D(painter, outer, clBtnHighlight, cl3DDkShadow, 1);
    frame3D(painter, outer, cl3DLight, clBtnShadow, 1);
    painter.fillRect(outer.Left, outer.Top, outer.Width(), outer.Height(), toQColor(clBtnFace));
    if (Focused()) {
        QPen pen(toQColor(clBtnText));
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The focus mark is a dotted rectangle round the whole control, not round the thumb.
        painter.drawRect(0, 0, Width() - 1, Height() - 1);
    }
}
