/*
 * Turns bitmaps stored in metafile records into QImages. A record's bitmap, either a header with
 * separate bits or a packed one, goes through readDibLayout, and then decode picks a path: JPEG or
 * PNG payloads go to Qt's image loader, and every other bitmap goes through decodeDibBits and then
 * imageOf. imageOf copies a Dib row by row into a monochrome, opaque or premultiplied image.
 * recordDib and recordPackedDib wrap the throwing decoders so that a malformed bitmap yields
 * nullopt. decodeBitmap16 builds a Dib from raw 16-bit-padded rows, giving it fixed colour tables.
 */
#include "platform/metafile/records/MetafileDib.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/StandardColors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The colour table a record's bitmap is drawn with.
std::vector<RgbQuad> colorTableOf(std::span<const std::uint8_t> info, const DibLayout& layout)
{
    // Only DibColors::Rgb layouts carry real colours; any other kind of table holds 16-bit palette
    // indices.
    if (layout.colors == DibColors::Rgb)
        return readDibColorTable(info, layout);
    // Without the device's palette at hand, indices become a gray ramp, which keeps contrast for
    // the monochrome and gray bitmaps this is used for in practice.
    std::vector<RgbQuad> table(layout.colorCount);
    ByteReader in(dibColorEntries(info, layout));
    for (std::size_t i = 0; in.remaining() > 0; ++i) {
        const int index = in.readU16() & 0xFF;
        // Entry i gets the level i*255/(n-1). With 16 entries, entry 5 gets 85; with 2 entries,
        // the levels are 0 and 255. A one-entry table uses the index's low byte instead.
        const auto level = std::uint8_t(table.size() > 1 ? int(i * 255 / (table.size() - 1)) : index);
        table[i] = RgbQuad{level, level, level, 0};
    }
    return table;
}

QImage decodeEncoded(std::span<const std::uint8_t> bits, const DibLayout& layout)
{
    std::span<const std::uint8_t> payload = bits;
    // A sizeImage larger than the bits is ignored, and the whole span is handed to the loader.
    if (layout.sizeImage != 0 && layout.sizeImage <= bits.size())
        payload = bits.first(layout.sizeImage);
    QImage image;
    // loadFromData takes an int length, so the size is capped at INT_MAX.
    if (!image.loadFromData(payload.data(), int(std::min<std::size_t>(payload.size(), 0x7FFFFFFF)),
                            layout.compression == DibCompression::Jpeg ? "JPG" : "PNG"))
        throw EInvalidGraphic(std::string(msg::bitmapNotValid));
    // The area is checked only after decoding, in 64-bit arithmetic, as 4 bytes per pixel against
    // maxPixelBytes.
    if (std::uint64_t(image.width()) * std::uint64_t(image.height()) * 4 > dib_limits::maxPixelBytes)
        throw EInvalidGraphic(std::string(msg::bitmapTooLarge));
    return image.convertToFormat(QImage::Format_ARGB32);
}

QImage imageOf(const Dib& dib, DibDepth depth, bool alphaByte)
{
    const int width = dib.width();
    const int height = dib.height();
    // Monochrome is kept only when the caller asks for it and the Dib really is 1 bpp; every other
    // case becomes 32-bit.
    const bool mono = depth == DibDepth::KeepMonochrome && dib.bpp() == 1;
    const bool alpha = depth == DibDepth::KeepAlpha && alphaByte;
    QImage image(width, height,
                 mono ? QImage::Format_Mono : (alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    if (image.isNull())
        throw EOutOfResources(std::string(msg::outOfResources));
    if (mono) {
        const auto& table = dib.colorTable();
        // Reads table[0] and table[1], so a 1-bpp Dib needs two colour entries.
        image.setColorTable({qRgb(table[0].red, table[0].green, table[0].blue),
                             qRgb(table[1].red, table[1].green, table[1].blue)});
        // Rows are copied raw, (width+7)/8 bytes each: a width of 10 copies 2 bytes.
        const std::size_t used = (std::size_t(width) + 7) / 8;
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), dib.row(y), used);
        return image;
    }
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        dib.readRow(y, line);
        // The top byte is forced to 0xFF, so whatever readRow left in the fourth byte is ignored.
        if (!alpha) {
            for (int x = 0; x < width; ++x)
                line[x] |= 0xFF000000u;
            continue;
        }
        // Premultiplied: no channel may exceed the alpha.
        const std::uint8_t* row = dib.row(y);
        for (int x = 0; x < width; ++x) {
            const int a = row[4 * std::size_t(x) + 3];
            const QRgb c = line[x];
            line[x] = qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a);
        }
    }
    return image;
}

QImage decode(std::span<const std::uint8_t> info, const DibLayout& layout, std::span<const std::uint8_t> bits,
              DibDepth depth)
{
    if (layout.isEncoded())
        return decodeEncoded(bits, layout);
    // RLE bitmaps come back at 32 bpp with nothing in the fourth byte.
    const bool alphaByte = layout.bpp == 32;
    return imageOf(decodeDibBits(layout, colorTableOf(info, layout), bits), depth, alphaByte);
}

} // namespace

QImage decodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, DibColors colors,
                 DibDepth depth)
{
    return decode(info, readDibLayout(info, DibSource::Record, colors), bits, depth);
}

QImage decodePackedDib(std::span<const std::uint8_t> packed, DibColors colors, DibDepth depth)
{
    const DibLayout layout = readDibLayout(packed, DibSource::Record, colors);
    return decode(packed, layout, packedDibBits(packed, layout), depth);
}

namespace {

// Only EInvalidGraphic and EReadError become nullopt; EOutOfResources and any other exception
// still propagate.
template <typename Decode>
std::optional<QImage> refusedAsNothing(Decode&& decode)
{
    try {
        return decode();
    } catch (const EInvalidGraphic&) {
        return std::nullopt;
    } catch (const EReadError&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<QImage> recordDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                                DibColors colors, DibDepth depth)
{
    return refusedAsNothing([&] { return decodeDib(info, bits, colors, depth); });
}

std::optional<QImage> recordPackedDib(std::span<const std::uint8_t> packed, DibColors colors, DibDepth depth)
{
    return refusedAsNothing([&] { return decodePackedDib(packed, colors, depth); });
}

// Returns a null QImage for every rejected input instead of throwing. Only one plane and the
// listed depths are accepted.
QImage decodeBitmap16(int width, int height, int widthBytes, int planes, int bpp, std::span<const std::uint8_t> rows)
{
    if (width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32))
        return {};
    const std::size_t stride = std::size_t(widthBytes);
    // widthBytes must hold width*bpp bits. For example, a width of 20 at 4 bpp needs 10 bytes.
    if (std::int64_t(widthBytes) * 8 < std::int64_t(width) * bpp)
        return {};
    // The drawn pixels are budgeted by the bytes given, as for a bitmap file, since rows past
    // the data cost memory without costing the file anything.
    const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    // The budget is the smaller of maxPixelBytes and max(minPixelBudget, pixelBudgetPerInputByte
    // times the input size).
    if (pixelBytes > std::min(dib_limits::maxPixelBytes,
                              std::max(dib_limits::minPixelBudget, dib_limits::pixelBudgetPerInputByte * rows.size())))
        return {};
    Dib dib = Dib::create(width, height, bpp);
    // 4 bpp uses the VGA colours and 8 bpp uses a 256-step gray ramp; other depths get no table.
    if (bpp == 4 || bpp == 8) {
        std::vector<RgbQuad> table;
        if (bpp == 4)
            for (TColor color : vgaColors)
                table.push_back(Dib::quadOf(color));
        else
            for (int level = 0; level < 256; ++level)
                table.push_back(RgbQuad{std::uint8_t(level), std::uint8_t(level), std::uint8_t(level), 0});
        dib.setColorTable(std::move(table));
    }
    // Rows are padded to 16 bits rather than 32; those the data does not hold stay zero.
    const std::size_t used = std::min(stride, dib.stride());
    for (int y = 0; y < height; ++y) {
        const std::size_t start = stride * std::size_t(y);
        // The loop stops at the first row that starts past the data, and a final partial row
        // copies only the bytes that remain.
        if (start >= rows.size())
            break;
        std::memcpy(dib.row(y), rows.data() + start, std::min(used, rows.size() - start));
    }
    return imageOf(dib, DibDepth::TrueColor, false);
}

// Always yields an opaque true-colour image, whatever the Dib's depth or fourth byte.
QImage imageOfDib(const Dib& dib) { return imageOf(dib, DibDepth::TrueColor, false); }
