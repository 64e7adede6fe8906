/*
 * Serializes a Dib as .bmp bytes. layoutOf settles the header kind, masks, table length and
 * offsets once. headerBytes then emits the file header, the info or core header, the masks and the
 * table from that layout. writeBmp streams those bytes and then the rows to a sink. bmpFileSize
 * uses the same layout, so the size it reports matches what is written.
 */
#include "platform/formats/BmpWriter.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::uint32_t fileHeaderSize = 14;
// Slice size for handing top-down pixel data to the sink.
constexpr std::size_t chunkSize = std::size_t(1) << 20;

// Appends values little-endian, as the format stores them.
class ByteWriter {
public:
    void u8(std::uint8_t value) { m_bytes.push_back(value); }
    void u16(std::uint16_t value)
    {
        u8(std::uint8_t(value));
        u8(std::uint8_t(value >> 8));
    }
    void u32(std::uint32_t value)
    {
        u16(std::uint16_t(value));
        u16(std::uint16_t(value >> 16));
    }
    void i32(std::int32_t value) { u32(std::uint32_t(value)); }
    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Everything that decides the file's layout, worked out once for both the size and the bytes.
struct Layout {
    bool core = false;
    bool bitfields = false;
    std::uint32_t headerSize = 40;
    std::uint32_t entrySize = 4;
    std::size_t entries = 0;
    std::uint64_t imageSize = 0;
    std::uint64_t bitsOffset = 0;
    std::uint64_t fileSize = 0;
};

Layout layoutOf(const Dib& dib)
{
    Layout layout;
    // The core header holds unsigned 16-bit sizes, bottom-up rows and no masks; a bitmap that
    // outgrew it since it was read is written with the info header instead.
    layout.core = dib.header() == DibHeader::Core && !dib.topDown() && dib.width() <= 0xFFFF &&
                  dib.height() <= 0xFFFF &&
                  (dib.bpp() == 1 || dib.bpp() == 4 || dib.bpp() == 8 || dib.bpp() == 24);
    // Masks are written only for 16 and 32 bpp under the info header; any other bitmap is written
    // as plain RGB.
    layout.bitfields = !layout.core && dib.compression() == DibCompression::Bitfields &&
                       (dib.bpp() == 16 || dib.bpp() == 32);
    layout.headerSize = layout.core ? 12 : 40;
    layout.entrySize = layout.core ? 3 : 4;
    // The table is whole at 1, 4 and 8 bpp; above, it is the palette the bitmap carries. The core
    // header cannot say how many entries a palette has.
    if (dib.bpp() <= 8 || !layout.core)
        layout.entries = dib.colorTable().size();
    // For a bottom-up bitmap the rows are reversed but the byte count is the same.
    layout.imageSize = std::uint64_t(dib.stride()) * std::uint64_t(dib.height());
    // For example, an 8-bpp bitmap with 256 entries puts the bits at 14+40+256*4 = 1078 with the
    // info header, or 14+12+256*3 = 794 with the core header.
    layout.bitsOffset = fileHeaderSize + layout.headerSize + (layout.bitfields ? 12 : 0) +
                        std::uint64_t(layout.entries) * layout.entrySize;
    layout.fileSize = layout.bitsOffset + layout.imageSize;
    return layout;
}

std::vector<std::uint8_t> headerBytes(const Dib& dib, const Layout& layout)
{
    ByteWriter out;
    out.u8('B');
    out.u8('M');
    // Truncation cannot occur here, because writeBmp refuses sizes above 32 bits before calling
    // this.
    out.u32(std::uint32_t(layout.fileSize));
    out.u16(0);
    out.u16(0);
    out.u32(std::uint32_t(layout.bitsOffset));

    if (layout.core) {
        out.u32(12);
        out.u16(std::uint16_t(dib.width()));
        out.u16(std::uint16_t(dib.height()));
        out.u16(1);
        out.u16(std::uint16_t(dib.bpp()));
    } else {
        out.u32(40);
        out.i32(dib.width());
        // A negative height marks top-down rows.
        out.i32(dib.topDown() ? -dib.height() : dib.height());
        out.u16(1);
        out.u16(std::uint16_t(dib.bpp()));
        out.u32(std::uint32_t(layout.bitfields ? DibCompression::Bitfields : DibCompression::Rgb));
        out.u32(std::uint32_t(layout.imageSize));
        out.i32(dib.xPelsPerMeter());
        out.i32(dib.yPelsPerMeter());
        out.u32(std::uint32_t(layout.entries));
        out.u32(dib.clrImportant());
    }

    if (layout.bitfields) {
        // A bitfields bitmap without masks gets the defaults, 5-6-5 at 16 bpp and 8-8-8 at 32 bpp.
        // These match what masksOf reads for it.
        if (dib.redMask() == 0 && dib.bpp() == 16) {
            out.u32(0xF800);
            out.u32(0x07E0);
            out.u32(0x001F);
        } else if (dib.redMask() == 0) {
            out.u32(0x00FF0000);
            out.u32(0x0000FF00);
            out.u32(0x000000FF);
        } else {
            out.u32(dib.redMask());
            out.u32(dib.greenMask());
            out.u32(dib.blueMask());
        }
    }

    // Writes exactly the entries that layoutOf counted and that bitsOffset allows for.
    for (const RgbQuad& entry : std::span(dib.colorTable()).first(layout.entries)) {
        out.u8(entry.blue);
        out.u8(entry.green);
        out.u8(entry.red);
        // Core entries are 3 bytes; info entries carry a fourth, zero byte.
        if (!layout.core)
            out.u8(0);
    }
    return std::move(out.bytes());
}

} // namespace

std::uint64_t bmpFileSize(const Dib& dib)
{
    // An empty bitmap writes nothing, so its size is 0.
    return dib.empty() ? 0 : layoutOf(dib).fileSize;
}

void writeBmp(const Dib& dib, const std::function<void(std::span<const std::uint8_t>)>& sink)
{
    if (dib.empty())
        return;
    const Layout layout = layoutOf(dib);
    // The 32-bit size field cannot hold the file, so this throws before any byte reaches the sink.
    if (layout.fileSize > 0xFFFFFFFFu)
        throw EInvalidGraphic(std::string(msg::bitmapTooLarge));

    sink(headerBytes(dib, layout));

    const std::size_t stride = dib.stride();
    if (dib.topDown()) {
        // Memory order is file order: hand the rows over in large slices.
        const std::span<const std::uint8_t> bits = dib.bits();
        for (std::size_t at = 0; at < bits.size(); at += chunkSize)
            sink(bits.subspan(at, std::min(chunkSize, bits.size() - at)));
    } else {
        // Walks from the last row index to the first, so the file begins with the bottom row, as a
        // bottom-up file stores it.
        for (int y = dib.height() - 1; y >= 0; --y)
            sink(std::span<const std::uint8_t>(dib.row(y), stride));
    }
}

std::vector<std::uint8_t> writeBmp(const Dib& dib)
{
    std::vector<std::uint8_t> file;
    // Reserves only sizes that fit 32 bits; larger ones throw in writeBmp anyway.
    if (const auto size = bmpFileSize(dib); size <= 0xFFFFFFFFu)
        file.reserve(std::size_t(size));
    // Each sink call appends, so the vector ends up holding the whole file in order.
    writeBmp(dib, [&file](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); });
    return file;
}
