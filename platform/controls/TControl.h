#pragma once

#include "platform/base/Geometry.h"
#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"
#include "platform/controls/Cursors.h"
#include "platform/controls/TFont.h"

#include <QPointer>

#include <string>

class QPainter;
class QWidget;
class ControlWidget;
class TWinControl;

// Where a control goes when its parent shares out its client area. The parent places its
// aligned children in this order: top, bottom, left, right, then client.
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// A visible element on a Qt widget of its own. Positions are pixels within the parent's client
// area. A control without a parent is never shown.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* AParent);

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign value);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void SetLeft(int value) { SetBounds(value, m_top, m_width, m_height); }
    void SetTop(int value) { SetBounds(m_left, value, m_width, m_height); }
    void SetWidth(int value) { SetBounds(m_left, m_top, value, m_height); }
    void SetHeight(int value) { SetBounds(m_left, m_top, m_width, value); }
    // Moves and sizes the control; an aligned control makes its parent share out its area again.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // Records new bounds without telling the parent; for containers placing their children.
    void SetBoundsQuietly(int ALeft, int ATop, int AWidth, int AHeight);
    TRect BoundsRect() const { return Rect(m_left, m_top, m_left + m_width, m_top + m_height); }

    // The area inside the control, from (0, 0).
    virtual TRect ClientRect() const { return Rect(0, 0, m_width, m_height); }
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value);

    // The parent's colour while ParentColor holds; setting a colour clears ParentColor.
    TColor Color() const;
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);

    // Changing the font clears ParentFont; while it holds, the font follows the parent's.
    TFont* Font() { return &m_font; }
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool value);

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& value);

    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& value) { m_hint = value; }
    // While ParentShowHint holds, ShowHint is the parent's.
    bool ShowHint() const;
    void SetShowHint(bool value);
    bool ParentShowHint() const { return m_parentShowHint; }
    void SetParentShowHint(bool value) { m_parentShowHint = value; }

    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor value);

    // Runs OnClick inside the exception boundary.
    virtual void Click();
    TNotifyEvent OnClick;

    void Invalidate();
    // Paints what is invalid now, without waiting for the event loop.
    void Update();
    void Repaint();

    // Multiplies position and size by M/D, and the font height with them.
    virtual void ScaleBy(int M, int D);

    // The widget that shows this control. Owned by the control.
    QWidget* Widget() const;

protected:
    friend class ControlWidget;
    friend class TWinControl;

    // Fills the client area with Color; controls draw themselves over it.
    virtual void Paint(QPainter& painter);
    virtual void MouseDown(TMouseButton Button, int X, int Y) {}
    virtual void MouseMove(int X, int Y) {}
    virtual void MouseUp(TMouseButton Button, int X, int Y) {}
    virtual void DblClick() {}
    virtual void MouseEnter() {}
    virtual void MouseLeave() {}
    // Key is a Qt key code; setting it to 0 marks it handled.
    virtual void KeyDown(int& Key) {}
    virtual void KeyUp(int& Key) {}
    virtual void FocusChanged(bool focused) {}
    // After the size has changed.
    virtual void Resize() {}
    virtual void TextChanged() { Invalidate(); }
    virtual void FontChanged() { Invalidate(); }
    virtual void ColorChanged() { Invalidate(); }
    // The window's close box; true lets the window close. Only top-level controls get it.
    virtual bool CloseRequested() { return true; }
    // The user or the window manager resized a top-level control's client area.
    virtual void ClientResizedByUser(int width, int height) {}

    // Applies stored bounds to the widget; top-level controls position their window instead.
    virtual void UpdateWidgetGeometry();
    // Shows or hides the widget per Visible and whether there is a parent.
    virtual void UpdateWidgetVisibility();
    void RequestParentAlign();
    void ParentFontChanged();
    void ParentColorChanged();

    TColor ResolvedColor() const { return ColorToRGB(Color()); }

    // The widget of the control. Derived classes may use it for drawing and children.
    QPointer<QWidget> m_widget;

private:
    void fontChanged();

    TWinControl* m_parent = nullptr;
    TAlign m_align = TAlign::alNone;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_visible = true;
    bool m_enabled = true;
    TColor m_color = clBtnFace;
    bool m_parentColor = true;
    TFont m_font;
    bool m_parentFont = true;
    bool m_copyingParentFont = false;
    std::string m_caption;
    std::string m_hint;
    bool m_showHint = false;
    bool m_parentShowHint = true;
    TCursor m_cursor = crDefault;
};
