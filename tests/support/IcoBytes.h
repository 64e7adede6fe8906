/*
 * Byte writers fill buffers little-endian, or big-endian for PNG fields. dibEntry turns a top-down
 * pixel list into one icon image: a 40-byte header with doubled height, an optional colour table,
 * bottom-up colour rows, then AND-mask rows. pngEntry gives only a PNG header. IcoFile collects
 * entries, each with optional directory overrides, and in one pass lays out the 6-byte header, a
 * 16-byte directory record per entry, and the entry data in order. Unless EntryOptions says
 * otherwise, each directory field is read back from the entry's own header.
 */
#pragma once

// Builds icon files byte by byte for the reader and drawing tests.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace ico_bytes {

using Bytes = std::vector<std::uint8_t>;

// Overwrites two bytes in place, low byte first; the buffer must already hold at least at + 2
// bytes.
inline void putU16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}
inline void putU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
// Grows the buffer, low byte first, unlike putU16 and putU32, which overwrite.
inline void appendU16(Bytes& b, std::uint16_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void appendU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
// Most significant byte first, as PNG chunk lengths and IHDR fields are stored.
inline void appendBigU32(Bytes& b, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// Row-major, width * height copies of one colour, in the top-down order dibEntry expects.
inline std::vector<std::uint32_t> solid(int width, int height, std::uint32_t argb)
{
    return std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height), argb);
}

// A bitmap entry of the given depth. colours and mask are top-down, colours as 0xAARRGGBB, mask 1
// where the background stays (empty: all 0). At 1, 4 and 8 bpp the colour table holds the distinct
// colours in order of appearance, padded to colorsUsed entries (0: the full table).
inline Bytes dibEntry(int width, int height, int bpp, const std::vector<std::uint32_t>& colours,
                      const std::vector<std::uint8_t>& mask = {}, int colorsUsed = 0)
{
    Bytes b;
    appendU32(b, 40);
    appendU32(b, std::uint32_t(width));
    // Twice the height because the image holds the colour rows and then the same number of mask
    // rows.
    appendU32(b, std::uint32_t(height * 2));
    appendU16(b, 1);
    appendU16(b, std::uint16_t(bpp));
    appendU32(b, 0);
    appendU32(b, 0);
    appendU32(b, 0);
    appendU32(b, 0);
    appendU32(b, std::uint32_t(colorsUsed));
    appendU32(b, 0);

    std::vector<std::uint32_t> palette;
    if (bpp <= 8) {
        for (auto c : colours)
            if (std::find(palette.begin(), palette.end(), c) == palette.end())
                palette.push_back(c);
        // The table is cut or padded with black to colorsUsed entries, or to 2^bpp when colorsUsed
        // is 0; for example, three colours at 8 bpp give 256 entries.
        palette.resize(colorsUsed ? std::size_t(colorsUsed) : std::size_t(1) << bpp, 0);
        for (auto c : palette)
            appendU32(b, c & 0x00FFFFFF);
    }
    // Rows are padded to a multiple of 4 bytes; for example, width 3 at 4 bpp is 12 bits, (12 +
    // 31) / 32 = 1, so 4 bytes.
    const std::size_t stride = ((std::size_t(width) * bpp + 31) / 32) * 4;
    // Rows are written bottom-up: source row height - 1 comes first.
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const auto c = colours[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            // The pixel's index is its colour's position in the palette built above.
            const auto index = std::uint8_t(std::find(palette.begin(), palette.end(), c) - palette.begin());
            switch (bpp) {
            // At 1 bpp the leftmost pixel takes the high bit; at 4 bpp an even x takes the high
            // nibble.
            case 1: row[std::size_t(x / 8)] |= std::uint8_t(index << (7 - x % 8)); break;
            case 4: row[std::size_t(x / 2)] |= std::uint8_t(index << (x % 2 ? 0 : 4)); break;
            case 8: row[std::size_t(x)] = index; break;
            default:
                // At 24 and 32 bpp the bytes go blue, green, red (and alpha at 32), the low byte
                // of 0xAARRGGBB first.
                row[std::size_t(x) * (bpp / 8)] = std::uint8_t(c);
                row[std::size_t(x) * (bpp / 8) + 1] = std::uint8_t(c >> 8);
                row[std::size_t(x) * (bpp / 8) + 2] = std::uint8_t(c >> 16);
                if (bpp == 32)
                    row[std::size_t(x) * 4 + 3] = std::uint8_t(c >> 24);
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    // One bit per pixel, padded to 4 bytes; width 25 needs (25 + 31) / 32 * 4 = 4 bytes.
    const std::size_t maskStride = ((std::size_t(width) + 31) / 32) * 4;
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        // With an empty mask no bit is set, so every mask row stays zero.
        for (int x = 0; x < width && !mask.empty(); ++x)
            if (mask[std::size_t(y) * std::size_t(width) + std::size_t(x)])
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// The PNG signature and an IHDR chunk: enough for the directory checks, not for an image reader.
inline Bytes pngEntry(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // IHDR's data length is 13: width, height, and five one-byte fields.
    appendBigU32(b, 13);
    b.insert(b.end(), {'I', 'H', 'D', 'R'});
    appendBigU32(b, width);
    appendBigU32(b, height);
    // Bit depth and colour type, followed by zero bytes for the rest of the chunk.
    b.insert(b.end(), {std::uint8_t(bitDepth), std::uint8_t(colourType), 0, 0, 0, 0, 0, 0, 0});
    return b;
}

// Directory fields to write instead of the ones taken from the entry.
struct EntryOptions {
    std::optional<int> width = {};
    std::optional<int> height = {};
    std::optional<int> bitCount = {};
    std::optional<std::uint32_t> offset = {};
    std::optional<std::uint32_t> size = {};
};

// type 1 is written into the header as is; a test may change it before build.
struct IcoFile {
    std::uint16_t type = 1;
    std::vector<std::pair<Bytes, EntryOptions>> entries;

    void add(Bytes entry, EntryOptions options = {}) { entries.emplace_back(std::move(entry), options); }

    Bytes build() const
    {
        Bytes b;
        appendU16(b, 0);
        appendU16(b, type);
        appendU16(b, std::uint16_t(entries.size()));
        // Image data starts after the 6-byte header and 16 bytes per entry; two entries put the
        // first image at 38.
        std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
        Bytes data;
        for (const auto& [entry, options] : entries) {
            // A PNG is recognised by its first byte and by being long enough to hold IHDR's width
            // and height at bytes 16 to 23.
            const bool png = entry.size() > 24 && entry[0] == 0x89;
            // Reads big-endian inside a PNG and little-endian inside a DIB header.
            auto u32 = [&](std::size_t at) {
                return png ? (std::uint32_t(entry[at]) << 24 | std::uint32_t(entry[at + 1]) << 16 |
                              std::uint32_t(entry[at + 2]) << 8 | entry[at + 3])
                           : (std::uint32_t(entry[at]) | std::uint32_t(entry[at + 1]) << 8 |
                              std::uint32_t(entry[at + 2]) << 16 | std::uint32_t(entry[at + 3]) << 24);
            };
            const int width = options.width.value_or(int(png ? u32(16) : u32(4)));
            // A DIB header stores the doubled height, so it is halved to give the directory's
            // value.
            const int height = options.height.value_or(int(png ? u32(20) : u32(8) / 2));
            // Sizes of 256 or more are written as 0 in the one-byte fields.
            b.push_back(std::uint8_t(width >= 256 ? 0 : width));
            b.push_back(std::uint8_t(height >= 256 ? 0 : height));
            b.push_back(0);
            b.push_back(0);
            appendU16(b, 1);
            // For a DIB the depth is the low byte of the header's bit count at byte 14; a PNG is
            // declared as 32.
            appendU16(b, std::uint16_t(options.bitCount.value_or(png ? 32 : entry[14])));
            // The size and offset overrides let a test declare values that disagree with the data
            // that follows.
            appendU32(b, options.size.value_or(std::uint32_t(entry.size())));
            appendU32(b, options.offset.value_or(offset));
            // The running offset always advances by the entry's real length, whatever the
            // overrides declared.
            offset += std::uint32_t(entry.size());
            data.insert(data.end(), entry.begin(), entry.end());
        }
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

} // namespace ico_bytes
