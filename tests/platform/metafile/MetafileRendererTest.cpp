#include "platform/base/Exceptions.h"
#include "platform/base/Messages.h"
#include "platform/metafile/MetafileRenderer.h"
#include "tests/platform/metafile/EmfPlusBuilder.h"
#include "tests/platform/metafile/MetafileBuilders.h"
#include "tests/support/TestPaths.h"

#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace metafile_test;

namespace {

const MetafileOptions viewer{MetafileRules::Viewer};

enum : std::uint16_t {
    SetMapMode = 0x0103, SetWindowOrg = 0x020B, SetWindowExt = 0x020C, SelectObject = 0x012D,
    CreateBrushIndirect = 0x02FC, CreatePenIndirect = 0x02FA, Rectangle = 0x041B, TextOut = 0x0521,
};

// The records of a Windows metafile without its placeable header.
std::vector<std::uint8_t> plain(const WmfBuilder& wmf)
{
    auto bytes = wmf.bytes();
    bytes.erase(bytes.begin(), bytes.begin() + 22);
    return bytes;
}

// Window records hold y before x.
std::vector<std::uint16_t> point(int x, int y) { return {std::uint16_t(y), std::uint16_t(x)}; }

// A red rectangle, without outline, over the logical box given (rectangle parameters are
// stored bottom, right, top, left).
WmfBuilder& redBox(WmfBuilder& wmf, int left, int top, int right, int bottom)
{
    wmf.add(CreateBrushIndirect, {0, 0x00FF, 0, 0}).add(SelectObject, {0});
    wmf.add(CreatePenIndirect, {5, 0, 0, 0, 0}).add(SelectObject, {1});
    return wmf.add(Rectangle, {std::uint16_t(bottom), std::uint16_t(right), std::uint16_t(top), std::uint16_t(left)});
}

} // namespace

TEST(MetafileRenderer, ViewersSizePlainWmfFromItsWindowRecords)
{
    struct Case {
        const char* name;
        std::function<void(WmfBuilder&)> records;
        int width, height;
    } cases[] = {
        {"origin and extent", [](WmfBuilder& w) { w.add(SetWindowOrg, point(0, 0)).add(SetWindowExt, point(320, 200)); }, 320, 200},
        {"extent alone starts at 0, 0", [](WmfBuilder& w) { w.add(SetWindowExt, point(50, 40)); }, 50, 40},
        {"origin after the extent", [](WmfBuilder& w) { w.add(SetWindowExt, point(50, 40)).add(SetWindowOrg, point(-5, 7)); }, 50, 40},
        {"only the first extent counts", [](WmfBuilder& w) { w.add(SetWindowExt, point(50, 40)).add(SetWindowExt, point(500, 400)); }, 50, 40},
        {"a flipped extent counts as its size", [](WmfBuilder& w) { w.add(SetWindowExt, point(60, -30)); }, 60, 30},
        {"twips", [](WmfBuilder& w) { w.add(SetMapMode, {6}).add(SetWindowExt, point(1440, 720)); }, 96, 48},
        {"0.1 mm", [](WmfBuilder& w) { w.add(SetMapMode, {2}).add(SetWindowExt, point(254, 508)); }, 96, 192},
        {"anisotropic counts pixels", [](WmfBuilder& w) { w.add(SetMapMode, {8}).add(SetWindowExt, point(102, 67)); }, 102, 67},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmfBuilder wmf;
        c.records(wmf);
        const auto bytes = plain(wmf);
        const MetafileHeader header = readMetafile(bytes, MetafileRules::Viewer);
        EXPECT_EQ(header.kind, MetafileKind::Plain);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        // The window and the commands keep refusing them.
        try {
            readMetafile(bytes, MetafileRules::Program);
            ADD_FAILURE() << "read under the program's rules";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), msg::metafileNotValid);
        }
    }
}

TEST(MetafileRenderer, RefusesPlainWmfWhoseSizeItsRecordsDoNotGive)
{
    WmfBuilder noExtent, zeroExtent, pastSixteenBits, extentAfterEnd;
    redBox(noExtent, 0, 0, 10, 10).add(SetWindowOrg, point(0, 0));
    zeroExtent.add(SetWindowExt, point(100, 0));
    pastSixteenBits.add(SetWindowOrg, point(30000, 0)).add(SetWindowExt, point(30000, 10));
    // A record running past the file ends the walk before the extent.
    extentAfterEnd.raw({0x00, 0x10, 0x00, 0x00, 0x1B, 0x04}).add(SetWindowExt, point(10, 10));
    for (const auto* wmf : {&noExtent, &zeroExtent, &pastSixteenBits, &extentAfterEnd}) {
        const auto bytes = plain(*wmf);
        try {
            readMetafile(bytes, MetafileRules::Viewer);
            ADD_FAILURE() << "read";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), msg::metafileSizeUnknown);
        }
    }
}

TEST(MetafileRenderer, DrawsPlainWmfInItsWindowOnATransparentBackground)
{
    WmfBuilder wmf;
    wmf.add(SetWindowOrg, point(100, 100)).add(SetWindowExt, point(40, 20));
    redBox(wmf, 100, 110, 120, 120);
    const QImage image = renderMetafile(plain(wmf), {80, 40}, viewer);
    ASSERT_EQ(image.size(), QSize(80, 40));
    EXPECT_EQ(image.pixel(20, 30), 0xFFFF0000);
    EXPECT_EQ(qAlpha(image.pixel(20, 10)), 0);
    EXPECT_EQ(qAlpha(image.pixel(60, 30)), 0);
}

namespace {

constexpr std::uint32_t red = 0xFFFF0000;
constexpr std::uint16_t FillRects = 0x400A, ColorFlag = 0x8000, StrokeFillPath = 0x4037;

// A dual file: EMF+ fills the picture red, its GDI drawing fills it blue.
EmfPlusBuilder dualFile(EmfPlusBuilder::Kind kind, const std::function<void(EmfPlusBuilder&)>& more = {})
{
    EmfPlusBuilder emf(100, 100, kind);
    emf.record(FillRects, ColorFlag, PlusData{red, 1}.f({0, 0, 100, 100}));
    if (more)
        more(emf);
    emf.gdi(39, {1, 0, 0xFF0000, 0}).gdi(37, {1}).gdi(43, {0, 0, 100, 100});
    return emf;
}

// A GDI record put between the EMF header and the EMF+ header, as some writers do.
std::vector<std::uint8_t> withRecordBeforePlusHeader(std::vector<std::uint8_t> bytes)
{
    const std::vector<std::uint8_t> setBkMode{18, 0, 0, 0, 12, 0, 0, 0, 1, 0, 0, 0};
    bytes.insert(bytes.begin() + 108, setBkMode.begin(), setBkMode.end());
    set32(bytes, 48, std::uint32_t(bytes.size()));
    set32(bytes, 52, bytes[52] + 1u);
    return bytes;
}

QRgb centreOf(const std::vector<std::uint8_t>& bytes, MetafileRules rules)
{
    return renderMetafile(bytes, {}, {rules}).pixel(50, 50);
}

} // namespace

TEST(MetafileRenderer, ViewersDrawProperDualFilesFromTheirPlusRecords)
{
    constexpr QRgb plusDrawing = 0xFFFF0000, gdiDrawing = 0xFF0000FF;
    using Kind = EmfPlusBuilder::Kind;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        QRgb viewer;
        QRgb program = 0xFF0000FF;
    } cases[] = {
        {"dual flag, header first", dualFile(Kind::Dual).bytes(), plusDrawing},
        // Without the flag the GDI records only stand beside the EMF+ drawing, for any rules.
        {"no dual flag", dualFile(Kind::PlusOnly).bytes(), plusDrawing, plusDrawing},
        {"header after a GDI record", withRecordBeforePlusHeader(dualFile(Kind::Dual).bytes()), gdiDrawing},
        {"a record the player skips",
         dualFile(Kind::Dual, [](EmfPlusBuilder& e) { e.record(StrokeFillPath, 0); }).bytes(), gdiDrawing},
        {"a record of no known type", dualFile(Kind::Dual, [](EmfPlusBuilder& e) { e.record(0x8888, 0); }).bytes(),
         gdiDrawing},
        {"a record too short for its type",
         dualFile(Kind::Dual, [](EmfPlusBuilder& e) { e.record(FillRects, ColorFlag, PlusData{red}); }).bytes(),
         gdiDrawing},
        {"a record running past its comment",
         dualFile(Kind::Dual, [](EmfPlusBuilder& e) { e.recordSized(FillRects, ColorFlag, {}, 4000, 3988); }).bytes(),
         gdiDrawing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(centreOf(c.bytes, MetafileRules::Viewer), c.viewer);
        EXPECT_EQ(centreOf(c.bytes, MetafileRules::Program), c.program);
    }
}

TEST(MetafileRenderer, TellsWhichPicturesDrawText)
{
    WmfBuilder shapes, text;
    redBox(shapes, 0, 0, 50, 50);
    redBox(text, 0, 0, 50, 50).add(TextOut, {1, 'A', 10, 10});
    EmfBuilder emfShapes, emfText;
    emfShapes.add(43, {0, 0, 10, 10});
    // EMR_SMALLTEXTOUT: x, y, count, options, mode, scales, bounds, one 8-bit character.
    emfText.add(108, {5, 5, 1, 0x200, 1, 0, 0, 0, 0, 0, 0, 'A'});
    EmfPlusBuilder plusText;
    plusText.record(0x401C, ColorFlag, PlusData{red, 0, 1}.f({0, 0, 10, 10}).u16({'A', 0}));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool text;
    } cases[] = {
        {"placeable shapes", shapes.bytes(), false},
        {"placeable text", text.bytes(), true},
        {"plain text", plain(WmfBuilder(text).add(SetWindowExt, point(10, 10))), true},
        {"EMF shapes", emfShapes.bytes(), false},
        {"EMF text", emfText.bytes(), true},
        {"EMF+ text", plusText.bytes(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(metafileDrawsText(c.bytes, readMetafile(c.bytes, MetafileRules::Viewer)), c.text);
    }
}

TEST(MetafileRenderer, RasterOperationsReadTransparentPixelsAsWhitePaper)
{
    // A StretchDIB of a light gray pixel over the left half, ANDed with what lies beneath: on
    // the white page the file was made for it shows gray, where black would stay black.
    std::vector<std::uint16_t> params{0x00C6, 0x0088, 0, 1, 1, 0, 0, 100, 50, 0, 0};
    const auto dib = packedDib(1, 1, 24, {0xC0, 0xC0, 0xC0, 0});
    for (std::size_t i = 0; i < dib.size(); i += 2)
        params.push_back(std::uint16_t(dib[i] | (dib[i + 1] << 8)));
    WmfBuilder wmf;
    wmf.add(0x0F43, params);
    const QImage image = renderMetafile(wmf.bytes());
    EXPECT_EQ(image.pixel(25, 50), 0xFFC0C0C0);
    EXPECT_EQ(qAlpha(image.pixel(75, 50)), 0);
}

// Pictures drawn into pages of their own come out as those drawn on the heap: transparent where
// nothing is drawn although that memory is never filled, whether the picture is smaller than
// one such page, a few rows into the next or spans several.
TEST(MetafileRenderer, PicturesInHugePagesMatchThoseOnTheHeap)
{
    WmfBuilder box;
    redBox(box.add(SetWindowExt, point(100, 100)), 10, 20, 60, 90);
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files{{"plain WMF", plain(box)}};
    for (const char* name : {"shapes.emf", "state-and-clips.emf", "text-and-images.emf"})
        files.emplace_back(name, testing_paths::readFile(testing_paths::dataDir() / "emf/plus" / name));
    MetafileOptions inPages = viewer;
    inPages.memory = PixelMemory::HugePages;
    for (const auto& [name, bytes] : files) {
        for (const QSize size : {QSize(3, 2), QSize(512, 1025), QSize(1100, 1000)}) {
            SCOPED_TRACE(name + " at " + std::to_string(size.width()));
            const QImage onHeap = renderMetafile(bytes, size, viewer);
            const QImage paged = renderMetafile(bytes, size, inPages);
            ASSERT_EQ(paged.format(), QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(paged, onHeap);
        }
    }
}
