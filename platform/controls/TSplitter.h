#pragma once

#include "platform/controls/TControl.h"

class QLabel;
class QImage;

enum class TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };

// A bar between an aligned control and the rest of its parent. Dragging it resizes that
// control: the neighbour on the side the splitter is aligned to (for alLeft, the control just
// left of it). While dragging, a band of the splitter's size shows where it will go, drawn
// inverted through a dot pattern; releasing applies the new size, Escape cancels.
class TSplitter : public TControl {
public:
    explicit TSplitter(TComponent* AOwner);
    ~TSplitter() override;

    const char* ClassName() const override { return "TSplitter"; }

    int MinSize() const { return m_minSize; }
    void SetMinSize(int value) { m_minSize = value < 1 ? 1 : value; }
    TResizeStyle ResizeStyle() const { return m_resizeStyle; }
    void SetResizeStyle(TResizeStyle value) { m_resizeStyle = value; }
    bool Beveled() const { return m_beveled; }
    void SetBeveled(bool value);

    // During a drag: the control being resized, the size it would get, and its limits.
    bool Dragging() const { return m_control != nullptr; }
    TControl* ResizeControl() const { return m_control; }
    int NewSize() const { return m_newSize; }
    int MinLimit() const { return m_minLimit; }
    int MaxLimit() const { return m_maxLimit; }
    // The band as drawn on the parent, in the parent's client coordinates.
    TRect BandRect() const;

    // Stops a drag without changing anything.
    void CancelDrag();

    TNotifyEvent OnMoved;

protected:
    void Paint(QPainter& painter) override;
    void MouseDown(TMouseButton Button, int X, int Y) override;
    void MouseMove(int X, int Y) override;
    void MouseUp(TMouseButton Button, int X, int Y) override;
    void KeyDown(int& Key) override;

private:
    TControl* findControl() const;
    bool horizontal() const;
    int sizeOf(const TControl* c) const;
    void updateBand();
    void hideBand();

    int m_minSize = 30;
    TResizeStyle m_resizeStyle = TResizeStyle::rsPattern;
    bool m_beveled = false;

    TControl* m_control = nullptr;
    int m_startSize = 0;
    int m_newSize = 0;
    int m_minLimit = 0;
    int m_maxLimit = 0;
    int m_downPos = 0;
    QLabel* m_band = nullptr;
    std::unique_ptr<QImage> m_snapshot;
};
