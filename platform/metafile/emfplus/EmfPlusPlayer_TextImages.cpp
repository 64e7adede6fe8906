#include "platform/metafile/emfplus/EmfPlusPlayer.h"

#include "platform/metafile/emfplus/EmfPlusPlayerImpl.h"
#include "platform/metafile/raster/RasterSurface.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

using namespace emfplus;

// --- Text and images ----------------------------------------------------------------------

void EmfPlusPlayer::paintInWorld(bool text, const std::function<void(QPainter&, const QTransform&)>& paint)
{
    const QTransform toPixels = worldToPixel();
    if (!usable(toPixels))
        return;
    const QRegion* clip = m_state.clip ? &*m_state.clip : nullptr;
    // Text hints 1 and 2 ask for glyphs of whole pixels, the others for smooth ones.
    const bool smoothText = m_state.textHint != 1 && m_state.textHint != 2;
    m_surface.paintPrepared(toPixels, clip, [&](QPainter& painter) {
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
    if (brush.style() != Qt::SolidPattern && brush.style() != Qt::NoBrush)
        brush.setTransform(brush.transform() * toPixels.inverted());
    return brush;
}
} // namespace

void EmfPlusPlayer::drawString(const RecordView& r, std::uint16_t flags)
{
    const auto* font = m_objects.get<PlusFont>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[DrawString::brush]);
    if (!font || !brush.valid())
        return;
    const auto chars = r.array<wire::U16>(DrawString::text, r[DrawString::length]);
    if (!chars)
        return;
    std::u16string text;
    text.reserve(std::min<std::size_t>(chars->size(), maxPlusTextLength));
    for (const auto c : *chars) {
        if (text.size() >= maxPlusTextLength)
            break;
        text.push_back(char16_t(c));
    }
    const PlusStringFormat* format = m_objects.get<PlusStringFormat>(r[DrawString::format]);
    const QRectF layout = toRect(r[DrawString::layout]);
    const double em = toWorld(font->emSize, Unit(std::min<std::uint32_t>(font->sizeUnit, 6)));
    if (!std::isfinite(em) || em <= 0)
        return;
    paintInWorld(true, [&](QPainter& painter, const QTransform& toPixels) {
        drawPlusString(painter, *font, em, format, text, layout, inWorld(qBrush(brush, toPixels), toPixels),
                       m_surface.callBudget());
    });
}

void EmfPlusPlayer::drawDriverString(const RecordView& r, std::uint16_t flags)
{
    using L = DrawDriverString;
    const auto* font = m_objects.get<PlusFont>(flags & ObjectIdMask);
    const auto brush = brushOf(r, flags, r[L::brush]);
    const auto count = r[L::glyphCount];
    if (!font || !brush.valid() || count > maxPlusTextLength)
        return;
    const auto glyphs = r.array<wire::U16>(L::glyphs, count);
    if (!glyphs)
        return;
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
                             inWorld(qBrush(brush, toPixels), toPixels), m_surface.callBudget());
    });
}

namespace {
// Records give a metafile's source rectangle in the metafile's own units, which for a
// placeable metafile are those of its bounding box; the image's space is pixels of its size.
QRectF imageSource(const PlusImage& image, const QRectF& source)
{
    const auto& bytes = image.metafile;
    constexpr std::uint32_t placeableKey = 0x9AC6CDD7;
    if (image.kind != PlusImage::Kind::Metafile || bytes.size() < 22 || wire::u32At(bytes.data()) != placeableKey)
        return source;
    const int left = wire::i16At(bytes.data() + 6), top = wire::i16At(bytes.data() + 8);
    const int width = wire::i16At(bytes.data() + 10) - left, height = wire::i16At(bytes.data() + 12) - top;
    if (width <= 0 || height <= 0)
        return source;
    const double sx = image.bounds.width() / width, sy = image.bounds.height() / height;
    return QRectF(image.bounds.left() + (source.x() - left) * sx, image.bounds.top() + (source.y() - top) * sy,
                  source.width() * sx, source.height() * sy);
}
} // namespace

void EmfPlusPlayer::image(std::uint16_t flags, const QRectF& given, std::span<const QPointF, 3> dest)
{
    const auto* picture = m_objects.get<PlusImage>(flags & ObjectIdMask);
    if (!picture || !given.isValid())
        return;
    const QRectF source = imageSource(*picture, given);
    if (!chargeImagePixels(dest) || !chargeObjectWork(std::int64_t(picture->metafile.size() / 8)))
        return;
    paintInWorld(false, [&](QPainter& painter, const QTransform&) {
        drawPlusImage(painter, *picture, source, dest, m_state.smoothImages, m_surface.callBudget(), m_playNested);
    });
}

void EmfPlusPlayer::drawImage(const RecordView& r, std::uint16_t flags)
{
    const auto rects = rectsAt(r, DrawImage::rect, 1, flags & FlagCompressed);
    if (!rects)
        return;
    const QRectF dest = rects->front();
    const std::array<QPointF, 3> corners = {dest.topLeft(), dest.topRight(), dest.bottomLeft()};
    image(flags, toRect(r[DrawImage::sourceRect]), corners);
}

void EmfPlusPlayer::drawImagePoints(const RecordView& r, std::uint16_t flags)
{
    if (r[DrawImagePoints::count] != 3)
        return;
    const auto points = pointsAt(r, DrawImagePoints::points, 3, flags);
    if (!points)
        return;
    const std::array<QPointF, 3> corners = {(*points)[0], (*points)[1], (*points)[2]};
    image(flags, toRect(r[DrawImagePoints::sourceRect]), corners);
}
