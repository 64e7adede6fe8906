#pragma once

#include <QString>

#include <cstdint>
#include <span>

// Text of the 8-bit text records: Windows-1252 for ordinary fonts; a symbol font's codes stay
// as they are (0x00..0xFF), for the device to map to the characters they show.
QString decodeAnsiText(std::span<const std::uint8_t> bytes, std::uint8_t charSet);

// UTF-16 little-endian text of count code units.
QString decodeUtf16Text(std::span<const std::uint8_t> bytes);
