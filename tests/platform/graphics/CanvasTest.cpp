/*
 * Tests TCanvas pixel reads and writes, fills, drawing and painting on TBitmaps of every bit depth
 * built with makeBitmap, as well as a canvas that wraps a QPainter and the colour and image
 * conversions in QtImage. Each test builds a small bitmap, works through its Canvas(), and then
 * checks the result with Pixels, pixelsOf or the raw bytes of the bitmap's Dib. Indexed bitmaps
 * share smallTable, so the expected colours in those cases depend on which table entry is nearest.
 */
#include "platform/graphics/QtImage.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace test_pictures;

namespace {

// Colour table for the indexed cases; 1 bpp bitmaps use black and white instead. The 8 and 4 bpp
// expectations rest on its nearest entries: (0,0,190) lands on (0,0,200), (140,120,130) on clGray
// and (240,10,10) on clRed.
const std::vector<TColor> smallTable = {clBlack, clWhite, clRed, rgbColor(0, 0, 200), clGray};

} // namespace

TEST(Canvas, PixelsWriteAndReadBackInEveryFormat)
{
    // readBack is what the format can hold, not what was written; at 16 bpp a channel of 9 reads
    // back as 8, which is what keeping the top 5 bits gives (9 >> 3 = 1, 1 << 3 = 8).
    const struct {
        int bpp;
        TColor written;
        TColor readBack;
    } cases[] = {
        {32, rgbColor(1, 2, 3), rgbColor(1, 2, 3)},
        {24, rgbColor(250, 7, 129), rgbColor(250, 7, 129)},
        {16, rgbColor(255, 0, 255), rgbColor(255, 0, 255)},
        {16, rgbColor(9, 9, 9), rgbColor(8, 8, 8)},          // 5 bits a channel
        {8, rgbColor(0, 0, 190), rgbColor(0, 0, 200)},       // nearest table colour
        {8, rgbColor(140, 120, 130), clGray},
        {4, rgbColor(240, 10, 10), clRed},
        {1, rgbColor(200, 200, 200), clWhite},
        {1, rgbColor(100, 100, 100), clBlack},
        {24, clBtnFace, ColorToRGB(clBtnFace)},              // system colours are resolved
        {24, toColor(0x02FF0000), clBlue},                   // flag bits are dropped
    };
    for (const auto& c : cases) {
        // std::hex makes the failing colour show as hex.
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, colour " << std::hex << c.written);
        // Odd width: the last pixel sits next to the row padding.
        auto bitmap = makeBitmap(c.bpp, {{clBlack, clBlack, clBlack}, {clBlack, clBlack, clBlack}},
                                 c.bpp == 1 ? std::vector<TColor>{clBlack, clWhite} : smallTable);
        TCanvas* canvas = bitmap->Canvas();
        canvas->SetPixels(2, 1, c.written);
        EXPECT_EQ(canvas->Pixels(2, 1), c.readBack);
        // The two neighbours, one to the left and one above, show that the write touched only its
        // own pixel.
        EXPECT_EQ(canvas->Pixels(1, 1), clBlack);
        EXPECT_EQ(canvas->Pixels(2, 0), clBlack);
        // The image's own decoding agrees with the canvas.
        EXPECT_EQ(bitmap->Image().pixel(2, 1), c.readBack);
    }
}

TEST(Canvas, PixelsOutsideTheBitmapReadMinusOneAndIgnoreWrites)
{
    auto bitmap = makeBitmap(24, {{clRed, clRed}, {clRed, clRed}});
    TCanvas* canvas = bitmap->Canvas();
    // Each point lies one step outside a different edge of the 2×2 bitmap.
    for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, -1}, std::pair{2, 0}, std::pair{0, 2}}) {
        EXPECT_EQ(canvas->Pixels(x, y), TColor(-1));
        canvas->SetPixels(x, y, clBlue);
    }
    EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clRed, clRed}, {clRed, clRed}}));

    // A default TBitmap has no pixels, so reads give -1, the write is dropped and the clip
    // rectangle is empty.
    TBitmap empty;
    EXPECT_EQ(empty.Canvas()->Pixels(0, 0), TColor(-1));
    empty.Canvas()->SetPixels(0, 0, clRed);
    EXPECT_EQ(empty.Canvas()->ClipRect(), TRect{});
}

TEST(Canvas, EveryPixelWriteRaisesTheChangeNotifications)
{
    for (int bpp : {32, 8, 16}) {
        SCOPED_TRACE(bpp);
        auto bitmap = makeBitmap(bpp, {{clBlack, clBlack, clBlack}}, smallTable);
        int bitmapChanges = 0, canvasChanges = 0;
        bitmap->OnChange = [&](TObject*) { ++bitmapChanges; };
        bitmap->Canvas()->OnChange = [&](TObject*) { ++canvasChanges; };
        for (int x = 0; x < 3; ++x)
            bitmap->Canvas()->SetPixels(x, 0, clWhite);
        // Notifications are raised for every call, not only for real changes: three writes plus
        // one repeat gives 4.
        bitmap->Canvas()->SetPixels(0, 0, clWhite); // the same colour again still counts
        EXPECT_EQ(bitmapChanges, 4);
        EXPECT_EQ(canvasChanges, 4);
    }
}

TEST(Canvas, WritesUseTheColourTableAsItIsNow)
{
    auto bitmap = makeBitmap(8, {{clBlack, clBlack}}, {clBlack, clRed});
    TCanvas* canvas = bitmap->Canvas();
    canvas->SetPixels(0, 0, clRed);
    EXPECT_EQ(canvas->Pixels(0, 0), clRed);

    // A new table, edited entry by entry: the cached nearest colours must not survive it.
    Dib& image = bitmap->MutableImage();
    // Entry 1 turns from red to blue, so pixel 0, which still holds index 1, must now read blue.
    image.setColor(1, Dib::quadOf(clBlue));
    image.setColor(2, Dib::quadOf(rgbColor(250, 0, 0)));
    bitmap->Modified();
    // clRed must resolve against the edited table: entry 2, (250,0,0), is now nearest, not the old
    // red at index 1.
    canvas->SetPixels(1, 0, clRed);
    EXPECT_EQ(canvas->Pixels(0, 0), clBlue);
    EXPECT_EQ(canvas->Pixels(1, 0), rgbColor(250, 0, 0));
}

TEST(Canvas, ClipRectIsTheWholeBitmapAndFollowsItsSize)
{
    TBitmap bitmap;
    TCanvas* canvas = bitmap.Canvas();
    // Height is set before width, so the rectangle reflects both settings only after both calls;
    // Assign(nullptr) then empties the bitmap.
    bitmap.SetHeight(4);
    bitmap.SetWidth(7);
    EXPECT_EQ(canvas->ClipRect(), (TRect{0, 0, 7, 4}));
    bitmap.SetWidth(2);
    EXPECT_EQ(canvas->ClipRect(), (TRect{0, 0, 2, 4}));
    bitmap.Assign(nullptr);
    EXPECT_EQ(canvas->ClipRect(), TRect{});
}

TEST(Canvas, FillRectUsesTheBrushAndExcludesRightAndBottom)
{
    for (int bpp : {32, 24, 8, 4, 1, 16}) {
        SCOPED_TRACE(bpp);
        auto bitmap = makeBitmap(bpp, std::vector<std::vector<TColor>>(3, std::vector<TColor>(9, clBlack)),
                                 bpp == 1 ? std::vector<TColor>{clBlack, clWhite} : smallTable);
        TCanvas* canvas = bitmap->Canvas();
        canvas->Brush()->SetColor(clWhite);
        // Clipped to the 9×3 bitmap, the rectangle fills columns 0 to 7 and rows 1 to 2. The
        // negative left edge becomes 0, and the right edge at 8 is excluded.
        canvas->FillRect(TRect{-5, 1, 8, 9});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(canvas->Pixels(x, y), (y >= 1 && x < 8) ? clWhite : clBlack) << x << ',' << y;
    }
}

TEST(Canvas, FillRectWithAClearBrushFillsNothingUntilAColourIsSet)
{
    auto bitmap = makeBitmap(32, {{clBlack}});
    TCanvas* canvas = bitmap->Canvas();
    // With bsClear nothing is painted. Setting a colour switches the style back to bsSolid, as
    // checked below.
    canvas->Brush()->SetStyle(TBrushStyle::bsClear);
    canvas->FillRect(canvas->ClipRect());
    EXPECT_EQ(canvas->Pixels(0, 0), clBlack);
    canvas->Brush()->SetColor(clPurple);
    EXPECT_EQ(canvas->Brush()->Style(), TBrushStyle::bsSolid);
    canvas->FillRect(canvas->ClipRect());
    EXPECT_EQ(canvas->Pixels(0, 0), clPurple);
}

TEST(Canvas, DrawSkipsEmptyGraphicsAndDrawsOthersAtTheirSize)
{
    auto bitmap = makeBitmap(32, std::vector<std::vector<TColor>>(4, std::vector<TColor>(4, clBlack)));
    // A 0×0 graphic and a null pointer are both skipped, so drawCount stays 0.
    TestGraphic empty(0, 0, {0, 0, 4, 4}, clRed);
    bitmap->Canvas()->Draw(0, 0, &empty);
    bitmap->Canvas()->Draw(0, 0, nullptr);
    EXPECT_EQ(empty.drawCount, 0);

    // Covers its whole 2×2 size but more than that is asked for: the rectangle limits nothing,
    // the graphic's own size does.
    TestGraphic square(2, 2, {0, 0, 2, 2}, clRed);
    // Drawn at (1,1), the 2×2 graphic covers rows and columns 1 to 2.
    bitmap->Canvas()->Draw(1, 1, &square);
    EXPECT_EQ(square.drawCount, 1);
    EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clBlack, clBlack, clBlack, clBlack},
                                                                   {clBlack, clRed, clRed, clBlack},
                                                                   {clBlack, clRed, clRed, clBlack},
                                                                   {clBlack, clBlack, clBlack, clBlack}}));
}

TEST(Canvas, PaintStoresBackInTheBitmapsOwnFormat)
{
    for (int bpp : {32, 24, 8, 1}) {
        SCOPED_TRACE(bpp);
        auto bitmap = makeBitmap(bpp, {{clBlack, clBlack}}, bpp == 1 ? std::vector<TColor>{clBlack, clWhite} : smallTable);
        // The painter draws (250,250,250), which the indexed formats store as the nearest entry,
        // clWhite, while the bitmap keeps its bpp.
        bitmap->Canvas()->Paint([](QPainter& painter) { painter.fillRect(1, 0, 1, 1, QColor(250, 250, 250)); });
        EXPECT_EQ(bitmap->Image().bpp(), bpp);
        const TColor expected = bpp >= 24 ? rgbColor(250, 250, 250) : clWhite;
        EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clBlack, expected}}));
        // At 4 bytes a pixel, byte 7 of row 0 is the fourth byte of pixel 1.
        if (bpp == 32) // the fourth byte of a painted pixel stays 0, as written files expect
            EXPECT_EQ(bitmap->Image().row(0)[7], 0);
    }
}

TEST(Canvas, PaintLeavesTheFourthByteZeroAcrossWideRows)
{
    // Painted pixels at the start, inside and at the end of a row longer than a few dozen
    // pixels, between others Qt never touches.
    constexpr int width = 41;
    auto bitmap = makeBitmap(32, std::vector<std::vector<TColor>>(2, std::vector<TColor>(width, clBlack)));
    bitmap->Canvas()->Paint([](QPainter& painter) {
        // The painted pixels sit among pixels Qt leaves alone: first, inside, two adjacent ones at
        // 31 and 32, and last.
        for (int x : {0, 17, 31, 32, width - 1})
            painter.fillRect(x, 1, 1, 1, QColor(10, 20, 30));
    });
    const Dib& image = bitmap->Image();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            // 4 * x + 3 is the fourth byte of pixel x; for x = 17 that is byte 71.
            EXPECT_EQ(image.row(y)[4 * x + 3], 0);
            const bool painted = y == 1 && (x == 0 || x == 17 || x == 31 || x == 32 || x == width - 1);
            EXPECT_EQ(bitmap->Canvas()->Pixels(x, y), painted ? rgbColor(10, 20, 30) : clBlack);
        }
}

TEST(Canvas, APaintersCanvasDrawsThroughThePainter)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        // The canvas draws through the painter inside the given bounds and has no bitmap behind
        // it, so Bitmap() is null.
        TCanvas canvas(&painter, TRect{0, 0, 2, 4});
        EXPECT_EQ(canvas.ClipRect(), (TRect{0, 0, 2, 4}));
        canvas.Brush()->SetColor(clRed);
        canvas.FillRect(TRect{0, 0, 1, 1});
        // Row 1 is asked for across all 4 pixels, but only (0,1) and (1,1) inside the 2-wide
        // bounds turn white, while (2,1) stays black.
        canvas.Paint([](QPainter& p) { p.fillRect(0, 1, 4, 1, Qt::white); }); // clipped to the bounds
        // Unlike Paint, this write at (3,3), outside the bounds, still reaches the image, as
        // checked after the block.
        canvas.SetPixels(3, 3, clBlue);
        EXPECT_EQ(canvas.Bitmap(), nullptr);
    }
    // The checks come after the painter's scope ends, so all its drawing has been done.
    EXPECT_EQ(fromQRgb(image.pixel(0, 0)), clRed);
    EXPECT_EQ(fromQRgb(image.pixel(1, 1)), clWhite);
    EXPECT_EQ(fromQRgb(image.pixel(2, 1)), clBlack);
    EXPECT_EQ(fromQRgb(image.pixel(3, 3)), clBlue);
}

TEST(QtImage, ConvertsColoursAndImagesBothWays)
{
    EXPECT_EQ(toQRgb(rgbColor(1, 2, 3)), qRgb(1, 2, 3));
    EXPECT_EQ(fromQRgb(qRgba(1, 2, 3, 0)), rgbColor(1, 2, 3));
    // The flag byte 0x02 is dropped, and red sits in the low byte of a TColor, so 0x02030201 gives
    // qRgb(1, 2, 3).
    EXPECT_EQ(toQRgb(toColor(0x02030201)), qRgb(1, 2, 3));

    const Dib dib = makeDib(8, {{clRed, clBlue}, {clWhite, clBlack}}, {clRed, clBlue, clWhite, clBlack});
    const QImage image = toQImage(dib);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(0, 1), qRgb(255, 255, 255));
    // An 8 bpp source comes back from fromQImage as 32 bpp.
    const Dib back = fromQImage(image);
    EXPECT_EQ(back.bpp(), 32);
    EXPECT_EQ(back.pixel(1, 0), clBlue);
    EXPECT_EQ(back.pixel(0, 1), clWhite);

    // The flag bits are ignored here too: 0x02FFFFFF is white, so the white pixel at (0,1) gets
    // alpha 0 and the red one stays opaque.
    const QImage cutOut = toQImageTransparent(dib, toColor(0x02FFFFFF));
    EXPECT_EQ(qAlpha(cutOut.pixel(0, 1)), 0);
    EXPECT_EQ(qAlpha(cutOut.pixel(0, 0)), 255);
    // An empty Dib converts to a null QImage.
    EXPECT_TRUE(toQImage(Dib{}).isNull());
}
