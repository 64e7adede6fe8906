/*
 * Decodes the bitmaps carried by metafile records into QImage values. readInfo parses and
 * bounds-checks the header, and readTable builds the colour table from it. decodeDib then picks a
 * path by compression: JPEG and PNG go to Qt through decodeEncoded, RLE data is expanded by
 * expandRle to one index per pixel, and uncompressed or bitfield rows are read per bit depth, with
 * masked fields scaled through Channel. decodePackedDib finds where the bits start after the
 * header, masks and table, and passes both parts to decodeDib. Malformed input ends in
 * EInvalidGraphic through notValid, and a failed allocation ends in EOutOfResources.
 */
#include "platform/metafile/MetafileDib.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace {

[[noreturn]] void notValid() { throw EInvalidGraphic(std::string(msg::metafileNotValid)); }

enum Compression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, Bitfields = 3, Jpeg = 4, Png = 5, AlphaBitfields = 6 };

struct InfoHeader {
    // Width and height are 64-bit so that negating the height and multiplying width by rows cannot
    // overflow.
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows top-down
    int bpp = 0;
    std::uint32_t compression = Rgb;
    std::uint32_t sizeImage = 0;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::size_t tableOffset = 0; // where the colour table begins in the info block
    std::size_t tableEntries = 0;
};

// Reads the fields in order, then sets tableOffset and tableEntries. Every header that returns has
// a positive width, a nonzero height, sides of at most maxDibSide and at most maxDibPixels pixels.
InfoHeader readInfo(ByteReader in)
{
    InfoHeader h;
    h.headerSize = in.readU32();
    // A 12-byte core header has unsigned 16-bit sides and no compression field, so compression
    // stays Rgb and no masks are read.
    if (h.headerSize == 12) {
        h.width = in.readU16();
        h.height = in.readU16();
        in.readU16();
        h.bpp = in.readU16();
    } else if (h.headerSize >= 40) {
        h.width = in.readI32();
        h.height = in.readI32();
        in.readU16();
        h.bpp = in.readU16();
        h.compression = in.readU32();
        h.sizeImage = in.readU32();
        // Skips the two 32-bit fields between sizeImage and colorsUsed, which this decoder does
        // not use.
        in.skip(8);
        h.colorsUsed = in.readU32();
        in.readU32();
    } else {
        notValid();
    }
    // The table normally starts right after the header, whatever its size.
    h.tableOffset = h.headerSize;
    if (h.compression == Bitfields || h.compression == AlphaBitfields) {
        const int count = h.compression == Bitfields ? 3 : 4;
        // A plain info header keeps its masks right after it; larger headers hold them inside.
        const std::size_t at = 40;
        // Masks are always read from offset 40. Only a 40-byte header has them outside itself, so
        // only then does the table start after them, e.g. at 40 + 3 * 4 = 52 for Bitfields.
        if (h.headerSize == 40)
            h.tableOffset += std::size_t(count) * 4;
        for (int i = 0; i < count; ++i)
            h.masks[i] = in.u32At(at + std::size_t(i) * 4);
    }
    switch (h.bpp) {
    // Indexed depths get colorsUsed entries, or the full 2^bpp when that is 0 or too large: at 8
    // bpp, 0 or 300 gives 256, and 5 gives 5.
    case 1: case 4: case 8:
        // A count above the depth's range is clamped rather than trusted.
        h.tableEntries = h.colorsUsed == 0 || h.colorsUsed > (1u << h.bpp) ? (1u << h.bpp) : h.colorsUsed;
        break;
    // Direct-colour depths read no table, so decodePackedDib places their bits right after the
    // header and masks.
    case 16: case 24: case 32:
        h.tableEntries = 0;
        break;
    case 0:
        // Depth 0 is accepted only for an embedded JPEG or PNG, which carries its own depth.
        if (h.compression != Jpeg && h.compression != Png)
            notValid();
        break;
    default:
        notValid();
    }
    if (h.width <= 0 || h.height == 0)
        notValid();
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    // The side checks come first, so width * rows is at most 32768 squared and fits in 64 bits.
    if (h.width > maxDibSide || rows > maxDibSide || h.width * rows > maxDibPixels)
        notValid();
    // Only uncompressed and bitfield bitmaps may be stored top-down; RLE rows are always treated
    // as bottom-up later on.
    if (h.height < 0 && h.compression != Rgb && h.compression != Bitfields && h.compression != AlphaBitfields)
        notValid();
    return h;
}

std::vector<QRgb> readTable(ByteReader info, const InfoHeader& h, DibColors colors)
{
    std::vector<QRgb> table(h.tableEntries, qRgb(0, 0, 0));
    if (h.tableEntries == 0)
        return table;
    if (colors == DibColors::PaletteIndices) {
        // Without the device's palette at hand, indices become a gray ramp, which keeps
        // contrast for the monochrome and gray bitmaps this is used for in practice.
        ByteReader in = info.sub(h.tableOffset, h.tableEntries * 2);
        for (std::size_t i = 0; i < h.tableEntries; ++i) {
            const int index = in.readU16() & 0xFF;
            // Entries become an evenly spaced ramp by position, and the stored index counts only
            // when the table has one entry: with 2 entries the levels are 0 and 255, and with 16
            // entries entry 1 is 17.
            const int level = h.tableEntries > 1 ? int(i * 255 / (h.tableEntries - 1)) : index;
            table[i] = qRgb(level, level, level);
        }
        return table;
    }
    // Core headers store 3-byte triples and larger headers 4-byte quads whose fourth byte is
    // ignored.
    const std::size_t entrySize = h.headerSize == 12 ? 3 : 4;
    // Some writers cut the table short; the missing entries stay black.
    const std::size_t available =
        info.size() > h.tableOffset ? (info.size() - h.tableOffset) / entrySize : 0;
    // E.g. a 256-entry table with only 100 bytes after tableOffset reads 25 quads.
    const std::size_t count = std::min(available, h.tableEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = info.data().data() + h.tableOffset + i * entrySize;
        // Entries are stored blue first.
        table[i] = qRgb(p[2], p[1], p[0]);
    }
    return table;
}

// Shift and width of a channel mask, for scaling its value to 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    std::uint32_t mask = 0;
    // Scales the field to 0..255. At 8 bits or more it keeps the top 8 bits (10-bit 1023 gives
    // 255); below that it rounds v * 255 / max, so 5-bit 31 gives 255 and 16 gives 132.
    int value(std::uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8)
            return int(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        return int((v * 255 + max / 2) / max);
    }
};

Channel channel(std::uint32_t mask)
{
    Channel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    // The shift is the mask's lowest set bit and bits is the count of set bits above it, so 0x03E0
    // gives shift 5 and bits 5.
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask >> c.shift);
    return c;
}

// Expands RLE8 or RLE4 data to one index byte per pixel, bottom-up rows. Pixels the data
// never reaches keep index 0. Stops at the end of the data or of the bitmap.
std::vector<std::uint8_t> expandRle(std::span<const std::uint8_t> data, int width, int height, bool four)
{
    // Row y counts from the bottom of the image here; decodeDib flips it when filling scan lines.
    std::vector<std::uint8_t> out(std::size_t(width) * height, 0);
    std::size_t at = 0;
    std::int64_t x = 0, y = 0;
    // Writes only inside the bitmap but always advances x, so pixels past the edge are dropped
    // rather than wrapped to the next row.
    auto put = [&](int index) {
        if (x < width && y < height)
            out[std::size_t(y) * width + std::size_t(x)] = std::uint8_t(index);
        ++x;
    };
    // Each step needs two bytes; a lone trailing byte is ignored.
    while (at + 1 < data.size() && y < height) {
        const int count = data[at];
        const int value = data[at + 1];
        at += 2;
        if (count > 0) {
            // An encoded run repeats value count times, alternating the two nibbles high first at
            // 4 bits, and stops at the row's end.
            for (int i = 0; i < count && x < width; ++i)
                put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            // A delta needs two more bytes for its x and y offsets; without them decoding stops.
            if (at + 1 >= data.size())
                break;
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            // E.g. an RLE4 run of 5 pixels takes 3 bytes, padded to 4; an RLE8 run of 3 also takes
            // 4 once padded.
            const std::size_t bytes = four ? (std::size_t(value) + 1) / 2 : std::size_t(value);
            if (at + bytes > data.size())
                break;
            for (int i = 0; i < value; ++i) {
                const int b = data[at + (four ? std::size_t(i / 2) : std::size_t(i))];
                put(four ? ((i & 1) ? (b & 0x0F) : (b >> 4)) : b);
            }
            at += (bytes + 1) & ~std::size_t(1);
        }
    }
    return out;
}

QImage decodeEncoded(std::span<const std::uint8_t> bits, const InfoHeader& h)
{
    std::span<const std::uint8_t> payload = bits;
    // sizeImage trims trailing bytes only when it fits inside bits; otherwise the whole span is
    // decoded.
    if (h.sizeImage != 0 && h.sizeImage <= bits.size())
        payload = bits.first(h.sizeImage);
    QImage image;
    if (!image.loadFromData(payload.data(), int(std::min<std::size_t>(payload.size(), 0x7FFFFFFF)),
                            h.compression == Jpeg ? "JPG" : "PNG"))
        notValid();
    // The embedded image's size need not match the header, so it is checked against maxDibPixels
    // again.
    if (std::int64_t(image.width()) * image.height() > maxDibPixels)
        notValid();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage decodeDib(std::span<const std::uint8_t> infoBytes, std::span<const std::uint8_t> bits, DibColors colors,
                 DibDepth depth)
{
    ByteReader info(infoBytes);
    const InfoHeader h = readInfo(info);
    if (h.compression == Jpeg || h.compression == Png)
        return decodeEncoded(bits, h);

    // readInfo bounded both sides by maxDibSide, so the casts to int keep their values.
    const int width = int(h.width);
    const int height = int(h.height < 0 ? -h.height : h.height);
    const bool topDown = h.height < 0;
    const auto table = readTable(info, h, colors);

    // Only uncompressed 1-bit rows stay monochrome, copied as they are; every other case expands
    // to 32-bit pixels.
    const bool mono = h.bpp == 1 && depth == DibDepth::KeepMonochrome &&
                      (h.compression == Rgb);
    const bool alpha = depth == DibDepth::KeepAlpha && h.bpp == 32;
    QImage image(width, height,
                 mono ? QImage::Format_Mono : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    // A null image means the pixel buffer could not be allocated.
    if (image.isNull())
        throw EOutOfResources(std::string(msg::outOfResources));

    if (h.compression == Rle8 || h.compression == Rle4) {
        // Each RLE kind is tied to its depth: RLE8 to 8 bpp, RLE4 to 4 bpp.
        if ((h.compression == Rle8 && h.bpp != 8) || (h.compression == Rle4 && h.bpp != 4))
            notValid();
        const auto indices = expandRle(bits, width, height, h.compression == Rle4);
        for (int y = 0; y < height; ++y) {
            // Index row 0 is the bottom row, so it lands on the last scan line.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(height - 1 - y));
            for (int x = 0; x < width; ++x) {
                const std::size_t index = indices[std::size_t(y) * width + std::size_t(x)];
                line[x] = index < table.size() ? table[index] : qRgb(0, 0, 0);
            }
        }
        return image;
    }
    if (h.compression != Rgb && h.compression != Bitfields && h.compression != AlphaBitfields)
        notValid();
    // Bitfield compressions are accepted only at 16 or 32 bpp, where masks apply.
    if ((h.compression != Rgb) && h.bpp != 16 && h.bpp != 32)
        notValid();

    // Each source row is padded to a multiple of 4 bytes: 10 pixels at 24 bpp are 30 bytes, so the
    // stride is 32.
    const std::size_t stride = ((std::size_t(width) * std::size_t(h.bpp) + 31) / 32) * 4;
    // The last row may lack its padding in files that trim the bits to the pixels.
    const std::size_t lastRow = (std::size_t(width) * std::size_t(h.bpp) + 7) / 8;
    // Those 10-pixel rows therefore need 32 * (height - 1) + 30 bytes; height is at least 1 here.
    if (bits.size() < stride * std::size_t(height - 1) + lastRow)
        notValid();

    if (mono) {
        // The two colours come from the table, with black and white filling in when it is shorter.
        image.setColorTable({table.size() > 0 ? table[0] : qRgb(0, 0, 0),
                             table.size() > 1 ? table[1] : qRgb(255, 255, 255)});
        for (int y = 0; y < height; ++y) {
            // Format_Mono keeps the leftmost pixel in the top bit, as DIB rows do, so each row's
            // lastRow bytes copy unchanged.
            const auto* src = bits.data() + stride * std::size_t(topDown ? y : height - 1 - y);
            std::copy(src, src + lastRow, image.scanLine(y));
        }
        return image;
    }

    Channel red, green, blue;
    if (h.bpp == 16 || h.bpp == 32) {
        std::uint32_t r = h.masks[0], g = h.masks[1], b = h.masks[2];
        // Uncompressed data, and bitfield headers whose three masks are all zero, use the default
        // layouts: 5-5-5 for 16 bpp and 8-8-8 for 32 bpp.
        if (h.compression == Rgb || (r | g | b) == 0) {
            if (h.bpp == 16) {
                r = 0x7C00; g = 0x03E0; b = 0x001F;
            } else {
                r = 0xFF0000; g = 0xFF00; b = 0xFF;
            }
        }
        red = channel(r);
        green = channel(g);
        blue = channel(b);
    }
    // Indices past a short table give black.
    auto entry = [&](std::size_t index) { return index < table.size() ? table[index] : qRgb(0, 0, 0); };
    for (int y = 0; y < height; ++y) {
        const auto* src = bits.data() + stride * std::size_t(topDown ? y : height - 1 - y);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        switch (h.bpp) {
        case 1:
            // Bit 7 of each byte is the leftmost pixel.
            for (int x = 0; x < width; ++x)
                line[x] = entry((src[x >> 3] >> (7 - (x & 7))) & 1);
            break;
        case 4:
            for (int x = 0; x < width; ++x)
                line[x] = entry((x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4));
            break;
        case 8:
            for (int x = 0; x < width; ++x)
                line[x] = entry(src[x]);
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                // 16- and 32-bit pixels are stored little-endian.
                const std::uint32_t p = std::uint32_t(src[2 * x]) | (std::uint32_t(src[2 * x + 1]) << 8);
                line[x] = qRgb(red.value(p), green.value(p), blue.value(p));
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            break;
        case 32:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p = std::uint32_t(src[4 * x]) | (std::uint32_t(src[4 * x + 1]) << 8) |
                                        (std::uint32_t(src[4 * x + 2]) << 16) |
                                        (std::uint32_t(src[4 * x + 3]) << 24);
                if (alpha) {
                    // Premultiplied: no channel may exceed the alpha.
                    const int a = int(p >> 24);
                    // Alpha always comes from the top byte, and the scaled channels are clamped to
                    // it.
                    line[x] = qRgba(std::min(red.value(p), a), std::min(green.value(p), a),
                                    std::min(blue.value(p), a), a);
                } else {
                    line[x] = qRgb(red.value(p), green.value(p), blue.value(p));
                }
            }
            break;
        }
    }
    return image;
}

QImage decodePackedDib(std::span<const std::uint8_t> packed, DibColors colors, DibDepth depth)
{
    ByteReader in(packed);
    const InfoHeader h = readInfo(in);
    // Table bytes depend on storage: 2-byte indices, 3-byte triples for core headers, or 4-byte
    // quads. E.g. 8 bpp with a 40-byte header and colorsUsed 0 puts the bits at 40 + 256 * 4 =
    // 1064.
    std::size_t tableBytes = h.tableEntries * (colors == DibColors::PaletteIndices ? 2 : (h.headerSize == 12 ? 3 : 4));
    const std::size_t bitsOffset = h.tableOffset + tableBytes;
    if (bitsOffset > packed.size())
        notValid();
    // The info part ends exactly where the bits begin, so decodeDib parses the header again and
    // readTable sees only the table's bytes after it.
    return decodeDib(packed.first(bitsOffset), packed.subspan(bitsOffset), colors, depth);
}
