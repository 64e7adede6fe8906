#pragma once

#include "platform/controls/TControl.h"

class TToolBar;

enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

// A button on a TToolBar: its image from the toolbar's image lists at ImageIndex, its caption
// under the image when the toolbar shows captions. A separator is a gap of its own width.
// Buttons take no keyboard focus; a press and release of the left button on it clicks it.
class TToolButton : public TControl {
public:
    explicit TToolButton(TComponent* AOwner);

    const char* ClassName() const override { return "TToolButton"; }

    TToolButtonStyle Style() const { return m_style; }
    void SetStyle(TToolButtonStyle value);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);
    bool Down() const { return m_down; }
    void SetDown(bool value);

    TToolBar* ToolBar() const;
    bool IsSeparator() const
    {
        return m_style == TToolButtonStyle::tbsSeparator || m_style == TToolButtonStyle::tbsDivider;
    }
    // True while the pointer rests on the button of a flat toolbar.
    bool Hot() const;
    bool Pressed() const { return m_pressed; }

    // A position set from outside also fixes the button's place in the row: the toolbar lines
    // its buttons up by these positions, and the buttons given none keep the order they came in.
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
    friend class TToolBar;

    void Paint(QPainter& painter) override;
    void MouseDown(TMouseButton Button, int X, int Y) override;
    void MouseMove(int X, int Y) override;
    void MouseUp(TMouseButton Button, int X, int Y) override;
    void MouseEnter() override;
    void MouseLeave() override;
    void TextChanged() override;

    long long OrderKey() const { return m_orderKey; }

private:
    TToolButtonStyle m_style = TToolButtonStyle::tbsButton;
    int m_imageIndex = -1;
    bool m_down = false;
    bool m_pressed = false;
    bool m_mouseInside = false;
    long long m_orderKey = -1;
};
