#include "components/GSImageLists.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/base/Registration.h"
#include "platform/controls/TChangeLink.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr TColor filler = rgbColor(30, 60, 90);      // grays to (80, 80, 80)
constexpr TColor fillerGray = rgbColor(80, 80, 80);
constexpr TColor hole = clLime;                      // the source lists' mask colour

std::unique_ptr<TBitmap> bitmapOf(int width, int height, const std::function<TColor(int, int)>& color)
{
    Dib dib = Dib::create(width, height, 32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib.setPixel(x, y, color(x, y));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(std::move(dib));
    return bitmap;
}

void addImages(TImageList& list, int count, TColor color = filler)
{
    auto bitmap = bitmapOf(list.Width(), list.Height(), [&](int, int) { return color; });
    for (int i = 0; i < count; ++i)
        list.AddMasked(bitmap.get(), hole);
}

// The icon-like test image i: a pattern of colours, a transparent corner and one opaque
// purple pixel.
TColor iconPixel(int i, int x, int y)
{
    if (x + y < 5)
        return hole;
    if (x == 12 && y == 12)
        return clPurple;
    return rgbColor((x * 10 + i * 40) % 256, (y * 11) % 256, (x * y + i * 30) % 256);
}

int expectedLevel(TColor color)
{
    return std::min(255, (redOf(color) + greenOf(color) + blueOf(color)) / 3 + 20);
}

} // namespace

TEST(TGSImageList, StartsWithoutSourceAtTheListDefaults)
{
    TGSImageList gray(nullptr);
    EXPECT_EQ(gray.ImageList(), nullptr);
    EXPECT_EQ(gray.Count(), 0);
    EXPECT_EQ(gray.Width(), 16);
    EXPECT_EQ(gray.Height(), 16);
    EXPECT_TRUE(gray.Masked());
    EXPECT_STREQ(gray.ClassName(), "TGSImageList");
}

TEST(TGSImageList, GraysEachPixelAndCarriesTransparencyThrough)
{
    struct Case {
        const char* name;
        bool masked;
        TColor source;
        TColor gray;       // unchecked where the result is transparent
        bool transparent;
    };
    const Case cases[] = {
        {"(30, 60, 90) turns to 80 gray", true, rgbColor(30, 60, 90), rgbColor(80, 80, 80), false},
        {"white stays white", true, clWhite, clWhite, false},
        {"black lightens to 20", true, clBlack, rgbColor(20, 20, 20), false},
        {"the average drops its remainder", true, rgbColor(1, 1, 0), rgbColor(20, 20, 20), false},
        {"near white clamps to white", true, rgbColor(255, 255, 254), clWhite, false},
        {"a transparent pixel stays transparent", true, hole, 0, true},
        {"an opaque purple pixel becomes transparent", true, clPurple, 0, true},
        {"without masks purple stays purple", false, clPurple, clPurple, false},
        {"without masks the mask colour is grayed", false, hole, rgbColor(105, 105, 105), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case sits at the top-right pixel of a 3 x 2 image; a flipped or shifted copy shows.
        TImageList source(nullptr, 3, 2);
        source.SetMasked(c.masked);
        auto image = bitmapOf(3, 2, [&](int x, int y) { return x == 2 && y == 0 ? c.source : filler; });
        source.AddMasked(image.get(), hole);

        TGSImageList gray(nullptr);
        gray.SetImageList(&source);
        ASSERT_EQ(gray.Count(), 1);
        ASSERT_EQ(gray.Width(), 3);
        ASSERT_EQ(gray.Height(), 2);
        EXPECT_EQ(gray.Masked(), c.masked);
        EXPECT_EQ(gray.IsTransparent(0, 2, 0), c.transparent);
        if (!c.transparent) {
            EXPECT_EQ(gray.ImageDib(0).pixel(2, 0), c.gray);
        }
        for (auto [x, y] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}, std::pair{2, 1}}) {
            EXPECT_FALSE(gray.IsTransparent(0, x, y)) << x << "," << y;
            EXPECT_EQ(gray.ImageDib(0).pixel(x, y), fillerGray) << x << "," << y;
        }
    }
}

TEST(TGSImageList, BuildsSixToolbarSizedImagesIndexForIndex)
{
    TImageList source(nullptr, 25, 25);
    source.SetBkColor(clNone);
    for (int i = 0; i < 6; ++i) {
        auto image = bitmapOf(25, 25, [&](int x, int y) { return iconPixel(i, x, y); });
        source.AddMasked(image.get(), hole);
    }

    TGSImageList gray(nullptr);
    gray.SetImageList(&source);
    ASSERT_EQ(gray.Count(), 6);
    EXPECT_EQ(gray.Width(), 25);
    EXPECT_EQ(gray.Height(), 25);
    EXPECT_EQ(gray.ImageList(), &source);

    // What a control drawing from the list sees: gray icons over its own background.
    TBitmap drawn;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        drawn.SetImage(Dib::create(25, 25, 32));
        drawn.Canvas()->Brush()->SetColor(clYellow);
        drawn.Canvas()->FillRect(drawn.Canvas()->ClipRect());
        gray.GetBitmap(i, &drawn);
        int mismatches = 0;
        for (int y = 0; y < 25; ++y)
            for (int x = 0; x < 25; ++x) {
                const TColor source = iconPixel(i, x, y);
                const bool transparent = source == hole || source == clPurple;
                const int level = expectedLevel(source);
                const TColor expected = transparent ? clYellow : rgbColor(level, level, level);
                if (drawn.Canvas()->Pixels(x, y) != expected && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y;
            }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(TGSImageList, SourceIsReadOnlyWhenSet)
{
    TImageList source(nullptr, 4, 4);
    addImages(source, 3);
    TGSImageList gray(nullptr);
    gray.SetImageList(&source);
    gray.SetImageList(&source);
    EXPECT_EQ(gray.Count(), 3) << "setting the same source twice must not double the images";

    addImages(source, 2);
    EXPECT_EQ(gray.Count(), 3) << "the list does not follow its source";
    gray.SetImageList(&source);
    EXPECT_EQ(gray.Count(), 5);
    EXPECT_EQ(source.Count(), 5);
}

TEST(TGSImageList, NilEmptiesTheListAndKeepsItsSize)
{
    TImageList source(nullptr, 7, 5);
    addImages(source, 2);
    TGSImageList gray(nullptr);
    gray.SetImageList(&source);
    gray.SetImageList(nullptr);
    EXPECT_EQ(gray.ImageList(), nullptr);
    EXPECT_EQ(gray.Count(), 0);
    EXPECT_EQ(gray.Width(), 7);
    EXPECT_EQ(gray.Height(), 5);
    EXPECT_EQ(source.Count(), 2);

    gray.Refresh(); // no source: nothing to do
    EXPECT_EQ(gray.Count(), 0);
}

TEST(TGSImageList, EmptySourceGivesNoImagesAtItsSize)
{
    TImageList source(nullptr, 25, 20);
    TGSImageList gray(nullptr);
    gray.SetImageList(&source);
    EXPECT_EQ(gray.Count(), 0);
    EXPECT_EQ(gray.Width(), 25);
    EXPECT_EQ(gray.Height(), 20);
}

TEST(TGSImageList, ForgetsASourceThatIsDestroyedFirst)
{
    TGSImageList gray(nullptr);
    auto source = std::make_unique<TImageList>(nullptr, 4, 4);
    addImages(*source, 2);
    gray.SetImageList(source.get());
    source.reset();
    EXPECT_EQ(gray.ImageList(), nullptr);
    EXPECT_EQ(gray.Count(), 2) << "the gray images stay";
    gray.Refresh();
    EXPECT_EQ(gray.Count(), 2);
    gray.SetImageList(nullptr);
    EXPECT_EQ(gray.Count(), 0);
}

TEST(TGSImageList, OwnerMayDestroyListAndSourceInEitherOrder)
{
    for (bool grayFirst : {false, true}) {
        SCOPED_TRACE(grayFirst ? "gray list created first" : "source created first");
        TComponent owner(nullptr);
        TGSImageList* gray = grayFirst ? new TGSImageList(&owner) : nullptr;
        auto* source = new TImageList(&owner, 4, 4);
        if (!gray)
            gray = new TGSImageList(&owner);
        addImages(*source, 1);
        gray->SetImageList(source);
        EXPECT_EQ(gray->Count(), 1);
    } // the sanitizers catch a use of whichever went first
}

TEST(TGSImageList, AFormerSourceGoingAwayLeavesTheCurrentOne)
{
    TGSImageList gray(nullptr);
    auto former = std::make_unique<TImageList>(nullptr, 4, 4);
    TImageList current(nullptr, 4, 4);
    addImages(current, 3);
    gray.SetImageList(former.get());
    gray.SetImageList(&current);
    former.reset();
    EXPECT_EQ(gray.ImageList(), &current);
    gray.Refresh();
    EXPECT_EQ(gray.Count(), 3);
}

TEST(TGSImageList, AFailedRebuildKeepsTheImagesAddedBeforeIt)
{
    TImageList source(nullptr, 3, 3);
    addImages(source, 4);
    TGSImageList gray(nullptr);

    // A client that fails on the third change of the rebuild: Clear, then two images.
    int changes = 0;
    TChangeLink link;
    link.OnChange = [&](TObject*) {
        if (++changes == 3)
            throw EOutOfResources(std::string(msg::outOfResources));
    };
    gray.SetImageList(&source);
    gray.RegisterChanges(&link);
    EXPECT_THROW(gray.Refresh(), EOutOfResources);
    EXPECT_EQ(gray.Count(), 2);
    EXPECT_EQ(gray.ImageDib(1).pixel(0, 0), fillerGray);
    gray.UnRegisterChanges(&link);

    // The source shrank without being set again: its images no longer fit the list.
    source.SetSize(2, 2);
    addImages(source, 1);
    try {
        gray.Refresh();
        ADD_FAILURE() << "no exception";
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), msg::invalidImageSize);
    }
    EXPECT_EQ(gray.Count(), 0);
    EXPECT_EQ(gray.Width(), 3);
}

TEST(GSImageLists, RegisterNeedsAFormDesigner)
{
    auto previous = SetRegisterComponentsHook({});
    try {
        GSImageLists::Register();
        ADD_FAILURE() << "no exception";
    } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), msg::invalidComponentRegistration);
    }
    SetRegisterComponentsHook(std::move(previous));
}

TEST(GSImageLists, RegisterOffersTheGrayListOnReusableObjects)
{
    std::vector<std::pair<std::string, std::vector<TComponentClass>>> calls;
    auto previous = SetRegisterComponentsHook(
        [&](const std::string& page, const std::vector<TComponentClass>& classes) { calls.emplace_back(page, classes); });
    GSImageLists::Register();
    SetRegisterComponentsHook(std::move(previous));

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "Reusable Objects");
    ASSERT_EQ(calls[0].second.size(), 1u);
    const TComponentClass& registered = calls[0].second[0];
    EXPECT_EQ(registered.name, "TGSImageList");
    EXPECT_EQ(registered.type, std::type_index(typeid(TGSImageList)));

    TComponent owner(nullptr);
    TComponent* made = registered.create(&owner);
    EXPECT_NE(dynamic_cast<TGSImageList*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &owner);
}
