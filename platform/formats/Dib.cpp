/*
 * Holds a device-independent bitmap: a format, a colour table and rows in a PixelBuffer, plus a
 * nearest-colour cache built on first use. PixelBuffer hands out zeroed memory, either from calloc
 * or as its own mapping when it is large. The pixel accessors for 16 and 32 bpp decode and encode
 * through Channel masks, with precomputed tables for fields of up to 8 bits. readRow turns a row
 * of any depth into 0x00RRGGBB values. Changing the colour table discards the cache, and readers
 * share the cache through an atomic pointer.
 */
#include "platform/formats/Dib.h"

#include "platform/base/Exceptions.h"
#include "platform/base/HugePages.h"
#include "platform/base/Messages.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <new>
#include <utility>

namespace {

int scaleLevel(std::uint64_t level, std::uint64_t maxLevel)
{
    // Rounds to the nearest 8-bit value. For a 5-bit field (max 31), level 16 gives (4080+15)/31 =
    // 132 and level 31 gives 255.
    return int((level * 255 + maxLevel / 2) / maxLevel);
}

// For fields of 1 to 8 bits, the reading of each level and the nearest level of each 8-bit
// value, worked out once; the divisions would dominate a 16-bit pixel access otherwise.
struct NarrowFieldTables {
    // Indexed [field width][value]; row 0 is unused.
    std::uint8_t read[9][256] = {};
    std::uint8_t nearest[9][256] = {};

    NarrowFieldTables()
    {
        for (int width = 1; width <= 8; ++width) {
            const int maxLevel = (1 << width) - 1;
            for (int level = 0; level <= maxLevel; ++level)
                read[width][level] = std::uint8_t(scaleLevel(std::uint64_t(level), std::uint64_t(maxLevel)));
            // Strict < keeps the lower level on a tie. For a 1-bit field, c=127 maps to 0
            // (distance 127 against 128) and c=128 maps to 1.
            for (int c = 0; c < 256; ++c) {
                int best = 0;
                for (int level = 1; level <= maxLevel; ++level)
                    if (std::abs(read[width][level] - c) < std::abs(read[width][best] - c))
                        best = level;
                nearest[width][c] = std::uint8_t(best);
            }
        }
    }
};

const NarrowFieldTables& narrowFieldTables()
{
    // Built once, on the first pixel access that needs it.
    static const NarrowFieldTables tables;
    return tables;
}

// One colour channel of a 16- or 32-bit pixel, described by its mask. Levels scale to 8 bits
// with rounding, so that full scale reads 255, whatever the width of the field.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m != 0) {
            // The field runs from the lowest set bit to the highest. For 0x07E0 this gives shift 5
            // and width 6.
            shift = std::countr_zero(m);
            width = std::bit_width(m >> shift);
        }
    }

    int read(std::uint32_t value) const
    {
        if (width == 0)
            return 0;
        const std::uint32_t level = (value & mask) >> shift;
        if (width <= 8)
            return narrowFieldTables().read[width][level];
        return scaleLevel(level, (std::uint64_t(1) << width) - 1);
    }

    // The field value whose reading is nearest to the 8-bit component c.
    std::uint32_t write(int c) const
    {
        if (width == 0)
            return 0;
        std::uint64_t level;
        if (width <= 8) {
            level = narrowFieldTables().nearest[width][c];
        } else {
            // Wider fields hold every 8-bit value exactly at the rounded level.
            const std::uint64_t maxLevel = (std::uint64_t(1) << width) - 1;
            // For a 10-bit field, c=255 gives (65025*1023/255 + 127)/255, that is level 1023, full
            // scale.
            level = (std::uint64_t(c) * maxLevel + 127) / 255;
        }
        // The final mask keeps the value inside its own field, so the channels can be ORed
        // together.
        return (std::uint32_t(level) << shift) & mask;
    }
};

struct Masks {
    Channel red, green, blue;
};

Masks masksOf(const Dib& dib)
{
    // Explicit masks win. Bitfields without masks read as 5-6-5, plain 16 bpp as 5-5-5, and every
    // other depth as 8-8-8.
    if (dib.compression() == DibCompression::Bitfields && dib.redMask() != 0)
        return {Channel(dib.redMask()), Channel(dib.greenMask()), Channel(dib.blueMask())};
    if (dib.bpp() == 16) {
        if (dib.compression() == DibCompression::Bitfields)
            return {Channel(0xF800), Channel(0x07E0), Channel(0x001F)};
        return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    }
    return {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF)};
}

std::uint32_t loadPixel(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    // Assembles the pixel little-endian from its first bytes bytes.
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[i]) << (8 * i);
    return value;
}

std::uint32_t xrgbOf(RgbQuad quad)
{
    // Packs a table entry as 0x00RRGGBB, the format readRow outputs.
    return (std::uint32_t(quad.red) << 16) | (std::uint32_t(quad.green) << 8) | quad.blue;
}

bool isDepth(int bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

} // namespace

PixelBuffer::PixelBuffer(std::size_t size) : m_size(size)
{
    // A zero-size buffer holds a null pointer and frees nothing.
    if (size == 0)
        return;
    // From this size on the buffer is mapped on its own: its pages come zeroed, in 2 MiB pages
    // where the system offers them (a poster-sized picture then costs hundreds of page faults to
    // fill instead of hundreds of thousands), and unmapping gives them back at once.
    constexpr std::size_t mappedFrom = std::size_t(1) << 20;
    if (size >= mappedFrom) {
        const HugePageArea area = mapHugePageArea(size);
        if (!area.start)
            throw std::bad_alloc();
        m_data = static_cast<std::uint8_t*>(area.start);
        // The mapped length can exceed size; it is kept so that the whole mapping is unmapped
        // later.
        m_mappedSize = area.length;
        return;
    }
    // calloc zeroes the memory, just as the mapped pages come zeroed.
    m_data = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!m_data)
        throw std::bad_alloc();
}

PixelBuffer::~PixelBuffer()
{
    release();
}

void PixelBuffer::release() noexcept
{
    // m_mappedSize tells which allocator the memory came from.
    if (m_mappedSize)
        unmapHugePageArea({m_data, m_mappedSize});
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_mappedSize = 0;
}

PixelBuffer::PixelBuffer(const PixelBuffer& other) : PixelBuffer(other.m_size)
{
    if (m_size)
        std::memcpy(m_data, other.m_data, m_size);
}

PixelBuffer& PixelBuffer::operator=(const PixelBuffer& other)
{
    if (this != &other) {
        // Copy first, then move in: if the allocation throws, this buffer is left unchanged.
        PixelBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_mappedSize(std::exchange(other.m_mappedSize, 0))
{
}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mappedSize = std::exchange(other.m_mappedSize, 0);
    }
    return *this;
}

Dib::Dib() = default;

Dib::~Dib()
{
    // The cache is owned through a raw pointer, so it is freed by hand.
    forgetNearest();
}

// The cache is not copied: the copy makes its own when it is first asked.
Dib::Dib(const Dib& other) : m_format(other.m_format), m_colorTable(other.m_colorTable), m_bits(other.m_bits) {}

Dib& Dib::operator=(const Dib& other)
{
    if (this != &other) {
        Dib copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The bitmap moved from is left empty.
Dib::Dib(Dib&& other) noexcept
    : m_format(std::exchange(other.m_format, Format{})), m_colorTable(std::exchange(other.m_colorTable, {})),
      m_bits(std::exchange(other.m_bits, {})), m_nearest(other.m_nearest.exchange(nullptr))
{
}

Dib& Dib::operator=(Dib&& other) noexcept
{
    if (this != &other) {
        forgetNearest();
        m_format = std::exchange(other.m_format, Format{});
        m_colorTable = std::exchange(other.m_colorTable, {});
        m_bits = std::exchange(other.m_bits, {});
        // The cache moves along with the colour table it was built for.
        m_nearest.store(other.m_nearest.exchange(nullptr));
    }
    return *this;
}

Dib Dib::create(int width, int height, int bpp)
{
    if (!isDepth(bpp))
        throw EInvalidGraphic(std::string(msg::bitmapNotValid));
    if (width < 0 || height < 0)
        throw EInvalidGraphic(std::string(msg::invalidImageSize));
    const std::uint64_t size = std::uint64_t(rowBytes(width, bpp)) * std::uint64_t(height);
    // Pixel data over half the address space is refused as too large, before any allocation.
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        throw EInvalidGraphic(std::string(msg::bitmapTooLarge));
    Dib dib;
    dib.m_format.width = width;
    dib.m_format.height = height;
    dib.m_format.bpp = bpp;
    dib.m_bits = PixelBuffer(std::size_t(size));
    if (bpp <= 8) {
        // Palette depths get 2^bpp entries, all black except entry 1, which is white. At 1 bpp
        // that is black then white.
        dib.m_colorTable.assign(std::size_t(1) << bpp, RgbQuad{});
        dib.m_colorTable[1] = RgbQuad{0xFF, 0xFF, 0xFF, 0};
    }
    return dib;
}

Dib Dib::blankLike(int width, int height) const
{
    // create checks the size and depth. The format copy then carries compression, masks and row
    // order over, while the pixels stay zero.
    Dib dib = create(width, height, m_format.bpp);
    dib.m_format = m_format;
    dib.m_format.width = width;
    dib.m_format.height = height;
    dib.m_colorTable = m_colorTable;
    return dib;
}

void Dib::setBitfields(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    // Masks mean nothing at other depths, so the call is ignored there.
    if (m_format.bpp != 16 && m_format.bpp != 32)
        return;
    m_format.compression = DibCompression::Bitfields;
    m_format.redMask = red;
    m_format.greenMask = green;
    m_format.blueMask = blue;
}

void Dib::setColorTable(std::vector<RgbQuad> table)
{
    // A palette depth always has exactly 2^bpp entries: extras are dropped and missing ones are
    // added as zero entries. Deeper bitmaps keep at most 256.
    if (m_format.bpp <= 8)
        table.resize(std::size_t(1) << m_format.bpp);
    else if (table.size() > 256)
        table.resize(256);
    m_colorTable = std::move(table);
    // Indices found for the old table no longer hold.
    forgetNearest();
}

void Dib::setColor(std::size_t index, RgbQuad entry)
{
    // An index past the table is ignored.
    if (index >= m_colorTable.size())
        return;
    m_colorTable[index] = entry;
    forgetNearest();
}

TColor Dib::maskedPixel(int x, int y) const
{
    const std::uint8_t* line = row(y);
    std::uint32_t value;
    if (m_format.bpp == 16) {
        const std::uint8_t* p = line + std::size_t(x) * 2;
        value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
    } else if (m_format.bpp == 32) {
        value = loadPixel(line + std::size_t(x) * 4, 4);
    } else {
        // Palette and 24-bit pixels are not handled here and read as black.
        return clBlack;
    }
    const Masks masks = masksOf(*this);
    return rgbColor(masks.red.read(value), masks.green.read(value), masks.blue.read(value));
}

void Dib::setMaskedPixel(int x, int y, TColor color)
{
    const Masks masks = masksOf(*this);
    // Bits outside all three masks come out zero; at 8-8-8 and 32 bpp, that is the top byte.
    const std::uint32_t value =
        masks.red.write(redOf(color)) | masks.green.write(greenOf(color)) | masks.blue.write(blueOf(color));
    std::uint8_t* line = row(y);
    if (m_format.bpp == 16) {
        std::uint8_t* p = line + std::size_t(x) * 2;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
    } else if (m_format.bpp == 32) {
        std::uint8_t* p = line + std::size_t(x) * 4;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        p[3] = std::uint8_t(value >> 24);
    }
}

// out must hold width values. Each is 0x00RRGGBB whatever the depth.
void Dib::readRow(int y, std::uint32_t* out) const
{
    const std::uint8_t* line = row(y);
    switch (m_format.bpp) {
    case 1:
    case 4:
    case 8: {
        std::uint32_t palette[256];
        for (std::size_t i = 0; i < m_colorTable.size(); ++i)
            palette[i] = xrgbOf(m_colorTable[i]);
        const unsigned mask = (1u << m_format.bpp) - 1;
        const int perByte = 8 / m_format.bpp;
        for (int x = 0; x < m_format.width; ++x) {
            // Packed pixels fill each byte from the high bits. At 4 bpp, x=0 takes the high nibble
            // (shift 4) and x=1 the low one (shift 0).
            const int shift = 8 - m_format.bpp * (x % perByte + 1);
            out[x] = palette[(line[x / perByte] >> shift) & mask];
        }
        return;
    }
    case 24:
        for (int x = 0; x < m_format.width; ++x) {
            const std::uint8_t* p = line + std::size_t(x) * 3;
            // Stored as blue, green, red.
            out[x] = (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
        }
        return;
    default:
        break;
    }
    // The common 32-bit layout copies straight through, dropping the top byte.
    if (m_format.bpp == 32 && isBgrx()) {
        for (int x = 0; x < m_format.width; ++x)
            out[x] = loadPixel(line + std::size_t(x) * 4, 4) & 0x00FFFFFFu;
        return;
    }
    const Masks masks = masksOf(*this);
    // 16 bpp loads 2 bytes per pixel; 32 bpp loads 4.
    const int bytes = m_format.bpp / 8;
    for (int x = 0; x < m_format.width; ++x) {
        const std::uint32_t value = loadPixel(line + std::size_t(x) * std::size_t(bytes), bytes);
        out[x] = (std::uint32_t(masks.red.read(value)) << 16) | (std::uint32_t(masks.green.read(value)) << 8) |
                 std::uint32_t(masks.blue.read(value));
    }
}

NearestColorCache* Dib::nearestCache() const
{
    // Acquire pairs with the release in the exchange, so a cache made by another thread is seen
    // fully built.
    NearestColorCache* cache = m_nearest.load(std::memory_order_acquire);
    if (cache)
        return cache;
    auto* fresh = new NearestColorCache;
    // Another reader may have made one meanwhile; the first one made stays.
    if (m_nearest.compare_exchange_strong(cache, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return fresh;
    delete fresh;
    return cache;
}

void Dib::forgetNearest()
{
    // exchange leaves null behind, so a later nearestCache builds a fresh one.
    delete m_nearest.exchange(nullptr, std::memory_order_acq_rel);
}

// Splits rgb into three bytes, lowest first, and scans the table for the smallest squared
// distance. The first minimum wins, and an exact match stops the scan. The index found is stored
// in the cache, and an empty table gives 0.
int Dib::searchNearest(std::uint32_t rgb) const
{
    const int red = int(rgb & 0xFF);
    const int green = int((rgb >> 8) & 0xFF);
    const int blue = int((rgb >> 16) & 0xFF);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < m_colorTable.size(); ++i) {
        const RgbQuad& q = m_colorTable[i];
        const int dr = q.red - red;
        const int dg = q.green - green;
        const int db = q.blue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = int(i);
            if (distance == 0)
                break;
        }
    }
    nearestCache()->store(rgb, best);
    return best;
}
