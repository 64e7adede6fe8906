#pragma once

#include <QString>

#include <cstdint>
#include <span>

// Text of the 8-bit text records: Windows-1252 for ordinary fonts; a symbol font's codes
// become the Greek letters and mathematical signs they show, so any installed font draws them.
QString decodeAnsiText(std::span<const std::uint8_t> bytes, std::uint8_t charSet);

// UTF-16 little-endian text of count code units.
QString decodeUtf16Text(std::span<const std::uint8_t> bytes);
