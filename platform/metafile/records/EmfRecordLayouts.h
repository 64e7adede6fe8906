#pragma once

#include "platform/metafile/records/RecordObjects.h"
#include "platform/metafile/records/RecordView.h"

#include <cstddef>

// The fixed part of each enhanced-metafile record the player reads, field by field. Each layout
// starts after the record header and chains its fields; fixedSize is the size a record must
// have before its handler runs, and the static_asserts pin it to the record's documented size.
namespace emf {

constexpr std::size_t recordHeader = 8;

// Every record: its type, and its size in bytes (header included).
struct Record {
    static constexpr Field<wire::U32> type{0};
    static constexpr Field<wire::U32> size{type.end()};
    static constexpr std::size_t fixedSize = size.end();
};
static_assert(Record::fixedSize == recordHeader);

// Records with nothing after the header (SaveDC, the path records, SetMetaRgn, ...).
using Bare = Record;

// Records of one value after the header (SetMapMode, SetTextColor, SelectObject, ...).
template <typename Wire>
struct Single {
    static constexpr Field<Wire> value{recordHeader};
    static constexpr std::size_t fixedSize = value.end();
};
static_assert(Single<wire::U32>::fixedSize == 12);

// Records of one point: SetWindowOrgEx, SetViewportOrgEx, SetBrushOrgEx, MoveToEx, LineTo,
// OffsetClipRgn.
struct OnePoint {
    static constexpr Field<wire::PointL> point{recordHeader};
    static constexpr std::size_t fixedSize = point.end();
};
static_assert(OnePoint::fixedSize == 16);

// SetWindowExtEx, SetViewportExtEx.
struct OneExtent {
    static constexpr Field<wire::SizeL> extent{recordHeader};
    static constexpr std::size_t fixedSize = extent.end();
};
static_assert(OneExtent::fixedSize == 16);

// Records of one rectangle: Ellipse, Rectangle, ExcludeClipRect, IntersectClipRect.
struct OneBox {
    static constexpr Field<wire::RectL> box{recordHeader};
    static constexpr std::size_t fixedSize = box.end();
};
static_assert(OneBox::fixedSize == 24);

struct Header {
    static constexpr Field<wire::RectL> bounds{recordHeader}; // inclusive, in device pixels
    static constexpr Field<wire::RectL> frame{bounds.end()};  // 0.01 mm
    static constexpr Field<wire::U32> signature{frame.end()};
    static constexpr Field<wire::U32> version{signature.end()};
    static constexpr Field<wire::U32> bytes{version.end()};
    static constexpr Field<wire::U32> records{bytes.end()};
    static constexpr Field<wire::U16> handles{records.end()};
    static constexpr Field<wire::U16> reserved{handles.end()};
    static constexpr Field<wire::U32> descriptionLength{reserved.end()};
    static constexpr Field<wire::U32> descriptionOffset{descriptionLength.end()};
    static constexpr Field<wire::U32> paletteEntries{descriptionOffset.end()};
    static constexpr Field<wire::SizeL> devicePixels{paletteEntries.end()};
    static constexpr Field<wire::SizeL> deviceMillimeters{devicePixels.end()};
    static constexpr std::size_t fixedSize = deviceMillimeters.end();
};
static_assert(Header::fixedSize == 88);

// Polygon, Polyline, PolyBezier, PolyBezierTo, PolylineTo; Point is PointL, or PointS in the
// records ending in 16.
template <typename Point>
struct PolyPoints {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> count{bounds.end()};
    static constexpr ArrayField<Point> points{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(PolyPoints<wire::PointL>::fixedSize == 28 && PolyPoints<wire::PointS>::fixedSize == 28);

// PolyDraw and PolyDraw16: the points, then a type byte per point.
template <typename Point>
struct PolyDraw {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> count{bounds.end()};
    static constexpr ArrayField<Point> points{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(PolyDraw<wire::PointL>::fixedSize == 28 && PolyDraw<wire::PointS>::fixedSize == 28);

// PolyPolygon, PolyPolyline and their 16-bit forms: the counts, then all the points.
template <typename Point>
struct PolyPoly {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> polygons{bounds.end()};
    static constexpr Field<wire::U32> totalPoints{polygons.end()};
    static constexpr ArrayField<wire::U32> counts{totalPoints.end()};
    static constexpr std::size_t fixedSize = totalPoints.end();
};
static_assert(PolyPoly<wire::PointL>::fixedSize == 32 && PolyPoly<wire::PointS>::fixedSize == 32);

struct SetPixelV {
    static constexpr Field<wire::PointL> pixel{recordHeader};
    static constexpr Field<wire::U32> color{pixel.end()};
    static constexpr std::size_t fixedSize = color.end();
};
static_assert(SetPixelV::fixedSize == 20);

struct ExtFloodFill {
    static constexpr Field<wire::PointL> start{recordHeader};
    static constexpr Field<wire::U32> color{start.end()};
    static constexpr Field<wire::U32> mode{color.end()};
    static constexpr std::size_t fixedSize = mode.end();
};
static_assert(ExtFloodFill::fixedSize == 24);

// ScaleViewportExtEx, ScaleWindowExtEx.
struct ScaleExtent {
    static constexpr Field<wire::I32> xNumerator{recordHeader};
    static constexpr Field<wire::I32> xDenominator{xNumerator.end()};
    static constexpr Field<wire::I32> yNumerator{xDenominator.end()};
    static constexpr Field<wire::I32> yDenominator{yNumerator.end()};
    static constexpr std::size_t fixedSize = yDenominator.end();
};
static_assert(ScaleExtent::fixedSize == 24);

struct SetWorldTransform {
    static constexpr Field<wire::XForm> transform{recordHeader};
    static constexpr std::size_t fixedSize = transform.end();
};
static_assert(SetWorldTransform::fixedSize == 32);

struct ModifyWorldTransform {
    static constexpr Field<wire::XForm> transform{recordHeader};
    static constexpr Field<wire::I32> mode{transform.end()};
    static constexpr std::size_t fixedSize = mode.end();
};
static_assert(ModifyWorldTransform::fixedSize == 36);

struct CreatePen {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<LogPen<wire::U32, wire::PointL>> pen{index.end()};
    static constexpr std::size_t fixedSize = pen.end();
};
static_assert(CreatePen::fixedSize == 28);

struct CreateBrushIndirect {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<LogBrush<wire::U32>> brush{index.end()};
    static constexpr std::size_t fixedSize = brush.end();
};
static_assert(CreateBrushIndirect::fixedSize == 24);

struct AngleArc {
    static constexpr Field<wire::PointL> center{recordHeader};
    static constexpr Field<wire::U32> radius{center.end()};
    static constexpr Field<wire::F32> startAngle{radius.end()};
    static constexpr Field<wire::F32> sweepAngle{startAngle.end()};
    static constexpr std::size_t fixedSize = sweepAngle.end();
};
static_assert(AngleArc::fixedSize == 28);

struct RoundRect {
    static constexpr Field<wire::RectL> box{recordHeader};
    static constexpr Field<wire::SizeL> corner{box.end()};
    static constexpr std::size_t fixedSize = corner.end();
};
static_assert(RoundRect::fixedSize == 32);

// Arc, ArcTo, Chord, Pie.
struct ArcLike {
    static constexpr Field<wire::RectL> box{recordHeader};
    static constexpr Field<wire::PointL> start{box.end()};
    static constexpr Field<wire::PointL> end{start.end()};
    static constexpr std::size_t fixedSize = end.end();
};
static_assert(ArcLike::fixedSize == 40);

struct CreatePalette {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<wire::U16> version{index.end()};
    static constexpr Field<wire::U16> count{version.end()};
    static constexpr ArrayField<wire::PaletteEntry> entries{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(CreatePalette::fixedSize == 16);

// A region's data: this header, then count rectangles.
struct RegionDataHeader {
    static constexpr Field<wire::U32> headerSize{0};
    static constexpr Field<wire::U32> type{headerSize.end()};
    static constexpr Field<wire::U32> count{type.end()};
    static constexpr Field<wire::U32> rectanglesSize{count.end()};
    static constexpr Field<wire::RectL> bounds{rectanglesSize.end()};
    static constexpr std::size_t fixedSize = bounds.end();
};
static_assert(RegionDataHeader::fixedSize == 32);

struct ExtSelectClipRgn {
    static constexpr Field<wire::U32> regionDataSize{recordHeader};
    static constexpr Field<wire::I32> mode{regionDataSize.end()};
    static constexpr ArrayField<wire::U8> regionData{mode.end()};
    static constexpr std::size_t fixedSize = mode.end();
};
static_assert(ExtSelectClipRgn::fixedSize == 16);

// InvertRgn, PaintRgn; FillRgn and FrameRgn extend it. The region's data, regionDataSize bytes,
// follows the fixed part.
struct RegionOnly {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> regionDataSize{bounds.end()};
    static constexpr ArrayField<wire::U8> regionData{regionDataSize.end()};
    static constexpr std::size_t fixedSize = regionDataSize.end();
};
static_assert(RegionOnly::fixedSize == 28);

struct FillRgn : RegionOnly {
    static constexpr Field<wire::U32> brush{RegionOnly::fixedSize};
    static constexpr ArrayField<wire::U8> regionData{brush.end()};
    static constexpr std::size_t fixedSize = brush.end();
};
static_assert(FillRgn::fixedSize == 32);

struct FrameRgn : FillRgn {
    static constexpr Field<wire::SizeL> frame{FillRgn::fixedSize}; // the frame's width and height
    static constexpr ArrayField<wire::U8> regionData{frame.end()};
    static constexpr std::size_t fixedSize = frame.end();
};
static_assert(FrameRgn::fixedSize == 40);

// Where a record keeps a bitmap: its BITMAPINFO and its bits, each as an offset from the
// record's start and a size in bytes. A BITMAPINFO size of 0 means the record has no bitmap.
struct BitmapRef {
    std::uint32_t infoOffset = 0, infoSize = 0, bitsOffset = 0, bitsSize = 0;
    static constexpr std::size_t size = 16;
    static BitmapRef read(const std::uint8_t* p)
    {
        return {wire::u32At(p), wire::u32At(p + 4), wire::u32At(p + 8), wire::u32At(p + 12)};
    }
};

// BitBlt; StretchBlt and AlphaBlend extend it. The source point and size are in the source's
// logical units, which the source transform takes to the bitmap's pixels.
struct BitBlt {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::PointL> dest{bounds.end()};
    static constexpr Field<wire::SizeL> destSize{dest.end()};
    static constexpr Field<wire::U32> rop{destSize.end()};
    static constexpr Field<wire::PointL> source{rop.end()};
    static constexpr Field<wire::XForm> sourceTransform{source.end()};
    static constexpr Field<wire::U32> sourceBackground{sourceTransform.end()};
    static constexpr Field<wire::U32> usage{sourceBackground.end()};
    static constexpr Field<BitmapRef> bitmap{usage.end()};
    static constexpr std::size_t fixedSize = bitmap.end();
};
static_assert(BitBlt::fixedSize == 100);

struct StretchBlt : BitBlt {
    static constexpr Field<wire::SizeL> sourceSize{BitBlt::fixedSize};
    static constexpr std::size_t fixedSize = sourceSize.end();
};
static_assert(StretchBlt::fixedSize == 108);

// StretchBlt's layout with a blend function where the raster operation stands.
struct AlphaBlend : StretchBlt {
    static constexpr Field<wire::U8> blendOperation{rop.offset};
    static constexpr Field<wire::U8> blendFlags{blendOperation.end()};
    static constexpr Field<wire::U8> constantAlpha{blendFlags.end()};
    static constexpr Field<wire::U8> alphaFormat{constantAlpha.end()}; // 1: the source has alpha
};
static_assert(AlphaBlend::alphaFormat.end() == AlphaBlend::source.offset && AlphaBlend::fixedSize == 108);

// StretchBlt's layout with the colour that stays transparent where the raster operation stands.
struct TransparentBlt : StretchBlt {
    static constexpr Field<wire::U32> transparentColor{rop.offset};
};
static_assert(TransparentBlt::fixedSize == 108);

// BitBlt's fields, the raster operation holding two (ROP4), then a monochrome mask's place
// and bitmap. A mask BITMAPINFO size of 0 means there is no mask.
struct MaskBlt : BitBlt {
    static constexpr Field<wire::PointL> maskOrigin{BitBlt::fixedSize};
    static constexpr Field<wire::U32> maskUsage{maskOrigin.end()};
    static constexpr Field<BitmapRef> mask{maskUsage.end()};
    static constexpr std::size_t fixedSize = mask.end();
};
static_assert(MaskBlt::fixedSize == 128);

// The destination is a parallelogram: where the source's upper-left, upper-right and
// lower-left corners go.
struct PlgBlt {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::PointL> upperLeft{bounds.end()};
    static constexpr Field<wire::PointL> upperRight{upperLeft.end()};
    static constexpr Field<wire::PointL> lowerLeft{upperRight.end()};
    static constexpr Field<wire::PointL> source{lowerLeft.end()};
    static constexpr Field<wire::SizeL> sourceSize{source.end()};
    static constexpr Field<wire::XForm> sourceTransform{sourceSize.end()};
    static constexpr Field<wire::U32> sourceBackground{sourceTransform.end()};
    static constexpr Field<wire::U32> usage{sourceBackground.end()};
    static constexpr Field<BitmapRef> bitmap{usage.end()};
    static constexpr Field<wire::PointL> maskOrigin{bitmap.end()};
    static constexpr Field<wire::U32> maskUsage{maskOrigin.end()};
    static constexpr Field<BitmapRef> mask{maskUsage.end()};
    static constexpr std::size_t fixedSize = mask.end();
};
static_assert(PlgBlt::fixedSize == 140);

// The start of SetDIBitsToDevice and StretchDIBits. The source is in the bitmap's pixels, its
// y counted from the bottom row of a bottom-up bitmap.
struct DibBits {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::PointL> dest{bounds.end()};
    static constexpr Field<wire::PointL> source{dest.end()};
    static constexpr Field<wire::SizeL> sourceSize{source.end()};
    static constexpr Field<BitmapRef> bitmap{sourceSize.end()};
    static constexpr Field<wire::U32> usage{bitmap.end()};
    static constexpr std::size_t fixedSize = usage.end();
};

// The bits hold scanCount rows from startScan on.
struct SetDIBitsToDevice : DibBits {
    static constexpr Field<wire::U32> startScan{DibBits::fixedSize};
    static constexpr Field<wire::U32> scanCount{startScan.end()};
    static constexpr std::size_t fixedSize = scanCount.end();
};
static_assert(SetDIBitsToDevice::fixedSize == 76);

struct StretchDIBits : DibBits {
    static constexpr Field<wire::U32> rop{DibBits::fixedSize};
    static constexpr Field<wire::SizeL> destSize{rop.end()};
    static constexpr std::size_t fixedSize = destSize.end();
};
static_assert(StretchDIBits::fixedSize == 80);

// The numeric part of the LOGFONT; the face name follows, read as far as the record holds it
// (up to 32 characters), so a writer that cut it short still gets its font.
struct ExtCreateFontIndirectW {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<LogFont<wire::I32>> font{index.end()};
    static constexpr ArrayField<wire::U16> faceName{font.end()};
    static constexpr std::size_t fixedSize = font.end();
    static constexpr std::size_t faceNameLength = 32;
};
static_assert(ExtCreateFontIndirectW::fixedSize == 40);

// A string of a text record and how it is drawn (EMRTEXT). The string and its advances lie at
// offsets from the start of the record; with ETO_NO_RECT the rectangle is left out and the
// advances' offset takes its place.
struct EmrText {
    static constexpr Field<wire::PointL> reference{0};
    static constexpr Field<wire::U32> count{reference.end()};
    static constexpr Field<wire::U32> stringOffset{count.end()};
    static constexpr Field<wire::U32> options{stringOffset.end()};
    static constexpr Field<wire::RectL> rectangle{options.end()};
    static constexpr Field<wire::U32> advancesOffset{rectangle.end()};
    static constexpr Field<wire::U32> advancesOffsetWithoutRectangle{options.end()};
    static constexpr std::size_t fixedSize = advancesOffset.end();
    static constexpr std::size_t fixedSizeWithoutRectangle = advancesOffsetWithoutRectangle.end();
};
static_assert(EmrText::fixedSize == 40 && EmrText::fixedSizeWithoutRectangle == 24);

// PolyTextOutA and PolyTextOutW: count EmrText, one after the other.
struct PolyTextOut {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> graphicsMode{bounds.end()};
    static constexpr Field<wire::F32> xScale{graphicsMode.end()};
    static constexpr Field<wire::F32> yScale{xScale.end()};
    static constexpr Field<wire::U32> count{yScale.end()};
    static constexpr ArrayField<wire::U8> texts{count.end()};
    static constexpr std::size_t fixedSize = count.end();
};
static_assert(PolyTextOut::fixedSize == 40);

struct SetTextJustification {
    static constexpr Field<wire::I32> breakExtra{recordHeader};
    static constexpr Field<wire::I32> breakCount{breakExtra.end()};
    static constexpr std::size_t fixedSize = breakCount.end();
};
static_assert(SetTextJustification::fixedSize == 16);

// ExtTextOutA and ExtTextOutW: one EmrText after the fixed fields.
struct ExtTextOut {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> graphicsMode{bounds.end()};
    static constexpr Field<wire::F32> xScale{graphicsMode.end()};
    static constexpr Field<wire::F32> yScale{xScale.end()};
    static constexpr Field<wire::PointL> reference{yScale.end()};
    static constexpr Field<wire::U32> count{reference.end()};
    static constexpr Field<wire::U32> stringOffset{count.end()};
    static constexpr Field<wire::U32> options{stringOffset.end()};
    static constexpr Field<wire::RectL> rectangle{options.end()};
    static constexpr Field<wire::U32> advancesOffset{rectangle.end()};
    static constexpr Field<wire::U32> advancesOffsetWithoutRectangle{options.end()};
    static constexpr std::size_t fixedSize = advancesOffset.end();
};
static_assert(ExtTextOut::fixedSize == 76 && ExtTextOut::reference.offset + EmrText::fixedSize == ExtTextOut::fixedSize);

// CreateMonoBrush, CreateDIBPatternBrushPt.
struct CreateDibBrush {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<wire::U32> usage{index.end()};
    static constexpr Field<BitmapRef> bitmap{usage.end()};
    static constexpr std::size_t fixedSize = bitmap.end();
};
static_assert(CreateDibBrush::fixedSize == 32);

// The bitmap is the pattern of a pen whose brush style takes one.
struct ExtCreatePen {
    static constexpr Field<wire::U32> index{recordHeader};
    static constexpr Field<BitmapRef> bitmap{index.end()};
    static constexpr Field<wire::U32> style{bitmap.end()};
    static constexpr Field<wire::U32> width{style.end()};
    static constexpr Field<wire::U32> brushStyle{width.end()};
    static constexpr Field<wire::U32> color{brushStyle.end()};
    static constexpr Field<wire::U32> hatch{color.end()};
    static constexpr Field<wire::U32> styleCount{hatch.end()};
    static constexpr ArrayField<wire::U32> styleEntries{styleCount.end()};
    static constexpr std::size_t fixedSize = styleCount.end();
};
static_assert(ExtCreatePen::fixedSize == 52);

// The rectangle is there unless the options hold ETO_NO_RECT; the text follows it (8-bit with
// ETO_SMALL_CHARS, else 16-bit).
struct SmallTextOut {
    static constexpr Field<wire::PointL> reference{recordHeader};
    static constexpr Field<wire::U32> count{reference.end()};
    static constexpr Field<wire::U32> options{count.end()};
    static constexpr Field<wire::U32> graphicsMode{options.end()};
    static constexpr Field<wire::F32> xScale{graphicsMode.end()};
    static constexpr Field<wire::F32> yScale{xScale.end()};
    static constexpr Field<wire::RectL> rectangle{yScale.end()};
    static constexpr std::size_t fixedSize = yScale.end();
};
static_assert(SmallTextOut::fixedSize == 36);

// A vertex of GradientFill: a position and 16-bit colour channels.
struct TriVertex {
    std::int32_t x = 0, y = 0;
    std::uint16_t red = 0, green = 0, blue = 0, alpha = 0;
    static constexpr std::size_t size = 16;
    static TriVertex read(const std::uint8_t* p)
    {
        return {wire::i32At(p), wire::i32At(p + 4), wire::u16At(p + 8), wire::u16At(p + 10), wire::u16At(p + 12),
                wire::u16At(p + 14)};
    }
};

// The vertices, then per item two (rectangles) or three (triangles) vertex indices.
struct GradientFill {
    static constexpr Field<wire::RectL> bounds{recordHeader};
    static constexpr Field<wire::U32> vertexCount{bounds.end()};
    static constexpr Field<wire::U32> itemCount{vertexCount.end()};
    static constexpr Field<wire::I32> mode{itemCount.end()};
    static constexpr ArrayField<TriVertex> vertices{mode.end()};
    static constexpr std::size_t fixedSize = mode.end();
};
static_assert(GradientFill::fixedSize == 36);

// A comment's data begins with an identifier for the kinds a reader may recognise.
struct Comment {
    static constexpr Field<wire::U32> dataSize{recordHeader};
    static constexpr Field<wire::U32> identifier{dataSize.end()};
};

} // namespace emf
