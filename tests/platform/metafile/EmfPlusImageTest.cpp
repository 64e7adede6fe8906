/*
 * Tests how EMF+ image objects are read and drawn. Builder helpers put together object bytes: a
 * version word, the image type, then either bitmap fields and pixels or a metafile type, a size
 * and the file. `readPlusImage` turns those bytes into a `PlusImage`, which holds either a
 * premultiplied ARGB bitmap or an embedded metafile, together with its bounds. `drawPlusImage`
 * maps a source rectangle onto the parallelogram given by three destination points and plays
 * nested metafiles through `playNested`. Each failing case must return false or an empty result
 * and leave the canvas exactly as it was.
 */
#include "platform/metafile/emfplus/EmfPlusImage.h"
#include "platform/metafile/MetafileRenderer.h"

#include "tests/platform/metafile/MetafileBuilders.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Metafiles inside pictures play as the renderer plays them.
void playNested(std::span<const std::uint8_t> data, const MetafileHeader& header, QImage& image, const QRect& target)
{
    // `drawPlusImage` calls this back for metafile images, so nested pictures go through the same
    // `playMetafile` as top-level files.
    playMetafile(data, header, image, target);
}

using metafile_test::EmfBuilder;
using metafile_test::put16;
using metafile_test::put32;
using metafile_test::WmfBuilder;
using namespace emfplus;

// Every object builder below writes this word first.
constexpr std::uint32_t objectVersion = 0xDBC01002;
// 2^40 is a budget no case here can use up. `drawn` treats a budget equal to this as one that
// should succeed and any other as one that should fail.
constexpr std::int64_t ample = std::int64_t(1) << 40;
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb red = 0xFFFF0000;

// Layout: version, type 1, width, height, stride, pixel format, 0 for raw pixels, then the data.
// Width and height are signed but written as 32-bit unsigned values, so a height of -1 reaches the
// reader as its bit pattern.
std::vector<std::uint8_t> bitmapObject(std::int32_t width, std::int32_t height, std::int32_t stride,
                                       std::uint32_t format, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> out;
    put32(out, objectVersion);
    put32(out, 1); // bitmap
    put32(out, std::uint32_t(width));
    put32(out, std::uint32_t(height));
    put32(out, std::uint32_t(stride));
    put32(out, format);
    put32(out, 0); // raw pixels
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The four zero fields leave the size and format to the encoded file itself, and the 1 that
// follows marks the data as compressed.
std::vector<std::uint8_t> compressedObject(const std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t> out;
    put32(out, objectVersion);
    put32(out, 1);
    for (int i = 0; i < 4; ++i)
        put32(out, 0); // width, height, stride and format: the file's own count
    put32(out, 1);     // compressed
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// uncounted: bytes at the start of the file its size field leaves out.
std::vector<std::uint8_t> metafileObject(MetafileType type, const std::vector<std::uint8_t>& file,
                                         std::size_t uncounted = 0)
{
    std::vector<std::uint8_t> out;
    put32(out, objectVersion);
    put32(out, 2);
    put32(out, std::uint32_t(type));
    // The size field leaves out `uncounted` leading bytes. For example, a 24-byte padded placeable
    // header with `uncounted` 24 gives only the size of the WMF after it.
    put32(out, std::uint32_t(file.size() - uncounted));
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

// A palette (flags, count, blue-green-red-alpha entries) followed by pixel bytes.
std::vector<std::uint8_t> paletted(std::initializer_list<QRgb> colors, std::initializer_list<std::uint8_t> pixels)
{
    std::vector<std::uint8_t> out;
    // Flags 0 and the entry count, then four bytes per entry in blue, green, red, alpha order. Red
    // 0xFFFF0000 is written as 00 00 FF FF.
    put32(out, 0);
    put32(out, std::uint32_t(colors.size()));
    for (QRgb c : colors)
        for (int v : {qBlue(c), qGreen(c), qRed(c), qAlpha(c)})
            out.push_back(std::uint8_t(v));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint16_t> values)
{
    // Each value takes two bytes through `put16`, which is how the 16-, 48- and 64-bit formats get
    // their samples.
    std::vector<std::uint8_t> out;
    for (auto v : values)
        put16(out, v);
    return out;
}

// Premultiplied pixels of the first row.
std::vector<QRgb> firstRow(const QImage& image)
{
    // Reading the scan line as `QRgb` only makes sense for the 32-bit premultiplied format that
    // the caller asserts first. The values are returned raw, still premultiplied, unlike
    // `pixel()`.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(0));
    return {line, line + image.width()};
}

TEST(EmfPlusImage, DecodesEveryPixelFormat)
{
    const QRgb blue = 0xFF0000FF;
    const QRgb halfBlue = 0x80000080; // blue at half opacity, premultiplied
    struct Case {
        const char* name;
        std::uint32_t format;
        std::vector<std::uint8_t> data;  // two pixels, one row
        std::array<QRgb, 2> expected;
    };
    // Worked cases. At 1 bpp, the byte 0x40 has bits 0 then 1, so the pixels are red then blue. At
    // 4 bpp, 0x21 gives entry 2 (green) then entry 1. Index 5 past a two-entry palette reads as
    // opaque black. In 24 bpp, the bytes 1, 2, 3 are blue, green, red, which gives 0xFF030201. The
    // PARGB blue of 0xC8 under alpha 0x80 is held down to 0x80.
    const Case cases[] = {
        {"1 bpp", Format1bppIndexed, paletted({red, blue}, {0x40, 0, 0, 0}), {red, blue}},
        {"4 bpp", Format4bppIndexed, paletted({red, blue, 0xFF00FF00}, {0x21, 0, 0, 0}), {0xFF00FF00, blue}},
        {"8 bpp past the palette", Format8bppIndexed, paletted({red, blue}, {1, 5, 0, 0}), {blue, 0xFF000000}},
        {"8 bpp with alpha", Format8bppIndexed, paletted({0x800000FF}, {0, 0, 0, 0}), {halfBlue, halfBlue}},
        {"16 bpp gray", Format16bppGrayScale, words({0x8000, 0xFFFF}), {0xFF808080, white}},
        {"16 bpp 555", Format16bppRgb555, words({0x7C00, 0x001F}), {red, blue}},
        {"16 bpp 565", Format16bppRgb565, words({0x07E0, 0xF800}), {0xFF00FF00, red}},
        {"16 bpp 1555", Format16bppArgb1555, words({0x801F, 0x001F}), {blue, 0}},
        {"24 bpp", Format24bppRgb, {1, 2, 3, 0xFF, 0, 0, 0, 0}, {0xFF030201, blue}},
        {"32 bpp RGB", Format32bppRgb, {1, 2, 3, 0, 0, 0, 0xFF, 7}, {0xFF030201, red}},
        {"32 bpp ARGB", Format32bppArgb, {0xFF, 0, 0, 0x80, 0, 0, 0xFF, 0}, {halfBlue, 0}},
        {"32 bpp PARGB held to alpha", Format32bppPArgb, {0xC8, 0, 0, 0x80, 0xFF, 0, 0, 0xFF}, {halfBlue, blue}},
        {"48 bpp", Format48bppRgb, words({8192, 0, 4096, 0, 0, 0}), {0xFFBC00FF, 0xFF000000}},
        {"64 bpp ARGB", Format64bppArgb, words({8192, 0, 0, 4096, 0, 0, 8192, 8192}), {halfBlue, red}},
        {"64 bpp PARGB", Format64bppPArgb, words({4096, 0, 0, 4096, 0, 0, 0, 0}), {halfBlue, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bit depth sits in bits 8 to 15 of the format. The stride rounds two pixels' bits up
        // to whole 32-bit words. For 24 bpp that is (48 + 31) / 32 * 4 = 8 bytes, for 1 bpp it is
        // 4 bytes, and for 64 bpp it is 16 bytes, which matches each case's data size.
        const int bpp = int((c.format >> 8) & 0xFF);
        const std::int32_t stride = (2 * bpp + 31) / 32 * 4;
        const auto image = readPlusImage(bitmapObject(2, 1, stride, c.format, c.data));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->kind, PlusImage::Kind::Bitmap);
        ASSERT_EQ(image->bitmap.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(firstRow(image->bitmap), std::vector<QRgb>(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(image->bounds, QRectF(0, 0, 2, 1));
    }
}

TEST(EmfPlusImage, RowsRunTopDownAtTheirStride)
{
    // 1 x 2 at 24 bpp, each row padded to 8 bytes: red above blue.
    const std::vector<std::uint8_t> data{0, 0, 0xFF, 9, 9, 9, 9, 9, 0xFF, 0, 0};
    // Row 0 is bytes 0 to 2 (red in blue-green-red order) and five padding bytes of 9. Row 1
    // starts at byte 8 and is blue. The data is 11 bytes, so the last row has no padding. Red
    // reading as pixel (0, 0) shows that rows are not stored bottom-up.
    const auto image = readPlusImage(bitmapObject(1, 2, 8, Format24bppRgb, data));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->bitmap.pixel(0, 0), red);
    EXPECT_EQ(image->bitmap.pixel(0, 1), 0xFF0000FFu);
}

TEST(EmfPlusImage, RefusesBitmapsTheDataDoesNotHold)
{
    // Eight zero bytes make one padded row of two 24-bit pixels. With a stride of 4, a 6-byte row
    // does not fit. Three rows at a stride of 8 need 24 bytes, but only 8 are given.
    const std::vector<std::uint8_t> row(8, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"stride under a row", bitmapObject(2, 1, 4, Format24bppRgb, row)},
        {"rows past the data", bitmapObject(2, 3, 8, Format24bppRgb, row)},
        {"absurd width", bitmapObject(0x7FFFFFFF, 1, 8, Format24bppRgb, row)},
        {"absurd size for the data", bitmapObject(30000, 30000, 0x7FFFFFFF, Format8bppIndexed, row)},
        {"negative height", bitmapObject(2, -1, 8, Format24bppRgb, row)},
        {"zero width", bitmapObject(0, 1, 8, Format24bppRgb, row)},
        {"unknown format", bitmapObject(2, 1, 8, 0x0002180F, row)},
        {"palette over 256", bitmapObject(2, 1, 4, Format8bppIndexed, paletted({}, {})) },
        {"palette past the data", bitmapObject(2, 1, 4, Format1bppIndexed, words({0, 0, 0x7FFF, 0x7FFF}))},
        {"unknown image type", metafileObject(MetafileType(9), EmfBuilder().bytes())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readPlusImage(c.bytes));
    }
    const auto good = bitmapObject(2, 1, 8, Format24bppRgb, row);
    // `good` is 28 header bytes plus the 8-byte row, 36 bytes in all. The loop checks every
    // shorter prefix up to 33 bytes. It stops before 34, the size that drops only the 2 padding
    // bytes of the last row.
    ASSERT_TRUE(readPlusImage(good));
    // The last row may go without its padding, not without its pixels.
    for (std::size_t size = 0; size < good.size() - 2; ++size)
        EXPECT_FALSE(readPlusImage(std::span(good).first(size))) << size;
}

std::vector<std::uint8_t> encoded(const QImage& image, const char* format)
{
    // Qt's image writer encodes the image into memory, which gives real PNG or PPM files to wrap
    // as compressed bitmaps.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    // This is the reflected CRC-32 with polynomial 0xEDB88320 that PNG chunks carry. `0u - (crc &
    // 1)` is all ones only when the low bit is set, so the polynomial is XORed in without a
    // branch.
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void setBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    // Writes the most significant byte first, the byte order PNG uses for its integers.
    for (int i = 0; i < 4; ++i)
        bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

TEST(EmfPlusImage, DecodesCompressedBitmaps)
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(red);
    // The half-transparent blue pixel at (2, 1) checks that alpha survives decoding and ends up
    // premultiplied.
    picture.setPixel(2, 1, 0x800000FF);

    // A .bmp file: its 14-byte header, then a bottom-up 24-bit bitmap of 2 x 2, red above blue.
    std::vector<std::uint8_t> bmp{'B', 'M'};
    // A bottom-up 24-bit DIB stores the bottom row first. The first 8 bytes are two blue pixels
    // plus padding and the next 8 are two red ones, so red ends up on top.
    const auto dib = metafile_test::packedDib(2, 2, 24, {0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0});
    put32(bmp, std::uint32_t(14 + dib.size()));
    put32(bmp, 0);
    // The pixel data starts after the 14-byte file header and a 40-byte info header. A 24-bit DIB
    // has no colour table in between.
    put32(bmp, 14 + 40);
    bmp.insert(bmp.end(), dib.begin(), dib.end());

    const auto png = readPlusImage(compressedObject(encoded(picture, "PNG")));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->bitmap.size(), QSize(3, 2));
    EXPECT_EQ(png->bitmap.pixel(0, 0), red);
    EXPECT_EQ(png->bitmap.pixelColor(2, 1).alpha(), 0x80);
    EXPECT_EQ(png->bitmap.format(), QImage::Format_ARGB32_Premultiplied);

    const auto fromBmp = readPlusImage(compressedObject(bmp));
    ASSERT_TRUE(fromBmp);
    EXPECT_EQ(fromBmp->bitmap.pixel(0, 0), red);
    EXPECT_EQ(fromBmp->bitmap.pixel(1, 1), 0xFF0000FFu);

    // A PNG whose header claims a picture of 2^17 x 2^17 pixels from a few bytes.
    auto huge = encoded(picture, "PNG");
    // In a PNG, the IHDR chunk's type starts at byte 12, its width at 16 and its height at 20. Its
    // CRC at 29 covers the 4 type bytes and 13 data bytes, which is 17 bytes from offset 12.
    // Recomputing the CRC keeps the file valid, so only the size check can refuse it.
    setBigEndian(huge, 16, 1u << 17);
    setBigEndian(huge, 20, 1u << 17);
    setBigEndian(huge, 29, crc32(huge.data() + 12, 17));
    EXPECT_FALSE(readPlusImage(compressedObject(huge)));
    // Eight bytes that match no image signature.
    EXPECT_FALSE(readPlusImage(compressedObject({1, 2, 3, 4, 5, 6, 7, 8})));
    // A picture Qt reads but a compressed bitmap may not hold.
    EXPECT_FALSE(readPlusImage(compressedObject(encoded(picture, "PPM"))));
    // A GIF may: one red pixel, its colour the first of two.
    const std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xFF, 0, 0, 0, 0, 0,
                                        ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    const auto fromGif = readPlusImage(compressedObject(gif));
    ASSERT_TRUE(fromGif);
    EXPECT_EQ(fromGif->bitmap.pixel(0, 0), red);
}

// Metafiles that fill their 100 x 100 frame with red.
std::vector<std::uint8_t> redEmf()
{
    enum : std::uint32_t { SelectObject = 37, CreateBrushIndirect = 39, Rectangle = 43 };
    EmfBuilder emf(100, 100);
    // The brush colour 0x0000FF is a COLORREF with red in its lowest byte.
    emf.add(CreateBrushIndirect, {1, 0, 0x0000FF, 0}).add(SelectObject, {1}).add(SelectObject, {0x80000008});
    // The rectangle reaches 101 in both directions, so the red area covers the whole 100 x 100
    // frame.
    emf.add(Rectangle, {0, 0, 101, 101});
    return emf.bytes();
}

WmfBuilder& redWmfRecords(WmfBuilder& wmf)
{
    // These are the brush-creating and selecting records named in a test below. The brush colour's
    // low word, 0x00FF, is red.
    wmf.add(0x02FC, {0, 0x00FF, 0, 0}).add(0x012D, {0}).add(0x012D, {0});
    return wmf;
}

QImage drawn(const PlusImage& image, const QRectF& source, std::array<QPointF, 3> dest, std::int64_t budget = ample)
{
    QImage canvas(200, 120, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(white);
    QPainter painter(&canvas);
    // Success is expected exactly when the budget is `ample`, so a call with a small budget also
    // checks that drawing is refused.
    EXPECT_EQ(drawPlusImage(painter, image, source, dest, false, budget, playNested), budget == ample);
    return canvas;
}

TEST(EmfPlusImage, DrawsEmbeddedMetafilesOntoAParallelogram)
{
    WmfBuilder placeable(100, 100);
    redWmfRecords(placeable).add(0x041B, {101, 101, 0, 0});
    // A plain WMF: its placeable header dropped, its extent in a window record.
    WmfBuilder plainRecords(100, 100);
    // With no placeable header, the extent comes from this window record.
    plainRecords.add(0x020C, {100, 100});
    redWmfRecords(plainRecords).add(0x041B, {101, 101, 0, 0});
    auto plain = plainRecords.bytes();
    // The first 22 bytes are the placeable header, so what remains is the plain WMF.
    plain.erase(plain.begin(), plain.begin() + 22);

    // Writers pad the placeable header to 24 bytes.
    auto padded = placeable.bytes();
    // Two zero bytes after the 22-byte header make the 24-byte form.
    padded.insert(padded.begin() + 22, {0, 0});

    struct Case {
        const char* name;
        MetafileType type;
        std::vector<std::uint8_t> file;
        std::size_t uncounted = 0;
    };
    const Case cases[] = {
        {"EMF", MetafileType::Emf, redEmf()},
        {"EMF+ dual", MetafileType::EmfPlusDual, redEmf()},
        {"placeable WMF", MetafileType::WmfPlaceable, placeable.bytes()},
        {"placeable WMF, padded header", MetafileType::WmfPlaceable, padded},
        // ... and give the size of what follows that header: the WMF header says where it ends.
        {"placeable WMF, header not counted", MetafileType::WmfPlaceable, padded, 24},
        {"plain WMF", MetafileType::Wmf, plain},
    };
    // Upper left, upper right, lower left: a parallelogram leaning right.
    const std::array<QPointF, 3> dest{QPointF(20, 20), QPointF(120, 20), QPointF(40, 80)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With `uncounted` 24, the size field counts only the bytes after the header, and the
        // reader must find the end from the WMF header.
        const auto image = readPlusImage(metafileObject(c.type, c.file, c.uncounted));
        ASSERT_TRUE(image);
        ASSERT_EQ(image->kind, PlusImage::Kind::Metafile);
        EXPECT_EQ(image->bounds.size(), QSizeF(100, 100));
        const QImage canvas = drawn(*image, image->bounds, dest);
        // The fourth corner of the parallelogram is (140, 80). On row 75 the left edge is at about
        // x 38 and the right edge at about 138. So (130, 75) is inside, (25, 75) is outside, and
        // on row 25 the right edge at about 122 leaves (125, 25) outside.
        EXPECT_EQ(canvas.pixel(80, 50), red);
        EXPECT_EQ(canvas.pixel(130, 75), red);   // inside, past the upper right corner
        EXPECT_EQ(canvas.pixel(25, 75), white);  // left of the leaning edge
        EXPECT_EQ(canvas.pixel(125, 25), white); // right of it
        EXPECT_EQ(canvas.pixel(80, 90), white);
    }
    // A frame far from the origin keeps its corner there.
    auto farOut = redEmf();
    // Offsets 24 and 32 hold the left and right of the EMF header's frame. A right edge 10000 past
    // the left keeps the width at 100. The left edge divided by 100 becomes `bounds.x()`.
    metafile_test::set32(farOut, 24, 0x40000000);
    metafile_test::set32(farOut, 32, 0x40000000 + 10000);
    const auto far = readPlusImage(metafileObject(MetafileType::Emf, farOut));
    ASSERT_TRUE(far);
    EXPECT_EQ(far->bounds, QRectF(double(0x40000000) / 100, 0, 100, 100));
    // Metafiles of the wrong kind for their type.
    EXPECT_FALSE(readPlusImage(metafileObject(MetafileType::Emf, placeable.bytes())));
    EXPECT_FALSE(readPlusImage(metafileObject(MetafileType::WmfPlaceable, redEmf())));
    auto cut = metafileObject(MetafileType::Emf, redEmf());
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(readPlusImage(cut));
}

// Records that combine with the destination see the page beneath a picture set square to
// the pixels; what they leave alone keeps the page's pixels.
TEST(EmfPlusImage, EmbeddedMetafilesCombineWithThePageBeneath)
{
    constexpr QRgb green = 0xFF00FF00, magenta = 0xFFFF00FF, yellow = 0xFFFFFF00;
    constexpr std::uint16_t PatBlt = 0x061D, CreateBrushIndirect = 0x02FC, SelectObject = 0x012D;
    constexpr std::uint32_t dstInvert = 0x00550009, patInvert = 0x005A0049;
    struct Case {
        const char* name;
        std::uint32_t rop;
        QRgb inside;
    };
    // Green inverted gives magenta. Red XOR green gives yellow.
    const Case cases[] = {
        {"inverts the page", dstInvert, magenta},
        {"red brush XOR the page", patInvert, yellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The left half of the 100 x 100 frame.
        WmfBuilder wmf(100, 100);
        wmf.add(CreateBrushIndirect, {0, 0x00FF, 0, 0}).add(SelectObject, {0});
        // WMF parameters run in reverse order after the raster operation: height 100, width 50,
        // top 0, left 0, which is the frame's left half.
        wmf.add(PatBlt, {std::uint16_t(c.rop & 0xFFFF), std::uint16_t(c.rop >> 16), 100, 50, 0, 0});
        const auto image = readPlusImage(metafileObject(MetafileType::WmfPlaceable, wmf.bytes()));
        ASSERT_TRUE(image);
        QImage canvas(200, 120, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(green);
        QPainter painter(&canvas);
        ASSERT_TRUE(drawPlusImage(painter, *image, image->bounds,
                                  std::array{QPointF(20, 10), QPointF(120, 10), QPointF(20, 110)}, false, ample, playNested));
        painter.end();
        EXPECT_EQ(canvas.pixel(25, 15), c.inside);
        EXPECT_EQ(canvas.pixel(65, 105), c.inside);
        EXPECT_EQ(canvas.pixel(75, 50), green); // the frame's right half
        EXPECT_EQ(canvas.pixel(10, 50), green); // outside the frame
    }
}

TEST(EmfPlusImage, DrawsTheSourceRectangleOnly)
{
    // The right half of a 2 x 1 bitmap, red | blue, stretched over the destination.
    const auto image = readPlusImage(bitmapObject(2, 1, 8, Format24bppRgb, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
    ASSERT_TRUE(image);
    // The source `QRectF(1, 0, 1, 1)` picks the blue pixel alone. It is stretched over the 40 x 40
    // square from (10, 10), so (52, 30) stays white.
    const QImage canvas = drawn(*image, QRectF(1, 0, 1, 1), {QPointF(10, 10), QPointF(50, 10), QPointF(10, 50)});
    EXPECT_EQ(canvas.pixel(12, 12), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(48, 48), 0xFF0000FFu);
    EXPECT_EQ(canvas.pixel(52, 30), white);
}

TEST(EmfPlusImage, NestingPastTheCapDrawsNothing)
{
    const auto image = readPlusImage(metafileObject(MetafileType::Emf, redEmf()));
    ASSERT_TRUE(image);
    const std::array<QPointF, 3> dest{QPointF(0, 0), QPointF(100, 0), QPointF(0, 100)};
    std::vector<std::unique_ptr<PlusImageNesting>> levels;
    // The nesting guards stay alive in `levels`. At one below the cap a draw still succeeds. One
    // more level makes `drawPlusImage` return false without painting.
    while (PlusImageNesting::depth() < maxPlusImageNesting - 1)
        levels.push_back(std::make_unique<PlusImageNesting>());
    EXPECT_EQ(drawn(*image, image->bounds, dest).pixel(50, 50), red);
    levels.push_back(std::make_unique<PlusImageNesting>());
    QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(white);
    QPainter painter(&canvas);
    EXPECT_FALSE(drawPlusImage(painter, *image, image->bounds, dest, false, ample, playNested));
    painter.end();
    EXPECT_EQ(canvas.pixel(50, 50), white);
}

TEST(EmfPlusImage, RefusesWhatItCannotAfford)
{
    const auto bitmap = readPlusImage(bitmapObject(2, 1, 8, Format24bppRgb, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
    const auto metafile = readPlusImage(metafileObject(MetafileType::Emf, redEmf()));
    ASSERT_TRUE(bitmap && metafile);
    const std::array<QPointF, 3> dest{QPointF(0, 0), QPointF(100, 0), QPointF(0, 100)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const PlusImage& image;
        QRectF source;
        std::array<QPointF, 3> dest;
        std::int64_t budget;
    };
    // Each case must return false and leave the centre pixel white. The cases are a budget of only
    // 5000, an empty or NaN source, three collinear destination points, a NaN corner, and a 1e-9
    // source that would blow a tiny region up over 100 pixels.
    const Case cases[] = {
        {"bitmap over budget", *bitmap, bitmap->bounds, dest, 5000},
        {"metafile over budget", *metafile, metafile->bounds, dest, 5000},
        {"empty source", *bitmap, QRectF(0, 0, 0, 1), dest, ample},
        {"NaN source", *metafile, QRectF(nan, 0, 1, 1), dest, ample},
        {"flat destination", *metafile, metafile->bounds, {QPointF(0, 0), QPointF(100, 0), QPointF(50, 0)}, ample},
        {"NaN destination", *bitmap, bitmap->bounds, {QPointF(0, 0), QPointF(nan, 0), QPointF(0, 100)}, ample},
        {"tiny source of a huge frame", *metafile, QRectF(0, 0, 1e-9, 1e-9), dest, ample},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage canvas(100, 100, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(white);
        QPainter painter(&canvas);
        EXPECT_FALSE(drawPlusImage(painter, c.image, c.source, c.dest, true, c.budget, playNested));
        painter.end();
        EXPECT_EQ(canvas.pixel(50, 50), white);
    }
}

} // namespace
