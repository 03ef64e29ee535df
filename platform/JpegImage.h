#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Bitmap.h"

// Decodes a JPEG file image (baseline or progressive; grey, colour or CMYK) into a pfDevice
// bitmap. The data are untrusted: an image wider or higher than kMaxBitmapDimension, one whose
// decoder would need more than kMaxJpegMemory, more than kMaxJpegScans scans, truncated data
// and damaged entropy data are refused with EInvalidGraphic ("JPEG image is not valid: ...",
// with libjpeg's reason and the byte offset it stopped at). The data are checked whole
// (CheckJpegFileImage) before memory for the pixels is taken, so a header claiming a huge
// image over a few bytes costs nothing. Nothing is printed and the process never exits. A
// failure leaves bitmap unchanged. maxDimension lowers the size limit.
void ReadJpegFileImage(std::span<const uint8_t> bytes, TBitmap& bitmap,
                       int32_t maxDimension = kMaxBitmapDimension);

// Refuses what ReadJpegFileImage refuses, with the same messages, without keeping pixels:
// every scan is decoded at an eighth of the size through a one-row buffer. The image's size.
TSize CheckJpegFileImage(std::span<const uint8_t> bytes,
                         int32_t maxDimension = kMaxBitmapDimension);

constexpr long kMaxJpegMemory = 512L << 20;
constexpr int kMaxJpegScans = 500;

// A JPEG picture: checked whole when loaded (so a damaged file is reported then, not while
// painting), decoded when first drawn, and keeping its encoded bytes, which are what it writes
// back. A picture never drawn holds its bytes only.
class TJPEGImage : public TGraphic {
public:
    const char* ClassName() const override { return "TJPEGImage"; }
    int32_t Width() const override { return FWidth; }
    int32_t Height() const override { return FHeight; }

    void Draw(TCanvas& canvas, const TRect& dest) const override;
    void LoadFromBytes(std::span<const uint8_t> bytes) override;
    std::vector<uint8_t> SaveToBytes() const override { return FBytes; }
    std::unique_ptr<TGraphic> Clone() const override { return std::make_unique<TJPEGImage>(*this); }

    // The pixels, decoded on first use; empty when memory for them ran out. Not for
    // concurrent first use.
    const TBitmap& Bitmap() const;
    bool Decoded() const { return FDecoded; }

private:
    std::vector<uint8_t> FBytes;
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    mutable TBitmap FBitmap;
    mutable bool FDecoded = false;
};
