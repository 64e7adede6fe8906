/*
 * Plays hand-built EMF+ and dual metafiles into a 100 by 100 image and checks chosen pixels
 * against what each record should draw. Every test builds records with EmfPlusBuilder and
 * PlusData, turns them into bytes, and hands them to play, which starts from a purple canvas, so
 * any pixel still purple was not drawn. The tests cover how the player chooses between EMF+ and
 * GDI drawing, each record family, images and text, and antialiasing. They also cover malformed
 * input that must draw nothing while playback carries on, objects split across records, and the
 * limits on dashes and drawing cost.
 */
#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/EmfPlusBuilder.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

// Background colour of every played image; a pixel still reading this value was left untouched.
constexpr QRgb purple = 0xFF800080;
// Record colours as 32-bit ARGB values, the form EMF+ records carry them in.
constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint32_t blue = 0xFF0000FF;
constexpr std::uint32_t green = 0xFF00FF00;

// EMF+ record type ids passed to EmfPlusBuilder::record.
enum : std::uint16_t {
    Object = 0x4008, Clear = 0x4009, FillRects = 0x400A, DrawRects = 0x400B, FillPolygon = 0x400C,
    DrawLines = 0x400D, FillEllipse = 0x400E, FillPie = 0x4010, DrawArc = 0x4012, FillRegion = 0x4013,
    FillPath = 0x4014, DrawPath = 0x4015, FillClosedCurve = 0x4016, DrawCurve = 0x4018, DrawBeziers = 0x4019,
    GetDC = 0x4004, SetAntiAlias = 0x401E, SetCompositingMode = 0x4023, Save = 0x4025, Restore = 0x4026,
    BeginContainer = 0x4027, EndContainer = 0x4029, SetWorld = 0x402A, ResetWorld = 0x402B, MultiplyWorld = 0x402C,
    TranslateWorld = 0x402D, ScaleWorld = 0x402E, RotateWorld = 0x402F, SetPage = 0x4030, ResetClip = 0x4031,
    SetClipRect = 0x4032, SetClipPath = 0x4033, SetClipRegion = 0x4034, OffsetClip = 0x4035,
};
// Object kinds: an Object record puts the kind in the high byte of its flags and the object id in
// the low byte, as in BrushObject << 8 | 1 below.
enum : std::uint16_t { BrushObject = 1, PenObject = 2, PathObject = 3, RegionObject = 4 };
// Record flag bits. ColorFlag makes the brush field an ARGB colour, Compressed selects 16-bit
// integer coordinates, Relative selects relative points, and Append applies a world change after
// the current transform instead of before it.
enum : std::uint16_t { ColorFlag = 0x8000, Compressed = 0x4000, Relative = 0x0800, Append = 0x2000 };

// GDI records.
enum : std::uint32_t { GdiRectangle = 43, GdiSelectObject = 37, GdiCreateBrush = 39 };

// Plays the bytes onto the whole image, with the header read from the same bytes. choice lets a
// test force EMF+ drawing of a dual file instead of the automatic pick.
QImage play(const std::vector<std::uint8_t>& bytes, EmfPlusChoice choice = EmfPlusChoice::Auto)
{
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(purple);
    playMetafile(bytes, readMetafileHeader(bytes), image, image.rect(), {.choice = choice});
    return image;
}

// A rectangle filled with a colour given in the record.
EmfPlusBuilder& fillRect(EmfPlusBuilder& emf, std::uint32_t argb, float x, float y, float w, float h)
{
    // One rectangle (count 1) whose brush field holds argb, because ColorFlag is set.
    return emf.record(FillRects, ColorFlag, PlusData{argb, 1}.f({x, y, w, h}));
}

// The GDI drawing of a dual file: a blue rectangle over the whole picture.
EmfPlusBuilder& gdiBlueRectangle(EmfPlusBuilder& emf)
{
    // GDI colour values are 0x00BBGGRR, so 0xFF0000 is pure blue. The rectangle spans the whole
    // 100 by 100 picture and hides anything EMF+ records drew beneath it.
    return emf.gdi(GdiCreateBrush, {1, 0, 0xFF0000, 0})
        .gdi(GdiSelectObject, {1})
        .gdi(GdiRectangle, {0, 0, 100, 100});
}

// One pixel-test case: a name for SCOPED_TRACE, a function that adds records to a fresh builder,
// and pixels with their expected colours.
struct PixelCase {
    const char* name;
    std::function<void(EmfPlusBuilder&)> records;
    std::vector<std::pair<QPoint, QRgb>> expected;
};

void expectPixels(const QImage& image, const std::vector<std::pair<QPoint, QRgb>>& expected)
{
    // Checks each listed pixel and reports its coordinates with both values in hex, since colour
    // mismatches are hard to read in decimal.
    for (const auto& [point, color] : expected)
        EXPECT_EQ(image.pixel(point), color) << "at " << point.x() << ", " << point.y() << ": got " << std::hex
                                             << image.pixel(point) << " wanted " << color;
}

} // namespace

// A file without GDI drawing is drawn from its EMF+ records. The red fill covers 10..40, so (20,
// 20) is red and (60, 60) keeps the background.
TEST(EmfPlusPlayer, DrawsFilesWithoutGdiDrawingFromTheirPlusRecords)
{
    EmfPlusBuilder plusOnly;
    fillRect(plusOnly, red, 10, 10, 30, 30);
    const QImage image = play(plusOnly.bytes());
    EXPECT_EQ(image.pixel(20, 20), 0xFFFF0000);
    EXPECT_EQ(image.pixel(60, 60), purple);
}

TEST(EmfPlusPlayer, DualFilesDrawTheirGdiRecordsAsBefore)
{
    // The dual file carries both a red EMF+ fill and a blue GDI rectangle, while the GDI-only file
    // holds the same GDI records alone. Equal images therefore show that automatic mode ignored
    // the EMF+ records.
    EmfPlusBuilder dual(100, 100, EmfPlusBuilder::Kind::Dual);
    fillRect(dual, red, 10, 10, 30, 30);
    gdiBlueRectangle(dual);
    EmfPlusBuilder gdiOnly(100, 100, EmfPlusBuilder::Kind::Dual);
    gdiBlueRectangle(gdiOnly);
    const auto dualBytes = dual.bytes();

    const QImage asDual = play(dualBytes);
    EXPECT_EQ(asDual, play(gdiOnly.bytes()));
    // Blue at (20, 20) shows the GDI rectangle drawn where the red EMF+ fill would otherwise be.
    EXPECT_EQ(asDual.pixel(20, 20), 0xFF0000FF);

    // Drawn from the EMF+ records only when asked, for comparisons.
    const QImage preferred = play(dualBytes, EmfPlusChoice::Prefer);
    // With Prefer the red fill shows, and the rest stays purple because the GDI rectangle is not
    // drawn.
    EXPECT_EQ(preferred.pixel(20, 20), 0xFFFF0000);
    EXPECT_EQ(preferred.pixel(60, 60), purple);
}

TEST(EmfPlusPlayer, TheHeaderFlagAndBlitsThatDrawNothingChooseTheDrawing)
{
    // Each case fixes the header kind and the GDI records, the drawing chooseEmfDrawing should
    // pick, and the colour expected at (60, 60).
    struct Case {
        const char* name;
        EmfPlusBuilder::Kind kind;
        std::function<void(EmfPlusBuilder&)> gdi;
        EmfDrawing expected;
        QRgb outside; // a pixel the EMF+ drawing leaves purple
    };
    const auto rectangle = [](EmfPlusBuilder& e) { gdiBlueRectangle(e); };
    // A BitBlt over the whole picture without a bitmap, with a raster operation of its own.
    const auto bitBlt = [](std::uint32_t rop) {
        return [rop](EmfPlusBuilder& e) {
            // Only rop differs between the two blit cases, so the choice of drawing rests on the
            // raster operation alone.
            e.gdi(76, {0, 0, 99, 99, 0, 0, 100, 100, rop, 0, 0, f32(1), 0, 0, f32(1), 0, 0, 0, 0, 0, 0, 0, 0});
        };
    };
    // A blit that keeps the destination draws nothing, so a dual file holding only that falls back
    // to EMF+ drawing. A blit that whitens counts as GDI drawing and paints (60, 60) white.
    const Case cases[] = {
        // GDI records in a file that says it is EMF+ only stand beside its drawing.
        {"EMF+ only, a GDI rectangle", EmfPlusBuilder::Kind::PlusOnly, rectangle, EmfDrawing::EmfPlus, purple},
        {"dual, a GDI rectangle", EmfPlusBuilder::Kind::Dual, rectangle, EmfDrawing::Gdi, 0xFF0000FF},
        {"dual, a blit that keeps the destination", EmfPlusBuilder::Kind::Dual, bitBlt(0x00AA0029),
         EmfDrawing::EmfPlus, purple},
        {"dual, a blit that whitens", EmfPlusBuilder::Kind::Dual, bitBlt(0x00FF0062), EmfDrawing::Gdi, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfPlusBuilder emf(100, 100, c.kind);
        fillRect(emf, red, 10, 10, 30, 30);
        c.gdi(emf);
        const auto bytes = emf.bytes();
        // Both the chooser and real playback are checked, so the pick and what ends up drawn
        // cannot disagree.
        EXPECT_EQ(chooseEmfDrawing(bytes), c.expected);
        EXPECT_EQ(play(bytes).pixel(60, 60), c.outside);
    }
}

TEST(EmfPlusPlayer, GetDcRegionsDrawWithTheGdiPlayerInTheirPlace)
{
    EmfPlusBuilder emf;
    // GetDC sits between the full red fill and the GDI rectangle, so the GDI records after it are
    // played by the GDI player within EMF+ playback. The green fill that follows is drawn on top
    // of them.
    fillRect(emf, red, 0, 0, 100, 100).record(GetDC);
    gdiBlueRectangle(emf);
    fillRect(emf, green, 0, 0, 50, 50);
    const auto bytes = emf.bytes();
    // GDI records inside a GetDC region do not make the file count as GDI drawing.
    EXPECT_EQ(chooseEmfDrawing(bytes), EmfDrawing::EmfPlus);
    const QImage image = play(bytes);
    EXPECT_EQ(image.pixel(25, 25), 0xFF00FF00); // drawn after the GDI rectangle
    EXPECT_EQ(image.pixel(75, 75), 0xFF0000FF); // the GDI rectangle over the red fill
}

TEST(EmfPlusPlayer, RecordFamiliesDrawWhereTheyShould)
{
    // Stores a solid brush under id, so later records can name it instead of carrying a colour.
    const auto solidBrush = [](EmfPlusBuilder& e, std::uint8_t id, std::uint32_t argb) {
        e.object(id, BrushObject, plus::solidBrush(argb));
    };
    const std::vector<PixelCase> cases = {
        {"fill rects with a brush object",
         [&](EmfPlusBuilder& e) {
             // Without ColorFlag the first field is brush id 3, and count 2 gives two 10 by 10
             // rectangles, at the origin and at (50, 50); (30, 30) lies between them.
             solidBrush(e, 3, blue);
             e.record(FillRects, 0, PlusData{3, 2}.f({0, 0, 10, 10, 50, 50, 10, 10}));
         },
         {{{5, 5}, 0xFF0000FF}, {{55, 55}, 0xFF0000FF}, {{30, 30}, purple}}},
        {"compressed rects",
         [](EmfPlusBuilder& e) { e.record(FillRects, ColorFlag | Compressed, PlusData{red, 1}.u16({20, 20, 10, 10})); },
         {{{25, 25}, 0xFFFF0000}, {{35, 35}, purple}}},
        {"a polygon of floats",
         [](EmfPlusBuilder& e) { e.record(FillPolygon, ColorFlag, PlusData{red, 3}.f({0, 0, 80, 0, 0, 80})); },
         {{{10, 10}, 0xFFFF0000}, {{70, 70}, purple}}},
        {"a polygon of relative points",
         [](EmfPlusBuilder& e) {
             // (10, 10), then +60 across, then -60 / +60: 7-bit deltas; 60 = 0x3C, -60 = 0x44.
             e.record(FillPolygon, ColorFlag | Relative, PlusData{red, 3}.u8({10, 10, 0x3C, 0, 0x44, 0x3C}).align());
         },
         {{{20, 15}, 0xFFFF0000}, {{60, 60}, purple}}},
        {"a relative point of 15 bits",
         [](EmfPlusBuilder& e) {
             // (0, 0), (+200, 0) in two bytes, then back to (0, +100): -200 as 0xFF38.
             e.record(FillPolygon, ColorFlag | Relative,
                      PlusData{red, 3}.u8({0, 0, 0x80, 0xC8, 0, 0xFF, 0x38, 0x80, 0x64}).align());
         },
         {{{10, 10}, 0xFFFF0000}, {{90, 80}, purple}}},
        {"lines with a wide pen",
         [](EmfPlusBuilder& e) {
             // A pen 10 wide along y = 50 spans rows 45 to 55. (5, 50) lies before the start at x
             // = 10, so the line ends are not extended that far.
             e.object(1, PenObject, plus::pen(10, red));
             e.record(DrawLines, 1, PlusData{2}.f({10, 50, 90, 50}));
         },
         {{{50, 47}, 0xFFFF0000}, {{50, 53}, 0xFFFF0000}, {{50, 40}, purple}, {{5, 50}, purple}}},
        {"closed lines",
         [](EmfPlusBuilder& e) {
             e.object(1, PenObject, plus::pen(2, red));
             // The 0x2000 bit closes the lines, adding the diagonal from (90, 90) back to (10,
             // 10). (50, 50) lies on that closing edge and (30, 60) below it.
             e.record(DrawLines, 1 | 0x2000, PlusData{3}.f({10, 10, 90, 10, 90, 90}));
         },
         {{{50, 50}, 0xFFFF0000}, {{30, 60}, purple}}},
        {"rectangle outlines",
         [](EmfPlusBuilder& e) {
             e.object(2, PenObject, plus::pen(4, blue));
             // A 4-wide outline of 20..80 paints the vertical edges at x = 20 and x = 80, while
             // the inside stays purple.
             e.record(DrawRects, 2, PlusData{1}.f({20, 20, 60, 60}));
         },
         {{{20, 50}, 0xFF0000FF}, {{80, 50}, 0xFF0000FF}, {{50, 50}, purple}}},
        {"an ellipse",
         [](EmfPlusBuilder& e) { e.record(FillEllipse, ColorFlag, PlusData{red}.f({0, 0, 100, 100})); },
         {{{50, 50}, 0xFFFF0000}, {{3, 3}, purple}}},
        {"a pie turning clockwise from the x axis",
         [](EmfPlusBuilder& e) { e.record(FillPie, ColorFlag, PlusData{red}.f({0, 90, 0, 0, 100, 100})); },
         {{{70, 70}, 0xFFFF0000}, {{30, 70}, purple}, {{70, 30}, purple}}},
        {"an arc",
         [](EmfPlusBuilder& e) {
             e.object(1, PenObject, plus::pen(4, red));
             // Start angle 180 with a sweep of 90 over the 10..90 square runs from the left edge
             // across the top. Points on those edges are red; the right and bottom edges stay
             // purple.
             e.record(DrawArc, 1, PlusData{}.f({180, 90, 10, 10, 80, 80}));
         },
         {{{11, 45}, 0xFFFF0000}, {{45, 11}, 0xFFFF0000}, {{89, 50}, purple}, {{50, 89}, purple}}},
        {"a path object, filled and outlined",
         [](EmfPlusBuilder& e) {
             // A closed square path stored as id 5. It is filled red by colour, then outlined with
             // the 6-wide pen 1; the outline comes after the fill, so the left edge at x = 10
             // reads blue.
             e.object(5, PathObject, plus::path({{10, 10}, {60, 10}, {60, 60}, {10, 60}}, {0, 1, 1, 0x81}));
             e.object(1, PenObject, plus::pen(6, blue));
             // The low byte of the flags is the path id. For FillPath, ColorFlag makes the data
             // the fill colour; DrawPath's data is the pen id.
             e.record(FillPath, 5 | ColorFlag, PlusData{red});
             e.record(DrawPath, 5, PlusData{1});
         },
         {{{35, 35}, 0xFFFF0000}, {{10, 35}, 0xFF0000FF}, {{80, 80}, purple}}},
        {"a region",
         [](EmfPlusBuilder& e) {
             // A region of the rectangle 50..100 by 0..50, the top-right quarter.
             e.object(6, RegionObject, plus::rectRegion(50, 0, 50, 50));
             e.record(FillRegion, 6 | ColorFlag, PlusData{red});
         },
         {{{75, 25}, 0xFFFF0000}, {{25, 25}, purple}, {{75, 75}, purple}}},
        {"a closed curve",
         [](EmfPlusBuilder& e) {
             // Tension 0.5, then four points forming a diamond around (50, 50). The closed curve
             // through them fills the centre but not the corner.
             e.record(FillClosedCurve, ColorFlag, PlusData{red}.f({0.5f}).u32({4}).f({50, 10, 90, 50, 50, 90, 10, 50}));
         },
         {{{50, 50}, 0xFFFF0000}, {{5, 5}, purple}}},
        {"a curve through its points",
         [](EmfPlusBuilder& e) {
             e.object(1, PenObject, plus::pen(4, red));
             // Three points on y = 50, so the curve through them is a horizontal stroke; (50, 30)
             // lies well off it.
             e.record(DrawCurve, 1, PlusData{}.f({0.5f}).u32({0, 2, 3}).f({10, 50, 50, 50, 90, 50}));
         },
         {{{30, 50}, 0xFFFF0000}, {{70, 50}, 0xFFFF0000}, {{50, 30}, purple}}},
        {"Bézier curves",
         [](EmfPlusBuilder& e) {
             e.object(1, PenObject, plus::pen(4, red));
             // One cubic Bézier whose four points all lie on y = 50, so it draws as a straight
             // 4-wide stroke.
             e.record(DrawBeziers, 1, PlusData{4}.f({10, 50, 30, 50, 70, 50, 90, 50}));
         },
         {{{50, 50}, 0xFFFF0000}, {{50, 40}, purple}}},
        {"a horizontal hatch",
         [](EmfPlusBuilder& e) {
             // Hatch style 0 with red foreground and blue background over the whole picture. The
             // expected pixels put foreground on rows 0 and 8 and background at row 3.
             e.object(3, BrushObject, plus::hatchBrush(0, red, blue));
             e.record(FillRects, 3, PlusData{3, 1}.f({0, 0, 100, 100}));
         },
         {{{5, 0}, 0xFFFF0000}, {{5, 8}, 0xFFFF0000}, {{5, 3}, 0xFF0000FF}}},
        {"clear, then a fill",
         [](EmfPlusBuilder& e) {
             // Clear paints the whole picture blue, replacing the background, and a later fill
             // still draws on top.
             e.record(Clear, 0, PlusData{blue});
             fillRect(e, red, 0, 0, 10, 10);
         },
         {{{5, 5}, 0xFFFF0000}, {{50, 50}, 0xFF0000FF}}},
        {"source copy writes the colour as it is",
         [](EmfPlusBuilder& e) {
             // Mode 1 selects source copy, so the half-transparent red replaces the purple instead
             // of blending with it. The image is premultiplied, and pixel reads the stored value,
             // so 0x80 alpha over 0xFF red stores 0x80800000.
             e.record(SetCompositingMode, 1);
             fillRect(e, 0x80FF0000, 0, 0, 50, 100);
         },
         {{{25, 50}, 0x80800000}, {{75, 50}, purple}}},
        {"a singular transform is refused",
         [](EmfPlusBuilder& e) {
             // The first SetWorld translates by (50, 50). The zero matrix and the zero scale are
             // singular and must be ignored, so the 0..10 fill lands at 50..60 and (5, 5) stays
             // purple.
             e.record(SetWorld, 0, PlusData{}.f({1, 0, 0, 1, 50, 50}));
             e.record(SetWorld, 0, PlusData{}.f({0, 0, 0, 0, 0, 0}));
             e.record(ScaleWorld, 0, PlusData{}.f({0, 0}));
             fillRect(e, red, 0, 0, 10, 10);
         },
         {{{55, 55}, 0xFFFF0000}, {{5, 5}, purple}}},
        {"translate, then scale prepended",
         [](EmfPlusBuilder& e) {
             // Without Append the scale applies before the translation. The 0..10 square becomes
             // 0..20, then moves to x 50..70, so (65, 15) is red while (45, 5) and (75, 25) are
             // outside.
             e.record(TranslateWorld, 0, PlusData{}.f({50, 0}));
             e.record(ScaleWorld, 0, PlusData{}.f({2, 2}));
             fillRect(e, red, 0, 0, 10, 10);
         },
         {{{65, 15}, 0xFFFF0000}, {{45, 5}, purple}, {{75, 25}, purple}}},
        {"scale, then translate appended",
         [](EmfPlusBuilder& e) {
             // With Append the translation comes after the scale, giving the same 50..70 by 0..20
             // square as the prepended case above.
             e.record(ScaleWorld, 0, PlusData{}.f({2, 2}));
             e.record(TranslateWorld, Append, PlusData{}.f({50, 0}));
             fillRect(e, red, 0, 0, 10, 10);
         },
         {{{65, 15}, 0xFFFF0000}, {{45, 5}, purple}}},
        {"a rotation about the origin",
         [](EmfPlusBuilder& e) {
             // The rotation is prepended, so the 40 by 10 strip turns 90 degrees about the
             // translated origin (50, 50) and stands upright there. (45, 70) falls inside, and
             // (70, 55), where the unrotated strip would lie, stays purple.
             e.record(TranslateWorld, 0, PlusData{}.f({50, 50}));
             e.record(RotateWorld, 0, PlusData{}.f({90}));
             fillRect(e, red, 0, 0, 40, 10);
         },
         {{{45, 70}, 0xFFFF0000}, {{70, 55}, purple}}},
        {"set, multiply and reset",
         [](EmfPlusBuilder& e) {
             // A translation by 80, multiplied by one of -70, nets a shift of 10, so the red
             // square covers 10..20. ResetWorld then returns to identity, so the blue 5 by 5
             // square lands at the origin.
             e.record(SetWorld, 0, PlusData{}.f({1, 0, 0, 1, 80, 80}));
             e.record(MultiplyWorld, 0, PlusData{}.f({1, 0, 0, 1, -70, -70}));
             fillRect(e, red, 0, 0, 10, 10);
             e.record(ResetWorld);
             fillRect(e, blue, 0, 0, 5, 5);
         },
         {{{15, 15}, 0xFFFF0000}, {{2, 2}, 0xFF0000FF}, {{85, 85}, purple}}},
        {"page units of millimetres at 96 dpi",
         [](EmfPlusBuilder& e) {
             // Unit 6 is millimetres, with scale 1. 10 mm is 10 / 25.4 * 96 = 37.8 pixels, so (36,
             // 36) is inside and x = 39 is outside.
             e.record(SetPage, 6, PlusData{}.f({1}));
             fillRect(e, red, 0, 0, 10, 10); // 37.8 pixels
         },
         {{{36, 36}, 0xFFFF0000}, {{39, 20}, purple}}},
        {"page units of points with a scale",
         [](EmfPlusBuilder& e) {
             // Unit 3 is points, with page scale 2. 15 points are 15 * 96 / 72 = 20 pixels,
             // doubled to 40, so (38, 38) is red and x = 42 is purple.
             e.record(SetPage, 3, PlusData{}.f({2}));
             fillRect(e, red, 0, 0, 15, 15); // 15 points = 20 pixels, twice
         },
         {{{38, 38}, 0xFFFF0000}, {{42, 10}, purple}}},
        {"save and restore",
         [](EmfPlusBuilder& e) {
             // Restore with the same state id 7 undoes both the translation and the clip, so the
             // 0..30 fill draws unclipped at the origin. If either survived, the fill would shift
             // to 50..60 or be clipped to 10 by 10.
             e.record(Save, 0, PlusData{7});
             e.record(TranslateWorld, 0, PlusData{}.f({50, 50}));
             e.record(SetClipRect, 0, PlusData{}.f({0, 0, 10, 10}));
             e.record(Restore, 0, PlusData{7});
             fillRect(e, red, 0, 0, 30, 30);
         },
         {{{25, 25}, 0xFFFF0000}, {{55, 55}, purple}}},
        {"a container maps its source onto its destination",
         [](EmfPlusBuilder& e) {
             // 0..10 of the container onto 50..100 of the page, in pixels.
             e.record(BeginContainer, 0x0200, PlusData{}.f({50, 50, 50, 50, 0, 0, 10, 10}).u32({3}));
             // Inside the container one unit maps to five pixels (10 source units onto 50). The 5
             // by 5 fill covers 50..75: (70, 70) is red, (80, 80) is purple.
             fillRect(e, red, 0, 0, 5, 5);
             // EndContainer with the id given to BeginContainer restores the previous mapping, so
             // the blue square draws at 0..10 again.
             e.record(EndContainer, 0, PlusData{3});
             fillRect(e, blue, 0, 0, 10, 10);
         },
         {{{70, 70}, 0xFFFF0000}, {{80, 80}, purple}, {{5, 5}, 0xFF0000FF}}},
        {"clip rects: replace, then exclude",
         [](EmfPlusBuilder& e) {
             // The first clip replaces. Combine mode 4 << 8 then excludes the 0..25 square,
             // leaving an L shape inside 0..50: (40, 40) is drawn, (10, 10) and (60, 60) are not.
             e.record(SetClipRect, 0, PlusData{}.f({0, 0, 50, 50}));
             e.record(SetClipRect, 4 << 8, PlusData{}.f({0, 0, 25, 25}));
             fillRect(e, red, 0, 0, 100, 100);
         },
         {{{40, 40}, 0xFFFF0000}, {{10, 10}, purple}, {{60, 60}, purple}}},
        {"clip union, then reset",
         [](EmfPlusBuilder& e) {
             // Combine mode 2 << 8 unites two corner squares. After ResetClip, the blue fill in
             // the middle draws unclipped.
             e.record(SetClipRect, 0, PlusData{}.f({0, 0, 20, 20}));
             e.record(SetClipRect, 2 << 8, PlusData{}.f({80, 80, 20, 20}));
             fillRect(e, red, 0, 0, 100, 100);
             e.record(ResetClip);
             fillRect(e, blue, 40, 40, 10, 10);
         },
         {{{10, 10}, 0xFFFF0000}, {{90, 90}, 0xFFFF0000}, {{50, 20}, purple}, {{45, 45}, 0xFF0000FF}}},
        {"a clip path, offset",
         [](EmfPlusBuilder& e) {
             // A 20 by 20 square path is set as the clip, then offset by (50, 50). Only 50..70 on
             // both axes receives the full red fill.
             e.object(5, PathObject, plus::path({{0, 0}, {20, 0}, {20, 20}, {0, 20}}, {0, 1, 1, 0x81}));
             e.record(SetClipPath, 5, PlusData{});
             e.record(OffsetClip, 0, PlusData{}.f({50, 50}));
             fillRect(e, red, 0, 0, 100, 100);
         },
         {{{60, 60}, 0xFFFF0000}, {{10, 10}, purple}}},
        {"a clip region of an exclusion",
         [](EmfPlusBuilder& e) {
             // Everything but the left half: Exclude(Infinite, Rect).
             e.object(6, RegionObject, PlusData{plus::graphicsVersion, 2, 4, 0x10000003, 0x10000000}.f({0, 0, 50, 100}));
             // Clipping to that region lets the full fill show only on the right half.
             e.record(SetClipRegion, 6, PlusData{});
             fillRect(e, red, 0, 0, 100, 100);
         },
         {{{75, 50}, 0xFFFF0000}, {{25, 50}, purple}}},
    };
    // Each case starts from a fresh builder, so objects, transforms and clips cannot leak between
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfPlusBuilder emf;
        c.records(emf);
        expectPixels(play(emf.bytes()), c.expected);
    }
}

TEST(EmfPlusPlayer, ImagesAndTexturesDrawTheirPixels)
{
    // Record type ids and the image object kind used only in this test.
    constexpr std::uint16_t ImageObject = 5, DrawImage = 0x401A, DrawImagePoints = 0x401B, SetInterpolation = 0x4021;
    // A 2 by 2 bitmap: red and green in the top row, blue and white below, going by the pixels the
    // cases expect.
    const auto quarters = plus::bitmap(2, 2, {red, green, blue, 0xFFFFFFFF});
    const std::vector<PixelCase> cases = {
        {"an image onto a rectangle, by the nearest pixel",
         [&](EmfPlusBuilder& e) {
             e.object(1, ImageObject, quarters);
             // Interpolation 5 picks nearest-pixel sampling, so each source pixel becomes a solid
             // 50 by 50 quarter with no blending at the seams.
             e.record(SetInterpolation, 5);
             // The source is the whole 2 by 2 image and the destination the whole picture.
             e.record(DrawImage, 1, PlusData{0xFFFFFFFF, 2}.f({0, 0, 2, 2, 0, 0, 100, 100}));
         },
         {{{25, 25}, 0xFFFF0000}, {{75, 25}, 0xFF00FF00}, {{25, 75}, 0xFF0000FF}, {{75, 75}, 0xFFFFFFFF}}},
        {"an image onto a parallelogram turned over",
         [&](EmfPlusBuilder& e) {
             e.object(1, ImageObject, quarters);
             e.record(SetInterpolation, 5);
             // The destination points (100, 0), (0, 0) and (100, 100) put the image's top-left at
             // the top-right corner, mirroring it left to right. Green now shows at (25, 25) and
             // red at (75, 25).
             e.record(DrawImagePoints, 1, PlusData{0xFFFFFFFF, 2}.f({0, 0, 2, 2}).u32({3}).f({100, 0, 0, 0, 100, 100}));
         },
         {{{25, 25}, 0xFF00FF00}, {{75, 25}, 0xFFFF0000}}},
        {"part of an image",
         [&](EmfPlusBuilder& e) {
             e.object(1, ImageObject, quarters);
             e.record(SetInterpolation, 5);
             // Source (1, 1, 1, 1) is the white bottom-right pixel. With Compressed the
             // destination is given as 16-bit integers, 0..50, so the rest stays purple.
             e.record(DrawImage, 1 | Compressed, PlusData{0xFFFFFFFF, 2}.f({1, 1, 1, 1}).u16({0, 0, 50, 50}));
         },
         {{{25, 25}, 0xFFFFFFFF}, {{75, 75}, purple}}},
        {"a placeable metafile's source in its own units",
         [&](EmfPlusBuilder& e) {
             // 200 units at 192 to the inch: 100 pixels, all red, whose source is given as
             // the metafile's 200 x 200 units.
             WmfBuilder wmf(200, 200, 192);
             wmf.add(0x02FC, {0, 0x00FF, 0, 0}).add(0x012D, {0}).add(0x02FA, {5, 0, 0, 0, 0}).add(0x012D, {1});
             wmf.add(0x041B, {200, 200, 0, 0});
             const auto file = wmf.bytes();
             // The image object holds the whole metafile's bytes after their length, so the player
             // draws it as a nested metafile.
             e.object(1, ImageObject, PlusData{plus::graphicsVersion, 2, 2, std::uint32_t(file.size())}.bytes(file));
             // Red at both (25, 25) and (75, 75) shows the source is read in metafile units. Read
             // as pixels, 200 would be twice the 100-pixel drawing and shrink it into the top-left
             // quarter.
             e.record(DrawImage, 1, PlusData{0xFFFFFFFF, 2}.f({0, 0, 200, 200, 0, 0, 100, 100}));
         },
         {{{25, 25}, 0xFFFF0000}, {{75, 75}, 0xFFFF0000}}},
        {"a texture brush tiles its image",
         [&](EmfPlusBuilder& e) {
             // A texture brush over the 2 by 2 bitmap tiles it from the origin, repeating every
             // two pixels: (2, 2) matches (0, 0), and (3, 3) is white.
             e.object(3, BrushObject, PlusData{plus::graphicsVersion, 2, 0, 0}.bytes(quarters));
             e.record(FillRects, 0, PlusData{3, 1}.f({0, 0, 100, 100}));
         },
         {{{0, 0}, 0xFFFF0000}, {{1, 0}, 0xFF00FF00}, {{2, 2}, 0xFFFF0000}, {{3, 3}, 0xFFFFFFFF}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfPlusBuilder emf;
        c.records(emf);
        expectPixels(play(emf.bytes()), c.expected);
    }
}

TEST(EmfPlusPlayer, TextDrawsInsideItsLayout)
{
    constexpr std::uint16_t FontObject = 6, DrawString = 0x401C, DrawDriverString = 0x4036;
    // Counts the pixels in area that differ from the background; the bounds of area are inclusive.
    auto inked = [](const QImage& image, const QRect& area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += image.pixel(x, y) != purple;
        return count;
    };
    EmfPlusBuilder text;
    // Font id 2, size 30; the DrawString flags below name it in their low byte, alongside
    // ColorFlag.
    text.object(2, FontObject, plus::font(30, 2, u"DejaVu Sans"));
    // "HH" in black, laid out from (10, 10).
    text.record(DrawString, ColorFlag | 2, PlusData{0xFF000000, 0xFFFFFFFF, 2}.f({10, 10, 80, 40}).u16({'H', 'H'}));
    const QImage drawn = play(text.bytes());
    // Ink inside the layout rectangle and none in the rows above or below it show the text stays
    // within its 80 by 40 box.
    EXPECT_GT(inked(drawn, QRect(10, 10, 80, 40)), 50);
    EXPECT_EQ(inked(drawn, QRect(0, 0, 100, 9)) + inked(drawn, QRect(0, 51, 100, 49)), 0);

    EmfPlusBuilder glyphs;
    glyphs.object(2, FontObject, plus::font(30, 2, u"DejaVu Sans"));
    // Characters (looked up in the font), each at its own baseline point.
    glyphs.record(DrawDriverString, ColorFlag | 2, PlusData{0xFF000000, 1, 0, 2}.u16({'H', 'H'}).f({10, 90, 60, 90}));
    const QImage placed = play(glyphs.bytes());
    // Each glyph stands on its own baseline at y = 90, so ink appears just above it near x = 10
    // and x = 60, and none in the top 55 rows.
    EXPECT_GT(inked(placed, QRect(10, 60, 20, 30)), 20);
    EXPECT_GT(inked(placed, QRect(60, 60, 20, 30)), 20);
    EXPECT_EQ(inked(placed, QRect(0, 0, 100, 55)), 0);
}

TEST(EmfPlusPlayer, AntialiasingFollowsTheFile)
{
    auto diagonal = [](bool antialias) {
        EmfPlusBuilder emf;
        // 0x09 turns antialiasing on and 0x00 off, going by the lambda's parameter.
        emf.record(SetAntiAlias, antialias ? 0x09 : 0x00);
        emf.record(FillPolygon, ColorFlag, PlusData{red, 3}.f({0, 0, 100, 0, 0, 100}));
        return play(emf.bytes());
    };
    // Counts pixels that are neither background nor pure red: the blended edge pixels an
    // antialiased diagonal leaves.
    auto mixedPixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) != purple && image.pixel(x, y) != 0xFFFF0000;
        return count;
    };
    // Without antialiasing the hypotenuse leaves no blended pixels; with it, more than 50.
    EXPECT_EQ(mixedPixels(diagonal(false)), 0);
    EXPECT_GT(mixedPixels(diagonal(true)), 50);
}

TEST(EmfPlusPlayer, MalformedRecordsDrawNothingAndPlaybackGoesOn)
{
    // Each case adds one malformed record or object, and every one must leave the centre pixel
    // purple.
    const std::vector<std::pair<const char*, std::function<void(EmfPlusBuilder&)>>> cases = {
        {"a record shorter than its fixed part", [](EmfPlusBuilder& e) { e.record(FillRects, ColorFlag, PlusData{red}); }},
        {"a count past the record",
         [](EmfPlusBuilder& e) { e.record(FillRects, ColorFlag, PlusData{red, 1000}.f({0, 0, 100, 100})); }},
        {"a huge count", [](EmfPlusBuilder& e) { e.record(FillPolygon, ColorFlag, PlusData{red, 0xFFFFFFFF}.f({0, 0})); }},
        {"relative points cut short",
         [](EmfPlusBuilder& e) { e.record(FillPolygon, ColorFlag | Relative, PlusData{red, 3}.u8({0, 0, 0x80})); }},
        {"a brush id never defined", [](EmfPlusBuilder& e) { e.record(FillRects, 0, PlusData{12, 1}.f({0, 0, 100, 100})); }},
        {"a brush id past the table", [](EmfPlusBuilder& e) { e.record(FillRects, 0, PlusData{900, 1}.f({0, 0, 100, 100})); }},
        {"a pen id naming a brush",
         [](EmfPlusBuilder& e) {
             e.object(1, BrushObject, plus::solidBrush(red));
             e.record(DrawRects, 1, PlusData{1}.f({0, 0, 100, 100}));
         }},
        {"a path object cut short",
         [](EmfPlusBuilder& e) {
             // Four points are declared, but only two are given, and no point types follow.
             e.object(5, PathObject, PlusData{plus::graphicsVersion, 4, 0}.f({0, 0, 100, 0}));
             e.record(FillPath, 5 | ColorFlag, PlusData{red});
         }},
        {"a pen whose optional data runs out",
         [](EmfPlusBuilder& e) {
             // The optional data ends long before what its fields announce, so the pen cannot be
             // read and DrawRects has no pen to draw with.
             e.object(1, PenObject, PlusData{plus::graphicsVersion, 0, 0x100, 0}.f({5}).u32({1000}));
             e.record(DrawRects, 1, PlusData{1}.f({0, 0, 100, 100}));
         }},
        {"unknown records",
         [](EmfPlusBuilder& e) {
             // Three record types the player does not handle, which must be skipped.
             e.record(0x0000, 0, PlusData{1, 2, 3});
             e.record(0x8888, 0xFFFF, PlusData{1});
             e.record(0x40FF, 0, PlusData{});
         }},
        {"a size that runs past the comment",
         [](EmfPlusBuilder& e) {
             // The sizes, 4000 and 4000, claim far more bytes than the comment holds.
             e.recordSized(FillRects, ColorFlag, PlusData{red, 1}.f({0, 0, 100, 100}), 4000, 4000);
         }},
        {"a data size shorter than the object",
         [](EmfPlusBuilder& e) {
             // A data size of 4 is shorter than the brush, so no brush is stored under id 1 and
             // the fill that names it has nothing to draw with.
             e.recordSized(Object, std::uint16_t(BrushObject << 8 | 1), plus::solidBrush(red), 24, 4);
             e.record(FillRects, 0, PlusData{1, 1}.f({0, 0, 100, 100}));
         }},
        {"a continued object that never ends",
         [](EmfPlusBuilder& e) {
             // 0x8000 marks a continued object announcing 1000 bytes in total, but no further part
             // ever arrives.
             e.record(Object, std::uint16_t(0x8000 | BrushObject << 8 | 1), PlusData{1000}.bytes(plus::solidBrush(red)));
             e.record(FillRects, 0, PlusData{1, 1}.f({0, 0, 100, 100}));
         }},
        {"a continued object running past its total",
         [](EmfPlusBuilder& e) {
             // The first part brings 8 bytes and the second 12, 20 in all against a declared total
             // of 12.
             e.record(Object, std::uint16_t(0x8000 | BrushObject << 8 | 1), PlusData{12, plus::graphicsVersion, 0});
             e.record(Object, std::uint16_t(0x8000 | BrushObject << 8 | 1), PlusData{12, red, 0, 0});
             e.record(FillRects, 0, PlusData{1, 1}.f({0, 0, 100, 100}));
         }},
        {"a continued object announcing more than the file",
         [](EmfPlusBuilder& e) {
             // The announced total is larger than the whole file.
             e.record(Object, std::uint16_t(0x8000 | BrushObject << 8 | 1), PlusData{0x7FFFFFFF}.bytes(plus::solidBrush(red)));
             e.record(FillRects, 0, PlusData{1, 1}.f({0, 0, 100, 100}));
         }},
        {"a region nested past the cap",
         [](EmfPlusBuilder& e) {
             // 200 nodes, a hundred of them nested combine nodes, which takes the region past its
             // nesting cap.
             PlusData region{plus::graphicsVersion, 200};
             for (int i = 0; i < 100; ++i)
                 region.u32({1});
             region.u32({0x10000003, 0x10000003});
             e.object(6, RegionObject, region);
             e.record(FillRegion, 6 | ColorFlag, PlusData{red});
         }},
        {"text longer than its record",
         [](EmfPlusBuilder& e) {
             e.object(2, 6, plus::font(30, 2, u"DejaVu Sans"));
             // A character count of 5000, while the record holds two characters.
             e.record(0x401C, ColorFlag | 2, PlusData{red, 0xFFFFFFFF, 5000}.f({0, 0, 100, 100}).u16({'H', 'H'}));
         }},
        {"glyphs without their positions",
         [](EmfPlusBuilder& e) {
             e.object(2, 6, plus::font(30, 2, u"DejaVu Sans"));
             // Two glyphs but only one position pair.
             e.record(0x4036, ColorFlag | 2, PlusData{red, 1, 0, 2}.u16({'H', 'H'}).f({50, 50}));
         }},
        {"text squeezed a thousand to one, which Qt's glyph cache cannot draw",
         [](EmfPlusBuilder& e) {
             // A world transform squeezing one axis about a thousand times more than the other
             // (4.67 / 0.0045 ≈ 1038). ResetWorld afterwards keeps the blue check fill at its
             // normal place.
             e.record(SetWorld, 0, PlusData{}.f({4.67f, 0, 0, 0.0045f, 0, 0}));
             e.object(2, 6, plus::font(400, 2, u"Courier New"));
             e.record(0x401C, ColorFlag | 2, PlusData{red, 0xFFFFFFFF, 2}.f({0, 200, 2000, 400}).u16({'s', 'q'}));
             e.record(ResetWorld);
         }},
        {"a font id naming a brush",
         [](EmfPlusBuilder& e) {
             // Id 2 holds a brush, so DrawString naming it as its font must draw nothing.
             e.object(2, BrushObject, plus::solidBrush(red));
             e.record(0x401C, ColorFlag | 2, PlusData{red, 0xFFFFFFFF, 2}.f({0, 0, 100, 100}).u16({'H', 'H'}));
         }},
        {"an image never defined",
         [](EmfPlusBuilder& e) { e.record(0x401A, 9, PlusData{0xFFFFFFFF, 2}.f({0, 0, 2, 2, 0, 0, 100, 100})); }},
        {"an image drawn onto four points",
         [](EmfPlusBuilder& e) {
             e.object(1, 5, plus::bitmap(1, 1, {red}));
             // Four destination points, instead of the three used for a parallelogram earlier.
             e.record(0x401B, 1, PlusData{0xFFFFFFFF, 2}.f({0, 0, 1, 1}).u32({4}).f({0, 0, 100, 0, 0, 100, 100, 100}));
         }},
        {"a page scale of zero", [](EmfPlusBuilder& e) { e.record(SetPage, 2, PlusData{}.f({0})); }},
        {"restoring what was never saved", [](EmfPlusBuilder& e) { e.record(Restore, 0, PlusData{42}).record(EndContainer, 0, PlusData{43}); }},
    };
    // Each malformed case is followed by flush and a blue fill at 90..100. The centre must stay
    // purple and the corner turn blue: the bad record drew nothing and playback went on.
    for (const auto& [name, records] : cases) {
        SCOPED_TRACE(name);
        EmfPlusBuilder emf;
        records(emf);
        emf.flush();
        // Playback goes on with the next comment.
        fillRect(emf, blue, 90, 90, 10, 10);
        const QImage image = play(emf.bytes());
        EXPECT_EQ(image.pixel(50, 50), purple);
        EXPECT_EQ(image.pixel(95, 95), 0xFF0000FF);
    }
}

TEST(EmfPlusPlayer, ObjectsSplitOverRecordsAreGatheredFirst)
{
    // Splits a serialized solid brush after its first 8 bytes into a head and a tail, sent in two
    // Object records.
    const auto brush = plus::solidBrush(red).bytes();
    const std::vector<std::uint8_t> head(brush.begin(), brush.begin() + 8), tail(brush.begin() + 8, brush.end());
    // The final part is sent both with and without the continued bit; either way the gathered
    // brush must fill the picture red.
    for (bool lastMarked : {true, false}) {
        SCOPED_TRACE(lastMarked ? "every part marked as continued" : "the last part unmarked");
        EmfPlusBuilder emf;
        const std::uint16_t flags = BrushObject << 8 | 1;
        // A continued part carries the object's total size first, then its share of the bytes.
        emf.record(Object, std::uint16_t(0x8000 | flags), PlusData{std::uint32_t(brush.size())}.bytes(head));
        // flush separates the head from the tail, so gathering has to work across separate
        // records.
        emf.flush();
        if (lastMarked)
            emf.record(Object, std::uint16_t(0x8000 | flags), PlusData{std::uint32_t(brush.size())}.bytes(tail));
        else
            emf.record(Object, flags, PlusData{}.bytes(tail));
        emf.record(FillRects, 0, PlusData{1, 1}.f({0, 0, 100, 100}));
        EXPECT_EQ(play(emf.bytes()).pixel(50, 50), 0xFFFF0000);
    }
}

TEST(EmfPlusPlayer, DashedLinesReachingFarOutDrawWhatShows)
{
    // Dashes of 6 pixels and gaps of 2 along a line ten billion pixels long: only those on the
    // picture are walked (the others once took minutes).
    EmfPlusBuilder emf;
    // A 2-wide pen whose dash data gives the 6-on, 2-off pattern described above.
    emf.object(1, PenObject, plus::pen(2, red, 0x20, PlusData{1}));
    // A horizontal line along y = 50 from x = 0 to x = 1e10.
    emf.record(DrawLines, 1, PlusData{2}.f({0, 50, 1e10f, 50}));
    // A curve through (0, 20), (1e10, -1e10) and (100, 20) reaches just as far out.
    emf.record(DrawCurve, 1, PlusData{}.f({0.5f}).u32({0, 2, 3}).f({0, 20, 1e10f, -1e10f, 100, 20}));
    const QImage image = play(emf.bytes());
    // Along y = 50, x = 2 lies in the first dash (0..6), x = 7 in the gap (6..8), and x = 10 in
    // the second dash (8..14).
    EXPECT_EQ(image.pixel(2, 50), 0xFFFF0000);
    EXPECT_EQ(image.pixel(7, 50), purple);
    EXPECT_EQ(image.pixel(10, 50), 0xFFFF0000);
}

TEST(EmfPlusPlayer, DrawingPastTheBudgetIsRefused)
{
    // Lines zigzagging across the whole picture: each costs its rows and columns.
    auto zigzag = [](int count) {
        EmfPlusBuilder emf;
        emf.object(1, PenObject, plus::pen(1, red));
        // The point count comes first, then points alternating between x = 0 and x = 100, with y
        // stepping by one and wrapping every 100.
        PlusData points{std::uint32_t(count)};
        for (int i = 0; i < count; ++i)
            points.f({float(i % 2 ? 100 : 0), float(i % 100)});
        emf.record(DrawLines, 1, points);
        return play(emf.bytes());
    };
    // 101 points make 100 segments, well within budget; the first runs from (0, 0) to (100, 1) and
    // covers (50, 0).
    EXPECT_EQ(zigzag(101).pixel(50, 0), 0xFFFF0000);
    // 400 000 segments of ~100 columns each: far past what one call may take.
    const QImage refused = zigzag(400'000);
    // Past the budget the whole record is refused, so not even its first segments appear.
    EXPECT_EQ(refused.pixel(50, 0), purple);
    EXPECT_EQ(refused.pixel(50, 50), purple);
}
