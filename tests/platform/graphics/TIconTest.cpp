/*
 * Checks TIcon against icon files built in memory with IcoFile and dibEntry, or from PNG data.
 * Loading reads only the header and keeps the old icon on failure, the bytes round-trip unchanged,
 * and Assign carries the data over. Drawing over a purple bitmap applies masks, alpha, entry
 * choice and scaling. Decoding happens at the first draw, so a damaged image throws
 * EInvalidGraphic there and again at every later draw. Most cases are tables of bytes and probe
 * pixels read back through the canvas, with purple marking where the background must still show.
 */
#include "platform/graphics/TIcon.h"

#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/graphics/TBitmap.h"
#include "platform/graphics/TCanvas.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/IcoBytes.h"
#include "tests/support/TestPaths.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

using namespace ico_bytes;

namespace {

constexpr std::uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
constexpr std::uint32_t black = 0xFF000000, white = 0xFFFFFFFF;

// The default 40 x 40 leaves room beyond a 32-pixel icon, so probes at 32 and past it show whether
// the icon drew outside its own area.
std::unique_ptr<TBitmap> purpleBitmap(int width = 40, int height = 40)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(width);
    bitmap->SetHeight(height);
    bitmap->Canvas()->Brush()->SetColor(clPurple);
    bitmap->Canvas()->FillRect(Rect(0, 0, width, height));
    return bitmap;
}

std::unique_ptr<TIcon> iconOf(const Bytes& bytes)
{
    auto icon = std::make_unique<TIcon>();
    icon->LoadFromBytes(bytes);
    return icon;
}

Bytes pngBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return Bytes(data.begin(), data.end());
}

// A square of the colour with the left half fully transparent.
QImage halfTransparent(int size, QRgb colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size / 2; ++x)
            image.setPixel(x, y, 0);
    return image;
}

Bytes singleEntry(Bytes entry, EntryOptions options = {})
{
    IcoFile file;
    file.add(std::move(entry), options);
    return file.build();
}

// 32 x 32 of one colour whose mask keeps the background in a 4-pixel border.
Bytes framedIcon(int bpp, std::uint32_t colour)
{
    // Border pixels get mask 1 with black colour, which under AND then XOR leaves the background
    // unchanged; only the 24 x 24 middle shows the colour.
    auto colours = solid(32, 32, colour);
    std::vector<std::uint8_t> mask(32 * 32, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (x < 4 || y < 4 || x >= 28 || y >= 28) {
                mask[std::size_t(y * 32 + x)] = 1;
                colours[std::size_t(y * 32 + x)] = black;
            }
    return singleEntry(dibEntry(32, 32, bpp, colours, mask));
}

} // namespace

TEST(TIcon, LoadChecksOnlyTheHeaderAndKeepsTheIconOnFailure)
{
    const auto good = framedIcon(4, blue);
    TIcon icon;
    icon.LoadFromBytes(good);

    struct Case {
        const char* name;
        Bytes bytes;
        bool readError;
        std::string message;
    };
    // The empty and five-byte inputs run out before the six header bytes are read. The six bytes
    // with type 2 are read in full but are not accepted as an icon.
    const Case cases[] = {
        {"empty", {}, true, "Stream read error"},
        {"five bytes", {0, 0, 1, 0, 1}, true, "Stream read error"},
        {"cursor", {0, 0, 2, 0, 1, 0}, false, "Icon image is not valid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = c.readError ? messageOf<EReadError>([&] { icon.LoadFromBytes(c.bytes); })
                                         : messageOf<EInvalidGraphic>([&] { icon.LoadFromBytes(c.bytes); });
        EXPECT_EQ(message, c.message);
        // After each failure the icon still saves the bytes of the good icon, so a failed load
        // replaced nothing.
        EXPECT_EQ(icon.SaveToBytes(), good);
    }

    // Nothing past the header is looked at until the icon is drawn.
    EXPECT_NO_THROW(icon.LoadFromBytes(Bytes{0, 0, 1, 0, 9, 0}));
}

TEST(TIcon, SizeIsTheStandardIconSizeAndBytesRoundTrip)
{
    TIcon icon;
    EXPECT_TRUE(icon.Empty());
    EXPECT_TRUE(icon.SaveToBytes().empty());

    // A 16 x 48 entry still gives a Width and Height of 32, so the reported size does not come
    // from the entry.
    const auto bytes = singleEntry(dibEntry(16, 48, 8, solid(16, 48, red)));
    int changes = 0;
    icon.OnChange = [&](TObject*) { ++changes; };
    icon.LoadFromBytes(bytes);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(icon.Empty());
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
    EXPECT_EQ(icon.SaveToBytes(), bytes);

    const auto fresh = icon.NewInstance();
    EXPECT_STREQ(fresh->ClassName(), "TIcon");
    EXPECT_TRUE(fresh->Empty());
}

TEST(TIcon, Assign)
{
    const auto source = iconOf(framedIcon(8, green));
    auto bitmap = purpleBitmap();
    bitmap->Canvas()->Draw(0, 0, source.get()); // decodes, so the copy shares a decoded image

    TIcon copy;
    int changes = 0;
    copy.OnChange = [&](TObject*) { ++changes; };
    copy.Assign(source.get());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(copy.SaveToBytes(), source->SaveToBytes());
    auto drawn = purpleBitmap();
    drawn->Canvas()->Draw(0, 0, &copy);
    // The framed icon's middle is green and its 4-pixel border is masked, so on the copy (16, 16)
    // is clLime and (1, 1) stays purple.
    EXPECT_EQ(drawn->Canvas()->Pixels(16, 16), clLime);
    EXPECT_EQ(drawn->Canvas()->Pixels(1, 1), clPurple);

    copy.Assign(nullptr);
    EXPECT_TRUE(copy.Empty());
    EXPECT_FALSE(source->Empty());

    TBitmap other;
    // A TBitmap is not a source TIcon accepts in Assign, and it throws EConvertError.
    EXPECT_THROW(copy.Assign(&other), EConvertError);
}

TEST(TIcon, DrawsOverTheBackground)
{
    struct Probe {
        int x, y;
        TColor expected;
        int tolerance = 0;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        TPoint at;
        std::vector<Probe> probes;
    };

    // AND/XOR per pixel: mask 1 + black keeps, mask 1 + white inverts, mask 0 replaces, and mask 1
    // with a colour XORs it into the background.
    auto xorColours = solid(32, 32, black);
    // Every pixel starts with mask 1 and black, which keeps the background. Indices 1, 2 and 4 are
    // first-row pixels that are changed below.
    std::vector<std::uint8_t> xorMask(32 * 32, 1);
    xorColours[1] = white;
    xorColours[2] = green;
    xorMask[2] = 0;
    // Against purple 0x800080, white inverts it to 0x7FFF7F, the unmasked green replaces it with
    // clLime, and blue is XORed into it, giving the toColor values probed below.
    xorColours[4] = blue;

    // 32-bit with alpha: transparent, opaque, half.
    auto alphaColours = solid(32, 32, 0x00000000);
    alphaColours[1] = red;
    // 0x80FFFFFF is white at alpha 128. Over purple (128, 0, 128) it blends to about 128 + 127 x
    // 128 / 255 = 192 for red and blue and 255 x 128 / 255 = 128 for green, the 0xC080C0 probed
    // with tolerance 2.
    alphaColours[2] = 0x80FFFFFF;

    // A mask that disagrees with the alpha channel: alpha wins.
    auto conflicting = solid(32, 32, red);
    // The all-ones mask passed below would keep the background everywhere, so only the alpha
    // channel explains red at (1, 0) and purple at (0, 0).
    conflicting[0] = 0x00000000;

    IcoFile chooser; // 16 red, 48 green, 32 blue (4 bpp), 32 white (8 bpp): the deepest exact wins
    chooser.add(dibEntry(16, 16, 8, solid(16, 16, red)));
    chooser.add(dibEntry(48, 48, 32, solid(48, 48, green)));
    chooser.add(dibEntry(32, 32, 4, solid(32, 32, blue)));
    chooser.add(dibEntry(32, 32, 8, solid(32, 32, white)));

    IcoFile larger; // 16 red, 256 green (1 bpp, size bytes 0), 48 blue: the nearest larger wins
    larger.add(dibEntry(16, 16, 8, solid(16, 16, red)));
    larger.add(dibEntry(256, 256, 1, solid(256, 256, green)));
    larger.add(dibEntry(48, 48, 8, solid(48, 48, blue)));

    IcoFile outside; // entries out of the file are passed over
    // 0x7FFFFFF0 lies far past the end of the built file, and offset 2 points into the header
    // rather than at an image, so only the 16 x 16 blue entry is usable.
    outside.add(dibEntry(32, 32, 8, solid(32, 32, red)), {.offset = 0x7FFFFFF0});
    outside.add(dibEntry(32, 32, 8, solid(32, 32, red)), {.offset = 2});
    outside.add(dibEntry(16, 16, 4, solid(16, 16, blue)));

    // 48 x 48 with a transparent border of 12: scaled down, the border is 8 wide.
    auto bordered = solid(48, 48, green);
    // Scaling 48 to 32 multiplies by 2/3. The 12-pixel border becomes 8 and the green middle
    // 12..35 becomes 8..23, so (16, 16) is lime while (6, 6), (25, 25) and (26, 16) are purple.
    std::vector<std::uint8_t> borderMask(48 * 48, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            if (x < 12 || y < 12 || x >= 36 || y >= 36) {
                borderMask[std::size_t(y * 48 + x)] = 1;
                bordered[std::size_t(y * 48 + x)] = black;
            }

    // In the corner case the icon is drawn at (5, 3). Icon pixel (4, 4), the first unmasked one,
    // lands at (9, 7) and (27, 27) at (32, 30), while the masked (3, 3) lands at (8, 6) and (28,
    // 28) at (33, 31). The 256-pixel PNG's transparent left half shrinks to 16 columns, so its
    // probes stay at 14 and 17, clear of the blurred edge.
    const Case cases[] = {
        {"masked corners, 4 bpp", framedIcon(4, blue), {0, 0},
         {{0, 0, clPurple}, {3, 27, clPurple}, {31, 31, clPurple}, {4, 4, clBlue}, {27, 27, clBlue}, {32, 32, clPurple}}},
        {"masked corners, 1 bpp", framedIcon(1, white), {0, 0}, {{0, 0, clPurple}, {16, 16, clWhite}}},
        {"masked corners, 24 bpp", framedIcon(24, red), {0, 0}, {{31, 0, clPurple}, {16, 16, clRed}}},
        {"at the rectangle's corner", framedIcon(8, green), {5, 3},
         {{8, 6, clPurple}, {9, 7, clLime}, {32, 30, clLime}, {33, 31, clPurple}, {36, 34, clPurple}}},
        {"AND then XOR", singleEntry(dibEntry(32, 32, 24, xorColours, xorMask)), {0, 0},
         {{0, 0, clPurple}, {1, 0, toColor(0x7FFF7F)}, {2, 0, clLime}, {4, 0, toColor(0xFF0000 ^ 0x800080)}}},
        {"alpha blend", singleEntry(dibEntry(32, 32, 32, alphaColours)), {0, 0},
         {{0, 0, clPurple}, {1, 0, clRed}, {2, 0, toColor(0xC080C0), 2}}},
        {"alpha over a conflicting mask", singleEntry(dibEntry(32, 32, 32, conflicting, std::vector<std::uint8_t>(1024, 1))),
         {0, 0}, {{0, 0, clPurple}, {1, 0, clRed}}},
        {"PNG entry", singleEntry(pngBytes(halfTransparent(32, red))), {0, 0},
         {{0, 0, clPurple}, {15, 31, clPurple}, {16, 0, clRed}, {31, 31, clRed}}},
        {"PNG 256 with size bytes 0", singleEntry(pngBytes(halfTransparent(256, blue))), {0, 0},
         {{0, 0, clPurple}, {14, 16, clPurple}, {17, 16, clBlue}, {31, 31, clBlue}}},
        {"exact size, deepest", chooser.build(), {0, 0}, {{0, 0, clWhite}, {31, 31, clWhite}}},
        {"nearest larger, scaled down", larger.build(), {0, 0}, {{0, 0, clBlue}, {31, 31, clBlue}}},
        {"smaller scaled up", singleEntry(dibEntry(16, 16, 4, solid(16, 16, green))), {0, 0},
         {{0, 0, clLime}, {31, 31, clLime}, {32, 31, clPurple}}},
        {"scaled mask", singleEntry(dibEntry(48, 48, 8, bordered, borderMask)), {0, 0},
         {{6, 6, clPurple}, {16, 16, clLime}, {25, 25, clPurple}, {26, 16, clPurple}}},
        {"entries outside the file", outside.build(), {0, 0}, {{0, 0, clBlue}, {31, 31, clBlue}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto icon = iconOf(c.bytes);
        auto bitmap = purpleBitmap();
        ASSERT_NO_THROW(bitmap->Canvas()->Draw(c.at.X, c.at.Y, icon.get()));
        for (const auto& p : c.probes) {
            SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
            const TColor actual = bitmap->Canvas()->Pixels(p.x, p.y);
            // A zero tolerance compares the colour exactly; otherwise each channel may be off by
            // the tolerance, as blended pixels need.
            if (p.tolerance == 0) {
                EXPECT_EQ(actual, p.expected);
            } else {
                EXPECT_NEAR(redOf(actual), redOf(p.expected), p.tolerance);
                EXPECT_NEAR(greenOf(actual), greenOf(p.expected), p.tolerance);
                EXPECT_NEAR(blueOf(actual), blueOf(p.expected), p.tolerance);
            }
        }
    }
}

TEST(TIcon, TypeZeroDrawsTheDefaultApplicationIcon)
{
    // Six bytes with a type word of 0 and a count of 0 load as a non-empty icon.
    const auto icon = iconOf(Bytes{0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(icon->Empty());
    auto bitmap = purpleBitmap(32, 32);
    bitmap->Canvas()->Draw(0, 0, icon.get());
    EXPECT_EQ(bitmap->Canvas()->Pixels(0, 0), clPurple);
    EXPECT_EQ(bitmap->Canvas()->Pixels(31, 0), clPurple);
    EXPECT_EQ(bitmap->Canvas()->Pixels(0, 31), clPurple);
    int drawn = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            drawn += bitmap->Canvas()->Pixels(x, y) != clPurple;
    // The corners stay purple while more than 500 of the 1024 pixels change, so a picture was
    // drawn inside a transparent surround.
    EXPECT_GT(drawn, 500);
}

TEST(TIcon, DecodingFailsAtTheFirstDrawing)
{
    // Chunks in place, but the pixel data damaged.
    auto brokenPng = pngBytes(halfTransparent(32, red));
    // std::begin("IDAT") + 4 leaves out the string's terminating zero, so only the four chunk-type
    // letters are searched for.
    const auto idat = std::search(brokenPng.begin(), brokenPng.end(), std::begin("IDAT"), std::begin("IDAT") + 4);
    ASSERT_NE(idat, brokenPng.end());
    // Overwrites eight bytes starting right after the chunk type, where the chunk's data begins,
    // so the chunk layout stays in place.
    std::fill(idat + 4, idat + 12, std::uint8_t(0xFF));

    IcoFile nothingInside;
    nothingInside.add(dibEntry(32, 32, 8, solid(32, 32, red)), {.offset = 100000});
    // A size of 0 gives the second entry no bytes and the first points past the end, so no entry
    // holds an image.
    nothingInside.add(dibEntry(32, 32, 8, solid(32, 32, red)), {.size = 0});

    struct Case {
        const char* name;
        Bytes bytes;
        std::string_view message;
    };
    const Case cases[] = {
        {"no directory", {0, 0, 1, 0, 2, 0}, msg::iconDirectoryTruncated},
        {"no images", {0, 0, 1, 0, 0, 0}, msg::iconNoImage},
        {"every entry outside the file", nothingInside.build(), msg::iconNoImage},
        {"PNG data damaged", singleEntry(brokenPng), msg::iconPngNotValid},
        // A text chunk claiming 1.6 GB in a 354-byte file kept the PNG decoder busy for seconds.
        {"PNG chunk past the end", testing_paths::readFile(testing_paths::dataDir() / "ico/malformed/png-chunk-past-end.ico"),
         msg::iconNoImage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIcon icon;
        // Loading succeeds in every case because only the header is checked; the failure must
        // surface from Draw.
        ASSERT_NO_THROW(icon.LoadFromBytes(c.bytes));
        auto bitmap = purpleBitmap();
        EXPECT_EQ(messageOf<EInvalidGraphic>([&] { bitmap->Canvas()->Draw(0, 0, &icon); }), std::string(c.message));
        EXPECT_EQ(bitmap->Canvas()->Pixels(16, 16), clPurple);
        // Reported again at the next drawing, not silently skipped.
        EXPECT_THROW(bitmap->Canvas()->Draw(0, 0, &icon), EInvalidGraphic);
    }

    // Pixels cut short are no failure: the rows the entry holds are drawn, the others black, and
    // without a mask the icon is opaque.
    auto truncated = singleEntry(dibEntry(32, 32, 24, solid(32, 32, red)));
    // Keeps the 6-byte header, one 16-byte directory entry, the 40-byte bitmap header and three
    // 96-byte rows of 24-bit pixels. Rows are stored bottom up, so only the last three rows,
    // 29..31, get colour.
    truncated.resize(22 + 40 + 3 * 32 * 3);
    TIcon cut;
    cut.LoadFromBytes(truncated);
    auto bitmap = purpleBitmap();
    EXPECT_NO_THROW(bitmap->Canvas()->Draw(0, 0, &cut));
    EXPECT_EQ(bitmap->Canvas()->Pixels(16, 31), clRed);
    EXPECT_EQ(bitmap->Canvas()->Pixels(16, 0), clBlack);
}

TEST(TIcon, DrawsOnBitmapsOfOtherFormatsAndOnAPainter)
{
    // An inverting pixel at (5, 5) shows the AND/XOR path ran, not a plain copy.
    auto colours = solid(32, 32, blue);
    std::vector<std::uint8_t> mask(32 * 32, 0);
    mask[0] = 1;
    // Index 0 has mask 1 and black, so the background stays there; index 5 * 32 + 5 has mask 1 and
    // white, so it inverts.
    colours[0] = black;
    mask[5 * 32 + 5] = 1;
    colours[5 * 32 + 5] = white;
    const auto icon = iconOf(singleEntry(dibEntry(32, 32, 4, colours, mask)));

    for (auto format : {TPixelFormat::pf24bit, TPixelFormat::pf8bit}) {
        SCOPED_TRACE(int(format));
        auto bitmap = purpleBitmap();
        bitmap->SetPixelFormat(format);
        bitmap->Canvas()->Draw(0, 0, icon.get());
        EXPECT_EQ(bitmap->Canvas()->Pixels(0, 0), clPurple);
        EXPECT_EQ(bitmap->Canvas()->Pixels(1, 0), clBlue);
        EXPECT_EQ(bitmap->PixelFormat(), format);
    }

    // A control's canvas: someone else's painter, with antialiasing on.
    QImage surface(40, 40, QImage::Format_RGB32);
    surface.fill(QColor(0x80, 0x00, 0x80));
    {
        QPainter painter(&surface);
        // Antialiasing on the caller's painter must not soften the icon, since exact colours are
        // still expected at the pixel edges.
        painter.setRenderHint(QPainter::Antialiasing, true);
        TCanvas canvas(&painter, Rect(0, 0, 40, 40));
        canvas.Draw(2, 2, icon.get());
    }
    // Drawn at (2, 2), icon pixel (0, 0) keeps purple and (1, 0) shows blue at (3, 2). The
    // inverting (5, 5) shows 0x7FFF7F at (7, 7), and (34, 34) is one past the icon.
    EXPECT_EQ(surface.pixel(2, 2), qRgb(0x80, 0x00, 0x80));
    EXPECT_EQ(surface.pixel(3, 2), qRgb(0x00, 0x00, 0xFF));
    EXPECT_EQ(surface.pixel(7, 7), qRgb(0x7F, 0xFF, 0x7F));
    EXPECT_EQ(surface.pixel(34, 34), qRgb(0x80, 0x00, 0x80));
}
