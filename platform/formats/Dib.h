#pragma once

#include "platform/base/TColor.h"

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

class NearestColorCache;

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
    std::vector<RgbQuad> colorTable;       // 2^bpp entries at 1, 4, 8 bpp; above, the file's palette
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

    // A zero-filled bitmap; at 1, 4 and 8 bpp its colour table holds black and white first.
    static Dib create(int width, int height, int bpp);

    bool empty() const { return width <= 0 || height <= 0; }
    std::size_t stride() const { return rowBytes(width, bpp); }
    static std::size_t rowBytes(int width, int bpp) { return ((std::size_t(width) * bpp + 31) / 32) * 4; }
    std::uint8_t* row(int y) { return bits.data() + stride() * std::size_t(y); }
    const std::uint8_t* row(int y) const { return bits.data() + stride() * std::size_t(y); }

    // The colour at (x, y) as 0x00BBGGRR; an index past the colour table reads black.
    TColor pixel(int x, int y) const;
    // Stores the colour exactly at 24 and 32 bpp, as the nearest colour the masks can hold at
    // 16 bpp and as the nearest colour of the colour table at 1, 4 and 8 bpp.
    void setPixel(int x, int y, TColor color);
    // The index of the colour table entry nearest to color (squared RGB distance, first wins).
    int nearestIndex(TColor color) const;

private:
    mutable std::unique_ptr<NearestColorCache> m_nearest;
};
