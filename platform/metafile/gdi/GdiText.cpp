#include "platform/metafile/gdi/GdiDeviceImpl.h"

#include "platform/metafile/raster/FontChoice.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>


namespace {
constexpr double referenceLimit = 256;   // glyphs are rasterised at most this large, then scaled
constexpr int hintedSizeLimit = 13;      // pixels; aliased glyphs up to this size are hinted

// The average character width a font's requested width refers to: the advances of the lower
// case letters and the space weighted by their frequency in English text. Newer fonts record an
// average over all their glyphs instead, which for the metric-compatible substitutes is a third
// wider and would squeeze every stretched font.
double averageCharWidth(const QFontMetricsF& metrics)
{
    static constexpr int weights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                        56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2, 166};
    double sum = 0;
    for (int i = 0; i < 26; ++i)
        sum += weights[i] * metrics.horizontalAdvance(QChar(char16_t(u'a' + i)));
    sum += weights[26] * metrics.horizontalAdvance(QChar(u' '));
    return sum / 1000;
}

constexpr double cachedGlyphLimit = 60; // pixels; the raster engine caches glyphs up to 64

// Characters whose glyph is the font's own glyph for them, drawn alone: no shaping joins,
// reorders or decomposes them, and none is invisible by rule.
bool plainCharacter(QChar c)
{
    const char16_t u = c.unicode();
    const bool plainScript = u < 0x0590 || (u >= 0x1E00 && u < 0x2C00) || (u >= 0x3000 && u < 0xA000) ||
                             (u >= 0xAC00 && u < 0xD7A4) || (u >= 0xFF00 && u < 0xFFF0);
    if (!plainScript)
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

// Text with its own advances, its glyphs small enough for the raster engine's glyph cache,
// drawn as one run of the font's glyphs rather than one text layout per character: the same
// pixels, several times faster. Positions are rounded to the 1/64 pixel a layout rounds them
// to. Returns false, drawing nothing, when the text needs the per-character way: decorations,
// characters that need shaping or a fallback font, or glyphs the engine draws as outlines.
bool drawGlyphRun(QPainter& painter, const QFont& font, const QString& text, double x0, double baseline,
                  const std::vector<double>& advances)
{
    const double scale = std::sqrt(std::abs(painter.transform().determinant()));
    if (font.underline() || font.strikeOut() || !(font.pixelSize() * scale < cachedGlyphLimit))
        return false;
    for (const QChar c : text)
        if (c != QChar(u' ') && !plainCharacter(c))
            return false;
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid())
        return false;
    const QList<quint32> indexes = raw.glyphIndexesForString(text);
    if (indexes.size() != text.size())
        return false;
    QList<quint32> glyphs;
    QList<QPointF> positions;
    glyphs.reserve(text.size());
    positions.reserve(text.size());
    const double y = std::round(baseline * 64) / 64;
    double x = x0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QChar(u' ')) {
            if (indexes[i] == 0)
                return false; // not in this font: a layout would take it from another
            glyphs.append(indexes[i]);
            positions.append(QPointF(std::round(x * 64) / 64, y));
        }
        x += advances[std::size_t(i)];
    }
    if (glyphs.isEmpty())
        return true;
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(0, 0), run);
    return true;
}
} // namespace

void GdiDevice::Impl::drawText(const QPointF& reference, std::uint32_t options, const QRectF& rect,
                               const QString& rawText, std::span<const double> givenDx)
{
    using namespace gdi;
    using namespace raster;
    const bool updateCp = (s.textAlign & TaUpdateCp) != 0;
    const QPointF origin = updateCp ? s.current : reference;
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return;
    const bool rectUsable = (options & (EtoOpaque | EtoClipped)) && std::isfinite(rect.x()) &&
                            std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
                            std::isfinite(rect.height());

    const FontChoice choice = chooseFont(s.font);
    std::vector<double> symbolDx;
    const QString text = choice.mapping == SymbolFace::None
                             ? rawText.left(qsizetype(GdiDevice::maxTextLength))
                             : mapSymbolText(rawText.left(qsizetype(GdiDevice::maxTextLength)), choice,
                                             givenDx, symbolDx);
    const std::span<const double> dx = choice.mapping == SymbolFace::None ? givenDx : symbolDx;

    const QTransform t = full();
    const double sx = xScale();
    const double sy = yScale();
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return;

    QFont font(choice.family);
    font.setStyleStrategy(s.font.quality == 4 || s.font.quality == 5 ? QFont::PreferAntialias
                                                                     : QFont::NoAntialias);
    font.setWeight(QFont::Weight(std::clamp(s.font.weight == 0 ? 400 : s.font.weight, 1, 1000)));
    font.setItalic(s.font.italic);
    font.setUnderline(s.font.underline);
    font.setStrikeOut(s.font.strikeOut);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);

    // Height: negative is the character (em) height, positive the cell height.
    double heightPixels = 0;
    bool cellHeight = true;
    if (s.font.height == 0)
        heightPixels = 16 * std::abs(surface.deviceToPixel().m22());
    else {
        heightPixels = std::abs(double(s.font.height)) * sy;
        cellHeight = s.font.height > 0;
    }
    // Letters taller than the device box would show a sliver of one glyph at best, at the cost
    // of flattening outlines millions of pixels long.
    if (!std::isfinite(heightPixels) || heightPixels > std::max(box.width(), box.height()))
        return;
    font.setPixelSize(100);
    if (cellHeight) {
        const QFontMetricsF probe(font);
        const double cell = probe.ascent() + probe.descent();
        if (cell > 0)
            heightPixels *= 100 / cell;
    }
    // Sizes below a pixel draw nothing visible; still move the current position.
    const bool visible = heightPixels >= 0.5;
    const int renderSize = int(std::clamp(std::round(heightPixels), 1.0, referenceLimit));
    font.setPixelSize(renderSize);
    // Small aliased glyphs drawn from bare outlines lose whole strokes (the bar of a 't' falls
    // between two rows of pixel centres), so they come from the font's hinted bi-level glyphs
    // at a whole pixel size, as the platform draws them. Larger text keeps its exact outlines.
    const bool hinted = s.font.quality != 4 && s.font.quality != 5 && renderSize <= hintedSizeLimit;
    if (hinted)
        font.setHintingPreference(QFont::PreferFullHinting);
    const double sizeFactor = hinted ? 1.0 : std::max(heightPixels, 1e-3) / renderSize;
    const QFontMetricsF metrics(font);

    double stretch = 1;
    if (s.font.width != 0) {
        const double wanted = std::abs(double(s.font.width)) * sx;
        const double natural = averageCharWidth(metrics) * sizeFactor;
        if (natural > 0 && std::isfinite(wanted))
            stretch = std::clamp(wanted / natural, 0.05, 20.0);
    }
    const double localX = stretch * sizeFactor;   // device pixels per local unit along x

    // Advances in local units.
    std::vector<double> advances(std::size_t(text.size()), 0.0);
    // Justification widens the spaces of text placed by the font's own advances, by whole
    // pixels: the extra split evenly, the first spaces taking what does not divide, counted
    // from the first call after the justification was set.
    const bool justified = dx.empty() && s.breakCount > 0 && s.breakExtra != 0;
    const long long extraPixels = justified ? std::llround(std::clamp(s.breakExtra * sx, -1e7, 1e7)) : 0;
    const long long perBreak = justified ? extraPixels / s.breakCount : 0;
    const long long remainder = justified ? extraPixels % s.breakCount : 0;
    const long long remainderLeft = std::max(0LL, std::abs(remainder) - s.breakRemainderUsed);
    long long breaks = 0;
    const bool ownSpacing = !dx.empty() || s.charExtra != 0 || justified;
    for (qsizetype i = 0; i < text.size(); ++i) {
        double a = 0;
        if (std::size_t(i) < dx.size() && std::isfinite(dx[std::size_t(i)]))
            a = dx[std::size_t(i)] * sx / localX;
        else if (!text[i].isLowSurrogate())
            a = metrics.horizontalAdvance(text[i].isHighSurrogate() && i + 1 < text.size()
                                              ? text.mid(i, 2)
                                              : QString(text[i]));
        if (!text[i].isLowSurrogate())
            a += s.charExtra * sx / localX;
        if (justified && text[i] == u' ') {
            a += double(perBreak + (breaks < remainderLeft ? (remainder < 0 ? -1 : 1) : 0)) / localX;
            ++breaks;
        }
        advances[std::size_t(i)] = std::clamp(a, -1e7, 1e7);
    }
    s.breakRemainderUsed += std::min(breaks, remainderLeft);
    double totalWidth = 0;
    if (ownSpacing)
        for (double a : advances)
            totalWidth += a;
    else
        totalWidth = metrics.horizontalAdvance(text);

    double x0 = 0;
    switch (s.textAlign & TaHorizontalMask) {
    case TaRight: x0 = -totalWidth; break;
    case TaCenter: x0 = -totalWidth / 2; break;
    default: break;
    }
    double baseline = 0;
    switch (s.textAlign & TaVerticalMask) {
    case TaBaseline: baseline = 0; break;
    case TaBottom: baseline = -metrics.descent(); break;
    default: baseline = metrics.ascent(); break;
    }

    // The escapement turns counterclockwise on the device, except under a mapping whose x and
    // y scales have opposite signs (a y axis pointing up, say), where it turns the other way.
    // In a wider type: the record's angle may be INT_MIN, whose negation overflows an int.
    const double turn = page().determinant() < 0 ? 1 : -1;
    const double escapement = turn * double(s.font.escapement) / 10.0;
    const double worldAngle = std::atan2(s.world.m12(), s.world.m11()) * 180 / std::numbers::pi;
    const QPointF anchor = t.map(origin);
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return;
    QTransform local;
    local.translate(std::clamp(anchor.x(), -4e6, 4e6), std::clamp(anchor.y(), -4e6, 4e6));
    local.rotate(escapement + worldAngle);
    local.scale(localX, sizeFactor);

    if (updateCp) {
        const double logical = totalWidth * localX / sx;
        const double direction = (s.textAlign & TaHorizontalMask) == TaRight  ? -1
                                 : (s.textAlign & TaHorizontalMask) == TaCenter ? 0
                                                                               : 1;
        const double radians = double(s.font.escapement) / 10.0 * std::numbers::pi / 180;
        s.current = origin + QPointF(direction * logical * std::cos(radians),
                                     -direction * logical * std::sin(radians));
    }

    // Glyph indices belong to the recording font, which we do not have; drawing them through
    // another font would show wrong characters, so only the rectangle and position count.
    // FIXME: map glyph indices when the named font itself is installed.
    const bool glyphIndices = (options & EtoGlyphIndex) != 0;
    if (pathOpen) {
        if (glyphIndices)
            return;
        QPainterPath glyphs;
        double x = x0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (!text[i].isLowSurrogate())
                glyphs.addText(QPointF(x, baseline), font,
                               text[i].isHighSurrogate() && i + 1 < text.size() ? text.mid(i, 2)
                                                                                 : QString(text[i]));
            x += advances[std::size_t(i)];
        }
        addToPath(local.map(glyphs));
        return;
    }
    if (!beginDraw(true))
        return;

    if (rectUsable && (options & EtoOpaque))
        painter.fillRect(logicalRectRegion(rect).boundingRect(), color(s.bkColor));
    if (rectUsable && (options & EtoClipped)) {
        painter.setClipRegion(logicalRectRegion(rect), Qt::IntersectClip);
        clipDirty = true;
    }
    if (!visible || text.isEmpty() || glyphIndices)
        return;
    // Each glyph costs at most the part of its em square, turned any way, inside the clip; text
    // that would cover the clip more often than the budget allows (thousands of large glyphs
    // drawn on one spot) is refused.
    if (const QRectF clipBox = painter.clipBoundingRect();
        GlyphWork::needsCounting(std::size_t(text.size()), clipBox, surface.callBudget())) {
        const double em = heightPixels * std::max(stretch, 1.0);
        GlyphWork work(clipBox, surface.callBudget());
        double x = x0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QChar(u' ') && !text[i].isLowSurrogate()) {
                const QPointF at = local.map(QPointF(x, baseline));
                if (!work.add(QRectF(at.x() - em, at.y() - em, 2 * em, 2 * em))) {
                    surface.countRefusal();
                    return;
                }
            }
            x += advances[std::size_t(i)];
        }
    }

    const QRegion clip = painter.clipRegion(); // in image pixels while no transform is set
    painter.setTransform(local);
    if (s.bkMode == Opaque) {
        painter.fillRect(QRectF(std::min(x0, x0 + totalWidth), baseline - metrics.ascent(),
                                std::abs(totalWidth), metrics.ascent() + metrics.descent()),
                         color(s.bkColor));
    }
    // A string drawn whole has glyphs too large for the glyph cache filled as one outline, which
    // the rasteriser sweeps a scanline at a time across all of them: several times slower than
    // one glyph at a time. Plain characters, kerning being off, sit at the sums of their own
    // advances, so such a string is drawn a character at a time instead, with the same pixels.
    const bool plainText =
        !s.font.underline && !s.font.strikeOut && text.size() > 1 &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar(u' ') || plainCharacter(c); });
    const auto paintGlyphs = [&](QPainter& p) {
        p.setFont(font);
        p.setPen(color(s.textColor));
        const bool largeGlyphs = renderSize * std::sqrt(std::abs(p.transform().determinant())) >= cachedGlyphLimit;
        if (!ownSpacing && !(largeGlyphs && plainText)) {
            p.drawText(QPointF(x0, baseline), text);
            return;
        }
        if (drawGlyphRun(p, font, text, x0, baseline, advances))
            return;
        double x = x0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Spaces only matter for the underline and strike-out strokes.
            const bool blank = text[i] == QChar(u' ') && !s.font.underline && !s.font.strikeOut;
            if (!text[i].isLowSurrogate() && !blank)
                p.drawText(QPointF(x, baseline), text[i].isHighSurrogate() && i + 1 < text.size()
                                                     ? text.mid(i, 2)
                                                     : QString(text[i]));
            x += advances[std::size_t(i)];
        }
    };

    // Under a clip of many rectangles the raster engine clips each glyph span by span, a
    // hundred times slower than drawing it unclipped. Such text is drawn unclipped onto a
    // transparent layer just large enough for it, which is then laid on through the clip:
    // glyphs are aliased, so the pixels are the same.
    if (clip.rectCount() > 1) {
        double left = std::min(x0, x0 + totalWidth), right = std::max(x0, x0 + totalWidth);
        if (ownSpacing) {
            double x = x0;
            for (double a : advances) {
                x += a;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A margin of an em on every side holds overhangs, accents and the underline.
        const double em = renderSize;
        const QRectF extent(QPointF(left - em, baseline - metrics.ascent() - em),
                            QPointF(right + em, baseline + metrics.descent() + em));
        const QRectF mapped = local.mapRect(extent);
        if (!mapped.isValid() || std::max(mapped.width(), mapped.height()) > 1e5) {
            paintGlyphs(painter); // a layer this large would not pay
        } else {
            const QRect box = mapped.toAlignedRect() & clip.boundingRect() & image.rect();
            if (box.isEmpty()) {
                painter.resetTransform();
                return;
            }
            constexpr qint64 layerLimit = qint64(4) << 20; // pixels
            QImage layer;
            if (qint64(box.width()) * box.height() <= layerLimit)
                layer = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
            if (layer.isNull()) {
                paintGlyphs(painter);
            } else {
                layer.fill(Qt::transparent);
                QPainter layerPainter(&layer);
                layerPainter.setRenderHints(painter.renderHints());
                layerPainter.setTransform(local * QTransform::fromTranslate(-box.left(), -box.top()));
                paintGlyphs(layerPainter);
                layerPainter.end();
                painter.resetTransform();
                painter.drawImage(box.topLeft(), layer);
            }
        }
    } else {
        paintGlyphs(painter);
    }
    painter.resetTransform();
}
