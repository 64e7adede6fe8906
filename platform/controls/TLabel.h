#pragma once

#include "platform/controls/TControl.h"

// One line of text at the top of the control. With AutoSize the control takes the size of its
// text whenever the caption or the font changes; turn AutoSize off before setting those to keep
// a given size.
class TLabel : public TControl {
public:
    explicit TLabel(TComponent* AOwner);

    const char* ClassName() const override { return "TLabel"; }

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);

protected:
    void Paint(QPainter& painter) override;
    void TextChanged() override;
    void FontChanged() override;

private:
    void adjustSize();

    TAlignment m_alignment = TAlignment::taLeftJustify;
    bool m_autoSize = true;
    bool m_transparent = false;
};
