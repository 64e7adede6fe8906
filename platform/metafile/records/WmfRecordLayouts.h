#pragma once

#include "platform/metafile/records/RecordObjects.h"
#include "platform/metafile/records/RecordView.h"

#include <cstddef>
#include <cstdint>

// The fixed part of each Windows-metafile record the player reads, field by field, and the
// headers in front of the records. Drawing records keep their parameters last to first, so a
// point is stored y before x (wire::PointYX) and a rectangle bottom, right, top, left
// (wire::RectBRTL). fixedSize is the size a record must have before its handler runs, and
// the static_asserts pin it to the record's documented size.
namespace wmf {

constexpr std::size_t recordHeader = 6;

// A width and height, stored height first.
struct Extent {
    std::int16_t width = 0, height = 0;
    static constexpr std::size_t size = 4;
    static Extent read(const std::uint8_t* p) { return {wire::i16At(p + 2), wire::i16At(p)}; }
};

// Bytes a record reserves and nobody reads.
template <std::size_t Bytes>
struct Reserved {
    static constexpr std::size_t size = Bytes;
    static std::size_t read(const std::uint8_t*) { return Bytes; }
};

// The placeable header that opens the file; its box is in the file's logical units.
struct Placeable {
    static constexpr Field<wire::U32> key{0};
    static constexpr Field<wire::U16> handle{key.end()};
    static constexpr Field<wire::RectS> box{handle.end()};
    static constexpr Field<wire::U16> unitsPerInch{box.end()};
    static constexpr Field<wire::U32> reserved{unitsPerInch.end()};
    static constexpr Field<wire::U16> checksum{reserved.end()};
    static constexpr std::size_t fixedSize = checksum.end();
};
static_assert(Placeable::fixedSize == 22);

// The header after it, with offsets from its own start; the records follow its headerWords.
struct MetaHeader {
    static constexpr Field<wire::U16> type{0};
    static constexpr Field<wire::U16> headerWords{type.end()};
    static constexpr Field<wire::U16> version{headerWords.end()};
    static constexpr Field<wire::U32> sizeWords{version.end()};
    static constexpr Field<wire::U16> objects{sizeWords.end()};
    static constexpr Field<wire::U32> largestRecordWords{objects.end()};
    static constexpr Field<wire::U16> members{largestRecordWords.end()};
    static constexpr std::size_t fixedSize = members.end();
};
static_assert(MetaHeader::fixedSize == 18);

// Every record: its size in 16-bit words (header included), and its function.
struct Record {
    static constexpr Field<wire::U32> sizeWords{0};
    static constexpr Field<wire::U16> function{sizeWords.end()};
    static constexpr std::size_t fixedSize = function.end();
};
static_assert(Record::fixedSize == recordHeader);

// SaveDC: nothing after the header.
using Bare = Record;

// Records of one value after the header (SetBkMode, SetTextColor, SelectObject, ...).
template <typename Wire>
struct Single {
    static constexpr Field<Wire> value{recordHeader};
    static constexpr std::size_t fixedSize = value.end();
};
static_assert(Single<wire::U16>::fixedSize == 8 && Single<wire::U32>::fixedSize == 10);

// Records of one point or extent: SetWindowOrg, SetWindowExt, OffsetWindowOrg, MoveTo,
// LineTo, OffsetClipRgn.
struct OnePoint {
    static constexpr Field<wire::PointYX> point{recordHeader};
    static constexpr std::size_t fixedSize = point.end();
};
static_assert(OnePoint::fixedSize == 10);

// Records of one rectangle: Ellipse, Rectangle, ExcludeClipRect, IntersectClipRect.
struct OneBox {
    static constexpr Field<wire::RectBRTL> box{recordHeader};
    static constexpr std::size_t fixedSize = box.end();
};
static_assert(OneBox::fixedSize == 14);

struct ScaleWindowExt {
    static constexpr Field<wire::I16> yDenominator{recordHeader};
    static constexpr Field<wire::I16> yNumerator{yDenominator.end()};
    static constexpr Field<wire::I16> xDenominator{yNumerator.end()};
    static constexpr Field<wire::I16> xNumerator{xDenominator.end()};
    static constexpr std::size_t fixedSize = xNumerator.end();
};
static_assert(ScaleWindowExt::fixedSize == 14);

struct RoundRect {
    static constexpr Field<Extent> corner{recordHeader};
    static constexpr Field<wire::RectBRTL> box{corner.end()};
    static constexpr std::size_t fixedSize = box.end();
};
static_assert(RoundRect::fixedSize == 18);

// Arc, Chord, Pie.
struct ArcLike {
    static constexpr Field<wire::PointYX> end{recordHeader};
    static constexpr Field<wire::PointYX> start{end.end()};
    static constexpr Field<wire::RectBRTL> box{start.end()};
    static constexpr std::size_t fixedSize = box.end();
};
static_assert(ArcLike::fixedSize == 22);

struct SetPixel {
    static constexpr Field<wire::U32> color{recordHeader};
    static constexpr Field<wire::PointYX> point{color.end()};
    static constexpr std::size_t fixedSize = point.end();
};
static_assert(SetPixel::fixedSize == 14);

// FloodFill fills up to a border of the colour; ExtFloodFill adds the mode before it.
struct FloodFill {
    static constexpr Field<wire::U32> color{recordHeader};
    static constexpr Field<wire::PointYX> start{color.end()};
    static constexpr std::size_t fixedSize = start.end();
};
static_assert(FloodFill::fixedSize == 14);

struct ExtFloodFill {
    static constexpr Field<wire::U16> mode{recordHeader};
    static constexpr Field<wire::U32> color{mode.end()};
    static constexpr Field<wire::PointYX> start{color.end()};
    static constexpr std::size_t fixedSize = start.end();
};
static_assert(ExtFloodFill::fixedSize == 16);

// Polygon, Polyline. Array points keep the order x, y.
struct Poly {
    static constexpr Field<wire::U16> count{recordHeader};
    static constexpr ArrayField<wire::PointS> points{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(Poly::fixedSize == 8);

// The count of each polygon, then all their points.
struct PolyPolygon {
    static constexpr Field<wire::U16> polygons{recordHeader};
    static constexpr ArrayField<wire::U16> counts{polygons.end()};
    static constexpr std::size_t fixedSize = polygons.end();
};
static_assert(PolyPolygon::fixedSize == 8);

// The string, padded to a whole number of words, is followed by the position, y first.
// Parameters last to first: the break count, then the extra space.
struct SetTextJustification {
    static constexpr Field<wire::I16> breakCount{recordHeader};
    static constexpr Field<wire::I16> breakExtra{breakCount.end()};
    static constexpr std::size_t fixedSize = breakExtra.end();
};
static_assert(SetTextJustification::fixedSize == 10);

struct TextOut {
    static constexpr Field<wire::U16> length{recordHeader};
    static constexpr ArrayField<wire::U8> text{length.end()};
    static constexpr std::size_t fixedSize = length.end();
};
static_assert(TextOut::fixedSize == 8);

// The rectangle is there with ETO_OPAQUE or ETO_CLIPPED; the string follows, padded to a whole
// number of words, then the advances of its characters when the record holds them.
struct ExtTextOut {
    static constexpr Field<wire::PointYX> position{recordHeader};
    static constexpr Field<wire::I16> length{position.end()};
    static constexpr Field<wire::U16> options{length.end()};
    static constexpr Field<wire::RectS> rectangle{options.end()};
    static constexpr std::size_t fixedSize = options.end();
};
static_assert(ExtTextOut::fixedSize == 14);

struct CreatePenIndirect {
    static constexpr Field<LogPen<wire::U16, wire::PointS>> pen{recordHeader};
    static constexpr std::size_t fixedSize = pen.end();
};
static_assert(CreatePenIndirect::fixedSize == 16);

struct CreateBrushIndirect {
    static constexpr Field<LogBrush<wire::U16>> brush{recordHeader};
    static constexpr std::size_t fixedSize = brush.end();
};
static_assert(CreateBrushIndirect::fixedSize == 14);

// The face name, at most 32 bytes, ends at its first zero or with the record.
struct CreateFontIndirect {
    static constexpr Field<LogFont<wire::I16>> font{recordHeader};
    static constexpr ArrayField<wire::U8> faceName{font.end()};
    static constexpr std::size_t fixedSize = font.end();
    static constexpr std::size_t faceNameLength = 32;
};
static_assert(CreateFontIndirect::fixedSize == 24);

struct CreatePalette {
    static constexpr Field<wire::U16> start{recordHeader};
    static constexpr Field<wire::U16> count{start.end()};
    static constexpr ArrayField<wire::PaletteEntry> entries{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(CreatePalette::fixedSize == 10);

// A packed DIB follows: its header, colours and bits.
struct DibCreatePatternBrush {
    static constexpr Field<wire::U16> style{recordHeader};
    static constexpr Field<wire::U16> usage{style.end()};
    static constexpr ArrayField<wire::U8> dib{usage.end()};
    static constexpr std::size_t fixedSize = usage.end();
};
static_assert(DibCreatePatternBrush::fixedSize == 10);

// The header of an old device-dependent bitmap; in bit-block records its rows follow it,
// top-down.
struct Bitmap16 {
    std::int16_t type = 0, width = 0, height = 0, widthBytes = 0;
    std::uint8_t planes = 0, bitsPerPixel = 0;
    static constexpr std::size_t size = 10;
    static Bitmap16 read(const std::uint8_t* p)
    {
        return {wire::i16At(p), wire::i16At(p + 2), wire::i16At(p + 4), wire::i16At(p + 6), p[8], p[9]};
    }
};

// A Bitmap16 header with a pointer field nobody reads, reserved bytes, then the rows.
struct CreatePatternBrush {
    static constexpr Field<Bitmap16> bitmap{recordHeader};
    static constexpr Field<wire::U32> bitsPointer{bitmap.end()};
    static constexpr Field<Reserved<18>> reserved{bitsPointer.end()};
    static constexpr ArrayField<wire::U8> pattern{reserved.end()};
    static constexpr std::size_t fixedSize = reserved.end();
};
static_assert(CreatePatternBrush::fixedSize == 38);

// A region object: a header, then scanCount scans of rectangles, in logical units.
struct CreateRegion {
    static constexpr Field<wire::U16> nextInChain{recordHeader};
    static constexpr Field<wire::I16> objectType{nextInChain.end()};
    static constexpr Field<wire::U32> objectCount{objectType.end()};
    static constexpr Field<wire::I16> regionSize{objectCount.end()};
    static constexpr Field<wire::I16> scanCount{regionSize.end()};
    static constexpr Field<wire::I16> largestScan{scanCount.end()};
    static constexpr Field<wire::RectS> bounds{largestScan.end()};
    static constexpr ArrayField<wire::U8> scans{bounds.end()};
    static constexpr std::size_t fixedSize = bounds.end();
};
static_assert(CreateRegion::fixedSize == 28);

// One scan of a region, offsets from its start: a band from top to bottom, count values of
// left and right edges in pairs, then the count again.
struct Scan {
    static constexpr Field<wire::U16> count{0};
    static constexpr Field<wire::I16> top{count.end()};
    static constexpr Field<wire::I16> bottom{top.end()};
    static constexpr ArrayField<wire::I16> edges{bottom.end()};
    static constexpr std::size_t fixedSize = bottom.end();
};
static_assert(Scan::fixedSize == 6);

struct FillRegion {
    static constexpr Field<wire::U16> region{recordHeader};
    static constexpr Field<wire::U16> brush{region.end()};
    static constexpr std::size_t fixedSize = brush.end();
};
static_assert(FillRegion::fixedSize == 10);

struct FrameRegion : FillRegion {
    static constexpr Field<Extent> frame{FillRegion::fixedSize};
    static constexpr std::size_t fixedSize = frame.end();
};
static_assert(FrameRegion::fixedSize == 14);

struct PatBlt {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<Extent> size{rop.end()};
    static constexpr Field<wire::PointYX> position{size.end()};
    static constexpr std::size_t fixedSize = position.end();
};
static_assert(PatBlt::fixedSize == 18);

// BitBlt (a Bitmap16 follows) and DIBBitBlt (a packed DIB follows). The source is in the
// source's logical units.
struct BitBlt {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<wire::PointYX> source{rop.end()};
    static constexpr Field<Extent> size{source.end()};
    static constexpr Field<wire::PointYX> dest{size.end()};
    static constexpr ArrayField<wire::U8> bitmap{dest.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(BitBlt::fixedSize == 22);

// The bit-block records without a bitmap, which copy the pattern alone, keep an unused word
// before the size.
struct BitBltWithoutBitmap {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<wire::PointYX> source{rop.end()};
    static constexpr Field<Reserved<2>> reserved{source.end()};
    static constexpr Field<Extent> size{reserved.end()};
    static constexpr Field<wire::PointYX> dest{size.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(BitBltWithoutBitmap::fixedSize == 24);

// StretchBlt (a Bitmap16 follows) and DIBStretchBlt (a packed DIB follows).
struct StretchBlt {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<Extent> sourceSize{rop.end()};
    static constexpr Field<wire::PointYX> source{sourceSize.end()};
    static constexpr Field<Extent> destSize{source.end()};
    static constexpr Field<wire::PointYX> dest{destSize.end()};
    static constexpr ArrayField<wire::U8> bitmap{dest.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(StretchBlt::fixedSize == 26);

struct StretchBltWithoutBitmap {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<Extent> sourceSize{rop.end()};
    static constexpr Field<wire::PointYX> source{sourceSize.end()};
    static constexpr Field<Reserved<2>> reserved{source.end()};
    static constexpr Field<Extent> destSize{reserved.end()};
    static constexpr Field<wire::PointYX> dest{destSize.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(StretchBltWithoutBitmap::fixedSize == 28);

// A packed DIB follows; the source is in its pixels, y counted from the bottom row of a
// bottom-up bitmap.
struct StretchDib {
    static constexpr Field<wire::U32> rop{recordHeader};
    static constexpr Field<wire::U16> usage{rop.end()};
    static constexpr Field<Extent> sourceSize{usage.end()};
    static constexpr Field<wire::PointYX> source{sourceSize.end()};
    static constexpr Field<Extent> destSize{source.end()};
    static constexpr Field<wire::PointYX> dest{destSize.end()};
    static constexpr ArrayField<wire::U8> dib{dest.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(StretchDib::fixedSize == 28);

// A packed DIB follows, of scanCount rows from startScan on.
struct SetDibToDev {
    static constexpr Field<wire::U16> usage{recordHeader};
    static constexpr Field<wire::U16> scanCount{usage.end()};
    static constexpr Field<wire::U16> startScan{scanCount.end()};
    static constexpr Field<wire::PointYX> source{startScan.end()};
    static constexpr Field<Extent> size{source.end()};
    static constexpr Field<wire::PointYX> dest{size.end()};
    static constexpr ArrayField<wire::U8> dib{dest.end()};
    static constexpr std::size_t fixedSize = dest.end();
};
static_assert(SetDibToDev::fixedSize == 24);

} // namespace wmf
