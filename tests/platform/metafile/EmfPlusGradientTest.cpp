#include "platform/metafile/emfplus/EmfPlusGradient.h"

#include "platform/metafile/emfplus/EmfPlusObjects.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// A square from (0, 0) to (100, 100), its corners red, green, blue and white in turn from the
// top left, clockwise, over a black centre.
PlusBrush cornerBrush()
{
    PlusBrush brush;
    brush.type = emfplus::BrushType::PathGradient;
    brush.color = QColor(0, 0, 0);
    brush.center = QPointF(50, 50);
    brush.boundary.moveTo(0, 0);
    brush.boundary.lineTo(100, 0);
    brush.boundary.lineTo(100, 100);
    brush.boundary.lineTo(0, 100);
    brush.boundary.closeSubpath();
    brush.surround = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(255, 255, 255)};
    return brush;
}

// The shaded colour of pixel (x, y), with a premultiplied colour's channels.
QRgb shadeAt(const PathGradientShader& shader, int x, int y)
{
    QRgb out = 0;
    shader.shade(y, x, x + 1, &out);
    return out;
}

void expectNear(QRgb actual, QRgb expected, int tolerance = 2)
{
    EXPECT_LE(std::abs(qRed(actual) - qRed(expected)), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_LE(std::abs(qGreen(actual) - qGreen(expected)), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_LE(std::abs(qBlue(actual) - qBlue(expected)), tolerance) << std::hex << actual << " vs " << expected;
    EXPECT_LE(std::abs(qAlpha(actual) - qAlpha(expected)), tolerance) << std::hex << actual << " vs " << expected;
}

} // namespace

// Each triangle of the fan runs evenly from the centre's colour to those of its two points:
// a corner keeps its own colour, the middle of an edge the mean of its ends', and halfway
// to the centre half of each.
TEST(PathGradientShader, BlendsAcrossTheFanOfTriangles)
{
    const PathGradientShader shader(cornerBrush(), QTransform());
    ASSERT_TRUE(shader.usable());
    expectNear(shadeAt(shader, 0, 0), qRgb(250, 0, 0), 6);     // near the red corner
    expectNear(shadeAt(shader, 99, 99), qRgb(0, 0, 250), 6);   // near the blue one
    expectNear(shadeAt(shader, 49, 0), qRgb(128, 125, 0), 6);  // top edge: red to green
    expectNear(shadeAt(shader, 50, 49), qRgb(0, 0, 0), 6);     // the centre
    expectNear(shadeAt(shader, 24, 24), qRgb(130, 0, 0), 6);   // halfway to the red corner
    expectNear(shadeAt(shader, 99, 49), qRgb(0, 128, 125), 6); // right edge: green to blue

    // Beyond the boundary the colour is the boundary's in that direction.
    expectNear(shadeAt(shader, 300, 49), shadeAt(shader, 99, 49), 6);
    // The brush's transform moves the whole fan.
    const PathGradientShader moved(cornerBrush(), QTransform::fromTranslate(1000, 0));
    EXPECT_EQ(shadeAt(moved, 1024, 24), shadeAt(shader, 24, 24));
}

// Preset colours replace the surround colours by position from the boundary (0) to the
// centre (1); blend factors give the centre colour's share; focus scales keep the centre
// colour over that share of the way out; translucent colours come premultiplied.
TEST(PathGradientShader, BlendsAndFocusReshapeTheWayToTheCentre)
{
    PlusBrush preset = cornerBrush();
    preset.presetColors = true;
    preset.stops = {{0.0, QColor(255, 255, 0)}, {1.0, QColor(0, 0, 255)}};
    const PathGradientShader presetShader(preset, QTransform());
    expectNear(shadeAt(presetShader, 99, 49), qRgb(252, 252, 3), 6);
    expectNear(shadeAt(presetShader, 74, 49), qRgb(128, 128, 127), 6);

    PlusBrush factors = cornerBrush();
    factors.blendFactors = {{0, 0}, {0.5, 0}, {1, 1}}; // boundary colour up to halfway in
    const PathGradientShader factorShader(factors, QTransform());
    expectNear(shadeAt(factorShader, 74, 49), shadeAt(factorShader, 99, 49), 6);

    PlusBrush focus = cornerBrush();
    focus.focusScales = QPointF(0.5, 0.5);
    const PathGradientShader focusShader(focus, QTransform());
    expectNear(shadeAt(focusShader, 62, 49), qRgb(0, 0, 0), 2);
    expectNear(shadeAt(focusShader, 87, 49), shadeAt(PathGradientShader(cornerBrush(), QTransform()), 74, 49), 6);

    PlusBrush clear = cornerBrush();
    clear.surround = {QColor(255, 0, 0, 0)};
    clear.color = QColor(255, 0, 0, 0);
    expectNear(shadeAt(PathGradientShader(clear, QTransform()), 30, 30), qRgba(0, 0, 0, 0), 0);
}

// Boundaries that make no triangle leave the shader unusable; a centre outside the boundary
// still shades every pixel with a colour of the brush, and a hostile number of boundary
// points is thinned.
TEST(PathGradientShader, OddBoundariesStaySafe)
{
    PlusBrush line = cornerBrush();
    line.boundary = QPainterPath();
    line.boundary.moveTo(50, 50);
    line.boundary.lineTo(50, 50);
    EXPECT_FALSE(PathGradientShader(line, QTransform()).usable());
    EXPECT_FALSE(PathGradientShader(cornerBrush(), QTransform(0, 0, 0, 0, 0, 0)).usable());

    PlusBrush outside = cornerBrush();
    outside.center = QPointF(-100, 50);
    const PathGradientShader outsideShader(outside, QTransform());
    ASSERT_TRUE(outsideShader.usable());
    QRgb row[300];
    outsideShader.shade(50, -200, 100, row);
    for (QRgb pixel : row)
        EXPECT_EQ(qAlpha(pixel), 255);

    PlusBrush many = cornerBrush();
    many.boundary = QPainterPath();
    many.surround.clear();
    for (int i = 0; i < 100000; ++i) {
        const double angle = i * 2 * M_PI / 100000;
        const QPointF p(50 + 50 * std::cos(angle), 50 + 50 * std::sin(angle));
        i == 0 ? many.boundary.moveTo(p) : many.boundary.lineTo(p);
        many.surround.push_back(QColor(i % 256, 0, 0));
    }
    const PathGradientShader manyShader(many, QTransform());
    EXPECT_TRUE(manyShader.usable());
    manyShader.shade(50, 0, 100, row);
}
