/*
 * Reads EMF+ graphics objects (brushes, pens, paths, regions and line caps) into Qt values, and
 * puts together objects split over several records. The readers here pass one ByteReader down
 * through nested calls. The public read functions wrap them in readOrNothing, so an EReadError
 * thrown at any depth gives an empty optional. A path, cap or image nested in a larger object is
 * read from its own reader, cut to its stated size after that size is checked against what
 * remains. readPlusObject picks the reader by object type, PlusObjectTable::gather joins continued
 * parts by their flag key, and store puts the result in a fixed table of slots.
 */
#include "platform/metafile/emfplus/EmfPlusObjects.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"

#include <algorithm>
#include <cmath>

using namespace emfplus;

namespace {

// Version (4 bytes) of every graphics object.
void skipVersion(ByteReader& in) { in.skip(objectVersionSize); }

// Record colours are 32-bit values with alpha in the top byte, the layout QColor::fromRgba takes.
QColor argb(std::uint32_t value) { return QColor::fromRgba(value); }

bool isFinite(float v) { return std::isfinite(v); }

// All six values are read before any check, so a rejected matrix still uses its 24 bytes and the
// fields after it stay aligned. The result is nothing when any value is not finite or the matrix
// has no inverse.
std::optional<QTransform> readMatrix(ByteReader& in)
{
    float m[6];
    for (float& v : m)
        v = in.readF32();
    for (float v : m)
        if (!isFinite(v))
            return std::nullopt;
    const QTransform t(m[0], m[1], m[2], m[3], m[4], m[5]);
    if (!t.isInvertible())
        return std::nullopt;
    return t;
}

// Always uses 16 bytes; a rectangle with any value that is not finite comes back as an empty
// QRectF, not as an error.
QRectF readRectF(ByteReader& in)
{
    const float x = in.readF32(), y = in.readF32(), w = in.readF32(), h = in.readF32();
    if (!isFinite(x) || !isFinite(y) || !isFinite(w) || !isFinite(h))
        return {};
    return QRectF(x, y, w, h);
}

// count floats, each checked to be there before anything is reserved.
std::vector<float> readFloats(ByteReader& in, std::uint32_t count)
{
    // Compared by division, not by multiplying, so a huge count cannot overflow; too few bytes
    // throws before the vector is sized.
    if (count > in.remaining() / 4)
        throw EReadError("");
    std::vector<float> values(count);
    for (float& v : values)
        v = in.readF32();
    return values;
}

// NaN and infinities become 0, not a bound, since std::clamp gives no useful order for NaN.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

// Stops from positions with colours, kept in order and within [0, 1].
QGradientStops makeStops(const std::vector<float>& positions, const std::vector<QColor>& colors)
{
    // Positions are kept in order by a running maximum after clamping: 0.2, 0.1 and 1.5 become
    // 0.2, 0.2 and 1.0. Only as many stops as the shorter list holds are made.
    QGradientStops stops;
    double last = 0;
    for (std::size_t i = 0; i < positions.size() && i < colors.size(); ++i) {
        last = std::max(last, clamp01(positions[i]));
        stops.append({last, colors[i]});
    }
    return stops;
}

// Each channel is interpolated and rounded: red 0 to 255 at t 0.5 gives lround(127.5), which is
// 128.
QColor mix(const QColor& a, const QColor& b, double t)
{
    t = clamp01(t);
    auto lerp = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    return QColor(lerp(a.red(), b.red()), lerp(a.green(), b.green()), lerp(a.blue(), b.blue()),
                  lerp(a.alpha(), b.alpha()));
}

// Preset colours (positions and ARGB colours) or blend factors (positions and how far from
// the first colour to the second), whichever the flags say.
void readBlend(ByteReader& in, std::uint32_t flags, PlusBrush& brush, const QColor& first, const QColor& second)
{
    // Positions come first, then the same number of colours; the positions check already made does
    // not cover both lists together, so the colours are checked again before reserving.
    if (flags & BrushPresetColors) {
        const auto count = in.readU32();
        const auto positions = readFloats(in, count);
        if (count > in.remaining() / 4)
            throw EReadError("");
        std::vector<QColor> colors;
        colors.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            colors.push_back(argb(in.readU32()));
        brush.stops = makeStops(positions, colors);
        // Only a real list of two or more stops counts as preset colours; otherwise the two-colour
        // fallback below is used.
        brush.presetColors = brush.stops.size() >= 2;
    } else if (flags & (BrushBlendFactorsH | BrushBlendFactorsV)) {
        // Both lists have count entries and are read in full by readFloats, so indexing them up to
        // count in the loop below stays in range.
        const auto count = in.readU32();
        const auto positions = readFloats(in, count);
        const auto factors = readFloats(in, count);
        std::vector<QColor> colors;
        colors.reserve(count);
        for (float f : factors)
            colors.push_back(mix(first, second, f));
        brush.stops = makeStops(positions, colors);
        // The factors are kept beside the stops as (position, factor) pairs, with positions put in
        // order in the same way makeStops does.
        double last = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            last = std::max(last, clamp01(positions[i]));
            brush.blendFactors.emplace_back(last, clamp01(factors[i]));
        }
        // A single factor cannot make a blend, so it is dropped rather than kept half-formed.
        if (brush.blendFactors.size() < 2)
            brush.blendFactors.clear();
    }
    // Whatever was read, the brush ends with at least two stops, going from first to second.
    if (brush.stops.size() < 2)
        brush.stops = {{0.0, first}, {1.0, second}};
}

// types must be at least as long as points; readPath builds them to exactly the point count.
QPainterPath pathFrom(const std::vector<QPointF>& points, const std::vector<std::uint8_t>& types)
{
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t type = types[i];
        switch (type & PointTypeMask) {
        case PointStart: path.moveTo(points[i]); break;
        case PointBezier:
            // Three points make a curve; a run cut short is drawn as lines.
            if (i + 2 < n && (types[i + 1] & PointTypeMask) == PointBezier &&
                (types[i + 2] & PointTypeMask) == PointBezier) {
                // The three points are the two control points and the end; the start is the
                // previous point in the path. For types Start, Bezier, Bezier, Bezier the curve
                // runs from point 0 through points 1 and 2 to point 3.
                path.cubicTo(points[i], points[i + 1], points[i + 2]);
                i += 2;
            } else {
                path.lineTo(points[i]);
            }
            break;
        default: path.lineTo(points[i]); break;
        }
        // After a curve i is on its third point, so the close flag is taken from the point that
        // ends the curve.
        if (types[i] & PointCloseSubpath)
            path.closeSubpath();
    }
    return path;
}

PlusPath readPath(ByteReader& in)
{
    // The points come first, then one type byte per point, or fewer when run-length coding packs
    // them.
    skipVersion(in);
    const auto count = in.readU32();
    const auto flags = in.readU32();
    auto points = readPlusPoints(in, count, flags & PathCompressed, flags & PathRelative);
    if (!points)
        throw EReadError("");
    std::vector<std::uint8_t> types;
    types.reserve(count);
    // Runs are cut to the points still untyped, so types never grows past count.
    while (types.size() < count) {
        const auto first = in.readU8();
        if (flags & PathRle && (first & 0x40)) {
            // A run: the Bézier bit, the count, then the type it repeats.
            const auto type = in.readU8();
            // In a run byte, bit 0x40 marks the run, bit 0x80 asks for Bézier points and the low
            // six bits are the length: 0xC3 followed by a type gives three Bézier entries.
            const std::size_t run = std::min<std::size_t>(first & 0x3F, count - types.size());
            const std::uint8_t value = (first & 0x80) ? std::uint8_t((type & ~PointTypeMask) | PointBezier) : type;
            types.insert(types.end(), run, value);
        } else {
            types.push_back(first);
        }
    }
    // The first point always starts the path, so pathFrom begins with moveTo even when the data
    // says otherwise.
    if (!types.empty())
        types.front() = std::uint8_t((types.front() & ~PointTypeMask) | PointStart);
    return PlusPath{pathFrom(*points, types)};
}

PlusBrush readBrush(ByteReader& in)
{
    skipVersion(in);
    PlusBrush brush;
    // Each type reads only its own fields after the type; any type not listed throws, so
    // readPlusBrush gives nothing.
    const auto type = in.readU32();
    switch (BrushType(type)) {
    // A solid brush keeps the type PlusBrush starts with and sets only its colour.
    case BrushType::Solid:
        brush.color = argb(in.readU32());
        break;
    case BrushType::Hatch:
        brush.type = BrushType::Hatch;
        brush.hatchStyle = in.readU32();
        brush.color = argb(in.readU32());
        brush.background = argb(in.readU32());
        break;
    case BrushType::Texture: {
        brush.type = BrushType::Texture;
        const auto flags = in.readU32();
        // Wrap values above 4 are clamped to 4, so any value read maps to a WrapMode in range.
        brush.wrap = WrapMode(std::min<std::uint32_t>(in.readU32(), 4));
        if (flags & BrushTransform)
            brush.transform = readMatrix(in);
        // The texture image takes every byte left. An image that cannot be read leaves the texture
        // empty, but the brush is still returned.
        if (auto image = readPlusImage(in.readBytes(in.remaining())))
            brush.texture = std::make_shared<const PlusImage>(std::move(*image));
        break;
    }
    case BrushType::LinearGradient: {
        brush.type = BrushType::LinearGradient;
        const auto flags = in.readU32();
        brush.wrap = WrapMode(std::min<std::uint32_t>(in.readU32(), 4));
        brush.rect = readRectF(in);
        const QColor start = argb(in.readU32());
        const QColor end = argb(in.readU32());
        in.skip(8); // reserved
        // Start and end colours go in color and background, which also serve as the two ends of
        // the blend read next.
        brush.color = start;
        brush.background = end;
        if (flags & BrushTransform)
            brush.transform = readMatrix(in);
        readBlend(in, flags, brush, start, end);
        break;
    }
    case BrushType::PathGradient: {
        brush.type = BrushType::PathGradient;
        const auto flags = in.readU32();
        brush.wrap = WrapMode(std::min<std::uint32_t>(in.readU32(), 4));
        brush.color = argb(in.readU32());
        // A centre that is not finite falls back to (0, 0) instead of failing the brush.
        const float cx = in.readF32(), cy = in.readF32();
        brush.center = isFinite(cx) && isFinite(cy) ? QPointF(cx, cy) : QPointF();
        const auto surroundCount = in.readU32();
        // Each surround colour is 4 bytes; this check comes before the reserve.
        if (surroundCount > in.remaining() / 4)
            throw EReadError("");
        // One colour stands for the boundary in the blend: the average of its colours.
        std::uint64_t sums[4] = {};
        // Sums are 64-bit, so adding up to 2^32 channel values of 255 cannot overflow.
        brush.surround.reserve(surroundCount);
        for (std::uint32_t i = 0; i < surroundCount; ++i) {
            const QColor c = argb(in.readU32());
            brush.surround.push_back(c);
            sums[0] += c.red(), sums[1] += c.green(), sums[2] += c.blue(), sums[3] += c.alpha();
        }
        // Integer division truncates: surround reds 255 and 0 average to 127. With no surround
        // colours the boundary colour is the centre colour.
        int r = 0, g = 0, b = 0, a = 0;
        if (surroundCount > 0) {
            r = int(sums[0] / surroundCount), g = int(sums[1] / surroundCount);
            b = int(sums[2] / surroundCount), a = int(sums[3] / surroundCount);
        }
        brush.background = surroundCount > 0 ? QColor(r, g, b, a) : brush.color;
        if (flags & BrushPath) {
            // The boundary path has its own size and its own reader, so a bad path cannot read
            // into the fields that follow.
            const auto size = in.readU32();
            if (size > in.remaining())
                throw EReadError("");
            ByteReader pathIn(in.readBytes(size));
            brush.boundary = readPath(pathIn).path;
        } else {
            // Without a path flag the boundary is a closed polygon through plain float points; no
            // points leave it empty.
            const auto count = in.readU32();
            const auto points = readPlusPoints(in, count, false, false);
            if (!points)
                throw EReadError("");
            if (!points->empty()) {
                brush.boundary.moveTo(points->front());
                for (std::size_t i = 1; i < points->size(); ++i)
                    brush.boundary.lineTo((*points)[i]);
                brush.boundary.closeSubpath();
            }
        }
        if (flags & BrushTransform)
            brush.transform = readMatrix(in);
        // The blend runs from the boundary (position 0) to the centre (position 1).
        readBlend(in, flags, brush, brush.background, brush.color);
        // Twelve bytes: a count, which is skipped, then the two scales. When fewer bytes remain,
        // the scales are left unset and the brush is not failed.
        if (flags & BrushFocusScales && in.remaining() >= 12) {
            in.skip(4);
            const float fx = in.readF32(), fy = in.readF32();
            if (isFinite(fx) && isFinite(fy))
                brush.focusScales = QPointF(fx, fy);
        }
        break;
    }
    default:
        throw EReadError("");
    }
    return brush;
}

// Only square and round have Qt equivalents; shaped caps are drawn as paths of their own over a
// flat end.
Qt::PenCapStyle penCap(LineCap cap)
{
    switch (cap) {
    case LineCap::Square: return Qt::SquareCap;
    case LineCap::Round: return Qt::RoundCap;
    default: return Qt::FlatCap; // the others end flat under a shape of their own
    }
}

// Any join value other than bevel or round, known or not, is drawn as a miter.
Qt::PenJoinStyle penJoin(std::uint32_t join)
{
    switch (LineJoin(join)) {
    case LineJoin::Bevel: return Qt::BevelJoin;
    case LineJoin::Round: return Qt::RoundJoin;
    default: return Qt::MiterJoin;
    }
}

// A cap's path: not too many points and not too far out, or the cap is not drawn.
QPainterPath capPath(ByteReader& in)
{
    // The size is checked before the sub-reader is cut, and the path is read only from those
    // bytes.
    const auto size = in.readU32();
    if (size > in.remaining())
        throw EReadError("");
    ByteReader pathIn(in.readBytes(size));
    QPainterPath path = readPath(pathIn).path;
    const QRectF bounds = path.controlPointRect();
    // The bounds are cast to float, so a double too large for float fails the finite test as well
    // as the reach test.
    if (std::size_t(path.elementCount()) > maxCapPoints || !isFinite(float(bounds.left())) ||
        !isFinite(float(bounds.right())) || !isFinite(float(bounds.top())) || !isFinite(float(bounds.bottom())) ||
        std::max({std::abs(bounds.left()), std::abs(bounds.right()), std::abs(bounds.top()), std::abs(bounds.bottom())}) >
            maxCapReach)
        throw EReadError("");
    return path;
}

// A scale or size of a cap, in pen widths: finite and within reach.
double capMeasure(float value, double low)
{
    // low lets some measures be negative (the inset, the arrow's middle) while sizes and scales
    // must be at least 0; every one is at most maxCapReach.
    if (!isFinite(value) || value < low || value > maxCapReach)
        throw EReadError("");
    return value;
}

// Type 0 is a cap made of paths, type 1 an adjustable arrow; any other type throws. Both lay the
// cap out in pen widths around the line's end at (0, 0), then scale it by the cap's width scale.
PlusLineCap readLineCap(ByteReader& in)
{
    skipVersion(in);
    const auto type = in.readU32();
    PlusLineCap cap;
    double scale = 1;
    if (type == 0) {
        // The default type: a fill path, a line path or both, in pen widths.
        const auto flags = in.readU32();
        in.skip(4); // the base cap: the line ends flat under the cap
        // A negative inset is allowed.
        cap.inset = capMeasure(in.readF32(), -maxCapReach);
        const auto startCap = LineCap(in.readU32());
        const auto endCap = LineCap(in.readU32());
        // One Qt cap for both ends, rounder winning: a square start with a round end gives a round
        // cap.
        cap.lineCap = penCap(startCap) == Qt::RoundCap || penCap(endCap) == Qt::RoundCap ? Qt::RoundCap
                      : penCap(startCap) == Qt::SquareCap || penCap(endCap) == Qt::SquareCap ? Qt::SquareCap
                                                                                             : Qt::FlatCap;
        cap.lineJoin = penJoin(in.readU32());
        in.skip(4); // miter limit
        // Read after the paths' header fields and applied at the end to the fill, the line and the
        // inset.
        scale = capMeasure(in.readF32(), 0);
        in.skip(16); // hot spots, unused
        // The fill path, when present, comes before the line path in the data, so the order of
        // these reads is fixed.
        if (flags & 0x1)
            cap.fill = capPath(in);
        if (flags & 0x2)
            cap.line = capPath(in);
    } else if (type == 1) {
        // The adjustable arrow: its tip at the line's end, its base height pen widths back.
        const double width = capMeasure(in.readF32(), 0);
        // The arrow's middle may be negative, which puts its notch behind the base.
        const double height = capMeasure(in.readF32(), 0);
        const double middle = capMeasure(in.readF32(), -maxCapReach);
        const bool filled = in.readU32() != 0;
        const auto startCap = LineCap(in.readU32());
        in.skip(4); // end cap
        cap.lineCap = penCap(startCap);
        cap.lineJoin = penJoin(in.readU32());
        in.skip(4); // miter limit
        scale = capMeasure(in.readF32(), 0);
        in.skip(16);
        // Tip at the origin, wings height back: width 4, height 4 and middle 1 give (-2, -4), (0,
        // 0), (2, -4) and, when filled, a notch at (0, -3).
        QPainterPath arrow;
        arrow.moveTo(-width / 2, -height);
        arrow.lineTo(0, 0);
        arrow.lineTo(width / 2, -height);
        if (filled) {
            arrow.lineTo(0, middle - height);
            arrow.closeSubpath();
            cap.fill = arrow;
            // The line is pulled back to the notch: with height 4 and middle 1 it stops 3 pen
            // widths short. A middle beyond the height leaves no inset.
            cap.inset = std::max(height - middle, 0.0);
        } else {
            cap.line = arrow;
        }
    } else {
        throw EReadError("");
    }
    // A zero scale would fold the cap to nothing, so an empty cap is returned instead.
    if (scale == 0)
        return {};
    // With scale 2 the arrow above is twice as large and its inset becomes 6.
    const QTransform scaled = QTransform::fromScale(scale, scale);
    cap.fill = scaled.map(cap.fill);
    cap.line = scaled.map(cap.line);
    cap.inset *= scale;
    return cap;
}

// Optional fields follow in a fixed order, each read only when its flag is set; the brush comes
// last and uses the rest of the data.
PlusPen readPen(ByteReader& in)
{
    skipVersion(in);
    in.skip(4); // type, always 0
    PlusPen pen;
    const auto flags = in.readU32();
    // Units above 6 are clamped to 6.
    pen.unit = Unit(std::min<std::uint32_t>(in.readU32(), 6));
    const float width = in.readF32();
    // A width that is not finite or not positive becomes 0.
    pen.width = isFinite(width) && width > 0 ? width : 0;
    if (flags & PenTransform)
        pen.transform = readMatrix(in);
    Qt::PenCapStyle startCap = Qt::FlatCap, endCap = Qt::FlatCap;
    if (flags & PenStartCap) {
        const auto cap = LineCap(in.readU32());
        startCap = penCap(cap);
        pen.startCap = standardLineCap(cap);
    }
    if (flags & PenEndCap) {
        const auto cap = LineCap(in.readU32());
        endCap = penCap(cap);
        pen.endCap = standardLineCap(cap);
    }
    // Qt has one cap for both ends; the rounder of the two shows best.
    pen.cap = startCap == Qt::RoundCap || endCap == Qt::RoundCap ? Qt::RoundCap
              : startCap == Qt::SquareCap || endCap == Qt::SquareCap ? Qt::SquareCap : Qt::FlatCap;
    if (flags & PenJoin)
        pen.join = penJoin(in.readU32());
    if (flags & PenMiterLimit) {
        const float limit = in.readF32();
        // Clamped to [1, 100]; a limit that is not finite gives 10.
        pen.miterLimit = isFinite(limit) ? std::clamp(double(limit), 1.0, 100.0) : 10.0;
    }
    if (flags & PenLineStyle) {
        switch (LineStyle(in.readU32())) {
        // Qt measures custom dashes in pen widths, so {3, 1} is a dash three pens long and a gap
        // of one.
        case LineStyle::Dash: pen.style = Qt::CustomDashLine, pen.dashes = {3, 1}; break;
        case LineStyle::Dot: pen.style = Qt::CustomDashLine, pen.dashes = {1, 1}; break;
        case LineStyle::DashDot: pen.style = Qt::CustomDashLine, pen.dashes = {3, 1, 1, 1}; break;
        case LineStyle::DashDotDot: pen.style = Qt::CustomDashLine, pen.dashes = {3, 1, 1, 1, 1, 1}; break;
        default: break;
        }
    }
    // Only value 2 gives round dash ends; every other value gives flat ends.
    if (flags & PenDashedLineCap)
        pen.dashCap = in.readU32() == 2 ? Qt::RoundCap : Qt::FlatCap;
    if (flags & PenDashedLineOffset) {
        const float offset = in.readF32();
        pen.dashOffset = isFinite(offset) ? offset : 0;
    }
    if (flags & PenDashedLine) {
        const auto count = in.readU32();
        // Each length is clamped to [0.01, 1000] and one that is not finite becomes 1, so Qt never
        // gets a zero or endless dash. An odd list is doubled: {2, 1, 3} becomes {2, 1, 3, 2, 1,
        // 3}.
        const auto lengths = readFloats(in, count);
        QList<qreal> dashes;
        for (float v : lengths)
            dashes.append(isFinite(v) ? std::clamp(double(v), 0.01, 1000.0) : 1.0);
        // Qt wants dash and gap pairs; an odd list repeats once more.
        if (dashes.size() % 2)
            dashes.append(dashes);
        // A list over 64 entries, counted after doubling, is ignored, and the line style read
        // above stays.
        if (!dashes.isEmpty() && dashes.size() <= 64) {
            pen.style = Qt::CustomDashLine;
            pen.dashes = dashes;
        }
    }
    // Both of these fields are read only to keep the reader in step with the data.
    if (flags & PenNonCenter)
        in.skip(4); // inset pens are drawn centred
    if (flags & PenCompoundLine) {
        const auto count = in.readU32();
        readFloats(in, count); // compound lines are drawn as one line
    }
    // The start cap's bytes come before the end cap's. Each is read from a sub-reader of its
    // stated size, so a bad cap uses only its own bytes.
    for (auto capFlag : {PenCustomStartCap, PenCustomEndCap}) {
        if (flags & capFlag) {
            const auto size = in.readU32();
            if (size > in.remaining())
                throw EReadError("");
            // A cap that cannot be read ends the line flat; the pen stays.
            auto cap = readPlusLineCap(in.readBytes(size));
            (capFlag == PenCustomStartCap ? pen.startCap : pen.endCap) = cap ? std::move(*cap) : PlusLineCap{};
        }
    }
    // A pen without a readable brush throws here, so readPlusPen gives nothing.
    pen.brush = readBrush(in);
    return pen;
}

// Nodes live in one vector and are linked by index. The vector can grow during recursion, so
// indexes rather than references are kept.
void readRegionNode(ByteReader& in, PlusRegion& region, std::size_t index, int depth)
{
    // Both limits are checked on entry, so deep or wide trees throw instead of recursing without
    // end.
    if (depth > maxRegionDepth || region.nodes.size() > maxRegionNodes)
        throw EReadError("");
    const auto type = RegionNodeType(in.readU32());
    region.nodes[index].type = type;
    switch (type) {
    case RegionNodeType::And:
    case RegionNodeType::Or:
    case RegionNodeType::Xor:
    case RegionNodeType::Exclude:
    case RegionNodeType::Complement: {
        // Both children are added before either is read, so a node's left and right indexes are
        // fixed before the tree below them grows.
        const auto left = std::uint32_t(region.nodes.size());
        region.nodes.emplace_back();
        const auto right = std::uint32_t(region.nodes.size());
        region.nodes.emplace_back();
        region.nodes[index].left = left;
        region.nodes[index].right = right;
        // Left and right subtrees follow one after the other in the data, so the left must be read
        // in full first.
        readRegionNode(in, region, left, depth + 1);
        readRegionNode(in, region, right, depth + 1);
        break;
    }
    case RegionNodeType::Rect:
        region.nodes[index].rect = readRectF(in);
        break;
    case RegionNodeType::Path: {
        const auto size = in.readU32();
        if (size > in.remaining())
            throw EReadError("");
        ByteReader pathIn(in.readBytes(size));
        region.nodes[index].path = readPath(pathIn).path;
        break;
    }
    // These nodes carry no data beyond their type.
    case RegionNodeType::Empty:
    case RegionNodeType::Infinite: break;
    default: throw EReadError("");
    }
}

// Turns an EReadError raised while reading into nothing; any other exception passes through.
template <typename Read>
auto readOrNothing(std::span<const std::uint8_t> data, Read read) -> std::optional<decltype(read(std::declval<ByteReader&>()))>
{
    try {
        ByteReader in(data);
        return read(in);
    } catch (const EReadError&) {
        return std::nullopt;
    }
}

// A coordinate of a relative point: 7 bits in one byte, or 15 bits in two (high byte first)
// when the first byte's top bit is set; both signed.
double readRelativeCoordinate(ByteReader& in)
{
    // One byte holds 7 signed bits: 0x05 is 5, and 0x7F has bit 0x40 set, so it is 127 - 128,
    // which is -1.
    const std::uint8_t first = in.readU8();
    if (!(first & 0x80))
        return (first & 0x40) ? int(first) - 0x80 : int(first);
    // Two bytes hold 15 signed bits: 0x80 0x05 is 5, and 0xFF 0xFE is 0x7FFE - 0x8000, which is
    // -2.
    const int value = ((first & 0x7F) << 8) | in.readU8();
    return (value & 0x4000) ? value - 0x8000 : value;
}

} // namespace

// Gives nothing, reading nothing, when the count passes maxPathPoints or the bytes left cannot
// hold that many points at their smallest size.
std::optional<std::vector<QPointF>> readPlusPoints(ByteReader& in, std::uint64_t count, bool compressed, bool relative)
{
    // The smallest size a point can take: two 1-byte offsets, two 16-bit integers or two floats.
    const std::size_t smallest = relative ? 2 : compressed ? 4 : 8;
    if (count > maxPathPoints || count > in.remaining() / smallest)
        return std::nullopt;
    std::vector<QPointF> points;
    points.reserve(std::size_t(count));
    // Relative points add up from (0, 0), so the first offset is the first point itself.
    QPointF at;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (relative) {
            const double dx = readRelativeCoordinate(in);
            const double dy = readRelativeCoordinate(in);
            at += QPointF(dx, dy);
            points.push_back(at);
        } else if (compressed) {
            const double x = in.readI16();
            const double y = in.readI16();
            points.emplace_back(x, y);
        } else {
            const float x = in.readF32(), y = in.readF32();
            // Float coordinates that are not finite become 0, not an error.
            points.emplace_back(isFinite(x) ? x : 0.0, isFinite(y) ? y : 0.0);
        }
    }
    return points;
}

std::optional<PlusBrush> readPlusBrush(std::span<const std::uint8_t> data)
{
    return readOrNothing(data, readBrush);
}

std::optional<PlusPen> readPlusPen(std::span<const std::uint8_t> data) { return readOrNothing(data, readPen); }

std::optional<PlusPath> readPlusPath(std::span<const std::uint8_t> data) { return readOrNothing(data, readPath); }

std::optional<PlusLineCap> readPlusLineCap(std::span<const std::uint8_t> data)
{
    return readOrNothing(data, readLineCap);
}

// Gives the shape Qt cannot draw for a standard cap; flat, square, round and unknown types give an
// empty cap.
PlusLineCap standardLineCap(LineCap type)
{
    // Sizes in pen widths: the triangle as long as half the pen is wide; the anchors twice the
    // pen's width across, the arrow's sides meeting the line's edges where it ends.
    PlusLineCap cap;
    switch (type) {
    // The tip at (0, 0.5) lies half a pen ahead of the line's end, and the base is the pen's
    // width.
    case LineCap::Triangle: cap.fill.addPolygon(QPolygonF({{-0.5, 0}, {0, 0.5}, {0.5, 0}})); break;
    case LineCap::SquareAnchor: cap.fill.addRect(-1, -1, 2, 2); break;
    case LineCap::RoundAnchor: cap.fill.addEllipse(QPointF(0, 0), 1, 1); break;
    case LineCap::DiamondAnchor: cap.fill.addPolygon(QPolygonF({{0, -1}, {1, 0}, {0, 1}, {-1, 0}})); break;
    case LineCap::ArrowAnchor: cap.fill.addPolygon(QPolygonF({{-1, -1}, {0, 1}, {1, -1}})); break;
    default: break;
    }
    cap.fill.closeSubpath();
    return cap;
}

// The node count is skipped, since nodes are read by following the tree from its root.
std::optional<PlusRegion> readPlusRegion(std::span<const std::uint8_t> data)
{
    return readOrNothing(data, [](ByteReader& in) {
        skipVersion(in);
        in.skip(4); // the node count, which the nodes themselves tell
        PlusRegion region;
        // The root must exist at index 0 before readRegionNode writes into it.
        region.nodes.emplace_back();
        readRegionNode(in, region, 0, 0);
        return region;
    });
}

// An object that cannot be read or has an unknown type is stored as std::monostate, so the slot it
// replaces is emptied rather than kept.
PlusObject readPlusObject(ObjectType type, std::span<const std::uint8_t> data)
{
    // Generic so that one lambda handles each reader's optional type.
    auto wrap = [](auto value) -> PlusObject {
        if (value)
            return std::move(*value);
        return std::monostate{};
    };
    switch (type) {
    case ObjectType::Brush: return wrap(readPlusBrush(data));
    case ObjectType::Pen: return wrap(readPlusPen(data));
    case ObjectType::Path: return wrap(readPlusPath(data));
    case ObjectType::Region: return wrap(readPlusRegion(data));
    case ObjectType::Image: return wrap(readPlusImage(data));
    case ObjectType::Font: return wrap(readPlusFont(data));
    case ObjectType::StringFormat: return wrap(readPlusStringFormat(data));
    case ObjectType::ImageAttributes:
    case ObjectType::CustomLineCap:
        // These two types are kept as a copy of their raw bytes and not parsed here.
        return PlusRawObject{type, std::vector<std::uint8_t>(data.begin(), data.end())};
    default: return std::monostate{};
    }
}

// Ids at or above slotCount are ignored rather than failing.
void PlusObjectTable::store(std::uint32_t id, PlusObject object)
{
    if (id < slotCount)
        m_objects[id] = std::move(object);
}

// Joins the parts of a continued object; gives the whole bytes when complete and nothing while
// parts are still due or when a part is rejected.
std::optional<std::vector<std::uint8_t>> PlusObjectTable::gather(std::uint16_t flags, std::uint32_t totalSize,
                                                                 std::span<const std::uint8_t> part,
                                                                 std::size_t limit)
{
    // The low 15 bits of the flags name the object; the top bit says more parts follow.
    const std::uint16_t key = flags & 0x7FFF;
    const bool continues = flags & FlagObjectContinues;
    // A part for another object drops any object still being joined, so parts of two objects are
    // never mixed.
    if (m_pending && m_pending->key != key)
        m_pending.reset();
    // A single-part object is copied straight out with no pending state.
    if (!continues && !m_pending)
        return std::vector<std::uint8_t>(part.begin(), part.end());
    if (!m_pending) {
        // The total stated by the first part must be nonzero and within both limits, or the object
        // is refused before anything is reserved.
        if (totalSize == 0 || totalSize > std::min(limit, maxObjectBytes))
            return std::nullopt;
        m_pending = Pending{key, totalSize, {}};
        // The parts come from the file, so reserving what it can hold is safe.
        m_pending->bytes.reserve(std::min<std::size_t>(totalSize, limit));
    }
    // A part larger than the bytes still due drops the object: with total 100 and 70 held, a part
    // of 40 is refused.
    if (part.size() > m_pending->total - m_pending->bytes.size()) {
        m_pending.reset();
        return std::nullopt;
    }
    m_pending->bytes.insert(m_pending->bytes.end(), part.begin(), part.end());
    // Writers mark every part as continued, or all but the last; either way the object is
    // whole when its bytes are all there or its last part came.
    if (m_pending->bytes.size() == m_pending->total || !continues) {
        // With total 100, parts of 60 and 40 complete it by size; parts of 60 and then 30 without
        // the continue flag end it at 90 bytes.
        auto bytes = std::move(m_pending->bytes);
        m_pending.reset();
        return bytes;
    }
    // More parts are due; the pending bytes stay until they come or another object's part drops
    // them.
    return std::nullopt;
}
