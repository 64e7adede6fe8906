#pragma once

#include "platform/base/TColor.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

// The compression field of a bitmap header. A Dib in memory is always Rgb or Bitfields; the
// others occur only in the headers the reader checks.
enum class DibCompression : std::uint32_t {
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    Bitfields = 3,
    Jpeg = 4,
    Png = 5,
    AlphaBitfields = 6,
};

// Which info header the bitmap was read with, so that it is written back the same way.
enum class DibHeader { Core, Info };

// Remembers which colour table entry is nearest to colours already asked for. It belongs to the
// colour table of one Dib, which drops it whenever that table changes, so an answer is never
// stale. Threads that read the same Dib may look up and store at the same time: each slot is one
// atomic word that holds the colour together with its answer.
class NearestColorCache {
public:
    static constexpr std::size_t slotCount = 4096;

    // The cached index for a 24-bit colour, or -1.
    int find(std::uint32_t rgb) const
    {
        const std::uint64_t slot = m_slots[slotOf(rgb)].load(std::memory_order_relaxed);
        return std::uint32_t(slot) == (rgb | validBit) ? int(slot >> 32) : -1;
    }
    void store(std::uint32_t rgb, int index)
    {
        m_slots[slotOf(rgb)].store((std::uint64_t(std::uint32_t(index)) << 32) | (rgb | validBit),
                                   std::memory_order_relaxed);
    }

private:
    static constexpr std::uint32_t validBit = 0x01000000u;
    static std::size_t slotOf(std::uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 20; }

    std::array<std::atomic<std::uint64_t>, slotCount> m_slots{};
};

// The memory of a bitmap's pixels, zeroed when made without a pass over it: a large buffer comes
// straight from the system as fresh pages (huge pages where offered), which are zero, and goes
// back to the system when freed, so a picture let go of holds no memory afterwards.
class PixelBuffer {
public:
    PixelBuffer() = default;
    // std::bad_alloc when the system has no room.
    explicit PixelBuffer(std::size_t size);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&);
    PixelBuffer& operator=(const PixelBuffer&);
    PixelBuffer(PixelBuffer&& other) noexcept;
    PixelBuffer& operator=(PixelBuffer&& other) noexcept;

    std::uint8_t* data() { return m_data; }
    const std::uint8_t* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void release() noexcept;

    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mappedSize = 0; // 0: from the heap
};

// A device-independent bitmap in memory: the pixel storage behind TBitmap, icons' colour images,
// the bitmaps of metafile records and the BMP reader and writer. Rows are held top-down in memory
// whatever the file's order; topDown() records the order to write back.
//
// The Dib keeps its own invariants: the pixel bytes are always stride() * height() long, and the
// colour table has exactly 2^bpp entries at 1, 4 and 8 bpp and at most 256 above (a palette
// carried by a true-colour bitmap). Reading it from several threads at once is safe; changing it
// is not.
class Dib {
public:
    // An empty bitmap: 0 x 0 at 32 bpp.
    Dib();
    ~Dib();
    Dib(const Dib&);
    Dib& operator=(const Dib&);
    Dib(Dib&&) noexcept;
    Dib& operator=(Dib&&) noexcept;

    // A zero-filled bitmap; at 1, 4 and 8 bpp its colour table holds black and white first and
    // black after them. Raises EInvalidGraphic for a bit count it cannot hold, a negative size
    // or one too large to address.
    static Dib create(int width, int height, int bpp);
    // A zero-filled bitmap of this one's format (depth, masks, colour table, row order, header
    // and resolution) at another size.
    Dib blankLike(int width, int height) const;

    int width() const { return m_format.width; }
    int height() const { return m_format.height; }
    int bpp() const { return m_format.bpp; } // 1, 4, 8, 16, 24 or 32
    bool empty() const { return m_format.width <= 0 || m_format.height <= 0; }
    std::size_t stride() const { return rowBytes(m_format.width, m_format.bpp); }
    static std::size_t rowBytes(int width, int bpp) { return ((std::size_t(width) * bpp + 31) / 32) * 4; }

    // stride() * height() bytes, rows top-down. Bytes may be changed, the length may not.
    std::span<const std::uint8_t> bits() const { return {m_bits.data(), m_bits.size()}; }
    std::span<std::uint8_t> bits() { return {m_bits.data(), m_bits.size()}; }
    // (y) must lie inside the bitmap.
    std::uint8_t* row(int y) { return m_bits.data() + stride() * std::size_t(y); }
    const std::uint8_t* row(int y) const { return m_bits.data() + stride() * std::size_t(y); }

    // Written with a negative height when true.
    bool topDown() const { return m_format.topDown; }
    void setTopDown(bool topDown) { m_format.topDown = topDown; }

    // Rgb, or Bitfields with the masks below; a red mask of 0 means the default masks.
    DibCompression compression() const { return m_format.compression; }
    std::uint32_t redMask() const { return m_format.redMask; }
    std::uint32_t greenMask() const { return m_format.greenMask; }
    std::uint32_t blueMask() const { return m_format.blueMask; }
    // Stores the pixels of a 16 or 32-bpp bitmap by these masks from now on (the bytes are not
    // converted). Ignored at other depths, which have no masks.
    void setBitfields(std::uint32_t red, std::uint32_t green, std::uint32_t blue);

    const std::vector<RgbQuad>& colorTable() const { return m_colorTable; }
    // Replaces the table. At 1, 4 and 8 bpp it is cut or padded with black to 2^bpp entries;
    // above, it is the palette a true-colour bitmap carries, cut to 256 entries.
    void setColorTable(std::vector<RgbQuad> table);
    // Changes one entry; an index past the table is ignored.
    void setColor(std::size_t index, RgbQuad entry);

    DibHeader header() const { return m_format.header; }
    void setHeader(DibHeader header) { m_format.header = header; }
    std::int32_t xPelsPerMeter() const { return m_format.xPelsPerMeter; }
    std::int32_t yPelsPerMeter() const { return m_format.yPelsPerMeter; }
    void setResolution(std::int32_t xPelsPerMeter, std::int32_t yPelsPerMeter)
    {
        m_format.xPelsPerMeter = xPelsPerMeter;
        m_format.yPelsPerMeter = yPelsPerMeter;
    }
    std::uint32_t clrImportant() const { return m_format.clrImportant; }
    void setClrImportant(std::uint32_t count) { m_format.clrImportant = count; }

    // The colour at (x, y) as 0x00BBGGRR. (x, y) must lie inside the bitmap.
    TColor pixel(int x, int y) const;
    // Stores the colour exactly at 24 and 32 bpp, as the nearest colour the masks can hold at
    // 16 bpp and as the nearest colour of the colour table at 1, 4 and 8 bpp.
    void setPixel(int x, int y, TColor color);
    // Row y as 0x00RRGGBB words, one per pixel; out must hold width() of them.
    void readRow(int y, std::uint32_t* out) const;
    // The index of the colour table entry nearest to color (squared RGB distance, first wins).
    // 0 for an empty table. Answers are cached until the table changes.
    int nearestIndex(TColor color) const;

    static TColor colorOf(RgbQuad quad) { return rgbColor(quad.red, quad.green, quad.blue); }
    static RgbQuad quadOf(TColor color)
    {
        return RgbQuad{std::uint8_t(blueOf(color)), std::uint8_t(greenOf(color)), std::uint8_t(redOf(color)), 0};
    }

private:
    // True at 32 bpp when the pixels are blue, green, red and an unused byte.
    bool isBgrx() const
    {
        const Format& f = m_format;
        return f.compression != DibCompression::Bitfields || f.redMask == 0 ||
               (f.redMask == 0x00FF0000 && f.greenMask == 0x0000FF00 && f.blueMask == 0x000000FF);
    }
    TColor maskedPixel(int x, int y) const;
    void setMaskedPixel(int x, int y, TColor color);
    int searchNearest(std::uint32_t rgb) const;
    NearestColorCache* nearestCache() const;
    void forgetNearest();

    // Everything but the colour table, the pixels and the cache: plain values, copied whole.
    struct Format {
        int width = 0;
        int height = 0;
        int bpp = 32;
        bool topDown = false;
        DibCompression compression = DibCompression::Rgb;
        std::uint32_t redMask = 0;
        std::uint32_t greenMask = 0;
        std::uint32_t blueMask = 0;
        DibHeader header = DibHeader::Info;
        std::int32_t xPelsPerMeter = 0;
        std::int32_t yPelsPerMeter = 0;
        std::uint32_t clrImportant = 0;
    };

    Format m_format;
    std::vector<RgbQuad> m_colorTable;
    PixelBuffer m_bits;
    // Made on the first lookup, by whichever reader gets there first; dropped by every change
    // of the table.
    mutable std::atomic<NearestColorCache*> m_nearest{nullptr};
};

inline TColor Dib::pixel(int x, int y) const
{
    const std::uint8_t* line = row(y);
    switch (m_format.bpp) {
    case 32:
        if (isBgrx()) {
            const std::uint8_t* p = line + std::size_t(x) * 4;
            return rgbColor(p[2], p[1], p[0]);
        }
        break;
    case 24: {
        const std::uint8_t* p = line + std::size_t(x) * 3;
        return rgbColor(p[2], p[1], p[0]);
    }
    case 8:
        return colorOf(m_colorTable[line[x]]);
    case 4:
        return colorOf(m_colorTable[(line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F]);
    case 1:
        return colorOf(m_colorTable[(line[x >> 3] >> (7 - (x & 7))) & 1]);
    default:
        break;
    }
    return maskedPixel(x, y);
}

inline int Dib::nearestIndex(TColor color) const
{
    const auto rgb = std::uint32_t(color) & 0xFFFFFFu;
    if (const NearestColorCache* cache = m_nearest.load(std::memory_order_acquire)) {
        const int cached = cache->find(rgb);
        if (cached >= 0)
            return cached;
    }
    return searchNearest(rgb);
}

inline void Dib::setPixel(int x, int y, TColor color)
{
    std::uint8_t* line = row(y);
    switch (m_format.bpp) {
    case 32:
        if (isBgrx()) {
            std::uint8_t* p = line + std::size_t(x) * 4;
            p[0] = std::uint8_t(blueOf(color));
            p[1] = std::uint8_t(greenOf(color));
            p[2] = std::uint8_t(redOf(color));
            p[3] = 0;
            return;
        }
        break;
    case 24: {
        std::uint8_t* p = line + std::size_t(x) * 3;
        p[0] = std::uint8_t(blueOf(color));
        p[1] = std::uint8_t(greenOf(color));
        p[2] = std::uint8_t(redOf(color));
        return;
    }
    case 8:
        line[x] = std::uint8_t(nearestIndex(color));
        return;
    case 4: {
        const int shift = (x & 1) ? 0 : 4;
        std::uint8_t& b = line[x >> 1];
        b = std::uint8_t((b & ~(0x0F << shift)) | ((nearestIndex(color) & 0x0F) << shift));
        return;
    }
    case 1: {
        const int shift = 7 - (x & 7);
        std::uint8_t& b = line[x >> 3];
        b = std::uint8_t((b & ~(1 << shift)) | ((nearestIndex(color) & 1) << shift));
        return;
    }
    default:
        break;
    }
    setMaskedPixel(x, y, color);
}
