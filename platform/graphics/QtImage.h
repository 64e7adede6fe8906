#pragma once

// The one bridge between our pixel storage and Qt's: colour values and whole images. For the
// platform's Qt code only (graphics, metafile backend, controls); public headers keep Qt out.

#include "platform/base/TColor.h"
#include "platform/formats/Dib.h"

#include <QImage>
#include <QRgb>

// An opaque QRgb of the colour's red, green and blue; the flag byte plays no part.
inline QRgb toQRgb(TColor color)
{
    return qRgb(redOf(color), greenOf(color), blueOf(color));
}

// The colour of a QRgb as 0x00BBGGRR; alpha plays no part.
inline TColor fromQRgb(QRgb rgb)
{
    return rgbColor(qRed(rgb), qGreen(rgb), qBlue(rgb));
}

// True when the image can be painted on directly as a QImage::Format_RGB32 view.
bool isDirectFormat(const Dib& dib);

// A Format_RGB32 copy of the image; a null QImage for an empty one.
QImage toQImage(const Dib& dib);
// The same of the part of the image inside part (null when none is).
QImage toQImage(const Dib& dib, const QRect& part);
// An ARGB32 copy whose pixels of the colour (low 24 bits compared) are fully transparent.
QImage toQImageTransparent(const Dib& dib, TColor transparent);
QImage toQImageTransparent(const Dib& dib, TColor transparent, const QRect& part);
// A Format_RGB32 image over the pixels of a 32-bpp image (isDirectFormat); it must not outlive
// the pixels or their size.
QImage viewQImage(Dib& dib);
// A 32-bpp image of the display format holding the picture's colours.
Dib fromQImage(const QImage& image);
// Stores a picture of the same size into the image, each pixel in the image's own format
// (nearest table colour at 1, 4 and 8 bpp).
void storeQImage(const QImage& image, Dib& dib);
