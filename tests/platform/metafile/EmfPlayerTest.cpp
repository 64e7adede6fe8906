#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/MetafilePlayback.h"
#include "tests/platform/metafile/CountedPlayback.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <QImage>

#include <bit>

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

constexpr std::uint32_t red = 0x0000FF;
constexpr QRgb purple = 0xFF800080;
constexpr std::uint32_t nullPen = 0x80000008;

enum : std::uint32_t {
    Polygon = 3, SelectObject = 37, CreateBrushIndirect = 39, Rectangle = 43, Comment = 70,
    StretchDIBits = 81, ExtTextOutW = 84, Polygon16 = 86, SetTextColor = 24, SetBkMode = 18,
};

// A red brush and no pen selected, ready for shapes.
EmfBuilder redBrush(int width = 100, int height = 100)
{
    EmfBuilder emf(width, height);
    emf.add(CreateBrushIndirect, {1, 0, red, 0}).add(SelectObject, {1}).add(SelectObject, {nullPen});
    return emf;
}

QImage play(const std::vector<std::uint8_t>& bytes, QSize size = {100, 100}, QRect target = {})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(purple);
    const auto header = readMetafileHeader(bytes);
    playMetafile(bytes, header, image, target.isNull() ? QRect(QPoint(0, 0), size) : target);
    return image;
}

// A record of the type that says it is size bytes long, actualBytes long, its fields all fill.
std::vector<std::uint8_t> record(std::uint32_t type, std::uint32_t size, std::size_t actualBytes,
                                 std::uint8_t fill = 0)
{
    std::vector<std::uint8_t> out;
    put32(out, type);
    put32(out, size);
    out.resize(actualBytes, fill);
    return out;
}

std::vector<std::uint32_t> rect(int left, int top, int right, int bottom)
{
    return {std::uint32_t(left), std::uint32_t(top), std::uint32_t(right), std::uint32_t(bottom)};
}

} // namespace

TEST(EmfPlayer, WalkReportsHowItEnded)
{
    const auto complete = EmfBuilder().bytes();
    std::size_t visited = 0;
    EXPECT_EQ(walkEmfRecords(complete, [&](const EmfRecordRef&) { return ++visited, true; }), WalkEnd::EndRecord);
    EXPECT_EQ(visited, 2u);

    EXPECT_EQ(walkEmfRecords(EmfBuilder().bytes(false), [](const EmfRecordRef&) { return true; }), WalkEnd::DataEnd);

    auto bad = EmfBuilder().raw(record(Rectangle, 26, 28)).bytes();
    EXPECT_EQ(walkEmfRecords(bad, [](const EmfRecordRef&) { return true; }), WalkEnd::BadSize);
}

TEST(EmfPlayer, SixteenAndThirtyTwoBitPolygonsDrawAlike)
{
    const std::vector<std::uint32_t> bounds = rect(0, 0, 80, 80);
    auto wide = bounds;
    wide.push_back(3);
    for (int v : {10, 10, 80, 20, 30, 80})
        wide.push_back(std::uint32_t(v));
    auto narrow = bounds;
    narrow.push_back(3);
    for (auto [x, y] : {std::pair{10, 10}, std::pair{80, 20}, std::pair{30, 80}})
        narrow.push_back(std::uint32_t(x) | (std::uint32_t(y) << 16));

    const QImage a = play(redBrush().add(Polygon, wide).bytes());
    const QImage b = play(redBrush().add(Polygon16, narrow).bytes());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.pixel(35, 35), 0xFFFF0000);
}

TEST(EmfPlayer, StretchesTheFrameOverTheTarget)
{
    const auto bytes = redBrush().add(Rectangle, rect(0, 0, 50, 50)).bytes();
    const QImage image = play(bytes, {300, 300}, QRect(100, 100, 200, 200));
    EXPECT_EQ(image.pixel(95, 95), purple);     // outside the target
    EXPECT_EQ(image.pixel(105, 105), 0xFFFF0000);
    EXPECT_EQ(image.pixel(190, 190), 0xFFFF0000); // half the frame, doubled
    EXPECT_EQ(image.pixel(210, 210), purple);
}

TEST(EmfPlayer, StretchDIBitsDrawsTheBitmapRightWayUp)
{
    // A 2 x 2 24-bit bitmap stored bottom-up: blue, green below; red, white above.
    std::vector<std::uint8_t> r;
    put32(r, StretchDIBits);
    put32(r, 80 + 40 + 16);
    for (auto v : rect(0, 0, 99, 99))
        put32(r, v);
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 2u, 2u, 80u, 40u, 120u, 16u, 0u, std::uint32_t(gdi::SrcCopy), 100u, 100u})
        put32(r, v);
    const auto dib = packedDib(2, 2, 24,
                               {255, 0, 0, 0, 255, 0, 0, 0, /* top row */ 0, 0, 255, 255, 255, 255, 0, 0});
    r.insert(r.end(), dib.begin(), dib.end());

    const QImage image = play(EmfBuilder().raw(r).bytes());
    EXPECT_EQ(image.pixel(25, 25), 0xFFFF0000);
    EXPECT_EQ(image.pixel(75, 25), 0xFFFFFFFF);
    EXPECT_EQ(image.pixel(25, 75), 0xFF0000FF);
    EXPECT_EQ(image.pixel(75, 75), 0xFF00FF00);
}

namespace {
// ExtTextOutW of "HH" at (10, 10) with the given character count and spacing offset.
std::vector<std::uint8_t> textRecord(std::uint32_t count, std::uint32_t offDx)
{
    std::vector<std::uint8_t> r;
    put32(r, ExtTextOutW);
    put32(r, 76 + 4 + 8);
    for (std::uint32_t v : {0u, 0u, 0u, 0u, 1u, 0u, 0u})
        put32(r, v);
    for (std::uint32_t v : {10u, 10u, count, 76u, 0u, 0u, 0u, 0u, 0u, offDx})
        put32(r, v);
    put16(r, 'H');
    put16(r, 'H');
    put32(r, 20);
    put32(r, 20);
    return r;
}

int countColored(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == color;
    return count;
}
} // namespace

TEST(EmfPlayer, TextDrawsWithOrWithoutUsableSpacing)
{
    struct Case {
        const char* name;
        std::uint32_t count;
        std::uint32_t offDx;
        bool draws;
    };
    const Case cases[] = {
        {"with spacing", 2, 80, true},
        {"spacing offset past the record", 2, 4000, true},
        {"no spacing", 2, 0, true},
        {"more characters than the record holds", 5000, 80, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmfBuilder emf;
        emf.add(SetTextColor, {red}).add(SetBkMode, {1}).raw(textRecord(c.count, c.offDx));
        const QImage image = play(emf.bytes());
        EXPECT_EQ(countColored(image, 0xFFFF0000) > 0, c.draws);
    }
}

namespace {
Counted playCounted(const std::vector<std::uint8_t>& bytes)
{
    return metafile_test::playCounted<EmfPlayer>(bytes, purple);
}
} // namespace

TEST(EmfPlayer, RecordsPlayOnlyWithTheirWholeFixedPart)
{
    // Each record type the player draws with, and the size of its fixed part, header included.
    // A field short of it, the record is skipped and leaves the drawing alone; with it, the
    // record plays whatever its values, reading no field outside its layout (which debug and
    // sanitizer builds check on every read).
    using R = EmfRecord;
    struct Case {
        std::vector<R> types;
        std::uint32_t fixedSize;
    };
    const Case cases[] = {
        {{R::PolyBezier, R::Polygon, R::Polyline, R::PolyBezierTo, R::PolylineTo, R::PolyBezier16, R::Polygon16,
          R::Polyline16, R::PolyBezierTo16, R::PolylineTo16},
         28},
        {{R::PolyPolyline, R::PolyPolygon, R::PolyPolyline16, R::PolyPolygon16}, 32},
        {{R::SetWindowExtEx, R::SetWindowOrgEx, R::SetViewportExtEx, R::SetViewportOrgEx, R::SetBrushOrgEx,
          R::OffsetClipRgn, R::MoveToEx, R::LineTo, R::ExtSelectClipRgn, R::CreatePalette},
         16},
        {{R::SetPixelV}, 20},
        {{R::SetMapMode, R::SetBkMode, R::SetPolyFillMode, R::SetRop2, R::SetStretchBltMode, R::SetTextAlign,
          R::SetTextColor, R::SetBkColor, R::RestoreDC, R::SelectObject, R::DeleteObject, R::SelectPalette,
          R::SetArcDirection, R::SetMiterLimit, R::SelectClipPath},
         12},
        {{R::SetMetaRgn, R::SaveDC, R::BeginPath, R::EndPath, R::CloseFigure, R::FillPath, R::StrokeAndFillPath,
          R::StrokePath, R::FlattenPath, R::WidenPath, R::AbortPath},
         8},
        {{R::ExcludeClipRect, R::IntersectClipRect, R::ScaleViewportExtEx, R::ScaleWindowExtEx, R::Ellipse,
          R::Rectangle, R::CreateBrushIndirect},
         24},
        {{R::SetWorldTransform, R::RoundRect, R::FillRgn, R::CreateMonoBrush, R::CreateDIBPatternBrushPt}, 32},
        {{R::ModifyWorldTransform, R::SmallTextOut, R::GradientFill}, 36},
        {{R::CreatePen, R::AngleArc, R::InvertRgn, R::PaintRgn}, 28},
        {{R::Arc, R::Chord, R::Pie, R::ArcTo, R::FrameRgn, R::ExtCreateFontIndirectW}, 40},
        {{R::ExtCreatePen}, 52},
        {{R::SetDIBitsToDevice, R::ExtTextOutA, R::ExtTextOutW}, 76},
        {{R::StretchDIBits}, 80},
        {{R::BitBlt}, 100},
        {{R::StretchBlt, R::AlphaBlend}, 108},
    };
    for (const auto& c : cases) {
        for (const auto type : c.types) {
            SCOPED_TRACE(std::string(recordName(type)));
            if (c.fixedSize > 8) {
                auto emf = redBrush();
                const auto shortSize = c.fixedSize - 4;
                emf.raw(record(std::uint32_t(type), shortSize, shortSize)).add(Rectangle, rect(10, 10, 50, 50));
                const auto result = playCounted(emf.bytes());
                EXPECT_EQ(result.skipped, 1u);
                EXPECT_EQ(result.image.pixel(30, 30), 0xFFFF0000);
            }
            for (std::size_t extra : {0u, 52u}) {
                for (std::uint8_t fill : {0x00, 0xFF, 0x7F}) {
                    const auto size = std::uint32_t(c.fixedSize + extra);
                    const auto result =
                        playCounted(EmfBuilder().raw(record(std::uint32_t(type), size, size, fill)).bytes());
                    EXPECT_EQ(result.skipped, 0u);
                    EXPECT_EQ(result.played, 2u); // the record and the end record
                }
            }
        }
    }
}

namespace {
std::vector<std::uint8_t> rawRecord(std::uint32_t type, const std::vector<std::uint32_t>& fields,
                                    const std::vector<std::uint8_t>& tail = {})
{
    std::vector<std::uint8_t> out;
    put32(out, type);
    put32(out, std::uint32_t(8 + fields.size() * 4 + tail.size()));
    for (auto v : fields)
        put32(out, v);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// A POINTS: x in the low word, y in the high one.
std::uint32_t packed16(int x, int y)
{
    return std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16);
}

// Polygon16 of the square 20..60 with the given point count.
std::vector<std::uint8_t> square16(std::uint32_t count)
{
    return rawRecord(Polygon16, {0, 0, 60, 60, count, packed16(20, 20), packed16(60, 20), packed16(60, 60),
                                 packed16(20, 60)});
}

// PolyPolygon16 of that square, the total of points given.
std::vector<std::uint8_t> polySquare16(std::uint32_t total)
{
    return rawRecord(std::uint32_t(EmfRecord::PolyPolygon16), {0, 0, 60, 60, 1, total, 4, packed16(20, 20),
                                                              packed16(60, 20), packed16(60, 60), packed16(20, 60)});
}

// FillRgn of the square with the red brush (object 1); count is what the region header claims.
std::vector<std::uint8_t> fillSquare(std::uint32_t count)
{
    return rawRecord(std::uint32_t(EmfRecord::FillRgn),
                     {0, 0, 60, 60, 48, 1, 32, 1, count, 16, 20, 20, 60, 60, 20, 20, 60, 60});
}

// GradientFill of the square in solid red, given the number of vertices it claims.
std::vector<std::uint8_t> redGradient(std::uint32_t vertices)
{
    return rawRecord(std::uint32_t(EmfRecord::GradientFill),
                     {0, 0, 60, 60, vertices, 1, std::uint32_t(gdi::GradientFillRectH), 20, 20, 0xFF00, 0, 60, 60,
                      0xFF00, 0, 0, 1});
}

// StretchDIBits of a 1 x 1 red bitmap over the square; its bits at bitsOffset.
std::vector<std::uint8_t> redBitmap(std::uint32_t bitsOffset)
{
    return rawRecord(StretchDIBits, {0, 0, 60, 60, 20, 20, 0, 0, 1, 1, 80, 40, bitsOffset, 4, 0, gdi::SrcCopy, 40, 40},
                     packedDib(1, 1, 24, {0, 0, 255, 0}));
}
} // namespace

TEST(EmfPlayer, SkipsWhatDoesNotFitAndPlaysOn)
{
    // Each row's record sits between a red brush and a red rectangle at 70..90. The records
    // that draw fill the square 20..60 in red when whole; with a count, total or offset that
    // reaches past what the record holds they draw nothing, and the rectangle still draws. A
    // record whose own frame is bad ends the walk.
    std::vector<std::uint8_t> emfPlus; // a comment: data size, "EMF+", then one EMF+ record
    put32(emfPlus, Comment);
    put32(emfPlus, 8 + 4 + 4 + 12);
    put32(emfPlus, 16);
    put32(emfPlus, 0x2B464D45);
    for (std::uint32_t v : {0x4001u, 12u, 0u})
        put32(emfPlus, v);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        bool draws;
        bool drawsAfter;
    };
    const Case cases[] = {
        {"nothing", {}, false, true},
        {"an unknown record type", record(250, 16, 16), false, true},
        {"an EMF+ comment", emfPlus, false, true},
        {"a known record too short for its fields", record(Rectangle, 12, 12), false, true},
        {"polygon", square16(4), true, true},
        {"polygon claiming a point more", square16(5), false, true},
        {"polypolygon", polySquare16(4), true, true},
        {"polypolygon whose counts miss the total", polySquare16(5), false, true},
        {"region", fillSquare(1), true, true},
        {"region claiming a rectangle more", fillSquare(2), false, true},
        {"gradient", redGradient(2), true, true},
        {"gradient claiming a vertex more", redGradient(3), false, true},
        {"bitmap", redBitmap(120), true, true},
        {"bitmap whose bits lie past the record", redBitmap(124), false, true},
        {"a size not a multiple of 4", record(Rectangle, 22, 24), false, false},
        {"a size below 8", record(Rectangle, 4, 8), false, false},
        {"a size past the end", record(Rectangle, 0x10000, 8), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto emf = redBrush();
        emf.raw(c.record).add(Rectangle, rect(70, 70, 90, 90));
        const QImage image = play(emf.bytes());
        EXPECT_EQ(image.pixel(40, 40), c.draws ? 0xFFFF0000 : purple);
        EXPECT_EQ(image.pixel(80, 80), c.drawsAfter ? 0xFFFF0000 : purple);
        EXPECT_EQ(image.pixel(10, 10), purple);
    }
}

TEST(EmfPlayer, WideGeometricPensPaintWithTheirHatchOrPattern)
{
    constexpr std::uint32_t extCreatePen = 95, moveTo = 27, lineTo = 54;
    constexpr std::uint32_t geometricFlat = 0x10200;
    constexpr QRgb redPixel = 0xFFFF0000, bluePixel = 0xFF0000FF;
    // A 2 x 2 24-bit pattern of red and blue checks.
    const auto checks = packedDib(2, 2, 24, {0, 0, 255, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0});

    struct Case {
        const char* name;
        std::uint32_t brushStyle;
        std::uint32_t hatch;
        bool withPattern;
        QRgb other;    // the colour beside red in the stroke; red alone when it is red
    };
    const Case cases[] = {
        {"solid", 0, 0, false, redPixel},
        {"vertical hatch", 2, 1, false, purple},
        {"DIB pattern", 6, 0, true, bluePixel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> pen;
        put32(pen, extCreatePen);
        put32(pen, std::uint32_t(52 + (c.withPattern ? checks.size() : 0)));
        const std::uint32_t patternSize = c.withPattern ? 40 : 0, bitsSize = c.withPattern ? 16 : 0;
        for (std::uint32_t v : {1u, c.withPattern ? 52u : 0u, patternSize, c.withPattern ? 92u : 0u, bitsSize,
                                geometricFlat, 10u, c.brushStyle, red, c.hatch, 0u})
            put32(pen, v);
        if (c.withPattern)
            pen.insert(pen.end(), checks.begin(), checks.end());
        EmfBuilder emf;
        emf.raw(pen).add(SelectObject, {1}).add(SetBkMode, {1}).add(moveTo, {10, 50}).add(lineTo, {90, 50});
        const QImage image = play(emf.bytes());
        int reds = 0, others = 0;
        for (int y = 47; y < 53; ++y)
            for (int x = 20; x < 80; ++x) {
                reds += image.pixel(x, y) == redPixel;
                others += image.pixel(x, y) == c.other;
            }
        EXPECT_GT(reds, 0);
        if (c.other == redPixel)
            EXPECT_EQ(reds, 6 * 60);
        else
            EXPECT_GT(others, 0);
    }
}

TEST(EmfPlayer, StretchBltTakesItsSourceThroughTheSourceTransform)
{
    constexpr std::uint32_t stretchBlt = 77;
    // A 4 x 1 32-bit bitmap: red, green, blue, white.
    const auto bitmap = packedDib(4, 1, 32, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0});

    struct Case {
        const char* name;
        int xSrc;
        float scale;
        float dx;
        QRgb left;
        QRgb right;
    };
    const Case cases[] = {
        {"identity", 1, 1, 0, 0xFF00FF00, 0xFF00FF00},
        {"shifted back by two", 3, 1, -2, 0xFF00FF00, 0xFF00FF00},
        {"doubled", 1, 2, 0, 0xFF0000FF, 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> r;
        put32(r, stretchBlt);
        put32(r, std::uint32_t(108 + bitmap.size()));
        for (auto v : rect(0, 0, 99, 99))
            put32(r, v);
        for (std::uint32_t v : {0u, 0u, 100u, 100u, std::uint32_t(gdi::SrcCopy), std::uint32_t(c.xSrc), 0u})
            put32(r, v);
        for (float f : {c.scale, 0.0f, 0.0f, 1.0f, c.dx, 0.0f})
            put32(r, std::bit_cast<std::uint32_t>(f));
        for (std::uint32_t v : {0u, 0u, 108u, 40u, 148u, 16u, 1u, 1u})
            put32(r, v);
        r.insert(r.end(), bitmap.begin(), bitmap.end());
        const QImage image = play(EmfBuilder().raw(r).bytes());
        EXPECT_EQ(image.pixel(20, 50), c.left);
        EXPECT_EQ(image.pixel(80, 50), c.right);
    }
}
