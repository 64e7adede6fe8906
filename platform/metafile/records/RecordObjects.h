#pragma once

#include "platform/metafile/records/GdiObjects.h"
#include "platform/metafile/records/RecordView.h"

#include <QImage>
#include <QRect>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// What enhanced and Windows metafiles both carry inside their records, in the same form but
// for the width of some fields: logical pens, brushes and fonts, bitmap headers; and the
// source rectangles of the bitmaps they carry.

// A logical font up to its face name: five numbers of the given wire format (32-bit in EMF
// records, 16-bit in WMF records), then eight bytes from italic to pitch and family.
template <typename Number>
struct LogFont {
    static constexpr std::size_t size = 5 * Number::size + 8;
    static GdiFont read(const std::uint8_t* p)
    {
        GdiFont font;
        font.height = Number::read(p);
        font.width = Number::read(p + Number::size);
        font.escapement = Number::read(p + 2 * Number::size);
        font.orientation = Number::read(p + 3 * Number::size);
        font.weight = Number::read(p + 4 * Number::size);
        const std::uint8_t* bytes = p + 5 * Number::size;
        font.italic = bytes[0] != 0;
        font.underline = bytes[1] != 0;
        font.strikeOut = bytes[2] != 0;
        font.charSet = bytes[3];
        font.outPrecision = bytes[4];
        font.clipPrecision = bytes[5];
        font.quality = bytes[6];
        font.pitchAndFamily = bytes[7];
        return font;
    }
};
static_assert(LogFont<wire::I32>::size == 28 && LogFont<wire::I16>::size == 18);

// A logical pen: its style, its width as a point of which only x counts, and its colour. Style
// is 32-bit in EMF records and 16-bit in WMF records, the width's point likewise. A negative
// width counts as zero.
template <typename Style, typename Point>
struct LogPen {
    static constexpr std::size_t size = Style::size + Point::size + 4;
    static GdiPen read(const std::uint8_t* p)
    {
        GdiPen pen;
        pen.style = Style::read(p);
        pen.width = std::max(0, int(Point::read(p + Style::size).x));
        pen.color = wire::u32At(p + Style::size + Point::size);
        return pen;
    }
};
static_assert(LogPen<wire::U32, wire::PointL>::size == 16 && LogPen<wire::U16, wire::PointS>::size == 10);

// A logical brush: its style, colour and hatch; style and hatch are 32-bit in EMF records and
// 16-bit in WMF records.
template <typename Word>
struct LogBrush {
    static constexpr std::size_t size = 2 * Word::size + 4;
    static GdiBrush read(const std::uint8_t* p)
    {
        GdiBrush brush;
        brush.style = Word::read(p);
        brush.color = wire::u32At(p + Word::size);
        brush.hatch = Word::read(p + Word::size + 4);
        return brush;
    }
};
static_assert(LogBrush<wire::U32>::size == 12 && LogBrush<wire::U16>::size == 8);

// The headers in front of a bitmap's colours and bits.
namespace dib {

struct CoreHeader {
    static constexpr Field<wire::U32> size{0};
    static constexpr Field<wire::U16> width{size.end()};
    static constexpr Field<wire::U16> height{width.end()};
    static constexpr Field<wire::U16> planes{height.end()};
    static constexpr Field<wire::U16> bitCount{planes.end()};
    static constexpr std::size_t fixedSize = bitCount.end();
};
static_assert(CoreHeader::fixedSize == 12);

// Later versions of the header extend this one; its size field tells them apart. Only the
// fields up to the height are read here; the bitmap decoder reads the rest.
struct InfoHeader {
    static constexpr Field<wire::U32> size{0};
    static constexpr Field<wire::I32> width{size.end()};
    static constexpr Field<wire::I32> height{width.end()};
    static constexpr std::size_t fixedSize = 40;
};

// Rows run top-down in an info header with a negative height; a core header has no such form.
// header views the bitmap from its header on.
inline bool isTopDown(const RecordView& header)
{
    const auto size = header.optional(InfoHeader::size);
    const auto height = header.optional(InfoHeader::height);
    return size && height && *size >= InfoHeader::fixedSize && *height < 0;
}

} // namespace dib

// The source rectangle within a bitmap a record carries. Writers store either the whole source
// bitmap with the rectangle's offset, or just the rectangle; a bitmap of exactly the
// rectangle's size is the latter.
inline QRect blitSourceRect(const QImage& image, int x, int y, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return QRect(0, 0, width, height);
    return QRect(x, y, width, height);
}

// The source rectangle of a DIB record, whose y counts rows from the bottom of a bottom-up
// bitmap; header views the bitmap from its header on.
inline QRect dibSourceRect(const RecordView& header, const QImage& image, int x, int y, int width, int height)
{
    if (dib::isTopDown(header))
        return QRect(x, y, width, height);
    return QRect(x, image.height() - y - height, width, height);
}
