#pragma once

#include "platform/base/TComponent.h"

#include <memory>
#include <string>
#include <vector>

class TCoolBar;
class TWinControl;

// One band of a cool bar: a sizing grip at its left, then its control.
class TCoolBand : public TPersistent {
public:
    explicit TCoolBand(TCoolBar* bar) : m_bar(bar) {}

    const char* ClassName() const override { return "TCoolBand"; }

    TWinControl* Control() const { return m_control; }
    // Makes the control a child of the cool bar, placed by the band.
    void SetControl(TWinControl* value);
    int MinHeight() const { return m_minHeight; }
    void SetMinHeight(int value);
    int Width() const { return m_width; }
    void SetWidth(int value);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value) { m_imageIndex = value; }
    const std::string& Text() const { return m_text; }
    void SetText(const std::string& value);
    // Starts a new row.
    bool Break() const { return m_break; }
    void SetBreak(bool value);
    // A band of fixed size has no grip.
    bool FixedSize() const { return m_fixedSize; }
    void SetFixedSize(bool value);

private:
    friend class TCoolBar;
    void changed();

    TCoolBar* m_bar;
    TWinControl* m_control = nullptr;
    int m_minHeight = 25;
    int m_width = 0;
    int m_imageIndex = -1;
    std::string m_text;
    bool m_break = true;
    bool m_fixedSize = false;
};

class TCoolBands : public TPersistent {
public:
    explicit TCoolBands(TCoolBar* bar) : m_bar(bar) {}

    const char* ClassName() const override { return "TCoolBands"; }

    int Count() const { return static_cast<int>(m_items.size()); }
    TCoolBand* Items(int index) const { return m_items.at(static_cast<std::size_t>(index)).get(); }
    TCoolBand* operator[](int index) const { return Items(index); }
    TCoolBand* Add();

private:
    TCoolBar* m_bar;
    std::vector<std::unique_ptr<TCoolBand>> m_items;
};
