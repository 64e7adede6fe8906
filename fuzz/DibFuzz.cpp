// Reads arbitrary bytes as a packed device-independent bitmap (a BITMAPINFO and its bits) in
// every container that carries one: a .bmp file, the only image of an .ico file, an EMF
// StretchDIBits record and a placeable WMF StretchDIB record. Each is loaded and drawn small the
// way Copy draws it, so one input tries every decoder of bitmaps on the same bytes.
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t at)
{
    if (at + 2 > bytes.size())
        return 0;
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

void put16(Bytes& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(Bytes& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void set32(Bytes& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::uint8_t(value >> (8 * i));
}

// What the containers need to know of the bitmap: its size, its depth, and where the colour
// table ends and the bits begin. Read as the header claims, without judging it; the decoders
// do that.
struct DibShape {
    int width = 0;
    int height = 0; // rows, whatever the direction
    int bpp = 0;
    std::size_t infoSize = 0; // header, masks and colour table, at most the whole input
};

DibShape shapeOf(std::span<const std::uint8_t> dib)
{
    DibShape shape;
    const std::uint32_t headerSize = u32At(dib, 0);
    std::uint64_t colors = 0;
    std::uint64_t info = headerSize;
    if (headerSize == 12) {
        shape.width = u16At(dib, 4);
        shape.height = u16At(dib, 6);
        shape.bpp = u16At(dib, 10);
        colors = shape.bpp <= 8 ? (1u << shape.bpp) : 0;
        info += colors * 3;
    } else {
        const auto height = std::int32_t(u32At(dib, 8));
        shape.width = std::int32_t(u32At(dib, 4));
        shape.height = height == INT32_MIN ? INT32_MAX : std::abs(height);
        shape.bpp = u16At(dib, 14);
        const std::uint32_t compression = u32At(dib, 16);
        if (headerSize == 40 && compression == 3)
            info += 12; // BI_BITFIELDS: three masks after the header
        else if (headerSize == 40 && compression == 6)
            info += 16; // BI_ALPHABITFIELDS
        const std::uint32_t used = headerSize >= 36 ? u32At(dib, 32) : 0;
        colors = used != 0 ? used : (shape.bpp <= 8 ? (1u << shape.bpp) : 0);
        info += colors * 4;
    }
    shape.infoSize = std::size_t(std::min<std::uint64_t>(info, dib.size()));
    return shape;
}

Bytes asBmpFile(std::span<const std::uint8_t> dib, const DibShape& shape)
{
    Bytes file{'B', 'M'};
    put32(file, std::uint32_t(14 + dib.size()));
    put32(file, 0);
    put32(file, std::uint32_t(14 + shape.infoSize));
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

// An icon's bitmap holds the colour rows and then the AND mask, its height counting both.
Bytes asIconFile(std::span<const std::uint8_t> dib, const DibShape& shape)
{
    Bytes file;
    put16(file, 0);
    put16(file, 1); // icon
    put16(file, 1); // one image
    file.push_back(std::uint8_t(std::clamp(shape.width, 0, 256)));
    file.push_back(std::uint8_t(std::clamp(shape.height / 2, 0, 256)));
    file.push_back(0); // colour count
    file.push_back(0);
    put16(file, 1); // planes
    put16(file, std::uint32_t(shape.bpp));
    put32(file, std::uint32_t(dib.size()));
    put32(file, 6 + 16);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

constexpr std::uint32_t srcCopy = 0x00CC0020;
constexpr int pictureSide = 32; // the drawing's size in the metafiles' own units and in pixels

// EMR_HEADER, EMR_STRETCHDIBITS copying the whole bitmap onto the whole frame, EMR_EOF.
Bytes asEmf(std::span<const std::uint8_t> dib, const DibShape& shape)
{
    Bytes emf;
    put32(emf, 1);  // EMR_HEADER
    put32(emf, 88);
    for (int v : {0, 0, pictureSide - 1, pictureSide - 1})
        put32(emf, std::uint32_t(v)); // bounds, inclusive pixels
    // A reference device of one pixel per millimetre: the frame is in 0.01 mm.
    for (int v : {0, 0, pictureSide * 100, pictureSide * 100})
        put32(emf, std::uint32_t(v));
    put32(emf, 0x464D4520); // " EMF"
    put32(emf, 0x00010000);
    put32(emf, 0);          // total size, set below
    put32(emf, 3);          // records
    put16(emf, 1);          // handles
    put16(emf, 0);
    put32(emf, 0);          // no description
    put32(emf, 0);
    put32(emf, 0);          // no palette
    put32(emf, 1000);       // reference device: 1000 x 1000 pixels ...
    put32(emf, 1000);
    put32(emf, 1000);       // ... on 1000 x 1000 mm
    put32(emf, 1000);

    const std::size_t recordAt = emf.size();
    const std::size_t fixed = 80;
    put32(emf, 81); // EMR_STRETCHDIBITS
    put32(emf, 0);  // size, set below
    for (int v : {0, 0, pictureSide - 1, pictureSide - 1})
        put32(emf, std::uint32_t(v));
    put32(emf, 0); // xDest
    put32(emf, 0); // yDest
    put32(emf, 0); // xSrc
    put32(emf, 0); // ySrc
    put32(emf, std::uint32_t(shape.width));
    put32(emf, std::uint32_t(shape.height));
    put32(emf, std::uint32_t(fixed));                    // offBmiSrc
    put32(emf, std::uint32_t(shape.infoSize));           // cbBmiSrc
    put32(emf, std::uint32_t(fixed + shape.infoSize));   // offBitsSrc
    put32(emf, std::uint32_t(dib.size() - shape.infoSize)); // cbBitsSrc
    put32(emf, 0); // DIB_RGB_COLORS
    put32(emf, srcCopy);
    put32(emf, pictureSide); // cxDest
    put32(emf, pictureSide); // cyDest
    emf.insert(emf.end(), dib.begin(), dib.end());
    emf.resize((emf.size() + 3) & ~std::size_t(3), 0);
    set32(emf, recordAt + 4, std::uint32_t(emf.size() - recordAt));

    put32(emf, 14); // EMR_EOF
    put32(emf, 20);
    put32(emf, 0);
    put32(emf, 16);
    put32(emf, 20);
    set32(emf, 48, std::uint32_t(emf.size()));
    return emf;
}

// A placeable header, the METAHEADER, META_STRETCHDIB copying the whole bitmap onto the whole
// bounding box, META_EOF.
Bytes asWmf(std::span<const std::uint8_t> dib, const DibShape& shape)
{
    Bytes wmf;
    put32(wmf, 0x9AC6CDD7);
    put16(wmf, 0);
    for (int v : {0, 0, pictureSide, pictureSide})
        put16(wmf, std::uint32_t(v));
    put16(wmf, 96); // units per inch: the box is in pixels
    put32(wmf, 0);
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= std::uint16_t(wmf[i] | wmf[i + 1] << 8);
    put16(wmf, checksum);

    const std::size_t headerAt = wmf.size();
    put16(wmf, 1);      // in memory
    put16(wmf, 9);      // header words
    put16(wmf, 0x0300);
    put32(wmf, 0);      // size in words, set below
    put16(wmf, 0);      // objects
    put32(wmf, 0);      // largest record in words, set below
    put16(wmf, 0);

    const std::size_t recordAt = wmf.size();
    put32(wmf, 0); // size in words, set below
    put16(wmf, 0x0F43);
    put32(wmf, srcCopy);
    put16(wmf, 0); // DIB_RGB_COLORS
    put16(wmf, std::uint32_t(std::clamp(shape.height, 0, 0x7FFF)));
    put16(wmf, std::uint32_t(std::clamp(shape.width, 0, 0x7FFF)));
    put16(wmf, 0); // ySrc
    put16(wmf, 0); // xSrc
    put16(wmf, pictureSide);
    put16(wmf, pictureSide);
    put16(wmf, 0); // yDest
    put16(wmf, 0); // xDest
    wmf.insert(wmf.end(), dib.begin(), dib.end());
    wmf.resize((wmf.size() + 1) & ~std::size_t(1), 0);
    const auto recordWords = std::uint32_t((wmf.size() - recordAt) / 2);
    set32(wmf, recordAt, recordWords);

    put32(wmf, 3); // META_EOF
    put16(wmf, 0);
    set32(wmf, headerAt + 6, std::uint32_t((wmf.size() - headerAt) / 2));
    set32(wmf, headerAt + 12, recordWords);
    return wmf;
}

// Larger bitmaps are read whole but not drawn: scaling them down tells nothing new and would
// only slow the search.
constexpr std::int64_t maxDrawnPixels = 1 << 18;

void loadAndDrawBitmap(std::span<const std::uint8_t> file)
{
    try {
        TBitmap bitmap;
        bitmap.LoadFromBytes(file);
        if (std::int64_t(bitmap.Width()) * bitmap.Height() <= maxDrawnPixels)
            fuzzing::clearedCanvas()->StretchDraw(fuzzing::fittedRect(bitmap.Width(), bitmap.Height()), &bitmap);
    } catch (const Exception&) {
    }
}

// With DIBFUZZ_SAVE=<prefix>, every input is also written out in its four containers as
// <prefix>.bmp, .ico, .emf and .wmf, so that a find can be kept in the format that shows it.
const char* savePrefix = nullptr;

void save(const Bytes& bytes, const char* extension)
{
    std::ofstream(std::string(savePrefix) + extension, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    savePrefix = std::getenv("DIBFUZZ_SAVE");
    fuzzing::startApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> dib(data, size);
    const DibShape shape = shapeOf(dib);
    const Bytes bmp = asBmpFile(dib, shape), ico = asIconFile(dib, shape), emf = asEmf(dib, shape),
                wmf = asWmf(dib, shape);
    if (savePrefix) {
        save(bmp, ".bmp");
        save(ico, ".ico");
        save(emf, ".emf");
        save(wmf, ".wmf");
    }
    loadAndDrawBitmap(bmp);
    fuzzing::clearedCanvas();
    fuzzing::loadAndDrawIcon(ico, 1);
    fuzzing::loadAndDrawMetafile(emf);
    fuzzing::loadAndDrawMetafile(wmf);
    return 0;
}
