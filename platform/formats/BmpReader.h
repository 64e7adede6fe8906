#pragma once

#include "platform/formats/Dib.h"

#include <cstdint>
#include <span>

// Reads a whole .bmp file: the 14-byte file header and the bitmap behind it, through the bitmap
// reader (DibSource::File). A file of 0 bytes gives an empty Dib. RLE bitmaps come back expanded
// to 32 bpp; all others keep their pixel format, colour table and row order. Raises EReadError
// when the file ends inside a header, the masks or the colour table, EInvalidGraphic when a check
// fails.
Dib readBmp(std::span<const std::uint8_t> file);
