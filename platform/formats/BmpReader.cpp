#include "platform/formats/BmpReader.h"

#include "platform/base/ByteReader.h"
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/DibReader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t fileHeaderSize = 14;
// What is read first of a file read in place: its headers and colour table, unless a header
// claims to be larger, in which case the file is read whole.
constexpr std::size_t headSize = std::size_t(64) << 10;
// Rows handed to one read: the most pieces one system call takes.
constexpr std::size_t rowsPerRead = 1024;

// The file header's offset of the bits, counted as the bitmap counts it: from its own header.
// An offset into the file header is no offset of the bits at all.
std::optional<std::uint64_t> readFileHeader(std::span<const std::uint8_t> file)
{
    ByteReader in(file);
    const auto magic = in.readU16();
    in.readU32(); // file size: often wrong, never needed
    in.readU32(); // reserved
    const std::uint32_t offBits = in.readU32();
    if (magic != 0x4D42) // "BM"
        throw EInvalidGraphic(std::string(msg::bitmapNotValid));
    if (offBits >= fileHeaderSize)
        return offBits - fileHeaderSize;
    return std::nullopt;
}

Dib readWhole(RandomAccessFile& file)
{
    std::vector<std::uint8_t> bytes(file.size());
    const std::span<std::uint8_t> all(bytes);
    file.read(0, std::span(&all, 1));
    return readBmp(bytes);
}

} // namespace

Dib readBmp(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return Dib{};
    const std::optional<std::uint64_t> bitsOffset = readFileHeader(file);
    return readPackedDib(file.subspan(fileHeaderSize), DibSource::File, bitsOffset);
}

namespace {

// An uncompressed bitmap file whose headers and colour table lie in its first bytes.
struct OpenedBmp {
    std::vector<std::uint8_t> head;
    DibLayout layout;
    std::uint64_t bitsStart = 0;
    std::uint64_t dataSize = 0;

    std::span<const std::uint8_t> info() const { return std::span<const std::uint8_t>(head).subspan(fileHeaderSize); }
};

// The file's layout, when it can be read in place; nothing when it is to be read whole.
std::optional<OpenedBmp> openInPlace(RandomAccessFile& file)
{
    const std::uint64_t size = file.size();
    if (size <= headSize)
        return std::nullopt;
    OpenedBmp bmp;
    bmp.head.resize(headSize);
    const std::span<std::uint8_t> headSpan(bmp.head);
    file.read(0, std::span(&headSpan, 1));
    const std::optional<std::uint64_t> bitsOffset = readFileHeader(bmp.head);
    try {
        bmp.layout = readDibLayout(bmp.info(), DibSource::File, DibColors::Rgb, bitsOffset, size - fileHeaderSize);
    } catch (const EReadError&) {
        return std::nullopt; // headers past the head: no real file has them
    }
    if (bmp.layout.isRle() || bmp.layout.isEncoded())
        return std::nullopt;
    bmp.bitsStart = fileHeaderSize + std::uint64_t(bmp.layout.bitsOffset);
    bmp.dataSize = size - bmp.bitsStart;
    return bmp;
}

} // namespace

Dib readBmp(RandomAccessFile& file)
{
    const std::optional<OpenedBmp> bmp = openInPlace(file);
    if (!bmp)
        return readWhole(file);

    // Past the head only the pixel rows are read, each into its place in the bitmap.
    Dib dib = blankDib(bmp->layout, readDibColorTable(bmp->info(), bmp->layout), bmp->dataSize);
    std::vector<std::span<std::uint8_t>> pieces;
    pieces.reserve(rowsPerRead);
    std::uint64_t piecesStart = 0;
    const auto flush = [&] {
        if (!pieces.empty())
            file.read(bmp->bitsStart + piecesStart, pieces);
        pieces.clear();
    };
    forEachStoredRow(dib, bmp->dataSize, [&](int row, std::uint64_t start, std::size_t count) {
        if (pieces.size() == rowsPerRead)
            flush();
        if (pieces.empty())
            piecesStart = start;
        pieces.emplace_back(dib.row(row), count);
    });
    flush();
    return dib;
}

SampledBmp readBmpSampled(RandomAccessFile& file, int maxSide)
{
    std::optional<OpenedBmp> bmp = openInPlace(file);
    if (!bmp || (bmp->layout.width <= maxSide && bmp->layout.height <= maxSide)) {
        SampledBmp whole;
        whole.picture = bmp ? readBmp(file) : readWhole(file);
        whole.width = whole.picture.width();
        whole.height = whole.picture.height();
        return whole;
    }
    const DibLayout& layout = bmp->layout;
    // The row as the file stores it, read into a bitmap of its own so that its pixels read in
    // every format; rows the data does not hold read as zero bytes, as in the whole bitmap. The
    // whole bitmap is made first, untouched, so that a file the reader refuses is refused here.
    Dib line = blankDib(layout, readDibColorTable(bmp->info(), layout), bmp->dataSize).blankLike(layout.width, 1);
    const int step = (std::max(layout.width, layout.height) + maxSide - 1) / maxSide;
    SampledBmp sampled{Dib::create((layout.width + step - 1) / step, (layout.height + step - 1) / step, 32),
                       layout.width, layout.height};
    const std::size_t stride = line.stride();
    for (int y = 0; y < sampled.picture.height(); ++y) {
        const int row = y * step;
        const std::uint64_t start = std::uint64_t(layout.topDown ? row : layout.height - 1 - row) * stride;
        std::uint8_t* bytes = line.row(0);
        std::fill(bytes, bytes + stride, std::uint8_t(0));
        if (start < bmp->dataSize) {
            const std::span<std::uint8_t> piece(bytes, std::size_t(std::min<std::uint64_t>(stride, bmp->dataSize - start)));
            file.read(bmp->bitsStart + start, std::span(&piece, 1));
        }
        for (int x = 0; x < sampled.picture.width(); ++x)
            sampled.picture.setPixel(x, y, line.pixel(x * step, 0));
    }
    return sampled;
}
