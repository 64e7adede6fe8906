#pragma once

// Internals shared by the files that implement GdiDevice; not for other users. The state lies
// below the device's interface: it knows the surface and the records' objects, not the device.

#include "platform/metafile/gdi/GdiModes.h"
#include "platform/metafile/raster/RasterSurface.h"
#include "platform/metafile/records/GdiObjects.h"
#include "platform/metafile/records/MetafileText.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

// Everything SaveDC keeps. Selected objects are held by value, so deleting their table slot
// does not disturb drawing.
struct DcState {
    GdiPen pen;                            // the stock black pen
    GdiBrush brush{gdi::BsSolid, 0xFFFFFF, 0, {}, false}; // the stock white brush
    GdiFont font;
    GdiPalette palette;
    ColorRef bkColor = 0xFFFFFF;
    ColorRef textColor = 0;
    int bkMode = gdi::Opaque;
    int polyFillMode = gdi::Alternate;
    int rop2 = gdi::R2CopyPen;
    int stretchMode = gdi::BlackOnWhite;
    std::uint32_t textAlign = 0;
    int arcDirection = gdi::CounterClockwise;
    double miterLimit = 10;
    QPoint brushOrigin;
    double charExtra = 0;
    double breakExtra = 0;                 // logical units, over breakCount spaces
    int breakCount = 0;
    // Pixels of the justification's remainder already given to spaces since it was set: a line
    // written in several calls spreads the remainder once, not once per call.
    long long breakRemainderUsed = 0;

    int mapMode = gdi::MmText;
    std::uint32_t layout = 0;              // gdi::Layout
    QPointF windowOrg;
    QPointF windowExt{1, 1};
    QPointF viewportOrg;
    QPointF viewportExt{1, 1};
    QTransform world;
    QPointF current;                       // logical units

    // In image pixels; empty optional = no clip.
    std::optional<QRegion> clip;
    std::optional<QRegion> metaClip;
};

struct GdiDeviceImpl {
    explicit GdiDeviceImpl(QImage& target);

    RasterSurface surface;
    // The surface's own, by short names.
    QImage& image;
    QPainter& painter;
    const QRect& box;
    DcState s;
    std::vector<DcState> stack;
    double pixelsPerMmX = 96.0 / 25.4;
    double pixelsPerMmY = 96.0 / 25.4;
    // The object table. Slots are made as they are first used, up to tableSlots, so a header
    // that asks for the largest table costs nothing until records fill it. Slots below
    // nextUnusedSlot that were freed wait in freedSlots, lowest first, for addObject.
    std::vector<std::optional<GdiObject>> table;
    std::uint32_t tableSlots = 0;
    std::uint32_t nextUnusedSlot = 0;
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>> freedSlots;

    bool pathOpen = false;
    bool pathStartPending = true;          // the next segment starts a figure at the current point
    // Where the open figure began, when a move and the drawing from it began it: its logical
    // point and the pixel the path starts it at. A point of the figure that is that logical point
    // again takes that pixel, so the figure closes exactly though lines round and curves do not.
    bool figureStartKnown = false;
    QPointF figureStart;
    QPointF figureStartPixel;
    void noteFigureStart(const QPointF& logical, const QPointF& pixel)
    {
        figureStartKnown = true;
        figureStart = logical;
        figureStartPixel = pixel;
    }
    // The pixel of a logical point of the open figure, given the one it would have otherwise.
    QPointF figurePixel(const QPointF& logical, const QPointF& pixel) const
    {
        return figureStartKnown && logical == figureStart ? figureStartPixel : pixel;
    }
    QPainterPath path;                     // image pixels
    bool clipDirty = true;

    // Transforms.
    QTransform page() const;
    bool mirrored() const { return (s.layout & gdi::LayoutRtl) != 0; }
    // A mirrored layout mirrors where bitmaps go; this says their pixels keep their orientation.
    bool bitmapsUnmirrored() const { return mirrored() && (s.layout & gdi::LayoutBitmapOrientationPreserved); }
    // Device units to image pixels: the playback frame, mirrored under a right-to-left layout.
    QTransform device() const;
    // The frame is taken by reference where it can be: a product works out the kind of each
    // factor once and keeps it in the factor, which a copy would throw away for every point.
    QTransform full() const
    {
        if (!mirrored())
            return s.world * page() * surface.deviceToPixel();
        return s.world * page() * device();
    }
    QPointF toPixel(const QPointF& logical) const;       // rounded to whole pixels
    QPointF toPixelExact(const QPointF& logical) const;
    bool axisAligned() const;
    double xScale() const;                 // image pixels per logical unit along x
    double yScale() const;

    // Colours and objects.
    QColor color(ColorRef c) const;
    bool hasPen() const;
    bool hasBrush() const;
    QPen qPen() const;
    QBrush qBrush(const GdiBrush& brush) const;
    QImage brushTile(const GdiBrush& brush) const;      // RGB32 tile for raster operations
    bool tileTooLarge(const GdiBrush& brush) const;
    // The last tiles made, so that drawing many shapes with one large pattern converts it once.
    struct TileCache {
        qint64 key = 0;                    // the pattern's QImage::cacheKey()
        QRgb foreground = 0;               // the colours of a monochrome pattern's bits
        QRgb background = 0;
        QImage tile;
        QImage fast;                       // tile ready for a QBrush
    };
    mutable TileCache tileCache;
    double penPixelWidth() const;

    // Drawing.
    QRegion effectiveClip() const;
    // Sets the clip and plain composition; false when nothing may be drawn. Text ignores
    // the mix mode.
    bool beginDraw(bool ignoreRop2 = false);
    void applyRop2(QPen& pen, QBrush& brush) const;
    void drawPath(const QPainterPath& shape, bool fill, bool stroke);
    bool fillMixedRect(const QRectF& rect); // a solid fill under a mixing mode; false: not handled
    void addToPath(const QPainterPath& shape);
    void appendSegments(const std::vector<QPointF>& pixelPoints, bool closeFigure);
    std::vector<QPointF> arcPixels(const QRectF& box, const QPointF& start, const QPointF& end,
                                   bool& fullEllipse) const;
    bool pixelBox(const QRectF& box, QRectF& out) const;
    QRegion logicalRectRegion(const QRectF& rect) const;
    // The path's area under the polygon fill mode (see RasterSurface::pathRegion()).
    std::optional<QRegion> regionFromPixelPath(const QPainterPath& pixelPath) const;
    std::optional<QRegion> regionToPixels(const GdiRegion& region, const QTransform& t,
                                          bool aligned) const;
    // False, leaving the clip as it was, when the result would hold too many rectangles.
    bool combineClip(const QRegion& region, int mode);
    std::int64_t savedRegionRects() const;
    void fillPixelRegion(const QRegion& region, const QBrush& brush);

    // Bit blocks (GdiBlit.cpp): the whole pixels an axis-aligned destination (logical units)
    // covers, and whether the mapping turned it over in x or y.
    struct PixelTarget {
        QRect rect;
        bool mirrorX = false;
        bool mirrorY = false;
    };
    PixelTarget pixelTarget(const QRectF& dest) const;
    // The phases of stretchBlt once the operation may draw: a turned destination through the
    // painter's transform; the common operations through the painter, false when the operation
    // is not one of them; the rest pixel by pixel over the part of the target inside the clip
    // (false when no memory was left for it). index: the operation's truth table.
    void blitTurned(const QRectF& dest, const QImage& source, const QRect& sourceRect, std::uint32_t index);
    bool blitThroughPainter(const PixelTarget& target, const QImage& source, const QRect& sourceRect,
                            std::uint32_t index);
    bool blitPixels(const PixelTarget& target, const QRegion& area, const QImage& source, const QRect& sourceRect,
                    std::uint32_t index);

    // Text (GdiText.cpp).
    void drawText(const QPointF& reference, std::uint32_t options, const QRectF& rect,
                  const QString& text, std::span<const double> dx);
};

namespace gdi {
// The result of the ternary raster op `rop` (index 0..255) on 24-bit colours.
inline std::uint32_t rop3(std::uint32_t index, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t result = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(index & (1u << i)))
            continue;
        const std::uint32_t term = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        result |= term;
    }
    return result & 0xFFFFFF;
}
} // namespace gdi
