#include "platform/metafile/emfplus/EmfPlusObjects.h"
#include "tests/platform/metafile/EmfPlusBuilder.h"

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

constexpr std::uint32_t version = plus::graphicsVersion;

std::vector<QPointF> pointsOf(const QPainterPath& path)
{
    std::vector<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i)
        points.emplace_back(path.elementAt(i));
    return points;
}

} // namespace

TEST(EmfPlusObjects, PathsReadEveryPointForm)
{
    // The same square, closed, as floats, as 16-bit integers, as relative points, and with its
    // types run-length encoded.
    const std::vector<QPointF> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 10}};
    struct Case {
        const char* name;
        PlusData data;
    };
    const std::vector<Case> cases = {
        {"floats", PlusData{version, 4, 0}.f({10, 10, 50, 10, 50, 50, 10, 50}).u8({0, 1, 1, 0x81})},
        {"integers", PlusData{version, 4, 0x4000}.u16({10, 10, 50, 10, 50, 50, 10, 50}).u8({0, 1, 1, 0x81})},
        // +40 = 0x28, -40 = 0x58 in seven bits.
        {"relative", PlusData{version, 4, 0x0800}.u8({10, 10, 0x28, 0, 0, 0x28, 0x58, 0}).u8({0, 1, 1, 0x81})},
        // A run of three lines (0x40 | 3) after the start; the last type carries the close flag.
        {"run-length types", PlusData{version, 4, 0x1000}.f({10, 10, 50, 10, 50, 50, 10, 50}).u8({0, 0x42, 1, 0x81})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = readPlusPath(c.data.bytes());
        ASSERT_TRUE(path);
        EXPECT_EQ(pointsOf(path->path), square);
    }
}

TEST(EmfPlusObjects, PathBezierRunsBecomeCurves)
{
    const auto path = readPlusPath(PlusData{version, 4, 0}.f({0, 0, 10, 0, 20, 10, 20, 20}).u8({0, 3, 3, 3}).align().bytes());
    ASSERT_TRUE(path);
    ASSERT_EQ(path->path.elementCount(), 4);
    EXPECT_TRUE(path->path.elementAt(1).isCurveTo());
    // A run cut short draws as lines.
    const auto cut = readPlusPath(PlusData{version, 3, 0}.f({0, 0, 10, 0, 20, 10}).u8({0, 3, 3}).align().bytes());
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->path.elementAt(1).isLineTo());
}

TEST(EmfPlusObjects, PenOptionalDataIsReadInItsOrder)
{
    // Transform, both caps, join, miter limit, a custom dash pattern and its offset, then the
    // brush: if an optional field were skipped wrongly, the brush colour would be wrong.
    PlusData optional;
    optional.f({1, 0, 0, 1, 0, 0}).u32({2, 1, 2}).f({4}).u32({5, 0}).f({0.5f}).u32({3}).f({2, 1, 1});
    const auto pen = readPlusPen(plus::pen(3, 0xFF112233, 0x1FF, optional).bytes());
    ASSERT_TRUE(pen);
    EXPECT_EQ(pen->width, 3);
    EXPECT_EQ(pen->cap, Qt::RoundCap);
    EXPECT_EQ(pen->join, Qt::RoundJoin);
    EXPECT_EQ(pen->miterLimit, 4);
    EXPECT_EQ(pen->style, Qt::CustomDashLine);
    EXPECT_EQ(pen->dashes, (QList<qreal>{2, 1, 1, 2, 1, 1})); // an odd pattern repeats
    EXPECT_EQ(pen->dashOffset, 0.5);
    EXPECT_EQ(pen->brush.color, QColor::fromRgba(0xFF112233));
}

TEST(EmfPlusObjects, GradientBrushesKeepTheirBlends)
{
    // A linear gradient with preset colours at 0, 0.5 and 1.
    PlusData linear{version, 4, 0x04, 0};
    linear.f({0, 0, 100, 10}).u32({0xFFFF0000, 0xFF0000FF, 0, 0, 3}).f({0, 0.5f, 1}).u32({0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
    const auto preset = readPlusBrush(linear.bytes());
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->type, emfplus::BrushType::LinearGradient);
    ASSERT_EQ(preset->stops.size(), 3);
    EXPECT_EQ(preset->stops[1], (QGradientStop{0.5, QColor(0, 255, 0)}));
    EXPECT_TRUE(preset->presetColors);

    // Blend factors mix the two colours.
    PlusData factors{version, 4, 0x08, 0};
    factors.f({0, 0, 100, 10}).u32({0xFF000000, 0xFFFFFFFF, 0, 0, 2}).f({0, 1, 1, 0});
    const auto blended = readPlusBrush(factors.bytes());
    ASSERT_TRUE(blended);
    ASSERT_EQ(blended->stops.size(), 2);
    EXPECT_EQ(blended->stops[0].second, QColor(255, 255, 255));
    EXPECT_EQ(blended->stops[1].second, QColor(0, 0, 0));
    EXPECT_FALSE(blended->presetColors);
    EXPECT_EQ(blended->blendFactors, (std::vector<std::pair<double, double>>{{0, 1}, {1, 0}}));

    // A path gradient over boundary points, with its focus scales.
    PlusData path{version, 3, 0x40, 0, 0xFF00FF00};
    path.f({5, 5}).u32({1, 0xFF0000FF, 3}).f({0, 0, 10, 0, 5, 10}).u32({2}).f({0.5f, 0.25f});
    const auto gradient = readPlusBrush(path.bytes());
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->center, QPointF(5, 5));
    EXPECT_EQ(gradient->boundary.elementCount(), 4);
    EXPECT_EQ(gradient->focusScales, QPointF(0.5, 0.25));
}

TEST(EmfPlusObjects, RegionsNestUpToTheirCap)
{
    auto nested = [](int depth) {
        PlusData region{version, std::uint32_t(2 * depth)};
        for (int i = 0; i < depth; ++i)
            region.u32({2}); // Or(left, right), the left nested further
        region.u32({0x10000002});
        for (int i = 0; i < depth; ++i)
            region.u32({0x10000003});
        return readPlusRegion(region.bytes());
    };
    const auto fine = nested(emfplus::maxRegionDepth);
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->nodes.size(), std::size_t(2 * emfplus::maxRegionDepth + 1));
    EXPECT_FALSE(nested(emfplus::maxRegionDepth + 1));
    // A node type nobody defines.
    EXPECT_FALSE(readPlusRegion(PlusData{version, 0, 0x77}.bytes()));
}
