#include "platform/metafile/emfplus/EmfPlusGradient.h"

#include "platform/metafile/emfplus/EmfPlusObjects.h"

#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// Entries of the tables of blends by position: finer than a channel's steps.
constexpr int tableSize = 1024;

// The most boundary points a gradient is shaded with; a boundary with more (only hostile files
// have them) keeps every so many.
constexpr int maxPoints = 4096;

// A table of tableSize values at evenly spaced positions from 0 to 1, each mixed between the
// two of the (position, value) points either side of it, in order; before the first point
// and after the last their values hold.
template <typename Value, typename Mix>
auto sampled(const std::vector<std::pair<double, Value>>& points, Mix&& mix)
{
    std::vector<decltype(mix(points.front().second, points.front().second, 0.0))> table(tableSize);
    std::size_t k = 0;
    for (int i = 0; i < tableSize; ++i) {
        const double position = double(i) / (tableSize - 1);
        while (k + 1 < points.size() && points[k + 1].first < position)
            ++k;
        const auto& [p0, v0] = points[k];
        const auto& [p1, v1] = points[std::min(k + 1, points.size() - 1)];
        const double t = p1 > p0 ? std::clamp((position - p0) / (p1 - p0), 0.0, 1.0) : position >= p1 ? 1.0 : 0.0;
        table[std::size_t(i)] = mix(v0, v1, t);
    }
    return table;
}

// Red, green, blue and alpha from 0 to 255, not premultiplied, as a premultiplied pixel.
QRgb premultiplied(const float* color)
{
    const float scale = color[3] / 255;
    return qRgba(int(color[0] * scale + 0.5f), int(color[1] * scale + 0.5f), int(color[2] * scale + 0.5f),
                 int(color[3] + 0.5f));
}

} // namespace

// A number that grows with the direction of (dx, dy) as its angle does, from 0 along the
// positive x axis round through y to 4, without the cost of the angle itself.
double PathGradientShader::pseudoAngle(double dx, double dy)
{
    const double r = dx / (std::abs(dx) + std::abs(dy));
    return dy >= 0 ? 1 - r : 3 + r;
}

PathGradientShader::PathGradientShader(const PlusBrush& brush, const QTransform& brushToPixels)
{
    m_center = brushToPixels.map(brush.center);
    if (!std::isfinite(m_center.x()) || !std::isfinite(m_center.y()))
        return;
    const auto channels = [](const QColor& c) {
        return Color{float(c.red()), float(c.green()), float(c.blue()), float(c.alpha())};
    };
    m_centerColor = channels(brush.color);

    // The boundary's points and their colours: each point its own surround colour, the last
    // colour standing for points past the colours' end; with one colour for all, the
    // boundary's curves count with the points that trace them.
    struct Point {
        QPointF at;
        Color color;
    };
    std::vector<Point> points;
    if (brush.surround.size() > 1) {
        const int count = brush.boundary.elementCount();
        const int step = count / maxPoints + 1;
        for (int i = 0; i < count; i += step) {
            const QPointF p(brush.boundary.elementAt(i));
            // The point that closes the figure is its first again.
            if (i > 0 && p == QPointF(brush.boundary.elementAt(0)))
                continue;
            points.push_back({brushToPixels.map(p), channels(brush.surround[std::min<std::size_t>(std::size_t(i),
                                                                                        brush.surround.size() - 1)])});
        }
    } else {
        const Color color = channels(brush.surround.empty() ? brush.color : brush.surround.front());
        const auto polygons = brush.boundary.toSubpathPolygons(brushToPixels);
        if (!polygons.isEmpty()) {
            const QPolygonF& polygon = polygons.front();
            const qsizetype step = polygon.size() / maxPoints + 1;
            for (qsizetype i = 0; i < polygon.size(); i += step)
                points.push_back({polygon[i], color});
        }
    }

    // Seen from the centre, in order of direction; points on the centre see nothing.
    std::vector<std::pair<double, Point>> around;
    for (const Point& p : points) {
        const double dx = p.at.x() - m_center.x(), dy = p.at.y() - m_center.y();
        if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
            continue;
        around.emplace_back(pseudoAngle(dx, dy), p);
    }
    if (around.size() < 2)
        return;
    std::stable_sort(around.begin(), around.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < around.size(); ++i) {
        const auto& [direction, point] = around[i];
        const auto& next = around[(i + 1) % around.size()];
        Spoke spoke{direction, 0, 0, 0, 0, point.color, next.second.color};
        const double ax = point.at.x() - m_center.x(), ay = point.at.y() - m_center.y();
        const double bx = next.second.at.x() - m_center.x(), by = next.second.at.y() - m_center.y();
        const double det = ax * by - ay * bx;
        // Only a turn of less than half a circle makes a triangle; in a wider gap (the centre
        // outside the boundary) the weights stay zero and the boundary colour of the nearer
        // point is used.
        const double gap = i + 1 < around.size() ? next.first - direction : next.first + 4 - direction;
        if (det > 0 && gap < 2 && std::isfinite(1 / det)) {
            spoke.ux = by / det, spoke.uy = -bx / det;
            spoke.vx = -ay / det, spoke.vy = ax / det;
        }
        m_spokes.push_back(spoke);
    }

    if (brush.focusScales) {
        const double focus = (brush.focusScales->x() + brush.focusScales->y()) / 2;
        m_focus = std::isfinite(focus) ? std::clamp(focus, 0.0, 0.999) : 0;
    }
    m_plain = !brush.presetColors && brush.blendFactors.empty() && m_focus == 0;
    if (brush.presetColors) {
        std::vector<std::pair<double, Color>> stops;
        for (const auto& [position, color] : brush.stops)
            stops.emplace_back(position, channels(color));
        m_preset = sampled(stops, [](const Color& a, const Color& b, double t) {
            Color out;
            for (std::size_t c = 0; c < 4; ++c)
                out[c] = float(a[c] + (b[c] - a[c]) * t);
            return out;
        });
    } else if (!brush.blendFactors.empty()) {
        m_factor = sampled(brush.blendFactors, [](double a, double b, double t) { return float(a + (b - a) * t); });
    }
}

QRgb PathGradientShader::colorAt(const Spoke& spoke, const Spoke& next, double direction, double dx, double dy) const
{
    const float u = float(std::max(0.0, spoke.ux * dx + spoke.uy * dy));
    const float v = float(std::max(0.0, spoke.vx * dx + spoke.vy * dy));
    float reach = u + v; // 0 at the centre, 1 on the boundary
    float edge[4];
    if (reach > 0) {
        const float scale = 1 / reach;
        for (std::size_t c = 0; c < 4; ++c)
            edge[c] = (u * spoke.color[c] + v * spoke.nextColor[c]) * scale;
    } else if (spoke.ux == 0 && spoke.vx == 0 && spoke.uy == 0 && spoke.vy == 0) {
        // No triangle: the nearer of the two points by direction, on the boundary.
        const double past = direction - spoke.direction;
        const double gap = next.direction - spoke.direction;
        const double before = past < 0 ? past + 4 : past, span = gap <= 0 ? gap + 4 : gap;
        const Color& nearer = before <= span / 2 ? spoke.color : spoke.nextColor;
        std::copy(nearer.begin(), nearer.end(), edge);
        reach = 1;
    } else {
        std::copy(spoke.color.begin(), spoke.color.end(), edge);
    }
    reach = std::min(reach, 1.0f);
    if (m_focus > 0)
        reach = std::max(0.0f, (reach - float(m_focus)) / float(1 - m_focus));
    const float position = 1 - reach;
    const auto index = std::size_t(position * (tableSize - 1) + 0.5f);
    float color[4];
    if (!m_preset.empty()) {
        std::copy(m_preset[index].begin(), m_preset[index].end(), color);
    } else {
        const float share = m_factor.empty() ? position : m_factor[index];
        for (std::size_t c = 0; c < 4; ++c)
            color[c] = edge[c] + (m_centerColor[c] - edge[c]) * share;
    }
    return premultiplied(color);
}

QRgb PathGradientShader::mixAt(const Spoke& spoke, float u, float v) const
{
    const float reach = u + v;
    if (reach > 1) {
        u /= reach;
        v /= reach;
    }
    const float w = 1 - u - v;
    float color[4];
    for (std::size_t c = 0; c < 4; ++c)
        color[c] = w * m_centerColor[c] + u * spoke.color[c] + v * spoke.nextColor[c];
    return premultiplied(color);
}

void PathGradientShader::shade(int y, int from, int to, QRgb* out) const
{
    const double dy = y + 0.5 - m_center.y();
    const std::size_t count = m_spokes.size();
    std::size_t k = count; // the spoke of the last pixel, none yet
    for (int x = from; x < to; ++x) {
        const double dx = x + 0.5 - m_center.x();
        // Inside the last pixel's triangle both of its weights stay positive; the direction
        // is only looked up where the triangle changes.
        if (m_plain && k < count) {
            const Spoke& spoke = m_spokes[k];
            const double u = spoke.ux * dx + spoke.uy * dy, v = spoke.vx * dx + spoke.vy * dy;
            if (u > 0 && v > 0) {
                *out++ = mixAt(spoke, float(u), float(v));
                continue;
            }
        }
        if (dx == 0 && dy == 0) {
            *out++ = premultiplied(m_preset.empty() ? m_centerColor.data() : m_preset.back().data());
            continue;
        }
        const double direction = pseudoAngle(dx, dy);
        const auto holds = [&](std::size_t i) {
            const double start = m_spokes[i].direction;
            if (i + 1 < count)
                return start <= direction && direction < m_spokes[i + 1].direction;
            return direction >= start || direction < m_spokes.front().direction;
        };
        if (k == count || !holds(k)) {
            const auto after = std::upper_bound(m_spokes.begin(), m_spokes.end(), direction,
                                                [](double d, const Spoke& s) { return d < s.direction; });
            k = after == m_spokes.begin() ? count - 1 : std::size_t(after - m_spokes.begin()) - 1;
        }
        *out++ = colorAt(m_spokes[k], m_spokes[(k + 1) % count], direction, dx, dy);
    }
}
