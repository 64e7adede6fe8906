#pragma once

#include "platform/controls/TWinControl.h"

// A captioned frame. Children are placed below the caption, 2 pixels in from the other edges.
class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* AOwner);

    const char* ClassName() const override { return "TGroupBox"; }

protected:
    void Paint(QPainter& painter) override;
    void AdjustClientRect(TRect& rect) const override;
    void TextChanged() override;
    void FontChanged() override;

private:
    int captionHeight() const;
};
