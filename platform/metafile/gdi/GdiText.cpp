#include "platform/metafile/gdi/GdiDevice.h"
#include "platform/metafile/gdi/GdiDeviceImpl.h"

#include "platform/metafile/gdi/GdiTextLayout.h"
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
#include <optional>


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

// What a text call measures of its font before it draws: ascent and descent, and the average
// character width when the record asks for a width. Finding a font's engine to measure it costs
// more than all else a call does when it draws nothing (no characters, or a size too small to
// see), and pictures set the same few fonts thousands of times, so the measures are remembered
// per font. A full cache starts over, since sizes come from the files.
struct FontMeasures {
    double ascent = 0, descent = 0;
    std::optional<double> averageWidth; // worked out the first time it is asked for
};

// What of a text call's font picks its engine: the other attributes it sets (underline, strike
// out) leave the measures alone. Cheaper to hash and compare than the font itself.
struct FontKey {
    QString family;
    int pixelSize;
    int weight;
    bool italic;
    QFont::HintingPreference hinting;
    QFont::StyleStrategy strategy;
    bool operator==(const FontKey&) const = default;
};

size_t qHash(const FontKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.pixelSize, key.weight, key.italic, int(key.hinting), int(key.strategy));
}

FontMeasures measure(const QFont& font, bool withAverageWidth)
{
    constexpr qsizetype cacheLimit = 1024;
    static std::mutex lock;
    static QHash<FontKey, FontMeasures> known;
    const FontKey key{font.family(),  font.pixelSize(),       font.weight(),
                      font.italic(),  font.hintingPreference(), font.styleStrategy()};
    std::lock_guard guard(lock);
    auto it = known.find(key);
    if (it == known.end()) {
        if (known.size() >= cacheLimit)
            known.clear();
        const QFontMetricsF metrics(font);
        it = known.insert(key, FontMeasures{metrics.ascent(), metrics.descent(), std::nullopt});
    }
    if (withAverageWidth && !it->averageWidth)
        it->averageWidth = averageCharWidth(QFontMetricsF(font));
    return *it;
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

// Whether the character leaves no pixel when drawn alone in a small aliased font. Symbol's stand-in
// has no dropout control, so its dot operator, a tenth of an em, vanishes at the sizes of body
// text, where the face it stands for keeps a pixel of it. Aliased glyphs sit on whole pixels, so
// one drawing tells for every place.
bool vanishes(const QFont& font, QChar c)
{
    constexpr qsizetype cacheLimit = 1024;
    static std::mutex lock;
    static QHash<QString, bool> known;
    const QString key = font.key() + QChar(u'|') + c;
    std::lock_guard guard(lock);
    if (auto it = known.constFind(key); it != known.constEnd())
        return *it;
    const int side = 4 * std::max(font.pixelSize(), 1) + 8;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(side / 4.0, side / 2.0), QString(c));
    painter.end();
    bool blank = true;
    for (int y = 0; y < side && blank; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        blank = std::all_of(row, row + side, [](QRgb p) { return p == 0xFFFFFFFF; });
    }
    if (known.size() >= cacheLimit)
        known.clear();
    known.insert(key, blank);
    return blank;
}

// The font a text call draws in, at the size the device context asks, in image pixels.
struct TextFont {
    QFont font;
    QFontMetricsF metrics;      // of font, in layout units
    double heightPixels = 0;    // the em or cell height asked for
    int renderSize = 1;         // the font's pixel size while drawing
    double sizeFactor = 1;      // image pixels per layout unit, before the stretch
    double stretch = 1;         // the requested average width over the font's own
    bool visible = true;        // false below half a pixel: nothing to see, the position still moves
    double ascent = 0;          // layout units, as the device context measures the font
    double descent = 0;
    bool hinted = false;        // drawn from hinted bi-level glyphs at a whole pixel size

    double localX() const { return stretch * sizeFactor; } // image pixels per layout unit along x
};

// The logical font in the family chosen for it, sized in image pixels (sx, sy per logical unit; a
// height of 0 takes defaultHeight). Nothing when the letters would be taller than largestHeight:
// they would show a sliver of one glyph at best, at the cost of flattening outlines millions of
// pixels long. A family of codes measures as fonts of codes do (see raster::codeFontMetrics).
std::optional<TextFont> textFont(const GdiFont& requested, const raster::FontChoice& choice, double sx, double sy,
                                 double defaultHeight, double largestHeight)
{
    const raster::CodeFontMetrics codeMetrics =
        choice.codesInFamily ? raster::codeFontMetrics(choice) : raster::CodeFontMetrics();
    QFont font(choice.family);
    font.setStyleStrategy(requested.quality == 4 || requested.quality == 5 ? QFont::PreferAntialias
                                                                           : QFont::NoAntialias);
    font.setWeight(QFont::Weight(std::clamp(requested.weight == 0 ? 400 : requested.weight, 1, 1000)));
    font.setItalic(requested.italic);
    font.setUnderline(requested.underline);
    font.setStrikeOut(requested.strikeOut);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);

    // Height: negative is the character (em) height, positive the cell height.
    double heightPixels = 0;
    bool cellHeight = true;
    if (requested.height == 0)
        heightPixels = defaultHeight;
    else {
        heightPixels = std::abs(double(requested.height)) * sy;
        cellHeight = requested.height > 0;
    }
    if (!std::isfinite(heightPixels) || heightPixels > largestHeight)
        return std::nullopt;
    font.setPixelSize(100);
    if (cellHeight) {
        double cell = 100 * (codeMetrics.ascent + codeMetrics.descent);
        if (!choice.codesInFamily) {
            const FontMeasures probe = measure(font, false);
            cell = probe.ascent + probe.descent;
        }
        if (cell > 0)
            heightPixels *= 100 / cell;
    }
    const bool visible = heightPixels >= 0.5;
    const int renderSize = int(std::clamp(std::round(heightPixels), 1.0, referenceLimit));
    font.setPixelSize(renderSize);
    // Small aliased glyphs drawn from bare outlines lose whole strokes (the bar of a 't' falls
    // between two rows of pixel centres), so they come from the font's hinted bi-level glyphs
    // at a whole pixel size, as the platform draws them. Larger text keeps its exact outlines.
    const bool hinted = requested.quality != 4 && requested.quality != 5 && renderSize <= hintedSizeLimit;
    if (hinted)
        font.setHintingPreference(QFont::PreferFullHinting);
    const double sizeFactor = hinted ? 1.0 : std::max(heightPixels, 1e-3) / renderSize;
    const QFontMetricsF metrics(font);
    const FontMeasures measures = choice.codesInFamily ? FontMeasures() : measure(font, requested.width != 0);

    double stretch = 1;
    if (requested.width != 0) {
        const double wanted = std::abs(double(requested.width)) * sx;
        const double natural =
            (choice.codesInFamily ? codeMetrics.averageWidth * renderSize : *measures.averageWidth) * sizeFactor;
        if (natural > 0 && std::isfinite(wanted))
            stretch = std::clamp(wanted / natural, 0.05, 20.0);
    }
    const double ascent = choice.codesInFamily ? codeMetrics.ascent * renderSize : measures.ascent;
    const double descent = choice.codesInFamily ? codeMetrics.descent * renderSize : measures.descent;
    return TextFont{font, metrics, heightPixels, renderSize, sizeFactor, stretch, visible, ascent, descent, hinted};
}

// Layout units of text placed at a logical origin to image pixels: turned by the escapement and
// the world transform's rotation, scaled by the font's size and stretch. Nothing when the
// origin maps to no finite pixel.
std::optional<QTransform> textToPixels(const QPointF& origin, const QTransform& logicalToPixels,
                                       const QTransform& page, const QTransform& world, bool mirrored,
                                       int escapementTenths, double localX, double sizeFactor)
{
    // The escapement turns counterclockwise on the device, except under a mapping whose x and
    // y scales have opposite signs (a y axis pointing up, say), where it turns the other way;
    // a mirrored layout turns it, and the world's rotation, the other way again.
    // In a wider type: the record's angle may be INT_MIN, whose negation overflows an int.
    const double turn = (page.determinant() < 0) != mirrored ? 1 : -1;
    const double escapement = turn * double(escapementTenths) / 10.0;
    const double worldAngle = (mirrored ? -1 : 1) * std::atan2(world.m12(), world.m11()) * 180 / std::numbers::pi;
    const QPointF anchor = logicalToPixels.map(origin);
    if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()))
        return std::nullopt;
    QTransform local;
    local.translate(std::clamp(anchor.x(), -4e6, 4e6), std::clamp(anchor.y(), -4e6, 4e6));
    local.rotate(escapement + worldAngle);
    local.scale(localX, sizeFactor);
    return local;
}

// One character of the text at i: a surrogate pair whole.
QString characterAt(const QString& text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() ? text.mid(i, 2) : QString(text[i]);
}

// Text laid out for drawing, in layout units.
struct TextRun {
    const QString& text;
    const QFont& font;
    const QFontMetricsF& metrics;
    const std::vector<double>& advances;
    gdi::TextOrigin origin;
    double totalWidth = 0;
    bool ownSpacing = false;
    int renderSize = 1;
    QColor color;
    double ascent = 0;          // layout units
    double descent = 0;
    bool keepsVanishing = false; // glyphs that would leave no pixel keep one (see vanishes())
    std::vector<double> narrowing; // per character, its width over its own; empty: all their own

    bool narrowed(qsizetype i) const { return !narrowing.empty() && narrowing[std::size_t(i)] < 1; }
    // Layout units of the character at i, drawn at x, to the run's layout units.
    QTransform glyphAt(qsizetype i, double x) const
    {
        return QTransform(narrowing[std::size_t(i)], 0, 0, 1, x, origin.baseline);
    }
};

// A symbol drawn in another font than its face's can be far wider than the room the record gives
// its code (a piece of a brace drawn as a whole brace): such glyphs are narrowed to that room.
// Per character of the text, its width over its natural one; empty when every glyph keeps its own.
std::vector<double> standInNarrowing(const QString& text, const raster::FontChoice& choice, std::size_t given,
                                     const std::vector<double>& advances, const QFontMetricsF& metrics)
{
    std::vector<double> narrowing;
    if (choice.mapping == SymbolFace::None || choice.codesInFamily)
        return narrowing;
    for (qsizetype i = 0; i < text.size() && std::size_t(i) < given; ++i) {
        if (text[i].isLowSurrogate() || text[i] == QChar(u' '))
            continue;
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
        const double natural = metrics.horizontalAdvance(characterAt(text, i));
        const double room = advances[std::size_t(i)] + (pair ? advances[std::size_t(i + 1)] : 0);
        if (room > 0 && natural > room) {
            narrowing.resize(std::size_t(text.size()), 1.0);
            narrowing[std::size_t(i)] = room / natural;
        }
    }
    return narrowing;
}

// The outlines of the text's glyphs, for a path being recorded.
QPainterPath textOutline(const TextRun& run)
{
    QPainterPath glyphs;
    double x = run.origin.x;
    for (qsizetype i = 0; i < run.text.size(); ++i) {
        if (run.text[i].isLowSurrogate()) {
            // the second half of the character before
        } else if (run.narrowed(i)) {
            QPainterPath glyph;
            glyph.addText(QPointF(0, 0), run.font, characterAt(run.text, i));
            glyphs.addPath(run.glyphAt(i, x).map(glyph));
        } else {
            glyphs.addText(QPointF(x, run.origin.baseline), run.font, characterAt(run.text, i));
        }
        x += run.advances[std::size_t(i)];
    }
    return glyphs;
}

// Each glyph costs at most the part of its em square, turned any way, inside the clip; text that
// would cover the clip more often than the budget allows (thousands of large glyphs drawn on one
// spot) is refused.
bool glyphsWithinBudget(const TextRun& run, const QTransform& local, double em, const QRectF& clipBox,
                        std::int64_t budget)
{
    if (!raster::GlyphWork::needsCounting(std::size_t(run.text.size()), clipBox, budget))
        return true;
    raster::GlyphWork work(clipBox, budget);
    double x = run.origin.x;
    for (qsizetype i = 0; i < run.text.size(); ++i) {
        if (run.text[i] != QChar(u' ') && !run.text[i].isLowSurrogate()) {
            const QPointF at = local.map(QPointF(x, run.origin.baseline));
            if (!work.add(QRectF(at.x() - em, at.y() - em, 2 * em, 2 * em)))
                return false;
        }
        x += run.advances[std::size_t(i)];
    }
    return true;
}

void paintGlyphs(QPainter& p, const TextRun& run)
{
    const QString& text = run.text;
    const double x0 = run.origin.x;
    const double baseline = run.origin.baseline;
    // A string drawn whole has glyphs too large for the glyph cache filled as one outline, which
    // the rasteriser sweeps a scanline at a time across all of them: several times slower than
    // one glyph at a time. Plain characters, kerning being off, sit at the sums of their own
    // advances, so such a string is drawn a character at a time instead, with the same pixels.
    const bool plainText =
        !run.font.underline() && !run.font.strikeOut() && text.size() > 1 &&
        std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar(u' ') || plainCharacter(c); });
    p.setFont(run.font);
    p.setPen(run.color);
    const bool largeGlyphs = run.renderSize * std::sqrt(std::abs(p.transform().determinant())) >= cachedGlyphLimit;
    if (!run.ownSpacing && !(largeGlyphs && plainText)) {
        p.drawText(QPointF(x0, baseline), text);
        return;
    }
    if (run.narrowing.empty() && drawGlyphRun(p, run.font, text, x0, baseline, run.advances))
        return;
    double x = x0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Spaces only matter for the underline and strike-out strokes.
        const bool blank = text[i] == QChar(u' ') && !run.font.underline() && !run.font.strikeOut();
        if (!text[i].isLowSurrogate() && !blank) {
            if (run.narrowed(i)) {
                const QTransform before = p.transform();
                p.setTransform(run.glyphAt(i, x) * before);
                p.drawText(QPointF(0, 0), characterAt(text, i));
                p.setTransform(before);
            } else {
                p.drawText(QPointF(x, baseline), characterAt(text, i));
            }
        }
        x += run.advances[std::size_t(i)];
    }
}

// Draws the glyphs with the painter's transform taking layout units to pixels.
void paintTextRun(QPainter& p, const TextRun& run)
{
    paintGlyphs(p, run);
    if (!run.keepsVanishing)
        return;
    double x = run.origin.x;
    for (qsizetype i = 0; i < run.text.size(); ++i) {
        const QChar c = run.text[i];
        if (c != QChar(u' ') && vanishes(run.font, c)) {
            const QPointF centre = run.metrics.boundingRect(c).center();
            const QPointF at = p.transform().map(QPointF(x + centre.x(), run.origin.baseline + centre.y()));
            const QTransform before = p.transform();
            p.resetTransform();
            p.fillRect(QRectF(std::floor(at.x()), std::floor(at.y()), 1, 1), run.color);
            p.setTransform(before);
        }
        x += run.advances[std::size_t(i)];
    }
}

// Under a clip of many rectangles the raster engine clips each glyph span by span, a hundred
// times slower than drawing it unclipped. Such text is drawn unclipped onto a transparent layer
// just large enough for it, which is then laid on through the clip (clip and image in pixels,
// the painter's transform local): glyphs are aliased, so the pixels are the same.
void paintThroughLayer(QPainter& painter, const TextRun& run, const QTransform& local, const QRegion& clip,
                       const QRect& imageRect)
{
    const double x0 = run.origin.x;
    const double baseline = run.origin.baseline;
    double left = std::min(x0, x0 + run.totalWidth), right = std::max(x0, x0 + run.totalWidth);
    if (run.ownSpacing) {
        double x = x0;
        for (double a : run.advances) {
            x += a;
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // A margin of an em on every side holds overhangs, accents and the underline.
    const double em = run.renderSize;
    const QRectF extent(QPointF(left - em, baseline - run.ascent - em),
                        QPointF(right + em, baseline + run.descent + em));
    const QRectF mapped = local.mapRect(extent);
    if (!mapped.isValid() || std::max(mapped.width(), mapped.height()) > 1e5) {
        paintTextRun(painter, run); // a layer this large would not pay
        return;
    }
    const QRect box = mapped.toAlignedRect() & clip.boundingRect() & imageRect;
    if (box.isEmpty())
        return;
    constexpr qint64 layerLimit = qint64(4) << 20; // pixels
    QImage layer;
    if (qint64(box.width()) * box.height() <= layerLimit)
        layer = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        paintTextRun(painter, run);
        return;
    }
    layer.fill(Qt::transparent);
    QPainter layerPainter(&layer);
    layerPainter.setRenderHints(painter.renderHints());
    layerPainter.setTransform(local * QTransform::fromTranslate(-box.left(), -box.top()));
    paintTextRun(layerPainter, run);
    layerPainter.end();
    painter.resetTransform();
    painter.drawImage(box.topLeft(), layer);
}
} // namespace

void GdiDeviceImpl::drawText(const QPointF& reference, std::uint32_t options, const QRectF& rect,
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

    const double sx = xScale();
    const double sy = yScale();
    if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return;
    const auto sized = textFont(s.font, choice, sx, sy, 16 * std::abs(surface.deviceToPixel().m22()),
                                std::max(box.width(), box.height()));
    if (!sized)
        return;
    const TextFont& f = *sized;
    const double localX = f.localX();

    const TextAdvances spaced =
        textAdvances(text, {dx, sx, localX, s.charExtra, s.breakExtra, s.breakCount, s.breakRemainderUsed},
                     [&](const QString& character) { return f.metrics.horizontalAdvance(character); });
    s.breakRemainderUsed += spaced.remainderGiven;
    double totalWidth = 0;
    if (spaced.ownSpacing)
        for (double a : spaced.advances)
            totalWidth += a;
    else
        totalWidth = f.metrics.horizontalAdvance(text);
    // Under a mirrored layout the glyphs are not mirrored but their box is: the text runs from
    // its reference point the other way, as if aligned on its other side.
    std::uint32_t drawnAlign = s.textAlign;
    if (mirrored() && (s.textAlign & TaHorizontalMask) != TaCenter)
        drawnAlign ^= TaRight;
    const std::vector<double> narrowing = standInNarrowing(text, choice, dx.size(), spaced.advances, f.metrics);
    const TextRun run{text,
                      f.font,
                      f.metrics,
                      spaced.advances,
                      alignedTextOrigin(drawnAlign, totalWidth, f.ascent, f.descent),
                      totalWidth,
                      spaced.ownSpacing,
                      f.renderSize,
                      color(s.textColor),
                      f.ascent,
                      f.descent,
                      f.hinted && choice.codesInFamily,
                      narrowing};

    const auto placed =
        textToPixels(origin, full(), page(), s.world, mirrored(), s.font.escapement, localX, f.sizeFactor);
    if (!placed)
        return;
    const QTransform& local = *placed;
    if (updateCp)
        s.current = currentPositionAfter(origin, s.textAlign, totalWidth * localX / sx, s.font.escapement);

    // Glyph indices belong to the recording font, which we do not have; drawing them through
    // another font would show wrong characters, so only the rectangle and position count.
    // FIXME: map glyph indices when the named font itself is installed.
    const bool glyphIndices = (options & EtoGlyphIndex) != 0;
    if (pathOpen) {
        if (!glyphIndices)
            addToPath(local.map(textOutline(run)));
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
    if (!f.visible || text.isEmpty() || glyphIndices)
        return;
    if (!glyphsWithinBudget(run, local, f.heightPixels * std::max(f.stretch, 1.0), painter.clipBoundingRect(),
                            surface.callBudget())) {
        surface.countRefusal();
        return;
    }

    const QRegion clip = painter.clipRegion(); // in image pixels while no transform is set
    painter.setTransform(local);
    if (s.bkMode == Opaque) {
        const double x0 = run.origin.x;
        painter.fillRect(QRectF(std::min(x0, x0 + totalWidth), run.origin.baseline - f.ascent, std::abs(totalWidth),
                                f.ascent + f.descent),
                         color(s.bkColor));
    }
    if (clip.rectCount() > 1)
        paintThroughLayer(painter, run, local, clip, image.rect());
    else
        paintTextRun(painter, run);
    painter.resetTransform();
}
