#include "platform/metafile/gdi/GdiDevice.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// The ternary raster operation bit by bit: each result bit is the bit of the code whose index is
// made of the pattern, source and destination bits.
QRgb ternary(std::uint32_t rop, QRgb p, QRgb s, QRgb d)
{
    const std::uint32_t code = (rop >> 16) & 0xFF;
    QRgb result = 0;
    for (int bit = 0; bit < 24; ++bit) {
        const std::uint32_t i = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
        result |= QRgb((code >> i) & 1) << bit;
    }
    return 0xFF000000u | result;
}

QImage pattern(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 37 + seed * 11) & 255, (y * 53 + seed) & 255, (x * y * 7 + seed * 29) & 255));
    return image;
}

int wrap(int value, int size) { return ((value % size) + size) % size; }

struct BlitCase {
    const char* name;
    QRect dest;          // image pixels; a negative width or height mirrors
    QRect sourceRect;    // may reach past the 8 x 8 source
    std::uint32_t rop;
    QRect hole;          // cut out of the clip when not empty
};

const QPoint brushOrigin(1, 1);

// Nearest-pixel stretching evaluated pixel by pixel, as a reference for the device's loops.
QImage expectedBlit(const QImage& before, const QImage& source, const QImage& tile, const BlitCase& c)
{
    QImage out = before.convertToFormat(QImage::Format_RGB32);
    const QRect target = QRect(QPoint(std::min(c.dest.left(), c.dest.left() + c.dest.width()),
                                      std::min(c.dest.top(), c.dest.top() + c.dest.height())),
                               QSize(std::abs(c.dest.width()), std::abs(c.dest.height())));
    for (int y = target.top(); y <= target.bottom(); ++y) {
        for (int x = target.left(); x <= target.right(); ++x) {
            if (!out.rect().contains(x, y) || c.hole.contains(x, y))
                continue;
            const int ox = c.dest.width() < 0 ? target.right() - x : x - target.left();
            const int oy = c.dest.height() < 0 ? target.bottom() - y : y - target.top();
            const int sx = c.sourceRect.x() + ox * c.sourceRect.width() / target.width();
            const int sy = c.sourceRect.y() + oy * c.sourceRect.height() / target.height();
            if (!source.rect().contains(sx, sy))
                continue;
            const QRgb p = tile.pixel(wrap(x - brushOrigin.x(), tile.width()), wrap(y - brushOrigin.y(), tile.height()));
            out.setPixel(x, y, ternary(c.rop, p, source.pixel(sx, sy), out.pixel(x, y)));
        }
    }
    return out;
}

// Blits that combine source, pattern and destination pixel by pixel give the reference's pixels,
// whether the result is written into the image directly (32-bit images) or drawn back through a
// copy (other formats).
TEST(GdiBlitTest, RasterOperationsMatchAPixelByPixelReference)
{
    const QImage source = pattern(8, 8, 1);
    const QImage tile = pattern(3, 2, 2);
    const BlitCase cases[] = {
        {"enlarged", QRect(3, 2, 17, 13), QRect(0, 0, 5, 4), gdi::SrcAnd, {}},
        {"shrunk", QRect(1, 1, 6, 5), QRect(0, 0, 8, 7), gdi::SrcInvert, {}},
        {"past the image edge", QRect(28, 31, 25, 19), QRect(0, 0, 7, 5), gdi::SrcErase, {}},
        {"mirrored across", QRect(20, 3, -9, 7), QRect(1, 1, 4, 5), gdi::SrcPaint, {}},
        {"mirrored down with pattern", QRect(2, 20, 11, -8), QRect(0, 0, 6, 6), 0x00E20746, {}},
        {"mirrored both ways with pattern", QRect(25, 25, -14, -10), QRect(0, 0, 8, 7), 0x00B8074A, {}},
        {"source partly outside", QRect(0, 0, 16, 16), QRect(-3, 2, 10, 12), gdi::SrcCopy, {}},
        {"clip with a hole", QRect(0, 0, 30, 30), QRect(0, 0, 7, 8), gdi::NotSrcCopy, QRect(8, 8, 10, 6)},
        {"code without a loop of its own", QRect(5, 5, 20, 9), QRect(2, 0, 5, 3), 0x00960000, QRect(10, 0, 3, 40)},
        {"merge copy", QRect(0, 10, 33, 3), QRect(0, 3, 8, 1), gdi::MergeCopy, {}},
    };
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888}) {
        for (const BlitCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", image format " << int(format));
            QImage image = pattern(40, 40, 3).convertToFormat(format);
            const QImage before = image.copy();
            GdiDevice device(image);
            device.setObjectTableSize(4);
            GdiBrush brush;
            brush.style = gdi::BsDibPattern;
            brush.pattern = tile;
            ASSERT_TRUE(device.storeObject(1, brush));
            ASSERT_TRUE(device.selectObject(1));
            device.setBrushOrigin(brushOrigin.x(), brushOrigin.y());
            if (!c.hole.isEmpty())
                device.excludeClipRect(QRectF(c.hole));
            ASSERT_TRUE(device.stretchBlt(QRectF(c.dest), source, c.sourceRect, c.rop));
            EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), expectedBlit(before, source, tile, c));
            // The painter still draws on the image the result went into.
            device.patBlt(QRectF(39, 39, 1, 1), gdi::Blackness);
            EXPECT_EQ(image.pixel(39, 39), qRgb(0, 0, 0));
        }
    }
}

} // namespace
