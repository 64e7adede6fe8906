#include "platform/metafile/MetafileText.h"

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
    ASSERT_EQ(text.size(), 3);
    EXPECT_EQ(advancesPerCharacter(bytes, 128, {10, 7, 8, 9, 6}, text.size()), (std::vector<double>{10, 15, 15}));
    // Counts that do not match are left alone.
    EXPECT_EQ(advancesPerCharacter(bytes, 128, {1, 2}, text.size()), (std::vector<double>{1, 2}));
}
