/*
 * Plays the EMF+ records carried inside an EMF comment onto a raster surface. walkPlusRecords
 * steps over the records, and playRecord looks up each type in a static table of minimum sizes and
 * member handlers, then calls the handler with a view checked to that size. Object records are
 * gathered into whole objects and stored in the object table's slots. Drawing handlers read
 * geometry from the record, look up brushes and pens in those slots, map everything through
 * worldToPixel and hand pixel paths to the surface with the current clip, antialias and
 * compositing state. Budgets on object work and image pixels, set when the player is built, cap
 * what one file may cost.
 */
#include "platform/metafile/emfplus/EmfPlusPlayer.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/metafile/emfplus/EmfPlusGradient.h"
#include "platform/metafile/emfplus/EmfPlusPlayerImpl.h"
#include "platform/metafile/records/EmfPlusRecords.h"
#include "platform/metafile/emfplus/EmfPlusShapes.h"
#include "platform/metafile/raster/RasterSurface.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace emfplus;

// Calls visit once per record, in file order, with the type, flags and a view of the whole record;
// it stops at the first record whose size cannot be stepped, so later records in that comment are
// never seen.
void walkPlusRecords(const RecordView& comment,
                     const std::function<void(std::uint16_t, std::uint16_t, const RecordView&)>& visit)
{
    // Without the data size field there is no end to bound the walk, so nothing is visited.
    if (!comment.has(CommentWrapper::dataSize, 4))
        return;
    // The sum below is taken in 64 bits, so a data size near 2^32 cannot wrap; the min then keeps
    // the end inside the comment even when dataSize claims more.
    const auto dataSize = wire::u32At(comment.data().data() + CommentWrapper::dataSize);
    // The records lie between the identifier and the end of the comment's data.
    const std::size_t end = std::min<std::uint64_t>(comment.size(), std::uint64_t(CommentWrapper::identifier) + dataSize);
    std::size_t offset = CommentWrapper::records;
    // The loop runs only while a whole header fits; fewer trailing bytes are left unread.
    while (offset + recordHeader <= end) {
        const auto* at = comment.data().data() + offset;
        // Header layout as read here: type at byte 0, flags at byte 2, the record's total size at
        // byte 4.
        const std::uint32_t size = wire::u32At(at + 4);
        // A size below the header would never move offset forward (zero would loop for ever), and
        // comparing against end - offset avoids overflowing offset + size; the loop condition
        // keeps end - offset at least recordHeader.
        if (size < recordHeader || size > end - offset)
            return;
        const RecordView record(comment.data().subspan(offset, size), recordHeader);
        visit(wire::u16At(at), wire::u16At(at + 2), record);
        // Records are meant to keep four-byte alignment; a size that does not is still stepped.
        offset += size;
    }
}

// Each record's minimum size is its layout's fixed size, so a handler never reads a fixed
// field the record lacks.
struct PlusHandlerTable {
    // Indexed by type minus plusRecordFirst; slots never set keep a null handler, which marks the
    // type as unknown.
    std::array<EmfPlusPlayer::Entry, plusRecordLast - plusRecordFirst + 1> entries{};

    // The layout's fixed size becomes the record's minimum size in the table.
    template <typename Layout>
    void set(PlusRecord type, EmfPlusPlayer::Handler handler)
    {
        entries[std::size_t(type) - plusRecordFirst] = {Layout::fixedSize, handler};
    }

    PlusHandlerTable()
    {
        using P = EmfPlusPlayer;
        using R = PlusRecord;
        set<Header>(R::Header, &P::header);
        set<Bare>(R::EndOfFile, &P::endOfFile);
        set<Bare>(R::GetDC, &P::ignore); // the walk over the file follows GetDC regions
        set<Object>(R::Object, &P::object);
        set<Clear>(R::Clear, &P::clear);
        set<FillRects>(R::FillRects, &P::fillRects);
        set<DrawRects>(R::DrawRects, &P::drawRects);
        set<FillPolygon>(R::FillPolygon, &P::fillPolygon);
        set<DrawLines>(R::DrawLines, &P::drawLines);
        set<FillEllipse>(R::FillEllipse, &P::fillEllipse);
        set<DrawEllipse>(R::DrawEllipse, &P::drawEllipse);
        set<FillPie>(R::FillPie, &P::fillPie);
        set<DrawPie>(R::DrawPie, &P::drawPie);
        // DrawArc shares DrawPie's layout and handler; drawPie tells the two apart by the record
        // type.
        set<DrawPie>(R::DrawArc, &P::drawPie);
        set<Brushed>(R::FillRegion, &P::fillRegion);
        set<Brushed>(R::FillPath, &P::fillPath);
        set<DrawPath>(R::DrawPath, &P::drawPath);
        set<FillClosedCurve>(R::FillClosedCurve, &P::fillClosedCurve);
        set<DrawClosedCurve>(R::DrawClosedCurve, &P::drawClosedCurve);
        set<DrawCurve>(R::DrawCurve, &P::drawCurve);
        // DrawBeziers has the same fixed fields as DrawLines, and drawBeziers reads them through
        // DrawLines' offsets.
        set<DrawLines>(R::DrawBeziers, &P::drawBeziers);
        set<RenderingOrigin>(R::SetRenderingOrigin, &P::renderingOrigin);
        set<Bare>(R::SetAntiAliasMode, &P::antiAliasMode);
        set<Bare>(R::SetTextRenderingHint, &P::textRenderingHint);
        set<Bare>(R::SetInterpolationMode, &P::interpolationMode);
        set<Bare>(R::SetCompositingMode, &P::compositingMode);
        set<StackIndex>(R::Save, &P::save);
        set<StackIndex>(R::Restore, &P::restore);
        set<BeginContainer>(R::BeginContainer, &P::beginContainer);
        set<StackIndex>(R::BeginContainerNoParams, &P::beginContainerNoParams);
        set<StackIndex>(R::EndContainer, &P::endContainer);
        set<SetWorldTransform>(R::SetWorldTransform, &P::setWorldTransform);
        set<Bare>(R::ResetWorldTransform, &P::resetWorldTransform);
        set<MultiplyWorldTransform>(R::MultiplyWorldTransform, &P::multiplyWorldTransform);
        set<TwoFloats>(R::TranslateWorldTransform, &P::translateWorldTransform);
        set<TwoFloats>(R::ScaleWorldTransform, &P::scaleWorldTransform);
        set<RotateWorldTransform>(R::RotateWorldTransform, &P::rotateWorldTransform);
        set<SetPageTransform>(R::SetPageTransform, &P::setPageTransform);
        set<Bare>(R::ResetClip, &P::resetClip);
        set<SetClipRect>(R::SetClipRect, &P::setClipRect);
        set<Bare>(R::SetClipPath, &P::setClipPath);
        set<Bare>(R::SetClipRegion, &P::setClipRegion);
        set<TwoFloats>(R::OffsetClip, &P::offsetClip);
        set<DrawString>(R::DrawString, &P::drawString);
        set<DrawDriverString>(R::DrawDriverString, &P::drawDriverString);
        set<DrawImage>(R::DrawImage, &P::drawImage);
        set<DrawImagePoints>(R::DrawImagePoints, &P::drawImagePoints);
        // Known records with nothing to draw here.
        for (auto type : {R::Comment, R::SetTextContrast, R::SetPixelOffsetMode, R::SetCompositingQuality,
                          R::MultiFormatStart, R::MultiFormatSection, R::MultiFormatEnd, R::SerializableObject})
            set<Bare>(type, &P::ignore);
    }
};

namespace {

// The most path elements the caps of one stroke may add.
constexpr std::size_t maxCapElements = 65536;

// A function-local static, so the table is built once, on first use, with initialisation the
// language makes thread-safe.
const PlusHandlerTable& handlerTable()
{
    static const PlusHandlerTable table;
    return table;
}
} // namespace

// Enough for any file that draws its objects a few times over, whatever its size: a few
// million path points, and a few hundred images the size of the picture.
EmfPlusPlayer::EmfPlusPlayer(RasterSurface& surface, std::size_t fileSize, NestedMetafilePlayer playNested)
    : m_surface(surface), m_playNested(std::move(playNested)), m_fileSize(fileSize),
      m_objectWorkLeft(4'000'000 + 4 * std::int64_t(std::min<std::size_t>(fileSize, std::size_t(1) << 40))),
      m_imagePixelsLeft(256 * std::int64_t(surface.deviceBox().width()) * surface.deviceBox().height() / 9)
{
}

// Takes work from the budget when it fits. An over-budget request empties the budget, so every
// later positive charge fails too; for example with 10 left, a charge of 12 fails and leaves 0,
// and a following charge of 1 fails.
bool EmfPlusPlayer::chargeObjectWork(std::int64_t work)
{
    if (work > m_objectWorkLeft) {
        m_objectWorkLeft = 0;
        return false;
    }
    m_objectWorkLeft -= work;
    return true;
}

// Charges the on-device pixel area an image would cover. The budget set at construction is 256/9
// of the device box's area; a 900 by 900 box gives 256 * 810000 / 9 = 23,040,000 pixels.
bool EmfPlusPlayer::chargeImagePixels(std::span<const QPointF, 3> dest)
{
    const QTransform t = worldToPixel();
    const QPointF a = t.map(dest[0]), b = t.map(dest[1]), c = t.map(dest[2]);
    // dest holds three corners of a parallelogram; b + c - a is its fourth. With a (0,0), b
    // (100,0), c (0,50) the fourth is (100,50), so the box is 100 by 50 and 5000 pixels are
    // charged.
    QRectF bounds = QRectF(a, a).united(QRectF(b, b)).united(QRectF(c, c)).united(QRectF(b + c - a, b + c - a));
    // Only the part on the device is charged; a box wholly off it intersects to an empty rectangle
    // and costs nothing.
    bounds &= QRectF(m_surface.deviceBox());
    const double area = bounds.width() * bounds.height();
    // A degenerate transform can make the area infinite or NaN; that, like an area past the
    // budget, empties the budget as chargeObjectWork does.
    if (!std::isfinite(area) || area > double(m_imagePixelsLeft)) {
        m_imagePixelsLeft = 0;
        return false;
    }
    // The fractional part of the area is dropped when charged.
    m_imagePixelsLeft -= std::int64_t(area);
    return true;
}

void EmfPlusPlayer::playComment(const RecordView& comment)
{
    // Type and flags are not used here because playRecord reads them again from the record's
    // header.
    walkPlusRecords(comment, [this](std::uint16_t, std::uint16_t, const RecordView& record) { playRecord(record); });
}

// True only for a type with a handler and a record at least as long as that type's fixed layout.
bool emfPlusPlaysRecord(std::uint16_t type, std::size_t size)
{
    const auto& entries = handlerTable().entries;
    const std::size_t slot = std::size_t(type) - plusRecordFirst;
    // For a type below plusRecordFirst the unsigned slot wraps to a huge value, but the first test
    // fails first and the && stops before the slot is used.
    return type >= plusRecordFirst && slot < entries.size() && entries[slot].handler &&
           size >= entries[slot].minimumSize;
}

// True when every record the walk visits is playable and the walk reached the end of the records,
// so nothing in the comment would be skipped; a comment holding no records counts as played.
bool emfPlusPlaysComment(const RecordView& comment)
{
    if (!comment.has(CommentWrapper::dataSize, 4))
        return false;
    const auto dataSize = wire::u32At(comment.data().data() + CommentWrapper::dataSize);
    // The same end the walk computes, so the offset reached can be checked against it.
    const std::size_t end = std::min<std::uint64_t>(comment.size(), std::uint64_t(CommentWrapper::identifier) + dataSize);
    std::size_t offset = CommentWrapper::records;
    bool played = true;
    walkPlusRecords(comment, [&](std::uint16_t type, std::uint16_t, const RecordView& record) {
        // Once false, played stays false; the && skips the lookup for the rest.
        played = played && emfPlusPlaysRecord(type, record.size());
        offset += record.size();
    });
    // Bytes too few for a record are padding; more are a record the walk could not step over.
    return played && (offset >= end || end - offset < recordHeader);
}

void EmfPlusPlayer::playRecord(const RecordView& record)
{
    // Too short to hold a type: counted as skipped and traced with type 0 and no name.
    if (record.size() < recordHeader) {
        ++m_skipped;
        m_trace(RecordFamily::EmfPlus, record.data(), 0, {}, RecordOutcome::Skipped, trace_reason::tooShort);
        return;
    }
    const RecordView r = record.checked(recordHeader);
    const auto type = r[Record::type];
    const auto flags = r[Record::flags];
    // The GetDC state is updated before the playability check, so records that are skipped still
    // move it on.
    m_getDc = getDcAfterRecord(type, m_getDc);
    const auto& entries = handlerTable().entries;
    const std::size_t slot = std::size_t(type) - plusRecordFirst;
    if (!emfPlusPlaysRecord(type, record.size())) {
        ++m_skipped;
        // Distinguishes a type the table knows but whose record is too short from a type it has no
        // handler for, so the trace gives the right reason.
        const bool known = type >= plusRecordFirst && slot < entries.size() && entries[slot].handler;
        m_trace(RecordFamily::EmfPlus, record.data(), type, recordName(PlusRecord(type)), RecordOutcome::Skipped,
                known ? trace_reason::tooShort : trace_reason::unknownType);
        return;
    }
    // The surface's refusal counter is sampled around the handler; a change means the surface
    // turned down some drawing, which is traced as Refused with the budget reason while the record
    // still counts as played.
    const std::size_t refusals = m_surface.refusals();
    (this->*entries[slot].handler)(record.checked(entries[slot].minimumSize), flags);
    ++m_played;
    if (m_trace) {
        const bool refused = m_surface.refusals() != refusals;
        m_trace(RecordFamily::EmfPlus, record.data(), type, recordName(PlusRecord(type)),
                refused ? RecordOutcome::Refused : RecordOutcome::Played, refused ? trace_reason::budget : "");
    }
}

// Handler for accepted records with nothing to do; they count as played, not skipped.
void EmfPlusPlayer::ignore(const RecordView&, std::uint16_t) {}

// --- Objects ------------------------------------------------------------------------------

void EmfPlusPlayer::object(const RecordView& r, std::uint16_t flags)
{
    const auto data = recordData(r);
    // A continued object's data begins with a four-byte total size before its part.
    const bool continues = flags & FlagObjectContinues;
    // Too short to hold that total: the record is dropped without touching what is being gathered.
    if (continues && data.size() < 4)
        return;
    const std::uint32_t total = continues ? wire::u32At(data.data()) : 0;
    const auto part = continues ? data.subspan(4) : data;
    // The file's size bounds what gathering may hold; nothing comes back while parts are still
    // pending.
    const auto whole = m_objects.gather(flags, total, part, m_fileSize);
    if (!whole)
        return;
    // Type and slot id both come from the flags. store replaces the slot even when the object
    // cannot be read, since readPlusObject then gives std::monostate, so the slot's old object is
    // dropped.
    const auto type = ObjectType(objectTypeOf(flags));
    m_objects.store(flags & ObjectIdMask, readPlusObject(type, *whole));
}

// With FlagBrushIsColor set, value is an ARGB colour; otherwise it is a slot id, and get gives
// null for an id past the slots or a slot holding anything but a brush, leaving the reference
// invalid.
EmfPlusPlayer::BrushRef EmfPlusPlayer::brushOf(const RecordView&, std::uint16_t flags, std::uint32_t value) const
{
    BrushRef ref;
    if (flags & FlagBrushIsColor)
        ref.color = QColor::fromRgba(value);
    else
        ref.brush = m_objects.get<PlusBrush>(value);
    return ref;
}

QBrush EmfPlusPlayer::qBrush(const BrushRef& ref, const QTransform& toPixels) const
{
    // A colour wins; with neither, QBrush() has no style and fillPixels draws nothing.
    if (ref.color)
        return QBrush(*ref.color);
    return ref.brush ? qBrush(*ref.brush, toPixels) : QBrush();
}

QBrush EmfPlusPlayer::qBrush(const PlusBrush& brush, const QTransform& toPixels) const
{
    // Qt multiplies row vectors, so the brush transform applies first, then world to pixels.
    const QTransform brushToPixels = brush.transform ? *brush.transform * toPixels : toPixels;
    switch (brush.type) {
    case BrushType::Solid: return QBrush(brush.color);
    case BrushType::Hatch: {
        // The hatch tile ignores brushToPixels, so hatches do not scale or turn with the world;
        // only their origin is placed.
        QBrush hatch(hatchTile(brush.hatchStyle, brush.color, brush.background));
        // Hatches are drawn in device pixels from the rendering origin.
        const QPointF origin = m_surface.deviceToPixel().map(QPointF(m_state.renderingOrigin));
        hatch.setTransform(QTransform::fromTranslate(std::round(origin.x()), std::round(origin.y())));
        return hatch;
    }
    case BrushType::LinearGradient: {
        const QRectF rect = brush.rect;
        // A zero-width rectangle or an unusable transform falls back to the solid start colour.
        if (!(rect.width() != 0) || !usable(brushToPixels))
            return QBrush(brush.color);
        // The gradient runs horizontally, left edge to right edge of rect in brush space; the
        // brush transform then places it.
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        gradient.setStops(brush.stops);
        // Clamp pads, Tile repeats, and every other wrap mode reflects.
        gradient.setSpread(brush.wrap == WrapMode::Clamp ? QGradient::PadSpread
                           : brush.wrap == WrapMode::Tile ? QGradient::RepeatSpread
                                                          : QGradient::ReflectSpread);
        QBrush out(gradient);
        out.setTransform(brushToPixels);
        return out;
    }
    case BrushType::PathGradient: {
        const QRectF bounds = brush.boundary.boundingRect();
        // An empty or flat boundary, or an unusable transform, falls back to the solid colour.
        if (!(bounds.width() > 0 && bounds.height() > 0) || !usable(brushToPixels))
            return QBrush(brush.color);
        // An elliptical gradient from the centre out to the boundary's box.
        const double rx = std::max(std::abs(bounds.right() - brush.center.x()), std::abs(brush.center.x() - bounds.left()));
        const double ry = std::max(std::abs(bounds.bottom() - brush.center.y()), std::abs(brush.center.y() - bounds.top()));
        if (!(rx > 0 && ry > 0))
            return QBrush(brush.color);
        QRadialGradient gradient(QPointF(0, 0), 1);
        QGradientStops stops;
        // Stops are reversed and each position p becomes 1 - p, keeping positions ascending: (0,
        // A), (0.3, B), (1, C) become (0, C), (0.7, B), (1, A).
        for (auto it = brush.stops.crbegin(); it != brush.stops.crend(); ++it)
            stops.append({1.0 - it->first, it->second});
        gradient.setStops(stops);
        QBrush out(gradient);
        // Scales the unit-circle gradient to radii rx and ry, moves it to the centre, then maps it
        // to pixels.
        out.setTransform(QTransform(rx, 0, 0, ry, brush.center.x(), brush.center.y()) * brushToPixels);
        return out;
    }
    case BrushType::Texture: {
        // Bitmaps tile from the brush's origin; a metafile texture paints nothing.
        if (!brush.texture || brush.texture->kind != PlusImage::Kind::Bitmap || brush.texture->bitmap.isNull() ||
            !usable(brushToPixels))
            return QBrush();
        QBrush texture(brush.texture->bitmap);
        texture.setTransform(brushToPixels);
        return texture;
    }
    // Any other brush type paints nothing.
    default: return QBrush();
    }
}

std::optional<QPen> EmfPlusPlayer::qPen(std::uint32_t penId, const QTransform& toPixels) const
{
    const auto* pen = m_objects.get<PlusPen>(penId);
    // No pen in that slot means no stroke.
    if (!pen)
        return std::nullopt;
    // Widths in other units than the world's are converted through the page transform, and
    // then scale with the world transform as the world's do.
    double pixels = toWorld(pen->width, pen->unit) * pixelScale();
    // A non-finite width, say from a degenerate page or world transform, also draws nothing.
    if (!std::isfinite(pixels))
        return std::nullopt;
    // The thinnest line covers a pixel.
    pixels = std::max(pixels, 1.0);
    // The pen's brush goes through the same world-to-pixel mapping, so gradient pens follow the
    // world as fills do.
    QPen out(qBrush(pen->brush, toPixels), pixels, pen->style, pen->cap, pen->join);
    out.setMiterLimit(pen->miterLimit);
    // Dashes and the dash offset are in pen widths, which is how Qt reads a custom dash pattern;
    // other styles keep the line cap on their dashes.
    if (pen->style == Qt::CustomDashLine) {
        // Qt gives every dash the pen's cap; the line's own caps are for its two ends only.
        out.setCapStyle(pen->dashCap);
        out.setDashPattern(pen->dashes);
        out.setDashOffset(pen->dashOffset);
    }
    return out;
}

// --- Drawing ------------------------------------------------------------------------------

void EmfPlusPlayer::fillPixels(const QPainterPath& pixels, const QBrush& brush)
{
    // Brushes that resolved to nothing (missing object, unreadable texture, unknown type) draw
    // nothing.
    if (brush.style() == Qt::NoBrush)
        return;
    // No clip in the state means a null clip, that is, none.
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    m_surface.drawPixelPath(pixels, QPen(Qt::NoPen), brush, clip, m_state.antialias, m_state.sourceCopy);
}

void EmfPlusPlayer::fill(const QPainterPath& world, const BrushRef& ref)
{
    // An invalid brush reference or an empty path draws nothing.
    if (!ref.valid() || world.isEmpty())
        return;
    const QTransform toPixels = worldToPixel();
    QPainterPath pixels = toPixels.map(world);
    // Intersecting paths can cost a lot, so the boundary clips only when both paths have fewer
    // than 4096 elements; larger ones paint without it.
    if (ref.brush && ref.brush->type == BrushType::PathGradient && !ref.brush->boundary.isEmpty() &&
        world.elementCount() < 4096 && ref.brush->boundary.elementCount() < 4096) {
        // A path gradient paints only inside its boundary.
        const QTransform brushToPixels = ref.brush->transform ? *ref.brush->transform * toPixels : toPixels;
        // The boundary is in brush space, so it maps through the brush transform as the gradient
        // does.
        pixels = pixels.intersected(brushToPixels.map(ref.brush->boundary));
    }
    // Path gradients go to the surface's shader first; with an unusable transform or shader they
    // fall back to the elliptical gradient qBrush builds.
    if (ref.brush && ref.brush->type == BrushType::PathGradient) {
        const QTransform brushToPixels = ref.brush->transform ? *ref.brush->transform * toPixels : toPixels;
        if (usable(brushToPixels)) {
            const PathGradientShader shader(*ref.brush, brushToPixels);
            if (shader.usable()) {
                const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
                m_surface.fillShadedPath(pixels, shader, clip, m_state.antialias, m_state.sourceCopy);
                return;
            }
        }
    }
    // Every other brush type, and the path gradient fallback, fills through a plain QBrush.
    fillPixels(pixels, qBrush(ref, toPixels));
}

void EmfPlusPlayer::stroke(const QPainterPath& world, std::uint32_t penId)
{
    if (world.isEmpty())
        return;
    const QTransform toPixels = worldToPixel();
    // An unreadable pen draws nothing.
    const auto pen = qPen(penId, toPixels);
    if (!pen)
        return;
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    QPainterPath pixels = toPixels.map(world);
    // Caps Qt has no cap for are shapes of their own at the figures' ends, in the pen's brush;
    // the device bounds and charges them as it does the line.
    const auto* plusPen = m_objects.get<PlusPen>(penId);
    LineCapShapes caps;
    // Caps are built on the pixel path with the pen's width in pixels, since their shapes are in
    // pen widths, and may add at most maxCapElements elements.
    if (plusPen)
        caps = lineCapShapes(pixels, plusPen->startCap, plusPen->endCap, pen->widthF(), maxCapElements);
    // The line goes first, with no fill, so the cap shapes are drawn over its ends.
    m_surface.drawPixelPath(pixels, *pen, QBrush(), clip, m_state.antialias, m_state.sourceCopy);
    if (!caps.fill.isEmpty())
        m_surface.drawPixelPath(caps.fill, QPen(Qt::NoPen), pen->brush(), clip, m_state.antialias, m_state.sourceCopy);
    if (!caps.line.isEmpty()) {
        // Both caps' line shapes are in one path, so they share one cap and join style: the end
        // cap's when it has line shapes, else the start cap's.
        const PlusLineCap& style = plusPen->endCap.line.isEmpty() ? plusPen->startCap : plusPen->endCap;
        // Solid, so cap outlines are never dashed by the pen's pattern.
        QPen capPen(pen->brush(), pen->widthF(), Qt::SolidLine, style.lineCap, style.lineJoin);
        m_surface.drawPixelPath(caps.line, capPen, QBrush(), clip, m_state.antialias, m_state.sourceCopy);
    }
}

std::optional<std::vector<QPointF>> EmfPlusPlayer::pointsAt(const RecordView& r, std::size_t offset,
                                                            std::uint32_t count, std::uint16_t flags)
{
    // Reads from offset to the record's end; readPlusPoints throwing EReadError on a short read
    // gives nothing.
    ByteReader in(r.bytesFrom(offset));
    try {
        return readPlusPoints(in, count, flags & FlagCompressed, flags & FlagRelative);
    } catch (const EReadError&) {
        return std::nullopt;
    }
}

std::optional<std::vector<QRectF>> EmfPlusPlayer::rectsAt(const RecordView& r, std::size_t offset,
                                                          std::uint32_t count, bool compressed)
{
    std::vector<QRectF> rects;
    // 16-bit or float rectangles by the compressed flag; either array gives nothing when count
    // rectangles do not fit.
    if (compressed) {
        const auto array = r.array<RectS16>(offset, count);
        if (!array)
            return std::nullopt;
        rects.reserve(array->size());
        for (const auto rect : *array)
            rects.push_back(toRect(rect));
    } else {
        const auto array = r.array<RectF>(offset, count);
        if (!array)
            return std::nullopt;
        rects.reserve(array->size());
        for (const auto rect : *array)
            rects.push_back(toRect(rect));
    }
    return rects;
}

void EmfPlusPlayer::clear(const RecordView& r, std::uint16_t)
{
    // Covers the whole device box, drawn through fillPixels so the clip and compositing mode still
    // apply.
    QPainterPath everything;
    everything.addRect(QRectF(m_surface.deviceBox()));
    fillPixels(everything, QBrush(QColor::fromRgba(r[Clear::value])));
}

void EmfPlusPlayer::fillRects(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, FillRects::rects, r[FillRects::count], flags & FlagCompressed);
    if (!rects)
        return;
    QPainterPath path;
    // Winding fill keeps overlaps filled, and normalising makes every rectangle wind the same way,
    // so a rectangle with negative size cannot cancel one it overlaps.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& rect : *rects)
        path.addRect(rect.normalized());
    fill(path, brushOf(r, flags, r[FillRects::brush]));
}

void EmfPlusPlayer::drawRects(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, DrawRects::rects, r[DrawRects::count], flags & FlagCompressed);
    if (!rects)
        return;
    QPainterPath path;
    for (const QRectF& rect : *rects)
        path.addRect(rect);
    // The pen's slot id is in the flags' low bits.
    stroke(path, flags & ObjectIdMask);
}

void EmfPlusPlayer::fillPolygon(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, FillPolygon::rects, r[FillPolygon::count], flags);
    // Fewer than three points enclose no area.
    if (!points || points->size() < 3)
        return;
    fill(polygonPath(*points, true), brushOf(r, flags, r[FillPolygon::brush]));
}

void EmfPlusPlayer::drawLines(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, DrawLines::rects, r[DrawLines::count], flags);
    if (!points || points->size() < 2)
        return;
    // FlagClosed decides whether the last point joins back to the first.
    stroke(polygonPath(*points, flags & FlagClosed), flags & ObjectIdMask);
}

void EmfPlusPlayer::drawBeziers(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, DrawLines::rects, r[DrawLines::count], flags);
    // Fewer than four points cannot make one cubic segment.
    if (!points || points->size() < 4)
        return;
    stroke(bezierPath(*points), flags & ObjectIdMask);
}

void EmfPlusPlayer::fillEllipse(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, FillEllipse::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    QPainterPath path;
    // The ellipse is inscribed in the record's rectangle.
    path.addEllipse(rects->front());
    fill(path, brushOf(r, flags, r[FillEllipse::brush]));
}

void EmfPlusPlayer::drawEllipse(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, DrawEllipse::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    QPainterPath path;
    path.addEllipse(rects->front());
    stroke(path, flags & ObjectIdMask);
}

void EmfPlusPlayer::fillPie(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, FillPie::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    fill(arcPath(rects->front(), r[FillPie::startAngle], r[FillPie::sweepAngle], ArcShape::Pie),
         brushOf(r, flags, r[FillPie::brush]));
}

void EmfPlusPlayer::drawPie(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, DrawPie::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    // Both DrawPie and DrawArc come here; the record type picks a closed pie or an open arc.
    const bool pie = PlusRecord(r[Record::type]) == PlusRecord::DrawPie;
    stroke(arcPath(rects->front(), r[DrawPie::startAngle], r[DrawPie::sweepAngle], pie ? ArcShape::Pie : ArcShape::Arc),
           flags & ObjectIdMask);
}

void EmfPlusPlayer::fillRegion(const RecordView& r, std::uint16_t flags)
{
    const auto* region = m_objects.get<PlusRegion>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[Brushed::brush]);
    // The region's work (its nodes and their path elements) is charged only once region and brush
    // are both valid; an empty budget skips the fill.
    if (!region || !brush.valid() || !chargeObjectWork(region->work()))
        return;
    const QTransform toPixels = worldToPixel();
    // Building the region may fail; then, as when it is empty, nothing is drawn.
    const auto pixels = regionOf(*region, toPixels);
    if (!pixels || pixels->isEmpty())
        return;
    QPainterPath path;
    // The pixel region becomes a path so it fills through the same clip and compositing path as
    // any other fill.
    path.addRegion(*pixels);
    fillPixels(path, qBrush(brush, toPixels));
}

void EmfPlusPlayer::fillPath(const RecordView& r, std::uint16_t flags)
{
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    // Each fill charges the path's elements again, so drawing one large path many times spends the
    // budget each time.
    if (path && chargeObjectWork(path->path.elementCount()))
        fill(path->path, brushOf(r, flags, r[Brushed::brush]));
}

void EmfPlusPlayer::drawPath(const RecordView& r, std::uint16_t flags)
{
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    // Here the flags hold the path's slot, so the pen id comes from the record's own field.
    if (path && chargeObjectWork(path->path.elementCount()))
        stroke(path->path, r[DrawPath::pen]);
}

void EmfPlusPlayer::fillClosedCurve(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, FillClosedCurve::points, r[FillClosedCurve::count], flags);
    if (!points || points->size() < 3)
        return;
    QPainterPath path = cardinalPath(*points, r[FillClosedCurve::tension], true);
    // FlagWinding picks winding fill; otherwise odd-even.
    path.setFillRule(flags & FlagWinding ? Qt::WindingFill : Qt::OddEvenFill);
    fill(path, brushOf(r, flags, r[FillClosedCurve::brush]));
}

void EmfPlusPlayer::drawClosedCurve(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, DrawClosedCurve::points, r[DrawClosedCurve::count], flags);
    if (!points || points->size() < 3)
        return;
    stroke(cardinalPath(*points, r[DrawClosedCurve::tension], true), flags & ObjectIdMask);
}

void EmfPlusPlayer::drawCurve(const RecordView& r, std::uint16_t flags)
{
    // Only the compressed form exists for open curves; relative points are not allowed.
    const auto points = pointsAt(r, DrawCurve::points, r[DrawCurve::count], flags & ~FlagRelative);
    // An open curve needs at least two points; offset and segments from the record go to
    // cardinalPath with the tension.
    if (!points || points->size() < 2)
        return;
    stroke(cardinalPath(*points, r[DrawCurve::tension], false, r[DrawCurve::offset], r[DrawCurve::segments]),
           flags & ObjectIdMask);
}
