#include "platform/metafile/WmfPlayer.h"

#include "platform/base/Exceptions.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/MetafileDib.h"
#include "platform/metafile/MetafileText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr std::size_t placeableSize = 22;
constexpr std::size_t recordHeader = 6;
// Object slots even when the header declares fewer, so a file that understates its count
// still finds its objects.
constexpr std::uint32_t minimumObjectSlots = 16;

// The i-th 16-bit parameter after the size and function fields.
int param(const RecordView& r, std::size_t index) { return r.i16(recordHeader + 2 * index); }
std::size_t paramAt(std::size_t index) { return recordHeader + 2 * index; }

// A rectangle stored bottom, right, top, left from the given parameter on.
QRectF reversedRect(const RecordView& r, std::size_t first)
{
    return QRectF(QPointF(param(r, first + 3), param(r, first + 2)), QPointF(param(r, first + 1), param(r, first)));
}

QImage packedDibAt(const RecordView& r, std::size_t offset, int usage, DibDepth depth = DibDepth::TrueColor)
{
    if (!r.has(offset, 16))
        return {};
    try {
        return decodePackedDib(r.bytes(offset, r.size() - offset),
                               usage == 1 ? DibColors::PaletteIndices : DibColors::Rgb, depth);
    } catch (const EInvalidGraphic&) {
        return {};
    } catch (const EReadError&) {
        return {};
    }
}

// The sixteen colours of a 4-bit display, which a 4-bit device-dependent bitmap indexes.
constexpr QRgb displayColours16[16] = {
    0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
    0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
};

// An old device-dependent bitmap: type, width, height, bytes per row, planes, bits per pixel,
// then the rows top-down. The 8-bit form indexes a device palette the file does not hold, so it
// is not drawn.
QImage bitmap16At(const RecordView& r, std::size_t offset)
{
    const auto five = [](int v) { return ((v & 31) * 255 + 15) / 31; };
    const int width = r.i16(offset + 2), height = r.i16(offset + 4), stride = r.i16(offset + 6);
    const int planes = r.u8(offset + 8), bpp = r.u8(offset + 9);
    const std::size_t bits = offset + 10;
    if (width <= 0 || height <= 0 || stride <= 0 || planes != 1 || std::int64_t(width) * height > maxDibPixels)
        return {};
    if (std::int64_t(stride) * 8 < std::int64_t(width) * bpp || !r.hasArray(bits, std::uint64_t(stride) * height, 1))
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const auto* row = r.data().data() + bits + std::size_t(y) * stride;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (bpp) {
            case 1: line[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
            case 4: line[x] = displayColours16[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
            case 16: {
                const int v = row[2 * x] | (row[2 * x + 1] << 8);
                line[x] = qRgb(five(v >> 10), five(v >> 5), five(v));
                break;
            }
            case 24: line[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            case 32: line[x] = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]); break;
            default: return {};
            }
        }
    }
    return image;
}

// The region object of META_CREATEREGION: a header, then scans of a top, a bottom and
// left/right pairs, in logical units.
GdiRegion regionAt(const RecordView& r, std::size_t offset)
{
    GdiRegion region;
    const int scans = r.i16(offset + 10);
    std::size_t at = offset + 22;
    for (int s = 0; s < scans && r.has(at, 6); ++s) {
        const int count = r.u16(at);
        const int top = r.i16(at + 2), bottom = r.i16(at + 4);
        if (!r.hasArray(at + 6, std::uint64_t(count) + 1, 2))
            break;
        for (int i = 0; i + 1 < count; i += 2) {
            const int left = r.i16(at + 6 + std::size_t(i) * 2), right = r.i16(at + 8 + std::size_t(i) * 2);
            if (right > left && bottom > top)
                region.rects.emplace_back(left, top, right - left, bottom - top);
        }
        at += 6 + std::size_t(count) * 2 + 2;
    }
    if (scans == 0) {
        // A region without scans is its bounding box, when that is not empty.
        const int left = r.i16(offset + 14), top = r.i16(offset + 16), right = r.i16(offset + 18), bottom = r.i16(offset + 20);
        if (right > left && bottom > top)
            region.rects.emplace_back(left, top, right - left, bottom - top);
    }
    return region;
}

// DIB source rectangles count rows from the bottom of bottom-up bitmaps.
QRect dibSourceRect(const RecordView& r, std::size_t dibOffset, const QImage& image, int x, int y, int width, int height)
{
    const bool topDown = r.u32(dibOffset) >= 40 && r.i32(dibOffset + 8) < 0;
    if (topDown)
        return QRect(x, y, width, height);
    return QRect(x, image.height() - y - height, width, height);
}

QRect bltSourceRect(const QImage& image, int x, int y, int width, int height)
{
    if (image.width() == width && image.height() == height)
        return QRect(0, 0, width, height);
    return QRect(x, y, width, height);
}

// A bit-block record carries no bitmap when its size is exactly its parameters plus the
// header: the function's high byte counts those parameters.
bool withoutBitmap(const RecordView& r)
{
    const auto function = r.u16(4);
    return r.u32(0) == std::uint32_t((function >> 8) + 3);
}

} // namespace

std::size_t wmfRecordsOffset(std::span<const std::uint8_t> data)
{
    const RecordView all(data);
    if (!all.has(placeableSize, 18))
        return 0;
    const std::size_t headerWords = all.u16(placeableSize + 2);
    if (!all.has(placeableSize, headerWords * 2))
        return 0;
    return placeableSize + headerWords * 2;
}

WalkEnd walkWmfRecords(std::span<const std::uint8_t> data, std::size_t offset,
                       const std::function<bool(const WmfRecordRef&)>& visit)
{
    const RecordView all(data);
    while (all.has(offset, recordHeader)) {
        const std::uint64_t bytes = std::uint64_t(all.u32(offset)) * 2;
        const auto function = all.u16(offset + 4);
        if (bytes < recordHeader || !all.has(offset, std::size_t(std::min<std::uint64_t>(bytes, SIZE_MAX))))
            return WalkEnd::BadSize;
        if (!visit(WmfRecordRef{function, offset, RecordView(data.subspan(offset, std::size_t(bytes)))}))
            return WalkEnd::Stopped;
        if (function == std::uint16_t(WmfRecord::Eof))
            return WalkEnd::EndRecord;
        offset += std::size_t(bytes);
    }
    return WalkEnd::DataEnd;
}

// Indexed by the function's low byte, which no two record functions share.
struct WmfHandlerTable {
    std::array<WmfPlayer::Entry, 256> entries{};

    void set(WmfRecord function, std::size_t parameters, WmfPlayer::Handler handler)
    {
        const auto value = std::uint16_t(function);
        entries[value & 0xFF] = {value, recordHeader + parameters * 2, handler};
    }

    WmfHandlerTable()
    {
        using P = WmfPlayer;
        using R = WmfRecord;
        set(R::SetBkColor, 2, &P::bkColor);
        set(R::SetTextColor, 2, &P::textColor);
        set(R::SetBkMode, 1, &P::bkMode);
        set(R::SetMapMode, 1, &P::mapMode);
        set(R::SetRop2, 1, &P::rop2);
        set(R::SetPolyFillMode, 1, &P::polyFillMode);
        set(R::SetStretchBltMode, 1, &P::stretchMode);
        set(R::SetTextCharExtra, 1, &P::textCharExtra);
        set(R::SetTextAlign, 1, &P::textAlign);
        set(R::SetWindowOrg, 2, &P::windowOrg);
        set(R::SetWindowExt, 2, &P::windowExt);
        set(R::OffsetWindowOrg, 2, &P::offsetWindowOrg);
        set(R::ScaleWindowExt, 4, &P::scaleWindowExt);
        set(R::MoveTo, 2, &P::moveTo);
        set(R::LineTo, 2, &P::lineTo);
        set(R::ExcludeClipRect, 4, &P::excludeClip);
        set(R::IntersectClipRect, 4, &P::intersectClip);
        set(R::OffsetClipRgn, 2, &P::offsetClip);
        set(R::Ellipse, 4, &P::boxShape);
        set(R::Rectangle, 4, &P::boxShape);
        set(R::RoundRect, 6, &P::roundRect);
        set(R::Arc, 8, &P::arcLike);
        set(R::Pie, 8, &P::arcLike);
        set(R::Chord, 8, &P::arcLike);
        set(R::SetPixel, 4, &P::setPixel);
        set(R::Polygon, 1, &P::poly);
        set(R::Polyline, 1, &P::poly);
        set(R::PolyPolygon, 1, &P::polyPolygon);
        set(R::TextOut, 1, &P::textOut);
        set(R::ExtTextOut, 4, &P::extTextOut);
        set(R::SaveDC, 0, &P::saveDC);
        set(R::RestoreDC, 1, &P::restoreDC);
        set(R::SelectObject, 1, &P::selectObject);
        set(R::DeleteObject, 1, &P::deleteObject);
        set(R::SelectPalette, 1, &P::selectPalette);
        set(R::SelectClipRegion, 1, &P::selectClipRegion);
        // Object creation always plays, however short the record, so that the slots of
        // later objects stay where the file expects them.
        set(R::CreatePenIndirect, 0, &P::createPen);
        set(R::CreateBrushIndirect, 0, &P::createBrush);
        set(R::CreateFontIndirect, 0, &P::createFont);
        set(R::CreatePalette, 0, &P::createPalette);
        set(R::DIBCreatePatternBrush, 0, &P::createDibBrush);
        set(R::CreatePatternBrush, 0, &P::createPatternBrush);
        set(R::CreateRegion, 0, &P::createRegion);
        set(R::FillRegion, 2, &P::fillRegion);
        set(R::FrameRegion, 4, &P::frameRegion);
        set(R::InvertRegion, 1, &P::invertRegion);
        set(R::PaintRegion, 1, &P::paintRegion);
        set(R::PatBlt, 6, &P::patBlt);
        set(R::DIBBitBlt, 8, &P::dibBitBlt);
        set(R::DIBStretchBlt, 10, &P::dibStretchBlt);
        set(R::StretchDIB, 11, &P::stretchDib);
        set(R::SetDIBToDev, 9, &P::setDibToDev);
        set(R::BitBlt, 8, &P::bitmapBitBlt);
        set(R::StretchBlt, 10, &P::bitmapStretchBlt);
        // Known records with nothing to draw here. The viewport belongs to the playback, which
        // maps the picture onto its target.
        for (auto function : {R::Eof, R::Escape, R::SetMapperFlags, R::SetRelAbs, R::SetLayout,
                              R::SetTextJustification, R::RealizePalette, R::SetPalEntries,
                              R::AnimatePalette, R::ResizePalette, R::FloodFill, R::ExtFloodFill,
                              R::SetViewportOrg, R::SetViewportExt, R::OffsetViewportOrg,
                              R::ScaleViewportExt})
            set(function, 0, &P::ignore);
    }
};

namespace {
const WmfHandlerTable& handlerTable()
{
    static const WmfHandlerTable table;
    return table;
}
} // namespace

void WmfPlayer::play(std::span<const std::uint8_t> data, const QRect& target)
{
    const RecordView all(data);
    const std::size_t start = wmfRecordsOffset(data);
    if (start == 0)
        return;
    const double left = all.i16(6), top = all.i16(8), right = all.i16(10), bottom = all.i16(12);
    const double width = right - left, height = bottom - top;
    if (width == 0 || height == 0)
        return;
    m_device.setObjectTableSize(std::max<std::uint32_t>(all.u16(placeableSize + 10), minimumObjectSlots));
    // The bounding box is the window; device units are the box's own units from its corner.
    m_device.setMapMode(gdi::MmAnisotropic);
    m_device.setWindowOrg(left, top);
    m_device.setWindowExt(width, height);
    m_device.setViewportOrg(0, 0);
    m_device.setViewportExt(std::fabs(width), std::fabs(height));
    m_device.setPlaybackFrame(QRectF(0, 0, std::fabs(width), std::fabs(height)), target);

    walkWmfRecords(data, start, [&](const WmfRecordRef& ref) {
        playRecord(ref.function, ref.record);
        return true;
    });
}

void WmfPlayer::playRecord(std::uint16_t function, const RecordView& record)
{
    const auto& entry = handlerTable().entries[function & 0xFF];
    if (entry.function != function || !entry.handler || record.size() < entry.minimumSize) {
        ++m_skipped;
        return;
    }
    (this->*entry.handler)(record);
    ++m_played;
}

void WmfPlayer::ignore(const RecordView&) {}

void WmfPlayer::addObject(GdiObject object) { m_device.addObject(std::move(object)); }

// --- Attributes and mapping ---------------------------------------------------------------

void WmfPlayer::bkColor(const RecordView& r) { m_device.setBkColor(r.u32(6)); }
void WmfPlayer::textColor(const RecordView& r) { m_device.setTextColor(r.u32(6)); }
void WmfPlayer::bkMode(const RecordView& r) { m_device.setBkMode(r.u16(6)); }
void WmfPlayer::rop2(const RecordView& r) { m_device.setRop2(r.u16(6)); }
void WmfPlayer::polyFillMode(const RecordView& r) { m_device.setPolyFillMode(r.u16(6)); }
void WmfPlayer::stretchMode(const RecordView& r) { m_device.setStretchBltMode(r.u16(6)); }
void WmfPlayer::textCharExtra(const RecordView& r) { m_device.setTextCharExtra(param(r, 0)); }
void WmfPlayer::textAlign(const RecordView& r) { m_device.setTextAlign(r.u16(6)); }

void WmfPlayer::mapMode(const RecordView& r)
{
    // The playback keeps the window-to-frame mapping; only the isotropic mode changes it, by
    // keeping the window's aspect.
    if (r.u16(6) == gdi::MmIsotropic)
        m_device.setMapMode(gdi::MmIsotropic);
}

void WmfPlayer::windowOrg(const RecordView& r) { m_device.setWindowOrg(param(r, 1), param(r, 0)); }
void WmfPlayer::windowExt(const RecordView& r) { m_device.setWindowExt(param(r, 1), param(r, 0)); }
void WmfPlayer::offsetWindowOrg(const RecordView& r) { m_device.offsetWindowOrg(param(r, 1), param(r, 0)); }

void WmfPlayer::scaleWindowExt(const RecordView& r)
{
    m_device.scaleWindowExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0));
}

// --- Drawing ------------------------------------------------------------------------------

void WmfPlayer::moveTo(const RecordView& r) { m_device.moveTo(param(r, 1), param(r, 0)); }
void WmfPlayer::lineTo(const RecordView& r) { m_device.lineTo(param(r, 1), param(r, 0)); }
void WmfPlayer::excludeClip(const RecordView& r) { m_device.excludeClipRect(reversedRect(r, 0)); }
void WmfPlayer::intersectClip(const RecordView& r) { m_device.intersectClipRect(reversedRect(r, 0)); }
void WmfPlayer::offsetClip(const RecordView& r) { m_device.offsetClipRegion(param(r, 1), param(r, 0)); }

void WmfPlayer::boxShape(const RecordView& r)
{
    if (WmfRecord(r.u16(4)) == WmfRecord::Ellipse)
        m_device.ellipse(reversedRect(r, 0));
    else
        m_device.rectangle(reversedRect(r, 0));
}

void WmfPlayer::roundRect(const RecordView& r)
{
    m_device.roundRect(reversedRect(r, 2), param(r, 1), param(r, 0));
}

void WmfPlayer::arcLike(const RecordView& r)
{
    const QPointF end(param(r, 1), param(r, 0)), start(param(r, 3), param(r, 2));
    const QRectF box = reversedRect(r, 4);
    switch (WmfRecord(r.u16(4))) {
    case WmfRecord::Arc: m_device.arc(box, start, end); break;
    case WmfRecord::Pie: m_device.pie(box, start, end); break;
    case WmfRecord::Chord: m_device.chord(box, start, end); break;
    default: break;
    }
}

void WmfPlayer::setPixel(const RecordView& r) { m_device.setPixel(param(r, 3), param(r, 2), r.u32(6)); }

namespace {
std::vector<QPointF> pointsAt(const RecordView& r, std::size_t offset, std::uint64_t count)
{
    std::vector<QPointF> points;
    if (!r.hasArray(offset, count, 4))
        return points;
    points.reserve(std::size_t(count));
    for (std::size_t i = 0; i < count; ++i)
        points.emplace_back(r.i16(offset + i * 4), r.i16(offset + i * 4 + 2));
    return points;
}
} // namespace

void WmfPlayer::poly(const RecordView& r)
{
    const auto points = pointsAt(r, paramAt(1), r.u16(6));
    if (points.empty())
        return;
    if (WmfRecord(r.u16(4)) == WmfRecord::Polygon)
        m_device.polygon(points);
    else
        m_device.polyline(points);
}

void WmfPlayer::polyPolygon(const RecordView& r)
{
    const std::size_t polygons = r.u16(6);
    if (!r.hasArray(paramAt(1), polygons, 2))
        return;
    std::vector<std::uint32_t> counts(polygons);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i) {
        counts[i] = r.u16(paramAt(1 + i));
        total += counts[i];
    }
    const auto points = pointsAt(r, paramAt(1 + polygons), total);
    if (points.size() != total || total == 0)
        return;
    m_device.polyPolygon(points, counts);
}

// --- Text ---------------------------------------------------------------------------------

void WmfPlayer::textOut(const RecordView& r)
{
    const std::size_t length = r.u16(6);
    const std::size_t textAt = paramAt(1);
    const std::size_t after = textAt + ((length + 1) & ~std::size_t(1));
    if (!r.has(textAt, length) || !r.has(after, 4))
        return;
    const QString text = decodeAnsiText(r.bytes(textAt, length), m_device.font().charSet);
    m_device.textOut(r.i16(after + 2), r.i16(after), text);
}

void WmfPlayer::extTextOut(const RecordView& r)
{
    const int y = param(r, 0), x = param(r, 1);
    const int length = param(r, 2);
    const std::uint32_t options = r.u16(paramAt(3));
    std::size_t at = paramAt(4);
    QRectF rect;
    if (options & (gdi::EtoOpaque | gdi::EtoClipped)) {
        if (!r.has(at, 8))
            return;
        rect = QRectF(QPointF(r.i16(at), r.i16(at + 2)), QPointF(r.i16(at + 4), r.i16(at + 6)));
        at += 8;
    }
    if (length < 0 || !r.has(at, std::size_t(length)))
        return;
    const auto bytes = r.bytes(at, std::size_t(length));
    const QString text = decodeAnsiText(bytes, m_device.font().charSet);
    at += (std::size_t(length) + 1) & ~std::size_t(1);
    std::vector<double> dx;
    if (length > 0 && r.hasArray(at, std::uint64_t(length), 2)) {
        dx.reserve(std::size_t(length));
        for (int i = 0; i < length; ++i)
            dx.push_back(r.i16(at + std::size_t(i) * 2));
        dx = advancesPerCharacter(bytes, m_device.font().charSet, std::move(dx), text.size());
    }
    m_device.extTextOut(x, y, options, rect, text, dx);
}

// --- State and objects --------------------------------------------------------------------

void WmfPlayer::saveDC(const RecordView&) { m_device.saveDC(); }
void WmfPlayer::restoreDC(const RecordView& r) { m_device.restoreDC(param(r, 0)); }
void WmfPlayer::selectObject(const RecordView& r) { m_device.selectObject(r.u16(6)); }
void WmfPlayer::deleteObject(const RecordView& r) { m_device.deleteObject(r.u16(6)); }
void WmfPlayer::selectPalette(const RecordView& r) { m_device.selectPalette(r.u16(6)); }

void WmfPlayer::selectClipRegion(const RecordView& r)
{
    if (const auto* object = m_device.object(r.u16(6)))
        if (const auto* region = std::get_if<GdiRegion>(object))
            m_device.selectClipRegionLogical(*region, gdi::RgnCopy);
}

void WmfPlayer::createPen(const RecordView& r)
{
    GdiPen pen;
    pen.style = r.u16(6);
    pen.width = std::max(0, int(r.i16(8)));
    pen.color = r.u32(12);
    addObject(pen);
}

void WmfPlayer::createBrush(const RecordView& r)
{
    GdiBrush brush;
    brush.style = r.u16(6);
    brush.color = r.u32(8);
    brush.hatch = r.u16(12);
    if (brush.style != gdi::BsSolid && brush.style != gdi::BsNull && brush.style != gdi::BsHatched)
        brush.style = gdi::BsSolid;
    addObject(brush);
}

void WmfPlayer::createFont(const RecordView& r)
{
    GdiFont font;
    font.height = r.i16(6);
    font.width = r.i16(8);
    font.escapement = r.i16(10);
    font.orientation = r.i16(12);
    font.weight = r.i16(14);
    font.italic = r.u8(16) != 0;
    font.underline = r.u8(17) != 0;
    font.strikeOut = r.u8(18) != 0;
    font.charSet = r.u8(19);
    font.outPrecision = r.u8(20);
    font.clipPrecision = r.u8(21);
    font.quality = r.u8(22);
    font.pitchAndFamily = r.u8(23);
    std::size_t length = 0;
    while (length < 32 && r.has(24 + length, 1) && r.u8(24 + length) != 0)
        ++length;
    font.faceName = decodeAnsiText(r.bytes(24, length), font.charSet);
    addObject(font);
}

void WmfPlayer::createPalette(const RecordView& r)
{
    GdiPalette palette;
    const std::size_t count = r.u16(8);
    if (r.hasArray(10, count, 4))
        for (std::size_t i = 0; i < count; ++i)
            palette.entries.push_back(colorRef(r.u8(10 + i * 4), r.u8(11 + i * 4), r.u8(12 + i * 4)));
    addObject(palette);
}

namespace {
// A brush whose pattern could not be read still takes its slot; it paints a neutral gray.
GdiBrush patternOrGray(QImage pattern, bool monochrome)
{
    GdiBrush brush;
    if (pattern.isNull()) {
        brush.color = colorRef(128, 128, 128);
        return brush;
    }
    brush.style = gdi::BsDibPatternPt;
    brush.monochrome = monochrome && pattern.format() == QImage::Format_Mono;
    brush.pattern = std::move(pattern);
    return brush;
}
} // namespace

void WmfPlayer::createDibBrush(const RecordView& r)
{
    addObject(patternOrGray(packedDibAt(r, 10, r.u16(8)), false));
}

void WmfPlayer::createPatternBrush(const RecordView& r)
{
    // A partial bitmap header (with a pointer field), 18 reserved bytes, then the rows.
    const int width = r.i16(8), height = r.i16(10), stride = r.i16(12), bpp = r.u8(15);
    const std::size_t bits = 6 + 14 + 18;
    QImage pattern;
    if (bpp == 1 && width > 0 && height > 0 && width <= 256 && height <= 256 && stride * 8 >= width &&
        r.hasArray(bits, std::uint64_t(stride) * height, 1)) {
        pattern = QImage(width, height, QImage::Format_Mono);
        pattern.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < height; ++y)
            std::copy_n(r.data().data() + bits + std::size_t(y) * stride, (width + 7) / 8, pattern.scanLine(y));
    }
    addObject(patternOrGray(pattern, true));
}

void WmfPlayer::createRegion(const RecordView& r) { addObject(regionAt(r, 6)); }

void WmfPlayer::fillRegion(const RecordView& r)
{
    const auto* region = m_device.object(r.u16(6));
    const auto* brush = m_device.object(r.u16(8));
    if (region && brush && std::holds_alternative<GdiRegion>(*region) && std::holds_alternative<GdiBrush>(*brush))
        m_device.fillRegion(std::get<GdiRegion>(*region), std::get<GdiBrush>(*brush));
}

void WmfPlayer::frameRegion(const RecordView& r)
{
    const auto* region = m_device.object(r.u16(6));
    const auto* brush = m_device.object(r.u16(8));
    if (region && brush && std::holds_alternative<GdiRegion>(*region) && std::holds_alternative<GdiBrush>(*brush))
        m_device.frameRegion(std::get<GdiRegion>(*region), std::get<GdiBrush>(*brush), param(r, 3), param(r, 2));
}

void WmfPlayer::invertRegion(const RecordView& r)
{
    if (const auto* region = m_device.object(r.u16(6)); region && std::holds_alternative<GdiRegion>(*region))
        m_device.invertRegion(std::get<GdiRegion>(*region));
}

void WmfPlayer::paintRegion(const RecordView& r)
{
    if (const auto* region = m_device.object(r.u16(6)); region && std::holds_alternative<GdiRegion>(*region))
        m_device.paintRegion(std::get<GdiRegion>(*region));
}

// --- Bitmaps ------------------------------------------------------------------------------

void WmfPlayer::patBlt(const RecordView& r)
{
    m_device.patBlt(QRectF(param(r, 5), param(r, 4), param(r, 3), param(r, 2)), r.u32(6));
}

void WmfPlayer::dibBitBlt(const RecordView& r)
{
    const auto rop = r.u32(6);
    if (withoutBitmap(r)) {
        m_device.patBlt(QRectF(param(r, 7), param(r, 6), param(r, 5), param(r, 4)), rop);
        return;
    }
    const int ySrc = param(r, 2), xSrc = param(r, 3), height = param(r, 4), width = param(r, 5);
    const QImage image = packedDibAt(r, paramAt(8), 0);
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 7), param(r, 6), width, height), image,
                            bltSourceRect(image, xSrc, ySrc, width, height), rop);
}

void WmfPlayer::dibStretchBlt(const RecordView& r)
{
    const auto rop = r.u32(6);
    if (withoutBitmap(r)) {
        m_device.patBlt(QRectF(param(r, 9), param(r, 8), param(r, 7), param(r, 6)), rop);
        return;
    }
    const int srcHeight = param(r, 2), srcWidth = param(r, 3), ySrc = param(r, 4), xSrc = param(r, 5);
    const QImage image = packedDibAt(r, paramAt(10), 0);
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 9), param(r, 8), param(r, 7), param(r, 6)), image,
                            bltSourceRect(image, xSrc, ySrc, srcWidth, srcHeight), rop);
}

void WmfPlayer::stretchDib(const RecordView& r)
{
    const auto rop = r.u32(6);
    const int usage = r.u16(10);
    const int srcHeight = param(r, 3), srcWidth = param(r, 4), ySrc = param(r, 5), xSrc = param(r, 6);
    const std::size_t dibAt = paramAt(11);
    const QImage image = packedDibAt(r, dibAt, usage);
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 10), param(r, 9), param(r, 8), param(r, 7)), image,
                            dibSourceRect(r, dibAt, image, xSrc, ySrc, srcWidth, srcHeight), rop);
}

void WmfPlayer::setDibToDev(const RecordView& r)
{
    const int usage = r.u16(6);
    const int yDib = param(r, 3), xDib = param(r, 4), height = param(r, 5), width = param(r, 6);
    const std::size_t dibAt = paramAt(9);
    const QImage image = packedDibAt(r, dibAt, usage);
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 8), param(r, 7), width, height), image,
                            dibSourceRect(r, dibAt, image, xDib, yDib, width, height), gdi::SrcCopy);
}

void WmfPlayer::bitmapBitBlt(const RecordView& r)
{
    const auto rop = r.u32(6);
    const int ySrc = param(r, 2), xSrc = param(r, 3), height = param(r, 4), width = param(r, 5);
    const QImage image = bitmap16At(r, paramAt(8));
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 7), param(r, 6), width, height), image,
                            bltSourceRect(image, xSrc, ySrc, width, height), rop);
}

void WmfPlayer::bitmapStretchBlt(const RecordView& r)
{
    const auto rop = r.u32(6);
    const int srcHeight = param(r, 2), srcWidth = param(r, 3), ySrc = param(r, 4), xSrc = param(r, 5);
    const QImage image = bitmap16At(r, paramAt(10));
    if (!image.isNull())
        m_device.stretchBlt(QRectF(param(r, 9), param(r, 8), param(r, 7), param(r, 6)), image,
                            bltSourceRect(image, xSrc, ySrc, srcWidth, srcHeight), rop);
}
