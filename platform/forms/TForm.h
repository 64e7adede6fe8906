#pragma once

#include "platform/controls/TWinControl.h"

enum class TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter };

// A top-level window. Left, Top, Width and Height are the outer frame; the client area is what
// the controls share. While the window manager's frame cannot be measured (before the window is
// first shown, or on a platform without one) the frame is taken as a standard sizeable border:
// 4 pixels at the sides and bottom and a 23-pixel caption, so 549 x 363 holds 541 x 336.
// Once a real frame can be measured, the client area is fitted so the outer size holds.
//
// Destroying a form destroys its controls first, then its other components, the most recently
// created first.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    const char* ClassName() const override { return "TForm"; }

    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    TRect ClientRect() const override;
    void SetClientWidth(int value);
    void SetClientHeight(int value);

    TPosition Position() const { return m_position; }
    void SetPosition(TPosition value) { m_position = value; }

    // Runs OnShow, places the window on its first showing per Position, then shows it.
    void Show();
    void Hide();
    void SetVisible(bool value) override;
    // Closes the window; for the main form this ends the application's event loop. The close
    // box and Alt+F4 take the same path.
    void Close();

    // The height of the form font's characters, as forms measure it for scaling.
    int TextHeight() const;

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

    // The frame sizes in use: measured, or the standard ones above.
    TRect FrameExtents() const;

protected:
    void TextChanged() override;
    void ColorChanged() override;
    bool CloseRequested() override;
    void ClientResizedByUser(int width, int height) override;
    void UpdateWidgetGeometry() override;
    void UpdateWidgetVisibility() override {}

private:
    void doClose();
    void measureFrame();
    void placeFirstTime();

    TPosition m_position = TPosition::poDesigned;
    bool m_placed = false;
    bool m_closing = false;
    bool m_frameMeasured = false;
    TRect m_frame = Rect(4, 23, 4, 4); // left, top, right, bottom widths
    int m_clientWidth = 0;
    int m_clientHeight = 0;
};
