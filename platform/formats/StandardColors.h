#pragma once

#include "platform/base/TColor.h"
#include "platform/formats/Dib.h"

#include <array>
#include <vector>

// The 16 colours of a 4-bit display, in the order its indices use: what a 4-bit device-dependent
// bitmap indexes, what a palette index falls back to without a palette, and the start of the
// tables that converted bitmaps get.
inline constexpr std::array<TColor, 16> vgaColors = {
    clBlack, clMaroon, clGreen, clOlive, clNavy, clPurple, clTeal, clSilver,
    clGray,  clRed,    clLime,  clYellow, clBlue, clFuchsia, clAqua, clWhite,
};

// The table a bitmap converted to 1, 4 or 8 bpp gets: black and white; the 16 colours above; or
// those 16, a 6 x 6 x 6 colour cube and a ramp of grays.
std::vector<RgbQuad> standardColorTable(int bpp);
