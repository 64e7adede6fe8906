#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QRgb>

#include <cstdint>
#include <vector>

// Antialiased filling of a path with one colour, each pixel covered by the exact area of the
// shape inside it: the edges' signed areas are summed into a row of cells, band by band of
// rows, and runs of cells no edge touches take the coverage of the cell before them as a
// whole. The work grows with the path's length and the rows and columns it spans inside the
// clip, so a long thin slanted shape costs what its size says; Qt's rasteriser redoes such a
// shape once per band of its scratch memory, time growing with the square of its length.
//
// The path and clip are in image pixels; the image must be RGB32 or ARGB32_Premultiplied.
// `color` is premultiplied; with sourceOver it is laid over the pixels, otherwise it replaces
// them in proportion to the coverage. Returns false, drawing nothing, for another image
// format, an image that shares its pixels with another, or coordinates that are not finite;
// the caller then draws the path another way.
bool fillWithCoverage(QImage& image, const QPainterPath& path, QRgb color, const QRegion& clip, bool sourceOver);

// The colours of a shading, by pixel.
class CoverageShader {
public:
    virtual ~CoverageShader() = default;
    // Premultiplied colours of pixels [from, to) of row y (image pixels, sampled at their
    // centres) into out[0 .. to - from).
    virtual void shade(int y, int from, int to, QRgb* out) const = 0;
};

// Fills the path as fillWithCoverage() does, each pixel in the shader's colour. Without
// antialias a pixel is filled whole when the shape covers at least half of it, and left
// alone otherwise. Returns false, drawing nothing, where fillWithCoverage() would.
bool shadeWithCoverage(QImage& image, const QPainterPath& path, const CoverageShader& shader, const QRegion& clip,
                       bool sourceOver, bool antialias);

// A shape's coverage, 0 to 255 a pixel: alpha[y * width + x] is that of pixel origin + (x, y).
struct CoverageMask {
    QPoint origin;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> alpha;
};

// The coverage of the path over the pixels its outline's box holds. False, leaving the mask
// as it was, when the box holds more than maxPixels pixels or its coordinates are not finite.
bool coverageMask(const QPainterPath& path, CoverageMask& mask, std::int64_t maxPixels);

// Lays color (premultiplied) over the pixels inside clip through the mask, moved by at: as
// fillWithCoverage() would fill the mask's shape moved by at. False, drawing nothing, for an
// image fillWithCoverage() refuses.
bool blendMask(QImage& image, const CoverageMask& mask, QPoint at, QRgb color, const QRegion& clip);
