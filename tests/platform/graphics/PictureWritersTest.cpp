/*
 * Tests PictureWriters, the lookup of savers by extension, by writing test bitmaps to bytes and
 * reading them back: BMP through TBitmap, PNG through Qt. written() joins every chunk a writer
 * passes to its callback into one byte vector.
 */
#include "platform/graphics/PictureWriters.h"

#include "platform/base/Exceptions.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace test_pictures;

namespace {

std::vector<std::uint8_t> written(const std::string& extension, const TBitmap& bitmap,
                                  const PictureWriters::Options& options = {})
{
    const PictureWriters::Entry* writer = PictureWriters::Instance().Find(extension);
    // A missing writer throws std::runtime_error, which gtest reports as a failure of the calling
    // test.
    if (!writer)
        throw std::runtime_error("no writer for " + extension);
    std::vector<std::uint8_t> bytes;
    // The writer may call the sink several times; parts are appended in the order they arrive.
    writer->write(bitmap, options, [&](std::span<const std::uint8_t> part) { bytes.insert(bytes.end(), part.begin(), part.end()); });
    return bytes;
}

const std::vector<std::vector<TColor>> rows = {
    {clRed, clBlue, clRed},
    {clBlue, clWhite, clRed},
};

} // namespace

TEST(PictureWriters, FindsFormatsWhateverTheCaseOfTheExtension)
{
    ASSERT_NE(PictureWriters::Instance().Find("BMP"), nullptr);
    ASSERT_NE(PictureWriters::Instance().Find("Png"), nullptr);
    EXPECT_EQ(PictureWriters::Instance().Find("gif"), nullptr);
    // Only PNG is marked as able to hold transparency.
    EXPECT_FALSE(PictureWriters::Instance().Find("bmp")->holdsTransparency);
    EXPECT_TRUE(PictureWriters::Instance().Find("png")->holdsTransparency);
}

TEST(PictureWriters, EachFormatReadsBackAsTheSamePixels)
{
    for (const int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        // 1 bpp uses one row of black and white with a two-entry table. Every other depth uses the
        // shared rows with a red, blue and white table.
        const auto bitmap = makeBitmap(bpp, bpp == 1 ? std::vector<std::vector<TColor>>{{clBlack, clWhite, clBlack}}
                                                     : rows,
                                       bpp == 1 ? std::vector<TColor>{clBlack, clWhite}
                                                : std::vector<TColor>{clRed, clBlue, clWhite});
        TBitmap fromBmp;
        fromBmp.LoadFromBytes(written("bmp", *bitmap));
        EXPECT_EQ(pixelsOf(fromBmp), pixelsOf(*bitmap));

        const auto png = written("png", *bitmap);
        const QImage image = QImage::fromData(png.data(), int(png.size()), "PNG");
        ASSERT_FALSE(image.isNull());
        std::vector<std::vector<TColor>> fromPng(std::size_t(image.height()));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Alpha is ignored here; only the colour is compared.
                fromPng[std::size_t(y)].push_back(rgbColor(qRed(p), qGreen(p), qBlue(p)));
            }
        EXPECT_EQ(fromPng, pixelsOf(*bitmap));
    }
}

TEST(PictureWriters, PngMakesTheTransparentColourTransparent)
{
    const auto bitmap = makeBitmap(24, rows);
    // clRed is given as the transparent colour, so the red pixel at (0,0) must get alpha 0 and the
    // blue one at (1,0) stays opaque.
    const auto png = written("png", *bitmap, {clRed});
    const QImage image = QImage::fromData(png.data(), int(png.size()), "PNG");
    ASSERT_TRUE(image.hasAlphaChannel());
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 255);
}

TEST(PictureWriters, PngRefusesAnEmptyBitmap)
{
    // Writing PNG from a bitmap with no pixels throws EInvalidGraphic instead of producing bytes.
    EXPECT_THROW(written("png", TBitmap()), EInvalidGraphic);
}
