/*
 * Checks how 8-bit text is decoded by the font's character set, and how per-byte advances regroup
 * once double-byte pairs become single characters. It also checks how symbol fonts are recognised
 * from face name and character set, and how their codes map to the characters their glyphs show.
 */
#include "platform/metafile/records/MetafileText.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MetafileText, DecodesByTheFontCharacterSet)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint8_t charSet;
        QString expected;
    };
    // Set 0 reads as Windows-1252, and set 2 keeps each byte as the code of the same value. Under
    // 128, a lone 0x81 with no second byte comes out as its own code instead of being dropped.
    const Case cases[] = {
        {"Windows-1252 by default", {'A', 0x80, 0xE9}, 0, QString::fromUtf8("A€é")},
        {"symbol codes stay for the device", {'a', 0xB1}, 2, QString(QChar(u'a')) + QChar(char16_t(0xB1))},
        {"Shift_JIS", {0x94, 0x4E, 0x93, 0x78}, 128, QString::fromUtf8("年度")},
        {"Windows-1251", {0xC4, 0xE0}, 204, QString::fromUtf8("Да")},
        {"a broken double-byte sequence falls back", {0x81}, 128, QString(QChar(char16_t(0x81)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAnsiText(c.bytes, c.charSet), c.expected);
    }
}

TEST(MetafileText, DoubleByteAdvancesAddUpPerCharacter)
{
    const std::vector<std::uint8_t> bytes = {'2', 0x94, 0x4E, 0x93, 0x78};
    const QString text = decodeAnsiText(bytes, 128);
    // The single byte '2' and two byte pairs give three characters from five bytes.
    ASSERT_EQ(text.size(), 3);
    // Advances are summed over the bytes of each character: 10 for '2', 7 + 8 = 15 for the first
    // pair, and 9 + 6 = 15 for the second. Two advances for five bytes match no count, so they
    // come back unchanged.
    EXPECT_EQ(advancesPerCharacter(bytes, 128, {10, 7, 8, 9, 6}, text.size()), (std::vector<double>{10, 15, 15}));
    // Counts that do not match are left alone.
    EXPECT_EQ(advancesPerCharacter(bytes, 128, {1, 2}, text.size()), (std::vector<double>{1, 2}));
}

TEST(MetafileText, FaceNamesChooseTheirSymbolTable)
{
    struct Case {
        const char* face;
        std::uint8_t charSet;
        SymbolFace expected;
    };
    // Matching ignores case and a leading space. Euclid Symbol reads as Symbol even under set 0,
    // while Segoe UI Symbol does not, and an unknown face under set 2 falls back to Symbol.
    const Case cases[] = {
        {"Symbol", 2, SymbolFace::Symbol},
        {"Euclid Symbol", 0, SymbolFace::Symbol},
        {"Wingdings", 2, SymbolFace::Wingdings},
        {"WINGDINGS 2", 2, SymbolFace::Wingdings2},
        {" Wingdings 3", 2, SymbolFace::Wingdings3},
        {"Webdings", 2, SymbolFace::Webdings},
        {"MT Extra", 2, SymbolFace::MtExtra},
        {"Marlett", 2, SymbolFace::Symbol}, // unknown faces of the symbol set read as Symbol
        {"Segoe UI Symbol", 0, SymbolFace::None},
        {"Arial", 0, SymbolFace::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        EXPECT_EQ(symbolFace(QString::fromLatin1(c.face), c.charSet), c.expected);
    }
}

// A few codes of each face, as 8-bit records and UTF-16 records carry them, against the
// characters their glyphs show.
TEST(MetafileText, SymbolFacesMapTheirCodesToTheirOwnCharacters)
{
    struct Case {
        const char* name;
        SymbolFace face;
        char32_t code;
        char32_t expected;
    };
    // Codes come as a single byte, as a UTF-16 code in the 0xF000 block, or as the Windows-1252
    // character a byte decoded to, and all three forms map. An expected 0 means nothing is shown,
    // and char32_t holds results past 0xFFFF.
    const Case cases[] = {
        {"Symbol alpha", SymbolFace::Symbol, 0x61, 0x03B1},
        {"Symbol dot operator", SymbolFace::Symbol, 0xD7, 0x22C5},
        {"Symbol integral, from a UTF-16 record", SymbolFace::Symbol, 0xF0F2, 0x222B},
        {"Symbol has no glyph at 0x80", SymbolFace::Symbol, 0x80, 0},
        {"Wingdings bullet", SymbolFace::Wingdings, 0x6C, 0x26AB},
        {"Wingdings check mark", SymbolFace::Wingdings, 0xFC, 0x2713},
        {"Wingdings pencil, beyond the first plane", SymbolFace::Wingdings, 0x21, 0x1F589},
        {"Wingdings circled two, decoded as Windows-1252", SymbolFace::Wingdings, 0x201A, 0x2781},
        {"Wingdings 2 ballot box with X", SymbolFace::Wingdings2, 0x54, 0x2612},
        {"Wingdings 2 light check mark", SymbolFace::Wingdings2, 0x50, 0x1F5F8},
        {"Wingdings 2 black circle", SymbolFace::Wingdings2, 0x98, 0x25CF},
        {"Wingdings 3 up triangle", SymbolFace::Wingdings3, 0x70, 0x25B2},
        {"Wingdings 3 leftwards arrow", SymbolFace::Wingdings3, 0x21, 0x2B60},
        {"Wingdings 3 heavy arrow", SymbolFace::Wingdings3, 0xF0E0, 0x1F876},
        {"Webdings check mark", SymbolFace::Webdings, 0x61, 0x2714},
        {"MT Extra script l", SymbolFace::MtExtra, 0x6C, 0x2113},
        {"MT Extra midline ellipsis", SymbolFace::MtExtra, 0x4C, 0x22EF},
        {"MT Extra hbar", SymbolFace::MtExtra, 0x68, 0x210F},
        {"MT Extra double-struck R", SymbolFace::MtExtra, 0xA1, 0x211D},
        {"characters beyond the codes are themselves", SymbolFace::Wingdings, 0x05D0, 0x05D0},
        {"control codes show nothing", SymbolFace::Wingdings, 0x09, 0},
        {"ordinary fonts keep every character", SymbolFace::None, 0x6C, 0x6C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(symbolCharacter(c.face, c.code), c.expected);
    }
}
