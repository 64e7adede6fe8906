/*
 * Checks the DIB decoder against hand-built headers. It reads each colour depth and RLE8 bottom-up
 * into a 2 by 2 image, and refuses bad headers with EInvalidGraphic or, when the header is cut
 * short, with EReadError. Other cases read bitmaps the way a bitmap file would be read. decodeDib
 * takes header and bits as two spans, while decodePackedDib takes them joined.
 */
#include "platform/base/Exceptions.h"
#include "platform/metafile/records/MetafileDib.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

// A BITMAPINFOHEADER for a bottom-up bitmap, then the colour table.
std::vector<std::uint8_t> info(int width, int height, int bpp, std::uint32_t compression,
                               std::vector<std::uint32_t> table = {})
{
    // The header is always 40 bytes: three words, two 16-bit fields, compression, three zero
    // words, the table count and a zero. The colour table therefore starts at byte 40.
    std::vector<std::uint8_t> out;
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)})
        put32(out, v);
    put16(out, 1);
    put16(out, std::uint32_t(bpp));
    put32(out, compression);
    for (int i = 0; i < 3; ++i)
        put32(out, 0);
    put32(out, std::uint32_t(table.size()));
    put32(out, 0);
    for (auto entry : table)
        put32(out, entry);
    return out;
}

} // namespace

TEST(MetafileDib, DecodesEachDepthBottomUp)
{
    // Two pixels wide, two rows: the bottom row comes first in the bits.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> info;
        std::vector<std::uint8_t> bits;
        QRgb topLeft, topRight, bottomLeft;
    };
    // Rows pad to four bytes, so a 2-pixel row takes 4 bytes at 1 to 16 bpp and 8 bytes at 32 bpp.
    // Each bits list holds two rows, bottom row first, except RLE8, which is a run-coded stream.
    const Case cases[] = {
        {"1 bpp", info(2, 2, 1, 0, {0x000000, 0xFFFFFF}), {0x40, 0, 0, 0, 0x80, 0, 0, 0}, 0xFFFFFFFF, 0xFF000000, 0xFF000000},
        {"4 bpp", info(2, 2, 4, 0, {0x000000, 0xFF0000, 0x00FF00}), {0x12, 0, 0, 0, 0x21, 0, 0, 0}, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000},
        {"8 bpp", info(2, 2, 8, 0, {0x0000FF, 0xFFFFFF}), {1, 1, 0, 0, 0, 1, 0, 0}, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"16 bpp 5-5-5", info(2, 2, 16, 0), {0x1F, 0, 0, 0, 0x00, 0x7C, 0xE0, 0x03}, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
        {"32 bpp", info(2, 2, 32, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0}, 0xFF0000FF, 0xFF00FF00, 0xFF000000},
        // RLE8: a run of two index 1 on the bottom row, end of line, runs of one 0 and one 1, end.
        {"RLE8", info(2, 2, 8, 1, {0x000000, 0xFF0000}), {2, 1, 0, 0, 1, 0, 1, 1, 0, 1}, 0xFF000000, 0xFFFF0000, 0xFFFF0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pixel (0, 0) is the top left, so topLeft and topRight come from the second row of bits
        // and bottomLeft from the first.
        const QImage image = decodeDib(c.info, c.bits);
        ASSERT_EQ(image.size(), QSize(2, 2));
        EXPECT_EQ(image.pixel(0, 0), c.topLeft);
        EXPECT_EQ(image.pixel(1, 0), c.topRight);
        EXPECT_EQ(image.pixel(0, 1), c.bottomLeft);
    }
}

TEST(MetafileDib, RefusesWhatDoesNotFit)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> info;
        std::size_t bits;
    };
    // 16 zero bytes are exactly what a 2 by 2 bitmap needs at 24 bpp: 6 bytes per row padded to 8,
    // times two rows. The pixel-count case asks for 30000 by 30000, which is 900 million pixels.
    const Case cases[] = {
        {"header size neither 12 nor 40 and up", [] { auto i = info(2, 2, 24, 0); i[0] = 20; return i; }(), 16},
        {"unknown depth", info(2, 2, 7, 0), 16},
        {"zero width", info(0, 2, 24, 0), 16},
        {"too many pixels", info(30000, 30000, 1, 0, {0, 0xFFFFFF}), 16},
        {"RLE8 at 4 bpp", info(2, 2, 4, 1, {0}), 16},
        {"top-down RLE", info(2, -2, 8, 1, {0}), 16},
        {"alpha bitfields", info(2, 2, 32, 6), 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bits(c.bits, 0);
        EXPECT_THROW(decodeDib(c.info, bits), EInvalidGraphic);
    }
    // A header cut short ends the read.
    const auto header = info(2, 2, 24, 0);
    // Ten bytes stop inside the 40-byte header, so the read itself fails with EReadError.
    EXPECT_THROW(decodeDib(std::span(header).first(10), {}), EReadError);
}

// Each case is one on which this decoder once differed from the bitmap file reader.
TEST(MetafileDib, ReadsABitmapAsItsFileWould)
{
    // Appends three 32-bit channel masks after the 40-byte header, where a header with compression
    // 3 has them.
    auto withMasks = [](std::vector<std::uint8_t> header, std::initializer_list<std::uint32_t> masks) {
        for (auto mask : masks)
            put32(header, mask);
        return header;
    };
    // Joins header and bits into one buffer, so decodePackedDib has to find where the bits start,
    // past any colour table.
    auto packed = [](std::vector<std::uint8_t> header, std::initializer_list<std::uint8_t> bits) {
        header.insert(header.end(), bits.begin(), bits.end());
        return header;
    };
    struct Case {
        const char* name;
        QImage image;
        QRgb topLeft, topRight;
    };
    // Every image is decoded while the array is built, so a throw fails the whole test before any
    // case is traced. The cut-table case keeps 40 + 4 bytes: the header and the first of its two
    // table entries.
    const Case cases[] = {
        {"bits cut short keep what they hold",
         decodeDib(info(2, 2, 24, 0), std::vector<std::uint8_t>{0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0}), 0xFF0000FF,
         0xFF000000},
        {"channels wider than 8 bits round",
         decodeDib(withMasks(info(2, 1, 32, 3), {0x3FF00000, 0x000FFC00, 0x000003FF}),
                   std::vector<std::uint8_t>{3, 0, 0, 0, 0, 0x0C, 0, 0}),
         0xFF000001, 0xFF000100},
        {"a true-colour bitmap's colour table lies before its bits",
         decodePackedDib(packed(info(2, 1, 24, 0, {0x123456}), {0, 0, 255, 255, 0, 0, 0, 0})), 0xFFFF0000, 0xFF0000FF},
        {"a colour table cut short reads black past its end",
         decodeDib(std::span<const std::uint8_t>(info(2, 1, 8, 0, {0xFF0000, 0x00FF00})).first(40 + 4),
                   std::vector<std::uint8_t>{0, 1, 0, 0}),
         0xFFFF0000, 0xFF000000},
        {"pixels RLE skips are black", decodeDib(info(2, 1, 8, 1, {0x00FF00, 0xFF0000}), std::vector<std::uint8_t>{1, 1, 0, 1}),
         0xFFFF0000, 0xFF000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.image.pixel(0, 0), c.topLeft);
        EXPECT_EQ(c.image.pixel(1, 0), c.topRight);
    }
}
