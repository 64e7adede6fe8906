#include "platform/formats/MetafileHeader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <cmath>
#include <optional>
#include <string>

namespace {

[[noreturn]] void notValid() { throw EInvalidGraphic(std::string(msg::metafileNotValid)); }

constexpr std::size_t emfMinimumSize = 100;
constexpr std::size_t emfHeaderFieldsEnd = 88; // through szlMillimeters
constexpr std::size_t placeableSize = 22;
constexpr std::size_t metaHeaderSize = 18;

// Both sides rounded to whole pixels; a negative extent (flipped frame) counts as its size.
void setSize(MetafileHeader& header, double width, double height)
{
    width = std::fabs(width);
    height = std::fabs(height);
    if (!std::isfinite(width) || !std::isfinite(height) || width > maxMetafileSide || height > maxMetafileSide)
        throw EInvalidGraphic(std::string(msg::metafileTooLarge));
    header.width = int(std::lround(width));
    header.height = int(std::lround(height));
    if (std::int64_t(header.width) * header.height > maxMetafilePixels)
        throw EInvalidGraphic(std::string(msg::metafileTooLarge));
}

MetafileHeader readEmf(std::span<const std::uint8_t> data, std::uint64_t fileSize)
{
    ByteReader in(data);
    MetafileHeader header;
    header.kind = MetafileKind::Enhanced;

    const auto recordSize = in.u32At(4);
    const auto totalSize = in.u32At(48);
    if (totalSize < emfMinimumSize)
        throw EInvalidGraphic(std::string(msg::metafileHeaderSize));
    if (totalSize > fileSize)
        throw EReadError(std::string(msg::streamRead));
    // The header record must hold its own fields and lie inside the metafile.
    if (recordSize < emfHeaderFieldsEnd || recordSize % 4 != 0 || recordSize > totalSize)
        notValid();
    header.size = totalSize;
    header.recordsOffset = 0;

    header.frameLeft = std::int32_t(in.u32At(24));
    header.frameTop = std::int32_t(in.u32At(28));
    header.frameRight = std::int32_t(in.u32At(32));
    header.frameBottom = std::int32_t(in.u32At(36));
    header.deviceWidth = std::int32_t(in.u32At(72));
    header.deviceHeight = std::int32_t(in.u32At(76));
    header.deviceMillimetersWidth = std::int32_t(in.u32At(80));
    header.deviceMillimetersHeight = std::int32_t(in.u32At(84));

    // Pixels per 0.01 mm of the reference device; a device without a sensible size is taken
    // as a 96 pixels-per-inch screen.
    auto scale = [](std::int32_t pixels, std::int32_t millimeters) {
        if (pixels <= 0 || millimeters <= 0)
            return double(screenPixelsPerInch) / 2540.0;
        return double(pixels) / (double(millimeters) * 100.0);
    };
    const double width = (double(header.frameRight) - header.frameLeft) *
                         scale(header.deviceWidth, header.deviceMillimetersWidth);
    const double height = (double(header.frameBottom) - header.frameTop) *
                          scale(header.deviceHeight, header.deviceMillimetersHeight);
    setSize(header, width, height);
    return header;
}

MetafileHeader readPlaceable(std::span<const std::uint8_t> data, std::uint64_t fileSize)
{
    if (data.size() < placeableSize)
        notValid();
    ByteReader in(data);
    if (in.u32At(0) != placeableKey)
        notValid();
    std::uint16_t checksum = 0;
    for (std::size_t word = 0; word < 10; ++word)
        checksum ^= in.u16At(word * 2);
    if (checksum != in.u16At(20))
        notValid();

    MetafileHeader header;
    header.kind = MetafileKind::Placeable;
    header.size = std::size_t(fileSize);
    header.recordsOffset = placeableSize;
    header.boxLeft = std::int16_t(in.u16At(6));
    header.boxTop = std::int16_t(in.u16At(8));
    header.boxRight = std::int16_t(in.u16At(10));
    header.boxBottom = std::int16_t(in.u16At(12));
    header.unitsPerInch = in.u16At(14) == 0 ? screenPixelsPerInch : in.u16At(14);

    // The METAHEADER: type 1 (memory) or 2 (disk), a header of 9 words, and a known version.
    if (data.size() < placeableSize + metaHeaderSize)
        notValid();
    const auto type = in.u16At(placeableSize);
    const auto headerWords = in.u16At(placeableSize + 2);
    const auto version = in.u16At(placeableSize + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300))
        notValid();

    const double perInch = double(screenPixelsPerInch) / header.unitsPerInch;
    setSize(header, (double(header.boxRight) - header.boxLeft) * perInch,
            (double(header.boxBottom) - header.boxTop) * perInch);
    return header;
}

// Units per inch of the mapping modes with fixed units; in the others a logical unit is
// what the window and viewport make of it, counted here as a screen pixel.
int unitsPerInchOfMapMode(std::uint16_t mode)
{
    switch (mode) {
    case 2: return 254;  // MM_LOMETRIC
    case 3: return 2540; // MM_HIMETRIC
    case 4: return 100;  // MM_LOENGLISH
    case 5: return 1000; // MM_HIENGLISH
    case 6: return 1440; // MM_TWIPS
    default: return screenPixelsPerInch;
    }
}

struct PlainPoint {
    std::int32_t x = 0, y = 0;
};

// The file's first window extent is its picture, placed at the window origin set before it
// (or the first one after it, as some writers put them), in the mapping mode set before it.
// Records are walked in order until the extent and an origin are known; a record whose size
// runs past the file ends the walk, as playing it would.
MetafileHeader readPlain(std::span<const std::uint8_t> data)
{
    if (!looksLikePlainWmf(data))
        notValid();
    constexpr std::uint16_t setMapMode = 0x0103, setWindowOrg = 0x020B, setWindowExt = 0x020C;
    ByteReader in(data);
    std::optional<PlainPoint> origin, extent;
    std::uint16_t mapMode = 0;
    std::size_t offset = std::size_t(in.u16At(2)) * 2;
    while (data.size() - offset >= 6 && !(extent && origin)) {
        const std::uint64_t bytes = std::uint64_t(in.u32At(offset)) * 2;
        const auto function = in.u16At(offset + 4);
        if (bytes < 6 || bytes > data.size() - offset || function == 0)
            break;
        // Both window records hold y before x.
        const auto point = [&] {
            return PlainPoint{std::int16_t(in.u16At(offset + 8)), std::int16_t(in.u16At(offset + 6))};
        };
        if (function == setMapMode && bytes >= 8 && !extent)
            mapMode = in.u16At(offset + 6);
        else if (function == setWindowOrg && bytes >= 10 && !origin)
            origin = point();
        else if (function == setWindowExt && bytes >= 10 && !extent)
            extent = point();
        offset += std::size_t(bytes);
    }
    if (!extent || extent->x == 0 || extent->y == 0)
        throw EInvalidGraphic(std::string(msg::metafileSizeUnknown));
    const PlainPoint corner = origin.value_or(PlainPoint{});
    const std::int32_t right = corner.x + extent->x, bottom = corner.y + extent->y;
    // The box is kept as a placeable header keeps it, in 16 bits.
    if (right < INT16_MIN || right > INT16_MAX || bottom < INT16_MIN || bottom > INT16_MAX)
        throw EInvalidGraphic(std::string(msg::metafileSizeUnknown));

    MetafileHeader header;
    header.kind = MetafileKind::Plain;
    header.size = data.size();
    header.recordsOffset = 0;
    header.boxLeft = std::int16_t(corner.x);
    header.boxTop = std::int16_t(corner.y);
    header.boxRight = std::int16_t(right);
    header.boxBottom = std::int16_t(bottom);
    header.unitsPerInch = unitsPerInchOfMapMode(mapMode);
    const double perInch = double(screenPixelsPerInch) / header.unitsPerInch;
    setSize(header, double(extent->x) * perInch, double(extent->y) * perInch);
    return header;
}

} // namespace

bool looksLikePlainWmf(std::span<const std::uint8_t> data)
{
    if (data.size() < metaHeaderSize)
        return false;
    ByteReader in(data);
    const auto type = in.u16At(0);
    const auto version = in.u16At(4);
    return (type == 1 || type == 2) && in.u16At(2) == 9 && (version == 0x0100 || version == 0x0300);
}

bool looksLikeEmf(std::span<const std::uint8_t> data)
{
    if (data.size() <= emfMinimumSize)
        return false;
    ByteReader in(data);
    return in.u32At(0) == 1 && in.u32At(40) == emfSignature;
}

MetafileHeader readMetafileHeader(std::span<const std::uint8_t> data, PlainWmf plain)
{
    if (plain == PlainWmf::Read && !looksLikeEmf(data) && looksLikePlainWmf(data))
        return readPlain(data);
    return readMetafileHeaderStart(data, data.size());
}

MetafileHeader readMetafileHeaderStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    return looksLikeEmf(start) ? readEmf(start, fileSize) : readPlaceable(start, fileSize);
}
