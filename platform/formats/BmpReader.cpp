#include "platform/formats/BmpReader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr std::size_t fileHeaderSize = 14;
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

struct InfoHeader {
    std::uint32_t size = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows top-down
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
};

InfoHeader readInfoHeader(ByteReader header, std::uint32_t size)
{
    InfoHeader info;
    info.size = size;
    header.skip(4);
    if (size == coreHeaderSize) {
        // Core header: unsigned 16-bit sizes, rows always bottom-up, never compressed.
        info.width = header.readU16();
        info.height = header.readU16();
        info.planes = header.readU16();
        info.bitCount = header.readU16();
        return info;
    }
    info.width = header.readI32();
    info.height = header.readI32();
    info.planes = header.readU16();
    info.bitCount = header.readU16();
    info.compression = header.readU32();
    info.sizeImage = header.readU32();
    info.xPelsPerMeter = header.readI32();
    info.yPelsPerMeter = header.readI32();
    info.clrUsed = header.readU32();
    info.clrImportant = header.readU32();
    if (size >= headerWithMasksSize) {
        info.redMask = header.readU32();
        info.greenMask = header.readU32();
        info.blueMask = header.readU32();
    }
    return info;
}

bool isBitfields(const InfoHeader& info)
{
    return info.size != coreHeaderSize && info.compression == std::uint32_t(DibCompression::Bitfields) &&
           (info.bitCount == 16 || info.bitCount == 32);
}

// Checks the pixel format the rest of the reader relies on; anything else cannot be made into
// a bitmap.
void checkFormat(const InfoHeader& info)
{
    switch (info.compression) {
    case std::uint32_t(DibCompression::Rgb):
        if (info.bitCount != 1 && info.bitCount != 4 && info.bitCount != 8 && info.bitCount != 16 &&
            info.bitCount != 24 && info.bitCount != 32)
            notValid();
        if (info.size == coreHeaderSize && (info.bitCount == 16 || info.bitCount == 32))
            notValid();
        break;
    case std::uint32_t(DibCompression::Rle8):
        if (info.bitCount != 8)
            notValid();
        break;
    case std::uint32_t(DibCompression::Rle4):
        if (info.bitCount != 4)
            notValid();
        break;
    case std::uint32_t(DibCompression::Bitfields):
        if (!isBitfields(info))
            notValid();
        break;
    default: // JPEG, PNG and anything unknown
        notValid();
    }
}

bool isRle(const InfoHeader& info)
{
    return info.compression == std::uint32_t(DibCompression::Rle8) ||
           info.compression == std::uint32_t(DibCompression::Rle4);
}

// Sizes are checked before anything is allocated; the budget grows with the file so that
// highly compressed real pictures still load.
void checkSize(const InfoHeader& info, std::size_t fileSize)
{
    if (info.width <= 0 || info.height == 0 || info.height == std::int64_t(INT32_MIN))
        notValid();
    const std::int64_t width = info.width;
    const std::int64_t height = info.height < 0 ? -info.height : info.height;
    if (width > bmp_limits::maxSide || height > bmp_limits::maxSide)
        tooLarge();
    const int storedBpp = isRle(info) ? 32 : info.bitCount;
    const std::uint64_t bytes = std::uint64_t(Dib::rowBytes(int(width), storedBpp)) * std::uint64_t(height);
    const std::uint64_t budget = std::min(
        bmp_limits::maxPixelBytes,
        std::max(bmp_limits::minPixelBudget, bmp_limits::pixelBudgetPerFileByte * std::uint64_t(fileSize)));
    if (bytes > budget)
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
    const std::int64_t width = out.width;
    const std::int64_t height = out.height;
    std::int64_t x = 0;
    std::int64_t y = 0; // in file order: 0 is the first row the data describes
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

Dib readBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return Dib{};

    ByteReader in(file);
    const auto magic = in.readU16();
    in.readU32(); // file size: often wrong, never needed
    in.readU32(); // reserved
    const std::uint32_t offBits = in.readU32();
    if (magic != 0x4D42) // "BM"
        notValid();

    const std::uint32_t headerSize = in.readU32();
    if (headerSize != coreHeaderSize && headerSize < infoHeaderSize)
        throw EInvalidGraphic(std::string(msg::bitmapHeaderSize));
    const InfoHeader info = readInfoHeader(in.sub(fileHeaderSize, headerSize), headerSize);
    if (info.planes != 1)
        notValid();

    // Masks follow a header too short to hold them; larger headers carry their own.
    std::uint64_t position = fileHeaderSize + std::uint64_t(headerSize);
    std::uint32_t masks[3] = {info.redMask, info.greenMask, info.blueMask};
    if (isBitfields(info) && headerSize < headerWithMasksSize) {
        ByteReader maskReader = in.sub(std::size_t(position), 12);
        for (auto& mask : masks)
            mask = maskReader.readU32();
        position += 12;
    }

    std::uint64_t entries = info.clrUsed;
    if (entries == 0 && info.bitCount <= 8)
        entries = std::uint64_t(1) << info.bitCount;
    if (entries > maxColorEntries)
        throw EInvalidGraphic(std::string(msg::bitmapColorTable));
    const std::size_t entrySize = headerSize == coreHeaderSize ? 3 : 4;
    // The core header cannot say that its table is shorter than 2^bpp entries; writers that
    // save fewer show it by a bits offset inside the table.
    if (headerSize == coreHeaderSize && offBits >= position && offBits < position + entries * entrySize &&
        (offBits - position) % entrySize == 0)
        entries = (offBits - position) / entrySize;
    std::vector<RgbQuad> table(static_cast<std::size_t>(entries));
    {
        ByteReader tableReader = in.sub(std::size_t(position), std::size_t(entries) * entrySize);
        for (auto& entry : table) {
            entry.blue = tableReader.readU8();
            entry.green = tableReader.readU8();
            entry.red = tableReader.readU8();
            if (entrySize == 4)
                tableReader.readU8();
        }
        position += entries * entrySize;
    }

    checkFormat(info);
    checkSize(info, file.size());

    // The bits follow the colour table. An offset pointing further into the file leaves a gap
    // that some writers use; an offset pointing back into the headers is ignored as damaged.
    if (offBits > position && offBits < file.size())
        position = offBits;
    const std::size_t available = file.size() - std::size_t(position);

    if (info.bitCount <= 8)
        table.resize(std::size_t(1) << info.bitCount); // short tables are padded with black

    const int width = int(info.width);
    const bool topDown = info.height < 0;
    const int height = int(topDown ? -info.height : info.height);

    Dib dib;
    try {
        if (isRle(info)) {
            dib = Dib::create(width, height, 32);
            // Compressed data runs for biSizeImage bytes, or to the end of the file.
            const std::size_t length =
                info.sizeImage != 0 ? std::min<std::size_t>(info.sizeImage, available) : available;
            expandRle(in.sub(std::size_t(position), length),
                      info.compression == std::uint32_t(DibCompression::Rle4), table, topDown, dib);
        } else {
            dib = Dib::create(width, height, info.bitCount);
            // Rows the file does not hold stay zero. biSizeImage is not trusted here: writers get
            // it wrong in both directions, and the rows' own size is known.
            const std::size_t stride = dib.stride();
            for (int fileRow = 0; fileRow < height; ++fileRow) {
                const std::uint64_t start = std::uint64_t(fileRow) * stride;
                if (start >= available)
                    break;
                const std::size_t count = std::min<std::uint64_t>(stride, available - start);
                std::memcpy(dib.row(topDown ? fileRow : height - 1 - fileRow),
                            file.data() + position + start, count);
            }
            dib.colorTable = std::move(table);
            if (isBitfields(info)) {
                dib.compression = DibCompression::Bitfields;
                dib.redMask = masks[0];
                dib.greenMask = masks[1];
                dib.blueMask = masks[2];
            }
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(std::string(msg::outOfMemory));
    }

    dib.topDown = topDown;
    dib.header = headerSize == coreHeaderSize ? DibHeader::Core : DibHeader::Info;
    dib.xPelsPerMeter = info.xPelsPerMeter;
    dib.yPelsPerMeter = info.yPelsPerMeter;
    dib.clrImportant = info.clrImportant;
    return dib;
}
