#pragma once

#include "platform/formats/Dib.h"

#include <cstdint>

// Whether each pixel is four bytes, blue, green, red and one spare: 32 bpp with the default
// masks or masks that say the same.
bool isBgr32(const Dib& dib);

// The colour a bitmap stands for transparent unless it is told another: its bottom-left pixel,
// or white at 1 bpp. The bitmap must not be empty.
TColor defaultTransparentColor(const Dib& dib);

// The 24-bit colour a transparent colour stands for, as a mask compares it: a system colour
// resolved, the flag byte dropped.
std::uint32_t transparentKey(TColor transparent);

// A 1-bpp bitmap (black, white table) of the same size: white where the pixel's colour is key
// (a 24-bit RGB colour, as TColor holds it), black elsewhere.
Dib transparencyMask(const Dib& source, std::uint32_t key);
