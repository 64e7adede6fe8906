/*
 * Assembles a BMP file in memory from header fields that tests may set freely, so that valid files
 * and deliberately inconsistent ones are described the same way. The defaults give a 1 x 1, 24 bpp
 * picture with a 40-byte info header. build() lays out the 14-byte file header, the info or core
 * header, the masks, the colour table, the gap and the bits in that order, all little-endian.
 * quad() and pixelsOf() convert colours in each direction, so tests can state expected pixels as
 * 0xRRGGBB.
 */
#pragma once

#include "platform/formats/Dib.h"

#include <cstdint>
#include <optional>
#include <vector>

// Builds .bmp files field by field for reader tests, including damaged ones.
struct BmpBytes {
    // 12 selects the core layout. Any other value takes the info layout, which is zero-padded up
    // to this size.
    std::uint32_t headerSize = 40;
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    std::vector<std::uint32_t> masks;  // inside a header of 52 bytes or more, else after it
    std::vector<RgbQuad> table;        // written as is, whatever clrUsed says
    std::vector<std::uint8_t> gap;     // bytes between the table and the bits
    std::vector<std::uint8_t> bits;
    std::optional<std::uint32_t> offBits; // default: where the bits really start

    std::vector<std::uint8_t> build() const
    {
        std::vector<std::uint8_t> out;
        auto u8 = [&](std::uint32_t v) { out.push_back(std::uint8_t(v)); };
        auto u16 = [&](std::uint32_t v) { u8(v); u8(v >> 8); };
        auto u32 = [&](std::uint32_t v) { u16(v); u16(v >> 16); };
        const bool core = headerSize == 12;
        const std::size_t maskBytes = headerSize < 52 ? masks.size() * 4 : 0;
        // The default bits offset is the sum of everything written before the bits. Example: a
        // 40-byte header with three masks and no table gives 14 + 40 + 12 = 66.
        const std::size_t start =
            14 + headerSize + maskBytes + table.size() * (core ? 3 : 4) + gap.size();
        // Written low byte first, 0x4D42 gives the signature bytes 'B' then 'M'.
        u16(0x4D42);
        u32(std::uint32_t(start + bits.size()));
        u32(0);
        u32(offBits.value_or(std::uint32_t(start)));
        u32(headerSize);
        if (core) {
            // The core header holds width and height in 16 bits, so any value above 65535 is cut
            // to its low 16 bits.
            u16(std::uint32_t(width));
            u16(std::uint32_t(height));
            u16(planes);
            u16(bpp);
        } else {
            u32(std::uint32_t(width));
            u32(std::uint32_t(height));
            u16(planes);
            u16(bpp);
            u32(compression);
            u32(sizeImage);
            u32(std::uint32_t(xPelsPerMeter));
            u32(std::uint32_t(yPelsPerMeter));
            u32(clrUsed);
            u32(clrImportant);
            // A size below 40 other than 12 still gets all 40 bytes of fields. Only the size field
            // and the computed bits offset follow the stated size, and that is what the header
            // size tests rely on.
            std::size_t written = 40;
            if (headerSize >= 52)
                for (auto mask : masks) {
                    u32(mask);
                    written += 4;
                }
            // Zero padding fills the header to its stated size. Example: 66 gets 26 zero bytes
            // after the fields.
            for (; written < headerSize; ++written)
                u8(0);
            if (headerSize < 52)
                for (auto mask : masks)
                    u32(mask);
        }
        for (const auto& entry : table) {
            u8(entry.blue);
            u8(entry.green);
            u8(entry.red);
            // Info-style entries end with a reserved zero byte. Core entries are 3 bytes, which
            // matches the 3 or 4 used in the offset above.
            if (!core)
                u8(0);
        }
        out.insert(out.end(), gap.begin(), gap.end());
        out.insert(out.end(), bits.begin(), bits.end());
        return out;
    }
};

// Arguments come red first, while RgbQuad stores blue first, in the order its bytes lie in the
// file.
inline RgbQuad quad(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return RgbQuad{blue, green, red, 0};
}

// Pixels of a Dib row by row, top row first, as 0xRRGGBB for readable failures.
inline std::vector<std::uint32_t> pixelsOf(const Dib& dib)
{
    std::vector<std::uint32_t> out;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) {
            const TColor c = dib.pixel(x, y);
            out.push_back(std::uint32_t(redOf(c) << 16 | greenOf(c) << 8 | blueOf(c)));
        }
    return out;
}
