/*
 * Tests readBmp on files built with BmpBytes, covering four areas. First, the order in which
 * header checks fail, with which exception and which message. Second, decoding of each supported
 * pixel format into a Dib that reports its bpp and compression. Third, lenient handling of short
 * tables, missing bits, bad offsets and run-length data. Header cases are listed in check order,
 * each with a lazily built file, an expected Outcome and, for invalid files, the exact message.
 * Expected pixels are written top row first as 0xRRGGBB, while files store rows bottom-up unless
 * the height is negative.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/BmpReader.h"
#include "tests/platform/formats/BmpBytes.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

namespace {

// Loads means no exception. ReadError expects EReadError with the stream message. Invalid expects
// EInvalidGraphic with the case's own message.
enum class Outcome { Loads, ReadError, Invalid };

struct HeaderCase {
    const char* name;
    // The builder is only called inside the test loop, after the case's SCOPED_TRACE is set.
    std::function<std::vector<std::uint8_t>()> bytes;
    Outcome outcome;
    // The message stays empty for outcomes other than Invalid, where it is never compared.
    std::string_view message = {};
};

BmpBytes rgb24(int width, int height)
{
    BmpBytes b;
    b.width = width;
    b.height = height;
    // Every byte of the bits is 0x7F. Example: a width of 2 needs 6 bytes per row, padded to 8.
    b.bits.assign(Dib::rowBytes(width, 24) * std::size_t(height < 0 ? -height : height), 0x7F);
    return b;
}

template <typename Change>
std::function<std::vector<std::uint8_t>()> changed(Change change)
{
    return [change] {
        // The change runs after the 2 x 2 bits are sized, so a larger width or height still comes
        // with only 16 bytes of bits.
        BmpBytes b = rgb24(2, 2);
        change(b);
        return b.build();
    };
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

void expectOutcome(const std::vector<std::uint8_t>& bytes, Outcome outcome, std::string_view message)
{
    switch (outcome) {
    case Outcome::Loads:
        EXPECT_NO_THROW(readBmp(bytes));
        break;
    case Outcome::ReadError:
        // Any exception of another type escapes these handlers, and gtest reports it as a failure.
        try {
            readBmp(bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EReadError& error) {
            EXPECT_EQ(error.Message(), msg::streamRead);
        }
        break;
    case Outcome::Invalid:
        try {
            readBmp(bytes);
            ADD_FAILURE() << "loaded";
        } catch (const EInvalidGraphic& error) {
            EXPECT_EQ(error.Message(), message);
        }
        break;
    }
}

} // namespace

TEST(BmpReader, HeaderChecksInTheirOrder)
{
    // Each case departs from a valid 2 x 2 file in one respect. A 13-byte file fails with a read
    // error even without BM, so the 14-byte file header is read before the signature is checked.
    // With clrUsed 0 at 8 bpp a table is expected, but the file ends after the header. The budget
    // cases set 20000 rows of 60000 bytes (1200000000, rejected) against 4000 rows of 4000 bytes
    // (16000000, which loads with rows left zero).
    const std::vector<HeaderCase> cases = {
        {"a file of 0 bytes", [] { return std::vector<std::uint8_t>{}; }, Outcome::Loads},
        {"1 byte", [] { return std::vector<std::uint8_t>{'B'}; }, Outcome::ReadError},
        {"13 bytes", [] { return cut(rgb24(2, 2).build(), 13); }, Outcome::ReadError},
        {"13 bytes not starting with BM", [] { return std::vector<std::uint8_t>(13, 'X'); }, Outcome::ReadError},
        {"a file header only", [] { return cut(rgb24(2, 2).build(), 14); }, Outcome::ReadError},
        {"BA signature", [] { auto b = rgb24(2, 2).build(); b[1] = 'A'; return b; }, Outcome::Invalid, msg::bitmapNotValid},
        {"header size 0", changed([](BmpBytes& b) { b.headerSize = 0; }), Outcome::Invalid, msg::bitmapHeaderSize},
        {"header size 16", changed([](BmpBytes& b) { b.headerSize = 16; }), Outcome::Invalid, msg::bitmapHeaderSize},
        {"header size 39", changed([](BmpBytes& b) { b.headerSize = 39; }), Outcome::Invalid, msg::bitmapHeaderSize},
        {"header size 66", changed([](BmpBytes& b) { b.headerSize = 66; }), Outcome::Loads},
        {"header size 64", changed([](BmpBytes& b) { b.headerSize = 64; }), Outcome::Loads},
        {"info header cut short", [] { return cut(rgb24(2, 2).build(), 40); }, Outcome::ReadError},
        {"header larger than the file",
         [] { auto b = rgb24(2, 2); b.headerSize = 124; return cut(b.build(), 100); }, Outcome::ReadError},
        {"planes 0", changed([](BmpBytes& b) { b.planes = 0; }), Outcome::Invalid, msg::bitmapNotValid},
        {"planes 2", changed([](BmpBytes& b) { b.planes = 2; }), Outcome::Invalid, msg::bitmapNotValid},
        {"257 colours at 8 bpp", changed([](BmpBytes& b) { b.bpp = 8; b.clrUsed = 257; }),
         Outcome::Invalid, msg::bitmapColorTable},
        {"300 colours at 24 bpp", changed([](BmpBytes& b) { b.clrUsed = 300; }), Outcome::Invalid,
         msg::bitmapColorTable},
        {"colour count near 2^32", changed([](BmpBytes& b) { b.clrUsed = 0xFF000006; }), Outcome::Invalid,
         msg::bitmapColorTable},
        {"colour table past the end",
         [] { auto b = rgb24(2, 2); b.bpp = 8; b.bits.clear(); return b.build(); }, Outcome::ReadError},
        {"masks past the end",
         [] { auto b = rgb24(1, 1); b.bpp = 32; b.compression = 3; b.bits.clear(); return b.build(); },
         Outcome::ReadError},
        {"2 bpp", changed([](BmpBytes& b) { b.bpp = 2; b.table.resize(4); }), Outcome::Invalid, msg::bitmapNotValid},
        {"0 bpp", changed([](BmpBytes& b) { b.bpp = 0; b.table.resize(1); }), Outcome::Invalid, msg::bitmapNotValid},
        {"64 bpp", changed([](BmpBytes& b) { b.bpp = 64; }), Outcome::Invalid, msg::bitmapNotValid},
        {"JPEG data", changed([](BmpBytes& b) { b.compression = 4; }), Outcome::Invalid, msg::bitmapNotValid},
        {"PNG data", changed([](BmpBytes& b) { b.compression = 5; }), Outcome::Invalid, msg::bitmapNotValid},
        {"alpha bitfields", changed([](BmpBytes& b) { b.compression = 6; }), Outcome::Invalid, msg::bitmapNotValid},
        {"unknown compression", changed([](BmpBytes& b) { b.compression = 0x99; }), Outcome::Invalid,
         msg::bitmapNotValid},
        {"RLE8 at 4 bpp", changed([](BmpBytes& b) { b.bpp = 4; b.compression = 1; b.table.resize(16); }),
         Outcome::Invalid, msg::bitmapNotValid},
        {"RLE4 at 8 bpp", changed([](BmpBytes& b) { b.bpp = 8; b.compression = 2; b.table.resize(256); }),
         Outcome::Invalid, msg::bitmapNotValid},
        {"bitfields at 24 bpp", changed([](BmpBytes& b) { b.compression = 3; }), Outcome::Invalid,
         msg::bitmapNotValid},
        {"width 0", changed([](BmpBytes& b) { b.width = 0; }), Outcome::Invalid, msg::bitmapNotValid},
        {"negative width", changed([](BmpBytes& b) { b.width = -2; }), Outcome::Invalid, msg::bitmapNotValid},
        {"height 0", changed([](BmpBytes& b) { b.height = 0; }), Outcome::Invalid, msg::bitmapNotValid},
        {"height -2^31", changed([](BmpBytes& b) { b.height = INT_MIN; }), Outcome::Invalid, msg::bitmapNotValid},
        {"a side over the limit", changed([](BmpBytes& b) { b.width = (1 << 18) + 1; }), Outcome::Invalid,
         msg::bitmapTooLarge},
        {"width 2^31-1", changed([](BmpBytes& b) { b.width = INT_MAX; }), Outcome::Invalid, msg::bitmapTooLarge},
        {"20000 x 20000 from a few bytes", changed([](BmpBytes& b) { b.width = b.height = 20000; }),
         Outcome::Invalid, msg::bitmapTooLarge},
        {"RLE 40000 x 40000 from a few bytes",
         changed([](BmpBytes& b) { b.width = b.height = 40000; b.bpp = 8; b.compression = 1; b.table.resize(256); }),
         Outcome::Invalid, msg::bitmapTooLarge},
        {"4000 x 4000 from a few bytes, within the fixed budget",
         changed([](BmpBytes& b) { b.width = b.height = 4000; b.bpp = 8; b.table.resize(256); }), Outcome::Loads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case's check runs in list order under its own name, so the failing check shows
        // directly.
        expectOutcome(c.bytes(), c.outcome, c.message);
    }
}

TEST(BmpReader, EmptyFileGivesEmptyBitmap)
{
    const Dib dib = readBmp({});
    EXPECT_TRUE(dib.empty());
    EXPECT_EQ(dib.width(), 0);
    EXPECT_EQ(dib.height(), 0);
}

TEST(BmpReader, ReadsEachPixelFormat)
{
    // 3 x 2 pictures; the file holds the bottom row first.
    struct FormatCase {
        const char* name;
        BmpBytes bytes;
        int bpp;
        DibCompression compression;
        std::vector<std::uint32_t> expected; // top row first
    };
    // clrUsed is set to the table's length, so each table counts exactly the entries given.
    auto make = [](std::uint16_t bpp, std::uint32_t compression, std::vector<RgbQuad> table,
                   std::vector<std::uint32_t> masks, std::vector<std::uint8_t> bits) {
        BmpBytes b;
        b.width = 3;
        b.height = 2;
        b.bpp = bpp;
        b.compression = compression;
        b.table = std::move(table);
        b.clrUsed = std::uint32_t(b.table.size());
        b.masks = std::move(masks);
        b.bits = std::move(bits);
        return b;
    };
    // Indices 0 to 3 are black, red, green and blue.
    const std::vector<RgbQuad> four = {quad(0, 0, 0), quad(255, 0, 0), quad(0, 255, 0), quad(0, 0, 255)};
    // Rows are padded to 4 bytes. At 1 bpp, the bottom byte 0xA0 gives indices 1, 0, 1 and the top
    // byte 0x40 gives 0, 1, 0. In 5-5-5, 0x4210 holds 16 in each field and reads as 0x84, matching
    // 16 << 3 | 16 >> 2 rather than 0x80. In 5-6-5, green 1 of 6 bits becomes 0x04. At 24 bpp the
    // bytes 1, 2, 3 are blue, green and red, giving 0x030201. The 0xFF fourth byte of the first 32
    // bpp pixel leaves its colour unchanged.
    const std::vector<FormatCase> cases = {
        {"1 bpp", make(1, 0, {quad(10, 20, 30), quad(200, 210, 220)}, {}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
         1, DibCompression::Rgb, {0x0A141E, 0xC8D2DC, 0x0A141E, 0xC8D2DC, 0x0A141E, 0xC8D2DC}},
        {"4 bpp", make(4, 0, four, {}, {0x01, 0x20, 0, 0, 0x32, 0x10, 0, 0}), 4, DibCompression::Rgb,
         {0x0000FF, 0x00FF00, 0xFF0000, 0x000000, 0xFF0000, 0x00FF00}},
        {"8 bpp", make(8, 0, four, {}, {3, 2, 1, 0, 0, 1, 2, 0}), 8, DibCompression::Rgb,
         {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x00FF00, 0xFF0000}},
        {"16 bpp 5-5-5",
         make(16, 0, {}, {}, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0, 0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42, 0, 0}),
         16, DibCompression::Rgb, {0xFFFFFF, 0x000000, 0x848484, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"16 bpp 5-6-5 masks after a 40-byte header",
         make(16, 3, {}, {0xF800, 0x07E0, 0x001F},
              {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0, 0xFF, 0xFF, 0x00, 0x00, 0x20, 0x00, 0, 0}),
         16, DibCompression::Bitfields, {0xFFFFFF, 0x000000, 0x000400, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"24 bpp",
         make(24, 0, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0}),
         24, DibCompression::Rgb, {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}},
        {"32 bpp",
         make(32, 0, {}, {}, {1, 2, 3, 0xFF, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}),
         32, DibCompression::Rgb, {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}},
        {"32 bpp with red in the low byte",
         make(32, 3, {}, {0x000000FF, 0x0000FF00, 0x00FF0000},
              {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}),
         32, DibCompression::Bitfields, {0x0A0B0C, 0x0D0E0F, 0x101112, 0x010203, 0x040506, 0x070809}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Dib dib = readBmp(c.bytes.build());
        EXPECT_EQ(dib.bpp(), c.bpp);
        EXPECT_EQ(dib.compression(), c.compression);
        // A positive height means rows are stored bottom-up, so topDown stays false.
        EXPECT_FALSE(dib.topDown());
        EXPECT_EQ(pixelsOf(dib), c.expected);
    }
}

TEST(BmpReader, MasksInsideLargerHeadersAndTopDownRows)
{
    BmpBytes b;
    // 56 is at least 52, so build() places the four masks inside the header, and 40 + 16 fills it
    // exactly.
    b.headerSize = 56;
    b.width = 1;
    // A negative height makes the file's first row the top one.
    b.height = -2;
    b.bpp = 16;
    b.compression = 3;
    b.masks = {0x0F00, 0x00F0, 0x000F, 0xF000}; // 4-4-4 with alpha
    // The first pixel, 0x0F00, is full red and the second, 0x000F, is full blue. A 4-bit 0xF reads
    // as 0xFF.
    b.bits = {0x00, 0x0F, 0, 0, 0x0F, 0x00, 0, 0};
    const Dib dib = readBmp(b.build());
    EXPECT_TRUE(dib.topDown());
    EXPECT_EQ(dib.redMask(), 0x0F00u);
    EXPECT_EQ(dib.greenMask(), 0x00F0u);
    EXPECT_EQ(dib.blueMask(), 0x000Fu);
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::uint32_t>{0xFF0000, 0x0000FF}));
}

TEST(BmpReader, KeepsWhatTheWriterNeeds)
{
    BmpBytes b = rgb24(2, 2);
    // Resolution and clrImportant pass through unchanged, and a negative resolution keeps its
    // sign.
    b.xPelsPerMeter = 2835;
    b.yPelsPerMeter = -7;
    b.clrImportant = 9;
    b.clrUsed = 2;
    b.table = {quad(1, 2, 3), quad(4, 5, 6)};
    const Dib dib = readBmp(b.build());
    // A 40-byte header is reported as DibHeader::Info.
    EXPECT_EQ(dib.header(), DibHeader::Info);
    EXPECT_EQ(dib.xPelsPerMeter(), 2835);
    EXPECT_EQ(dib.yPelsPerMeter(), -7);
    EXPECT_EQ(dib.clrImportant(), 9u);
    // A palette carried by a true-colour bitmap is kept as it is.
    EXPECT_EQ(dib.colorTable(), b.table);
}

TEST(BmpReader, CoreHeaderWithThreeByteEntries)
{
    BmpBytes b;
    // A 12-byte header has no colour count, so the table's length follows from the bits offset,
    // with 3 bytes per entry.
    b.headerSize = 12;
    b.width = 2;
    b.height = 2;
    b.bpp = 8;
    b.table.assign(256, quad(0, 0, 0));
    b.table[1] = quad(10, 20, 30);
    b.table[255] = quad(200, 100, 50);
    // The bottom row holds indices 1 and 255 and the top row 255 and 1, each row padded to 4
    // bytes.
    b.bits = {1, 255, 0, 0, 255, 1, 0, 0};
    const Dib dib = readBmp(b.build());
    EXPECT_EQ(dib.header(), DibHeader::Core);
    ASSERT_EQ(dib.colorTable().size(), 256u);
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::uint32_t>{0xC86432, 0x0A141E, 0x0A141E, 0xC86432}));

    // A shorter table shows by the bits offset; the missing entries read black.
    b.table.resize(2);
    // Two 3-byte entries put the bits at 14 + 12 + 6 = 32. Index 255 now falls beyond the entries
    // read, so it shows black.
    const Dib shortTable = readBmp(b.build());
    ASSERT_EQ(shortTable.colorTable().size(), 256u);
    EXPECT_EQ(pixelsOf(shortTable), (std::vector<std::uint32_t>{0, 0x0A141E, 0x0A141E, 0}));
}

TEST(BmpReader, ShortColourTablesArePaddedWithBlack)
{
    BmpBytes b;
    b.width = 2;
    b.height = 1;
    b.bpp = 4;
    // Only 2 entries are given for a 4 bpp picture, which allows 16.
    b.clrUsed = 2;
    b.table = {quad(255, 255, 255), quad(255, 0, 0)};
    // 0x1F holds indices 1 and 15: red, then entry 15, which was padded in as zeros.
    b.bits = {0x1F, 0, 0, 0};
    const Dib dib = readBmp(b.build());
    ASSERT_EQ(dib.colorTable().size(), 16u);
    EXPECT_EQ(dib.colorTable()[15], RgbQuad{});
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::uint32_t>{0xFF0000, 0x000000}));
}

TEST(BmpReader, MissingPixelDataLeavesRowsZero)
{
    // Bottom-up: the file's first row is the bottom one, so the top row is the one missing.
    BmpBytes b = rgb24(1, 2);
    // Rows are 4 bytes each. The second row has only its first byte, 0x44, which lands in blue.
    b.bits = {0x11, 0x22, 0x33, 0, 0x44};
    const Dib dib = readBmp(b.build());
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::uint32_t>{0x000044, 0x332211}));

    // A biSizeImage too small for the rows does not hide rows the file holds.
    b.bits = {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0};
    // Here 4 bytes is one row, yet both rows are still decoded.
    b.sizeImage = 4;
    EXPECT_EQ(pixelsOf(readBmp(b.build())), (std::vector<std::uint32_t>{0x665544, 0x332211}));
}

TEST(BmpReader, PixelOffset)
{
    BmpBytes b = rgb24(1, 1);
    b.bits = {1, 2, 3, 0};
    // The four 0x09 bytes lie between the headers and the bits, and the default offBits points
    // past them.
    b.gap = {9, 9, 9, 9};
    {
        SCOPED_TRACE("an offset past the colour table is honoured");
        EXPECT_EQ(pixelsOf(readBmp(b.build())), std::vector<std::uint32_t>{0x030201});
    }
    {
        SCOPED_TRACE("an offset into the headers is ignored");
        // 20 lies inside the first 54 bytes of headers. The bits are then taken from right after
        // the headers, where the gap begins, so the pixel reads 0x090909.
        b.offBits = 20;
        EXPECT_EQ(pixelsOf(readBmp(b.build())), std::vector<std::uint32_t>{0x090909});
    }
    {
        SCOPED_TRACE("an offset past the end of the file is ignored");
        // The same fallback applies to an offset past the file's end.
        b.offBits = 5000;
        EXPECT_EQ(pixelsOf(readBmp(b.build())), std::vector<std::uint32_t>{0x090909});
    }
}

TEST(BmpReader, ExpandsRunLengthEncoding)
{
    // 4 x 3, palette: 0 black, 1 red, 2 green, 3 blue; unset pixels stay black.
    const std::vector<RgbQuad> palette = {quad(0, 0, 0), quad(255, 0, 0), quad(0, 255, 0), quad(0, 0, 255)};
    // These are the expected colours in 0xRRGGBB.
    constexpr std::uint32_t K = 0x000000, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
    struct RleCase {
        const char* name;
        int compression;
        std::vector<std::uint8_t> data;
        std::vector<std::uint32_t> expected; // top row first
    };
    // Codes come as count, value pairs. 0, 0 ends a line, 0, 1 ends the bitmap, 0, 2, dx, dy moves
    // right and up, and 0, n starts n literal values padded to whole 2-byte words. First case: 4
    // reds fill the bottom row, then 2 greens and 2 blues fill the middle row, then 1 red and the
    // end. A run never wraps into the next row. In RLE4 a run alternates its byte's two nibbles,
    // so 4, 0x12 gives 1, 2, 1, 2.
    const std::vector<RleCase> cases = {
        {"RLE8 runs and end of line", 1, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 1, 1, 0, 1},
         {R, K, K, K, G, G, B, B, R, R, R, R}},
        {"RLE8 odd literal is padded", 1, {0, 3, 3, 2, 1, 0, 1, 3, 0, 1},
         {K, K, K, K, K, K, K, K, B, G, R, B}},
        {"RLE8 delta skips pixels", 1, {1, 1, 0, 2, 2, 1, 1, 3, 0, 1},
         {K, K, K, K, K, K, K, B, R, K, K, K}},
        {"RLE8 runs past the row end are dropped", 1, {9, 2, 0, 0, 1, 3, 0, 1},
         {K, K, K, K, B, K, K, K, G, G, G, G}},
        {"RLE8 data past the last row is ignored", 1, {0, 2, 0, 9, 4, 1, 0, 0, 4, 2, 0, 0},
         {K, K, K, K, K, K, K, K, K, K, K, K}},
        {"RLE8 without an end marker", 1, {4, 3}, {K, K, K, K, K, K, K, K, B, B, B, B}},
        {"RLE8 literal cut by the end of the data", 1, {2, 1, 0, 5, 3}, {K, K, K, K, K, K, K, K, R, R, B, K}},
        {"RLE4 runs alternate nibbles", 2, {4, 0x12, 0, 0, 3, 0x30, 0, 1},
         {K, K, K, K, B, K, B, K, R, G, R, G}},
        {"RLE4 literal of 3 nibbles", 2, {0, 3, 0x12, 0x30, 0, 1}, {K, K, K, K, K, K, K, K, R, G, B, K}},
        {"RLE4 delta and end of bitmap", 2, {0, 2, 3, 2, 1, 0x30, 0, 1, 4, 0x11},
         {K, K, K, B, K, K, K, K, K, K, K, K}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBytes b;
        b.width = 4;
        b.height = 3;
        // RLE8 is paired with 8 bpp and RLE4 with 4 bpp. The header cases show that the other
        // pairings are rejected.
        b.bpp = c.compression == 1 ? 8 : 4;
        b.compression = std::uint32_t(c.compression);
        b.clrUsed = 4;
        b.table = palette;
        b.bits = c.data;
        const Dib dib = readBmp(b.build());
        // Decoded run-length data comes back as 32 bpp RGB with no table, so palette indices are
        // resolved while reading.
        EXPECT_EQ(dib.bpp(), 32);
        EXPECT_EQ(dib.compression(), DibCompression::Rgb);
        EXPECT_TRUE(dib.colorTable().empty());
        EXPECT_EQ(pixelsOf(dib), c.expected);
    }
}

TEST(BmpReader, RunLengthWithTopDownRowsAndBiSizeImage)
{
    BmpBytes b;
    b.width = 2;
    // With a negative height, the first decoded line is the top row.
    b.height = -2;
    b.bpp = 8;
    b.compression = 1;
    b.clrUsed = 2;
    b.table = {quad(0, 0, 0), quad(255, 255, 255)};
    // 2, 1, 0, 0 fills the first row with white and ends the line. The following 2, 1 would fill
    // the second row.
    b.bits = {2, 1, 0, 0, 2, 1, 0, 1};
    b.sizeImage = 4; // the second row lies beyond the stated size
    const Dib dib = readBmp(b.build());
    EXPECT_TRUE(dib.topDown());
    // Unlike uncompressed bits, run-length data stops at sizeImage, so the bottom row stays black.
    EXPECT_EQ(pixelsOf(dib), (std::vector<std::uint32_t>{0xFFFFFF, 0xFFFFFF, 0, 0}));
}
