#pragma once

#include <cstdint>
#include <vector>

class TBitmap;

// A bitmap as a PNG file of 8-bit RGB, written for speed rather than size: every row is
// predicted from the pixel to its left and the stream is deflated at the fastest level that
// still compresses. Pictures of plans are mostly flat colour, where that is nearly as small as
// the best a general writer finds by trying every predictor on every row, at a fraction of the
// time. The top byte of each pixel is ignored. Raises EInvalidGraphic for an empty bitmap and
// for one too large for a PNG's 32-bit sizes.
std::vector<uint8_t> WriteFastPng(const TBitmap& bitmap);
