/*
 * Plays the EMF+ records carried inside a GDI comment record onto a GdiDevice. walkPlusRecords
 * splits the comment into records, and playRecord finds each record's member handler in a static
 * table indexed by record type, checks the record's minimum size and calls the handler with the
 * record's flags. Handlers share one graphics state (world, container and page transforms, clip,
 * render hints). Save and BeginContainer push that state on a bounded stack, and Restore and
 * EndContainer pop it by index. Object records fill m_objects, which later drawing records look up
 * by id before mapping world-space paths through worldToPixel onto the device under the current
 * clip. Two budgets, object work and image pixels, set in the constructor, cap what paths, regions
 * and images may cost.
 */
#include "platform/metafile/EmfPlusPlayer.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/metafile/EmfPlusRecords.h"
#include "platform/metafile/EmfPlusShapes.h"
#include "platform/metafile/GdiDevice.h"

#include <QImage>
#include <QConicalGradient>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

using namespace emfplus;

namespace {

// True only when every value is finite; an empty list counts as finite, as std::all_of gives for
// an empty range.
bool isFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// A rectangle with any NaN or infinite field becomes a null QRectF, which later isValid and width
// checks treat as empty.
QRectF toRect(const RectF& r)
{
    if (!isFinite({r.x, r.y, r.width, r.height}))
        return {};
    return QRectF(r.x, r.y, r.width, r.height);
}

QTransform toTransform(const Matrix& m)
{
    return QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
}

// Transforms are stored or used only when this holds, so a later mapping or inversion cannot turn
// coordinates into NaN or divide by a zero determinant.
bool usable(const QTransform& t)
{
    return isFinite({t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) && t.isInvertible();
}

// The data of a record: from the end of its header to the end of its data, never past the
// record itself.
std::span<const std::uint8_t> recordData(const RecordView& r)
{
    // If the header claims more data than the record holds, the span stops at the record's end; a
    // record of 40 bytes whose header claims 100 data bytes yields only the bytes after its
    // header.
    const std::size_t dataSize = std::min<std::size_t>(r[Record::dataSize], r.size() - recordHeader);
    return r.bytes(recordHeader, dataSize);
}

} // namespace

// Each record starts with a 16-bit type, 16-bit flags and a 32-bit size; the visitor gets type,
// flags and a view of the whole record, header included. The walk stops at the first record whose
// size is unusable, after visiting those before it.
void walkPlusRecords(const RecordView& comment,
                     const std::function<void(std::uint16_t, std::uint16_t, const RecordView&)>& visit)
{
    // Without the data size field there is no bound for the walk, so nothing is visited.
    if (!comment.has(CommentWrapper::dataSize, 4))
        return;
    const auto dataSize = wire::u32At(comment.data().data() + CommentWrapper::dataSize);
    // The records lie between the identifier and the end of the comment's data.
    const std::size_t end = std::min<std::uint64_t>(comment.size(), std::uint64_t(CommentWrapper::identifier) + dataSize);
    std::size_t offset = CommentWrapper::records;
    // A record is read only when a whole header still fits before end.
    while (offset + recordHeader <= end) {
        const auto* at = comment.data().data() + offset;
        const std::uint32_t size = wire::u32At(at + 4);
        // A size below the header would never advance the offset, and one past end would run
        // beyond the data; either ends the walk. Comparing against end - offset avoids overflowing
        // offset + size.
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
    // One slot per record type from plusRecordFirst to plusRecordLast; slots never set keep an
    // empty handler, which playRecord counts as skipped.
    std::array<EmfPlusPlayer::Entry, plusRecordLast - plusRecordFirst + 1> entries{};

    // The layout type only supplies the fixed size; several record types share a layout, such as
    // TwoFloats for translate, scale and clip offset.
    template <typename Layout>
    void set(PlusRecord type, EmfPlusPlayer::Handler handler)
    {
        entries[std::size_t(type) - plusRecordFirst] = {Layout::fixedSize, handler};
    }

    // Registers every handled record type once, when the static table is first built.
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
        // DrawArc shares DrawPie's layout and handler; drawPie reads the record type to choose
        // between the two shapes.
        set<DrawPie>(R::DrawArc, &P::drawPie);
        set<Brushed>(R::FillRegion, &P::fillRegion);
        set<Brushed>(R::FillPath, &P::fillPath);
        set<DrawPath>(R::DrawPath, &P::drawPath);
        set<FillClosedCurve>(R::FillClosedCurve, &P::fillClosedCurve);
        set<DrawClosedCurve>(R::DrawClosedCurve, &P::drawClosedCurve);
        set<DrawCurve>(R::DrawCurve, &P::drawCurve);
        // Bezier records have the same fixed fields as line records, so the DrawLines layout gives
        // their minimum size and point offset.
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
        // Clip path and clip region records carry their object id in the flags, so they need no
        // fixed fields past the header.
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
// A function-local static is initialised once on first call, and C++ makes that initialisation
// safe across threads.
const PlusHandlerTable& handlerTable()
{
    static const PlusHandlerTable table;
    return table;
}
} // namespace

// Enough for any file that draws its objects a few times over, whatever its size: a few
// million path points, and a few hundred images the size of the picture.
EmfPlusPlayer::EmfPlusPlayer(GdiDevice& device, std::size_t fileSize)
    : m_device(device), m_fileSize(fileSize),
      m_objectWorkLeft(4'000'000 + 4 * std::int64_t(std::min<std::size_t>(fileSize, std::size_t(1) << 40))),
      m_imagePixelsLeft(256 * std::int64_t(device.deviceBox().width()) * device.deviceBox().height() / 9)
{
}

// The budget starts at 4,000,000 plus four units per file byte, with the file size capped at 2^40;
// a 1,000,000-byte file gets 8,000,000. A request larger than what is left zeroes the budget, so
// after left 10 and work 12, a later charge of 1 also fails; only zero-work charges still pass.
bool EmfPlusPlayer::chargeObjectWork(std::int64_t work)
{
    if (work > m_objectWorkLeft) {
        m_objectWorkLeft = 0;
        return false;
    }
    m_objectWorkLeft -= work;
    return true;
}

// Charges the device-pixel area an image would cover. The budget starts at 256/9 of the device
// box's area, e.g. 23,040,000 pixels for a 900 by 900 box. The three corners are mapped to pixels
// and b + c - a completes the parallelogram: corners (0,0), (100,0), (0,50) under an identity
// mapping add (100,50) and cost 100 x 50 = 5000.
bool EmfPlusPlayer::chargeImagePixels(std::span<const QPointF, 3> dest)
{
    const QTransform t = worldToPixel();
    const QPointF a = t.map(dest[0]), b = t.map(dest[1]), c = t.map(dest[2]);
    QRectF bounds = QRectF(a, a).united(QRectF(b, b)).united(QRectF(c, c)).united(QRectF(b + c - a, b + c - a));
    // Only the part inside the device box is charged, so an image mostly off the page costs
    // little.
    bounds &= QRectF(m_device.deviceBox());
    const double area = bounds.width() * bounds.height();
    // A NaN or infinite area fails and empties the budget like an over-large one.
    if (!std::isfinite(area) || area > double(m_imagePixelsLeft)) {
        m_imagePixelsLeft = 0;
        return false;
    }
    m_imagePixelsLeft -= std::int64_t(area);
    return true;
}

void EmfPlusPlayer::playComment(const RecordView& comment)
{
    // The type and flags handed over by the walk go unused, as playRecord reads them again from
    // the record's header.
    walkPlusRecords(comment, [this](std::uint16_t, std::uint16_t, const RecordView& record) { playRecord(record); });
}

void EmfPlusPlayer::playRecord(const RecordView& record)
{
    // A record too short for a header is counted as skipped, not played.
    if (record.size() < recordHeader) {
        ++m_skipped;
        return;
    }
    const RecordView r = record.checked(recordHeader);
    const auto type = r[Record::type];
    const auto flags = r[Record::flags];
    // The GetDC tracking is updated from every record's type before the lookup below, so records
    // skipped there still affect it.
    m_getDc = getDcAfterRecord(type, m_getDc);
    const auto& entries = handlerTable().entries;
    // A type below plusRecordFirst would make slot wrap to a huge value; the first test rejects it
    // before slot is used.
    const std::size_t slot = std::size_t(type) - plusRecordFirst;
    // Unknown types, empty slots and records shorter than their layout's fixed size are all
    // counted as skipped.
    if (type < plusRecordFirst || slot >= entries.size() || !entries[slot].handler ||
        record.size() < entries[slot].minimumSize) {
        ++m_skipped;
        return;
    }
    (this->*entries[slot].handler)(record.checked(entries[slot].minimumSize), flags);
    // Records handled by ignore still count here as played.
    ++m_played;
}

// Handler for known records that draw or change nothing.
void EmfPlusPlayer::ignore(const RecordView&, std::uint16_t) {}

// --- Transforms ---------------------------------------------------------------------------

double EmfPlusPlayer::unitToPixels(Unit unit, bool vertical) const
{
    // Pixels per unit along one axis; at 96 dpi a point is 96 / 72 = 1.333 pixels and a millimetre
    // 96 / 25.4 ≈ 3.78.
    const double dpi = vertical ? m_dpiY : m_dpiX;
    switch (unit) {
    case Unit::Point: return dpi / 72.0;
    case Unit::Inch: return dpi;
    case Unit::Document: return dpi / 300.0;
    case Unit::Millimeter: return dpi / 25.4;
    default: return 1; // world, display and pixel units are device pixels
    }
}

QTransform EmfPlusPlayer::pageTransform() const
{
    // Only a scale: with page unit millimetre, page scale 2 and 96 dpi, one world unit is 7.56
    // pixels on each axis.
    return QTransform::fromScale(unitToPixels(m_state.pageUnit) * m_state.pageScale,
                                 unitToPixels(m_state.pageUnit, true) * m_state.pageScale);
}

QTransform EmfPlusPlayer::worldToPixel() const
{
    // Qt multiplies row vectors, so a point goes through the world transform first, then the
    // container's, the page's and finally the device's mapping.
    return m_state.world * m_state.container * pageTransform() * m_device.deviceToPixel();
}

double EmfPlusPlayer::pixelScale() const
{
    const QTransform t = worldToPixel();
    // The square root of the absolute determinant is the mean scale of both axes: a scale of 4 by
    // 1 gives 2.
    const double scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    // A non-finite scale becomes 0, which qPen then lifts to its one-pixel minimum.
    return std::isfinite(scale) ? scale : 0;
}

// Converts through pixels using the horizontal dpi only: 12 points at 96 dpi with page unit pixel
// and scale 1 is 12 x 1.333 / 1 = 16 world units.
double EmfPlusPlayer::toWorld(double length, Unit unit) const
{
    if (unit == Unit::World)
        return length;
    return length * unitToPixels(unit) / (unitToPixels(m_state.pageUnit) * m_state.pageScale);
}

void EmfPlusPlayer::modifyWorld(const QTransform& t, std::uint16_t flags)
{
    // An unusable incoming transform is dropped without touching the world.
    if (!usable(t))
        return;
    // Appended transforms act after the world transform; the others before it.
    const QTransform world = (flags & FlagAppend) ? m_state.world * t : t * m_state.world;
    // The product is checked again because two usable transforms can still overflow or become
    // singular together; on failure the world stays as it was.
    if (usable(world))
        m_state.world = world;
}

void EmfPlusPlayer::setWorldTransform(const RecordView& r, std::uint16_t)
{
    const QTransform t = toTransform(r[SetWorldTransform::matrix]);
    // A singular or non-finite matrix leaves the current world unchanged.
    if (usable(t))
        m_state.world = t;
}

// The container transform is not touched; only the world inside the current container resets.
void EmfPlusPlayer::resetWorldTransform(const RecordView&, std::uint16_t) { m_state.world = QTransform(); }

void EmfPlusPlayer::multiplyWorldTransform(const RecordView& r, std::uint16_t flags)
{
    modifyWorld(toTransform(r[MultiplyWorldTransform::matrix]), flags);
}

void EmfPlusPlayer::translateWorldTransform(const RecordView& r, std::uint16_t flags)
{
    modifyWorld(QTransform::fromTranslate(r[TwoFloats::x], r[TwoFloats::y]), flags);
}

void EmfPlusPlayer::scaleWorldTransform(const RecordView& r, std::uint16_t flags)
{
    modifyWorld(QTransform::fromScale(r[TwoFloats::x], r[TwoFloats::y]), flags);
}

void EmfPlusPlayer::rotateWorldTransform(const RecordView& r, std::uint16_t flags)
{
    const double angle = r[RotateWorldTransform::value];
    // A NaN or infinite angle is ignored; fmod keeps finite ones inside one turn, so 725 degrees
    // rotates by 5.
    if (std::isfinite(angle))
        modifyWorld(QTransform().rotate(std::fmod(angle, 360.0)), flags);
}

void EmfPlusPlayer::setPageTransform(const RecordView& r, std::uint16_t flags)
{
    const double scale = r[SetPageTransform::value];
    // The page unit is the low byte of the flags.
    const auto unit = Unit(flags & 0xFF);
    // A scale of zero or beyond any sense would make every later record draw nothing.
    if (!(scale > 1e-6 && scale < 1e6) || std::uint32_t(unit) > std::uint32_t(Unit::Millimeter))
        return;
    m_state.pageUnit = unit;
    m_state.pageScale = scale;
}

// --- State --------------------------------------------------------------------------------

void EmfPlusPlayer::header(const RecordView& r, std::uint16_t)
{
    // Each axis is checked on its own, so one unlikely value does not reset the other.
    const auto dpiX = r[Header::dpiX], dpiY = r[Header::dpiY];
    // A resolution nobody records at is taken as the common screen's.
    m_dpiX = dpiX >= 10 && dpiX <= 10000 ? dpiX : 96;
    m_dpiY = dpiY >= 10 && dpiY <= 10000 ? dpiY : 96;
}

// Counted as played; playing goes on with any records that follow.
void EmfPlusPlayer::endOfFile(const RecordView&, std::uint16_t) {}

void EmfPlusPlayer::renderingOrigin(const RecordView& r, std::uint16_t)
{
    // Read only by hatch brushes in qBrush, which map it through the device mapping alone, not the
    // world transform.
    m_state.renderingOrigin = QPoint(r[RenderingOrigin::x], r[RenderingOrigin::y]);
}

void EmfPlusPlayer::antiAliasMode(const RecordView&, std::uint16_t flags) { m_state.antialias = flags & AntiAliasOn; }

// paintInWorld reads hints 1 and 2 as whole-pixel glyphs and any other value as smooth.
void EmfPlusPlayer::textRenderingHint(const RecordView&, std::uint16_t flags) { m_state.textHint = flags & 0xFF; }

void EmfPlusPlayer::interpolationMode(const RecordView&, std::uint16_t flags)
{
    // Every interpolation mode except nearest neighbour smooths scaled images.
    m_state.smoothImages = InterpolationMode(flags & 0xFF) != InterpolationMode::NearestNeighbor;
}

void EmfPlusPlayer::compositingMode(const RecordView&, std::uint16_t flags)
{
    m_state.sourceCopy = CompositingMode(flags & 0xFF) == CompositingMode::SourceCopy;
}

void EmfPlusPlayer::saveState(std::uint32_t index)
{
    // Deeper than any writer goes; a file that keeps saving loses the oldest states.
    constexpr std::size_t maxDepth = 1024;
    // Dropping the oldest entry makes a later restore of its index change nothing.
    if (m_saved.size() >= maxDepth)
        m_saved.erase(m_saved.begin());
    // Indices need not be unique; each save stores its own copy of the whole state.
    m_saved.push_back({index, m_state});
}

void EmfPlusPlayer::restoreState(std::uint32_t index)
{
    // The latest state saved under the index; those saved after it go with it. An index
    // never saved changes nothing.
    for (std::size_t i = m_saved.size(); i-- > 0;) {
        if (m_saved[i].index == index) {
            m_state = std::move(m_saved[i].state);
            m_saved.resize(i);
            return;
        }
    }
}

void EmfPlusPlayer::save(const RecordView& r, std::uint16_t) { saveState(r[StackIndex::value]); }

void EmfPlusPlayer::restore(const RecordView& r, std::uint16_t) { restoreState(r[StackIndex::value]); }

void EmfPlusPlayer::beginContainerNoParams(const RecordView& r, std::uint16_t)
{
    // Saving first lets EndContainer with the same index bring back the world, container and clip
    // as they were.
    saveState(r[StackIndex::value]);
    // The world acts before the old container, so folding it in keeps drawings where they were
    // while the world restarts at identity.
    m_state.container = m_state.world * m_state.container;
    m_state.world = QTransform();
    // The clip in force now becomes the floor that combineClip and resetClip keep inside this
    // container.
    m_state.containerClip = m_state.clip;
}

void EmfPlusPlayer::beginContainer(const RecordView& r, std::uint16_t flags)
{
    saveState(r[BeginContainer::stackIndex]);
    QRectF dest = toRect(r[BeginContainer::dest]);
    const QRectF source = toRect(r[BeginContainer::source]);
    // The destination is in the container's unit; it is brought into the current world units
    // through the page transform.
    const auto unit = Unit(flags >> 8 & 0xFF);
    if (unit != Unit::World && std::uint32_t(unit) <= std::uint32_t(Unit::Millimeter)) {
        const double page = unitToPixels(m_state.pageUnit) * m_state.pageScale;
        const double pageY = unitToPixels(m_state.pageUnit, true) * m_state.pageScale;
        // With unit millimetre, page unit pixel, scale 1 and 96 dpi, kx is 3.78, so a destination
        // 10 mm wide becomes 37.8 world units.
        const double kx = unitToPixels(unit) / page, ky = unitToPixels(unit, true) / pageY;
        dest = QRectF(dest.x() * kx, dest.y() * ky, dest.width() * kx, dest.height() * ky);
    }
    QTransform inner;
    // A zero-sized source or a destination with no positive width and height leaves inner as the
    // identity.
    if (source.width() != 0 && source.height() != 0 && dest.isValid()) {
        const double sx = dest.width() / source.width(), sy = dest.height() / source.height();
        // Maps the source rectangle onto the destination: source (0,0,100,100) to dest
        // (10,20,50,50) gives scale 0.5 and offset (10,20), so (100,100) lands on (60,70).
        inner = QTransform(sx, 0, 0, sy, dest.x() - source.x() * sx, dest.y() - source.y() * sy);
    }
    // The inner mapping acts first, then the world and container in force before the container
    // began; an unusable one falls back to those two alone.
    const QTransform container = usable(inner) ? inner * m_state.world * m_state.container
                                               : m_state.world * m_state.container;
    m_state.container = container;
    m_state.world = QTransform();
    m_state.containerClip = m_state.clip;
}

// EndContainer pops exactly as Restore does, by the index its BeginContainer saved under.
void EmfPlusPlayer::endContainer(const RecordView& r, std::uint16_t) { restoreState(r[StackIndex::value]); }

// --- Clipping -----------------------------------------------------------------------------

std::optional<QRegion> EmfPlusPlayer::pathRegion(const QPainterPath& world, const QTransform& toPixels) const
{
    // The path is mapped into pixels and handed to the device with its fill rule given as winding
    // or not.
    return m_device.pixelPathRegion(toPixels.map(world), world.fillRule() == Qt::WindingFill);
}

std::optional<QRegion> EmfPlusPlayer::nodeRegion(const PlusRegion& region, std::size_t index,
                                                 const QTransform& toPixels, int depth) const
{
    // A child index outside the node list or recursion past maxRegionDepth yields no region, which
    // callers treat as a region too costly to build.
    if (index >= region.nodes.size() || depth > maxRegionDepth)
        return std::nullopt;
    const auto& node = region.nodes[index];
    const QRegion everything(m_device.deviceBox());
    switch (node.type) {
    case RegionNodeType::Empty: return QRegion();
    case RegionNodeType::Infinite: return everything;
    case RegionNodeType::Rect: {
        QPainterPath path;
        // Normalizing lets rectangles with negative width or height still cover their area.
        path.addRect(node.rect.normalized());
        return pathRegion(path, toPixels);
    }
    case RegionNodeType::Path: return pathRegion(node.path, toPixels);
    default: break;
    }
    // The right child is built only when the left succeeded; a failure anywhere fails the whole
    // region.
    const auto left = nodeRegion(region, node.left, toPixels, depth + 1);
    const auto right = left ? nodeRegion(region, node.right, toPixels, depth + 1) : std::nullopt;
    if (!right)
        return std::nullopt;
    QRegion result;
    switch (node.type) {
    case RegionNodeType::And: result = left->intersected(*right); break;
    case RegionNodeType::Or: result = left->united(*right); break;
    case RegionNodeType::Xor: result = left->xored(*right); break;
    case RegionNodeType::Exclude: result = left->subtracted(*right); break;
    // Complement is the reverse of Exclude: the right side minus the left.
    case RegionNodeType::Complement: result = right->subtracted(*left); break;
    default: return std::nullopt;
    }
    // A result of more rectangles than the device accepts as a clip is given up.
    if (result.rectCount() > m_device.clipRectLimit())
        return std::nullopt;
    return result;
}

std::optional<QRegion> EmfPlusPlayer::regionOf(const PlusRegion& region, const QTransform& toPixels) const
{
    // Node 0 is the root of the region's tree.
    return nodeRegion(region, 0, toPixels, 0);
}

void EmfPlusPlayer::combineClip(const std::optional<QRegion>& region, CombineMode mode)
{
    if (!region)
        return; // too costly to build: the clip stays as it was
    const QRegion everything(m_device.deviceBox());
    // Without a clip, the whole device box stands for the current one.
    const QRegion current = m_state.clip ? *m_state.clip : everything;
    QRegion result;
    switch (mode) {
    // Replace ignores the current clip but is still cut to the container's clip below.
    case CombineMode::Replace: result = *region; break;
    case CombineMode::Intersect: result = current.intersected(*region); break;
    case CombineMode::Union: result = current.united(*region); break;
    case CombineMode::Xor: result = current.xored(*region); break;
    case CombineMode::Exclude: result = current.subtracted(*region); break;
    // As with region nodes, Complement keeps what the new region has outside the current clip.
    case CombineMode::Complement: result = region->subtracted(current); break;
    // An unknown combine mode leaves the clip unchanged.
    default: return;
    }
    // Inside a container the clip never reaches past the container's.
    if (m_state.containerClip)
        result &= *m_state.containerClip;
    // A result with too many rectangles leaves the previous clip in force.
    if (result.rectCount() > m_device.clipRectLimit())
        return;
    m_state.clip = std::move(result);
}

// Back to the clip in force when the current container began, which may be none.
void EmfPlusPlayer::resetClip(const RecordView&, std::uint16_t) { m_state.clip = m_state.containerClip; }

void EmfPlusPlayer::setClipRect(const RecordView& r, std::uint16_t flags)
{
    // The rectangle goes through the world transform as a path, so a rotated world gives a rotated
    // clip.
    const QRectF rect = toRect(r[SetClipRect::rect]).normalized();
    QPainterPath path;
    path.addRect(rect);
    combineClip(pathRegion(path, worldToPixel()), CombineMode(combineModeOf(flags)));
}

namespace {
// One unit per node plus one per path element: three nodes, one holding a 10-element path, cost
// 13.
std::int64_t regionWork(const PlusRegion& region)
{
    std::int64_t work = std::int64_t(region.nodes.size());
    for (const auto& node : region.nodes)
        work += node.path.elementCount();
    return work;
}
} // namespace

void EmfPlusPlayer::setClipPath(const RecordView&, std::uint16_t flags)
{
    // The path's object id sits in the low bits of the flags; a missing object or a spent budget
    // leaves the clip as it was.
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    if (path && chargeObjectWork(path->path.elementCount()))
        combineClip(pathRegion(path->path, worldToPixel()), CombineMode(combineModeOf(flags)));
}

void EmfPlusPlayer::setClipRegion(const RecordView&, std::uint16_t flags)
{
    // The region's cost is charged before its tree is turned into pixels.
    const auto* region = m_objects.get<PlusRegion>(flags & ObjectIdMask);
    if (region && chargeObjectWork(regionWork(*region)))
        combineClip(regionOf(*region, worldToPixel()), CombineMode(combineModeOf(flags)));
}

void EmfPlusPlayer::offsetClip(const RecordView& r, std::uint16_t)
{
    const double dx = r[TwoFloats::x], dy = r[TwoFloats::y];
    // Without a clip there is nothing to move.
    if (!m_state.clip || !isFinite({dx, dy}))
        return;
    const QTransform t = worldToPixel();
    // Subtracting the mapped origin cancels the transform's translation, leaving only the offset's
    // size in pixels: under a world scale of 2, an offset of (3,0) moves 6 pixels.
    const QPointF shift = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
    const QRect box = m_device.deviceBox();
    // A shift larger than the device box leaves no part of the clip on the page, so it becomes
    // empty.
    if (!isFinite({shift.x(), shift.y()}) || std::abs(shift.x()) > box.width() || std::abs(shift.y()) > box.height()) {
        m_state.clip = QRegion(); // moved out of everything that can be drawn
        return;
    }
    // QRegion moves by whole pixels, so the shift is rounded before the clip is cut back to the
    // device box.
    m_state.clip->translate(int(std::lround(shift.x())), int(std::lround(shift.y())));
    *m_state.clip &= QRegion(box);
}

// --- Objects ------------------------------------------------------------------------------

void EmfPlusPlayer::object(const RecordView& r, std::uint16_t flags)
{
    const auto data = recordData(r);
    // Parts of an object that continues in later records start with the object's total size as a
    // 32-bit value.
    const bool continues = flags & FlagObjectContinues;
    // A continued part too short to hold that size is ignored.
    if (continues && data.size() < 4)
        return;
    const std::uint32_t total = continues ? wire::u32At(data.data()) : 0;
    const auto part = continues ? data.subspan(4) : data;
    // Until the gathered parts make a whole object nothing is stored, so drawing records see the
    // id's earlier content if any.
    const auto whole = m_objects.gather(flags, total, part, m_fileSize);
    if (!whole)
        return;
    const auto type = ObjectType(objectTypeOf(flags));
    // The object type and id both come from the record's flags.
    m_objects.store(flags & ObjectIdMask, readPlusObject(type, *whole));
}

// The flag chooses between an inline colour and the id of a brush object held in value.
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
    if (ref.color)
        return QBrush(*ref.color);
    // A brush id with no stored brush gives Qt::NoBrush, which fillPixels draws as nothing.
    return ref.brush ? qBrush(*ref.brush, toPixels) : QBrush();
}

QBrush EmfPlusPlayer::qBrush(const PlusBrush& brush, const QTransform& toPixels) const
{
    // The brush's own transform acts in world space before the mapping to pixels.
    const QTransform brushToPixels = brush.transform ? *brush.transform * toPixels : toPixels;
    switch (brush.type) {
    case BrushType::Solid: return QBrush(brush.color);
    case BrushType::Hatch: {
        QBrush hatch(hatchTile(brush.hatchStyle, brush.color, brush.background));
        // Hatches are drawn in device pixels from the rendering origin.
        const QPointF origin = m_device.deviceToPixel().map(QPointF(m_state.renderingOrigin));
        hatch.setTransform(QTransform::fromTranslate(std::round(origin.x()), std::round(origin.y())));
        return hatch;
    }
    case BrushType::LinearGradient: {
        const QRectF rect = brush.rect;
        // The negated test also catches NaN widths; such brushes and unusable transforms fall back
        // to a solid fill of the brush's colour.
        if (!(rect.width() != 0) || !usable(brushToPixels))
            return QBrush(brush.color);
        // The gradient runs along the rectangle's top edge in brush space; brushToPixels turns and
        // stretches it into place.
        QLinearGradient gradient(rect.topLeft(), rect.topRight());
        gradient.setStops(brush.stops);
        // Clamp pads with the end colours, Tile repeats, and every other wrap mode reflects.
        gradient.setSpread(brush.wrap == WrapMode::Clamp ? QGradient::PadSpread
                           : brush.wrap == WrapMode::Tile ? QGradient::RepeatSpread
                                                          : QGradient::ReflectSpread);
        QBrush out(gradient);
        out.setTransform(brushToPixels);
        return out;
    }
    case BrushType::PathGradient: {
        const QRectF bounds = brush.boundary.boundingRect();
        if (!(bounds.width() > 0 && bounds.height() > 0) || !usable(brushToPixels))
            return QBrush(brush.color);
        // An elliptical gradient from the centre out to the boundary's box.
        const double rx = std::max(std::abs(bounds.right() - brush.center.x()), std::abs(brush.center.x() - bounds.left()));
        const double ry = std::max(std::abs(bounds.bottom() - brush.center.y()), std::abs(brush.center.y() - bounds.top()));
        if (!(rx > 0 && ry > 0))
            return QBrush(brush.color);
        QRadialGradient gradient(QPointF(0, 0), 1);
        QGradientStops stops;
        // Each stop at p becomes one at 1 - p, read backwards so positions stay ascending: the
        // brush's 0 lands on the rim and its 1 at the centre.
        for (auto it = brush.stops.crbegin(); it != brush.stops.crend(); ++it)
            stops.append({1.0 - it->first, it->second});
        gradient.setStops(stops);
        QBrush out(gradient);
        // The unit circle at the origin is stretched to rx by ry, moved to the centre, then
        // carried into pixels.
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
    default: return QBrush();
    }
}

std::optional<QPen> EmfPlusPlayer::qPen(std::uint32_t penId, const QTransform& toPixels) const
{
    const auto* pen = m_objects.get<PlusPen>(penId);
    if (!pen)
        return std::nullopt;
    // Widths in other units than the world's are converted through the page transform, and
    // then scale with the world transform as the world's do.
    double pixels = toWorld(pen->width, pen->unit) * pixelScale();
    if (!std::isfinite(pixels))
        return std::nullopt;
    // The thinnest line covers a pixel.
    pixels = std::max(pixels, 1.0);
    // The pen paints with its own brush, built for the same pixel mapping.
    QPen out(qBrush(pen->brush, toPixels), pixels, pen->style, pen->cap, pen->join);
    out.setMiterLimit(pen->miterLimit);
    // Dash patterns and offsets apply only to custom dash styles; other styles use Qt's built-in
    // patterns.
    if (pen->style == Qt::CustomDashLine) {
        out.setDashPattern(pen->dashes);
        out.setDashOffset(pen->dashOffset);
    }
    return out;
}

// --- Drawing ------------------------------------------------------------------------------

void EmfPlusPlayer::fillPixels(const QPainterPath& pixels, const QBrush& brush)
{
    if (brush.style() == Qt::NoBrush)
        return;
    // A null pointer tells the device there is no clip.
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    m_device.drawPixelPath(pixels, QPen(Qt::NoPen), brush, clip, m_state.antialias, m_state.sourceCopy);
}

void EmfPlusPlayer::fill(const QPainterPath& world, const BrushRef& ref)
{
    // A brush reference with neither a colour nor a stored brush, or an empty path, draws nothing.
    if (!ref.valid() || world.isEmpty())
        return;
    const QTransform toPixels = worldToPixel();
    QPainterPath pixels = toPixels.map(world);
    // The boundary cut is made only when both paths have fewer than 4096 elements, which bounds
    // the cost of the intersection; larger paths fill without it.
    if (ref.brush && ref.brush->type == BrushType::PathGradient && !ref.brush->boundary.isEmpty() &&
        world.elementCount() < 4096 && ref.brush->boundary.elementCount() < 4096) {
        // A path gradient paints only inside its boundary.
        const QTransform brushToPixels = ref.brush->transform ? *ref.brush->transform * toPixels : toPixels;
        pixels = pixels.intersected(brushToPixels.map(ref.brush->boundary));
    }
    // Per-point surround colours need the blended fill below; a single colour uses the radial
    // brush from qBrush.
    if (ref.brush && ref.brush->type == BrushType::PathGradient && ref.brush->surround.size() > 1) {
        const QTransform brushToPixels = ref.brush->transform ? *ref.brush->transform * toPixels : toPixels;
        if (usable(brushToPixels)) {
            fillPathGradient(pixels, *ref.brush, brushToPixels);
            return;
        }
    }
    fillPixels(pixels, qBrush(ref, toPixels));
}

// A path gradient whose boundary points have colours of their own: the colours blend around
// the centre from point to point, and the centre colour fades out from the centre towards
// the boundary over them.
void EmfPlusPlayer::fillPathGradient(const QPainterPath& pixels, const PlusBrush& brush, const QTransform& brushToPixels)
{
    const QPointF center = brushToPixels.map(brush.center);
    std::vector<std::pair<double, QColor>> around;
    // At most 4096 boundary points take part.
    const int points = std::min(brush.boundary.elementCount(), 4096);
    for (int i = 0; i < points; ++i) {
        // The point that closes the figure is its first again.
        if (i > 0 && QPointF(brush.boundary.elementAt(i)) == QPointF(brush.boundary.elementAt(0)))
            continue;
        const QPointF p = brushToPixels.map(QPointF(brush.boundary.elementAt(i)));
        // Pixel y grows downward, so it is flipped to measure angles counter-clockwise, as a
        // fraction of a turn: a point right of the centre gives 0, one straight above it 0.25.
        const double turn = std::atan2(-(p.y() - center.y()), p.x() - center.x()) / (2 * std::numbers::pi);
        if (!std::isfinite(turn))
            continue;
        // With fewer colours than points, the later points reuse the last colour; the index counts
        // skipped points too.
        const QColor& color = brush.surround[std::min<std::size_t>(std::size_t(i), brush.surround.size() - 1)];
        around.emplace_back(turn < 0 ? turn + 1 : turn, color);
    }
    if (around.empty())
        return;
    // A stable sort keeps points at equal angles in boundary order.
    std::stable_sort(around.begin(), around.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QConicalGradient conical(center, 0);
    QGradientStops stops;
    // The colour at a full turn lies between the last point's and the first's.
    const auto& first = around.front();
    const auto& last = around.back();
    // gap is the angle from the last point round through a full turn to the first. With the first
    // at 0.1 and the last at 0.8, gap is 0.3 and t is 0.2 / 0.3 = 0.667, so the wrap colour lies
    // two thirds of the way from the last colour to the first.
    const double gap = first.first + 1 - last.first;
    // A gap of zero makes the wrap colour the last point's.
    const double t = gap > 0 ? (1 - last.first) / gap : 0;
    auto lerp = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    const QColor wrap(lerp(last.second.red(), first.second.red()), lerp(last.second.green(), first.second.green()),
                      lerp(last.second.blue(), first.second.blue()), lerp(last.second.alpha(), first.second.alpha()));
    // The same wrap colour at 0 and 1 joins the gradient without a seam.
    stops.append({0.0, wrap});
    for (const auto& [position, color] : around)
        stops.append({std::clamp(position, 0.0, 1.0), color});
    stops.append({1.0, wrap});
    conical.setStops(stops);
    fillPixels(pixels, QBrush(conical));

    // A second pass lays the centre colour over the blend, fading to transparent at the same
    // ellipse that qBrush uses for path gradients.
    const QRectF bounds = brush.boundary.boundingRect();
    const double rx = std::max(std::abs(bounds.right() - brush.center.x()), std::abs(brush.center.x() - bounds.left()));
    const double ry = std::max(std::abs(bounds.bottom() - brush.center.y()), std::abs(brush.center.y() - bounds.top()));
    // A degenerate ellipse leaves only the blended colours.
    if (!(rx > 0 && ry > 0))
        return;
    QRadialGradient fade(QPointF(0, 0), 1);
    QColor clear = brush.color;
    clear.setAlpha(0);
    fade.setColorAt(0, brush.color);
    fade.setColorAt(1, clear);
    QBrush overlay(fade);
    overlay.setTransform(QTransform(rx, 0, 0, ry, brush.center.x(), brush.center.y()) * brushToPixels);
    fillPixels(pixels, overlay);
}

void EmfPlusPlayer::stroke(const QPainterPath& world, std::uint32_t penId)
{
    if (world.isEmpty())
        return;
    const QTransform toPixels = worldToPixel();
    // A missing pen object or a width that is not finite draws nothing.
    const auto pen = qPen(penId, toPixels);
    if (!pen)
        return;
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    // Strokes are drawn with no fill brush.
    m_device.drawPixelPath(toPixels.map(world), *pen, QBrush(), clip, m_state.antialias, m_state.sourceCopy);
}

std::optional<std::vector<QPointF>> EmfPlusPlayer::pointsAt(const RecordView& r, std::size_t offset,
                                                            std::uint32_t count, std::uint16_t flags)
{
    ByteReader in(r.bytesFrom(offset));
    // Reading past the record or bad point data throws EReadError; it is turned into no points so
    // the caller skips the record.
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
    // The compressed form holds 16-bit integer rectangles, the other floats; either way each goes
    // through toRect.
    if (compressed) {
        const auto array = r.array<RectS16>(offset, count);
        // When the record has no array of that count here, the record draws nothing.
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
    QPainterPath everything;
    everything.addRect(QRectF(m_device.deviceBox()));
    // Fills the whole device box, still under the current clip and compositing mode; the colour is
    // ARGB.
    fillPixels(everything, QBrush(QColor::fromRgba(r[Clear::value])));
}

void EmfPlusPlayer::fillRects(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, FillRects::rects, r[FillRects::count], flags & FlagCompressed);
    if (!rects)
        return;
    QPainterPath path;
    // Winding fill keeps overlapping rectangles filled instead of cancelling each other out.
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
    // The pen's object id is in the flags.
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
    // The closed flag decides whether the last point joins back to the first.
    stroke(polygonPath(*points, flags & FlagClosed), flags & ObjectIdMask);
}

void EmfPlusPlayer::drawBeziers(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, DrawLines::rects, r[DrawLines::count], flags);
    // Four points make the first Bezier segment: a start, two controls and an end.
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
    // DrawArc records share this handler; their type selects an open arc instead of a pie.
    const bool pie = PlusRecord(r[Record::type]) == PlusRecord::DrawPie;
    stroke(arcPath(rects->front(), r[DrawPie::startAngle], r[DrawPie::sweepAngle], pie ? ArcShape::Pie : ArcShape::Arc),
           flags & ObjectIdMask);
}

void EmfPlusPlayer::fillRegion(const RecordView& r, std::uint16_t flags)
{
    const auto* region = m_objects.get<PlusRegion>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[Brushed::brush]);
    // The region's cost is charged only after its object and brush are found.
    if (!region || !brush.valid() || !chargeObjectWork(regionWork(*region)))
        return;
    const QTransform toPixels = worldToPixel();
    const auto pixels = regionOf(*region, toPixels);
    // A region that could not be built, or that covers nothing, draws nothing.
    if (!pixels || pixels->isEmpty())
        return;
    QPainterPath path;
    // The region is already in pixels, so its path goes straight to fillPixels without another
    // mapping.
    path.addRegion(*pixels);
    fillPixels(path, qBrush(brush, toPixels));
}

void EmfPlusPlayer::fillPath(const RecordView& r, std::uint16_t flags)
{
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    if (path && chargeObjectWork(path->path.elementCount()))
        fill(path->path, brushOf(r, flags, r[Brushed::brush]));
}

void EmfPlusPlayer::drawPath(const RecordView& r, std::uint16_t flags)
{
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    if (path && chargeObjectWork(path->path.elementCount()))
        stroke(path->path, r[DrawPath::pen]);
}

void EmfPlusPlayer::fillClosedCurve(const RecordView& r, std::uint16_t flags)
{
    const auto points = pointsAt(r, FillClosedCurve::points, r[FillClosedCurve::count], flags);
    if (!points || points->size() < 3)
        return;
    QPainterPath path = cardinalPath(*points, r[FillClosedCurve::tension], true);
    // The winding flag selects the fill rule; without it the curve fills even-odd.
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
    if (!points || points->size() < 2)
        return;
    // Offset and segments select which part of the curve through the points is drawn.
    stroke(cardinalPath(*points, r[DrawCurve::tension], false, r[DrawCurve::offset], r[DrawCurve::segments]),
           flags & ObjectIdMask);
}

// --- Text and images ----------------------------------------------------------------------

void EmfPlusPlayer::paintInWorld(bool text, const std::function<void(QPainter&, const QTransform&)>& paint)
{
    const QTransform toPixels = worldToPixel();
    // Nothing is painted when world coordinates cannot be mapped to pixels and back.
    if (!usable(toPixels))
        return;
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    // Text hints 1 and 2 ask for glyphs of whole pixels, the others for smooth ones.
    const bool smoothText = m_state.textHint != 1 && m_state.textHint != 2;
    // The painter's hints are set on every call so each record paints under the current state.
    m_device.paintPrepared(toPixels, clip, [&](QPainter& painter) {
        // Text antialiasing follows the text hint, other painting the antialias mode.
        painter.setRenderHint(QPainter::Antialiasing, text ? smoothText : m_state.antialias);
        painter.setRenderHint(QPainter::TextAntialiasing, smoothText);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.smoothImages);
        if (m_state.sourceCopy)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        paint(painter, toPixels);
    });
}

namespace {
// A brush made for image pixels, for a painter that maps world units to them.
QBrush inWorld(QBrush brush, const QTransform& toPixels)
{
    // The brush was built for pixel space but the painter maps world units, so the inverse mapping
    // is appended to cancel it; solid and empty brushes have no transform to adjust.
    if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
        brush.setTransform(brush.transform() * toPixels.inverted());
    return brush;
}
} // namespace

void EmfPlusPlayer::drawString(const RecordView& r, std::uint16_t flags)
{
    // The font's id is in the flags.
    const auto* font = m_objects.get<PlusFont>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[DrawString::brush]);
    if (!font || !brush.valid())
        return;
    // The text is UTF-16 code units; a length past the record's data skips the record.
    const auto chars = r.array<wire::U16>(DrawString::text, r[DrawString::length]);
    if (!chars)
        return;
    std::u16string text;
    text.reserve(std::min<std::size_t>(chars->size(), maxPlusTextLength));
    for (const auto c : *chars) {
        // Characters past maxPlusTextLength are dropped and the rest still drawn.
        if (text.size() >= maxPlusTextLength)
            break;
        text.push_back(char16_t(c));
    }
    // The string format is looked up by id and may be missing, giving null.
    const PlusStringFormat* format = m_objects.get<PlusStringFormat>(r[DrawString::format]);
    const QRectF layout = toRect(r[DrawString::layout]);
    // Font unit values above 6 are taken as 6; a size that converts to zero, less or not finite
    // draws nothing.
    const double em = toWorld(font->emSize, Unit(std::min<std::uint32_t>(font->sizeUnit, 6)));
    if (!std::isfinite(em) || em <= 0)
        return;
    paintInWorld(true, [&](QPainter& painter, const QTransform& toPixels) {
        drawPlusString(painter, *font, em, format, text, layout, inWorld(qBrush(brush, toPixels), toPixels),
                       m_device.callBudget());
    });
}

void EmfPlusPlayer::drawDriverString(const RecordView& r, std::uint16_t flags)
{
    using L = DrawDriverString;
    const auto* font = m_objects.get<PlusFont>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[L::brush]);
    const auto count = r[L::glyphCount];
    // Unlike drawString, a glyph count over the cap skips the whole record.
    if (!font || !brush.valid() || count > maxPlusTextLength)
        return;
    const auto glyphs = r.array<wire::U16>(L::glyphs, count);
    if (!glyphs)
        return;
    // The glyph positions follow the glyph array directly, one point per glyph.
    const auto positions = r.array<PointF>(glyphs->endOffset(), count);
    if (!positions)
        return;
    std::u16string text;
    text.reserve(count);
    for (const auto g : *glyphs)
        text.push_back(char16_t(g));
    std::vector<QPointF> points;
    points.reserve(count);
    for (const auto p : *positions)
        points.emplace_back(std::isfinite(p.x) ? p.x : 0.0, std::isfinite(p.y) ? p.y : 0.0);
    std::optional<QTransform> matrix;
    // The matrix follows the positions; missing bytes skip the record, while an unusable matrix is
    // dropped and the glyphs drawn without it.
    if (r[L::matrixPresent]) {
        const auto m = r.array<Matrix>(positions->endOffset(), 1);
        if (!m)
            return;
        const QTransform t = toTransform((*m)[0]);
        if (usable(t))
            matrix = t;
    }
    const auto options = r[L::options];
    const double em = toWorld(font->emSize, Unit(std::min<std::uint32_t>(font->sizeUnit, 6)));
    if (!std::isfinite(em) || em <= 0)
        return;
    paintInWorld(true, [&](QPainter& painter, const QTransform& toPixels) {
        drawPlusDriverString(painter, *font, em, text, !(options & DriverCmapLookup), points,
                             options & DriverRealizedAdvance, options & DriverVertical, matrix,
                             inWorld(qBrush(brush, toPixels), toPixels), m_device.callBudget());
    });
}

namespace {
// Records give a metafile's source rectangle in the metafile's own units, which for a
// placeable metafile are those of its bounding box; the image's space is pixels of its size.
QRectF imageSource(const PlusImage& image, const QRectF& source)
{
    const auto& bytes = image.metafile;
    constexpr std::uint32_t placeableKey = 0x9AC6CDD7;
    // Only metafiles of at least 22 bytes that begin with the placeable key are remapped; all
    // others keep the given source.
    if (image.kind != PlusImage::Kind::Metafile || bytes.size() < 22 || wire::u32At(bytes.data()) != placeableKey)
        return source;
    // The bounding box is four signed 16-bit values, left, top, right and bottom, from byte 6 on.
    const int left = wire::i16At(bytes.data() + 6), top = wire::i16At(bytes.data() + 8);
    const int width = wire::i16At(bytes.data() + 10) - left, height = wire::i16At(bytes.data() + 12) - top;
    // An empty or inverted box leaves the source unchanged.
    if (width <= 0 || height <= 0)
        return source;
    // With a box 1000 units wide and image bounds 500 wide, sx is 0.5, so a source x of 200
    // becomes bounds.left + 100.
    const double sx = image.bounds.width() / width, sy = image.bounds.height() / height;
    return QRectF(image.bounds.left() + (source.x() - left) * sx, image.bounds.top() + (source.y() - top) * sy,
                  source.width() * sx, source.height() * sy);
}
} // namespace

void EmfPlusPlayer::image(std::uint16_t flags, const QRectF& given, std::span<const QPointF, 3> dest)
{
    const auto* picture = m_objects.get<PlusImage>(flags & ObjectIdMask);
    // A missing image or a source with no positive width and height draws nothing.
    if (!picture || !given.isValid())
        return;
    const QRectF source = imageSource(*picture, given);
    // Pixels are charged first; the work charge of one unit per 8 metafile bytes is then added,
    // zero when the image holds no metafile bytes.
    if (!chargeImagePixels(dest) || !chargeObjectWork(std::int64_t(picture->metafile.size() / 8)))
        return;
    paintInWorld(false, [&](QPainter& painter, const QTransform&) {
        drawPlusImage(painter, *picture, source, dest, m_state.smoothImages, m_device.callBudget());
    });
}

void EmfPlusPlayer::drawImage(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, DrawImage::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    const QRectF dest = rects->front();
    // Top left, top right and bottom left define the destination as a parallelogram, as
    // drawImagePoints gives it.
    const std::array<QPointF, 3> corners = {dest.topLeft(), dest.topRight(), dest.bottomLeft()};
    image(flags, toRect(r[DrawImage::sourceRect]), corners);
}

void EmfPlusPlayer::drawImagePoints(const RecordView& r, std::uint16_t flags)
{
    // Only the three-point form is drawn; any other count skips the record.
    if (r[DrawImagePoints::count] != 3)
        return;
    const auto points = pointsAt(r, DrawImagePoints::points, 3, flags);
    if (!points)
        return;
    const std::array<QPointF, 3> corners = {(*points)[0], (*points)[1], (*points)[2]};
    image(flags, toRect(r[DrawImagePoints::sourceRect]), corners);
}
