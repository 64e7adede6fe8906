#pragma once

#include "platform/formats/MetafileHeader.h"

#include <QImage>
#include <QRect>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

class QPainter;

// Images of EMF+ object records: bitmaps (raw pixels or a compressed file) and embedded
// metafiles. The reader never throws and never reads past the bytes given; bad data gives
// nothing. The drawer never throws either: it returns false, drawing nothing, when an image
// or its work is out of bounds.

namespace emfplus {

// Pixel formats of raw bitmap data: bits per pixel in bits 8-15, kind flags above.
enum PixelFormat : std::uint32_t {
    Format1bppIndexed = 0x00030101, Format4bppIndexed = 0x00030402, Format8bppIndexed = 0x00030803,
    Format16bppGrayScale = 0x00101004, Format16bppRgb555 = 0x00021005, Format16bppRgb565 = 0x00021006,
    Format16bppArgb1555 = 0x00061007, Format24bppRgb = 0x00021808, Format32bppRgb = 0x00022009,
    Format32bppArgb = 0x0026200A, Format32bppPArgb = 0x000E200B, Format48bppRgb = 0x0010300C,
    Format64bppArgb = 0x0034400D, Format64bppPArgb = 0x001A400E,
};

enum class MetafileType : std::uint32_t { Wmf = 1, WmfPlaceable = 2, Emf = 3, EmfPlusOnly = 4, EmfPlusDual = 5 };

} // namespace emfplus

struct PlusImage {
    enum class Kind { Bitmap, Metafile };
    Kind kind = Kind::Bitmap;
    // Bitmap: ARGB32 premultiplied, never null.
    QImage bitmap;
    // Metafile: its bytes, accepted by readMetafileHeader, and that header.
    std::vector<std::uint8_t> metafile;
    MetafileHeader header;
    // The image's own space, which source rectangles are given in: a bitmap's pixels from
    // (0, 0); a metafile's frame in pixels of its header's size, from the frame's corner.
    QRectF bounds;
};

// The object data of an image (after the record header): version, type, then a bitmap or a
// metafile. Raw pixels: every size and stride checked against the data, the palette of an
// indexed format read before the pixels, rows top-down. Compressed bitmaps: BMP through the
// project's reader, PNG, JPEG, GIF (and whatever else Qt reads) with their size checked
// before decoding. Metafiles: EMF (also EMF+ only and dual), placeable WMF, and a plain WMF
// given the placeable header its records imply.
std::optional<PlusImage> readPlusImage(std::span<const std::uint8_t> objectData);

// How deep metafiles may nest inside metafiles drawn by drawPlusImage.
inline constexpr int maxPlusImageNesting = 3;

// Counts, on this thread, a metafile being played for drawPlusImage while it lives; past
// maxPlusImageNesting of them drawPlusImage draws no more metafiles.
class PlusImageNesting {
public:
    PlusImageNesting();
    ~PlusImageNesting();
    PlusImageNesting(const PlusImageNesting&) = delete;
    PlusImageNesting& operator=(const PlusImageNesting&) = delete;
    static int depth();
};
// The largest picture an embedded metafile is played into before it is drawn.
inline constexpr std::int64_t maxPlusMetafilePixels = 16ll * 1024 * 1024;

// Plays a metafile found inside another onto image, its picture frame mapped onto target.
// The renderer's top hands it down, so that the layers below it need not know how a file is
// played; without one, pictures of metafiles draw nothing.
using NestedMetafilePlayer = std::function<void(std::span<const std::uint8_t> data, const MetafileHeader& header,
                                                QImage& image, const QRect& target)>;

// Draws the image's sourceRect (in its own space, see PlusImage::bounds) onto the
// parallelogram whose upper-left, upper-right and lower-left corners are destWorld (world
// units), smooth or by the nearest pixel. A metafile is played into an image of the
// destination's size in pixels (capped), then drawn. The painter's transform maps world units
// to image pixels; its clip and hints are the caller's. False, drawing nothing, when the
// destination's area inside the clip passes budget, the source is over
// RasterSurface::maxSourcePixels, metafiles nest too deep or there is no playNested for one,
// or the geometry makes no sense.
bool drawPlusImage(QPainter& painter, const PlusImage& image, const QRectF& sourceRect,
                   std::span<const QPointF, 3> destWorld, bool smooth, std::int64_t budget,
                   const NestedMetafilePlayer& playNested);
