#include "platform/metafile/MetafileText.h"

#include <QStringDecoder>

namespace {

// The code points of 0x80..0x9F in Windows-1252; 0 marks the unassigned ones.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

constexpr std::uint8_t symbolCharSet = 2;

// The code page of a font's character set, for the ones that are not Windows-1252.
const char* codePage(std::uint8_t charSet)
{
    switch (charSet) {
    case 128: return "Shift_JIS";
    case 129: return "EUC-KR";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    case 255: return "IBM437";
    default: return nullptr;
    }
}

} // namespace

QString decodeAnsiText(std::span<const std::uint8_t> bytes, std::uint8_t charSet)
{
    if (const char* name = codePage(charSet)) {
        QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
        if (decoder.isValid()) {
            QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
            if (!decoder.hasError())
                return text;
        }
    }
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

std::vector<double> advancesPerCharacter(std::span<const std::uint8_t> bytes, std::uint8_t charSet,
                                         std::vector<double> perByte, qsizetype characters)
{
    if (perByte.size() != bytes.size() || qsizetype(perByte.size()) == characters)
        return perByte;
    // Lead bytes of the double-byte code pages.
    auto isLead = [charSet](std::uint8_t b) {
        if (charSet == 128)
            return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        return (charSet == 129 || charSet == 134 || charSet == 136) && b >= 0x81 && b <= 0xFE;
    };
    std::vector<double> merged;
    merged.reserve(perByte.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (isLead(bytes[i]) && i + 1 < bytes.size()) {
            merged.push_back(perByte[i] + perByte[i + 1]);
            ++i;
        } else {
            merged.push_back(perByte[i]);
        }
    }
    return qsizetype(merged.size()) == characters ? merged : perByte;
}
