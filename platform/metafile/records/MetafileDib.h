#pragma once

#include "platform/formats/DibReader.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// How 1-bit images come back: expanded to colour, or kept as a two-colour indexed image so that
// a monochrome pattern brush can take the device's text and background colours.
// KeepAlpha reads the fourth byte of 32-bit pixels as premultiplied alpha, for blending.
enum class DibDepth { TrueColor, KeepMonochrome, KeepAlpha };

// Bitmaps inside metafile records, read by the bitmap reader (DibSource::Record) and handed to
// the device as images: a BITMAPINFO (header, masks, colour table) and its bits, which in EMF
// records lie at separate offsets and in WMF records follow the header directly. A bitmap that
// fails the reader's checks raises EInvalidGraphic, one whose header or colour table is cut
// short EReadError. JPEG and PNG payloads are decoded by Qt.
QImage decodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 DibColors colors = DibColors::Rgb, DibDepth depth = DibDepth::TrueColor);

// A packed DIB: the BITMAPINFO followed directly by the bits.
QImage decodePackedDib(std::span<const std::uint8_t> packed, DibColors colors = DibColors::Rgb,
                       DibDepth depth = DibDepth::TrueColor);

// The colour table's meaning by a record's usage field: 1 (palette indices) or RGB.
constexpr DibColors colorsOfUsage(std::uint32_t usage)
{
    return usage == 1 ? DibColors::PaletteIndices : DibColors::Rgb;
}

// decodeDib and decodePackedDib for the players, which never throw for a bad bitmap: nothing
// when the reader refuses it or its header or colour table is cut short, and the record then
// draws nothing, as a device that refuses one bitmap goes on with the next record. Running out
// of memory still raises.
std::optional<QImage> recordDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                                DibColors colors = DibColors::Rgb, DibDepth depth = DibDepth::TrueColor);
std::optional<QImage> recordPackedDib(std::span<const std::uint8_t> packed, DibColors colors = DibColors::Rgb,
                                      DibDepth depth = DibDepth::TrueColor);

// An old device-dependent bitmap (BITMAP16) of width x height pixels, its rows top-down and
// widthBytes apart. The 4-bit form indexes the 16 colours of a 4-bit display; the 8-bit form
// indexes a device palette the file does not hold, drawn as a gray ramp. Rows that the data
// does not hold are black, as in a bitmap file cut short; a header that does not fit, or a
// bitmap over the size budget for the bytes given, gives a null image.
QImage decodeBitmap16(int width, int height, int widthBytes, int planes, int bpp, std::span<const std::uint8_t> rows);

// A bitmap the reader made, as an opaque RGB32 image. Raises EOutOfResources when the image
// cannot be made.
QImage imageOfDib(const Dib& dib);
