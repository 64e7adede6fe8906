#pragma once

#include <cstdint>

// A colour as 0x00BBGGRR; the top byte carries flags. System colours have the top byte 0xFF
// and the colour index in the low byte.
using TColor = std::int32_t;

constexpr TColor toColor(std::uint32_t value) { return static_cast<TColor>(value); }
constexpr TColor rgbColor(int red, int green, int blue)
{
    return toColor(std::uint32_t(red & 0xFF) | (std::uint32_t(green & 0xFF) << 8) |
                   (std::uint32_t(blue & 0xFF) << 16));
}
constexpr int redOf(TColor c) { return static_cast<std::uint32_t>(c) & 0xFF; }
constexpr int greenOf(TColor c) { return (static_cast<std::uint32_t>(c) >> 8) & 0xFF; }
constexpr int blueOf(TColor c) { return (static_cast<std::uint32_t>(c) >> 16) & 0xFF; }

// Flag that a bitmap's TransparentColor carries: the colour is palette-relative.
constexpr std::uint32_t paletteRelativeFlag = 0x02000000;
constexpr std::uint32_t systemColorFlag = 0xFF000000;

constexpr TColor clBlack = toColor(0x000000);
constexpr TColor clMaroon = toColor(0x000080);
constexpr TColor clGreen = toColor(0x008000);
constexpr TColor clOlive = toColor(0x008080);
constexpr TColor clNavy = toColor(0x800000);
constexpr TColor clPurple = toColor(0x800080);
constexpr TColor clTeal = toColor(0x808000);
constexpr TColor clGray = toColor(0x808080);
constexpr TColor clSilver = toColor(0xC0C0C0);
constexpr TColor clRed = toColor(0x0000FF);
constexpr TColor clLime = toColor(0x00FF00);
constexpr TColor clYellow = toColor(0x00FFFF);
constexpr TColor clBlue = toColor(0xFF0000);
constexpr TColor clFuchsia = toColor(0xFF00FF);
constexpr TColor clAqua = toColor(0xFFFF00);
constexpr TColor clWhite = toColor(0xFFFFFF);

constexpr TColor clNone = toColor(0x1FFFFFFF);
constexpr TColor clDefault = toColor(0x20000000);

constexpr TColor systemColor(int index) { return toColor(systemColorFlag | std::uint32_t(index)); }
constexpr TColor clScrollBar = systemColor(0);
constexpr TColor clBackground = systemColor(1);
constexpr TColor clActiveCaption = systemColor(2);
constexpr TColor clInactiveCaption = systemColor(3);
constexpr TColor clMenu = systemColor(4);
constexpr TColor clWindow = systemColor(5);
constexpr TColor clWindowFrame = systemColor(6);
constexpr TColor clMenuText = systemColor(7);
constexpr TColor clWindowText = systemColor(8);
constexpr TColor clCaptionText = systemColor(9);
constexpr TColor clActiveBorder = systemColor(10);
constexpr TColor clInactiveBorder = systemColor(11);
constexpr TColor clAppWorkSpace = systemColor(12);
constexpr TColor clHighlight = systemColor(13);
constexpr TColor clHighlightText = systemColor(14);
constexpr TColor clBtnFace = systemColor(15);
constexpr TColor clBtnShadow = systemColor(16);
constexpr TColor clGrayText = systemColor(17);
constexpr TColor clBtnText = systemColor(18);
constexpr TColor clInactiveCaptionText = systemColor(19);
constexpr TColor clBtnHighlight = systemColor(20);
constexpr TColor cl3DDkShadow = systemColor(21);
constexpr TColor cl3DLight = systemColor(22);
constexpr TColor clInfoText = systemColor(23);
constexpr TColor clInfoBk = systemColor(24);

// Resolves a system colour to its RGB value; any other value passes unchanged.
TColor ColorToRGB(TColor color);
