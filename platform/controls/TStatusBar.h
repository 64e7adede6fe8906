#pragma once

#include "platform/controls/TStatusPanels.h"
#include "platform/controls/TWinControl.h"

// A bar of text panels. Each panel has its own width; the last one reaches the right end.
// The bar uses the desktop's status-bar font, not its parent's; a form's scaling scales it
// like any font of its own.
class TStatusBar : public TWinControl {
public:
    explicit TStatusBar(TComponent* AOwner);

    const char* ClassName() const override { return "TStatusBar"; }

    TStatusPanels* Panels() { return &m_panels; }
    bool SimplePanel() const { return m_simplePanel; }
    void SetSimplePanel(bool value);
    const std::string& SimpleText() const { return m_simpleText; }
    void SetSimpleText(const std::string& value);
    bool SizeGrip() const { return m_sizeGrip; }
    void SetSizeGrip(bool value);

    // Where panel index is drawn, its frame included.
    TRect PanelRect(int index) const;

protected:
    void Paint(QPainter& painter) override;

private:
    TStatusPanels m_panels;
    bool m_simplePanel = false;
    std::string m_simpleText;
    bool m_sizeGrip = false;
};
