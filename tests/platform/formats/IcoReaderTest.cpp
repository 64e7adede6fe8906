/*
 * Tests the icon reader along its path. The 6-byte header is checked first, then the 16-byte
 * directory entries are read. Entries whose image cannot be read are filtered out, and each one
 * kept is sized from its own image. One entry is chosen for a target size, and a DIB entry is
 * decoded into top-row-first pixels with an AND mask and a blend mode. Files are built with
 * IcoFile, dibEntry and pngEntry, and single bytes at known offsets are then altered to make each
 * bad case. Failures are checked by the message their exception carries.
 */
#include "platform/formats/IcoReader.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/IcoBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace ico_bytes;

TEST(IcoReader, HeaderChecks)
{
    struct Case {
        const char* name;
        Bytes file;
        std::string readError;    // expected EReadError message, or empty
        std::string invalid;      // expected EInvalidGraphic message, or empty
    };
    // A header needs six bytes, so shorter input is a read error. A full header whose type is 2,
    // or that holds the start of a RIFF file, is refused as not a valid icon.
    const Case cases[] = {
        {"empty file", {}, "Stream read error", ""},
        {"five bytes", {0, 0, 1, 0, 1}, "Stream read error", ""},
        {"type 2 (cursor)", {0, 0, 2, 0, 1, 0}, "", "Icon image is not valid"},
        {"type 0x4952 (RIFF)", {'R', 'I', 'F', 'F', 0, 0}, "", "Icon image is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.readError.empty())
            EXPECT_EQ(messageOf<EReadError>([&] { readIcoHeader(c.file); }), c.readError);
        else
            EXPECT_EQ(messageOf<EInvalidGraphic>([&] { readIcoHeader(c.file); }), c.invalid);
    }

    // Type 0 gives IcoType::Empty, and bytes 4 and 5 hold a little-endian count of 3.
    const Bytes empty = {0, 0, 0, 0, 3, 0};
    EXPECT_EQ(readIcoHeader(empty).type, IcoType::Empty);
    EXPECT_EQ(readIcoHeader(empty).count, 3);
    // Only the header is read: a missing directory is no concern yet.
    EXPECT_EQ(readIcoHeader(Bytes{0, 0, 1, 0, 200, 0}).count, 200);
}

TEST(IcoReader, DirectoryReadsSizeByteZeroAs256)
{
    IcoFile file;
    file.add(dibEntry(4, 4, 32, solid(4, 4, 0xFF102030)));
    auto bytes = file.build();
    // The directory starts at byte 6, after the header; the first two bytes of entry 0 are its
    // width and height.
    bytes[6] = 0;  // width
    bytes[7] = 16; // height
    const auto directory = readIcoDirectory(bytes);
    ASSERT_EQ(directory.size(), 1u);
    EXPECT_EQ(directory[0].width, 256);
    EXPECT_EQ(directory[0].height, 16);
    EXPECT_EQ(directory[0].bitCount, 32);
    // The image follows the 6-byte header and one 16-byte directory entry: 6 + 16 = 22.
    EXPECT_EQ(directory[0].imageOffset, 22u);

    bytes[7] = 0;
    EXPECT_EQ(readIcoDirectory(bytes)[0].height, 256);
}

TEST(IcoReader, RejectsDirectoryPastEndOfFile)
{
    // A count of 4 calls for 4 x 16 directory bytes after the header, and none are there.
    const Bytes countFourNoDirectory = {0, 0, 1, 0, 4, 0};
    EXPECT_EQ(messageOf<EInvalidGraphic>([&] { readIcoDirectory(countFourNoDirectory); }),
              std::string(msg::iconDirectoryTruncated));
    // The candidate list checks the directory the same way rather than returning an empty list.
    EXPECT_EQ(messageOf<EInvalidGraphic>([&] { icoCandidates(countFourNoDirectory); }),
              std::string(msg::iconDirectoryTruncated));
}

TEST(IcoReader, CandidatesLeaveOutEntriesThatCannotBeRead)
{
    // One good entry and every kind of bad one; only the good one remains, with its own size.
    IcoFile file;
    file.add(dibEntry(8, 8, 4, solid(8, 8, 0xFF000000)));                 // 0: good
    file.add(dibEntry(8, 8, 8, solid(8, 8, 0xFF000000)), {.offset = 0xFFFFFF00}); // 1: past the end
    file.add(dibEntry(8, 8, 8, solid(8, 8, 0xFF000000)), {.offset = 10}); // 2: inside the directory
    file.add(dibEntry(8, 8, 8, solid(8, 8, 0xFF000000)), {.size = 0});    // 3: empty
    auto unsupported = dibEntry(8, 8, 8, solid(8, 8, 0xFF000000));
    // Byte 14 of the 40-byte bitmap header is the bit count.
    unsupported[14] = 2;                                                    // 4: 2 bpp
    file.add(unsupported);
    auto compressed = dibEntry(8, 8, 8, solid(8, 8, 0xFF000000));
    // Byte 16 is the compression. RLE cannot be read in an icon, whose mask follows bits of a
    // known size.
    compressed[16] = 1;                                                     // 5: RLE
    file.add(compressed);
    auto huge = dibEntry(8, 8, 8, solid(8, 8, 0xFF000000));
    putU32(huge, 4, 65535);                                                 // 6: width 65535
    file.add(huge);
    auto badHeader = dibEntry(8, 8, 8, solid(8, 8, 0xFF000000));
    putU32(badHeader, 0, 12);                                               // 7: core header
    file.add(badHeader);
    auto colours = dibEntry(8, 8, 4, solid(8, 8, 0xFF000000));
    putU32(colours, 32, 257);                                               // 8: 257 colours
    file.add(colours);
    auto topDown = dibEntry(8, 8, 8, solid(8, 8, 0xFF000000));
    // A height of -16 asks for top-down rows, which an icon entry may not use.
    putU32(topDown, 8, std::uint32_t(-16));                                 // 9: negative height
    file.add(topDown);
    file.add(pngEntry(20000, 16, 8, 6));                                    // 10: PNG too wide
    file.add(pngEntry(16, 16, 8, 7));                                       // 11: PNG colour type 7
    auto longChunk = pngEntry(16, 16, 8, 6);                                // 12: chunk past the end
    // A big-endian chunk length of 0x60000000 is followed by only 12 bytes, so the chunk's data
    // would run far past the entry.
    appendBigU32(longChunk, 0x60000000);
    longChunk.insert(longChunk.end(), {'t', 'E', 'X', 't', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    file.add(longChunk);

    const auto candidates = icoCandidates(file.build());
    ASSERT_EQ(candidates.size(), 1u);
    // The index is the entry's position in the directory, not its position in the candidate list.
    EXPECT_EQ(candidates[0].index, 0u);
    EXPECT_EQ(candidates[0].format, IcoEntryFormat::Dib);
    EXPECT_EQ(candidates[0].width, 8);
    EXPECT_EQ(candidates[0].height, 8);
    EXPECT_EQ(candidates[0].bpp, 4);
}

TEST(IcoReader, CandidateSizeAndDepthComeFromTheImageNotTheDirectory)
{
    IcoFile file;
    // The directory claims 16 x 32 at depth 0, but the candidate takes its height of 16 and its 8
    // bpp from the image itself.
    file.add(dibEntry(16, 16, 8, solid(16, 16, 0xFF000000)), {.width = 16, .height = 32, .bitCount = 0});
    file.add(pngEntry(48, 40, 8, 6), {.width = 32, .height = 32, .bitCount = 8});
    file.add(pngEntry(24, 24, 8, 2));
    file.add(pngEntry(24, 24, 4, 3));
    const auto candidates = icoCandidates(file.build());
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0].height, 16);
    EXPECT_EQ(candidates[0].bpp, 8);
    EXPECT_EQ(candidates[1].format, IcoEntryFormat::Png);
    EXPECT_EQ(candidates[1].width, 48);
    EXPECT_EQ(candidates[1].height, 40);
    // Colour type 6 at 8 bits holds four channels, so 32 bpp; type 2 holds three, so 24 bpp; type
    // 3 is a palette, whose bit depth of 4 is taken as it is.
    EXPECT_EQ(candidates[1].bpp, 32);
    EXPECT_EQ(candidates[2].bpp, 24);
    EXPECT_EQ(candidates[3].bpp, 4);
}

TEST(IcoReader, EntryRunningPastEndOfFileIsCutAtTheEnd)
{
    IcoFile file;
    const auto entry = dibEntry(4, 4, 24, solid(4, 4, 0xFF112233));
    // The directory claims 100000 bytes, but the candidate's data stops at the file's end, which
    // here is the entry's own end.
    file.add(entry, {.size = 100000});
    const auto bytes = file.build();
    const auto candidates = icoCandidates(bytes);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].data.size(), entry.size());
    EXPECT_EQ(decodeIcoDib(candidates[0].data).pixels[0], 0xFF112233u);
}

TEST(IcoReader, ChoosesTheEntryBestSuitedToTheTarget)
{
    struct Size {
        int width, height, bpp;
    };
    struct Case {
        const char* name;
        std::vector<Size> entries;
        std::size_t expected;
    };
    // The target is 32 x 32. An exact size wins first, the deepest of those next, and then the
    // earlier entry. Failing that, the smallest entry at least as large in both directions wins.
    // Failing that, the largest of the smaller ones wins, with the deepest again preferred.
    const Case cases[] = {
        {"exact size wins over larger and deeper", {{48, 48, 32}, {32, 32, 4}, {16, 16, 32}}, 1},
        {"deepest exact entry", {{32, 32, 4}, {32, 32, 32}, {32, 32, 8}}, 1},
        {"first of equal exact entries", {{32, 32, 8}, {32, 32, 8}}, 0},
        {"nearest larger size", {{256, 256, 32}, {48, 48, 8}, {64, 64, 32}, {16, 16, 32}}, 1},
        {"deepest of the nearest larger", {{48, 48, 8}, {48, 48, 24}}, 1},
        {"larger in both directions only", {{40, 20, 32}, {33, 33, 8}}, 1},
        {"largest when all are smaller", {{16, 16, 32}, {24, 24, 4}, {10, 16, 32}}, 1},
        {"deepest of the largest smaller", {{24, 24, 4}, {24, 24, 8}}, 1},
        {"odd sizes below the target", {{10, 16, 32}, {11, 22, 32}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IcoCandidate> candidates;
        for (const auto& e : c.entries)
            candidates.push_back(IcoCandidate{candidates.size(), IcoEntryFormat::Dib, e.width, e.height, e.bpp, {}});
        const auto chosen = chooseIcoCandidate(candidates, 32, 32);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, c.expected);
    }
    // With no candidates there is nothing to choose.
    EXPECT_FALSE(chooseIcoCandidate({}, 32, 32).has_value());
}

TEST(IcoReader, DecodesEachDepthWithItsMask)
{
    // 3 x 2 pixels: an odd width pads every row, and two rows show the bottom-up order.
    const std::vector<std::uint32_t> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                                0xFFFFFFFF, 0xFF000000, 0xFF808080};
    // Mask rows are listed top first, in the same order as the pixels compared below.
    const std::vector<std::uint8_t> mask = {1, 0, 0,
                                            0, 0, 1};
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp));
        auto expected = colours;
        // Replacing expected before the entry is built means the file holds only two colours, and
        // the decoded pixels must equal them exactly.
        if (bpp == 1) // a 1-bit image can only hold two colours
            expected = {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFF000000};
        const auto image = decodeIcoDib(dibEntry(3, 2, bpp, expected, mask));
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        // Opaque alpha bytes still make a 32-bit image an alpha image.
        EXPECT_EQ(image.blend, bpp == 32 ? IcoBlend::Alpha : IcoBlend::Mask);
        EXPECT_EQ(image.pixels, expected);
        EXPECT_EQ(image.andMask, mask);
    }
}

TEST(IcoReader, ThirtyTwoBitEntries)
{
    const std::vector<std::uint8_t> mask = {1, 1, 0, 0};
    // Any non-zero alpha: blended by alpha, the colour kept straight.
    const std::vector<std::uint32_t> withAlpha = {0x00000000, 0x80FF0000, 0xFF00FF00, 0x01000001};
    // A pixel with alpha 0 keeps its bytes as they are, 0x00000000, rather than being made opaque.
    const auto alpha = decodeIcoDib(dibEntry(2, 2, 32, withAlpha, mask));
    EXPECT_EQ(alpha.blend, IcoBlend::Alpha);
    EXPECT_EQ(alpha.pixels, withAlpha);

    // All alpha bytes zero: an old-style image whose mask decides.
    const std::vector<std::uint32_t> noAlpha = {0x00000000, 0x00FF0000, 0x0000FF00, 0x00000001};
    const auto masked = decodeIcoDib(dibEntry(2, 2, 32, noAlpha, mask));
    EXPECT_EQ(masked.blend, IcoBlend::Mask);
    // With no alpha at all, every pixel gets alpha 0xFF and keeps its colour; which pixels show is
    // left to the AND mask.
    EXPECT_EQ(masked.pixels, (std::vector<std::uint32_t>{0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF000001}));
    EXPECT_EQ(masked.andMask, mask);
}

TEST(IcoReader, PaletteIndexPastUsedColoursReadsBlack)
{
    // Two colours used at 8 bpp; index 5 has no entry.
    auto entry = dibEntry(2, 1, 8, {0xFFFF0000, 0xFF00FF00}, {0, 0}, 2);
    // The 40 header bytes and two 4-byte table entries come before the bits, so one byte further
    // on is the second pixel.
    entry[40 + 2 * 4 + 1] = 5;
    const auto image = decodeIcoDib(entry);
    // The index with no table entry reads as opaque black, 0xFF000000.
    EXPECT_EQ(image.pixels, (std::vector<std::uint32_t>{0xFFFF0000, 0xFF000000}));
}

TEST(IcoReader, TruncatedData)
{
    const auto entry = dibEntry(8, 4, 8, solid(8, 4, 0xFF336699), std::vector<std::uint8_t>(32, 1));
    // 40 header bytes, then a full 256-entry table at 8 bpp, then 4 rows of 8 one-byte pixels.
    const std::size_t colourEnd = 40 + 256 * 4 + 8 * 4;
    // The 8 mask bits fit in one byte, padded to a 4-byte row.
    const std::size_t maskRow = 4;

    // Colour data cut: the rows it holds are kept, the missing last pixel of the top row reads black,
    // and without a mask everything is opaque.
    const auto trueColour = dibEntry(8, 4, 24, solid(8, 4, 0xFF336699));
    // Rows at 24 bpp take 8 x 3 = 24 bytes, so the 4 rows take 96. Dropping 3 bytes removes the
    // last pixel of the last row stored, which in bottom-up order is the top row.
    const auto cutColours = decodeIcoDib(std::span(trueColour).first(40 + 8 * 3 * 4 - 3));
    EXPECT_EQ(cutColours.pixels[0], 0xFF336699u);
    EXPECT_EQ(cutColours.pixels[7], 0xFF000000u);
    // Index 8 starts the second row from the top, which is whole.
    EXPECT_EQ(cutColours.pixels[8], 0xFF336699u);
    EXPECT_EQ(cutColours.andMask, std::vector<std::uint8_t>(32, 0));
    // Mask cut after its first (bottom) row: the rows that are missing count as opaque.
    const auto image = decodeIcoDib(std::span(entry).first(colourEnd + maskRow + 2));
    for (int y = 0; y < 4; ++y) {
        SCOPED_TRACE(y);
        // Pixels are indexed top row first, so y == 3 is the bottom row, the first one stored.
        EXPECT_EQ(image.andMask[std::size_t(y) * 8], y == 3 ? 1 : 0);
    }
    // No mask at all.
    EXPECT_EQ(decodeIcoDib(std::span(entry).first(colourEnd)).andMask, std::vector<std::uint8_t>(32, 0));
}

TEST(IcoReader, RecognisesPngEntries)
{
    EXPECT_TRUE(isPngEntry(pngEntry(16, 16, 8, 6)));
    EXPECT_FALSE(isPngEntry(dibEntry(1, 1, 1, {0xFF000000})));
    // Four bytes are not the full 8-byte signature.
    EXPECT_FALSE(isPngEntry(Bytes{0x89, 'P', 'N', 'G'}));

    // Chunks that fit, up to IEND, and whatever follows IEND is not looked at.
    auto png = pngEntry(16, 16, 8, 6);
    // A zero-length IEND chunk with its 4-byte CRC follows, then a length of 0x7FFFFFFF that would
    // run past the entry if it were read.
    appendBigU32(png, 0);
    png.insert(png.end(), {'I', 'E', 'N', 'D', 0, 0, 0, 0});
    appendBigU32(png, 0x7FFFFFFF);
    IcoFile file;
    file.add(png);
    EXPECT_EQ(icoCandidates(file.build()).size(), 1u);
}
