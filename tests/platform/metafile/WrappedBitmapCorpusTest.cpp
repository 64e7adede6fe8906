#include "platform/base/Exceptions.h"
#include "platform/formats/BmpReader.h"
#include "platform/formats/DibReader.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "platform/graphics/TMetafile.h"
#include "tests/platform/metafile/MetafileBuilders.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace metafile_test;

// Every bitmap of the corpus that a record can carry, wrapped into an EMF EMR_STRETCHDIBITS
// record and into a placeable WMF META_STRETCHDIB record and copied at its own size, must show
// the very pixels of the .bmp file: the file and the records read it through the same decoder.

namespace {

constexpr std::uint32_t emrStretchDIBits = 81;
constexpr std::uint16_t metaStretchDib = 0x0F43;
constexpr std::uint32_t srcCopy = 0x00CC0020;

// The bitmap of a .bmp file as a record holds it: the header, masks and colour table, then the
// bits right after them.
struct WrappedDib {
    std::vector<std::uint8_t> info;
    std::vector<std::uint8_t> bits;
    int width = 0;
    int height = 0;
};

std::optional<WrappedDib> wrap(const std::vector<std::uint8_t>& file)
{
    const auto dib = std::span(file).subspan(14);
    const std::uint32_t offBits = file[10] | file[11] << 8 | file[12] << 16 | std::uint32_t(file[13]) << 24;
    const DibLayout layout = readDibLayout(dib, DibSource::File, DibColors::Rgb,
                                           offBits >= 14 ? std::optional<std::uint64_t>(offBits - 14) : std::nullopt);
    // The system refuses top-down RLE in a record, and hands JPEG and PNG data to printers only.
    if ((layout.topDown && layout.isRle()) || layout.isEncoded())
        return std::nullopt;
    WrappedDib wrapped;
    const std::size_t tableEnd = layout.tableOffset + layout.colorCount * layout.entrySize();
    wrapped.info.assign(dib.begin(), dib.begin() + std::ptrdiff_t(tableEnd));
    // A core header's table is as long as the depth addresses; only a file's bits offset could
    // shorten it.
    if (layout.headerSize == 12 && layout.bpp <= 8)
        wrapped.info.resize(layout.tableOffset + (std::size_t(3) << layout.bpp), 0);
    wrapped.bits.assign(dib.begin() + std::ptrdiff_t(layout.bitsOffset), dib.end());
    wrapped.width = layout.width;
    wrapped.height = layout.height;
    return wrapped;
}

std::vector<std::uint8_t> emfOf(const WrappedDib& d)
{
    const std::uint32_t fixed = 80;
    const std::uint32_t infoSize = std::uint32_t(d.info.size());
    const std::uint32_t bitsSize = std::uint32_t(d.bits.size());
    std::vector<std::uint8_t> record;
    put32(record, emrStretchDIBits);
    put32(record, 0); // size, set below
    for (std::uint32_t v : {0u, 0u, std::uint32_t(d.width - 1), std::uint32_t(d.height - 1)})
        put32(record, v); // bounds
    for (std::uint32_t v : {0u, 0u, 0u, 0u, std::uint32_t(d.width), std::uint32_t(d.height)})
        put32(record, v); // destination and source corners, source size
    for (std::uint32_t v : {fixed, infoSize, fixed + infoSize, bitsSize, 0u, srcCopy})
        put32(record, v);
    put32(record, std::uint32_t(d.width));
    put32(record, std::uint32_t(d.height));
    record.insert(record.end(), d.info.begin(), d.info.end());
    record.insert(record.end(), d.bits.begin(), d.bits.end());
    record.resize((record.size() + 3) & ~std::size_t(3), 0);
    set32(record, 4, std::uint32_t(record.size()));
    return EmfBuilder(d.width, d.height).raw(record).bytes();
}

std::vector<std::uint8_t> wmfOf(const WrappedDib& d)
{
    std::vector<std::uint8_t> packed = d.info;
    packed.insert(packed.end(), d.bits.begin(), d.bits.end());
    packed.resize((packed.size() + 1) & ~std::size_t(1), 0);
    std::vector<std::uint16_t> params = {std::uint16_t(srcCopy), std::uint16_t(srcCopy >> 16), 0,
                                         std::uint16_t(d.height), std::uint16_t(d.width), 0, 0,
                                         std::uint16_t(d.height), std::uint16_t(d.width), 0, 0};
    for (std::size_t i = 0; i < packed.size(); i += 2)
        params.push_back(std::uint16_t(packed[i] | packed[i + 1] << 8));
    return WmfBuilder(d.width, d.height).add(metaStretchDib, params).bytes();
}

// The metafile drawn into a bitmap of its own size over purple, as the Copy command does.
Dib copied(const std::vector<std::uint8_t>& bytes)
{
    TMetafile metafile;
    metafile.LoadFromBytes(bytes);
    TBitmap bitmap;
    bitmap.SetHeight(metafile.Height());
    bitmap.SetWidth(metafile.Width());
    bitmap.Canvas()->Brush()->SetColor(clPurple);
    bitmap.Canvas()->FillRect(bitmap.Canvas()->ClipRect());
    bitmap.Canvas()->Draw(0, 0, &metafile);
    return bitmap.Image();
}

// Empty when the pictures agree, else where and how they first differ.
std::string difference(const Dib& expected, const Dib& actual)
{
    if (actual.width() != expected.width() || actual.height() != expected.height())
        return "size " + std::to_string(actual.width()) + " x " + std::to_string(actual.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

} // namespace

TEST(WrappedBitmapCorpus, RecordsShowTheFilesOwnPixels)
{
    PALLORIN_REQUIRE_CORPUS();
    int compared = 0;
    for (const auto& entry : testing_paths::corpusEntries("bmp")) {
        if (entry.expectation == "rejects")
            continue;
        SCOPED_TRACE(entry.file);
        const auto file = testing_paths::readFile(testing_paths::corpusDir() / entry.file);
        Dib expected;
        std::optional<WrappedDib> wrapped;
        try {
            expected = readBmp(file);
            if (expected.empty())
                continue;
            wrapped = wrap(file);
        } catch (const Exception&) {
            continue; // the file itself does not load
        }
        if (!wrapped)
            continue;
        EXPECT_EQ(difference(expected, copied(emfOf(*wrapped))), "") << "in EMR_STRETCHDIBITS";
        EXPECT_EQ(difference(expected, copied(wmfOf(*wrapped))), "") << "in META_STRETCHDIB";
        ++compared;
    }
    EXPECT_GT(compared, 50);
}
