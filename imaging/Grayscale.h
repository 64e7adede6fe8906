#pragma once

#include "platform/base/TColor.h"

#include <cstdint>

class TBitmap;
class TGraphic;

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

// Renders the picture into the bitmap: a bitmap is assigned (shared, with its transparency
// settings); any other picture is drawn at the origin over the background colour into an image
// of its size. Does nothing when either pointer is null.
void CopyToBitmap(TGraphic* picture, TBitmap* bitmap, TColor background);

// Grays the picture, sparing the pixels of its transparent colour, and hands the result to the
// destination, or back into the picture when that is a bitmap and no destination is given. The
// receiver's OnChange fires once; nothing happens for a null picture, or for a picture that is
// not a bitmap without a destination.
void GrayScale(TGraphic* picture, TBitmap* destination, std::int8_t brightness);
