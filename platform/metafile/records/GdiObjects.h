#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

// Drawing objects as a device context holds them, in record-neutral form: the EMF and WMF
// decoders fill these from their 16- or 32-bit records.

// 0x00BBGGRR; a top byte of 0x01 means an index into the selected palette (low word),
// 0x02 a palette-relative colour.
using ColorRef = std::uint32_t;

constexpr ColorRef colorRef(int red, int green, int blue)
{
    return ColorRef(red & 0xFF) | (ColorRef(green & 0xFF) << 8) | (ColorRef(blue & 0xFF) << 16);
}

namespace gdi {

// Pen style word: style in the low nibble, end cap, join and type in the higher ones.
enum PenStyle : std::uint32_t {
    PsSolid = 0, PsDash = 1, PsDot = 2, PsDashDot = 3, PsDashDotDot = 4, PsNull = 5,
    PsInsideFrame = 6, PsUserStyle = 7, PsAlternate = 8, PsStyleMask = 0x0F,
    PsEndCapRound = 0x000, PsEndCapSquare = 0x100, PsEndCapFlat = 0x200, PsEndCapMask = 0xF00,
    PsJoinRound = 0x0000, PsJoinBevel = 0x1000, PsJoinMiter = 0x2000, PsJoinMask = 0xF000,
    PsCosmetic = 0x00000, PsGeometric = 0x10000, PsTypeMask = 0xF0000,
};

enum BrushStyle : std::uint32_t {
    BsSolid = 0, BsNull = 1, BsHatched = 2, BsPattern = 3, BsDibPattern = 5, BsDibPatternPt = 6,
};

enum HatchStyle : std::uint32_t {
    HsHorizontal = 0, HsVertical = 1, HsFDiagonal = 2, HsBDiagonal = 3, HsCross = 4, HsDiagCross = 5,
};

enum StockObject : std::uint32_t {
    WhiteBrush = 0, LtGrayBrush = 1, GrayBrush = 2, DkGrayBrush = 3, BlackBrush = 4, NullBrush = 5,
    WhitePen = 6, BlackPen = 7, NullPen = 8, OemFixedFont = 10, AnsiFixedFont = 11,
    AnsiVarFont = 12, SystemFont = 13, DeviceDefaultFont = 14, DefaultPalette = 15,
    SystemFixedFont = 16, DefaultGuiFont = 17, DcBrush = 18, DcPen = 19,
};
// EMF names stock objects by this bit plus the StockObject value.
constexpr std::uint32_t stockObjectFlag = 0x80000000u;

} // namespace gdi

struct GdiPen {
    std::uint32_t style = gdi::PsSolid;    // gdi::PenStyle bits
    double width = 0;                      // logical units; 0 or (cosmetic) 1 means one pixel
    ColorRef color = 0;
    // A geometric pen may draw with a brush instead of a colour (solid colour taken from it).
    std::vector<double> userDashes;        // PsUserStyle: on, off, on, off… in logical units
    bool extended = false;                 // made by ExtCreatePen: wide pens keep their dashes
    // A wide geometric pen may paint its stroke with a hatch or a pattern, as a brush of the
    // same fields would (see GdiBrush); other styles paint in `color`.
    std::uint32_t brushStyle = gdi::BsSolid;
    std::uint32_t hatch = 0;
    QImage pattern;
    bool monochrome = false;
};

struct GdiBrush {
    std::uint32_t style = gdi::BsSolid;    // gdi::BrushStyle
    ColorRef color = 0;                    // solid colour, hatch colour
    std::uint32_t hatch = 0;               // gdi::HatchStyle
    // BsPattern / BsDibPattern*: the decoded image. When monochrome is set, the image's black
    // pixels (index 0 of a 1-bit image) draw in the text colour and the others in the
    // background colour at the time the brush is used.
    QImage pattern;
    bool monochrome = false;
};

struct GdiFont {
    int height = 0;                        // < 0: character height, > 0: cell height, 0: default
    int width = 0;                         // average character width; 0 keeps the aspect
    int escapement = 0;                    // tenths of a degree, counter-clockwise
    int orientation = 0;
    int weight = 0;                        // 0 = normal (400), 100..900
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;              // 2 = symbol
    std::uint8_t outPrecision = 0;
    std::uint8_t clipPrecision = 0;
    std::uint8_t quality = 0;              // 3 = non-antialiased, 4/5 = antialiased
    std::uint8_t pitchAndFamily = 0;
    QString faceName;
};

// A region as rectangles (right and bottom exclusive), in the units the call using it states.
struct GdiRegion {
    std::vector<QRect> rects;
};

struct GdiPalette {
    std::vector<ColorRef> entries;         // 0x00BBGGRR each
};

using GdiObject = std::variant<GdiPen, GdiBrush, GdiFont, GdiRegion, GdiPalette>;
