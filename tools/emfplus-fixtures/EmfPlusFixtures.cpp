// Writes the small EMF+ files of tests/data/emf: in plus/ those the EMF fuzz target replays and
// starts from, each exercising a family of records; in malformed/ those that once failed.
// Usage: emfplus-fixtures tests/data/emf
#include "tests/platform/metafile/EmfPlusBuilder.h"

#include <cstdio>
#include <fstream>
#include <string>

using namespace metafile_test;

namespace {

// Builds four EMF+ byte streams in memory, one per function, and main writes each one to a fixed
// path under the directory named on the command line. Each function starts an EmfPlusBuilder with
// a frame size and defines objects with e.object under small numeric ids. It then emits records
// that refer to those ids, either in the flags or at the start of the data, and each object is
// defined before the first record that names it. Save/Restore and the container records are paired
// by the number in their data. The enums only name the record and object type values passed to the
// builder.
enum : std::uint16_t {
    Object = 0x4008, Clear = 0x4009, FillRects = 0x400A, DrawRects = 0x400B, FillPolygon = 0x400C,
    DrawLines = 0x400D, FillEllipse = 0x400E, DrawEllipse = 0x400F, FillPie = 0x4010, DrawPie = 0x4011,
    DrawArc = 0x4012, FillRegion = 0x4013, FillPath = 0x4014, DrawPath = 0x4015, FillClosedCurve = 0x4016,
    DrawClosedCurve = 0x4017, DrawCurve = 0x4018, DrawBeziers = 0x4019, GetDC = 0x4004,
    SetRenderingOrigin = 0x401D, SetAntiAlias = 0x401E, SetCompositingMode = 0x4023, Save = 0x4025,
    Restore = 0x4026, BeginContainer = 0x4027, BeginContainerNoParams = 0x4028, EndContainer = 0x4029,
    SetWorld = 0x402A, ResetWorld = 0x402B, MultiplyWorld = 0x402C, TranslateWorld = 0x402D,
    ScaleWorld = 0x402E, RotateWorld = 0x402F, SetPage = 0x4030, ResetClip = 0x4031, SetClipRect = 0x4032,
    SetClipPath = 0x4033, SetClipRegion = 0x4034, OffsetClip = 0x4035,
};
enum : std::uint16_t { Brush = 1, Pen = 2, Path = 3, Region = 4 };
// When color is ORed into a record's flags, the data starts with an ARGB value instead of a brush
// id, as the two FillRects forms show: flags 1 with data {1, 2} names brush 1 and two rects, while
// color with data {0x40FFFFFF, 1} fills one rect in that colour.
constexpr std::uint16_t color = 0x8000;

// Defines solid, hatch, linear and radial brushes, a pen and two paths, then draws at least one of
// each fill and draw record in the enum.
std::vector<std::uint8_t> shapes()
{
    EmfPlusBuilder e(120, 120);
    e.record(SetAntiAlias, 0x09);
    e.record(SetPage, 2, PlusData{}.f({1}));
    e.object(1, Brush, plus::solidBrush(0xFF3366CC));
    e.object(2, Brush, plus::hatchBrush(5, 0xFF000000, 0x80FFFF00));
    PlusData linear{plus::graphicsVersion, 4, 0x06, 0};
    linear.f({0, 0, 60, 10}).u32({0xFFFF0000, 0xFF0000FF, 0, 0}).f({1, 0, 0, 1, 0, 0}).u32({3}).f({0, 0.3f, 1});
    linear.u32({0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
    e.object(3, Brush, linear);
    PlusData radial{plus::graphicsVersion, 3, 0x40, 0, 0xFFFFFFFF};
    radial.f({90, 90}).u32({1, 0xFF008000, 4}).f({70, 70, 110, 70, 110, 110, 70, 110}).u32({2}).f({0.2f, 0.2f});
    e.object(4, Brush, radial);
    e.object(5, Pen, plus::pen(3, 0xFF800000, 0x2E, PlusData{}.u32({2, 2, 1}).u32({3})));
    e.object(6, Path, plus::path({{10, 60}, {30, 50}, {50, 70}, {60, 60}, {40, 90}}, {0, 3, 3, 3, 0x81}));
    e.object(7, Path, PlusData{plus::graphicsVersion, 4, 0x1800}.u8({5, 5, 20, 0, 0, 20, 0x6C, 0}).u8({0, 0x42, 0x01, 0x81}).align());
    e.record(FillRects, 1, PlusData{1, 2}.f({0, 0, 30, 20, 35, 0, 30, 20}));
    // The records that set 0x4000 here and at DrawEllipse and DrawBeziers carry u16 coordinates
    // instead of floats, so both coordinate forms are exercised.
    e.record(FillRects, 2 | 0x4000, PlusData{2, 1}.u16({70, 0, 40, 20}));
    e.record(FillRects, 0, PlusData{3, 1}.f({0, 25, 60, 15}));
    e.record(FillEllipse, 0, PlusData{4}.f({70, 70, 40, 40}));
    // With 0x0800 the points are given as a run of u8 values rather than floats; DrawImagePoints
    // does the same in textAndImages.
    e.record(FillPolygon, color | 0x0800, PlusData{0x8000FF00, 3}.u8({65, 30, 20, 0, 0x70, 20}).align());
    e.record(DrawLines, 5 | 0x2000, PlusData{3}.f({5, 100, 25, 110, 5, 115}));
    e.record(DrawRects, 5, PlusData{1}.f({30, 95, 20, 20}));
    e.record(DrawEllipse, 5 | 0x4000, PlusData{}.u16({55, 95, 12, 12}));
    e.record(FillPie, color, PlusData{0xFFFF8000}.f({30, 120, 0, 40, 40, 40}));
    e.record(DrawPie, 5, PlusData{}.f({200, 90, 80, 40, 30, 30}));
    e.record(DrawArc, 5, PlusData{}.f({-45, 270, 80, 0, 30, 30}));
    // 6 | color is 0x8006: path 6 is named in the flags and the fill colour comes first in the
    // data.
    e.record(FillPath, 6 | color, PlusData{0xC0FF00FF});
    e.record(DrawPath, 7, PlusData{5});
    e.record(FillClosedCurve, color | 0x2000, PlusData{0x800000FF}.f({0.5f}).u32({4}).f({90, 40, 110, 55, 90, 65, 75, 50}));
    e.record(DrawClosedCurve, 5, PlusData{}.f({1}).u32({3}).f({10, 40, 20, 45, 10, 50}));
    e.record(DrawCurve, 5, PlusData{}.f({0.5f}).u32({1, 2, 4}).f({0, 80, 20, 75, 40, 85, 60, 80}));
    e.record(DrawBeziers, 5 | 0x4000, PlusData{4}.u16({60, 100, 70, 90, 80, 110, 90, 100}));
    // Comes just before the last fill so that only the translucent 0x40FFFFFF square at 100,100 is
    // drawn under this mode.
    e.record(SetCompositingMode, 1);
    e.record(FillRects, color, PlusData{0x40FFFFFF, 1}.f({100, 100, 20, 20}));
    return e.bytes();
}

// Covers world transforms, clipping by rect, path and region, saved state, nested containers, a
// split object record and a fall back to GDI records.
std::vector<std::uint8_t> stateAndClips()
{
    EmfPlusBuilder e(100, 100);
    e.record(Clear, 0, PlusData{0xFFFFFFF0});
    e.object(1, Pen, plus::pen(1.5f, 0xFF000000));
    e.object(2, Path, plus::path({{0, 0}, {40, 0}, {20, 40}}, {0, 1, 0x81}));
    PlusData region{plus::graphicsVersion, 4, 3, 0x10000000};
    region.f({0, 0, 60, 60}).u32({4, 0x10000003}).u32({0x10000000}).f({20, 20, 20, 20});
    e.object(3, Region, region);
    e.record(Save, 0, PlusData{1});
    e.record(TranslateWorld, 0, PlusData{}.f({50, 50}));
    e.record(RotateWorld, 0x2000, PlusData{}.f({30}));
    e.record(ScaleWorld, 0, PlusData{}.f({1.5f, 0.75f}));
    e.record(SetClipRect, 0, PlusData{}.f({-20, -20, 40, 40}));
    e.record(FillRects, color, PlusData{0xFF00A0A0, 1}.f({-30, -30, 60, 60}));
    e.record(Restore, 0, PlusData{1});
    // Container 2 here is closed by EndContainer 2 below, and container 3 by EndContainer 3, in
    // nesting order.
    e.record(BeginContainer, 0x0200, PlusData{}.f({0, 60, 40, 40, 0, 0, 100, 100}).u32({2}));
    // 0x0100 | 2 is 0x0102, naming path object 2 in the low byte.
    e.record(SetClipPath, 0x0100 | 2);
    e.record(FillRects, color, PlusData{0xFFA000A0, 1}.f({0, 0, 100, 100}));
    e.record(EndContainer, 0, PlusData{2});
    e.record(BeginContainerNoParams, 0, PlusData{3});
    e.record(SetWorld, 0, PlusData{}.f({1, 0, 0, 1, 50, 0}));
    e.record(MultiplyWorld, 0, PlusData{}.f({0.5f, 0, 0, 0.5f, 0, 0}));
    // 0x0300 | 3 is 0x0303, naming region object 3.
    e.record(SetClipRegion, 0x0300 | 3);
    e.record(OffsetClip, 0, PlusData{}.f({5, 5}));
    e.record(FillRects, color, PlusData{0xFFFFA000, 1}.f({0, 0, 100, 100}));
    e.record(ResetWorld);
    e.record(EndContainer, 0, PlusData{3});
    e.record(SetClipRect, 0x0500, PlusData{}.f({60, 60, 30, 30}));
    e.record(SetClipRect, 0x0200, PlusData{}.f({0, 0, 10, 10}));
    e.record(DrawRects, 1, PlusData{1}.f({55, 55, 40, 40}));
    e.record(ResetClip);
    e.record(SetRenderingOrigin, 0, PlusData{3, 3});
    e.record(SetPage, 6, PlusData{}.f({0.5f}));
    // A brush in two parts, the second unmarked.
    const auto brush = plus::hatchBrush(1, 0xFF0000FF, 0x00000000).bytes();
    // The first part sets 0x8000 and prefixes the brush's full byte count before its first 8
    // bytes. 0x0104 puts type 1 (Brush) above id 4, the id the FillRects below uses.
    e.record(Object, 0x8000 | 0x0104, PlusData{std::uint32_t(brush.size())}.bytes({brush.begin(), brush.begin() + 8}));
    e.record(Object, 0x0104, PlusData{}.bytes({brush.begin() + 8, brush.end()}));
    // The rect at 150,10 lies outside the 100 by 100 frame.
    e.record(FillRects, 4, PlusData{4, 1}.f({150, 10, 40, 40}));
    e.record(GetDC);
    // The GDI records are chained after GetDC, so they follow it in the stream.
    e.gdi(39, {1, 0, 0x0000FF, 0}).gdi(37, {1}).gdi(43, {80, 0, 100, 20});
    return e.bytes();
}

std::vector<std::uint8_t> textAndImages()
{
    EmfPlusBuilder e(100, 100);
    e.record(0x401F, 4); // antialiased text
    // Type 6 is used with plus::font, 7 with the format data and 5 with plus::bitmap.
    e.object(1, 6, plus::font(12, 3, u"DejaVu Sans"));
    PlusData format{plus::graphicsVersion, 0x1000, 0, 1, 1, 0, 0};
    format.f({0}).u32({0}).f({0, 0, 1}).u32({0, 0, 0});
    e.object(2, 7, format);
    // The 5 in the data matches the five UTF-16 characters that follow; font 1 is named in the
    // flags and format 2 in the data.
    e.record(0x401C, color | 1, PlusData{0xFF000080, 2, 5}.f({5, 5, 90, 20}).u16({'E', 'M', 'F', '+', '!'}));
    // The three characters are matched by three x,y positions, followed by six floats for a
    // matrix.
    e.record(0x4036, color | 1, PlusData{0xFF800000, 1, 1, 3}.u16({'a', 'b', 'c'}).f({10, 40, 20, 40, 30, 40}).f({1, 0, 0.3f, 1, 0, 0}));
    const auto quarters = plus::bitmap(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF});
    e.object(3, 5, quarters);
    e.record(0x4021, 5);
    // The source rect 0,0,2,2 covers the whole 2 by 2 bitmap.
    e.record(0x401A, 3, PlusData{0xFFFFFFFF, 2}.f({0, 0, 2, 2, 50, 50, 40, 40}));
    e.record(0x401B, 3 | 0x0800, PlusData{0xFFFFFFFF, 2}.f({0, 0, 2, 1}).u32({3}).u8({10, 60, 20, 0, 0, 20}).align());
    // Reuses the bitmap bytes inside a brush with a matrix of 3 on both diagonal entries.
    e.object(4, Brush, PlusData{plus::graphicsVersion, 2, 0x02, 0}.f({3, 0, 0, 3, 0, 0}).bytes(quarters));
    e.record(FillEllipse, 4, PlusData{4}.f({60, 5, 35, 35}));
    return e.bytes();
}

// Text through a transform that squeezes it a thousand to one, which once reached Qt's glyph
// cache and crashed it.
std::vector<std::uint8_t> squeezedText()
{
    EmfPlusBuilder e(100, 100);
    // The x scale divided by the y scale is 4.67 / 0.0045, about 1038.
    e.record(SetWorld, 0, PlusData{}.f({4.67f, 0, 0, 0.0045f, 0, 0}));
    e.object(1, 6, plus::font(400, 2, u"Courier New"));
    // The count 6 matches the six characters of 'squeez'.
    e.record(0x401C, color | 1, PlusData{0xFF000000, 0xFFFFFFFF, 6}.f({0, 200, 2000, 400}).u16({'s', 'q', 'u', 'e', 'e', 'z'}));
    return e.bytes();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: emfplus-fixtures EMF-DATA-DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // All four byte vectors are built before the first file is written.
    for (const auto& [name, bytes] : {std::pair{"plus/shapes.emf", shapes()},
                                      std::pair{"plus/state-and-clips.emf", stateAndClips()},
                                      std::pair{"plus/text-and-images.emf", textAndImages()},
                                      std::pair{"malformed/emfplus-text-squeezed-1000-to-1.emf", squeezedText()}}) {
        // The subdirectories are not created here, so a missing plus/ or malformed/ makes the open
        // fail. For example, "tests/data/emf" gives "tests/data/emf/plus/shapes.emf".
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Stops at the first failure with 1, and files written before it stay on disk.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
