#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// Text of the 8-bit text records in the code page of the font's character set (Windows-1252
// for ordinary fonts, Shift_JIS, GBK, Windows-1251 and so on for others); a symbol font's codes
// stay as they are (0x00..0xFF), for the device to map to the characters they show. Text that
// does not decode in its code page falls back to Windows-1252.
QString decodeAnsiText(std::span<const std::uint8_t> bytes, std::uint8_t charSet);

// Advances given per byte, as the 8-bit text records give them, summed per character of the
// decoded text: a double-byte character's two advances become one. Unchanged when the counts
// do not match up.
std::vector<double> advancesPerCharacter(std::span<const std::uint8_t> bytes, std::uint8_t charSet,
                                         std::vector<double> perByte, qsizetype characters);

// UTF-16 little-endian text of count code units.
QString decodeUtf16Text(std::span<const std::uint8_t> bytes);
