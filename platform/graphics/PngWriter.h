#pragma once

#include "platform/base/TColor.h"

#include <cstdint>
#include <optional>
#include <vector>

class TBitmap;

// The bitmap as a PNG file holding exactly the pixels its BMP file holds: a 1, 4 or 8-bpp
// picture as an indexed PNG with the same colour table, a 16, 24 or 32-bpp one as RGB. With a
// transparent colour, the picture is written with alpha and every pixel of that colour (its
// red, green and blue compared) becomes fully transparent. EInvalidGraphic for an empty bitmap,
// which PNG cannot hold; EWriteError when the encoder fails.
std::vector<std::uint8_t> encodePng(const TBitmap& bitmap, std::optional<TColor> transparent = std::nullopt);
