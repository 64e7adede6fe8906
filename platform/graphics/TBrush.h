#pragma once

#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"

enum class TBrushStyle { bsSolid, bsClear };

class TBrush : public TPersistent {
public:
    const char* ClassName() const override { return "TBrush"; }
    void Assign(TPersistent* Source) override;

    TColor Color() const { return m_color; }
    // Setting a colour makes a clear brush solid.
    void SetColor(TColor value);
    TBrushStyle Style() const { return m_style; }
    void SetStyle(TBrushStyle value);

    TNotifyEvent OnChange;

private:
    TColor m_color = clWhite;
    TBrushStyle m_style = TBrushStyle::bsSolid;
};
