#include "platform/metafile/EmfPlayer.h"

#include "platform/base/Exceptions.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/MetafileDib.h"
#include "platform/metafile/MetafileText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr std::size_t recordHeader = 8;
constexpr std::uint32_t etoNoRect = 0x100;
constexpr std::uint32_t etoSmallChars = 0x200;
constexpr std::uint32_t etoPdy = 0x2000;

QRectF rectAt(const RecordView& r, std::size_t offset)
{
    return QRectF(QPointF(r.i32(offset), r.i32(offset + 4)), QPointF(r.i32(offset + 8), r.i32(offset + 12)));
}

QPointF pointAt(const RecordView& r, std::size_t offset) { return QPointF(r.i32(offset), r.i32(offset + 4)); }

// count points of 32-bit (POINTL) or 16-bit (POINTS) coordinates; empty when they do not fit.
std::vector<QPointF> pointsAt(const RecordView& r, std::size_t offset, std::uint64_t count, bool small)
{
    std::vector<QPointF> points;
    const std::size_t size = small ? 4 : 8;
    if (!r.hasArray(offset, count, size))
        return points;
    points.reserve(std::size_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = offset + i * size;
        points.emplace_back(small ? r.i16(at) : r.i32(at), small ? r.i16(at + 2) : r.i32(at + 4));
    }
    return points;
}

// The bitmap of a record from its BITMAPINFO and bits fields (offsets from the record's start).
// A bitmap that does not fit or cannot be decoded gives a null image and the record draws
// nothing, as a device that refuses one bitmap goes on with the next record.
QImage bitmapAt(const RecordView& r, std::uint32_t offInfo, std::uint32_t infoSize, std::uint32_t offBits,
                std::uint32_t bitsSize, std::uint32_t usage, DibDepth depth = DibDepth::TrueColor)
{
    if (infoSize == 0 || !r.has(offInfo, infoSize) || !r.has(offBits, bitsSize))
        return {};
    try {
        return decodeDib(r.bytes(offInfo, infoSize), r.bytes(offBits, bitsSize),
                         usage == 1 ? DibColors::PaletteIndices : DibColors::Rgb, depth);
    } catch (const EInvalidGraphic&) {
        return {};
    } catch (const EReadError&) {
        return {};
    }
}

bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Region data: a 32-byte header (size, type, count, bytes, bounds) and count rectangles.
GdiRegion regionAt(const RecordView& r, std::size_t offset, std::uint32_t dataSize)
{
    GdiRegion region;
    if (dataSize < 32 || !r.has(offset, dataSize))
        return region;
    const auto headerSize = r.u32(offset);
    const auto count = r.u32(offset + 8);
    const std::size_t first = offset + (headerSize >= 32 && headerSize < dataSize ? headerSize : 32);
    if (first - offset > dataSize || count > (dataSize - (first - offset)) / 16)
        return region;
    region.rects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = first + i * 16;
        const std::int64_t left = r.i32(at), top = r.i32(at + 4), right = r.i32(at + 8), bottom = r.i32(at + 12);
        if (right <= left || bottom <= top || right - left > INT32_MAX || bottom - top > INT32_MAX)
            continue;
        region.rects.emplace_back(int(left), int(top), int(right - left), int(bottom - top));
    }
    return region;
}

GdiBrush stockBrush(std::uint32_t index)
{
    GdiBrush brush;
    switch (index & ~gdi::stockObjectFlag) {
    case gdi::WhiteBrush: brush.color = colorRef(255, 255, 255); break;
    case gdi::LtGrayBrush: brush.color = colorRef(192, 192, 192); break;
    case gdi::GrayBrush: brush.color = colorRef(128, 128, 128); break;
    case gdi::DkGrayBrush: brush.color = colorRef(64, 64, 64); break;
    case gdi::NullBrush: brush.style = gdi::BsNull; break;
    default: break;
    }
    return brush;
}

} // namespace

WalkEnd walkEmfRecords(std::span<const std::uint8_t> data, const std::function<bool(const EmfRecordRef&)>& visit)
{
    const RecordView all(data);
    std::size_t offset = 0;
    while (all.has(offset, recordHeader)) {
        const auto type = all.u32(offset);
        const auto size = all.u32(offset + 4);
        if (size < recordHeader || size % 4 != 0 || !all.has(offset, size))
            return WalkEnd::BadSize;
        if (!visit(EmfRecordRef{type, offset, RecordView(data.subspan(offset, size))}))
            return WalkEnd::Stopped;
        if (type == std::uint32_t(EmfRecord::Eof))
            return WalkEnd::EndRecord;
        offset += size;
    }
    return WalkEnd::DataEnd;
}

struct EmfHandlerTable {
    std::array<EmfPlayer::Entry, 123> entries{};

    void set(EmfRecord type, std::size_t minimumSize, EmfPlayer::Handler handler)
    {
        entries[std::size_t(type)] = {minimumSize, handler};
    }

    EmfHandlerTable()
    {
        using P = EmfPlayer;
        using R = EmfRecord;
        for (auto type : {R::PolyBezier, R::Polygon, R::Polyline, R::PolyBezierTo, R::PolylineTo})
            set(type, 28, &P::polyPoints);
        for (auto type : {R::PolyBezier16, R::Polygon16, R::Polyline16, R::PolyBezierTo16, R::PolylineTo16})
            set(type, 28, &P::polyPoints16);
        set(R::PolyPolyline, 32, &P::polyPoly);
        set(R::PolyPolygon, 32, &P::polyPoly);
        set(R::PolyPolyline16, 32, &P::polyPoly16);
        set(R::PolyPolygon16, 32, &P::polyPoly16);
        set(R::SetWindowExtEx, 16, &P::windowExt);
        set(R::SetWindowOrgEx, 16, &P::windowOrg);
        set(R::SetViewportExtEx, 16, &P::viewportExt);
        set(R::SetViewportOrgEx, 16, &P::viewportOrg);
        set(R::SetBrushOrgEx, 16, &P::brushOrg);
        set(R::SetPixelV, 20, &P::setPixel);
        set(R::SetMapMode, 12, &P::mapMode);
        set(R::SetBkMode, 12, &P::bkMode);
        set(R::SetPolyFillMode, 12, &P::polyFillMode);
        set(R::SetRop2, 12, &P::rop2);
        set(R::SetStretchBltMode, 12, &P::stretchMode);
        set(R::SetTextAlign, 12, &P::textAlign);
        set(R::SetTextColor, 12, &P::textColor);
        set(R::SetBkColor, 12, &P::bkColor);
        set(R::OffsetClipRgn, 16, &P::offsetClip);
        set(R::MoveToEx, 16, &P::moveTo);
        set(R::SetMetaRgn, 8, &P::metaRegion);
        set(R::ExcludeClipRect, 24, &P::excludeClip);
        set(R::IntersectClipRect, 24, &P::intersectClip);
        set(R::ScaleViewportExtEx, 24, &P::scaleViewport);
        set(R::ScaleWindowExtEx, 24, &P::scaleWindow);
        set(R::SaveDC, 8, &P::saveDC);
        set(R::RestoreDC, 12, &P::restoreDC);
        set(R::SetWorldTransform, 32, &P::setTransform);
        set(R::ModifyWorldTransform, 36, &P::modifyTransform);
        set(R::SelectObject, 12, &P::selectObject);
        set(R::CreatePen, 28, &P::createPen);
        set(R::CreateBrushIndirect, 24, &P::createBrush);
        set(R::DeleteObject, 12, &P::deleteObject);
        set(R::AngleArc, 28, &P::angleArc);
        set(R::Ellipse, 24, &P::ellipse);
        set(R::Rectangle, 24, &P::rectangle);
        set(R::RoundRect, 32, &P::roundRect);
        for (auto type : {R::Arc, R::Chord, R::Pie, R::ArcTo})
            set(type, 40, &P::arcLike);
        set(R::SelectPalette, 12, &P::selectPalette);
        set(R::CreatePalette, 16, &P::createPalette);
        set(R::LineTo, 16, &P::lineTo);
        set(R::SetArcDirection, 12, &P::arcDirection);
        set(R::SetMiterLimit, 12, &P::miterLimit);
        for (auto type : {R::BeginPath, R::EndPath, R::CloseFigure, R::FillPath, R::StrokeAndFillPath,
                          R::StrokePath, R::FlattenPath, R::WidenPath, R::AbortPath})
            set(type, 8, &P::pathOp);
        set(R::SelectClipPath, 12, &P::selectClipPath);
        set(R::FillRgn, 32, &P::fillRegion);
        set(R::FrameRgn, 40, &P::frameRegion);
        set(R::InvertRgn, 28, &P::invertRegion);
        set(R::PaintRgn, 28, &P::paintRegion);
        set(R::ExtSelectClipRgn, 16, &P::selectClipRegion);
        set(R::BitBlt, 100, &P::bitBlt);
        set(R::StretchBlt, 108, &P::stretchBlt);
        set(R::SetDIBitsToDevice, 76, &P::setDIBitsToDevice);
        set(R::StretchDIBits, 80, &P::stretchDIBits);
        set(R::ExtCreateFontIndirectW, 40, &P::createFont);
        set(R::ExtTextOutA, 76, &P::extTextOut);
        set(R::ExtTextOutW, 76, &P::extTextOut);
        set(R::CreateMonoBrush, 32, &P::createDibBrush);
        set(R::CreateDIBPatternBrushPt, 32, &P::createDibBrush);
        set(R::ExtCreatePen, 52, &P::extCreatePen);
        set(R::SmallTextOut, 36, &P::smallTextOut);
        set(R::AlphaBlend, 108, &P::alphaBlend);
        set(R::GradientFill, 36, &P::gradientFill);
        // Known records with nothing to draw here.
        for (auto type : {R::Header, R::Eof, R::SetMapperFlags, R::Comment, R::SetIcmMode, R::SetLayout,
                          R::RealizePalette, R::SetPaletteEntries, R::ResizePalette, R::SetColorAdjustment,
                          R::ExtFloodFill, R::SetTextJustification, R::ColorCorrectPalette,
                          R::SetIcmProfileA, R::SetIcmProfileW, R::CreateColorSpace, R::SetColorSpace,
                          R::DeleteColorSpace, R::CreateColorSpaceW, R::ColorMatchToTargetW,
                          R::ForceUfiMapping, R::SetLinkedUfis, R::PixelFormat})
            set(type, 8, &P::ignore);
    }
};

namespace {
const EmfHandlerTable& handlerTable()
{
    static const EmfHandlerTable table;
    return table;
}
} // namespace

void EmfPlayer::play(std::span<const std::uint8_t> data, const QRect& target)
{
    bool first = true;
    walkEmfRecords(data, [&](const EmfRecordRef& ref) {
        if (first) {
            first = false;
            if (ref.type != std::uint32_t(EmfRecord::Header))
                return false;
            setupFromHeader(ref.record, target);
            return true;
        }
        playRecord(ref.type, ref.record);
        return true;
    });
}

void EmfPlayer::setupFromHeader(const RecordView& header, const QRect& target)
{
    const double deviceWidth = header.i32(72), deviceHeight = header.i32(76);
    const double millimetersWidth = header.i32(80), millimetersHeight = header.i32(84);
    m_device.setReferenceDevice(deviceWidth, deviceHeight, millimetersWidth, millimetersHeight);
    m_device.setObjectTableSize(header.u16(56));

    // The frame, in 0.01 mm, in device units of the recording device; a reference device
    // without a sensible size counts as 96 pixels per inch.
    const double scaleX = deviceWidth > 0 && millimetersWidth > 0 ? deviceWidth / (millimetersWidth * 100.0) : 96.0 / 2540.0;
    const double scaleY = deviceHeight > 0 && millimetersHeight > 0 ? deviceHeight / (millimetersHeight * 100.0) : 96.0 / 2540.0;
    QRectF source(QPointF(header.i32(24) * scaleX, header.i32(28) * scaleY),
                  QPointF(header.i32(32) * scaleX, header.i32(36) * scaleY));
    if (!(source.width() > 0 && source.height() > 0)) {
        // A writer that left the frame empty still records the bounds, inclusive, in pixels.
        source = QRectF(QPointF(header.i32(8), header.i32(12)), QPointF(header.i32(16) + 1.0, header.i32(20) + 1.0));
    }
    if (source.width() > 0 && source.height() > 0)
        m_device.setPlaybackFrame(source, target);
}

void EmfPlayer::playRecord(std::uint32_t type, const RecordView& record)
{
    const auto& entries = handlerTable().entries;
    if (type >= entries.size() || !entries[type].handler || record.size() < entries[type].minimumSize) {
        ++m_skipped;
        return;
    }
    (this->*entries[type].handler)(record);
    ++m_played;
}

void EmfPlayer::ignore(const RecordView&) {}

// --- Lines and shapes ---------------------------------------------------------------------

void EmfPlayer::polyPoints(const RecordView& r)
{
    const auto points = pointsAt(r, 28, r.u32(24), false);
    if (points.empty())
        return;
    switch (EmfRecord(r.u32(0))) {
    case EmfRecord::PolyBezier: m_device.polyBezier(points); break;
    case EmfRecord::Polygon: m_device.polygon(points); break;
    case EmfRecord::Polyline: m_device.polyline(points); break;
    case EmfRecord::PolyBezierTo: m_device.polyBezierTo(points); break;
    case EmfRecord::PolylineTo: m_device.polylineTo(points); break;
    default: break;
    }
}

void EmfPlayer::polyPoints16(const RecordView& r)
{
    const auto points = pointsAt(r, 28, r.u32(24), true);
    if (points.empty())
        return;
    switch (EmfRecord(r.u32(0))) {
    case EmfRecord::PolyBezier16: m_device.polyBezier(points); break;
    case EmfRecord::Polygon16: m_device.polygon(points); break;
    case EmfRecord::Polyline16: m_device.polyline(points); break;
    case EmfRecord::PolyBezierTo16: m_device.polyBezierTo(points); break;
    case EmfRecord::PolylineTo16: m_device.polylineTo(points); break;
    default: break;
    }
}

namespace {
// nPolys, total points, the counts, then the points; the counts must add up to the total.
bool readPolyPoly(const RecordView& r, bool small, std::vector<std::uint32_t>& counts, std::vector<QPointF>& points)
{
    const auto polygons = r.u32(24);
    const auto total = r.u32(28);
    if (!r.hasArray(32, polygons, 4))
        return false;
    std::uint64_t sum = 0;
    counts.reserve(polygons);
    for (std::size_t i = 0; i < polygons; ++i) {
        counts.push_back(r.u32(32 + i * 4));
        sum += counts.back();
    }
    if (sum != total)
        return false;
    points = pointsAt(r, 32 + std::size_t(polygons) * 4, total, small);
    return points.size() == total;
}
} // namespace

void EmfPlayer::polyPoly(const RecordView& r)
{
    std::vector<std::uint32_t> counts;
    std::vector<QPointF> points;
    if (!readPolyPoly(r, false, counts, points))
        return;
    if (EmfRecord(r.u32(0)) == EmfRecord::PolyPolygon)
        m_device.polyPolygon(points, counts);
    else
        m_device.polyPolyline(points, counts);
}

void EmfPlayer::polyPoly16(const RecordView& r)
{
    std::vector<std::uint32_t> counts;
    std::vector<QPointF> points;
    if (!readPolyPoly(r, true, counts, points))
        return;
    if (EmfRecord(r.u32(0)) == EmfRecord::PolyPolygon16)
        m_device.polyPolygon(points, counts);
    else
        m_device.polyPolyline(points, counts);
}

void EmfPlayer::moveTo(const RecordView& r) { m_device.moveTo(r.i32(8), r.i32(12)); }
void EmfPlayer::lineTo(const RecordView& r) { m_device.lineTo(r.i32(8), r.i32(12)); }
void EmfPlayer::setPixel(const RecordView& r) { m_device.setPixel(r.i32(8), r.i32(12), r.u32(16)); }
void EmfPlayer::ellipse(const RecordView& r) { m_device.ellipse(rectAt(r, 8)); }
void EmfPlayer::rectangle(const RecordView& r) { m_device.rectangle(rectAt(r, 8)); }
void EmfPlayer::roundRect(const RecordView& r) { m_device.roundRect(rectAt(r, 8), r.i32(24), r.i32(28)); }

void EmfPlayer::arcLike(const RecordView& r)
{
    const QRectF box = rectAt(r, 8);
    const QPointF start = pointAt(r, 24), end = pointAt(r, 32);
    switch (EmfRecord(r.u32(0))) {
    case EmfRecord::Arc: m_device.arc(box, start, end); break;
    case EmfRecord::ArcTo: m_device.arcTo(box, start, end); break;
    case EmfRecord::Chord: m_device.chord(box, start, end); break;
    case EmfRecord::Pie: m_device.pie(box, start, end); break;
    default: break;
    }
}

void EmfPlayer::angleArc(const RecordView& r)
{
    const double start = r.f32(20), sweep = r.f32(24);
    if (!finite({start, sweep}))
        return;
    m_device.angleArc(pointAt(r, 8), r.u32(16), start, sweep);
}

// --- Attributes and mapping ---------------------------------------------------------------

void EmfPlayer::windowExt(const RecordView& r) { m_device.setWindowExt(r.i32(8), r.i32(12)); }
void EmfPlayer::windowOrg(const RecordView& r) { m_device.setWindowOrg(r.i32(8), r.i32(12)); }
void EmfPlayer::viewportExt(const RecordView& r) { m_device.setViewportExt(r.i32(8), r.i32(12)); }
void EmfPlayer::viewportOrg(const RecordView& r) { m_device.setViewportOrg(r.i32(8), r.i32(12)); }
void EmfPlayer::brushOrg(const RecordView& r) { m_device.setBrushOrigin(r.i32(8), r.i32(12)); }
void EmfPlayer::mapMode(const RecordView& r) { m_device.setMapMode(r.i32(8)); }
void EmfPlayer::bkMode(const RecordView& r) { m_device.setBkMode(r.i32(8)); }
void EmfPlayer::polyFillMode(const RecordView& r) { m_device.setPolyFillMode(r.i32(8)); }
void EmfPlayer::rop2(const RecordView& r) { m_device.setRop2(r.i32(8)); }
void EmfPlayer::stretchMode(const RecordView& r) { m_device.setStretchBltMode(r.i32(8)); }
void EmfPlayer::textAlign(const RecordView& r) { m_device.setTextAlign(r.u32(8)); }
void EmfPlayer::textColor(const RecordView& r) { m_device.setTextColor(r.u32(8)); }
void EmfPlayer::bkColor(const RecordView& r) { m_device.setBkColor(r.u32(8)); }
void EmfPlayer::arcDirection(const RecordView& r) { m_device.setArcDirection(r.i32(8)); }

void EmfPlayer::miterLimit(const RecordView& r)
{
    // Some writers store the limit as a float rather than an integer; a value that reads as
    // a sensible float is taken as one.
    const auto raw = r.u32(8);
    const float asFloat = r.f32(8);
    if (raw >= 0x3F800000 && raw < 0x47000000 && std::isfinite(asFloat))
        m_device.setMiterLimit(asFloat);
    else if (raw < 0x10000)
        m_device.setMiterLimit(raw);
}

void EmfPlayer::scaleViewport(const RecordView& r)
{
    m_device.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
}

void EmfPlayer::scaleWindow(const RecordView& r)
{
    m_device.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
}

void EmfPlayer::saveDC(const RecordView&) { m_device.saveDC(); }
void EmfPlayer::restoreDC(const RecordView& r) { m_device.restoreDC(r.i32(8)); }

namespace {
std::optional<QTransform> transformAt(const RecordView& r, std::size_t offset)
{
    const double m11 = r.f32(offset), m12 = r.f32(offset + 4), m21 = r.f32(offset + 8), m22 = r.f32(offset + 12);
    const double dx = r.f32(offset + 16), dy = r.f32(offset + 20);
    if (!finite({m11, m12, m21, m22, dx, dy}))
        return std::nullopt;
    return QTransform(m11, m12, m21, m22, dx, dy);
}
} // namespace

void EmfPlayer::setTransform(const RecordView& r)
{
    if (const auto transform = transformAt(r, 8))
        m_device.setWorldTransform(*transform);
}

void EmfPlayer::modifyTransform(const RecordView& r)
{
    if (const auto transform = transformAt(r, 8))
        m_device.modifyWorldTransform(*transform, r.i32(32));
}

// --- Objects ------------------------------------------------------------------------------

void EmfPlayer::selectObject(const RecordView& r) { m_device.selectObject(r.u32(8)); }
void EmfPlayer::deleteObject(const RecordView& r) { m_device.deleteObject(r.u32(8)); }
void EmfPlayer::selectPalette(const RecordView& r) { m_device.selectPalette(r.u32(8)); }

void EmfPlayer::createPen(const RecordView& r)
{
    GdiPen pen;
    pen.style = r.u32(12);
    pen.width = r.i32(16);
    if (pen.width < 0)
        pen.width = 0;
    pen.color = r.u32(24);
    m_device.storeObject(r.u32(8), pen);
}

void EmfPlayer::extCreatePen(const RecordView& r)
{
    GdiPen pen;
    pen.extended = true;
    pen.style = r.u32(28);
    pen.width = r.u32(32);
    pen.color = r.u32(40);
    const auto brushStyle = r.u32(36);
    if (brushStyle == gdi::BsNull)
        pen.style = (pen.style & ~std::uint32_t(gdi::PsStyleMask)) | gdi::PsNull;
    if (brushStyle == gdi::BsHatched) {
        pen.brushStyle = brushStyle;
        pen.hatch = r.u32(44);
    } else if (brushStyle == gdi::BsPattern || brushStyle == gdi::BsDibPattern ||
               brushStyle == gdi::BsDibPatternPt) {
        // The pattern's bitmap travels in the record; for the DIB styles the colour field
        // says how its colour table is read. A pattern that cannot be read paints the colour.
        const bool mono = brushStyle == gdi::BsPattern;
        pen.pattern = bitmapAt(r, r.u32(12), r.u32(16), r.u32(20), r.u32(24), mono ? 0 : r.u32(40),
                               mono ? DibDepth::KeepMonochrome : DibDepth::TrueColor);
        if (!pen.pattern.isNull()) {
            pen.brushStyle = gdi::BsDibPatternPt;
            pen.monochrome = mono && pen.pattern.format() == QImage::Format_Mono;
        }
    }
    if ((pen.style & gdi::PsStyleMask) == gdi::PsUserStyle) {
        const auto count = r.u32(48);
        if (r.hasArray(52, count, 4) && count <= 16) {
            for (std::size_t i = 0; i < count; ++i)
                pen.userDashes.push_back(r.u32(52 + i * 4));
        }
    }
    m_device.storeObject(r.u32(8), pen);
}

void EmfPlayer::createBrush(const RecordView& r)
{
    GdiBrush brush;
    brush.style = r.u32(12);
    brush.color = r.u32(16);
    brush.hatch = r.u32(20);
    // A pattern style needs a bitmap that this record cannot carry.
    if (brush.style != gdi::BsSolid && brush.style != gdi::BsNull && brush.style != gdi::BsHatched)
        brush.style = gdi::BsSolid;
    m_device.storeObject(r.u32(8), brush);
}

void EmfPlayer::createDibBrush(const RecordView& r)
{
    const bool mono = EmfRecord(r.u32(0)) == EmfRecord::CreateMonoBrush;
    GdiBrush brush;
    brush.style = gdi::BsDibPatternPt;
    brush.pattern = bitmapAt(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12),
                             mono ? DibDepth::KeepMonochrome : DibDepth::TrueColor);
    brush.monochrome = mono && brush.pattern.format() == QImage::Format_Mono;
    if (brush.pattern.isNull()) {
        // Keeps the slot filled so later selections find a brush; it paints a neutral gray.
        brush.style = gdi::BsSolid;
        brush.color = colorRef(128, 128, 128);
    }
    m_device.storeObject(r.u32(8), brush);
}

void EmfPlayer::createFont(const RecordView& r)
{
    GdiFont font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.orientation = r.i32(24);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charSet = r.u8(35);
    font.outPrecision = r.u8(36);
    font.clipPrecision = r.u8(37);
    font.quality = r.u8(38);
    font.pitchAndFamily = r.u8(39);
    for (std::size_t i = 0; i < 32 && r.has(40 + i * 2, 2); ++i) {
        const auto code = r.u16(40 + i * 2);
        if (code == 0)
            break;
        font.faceName.append(QChar(char16_t(code)));
    }
    m_device.storeObject(r.u32(8), font);
}

void EmfPlayer::createPalette(const RecordView& r)
{
    GdiPalette palette;
    const auto count = r.u16(14);
    if (r.hasArray(16, count, 4)) {
        for (std::size_t i = 0; i < count; ++i)
            palette.entries.push_back(colorRef(r.u8(16 + i * 4), r.u8(17 + i * 4), r.u8(18 + i * 4)));
    }
    m_device.storeObject(r.u32(8), palette);
}

// --- Paths and clipping -------------------------------------------------------------------

void EmfPlayer::pathOp(const RecordView& r)
{
    switch (EmfRecord(r.u32(0))) {
    case EmfRecord::BeginPath: m_device.beginPath(); break;
    case EmfRecord::EndPath: m_device.endPath(); break;
    case EmfRecord::CloseFigure: m_device.closeFigure(); break;
    case EmfRecord::FillPath: m_device.fillPath(); break;
    case EmfRecord::StrokeAndFillPath: m_device.strokeAndFillPath(); break;
    case EmfRecord::StrokePath: m_device.strokePath(); break;
    case EmfRecord::FlattenPath: m_device.flattenPath(); break;
    case EmfRecord::WidenPath: m_device.widenPath(); break;
    case EmfRecord::AbortPath: m_device.abortPath(); break;
    default: break;
    }
}

void EmfPlayer::selectClipPath(const RecordView& r) { m_device.selectClipPath(r.i32(8)); }
void EmfPlayer::metaRegion(const RecordView&) { m_device.setMetaRegion(); }
void EmfPlayer::offsetClip(const RecordView& r) { m_device.offsetClipRegion(r.i32(8), r.i32(12)); }
void EmfPlayer::excludeClip(const RecordView& r) { m_device.excludeClipRect(rectAt(r, 8)); }
void EmfPlayer::intersectClip(const RecordView& r) { m_device.intersectClipRect(rectAt(r, 8)); }

void EmfPlayer::selectClipRegion(const RecordView& r)
{
    const auto dataSize = r.u32(8);
    m_device.selectClipRegionDevice(regionAt(r, 16, dataSize), r.i32(12));
}

namespace {
// The brush a region record names: an object of the table, or a stock brush.
std::optional<GdiBrush> brushFor(const GdiDevice& device, std::uint32_t index)
{
    if (index & gdi::stockObjectFlag)
        return stockBrush(index);
    if (const auto* object = device.object(index))
        if (const auto* brush = std::get_if<GdiBrush>(object))
            return *brush;
    return std::nullopt;
}
} // namespace

void EmfPlayer::fillRegion(const RecordView& r)
{
    if (const auto brush = brushFor(m_device, r.u32(28)))
        m_device.fillRegion(regionAt(r, 32, r.u32(24)), *brush);
}

void EmfPlayer::frameRegion(const RecordView& r)
{
    if (const auto brush = brushFor(m_device, r.u32(28)))
        m_device.frameRegion(regionAt(r, 40, r.u32(24)), *brush, r.i32(32), r.i32(36));
}

void EmfPlayer::invertRegion(const RecordView& r) { m_device.invertRegion(regionAt(r, 28, r.u32(24))); }
void EmfPlayer::paintRegion(const RecordView& r) { m_device.paintRegion(regionAt(r, 28, r.u32(24))); }

// --- Bitmaps ------------------------------------------------------------------------------

namespace {
// The source rectangle within the bitmap. Writers store either the whole source bitmap with
// the rectangle's offset, or just the rectangle; a bitmap of exactly the rectangle's size is
// the latter.
QRect sourceRect(const QImage& image, int x, int y, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return QRect(0, 0, width, height);
    return QRect(x, y, width, height);
}

// The source rectangle of a bit-block record given in the source's logical units, taken to
// the bitmap's pixels by the record's source transform (at offset 52). Only scaling and
// translation count; a transform that is not finite, turns, mirrors or collapses an axis is
// taken as the identity.
QRect transformedSource(const RecordView& r, int x, int y, int width, int height)
{
    const double m11 = r.f32(52), m12 = r.f32(56), m21 = r.f32(60), m22 = r.f32(64);
    const double dx = r.f32(68), dy = r.f32(72);
    if (!finite({m11, m12, m21, m22, dx, dy}) || m12 != 0 || m21 != 0 || !(m11 > 0) || !(m22 > 0))
        return QRect(x, y, width, height);
    const auto whole = [](double v) { return int(std::lround(std::clamp(v, -1e9, 1e9))); };
    return QRect(whole(x * m11 + dx), whole(y * m22 + dy), whole(width * m11), whole(height * m22));
}

// DIB coordinates count rows from the bottom for bottom-up bitmaps.
QRect dibSourceRect(const RecordView& r, std::uint32_t offInfo, const QImage& image, int x, int y, int width, int height)
{
    const bool topDown = r.u32(offInfo) >= 40 && r.i32(offInfo + 8) < 0;
    if (topDown)
        return QRect(x, y, width, height);
    return QRect(x, image.height() - y - height, width, height);
}
} // namespace

// BitBlt and StretchBlt share their layout; only StretchBlt records a source size of its own
// (at 100 and 104), while BitBlt copies a source as large as its destination.
void EmfPlayer::blit(const RecordView& r, std::size_t sourceSizeOffset)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const auto rop = r.u32(40);
    if (r.u32(88) == 0) {
        m_device.patBlt(dest, rop);
        return;
    }
    const QImage image = bitmapAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96), r.u32(80));
    if (image.isNull())
        return;
    const QRect source = transformedSource(r, r.i32(44), r.i32(48), r.i32(sourceSizeOffset), r.i32(sourceSizeOffset + 4));
    m_device.stretchBlt(dest, image, sourceRect(image, source.x(), source.y(), source.width(), source.height()), rop);
}

void EmfPlayer::bitBlt(const RecordView& r)
{
    blit(r, 32);
}

void EmfPlayer::stretchBlt(const RecordView& r)
{
    blit(r, 100);
}

void EmfPlayer::setDIBitsToDevice(const RecordView& r)
{
    const auto offInfo = r.u32(48), infoSize = r.u32(52), offBits = r.u32(56), bitsSize = r.u32(60);
    const auto startScan = r.u32(68), scans = r.u32(72);
    const int width = r.i32(40), height = r.i32(44);
    if (infoSize < 16 || !r.has(offInfo, infoSize))
        return;
    // The bits hold only `scans` rows from `startScan`: decode them as a bitmap of that height.
    std::vector<std::uint8_t> info(r.bytes(offInfo, infoSize).begin(), r.bytes(offInfo, infoSize).end());
    const bool core = r.u32(offInfo) == 12;
    std::int64_t fullHeight = core ? r.u16(offInfo + 6) : r.i32(offInfo + 8);
    const bool topDown = fullHeight < 0;
    if (!core && scans > 0 && scans < 0x8000) {
        const std::int32_t partial = topDown ? -std::int32_t(scans) : std::int32_t(scans);
        for (int i = 0; i < 4; ++i)
            info[8 + i] = std::uint8_t(std::uint32_t(partial) >> (8 * i));
    }
    QImage image;
    try {
        image = decodeDib(info, r.bytes(offBits, bitsSize), r.u32(64) == 1 ? DibColors::PaletteIndices : DibColors::Rgb);
    } catch (const EInvalidGraphic&) {
        return;
    } catch (const EReadError&) {
        return;
    }
    // Rows of the partial bitmap, counted as the full bitmap counts them.
    const int ySrc = r.i32(36) - int(startScan);
    const QRect source = topDown ? QRect(r.i32(32), ySrc, width, height)
                                 : QRect(r.i32(32), image.height() - ySrc - height, width, height);
    m_device.stretchBlt(QRectF(r.i32(24), r.i32(28), width, height), image, source, gdi::SrcCopy);
}

void EmfPlayer::stretchDIBits(const RecordView& r)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
    const auto rop = r.u32(68);
    const auto offInfo = r.u32(48);
    if (r.u32(52) == 0) {
        m_device.patBlt(dest, rop);
        return;
    }
    const QImage image = bitmapAt(r, offInfo, r.u32(52), r.u32(56), r.u32(60), r.u32(64));
    if (!image.isNull())
        m_device.stretchBlt(dest, image, dibSourceRect(r, offInfo, image, r.i32(32), r.i32(36), r.i32(40), r.i32(44)), rop);
}

void EmfPlayer::alphaBlend(const RecordView& r)
{
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const auto blend = r.u32(40);
    const int constantAlpha = int((blend >> 16) & 0xFF);
    const bool sourceAlpha = ((blend >> 24) & 0x01) != 0;
    const QImage image = bitmapAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96), r.u32(80),
                                  sourceAlpha ? DibDepth::KeepAlpha : DibDepth::TrueColor);
    if (image.isNull())
        return;
    const QRect source = transformedSource(r, r.i32(44), r.i32(48), r.i32(100), r.i32(104));
    m_device.alphaBlend(dest, image, sourceRect(image, source.x(), source.y(), source.width(), source.height()),
                        constantAlpha, sourceAlpha);
}

void EmfPlayer::gradientFill(const RecordView& r)
{
    const auto vertexCount = r.u32(24), itemCount = r.u32(28);
    const int mode = r.i32(32);
    const std::size_t perItem = mode == gdi::GradientFillTriangle ? 3 : 2;
    if (!r.hasArray(36, vertexCount, 16))
        return;
    const std::size_t indicesAt = 36 + std::size_t(vertexCount) * 16;
    if (!r.hasArray(indicesAt, std::uint64_t(itemCount) * perItem, 4))
        return;
    std::vector<GradientVertex> vertices(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        const std::size_t at = 36 + i * 16;
        vertices[i] = GradientVertex{double(r.i32(at)), double(r.i32(at + 4)), r.u16(at + 8),
                                     r.u16(at + 10), r.u16(at + 12), r.u16(at + 14)};
    }
    std::vector<std::uint32_t> indices(std::size_t(itemCount) * perItem);
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = r.u32(indicesAt + i * 4);
    m_device.gradientFill(vertices, indices, mode);
}

// --- Text ---------------------------------------------------------------------------------

void EmfPlayer::extTextOut(const RecordView& r)
{
    const bool wide = EmfRecord(r.u32(0)) == EmfRecord::ExtTextOutW;
    const auto count = r.u32(44);
    const auto offString = r.u32(48);
    const auto options = r.u32(52);
    const QRectF rect = (options & etoNoRect) ? QRectF() : rectAt(r, 56);
    const auto offDx = r.u32((options & etoNoRect) ? 56 : 72);
    if (count == 0 || count > GdiDevice::maxTextLength || !r.hasArray(offString, count, wide ? 2 : 1)) {
        // Nothing to write, but an opaque rectangle still paints.
        if (count == 0 && (options & gdi::EtoOpaque))
            m_device.extTextOut(r.i32(36), r.i32(40), options, rect, QString(), {});
        return;
    }
    const auto bytes = r.bytes(offString, std::size_t(count) * (wide ? 2 : 1));
    const QString text = wide ? decodeUtf16Text(bytes) : decodeAnsiText(bytes, m_device.font().charSet);

    // Advances, one per character (pairs of x and y with ETO_PDY); missing ones mean none.
    std::vector<double> dx;
    const std::size_t step = (options & etoPdy) ? 8 : 4;
    if (offDx != 0 && r.hasArray(offDx, count, step)) {
        dx.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            dx.push_back(r.i32(offDx + i * step));
        if (!wide)
            dx = advancesPerCharacter(bytes, m_device.font().charSet, std::move(dx), text.size());
    }
    m_device.extTextOut(r.i32(36), r.i32(40), options, rect, text, dx);
}

void EmfPlayer::smallTextOut(const RecordView& r)
{
    const auto count = r.u32(16);
    const auto options = r.u32(20);
    const bool hasRect = !(options & etoNoRect);
    const QRectF rect = hasRect ? rectAt(r, 36) : QRectF();
    const std::size_t textAt = hasRect ? 52 : 36;
    const bool small = options & etoSmallChars;
    if (count > GdiDevice::maxTextLength || !r.hasArray(textAt, count, small ? 1 : 2))
        return;
    const auto bytes = r.bytes(textAt, std::size_t(count) * (small ? 1 : 2));
    const QString text = small ? decodeAnsiText(bytes, m_device.font().charSet) : decodeUtf16Text(bytes);
    m_device.extTextOut(r.i32(8), r.i32(12), options & ~(etoNoRect | etoSmallChars), rect, text, {});
}
