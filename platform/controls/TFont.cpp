#include "platform/controls/TFont.h"

#include <QFont>
#include <QStringList>

void TFont::Assign(TPersistent* Source)
{
    if (auto* other = dynamic_cast<TFont*>(Source)) {
        m_name = other->m_name;
        m_height = other->m_height;
        m_color = other->m_color;
        m_style = other->m_style;
        changed();
        return;
    }
    TPersistent::Assign(Source);
}

void TFont::SetName(const std::string& value)
{
    if (value != m_name) {
        m_name = value;
        changed();
    }
}

void TFont::SetHeight(int value)
{
    if (value != m_height) {
        m_height = value;
        changed();
    }
}

int TFont::Size() const
{
    // Points at 96 pixels per inch, rounded as the height was derived.
    const int pixels = m_height < 0 ? -m_height : m_height;
    return (pixels * 72 + 48) / 96;
}

void TFont::SetSize(int points)
{
    SetHeight(-((points * 96 + 36) / 72));
}

void TFont::SetColor(TColor value)
{
    if (value != m_color) {
        m_color = value;
        changed();
    }
}

void TFont::SetStyle(int value)
{
    if (value != m_style) {
        m_style = value;
        changed();
    }
}

QFont TFont::toQFont() const
{
    static const bool substitutes = [] {
        // Bitmap fonts of other systems that are rarely installed here; fall back on look-alikes.
        const QStringList sans{"Liberation Sans", "Arimo", "DejaVu Sans", "Noto Sans", "FreeSans", "Sans Serif"};
        QFont::insertSubstitutions("MS Sans Serif", sans);
        QFont::insertSubstitutions("MS Shell Dlg", sans);
        QFont::insertSubstitutions("MS Shell Dlg 2", sans);
        QFont::insertSubstitutions("Tahoma", sans);
        return true;
    }();
    (void)substitutes;

    QFont font(QString::fromStdString(m_name));
    font.setStyleHint(QFont::SansSerif);
    // A negative height is the character height; a positive one includes the internal leading,
    // which is about a fifth of it for the fonts forms use.
    const int pixels = m_height < 0 ? -m_height : (m_height * 5 + 3) / 6;
    font.setPixelSize(pixels > 0 ? pixels : 11);
    font.setBold(m_style & int(TFontStyle::fsBold));
    font.setItalic(m_style & int(TFontStyle::fsItalic));
    font.setUnderline(m_style & int(TFontStyle::fsUnderline));
    font.setStrikeOut(m_style & int(TFontStyle::fsStrikeOut));
    return font;
}

void TFont::changed()
{
    if (OnChange)
        OnChange(this);
}
