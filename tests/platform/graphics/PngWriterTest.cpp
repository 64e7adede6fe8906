#include "platform/graphics/PngWriter.h"

#include "platform/base/Exceptions.h"

#include <gtest/gtest.h>

#include <QImage>

// A drawing comes premultiplied; its file must hold each pixel's own colour and alpha, or
// antialiased edges darken in every viewer.
TEST(PngWriter, DrawnPictureKeepsColourAndAlphaOfEveryPixel)
{
    QImage drawn(3, 2, QImage::Format_ARGB32_Premultiplied);
    const QRgb pixels[] = {qRgba(255, 0, 0, 255), qRgba(0, 0, 0, 0), qRgba(20, 40, 200, 128),
                           qRgba(255, 255, 255, 1), qRgba(0, 128, 0, 64), qRgba(9, 9, 9, 255)};
    for (int i = 0; i < 6; ++i)
        drawn.setPixel(i % 3, i / 3, qPremultiply(pixels[i]));
    const std::vector<std::uint8_t> png = encodeDrawnPng(drawn);
    const QImage read = QImage::fromData(png.data(), int(png.size()), "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(read.size(), drawn.size());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.pixel(i % 3, i / 3), drawn.convertToFormat(QImage::Format_ARGB32).pixel(i % 3, i / 3));
        EXPECT_EQ(qAlpha(read.pixel(i % 3, i / 3)), qAlpha(pixels[i]));
    }
}

// Drawings are converted for the file a few rows at a time: every row must arrive, in order,
// whatever the width, including the last piece's leftover rows.
TEST(PngWriter, DrawnPictureOfManyPiecesKeepsEveryRow)
{
    for (const QSize size : {QSize(700, 61), QSize(1, 40000), QSize(20000, 3)}) {
        SCOPED_TRACE(size.width());
        QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                drawn.setPixel(x, y, qPremultiply(qRgba(x % 251, y % 241, (x * 7 + y) % 256, (x + y * 3) % 256)));
        const std::vector<std::uint8_t> png = encodeDrawnPng(drawn);
        const QImage read = QImage::fromData(png.data(), int(png.size()), "PNG");
        EXPECT_EQ(read.convertToFormat(QImage::Format_RGBA8888), drawn.convertToFormat(QImage::Format_RGBA8888));
    }
}

TEST(PngWriter, RefusesAnEmptyDrawing)
{
    EXPECT_THROW(encodeDrawnPng(QImage()), EInvalidGraphic);
}
