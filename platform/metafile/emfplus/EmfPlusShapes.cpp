#include "platform/metafile/emfplus/EmfPlusShapes.h"

#include "platform/metafile/emfplus/EmfPlusObjects.h"

#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool isFinite(double v) { return std::isfinite(v); }

// The parametric angle (as QPainterPath takes it) of the point of the ellipse seen at
// `degrees` from its centre.
double parametric(double degrees, double width, double height)
{
    const double radians = degrees * std::numbers::pi / 180.0;
    return std::atan2(std::sin(radians) * width, std::cos(radians) * height) * 180.0 / std::numbers::pi;
}

// How tension turns into the control points' distance along the neighbours' chord.
constexpr double tensionScale = 0.3;

// The threshold of each cell of an 8 x 8 ordered dither, for the percentage hatches.
constexpr int dither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42}, {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41}, {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

bool hatchBit(std::uint32_t style, int x, int y)
{
    const int down = (x - y + 8) % 8, up = (x + y) % 8;
    switch (style) {
    case 0: return y == 0;                           // horizontal
    case 1: return x == 0;                           // vertical
    case 2: return down == 0;                        // forward diagonal
    case 3: return up == 7;                          // backward diagonal
    case 4: return x == 0 || y == 0;                 // cross
    case 5: return down == 0 || up == 7;             // diagonal cross
    case 18: return down % 4 == 0;                   // light downward diagonal
    case 19: return up % 4 == 3;
    case 20: return down % 4 <= 1;                   // dark downward diagonal
    case 21: return up % 4 >= 2;
    case 22: return down <= 2;                       // wide downward diagonal
    case 23: return up >= 5;
    case 24: return x % 4 == 0;                      // light vertical
    case 25: return y % 4 == 0;
    case 26: return x % 2 == 0;                      // narrow vertical
    case 27: return y % 2 == 0;
    case 28: return x % 4 <= 1;                      // dark vertical
    case 29: return y % 4 <= 1;
    case 30: return down == 0 && y < 4;              // dashed downward diagonal
    case 31: return up == 7 && y < 4;
    case 32: return y == 0 && x < 4;                 // dashed horizontal
    case 33: return x == 0 && y < 4;
    case 43: return (x == 0 || y == 0) && (x + y) % 2 == 0; // dotted grid
    case 48: return x % 4 == 0 || y % 4 == 0;        // small grid
    case 49: return (x + y) % 2 == 0;                // small checker board
    case 50: return (x / 4 + y / 4) % 2 == 0;        // large checker board
    case 52: return std::abs(x - 3.5) + std::abs(y - 3.5) <= 3.5; // solid diamond
    case 51: return std::abs(std::abs(x - 3.5) + std::abs(y - 3.5) - 3.5) < 0.6;
    default: break;
    }
    // The percentages 5 ... 90, then a medium density for the pictorial styles.
    static constexpr int percents[] = {5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90};
    const int percent = style >= 6 && style <= 17 ? percents[style - 6] : 25;
    return dither[y][x] < percent * 64 / 100;
}

} // namespace

QPainterPath polygonPath(std::span<const QPointF> points, bool closed)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    if (closed)
        path.closeSubpath();
    return path;
}

QPainterPath bezierPath(std::span<const QPointF> points)
{
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    return path;
}

QPainterPath arcPath(const QRectF& box, double startDegrees, double sweepDegrees, ArcShape shape)
{
    QPainterPath path;
    if (!isFinite(startDegrees) || !isFinite(sweepDegrees) || box.isEmpty())
        return path;
    const double width = box.width(), height = box.height();
    double start = parametric(std::fmod(startDegrees, 360.0), width, height);
    double sweep;
    if (std::abs(sweepDegrees) >= 360) {
        sweep = sweepDegrees > 0 ? 360 : -360;
    } else {
        const double end = parametric(std::fmod(startDegrees + sweepDegrees, 360.0), width, height);
        sweep = end - start;
        // The same turn as asked, in the same direction.
        while (sweep - sweepDegrees > 180)
            sweep -= 360;
        while (sweep - sweepDegrees < -180)
            sweep += 360;
    }
    // Qt's angles turn counter-clockwise on the screen.
    if (shape == ArcShape::Pie) {
        path.moveTo(box.center());
        path.arcTo(box, -start, -sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, -start);
        path.arcTo(box, -start, -sweep);
    }
    return path;
}

QPainterPath cardinalPath(std::span<const QPointF> points, double tension, bool closed, std::uint32_t first,
                          std::uint32_t segments)
{
    QPainterPath path;
    const std::size_t n = points.size();
    if (n < 2 || !isFinite(tension))
        return path;
    const double t = std::clamp(tension, 0.0, 10.0) * tensionScale;
    auto at = [&](std::int64_t i) -> QPointF {
        if (closed)
            return points[std::size_t(((i % std::int64_t(n)) + std::int64_t(n)) % std::int64_t(n))];
        return points[std::size_t(std::clamp<std::int64_t>(i, 0, std::int64_t(n) - 1))];
    };
    const std::size_t available = closed ? n : n - 1;
    if (first >= available)
        return path;
    const std::size_t count = segments == 0 ? available - first : std::min<std::size_t>(segments, available - first);
    path.moveTo(at(first));
    for (std::size_t k = 0; k < count; ++k) {
        const auto i = std::int64_t(first + k);
        const QPointF p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        path.cubicTo(p1 + t * (p2 - p0), p2 - t * (p3 - p1), p2);
    }
    if (closed)
        path.closeSubpath();
    return path;
}

QImage hatchTile(std::uint32_t style, const QColor& foreground, const QColor& background)
{
    QImage tile(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb fore = foreground.rgba(), back = background.rgba();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixel(x, y, qPremultiply(hatchBit(style, x, y) ? fore : back));
    return tile;
}

namespace {

// The element of the figure [first, last] nearest `from` (stepping by `step`) that lies
// elsewhere than the point at `from`; -1 when every point of the figure is that point.
int otherPoint(const QPainterPath& path, int from, int step, int first, int last)
{
    const QPointF at = path.elementAt(from);
    for (int i = from + step; i >= first && i <= last; i += step)
        if (QPointF(path.elementAt(i)) != at)
            return i;
    return -1;
}

// Adds the cap at the end `at` of a figure whose line arrives from `from`, and pulls that end
// back by the cap's inset (no further than the point it arrives from).
void addCap(QPainterPath& path, int at, int from, const PlusLineCap& cap, double width, LineCapShapes& out)
{
    if (cap.empty())
        return;
    const QPointF end = path.elementAt(at);
    const QPointF back = path.elementAt(from);
    const QPointF d = end - back;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0) || !isFinite(length))
        return;
    const QPointF out_(d.x() / length, d.y() / length);
    // The cap's x axis across the line, its y axis out of the line's end.
    const QTransform place(-out_.y() * width, out_.x() * width, out_.x() * width, out_.y() * width, end.x(), end.y());
    out.fill.addPath(place.map(cap.fill));
    out.line.addPath(place.map(cap.line));
    if (cap.inset > 0) {
        const double pull = std::min(cap.inset * width, length);
        const QPointF moved = end - out_ * pull;
        path.setElementPositionAt(at, moved.x(), moved.y());
    }
}

} // namespace

LineCapShapes lineCapShapes(QPainterPath& path, const PlusLineCap& start, const PlusLineCap& end, double width,
                            std::size_t maxElements)
{
    LineCapShapes out;
    out.fill.setFillRule(Qt::WindingFill);
    if ((start.empty() && end.empty()) || !(width > 0) || !isFinite(width))
        return out;
    const int count = path.elementCount();
    for (int first = 0; first < count;) {
        int last = first + 1;
        while (last < count && path.elementAt(last).type != QPainterPath::MoveToElement)
            ++last;
        --last;
        if (std::size_t(out.fill.elementCount() + out.line.elementCount()) > maxElements)
            break;
        // A figure that comes back to where it began is closed and has no ends.
        if (last > first && QPointF(path.elementAt(first)) != QPointF(path.elementAt(last))) {
            const int afterStart = otherPoint(path, first, 1, first, last);
            const int beforeEnd = otherPoint(path, last, -1, first, last);
            if (afterStart >= 0 && beforeEnd >= 0) {
                addCap(path, first, afterStart, start, width, out);
                addCap(path, last, beforeEnd, end, width, out);
            }
        }
        first = last + 1;
    }
    return out;
}
