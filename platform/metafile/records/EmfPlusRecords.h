#pragma once

#include "platform/metafile/records/RecordView.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

// EMF+ records, which travel inside EMR_COMMENT records after the "EMF+" identifier: their
// types, flags and the enumerations their fields use, and the fixed part of each record the
// player reads, field by field. A record is (type u16, flags u16, size u32, data size u32)
// followed by its data; layouts count offsets from the record's first byte, header included.
enum class PlusRecord : std::uint16_t {
    Header = 0x4001,
    EndOfFile = 0x4002,
    Comment = 0x4003,
    GetDC = 0x4004,
    MultiFormatStart = 0x4005,
    MultiFormatSection = 0x4006,
    MultiFormatEnd = 0x4007,
    Object = 0x4008,
    Clear = 0x4009,
    FillRects = 0x400A,
    DrawRects = 0x400B,
    FillPolygon = 0x400C,
    DrawLines = 0x400D,
    FillEllipse = 0x400E,
    DrawEllipse = 0x400F,
    FillPie = 0x4010,
    DrawPie = 0x4011,
    DrawArc = 0x4012,
    FillRegion = 0x4013,
    FillPath = 0x4014,
    DrawPath = 0x4015,
    FillClosedCurve = 0x4016,
    DrawClosedCurve = 0x4017,
    DrawCurve = 0x4018,
    DrawBeziers = 0x4019,
    DrawImage = 0x401A,
    DrawImagePoints = 0x401B,
    DrawString = 0x401C,
    SetRenderingOrigin = 0x401D,
    SetAntiAliasMode = 0x401E,
    SetTextRenderingHint = 0x401F,
    SetTextContrast = 0x4020,
    SetInterpolationMode = 0x4021,
    SetPixelOffsetMode = 0x4022,
    SetCompositingMode = 0x4023,
    SetCompositingQuality = 0x4024,
    Save = 0x4025,
    Restore = 0x4026,
    BeginContainer = 0x4027,
    BeginContainerNoParams = 0x4028,
    EndContainer = 0x4029,
    SetWorldTransform = 0x402A,
    ResetWorldTransform = 0x402B,
    MultiplyWorldTransform = 0x402C,
    TranslateWorldTransform = 0x402D,
    ScaleWorldTransform = 0x402E,
    RotateWorldTransform = 0x402F,
    SetPageTransform = 0x4030,
    ResetClip = 0x4031,
    SetClipRect = 0x4032,
    SetClipPath = 0x4033,
    SetClipRegion = 0x4034,
    OffsetClip = 0x4035,
    DrawDriverString = 0x4036,
    StrokeFillPath = 0x4037,
    SerializableObject = 0x4038,
    SetTSGraphics = 0x4039,
    SetTSClip = 0x403A,
};

constexpr std::uint16_t plusRecordFirst = 0x4001;
constexpr std::uint16_t plusRecordLast = 0x403A;

namespace emfplus {

// Record flag bits. Most drawing records keep an object id in the low byte.
enum RecordFlag : std::uint16_t {
    FlagBrushIsColor = 0x8000,     // S: the brush field is an ARGB colour, not an object id
    FlagCompressed = 0x4000,       // C: 16-bit integer points or rectangles, not floats
    FlagClosed = 0x2000,           // L: DrawLines closes the figure
    FlagWinding = 0x2000,          // W: FillClosedCurve fills by the winding rule
    FlagAppend = 0x2000,           // A: a transform applies after the world transform
    FlagEffect = 0x2000,           // E: DrawImagePoints carries an effect
    FlagRelative = 0x0800,         // P: points relative to the one before
    FlagObjectContinues = 0x8000,  // Object: the object's data goes on in the next record
    ObjectIdMask = 0x00FF,
};

constexpr std::uint16_t objectTypeOf(std::uint16_t flags) { return std::uint16_t((flags >> 8) & 0x7F); }
constexpr std::uint16_t combineModeOf(std::uint16_t flags) { return std::uint16_t((flags >> 8) & 0x0F); }

enum class ObjectType : std::uint16_t {
    Invalid = 0, Brush = 1, Pen = 2, Path = 3, Region = 4, Image = 5, Font = 6, StringFormat = 7,
    ImageAttributes = 8, CustomLineCap = 9,
};

enum class Unit : std::uint32_t {
    World = 0, Display = 1, Pixel = 2, Point = 3, Inch = 4, Document = 5, Millimeter = 6,
};

enum class BrushType : std::uint32_t { Solid = 0, Hatch = 1, Texture = 2, PathGradient = 3, LinearGradient = 4 };

enum BrushDataFlag : std::uint32_t {
    BrushPath = 0x01, BrushTransform = 0x02, BrushPresetColors = 0x04, BrushBlendFactorsH = 0x08,
    BrushBlendFactorsV = 0x10, BrushFocusScales = 0x40, BrushGammaCorrected = 0x80, BrushDoNotTransform = 0x100,
};

enum class WrapMode : std::uint32_t { Tile = 0, TileFlipX = 1, TileFlipY = 2, TileFlipXY = 3, Clamp = 4 };

enum PenDataFlag : std::uint32_t {
    PenTransform = 0x0001, PenStartCap = 0x0002, PenEndCap = 0x0004, PenJoin = 0x0008, PenMiterLimit = 0x0010,
    PenLineStyle = 0x0020, PenDashedLineCap = 0x0040, PenDashedLineOffset = 0x0080, PenDashedLine = 0x0100,
    PenNonCenter = 0x0200, PenCompoundLine = 0x0400, PenCustomStartCap = 0x0800, PenCustomEndCap = 0x1000,
};

enum class LineCap : std::uint32_t {
    Flat = 0, Square = 1, Round = 2, Triangle = 3, NoAnchor = 0x10, SquareAnchor = 0x11, RoundAnchor = 0x12,
    DiamondAnchor = 0x13, ArrowAnchor = 0x14, Custom = 0xFF,
};

enum class LineJoin : std::uint32_t { Miter = 0, Bevel = 1, Round = 2, MiterClipped = 3 };

enum class LineStyle : std::uint32_t { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Custom = 5 };

enum PathPointFlag : std::uint32_t { PathCompressed = 0x4000, PathRle = 0x1000, PathRelative = 0x0800 };

// A path point's type: the kind in the low bits, flags in the high ones.
enum PathPointType : std::uint8_t {
    PointStart = 0, PointLine = 1, PointBezier = 3, PointTypeMask = 0x07, PointCloseSubpath = 0x80,
};

enum class RegionNodeType : std::uint32_t {
    And = 1, Or = 2, Xor = 3, Exclude = 4, Complement = 5, Rect = 0x10000000, Path = 0x10000001,
    Empty = 0x10000002, Infinite = 0x10000003,
};

enum class CombineMode : std::uint16_t { Replace = 0, Intersect = 1, Union = 2, Xor = 3, Exclude = 4, Complement = 5 };

enum class CompositingMode : std::uint16_t { SourceOver = 0, SourceCopy = 1 };

// The low byte of SetAntiAliasMode's flags: bit 0 asks for antialiasing, the rest is the mode.
enum AntiAliasFlag : std::uint16_t { AntiAliasOn = 0x01 };

// Interpolation modes that ask for a smooth resampling of images.
enum class InterpolationMode : std::uint16_t {
    Default = 0, LowQuality = 1, HighQuality = 2, Bilinear = 3, Bicubic = 4, NearestNeighbor = 5,
    HighQualityBilinear = 6, HighQualityBicubic = 7,
};

constexpr std::size_t recordHeader = 12;

struct Record {
    static constexpr Field<wire::U16> type{0};
    static constexpr Field<wire::U16> flags{type.end()};
    static constexpr Field<wire::U32> size{flags.end()};
    static constexpr Field<wire::U32> dataSize{size.end()};
    static constexpr std::size_t fixedSize = dataSize.end();
};
static_assert(Record::fixedSize == recordHeader);

using Bare = Record;

// The comment that carries EMF+ records: its data size, the identifier, then the records.
struct CommentWrapper {
    static constexpr std::size_t dataSize = 8;     // after the EMR header
    static constexpr std::size_t identifier = 12;
    static constexpr std::size_t records = 16;
};

// A float rectangle (x, y, width, height) and its 16-bit integer form.
struct RectF {
    float x = 0, y = 0, width = 0, height = 0;
    static constexpr std::size_t size = 16;
    static RectF read(const std::uint8_t* p)
    {
        return {wire::F32::read(p), wire::F32::read(p + 4), wire::F32::read(p + 8), wire::F32::read(p + 12)};
    }
};
struct RectS16 {
    static constexpr std::size_t size = 8;
    static RectF read(const std::uint8_t* p)
    {
        return {float(wire::i16At(p)), float(wire::i16At(p + 2)), float(wire::i16At(p + 4)), float(wire::i16At(p + 6))};
    }
};
struct PointF {
    float x = 0, y = 0;
    static constexpr std::size_t size = 8;
    static PointF read(const std::uint8_t* p) { return {wire::F32::read(p), wire::F32::read(p + 4)}; }
};
struct PointS16 {
    static constexpr std::size_t size = 4;
    static PointF read(const std::uint8_t* p) { return {float(wire::i16At(p)), float(wire::i16At(p + 2))}; }
};
// m11, m12, m21, m22, dx, dy: x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy.
using Matrix = wire::XForm;

template <typename Wire>
struct Single {
    static constexpr Field<Wire> value{recordHeader};
    static constexpr std::size_t fixedSize = value.end();
};

struct Header {
    // In the record's flags: the GDI records draw the whole picture as well (dual).
    static constexpr std::uint16_t dualFlag = 0x0001;
    static constexpr Field<wire::U32> version{recordHeader};
    static constexpr Field<wire::U32> plusFlags{version.end()};
    static constexpr Field<wire::U32> dpiX{plusFlags.end()};
    static constexpr Field<wire::U32> dpiY{dpiX.end()};
    static constexpr std::size_t fixedSize = dpiY.end();
};
static_assert(Header::fixedSize == 28);

struct Object {
    static constexpr Field<wire::U32> totalSize{recordHeader}; // only when the object continues
    static constexpr std::size_t data = recordHeader;
    static constexpr std::size_t continuedData = totalSize.end();
    static constexpr std::size_t fixedSize = recordHeader;
};

// FillRects, FillPolygon, FillEllipse, FillPie, FillClosedCurve, FillRegion, FillPath, DrawString,
// DrawDriverString: the brush (an id or a colour) comes first.
struct Brushed {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr std::size_t fixedSize = brush.end();
};

struct FillRects {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr Field<wire::U32> count{brush.end()};
    static constexpr std::size_t rects = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

struct DrawRects {
    static constexpr Field<wire::U32> count{recordHeader};
    static constexpr std::size_t rects = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

using FillPolygon = FillRects;
using DrawLines = DrawRects;     // also DrawBeziers

struct FillEllipse {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr std::size_t rect = brush.end();
    static constexpr std::size_t fixedSize = brush.end();
};

struct DrawEllipse {
    static constexpr std::size_t rect = recordHeader;
    static constexpr std::size_t fixedSize = recordHeader;
};

struct FillPie {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr Field<wire::F32> startAngle{brush.end()};
    static constexpr Field<wire::F32> sweepAngle{startAngle.end()};
    static constexpr std::size_t rect = sweepAngle.end();
    static constexpr std::size_t fixedSize = sweepAngle.end();
};

struct DrawPie {   // also DrawArc
    static constexpr Field<wire::F32> startAngle{recordHeader};
    static constexpr Field<wire::F32> sweepAngle{startAngle.end()};
    static constexpr std::size_t rect = sweepAngle.end();
    static constexpr std::size_t fixedSize = sweepAngle.end();
};

struct DrawPath {
    static constexpr Field<wire::U32> pen{recordHeader};
    static constexpr std::size_t fixedSize = pen.end();
};

struct FillClosedCurve {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr Field<wire::F32> tension{brush.end()};
    static constexpr Field<wire::U32> count{tension.end()};
    static constexpr std::size_t points = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

struct DrawClosedCurve {
    static constexpr Field<wire::F32> tension{recordHeader};
    static constexpr Field<wire::U32> count{tension.end()};
    static constexpr std::size_t points = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

struct DrawCurve {
    static constexpr Field<wire::F32> tension{recordHeader};
    static constexpr Field<wire::U32> offset{tension.end()};
    static constexpr Field<wire::U32> segments{offset.end()};
    static constexpr Field<wire::U32> count{segments.end()};
    static constexpr std::size_t points = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

struct DrawImage {
    static constexpr Field<wire::U32> imageAttributes{recordHeader};
    static constexpr Field<wire::I32> sourceUnit{imageAttributes.end()};
    static constexpr Field<RectF> sourceRect{sourceUnit.end()};
    static constexpr std::size_t rect = sourceRect.end();
    static constexpr std::size_t fixedSize = sourceRect.end();
};

struct DrawImagePoints {
    static constexpr Field<wire::U32> imageAttributes{recordHeader};
    static constexpr Field<wire::I32> sourceUnit{imageAttributes.end()};
    static constexpr Field<RectF> sourceRect{sourceUnit.end()};
    static constexpr Field<wire::U32> count{sourceRect.end()};
    static constexpr std::size_t points = count.end();
    static constexpr std::size_t fixedSize = count.end();
};

struct DrawString {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr Field<wire::U32> format{brush.end()};
    static constexpr Field<wire::U32> length{format.end()};
    static constexpr Field<RectF> layout{length.end()};
    static constexpr std::size_t text = layout.end();
    static constexpr std::size_t fixedSize = layout.end();
};

struct DrawDriverString {
    static constexpr Field<wire::U32> brush{recordHeader};
    static constexpr Field<wire::U32> options{brush.end()};
    static constexpr Field<wire::U32> matrixPresent{options.end()};
    static constexpr Field<wire::U32> glyphCount{matrixPresent.end()};
    static constexpr std::size_t glyphs = glyphCount.end();
    static constexpr std::size_t fixedSize = glyphCount.end();
};

enum DriverStringOption : std::uint32_t {
    DriverCmapLookup = 0x1, DriverVertical = 0x2, DriverRealizedAdvance = 0x4, DriverLimitSubpixel = 0x8,
};

struct RenderingOrigin {
    static constexpr Field<wire::I32> x{recordHeader};
    static constexpr Field<wire::I32> y{x.end()};
    static constexpr std::size_t fixedSize = y.end();
};

struct BeginContainer {
    static constexpr Field<RectF> dest{recordHeader};
    static constexpr Field<RectF> source{dest.end()};
    static constexpr Field<wire::U32> stackIndex{source.end()};
    static constexpr std::size_t fixedSize = stackIndex.end();
};

using StackIndex = Single<wire::U32>;   // Save, Restore, BeginContainerNoParams, EndContainer

struct SetWorldTransform {
    static constexpr Field<Matrix> matrix{recordHeader};
    static constexpr std::size_t fixedSize = matrix.end();
};
using MultiplyWorldTransform = SetWorldTransform;

struct TwoFloats {   // TranslateWorldTransform, ScaleWorldTransform, OffsetClip
    static constexpr Field<wire::F32> x{recordHeader};
    static constexpr Field<wire::F32> y{x.end()};
    static constexpr std::size_t fixedSize = y.end();
};

using RotateWorldTransform = Single<wire::F32>;
using SetPageTransform = Single<wire::F32>;
using Clear = Single<wire::U32>;

struct SetClipRect {
    static constexpr Field<RectF> rect{recordHeader};
    static constexpr std::size_t fixedSize = rect.end();
};

// Every graphics object starts with the version of the library that wrote it.
constexpr std::size_t objectVersionSize = 4;

} // namespace emfplus

constexpr std::array<std::pair<PlusRecord, std::string_view>, 58> plusRecordNames{{
    {PlusRecord::Header, "EmfPlusHeader"}, {PlusRecord::EndOfFile, "EmfPlusEndOfFile"},
    {PlusRecord::Comment, "EmfPlusComment"}, {PlusRecord::GetDC, "EmfPlusGetDC"},
    {PlusRecord::MultiFormatStart, "EmfPlusMultiFormatStart"},
    {PlusRecord::MultiFormatSection, "EmfPlusMultiFormatSection"},
    {PlusRecord::MultiFormatEnd, "EmfPlusMultiFormatEnd"}, {PlusRecord::Object, "EmfPlusObject"},
    {PlusRecord::Clear, "EmfPlusClear"}, {PlusRecord::FillRects, "EmfPlusFillRects"},
    {PlusRecord::DrawRects, "EmfPlusDrawRects"}, {PlusRecord::FillPolygon, "EmfPlusFillPolygon"},
    {PlusRecord::DrawLines, "EmfPlusDrawLines"}, {PlusRecord::FillEllipse, "EmfPlusFillEllipse"},
    {PlusRecord::DrawEllipse, "EmfPlusDrawEllipse"}, {PlusRecord::FillPie, "EmfPlusFillPie"},
    {PlusRecord::DrawPie, "EmfPlusDrawPie"}, {PlusRecord::DrawArc, "EmfPlusDrawArc"},
    {PlusRecord::FillRegion, "EmfPlusFillRegion"}, {PlusRecord::FillPath, "EmfPlusFillPath"},
    {PlusRecord::DrawPath, "EmfPlusDrawPath"}, {PlusRecord::FillClosedCurve, "EmfPlusFillClosedCurve"},
    {PlusRecord::DrawClosedCurve, "EmfPlusDrawClosedCurve"}, {PlusRecord::DrawCurve, "EmfPlusDrawCurve"},
    {PlusRecord::DrawBeziers, "EmfPlusDrawBeziers"}, {PlusRecord::DrawImage, "EmfPlusDrawImage"},
    {PlusRecord::DrawImagePoints, "EmfPlusDrawImagePoints"}, {PlusRecord::DrawString, "EmfPlusDrawString"},
    {PlusRecord::SetRenderingOrigin, "EmfPlusSetRenderingOrigin"},
    {PlusRecord::SetAntiAliasMode, "EmfPlusSetAntiAliasMode"},
    {PlusRecord::SetTextRenderingHint, "EmfPlusSetTextRenderingHint"},
    {PlusRecord::SetTextContrast, "EmfPlusSetTextContrast"},
    {PlusRecord::SetInterpolationMode, "EmfPlusSetInterpolationMode"},
    {PlusRecord::SetPixelOffsetMode, "EmfPlusSetPixelOffsetMode"},
    {PlusRecord::SetCompositingMode, "EmfPlusSetCompositingMode"},
    {PlusRecord::SetCompositingQuality, "EmfPlusSetCompositingQuality"}, {PlusRecord::Save, "EmfPlusSave"},
    {PlusRecord::Restore, "EmfPlusRestore"}, {PlusRecord::BeginContainer, "EmfPlusBeginContainer"},
    {PlusRecord::BeginContainerNoParams, "EmfPlusBeginContainerNoParams"},
    {PlusRecord::EndContainer, "EmfPlusEndContainer"}, {PlusRecord::SetWorldTransform, "EmfPlusSetWorldTransform"},
    {PlusRecord::ResetWorldTransform, "EmfPlusResetWorldTransform"},
    {PlusRecord::MultiplyWorldTransform, "EmfPlusMultiplyWorldTransform"},
    {PlusRecord::TranslateWorldTransform, "EmfPlusTranslateWorldTransform"},
    {PlusRecord::ScaleWorldTransform, "EmfPlusScaleWorldTransform"},
    {PlusRecord::RotateWorldTransform, "EmfPlusRotateWorldTransform"},
    {PlusRecord::SetPageTransform, "EmfPlusSetPageTransform"}, {PlusRecord::ResetClip, "EmfPlusResetClip"},
    {PlusRecord::SetClipRect, "EmfPlusSetClipRect"}, {PlusRecord::SetClipPath, "EmfPlusSetClipPath"},
    {PlusRecord::SetClipRegion, "EmfPlusSetClipRegion"}, {PlusRecord::OffsetClip, "EmfPlusOffsetClip"},
    {PlusRecord::DrawDriverString, "EmfPlusDrawDriverString"},
    {PlusRecord::StrokeFillPath, "EmfPlusStrokeFillPath"},
    {PlusRecord::SerializableObject, "EmfPlusSerializableObject"},
    {PlusRecord::SetTSGraphics, "EmfPlusSetTSGraphics"}, {PlusRecord::SetTSClip, "EmfPlusSetTSClip"},
}};

constexpr std::string_view recordName(PlusRecord type)
{
    for (const auto& [value, name] : plusRecordNames)
        if (value == type)
            return name;
    return {};
}
