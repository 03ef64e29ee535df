// TAlphaBuffer: painting into a 32-bit buffer and blending it back.
#include "vekt/VektAlpha.h"

#include <algorithm>
#include <new>
#include <vector>

#include "Shared/Source/Debug.h"
#include "platform/Region.h"

namespace {

constexpr uint32_t kUntouched = 0xFF000000u;

} // namespace

uint32_t BlendAlphaPixel(uint32_t s, uint32_t d, int32_t transparency) {
    uint32_t o = 255 - (s >> 24);
    if (transparency > 0) o = o * uint32_t(100 - transparency) / 100;
    // Nothing of s shows; the general formula would divide by zero over an untouched pixel.
    if (o == 0) return d;
    uint32_t t = d >> 24;
    if (o == 255 && t == 255) return s;
    uint32_t u = (255 - o) * t + 128;
    uint32_t v = 255 - ((u + (u >> 8)) >> 8);
    int32_t w = int32_t(((o << 16) + v / 2) / v);
    uint32_t result = (255 - v) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        int32_t c = int32_t((d >> shift) & 0xFF);
        int32_t sc = int32_t((s >> shift) & 0xFF);
        // Arithmetic shift: the difference may be negative.
        c += (w * (sc - c) + 32768) >> 16;
        result |= uint32_t(std::clamp(c, 0, 255)) << shift;
    }
    return result;
}

bool TAlphaBuffer::Allocate(int32_t width, int32_t height, uint32_t fill, bool force) {
    if (!Reserve(width, height, force)) return false;
    FBitmap->Fill(fill);
    return true;
}

bool TAlphaBuffer::Reserve(int32_t width, int32_t height, bool force) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (force || !FBitmap || FBitmap->Width() < width || FBitmap->Height() < height) {
        Release(true);
        if (width == 0 || height == 0) return false;
        try {
            FBitmap = std::make_unique<TBitmap>(width, height, pf32bit);
        } catch (const EInvalidGraphic&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return true;
}

void TAlphaBuffer::Release(bool freePixels) {
    FCached = false;
    FTarget = nullptr;
    FTargetRect = TRect();
    if (freePixels) FBitmap.reset();
}

bool TAlphaBuffer::BeginPaint(TCanvas& target, const TRect& rect) {
    if (FTarget || rect.IsEmpty()) return false;
    TBitmap* surface = target.Surface();
    if (!surface) return false;
    TRect area = rect.Intersected(TRect(0, 0, surface->Width(), surface->Height()));
    if (area.IsEmpty()) return false;
    // The buffer shares the target's coordinates, so it reaches from (0, 0) to the area's far
    // corner. Only the area is drawn (the canvas is clipped to it) and blended back, so only
    // the area is cleared: a small control low on a large page must not pay for the rest.
    if (!Reserve(area.Right, area.Bottom, false)) return false;
    FCached = false; // the painting overwrites what was cached
    for (int32_t y = area.Top; y < area.Bottom; ++y)
        std::fill_n(FBitmap->ScanLine(y) + area.Left, area.Width(), kUntouched);
    FTarget = &target;
    FTargetRect = area;
    TCanvas& canvas = FBitmap->Canvas();
    TRegion clip;
    if (target.GetClipRegion(clip))
        canvas.SetClipRegion(&clip);
    else
        canvas.SetClipRegion(nullptr);
    canvas.IntersectClipRect(area);
    canvas.SetBrushOrigin(target.BrushOrigin());
    return true;
}

TCanvas& TAlphaBuffer::Canvas() {
    if (!FTarget) throw EBugCheckError("alpha buffer canvas outside a painting");
    return FBitmap->Canvas();
}

bool TAlphaBuffer::EndPaint(int32_t transparency) {
    TCanvas* target = FTarget;
    TRect area = FTargetRect;
    struct TEnd {
        TAlphaBuffer& Buffer;
        ~TEnd() { Buffer.Release(false); }
    } end{*this};
    if (!target || !FBitmap || transparency < 0) return false;
    if (transparency >= 100) return true;
    TBitmap* surface = target->Surface();
    if (!surface) return false;
    target->Flush();
    area = area.Intersected(TRect(0, 0, std::min(surface->Width(), FBitmap->Width()),
                                  std::min(surface->Height(), FBitmap->Height())));
    // A device surface is opaque: its top byte is no transparency, and stays 0xFF.
    bool opaque = surface->PixelFormat() == pfDevice;
    const TBitmap& source = *FBitmap;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        const uint32_t* s = source.ScanLine(y);
        uint32_t* d = surface->ScanLine(y);
        for (int32_t x = area.Left; x < area.Right; ++x) {
            if ((s[x] >> 24) == 255) continue;
            if (opaque)
                d[x] = BlendAlphaPixel(s[x], d[x] & 0xFFFFFF, transparency) | kUntouched;
            else
                d[x] = BlendAlphaPixel(s[x], d[x], transparency);
        }
    }
    return true;
}

bool TAlphaBuffer::CacheGraphic(const TGraphic* graphic, const TDrawProc& drawProc) {
    if (FTarget) return false;
    if (!graphic || graphic->Empty() ||
        int64_t(graphic->Width()) * graphic->Height() > kMaxCachedGraphicPixels) {
        Release(true);
        return false;
    }
    // One graphic at a time: the block is made to its size, never left larger from a former one.
    if (!Allocate(graphic->Width(), graphic->Height(), kUntouched, true)) return false;
    try {
        TCanvas& canvas = FBitmap->Canvas();
        canvas.SetClipRegion(nullptr);
        canvas.SetBrushOrigin(TPoint());
        if (drawProc)
            drawProc(*this, canvas, *graphic);
        else
            canvas.Draw(0, 0, *graphic);
        canvas.Flush();
    } catch (const Exception&) {
        Release(true); // a graphic that cannot be drawn is drawn the slow way, which copes
        return false;
    } catch (const std::bad_alloc&) {
        Release(true);
        return false;
    }
    FCached = true;
    return true;
}

bool TAlphaBuffer::DrawCached(TAlphaBuffer& target, const TRect& dest, const TRect& src) const {
    if (!FCached || !FBitmap || !target.FBitmap) return false;
    int32_t capacityWidth = FBitmap->Width(), capacityHeight = FBitmap->Height();
    if (src.Left < 0 || src.Top < 0 || src.Right > capacityWidth || src.Bottom > capacityHeight ||
        src.IsEmpty())
        return false;
    TRect to = dest.Normalized();
    if (to.IsEmpty()) return true;
    TRect area = to.Intersected(TRect(0, 0, target.FBitmap->Width(), target.FBitmap->Height()));
    // Outside its painted area a painting buffer holds stale pixels, and its clip (the page,
    // a parent's clip) must hold for copied pixels as for drawn ones.
    if (target.FTarget)
        area = area.Intersected(target.FTargetRect).Intersected(target.FBitmap->Canvas().ClipBox());
    if (area.IsEmpty()) return true;

    int64_t srcWidth = src.Width(), srcHeight = src.Height();
    int64_t toWidth = to.Width(), toHeight = to.Height();
    std::vector<int32_t> columns(static_cast<size_t>(area.Width()));
    for (int32_t x = area.Left; x < area.Right; ++x) {
        int64_t column = src.Left + (int64_t(x) - to.Left) * srcWidth / toWidth;
        columns[size_t(x - area.Left)] = int32_t(std::clamp<int64_t>(column, 0, capacityWidth - 1));
    }
    const TBitmap& source = *FBitmap;
    for (int32_t y = area.Top; y < area.Bottom; ++y) {
        int64_t row = src.Top + (int64_t(y) - to.Top) * srcHeight / toHeight;
        const uint32_t* s =
            source.ScanLine(int32_t(std::clamp<int64_t>(row, 0, capacityHeight - 1)));
        uint32_t* d = target.FBitmap->ScanLine(y) + area.Left;
        for (size_t i = 0; i < columns.size(); ++i)
            d[i] = s[columns[i]];
    }
    return true;
}
