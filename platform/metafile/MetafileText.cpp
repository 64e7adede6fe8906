#include "platform/metafile/MetafileText.h"

namespace {

// The code points of 0x80..0x9F in Windows-1252; 0 marks the unassigned ones.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

constexpr std::uint8_t symbolCharSet = 2;

} // namespace

QString decodeAnsiText(std::span<const std::uint8_t> bytes, std::uint8_t charSet)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (const auto byte : bytes) {
        char16_t code = byte;
        if (charSet != symbolCharSet && byte >= 0x80 && byte < 0xA0 && cp1252High[byte - 0x80] != 0)
            code = cp1252High[byte - 0x80];
        text.append(QChar(code));
    }
    return text;
}

QString decodeUtf16Text(std::span<const std::uint8_t> bytes)
{
    QString text;
    const std::size_t count = bytes.size() / 2;
    text.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        text.append(QChar(char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8))));
    return text;
}
