#pragma once

// Which installed font draws a recorded one, for both front ends: substitutes for the faces
// metafiles name most, symbol faces through their code tables, and a stand-in for characters
// no installed font has.

#include "platform/metafile/records/GdiObjects.h"
#include "platform/metafile/records/MetafileText.h"

#include <QString>

#include <span>
#include <vector>

namespace raster {

// The family the font draws with and the symbol face whose table its codes go through.
struct FontChoice {
    QString family;
    SymbolFace mapping = SymbolFace::None;
};
FontChoice chooseFont(const GdiFont& font);

// The character itself when the family, or a font standing in for it, has it; else an empty
// box, as for a glyph a font lacks, so that a sign the picture shows leaves no gap.
char32_t drawable(char32_t c, const QString& family);

// The characters a symbol face shows for the codes of a text, with the advances the record
// gives the codes: a character beyond the first plane takes two units of text, the second of
// them without an advance of its own.
QString mapSymbolText(const QString& text, const FontChoice& choice, std::span<const double> dx,
                      std::vector<double>& mappedDx);

} // namespace raster
