/*
 * Declares a status panel, which holds the text, width, bevel, alignment and style the bar reads
 * when it paints, and the list that holds the panels from left to right. Each panel keeps a
 * pointer to its bar, which it does not own, so it can ask for a repaint after a change. The list
 * owns its panels through unique_ptr, so the pointers that Add and Items return stay valid across
 * later Adds until Clear or the list's destruction.
 */
#pragma once

#include "platform/base/TComponent.h"
#include "platform/controls/TControl.h"

#include <memory>
#include <string>
#include <vector>

class TStatusBar;

enum class TStatusPanelBevel { pbNone, pbLowered, pbRaised };
enum class TStatusPanelStyle { psText, psOwnerDraw };

// One text field of a status bar.
class TStatusPanel : public TPersistent {
public:
    explicit TStatusPanel(TStatusBar* bar) : m_bar(bar) {}

    const char* ClassName() const override { return "TStatusPanel"; }

    const std::string& Text() const { return m_text; }
    // Repaints the bar only when the text differs.
    void SetText(const std::string& value);
    int Width() const { return m_width; }
    void SetWidth(int value);
    TStatusPanelBevel Bevel() const { return m_bevel; }
    void SetBevel(TStatusPanelBevel value);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment value);
    TStatusPanelStyle Style() const { return m_style; }
    // Style only stores the value: it does not repaint, and the bar's Paint never reads it.
    void SetStyle(TStatusPanelStyle value) { m_style = value; }

private:
    void changed();

    TStatusBar* m_bar;
    std::string m_text;
    // A new panel is 50 pixels wide, lowered and left-justified.
    int m_width = 50;
    TStatusPanelBevel m_bevel = TStatusPanelBevel::pbLowered;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    TStatusPanelStyle m_style = TStatusPanelStyle::psText;
};

// The panels of a status bar, left to right.
class TStatusPanels : public TPersistent {
public:
    explicit TStatusPanels(TStatusBar* bar) : m_bar(bar) {}

    const char* ClassName() const override { return "TStatusPanels"; }

    int Count() const { return static_cast<int>(m_items.size()); }
    // std::out_of_range for an index outside 0..Count-1.
    TStatusPanel* Items(int index) const { return m_items.at(static_cast<std::size_t>(index)).get(); }
    TStatusPanel* operator[](int index) const { return Items(index); }
    TStatusPanel* Add();
    void Clear();

private:
    TStatusBar* m_bar;
    std::vector<std::unique_ptr<TStatusPanel>> m_items;
};
