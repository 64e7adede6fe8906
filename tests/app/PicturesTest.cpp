// The embedded pictures, read back through the program's own readers.

#include "app/Pictures.h"

#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/IcoReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool isWhite(const Dib& dib, int x, int y) { return (static_cast<std::uint32_t>(dib.pixel(x, y)) & 0xFFFFFF) == 0xFFFFFF; }

} // namespace

TEST(Pictures, DefaultPictureIsAn8BitHarbourWithWhiteCornersAndBorder)
{
    const Dib dib = readBmp(embeddedFile("default.bmp"));
    EXPECT_EQ(dib.width(), 240);
    EXPECT_EQ(dib.height(), 180);
    EXPECT_EQ(dib.bpp(), 8);
    EXPECT_EQ(dib.colorTable().size(), 256u);
    EXPECT_EQ(dib.compression(), DibCompression::Rgb);

    // Pure white at the corners (the bottom-left one decides what Mask treats as transparent)
    // and on the outermost pixels, fading inward; the middle is picture, not white.
    for (const auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 179}, {239, 179}, {4, 4}, {235, 175}})
        EXPECT_TRUE(isWhite(dib, x, y)) << x << "," << y;
    int whites = 0;
    int colouredNearMiddle = 0;
    for (int y = 0; y < dib.height(); ++y)
        for (int x = 0; x < dib.width(); ++x) {
            whites += isWhite(dib, x, y);
            if (x > 20 && x < 220 && y > 20 && y < 160) {
                const auto c = static_cast<std::uint32_t>(dib.pixel(x, y));
                colouredNearMiddle += (c & 0xFF) != ((c >> 8) & 0xFF) || (c & 0xFF) != ((c >> 16) & 0xFF);
            }
        }
    EXPECT_GT(whites, 800);
    EXPECT_LT(whites, 3000);
    EXPECT_GT(colouredNearMiddle, 20000);
}

TEST(Pictures, ToolbarIconsAreFullColourWithOneBitMasks)
{
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Dib image = readBmp(embeddedFile("toolbar" + std::to_string(i) + ".bmp"));
        const Dib mask = readBmp(embeddedFile("toolbar" + std::to_string(i) + "-mask.bmp"));
        EXPECT_EQ(image.width(), 25);
        EXPECT_EQ(image.height(), 25);
        EXPECT_EQ(image.bpp(), 24);
        EXPECT_EQ(mask.width(), 25);
        EXPECT_EQ(mask.height(), 25);
        EXPECT_EQ(mask.bpp(), 1);
        int transparent = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x)
                transparent += isWhite(mask, x, y);
        // Every icon has a shape: neither all background nor a filled square.
        EXPECT_GT(transparent, 20);
        EXPECT_LT(transparent, 25 * 25 - 200);
    }
}

TEST(Pictures, ApplicationIconIsOne32PixelImageIn16ColoursWithClearCorners)
{
    const auto file = embeddedFile("mainicon.ico");
    EXPECT_EQ(readIcoHeader(file).count, 1);
    const auto candidates = icoCandidates(file);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].width, 32);
    EXPECT_EQ(candidates[0].height, 32);
    EXPECT_EQ(candidates[0].bpp, 4);
    const IcoImage image = decodeIcoDib(candidates[0].data);
    ASSERT_EQ(image.andMask.size(), 32u * 32u);
    EXPECT_EQ(image.andMask[0], 1);              // top-left clear
    EXPECT_EQ(image.andMask[31], 1);             // top-right clear
    EXPECT_EQ(image.andMask[31 * 32 + 16], 0);   // the towers stand on the bottom edge
}

TEST(Pictures, MissingEmbeddedFileIsAnOpenError)
{
    EXPECT_THROW(embeddedFile("nothing.bmp"), EFOpenError);
}
