#include "platform/graphics/PngWriter.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/QtImage.h"
#include "platform/graphics/TBitmap.h"

#include <QBuffer>
#include <QImageWriter>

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

} // namespace

std::vector<std::uint8_t> encodePng(const TBitmap& bitmap, std::optional<TColor> transparent)
{
    const Dib& dib = bitmap.Image();
    if (bitmap.Empty() || dib.empty())
        throw EInvalidGraphic("An empty picture cannot be written as PNG");

    QImage image;
    if (transparent)
        image = toQImageTransparent(dib, *transparent);
    else if (dib.bpp() <= 8)
        image = indexedImage(dib);
    else
        image = toQImage(dib);
    if (image.isNull())
        throw std::bad_alloc();
    // The bitmap's own resolution, else 96 dots per inch: never the screen's, which differs with
    // whether Qt's application object exists yet, so the same picture always gives the same file.
    constexpr int screenDotsPerMeter = 3780;
    image.setDotsPerMeterX(dib.xPelsPerMeter() > 0 ? dib.xPelsPerMeter() : screenDotsPerMeter);
    image.setDotsPerMeterY(dib.yPelsPerMeter() > 0 ? dib.yPelsPerMeter() : screenDotsPerMeter);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        throw EWriteError(std::string(msg::streamWrite));
    const QByteArray& bytes = buffer.data();
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            reinterpret_cast<const std::uint8_t*>(bytes.constData()) + bytes.size()};
}
