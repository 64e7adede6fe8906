/*
 * Feeds GdiDevice, and the metafile player that drives it, coordinates, counts and sizes far past
 * any picture, and checks that each call ends and leaves the device able to draw. Small helpers
 * put a pen, brush or font into fixed object slots 1, 2 and 3 and select it. A table of hostile
 * calls runs each row on a fresh white image inside one saved level. After each row, restoring
 * that level and drawing a black rectangle shows that drawing goes on. Separate tests play a clip
 * path far outside the image, a malformed file, and a built EMF whose refused records are followed
 * by ordinary ones.
 */
#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/gdi/GdiDevice.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/MetafileBuilders.h"
#include "tests/support/TestPaths.h"

#include <QImage>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <vector>

// Calls and files whose values once reached Qt unchecked: clip regions built through a
// transform near 1e30, curves a billion pixels long, thousands of huge glyphs. Each must end
// quickly in bounded memory (ctest's timeout and the sanitizers watch) and leave the device
// drawing; the drawing budget in GdiDevice.h says what is refused.

namespace {

constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;
// ColorRef is laid out as 0xBBGGRR, so 0x0000FF is pure red.
constexpr ColorRef redRef = 0x0000FF;
// The images are side by side pixels; zigzag, the clip path triangles and several cases lay their
// points out by this size.
constexpr int side = 64;

// Stores the pen in slot 1 and selects it. extended is set so that style bits such as PsGeometric,
// the joins and PsUserStyle with userDashes are read.
void selectPen(GdiDevice& device, std::uint32_t style, double width, std::vector<double> dashes = {})
{
    GdiPen pen;
    pen.style = style;
    pen.width = width;
    pen.color = redRef;
    pen.extended = true;
    pen.userDashes = std::move(dashes);
    ASSERT_TRUE(device.storeObject(1, pen));
    ASSERT_TRUE(device.selectObject(1));
}

// Brushes go to slot 2 and fonts to slot 3, so selecting one kind never overwrites the slot of
// another. The default is a solid red brush.
void selectBrush(GdiDevice& device, GdiBrush brush = {gdi::BsSolid, redRef, 0, {}, false})
{
    ASSERT_TRUE(device.storeObject(2, brush));
    ASSERT_TRUE(device.selectObject(2));
}

void selectFont(GdiDevice& device, int height)
{
    GdiFont font;
    font.height = height;
    font.faceName = QStringLiteral("Arial");
    ASSERT_TRUE(device.storeObject(3, font));
    ASSERT_TRUE(device.selectObject(3));
}

// Points that zigzag across the whole image.
std::vector<QPointF> zigzag(int count)
{
    // Even indices sit ten pixels right of the image and odd ones ten pixels left of it, so every
    // segment crosses the whole width. For example, i = 0, 1, 2 give (74, 0), (-10, 7), (74, 14).
    std::vector<QPointF> points;
    points.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        points.emplace_back(i % 2 ? -10 : side + 10, (i * 7) % side);
    return points;
}

// One-pixel cells on a two-pixel pitch, 300 to a row. With 100000 cells the rows reach y = 666, so
// nearly all of the region lies outside the 64-pixel image.
GdiRegion gridRegion(int count)
{
    GdiRegion region;
    for (int i = 0; i < count; ++i)
        region.rects.emplace_back((i % 300) * 2, (i / 300) * 2, 1, 1);
    return region;
}

// Any leaves the pixels unchecked; only whether the device keeps working counts for those rows.
enum class Ink { None, Some, Any };

struct HostileCase {
    const char* name;
    std::function<void(GdiDevice&)> call;
    Ink ink; // what the call leaves on the white image: None when the budget refuses it
};

// Each row runs on a fresh white image, between SaveDC and RestoreDC; after it a plain
// rectangle must still draw.
TEST(GdiDeviceBudget, HostileCallsEndAndDrawingGoesOn)
{
    const std::vector<HostileCase> cases = {
        {"clip rectangle through a world transform near 1e30",
         [](GdiDevice& d) {
             // Coefficients this large map the clip rectangle to device coordinates far beyond the
             // range of int.
             ASSERT_TRUE(d.setWorldTransform(QTransform(1, 2.8e23, 1.2e30, 8.9e8, 4e-8, 0)));
             d.intersectClipRect(QRectF(0, 0, 8000, 4500));
             d.excludeClipRect(QRectF(10, 10, 20, 20));
             selectBrush(d);
             d.rectangle(QRectF(0, 0, 8000, 4500));
         },
         Ink::Any},
        {"rotated region of 100000 rectangles as the clip",
         [](GdiDevice& d) {
             // Rotating and scaling by 40 turns each one-pixel cell into a tilted 40-unit square,
             // so the clip is no longer a set of axis-aligned rectangles.
             QTransform t;
             t.rotate(30);
             t.scale(40, 40);
             ASSERT_TRUE(d.setWorldTransform(t));
             d.selectClipRegionLogical(gridRegion(100000), gdi::RgnCopy);
             selectBrush(d);
             d.paintRegion(gridRegion(100000));
         },
         Ink::Any},
        {"clip path of 30000 triangles",
         [](GdiDevice& d) {
             d.beginPath();
             // With only 64 positions per row and the row index wrapped by side, the 30000
             // triangles lie on the same small area about seven times over.
             for (int i = 0; i < 30000; ++i) {
                 const double x = i % side, y = (i / side) % side;
                 d.moveTo(x, y);
                 d.lineTo(x + 40, y);
                 d.lineTo(x, y + 40);
                 d.closeFigure();
             }
             d.endPath();
             d.selectClipPath(gdi::RgnAnd);
             selectBrush(d);
             d.patBlt(QRectF(0, 0, side, side), gdi::PatCopy);
         },
         Ink::Any},
        {"clip moved a billion pixels away ten thousand times",
         [](GdiDevice& d) {
             d.intersectClipRect(QRectF(0, 0, 10, 10));
             // Ten thousand moves add up to 1e13 units. Ink::None requires that the clip never
             // comes back onto the picture.
             for (int i = 0; i < 10000; ++i)
                 d.offsetClipRegion(1e9, -1e9);
             selectBrush(d);
             d.patBlt(QRectF(0, 0, side, side), gdi::PatCopy);
         },
         Ink::None},
        {"clip of a grid of 90000 cells saved a thousand times",
         [](GdiDevice& d) {
             // The 300 vertical and 300 horizontal excluded strips leave a 300 by 300 grid of
             // cells, so every save copies a clip of about 90000 rectangles.
             for (int i = 0; i < 300; ++i) {
                 d.excludeClipRect(QRectF(i * 2, -1000, 1, 3000));
                 d.excludeClipRect(QRectF(-1000, i * 2, 3000, 1));
             }
             for (int i = 0; i < 1000; ++i) {
                 d.saveDC();
                 d.excludeClipRect(QRectF(i % side, i / side, 1, 1));
             }
             // Some of the thousand saves must be refused. restoreDC(1) after the row still
             // returns to the level saved before the call.
             EXPECT_LT(d.saveDepth(), 1000);
         },
         Ink::None},
        {"200000 segments across the image with a pen a million units wide",
         [](GdiDevice& d) {
             // A pen a million units wide over 200000 segments is refused outright, so the image
             // stays white.
             selectPen(d, gdi::PsGeometric | gdi::PsJoinRound, 1e6);
             d.polyline(zigzag(200000));
         },
         Ink::None},
        {"a line two billion units long with dashes of a hundredth of a unit",
         [](GdiDevice& d) {
             // Dashes of a hundredth of a unit over two billion units would number about 1e11. The
             // part that reaches the picture must still show.
             selectPen(d, gdi::PsGeometric | gdi::PsUserStyle, 2, {0.01, 0.01});
             d.moveTo(-1e9, 30);
             d.lineTo(1e9, 31);
         },
         Ink::Some},
        {"a Bezier through the image with control points a billion units out",
         [](GdiDevice& d) {
             selectPen(d, gdi::PsGeometric, 3);
             const std::vector<QPointF> curve{QPointF(0, 32), QPointF(1e9, -1e9), QPointF(-1e9, 1e9),
                                              QPointF(side, 32)};
             d.polyBezier(curve);
         },
         Ink::Some},
        {"300000 Beziers reaching a billion units out, filled",
         [](GdiDevice& d) {
             selectBrush(d);
             d.beginPath();
             d.moveTo(0, 0);
             std::vector<QPointF> curves;
             // The 300000 curves add 900000 points, each dragging two control points a billion
             // units out.
             for (int i = 0; i < 300000; ++i) {
                 curves.emplace_back(1e9, -1e9);
                 curves.emplace_back(-1e9, 1e9);
                 curves.emplace_back(i % side, 32);
             }
             d.polyBezierTo(curves);
             d.endPath();
             d.fillPath();
         },
         Ink::Any},
        {"65536 glyphs taller than the image on one spot",
         [](GdiDevice& d) {
             // A negative height asks for a character height of 150 pixels, more than twice the
             // image height. With zero advances all 65536 glyphs fall on one spot, and the call is
             // refused.
             selectFont(d, -150);
             const std::vector<double> noAdvance(65536, 0.0);
             d.extTextOut(0, -20, 0, QRectF(), QString(65536, QChar(u'W')), noAdvance);
         },
         Ink::None},
        {"a glyph taller than the device box",
         [](GdiDevice& d) {
             selectFont(d, -2000000000);
             d.textOut(0, 0, QStringLiteral("W"));
         },
         Ink::None},
        {"10000 gradient triangles over the whole image",
         [](GdiDevice& d) {
             // The vertex colours are 16-bit channels. The 10000 triangles all repeat the same
             // three far corners, and gradientFill reports the refusal.
             const std::vector<GradientVertex> corners{{-1e9, -1e9, 0, 0, 0, 0},
                                                       {1e9, -1e9, 0xFFFF, 0, 0, 0},
                                                       {0, 1e9, 0, 0xFFFF, 0, 0}};
             std::vector<std::uint32_t> indices;
             for (int i = 0; i < 10000; ++i)
                 indices.insert(indices.end(), {0, 1, 2});
             EXPECT_FALSE(d.gradientFill(corners, indices, gdi::GradientFillTriangle));
         },
         Ink::None},
        {"pattern brush of one column eight million pixels tall",
         [](GdiDevice& d) {
             // 8 << 20 rows make a one-column pattern of 8388608 pixels. Both the rectangle and
             // the patBlt draw nothing with it.
             GdiBrush brush{gdi::BsDibPattern, 0, 0, QImage(1, 8 << 20, QImage::Format_RGB32), false};
             brush.pattern.fill(Qt::black);
             selectBrush(d, brush);
             // With the null pen, the rectangle tests only the brush.
             ASSERT_TRUE(d.selectObject(gdi::stockObjectFlag | gdi::NullPen));
             d.rectangle(QRectF(0, 0, side, side));
             EXPECT_FALSE(d.patBlt(QRectF(0, 0, side, side), gdi::PatInvert));
         },
         Ink::None},
        {"halftone stretch onto a destination twenty million pixels tall",
         [](GdiDevice& d) {
             // Halftone squeezes 4000 source columns into 10 destination columns. SrcInvert of
             // white on white leaves black in those columns.
             ASSERT_TRUE(d.setStretchBltMode(gdi::Halftone));
             QImage source(4000, 2, QImage::Format_RGB32);
             source.fill(Qt::white);
             EXPECT_TRUE(d.stretchBlt(QRectF(0, -1e7, 10, 2e7), source, source.rect(), gdi::SrcInvert));
         },
         Ink::Some},
        {"bitmap stretched over two billion units",
         [](GdiDevice& d) {
             // Three pixels stretched over two billion units cover the whole image with black.
             QImage source(3, 3, QImage::Format_RGB32);
             source.fill(Qt::black);
             EXPECT_TRUE(d.stretchBlt(QRectF(-1e9, -1e9, 2e9, 2e9), source, source.rect(), gdi::SrcCopy));
         },
         Ink::Some},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(white);
        GdiDevice device(image);
        // The table needs room for slots 1 to 3 that the helpers use.
        device.setObjectTableSize(16);
        // The row's changes to the transform, clip and selected objects are undone by restoreDC(1)
        // below.
        ASSERT_TRUE(device.saveDC());
        c.call(device);
        bool inked = false;
        // The scan stops at the first pixel that is not white.
        for (int y = 0; y < side && !inked; ++y)
            for (int x = 0; x < side && !inked; ++x)
                inked = image.pixel(x, y) != white;
        if (c.ink != Ink::Any) {
            EXPECT_EQ(inked, c.ink == Ink::Some);
        }

        // Restores the saved level and then draws with stock objects. The check fails if the row
        // left a clip, transform or save level in place that hides the rectangle at 40 to 50.
        ASSERT_TRUE(device.restoreDC(1));
        ASSERT_TRUE(device.selectObject(gdi::stockObjectFlag | gdi::BlackBrush));
        ASSERT_TRUE(device.selectObject(gdi::stockObjectFlag | gdi::NullPen));
        device.rectangle(QRectF(40, 40, 10, 10));
        EXPECT_EQ(image.pixel(44, 44), black);
    }
}

// Only the device box is scan converted, and the cut keeps every pixel inside the image: a
// clip path whose corners lie ten million pixels out gives the same clip as one whose
// corners lie just outside the image, along the same diagonal.
TEST(GdiDeviceBudget, ClipPathFarOutsideKeepsItsPixelsInsideTheImage)
{
    // The triangle's first and last corners lie on the image diagonal y = x, and its third lies up
    // and to the right. The clip is therefore the half of the image above the diagonal whatever
    // reach is, with (40, 10) inside it and (10, 40) outside.
    const auto clippedFill = [](double reach) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(white);
        GdiDevice device(image);
        device.setObjectTableSize(16);
        device.beginPath();
        device.moveTo(-reach, -reach);
        device.lineTo(reach + side, -reach);
        device.lineTo(reach + side, reach + side);
        device.closeFigure();
        device.endPath();
        // RgnCopy replaces the default clip with the path.
        EXPECT_TRUE(device.selectClipPath(gdi::RgnCopy));
        selectBrush(device);
        device.patBlt(QRectF(0, 0, side, side), gdi::PatCopy);
        return image;
    };
    const QImage near = clippedFill(5);
    const QImage far = clippedFill(1e7);
    EXPECT_NE(near.pixel(40, 10), white);
    EXPECT_EQ(near.pixel(10, 40), white);
    EXPECT_EQ(far, near);
}

// The fuzzing find that grew past 6 GB: a world transform with coefficients near 1e24-1e30,
// then IntersectClipRect. Played at its own size as Copy does, it ends with the picture drawn
// (its first polygon fills the frame with a light colour).
TEST(GdiDeviceBudget, HugeWorldTransformThenClipRectFinishesWithADrawing)
{
    const auto data =
        testing_paths::readFile(testing_paths::dataDir() / "emf/malformed/huge-world-transform-then-clip-rect.emf");
    const MetafileHeader header = readMetafileHeader(data);
    constexpr QRgb purple = 0xFF800080;
    // The image takes the header's own size and is filled purple, so any colour the file draws at
    // the centre differs from the fill.
    QImage image(header.width, header.height, QImage::Format_RGB32);
    image.fill(purple);
    playMetafile(data, header, image, image.rect());
    EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), purple);
}

// Records whose values the budget stops are skipped like records GDI refuses; the records
// after them draw as usual.
TEST(GdiDeviceBudget, RecordsAfterRefusedOnesStillDraw)
{
    using namespace metafile_test;
    // EMF record types used by the builder below.
    enum : std::uint32_t {
        IntersectClipRect = 30, SaveDC = 33, RestoreDC = 34, SetWorldTransform = 35, SelectObject = 37,
        CreateBrushIndirect = 39, Rectangle = 43, PolyBezier16 = 85,
    };
    // Float fields such as the transform's travel in a record as their raw 32-bit pattern.
    const auto f = [](float v) { return std::bit_cast<std::uint32_t>(v); };
    // Packs x into the low and y into the high 16 bits in two's complement, so -32768 becomes
    // 0x8000.
    const auto point16 = [](int x, int y) { return std::uint32_t(std::uint16_t(x)) | std::uint32_t(std::uint16_t(y)) << 16; };
    EmfBuilder emf(100, 100);
    // Creates a red brush in object slot 1 and selects it with the null pen. The huge transform,
    // the clip and the far Bezier all fall between SaveDC and RestoreDC.
    emf.add(CreateBrushIndirect, {1, 0, redRef, 0})
        .add(SelectObject, {1})
        .add(SelectObject, {gdi::stockObjectFlag | gdi::NullPen})
        .add(SaveDC, {})
        .add(SetWorldTransform, {f(1), f(1e24f), f(1e30f), f(3.5e9f), f(0), f(0)})
        .add(IntersectClipRect, {0, 0, 8000, 4500})
        .add(Rectangle, {0, 0, 100, 100})
        .add(PolyBezier16, {0, 0, 100, 100, 4, point16(0, 0), point16(32767, -32768), point16(-32768, 32767),
                            point16(100, 100)})
        .add(RestoreDC, {std::uint32_t(-1)})
        .add(SelectObject, {gdi::stockObjectFlag | gdi::BlackBrush})
        .add(Rectangle, {20, 20, 80, 80});
    const auto data = emf.bytes();
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(white);
    playMetafile(data, readMetafileHeader(data), image, image.rect());
    EXPECT_EQ(image.pixel(50, 50), black);
}

} // namespace
