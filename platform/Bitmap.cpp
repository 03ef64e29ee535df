/*
 * Implements a top-down 32-bit bitmap that keeps a loaded BMP file image encoded until its pixels
 * are first needed, and hands that same image back on save until the pixels change. Decode fills
 * FPixels from FLoadedBytes on first access. Touch drops FLoadedBytes whenever the pixels may
 * change, so SaveToBytes then encodes afresh. Every pixel accessor except SurfaceBits first
 * flushes the canvas, so drawing the canvas still holds back lands before anyone reads or writes
 * the pixels. The canvas is made on first use: by the installed back end, or else as a recording
 * canvas that paints nothing.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <utility>

#include "platform/BmpCodec.h"
#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"

namespace {

// A size of zero passes. A negative size, or one over the limit, raises before anything is
// allocated or changed.
void CheckSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0 || width > kMaxBitmapDimension || height > kMaxBitmapDimension)
        throw EInvalidGraphic(Format("A bitmap of %d x %d pixels cannot be made (the limit is "
                                     "%d x %d)",
                                     width, height, kMaxBitmapDimension, kMaxBitmapDimension));
}

// New pixels are opaque white in pfDevice. In pf32bit they are 0, so their top byte already reads
// as painted.
uint32_t BlankPixel(TPixelFormat format) {
    return format == pfDevice ? 0xFFFFFFFFu : 0u;
}

// Without a raster back end a bitmap still has a canvas: it records and paints nothing.
class TBitmapRecordingCanvas : public TRecordingCanvas {
public:
    // Holds a reference, not a copy, so Size always reports the bitmap's current size. The bitmap
    // owns this canvas through FCanvas, so the reference never outlives it.
    explicit TBitmapRecordingCanvas(const TBitmap& bitmap)
        : FBitmap(bitmap) {}
    TSize Size() const override { return {FBitmap.Width(), FBitmap.Height()}; }

private:
    const TBitmap& FBitmap;
};

} // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int32_t width, int32_t height, TPixelFormat format)
    : FFormat(format) {
    SetSize(width, height);
}

TBitmap::~TBitmap() = default;

// The source's canvas is flushed first, so the copy includes drawing that is still pending.
// FCanvas is not copied; the copy makes its own on first use. An undecoded source passes on its
// empty FPixels together with FLoadedBytes and FUndecoded, so the copy decodes on its own.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other) {
    other.FlushCanvas();
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FFormat = other.FFormat;
    FTransparentColor = other.FTransparentColor;
    FPixels = other.FPixels;
    FLoadedBytes = other.FLoadedBytes;
    FUndecoded = other.FUndecoded;
    FUndecodedBottomLeft = other.FUndecodedBottomLeft;
}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this == &other) return *this;
    other.FlushCanvas();
    // Flushing this bitmap's own canvas before its pixels are replaced applies pending drawing to
    // the old pixels, not the new ones. The canvas stays, and its reference to *this remains
    // valid.
    FlushCanvas();
    TGraphic::operator=(other);
    FWidth = other.FWidth;
    FHeight = other.FHeight;
    FFormat = other.FFormat;
    FTransparentColor = other.FTransparentColor;
    FPixels = other.FPixels;
    FLoadedBytes = other.FLoadedBytes;
    FUndecoded = other.FUndecoded;
    FUndecodedBottomLeft = other.FUndecodedBottomLeft;
    return *this;
}

// The TGraphic base copies the transparency flag here; the move assignment then sets everything
// else.
TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphic(other) {
    *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this == &other) return *this;
    other.FlushCanvas();
    FlushCanvas();
    TGraphic::operator=(other);
    FWidth = std::exchange(other.FWidth, 0);
    FHeight = std::exchange(other.FHeight, 0);
    FFormat = other.FFormat;
    FTransparentColor = other.FTransparentColor;
    FPixels = std::move(other.FPixels);
    FLoadedBytes = std::move(other.FLoadedBytes);
    FUndecoded = std::exchange(other.FUndecoded, false);
    FUndecodedBottomLeft = other.FUndecodedBottomLeft;
    // Clearing makes the moved-from vectors definitely empty, so the source is an empty 0 x 0
    // bitmap that still has its format and canvas.
    other.FPixels.clear();
    other.FLoadedBytes.clear();
    return *this;
}

void TBitmap::SetSize(int32_t width, int32_t height) {
    CheckSize(width, height);
    Decode();
    // Decode has already run, so a loaded bitmap of the same size has its pixels and returns here
    // unchanged.
    if (width == FWidth && height == FHeight && FPixels.size() == size_t(width) * height) return;
    FlushCanvas();
    std::vector<uint32_t> pixels;
    try {
        pixels.assign(size_t(width) * size_t(height), BlankPixel(FFormat));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    // Only the overlap is copied. Example: going from 4 x 3 to 2 x 5 copies 3 rows of 2 pixels,
    // and rows 3 and 4 stay blank. The new vector is built aside, so a failed allocation leaves
    // the bitmap as it was.
    int32_t w = std::min(width, FWidth), h = std::min(height, FHeight);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(FPixels.data() + size_t(y) * FWidth, w, pixels.data() + size_t(y) * width);
    FPixels = std::move(pixels);
    FWidth = width;
    FHeight = height;
    Touch();
}

void TBitmap::SetPixelFormat(TPixelFormat format) {
    if (format == FFormat) return;
    Decode();
    FlushCanvas();
    for (auto& p : FPixels)
        p = format == pfDevice ? p | 0xFF000000u : p & 0x00FFFFFFu;
    FFormat = format;
    Touch();
}

// Touch runs because the caller may write through the row. An empty bitmap returns null before the
// range check, so any y gives null rather than an exception.
uint32_t* TBitmap::ScanLine(int32_t y) {
    Decode();
    FlushCanvas();
    Touch();
    if (FPixels.empty()) return nullptr;
    if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
    return FPixels.data() + size_t(y) * FWidth;
}

// No Touch here, so reading rows keeps the loaded file image for SaveToBytes.
const uint32_t* TBitmap::ScanLine(int32_t y) const {
    Decode();
    FlushCanvas();
    if (FPixels.empty()) return nullptr;
    if (y < 0 || y >= FHeight) throw EInvalidGraphic("Scan line index out of range");
    return FPixels.data() + size_t(y) * FWidth;
}

// Decodes but does not flush, because the canvas itself writes through this pointer.
uint32_t* TBitmap::SurfaceBits() {
    Decode();
    Touch();
    return FPixels.empty() ? nullptr : FPixels.data();
}

const uint32_t* TBitmap::SurfaceBits() const {
    Decode();
    return FPixels.empty() ? nullptr : FPixels.data();
}

void TBitmap::Fill(uint32_t pixel) {
    Decode();
    FlushCanvas();
    // Only pfDevice forces an opaque top byte. A pf32bit fill keeps the caller's top byte, which
    // is what makes the 0xFF000000 painted-marker fill work.
    if (FFormat == pfDevice) pixel |= 0xFF000000u;
    std::fill(FPixels.begin(), FPixels.end(), pixel);
    Touch();
}

TCanvas& TBitmap::Canvas() {
    // Decoding comes before the canvas is made, so the back end finds real pixels.
    Decode();
    if (!FCanvas) {
        if (TCanvasBackend* backend = CanvasBackend())
            FCanvas = backend->CreateBitmapCanvas(*this);
        else
            FCanvas = std::make_unique<TBitmapRecordingCanvas>(*this);
    }
    return *FCanvas;
}

TColor TBitmap::TransparentColor() const {
    if (FTransparentColor != clDefault) return FTransparentColor;
    // While still encoded, the bottom-left pixel recorded at load answers without decoding.
    if (FUndecoded) return PixelToColor(FUndecodedBottomLeft);
    if (FPixels.empty()) return clNone;
    FlushCanvas();
    // Rows are top-down, so the bottom-left pixel starts the last row. For a 3 x 2 bitmap that is
    // index (2 - 1) * 3 = 3.
    return PixelToColor(FPixels[size_t(FHeight - 1) * FWidth]);
}

void TBitmap::Draw(TCanvas& canvas, const TRect& dest) const {
    if (Empty()) return;
    TRect source(0, 0, FWidth, FHeight);
    if (Transparent())
        canvas.TransparentBitmap(dest, *this, source, TransparentColor());
    else
        canvas.StretchBitmap(dest, *this, source);
}

void TBitmap::LoadFromBytes(std::span<const uint8_t> bytes) {
    // Empty input gives an empty pfDevice bitmap, not an error.
    if (bytes.empty()) {
        Assign(0, 0, pfDevice, {});
        return;
    }
    // The whole file is checked and copied before any field changes, so an invalid file or a
    // failed allocation leaves the bitmap as it was. The transparent colour is kept across the
    // load.
    TBmpInfo info = CheckBmpFileImage(bytes);
    std::vector<uint8_t> kept;
    try {
        kept.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    FlushCanvas();
    FWidth = info.Width;
    FHeight = info.Height;
    FFormat = info.Format;
    // Swapping with an empty vector releases the old pixel memory, not just its contents.
    std::vector<uint32_t>().swap(FPixels);
    FLoadedBytes = std::move(kept);
    FUndecoded = true;
    FUndecodedBottomLeft = info.BottomLeft;
}

std::vector<uint8_t> TBitmap::SaveToBytes() const {
    if (!FLoadedBytes.empty()) return FLoadedBytes;
    // Encoding reads through the const ScanLine, which decodes and flushes as needed.
    return WriteBmpFileImage(*this);
}

std::unique_ptr<TGraphic> TBitmap::Clone() const {
    return std::make_unique<TBitmap>(*this);
}

void TBitmap::Assign(int32_t width, int32_t height, TPixelFormat format,
                     std::vector<uint32_t> pixels) {
    // Both checks run before anything changes, so a bad call leaves the bitmap intact.
    CheckSize(width, height);
    if (pixels.size() != size_t(width) * size_t(height))
        throw EInvalidGraphic(
            Format("%zu pixels given for a bitmap of %d x %d", pixels.size(), width, height));
    FlushCanvas();
    if (format == pfDevice)
        for (auto& p : pixels)
            p |= 0xFF000000u;
    // Setting FUndecoded false means a pending file image is never decoded over these pixels, and
    // Touch then drops that image.
    FUndecoded = false;
    FWidth = width;
    FHeight = height;
    FFormat = format;
    FPixels = std::move(pixels);
    Touch();
}

void TBitmap::Touch() {
    FLoadedBytes.clear();
}

void TBitmap::Decode() const {
    if (!FUndecoded) return;
    // The file was checked when it was loaded; only memory can fail here.
    TBitmap read;
    // ReadBmpFileImage checks the layout again and assigns into the temporary. Only its pixels are
    // taken, because size and format were already set at load.
    ReadBmpFileImage(FLoadedBytes, read);
    FPixels = std::move(read.FPixels);
    FUndecoded = false;
}

void TBitmap::FlushCanvas() const {
    if (FCanvas) FCanvas->Flush();
}
