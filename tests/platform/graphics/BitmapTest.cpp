/*
 * Tests TBitmap on small pictures from makeBitmap(bpp, rows, palette). It covers sharing an image
 * after Assign, transparency settings, sizing, masks, pixel format changes, saving and loading,
 * and drawing. flagged adds paletteRelativeFlag, the form in which TransparentColor reports its
 * colours. countChanges counts the OnChange calls made during one action. pixelsOf reads rows of
 * colours, top row first, for whole-picture comparisons.
 */
#include "platform/base/Exceptions.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace test_pictures;

namespace {

constexpr TColor flagged(TColor c) { return toColor(std::uint32_t(c) | paletteRelativeFlag); }

// Clears OnChange again afterwards, because the handler refers to a local counter.
int countChanges(TGraphic& graphic, const std::function<void()>& action)
{
    int count = 0;
    graphic.OnChange = [&](TObject*) { ++count; };
    action();
    graphic.OnChange = nullptr;
    return count;
}

} // namespace

TEST(Bitmap, AssignSharesTheImageUntilEitherSideChanges)
{
    using Change = std::function<void(TBitmap& source, TBitmap& target)>;
    const struct {
        const char* name;
        Change change;
        bool sourceChanged;
    } cases[] = {
        {"pixel write on the target", [](TBitmap&, TBitmap& t) { t.Canvas()->SetPixels(0, 0, clRed); }, false},
        {"pixel write on the source", [](TBitmap& s, TBitmap&) { s.Canvas()->SetPixels(0, 0, clRed); }, true},
        {"fill on the target",
         [](TBitmap&, TBitmap& t) {
             t.Canvas()->Brush()->SetColor(clRed);
             t.Canvas()->FillRect(t.Canvas()->ClipRect());
         },
         false},
        {"new transparent colour on the target",
         [](TBitmap&, TBitmap& t) {
             // The image is edited directly through MutableImage, then Modified reports the
             // change. On the target this must still leave the source's pixels alone.
             t.SetTransparentColor(clLime);
             t.MutableImage().setPixel(0, 0, clRed);
             t.Modified();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source has read its pixels first, so its canvas works from a warm view.
        auto source = makeBitmap(24, {{clBlue, clWhite}, {clGreen, clBlack}});
        const auto before = pixelsOf(*source);
        TBitmap target;
        target.Assign(source.get());
        // The same image address shows that Assign shares the pixels instead of copying them.
        EXPECT_EQ(&target.Image(), &source->Image());

        c.change(*source, target);

        // After a write on either side, the two bitmaps hold separate images, and the side that
        // changed keeps 24 bpp.
        EXPECT_NE(&target.Image(), &source->Image());
        TBitmap& unchanged = c.sourceChanged ? target : *source;
        TBitmap& changed = c.sourceChanged ? *source : target;
        EXPECT_EQ(pixelsOf(unchanged), before);
        EXPECT_EQ(changed.Canvas()->Pixels(0, 0), clRed);
        EXPECT_EQ(changed.Image().bpp(), 24);
    }
}

TEST(Bitmap, AssignTakesTransparencySettingsAndNotifiesOnce)
{
    auto source = makeBitmap(8, {{clRed, clBlue}}, {clRed, clBlue});
    source->SetTransparentColor(clBlue);
    source->SetTransparent(true);
    TBitmap target;
    // Assign copies the pixels, the palette format and the transparency settings, yet raises
    // OnChange only once.
    EXPECT_EQ(countChanges(target, [&] { target.Assign(source.get()); }), 1);
    EXPECT_TRUE(target.Transparent());
    EXPECT_EQ(target.TransparentMode(), TTransparentMode::tmFixed);
    EXPECT_EQ(target.TransparentColor(), flagged(clBlue));
    EXPECT_EQ(target.Width(), 2);
    EXPECT_EQ(target.PixelFormat(), TPixelFormat::pf8bit);
}

TEST(Bitmap, AssignNullEmptiesButKeepsTransparencySettings)
{
    auto bitmap = makeBitmap(32, {{clRed}});
    bitmap->SetTransparentColor(clLime);
    bitmap->SetTransparent(true);
    // Assign(nullptr) empties the bitmap with one OnChange, but the transparent colour and flag
    // stay.
    EXPECT_EQ(countChanges(*bitmap, [&] { bitmap->Assign(nullptr); }), 1);
    EXPECT_TRUE(bitmap->Empty());
    EXPECT_EQ(bitmap->Width(), 0);
    EXPECT_EQ(bitmap->Height(), 0);
    EXPECT_TRUE(bitmap->Transparent());
    EXPECT_EQ(bitmap->TransparentColor(), flagged(clLime));
}

TEST(Bitmap, AssignFromAnotherKindOfGraphicIsRefused)
{
    TBitmap bitmap;
    TestGraphic icon(4, 4, {0, 0, 4, 4}, clRed);
    // TestGraphic is not a bitmap, so Assign refuses it with EConvertError.
    EXPECT_THROW(bitmap.Assign(&icon), EConvertError);
}

TEST(Bitmap, HeightThenWidthOnAnEmptyBitmapCreatesADisplayFormatImage)
{
    TBitmap bitmap;
    bitmap.SetHeight(3);
    // A height alone makes no image, but it is kept until a width arrives. The image is then made
    // at the display depth.
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(5);
    ASSERT_FALSE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 5);
    EXPECT_EQ(bitmap.Height(), 3);
    EXPECT_EQ(bitmap.Image().bpp(), displayBpp);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_EQ(bitmap.Canvas()->ClipRect(), (TRect{0, 0, 5, 3}));
}

TEST(Bitmap, ResizingKeepsFormatAndTopLeftPixels)
{
    auto bitmap = makeBitmap(4, {{clRed, clBlue, clRed}, {clBlue, clRed, clBlue}}, {clBlack, clRed, clBlue});
    // Shrinking to 2 columns keeps the left pixels. The new third row reads as clBlack, and the
    // format stays 4 bpp.
    bitmap->SetWidth(2);
    bitmap->SetHeight(3);
    EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf4bit);
    EXPECT_EQ(pixelsOf(*bitmap),
              (std::vector<std::vector<TColor>>{{clRed, clBlue}, {clBlue, clRed}, {clBlack, clBlack}}));
    EXPECT_THROW(bitmap->SetWidth(-1), EInvalidGraphic);
}

TEST(Bitmap, TransparentColorFollowsTheSettingOrTheBottomLeftPixel)
{
    const struct {
        const char* name;
        int bpp;
        TColor set;
        TColor expected;
    } cases[] = {
        {"default, 24 bpp: bottom-left", 24, clDefault, flagged(clGreen)},
        {"default, 8 bpp: bottom-left", 8, clDefault, flagged(clGreen)},
        {"default, 1 bpp: white", 1, clDefault, flagged(clWhite)},
        {"set colour", 24, clRed, flagged(clRed)},
        {"set system colour", 24, clBtnFace, flagged(ColorToRGB(clBtnFace))},
        {"set colour at 1 bpp", 1, clBlack, flagged(clBlack)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the two-row pictures the bottom-left pixel is clGreen, which the default picks at 8
        // and 24 bpp. At 1 bpp the default is white even though the bottom-left pixel is black.
        // Only clDefault gives tmAuto.
        auto bitmap = c.bpp == 1 ? makeBitmap(1, {{clWhite, clBlack}, {clBlack, clWhite}}, {clBlack, clWhite})
                                 : makeBitmap(c.bpp, {{clRed, clBlue}, {clGreen, clRed}}, {clRed, clBlue, clGreen});
        bitmap->SetTransparentColor(c.set);
        EXPECT_EQ(bitmap->TransparentColor(), c.expected);
        EXPECT_EQ(bitmap->TransparentMode(), c.set == clDefault ? TTransparentMode::tmAuto : TTransparentMode::tmFixed);
    }
}

TEST(Bitmap, MaskIsWhiteWhereThePixelMatchesInEveryFormat)
{
    const std::vector<std::vector<TColor>> rows = {
        {clRed, clBlue, clRed, clLime, clRed, clRed, clRed, clRed, clBlue},
        {clBlue, clRed, clLime, clRed, clBlue, clBlue, clBlue, clBlue, clRed}};
    // The mask is built on a copy shared through Assign, so building it must unshare and leave the
    // source at its own depth.
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        const std::vector<TColor> table = bpp == 1 ? std::vector<TColor>{clRed, clBlue}
                                                   : std::vector<TColor>{clRed, clBlue, clLime};
        auto source = makeBitmap(bpp, bpp == 1 ? std::vector<std::vector<TColor>>{{clRed, clBlue}, {clBlue, clRed}} : rows,
                                 table);
        TBitmap mask;
        mask.Assign(source.get());
        // The flag bits play no part in the comparison.
        mask.Mask(flagged(clBlue));
        ASSERT_EQ(mask.Image().bpp(), 1);
        EXPECT_EQ(mask.Image().colorTable()[0], Dib::quadOf(clBlack));
        EXPECT_EQ(mask.Image().colorTable()[1], Dib::quadOf(clWhite));
        const auto sourcePixels = pixelsOf(*source);
        const auto maskPixels = pixelsOf(mask);
        for (std::size_t y = 0; y < sourcePixels.size(); ++y)
            for (std::size_t x = 0; x < sourcePixels[y].size(); ++x)
                EXPECT_EQ(maskPixels[y][x], sourcePixels[y][x] == clBlue ? clWhite : clBlack) << x << ',' << y;
        // The image the source still holds is not touched.
        EXPECT_EQ(source->Image().bpp(), bpp);
    }
}

TEST(Bitmap, MaskResolvesSystemColours)
{
    auto bitmap = makeBitmap(24, {{ColorToRGB(clBtnFace), clRed}});
    bitmap->Mask(clBtnFace);
    // clBtnFace is resolved through ColorToRGB before pixels are compared, so the matching pixel
    // turns white.
    EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clWhite, clBlack}}));
}

TEST(Bitmap, MaskOfAnEmptyBitmapStaysEmpty)
{
    TBitmap bitmap;
    // Even an empty bitmap raises OnChange once when masked.
    EXPECT_EQ(countChanges(bitmap, [&] { bitmap.Mask(bitmap.TransparentColor()); }), 1);
    EXPECT_TRUE(bitmap.Empty());
}

TEST(Bitmap, PixelFormatConversionKeepsColoursItCanHold)
{
    auto bitmap = makeBitmap(24, {{clRed, clWhite}, {clBlack, clBlue}});
    // Red, white, black and blue survive every depth from 4 to 32 bpp. At 1 bpp, red and blue
    // become black and only white stays.
    for (TPixelFormat format : {TPixelFormat::pf8bit, TPixelFormat::pf32bit, TPixelFormat::pf4bit,
                                TPixelFormat::pf16bit, TPixelFormat::pf24bit}) {
        bitmap->SetPixelFormat(format);
        EXPECT_EQ(bitmap->PixelFormat(), format);
        EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clRed, clWhite}, {clBlack, clBlue}}));
    }
    bitmap->SetPixelFormat(TPixelFormat::pf1bit);
    EXPECT_EQ(pixelsOf(*bitmap), (std::vector<std::vector<TColor>>{{clBlack, clWhite}, {clBlack, clBlack}}));
}

TEST(Bitmap, BytesRoundTripAndAnEmptyBitmapSavesNothing)
{
    TBitmap empty;
    // An empty bitmap saves no bytes, and loading no bytes leaves it empty.
    EXPECT_TRUE(empty.SaveToBytes().empty());
    empty.LoadFromBytes({});
    EXPECT_TRUE(empty.Empty());

    auto bitmap = makeBitmap(8, {{clRed, clBlue, clLime}}, {clRed, clBlue, clLime});
    const auto bytes = bitmap->SaveToBytes();
    TBitmap loaded;
    EXPECT_EQ(countChanges(loaded, [&] { loaded.LoadFromBytes(bytes); }), 1);
    EXPECT_EQ(loaded.PixelFormat(), TPixelFormat::pf8bit);
    EXPECT_EQ(pixelsOf(loaded), pixelsOf(*bitmap));

    std::vector<std::uint8_t> streamed;
    // The pieces handed to the sink, joined in order, equal the single SaveToBytes result.
    bitmap->SaveToSink([&](std::span<const std::uint8_t> piece) { streamed.insert(streamed.end(), piece.begin(), piece.end()); });
    EXPECT_EQ(streamed, bytes);
}

TEST(Bitmap, DrawCopiesPixelsOntoAnyCanvas)
{
    auto picture = makeBitmap(24, {{clRed, clBlue}, {clLime, clWhite}});
    for (int bpp : {32, 8, 24}) {
        SCOPED_TRACE(bpp);
        auto target = makeBitmap(bpp, {{clBlack, clBlack, clBlack}, {clBlack, clBlack, clBlack}},
                                 {clBlack, clRed, clBlue, clLime, clWhite});
        // The 2 x 2 picture is drawn at column 1 of a 3 x 2 target, so column 0 stays black. The
        // 8-bpp target's palette holds every colour drawn.
        target->Canvas()->Draw(1, 0, picture.get());
        EXPECT_EQ(pixelsOf(*target),
                  (std::vector<std::vector<TColor>>{{clBlack, clRed, clBlue}, {clBlack, clLime, clWhite}}));
    }
}
