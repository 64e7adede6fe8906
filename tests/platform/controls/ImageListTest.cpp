/*
 * Tests image lists. AddMasked and Add turn a mask colour or mask bitmap into per-pixel
 * transparency and split a wide bitmap into images. GetBitmap and Draw paint an image through its
 * mask. Assign, Clear and resizing treat settings and images in set ways, and change links hear of
 * changes. The bitmaps are 32-bit and built by bitmapOf with rows top first; the last test
 * converts an image into a QImage that carries its mask as alpha.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/controls/ImageListQt.h"
#include "platform/controls/TChangeLink.h"
#include "platform/controls/TCustomImageList.h"
#include "platform/controls/TImageList.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr TColor red = rgbColor(200, 10, 10);
constexpr TColor blue = rgbColor(10, 10, 200);

// A 32-bpp bitmap whose pixels are given row by row, top row first.
std::unique_ptr<TBitmap> bitmapOf(const std::vector<std::vector<TColor>>& rows)
{
    const int height = static_cast<int>(rows.size());
    // An empty row list gives a 0x0 image without reading rows[0]; every row is taken to be as
    // long as the first.
    const int width = height ? static_cast<int>(rows[0].size()) : 0;
    Dib dib = Dib::create(width, height, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setPixel(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(std::move(dib));
    return bitmap;
}

std::unique_ptr<TBitmap> filled(int width, int height, TColor color)
{
    return bitmapOf(std::vector<std::vector<TColor>>(static_cast<std::size_t>(height),
                                                     std::vector<TColor>(static_cast<std::size_t>(width), color)));
}

// Records the order in which the clients of a list hear of its changes.
struct ChangeLog {
    std::vector<std::string> calls;
    TNotifyEvent note(std::string who)
    {
        // The handler holds this, so a ChangeLog must outlive every link or list it hands one to;
        // who is copied in.
        return [this, who](TObject*) { calls.push_back(who); };
    }
};

} // namespace

TEST(TCustomImageList, StartsEmptyAtSixteenPixelsMaskedAndUncoloured)
{
    TImageList list(nullptr);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 16);
    EXPECT_EQ(list.Height(), 16);
    EXPECT_TRUE(list.Masked());
    EXPECT_EQ(list.ImageType(), TImageType::itImage);
    EXPECT_EQ(list.DrawingStyle(), TDrawingStyle::dsNormal);
    EXPECT_FALSE(list.ShareImages());
    EXPECT_EQ(list.BkColor(), clNone);
    EXPECT_EQ(list.BlendColor(), clNone);
}

// A pixel is transparent only when the list is masked and its colour equals the mask colour. The
// top-byte flag in the second case is disregarded, and -1 or clNone marks nothing. The stored
// pixels are the bitmap's own either way.
TEST(TCustomImageList, AddMaskedMarksExactlyTheMaskColourTransparent)
{
    struct Case {
        const char* name;
        bool masked;
        TColor maskColor;
        bool redTransparent;
    };
    const Case cases[] = {
        {"masked list", true, red, true},
        {"palette-relative flag is ignored", true, toColor(0x02000000 | std::uint32_t(red)), true},
        {"another colour", true, blue, false},
        {"no mask colour", true, TColor(-1), false},
        {"clNone", true, clNone, false},
        {"list without masks", false, red, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TImageList list(nullptr, 2, 1);
        list.SetMasked(c.masked);
        auto bitmap = bitmapOf({{red, blue}});
        EXPECT_EQ(list.AddMasked(bitmap.get(), c.maskColor), 0);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.IsTransparent(0, 0, 0), c.redTransparent);
        EXPECT_EQ(list.IsTransparent(0, 1, 0), c.maskColor == blue && c.masked);
        EXPECT_EQ(list.ImageDib(0).pixel(0, 0), red);
        EXPECT_EQ(list.ImageDib(0).pixel(1, 0), blue);
    }
}

// A width of 3 or a height of 3 is below the list's 4x4, and a default TBitmap has no size at all.
// AddMasked and Add both refuse each of these with EInvalidOperation, without changing the count
// or raising OnChange. A null bitmap is no error: AddMasked just returns -1.
TEST(TCustomImageList, AddRefusesABitmapSmallerThanTheImageSizeAndKeepsTheList)
{
    TImageList list(nullptr, 4, 4);
    auto good = filled(4, 4, red);
    list.AddMasked(good.get(), clNone);
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };

    for (auto [width, height] : {std::pair{3, 4}, std::pair{4, 3}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto small = width ? filled(width, height, blue) : std::make_unique<TBitmap>();
        try {
            list.AddMasked(small.get(), blue);
            ADD_FAILURE() << "no exception";
        } catch (const EInvalidOperation& e) {
            EXPECT_EQ(e.Message(), msg::invalidImageSize);
        }
        EXPECT_THROW(list.Add(small.get(), nullptr), EInvalidOperation);
    }
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(list.AddMasked(nullptr, red), -1);
}

// At 2 pixels wide, the five-column strip yields two images; Add returns the index of the first
// one it added. Image 1 holds columns 2 and 3, blue then red, and a white mask pixel marks its
// pixel transparent: mask columns 2 and 3 are black then white.
TEST(TCustomImageList, AddSplitsAWideBitmapAndTakesWhiteMaskPixelsAsTransparent)
{
    TImageList list(nullptr, 2, 1);
    auto strip = bitmapOf({{red, blue, blue, red, red}}); // the fifth column is left over
    auto mask = bitmapOf({{clWhite, clBlack, clBlack, clWhite, clWhite}});
    EXPECT_EQ(list.Add(strip.get(), mask.get()), 0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.ImageDib(1).pixel(0, 0), blue);
    EXPECT_EQ(list.ImageDib(1).pixel(1, 0), red);
    EXPECT_TRUE(list.IsTransparent(0, 0, 0));
    EXPECT_FALSE(list.IsTransparent(0, 1, 0));
    EXPECT_FALSE(list.IsTransparent(1, 0, 0));
    EXPECT_TRUE(list.IsTransparent(1, 1, 0));

    auto more = filled(2, 1, blue);
    EXPECT_EQ(list.Add(more.get(), nullptr), 2); // no mask: opaque
    EXPECT_FALSE(list.HasMask(2));
}

// GetBitmap resizes the 5x7 target to the image's 2x2 and draws through the mask, so the two lime
// pixels read the target's yellow rather than lime. A null bitmap returns without throwing.
TEST(TCustomImageList, GetBitmapSizesTheBitmapAndDrawsThroughTheMask)
{
    TImageList list(nullptr, 2, 2);
    auto image = bitmapOf({{red, clLime}, {clLime, blue}});
    list.AddMasked(image.get(), clLime);

    auto target = filled(5, 7, clYellow);
    list.GetBitmap(0, target.get());
    ASSERT_EQ(target->Width(), 2);
    ASSERT_EQ(target->Height(), 2);
    EXPECT_EQ(target->Canvas()->Pixels(0, 0), red);
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clYellow);
    EXPECT_EQ(target->Canvas()->Pixels(0, 1), clYellow);
    EXPECT_EQ(target->Canvas()->Pixels(1, 1), blue);

    list.GetBitmap(0, nullptr); // nothing to draw on
}

// Drawn at (1,1), the image's two pixels land at (1,1) and (2,1); (0,1) and (1,0) show nothing is
// painted to the left or above. The masked lime pixel shows the target under dsNormal with no
// background, shows navy with clNavy, and shows the target again under dsTransparent. An index
// past the last image paints nothing.
TEST(TCustomImageList, DrawHonoursPositionStyleAndState)
{
    TImageList list(nullptr, 2, 1);
    auto image = bitmapOf({{red, clLime}});
    list.AddMasked(image.get(), clLime);

    struct Case {
        const char* name;
        TDrawingStyle style;
        TColor bk;
        bool enabled;
        int index;
        TColor left, right; // at (1, 1) and (2, 1)
    };
    const Case cases[] = {
        {"through the mask", TDrawingStyle::dsNormal, clNone, true, 0, red, clYellow},
        {"background colour", TDrawingStyle::dsNormal, clNavy, true, 0, red, clNavy},
        {"transparent style ignores the background", TDrawingStyle::dsTransparent, clNavy, true, 0, red, clYellow},
        {"index out of range", TDrawingStyle::dsNormal, clNone, true, 1, clYellow, clYellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetDrawingStyle(c.style);
        list.SetBkColor(c.bk);
        auto target = filled(4, 3, clYellow);
        list.Draw(target->Canvas(), 1, 1, c.index, c.enabled);
        EXPECT_EQ(target->Canvas()->Pixels(0, 1), clYellow);
        EXPECT_EQ(target->Canvas()->Pixels(1, 1), c.left);
        EXPECT_EQ(target->Canvas()->Pixels(2, 1), c.right);
        EXPECT_EQ(target->Canvas()->Pixels(1, 0), clYellow);
    }

    list.SetDrawingStyle(TDrawingStyle::dsNormal);
    list.SetBkColor(clNone);
    auto target = filled(2, 1, clYellow);
    // Drawn disabled, red becomes a pixel whose red and blue channels are equal, while the masked
    // pixel still shows yellow.
    list.Draw(target->Canvas(), 0, 0, 0, false);
    const TColor disabled = target->Canvas()->Pixels(0, 0);
    EXPECT_NE(disabled, red);
    EXPECT_EQ(redOf(disabled), blueOf(disabled)); // washed out to a gray
    EXPECT_EQ(target->Canvas()->Pixels(1, 0), clYellow);

    // Partly outside the target: clipped on either side.
    auto clipped = filled(2, 1, clYellow);
    list.Draw(clipped->Canvas(), 1, 0, 0);
    EXPECT_EQ(clipped->Canvas()->Pixels(0, 0), clYellow);
    EXPECT_EQ(clipped->Canvas()->Pixels(1, 0), red);
    // At x = -1 the red pixel falls off the left edge and the masked lime lands on column 0, which
    // stays yellow; column 1 is still red from the draw at x = 1.
    list.Draw(clipped->Canvas(), -1, 0, 0);
    EXPECT_EQ(clipped->Canvas()->Pixels(0, 0), clYellow);
    EXPECT_EQ(clipped->Canvas()->Pixels(1, 0), red);
}

// Assign copies the size, Masked, style, image type, sharing and both colours. It replaces the
// target's own 5x5 image with copies of the source's images and masks: image 0 is masked at its
// lime pixel and image 1 at its red one. Assign(nullptr) empties the list but keeps its size, and
// a source that is no list throws EConvertError.
TEST(TCustomImageList, AssignTakesSettingsSizeColoursAndImagesWithMasks)
{
    TImageList source(nullptr, 3, 1);
    source.SetDrawingStyle(TDrawingStyle::dsTransparent);
    source.SetImageType(TImageType::itMask);
    source.SetShareImages(true);
    source.SetBkColor(clNavy);
    source.SetBlendColor(clTeal);
    auto image = bitmapOf({{red, clLime, blue}});
    source.AddMasked(image.get(), clLime);
    source.AddMasked(image.get(), red);

    TImageList target(nullptr, 5, 5);
    target.SetMasked(false);
    auto old = filled(5, 5, blue);
    target.AddMasked(old.get(), blue);
    target.Assign(&source);

    EXPECT_EQ(target.Width(), 3);
    EXPECT_EQ(target.Height(), 1);
    EXPECT_TRUE(target.Masked());
    EXPECT_EQ(target.DrawingStyle(), TDrawingStyle::dsTransparent);
    EXPECT_EQ(target.ImageType(), TImageType::itMask);
    EXPECT_TRUE(target.ShareImages());
    EXPECT_EQ(target.BkColor(), clNavy);
    EXPECT_EQ(target.BlendColor(), clTeal);
    ASSERT_EQ(target.Count(), 2);
    for (int i = 0; i < 2; ++i)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(target.ImageDib(i).pixel(x, 0), source.ImageDib(i).pixel(x, 0));
            EXPECT_EQ(target.IsTransparent(i, x, 0), source.IsTransparent(i, x, 0));
        }
    EXPECT_TRUE(target.IsTransparent(0, 1, 0));
    EXPECT_TRUE(target.IsTransparent(1, 0, 0));

    target.Assign(nullptr);
    EXPECT_EQ(target.Count(), 0);
    EXPECT_EQ(target.Width(), 3);

    TBitmap notAList;
    EXPECT_THROW(target.Assign(&notAList), EConvertError);
}

// Clear and SetSize both drop every image but keep the other settings. A zero or negative side is
// refused and leaves the width as it was.
TEST(TCustomImageList, ClearAndResizeDropImagesButKeepSettings)
{
    TImageList list(nullptr, 2, 2);
    list.SetBkColor(clNavy);
    auto image = filled(2, 2, red);
    list.AddMasked(image.get(), clNone);
    list.AddMasked(image.get(), clNone);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Width(), 2);
    EXPECT_EQ(list.BkColor(), clNavy);

    list.AddMasked(image.get(), clNone);
    list.SetSize(1, 1);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_THROW(list.SetWidth(0), EInvalidOperation);
    EXPECT_THROW(list.SetHeight(-3), EInvalidOperation);
    EXPECT_EQ(list.Width(), 1);
}

// Links hear in the order they registered, so second, registered first, hears first, and
// registering it again adds no second call. The list's own OnChange runs after all links. Clear
// raises a change even with no images, and an unregistered link loses its Sender and hears nothing
// more.
TEST(TCustomImageList, ChangeReachesLinksInRegistrationOrderThenOnChange)
{
    ChangeLog log;
    TImageList list(nullptr, 1, 1);
    TChangeLink first, second, third;
    first.OnChange = log.note("first");
    second.OnChange = log.note("second");
    third.OnChange = log.note("third");
    list.OnChange = log.note("list");
    list.RegisterChanges(&second);
    list.RegisterChanges(&first);
    list.RegisterChanges(&third);
    list.RegisterChanges(&second); // already registered: keeps its place, heard once
    EXPECT_EQ(first.Sender(), &list);

    list.Clear();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"second", "first", "third", "list"}));

    log.calls.clear();
    list.UnRegisterChanges(&first);
    EXPECT_EQ(first.Sender(), nullptr);
    auto image = filled(1, 1, red);
    list.AddMasked(image.get(), clNone);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"second", "third", "list"}));
}

TEST(TCustomImageList, ChangeSenderIsTheList)
{
    TImageList list(nullptr, 1, 1);
    TChangeLink link;
    TObject* sender = nullptr;
    link.OnChange = [&](TObject* s) { sender = s; };
    list.RegisterChanges(&link);
    list.Clear();
    EXPECT_EQ(sender, static_cast<TObject*>(&list));
}

// Destroying a link takes it off its list, so Clear reaches only late. Destroying the list sets
// the remaining link's Sender back to null.
TEST(TCustomImageList, LinksAndListsMayGoInEitherOrder)
{
    ChangeLog log;
    auto list = std::make_unique<TImageList>(nullptr);
    auto early = std::make_unique<TChangeLink>();
    TChangeLink late;
    early->OnChange = log.note("early");
    late.OnChange = log.note("late");
    list->RegisterChanges(early.get());
    list->RegisterChanges(&late);
    early.reset(); // leaves the list by itself
    list->Clear();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"late"}));

    list.reset(); // the link outlives its list and must not go back to it
    EXPECT_EQ(late.Sender(), nullptr);
}

// first unregisters second from inside its own handler, and that same Clear then never calls
// second.
TEST(TCustomImageList, ALinkThatLeavesDuringAChangeStopsTheOthersHearingNothingTwice)
{
    ChangeLog log;
    TImageList list(nullptr, 1, 1);
    TChangeLink first, second;
    first.OnChange = [&](TObject*) {
        log.calls.push_back("first");
        list.UnRegisterChanges(&second);
    };
    second.OnChange = log.note("second");
    list.RegisterChanges(&first);
    list.RegisterChanges(&second);
    list.Clear();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"first"}));
}

// A link belongs to one list at a time: registering with b takes it off a, so a's Clear no longer
// reaches it and b's reaches it once.
TEST(TCustomImageList, RegisteringWithAnotherListMovesTheLink)
{
    ChangeLog log;
    TImageList a(nullptr), b(nullptr);
    TChangeLink link;
    link.OnChange = log.note("link");
    a.RegisterChanges(&link);
    b.RegisterChanges(&link);
    EXPECT_EQ(link.Sender(), &b);
    a.Clear();
    EXPECT_TRUE(log.calls.empty());
    b.Clear();
    EXPECT_EQ(log.calls.size(), 1u);
}

// qRgb gives full alpha, so the red pixel must come through opaque with its colour intact. The
// masked lime pixel gets alpha 0, and an index with no image gives a null QImage.
TEST(ImageListQt, ImageHasAlphaFromTheMask)
{
    TImageList list(nullptr, 2, 1);
    auto image = bitmapOf({{red, clLime}});
    list.AddMasked(image.get(), clLime);
    const QImage qt = imageListImage(list, 0);
    ASSERT_EQ(qt.size(), QSize(2, 1));
    EXPECT_EQ(qt.pixel(0, 0), qRgb(200, 10, 10));
    EXPECT_EQ(qAlpha(qt.pixel(1, 0)), 0);
    EXPECT_TRUE(imageListImage(list, 1).isNull());
}
