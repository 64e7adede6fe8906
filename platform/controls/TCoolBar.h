#pragma once

#include "platform/controls/TCoolBand.h"
#include "platform/controls/TWinControl.h"

// A bar of bands, each a row here. A band's control starts after its grip, 9 pixels from the
// bar's left edge; with AutoSize the bar's height is what its rows need.
class TCoolBar : public TWinControl {
public:
    explicit TCoolBar(TComponent* AOwner);
    ~TCoolBar() override;

    const char* ClassName() const override { return "TCoolBar"; }

    TCoolBands* Bands() { return &m_bands; }
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);

    // Where band index lies, and where its control goes, in the bar's client coordinates.
    TRect BandRect(int index) const;
    TRect BandControlRect(int index) const;

    // Places the bands' controls and, with AutoSize, fits the height to the rows.
    void LayoutBands();

protected:
    void Paint(QPainter& painter) override;
    void Resize() override { LayoutBands(); }
    void RemoveControl(TControl* control) override;

private:
    TCoolBands m_bands;
    bool m_autoSize = false;
    bool m_layingOut = false;
};
