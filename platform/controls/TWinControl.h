#pragma once

#include "platform/controls/TControl.h"

#include <vector>

// A control that holds other controls and can take the keyboard focus. It shares out its client
// area among its aligned children whenever its size or theirs changes.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    // Destroys the child controls first, the last inserted first.
    ~TWinControl() override;

    const char* ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    TControl* Controls(int index) const { return m_controls.at(static_cast<std::size_t>(index)); }

    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool value);
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int value);

    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();
    // The first control, depth first in tab order, that takes the focus; null if none.
    TWinControl* FindFirstTabStop();

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void ScaleBy(int M, int D) override;

    // Places the aligned children: top ones from the top down, bottom ones from the bottom up,
    // left ones from the left, right ones from the right, client ones in what is left.
    void AlignControls();
    // Holds the alignment of this control and everything inside it while children are set up,
    // so that they keep their given positions (which order controls of the same alignment);
    // the last EnableAlign aligns the whole tree once. Build forms between the two.
    void DisableAlign() { ++m_alignDisabled; }
    void EnableAlign();

    // The area in which aligned children are placed: the client area less borders and captions.
    TRect AlignRect() const;
    // Where the client area's (0, 0) lies in the widget; a non-client border moves it.
    virtual TPoint ClientOrigin() const { return {}; }

protected:
    friend class TControl;

    virtual void AdjustClientRect(TRect& rect) const {}
    void FontChanged() override;
    void ColorChanged() override;
    void UpdateWidgetVisibility() override;

    // A derived class that tracks its children overrides these; its destructor then calls
    // DestroyControls() itself so that removals still reach it.
    virtual void InsertControl(TControl* control);
    virtual void RemoveControl(TControl* control);
    // Destroys every child control, the last inserted first.
    void DestroyControls();

private:
    std::vector<TControl*> m_controls;
    bool m_tabStop = false;
    int m_tabOrder = -1;
    int m_alignDisabled = 0;
    bool m_aligning = false;
    bool m_alignPending = false;
};
