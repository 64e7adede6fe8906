/*
 * Tests that writeBmp turns a Dib into .bmp file bytes. Each case builds a bitmap, writes it, and
 * then either reads fields back from fixed little-endian offsets or passes the file through
 * readBmp and compares the result with the source. The patterned helper gives every pixel byte a
 * value unlike its neighbours, so a dropped or reordered row shows up, padding included. writeBmp
 * is used both ways: returning a vector, and pushing pieces to a callback sink. The last test
 * checks that the two give the same bytes.
 */
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/BmpWriter.h"
#include "tests/platform/formats/BmpBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Reads a little-endian 32-bit value at a byte offset. at() throws std::out_of_range when the file
// is too short, so a short file fails the test instead of being read past its end.
std::uint32_t u32At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t(bytes.at(at)) | std::uint32_t(bytes.at(at + 1)) << 8 |
           std::uint32_t(bytes.at(at + 2)) << 16 | std::uint32_t(bytes.at(at + 3)) << 24;
}
// The 16-bit form, used for the planes and bit-count fields.
std::uint16_t u16At(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}

// A bitmap whose every byte, padding included, differs from its neighbours.
Dib patterned(int width, int height, int bpp, bool topDown)
{
    Dib dib = Dib::create(width, height, bpp);
    dib.setTopDown(topDown);
    // Byte i gets i * 37 + 11 modulo 256, so neighbours always differ by 37; bytes 0, 1 and 2 hold
    // 11, 48 and 85.
    for (std::size_t i = 0; i < dib.bits().size(); ++i)
        dib.bits()[i] = std::uint8_t(i * 37 + 11);
    for (std::size_t i = 0; i < dib.colorTable().size(); ++i)
        dib.setColor(i, RgbQuad{std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 3), 0});
    return dib;
}

} // namespace

TEST(BmpWriter, RoundTripsEachDepthWidthAndRowOrder)
{
    // Six depths by six widths by two row orders make 72 cases. The odd widths leave padding at
    // the end of the rows; for example, 5 pixels at 4 bpp use 3 bytes of a 4-byte row.
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (int width : {1, 2, 3, 5, 7, 33})
            for (bool topDown : {false, true}) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + ", width " + std::to_string(width) +
                             (topDown ? ", top-down" : ", bottom-up"));
                const Dib dib = patterned(width, 3, bpp, topDown);
                const auto file = writeBmp(dib);
                ASSERT_EQ(file.size(), bmpFileSize(dib));
                const Dib again = readBmp(file);
                EXPECT_EQ(again.width(), width);
                EXPECT_EQ(again.height(), 3);
                EXPECT_EQ(again.bpp(), bpp);
                EXPECT_EQ(again.topDown(), topDown);
                EXPECT_EQ(again.colorTable(), dib.colorTable());
                // The bits compared include the row padding, so the writer must carry the padding
                // bytes through rather than write zeros.
                EXPECT_TRUE(std::ranges::equal(again.bits(), dib.bits()));
            }
}

TEST(BmpWriter, EmptyBitmapWritesNothing)
{
    EXPECT_TRUE(writeBmp(Dib{}).empty());
    std::size_t calls = 0;
    // The sink form must not be called at all for an empty bitmap, not even with an empty span.
    writeBmp(Dib{}, [&](std::span<const std::uint8_t>) { ++calls; });
    EXPECT_EQ(calls, 0u);
}

TEST(BmpWriter, MonochromeMaskLayout)
{
    Dib mask = Dib::create(3, 2, 1);
    mask.setPixel(0, 0, clWhite); // top-left
    mask.setPixel(2, 1, clWhite); // bottom-right
    const auto file = writeBmp(mask);
    // A 14-byte file header and a 40-byte info header, then two 4-byte table entries, then two
    // rows of 4 bytes each, since 3 bits still take a whole 32-bit row.
    ASSERT_EQ(file.size(), 14u + 40 + 8 + 8);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32At(file, 2), file.size());
    EXPECT_EQ(u32At(file, 6), 0u);
    // The bits start right after the table: 14 + 40 + 8 = 62.
    EXPECT_EQ(u32At(file, 10), 62u);
    EXPECT_EQ(u32At(file, 14), 40u);
    EXPECT_EQ(u32At(file, 18), 3u);
    // A positive height marks bottom-up rows.
    EXPECT_EQ(u32At(file, 22), 2u);
    EXPECT_EQ(u16At(file, 26), 1);
    EXPECT_EQ(u16At(file, 28), 1);
    EXPECT_EQ(u32At(file, 30), 0u);  // BI_RGB
    EXPECT_EQ(u32At(file, 34), 8u);  // biSizeImage
    EXPECT_EQ(u32At(file, 46), 2u);  // biClrUsed
    // Entry 0 is black and entry 1 is white, each read as blue, green and red plus a zero reserved
    // byte.
    EXPECT_EQ(u32At(file, 54), 0x00000000u);
    EXPECT_EQ(u32At(file, 58), 0x00FFFFFFu);
    // Bottom row first.
    EXPECT_EQ(file[62], 0x20);
    // The top row starts one 4-byte row later; pixel 0 is its high bit, just as pixel 2 is 0x20 in
    // the row before.
    EXPECT_EQ(file[66], 0x80);
}

TEST(BmpWriter, HeaderFieldsAndColourTables)
{
    Dib dib = Dib::create(2, 2, 24);
    dib.setResolution(3780, 1234);
    dib.setClrImportant(7);
    dib.setColorTable({RgbQuad{1, 2, 3, 0}, RgbQuad{4, 5, 6, 0}, RgbQuad{7, 8, 9, 0}});
    auto file = writeBmp(dib);
    EXPECT_EQ(u32At(file, 38), 3780u);
    EXPECT_EQ(u32At(file, 42), 1234u);
    EXPECT_EQ(u32At(file, 46), 3u);
    EXPECT_EQ(u32At(file, 50), 7u);
    // The three 4-byte entries of the carried palette sit before the bits even at 24 bpp.
    EXPECT_EQ(u32At(file, 10), 14u + 40 + 12);
    EXPECT_EQ(readBmp(file).colorTable(), dib.colorTable());

    // Above 8 bpp at most 256 palette entries are written.
    dib.setColorTable(std::vector<RgbQuad>(300, RgbQuad{9, 9, 9, 0}));
    file = writeBmp(dib);
    EXPECT_EQ(u32At(file, 46), 256u);
    EXPECT_EQ(readBmp(file).colorTable().size(), 256u);

    // At 8 bpp the table always has 256 entries; missing ones are black.
    Dib indexed = Dib::create(1, 1, 8);
    indexed.setColorTable({RgbQuad{1, 2, 3, 0}, RgbQuad{4, 5, 6, 0}});
    file = writeBmp(indexed);
    EXPECT_EQ(u32At(file, 46), 256u);
    // The 256 entries take 1024 bytes, and the single 8-bit pixel is padded to a 4-byte row.
    EXPECT_EQ(file.size(), 14u + 40 + 1024 + 4);
}

TEST(BmpWriter, BitfieldMasks)
{
    struct MaskCase {
        int bpp;
        std::uint32_t red, green, blue;
        std::uint32_t expectedRed, expectedGreen, expectedBlue;
    };
    // Zero masks fall back to 5-6-5 at 16 bpp and to 8-8-8 at 32 bpp; masks that are given are
    // written as they stand.
    const MaskCase cases[] = {
        {16, 0, 0, 0, 0xF800, 0x07E0, 0x001F},
        {32, 0, 0, 0, 0x00FF0000, 0x0000FF00, 0x000000FF},
        {16, 0x0F00, 0x00F0, 0x000F, 0x0F00, 0x00F0, 0x000F},
        {32, 0xFF, 0xFF00, 0xFF0000, 0xFF, 0xFF00, 0xFF0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        Dib dib = Dib::create(2, 1, c.bpp);
        dib.setBitfields(c.red, c.green, c.blue);
        dib.setPixel(0, 0, rgbColor(255, 128, 0));
        const auto file = writeBmp(dib);
        EXPECT_EQ(u32At(file, 30), 3u);
        // Compression 3 puts three 4-byte masks at offsets 54, 58 and 62, so the bits begin at 66.
        EXPECT_EQ(u32At(file, 10), 14u + 40 + 12);
        EXPECT_EQ(u32At(file, 54), c.expectedRed);
        EXPECT_EQ(u32At(file, 58), c.expectedGreen);
        EXPECT_EQ(u32At(file, 62), c.expectedBlue);
        const Dib again = readBmp(file);
        EXPECT_EQ(again.compression(), DibCompression::Bitfields);
        EXPECT_EQ(again.pixel(0, 0), dib.pixel(0, 0));
    }
}

TEST(BmpWriter, CoreHeaderIsWrittenBackAsRead)
{
    BmpBytes b;
    b.headerSize = 12;
    b.width = 3;
    b.height = 1;
    b.bpp = 4;
    b.table.assign(16, quad(0, 0, 0));
    b.table[2] = quad(10, 20, 30);
    b.bits = {0x20, 0x20, 0, 0};
    // The 3-pixel row at 4 bpp holds indices 2, 0 and 2 and a padding nibble in 0x20 0x20, padded
    // out to 4 bytes.
    const auto original = b.build();
    const Dib dib = readBmp(original);
    ASSERT_EQ(dib.header(), DibHeader::Core);
    // Writing must rebuild the core-header file byte for byte.
    EXPECT_EQ(writeBmp(dib), original);

    // Once it outgrows the core header's 16-bit sizes, the info header takes over.
    Dib wide = Dib::create(70000, 1, 4);
    wide.setHeader(DibHeader::Core);
    const auto file = writeBmp(wide);
    EXPECT_EQ(u32At(file, 14), 40u);
    EXPECT_EQ(readBmp(file).width(), 70000);
}

TEST(BmpWriter, SinkReceivesTheSameBytesInPieces)
{
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown);
        // 301 pixels at 4 bytes, by 1000 rows, make 1,204,000 pixel bytes.
        const Dib dib = patterned(301, 1000, 32, topDown); // larger than one piece
        std::vector<std::uint8_t> streamed;
        std::size_t largest = 0;
        writeBmp(dib, [&](std::span<const std::uint8_t> bytes) {
            largest = std::max(largest, bytes.size());
            streamed.insert(streamed.end(), bytes.begin(), bytes.end());
        });
        EXPECT_EQ(streamed, writeBmp(dib));
        // No single piece may hold all the pixel bytes, so the writer must split the bits.
        EXPECT_LT(largest, dib.bits().size());
    }
}
