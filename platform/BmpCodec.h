#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Bitmap.h"

// BMP file images as documents and picture properties carry them.
//
// Reading accepts the core (12-byte), info (40-byte) and later (52, 56, 108, 124-byte) headers;
// 1, 4 and 8 bits with a palette, RLE8 and RLE4, 16 and 32 bits plain or with bit-field masks,
// and 24 bits; rows bottom-up or top-down. The data are untrusted: every size, offset and
// count is checked against the bytes that are there before it is used, and an image wider or
// higher than kMaxBitmapDimension is refused. So is one whose data cannot hold the pixels its
// header claims: uncompressed data must hold every row, and RLE data larger than 2048 x 2048
// pixels must have at least two bytes for every 255 pixels (what one run paints), so a header
// never makes the reader allocate far more than the file justifies. Failures raise
// EInvalidGraphic with a message that names the fault and the byte offset where it lies.
// Palette indexes beyond the palette give black; pixels an RLE image skips get palette entry
// 0. maxDimension lowers the size limit for callers that want less (the fuzz targets).
void ReadBmpFileImage(std::span<const uint8_t> bytes, TBitmap& bitmap,
                      int32_t maxDimension = kMaxBitmapDimension);

struct TBmpInfo {
    int32_t Width = 0;
    int32_t Height = 0;
    TPixelFormat Format = pfDevice;
    uint32_t BottomLeft = 0; // the pixel the reader would give at (0, Height - 1)
};

// Checks a BMP file image as ReadBmpFileImage does, refusing the same files with the same
// messages, without decoding or allocating its pixels: once this has passed, reading the
// file can only fail for want of memory.
TBmpInfo CheckBmpFileImage(std::span<const uint8_t> bytes,
                           int32_t maxDimension = kMaxBitmapDimension);

// A complete BMP file image with an info header, bottom-up: 24 bits for a pfDevice bitmap,
// 32 bits (top bytes kept) for a pf32bit one.
std::vector<uint8_t> WriteBmpFileImage(const TBitmap& bitmap);
