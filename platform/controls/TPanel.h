#pragma once

#include "platform/controls/Frame3D.h"
#include "platform/controls/TWinControl.h"

// A plain container: an outer bevel, a border of the face colour, an inner bevel, and the
// caption centred on the face. Children are placed inside all of these.
class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* AOwner);

    const char* ClassName() const override { return "TPanel"; }

    TPanelBevel BevelInner() const { return m_bevelInner; }
    void SetBevelInner(TPanelBevel value);
    TPanelBevel BevelOuter() const { return m_bevelOuter; }
    void SetBevelOuter(TPanelBevel value);
    int BevelWidth() const { return m_bevelWidth; }
    void SetBevelWidth(int value);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int value);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);

protected:
    void Paint(QPainter& painter) override;
    void AdjustClientRect(TRect& rect) const override;

private:
    void changed();

    TPanelBevel m_bevelInner = TPanelBevel::bvNone;
    TPanelBevel m_bevelOuter = TPanelBevel::bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    TAlignment m_alignment = TAlignment::taCenter;
};
