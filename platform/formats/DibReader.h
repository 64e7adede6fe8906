#pragma once

#include "platform/formats/Dib.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The one reader of device-independent bitmaps, for every container that holds one. A header
// field means the same in all of them; where a container has a rule of its own, the caller names
// the container and the rule says so where it is checked.
enum class DibSource {
    File,   // a .bmp file after its 14-byte file header; the file header's offset places the bits
    Icon,   // an icon entry: the height counts the AND mask, which follows the colour bits
    Record, // a metafile record: the bits follow the colour table, or lie at an offset of their own
};

// How the colour table's entries are stored: as colours (4 bytes, 3 after a core header), or,
// in records, as 16-bit indices into the palette selected in the device context.
enum class DibColors { Rgb = 0, PaletteIndices = 1 };

// Limits for bitmaps from untrusted bytes. No real picture comes near them; a few bytes of
// damaged data must not make the reader allocate gigabytes.
namespace dib_limits {
inline constexpr std::int64_t maxSide = 1 << 18;                      // pixels, each side
inline constexpr std::uint64_t minPixelBudget = 64ull << 20;          // always allowed
inline constexpr std::uint64_t pixelBudgetPerInputByte = 1024;        // RLE can expand this much
inline constexpr std::uint64_t maxPixelBytes = 1ull << 30;            // never more
} // namespace dib_limits

// What a bitmap's header says, once it has passed its checks, and where its parts lie, counted
// from the header's first byte.
struct DibLayout {
    std::uint32_t headerSize = 0;      // 12 for the core header, else 40 or more
    int width = 0;
    int height = 0;                    // rows of the picture; an icon's mask rows not counted
    bool topDown = false;
    int bpp = 0;                       // 0 only for a JPEG or PNG payload
    DibCompression compression = DibCompression::Rgb;
    std::uint32_t redMask = 0;         // Bitfields only
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrImportant = 0;
    DibColors colors = DibColors::Rgb;
    std::size_t colorCount = 0;        // entries of the colour table
    std::size_t tableOffset = 0;
    std::size_t bitsOffset = 0;        // where the bits start when the container keeps them there

    std::size_t entrySize() const { return colors == DibColors::PaletteIndices ? 2 : headerSize == 12 ? 3 : 4; }
    bool isRle() const { return compression == DibCompression::Rle8 || compression == DibCompression::Rle4; }
    // JPEG or PNG data, which the reader does not decode.
    bool isEncoded() const { return compression == DibCompression::Jpeg || compression == DibCompression::Png; }
    // The bytes of the rows of an uncompressed bitmap.
    std::uint64_t imageBytes() const { return std::uint64_t(Dib::rowBytes(width, bpp)) * std::uint64_t(height); }
};

// Reads and checks the header at the start of info, the masks that follow a short header and
// the extent of the colour table. fileBitsOffset is a File's bits offset counted from the start
// of info, when it has one. EReadError when info ends inside the header or the masks, or (but
// for a Record) inside the colour table; EInvalidGraphic when a check fails.
// wholeSize, when given, is the length of all the data info is the start of (a file read in
// place): it places the bits as the whole would.
DibLayout readDibLayout(std::span<const std::uint8_t> info, DibSource source, DibColors colors = DibColors::Rgb,
                        std::optional<std::uint64_t> fileBitsOffset = {},
                        std::optional<std::uint64_t> wholeSize = {});

// The bytes of the colour table entries that info holds: all of them, except where a record
// whose bits lie apart cuts its table short.
std::span<const std::uint8_t> dibColorEntries(std::span<const std::uint8_t> info, const DibLayout& layout);
// The colour table of a layout with DibColors::Rgb, colorCount entries; those info does not
// hold are black.
std::vector<RgbQuad> readDibColorTable(std::span<const std::uint8_t> info, const DibLayout& layout);

// The pixels. RLE bitmaps come back expanded to 32 bpp; all others keep their pixel format,
// the given colour table and their row order. Rows that the bits do not hold stay zero.
// EInvalidGraphic for a JPEG or PNG layout and for a bitmap over the size budget, which grows
// with the bytes given.
Dib decodeDibBits(const DibLayout& layout, std::vector<RgbQuad> table, std::span<const std::uint8_t> bits);

// The bitmap decodeDibBits fills, checked against the budget for dataSize bytes of pixel data,
// its rows zero: the layout's format, table and row order (32 bpp without a table for RLE).
Dib blankDib(const DibLayout& layout, std::vector<RgbQuad> table, std::uint64_t dataSize);
// For an uncompressed bitmap: where each row of dataSize bytes of pixel data goes, in the order
// they are stored: the bitmap's row, the data's offset of it and how many of its bytes the data
// holds (the last may be cut short). Rows past the data are not visited.
void forEachStoredRow(const Dib& dib, std::uint64_t dataSize,
                      const std::function<void(int row, std::uint64_t start, std::size_t count)>& visit);

// The bits of a bitmap that keeps them after its colour table (or at a File's bits offset).
// EReadError when the colour table runs past the end of the data.
std::span<const std::uint8_t> packedDibBits(std::span<const std::uint8_t> packed, const DibLayout& layout);

// A bitmap whose bits lie apart from its header and colour table.
Dib readDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, DibSource source);
// A bitmap whose bits follow its colour table (or lie at a File's bits offset).
Dib readPackedDib(std::span<const std::uint8_t> packed, DibSource source,
                  std::optional<std::uint64_t> fileBitsOffset = {});
