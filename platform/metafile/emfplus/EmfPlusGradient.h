#pragma once

#include "platform/metafile/raster/CoverageFill.h"

#include <QPointF>
#include <QTransform>

#include <array>
#include <vector>

struct PlusBrush;

// The colours of a path gradient brush. The boundary and the centre make a fan of triangles,
// one from the centre to each pair of neighbouring boundary points; inside a triangle the
// colour runs evenly between the centre's colour and those of its two boundary points. A blend
// (preset colours or blend factors) reshapes the way from the boundary, position 0, to the
// centre, position 1; focus scales hold the centre colour over the boundary drawn that much
// smaller about the centre. Points beyond the boundary take the colour of the boundary in
// their direction.
class PathGradientShader final : public CoverageShader {
public:
    // brushToPixels maps the brush's coordinates (its own transform included) to image pixels.
    PathGradientShader(const PlusBrush& brush, const QTransform& brushToPixels);

    // False when the boundary spans no area seen from the centre: nothing to shade with.
    bool usable() const { return !m_spokes.empty(); }

    void shade(int y, int from, int to, QRgb* out) const override;

private:
    using Color = std::array<float, 4>; // red, green, blue, alpha: 0..255, not premultiplied

    // A boundary point as seen from the centre, in order of direction; the triangle from this
    // point to the next one's.
    struct Spoke {
        double direction;       // pseudoAngle() of the point
        double ux, uy, vx, vy;  // this point's and the next one's barycentric weights per pixel
        Color color, nextColor; // the colours at this point and the next one
    };

    static double pseudoAngle(double dx, double dy);
    QRgb colorAt(const Spoke& spoke, const Spoke& next, double direction, double dx, double dy) const;
    // The colour at weights u, v (both at least 0) of a triangle's points, without a blend or
    // focus: the three colours mixed by barycentric weights.
    QRgb mixAt(const Spoke& spoke, float u, float v) const;

    QPointF m_center;
    Color m_centerColor{};
    std::vector<Spoke> m_spokes;
    bool m_plain = true;                // no blend and no focus: colours mix evenly
    double m_focus = 0;                 // share of the way to the boundary that keeps the centre colour
    std::vector<Color> m_preset;        // colours by position, from the boundary to the centre
    std::vector<float> m_factor;        // share of the centre colour by position
};
