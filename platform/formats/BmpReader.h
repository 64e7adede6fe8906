#pragma once

#include "platform/formats/Dib.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Limits for bitmaps read from files. No real picture comes near them; a few bytes of a damaged
// file must not make the reader allocate gigabytes.
namespace bmp_limits {
inline constexpr std::int64_t maxSide = 1 << 18;                      // pixels, each side
inline constexpr std::uint64_t minPixelBudget = 64ull << 20;          // always allowed
inline constexpr std::uint64_t pixelBudgetPerFileByte = 1024;         // RLE can expand this much
inline constexpr std::uint64_t maxPixelBytes = 1ull << 30;            // never more
} // namespace bmp_limits

// Reads a whole .bmp file: the 14-byte file header and the bitmap behind it. A file of 0 bytes
// gives an empty Dib. RLE bitmaps come back expanded to 32 bpp; all others keep their pixel
// format, colour table and row order. Raises EReadError when the file ends inside a header or
// the colour table, EInvalidGraphic when a check fails.
Dib readBmp(std::span<const std::uint8_t> file);
