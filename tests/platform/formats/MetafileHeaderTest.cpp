/*
 * Checks that readMetafileHeader sizes, classifies and refuses enhanced and placeable metafiles,
 * and that looksLikeEmf judges by content. Each case starts from fresh EmfBuilder or WmfBuilder
 * output and patches a few bytes. fixChecksum rewrites the placeable checksum after a patch, so
 * the reader meets only the one field under test. Refusal cases check both the exception type and
 * its message.
 */
#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/formats/MetafileHeader.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace metafile_test;

namespace {

// Writes the frame's right and bottom at offsets 32 and 36. Both words of the device pixel pair at
// 72 and 76 get the same value, and so do both words of the millimetre pair at 80 and 84, so the
// device has one scale across and down.
std::vector<std::uint8_t> emfWithFrame(int right, int bottom, int devicePixels, int deviceMillimeters)
{
    auto bytes = EmfBuilder().bytes();
    set32(bytes, 32, std::uint32_t(right));
    set32(bytes, 36, std::uint32_t(bottom));
    for (std::size_t at : {72u, 76u})
        set32(bytes, at, std::uint32_t(devicePixels));
    for (std::size_t at : {80u, 84u})
        set32(bytes, at, std::uint32_t(deviceMillimeters));
    return bytes;
}

// Rewrites the placeable header's checksum after a change to its first 20 bytes.
void fixChecksum(std::vector<std::uint8_t>& bytes)
{
    // XORs the ten little-endian 16-bit words in bytes 0 to 19, then stores the result low byte
    // first at bytes 20 and 21.
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 20; i += 2)
        checksum ^= std::uint16_t(bytes[i] | (bytes[i + 1] << 8));
    bytes[20] = std::uint8_t(checksum);
    bytes[21] = std::uint8_t(checksum >> 8);
}

} // namespace

TEST(MetafileHeader, SizesInScreenPixels)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        MetafileKind kind;
        int width;
        int height;
    };
    // The third builder argument is units per inch. A 0 here must give the same 200 x 50 as the
    // default case.
    auto inchZero = WmfBuilder(200, 50, 0).bytes();
    // Worked sizes: 14.64 mm at 1024/270 pixels per mm is 55.5, which comes out as 56, and 10.05
    // mm gives 38.1, which comes out as 38. 2540 hundredths of a millimetre is one inch, so it
    // gives 96. 1440 units at 1440 per inch is one inch, so it also gives 96.
    const Case cases[] = {
        {"EMF at one pixel per millimetre", EmfBuilder(120, 80).bytes(), MetafileKind::Enhanced, 120, 80},
        // 1464 x 1005 hundredths of a millimetre on a 1024-pixel, 270-mm wide screen.
        {"EMF on its reference device", emfWithFrame(1464, 1005, 1024, 270), MetafileKind::Enhanced, 56, 38},
        {"EMF with a device of no size counts 96 per inch", emfWithFrame(2540, 5080, 0, 0), MetafileKind::Enhanced, 96, 192},
        {"WMF at 96 units per inch", WmfBuilder(200, 50).bytes(), MetafileKind::Placeable, 200, 50},
        {"WMF at 1440 units per inch", WmfBuilder(1440, 720, 1440).bytes(), MetafileKind::Placeable, 96, 48},
        {"WMF with 0 units per inch means 96", inchZero, MetafileKind::Placeable, 200, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = readMetafileHeader(c.bytes);
        EXPECT_EQ(header.kind, c.kind);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

TEST(MetafileHeader, EnhancedSizeCoversTheRecordedBytesOnly)
{
    auto bytes = EmfBuilder().bytes();
    const auto recorded = bytes.size();
    bytes.resize(bytes.size() + 64, 0xEE); // trailing bytes after the metafile
    // The size must come from the recorded header, not from the buffer, which here is 64 bytes
    // longer.
    EXPECT_EQ(readMetafileHeader(bytes).size, recorded);
}

TEST(MetafileHeader, RefusesWithTheRightMessage)
{
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> make;
        std::string_view message;
        bool readError;
    };
    // readError marks the cases that must raise EReadError; all the others must raise
    // EInvalidGraphic.
    const Case cases[] = {
        {"empty", [] { return std::vector<std::uint8_t>(); }, msg::metafileNotValid, false},
        {"shorter than the placeable header", [] { return std::vector<std::uint8_t>(21, 0); }, msg::metafileNotValid, false},
        {"EMF whose size runs past the file",
         [] {
             auto b = EmfBuilder().bytes();
             // The recorded size now runs 4 bytes past the data, so reading fails as a stream read
             // rather than as an invalid graphic.
             b.resize(b.size() - 4);
             return b;
         },
         msg::streamRead, true},
        {"EMF whose size is below its header",
         [] {
             auto b = EmfBuilder().bytes();
             // Writes 96 as the total size, which is smaller than the header, and that has its own
             // message.
             set32(b, 48, 96);
             return b;
         },
         msg::metafileHeaderSize, false},
        {"EMF of exactly 100 bytes is not an EMF",
         [] {
             auto b = EmfBuilder().bytes();
             b.resize(100);
             return b;
         },
         msg::metafileNotValid, false},
        {"EMF whose header record is shorter than its fields",
         [] {
             auto b = EmfBuilder().bytes();
             // A header record of 80 bytes is shorter than the fields the reader needs;
             // emfWithFrame writes up to offset 87.
             set32(b, 4, 80);
             return b;
         },
         msg::metafileNotValid, false},
        {"plain WMF without the placeable header",
         [] {
             auto b = WmfBuilder().bytes();
             // Drops the 22-byte placeable header and keeps the bare metafile.
             return std::vector<std::uint8_t>(b.begin() + 22, b.end());
         },
         msg::metafileNotValid, false},
        {"placeable WMF with a wrong checksum",
         [] {
             auto b = WmfBuilder().bytes();
             b[20] ^= 1;
             return b;
         },
         msg::metafileNotValid, false},
        {"placeable WMF with a wrong key",
         [] {
             auto b = WmfBuilder().bytes();
             // Changing the key alone would also break the checksum. fixChecksum makes the key the
             // only fault.
             b[0] ^= 1;
             fixChecksum(b);
             return b;
         },
         msg::metafileNotValid, false},
        {"placeable WMF whose metafile header is not 9 words",
         [] {
             auto b = WmfBuilder().bytes();
             b[24] = 10;
             return b;
         },
         msg::metafileNotValid, false},
        {"placeable WMF without a metafile header",
         [] {
             auto b = WmfBuilder().bytes();
             // Keeps the 22-byte placeable header plus 8 bytes, fewer than the 18 bytes of a
             // 9-word header.
             b.resize(30);
             return b;
         },
         msg::metafileNotValid, false},
        {"EMF wider than the largest picture", [] { return emfWithFrame(2'000'000, 100, 1000, 1000); },
         msg::metafileTooLarge, false},
        {"EMF of too many pixels", [] { return emfWithFrame(1'600'000, 1'600'000, 1000, 1000); },
         msg::metafileTooLarge, false},
        {"WMF far too large", [] { return WmfBuilder(30000, 30000, 1).bytes(); }, msg::metafileTooLarge, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = c.make();
        try {
            readMetafileHeader(bytes);
            // Reached only if the header was accepted. An exception of any other type leaves the
            // test and fails it.
            ADD_FAILURE() << "accepted";
        } catch (const EReadError& e) {
            EXPECT_TRUE(c.readError);
            EXPECT_EQ(e.Message(), c.message);
        } catch (const EInvalidGraphic& e) {
            EXPECT_FALSE(c.readError);
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST(MetafileHeader, ClassifiesByContentNotByName)
{
    // An EMF needs more than 100 bytes, record type 1 and the signature at byte 40.
    auto emf = EmfBuilder().bytes();
    EXPECT_TRUE(looksLikeEmf(emf));
    // Flipping one bit of the signature is enough for the content test to fail.
    emf[40] ^= 1;
    EXPECT_FALSE(looksLikeEmf(emf));
    EXPECT_FALSE(looksLikeEmf(WmfBuilder().bytes()));
}
