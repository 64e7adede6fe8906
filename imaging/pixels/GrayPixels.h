#pragma once

#include "platform/base/TColor.h"
#include "platform/formats/Dib.h"
#include "platform/formats/DibTransparency.h"

#include <cstdint>

// The gray of one pixel: the average of red, green and blue (remainder dropped) plus the
// brightness offset, clamped to 0…255, in all three channels. The flag byte plays no part.
constexpr TColor GrayColor(TColor color, std::int8_t brightness)
{
    const auto value = static_cast<std::uint32_t>(color);
    const int average = int(((value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF)) / 3u);
    const int level = average + brightness;
    if (level < 0)
        return clBlack;
    if (level > 255)
        return clWhite;
    return toColor(std::uint32_t(level) * 0x010101u);
}

// The brightness setting's low 8 bits read as a signed value, so every setting from -127 to 127
// passes unchanged.
constexpr std::int8_t brightnessOffset(int brightness)
{
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(brightness & 0xFF));
}

// Whether grayRows handles the bitmap's format: 24 bpp, blue-green-red 32 bpp and the indexed
// depths.
bool grayedByRows(const Dib& dib);

// The rows of in, grayed but for the pixels of the key colour, written to out: a bitmap of the
// same format and size, which may be in itself. Every byte of out's rows is written, the
// padding copied from in. Only for the formats grayedByRows accepts.
void grayRows(const Dib& in, Dib& out, std::uint32_t key, std::int8_t brightness);

// Grays the bitmap's pixels where they lie, sparing those of the key colour; any format.
void grayInPlace(Dib& dib, std::uint32_t key, std::int8_t brightness);
