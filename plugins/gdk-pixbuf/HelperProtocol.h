#pragma once

/* What the loader and its helper say to each other over the helper's standard input and output
 * (one socket), in the machine's own byte order, both ends being built together:
 *
 *   loader: u32 helperRequestMagic, u64 byte count, the file's bytes
 *   helper: u32 helperReplySize, i32 width, i32 height            the natural size
 *   loader: i32 width, i32 height                                 0 x 0: nothing more wanted
 *   helper: u32 helperReplyPixels, i32 width, i32 height, then width * height * 4 bytes of
 *           RGBA, not premultiplied, rows top down without padding
 *
 * Instead of either reply the helper may send u32 helperReplyError, u32 length and a message in
 * UTF-8 of at most helperMaxMessage bytes, and then ends. This header is C as well as C++. */

#include <stdint.h>

enum {
    helperRequestMagic = 0x31464D50, /* "PMF1" */
    helperReplySize = 1,
    helperReplyPixels = 2,
    helperReplyError = 3,
    helperMaxMessage = 4096,
};
