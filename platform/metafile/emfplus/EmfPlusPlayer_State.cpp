/*
 * Keeps the player's transforms, graphics state and clip for EMF+ playback. A point goes through
 * the world transform, the containers' transform, the page transform (unit times scale at the
 * header's resolution) and the surface's device-to-pixel map. Transform records change only the
 * world transform, and results that are not finite or not invertible are dropped. Save and
 * BeginContainer push the whole State with the record's index, and Restore and EndContainer pop
 * back to the latest entry with that index. The clip is a QRegion in image pixels built through
 * the surface, combined with the current clip and kept inside the container's clip; one too costly
 * to build leaves the clip as it was.
 */
#include "platform/metafile/emfplus/EmfPlusPlayer.h"

#include "platform/metafile/emfplus/EmfPlusPlayerImpl.h"
#include "platform/metafile/raster/RasterSurface.h"

#include <QPainterPath>

#include <cmath>

using namespace emfplus;

// --- Transforms ---------------------------------------------------------------------------

double EmfPlusPlayer::unitToPixels(Unit unit, bool vertical) const
{
    // Pixels per unit at the header's resolution: at 96 dpi a point is 96 / 72 = 1.333 pixels and
    // a millimetre 96 / 25.4 ≈ 3.78.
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
    // Each axis is scaled separately because dpiX and dpiY may differ: millimetres at scale 2 and
    // 96 dpi give about 7.56 pixels per world unit.
    return QTransform::fromScale(unitToPixels(m_state.pageUnit) * m_state.pageScale,
                                 unitToPixels(m_state.pageUnit, true) * m_state.pageScale);
}

QTransform EmfPlusPlayer::worldToPixel() const
{
    // With Qt's row-vector products the leftmost factor acts first, so the world transform applies
    // before the containers, the page and the device.
    return m_state.world * m_state.container * pageTransform() * m_surface.deviceToPixel();
}

double EmfPlusPlayer::pixelScale() const
{
    const QTransform t = worldToPixel();
    // The square root of the absolute determinant is the mean linear scale: scaling by 2 and 8
    // gives a determinant of 16 and a scale of 4. A non-finite result becomes 0.
    const double scale = std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
    return std::isfinite(scale) ? scale : 0;
}

double EmfPlusPlayer::toWorld(double length, Unit unit) const
{
    if (unit == Unit::World)
        return length;
    // The length goes to device pixels, then is divided by the page's pixels per world unit. For
    // 10 points at 96 dpi on a millimetre page at scale 1 that is 13.33 / 3.78 ≈ 3.53. Only the
    // horizontal resolution is used.
    return length * unitToPixels(unit) / (unitToPixels(m_state.pageUnit) * m_state.pageScale);
}

void EmfPlusPlayer::modifyWorld(const QTransform& t, std::uint16_t flags)
{
    // Non-finite or singular input is ignored. The product is checked again because two usable
    // matrices can still overflow or lose invertibility numerically.
    if (!usable(t))
        return;
    // Appended transforms act after the world transform; the others before it.
    const QTransform world = (flags & FlagAppend) ? m_state.world * t : t * m_state.world;
    if (usable(world))
        m_state.world = world;
}

void EmfPlusPlayer::setWorldTransform(const RecordView& r, std::uint16_t)
{
    // Replaces the world transform regardless of the append flag; an unusable matrix keeps the old
    // one.
    const QTransform t = toTransform(r[SetWorldTransform::matrix]);
    if (usable(t))
        m_state.world = t;
}

// Only the world transform is reset; the containers' transform stays, so drawing remains relative
// to the current container.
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
    // A zero scale factor makes a singular matrix, which modifyWorld rejects, leaving the world as
    // it was.
    modifyWorld(QTransform::fromScale(r[TwoFloats::x], r[TwoFloats::y]), flags);
}

void EmfPlusPlayer::rotateWorldTransform(const RecordView& r, std::uint16_t flags)
{
    const double angle = r[RotateWorldTransform::value];
    // A non-finite angle is ignored. fmod brings a large angle below 360, which rotates the same.
    if (std::isfinite(angle))
        modifyWorld(QTransform().rotate(std::fmod(angle, 360.0)), flags);
}

void EmfPlusPlayer::setPageTransform(const RecordView& r, std::uint16_t flags)
{
    const double scale = r[SetPageTransform::value];
    // The page unit is the low byte of the flags. The negated test below also rejects a NaN scale.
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
    // Only the resolution is read here; it sets unitToPixels for every later page unit and
    // container unit.
    const auto dpiX = r[Header::dpiX], dpiY = r[Header::dpiY];
    // A resolution nobody records at is taken as the common screen's.
    m_dpiX = dpiX >= 10 && dpiX <= 10000 ? dpiX : 96;
    m_dpiY = dpiY >= 10 && dpiY <= 10000 ? dpiY : 96;
}

void EmfPlusPlayer::endOfFile(const RecordView&, std::uint16_t) {}

void EmfPlusPlayer::renderingOrigin(const RecordView& r, std::uint16_t)
{
    // Kept in State, so Save and Restore bring it back with the rest.
    m_state.renderingOrigin = QPoint(r[RenderingOrigin::x], r[RenderingOrigin::y]);
}

// Only the on bit of the flags is read.
void EmfPlusPlayer::antiAliasMode(const RecordView&, std::uint16_t flags) { m_state.antialias = flags & AntiAliasOn; }

// The hint is kept as the raw low byte.
void EmfPlusPlayer::textRenderingHint(const RecordView&, std::uint16_t flags) { m_state.textHint = flags & 0xFF; }

void EmfPlusPlayer::interpolationMode(const RecordView&, std::uint16_t flags)
{
    // Any interpolation mode other than nearest neighbour draws images smoothed.
    m_state.smoothImages = InterpolationMode(flags & 0xFF) != InterpolationMode::NearestNeighbor;
}

void EmfPlusPlayer::compositingMode(const RecordView&, std::uint16_t flags)
{
    // Only SourceCopy replaces pixels; every other mode leaves sourceCopy false.
    m_state.sourceCopy = CompositingMode(flags & 0xFF) == CompositingMode::SourceCopy;
}

void EmfPlusPlayer::saveState(std::uint32_t index)
{
    // Deeper than any writer goes; a file that keeps saving loses the oldest states.
    constexpr std::size_t maxDepth = 1024;
    if (m_saved.size() >= maxDepth)
        m_saved.erase(m_saved.begin());
    // The whole State is copied, clip and containers' transform included.
    m_saved.push_back({index, m_state});
}

void EmfPlusPlayer::restoreState(std::uint32_t index)
{
    // The latest state saved under the index; those saved after it go with it. An index
    // never saved changes nothing.
    for (std::size_t i = m_saved.size(); i-- > 0;) {
        // Searching from the top makes a duplicated index restore its latest entry. With indices
        // 1, 2, 1 saved, restoring 1 takes the third entry and leaves 1, 2 on the stack.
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
    saveState(r[StackIndex::value]);
    // The current world is folded into the containers' transform and restarted at identity, so
    // coordinates inside are relative to those outside. The current clip becomes the bound that
    // later clips cannot pass.
    m_state.container = m_state.world * m_state.container;
    m_state.world = QTransform();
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
    // World units and unknown unit values leave the destination as recorded.
    if (unit != Unit::World && std::uint32_t(unit) <= std::uint32_t(Unit::Millimeter)) {
        const double page = unitToPixels(m_state.pageUnit) * m_state.pageScale;
        const double pageY = unitToPixels(m_state.pageUnit, true) * m_state.pageScale;
        // For example, an inch destination on a millimetre page at scale 1 and 96 dpi gives kx =
        // 96 / 3.78 = 25.4.
        const double kx = unitToPixels(unit) / page, ky = unitToPixels(unit, true) / pageY;
        dest = QRectF(dest.x() * kx, dest.y() * ky, dest.width() * kx, dest.height() * ky);
    }
    QTransform inner;
    // Maps the source rectangle onto the destination: source (0,0,100,100) to dest (10,20,50,50)
    // gives sx = 0.5 and dx = 10. A zero-size source or an empty destination keeps the identity.
    if (source.width() != 0 && source.height() != 0 && dest.isValid()) {
        const double sx = dest.width() / source.width(), sy = dest.height() / source.height();
        inner = QTransform(sx, 0, 0, sy, dest.x() - source.x() * sx, dest.y() - source.y() * sy);
    }
    // The inner mapping acts first, then the outer world and containers.
    const QTransform container = usable(inner) ? inner * m_state.world * m_state.container
                                               : m_state.world * m_state.container;
    m_state.container = container;
    m_state.world = QTransform();
    m_state.containerClip = m_state.clip;
}

void EmfPlusPlayer::endContainer(const RecordView& r, std::uint16_t) { restoreState(r[StackIndex::value]); }

// --- Clipping -----------------------------------------------------------------------------

std::optional<QRegion> EmfPlusPlayer::pathRegion(const QPainterPath& world, const QTransform& toPixels) const
{
    // Too many elements yields no region, so combineClip keeps the existing clip.
    if (std::size_t(world.elementCount()) > RasterSurface::maxPathElements)
        return std::nullopt;
    return m_surface.pathRegion(toPixels.map(world), world.fillRule());
}

std::optional<QRegion> EmfPlusPlayer::nodeRegion(const PlusRegion& region, std::size_t index,
                                                 const QTransform& toPixels, int depth) const
{
    // A bad child index or a chain of nodes deeper than maxRegionDepth, cycles included, fails the
    // whole region.
    if (index >= region.nodes.size() || depth > maxRegionDepth)
        return std::nullopt;
    const auto& node = region.nodes[index];
    // Infinite means the device box, not an unbounded region.
    const QRegion everything(m_surface.deviceBox());
    switch (node.type) {
    case RegionNodeType::Empty: return QRegion();
    case RegionNodeType::Infinite: return everything;
    case RegionNodeType::Rect: {
        QPainterPath path;
        // Normalizing lets a rectangle with negative width or height still cover its area.
        path.addRect(node.rect.normalized());
        return pathRegion(path, toPixels);
    }
    case RegionNodeType::Path: return pathRegion(node.path, toPixels);
    default: break;
    }
    const auto left = nodeRegion(region, node.left, toPixels, depth + 1);
    // The right child is built only if the left one succeeded.
    const auto right = left ? nodeRegion(region, node.right, toPixels, depth + 1) : std::nullopt;
    if (!right)
        return std::nullopt;
    QRegion result;
    switch (node.type) {
    case RegionNodeType::And: result = left->intersected(*right); break;
    case RegionNodeType::Or: result = left->united(*right); break;
    case RegionNodeType::Xor: result = left->xored(*right); break;
    case RegionNodeType::Exclude: result = left->subtracted(*right); break;
    // Complement takes the left child out of the right one, the reverse of Exclude.
    case RegionNodeType::Complement: result = right->subtracted(*left); break;
    default: return std::nullopt;
    }
    // A result with too many rectangles fails rather than slow later clipping.
    if (result.rectCount() > m_surface.clipRectLimit())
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
    const QRegion everything(m_surface.deviceBox());
    // No clip counts as the whole device box, so excluding from no clip leaves the box minus the
    // region.
    const QRegion current = m_state.clip ? *m_state.clip : everything;
    QRegion result;
    switch (mode) {
    case CombineMode::Replace: result = *region; break;
    case CombineMode::Intersect: result = current.intersected(*region); break;
    case CombineMode::Union: result = current.united(*region); break;
    case CombineMode::Xor: result = current.xored(*region); break;
    case CombineMode::Exclude: result = current.subtracted(*region); break;
    case CombineMode::Complement: result = region->subtracted(current); break;
    default: return;
    }
    // Inside a container the clip never reaches past the container's.
    if (m_state.containerClip)
        result &= *m_state.containerClip;
    // An over-complex result keeps the previous clip.
    if (result.rectCount() > m_surface.clipRectLimit())
        return;
    m_state.clip = std::move(result);
}

// Resets to the container's clip, not to none, so a container's bound still holds.
void EmfPlusPlayer::resetClip(const RecordView&, std::uint16_t) { m_state.clip = m_state.containerClip; }

void EmfPlusPlayer::setClipRect(const RecordView& r, std::uint16_t flags)
{
    const QRectF rect = toRect(r[SetClipRect::rect]).normalized();
    QPainterPath path;
    path.addRect(rect);
    // The rectangle is in world units and goes through every transform stage before it is
    // rasterised.
    combineClip(pathRegion(path, worldToPixel()), CombineMode(combineModeOf(flags)));
}

void EmfPlusPlayer::setClipPath(const RecordView&, std::uint16_t flags)
{
    const auto* path = m_objects.get<PlusPath>(flags & ObjectIdMask);
    // Work is charged before the region is built; once the allowance is spent, clip-path records
    // change nothing.
    if (path && chargeObjectWork(path->path.elementCount()))
        combineClip(pathRegion(path->path, worldToPixel()), CombineMode(combineModeOf(flags)));
}

void EmfPlusPlayer::setClipRegion(const RecordView&, std::uint16_t flags)
{
    const auto* region = m_objects.get<PlusRegion>(flags & ObjectIdMask);
    // As with paths, a region is charged its work first and is skipped once the allowance runs
    // out.
    if (region && chargeObjectWork(region->work()))
        combineClip(regionOf(*region, worldToPixel()), CombineMode(combineModeOf(flags)));
}

void EmfPlusPlayer::offsetClip(const RecordView& r, std::uint16_t)
{
    const double dx = r[TwoFloats::x], dy = r[TwoFloats::y];
    // Without a clip there is nothing to move, and the drawing stays unclipped.
    if (!m_state.clip || !isFinite({dx, dy}))
        return;
    const QTransform t = worldToPixel();
    // The difference of two mapped points keeps only the linear part: with a world scale of 2, an
    // offset of (3,0) moves the clip 6 pixels.
    const QPointF shift = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
    const QRect box = m_surface.deviceBox();
    // A shift larger than the device box moves the clip off every drawable pixel.
    if (!isFinite({shift.x(), shift.y()}) || std::abs(shift.x()) > box.width() || std::abs(shift.y()) > box.height()) {
        m_state.clip = QRegion(); // moved out of everything that can be drawn
        return;
    }
    // The shift is rounded to whole pixels, and the moved clip is cut back to the device box.
    m_state.clip->translate(int(std::lround(shift.x())), int(std::lround(shift.y())));
    *m_state.clip &= QRegion(box);
}
