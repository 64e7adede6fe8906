/*
 * Builds the colour tables for 1, 4 and 8 bpp from black and white, the 16 VGA colours, a colour
 * cube and a gray ramp.
 */
#include "platform/formats/StandardColors.h"

std::vector<RgbQuad> standardColorTable(int bpp)
{
    std::vector<RgbQuad> table;
    if (bpp == 1)
        return {Dib::quadOf(clBlack), Dib::quadOf(clWhite)};
    for (TColor color : vgaColors)
        table.push_back(Dib::quadOf(color));
    if (bpp == 4)
        return table;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(Dib::quadOf(rgbColor(r * 51, g * 51, b * 51)));
    while (table.size() < 256) {
        // The ramp fills indices 232 to 255: 232 gives 0, 255 gives 23 * 255 / 23 = 255.
        const int level = int(table.size() - 232) * 255 / 23;
        table.push_back(Dib::quadOf(rgbColor(level, level, level)));
    }
    return table;
}
