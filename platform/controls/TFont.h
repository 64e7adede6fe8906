#pragma once

#include "platform/base/TColor.h"
#include "platform/base/TComponent.h"

#include <string>

class QFont;

enum class TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// A control's font. Height in pixels is negative for the character height without internal
// leading, as forms store it; Size is in points at 96 pixels per inch.
class TFont : public TPersistent {
public:
    const char* ClassName() const override { return "TFont"; }
    void Assign(TPersistent* Source) override;

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& value);
    int Height() const { return m_height; }
    void SetHeight(int value);
    int Size() const;
    void SetSize(int points);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    // A combination of TFontStyle bits.
    int Style() const { return m_style; }
    void SetStyle(int value);

    // The nearest installed font. Names of fonts missing here map to a sans-serif face.
    QFont toQFont() const;

    TNotifyEvent OnChange;

private:
    void changed();

    std::string m_name = "MS Sans Serif";
    int m_height = -11;
    TColor m_color = clWindowText;
    int m_style = 0;
};
