#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QRgb>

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
