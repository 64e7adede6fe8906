#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/EmfPlusBuilder.h"

#include <QImage>
#include <QPoint>

#include <cctype>
#include <limits>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

constexpr QRgb purple = 0xFF800080;
constexpr QRgb red = 0xFFFF0000;

enum : std::uint16_t { DrawLines = 0x400D, DrawRects = 0x400B, PenObject = 2 };
enum : std::uint32_t { StartCapFlag = 0x2, EndCapFlag = 0x4, CustomStartCapFlag = 0x800, CustomEndCapFlag = 0x1000 };

// A custom cap of the default type: a fill path (flag 1) or a line path (flag 2), the base
// inset and width scale in pen widths.
PlusData defaultCap(std::uint32_t flags, float inset, float widthScale, const PlusData& path)
{
    PlusData cap{plus::graphicsVersion, 0, flags, 0};
    cap.f({inset}).u32({0, 0, 0}).f({10, widthScale, 0, 0, 0, 0});
    return cap.u32({std::uint32_t(path.bytes().size())}).bytes(path.bytes());
}

// An adjustable arrow cap, width and height in pen widths.
PlusData arrowCap(float width, float height, bool filled)
{
    PlusData cap{plus::graphicsVersion, 1};
    cap.f({width, height, 0}).u32({filled ? 1u : 0u, 0, 0, 0}).f({10, 1, 0, 0, 0, 0});
    return cap;
}

// Pen data carrying one custom end cap.
PlusData customEnd(const PlusData& cap)
{
    PlusData optional{0xFF};
    return optional.u32({std::uint32_t(cap.bytes().size())}).bytes(cap.bytes());
}

struct CapCase {
    std::string name;
    std::uint32_t flags;
    PlusData optional;
    std::vector<std::pair<QPoint, QRgb>> expected;
};

class EmfPlusCaps : public testing::TestWithParam<CapCase> {};

// A red line four pixels wide from (30, 50) to (70, 50) over purple, drawn with a pen of
// these flags and optional data.
QImage redLine(std::uint32_t flags, const PlusData& optional)
{
    EmfPlusBuilder emf;
    emf.object(1, PenObject, plus::pen(4, red, flags, optional));
    emf.record(DrawLines, 1, PlusData{2}.f({30, 50, 70, 50}));
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(purple);
    const auto bytes = emf.bytes();
    playMetafile(bytes, readMetafileHeader(bytes), image, image.rect());
    return image;
}

// The red line with the cap under test at its end.
TEST_P(EmfPlusCaps, PaintsPastTheLineEndWhereTheCapReaches)
{
    const auto& c = GetParam();
    const QImage image = redLine(c.flags, c.optional);
    EXPECT_EQ(image.pixel(50, 50), red) << "the line itself";
    for (const auto& [at, color] : c.expected)
        EXPECT_EQ(image.pixel(at), color) << "at " << at.x() << ", " << at.y();
}

const PlusData square = plus::path({{-1, 0}, {1, 0}, {1, 2}, {-1, 2}}, {0, 1, 1, 0x81});
const PlusData crossbar = plus::path({{-1, 1}, {1, 1}}, {0, 1});

INSTANTIATE_TEST_SUITE_P(
    Kinds, EmfPlusCaps,
    testing::Values(
        CapCase{"flat", EndCapFlag, PlusData{0}, {{{72, 50}, purple}, {{69, 50}, red}}},
        CapCase{"triangle", EndCapFlag, PlusData{3}, {{{70, 50}, red}, {{72, 50}, purple}, {{71, 47}, purple}}},
        CapCase{"square anchor", EndCapFlag, PlusData{0x11},
                {{{73, 47}, red}, {{73, 52}, red}, {{75, 50}, purple}, {{66, 45}, purple}}},
        CapCase{"round anchor", EndCapFlag, PlusData{0x12}, {{{73, 50}, red}, {{70, 47}, red}, {{73, 47}, purple}}},
        CapCase{"diamond anchor", EndCapFlag, PlusData{0x13},
                {{{72, 50}, red}, {{70, 47}, red}, {{73, 47}, purple}, {{75, 50}, purple}}},
        CapCase{"arrow anchor", EndCapFlag, PlusData{0x14}, {{{72, 50}, red}, {{67, 47}, red}, {{67, 45}, purple}, {{75, 50}, purple}}},
        CapCase{"square anchor at the start", StartCapFlag, PlusData{0x11}, {{{27, 47}, red}, {{72, 50}, purple}}},
        // Past the end from 0 to 2 pen widths, the line stopping one pen width short.
        CapCase{"custom fill path with inset", EndCapFlag | CustomEndCapFlag, customEnd(defaultCap(1, 1, 1, square)),
                {{{76, 47}, red}, {{71, 52}, red}, {{79, 50}, purple}, {{67, 50}, purple}, {{64, 50}, red}}},
        CapCase{"custom fill path at half width", EndCapFlag | CustomEndCapFlag, customEnd(defaultCap(1, 0, 0.5f, square)),
                {{{73, 49}, red}, {{75, 50}, purple}, {{71, 47}, purple}}},
        // A bar across the line one pen width past its end, stroked at the pen's width.
        CapCase{"custom line path", EndCapFlag | CustomEndCapFlag, customEnd(defaultCap(2, 0, 1, crossbar)),
                {{{74, 47}, red}, {{74, 52}, red}, {{71, 50}, purple}, {{77, 50}, purple}}},
        // Base 3 pen widths back from the tip, 6 across: (58, 38) - (70, 50) - (58, 62); a filled
        // one pulls the line back to its base, so the line's corners do not show at the tip.
        CapCase{"filled arrow", EndCapFlag | CustomEndCapFlag, customEnd(arrowCap(6, 3, true)),
                {{{66, 47}, red}, {{62, 46}, red}, {{66, 52}, red}, {{69, 48}, purple}, {{71, 50}, purple}, {{56, 47}, purple}}},
        CapCase{"open arrow", EndCapFlag | CustomEndCapFlag, customEnd(arrowCap(6, 3, false)),
                {{{66, 45}, red}, {{66, 54}, red}, {{62, 46}, purple}, {{56, 47}, purple}}},
        // A cap that cannot be read leaves the line ending flat and the pen usable.
        CapCase{"custom cap of an unknown type", EndCapFlag | CustomEndCapFlag,
                customEnd(PlusData{plus::graphicsVersion, 7, 0, 0}), {{{72, 50}, purple}, {{69, 50}, red}}},
        CapCase{"custom fill path too short", EndCapFlag | CustomEndCapFlag,
                customEnd(PlusData{plus::graphicsVersion, 0, 1, 0}.f({0}).u32({0, 0, 0}).f({10, 1, 0, 0, 0, 0}).u32({400})),
                {{{72, 50}, purple}}},
        CapCase{"custom fill path reaching too far", EndCapFlag | CustomEndCapFlag,
                customEnd(defaultCap(1, 0, 1, plus::path({{-1, 0}, {1, 0}, {0, 1e6f}}, {0, 1, 0x81}))),
                {{{72, 50}, purple}}},
        CapCase{"custom cap of infinite width scale", EndCapFlag | CustomEndCapFlag,
                customEnd(defaultCap(1, 0, std::numeric_limits<float>::infinity(), square)), {{{72, 50}, purple}}}),
    [](const testing::TestParamInfo<CapCase>& info) {
        std::string name;
        for (char ch : info.param.name)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(EmfPlusCapsClosed, AClosedFigureHasNoEndsToCap)
{
    EmfPlusBuilder emf;
    emf.object(1, PenObject, plus::pen(4, red, StartCapFlag | EndCapFlag, PlusData{0x11, 0x11}));
    emf.record(DrawRects, 1, PlusData{1}.f({20, 20, 60, 60}));
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(purple);
    const auto bytes = emf.bytes();
    playMetafile(bytes, readMetafileHeader(bytes), image, image.rect());
    EXPECT_EQ(image.pixel(20, 50), red);
    EXPECT_EQ(image.pixel(17, 17), purple);
    EXPECT_EQ(image.pixel(24, 24), purple);
}

} // namespace

// Dashes end as the pen's dash cap says, whatever caps the line's two ends have: a dashed line
// with round ends keeps its gaps unless its dashes are round too.
TEST(EmfPlusCapsDashes, DashesEndWithTheDashCap)
{
    struct Case {
        const char* name;
        std::uint32_t flags;
        PlusData optional;
        QRgb gap;
    };
    // Round line caps (2) at both ends, dashes of 3 pen widths and gaps of 1.
    const Case cases[] = {
        {"flat dashes", StartCapFlag | EndCapFlag | 0x20, PlusData{2, 2, 1}, purple},
        {"round dashes", StartCapFlag | EndCapFlag | 0x20 | 0x40, PlusData{2, 2, 1, 2}, red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = redLine(c.flags, c.optional);
        EXPECT_EQ(image.pixel(36, 50), red) << "inside the first dash";
        EXPECT_EQ(image.pixel(44, 50), c.gap) << "the first gap, 42 to 46";
    }
}
