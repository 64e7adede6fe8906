/*
 * Checks that reading a BMP through the RandomAccessFile interface gives the same Dib as reading
 * the whole byte vector, and fails with the same exception type. It also checks that reading never
 * fetches much more than the file holds. MemoryFile serves a vector through that interface and
 * counts each byte it hands out. cases() builds a fixed set of files covering the plain formats, a
 * cut file, a long gap, a bad offset, run-length data and an oversized header. The sampled reader
 * is checked against the full read pixel by pixel, and for how few rows it fetches.
 */
#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "tests/platform/formats/BmpBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A file in memory that counts what is read of it.
class MemoryFile : public RandomAccessFile {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t size() const override { return m_bytes.size(); }
    // Pieces are filled back to back from offset. A piece running past the end throws, and pieces
    // earlier in the same call stay filled and counted.
    void read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) override
    {
        for (const auto& piece : pieces) {
            if (offset + piece.size() > m_bytes.size())
                throw EReadError("Stream read error");
            std::memcpy(piece.data(), m_bytes.data() + offset, piece.size());
            offset += piece.size();
            m_read += piece.size();
        }
    }
    std::uint64_t bytesRead() const { return m_read; }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_read = 0;
};

// Every byte of the bits different, so that a row read into the wrong place shows.
BmpBytes picture(int width, int height, int bpp)
{
    BmpBytes b;
    b.width = width;
    b.height = height;
    b.bpp = std::uint16_t(bpp);
    if (bpp <= 8)
        for (int i = 0; i < (1 << bpp); ++i)
            b.table.push_back(RgbQuad{std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), 0});
    // Each row takes Dib::rowBytes bytes, and a negative (top-down) height counts by its
    // magnitude.
    b.bits.resize(Dib::rowBytes(width, bpp) * std::size_t(height < 0 ? -height : height));
    for (std::size_t i = 0; i < b.bits.size(); ++i)
        b.bits[i] = std::uint8_t(i * 31 + i / 251);
    return b;
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

// Each case holds finished file bytes, so both reads in a test see identical input.
std::vector<Case> cases()
{
    std::vector<Case> table;
    table.push_back({"24 bpp bottom-up, odd width", picture(333, 257, 24).build()});
    table.push_back({"8 bpp top-down", picture(401, -300, 8).build()});
    table.push_back({"4 bpp", picture(999, 200, 4).build()});
    table.push_back({"1 bpp", picture(2001, 300, 1).build()});
    BmpBytes bitfields = picture(300, 200, 16);
    bitfields.compression = 3;
    bitfields.masks = {0xF800, 0x07E0, 0x001F};
    table.push_back({"16 bpp bitfields", bitfields.build()});
    table.push_back({"32 bpp", picture(200, 150, 32).build()});
    BmpBytes core = picture(400, 300, 8);
    // With a 12-byte header, build() writes 3-byte table entries and 16-bit sizes, and 400 and 300
    // fit in 16 bits.
    core.headerSize = 12;
    table.push_back({"core header", core.build()});
    std::vector<std::uint8_t> cut = picture(333, 257, 24).build();
    cut.resize(cut.size() - 5000); // ends inside a row
    table.push_back({"bits cut short", cut});
    BmpBytes gap = picture(300, 300, 24);
    gap.gap.assign(100000, 0xEE); // the bits lie past what is read first
    table.push_back({"bits after a long gap", gap.build()});
    BmpBytes pastEnd = picture(300, 300, 24);
    pastEnd.offBits = 0x7FFFFFFF; // ignored as damaged
    table.push_back({"offset past the end", pastEnd.build()});
    BmpBytes rle = picture(300, 300, 8);
    rle.compression = 1;
    rle.bits.assign(100000, 0); // runs of nothing
    table.push_back({"run-length", rle.build()});
    BmpBytes hugeHeader = picture(300, 300, 24);
    hugeHeader.headerSize = 70000;
    table.push_back({"header past the first block", hugeHeader.build()});
    table.push_back({"small file", picture(10, 10, 24).build()});
    return table;
}

void expectSame(const Dib& a, const Dib& b)
{
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.bpp(), b.bpp());
    EXPECT_EQ(a.topDown(), b.topDown());
    EXPECT_EQ(a.header(), b.header());
    EXPECT_EQ(a.compression(), b.compression());
    EXPECT_EQ(a.colorTable(), b.colorTable());
    EXPECT_TRUE(std::ranges::equal(a.bits(), b.bits()));
}

} // namespace

TEST(BmpReaderInPlace, ReadsWhatTheWholeFileGivesReadingEachByteOnce)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Dib whole = readBmp(c.bytes);
        MemoryFile file(c.bytes);
        // The first read goes through MemoryFile and the second through the vector overload.
        // expectSame compares the fields and the raw bits.
        expectSame(readBmp(file), whole);
        // The head is read once more when the headers do not fit in it.
        EXPECT_LE(file.bytesRead(), c.bytes.size() + (64u << 10));
    }
}

TEST(BmpReaderInPlace, FailsAsTheWholeFileDoes)
{
    std::vector<std::uint8_t> badMagic = picture(300, 300, 24).build();
    badMagic[0] = 'X';
    BmpBytes badPlanes = picture(300, 300, 24);
    badPlanes.planes = 2;
    BmpBytes huge = picture(300, 300, 24);
    huge.width = 100000;
    huge.height = 100000; // past the budget that this file's bits allow
    // Each damaged file must throw EInvalidGraphic by both routes, not a read error by one of
    // them.
    for (const auto& bytes : {badMagic, badPlanes.build(), huge.build()}) {
        MemoryFile file(bytes);
        EXPECT_THROW(readBmp(file), EInvalidGraphic);
        EXPECT_THROW(readBmp(bytes), EInvalidGraphic);
    }
}

TEST(BmpReaderInPlace, SampledReadingKeepsEveryStepthPixelAndReadsOnlyThoseRows)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Dib whole = readBmp(c.bytes);
        MemoryFile file(c.bytes);
        const SampledBmp sampled = readBmpSampled(file, 100);
        // The width and height fields report the full picture, while the picture member holds the
        // reduced one.
        EXPECT_EQ(sampled.width, whole.width());
        EXPECT_EQ(sampled.height, whole.height());
        // One that fits, or is compressed, is read whole.
        if (sampled.picture.width() == whole.width() && sampled.picture.height() == whole.height()) {
            expectSame(sampled.picture, whole);
            continue;
        }
        // The step is the longer side divided by 100, rounded up. Example: 333 x 257 gives step 4
        // and a sampled picture of 84 x 65, where pixel (x, y) comes from (4x, 4y).
        const int step = (std::max(whole.width(), whole.height()) + 99) / 100;
        ASSERT_EQ(sampled.picture.width(), (whole.width() + step - 1) / step);
        ASSERT_EQ(sampled.picture.height(), (whole.height() + step - 1) / step);
        EXPECT_LE(std::max(sampled.picture.width(), sampled.picture.height()), 100);
        for (int y = 0; y < sampled.picture.height(); ++y)
            for (int x = 0; x < sampled.picture.width(); ++x)
                ASSERT_EQ(sampled.picture.pixel(x, y), whole.pixel(x * step, y * step)) << x << "," << y;
    }
    // Of a large uncompressed picture only a few rows are read.
    const std::vector<std::uint8_t> large = picture(1000, 1000, 24).build();
    MemoryFile file(large);
    readBmpSampled(file, 100);
    // The file is 14 + 40 + 1000 * 3000 = 3000054 bytes. Step 10 keeps 100 rows of 3000 bytes,
    // 300000 in all, about half of the 600010-byte bound.
    EXPECT_LT(file.bytesRead(), large.size() / 5);
}
