/*
 * Checks TMetafile with EMF and WMF pictures built in memory by EmfBuilder and WmfBuilder. The
 * header gives the size and kind, and drawing over a purple bitmap leaves the background wherever
 * nothing was drawn. Raster operations act on that background, and StretchDraw scales and clips. A
 * failed load changes nothing, the bytes are kept and carried over on Assign, and both extensions
 * are registered in TFileFormatsList.
 */
#include "platform/graphics/TMetafile.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TFileFormatsList.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

// A red rectangle from (10, 10) to (50, 50) without outline, in a 100 x 100 picture.
std::vector<std::uint8_t> redSquareEmf()
{
    EmfBuilder emf(100, 100);
    emf.add(39, {1, 0, 0x0000FF, 0}).add(37, {1}).add(37, {0x80000008}).add(43, {10, 10, 50, 50});
    return emf.bytes();
}

std::vector<std::uint8_t> redSquareWmf()
{
    WmfBuilder wmf(100, 100);
    wmf.add(0x02FC, {0, 0x00FF, 0, 0}).add(0x012D, {0}).add(0x02FA, {5, 0, 0, 0, 0}).add(0x012D, {1});
    wmf.add(0x041B, {50, 50, 10, 10});
    return wmf.bytes();
}

std::unique_ptr<TBitmap> copyOverPurple(TMetafile& metafile)
{
    // The bitmap takes the metafile's own size, so Draw at (0, 0) maps picture coordinates one to
    // one onto pixels.
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(metafile.Width());
    bitmap->SetHeight(metafile.Height());
    bitmap->Canvas()->Brush()->SetColor(clPurple);
    bitmap->Canvas()->FillRect(Rect(0, 0, metafile.Width(), metafile.Height()));
    bitmap->Canvas()->Draw(0, 0, &metafile);
    return bitmap;
}

} // namespace

TEST(TMetafile, SizeAndKindFromTheHeader)
{
    TMetafile metafile;
    EXPECT_TRUE(metafile.Empty());
    EXPECT_EQ(metafile.Width(), 0);

    metafile.LoadFromBytes(EmfBuilder(120, 80).bytes());
    EXPECT_FALSE(metafile.Empty());
    EXPECT_TRUE(metafile.Enhanced());
    EXPECT_EQ(metafile.Width(), 120);
    EXPECT_EQ(metafile.Height(), 80);

    // The expected 96 x 48 equals the header's 1440 x 720 multiplied by 96 and divided by the
    // third argument, 1440.
    metafile.LoadFromBytes(WmfBuilder(1440, 720, 1440).bytes());
    EXPECT_FALSE(metafile.Enhanced());
    EXPECT_EQ(metafile.Width(), 96);
    EXPECT_EQ(metafile.Height(), 48);
}

TEST(TMetafile, CopyOverPurpleKeepsPurpleWhereNothingIsDrawn)
{
    for (const auto& [name, bytes] : {std::pair{"EMF", redSquareEmf()}, std::pair{"WMF", redSquareWmf()}}) {
        SCOPED_TRACE(name);
        TMetafile metafile;
        metafile.LoadFromBytes(bytes);
        const auto bitmap = copyOverPurple(metafile);
        auto* canvas = bitmap->Canvas();
        EXPECT_EQ(canvas->Pixels(30, 30), clRed);
        // (10, 10) is the square's corner and counts as inside, while (5, 5) and (70, 70) lie
        // outside the 10..50 square.
        EXPECT_EQ(canvas->Pixels(10, 10), clRed);
        EXPECT_EQ(canvas->Pixels(5, 5), clPurple);
        EXPECT_EQ(canvas->Pixels(70, 70), clPurple);
        EXPECT_EQ(canvas->Pixels(0, 99), clPurple); // the bottom-left corner decides transparency
    }
}

TEST(TMetafile, RasterOperationsSeeTheCanvasBackground)
{
    // A bit-block record without a bitmap, inverting the destination: purple turns to its
    // inverse only if the player drew over the real background.
    EmfBuilder emf(100, 100);
    std::vector<std::uint32_t> params(23, 0);
    params[4] = 20;         // x, y, width, height
    params[5] = 20;
    params[6] = 60;
    params[7] = 60;
    params[8] = 0x00550009; // DSTINVERT
    emf.add(76, params);
    TMetafile metafile;
    metafile.LoadFromBytes(emf.bytes());
    const auto bitmap = copyOverPurple(metafile);
    // Inverting purple 0x800080 gives 0x7FFF7F inside the 60 x 60 block at 20..79; (10, 10) lies
    // outside it.
    EXPECT_EQ(bitmap->Canvas()->Pixels(50, 50), rgbColor(0x7F, 0xFF, 0x7F));
    EXPECT_EQ(bitmap->Canvas()->Pixels(10, 10), clPurple);
}

TEST(TMetafile, StretchDrawCoversTheRectangle)
{
    TMetafile metafile;
    metafile.LoadFromBytes(redSquareEmf());
    TBitmap bitmap;
    bitmap.SetWidth(200);
    bitmap.SetHeight(200);
    bitmap.Canvas()->Brush()->SetColor(clPurple);
    bitmap.Canvas()->FillRect(Rect(0, 0, 200, 200));
    // Doubling 100 to 200 moves the square's 10..50 to 20..100, so (95, 95) is inside and (105,
    // 105) outside.
    bitmap.Canvas()->StretchDraw(Rect(0, 0, 200, 200), &metafile);
    EXPECT_EQ(bitmap.Canvas()->Pixels(95, 95), clRed);
    EXPECT_EQ(bitmap.Canvas()->Pixels(105, 105), clPurple);
}

TEST(TMetafile, TargetReachingPastTheBitmapDrawsOnlyItsVisiblePart)
{
    TMetafile metafile;
    metafile.LoadFromBytes(redSquareEmf());
    TBitmap bitmap;
    bitmap.SetWidth(100);
    bitmap.SetHeight(100);
    bitmap.Canvas()->Brush()->SetColor(clPurple);
    bitmap.Canvas()->FillRect(Rect(0, 0, 100, 100));
    // Twice the size, 50 pixels off the left edge: the square lies at x -30..49, y 50..129.
    bitmap.Canvas()->StretchDraw(Rect(-50, 30, 150, 230), &metafile);
    auto* canvas = bitmap.Canvas();
    EXPECT_EQ(canvas->Pixels(0, 60), clRed);
    EXPECT_EQ(canvas->Pixels(40, 95), clRed);
    // (55, 60) is right of the square's last column, 49, (10, 45) is above its first row, 50, and
    // (99, 0) is far from it.
    EXPECT_EQ(canvas->Pixels(55, 60), clPurple);
    EXPECT_EQ(canvas->Pixels(10, 45), clPurple);
    EXPECT_EQ(canvas->Pixels(99, 0), clPurple);
}

TEST(TMetafile, FailedLoadChangesNothing)
{
    TMetafile metafile;
    const auto original = redSquareEmf();
    metafile.LoadFromBytes(original);
    auto truncated = original;
    // Cutting the last 8 bytes of a valid file gives EReadError, and 40 bytes with no valid header
    // give EInvalidGraphic. After both, the size and the saved bytes are still those of the
    // original.
    truncated.resize(truncated.size() - 8);
    EXPECT_THROW(metafile.LoadFromBytes(truncated), EReadError);
    EXPECT_THROW(metafile.LoadFromBytes(std::vector<std::uint8_t>(40, 0)), EInvalidGraphic);
    EXPECT_EQ(metafile.Width(), 100);
    EXPECT_EQ(metafile.SaveToBytes(), original);
}

TEST(TMetafile, KeepsTheBytesAndSharesThemOnAssign)
{
    auto bytes = redSquareWmf();
    bytes.push_back(0x42); // trailing bytes are saved back as they were
    TMetafile source;
    source.LoadFromBytes(bytes);
    EXPECT_EQ(source.SaveToBytes(), bytes);

    TMetafile copy;
    int changes = 0;
    copy.OnChange = [&](TObject*) { ++changes; };
    // Assign raises OnChange once and carries the same bytes and size; Assign(nullptr) then
    // empties the copy without touching source.
    copy.Assign(&source);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.Width(), source.Width());
    EXPECT_EQ(copy.SaveToBytes(), bytes);
    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_TRUE(copy.SaveToBytes().empty());

    // NewInstance gives an empty object of the same class, not a copy of source's picture.
    const auto fresh = source.NewInstance();
    EXPECT_STREQ(fresh->ClassName(), "TMetafile");
    EXPECT_TRUE(fresh->Empty());
}

TEST(TMetafile, RegisteredForBothExtensions)
{
    auto& formats = TFileFormatsList::Instance();
    // Lookup ignores case: "EMF" and the extension of picture.Wmf both find their entry.
    ASSERT_NE(formats.Find("wmf"), nullptr);
    ASSERT_NE(formats.Find("EMF"), nullptr);
    EXPECT_EQ(formats.Find("wmf")->description, "Metafiles");
    EXPECT_EQ(formats.Find("emf")->description, "Enhanced Metafiles");
    const auto& entries = formats.Entries();
    ASSERT_GE(entries.size(), 4u);
    // wmf and emf must be the first two entries, and the list holds at least four in total.
    EXPECT_EQ(entries[0].extension, "wmf");
    EXPECT_EQ(entries[1].extension, "emf");
    EXPECT_STREQ(formats.CreateFor("picture.Wmf")->ClassName(), "TMetafile");
}
