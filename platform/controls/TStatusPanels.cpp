/*
 * Each panel setter stores its value and asks the owning bar to repaint through changed(). The
 * panel list adds and clears the panels it owns and repaints the bar after each. A panel or list
 * built with a null bar only stores values.
 */
#include "platform/controls/TStatusPanels.h"

#include "platform/controls/TStatusBar.h"

void TStatusPanel::SetText(const std::string& value)
{
    if (value == m_text)
        return;
    m_text = value;
    changed();
}

void TStatusPanel::SetWidth(int value)
{
    // A negative width becomes 0. Unlike SetText, this setter repaints even when the value is
    // unchanged.
    m_width = value < 0 ? 0 : value;
    changed();
}

void TStatusPanel::SetBevel(TStatusPanelBevel value)
{
    m_bevel = value;
    changed();
}

void TStatusPanel::SetAlignment(TAlignment value)
{
    m_alignment = value;
    changed();
}

void TStatusPanel::changed()
{
    if (m_bar)
        m_bar->Invalidate();
}

TStatusPanel* TStatusPanels::Add()
{
    m_items.push_back(std::make_unique<TStatusPanel>(m_bar));
    if (m_bar)
        m_bar->Invalidate();
    return m_items.back().get();
}

void TStatusPanels::Clear()
{
    m_items.clear();
    if (m_bar)
        m_bar->Invalidate();
}
