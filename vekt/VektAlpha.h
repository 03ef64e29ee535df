#pragma once

// TAlphaBuffer: the 32-bit off-screen buffer through which a control with Transparency is
// painted and then blended over what lies below it.
//
// The buffer is a pf32bit bitmap filled with 0xFF000000 before drawing. Drawing through a
// canvas writes 0 into the top byte of every pixel it paints, so afterwards the top byte of a
// pixel is its transparency: 255 where nothing was drawn, 0 where something opaque was. A
// buffer blended into another buffer (a transparent control inside a transparent control)
// adds to that transparency instead of losing it, so the outer blend still sees which pixels
// the inner one left untouched.
//
// Coordinates: the buffer's pixels are those of the target surface (pixel (x, y) of the buffer
// lies over pixel (x, y) of the target), so that whoever draws into it uses the same
// coordinates as on the target; only the target rectangle is blended back. The pixel block
// grows to what the largest painting needed and is kept between paintings.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"

// A graphic cached for fast repainting may take at most this many pixels (64 MiB). Sizes come
// from documents, and a metafile header alone may claim 16384 x 16384 pixels: a gigabyte per
// picture for a cache that would only repeat what drawing the graphic does anyway.
constexpr int64_t kMaxCachedGraphicPixels = int64_t(4096) * 4096;

class TAlphaBuffer {
public:
    using TDrawProc =
        std::function<void(TAlphaBuffer& buffer, TCanvas& canvas, const TGraphic& graphic)>;

    // parent: the buffer this one is painted over when nested, or none. It is not owned.
    explicit TAlphaBuffer(TAlphaBuffer* parent = nullptr)
        : FParent(parent) {}
    TAlphaBuffer(const TAlphaBuffer&) = delete;
    TAlphaBuffer& operator=(const TAlphaBuffer&) = delete;

    TAlphaBuffer* Parent() const { return FParent; }

    // Makes the pixel block at least width x height (all of it when force) and fills it with
    // fill. False when the pixels cannot be had; the buffer is then released.
    bool Allocate(int32_t width, int32_t height, uint32_t fill, bool force);
    // Ends any painting and caching; with freePixels the pixel block goes too.
    void Release(bool freePixels);

    // Starts painting over rect of target (pixels of target). False when a painting runs
    // already, rect is empty, or the target has no pixels to blend into (a recording canvas):
    // the caller then paints on the target directly. The buffer's canvas starts with the
    // target's clip (cut to rect) and brush origin.
    bool BeginPaint(TCanvas& target, const TRect& rect);
    bool IsPainting() const { return FTarget != nullptr; }
    // The canvas to draw on while painting.
    TCanvas& Canvas();
    // Blends what was drawn onto the target with transparency (percent: 0 as drawn, 100 not
    // at all) and ends the painting whatever happens. False when there was nothing to blend
    // with or transparency is negative.
    bool EndPaint(int32_t transparency);

    // Renders graphic at (0, 0) into a pixel block of exactly its size (through drawProc when
    // given) and keeps it for DrawCached; pixels the graphic leaves out keep the top byte 255.
    // False while painting, without a graphic (the pixels are freed then), for a graphic larger
    // than kMaxCachedGraphicPixels or one that fails to draw: the buffer is then released and
    // the caller draws the graphic itself.
    bool CacheGraphic(const TGraphic* graphic, const TDrawProc& drawProc = {});
    bool IsCached() const { return FCached; }
    // Copies the cached pixels of src stretched over dest (nearest pixel, whole 32-bit pixels,
    // top bytes included) into target's pixels. dest is in target's coordinates and only its
    // part inside target's capacity, and while target paints inside its painted area and clip
    // box, is written. False unless cached, target has pixels and src is a non-empty part of the
    // cached block.
    bool DrawCached(TAlphaBuffer& target, const TRect& dest, const TRect& src) const;

    const TRect& TargetRect() const { return FTargetRect; }
    int32_t CapacityWidth() const { return FBitmap ? FBitmap->Width() : 0; }
    int32_t CapacityHeight() const { return FBitmap ? FBitmap->Height() : 0; }
    // The pixels (0xAARRGGBB, the top byte the transparency), none before Allocate.
    TBitmap* Pixels() const { return FBitmap.get(); }

private:
    // Makes the pixel block at least width x height (a new one when force), leaving its pixels
    // as they are. False when the pixels cannot be had; the buffer is then released.
    bool Reserve(int32_t width, int32_t height, bool force);

    TAlphaBuffer* FParent;
    std::unique_ptr<TBitmap> FBitmap;
    TCanvas* FTarget = nullptr;
    TRect FTargetRect;
    bool FCached = false;
};

// Blends one buffer pixel s (top byte its transparency) over the destination pixel d, whose top
// byte is its own transparency, with the buffer's opacity reduced by transparency (0..99).
// Untouched buffer pixels (top byte 255) leave d as it is.
uint32_t BlendAlphaPixel(uint32_t s, uint32_t d, int32_t transparency);
