#include "imaging/Commands.h"
#include "platform/graphics/TBitmap.h"
#include "tests/platform/graphics/TestPictures.h"

#include <gtest/gtest.h>

using namespace test_pictures;
using Rows = std::vector<std::vector<TColor>>;

namespace {

constexpr TColor gray(int level) { return toColor(std::uint32_t(level) * 0x010101u); }

} // namespace

TEST(Commands, CopyEmptiesTheTargetFirstAndMaskMarksTheCopysTransparentColour)
{
    const Rows rows = {{clRed, clBlue}, {clBlue, clRed}};
    auto source = makeBitmap(24, rows);
    TestGraphic icon(2, 2, {1, 0, 2, 2}, clRed);

    // Whatever the target held goes, also when there is nothing to copy.
    auto target = makeBitmap(24, {{clWhite}});
    CopyCommand(nullptr, target.get());
    EXPECT_TRUE(target->Empty());

    CopyCommand(source.get(), target.get());
    EXPECT_EQ(pixelsOf(*target), rows);
    CopyCommand(&icon, target.get());
    EXPECT_EQ(pixelsOf(*target), (Rows{{clPurple, clRed}, {clPurple, clRed}}));

    // The bottom-left colour (blue of the bitmap, purple behind the icon) becomes white.
    MaskCommand(source.get(), target.get());
    EXPECT_EQ(target->PixelFormat(), TPixelFormat::pf1bit);
    EXPECT_EQ(pixelsOf(*target), (Rows{{clBlack, clWhite}, {clWhite, clBlack}}));
    MaskCommand(&icon, target.get());
    EXPECT_EQ(pixelsOf(*target), (Rows{{clWhite, clBlack}, {clWhite, clBlack}}));
    EXPECT_EQ(pixelsOf(*source), rows);
}

TEST(Commands, GrayscaleTakesTheBrightnessSettingAsItsOffset)
{
    // Corner red is spared; white is 255 and purple 85 before the offset.
    auto source = makeBitmap(32, {{clWhite, clPurple}, {clRed, clWhite}});
    const struct {
        int brightness;
        Rows expected;
    } cases[] = {
        {0, {{clWhite, gray(85)}, {clRed, clWhite}}},
        {-127, {{gray(128), clBlack}, {clRed, gray(128)}}},
        {127, {{clWhite, gray(212)}, {clRed, clWhite}}},
    };
    TBitmap target;
    for (const auto& c : cases) {
        GrayscaleCommand(source.get(), &target, c.brightness);
        EXPECT_EQ(pixelsOf(target), c.expected) << c.brightness;
    }
}
