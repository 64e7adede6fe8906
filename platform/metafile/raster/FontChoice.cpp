#include "platform/metafile/raster/FontChoice.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>

#include <mutex>

namespace raster {

namespace {

const QString sans = QStringLiteral("Liberation Sans");
const QString serif = QStringLiteral("Liberation Serif");
const QString mono = QStringLiteral("Liberation Mono");

// Faces metafiles name most, mapped onto metric-compatible or look-alike installed families.
const QHash<QString, QString>& substitutes()
{
    static const QHash<QString, QString> table = {
        {"arial", sans}, {"helvetica", sans}, {"arial narrow", "Liberation Sans Narrow"},
        {"ms sans serif", sans}, {"microsoft sans serif", sans}, {"ms shell dlg", sans},
        {"ms shell dlg 2", sans}, {"tahoma", "DejaVu Sans"}, {"verdana", "DejaVu Sans"},
        {"segoe ui", sans}, {"calibri", sans}, {"trebuchet ms", sans}, {"system", sans},
        {"swiss", sans}, {"arial unicode ms", "DejaVu Sans"}, {"lucida sans unicode", "DejaVu Sans"},
        {"times new roman", serif}, {"times", serif}, {"ms serif", serif}, {"georgia", serif},
        {"cambria", serif}, {"book antiqua", serif}, {"garamond", serif}, {"roman", serif},
        {"palatino linotype", serif}, {"century schoolbook", serif},
        {"courier new", mono}, {"courier", mono}, {"consolas", mono}, {"lucida console", mono},
        {"fixedsys", mono}, {"terminal", mono}, {"modern", mono},
        // Japanese faces: the plain ones have fixed-pitch Latin letters, the P ones do not.
        {"ms gothic", mono}, {"ms mincho", mono}, {"ｍｓ ゴシック", mono}, {"ｍｓ 明朝", mono},
        {"ms pgothic", sans}, {"ms ui gothic", sans}, {"ｍｓ ｐゴシック", sans},
        {"ms pmincho", serif}, {"ｍｓ ｐ明朝", serif},
        {"symbol", "DejaVu Sans"}, {"wingdings", "DejaVu Sans"}, {"wingdings 2", "DejaVu Sans"},
        {"wingdings 3", "DejaVu Sans"}, {"webdings", "DejaVu Sans"},
    };
    return table;
}

QString installedOr(const QString& family, const QString& fallback)
{
    return QFontDatabase::hasFamily(family) ? family : fallback;
}

} // namespace

FontChoice chooseFont(const GdiFont& font)
{
    // Face names come from the files, so the cache of choices is bounded: when full it starts
    // over, and a batch over many files naming many faces keeps its memory flat. Pictures may
    // be drawn on several threads at once.
    constexpr qsizetype cacheLimit = 512;
    static std::mutex lock;
    static QHash<QString, QString> cache;

    FontChoice choice;
    const QString key = font.faceName.trimmed().toLower();
    choice.mapping = symbolFace(font.faceName, font.charSet);

    // Mapped symbol characters need a font with wide coverage of math and dingbats; what it
    // lacks comes from other installed fonts.
    if (choice.mapping != SymbolFace::None) {
        choice.family = QStringLiteral("DejaVu Sans");
        return choice;
    }
    const QString cacheKey = key + QChar(u'|') + QString::number(font.pitchAndFamily);
    std::lock_guard guard(lock);
    if (auto it = cache.constFind(cacheKey); it != cache.constEnd()) {
        choice.family = *it;
        return choice;
    }
    QString family;
    if (auto it = substitutes().constFind(key); it != substitutes().constEnd())
        family = it.value();
    else if (!key.isEmpty() && QFontDatabase::hasFamily(font.faceName.trimmed()))
        family = font.faceName.trimmed();
    else {
        // Unknown faces go by their family bits: roman, modern or fixed pitch, else swiss.
        const int familyBits = font.pitchAndFamily & 0xF0;
        if (familyBits == 0x10)
            family = serif;
        else if (familyBits == 0x30 || (font.pitchAndFamily & 0x03) == 1)
            family = mono;
        else
            family = sans;
    }
    if (family == sans)
        family = installedOr(sans, QStringLiteral("DejaVu Sans"));
    else if (family == serif)
        family = installedOr(serif, QStringLiteral("DejaVu Serif"));
    else if (family == mono)
        family = installedOr(mono, QStringLiteral("DejaVu Sans Mono"));
    else
        family = installedOr(family, QStringLiteral("DejaVu Sans"));
    if (cache.size() >= cacheLimit)
        cache.clear();
    cache.insert(cacheKey, family);
    choice.family = family;
    return choice;
}

char32_t drawable(char32_t c, const QString& family)
{
    constexpr qsizetype cacheLimit = 4096;
    static std::mutex lock;
    static QHash<QString, bool> known;
    if (c < 0x80 || QChar::isSurrogate(c))
        return c;
    const QString key = family + QChar(u'|') + QString::number(c);
    std::lock_guard guard(lock);
    auto it = known.constFind(key);
    if (it == known.constEnd()) {
        if (known.size() >= cacheLimit)
            known.clear();
        // Metrics of the family take a character from the fonts that stand in for it.
        it = known.insert(key, QFontMetricsF(QFont(family)).inFontUcs4(uint(c)));
    }
    return *it ? c : U'\u25A1';
}

QString mapSymbolText(const QString& text, const FontChoice& choice, std::span<const double> dx,
                      std::vector<double>& mappedDx)
{
    QString out;
    out.reserve(text.size());
    mappedDx.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t shown = symbolCharacter(choice.mapping, text[i].unicode());
        // A code with no glyph keeps its advance but shows nothing.
        const char32_t c = shown ? drawable(shown, choice.family) : U' ';
        const bool pair = QChar::requiresSurrogates(c);
        if (pair) {
            out.append(QChar(QChar::highSurrogate(c)));
            out.append(QChar(QChar::lowSurrogate(c)));
        } else {
            out.append(QChar(char16_t(c)));
        }
        if (std::size_t(i) < dx.size()) {
            mappedDx.push_back(dx[std::size_t(i)]);
            if (pair)
                mappedDx.push_back(0); // the second half of the character
        }
    }
    return out;
}

} // namespace raster
