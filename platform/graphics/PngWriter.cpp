#include "platform/graphics/PngWriter.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/QtImage.h"
#include "platform/graphics/TBitmap.h"

#include <QImage>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <new>
#include <string>

namespace {

QImage indexedImage(const Dib& dib)
{
    QImage image(dib.width(), dib.height(), QImage::Format_Indexed8);
    if (image.isNull())
        throw std::bad_alloc();
    QList<QRgb> table;
    for (const RgbQuad& entry : dib.colorTable())
        table.push_back(qRgb(entry.red, entry.green, entry.blue));
    image.setColorTable(table);
    const int bpp = dib.bpp();
    const int perByte = 8 / bpp;
    const unsigned mask = (1u << bpp) - 1;
    for (int y = 0; y < dib.height(); ++y) {
        const std::uint8_t* in = dib.row(y);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < dib.width(); ++x) {
            const int shift = 8 - bpp * (x % perByte + 1);
            out[x] = uchar((in[x / perByte] >> shift) & mask);
        }
    }
    return image;
}

enum class Compression {
    Small, // libpng's own choice: every row filter tried, zlib's default level
    Fast,  // one row filter and a quick zlib level: a fifth of the time, files up to twice as large
};

// What libpng writes, and whether it ran out of memory on the way.
struct Output {
    std::vector<std::uint8_t> bytes;
    bool outOfMemory = false;
};

void appendBytes(png_structp png, png_bytep data, std::size_t size)
{
    auto* out = static_cast<Output*>(png_get_io_ptr(png));
    try {
        out->bytes.insert(out->bytes.end(), data, data + size);
    } catch (const std::bad_alloc&) {
        out->outOfMemory = true;
    }
    // Outside the handler: libpng leaves by longjmp, which must not cross a live exception.
    if (out->outOfMemory)
        png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// libpng reports failures by jumping back to writeRows; its messages would go to standard error.
[[noreturn]] void jumpBack(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// The rows libpng is given: those of an image already in a format PNG holds (Indexed8, RGB888
// or RGBA8888), or those of a drawn picture, converted to RGBA8888 a few at a time, so that no
// copy of the whole picture is made: a thumbnail's copy cost more in fresh memory than encoding.
class PngRows {
public:
    enum class Kind { AsStored, Converted };
    PngRows(const QImage& image, Kind kind) : m_image(image), m_kind(kind) {}

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    int colorType() const
    {
        if (m_kind == Kind::Converted)
            return PNG_COLOR_TYPE_RGB_ALPHA;
        return m_image.format() == QImage::Format_Indexed8 ? PNG_COLOR_TYPE_PALETTE
               : m_image.format() == QImage::Format_RGB888 ? PNG_COLOR_TYPE_RGB
                                                            : PNG_COLOR_TYPE_RGB_ALPHA;
    }

    // Row y, rows being asked for from the top down; nullptr when memory runs out.
    const uchar* row(int y) noexcept
    {
        if (m_kind == Kind::AsStored)
            return m_image.constScanLine(y);
        if (y < m_chunkTop || y >= m_chunkTop + m_chunk.height()) {
            // Few enough pixels per piece that Qt converts it on this thread, in memory that
            // each piece reuses from the one before.
            constexpr int chunkPixels = 1 << 14;
            const int rows = std::clamp(chunkPixels / std::max(1, width()), 1, height() - y);
            try {
                m_chunk = QImage(m_image.constScanLine(y), width(), rows, m_image.bytesPerLine(), m_image.format())
                              .convertToFormat(QImage::Format_RGBA8888);
            } catch (const std::bad_alloc&) {
                m_chunk = QImage();
            }
            m_chunkTop = y;
            if (m_chunk.isNull())
                return nullptr;
        }
        return m_chunk.constScanLine(y - m_chunkTop);
    }

private:
    const QImage& m_image;
    Kind m_kind;
    QImage m_chunk;
    int m_chunkTop = 0;
};

// Everything that talks to libpng, in one frame that holds no object with a destructor, since a
// failure comes back here by longjmp.
bool writeRows(Output& out, PngRows& rows, Compression compression, const png_color* palette, int paletteSize,
               int dotsPerMeterX, int dotsPerMeterY)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    const int colorType = rows.colorType();
    png_set_IHDR(png, info, png_uint_32(rows.width()), png_uint_32(rows.height()), 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, paletteSize);
    if (dotsPerMeterX > 0 && dotsPerMeterY > 0)
        png_set_pHYs(png, info, png_uint_32(dotsPerMeterX), png_uint_32(dotsPerMeterY), PNG_RESOLUTION_METER);
    if (compression == Compression::Fast) {
        // Drawings are mostly runs of one colour and edges repeated from the row above: the
        // "up" filter suits them, and zlib's quick levels find the runs.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, colorType == PNG_COLOR_TYPE_PALETTE ? PNG_FILTER_NONE : PNG_FILTER_UP);
        png_set_compression_level(png, 3);
    }
    png_write_info(png, info);
    for (int y = 0; y < rows.height(); ++y) {
        const uchar* row = rows.row(y);
        if (!row) {
            out.outOfMemory = true;
            png_error(png, "out of memory");
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::vector<std::uint8_t> encode(const QImage& image, PngRows::Kind kind, Compression compression,
                                 int dotsPerMeterX = 0, int dotsPerMeterY = 0)
{
    std::vector<png_color> palette;
    for (const QRgb entry : image.colorTable())
        palette.push_back({png_byte(qRed(entry)), png_byte(qGreen(entry)), png_byte(qBlue(entry))});
    Output out;
    PngRows rows(image, kind);
    const bool written = writeRows(out, rows, compression, palette.data(), int(palette.size()), dotsPerMeterX,
                                   dotsPerMeterY);
    if (out.outOfMemory)
        throw std::bad_alloc();
    if (!written)
        throw EWriteError(std::string(msg::streamWrite));
    return std::move(out.bytes);
}

} // namespace

std::vector<std::uint8_t> encodePng(const TBitmap& bitmap, std::optional<TColor> transparent)
{
    const Dib& dib = bitmap.Image();
    if (bitmap.Empty() || dib.empty())
        throw EInvalidGraphic("An empty picture cannot be written as PNG");

    QImage image;
    if (transparent)
        image = toQImageTransparent(dib, *transparent).convertToFormat(QImage::Format_RGBA8888);
    else if (dib.bpp() <= 8)
        image = indexedImage(dib);
    else
        image = toQImage(dib).convertToFormat(QImage::Format_RGB888);
    if (image.isNull())
        throw std::bad_alloc();
    // The bitmap's own resolution, else 96 dots per inch: never the screen's, which differs with
    // whether Qt's application object exists yet, so the same picture always gives the same file.
    constexpr int screenDotsPerMeter = 3780;
    return encode(image, PngRows::Kind::AsStored, Compression::Small, dib.xPelsPerMeter() > 0 ? dib.xPelsPerMeter() : screenDotsPerMeter,
                  dib.yPelsPerMeter() > 0 ? dib.yPelsPerMeter() : screenDotsPerMeter);
}

std::vector<std::uint8_t> encodeDrawnPng(const QImage& picture)
{
    if (picture.isNull())
        throw EInvalidGraphic("An empty picture cannot be written as PNG");
    return encode(picture, PngRows::Kind::Converted, Compression::Fast);
}
