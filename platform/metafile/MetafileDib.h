#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>

// How a DIB's colour table is stored: as RGB quads, or as 16-bit indices into the palette
// selected in the device context.
enum class DibColors { Rgb = 0, PaletteIndices = 1 };

// How 1-bit images come back: expanded to colour, or kept as a two-colour indexed image so that
// a monochrome pattern brush can take the device's text and background colours.
// KeepAlpha reads the fourth byte of 32-bit pixels as premultiplied alpha, for blending.
enum class DibDepth { TrueColor, KeepMonochrome, KeepAlpha };

// Bitmaps inside metafile records: a BITMAPINFO (header, masks, colour table) and its bits,
// which in EMF records lie at separate offsets and in WMF records follow the header directly.
// Every size is checked against the given bytes; a bitmap that does not fit, uses an unknown
// header or compression, or is too large raises EInvalidGraphic. JPEG and PNG payloads are
// decoded by Qt.
QImage decodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 DibColors colors = DibColors::Rgb, DibDepth depth = DibDepth::TrueColor);

// A packed DIB: the BITMAPINFO followed directly by the bits.
QImage decodePackedDib(std::span<const std::uint8_t> packed, DibColors colors = DibColors::Rgb,
                       DibDepth depth = DibDepth::TrueColor);

// The largest bitmap a record may carry.
constexpr int maxDibSide = 32768;
constexpr std::int64_t maxDibPixels = std::int64_t(1) << 26;
