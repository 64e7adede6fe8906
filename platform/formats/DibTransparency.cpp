/*
 * Builds a 1-bpp mask marking the pixels of a bitmap that show a transparent colour, and picks and
 * normalises that colour. transparentKey turns a TColor into the 24-bit key that transparencyMask
 * compares against. transparencyMask chooses one test per pixel format: raw bytes for 24 bpp and
 * BGR 32 bpp, colour-table lookups for 8, 4 and 1 bpp, and pixel() otherwise. It packs the results
 * eight to a byte, with the first pixel in the high bit.
 */
#include "platform/formats/DibTransparency.h"

#include <algorithm>
#include <array>
#include <cstring>

bool isBgr32(const Dib& dib)
{
    // A Bitfields bitmap with a zero red mask counts as having default masks. Any other mask set
    // must equal the standard blue, green, red layout before the raw-byte path applies.
    return dib.bpp() == 32 &&
           (dib.compression() != DibCompression::Bitfields || dib.redMask() == 0 ||
            (dib.redMask() == 0x00FF0000 && dib.greenMask() == 0x0000FF00 && dib.blueMask() == 0x000000FF));
}

TColor defaultTransparentColor(const Dib& dib)
{
    if (dib.bpp() == 1)
        return clWhite;
    // Needs a height of at least 1, since a height of 0 asks for row -1.
    return dib.pixel(0, dib.height() - 1);
}

std::uint32_t transparentKey(TColor transparent)
{
    // Only a value whose top byte is exactly systemColorFlag is resolved. Any other top byte is
    // simply masked off below.
    if ((static_cast<std::uint32_t>(transparent) & 0xFF000000u) == systemColorFlag)
        transparent = ColorToRGB(transparent);
    return static_cast<std::uint32_t>(transparent) & 0xFFFFFFu;
}

Dib transparencyMask(const Dib& source, std::uint32_t key)
{
    Dib mask = Dib::create(source.width(), source.height(), 1);
    const int width = source.width();

    // Per table index: does that entry show the colour? The table covers every index of the depth.
    std::array<bool, 256> indexMatches{};
    if (source.bpp() <= 8)
        for (std::size_t i = 0; i < source.colorTable().size(); ++i)
            indexMatches[i] = static_cast<std::uint32_t>(Dib::colorOf(source.colorTable()[i])) == key;
    // The key rearranged to match a little-endian 32-bit load of the bytes blue, green, red: key
    // 0x112233 becomes 0x332211.
    const std::uint32_t bgrKey = ((key & 0xFF) << 16) | (key & 0xFF00) | (key >> 16);
    const bool bgr32 = isBgr32(source);

    // Packs each mask row eight pixels to a byte, leftmost pixel in bit 7. A final partial byte
    // keeps its unused low bits zero. Because matches is a generic lambda, each pixel format gets
    // its own instantiation of the loop.
    const auto build = [&](auto matches) {
        for (int y = 0; y < source.height(); ++y) {
            const std::uint8_t* in = source.row(y);
            std::uint8_t* out = mask.row(y);
            for (int x0 = 0; x0 < width; x0 += 8) {
                const int count = std::min(8, width - x0);
                unsigned byte = 0;
                for (int i = 0; i < count; ++i)
                    byte |= unsigned(matches(in, x0 + i, y)) << (7 - i);
                out[x0 >> 3] = static_cast<std::uint8_t>(byte);
            }
        }
    };
    if (bgr32) {
        build([&](const std::uint8_t* in, int x, int) {
            std::uint32_t value;
            std::memcpy(&value, in + 4 * std::size_t(x), 4);
            return (value & 0xFFFFFF) == bgrKey;
        });
    } else if (source.bpp() == 24) {
        build([&](const std::uint8_t* in, int x, int) {
            const std::uint8_t* p = in + 3 * std::size_t(x);
            // 24-bit pixels are stored blue, green, red, so p[0] goes into bits 16-23, where the
            // key as TColor holds it keeps blue.
            return (std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]) == key;
        });
    } else if (source.bpp() == 8) {
        build([&](const std::uint8_t* in, int x, int) { return indexMatches[in[x]]; });
    } else if (source.bpp() == 4) {
        // An even x reads the high nibble and an odd x the low one.
        build([&](const std::uint8_t* in, int x, int) { return indexMatches[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]; });
    } else if (source.bpp() == 1) {
        // Pixel x is bit 7 - (x & 7) of byte x / 8.
        build([&](const std::uint8_t* in, int x, int) { return indexMatches[(in[x >> 3] >> (7 - (x & 7))) & 1]; });
    } else {
        // Any remaining format compares the colour returned by pixel() directly with the key.
        build([&](const std::uint8_t*, int x, int y) { return static_cast<std::uint32_t>(source.pixel(x, y)) == key; });
    }
    return mask;
}
