/*
 * Tests GrayColor, CopyToBitmap and GrayScale. GrayScale grays a bitmap pixel by pixel but leaves
 * one colour as it was: the bottom-left colour, or the set transparent colour, or white in a
 * monochrome bitmap. Any other picture is first drawn over purple into a 32-bit bitmap. Expected
 * grays are worked out by hand from the average-plus-offset rule that the first test pins down.
 * The helpers count change notifications and build expected pictures.
 */
#include "imaging/Grayscale.h"
#include "platform/base/Exceptions.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace test_pictures;
using Rows = std::vector<std::vector<TColor>>;

namespace {

// Multiplying by 0x010101 copies the level into each of the three low bytes and leaves the top
// byte zero; the level must stay within 0..255 or the bytes run into one another.
constexpr TColor gray(int level) { return toColor(std::uint32_t(level) * 0x010101u); }

// Counts OnChange calls only while action runs, then removes the handler; the handler holds count
// by reference, so leaving it installed would let a later change write to a dead local. Returns 0
// when action changes nothing.
int changesDuring(TGraphic& graphic, const std::function<void()>& action)
{
    int count = 0;
    graphic.OnChange = [&](TObject*) { ++count; };
    action();
    graphic.OnChange = nullptr;
    return count;
}

// The picture a bitmap must read as after GrayScale: the spared colour where a level is -1,
// otherwise the gray of that level.
Rows graysOf(const std::vector<std::vector<int>>& levels, TColor spared)
{
    Rows rows;
    for (const auto& line : levels) {
        rows.emplace_back();
        for (int level : line)
            rows.back().push_back(level < 0 ? spared : gray(level));
    }
    return rows;
}

} // namespace

// The cases trace the rule. (255,255,254) sums to 764, and 764 / 3 is 254 once the remainder is
// dropped; (1,1,0) gives 0; clPurple, which is (128,0,128), gives 85. (10,20,30) averages 20, so
// -20 reaches 0 while -19 leaves 1. (250,250,250) plus 6 would be 256 and clamps to white.
TEST(GrayColor, AveragesDropsTheRemainderAddsTheOffsetAndClamps)
{
    const struct {
        TColor color;
        int brightness;
        TColor gray;
    } cases[] = {
        {rgbColor(255, 255, 254), 0, gray(254)},
        {rgbColor(1, 1, 0), 0, clBlack},
        {clPurple, 0, gray(85)},
        {clWhite, -127, gray(128)},
        {clBlack, 127, gray(127)},
        {rgbColor(127, 127, 127), -127, clBlack},
        {rgbColor(128, 128, 128), 127, clWhite},
        {rgbColor(10, 20, 30), -20, clBlack},
        {rgbColor(10, 20, 30), -19, gray(1)},
        {rgbColor(250, 250, 250), 5, gray(255)},
        {rgbColor(250, 250, 250), 6, clWhite},
        {toColor(0xFF000000u | 0x00102030), 0, gray(0x20)}, // the flag byte plays no part
        {toColor(0x02FFFFFF), 0, clWhite},
    };
    // The offset is narrowed to int8_t, so every case keeps it within -127..127; the message
    // prints the failing colour in hex.
    for (const auto& c : cases)
        EXPECT_EQ(GrayColor(c.color, static_cast<std::int8_t>(c.brightness)), c.gray)
            << std::hex << c.color << std::dec << " offset " << c.brightness;
}

// Neither a null source nor a null destination may throw or draw: the bitmap sees no change, the
// icon is never drawn, and the bitmap keeps its single red pixel.
TEST(CopyToBitmap, NullArgumentsDoNothing)
{
    auto bitmap = makeBitmap(24, {{clRed}});
    TestGraphic icon(2, 2, {0, 0, 2, 2}, clBlue);
    EXPECT_EQ(changesDuring(*bitmap, [&] { CopyToBitmap(nullptr, bitmap.get(), clPurple); }), 0);
    CopyToBitmap(&icon, nullptr, clPurple);
    EXPECT_EQ(icon.drawCount, 0);
    EXPECT_EQ(pixelsOf(*bitmap), (Rows{{clRed}}));
}

// A bitmap source is not drawn. The destination ends up with the very same image object, compared
// by address, along with the source's 8-bit format and its transparency. The transparent colour
// reads back as clBlue with paletteRelativeFlag added, and the brush stays white because no
// background fill takes place.
TEST(CopyToBitmap, ABitmapIsSharedWithItsFormatAndTransparency)
{
    auto source = makeBitmap(8, {{clRed, clBlue}}, {clRed, clBlue});
    source->SetTransparentColor(clBlue);
    source->SetTransparent(true);
    TBitmap bitmap;
    CopyToBitmap(source.get(), &bitmap, clPurple);
    EXPECT_EQ(&bitmap.Image(), &source->Image());
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_TRUE(bitmap.Transparent());
    EXPECT_EQ(bitmap.TransparentColor(), toColor(std::uint32_t(clBlue) | paletteRelativeFlag));
    EXPECT_EQ(bitmap.Canvas()->Brush()->Color(), clWhite); // the background is not used
}

// The icon draws red only over {1,0,3,1}, so the top row's first pixel and the whole bottom row
// keep the purple background. The result is 32-bit, and the brush is left at the background
// colour. Resizing, filling and drawing each raise a change, hence at least three.
TEST(CopyToBitmap, AnyOtherPictureIsDrawnOverTheBackground)
{
    TestGraphic icon(3, 2, {1, 0, 3, 1}, clRed);
    TBitmap bitmap;
    bitmap.SetTransparentColor(clLime);
    const int changes = changesDuring(bitmap, [&] { CopyToBitmap(&icon, &bitmap, clPurple); });
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(pixelsOf(bitmap), (Rows{{clPurple, clRed, clRed}, {clPurple, clPurple, clPurple}}));
    EXPECT_EQ(bitmap.Canvas()->Brush()->Color(), clPurple);
    EXPECT_EQ(bitmap.TransparentMode(), TTransparentMode::tmFixed); // not touched
    EXPECT_GE(changes, 3); // resize, fill and draw each notify
}

// The drawing's exception reaches the caller, but by then the 2x1 bitmap is already sized and
// filled, so it reads purple throughout; GrayScale's own failure test below expects the opposite.
TEST(CopyToBitmap, AFailedDrawingLeavesTheBitmapResizedAndFilled)
{
    TestGraphic icon(2, 1, {0, 0, 2, 1}, clRed);
    icon.failToDraw = true;
    TBitmap bitmap;
    EXPECT_THROW(CopyToBitmap(&icon, &bitmap, clPurple), EOutOfResources);
    EXPECT_EQ(pixelsOf(bitmap), (Rows{{clPurple, clPurple}}));
}

// Every case runs at each listed depth, each time with a fresh table, source and destination. At
// offset 127, red averages 85 and becomes 212, black becomes 127, and white, at 382, clamps to
// 255; at offset 20, red gives 105 and black 20. In the 16-bit rows, 247 / 3 leaves 82, so offset
// 8 gives 90 and the 99 gray gives 107.
TEST(GrayScale, GraysEveryFormatSparingTheBottomLeftColour)
{
    // The levels are worked out by hand: the average of red, green and blue with the remainder
    // dropped, plus the offset, clamped to 0..255; -1 marks the spared bottom-left colour
    // (clLime), which occurs inside too. An indexed bitmap's table holds every gray it needs,
    // and a 16-bit one is given colours and grays its 5-bit channels hold exactly.
    const Rows mixed = {{clRed, clLime, clWhite, clPurple, rgbColor(255, 255, 254)},
                        {clLime, clBlue, clBlack, clLime, rgbColor(1, 1, 0)}};
    const Rows fiveBit = {{rgbColor(247, 0, 0), clWhite, rgbColor(99, 99, 99)}, {clLime, clBlack, clLime}};
    const struct {
        std::vector<int> depths;
        Rows rows;
        int brightness;
        std::vector<std::vector<int>> levels;
    } cases[] = {
        {{4, 8, 24, 32}, mixed, 0, {{85, -1, 255, 85, 254}, {-1, 85, 0, -1, 0}}},
        {{4, 8, 24, 32}, mixed, -127, {{0, -1, 128, 0, 127}, {-1, 0, 0, -1, 0}}},
        {{4, 8, 24, 32}, mixed, 127, {{212, -1, 255, 212, 255}, {-1, 212, 127, -1, 127}}},
        {{4, 8, 24, 32}, mixed, 20, {{105, -1, 255, 105, 255}, {-1, 105, 20, -1, 20}}},
        {{16}, fiveBit, 0, {{82, 255, 99}, {-1, 0, -1}}},
        {{16}, fiveBit, 8, {{90, 255, 107}, {-1, 8, -1}}},
    };
    for (const auto& c : cases)
        for (int bpp : c.depths) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, offset " << c.brightness);
            std::vector<TColor> table;
            const auto addToTable = [&](TColor color) {
                if (std::find(table.begin(), table.end(), color) == table.end())
                    table.push_back(color);
            };
            for (const auto& line : c.rows)
                std::for_each(line.begin(), line.end(), addToTable);
            for (const auto& line : c.levels)
                for (int level : line)
                    if (level >= 0)
                        addToTable(gray(level));
            ASSERT_LE(table.size(), 16u);
            auto source = makeBitmap(bpp, c.rows, table);
            // The source must read back exactly as given; otherwise a mismatch below would come
            // from makeBitmap rather than from GrayScale.
            ASSERT_EQ(pixelsOf(*source), c.rows);
            TBitmap destination;
            const int changes = changesDuring(
                destination, [&] { GrayScale(source.get(), &destination, static_cast<std::int8_t>(c.brightness)); });
            // One change on the destination however many pixels differ, and the source's format is
            // carried over.
            EXPECT_EQ(changes, 1);
            EXPECT_EQ(destination.PixelFormat(), source->PixelFormat());
            // graysOf puts clLime wherever a level is -1; clLime is the bottom-left colour of both
            // row sets.
            EXPECT_EQ(pixelsOf(destination), graysOf(c.levels, clLime));
            EXPECT_EQ(pixelsOf(*source), c.rows); // the source is left as it was
        }
}

// Rows are listed top first, so the bottom row of clRed holds the spared corner colour and all
// three red pixels stay. Purple's 85 minus 127 clamps to black, and (255,255,254) gives 254 - 127
// = 127.
TEST(GrayScale, TrueColourResultsHoldTheComputedGrays)
{
    auto source = makeBitmap(24, {{clPurple, clWhite, rgbColor(255, 255, 254)}, {clRed, clRed, clRed}});
    TBitmap destination;
    GrayScale(source.get(), &destination, -127);
    // clRed is the bottom-left colour and stays; a white pixel goes to 128 at offset -127.
    EXPECT_EQ(pixelsOf(destination), (Rows{{clBlack, gray(128), gray(127)}, {clRed, clRed, clRed}}));
}

// The bottom-left pixel is clRed, yet only clBlue, the set transparent colour, is left as it was
// while red grays to 85. The destination reports tmFixed.
TEST(GrayScale, ASetTransparentColourIsSparedWhateverTheCornerHolds)
{
    auto source = makeBitmap(32, {{clBlue, clRed}, {clRed, clBlue}});
    source->SetTransparentColor(clBlue);
    TBitmap destination;
    GrayScale(source.get(), &destination, 0);
    EXPECT_EQ(pixelsOf(destination), (Rows{{clBlue, gray(85)}, {gray(85), clBlue}}));
    EXPECT_EQ(destination.TransparentMode(), TTransparentMode::tmFixed);
}

// White is the colour left alone here even though the bottom-left pixel is black, and the
// destination keeps the 1-bit format.
TEST(GrayScale, AMonochromeBitmapKeepsItsWhitePixels)
{
    auto source = makeBitmap(1, {{clWhite, clBlack}, {clBlack, clBlack}}, {clBlack, clWhite});
    TBitmap destination;
    GrayScale(source.get(), &destination, 127);
    // Black grays to 127, stored as the nearest table colour: black.
    EXPECT_EQ(pixelsOf(destination), (Rows{{clWhite, clBlack}, {clBlack, clBlack}}));
    EXPECT_EQ(destination.PixelFormat(), TPixelFormat::pf1bit);
}

// With a null destination the source itself is grayed, with one change and with its transparency
// settings kept. Red gives 85 + 20 = 105. White at +20 clamps to 255, so the white pixels read
// white whichever colour is spared, while blue, the transparent colour, stays blue.
TEST(GrayScale, WithoutADestinationABitmapIsGrayedInPlace)
{
    auto source = makeBitmap(32, {{clRed, clWhite}, {clWhite, clBlue}});
    source->SetTransparent(true);
    source->SetTransparentColor(clBlue);
    const int changes = changesDuring(*source, [&] { GrayScale(source.get(), nullptr, 20); });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(pixelsOf(*source), (Rows{{gray(105), clWhite}, {clWhite, clBlue}}));
    EXPECT_TRUE(source->Transparent());
    EXPECT_EQ(source->TransparentMode(), TTransparentMode::tmFixed);
}

// A null picture raises no change on the destination, a non-bitmap with nowhere to put the result
// is not even drawn, and two nulls return quietly.
TEST(GrayScale, NullPictureOrNoDestinationForANonBitmapDoNothing)
{
    auto destination = makeBitmap(24, {{clRed}});
    EXPECT_EQ(changesDuring(*destination, [&] { GrayScale(nullptr, destination.get(), 0); }), 0);
    GrayScale(nullptr, nullptr, 0);
    TestGraphic icon(2, 2, {0, 0, 2, 2}, clRed);
    GrayScale(&icon, nullptr, 0);
    EXPECT_EQ(icon.drawCount, 0);
    EXPECT_EQ(pixelsOf(*destination), (Rows{{clRed}}));
}

// An empty source still counts as one change: the red 1x1 destination is emptied rather than kept.
TEST(GrayScale, AnEmptyBitmapGivesAnEmptyDestination)
{
    TBitmap empty;
    auto destination = makeBitmap(24, {{clRed}});
    EXPECT_EQ(changesDuring(*destination, [&] { GrayScale(&empty, destination.get(), 0); }), 1);
    EXPECT_TRUE(destination->Empty());
}

// The picture covers only its top row, so the bottom-left corner stays on the purple background.
// The 32-bit result is not marked transparent and stays in tmAuto mode.
TEST(GrayScale, OtherPicturesAreRenderedOverPurple)
{
    // Corner uncovered: purple is the transparent colour and stays; the drawing is grayed.
    TestGraphic topOnly(3, 2, {0, 0, 3, 1}, rgbColor(30, 60, 90));
    TBitmap destination;
    GrayScale(&topOnly, &destination, 0);
    EXPECT_EQ(destination.PixelFormat(), TPixelFormat::pf32bit);
    // (30,60,90) averages 60, and the uncovered bottom row keeps its purple.
    EXPECT_EQ(pixelsOf(destination), (Rows{{gray(60), gray(60), gray(60)}, {clPurple, clPurple, clPurple}}));
    EXPECT_FALSE(destination.Transparent());
    EXPECT_EQ(destination.TransparentMode(), TTransparentMode::tmAuto);

    // Corner covered with C: C stays, and the visible purple grays to 85 plus the offset.
    TestGraphic bottomOnly(2, 2, {0, 1, 2, 2}, clRed);
    // The destination from the first picture is reused and wholly replaced by this 2x2 result.
    GrayScale(&bottomOnly, &destination, 10);
    EXPECT_EQ(pixelsOf(destination), (Rows{{gray(95), gray(95)}, {clRed, clRed}}));
}

// CopyToBitmap leaves its bitmap resized and filled when the drawing throws. GrayScale instead
// lets EOutOfResources out while the destination shows no change and keeps its single red pixel.
TEST(GrayScale, ADrawingFailureLeavesTheDestinationUntouched)
{
    TestGraphic icon(2, 2, {0, 0, 2, 2}, clRed);
    icon.failToDraw = true;
    auto destination = makeBitmap(24, {{clRed}});
    int changes = 0;
    destination->OnChange = [&](TObject*) { ++changes; };
    EXPECT_THROW(GrayScale(&icon, destination.get(), 0), EOutOfResources);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(pixelsOf(*destination), (Rows{{clRed}}));
}

// Row padding, the fourth byte of 32-bit pixels and the bits past an indexed row's last pixel
// stay as they were; only the pixels change.
TEST(GrayScale, BytesAroundThePixelsKeepTheirValues)
{
    for (const int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE(bpp);
        Dib image = Dib::create(5, 3, bpp);
        // Indexed depths get a full table of 1 << bpp entries, with clLime at index 0 so the
        // corner pixel can be set to it; 24 and 32 bits get no table.
        std::vector<RgbQuad> table(bpp <= 8 ? std::size_t(1) << bpp : 0);
        for (std::size_t i = 0; i < table.size(); ++i)
            table[i] = Dib::quadOf(i == 0 ? clLime : toColor(std::uint32_t(i * 0x101010u)));
        if (bpp <= 8)
            image.setColorTable(table);
        // Filling every byte with 0xA5 gives padding and spare bits a known pattern, so any of
        // them the graying rewrites shows up as a changed bit.
        std::fill(image.bits().begin(), image.bits().end(), std::uint8_t(0xA5));
        // Row 2 of 3 is the bottom row, since rows run top first here.
        image.setPixel(0, 2, clLime); // the spared bottom-left colour
        TBitmap source;
        source.SetImage(image);
        TBitmap destination;
        GrayScale(&source, &destination, 0);
        const Dib& gray = destination.Image();
        const std::size_t usedBits = std::size_t(5) * std::size_t(bpp);
        for (int y = 0; y < 3; ++y) {
            const std::uint8_t* in = image.row(y);
            const std::uint8_t* out = gray.row(y);
            // Bits are taken from the most significant end of each byte, as pixels are packed. At
            // 4 bpp the five pixels fill 20 bits, so bits 20 to the end of the stride are checked,
            // including the low half of byte 2.
            for (std::size_t bit = usedBits; bit < image.stride() * 8; ++bit)
                EXPECT_EQ((out[bit / 8] >> (7 - bit % 8)) & 1, (in[bit / 8] >> (7 - bit % 8)) & 1) << y << ":" << bit;
            if (bpp == 32) {
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(out[4 * x + 3], in[4 * x + 3]);
            }
        }
        // A monochrome bitmap spares white instead.
        if (bpp > 1) {
            // At every depth but 1, the clLime set at the corner must come through unchanged.
            EXPECT_EQ(gray.pixel(0, 2), clLime);
        }
    }
}
