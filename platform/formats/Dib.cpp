#include "platform/formats/Dib.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

int scaleLevel(std::uint64_t level, std::uint64_t maxLevel)
{
    return int((level * 255 + maxLevel / 2) / maxLevel);
}

// For fields of 1 to 8 bits, the reading of each level and the nearest level of each 8-bit
// value, worked out once; the divisions would dominate a 16-bit pixel access otherwise.
struct NarrowFieldTables {
    std::uint8_t read[9][256] = {};
    std::uint8_t nearest[9][256] = {};

    NarrowFieldTables()
    {
        for (int width = 1; width <= 8; ++width) {
            const int maxLevel = (1 << width) - 1;
            for (int level = 0; level <= maxLevel; ++level)
                read[width][level] = std::uint8_t(scaleLevel(std::uint64_t(level), std::uint64_t(maxLevel)));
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
    static const NarrowFieldTables tables;
    return tables;
}

// One colour channel of a 16- or 32-bit pixel, described by its mask. Levels scale to 8 bits
// with rounding, so that full scale reads 255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int width = 0;

    explicit Channel(std::uint32_t m) : mask(m)
    {
        if (m != 0) {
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
            level = (std::uint64_t(c) * maxLevel + 127) / 255;
        }
        return (std::uint32_t(level) << shift) & mask;
    }
};

struct Masks {
    Channel red, green, blue;
};

Masks masksOf(const Dib& dib)
{
    if (dib.compression == DibCompression::Bitfields && dib.redMask != 0)
        return {Channel(dib.redMask), Channel(dib.greenMask), Channel(dib.blueMask)};
    if (dib.bpp == 16) {
        if (dib.compression == DibCompression::Bitfields)
            return {Channel(0xF800), Channel(0x07E0), Channel(0x001F)};
        return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F)};
    }
    return {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF)};
}

} // namespace

Dib::Dib() = default;
Dib::~Dib() = default;

// The cache is not copied: it belongs to the source's table storage.
Dib::Dib(const Dib& other)
    : width(other.width), height(other.height), bpp(other.bpp), topDown(other.topDown),
      compression(other.compression), redMask(other.redMask), greenMask(other.greenMask),
      blueMask(other.blueMask), colorTable(other.colorTable), header(other.header),
      xPelsPerMeter(other.xPelsPerMeter), yPelsPerMeter(other.yPelsPerMeter),
      clrImportant(other.clrImportant), bits(other.bits)
{
}

Dib& Dib::operator=(const Dib& other)
{
    if (this != &other) {
        Dib copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Dib::Dib(Dib&&) noexcept = default;
Dib& Dib::operator=(Dib&&) noexcept = default;

Dib Dib::create(int width, int height, int bpp)
{
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw EInvalidGraphic(std::string(msg::bitmapNotValid));
    if (width < 0 || height < 0)
        throw EInvalidGraphic(std::string(msg::invalidImageSize));
    Dib dib;
    dib.width = width;
    dib.height = height;
    dib.bpp = bpp;
    const std::uint64_t size = std::uint64_t(rowBytes(width, bpp)) * std::uint64_t(height);
    if (size > std::numeric_limits<std::size_t>::max() / 2)
        throw EInvalidGraphic(std::string(msg::bitmapTooLarge));
    dib.bits.assign(std::size_t(size), 0);
    if (bpp <= 8) {
        dib.colorTable.assign(std::size_t(1) << bpp, RgbQuad{});
        dib.colorTable[1] = RgbQuad{0xFF, 0xFF, 0xFF, 0};
    }
    return dib;
}

TColor Dib::maskedPixel(int x, int y) const
{
    const std::uint8_t* line = row(y);
    std::uint32_t value;
    if (bpp == 16) {
        const std::uint8_t* p = line + std::size_t(x) * 2;
        value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8);
    } else if (bpp == 32) {
        const std::uint8_t* p = line + std::size_t(x) * 4;
        value = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
                (std::uint32_t(p[3]) << 24);
    } else {
        return clBlack;
    }
    const Masks masks = masksOf(*this);
    return rgbColor(masks.red.read(value), masks.green.read(value), masks.blue.read(value));
}

void Dib::setMaskedPixel(int x, int y, TColor color)
{
    const Masks masks = masksOf(*this);
    const std::uint32_t value =
        masks.red.write(redOf(color)) | masks.green.write(greenOf(color)) | masks.blue.write(blueOf(color));
    std::uint8_t* line = row(y);
    if (bpp == 16) {
        std::uint8_t* p = line + std::size_t(x) * 2;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
    } else if (bpp == 32) {
        std::uint8_t* p = line + std::size_t(x) * 4;
        p[0] = std::uint8_t(value);
        p[1] = std::uint8_t(value >> 8);
        p[2] = std::uint8_t(value >> 16);
        p[3] = std::uint8_t(value >> 24);
    }
}

int Dib::searchNearest(std::uint32_t rgb) const
{
    std::size_t count = colorTable.size();
    if (bpp <= 8 && count > (std::size_t(1) << bpp))
        count = std::size_t(1) << bpp;
    const int red = int(rgb & 0xFF);
    const int green = int((rgb >> 8) & 0xFF);
    const int blue = int((rgb >> 16) & 0xFF);
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < count; ++i) {
        const RgbQuad& q = colorTable[i];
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
    if (!m_nearest)
        m_nearest = std::make_unique<NearestColorCache>();
    if (!m_nearest->belongsTo(colorTable, bpp))
        m_nearest->reset(colorTable, bpp);
    m_nearest->store(rgb, best);
    return best;
}
