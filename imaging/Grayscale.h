#pragma once

#include "imaging/pixels/GrayPixels.h"
#include "platform/base/TColor.h"

#include <cstdint>

class TBitmap;
class TGraphic;

// Renders the picture into the bitmap: a bitmap is assigned (shared, with its transparency
// settings); any other picture is drawn at the origin over the background colour into an image
// of its size. Does nothing when either pointer is null.
void CopyToBitmap(TGraphic* picture, TBitmap* bitmap, TColor background);

// Grays the picture, sparing the pixels of its transparent colour, and hands the result to the
// destination, or back into the picture when that is a bitmap and no destination is given. The
// receiver's OnChange fires once; nothing happens for a null picture, or for a picture that is
// not a bitmap without a destination.
void GrayScale(TGraphic* picture, TBitmap* destination, std::int8_t brightness);
