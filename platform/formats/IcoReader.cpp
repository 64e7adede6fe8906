/*
 * Parses an icon file's header and directory, turns each usable entry into a candidate sized from
 * its own image header, and picks the one nearest a target size. It also decodes bitmap entries
 * into top-down ARGB pixels with a per-pixel AND mask. icoCandidates calls readIcoDirectory, which
 * calls readIcoHeader. Each entry is then recognised as PNG by its signature, or else parsed as a
 * bitmap through readEntryLayout. chooseIcoCandidate ranks the candidates, and decodeIcoDib passes
 * a bitmap entry's bytes through readEntryLayout again before decoding the colours and the mask.
 */
#include "platform/formats/IcoReader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/DibReader.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr std::size_t headerSize = 6;
constexpr std::size_t directoryEntrySize = 16;
constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// The layout of a bitmap entry, or nothing when its header cannot be read, fails a check or
// describes an entry larger than we decode. The pixel data is looked at only when decoding.
std::optional<DibLayout> readEntryLayout(std::span<const std::uint8_t> entry)
{
    try {
        // layout.height already excludes the AND mask rows, so both sides are checked against the
        // same limit.
        const DibLayout layout = readDibLayout(entry, DibSource::Icon);
        if (layout.width > icoMaxDimension || layout.height > icoMaxDimension)
            return std::nullopt;
        return layout;
    } catch (const Exception&) {
        return std::nullopt;
    }
}

std::uint32_t bigEndian32(std::span<const std::uint8_t> data, std::size_t offset)
{
    return (std::uint32_t(data[offset]) << 24) | (std::uint32_t(data[offset + 1]) << 16) |
           (std::uint32_t(data[offset + 2]) << 8) | std::uint32_t(data[offset + 3]);
}

// Size and depth of a PNG entry from its IHDR chunk, which must come first.
std::optional<IcoCandidate> readPngHeader(std::span<const std::uint8_t> entry)
{
    // 26 bytes reach the colour type: 8 for the signature, 8 for the chunk length and type, then
    // IHDR data from offset 16 with width, height, bit depth at 24 and colour type at 25.
    if (entry.size() < 26)
        return std::nullopt;
    // The first chunk must be IHDR with a length of exactly 13.
    if (bigEndian32(entry, 8) != 13 || entry[12] != 'I' || entry[13] != 'H' || entry[14] != 'D' || entry[15] != 'R')
        return std::nullopt;
    const auto width = bigEndian32(entry, 16);
    const auto height = bigEndian32(entry, 20);
    // Width and height are unsigned, so the < 1 test only rejects zero.
    if (width < 1 || width > icoMaxDimension || height < 1 || height > icoMaxDimension)
        return std::nullopt;
    const int bitDepth = entry[24];
    int channels = 0;
    switch (entry[25]) {
    case 0: channels = 1; break; // gray
    case 2: channels = 3; break; // RGB
    case 3: channels = 1; break; // palette
    case 4: channels = 2; break; // gray and alpha
    case 6: channels = 4; break; // RGBA
    default: return std::nullopt;
    }
    // Every chunk must lie inside the entry. A length running past it would have the decoder skip
    // gigabytes of data that is not there.
    std::size_t at = 8;
    // at never passes entry.size(), so the subtraction cannot wrap. Each chunk needs 12 bytes of
    // length, type and CRC around its data.
    while (entry.size() - at >= 12) {
        const std::uint32_t length = bigEndian32(entry, at);
        if (length > entry.size() - at - 12)
            return std::nullopt;
        const bool end = entry[at + 4] == 'I' && entry[at + 5] == 'E' && entry[at + 6] == 'N' && entry[at + 7] == 'D';
        at += 12 + std::size_t(length);
        // Bytes after IEND are not examined, and an entry without IEND still passes as long as all
        // its chunks fit.
        if (end)
            break;
    }

    IcoCandidate candidate;
    candidate.format = IcoEntryFormat::Png;
    candidate.width = int(width);
    candidate.height = int(height);
    // Depth times channels, capped at 32: 16-bit RGBA (16 * 4 = 64) reports 32, and an 8-bit
    // palette reports 8.
    candidate.bpp = std::min(32, bitDepth * channels);
    return candidate;
}

} // namespace

IcoHeader readIcoHeader(std::span<const std::uint8_t> file)
{
    ByteReader in(file);
    in.readU16(); // reserved
    const auto type = in.readU16();
    const auto count = in.readU16();
    // Types 0 and 1 both pass. The count is checked against the file size by readIcoDirectory.
    if (type > 1)
        throw EInvalidGraphic(std::string(msg::iconNotValid));
    return IcoHeader{static_cast<IcoType>(type), count};
}

std::vector<IcoDirectoryEntry> readIcoDirectory(std::span<const std::uint8_t> file)
{
    const auto header = readIcoHeader(file);
    // count is at most 65535, so the product cannot overflow. For example, 3 entries need 6 + 48 =
    // 54 bytes.
    if (headerSize + std::size_t(header.count) * directoryEntrySize > file.size())
        throw EInvalidGraphic(std::string(msg::iconDirectoryTruncated));
    ByteReader in(file);
    in.seek(headerSize);
    std::vector<IcoDirectoryEntry> entries;
    entries.reserve(std::size_t(header.count));
    for (int i = 0; i < header.count; ++i) {
        IcoDirectoryEntry entry;
        const int width = in.readU8();
        const int height = in.readU8();
        entry.width = width == 0 ? 256 : width;
        entry.height = height == 0 ? 256 : height;
        entry.colorCount = in.readU8();
        in.readU8(); // reserved
        entry.planes = in.readU16();
        entry.bitCount = in.readU16();
        entry.bytesInRes = in.readU32();
        entry.imageOffset = in.readU32();
        entries.push_back(entry);
    }
    return entries;
}

bool isPngEntry(std::span<const std::uint8_t> entry)
{
    return entry.size() >= pngSignature.size() && std::equal(pngSignature.begin(), pngSignature.end(), entry.begin());
}

std::vector<IcoCandidate> icoCandidates(std::span<const std::uint8_t> file)
{
    const auto directory = readIcoDirectory(file);
    const std::size_t directoryEnd = headerSize + directory.size() * directoryEntrySize;
    std::vector<IcoCandidate> candidates;
    for (std::size_t i = 0; i < directory.size(); ++i) {
        const auto& entry = directory[i];
        const std::size_t offset = entry.imageOffset;
        // Skips entries with no length, entries whose data starts inside the header or directory,
        // and entries starting at or past the end of the file. Starting exactly at directoryEnd is
        // allowed.
        if (entry.bytesInRes == 0 || offset < directoryEnd || offset >= file.size())
            continue;
        // Writers often get the length wrong; an entry running past the end of the file is cut at
        // the end, and the image's own checks decide whether enough is left.
        const std::size_t size = std::min<std::size_t>(entry.bytesInRes, file.size() - offset);
        const auto data = file.subspan(offset, size);

        std::optional<IcoCandidate> candidate;
        if (isPngEntry(data)) {
            // A PNG entry with a bad header is dropped, not retried as a bitmap.
            candidate = readPngHeader(data);
        } else if (const auto layout = readEntryLayout(data)) {
            candidate = IcoCandidate{};
            candidate->format = IcoEntryFormat::Dib;
            candidate->width = layout->width;
            candidate->height = layout->height;
            candidate->bpp = layout->bpp;
        }
        if (!candidate)
            continue;
        // index keeps the directory position, which differs from the position in candidates once
        // any entry is skipped.
        candidate->index = i;
        candidate->data = data;
        candidates.push_back(*candidate);
    }
    return candidates;
}

std::optional<std::size_t> chooseIcoCandidate(const std::vector<IcoCandidate>& candidates, int targetWidth,
                                              int targetHeight)
{
    enum class Fit { Exact = 0, Larger = 1, Smaller = 2 };
    auto fitOf = [&](const IcoCandidate& c) {
        if (c.width == targetWidth && c.height == targetHeight)
            return Fit::Exact;
        if (c.width >= targetWidth && c.height >= targetHeight)
            return Fit::Larger;
        return Fit::Smaller;
    };
    auto area = [](const IcoCandidate& c) { return std::int64_t(c.width) * c.height; };
    // True when a suits the target better than b.
    auto better = [&](const IcoCandidate& a, const IcoCandidate& b) {
        const auto fitA = fitOf(a);
        const auto fitB = fitOf(b);
        // Exact beats Larger, which beats Smaller, by the enum's order.
        if (fitA != fitB)
            return fitA < fitB;
        // Among larger candidates the smaller area wins, so for a 32x32 target 48x48 beats 64x64.
        if (fitA == Fit::Larger && area(a) != area(b))
            return area(a) < area(b);
        // Among smaller candidates the larger area wins, so for a 64x64 target 48x48 beats 32x32.
        if (fitA == Fit::Smaller && area(a) != area(b))
            return area(a) > area(b);
        // With equal fit and area, the deeper bpp wins. If bpp is equal too, the result is false
        // and the earlier candidate stays.
        return a.bpp > b.bpp;
    };
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // Since better is strict, ties keep the earlier index.
        if (!best || better(candidates[i], candidates[*best]))
            best = i;
    }
    return best;
}

IcoImage decodeIcoDib(std::span<const std::uint8_t> entry)
{
    // Reading the layout again applies the same checks and size limit however the entry bytes were
    // obtained.
    const auto layout = readEntryLayout(entry);
    if (!layout)
        throw EInvalidGraphic(std::string(msg::iconNotValid));
    // Colour bits start at bitsOffset within the entry. Rows the entry does not hold are left at
    // zero by decodeDibBits.
    const Dib dib = decodeDibBits(*layout, readDibColorTable(entry, *layout), entry.subspan(layout->bitsOffset));
    const int width = dib.width();
    const int height = dib.height();
    // The AND mask follows the colour rows: one bit a pixel, rows bottom-up.
    const std::size_t maskStride = Dib::rowBytes(width, 1);
    // The mask starts imageBytes past bitsOffset, clamped to the entry's end so maskAvailable
    // cannot wrap. For 32x32 at 4 bpp, 16-byte rows give 512 colour bytes, and the mask rows that
    // follow are 4 bytes each.
    const std::size_t maskOffset = std::size_t(std::min<std::uint64_t>(layout->bitsOffset + layout->imageBytes(), entry.size()));
    const std::size_t maskAvailable = entry.size() - maskOffset;
    // Only plain 32-bit pixels have a byte to spare for alpha.
    const bool alphaByte = layout->bpp == 32 && layout->compression == DibCompression::Rgb;

    IcoImage image;
    image.width = width;
    image.height = height;
    // Each side is capped at icoMaxDimension by readEntryLayout, which bounds this product.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    image.pixels.assign(count, 0);
    image.andMask.assign(count, 0);
    bool anyAlpha = false;

    for (int y = 0; y < height; ++y) {
        std::uint32_t* pixels = image.pixels.data() + std::size_t(y) * std::size_t(width);
        dib.readRow(y, pixels);
        // The fourth byte of each 32-bit pixel becomes its alpha. A single non-zero one anywhere
        // switches the whole image to alpha blending.
        if (alphaByte) {
            const std::uint8_t* row = dib.row(y);
            for (int x = 0; x < width; ++x) {
                pixels[x] |= std::uint32_t(row[4 * std::size_t(x) + 3]) << 24;
                anyAlpha = anyAlpha || row[4 * std::size_t(x) + 3] != 0;
            }
        }
        // Mask rows cut off by the end of the entry stay 0: opaque.
        const std::size_t fileRow = std::size_t(height - 1 - y);
        // A mask row is used only when all maskStride bytes of it lie inside the entry. A partly
        // present row is skipped entirely.
        if (maskStride * (fileRow + 1) <= maskAvailable) {
            const std::uint8_t* mask = entry.data() + maskOffset + maskStride * fileRow;
            std::uint8_t* bits = image.andMask.data() + std::size_t(y) * std::size_t(width);
            for (int x = 0; x < width; ++x)
                bits[x] = (mask[x / 8] >> (7 - x % 8)) & 1;
        }
    }

    // Without any alpha, the mask decides, and every pixel is made fully opaque.
    if (anyAlpha) {
        image.blend = IcoBlend::Alpha;
    } else {
        image.blend = IcoBlend::Mask;
        for (auto& pixel : image.pixels)
            pixel |= 0xFF000000u;
    }
    return image;
}
