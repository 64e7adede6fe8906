#pragma once

#include "platform/controls/TWinControl.h"

class QTimer;

enum class TTrackBarOrientation { trHorizontal, trVertical };
enum class TTickStyle { tsNone, tsAuto, tsManual };
enum class TTickMark { tmBottomRight, tmTopLeft, tmBoth };

// A thumb on a channel between Min and Max. Every move the user makes calls OnChange: each line
// or page key, Home and End, each page step of a click on the channel, each step of a thumb drag,
// and once more when the key is released or the drag or click ends, moved or not. Setting
// Position from code calls nothing.
class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    ~TTrackBar() override;

    const char* ClassName() const override { return "TTrackBar"; }

    int Min() const { return m_min; }
    void SetMin(int value);
    int Max() const { return m_max; }
    void SetMax(int value);
    int Position() const { return m_position; }
    // Clamped to Min..Max.
    void SetPosition(int value);
    int Frequency() const { return m_frequency; }
    void SetFrequency(int value);
    TTickStyle TickStyle() const { return m_tickStyle; }
    void SetTickStyle(TTickStyle value);
    TTickMark TickMarks() const { return m_tickMarks; }
    void SetTickMarks(TTickMark value);
    TTrackBarOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TTrackBarOrientation value);
    // The thumb's extent across the channel, in pixels.
    int ThumbLength() const { return m_thumbLength; }
    void SetThumbLength(int value);
    int SelStart() const { return m_selStart; }
    void SetSelStart(int value);
    int SelEnd() const { return m_selEnd; }
    void SetSelEnd(int value);
    int LineSize() const { return m_lineSize; }
    void SetLineSize(int value);
    int PageSize() const { return m_pageSize; }
    void SetPageSize(int value);

    TNotifyEvent OnChange;

    // The thumb's rectangle and the centre pixel of a position, in control coordinates.
    TRect ThumbRect() const;
    int PositionToPixel(int position) const;
    // The position whose centre lies nearest to the pixel along the channel.
    int PixelToPosition(int pixel) const;

protected:
    void Paint(QPainter& painter) override;
    void KeyDown(int& Key) override;
    void KeyUp(int& Key) override;
    void MouseDown(TMouseButton Button, int X, int Y) override;
    void MouseMove(int X, int Y) override;
    void MouseUp(TMouseButton Button, int X, int Y) override;
    void Resize() override { Invalidate(); }
    void FocusChanged(bool) override { Invalidate(); }

private:
    void changed();
    void moveBy(int delta);
    void moveTo(int position);
    void pageTowardClick();
    int along(int x, int y) const;
    int channelStart() const;
    int channelEnd() const;
    int thumbWidth() const;

    int m_min = 0;
    int m_max = 10;
    int m_position = 0;
    int m_frequency = 1;
    TTickStyle m_tickStyle = TTickStyle::tsAuto;
    TTickMark m_tickMarks = TTickMark::tmBottomRight;
    TTrackBarOrientation m_orientation = TTrackBarOrientation::trHorizontal;
    int m_thumbLength = 20;
    int m_selStart = 0;
    int m_selEnd = 0;
    int m_lineSize = 1;
    int m_pageSize = 2;

    enum class Tracking { None, Thumb, Page };
    Tracking m_tracking = Tracking::None;
    int m_grabOffset = 0;
    int m_clickPixel = 0;
    QTimer* m_repeat = nullptr;
};
