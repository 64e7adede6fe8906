#include "platform/formats/DibReader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t coreHeaderSize = 12;
constexpr std::uint32_t infoHeaderSize = 40;
constexpr std::uint32_t headerWithMasksSize = 52;
constexpr std::size_t maxColorEntries = 256;

[[noreturn]] void notValid()
{
    throw EInvalidGraphic(std::string(msg::bitmapNotValid));
}

[[noreturn]] void tooLarge()
{
    throw EInvalidGraphic(std::string(msg::bitmapTooLarge));
}

bool isDepth(unsigned bpp)
{
    return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

// The fields that decide the layout, as the header states them before any check.
struct RawHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows top-down
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
};

// Reads the header; the fields that need no check go straight to the layout.
RawHeader readRawHeader(ByteReader header, std::uint32_t size, DibLayout& layout)
{
    RawHeader raw;
    raw.size = size;
    header.skip(4);
    if (size == coreHeaderSize) {
        // Core header: unsigned 16-bit sizes, rows always bottom-up, never compressed.
        raw.width = header.readU16();
        raw.height = header.readU16();
        raw.planes = header.readU16();
        raw.bitCount = header.readU16();
        return raw;
    }
    raw.width = header.readI32();
    raw.height = header.readI32();
    raw.planes = header.readU16();
    raw.bitCount = header.readU16();
    raw.compression = header.readU32();
    layout.sizeImage = header.readU32();
    layout.xPelsPerMeter = header.readI32();
    layout.yPelsPerMeter = header.readI32();
    raw.clrUsed = header.readU32();
    layout.clrImportant = header.readU32();
    return raw;
}

bool hasMasks(const RawHeader& raw)
{
    return raw.size != coreHeaderSize && raw.compression == std::uint32_t(DibCompression::Bitfields) &&
           (raw.bitCount == 16 || raw.bitCount == 32);
}

// The pixel formats the rest of the reader relies on; anything else cannot be made into a
// bitmap.
void checkFormat(const RawHeader& raw, DibSource source)
{
    const bool core = raw.size == coreHeaderSize;
    switch (raw.compression) {
    case std::uint32_t(DibCompression::Rgb):
        // The core header has no 16 and 32-bpp formats: it cannot say how their pixels are laid out.
        if (!isDepth(raw.bitCount) || (core && (raw.bitCount == 16 || raw.bitCount == 32)))
            notValid();
        return;
    case std::uint32_t(DibCompression::Rle8):
    case std::uint32_t(DibCompression::Rle4):
        if (raw.bitCount != (raw.compression == std::uint32_t(DibCompression::Rle8) ? 8 : 4))
            notValid();
        // Icon: the AND mask follows the colour bits, so those must have the size of their rows.
        if (source == DibSource::Icon)
            notValid();
        return;
    case std::uint32_t(DibCompression::Bitfields):
        if (!hasMasks(raw))
            notValid();
        return;
    case std::uint32_t(DibCompression::Jpeg):
    case std::uint32_t(DibCompression::Png):
        // Record: a printer's pass-through payload, which the caller decodes. Bitmap files and
        // icons hold pixels only.
        if (source != DibSource::Record)
            notValid();
        return;
    default: // alpha bitfields (a handheld format) and anything unknown
        notValid();
    }
}

void checkSize(const RawHeader& raw, DibSource source)
{
    if (raw.width <= 0 || raw.height == 0 || raw.height == std::int64_t(INT32_MIN))
        notValid();
    const bool compressed = raw.compression != std::uint32_t(DibCompression::Rgb) &&
                            raw.compression != std::uint32_t(DibCompression::Bitfields);
    if (raw.height < 0) {
        // Icon: always bottom-up; a top-down entry would leave the mask's row order to a guess.
        if (source == DibSource::Icon)
            notValid();
        // Record: the system draws top-down rows only uncompressed. A bitmap file's RLE data
        // simply runs from the top row (lenient).
        if (source == DibSource::Record && compressed)
            notValid();
    }
    // Icon: the height counts the colour rows and the mask rows.
    if (source == DibSource::Icon && raw.height < 2)
        notValid();
    const std::int64_t rows = raw.height < 0 ? -raw.height : raw.height;
    if (raw.width > dib_limits::maxSide || rows > dib_limits::maxSide)
        tooLarge();
}

std::array<std::uint32_t, 256> displayPalette(const std::vector<RgbQuad>& table)
{
    std::array<std::uint32_t, 256> palette{};
    for (std::size_t i = 0; i < table.size() && i < palette.size(); ++i)
        palette[i] = std::uint32_t(table[i].blue) | (std::uint32_t(table[i].green) << 8) |
                     (std::uint32_t(table[i].red) << 16);
    return palette;
}

// Expands RLE8 or RLE4 data into a 32-bpp bitmap. Pixels the data skips (deltas, early ends of
// line or bitmap, data that ends early) stay black; pixels past the right edge are dropped.
// Every step consumes at least two bytes, so damaged data cannot loop.
void expandRle(ByteReader in, bool rle4, const std::vector<RgbQuad>& table, bool topDown, Dib& out)
{
    const auto palette = displayPalette(table);
    const std::int64_t width = out.width();
    const std::int64_t height = out.height();
    std::int64_t x = 0;
    std::int64_t y = 0; // in data order: 0 is the first row the data describes
    std::uint8_t* line = nullptr;
    auto selectRow = [&] {
        line = y < height ? out.row(int(topDown ? y : height - 1 - y)) : nullptr;
    };
    auto put = [&](unsigned index) {
        if (line && x < width) {
            const std::uint32_t color = palette[index & 0xFF];
            std::uint8_t* p = line + std::size_t(x) * 4;
            p[0] = std::uint8_t(color);
            p[1] = std::uint8_t(color >> 8);
            p[2] = std::uint8_t(color >> 16);
            p[3] = 0;
        }
        ++x;
    };
    selectRow();
    while (in.remaining() >= 2 && y < height) {
        const unsigned count = in.readU8();
        const unsigned value = in.readU8();
        if (count > 0) {
            if (x >= width) {
                x += count;
                continue;
            }
            for (unsigned i = 0; i < count; ++i)
                put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            ++y;
            selectRow();
            break;
        case 1: // end of bitmap
            return;
        case 2: // delta
            if (in.remaining() < 2)
                return;
            x += in.readU8();
            y += in.readU8();
            selectRow();
            break;
        default: { // a literal run, padded to a 16-bit boundary
            const std::size_t bytes = rle4 ? (value + 1) / 2 : value;
            const std::size_t available = std::min(bytes, in.remaining());
            const auto literal = in.readBytes(available);
            for (unsigned i = 0; i < value; ++i) {
                const std::size_t at = rle4 ? i / 2 : i;
                if (at >= literal.size())
                    return;
                put(rle4 ? ((i & 1) ? literal[at] & 0x0F : literal[at] >> 4) : literal[at]);
            }
            if ((bytes & 1) && in.remaining() > 0)
                in.skip(1);
            break;
        }
        }
    }
}

} // namespace

DibLayout readDibLayout(std::span<const std::uint8_t> info, DibSource source, DibColors colors,
                        std::optional<std::uint64_t> fileBitsOffset, std::optional<std::uint64_t> wholeSize)
{
    const std::uint64_t infoSize = wholeSize.value_or(info.size());
    ByteReader in(info);
    const std::uint32_t headerSize = in.readU32();
    if (headerSize != coreHeaderSize && headerSize < infoHeaderSize)
        throw EInvalidGraphic(std::string(msg::bitmapHeaderSize));
    DibLayout layout;
    layout.headerSize = headerSize;
    layout.colors = colors;
    const RawHeader raw = readRawHeader(in.sub(0, headerSize), headerSize, layout);
    // File: planes must be 1. Icon and Record (lenient): writers disagree, and nothing depends
    // on the field.
    if (source == DibSource::File && raw.planes != 1)
        notValid();

    // Masks follow a header too short to hold them; larger headers carry their own.
    std::uint64_t position = headerSize;
    if (hasMasks(raw)) {
        ByteReader masks = headerSize < headerWithMasksSize ? in.sub(headerSize, 12) : in.sub(infoHeaderSize, 12);
        layout.redMask = masks.readU32();
        layout.greenMask = masks.readU32();
        layout.blueMask = masks.readU32();
        if (headerSize < headerWithMasksSize)
            position += 12;
    }

    // The table has biClrUsed entries; 0 means the full 2^bpp at 1, 4 and 8 bpp and none above.
    // Entries past 2^bpp are read over but take no part.
    std::uint64_t entries = raw.clrUsed;
    if (entries == 0 && (raw.bitCount == 1 || raw.bitCount == 4 || raw.bitCount == 8))
        entries = std::uint64_t(1) << raw.bitCount;
    if (entries > maxColorEntries)
        throw EInvalidGraphic(std::string(msg::bitmapColorTable));
    // File: the core header cannot say that its table is shorter than 2^bpp entries; writers
    // that save fewer show it by a bits offset inside the table.
    if (source == DibSource::File && headerSize == coreHeaderSize && fileBitsOffset && *fileBitsOffset >= position &&
        *fileBitsOffset < position + entries * layout.entrySize() &&
        (*fileBitsOffset - position) % layout.entrySize() == 0)
        entries = (*fileBitsOffset - position) / layout.entrySize();
    layout.colorCount = std::size_t(entries);
    layout.tableOffset = std::size_t(position);
    position += entries * layout.entrySize();
    // Where the bits follow the table, a table cut short means the data ended early (EReadError).
    // Record: its bits may lie apart, and then a cut table is lenient: the entries it lacks read
    // black (some writers keep only the colours they use; a monochrome brush needs none).
    // packedDibBits() holds packed records to the same rule as files and icons.
    if (source != DibSource::Record)
        in.sub(layout.tableOffset, layout.colorCount * layout.entrySize());

    checkFormat(raw, source);
    checkSize(raw, source);

    // File: an offset further into the file leaves a gap that some writers use; one pointing
    // back into the headers, or past the end, is ignored as damaged. Other containers keep the
    // bits right after the table.
    layout.bitsOffset = std::size_t(std::min<std::uint64_t>(position, infoSize));
    if (source == DibSource::File && fileBitsOffset && *fileBitsOffset > position && *fileBitsOffset < infoSize)
        layout.bitsOffset = std::size_t(*fileBitsOffset);

    layout.width = int(raw.width);
    layout.topDown = raw.height < 0;
    layout.height = int(layout.topDown ? -raw.height : raw.height);
    if (source == DibSource::Icon)
        layout.height /= 2;
    layout.bpp = raw.bitCount;
    layout.compression = DibCompression(raw.compression);
    return layout;
}

std::span<const std::uint8_t> dibColorEntries(std::span<const std::uint8_t> info, const DibLayout& layout)
{
    const std::size_t available = info.size() > layout.tableOffset ? info.size() - layout.tableOffset : 0;
    const std::size_t entries = std::min(layout.colorCount, available / layout.entrySize());
    return info.subspan(std::min(layout.tableOffset, info.size()), entries * layout.entrySize());
}

std::vector<RgbQuad> readDibColorTable(std::span<const std::uint8_t> info, const DibLayout& layout)
{
    std::vector<RgbQuad> table(layout.colorCount);
    if (layout.colors != DibColors::Rgb)
        return table;
    ByteReader in(dibColorEntries(info, layout));
    for (std::size_t i = 0; in.remaining() > 0; ++i) {
        table[i].blue = in.readU8();
        table[i].green = in.readU8();
        table[i].red = in.readU8();
        if (layout.entrySize() == 4)
            in.readU8();
    }
    return table;
}

Dib blankDib(const DibLayout& layout, std::vector<RgbQuad> table, std::uint64_t dataSize)
{
    if (layout.isEncoded())
        notValid();
    // Checked before anything is allocated; the budget grows with the data so that highly
    // compressed real pictures still load.
    const int storedBpp = layout.isRle() ? 32 : layout.bpp;
    const std::uint64_t bytes = std::uint64_t(Dib::rowBytes(layout.width, storedBpp)) * std::uint64_t(layout.height);
    const std::uint64_t budget = std::min(
        dib_limits::maxPixelBytes, std::max(dib_limits::minPixelBudget, dib_limits::pixelBudgetPerInputByte * dataSize));
    if (bytes > budget)
        tooLarge();

    Dib dib;
    try {
        dib = Dib::create(layout.width, layout.height, storedBpp);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(std::string(msg::outOfMemory));
    }
    // An expanded RLE bitmap holds colours, not indices.
    if (!layout.isRle()) {
        dib.setColorTable(std::move(table));
        if (layout.compression == DibCompression::Bitfields)
            dib.setBitfields(layout.redMask, layout.greenMask, layout.blueMask);
    }
    dib.setTopDown(layout.topDown);
    dib.setHeader(layout.headerSize == coreHeaderSize ? DibHeader::Core : DibHeader::Info);
    dib.setResolution(layout.xPelsPerMeter, layout.yPelsPerMeter);
    dib.setClrImportant(layout.clrImportant);
    return dib;
}

void forEachStoredRow(const Dib& dib, std::uint64_t dataSize,
                      const std::function<void(int row, std::uint64_t start, std::size_t count)>& visit)
{
    // Pixel data that ends early keeps the rows it holds; the others stay zero (lenient: files
    // and records are often cut, and what is there is still the picture). biSizeImage is not
    // trusted here: writers get it wrong in both directions, and the rows' own size is known.
    const std::size_t stride = dib.stride();
    for (int dataRow = 0; dataRow < dib.height(); ++dataRow) {
        const std::uint64_t start = std::uint64_t(dataRow) * stride;
        if (start >= dataSize)
            break;
        const std::size_t count = std::size_t(std::min<std::uint64_t>(stride, dataSize - start));
        visit(dib.topDown() ? dataRow : dib.height() - 1 - dataRow, start, count);
    }
}

Dib decodeDibBits(const DibLayout& layout, std::vector<RgbQuad> table, std::span<const std::uint8_t> bits)
{
    if (layout.isRle()) {
        Dib dib = blankDib(layout, {}, bits.size());
        // Compressed data runs for biSizeImage bytes, or to the end of the data.
        const std::size_t length =
            layout.sizeImage != 0 ? std::min<std::size_t>(layout.sizeImage, bits.size()) : bits.size();
        expandRle(ByteReader(bits.first(length)), layout.compression == DibCompression::Rle4, table, layout.topDown,
                  dib);
        return dib;
    }
    Dib dib = blankDib(layout, std::move(table), bits.size());
    forEachStoredRow(dib, bits.size(), [&](int row, std::uint64_t start, std::size_t count) {
        std::memcpy(dib.row(row), bits.data() + start, count);
    });
    return dib;
}

Dib readDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, DibSource source)
{
    const DibLayout layout = readDibLayout(info, source);
    return decodeDibBits(layout, readDibColorTable(info, layout), bits);
}

std::span<const std::uint8_t> packedDibBits(std::span<const std::uint8_t> packed, const DibLayout& layout)
{
    ByteReader(packed).sub(layout.tableOffset, layout.colorCount * layout.entrySize());
    return packed.subspan(layout.bitsOffset);
}

Dib readPackedDib(std::span<const std::uint8_t> packed, DibSource source, std::optional<std::uint64_t> fileBitsOffset)
{
    const DibLayout layout = readDibLayout(packed, source, DibColors::Rgb, fileBitsOffset);
    return decodeDibBits(layout, readDibColorTable(packed, layout), packedDibBits(packed, layout));
}
