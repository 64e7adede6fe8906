#include "platform/metafile/raster/CoverageFill.h"


#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// A piece of the outline inside the columns drawn, top to bottom; winding is +1 where the
// outline runs down, -1 where it runs up.
struct Edge {
    double x0, y0, x1, y1;
    double dxdy; // change of x per row
    float winding;
};

// Rows summed at a time: the cells of one band stay small whatever the shape's height.
constexpr int bandRows = 32;

// x * a / 255 for the four channels of a pixel at once, rounded to nearest.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0x00FF00FFu) * a + 0x00800080u;
    t = ((t + ((t >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    std::uint32_t u = ((x >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    u = (u + ((u >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return u | t;
}

#if defined(__SSE2__)
// a * b / 255 for eight 16-bit lanes, rounded as byteMul() rounds.
inline __m128i mulDiv255(__m128i a, __m128i b)
{
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(0x80));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// line[i] = source + line[i] * keep / 255 for n pixels, with the same rounding as byteMul().
void blendLine(std::uint32_t* line, int n, std::uint32_t source, std::uint32_t keep, std::uint32_t opaque)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(short(keep));
    const __m128i add = _mm_set1_epi32(int(source));
    const __m128i set = _mm_set1_epi32(int(opaque));
    for (; x + 4 <= n; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i kept = _mm_packus_epi16(mulDiv255(_mm_unpacklo_epi8(pixels, zero), factor),
                                              mulDiv255(_mm_unpackhi_epi8(pixels, zero), factor));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_or_si128(_mm_add_epi8(kept, add), set));
    }
#endif
    for (; x < n; ++x)
        line[x] = (source + byteMul(line[x], keep)) | opaque;
}

// n pixels set to one value: aligned stores, four at a time, twice as fast on long runs (a
// page's background) as the plain loop. Runs longer than a core's first-level cache go past
// the caches: a large page's background would only push out what the drawing still uses.
constexpr int streamedRun = 8192;

void fillLine(std::uint32_t* line, int n, std::uint32_t value)
{
#if defined(__SSE2__)
    while (n > 0 && (reinterpret_cast<std::uintptr_t>(line) & 15)) {
        *line++ = value;
        --n;
    }
    const __m128i v = _mm_set1_epi32(int(value));
    if (n >= streamedRun) {
        for (; n >= 16; n -= 16, line += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(line), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(line + 4), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(line + 8), v);
            _mm_stream_si128(reinterpret_cast<__m128i*>(line + 12), v);
        }
        _mm_sfence();
    }
    for (; n >= 16; n -= 16, line += 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(line), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(line + 4), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(line + 8), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(line + 12), v);
    }
#endif
    for (; n > 0; --n)
        *line++ = value;
}

#if defined(__SSE2__)
// Four premultiplied pixels laid over four others: source + pixels * (255 - source alpha) / 255.
inline __m128i overFour(__m128i source, __m128i pixels)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16(255);
    const auto keep = [all](__m128i v) {
        return _mm_sub_epi16(all, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 3, 3)),
                                                      _MM_SHUFFLE(3, 3, 3, 3)));
    };
    const __m128i sourceLow = _mm_unpacklo_epi8(source, zero), sourceHigh = _mm_unpackhi_epi8(source, zero);
    const __m128i keptLow = mulDiv255(_mm_unpacklo_epi8(pixels, zero), keep(sourceLow));
    const __m128i keptHigh = mulDiv255(_mm_unpackhi_epi8(pixels, zero), keep(sourceHigh));
    return _mm_packus_epi16(_mm_add_epi16(keptLow, sourceLow), _mm_add_epi16(keptHigh, sourceHigh));
}
#endif

class Blender {
public:
    Blender(QImage& image, QRgb color, bool sourceOver)
        : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_color(color), m_sourceOver(sourceOver),
          m_opaque(image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u)
    {
    }

    // Pixels [from, to) of row y at coverage alpha (1..255).
    void span(int y, int from, int to, std::uint32_t alpha) const
    {
        auto* line = reinterpret_cast<std::uint32_t*>(m_bits + qsizetype(y) * m_stride);
        if (alpha == 255 && (qAlpha(m_color) == 255 || !m_sourceOver)) {
            fillLine(line + from, to - from, m_color | m_opaque);
            return;
        }
        const std::uint32_t source = byteMul(m_color, alpha);
        const std::uint32_t keep = m_sourceOver ? 255 - qAlpha(source) : 255 - alpha;
        blendLine(line + from, to - from, source, keep, m_opaque);
    }

private:
    uchar* m_bits;
    qsizetype m_stride;
    std::uint32_t m_color;
    bool m_sourceOver;
    std::uint32_t m_opaque;
};

// The outline's segments cut at the columns [left, right): what lies right of them is dropped,
// as it covers no cell inside; what lies left of them is pressed onto the left border, where
// it still covers every cell to its right.
void addSegment(std::vector<Edge>& edges, QPointF a, QPointF b, double left, double right, double top, double bottom)
{
    if (a.y() == b.y())
        return;
    if (std::max(a.y(), b.y()) <= top || std::min(a.y(), b.y()) >= bottom)
        return;
    if (a.x() >= right && b.x() >= right)
        return;
    double cuts[4] = {0, 1, 1, 1};
    int count = 1;
    const double dx = b.x() - a.x();
    if (dx != 0) {
        for (const double at : {left, right}) {
            const double t = (at - a.x()) / dx;
            if (t > 0 && t < 1)
                cuts[count++] = t;
        }
    }
    // The cuts inside (0, 1), at most two, in order between 0 and 1.
    if (count == 3 && cuts[1] > cuts[2])
        std::swap(cuts[1], cuts[2]);
    cuts[count++] = 1;
    const float winding = b.y() > a.y() ? 1.0f : -1.0f;
    for (int i = 0; i + 1 < count; ++i) {
        const double t0 = cuts[i], t1 = cuts[i + 1];
        if (!(t1 > t0))
            continue;
        QPointF p(a.x() + dx * t0, a.y() + (b.y() - a.y()) * t0);
        QPointF q(a.x() + dx * t1, a.y() + (b.y() - a.y()) * t1);
        if (i + 2 == count)
            q = b;
        const double middle = (p.x() + q.x()) / 2;
        if (middle >= right)
            continue;
        if (middle <= left) {
            p.setX(left);
            q.setX(left);
        }
        p.setX(std::clamp(p.x(), left, right));
        q.setX(std::clamp(q.x(), left, right));
        if (p.y() == q.y())
            continue;
        if (p.y() > q.y())
            std::swap(p, q);
        edges.push_back({p.x() - left, p.y(), q.x() - left, q.y(), (q.x() - p.x()) / (q.y() - p.y()), winding});
    }
}

// Calls segment(a, b) for the straight pieces of the path's figures, each figure closed, its
// curves cut into pieces that stray from them by no more than a fiftieth of a pixel. False
// when a coordinate is not finite.
template <typename Segment>
bool flatten(const QPainterPath& path, Segment&& segment)
{
    constexpr double tolerance = 0.02;
    constexpr int maxPieces = 4096;
    const int count = path.elementCount();
    QPointF start, current;
    bool open = false;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        const QPointF p(e.x, e.y);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
        if (e.type == QPainterPath::MoveToElement) {
            if (open)
                segment(current, start);
            start = current = p;
            open = true;
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < count) {
            const QPointF c1 = p, c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            if (!std::isfinite(c2.x()) || !std::isfinite(c2.y()) || !std::isfinite(end.x()) || !std::isfinite(end.y()))
                return false;
            i += 2;
            // A cubic's chords stray from it by at most 3/4 of its largest second difference
            // over the square of their number.
            const QPointF d1 = current - 2 * c1 + c2, d2 = c1 - 2 * c2 + end;
            const double dd = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
            const int pieces = std::clamp(int(std::ceil(std::sqrt(0.75 * dd / tolerance))), 1, maxPieces);
            QPointF from = current;
            for (int k = 1; k <= pieces; ++k) {
                const double t = double(k) / pieces, u = 1 - t;
                const QPointF to = k == pieces ? end
                                               : u * u * u * current + 3 * u * u * t * c1 + 3 * u * t * t * c2 +
                                                     t * t * t * end;
                segment(from, to);
                from = to;
            }
            current = end;
        } else {
            if (!open) {
                start = current;
                open = true;
            }
            segment(current, p);
            current = p;
        }
    }
    if (open)
        segment(current, start);
    return true;
}

// The rows' cells: each cell holds the change of coverage from the cell before it, and a bit
// per cell marks the cells some edge touched.
class Cells {
public:
    // Rows of `width` cells. Every sweep leaves the cells it walked clear, so the storage is
    // kept, clear, for the next shape the thread fills.
    void reset(int width)
    {
        m_width = width;
        m_words = (width + 1 + 63) / 64;
        const std::size_t area = std::size_t(width + 1) * bandRows;
        if (m_area.size() < area)
            m_area.assign(area, 0.0f);
        const std::size_t words = std::size_t(m_words) * bandRows;
        if (m_touched.size() < words)
            m_touched.assign(words, 0);
    }

    // One edge's part in row `row` of the band, between heights ya and yb of the picture.
    void addRowPiece(int row, const Edge& e, double ya, double yb)
    {
        const double xa = e.x0 + (ya - e.y0) * e.dxdy;
        const double xb = e.x0 + (yb - e.y0) * e.dxdy;
        const double height = (yb - ya) * e.winding;
        const double lo = std::clamp(std::min(xa, xb), 0.0, double(m_width));
        const double hi = std::clamp(std::max(xa, xb), 0.0, double(m_width));
        float* area = m_area.data() + std::size_t(row) * (m_width + 1);
        const int first = std::min(int(lo), m_width - 1);
        if (hi - lo < 1e-9 || hi <= first + 1) {
            const double middle = (xa + xb) / 2 - first;
            const double m = std::clamp(middle, 0.0, 1.0);
            add(row, area, first, height * (1 - m));
            add(row, area, first + 1, height * m);
            return;
        }
        // Across several columns: each column gets the share of the height its width of the
        // segment takes, split at the segment's mean position inside it.
        const double perColumn = height / (hi - lo);
        const int last = std::min(int(std::ceil(hi)) - 1, m_width - 1);
        for (int column = first; column <= last; ++column) {
            const double from = std::max(lo, double(column));
            const double to = std::min(hi, double(column + 1));
            if (!(to > from))
                continue;
            const double h = perColumn * (to - from);
            const double m = (from + to) / 2 - column;
            add(row, area, column, h * (1 - m));
            add(row, area, column + 1, h * m);
        }
    }

    // Walks row `row`'s touched cells left to right, handing each run of equal coverage to
    // visit(from, to, coverage) and clearing the row for the next band.
    template <typename Visit>
    void sweep(int row, bool evenOdd, Visit&& visit)
    {
        float* area = m_area.data() + std::size_t(row) * (m_width + 1);
        std::uint64_t* touched = m_touched.data() + std::size_t(row) * m_words;
        double sum = 0;
        int run = -1; // start of the run of untouched cells after the last touched one
        for (int word = 0; word < m_words; ++word) {
            std::uint64_t bits = touched[word];
            touched[word] = 0;
            while (bits) {
                const int cell = word * 64 + std::countr_zero(bits);
                bits &= bits - 1;
                if (run >= 0 && run < cell)
                    visit(run, cell, coverage(sum, evenOdd));
                sum += area[cell];
                area[cell] = 0;
                if (cell < m_width)
                    visit(cell, cell + 1, coverage(sum, evenOdd));
                run = cell + 1;
            }
        }
        // Cells right of the last touched one keep its coverage: the shape may go on past
        // the columns drawn.
        if (run >= 0 && run < m_width)
            visit(run, m_width, coverage(sum, evenOdd));
    }

private:
    void add(int row, float* area, int cell, double value)
    {
        area[cell] += float(value);
        m_touched[std::size_t(row) * m_words + std::size_t(cell) / 64] |= std::uint64_t(1) << (cell % 64);
    }

    static std::uint32_t coverage(double sum, bool evenOdd)
    {
        double c = std::abs(sum);
        if (evenOdd) {
            c = std::fmod(c, 2.0);
            if (c > 1)
                c = 2 - c;
        }
        return std::uint32_t(std::min(c, 1.0) * 255 + 0.5);
    }

    int m_width = 0;
    int m_words = 0;
    std::vector<float> m_area;
    std::vector<std::uint64_t> m_touched;
};

// Sweeps the path's coverage inside the clip and the image, handing each run of pixels of one
// coverage to span(y, from, to, alpha) in image columns. False for an unusable image or path.
template <typename Span>
bool cover(const QRect& area, const QPainterPath& path, const QRegion& clip, bool antialias, Span&& span)
{
    const QRectF bounds = path.controlPointRect();
    if (!std::isfinite(bounds.left()) || !std::isfinite(bounds.top()) || !std::isfinite(bounds.right()) ||
        !std::isfinite(bounds.bottom()))
        return false;
    constexpr double limit = 1 << 24;
    if (std::abs(bounds.left()) > limit || std::abs(bounds.top()) > limit || std::abs(bounds.right()) > limit ||
        std::abs(bounds.bottom()) > limit)
        return false;
    const QRect pathPixels(QPoint(int(std::floor(bounds.left())), int(std::floor(bounds.top()))),
                           QPoint(int(std::ceil(bounds.right())), int(std::ceil(bounds.bottom()))));
    const QRect box = pathPixels.intersected(clip.boundingRect()).intersected(area);
    if (box.isEmpty())
        return true;
    const double left = box.left(), right = box.left() + box.width();
    const double top = box.top(), bottom = box.top() + box.height();

    std::vector<Edge> edges;
    if (!flatten(path, [&](QPointF a, QPointF b) { addSegment(edges, a, b, left, right, top, bottom); }))
        return false;
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });

    const bool evenOdd = path.fillRule() == Qt::OddEvenFill;
    thread_local Cells cells;
    cells.reset(box.width());
    std::vector<const Edge*> active;
    std::size_t next = 0;
    // The clip's rectangles come in bands of rows from top to bottom.
    const QRect* clipNext = clip.begin();
    const QRect* const clipEnd = clip.end();
    std::vector<QRect> clipRects;
    std::vector<std::pair<int, int>> rowClip;
    // Bands start at whole multiples of their height, so a clip of stripes of such rows takes
    // or leaves each band whole.
    for (int bandTop = box.top() - box.top() % bandRows; bandTop <= box.bottom(); bandTop += bandRows) {
        const int bandEnd = std::min(bandTop + bandRows, box.bottom() + 1);
        const int rowStart = std::max(bandTop, box.top());
        // The edges reaching into the band.
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= bandTop; }),
                     active.end());
        while (next < edges.size() && edges[next].y0 < bandEnd) {
            if (edges[next].y1 > bandTop)
                active.push_back(&edges[next]);
            ++next;
        }
        clipRects.clear();
        while (clipNext != clipEnd && clipNext->bottom() < bandTop)
            ++clipNext;
        for (const QRect* r = clipNext; r != clipEnd && r->top() < bandEnd; ++r)
            if (r->bottom() >= rowStart && r->right() >= box.left() && r->left() <= box.right())
                clipRects.push_back(*r);
        if (clipRects.empty())
            continue; // nothing of the band is drawn; its cells stay clear
        for (const Edge* e : active) {
            const int firstRow = std::max(rowStart, int(std::floor(e->y0)));
            const int endRow = std::min(bandEnd, int(std::ceil(e->y1)));
            for (int y = firstRow; y < endRow; ++y) {
                const double ya = std::max(e->y0, double(y));
                const double yb = std::min(e->y1, double(y + 1));
                if (yb > ya)
                    cells.addRowPiece(y - bandTop, *e, ya, yb);
            }
        }
        // Rectangles of one band of the region share their rows: most bands need one list.
        int rowClipTop = bandEnd, rowClipBottom = rowStart - 1;
        for (int y = rowStart; y < bandEnd; ++y) {
            if (y < rowClipTop || y > rowClipBottom) {
                rowClip.clear();
                rowClipTop = rowStart;
                rowClipBottom = bandEnd - 1;
                for (const QRect& r : clipRects) {
                    if (r.top() <= y && y <= r.bottom()) {
                        rowClip.emplace_back(std::max(r.left(), box.left()) - box.left(),
                                             std::min(r.right() + 1, box.left() + box.width()) - box.left());
                        rowClipTop = std::max(rowClipTop, r.top());
                        rowClipBottom = std::min(rowClipBottom, r.bottom());
                    } else if (r.top() > y) {
                        rowClipBottom = std::min(rowClipBottom, r.top() - 1);
                    } else {
                        rowClipTop = std::max(rowClipTop, r.bottom() + 1);
                    }
                }
            }
            cells.sweep(y - bandTop, evenOdd, [&](int from, int to, std::uint32_t alpha) {
                // Without antialiasing a pixel is the shape's when at least half of it is.
                if (!antialias)
                    alpha = alpha >= 128 ? 255 : 0;
                if (alpha == 0)
                    return;
                for (const auto& [clipFrom, clipTo] : rowClip) {
                    const int a = std::max(from, clipFrom), b = std::min(to, clipTo);
                    if (a < b)
                        span(y, box.left() + a, box.left() + b, alpha);
                }
            });
        }
    }
    return true;
}

// Pixels this filler writes: 32 bits each, not shared with another image, which the first
// write would copy away from the painter drawing on it.
bool writable(QImage& image)
{
    return (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied) &&
           image.isDetached();
}

} // namespace

bool fillWithCoverage(QImage& image, const QPainterPath& path, QRgb color, const QRegion& clip, bool sourceOver)
{
    if (!writable(image))
        return false;
    const Blender blender(image, color, sourceOver);
    return cover(image.rect(), path, clip, true,
                 [&](int y, int from, int to, std::uint32_t alpha) { blender.span(y, from, to, alpha); });
}

bool shadeWithCoverage(QImage& image, const QPainterPath& path, const CoverageShader& shader, const QRegion& clip,
                       bool sourceOver, bool antialias)
{
    if (!writable(image))
        return false;
    const std::uint32_t opaque = image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    thread_local std::vector<QRgb> colors;
    return cover(image.rect(), path, clip, antialias, [&](int y, int from, int to, std::uint32_t alpha) {
        if (colors.size() < std::size_t(to - from))
            colors.resize(std::size_t(to - from));
        shader.shade(y, from, to, colors.data());
        auto* line = reinterpret_cast<std::uint32_t*>(bits + qsizetype(y) * stride) + from;
        int i = 0;
#if defined(__SSE2__)
        // Wholly covered pixels four at a time: copied, or laid over the others.
        if (alpha == 255) {
            const __m128i set = _mm_set1_epi32(int(opaque));
            for (; i + 4 <= to - from; i += 4) {
                const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colors.data() + i));
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
                const __m128i out = sourceOver ? overFour(source, pixels) : source;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_or_si128(out, set));
            }
        }
#endif
        for (; i < to - from; ++i) {
            const std::uint32_t source = alpha == 255 ? colors[std::size_t(i)] : byteMul(colors[std::size_t(i)], alpha);
            const std::uint32_t keep = sourceOver ? 255 - qAlpha(source) : 255 - alpha;
            line[i] = (source + byteMul(line[i], keep)) | opaque;
        }
    });
}

bool coverageMask(const QPainterPath& path, CoverageMask& mask, std::int64_t maxPixels)
{
    const QRectF bounds = path.controlPointRect();
    constexpr double limit = 1 << 24;
    if (!(std::abs(bounds.left()) < limit && std::abs(bounds.top()) < limit && std::abs(bounds.right()) < limit &&
          std::abs(bounds.bottom()) < limit))
        return false;
    const QPoint origin(int(std::floor(bounds.left())), int(std::floor(bounds.top())));
    const QSize size(int(std::ceil(bounds.right())) - origin.x(), int(std::ceil(bounds.bottom())) - origin.y());
    if (std::int64_t(size.width()) * size.height() > maxPixels)
        return false;
    mask.origin = origin;
    mask.width = std::max(size.width(), 0);
    mask.height = std::max(size.height(), 0);
    mask.alpha.assign(std::size_t(mask.width) * std::size_t(mask.height), 0);
    if (mask.alpha.empty())
        return true;
    // Swept from the mask's own corner, so its rows start on the sweep's bands.
    const QRect area(0, 0, mask.width, mask.height);
    return cover(area, path.translated(-origin), QRegion(area), true, [&](int y, int from, int to, std::uint32_t alpha) {
        std::fill_n(mask.alpha.begin() + std::ptrdiff_t(y) * mask.width + from, to - from, std::uint8_t(alpha));
    });
}

bool blendMask(QImage& image, const CoverageMask& mask, QPoint at, QRgb color, const QRegion& clip)
{
    if (!writable(image))
        return false;
    const QRect placed = QRect(mask.origin + at, QSize(mask.width, mask.height)).intersected(image.rect());
    if (placed.isEmpty())
        return true;
    const std::uint32_t opaque = image.format() == QImage::Format_RGB32 ? 0xFF000000u : 0u;
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int dx = mask.origin.x() + at.x(), dy = mask.origin.y() + at.y();
    for (const QRect& r : clip) {
        const QRect part = r.intersected(placed);
        for (int y = part.top(); y <= part.bottom(); ++y) {
            const std::uint8_t* coverage = mask.alpha.data() + std::ptrdiff_t(y - dy) * mask.width - dx;
            auto* line = reinterpret_cast<std::uint32_t*>(bits + qsizetype(y) * stride);
            int x = part.left();
#if defined(__SSE2__)
            // Four pixels at a time, with the rounding of byteMul(); none where the mask is clear.
            const __m128i zero = _mm_setzero_si128();
            const __m128i ink = _mm_unpacklo_epi8(_mm_set1_epi32(int(color)), zero);
            const __m128i set = _mm_set1_epi32(int(opaque));
            for (; x + 3 <= part.right(); x += 4) {
                std::uint32_t four;
                std::memcpy(&four, coverage + x, 4);
                if (four == 0)
                    continue;
                __m128i a = _mm_cvtsi32_si128(int(four));
                a = _mm_unpacklo_epi8(a, a);
                a = _mm_unpacklo_epi16(a, a); // each byte four times
                const __m128i source = _mm_packus_epi16(mulDiv255(ink, _mm_unpacklo_epi8(a, zero)),
                                                        mulDiv255(ink, _mm_unpackhi_epi8(a, zero)));
                const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + x), _mm_or_si128(overFour(source, pixels), set));
            }
#endif
            for (; x <= part.right(); ++x) {
                const std::uint32_t alpha = coverage[x];
                if (alpha == 0)
                    continue;
                const std::uint32_t source = alpha == 255 ? color : byteMul(color, alpha);
                line[x] = (source + byteMul(line[x], 255 - qAlpha(source))) | opaque;
            }
        }
    }
    return true;
}
