#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/raster/CoverageFill.h"
#include "platform/metafile/gdi/EmfPlayer.h"
#include "platform/metafile/gdi/GdiDevice.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/support/TestPaths.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr QRgb gray = 0xFF808080;

QPainterPath star(QPointF center, double radius, Qt::FillRule rule)
{
    QPainterPath path;
    for (int i = 0; i < 5; ++i) {
        const double angle = -M_PI / 2 + i * 4 * M_PI / 5;
        const QPointF p = center + radius * QPointF(std::cos(angle), std::sin(angle));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
    }
    path.closeSubpath();
    path.setFillRule(rule);
    return path;
}

// The largest difference of one channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

struct ShapeCase {
    std::string name;
    QPainterPath path;
    QRgb color; // not premultiplied
    bool sourceOver = true;
    QImage::Format format = QImage::Format_RGB32;
};

class CoverageFillShapes : public testing::TestWithParam<ShapeCase> {};

// Coverage is the exact area inside each pixel, as Qt's rasteriser computes it in fixed
// point: the two agree up to rounding, for both fill rules, crossing and overlapping
// outlines, shapes running off the image and both ways of combining the colour.
TEST_P(CoverageFillShapes, AgreesWithQtsAntialiasing)
{
    const ShapeCase& c = GetParam();
    QImage ours(120, 90, c.format);
    ours.fill(c.format == QImage::Format_RGB32 ? gray : qPremultiply(0x80406080));
    QImage theirs = ours.copy();

    ASSERT_TRUE(fillWithCoverage(ours, c.path, qPremultiply(c.color), QRegion(ours.rect()), c.sourceOver));
    QPainter painter(&theirs);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(c.sourceOver ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
    // The reference fills the path cut into straight pieces far finer than either side cuts
    // curves, so only the filling is compared.
    QPainterPath fine;
    for (const QPolygonF& polygon : c.path.toSubpathPolygons(QTransform::fromScale(64, 64)))
        fine.addPolygon(QTransform::fromScale(1.0 / 64, 1.0 / 64).map(polygon));
    fine.setFillRule(c.path.fillRule());
    painter.fillPath(fine, QColor::fromRgba(c.color));
    painter.end();

    EXPECT_LE(largestDifference(ours, theirs), 6);
}

QPainterPath rectPath(QRectF r)
{
    QPainterPath p;
    p.addRect(r);
    return p;
}

QPainterPath ellipsePath(QRectF r)
{
    QPainterPath p;
    p.addEllipse(r);
    return p;
}

QPainterPath polygonPath(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    p.addPolygon(QPolygonF(points));
    p.closeSubpath();
    return p;
}

QPainterPath overlapping()
{
    QPainterPath p = rectPath({10.3, 10.6, 50, 40});
    p.addEllipse(QRectF(30.5, 20.25, 60, 50));
    p.setFillRule(Qt::WindingFill);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CoverageFillShapes,
    testing::Values(ShapeCase{"FractionalRect", rectPath({10.25, 5.5, 70.6, 40.3}), 0xFF2040C0},
                    ShapeCase{"Ellipse", ellipsePath({7.3, 9.1, 100.2, 70.7}), 0xFFC02020},
                    ShapeCase{"StarWinding", star({60, 45}, 40, Qt::WindingFill), 0xFF103010},
                    ShapeCase{"StarOddEven", star({60, 45}, 40, Qt::OddEvenFill), 0xFF103010},
                    ShapeCase{"OverlappingWinding", overlapping(), 0xFF000000},
                    ShapeCase{"ThinDiagonal", polygonPath({{2, 3}, {117, 80}, {117, 81.5}, {2, 4.5}}), 0xFF0000FF},
                    ShapeCase{"OffTheImage", polygonPath({{-40, -10}, {150, 20}, {60, 130}}), 0xFF00A0A0},
                    ShapeCase{"WithinOnePixel", rectPath({40.2, 30.3, 0.5, 0.4}), 0xFFFFFFFF},
                    ShapeCase{"Translucent", ellipsePath({10.5, 10.5, 80, 60}), 0x80FF0000},
                    ShapeCase{"TranslucentReplaces", ellipsePath({10.5, 10.5, 80, 60}), 0x80FF0000, false,
                              QImage::Format_ARGB32_Premultiplied},
                    ShapeCase{"OverTransparency", star({60, 45}, 40, Qt::WindingFill), 0xC0204080, true,
                              QImage::Format_ARGB32_Premultiplied}),
    [](const auto& info) { return info.param.name; });

TEST(CoverageFill, DrawsOnlyInsideItsClip)
{
    const QPainterPath path = ellipsePath({5.5, 5.5, 100, 70});
    QImage whole(120, 90, QImage::Format_RGB32);
    whole.fill(gray);
    QImage clipped = whole.copy();
    ASSERT_TRUE(fillWithCoverage(whole, path, 0xFF0000FF, QRegion(whole.rect()), true));
    const QRegion clip = QRegion(0, 10, 50, 30) + QRegion(70, 0, 30, 90) + QRegion(0, 60, 120, 5);
    ASSERT_TRUE(fillWithCoverage(clipped, path, 0xFF0000FF, clip, true));

    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            ASSERT_EQ(clipped.pixel(x, y), clip.contains(QPoint(x, y)) ? whole.pixel(x, y) : gray) << x << "," << y;
}

// A shading of one colour fills as that colour does, both ways of combining it; a mask laid
// at an offset, as the shape moved by it; without antialiasing a pixel is wholly filled or
// left alone.
TEST(CoverageFill, ShadingsAndMasksFillAsOneColour)
{
    struct Flat final : CoverageShader {
        void shade(int, int from, int to, QRgb* out) const override { std::fill(out, out + (to - from), 0xC0602000); }
    } flat;
    const QPainterPath path = star({60, 45}, 40, Qt::OddEvenFill);
    const QRegion clip = QRegion(0, 10, 50, 30) + QRegion(70, 0, 30, 90);
    for (const bool sourceOver : {true, false}) {
        QImage shaded(120, 90, QImage::Format_RGB32);
        shaded.fill(gray);
        QImage filled = shaded.copy();
        ASSERT_TRUE(shadeWithCoverage(shaded, path, flat, clip, sourceOver, true));
        ASSERT_TRUE(fillWithCoverage(filled, path, 0xC0602000, clip, sourceOver));
        EXPECT_EQ(shaded, filled) << sourceOver;
    }

    CoverageMask mask;
    ASSERT_TRUE(coverageMask(path.translated(-30.25, 10.5), mask, 100 * 100));
    EXPECT_FALSE(coverageMask(path, mask, 10)) << "too large";
    QImage masked(120, 90, QImage::Format_RGB32);
    masked.fill(gray);
    QImage filled = masked.copy();
    ASSERT_TRUE(blendMask(masked, mask, QPoint(30, -10), 0xC0602000, clip));
    ASSERT_TRUE(fillWithCoverage(filled, path.translated(-0.25, 0.5), 0xC0602000, clip, true));
    EXPECT_EQ(masked, filled);

    QImage sharp(120, 90, QImage::Format_RGB32);
    sharp.fill(gray);
    ASSERT_TRUE(shadeWithCoverage(sharp, path, flat, QRegion(sharp.rect()), false, false));
    for (int y = 0; y < sharp.height(); ++y)
        for (int x = 0; x < sharp.width(); ++x)
            ASSERT_TRUE(sharp.pixel(x, y) == gray || sharp.pixel(x, y) == 0xFF602000) << x << "," << y;
    EXPECT_EQ(sharp.pixel(60, 15), 0xFF602000u);
}

// Shapes filled and stroked with a texture placed at whole pixels (as hatches are) come out as
// Qt's antialiased painting draws them, the tile repeating from the brush's origin.
TEST(CoverageFill, TexturesAtWholePixelsAgreeWithQt)
{
    QImage tile(8, 6, QImage::Format_ARGB32);
    for (int y = 0; y < tile.height(); ++y)
        for (int x = 0; x < tile.width(); ++x)
            tile.setPixel(x, y, (x + 2 * y) % 5 == 0 ? 0xFF2040C0 : 0x80F0A000);
    QBrush brush(tile);
    brush.setTransform(QTransform::fromTranslate(3, -5));
    const QPainterPath path = star({60, 45}, 38, Qt::WindingFill);
    const QPen pen(brush, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);

    QImage ours(120, 90, QImage::Format_RGB32);
    ours.fill(gray);
    QImage theirs = ours.copy();
    {
        GdiDevice device(ours);
        ASSERT_TRUE(device.surface().drawPixelPath(path, pen, brush, nullptr, true, false));
    }
    QPainter painter(&theirs);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.drawPath(path);
    painter.end();
    // A level more than the fills above: Qt's painter flattens the round joins of a stroke a
    // little differently from the outline its stroker gives.
    EXPECT_LE(largestDifference(ours, theirs), 8);
}

TEST(CoverageFill, LeavesWhatItCannotFillToTheCaller)
{
    QImage packed(20, 20, QImage::Format_RGB888);
    packed.fill(Qt::gray);
    const QImage before = packed.copy();
    EXPECT_FALSE(fillWithCoverage(packed, rectPath({2, 2, 10, 10}), 0xFF000000, QRegion(packed.rect()), true));
    EXPECT_EQ(packed, before);

    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(gray);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(fillWithCoverage(image, polygonPath({{1, 1}, {nan, 5}, {10, 10}}), 0xFF000000,
                                  QRegion(image.rect()), true));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), gray);
}

// A large EMF+ picture is drawn by several threads, each its own stripes of rows; the pixels
// are those of the picture drawn in one piece. Scaled bitmaps are the exception: Qt samples
// them from the corner of the clip, so a sample's edge may move by a pixel; the fixture with
// bitmaps is compared above them, where its text is.
TEST(StripedPlayback, DrawsThePixelsOfOnePiece)
{
    if (QThreadPool::globalInstance()->maxThreadCount() < 2)
        GTEST_SKIP() << "one thread: pictures are drawn in one piece";
    const std::pair<const char*, double> fixtures[] = {
        {"shapes.emf", 1.0}, {"state-and-clips.emf", 1.0}, {"text-and-images.emf", 0.4}};
    for (const auto& [name, compared] : fixtures) {
        SCOPED_TRACE(name);
        const auto bytes = testing_paths::readFile(testing_paths::dataDir() / "emf" / "plus" / name);
        ASSERT_FALSE(bytes.empty());
        const MetafileHeader header = readMetafileHeader(bytes);
        QImage striped(2300, 1900, QImage::Format_RGB32);
        striped.fill(gray);
        QImage whole = striped.copy();
        playMetafile(bytes, header, striped, striped.rect());

        GdiDevice device(whole);
        EmfPlayer player(device);
        player.play(std::span(bytes).first(std::min(header.size, bytes.size())), whole.rect(), EmfDrawing::EmfPlus);
        const int rows = int(whole.height() * compared);
        const QImage drawn = whole.copy(0, 0, whole.width(), rows);
        EXPECT_EQ(striped.copy(0, 0, whole.width(), rows), drawn);
        QImage blank(drawn.size(), drawn.format());
        blank.fill(gray);
        EXPECT_NE(drawn, blank) << "the fixture draws there";
    }
}

} // namespace
