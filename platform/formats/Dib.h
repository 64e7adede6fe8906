#pragma once

#include "platform/base/TColor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
    friend bool operator==(const RgbQuad&, const RgbQuad&) = default;
};

enum class DibCompression : std::uint32_t { Rgb = 0, Rle8 = 1, Rle4 = 2, Bitfields = 3 };

// Which info header the bitmap was read with, so that it is written back the same way.
enum class DibHeader { Core, Info };

// Remembers which colour table entry is nearest to colours already asked for. It belongs to one
// colour table, identified by the address and length of its entries; anything else that changes
// the entries in place must call Dib::colorTableChanged().
class NearestColorCache {
public:
    static constexpr std::size_t slotCount = 4096;

    bool belongsTo(const std::vector<RgbQuad>& table, int bpp) const
    {
        return m_table == table.data() && m_size == table.size() && m_bpp == bpp;
    }
    // The cached index for a 24-bit colour, or -1.
    int find(std::uint32_t rgb) const
    {
        const Slot& slot = m_slots[slotOf(rgb)];
        return slot.key == (rgb | validBit) ? slot.index : -1;
    }
    void store(std::uint32_t rgb, int index) { m_slots[slotOf(rgb)] = Slot{rgb | validBit, index}; }
    void reset(const std::vector<RgbQuad>& table, int bpp)
    {
        m_table = table.data();
        m_size = table.size();
        m_bpp = bpp;
        m_slots.fill(Slot{});
    }

private:
    static constexpr std::uint32_t validBit = 0x80000000u;
    struct Slot {
        std::uint32_t key = 0;
        int index = 0;
    };
    static std::size_t slotOf(std::uint32_t rgb) { return (rgb * 0x9E3779B1u) >> 20; }

    const RgbQuad* m_table = nullptr;
    std::size_t m_size = 0;
    int m_bpp = 0;
    std::array<Slot, slotCount> m_slots{};
};

// A device-independent bitmap in memory: the pixel storage behind TBitmap, icons' colour images
// and the BMP reader and writer. Rows are held top-down in memory whatever the file's order;
// topDown records the order to write back.
struct Dib {
    int width = 0;
    int height = 0;
    int bpp = 32;                          // 1, 4, 8, 16, 24 or 32
    bool topDown = false;                  // written with a negative height when true
    DibCompression compression = DibCompression::Rgb; // Rgb or Bitfields once in memory
    std::uint32_t redMask = 0;             // Bitfields only; 0 means the default masks
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    // 2^bpp entries at 1, 4, 8 bpp; above, the file's palette (usually none). After changing
    // entries in place (rather than replacing the vector), call colorTableChanged().
    std::vector<RgbQuad> colorTable;
    DibHeader header = DibHeader::Info;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrImportant = 0;
    std::vector<std::uint8_t> bits;        // stride() * height bytes, rows top-down

    Dib();
    ~Dib();
    Dib(const Dib&);
    Dib& operator=(const Dib&);
    Dib(Dib&&) noexcept;
    Dib& operator=(Dib&&) noexcept;

    // A zero-filled bitmap; at 1, 4 and 8 bpp its colour table holds black and white first and
    // black after them. Raises EInvalidGraphic for a bit count it cannot hold or a negative size.
    static Dib create(int width, int height, int bpp);

    bool empty() const { return width <= 0 || height <= 0; }
    std::size_t stride() const { return rowBytes(width, bpp); }
    static std::size_t rowBytes(int width, int bpp) { return ((std::size_t(width) * bpp + 31) / 32) * 4; }
    std::uint8_t* row(int y) { return bits.data() + stride() * std::size_t(y); }
    const std::uint8_t* row(int y) const { return bits.data() + stride() * std::size_t(y); }

    // The colour at (x, y) as 0x00BBGGRR; an index past the colour table reads black.
    // (x, y) must lie inside the bitmap.
    TColor pixel(int x, int y) const;
    // Stores the colour exactly at 24 and 32 bpp, as the nearest colour the masks can hold at
    // 16 bpp and as the nearest colour of the colour table at 1, 4 and 8 bpp.
    void setPixel(int x, int y, TColor color);
    // The index of the colour table entry nearest to color (squared RGB distance, first wins);
    // at 1, 4 and 8 bpp only the first 2^bpp entries take part. 0 for an empty table. Answers
    // are cached per colour table.
    int nearestIndex(TColor color) const;
    // Forgets cached nearest-colour answers; needed only after editing colorTable in place.
    void colorTableChanged() { m_nearest.reset(); }

    static TColor colorOf(RgbQuad quad) { return rgbColor(quad.red, quad.green, quad.blue); }
    static RgbQuad quadOf(TColor color)
    {
        return RgbQuad{std::uint8_t(blueOf(color)), std::uint8_t(greenOf(color)), std::uint8_t(redOf(color)), 0};
    }

private:
    // True at 32 bpp when the pixels are blue, green, red and an unused byte.
    bool isBgrx() const
    {
        return compression != DibCompression::Bitfields || redMask == 0 ||
               (redMask == 0x00FF0000 && greenMask == 0x0000FF00 && blueMask == 0x000000FF);
    }
    TColor paletteColor(unsigned index) const
    {
        return index < colorTable.size() ? colorOf(colorTable[index]) : clBlack;
    }
    TColor maskedPixel(int x, int y) const;
    void setMaskedPixel(int x, int y, TColor color);
    int searchNearest(std::uint32_t rgb) const;

    mutable std::unique_ptr<NearestColorCache> m_nearest;
};

inline TColor Dib::pixel(int x, int y) const
{
    const std::uint8_t* line = row(y);
    switch (bpp) {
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
        return paletteColor(line[x]);
    case 4:
        return paletteColor((line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F);
    case 1:
        return paletteColor((line[x >> 3] >> (7 - (x & 7))) & 1);
    default:
        break;
    }
    return maskedPixel(x, y);
}

inline int Dib::nearestIndex(TColor color) const
{
    const auto rgb = std::uint32_t(color) & 0xFFFFFFu;
    if (m_nearest && m_nearest->belongsTo(colorTable, bpp)) {
        const int cached = m_nearest->find(rgb);
        if (cached >= 0)
            return cached;
    }
    return searchNearest(rgb);
}

inline void Dib::setPixel(int x, int y, TColor color)
{
    std::uint8_t* line = row(y);
    switch (bpp) {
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
