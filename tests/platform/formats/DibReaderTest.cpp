#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/DibReader.h"
#include "tests/platform/formats/BmpBytes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// The one bitmap reader serves .bmp files, icon entries and metafile records. These tables feed
// the same bitmap to each container: most header rules must come out alike in all three, and the
// few rules of one container show as a row with a different outcome per container.

namespace {

constexpr std::uint32_t K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

enum class Kind { Loads, ReadError, Invalid, Payload };

struct Outcome {
    Kind kind = Kind::Loads;
    std::vector<std::uint32_t> pixels = {}; // Loads: top row first, as 0xRRGGBB
    std::string message = {};              // Invalid

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome)
{
    const char* kinds[] = {"loads", "read error", "invalid", "payload for the caller"};
    out << kinds[int(outcome.kind)];
    if (!outcome.message.empty())
        out << " \"" << outcome.message << '"';
    for (auto pixel : outcome.pixels)
        out << ' ' << std::hex << pixel << std::dec;
    return out;
}

Outcome loads(std::vector<std::uint32_t> pixels)
{
    return {Kind::Loads, std::move(pixels)};
}
const Outcome readError{Kind::ReadError};
Outcome invalid(std::string_view message = msg::bitmapNotValid)
{
    return {Kind::Invalid, {}, std::string(message)};
}
const Outcome payload{Kind::Payload};

// Reads the bitmap as the container holds it: a .bmp file through the file reader; an icon entry
// or a packed record bitmap from the bytes after the file header, with the file's bits offset
// offered to them too.
Outcome readAs(DibSource source, const BmpBytes& b)
{
    const auto file = b.build();
    try {
        if (source == DibSource::File)
            return loads(pixelsOf(readBmp(file)));
        const auto packed = std::span(file).subspan(14);
        const std::uint32_t offBits = file[10] | file[11] << 8 | file[12] << 16 | std::uint32_t(file[13]) << 24;
        const DibLayout layout = readDibLayout(packed, source, DibColors::Rgb, offBits - 14);
        if (layout.isEncoded())
            return payload;
        const auto bits = packedDibBits(packed, layout);
        return loads(pixelsOf(decodeDibBits(layout, readDibColorTable(packed, layout), bits)));
    } catch (const EReadError&) {
        return readError;
    } catch (const EInvalidGraphic& error) {
        return invalid(error.Message());
    }
}

// A 2 x 2 picture at 8 bpp: blue and black above red and green.
BmpBytes indexed()
{
    BmpBytes b;
    b.width = 2;
    b.height = 2;
    b.bpp = 8;
    b.clrUsed = 4;
    b.table = {quad(0, 0, 0), quad(255, 0, 0), quad(0, 255, 0), quad(0, 0, 255)};
    b.bits = {1, 2, 0, 0, 3, 0, 0, 0};
    return b;
}
const std::vector<std::uint32_t> indexedPixels = {B, K, R, G};

template <typename Change>
BmpBytes indexedWith(Change change)
{
    BmpBytes b = indexed();
    change(b);
    return b;
}

// The same picture as an RLE8 stream: a red and a green pixel, end of line, one blue, end.
BmpBytes runLength()
{
    return indexedWith([](BmpBytes& b) {
        b.compression = 1;
        b.bits = {1, 1, 1, 2, 0, 0, 1, 3, 0, 1};
    });
}

// An icon's header counts the AND mask's rows as well as the picture's.
BmpBytes asIcon(BmpBytes b)
{
    b.height *= 2;
    return b;
}

} // namespace

TEST(DibReader, RulesOfOneContainer)
{
    enum class IconHeight { Doubled, AsWritten };
    struct Row {
        const char* rule;
        BmpBytes bytes; // as a file or a record holds the picture
        Outcome file, icon, record;
        IconHeight iconHeight = IconHeight::Doubled;
    };
    const Row rows[] = {
        {"planes other than 1 are refused only in a file", indexedWith([](BmpBytes& b) { b.planes = 0; }),
         invalid(), loads(indexedPixels), loads(indexedPixels)},
        {"only a file's bits offset can leave a gap before the bits",
         indexedWith([](BmpBytes& b) { b.gap = {9, 9, 9, 9}; }), loads(indexedPixels), loads({R, G, K, K}),
         loads({R, G, K, K})},
        {"only a file's bits offset can shorten a core header's colour table",
         indexedWith([](BmpBytes& b) { b.headerSize = 12; }), loads(indexedPixels), readError, readError},
        {"an icon's height counts its mask", indexed(), loads(indexedPixels), loads({R, G}), loads(indexedPixels),
         IconHeight::AsWritten},
        {"top-down rows, except in an icon", indexedWith([](BmpBytes& b) { b.height = -2; }), loads({R, G, B, K}),
         invalid(), loads({R, G, B, K})},
        {"RLE, except in an icon, whose mask follows bits of a known size", runLength(), loads(indexedPixels),
         invalid(), loads(indexedPixels)},
        {"top-down RLE only in a file", [] { auto b = runLength(); b.height = -2; return b; }(), loads({R, G, B, K}),
         invalid(), invalid()},
        {"JPEG and PNG payloads only in a record",
         indexedWith([](BmpBytes& b) { b.compression = 4; b.bpp = 0; b.clrUsed = 0; b.table.clear(); }), invalid(),
         invalid(), payload},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(readAs(DibSource::File, row.bytes), row.file) << "in a file";
        EXPECT_EQ(readAs(DibSource::Icon, row.iconHeight == IconHeight::Doubled ? asIcon(row.bytes) : row.bytes), row.icon)
            << "in an icon";
        EXPECT_EQ(readAs(DibSource::Record, row.bytes), row.record) << "in a record";
    }
}

// Rules on which the containers once disagreed, and others that must stay alike in all of them.
TEST(DibReader, RulesAlikeInEveryContainer)
{
    struct Row {
        const char* rule;
        BmpBytes bytes;
        Outcome outcome;
    };
    const Row rows[] = {
        {"header size neither 12 nor 40 and up", indexedWith([](BmpBytes& b) { b.headerSize = 20; }),
         invalid(msg::bitmapHeaderSize)},
        {"masks cut short",
         indexedWith([](BmpBytes& b) { b.bpp = 32; b.compression = 3; b.clrUsed = 0; b.table.clear(); b.bits.clear(); }),
         readError},
        {"colour table cut short where the bits follow it",
         indexedWith([](BmpBytes& b) { b.clrUsed = 200; b.bits.clear(); }), readError},
        {"more than 256 colours", indexedWith([](BmpBytes& b) { b.clrUsed = 257; }), invalid(msg::bitmapColorTable)},
        {"more colours than the depth addresses: the table holds them all, the bits follow it",
         indexedWith([](BmpBytes& b) {
             b.bpp = 4;
             b.clrUsed = 17;
             b.table.resize(17, quad(9, 9, 9));
             b.bits = {0x12, 0, 0, 0, 0x30, 0, 0, 0};
         }),
         loads(indexedPixels)},
        {"a true-colour bitmap with a colour table: the bits follow the table",
         indexedWith([](BmpBytes& b) {
             b.bpp = 24;
             b.clrUsed = 2;
             b.table.resize(2);
             b.bits = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
         }),
         loads(indexedPixels)},
        {"pixel data cut short: the rows held are kept", indexedWith([](BmpBytes& b) { b.bits.resize(4); }),
         loads({K, K, R, G})},
        {"alpha bitfields", indexedWith([](BmpBytes& b) { b.bpp = 32; b.compression = 6; b.clrUsed = 0; b.table.clear(); }),
         invalid()},
        {"core header at 16 bpp",
         indexedWith([](BmpBytes& b) { b.headerSize = 12; b.bpp = 16; b.table.clear(); b.bits.assign(8, 0); }),
         invalid()},
        {"2 bpp", indexedWith([](BmpBytes& b) { b.bpp = 2; }), invalid()},
        {"bitfields at 24 bpp", indexedWith([](BmpBytes& b) { b.bpp = 24; b.compression = 3; b.clrUsed = 0; }),
         invalid()},
        {"a side over the limit", indexedWith([](BmpBytes& b) { b.width = (1 << 18) + 1; }),
         invalid(msg::bitmapTooLarge)},
        {"20000 x 20000 from a few bytes", indexedWith([](BmpBytes& b) { b.width = b.height = 20000; }),
         invalid(msg::bitmapTooLarge)},
        {"5-6-5 masks after a 40-byte header",
         indexedWith([](BmpBytes& b) {
             b.bpp = 16;
             b.compression = 3;
             b.clrUsed = 0;
             b.table.clear();
             b.masks = {0xF800, 0x07E0, 0x001F};
             b.bits = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0x00};
         }),
         loads(indexedPixels)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rule);
        EXPECT_EQ(readAs(DibSource::File, row.bytes), row.outcome) << "in a file";
        EXPECT_EQ(readAs(DibSource::Icon, asIcon(row.bytes)), row.outcome) << "in an icon";
        EXPECT_EQ(readAs(DibSource::Record, row.bytes), row.outcome) << "in a record";
    }
}

TEST(DibReader, SeparateBitsReadLikePackedOnes)
{
    const auto file = indexed().build();
    const auto packed = std::span(file).subspan(14);
    const std::size_t infoSize = 40 + 4 * 4;
    EXPECT_EQ(pixelsOf(readDib(packed.first(infoSize), packed.subspan(infoSize), DibSource::Record)), indexedPixels);
    EXPECT_EQ(pixelsOf(readPackedDib(packed, DibSource::Record)), indexedPixels);
}

TEST(DibReader, RecordWithItsColourTableCutShort)
{
    // The header says 8 bpp with a full table; the BITMAPINFO holds two entries, the bits lie apart.
    BmpBytes b = indexed();
    b.clrUsed = 0;
    b.table.resize(2);
    const auto file = b.build();
    const auto info = std::span(file).subspan(14, 40 + 2 * 4);
    const auto bits = std::span(b.bits);
    EXPECT_EQ(pixelsOf(readDib(info, bits, DibSource::Record)), (std::vector<std::uint32_t>{K, K, R, K}));
    // With the bits right after it, the data ends inside the table.
    EXPECT_THROW(readPackedDib(std::span(file).subspan(14), DibSource::Record), EReadError);
    EXPECT_THROW(readBmp(file), EReadError);
}

TEST(DibReader, PaletteIndicesTakeTwoBytesAnEntry)
{
    // A record's table of 16-bit palette indices: the bits start after 4 x 2 bytes.
    BmpBytes b = indexed();
    b.table.clear();
    auto file = b.build();
    file.insert(file.end() - std::ptrdiff_t(b.bits.size()), {0, 0, 1, 0, 2, 0, 3, 0});
    const auto layout = readDibLayout(std::span(file).subspan(14), DibSource::Record, DibColors::PaletteIndices);
    EXPECT_EQ(layout.colorCount, 4u);
    EXPECT_EQ(layout.bitsOffset, 40u + 8u);
}
