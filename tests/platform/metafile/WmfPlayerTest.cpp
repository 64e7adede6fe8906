#include "platform/formats/MetafileHeader.h"
#include "platform/metafile/GdiDevice.h"
#include "platform/metafile/MetafilePlayback.h"
#include "platform/metafile/WmfPlayer.h"
#include "tests/platform/metafile/MetafileBuilders.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

constexpr QRgb purple = 0xFF800080;

enum : std::uint16_t {
    SetBkMode = 0x0102, SetTextColor = 0x0209, SetWindowOrg = 0x020B, SetWindowExt = 0x020C,
    SelectObject = 0x012D, DeleteObject = 0x01F0, CreatePenIndirect = 0x02FA, CreateBrushIndirect = 0x02FC,
    Rectangle = 0x041B, ExtTextOut = 0x0A32, StretchDIB = 0x0F43, DIBStretchBlt = 0x0B41,
};

// CreateBrushIndirect of a solid colour 0x00BBGGRR.
std::vector<std::uint16_t> solid(std::uint32_t color) { return {0, std::uint16_t(color), std::uint16_t(color >> 16), 0}; }

// Rectangle parameters are stored bottom, right, top, left.
std::vector<std::uint16_t> box(int left, int top, int right, int bottom)
{
    return {std::uint16_t(bottom), std::uint16_t(right), std::uint16_t(top), std::uint16_t(left)};
}

// A red brush in slot 0 and a null pen in slot 1, both selected.
WmfBuilder redBrush(int width = 100, int height = 100)
{
    WmfBuilder wmf(width, height);
    wmf.add(CreateBrushIndirect, solid(0x0000FF)).add(SelectObject, {0});
    wmf.add(CreatePenIndirect, {5, 0, 0, 0, 0}).add(SelectObject, {1});
    return wmf;
}

QImage play(const std::vector<std::uint8_t>& bytes, QSize size = {100, 100})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(purple);
    playMetafile(bytes, readMetafileHeader(bytes), image, QRect(QPoint(0, 0), size));
    return image;
}

std::vector<std::uint8_t> record(std::uint32_t words, std::uint16_t function, std::size_t actualBytes)
{
    std::vector<std::uint8_t> out;
    put32(out, words);
    put16(out, function);
    out.resize(actualBytes, 0);
    return out;
}

// A packed 2 x 2 24-bit DIB, bottom-up: blue, green below; red, white above.
std::vector<std::uint16_t> quadrantsDib()
{
    const auto bytes = packedDib(2, 2, 24, {255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0});
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(std::uint16_t(bytes[i] | (bytes[i + 1] << 8)));
    return words;
}

void expectQuadrants(const QImage& image)
{
    EXPECT_EQ(image.pixel(25, 25), 0xFFFF0000);
    EXPECT_EQ(image.pixel(75, 25), 0xFFFFFFFF);
    EXPECT_EQ(image.pixel(25, 75), 0xFF0000FF);
    EXPECT_EQ(image.pixel(75, 75), 0xFF00FF00);
}

} // namespace

TEST(WmfPlayer, WalksRecordFramesAndSkipsWhatItDoesNotKnow)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> between;
        bool drawsAfter;
    };
    const Case cases[] = {
        {"nothing", {}, true},
        {"an unknown function", record(4, 0x0777, 8), true},
        {"a rectangle without its parameters", record(3, Rectangle, 6), true},
        {"a size below 3 words", record(2, Rectangle, 6), false},
        {"a size past the end", record(0x8000, Rectangle, 6), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wmf = redBrush();
        wmf.raw(c.between).add(Rectangle, box(10, 10, 50, 50));
        const QImage image = play(wmf.bytes());
        EXPECT_EQ(image.pixel(30, 30), c.drawsAfter ? 0xFFFF0000 : purple);
        EXPECT_EQ(image.pixel(5, 5), purple);
        EXPECT_EQ(image.pixel(60, 60), purple);
    }
}

TEST(WmfPlayer, WalkStartsAfterTheMetafileHeader)
{
    const auto bytes = redBrush().add(Rectangle, box(10, 10, 50, 50)).bytes();
    EXPECT_EQ(wmfRecordsOffset(bytes), 22u + 18u);
    std::vector<std::uint16_t> functions;
    EXPECT_EQ(walkWmfRecords(bytes, wmfRecordsOffset(bytes), [&](const WmfRecordRef& r) {
                  functions.push_back(r.function);
                  return true;
              }),
              WalkEnd::EndRecord);
    EXPECT_EQ(functions, (std::vector<std::uint16_t>{CreateBrushIndirect, SelectObject, CreatePenIndirect,
                                                     SelectObject, Rectangle, 0}));
}

TEST(WmfPlayer, NewObjectsTakeTheLowestFreeSlot)
{
    // Red in slot 0, green in 1; deleting 0 frees it for blue, so selecting 0 paints blue.
    WmfBuilder wmf;
    wmf.add(CreatePenIndirect, {5, 0, 0, 0, 0}).add(SelectObject, {0});
    wmf.add(CreateBrushIndirect, solid(0x0000FF)).add(CreateBrushIndirect, solid(0x00FF00));
    wmf.add(DeleteObject, {1}).add(CreateBrushIndirect, solid(0xFF0000)).add(SelectObject, {1});
    wmf.add(Rectangle, box(10, 10, 50, 50));
    EXPECT_EQ(play(wmf.bytes()).pixel(30, 30), 0xFF0000FF);
}

TEST(WmfPlayer, WindowMapsOntoTheBoundingBox)
{
    // A 1000-unit window over the 100-pixel box: logical 100..500 lands on pixels 10..50.
    auto wmf = redBrush();
    wmf.add(SetWindowOrg, {0, 0}).add(SetWindowExt, {1000, 1000}).add(Rectangle, box(100, 100, 500, 500));
    const QImage image = play(wmf.bytes());
    EXPECT_EQ(image.pixel(12, 12), 0xFFFF0000);
    EXPECT_EQ(image.pixel(48, 48), 0xFFFF0000);
    EXPECT_EQ(image.pixel(8, 8), purple);
    EXPECT_EQ(image.pixel(52, 52), purple);
}

TEST(WmfPlayer, DibRecordsDrawTheBitmapRightWayUp)
{
    const auto dib = quadrantsDib();
    {
        SCOPED_TRACE("StretchDIB");
        std::vector<std::uint16_t> params = {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0};
        params.insert(params.end(), dib.begin(), dib.end());
        expectQuadrants(play(WmfBuilder().add(StretchDIB, params).bytes()));
    }
    {
        SCOPED_TRACE("DIBStretchBlt");
        std::vector<std::uint16_t> params = {0x0020, 0x00CC, 2, 2, 0, 0, 100, 100, 0, 0};
        params.insert(params.end(), dib.begin(), dib.end());
        expectQuadrants(play(WmfBuilder().add(DIBStretchBlt, params).bytes()));
    }
}

TEST(WmfPlayer, OldBitmapsDrawAtEachDepthTheyDefine)
{
    // Two pixels, left then right, stretched over the whole picture by META_STRETCHBLT.
    constexpr std::uint16_t stretchBlt = 0x0B23;
    struct Case {
        int bpp;
        std::vector<std::uint8_t> row; // padded to a whole number of 16-bit words
        QRgb left, right;
    };
    const Case cases[] = {
        {1, {0x80, 0x00}, 0xFFFFFFFF, 0xFF000000},
        {4, {0x9C, 0x00}, 0xFFFF0000, 0xFF0000FF},
        {16, {0x00, 0x7C, 0x1F, 0x00}, 0xFFFF0000, 0xFF0000FF},
        {24, {0, 0, 255, 255, 0, 0}, 0xFFFF0000, 0xFF0000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bpp);
        std::vector<std::uint16_t> params = {0x0020, 0x00CC, 1, 2, 0, 0, 100, 100, 0, 0};
        for (int v : {0, 2, 1, int(c.row.size())})
            params.push_back(std::uint16_t(v));
        params.push_back(std::uint16_t(1 | (c.bpp << 8)));
        for (std::size_t i = 0; i < c.row.size(); i += 2)
            params.push_back(std::uint16_t(c.row[i] | (c.row[i + 1] << 8)));
        const QImage image = play(WmfBuilder().add(stretchBlt, params).bytes());
        EXPECT_EQ(image.pixel(25, 50), c.left);
        EXPECT_EQ(image.pixel(75, 50), c.right);
    }
}

TEST(WmfPlayer, ExtTextOutDrawsWithOrWithoutSpacing)
{
    for (bool spacing : {true, false}) {
        SCOPED_TRACE(spacing ? "with spacing" : "without spacing");
        std::vector<std::uint16_t> params = {10, 10, 2, 0, 'H' | ('H' << 8)};
        if (spacing)
            params.insert(params.end(), {20, 20});
        WmfBuilder wmf;
        wmf.add(SetTextColor, {0x00FF, 0}).add(SetBkMode, {1}).add(ExtTextOut, params);
        const QImage image = play(wmf.bytes());
        int red = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                red += image.pixel(x, y) == 0xFFFF0000;
        EXPECT_GT(red, 0);
    }
}

TEST(WmfPlayer, MalformedRecordsOfEveryFunctionAreHarmless)
{
    // Every known function, cut short or filled with extreme values, must neither crash nor
    // read outside its record; the sanitizers watch this.
    for (const auto& [function, name] : wmfRecordNames) {
        if (function == WmfRecord::Eof)
            continue;
        SCOPED_TRACE(std::string(name));
        for (std::size_t words : {3u, 4u, 8u, 16u, 40u}) {
            for (std::uint8_t fill : {0x00, 0xFF, 0x7F}) {
                std::vector<std::uint8_t> r;
                put32(r, std::uint32_t(words));
                put16(r, std::uint16_t(function));
                r.resize(words * 2, fill);
                play(redBrush().raw(r).add(Rectangle, box(1, 1, 3, 3)).bytes(), {16, 16});
            }
        }
    }
}
