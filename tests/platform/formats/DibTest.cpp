#include "platform/base/Exceptions.h"
#include "platform/formats/Dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(Dib, CreateGivesZeroedBitsAndABlackWhiteTable)
{
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        const Dib dib = Dib::create(5, 3, bpp);
        EXPECT_EQ(dib.bits().size(), Dib::rowBytes(5, bpp) * 3);
        EXPECT_EQ(dib.stride() % 4, 0u);
        for (auto byte : dib.bits())
            ASSERT_EQ(byte, 0);
        if (bpp <= 8) {
            ASSERT_EQ(dib.colorTable().size(), std::size_t(1) << bpp);
            EXPECT_EQ(dib.colorTable()[0], (RgbQuad{0, 0, 0, 0}));
            EXPECT_EQ(dib.colorTable()[1], (RgbQuad{255, 255, 255, 0}));
        } else {
            EXPECT_TRUE(dib.colorTable().empty());
        }
    }
    EXPECT_THROW(Dib::create(1, 1, 2), EInvalidGraphic);
    EXPECT_THROW(Dib::create(-1, 1, 8), EInvalidGraphic);
    EXPECT_TRUE(Dib::create(0, 0, 32).empty());
}

TEST(Dib, TrueColourStoresExactly)
{
    for (int bpp : {24, 32}) {
        SCOPED_TRACE(bpp);
        Dib dib = Dib::create(3, 2, bpp);
        const TColor colours[] = {rgbColor(1, 2, 3), rgbColor(254, 128, 7), clWhite};
        for (int x = 0; x < 3; ++x)
            dib.setPixel(x, 1, colours[x] | 0x02000000); // flag bits play no part
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(dib.pixel(x, 1), colours[x]);
            EXPECT_EQ(dib.pixel(x, 0), clBlack);
        }
    }
}

TEST(Dib, IndexedStoresTheNearestTableColour)
{
    struct IndexedCase {
        int bpp;
        TColor written;
        TColor expected;
    };
    const IndexedCase cases[] = {
        {1, rgbColor(100, 100, 100), clBlack},
        {1, rgbColor(140, 140, 140), clWhite},
        {4, rgbColor(250, 10, 10), clRed},
        {4, rgbColor(0, 0, 130), clNavy},
        {8, rgbColor(128, 1, 127), clPurple},
        {8, rgbColor(255, 255, 255), clWhite},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        Dib dib = Dib::create(9, 2, c.bpp);
        dib.setColor(2, Dib::quadOf(clRed));
        dib.setColor(3, Dib::quadOf(clNavy));
        dib.setColor(200, Dib::quadOf(clPurple));
        // Neighbours in the same byte keep their values.
        dib.setPixel(4, 1, clWhite);
        dib.setPixel(5, 1, c.written);
        dib.setPixel(6, 1, clWhite);
        EXPECT_EQ(dib.pixel(5, 1), c.expected);
        EXPECT_EQ(dib.pixel(4, 1), clWhite);
        EXPECT_EQ(dib.pixel(6, 1), clWhite);
        EXPECT_EQ(dib.pixel(5, 0), clBlack);
    }
}

TEST(Dib, ColourTableKeepsTheSizeOfItsDepth)
{
    // Every index a pixel can hold has an entry: short tables are padded with black.
    Dib dib = Dib::create(2, 1, 8);
    dib.setColorTable({Dib::quadOf(clWhite)});
    ASSERT_EQ(dib.colorTable().size(), 256u);
    dib.bits()[1] = 7;
    EXPECT_EQ(dib.pixel(0, 0), clWhite);
    EXPECT_EQ(dib.pixel(1, 0), clBlack);

    // Entries the depth cannot address are dropped, and take no part in the nearest colour.
    Dib mono = Dib::create(1, 1, 1);
    mono.setColorTable({Dib::quadOf(clBlack), Dib::quadOf(clWhite), {}, Dib::quadOf(rgbColor(10, 10, 10))});
    EXPECT_EQ(mono.colorTable().size(), 2u);
    EXPECT_EQ(mono.nearestIndex(rgbColor(10, 10, 10)), 0);
    mono.setColor(3, Dib::quadOf(clRed)); // past the table: ignored
    EXPECT_EQ(mono.colorTable().size(), 2u);

    // Above 8 bpp a carried palette keeps its own size, up to 256 entries.
    Dib trueColour = Dib::create(1, 1, 24);
    trueColour.setColorTable(std::vector<RgbQuad>(3));
    EXPECT_EQ(trueColour.colorTable().size(), 3u);
    trueColour.setColorTable(std::vector<RgbQuad>(300));
    EXPECT_EQ(trueColour.colorTable().size(), 256u);
}

TEST(Dib, PixelBytesKeepTheirLengthThroughEveryChange)
{
    Dib dib = Dib::create(5, 3, 4);
    EXPECT_EQ(dib.bits().size(), dib.stride() * 3);
    const Dib larger = dib.blankLike(9, 7);
    EXPECT_EQ(larger.bits().size(), Dib::rowBytes(9, 4) * 7);
    EXPECT_EQ(larger.colorTable(), dib.colorTable());
    dib.bits()[1] = 0xAB;
    const Dib copied = dib;
    EXPECT_EQ(copied.bits().size(), dib.bits().size());
    EXPECT_TRUE(std::ranges::equal(copied.bits(), dib.bits()));
    Dib moved = std::move(dib);
    EXPECT_TRUE(std::ranges::equal(moved.bits(), copied.bits()));
    EXPECT_TRUE(dib.empty());
    EXPECT_TRUE(dib.bits().empty());
}

// Pixel memory of every size, from the heap or mapped on its own, comes zeroed, copies whole
// and survives assignment in either direction.
TEST(Dib, PixelMemoryOfEverySizeStartsZeroAndCopiesWhole)
{
    for (const int height : {1, 300, 2000}) {
        SCOPED_TRACE(height);
        Dib dib = Dib::create(1000, height, 32);
        EXPECT_TRUE(std::ranges::all_of(dib.bits(), [](std::uint8_t b) { return b == 0; }));
        dib.setPixel(999, height - 1, clRed);
        Dib copy = Dib::create(3, 3, 8);
        copy = dib;
        EXPECT_EQ(copy.pixel(999, height - 1), clRed);
        Dib small = Dib::create(2, 2, 24);
        copy = small;
        EXPECT_EQ(copy.bits().size(), small.bits().size());
    }
}

TEST(Dib, NearestIndexPrefersTheFirstOfEqualDistances)
{
    Dib dib = Dib::create(1, 1, 8);
    std::vector<RgbQuad> table(256, Dib::quadOf(clWhite));
    table[10] = Dib::quadOf(rgbColor(100, 0, 0));
    table[20] = Dib::quadOf(rgbColor(120, 0, 0));
    table[30] = Dib::quadOf(rgbColor(100, 0, 0));
    dib.setColorTable(table);
    EXPECT_EQ(dib.nearestIndex(rgbColor(110, 0, 0)), 10);
    EXPECT_EQ(dib.nearestIndex(rgbColor(100, 0, 0)), 10);
    EXPECT_EQ(dib.nearestIndex(rgbColor(119, 0, 0)), 20);
    EXPECT_EQ(dib.nearestIndex(clWhite), 0);
}

TEST(Dib, NearestIndexFollowsChangesOfTheTable)
{
    Dib dib = Dib::create(1, 1, 8);
    const TColor asked = rgbColor(50, 60, 70);
    EXPECT_EQ(dib.nearestIndex(asked), 0);

    // A copy has its own table and must not answer from the original's cache.
    Dib copy = dib;
    copy.setColor(5, Dib::quadOf(asked));
    EXPECT_EQ(copy.nearestIndex(asked), 5);
    EXPECT_EQ(dib.nearestIndex(asked), 0);

    // Assigning over a bitmap that has answered before.
    dib = copy;
    EXPECT_EQ(dib.nearestIndex(asked), 5);

    // A replaced table of the same size, which may even reuse the same storage.
    std::vector<RgbQuad> table = dib.colorTable();
    table[5] = RgbQuad{};
    table[9] = Dib::quadOf(asked);
    dib.setColorTable(std::move(table));
    EXPECT_EQ(dib.nearestIndex(asked), 9);

    // One entry changed.
    dib.setColor(0, Dib::quadOf(asked));
    EXPECT_EQ(dib.nearestIndex(asked), 0);

    // A moved bitmap keeps correct answers, and the one moved from answers for its own table.
    Dib moved = std::move(dib);
    EXPECT_EQ(moved.nearestIndex(asked), 0);
    dib = Dib::create(1, 1, 1);
    EXPECT_EQ(dib.nearestIndex(asked), 0);
    EXPECT_EQ(dib.nearestIndex(clWhite), 1);
}

// Two threads asking the same bitmap for nearest colours share its cache; each answer must be
// the one a lone reader gets.
TEST(Dib, NearestIndexFromTwoThreadsAtOnce)
{
    Dib dib = Dib::create(1, 1, 8);
    std::vector<RgbQuad> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(Dib::quadOf(rgbColor(i * 7 % 256, i * 13 % 256, i * 29 % 256)));
    dib.setColorTable(table);
    const Dib reference = dib;
    std::vector<int> expected;
    for (std::uint32_t c = 0; c < 20000; ++c)
        expected.push_back(reference.nearestIndex(toColor(c * 2654435761u & 0xFFFFFF)));

    std::vector<int> answers[2];
    auto ask = [&](std::vector<int>& out) {
        for (std::uint32_t c = 0; c < 20000; ++c)
            out.push_back(dib.nearestIndex(toColor(c * 2654435761u & 0xFFFFFF)));
    };
    std::thread first(ask, std::ref(answers[0]));
    std::thread second(ask, std::ref(answers[1]));
    first.join();
    second.join();
    EXPECT_EQ(answers[0], expected);
    EXPECT_EQ(answers[1], expected);
}

// Reading a masked pixel scales each field to 8 bits with full scale at 255; writing picks the
// field value whose reading is nearest to the colour.
TEST(Dib, MaskedPixelsScaleAndQuantise)
{
    struct MaskCase {
        const char* name;
        int bpp;
        DibCompression compression;
        std::uint32_t red, green, blue;
        std::uint32_t effectiveRed; // the red mask in force
    };
    const MaskCase cases[] = {
        {"16 bpp 5-5-5", 16, DibCompression::Rgb, 0, 0, 0, 0x7C00},
        {"16 bpp default 5-6-5", 16, DibCompression::Bitfields, 0, 0, 0, 0xF800},
        {"16 bpp 4-4-4", 16, DibCompression::Bitfields, 0x0F00, 0x00F0, 0x000F, 0x0F00},
        {"16 bpp 2-3-1", 16, DibCompression::Bitfields, 0x0030, 0x000E, 0x0001, 0x0030},
        {"16 bpp 3-10-3", 16, DibCompression::Bitfields, 0xE000, 0x1FF8, 0x0007, 0xE000},
        {"32 bpp 10-10-10", 32, DibCompression::Bitfields, 0x3FF00000, 0x000FFC00, 0x000003FF, 0x3FF00000},
        {"32 bpp 7-18-7", 32, DibCompression::Bitfields, 0xFE000000, 0x01FFFF80, 0x0000007F, 0xFE000000},
        {"32 bpp swapped bytes", 32, DibCompression::Bitfields, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Dib dib = Dib::create(1, 1, c.bpp);
        if (c.compression == DibCompression::Bitfields)
            dib.setBitfields(c.red, c.green, c.blue);

        // Full scale of every field reads white, zero reads black.
        std::ranges::fill(dib.bits(), 0xFF);
        EXPECT_EQ(dib.pixel(0, 0), clWhite);
        std::ranges::fill(dib.bits(), 0);
        EXPECT_EQ(dib.pixel(0, 0), clBlack);

        // The readings of every value the red field can hold.
        std::set<int> readable;
        const int shift = std::countr_zero(c.effectiveRed);
        for (std::uint32_t value = 0; value <= c.effectiveRed >> shift; ++value) {
            const std::uint32_t raw = value << shift;
            for (std::size_t i = 0; i < dib.bits().size(); ++i)
                dib.bits()[i] = std::uint8_t(raw >> (8 * i));
            readable.insert(redOf(dib.pixel(0, 0)));
        }
        EXPECT_TRUE(readable.count(0) && readable.count(255));
        for (int level = 0; level < 256; ++level) {
            dib.setPixel(0, 0, rgbColor(level, 0, 0));
            const int stored = redOf(dib.pixel(0, 0));
            for (int other : readable)
                ASSERT_LE(std::abs(stored - level), std::abs(other - level))
                    << "red " << level << " stored as " << stored << ", " << other << " is nearer";
            dib.setPixel(0, 0, rgbColor(stored, 0, 0));
            ASSERT_EQ(redOf(dib.pixel(0, 0)), stored) << "a readable level must store exactly";
        }
    }
}

TEST(Dib, NarrowFieldsScaleWithRounding)
{
    Dib dib = Dib::create(1, 1, 16);
    dib.bits()[0] = 0x10; // blue level 16 of 31: 131.6
    EXPECT_EQ(blueOf(dib.pixel(0, 0)), 132);
    dib.bits()[0] = 0x03; // 24.7
    EXPECT_EQ(blueOf(dib.pixel(0, 0)), 25);
}
