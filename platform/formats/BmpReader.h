#pragma once

#include "platform/formats/Dib.h"

#include <cstdint>
#include <span>

// Reads a whole .bmp file: the 14-byte file header and the bitmap behind it, through the bitmap
// reader (DibSource::File). A file of 0 bytes gives an empty Dib. RLE bitmaps come back expanded
// to 32 bpp; all others keep their pixel format, colour table and row order. Raises EReadError
// when the file ends inside a header, the masks or the colour table, EInvalidGraphic when a check
// fails.
Dib readBmp(std::span<const std::uint8_t> file);

// A file read where it lies, piece by piece, instead of copied into memory first.
class RandomAccessFile {
public:
    virtual ~RandomAccessFile() = default;
    virtual std::uint64_t size() const = 0;
    // Fills the pieces, one after the other, from the bytes that start at offset. EReadError
    // when the file no longer holds them all.
    virtual void read(std::uint64_t offset, std::span<const std::span<std::uint8_t>> pieces) = 0;
};

// The same bitmap as readBmp of the whole file, but the rows of an uncompressed bitmap go
// straight from the file into the bitmap: a large picture needs no second copy of itself.
Dib readBmp(RandomAccessFile& file);

// A large bitmap's picture read in part, for a preview: every step-th row and column of it, as
// a 32-bpp bitmap no wider or higher than maxSide, with the picture's own size beside it. Only
// the rows kept are read. A bitmap that already fits, and a compressed one, is read whole.
struct SampledBmp {
    Dib picture;
    int width = 0;
    int height = 0;
};
SampledBmp readBmpSampled(RandomAccessFile& file, int maxSide);
