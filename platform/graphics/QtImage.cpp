#include "platform/graphics/QtImage.h"

#include <algorithm>
#include <cstring>

namespace {

bool defaultMasks32(const Dib& dib)
{
    return dib.compression() == DibCompression::Rgb || dib.redMask() == 0 ||
           (dib.redMask() == 0x00FF0000 && dib.greenMask() == 0x0000FF00 && dib.blueMask() == 0x000000FF);
}

} // namespace

bool isDirectFormat(const Dib& dib)
{
    return dib.bpp() == 32 && defaultMasks32(dib) && !dib.empty();
}

QImage toQImage(const Dib& dib)
{
    return toQImage(dib, QRect(0, 0, dib.width(), dib.height()));
}

QImage toQImage(const Dib& dib, const QRect& wanted)
{
    const QRect part = wanted.intersected(QRect(0, 0, dib.width(), dib.height()));
    if (part.isEmpty())
        return {};
    QImage image(part.width(), part.height(), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const bool direct = isDirectFormat(dib);
    const int left = part.left();
    for (int y = 0; y < part.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int source = part.top() + y;
        if (direct) {
            const std::uint8_t* row = dib.row(source) + 4 * std::size_t(left);
            for (int x = 0; x < part.width(); ++x) {
                std::uint32_t value;
                std::memcpy(&value, row + 4 * std::size_t(x), 4);
                line[x] = 0xFF000000u | value;
            }
        } else if (dib.bpp() == 24) {
            const std::uint8_t* row = dib.row(source) + 3 * std::size_t(left);
            for (int x = 0; x < part.width(); ++x)
                line[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        } else {
            for (int x = 0; x < part.width(); ++x)
                line[x] = toQRgb(dib.pixel(left + x, source));
        }
    }
    return image;
}

QImage toQImageTransparent(const Dib& dib, TColor transparent)
{
    return toQImageTransparent(dib, transparent, QRect(0, 0, dib.width(), dib.height()));
}

QImage toQImageTransparent(const Dib& dib, TColor transparent, const QRect& part)
{
    QImage image = toQImage(dib, part).convertToFormat(QImage::Format_ARGB32);
    const QRgb key = toQRgb(transparent) & 0x00FFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0;
    }
    return image;
}

QImage viewQImage(Dib& dib)
{
    return QImage(dib.bits().data(), dib.width(), dib.height(), static_cast<qsizetype>(dib.stride()),
                  QImage::Format_RGB32);
}

Dib fromQImage(const QImage& source)
{
    Dib dib = Dib::create(source.width(), source.height(), 32);
    if (dib.empty())
        return dib;
    storeQImage(source, dib);
    return dib;
}

void storeQImage(const QImage& source, Dib& dib)
{
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int width = std::min(image.width(), dib.width());
    const int height = std::min(image.height(), dib.height());
    const bool direct = isDirectFormat(dib);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (direct) {
            std::uint8_t* row = dib.row(y);
            for (int x = 0; x < width; ++x) {
                // The reserved byte stays 0, as the bitmap writer and readers of 32-bpp files expect.
                const std::uint32_t value = line[x] & 0x00FFFFFF;
                std::memcpy(row + 4 * x, &value, 4);
            }
        } else if (dib.bpp() == 24) {
            std::uint8_t* row = dib.row(y);
            for (int x = 0; x < width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(qBlue(line[x]));
                row[3 * x + 1] = static_cast<std::uint8_t>(qGreen(line[x]));
                row[3 * x + 2] = static_cast<std::uint8_t>(qRed(line[x]));
            }
        } else {
            for (int x = 0; x < width; ++x)
                dib.setPixel(x, y, fromQRgb(line[x]));
        }
    }
}
