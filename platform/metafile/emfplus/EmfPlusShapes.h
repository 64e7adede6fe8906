#pragma once

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <cstddef>
#include <span>

// The shapes of EMF+ drawing records as paths in world units, and the hatch patterns.

// Lines through the points, closed when asked.
QPainterPath polygonPath(std::span<const QPointF> points, bool closed);

// A start point and three points per curve; points left over are ignored.
QPainterPath bezierPath(std::span<const QPointF> points);

enum class ArcShape { Arc, Pie };

// Part of the ellipse in box from startDegrees on through sweepDegrees, clockwise on the
// screen (y down), the angles measured on the ellipse as drawn. A pie joins the ends to the
// centre.
QPainterPath arcPath(const QRectF& box, double startDegrees, double sweepDegrees, ArcShape shape);

// A cardinal spline through the points with the given tension, as Bézier curves: closed
// around all of them, or open over `segments` segments from point `first` on (all of them
// when segments is 0). Segments past the points are left out.
QPainterPath cardinalPath(std::span<const QPointF> points, double tension, bool closed, std::uint32_t first = 0,
                          std::uint32_t segments = 0);

struct PlusLineCap;

// The caps at the ends of path's open figures, for a pen `width` units wide: shapes to fill
// and shapes to stroke, in the path's units. Ends under a cap with an inset are pulled back
// along their line in path. No more caps are added once the shapes hold maxElements.
struct LineCapShapes {
    QPainterPath fill, line;
};
LineCapShapes lineCapShapes(QPainterPath& path, const PlusLineCap& start, const PlusLineCap& end, double width,
                            std::size_t maxElements);

// An 8 x 8 tile of the hatch style in the two colours.
QImage hatchTile(std::uint32_t style, const QColor& foreground, const QColor& background);
