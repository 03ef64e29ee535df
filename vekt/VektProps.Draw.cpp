// Drawing with brush and background properties: gradients, bitmap brushes, page backgrounds.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vekt/VektProps.h"

namespace {

// A brush tile is at least this many pixels on each side, so a tiny pattern does not cost one
// copy per pixel of a large area.
constexpr int32_t kMinTileSize = 64;

// Start of the tile grid anchored at origin that covers start.
int32_t FirstTile(int32_t origin, int32_t start, int32_t size) {
    // The difference is taken in 64 bits so that start minus origin cannot overflow when the two
    // lie far apart.
    int64_t d = int64_t(start) - origin;
    // This is floor division, so for start left of or above origin it rounds toward minus infinity
    // and the returned tile begins at or before start. For example, origin 10, start 3 and size 64
    // give d = -7 and k = -((7 + 63) / 64) = -1, so the tile starts at -54 and covers 3.
    int64_t k = d >= 0 ? d / size : -((-d + size - 1) / size);
    return static_cast<int32_t>(origin + k * size);
}

// With a clear pen Rectangle and Ellipse leave out their last column and row; the bands of a
// gradient must cover them.
TRect Filled(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Adding one to right and bottom makes the drawn shape reach the given edges, which
    // PaintGradient and PaintBackground rely on when they draw with a clear pen.
    return TRect(left, top, right + 1, bottom + 1);
}

} // namespace

// Only the hatch method with a real colour leaves a visible brush here. Gradient and bitmap
// methods get a clear brush, because PaintSpecial does their filling.
void TBrushProp::Setup(TCanvas& canvas, int) {
    TBrush brush;
    brush.Color = ColorToRGB(FColor);
    brush.Style = FBrushStyle;
    if (FMethod != bmHatch || FColor == clNone) brush.Style = bsClear;
    canvas.SetBrush(brush);
}

void TBrushProp::PaintSpecial(TCanvas& canvas, const TRect& rect, int32_t originX, int32_t originY,
                              const TRect& clipRect) {
    // A hatch fill is already done by the brush from Setup, so only the gradient and bitmap
    // methods paint here.
    if (FMethod == bmHatch || rect.IsEmpty()) return;
    TRect area = rect.Intersected(clipRect);
    if (area.IsEmpty()) return;
    // The saved state is restored after the paint, so the narrowed clip and the brush and pen set
    // while painting do not stay on the canvas.
    int saved = canvas.SaveState();
    canvas.IntersectClipRect(clipRect);
    // The gradient is laid out over the whole rect, so its bands stay in place however it is
    // clipped. The bitmap gets area so that tiling covers only the visible part.
    if (FMethod == bmGradient)
        PaintGradient(canvas, rect);
    else
        PaintBitmap(canvas, rect, originX, originY, area);
    canvas.RestoreState(saved);
}

void TBrushProp::PaintGradient(TCanvas& canvas, const TRect& rect) {
    TColor begin = ColorToRGB(FGradBeginColor), end = ColorToRGB(FGradEndColor);
    // The corner styles are all the enum values from gsTopLeft onward, and the default branches
    // below handle them.
    bool corner = FGradStyle >= gsTopLeft;
    if (corner) // the corner styles run from the end colour to the begin colour
        std::swap(begin, end);
    int r = GetRValue(begin), g = GetGValue(begin), b = GetBValue(begin);
    int dr = GetRValue(end) - r, dg = GetGValue(end) - g, db = GetBValue(end) - b;
    int64_t w = rect.Width(), h = rect.Height();
    // The band count starts at the largest channel difference, and at least 1, so neighbouring
    // bands differ by at most one step in any channel. For example, black to (255,128,0) gives n =
    // 255.
    int64_t n = std::max({std::abs(dr), std::abs(dg), std::abs(db), 1});
    // The count is capped by the pixels available. Square and elliptic shapes shrink from both
    // sides, so they get half the smaller side.
    switch (FGradStyle) {
    case gsHorizontal: n = std::min(n, w); break;
    case gsVertical: n = std::min(n, h); break;
    case gsSquare:
    case gsElliptic: n = std::min(n, std::min(w, h) / 2); break;
    default: n = std::min(n, std::min(w, h)); break;
    }
    // n is zero when the rect has no extent in the direction used, or when its smaller side is
    // under 2 pixels for the square and elliptic styles.
    if (n <= 0) return;
    TPen pen = canvas.Pen(); // the mode stays as given
    pen.Style = psClear;
    canvas.SetPen(pen);
    int32_t cx = rect.Left + static_cast<int32_t>(w / 2);
    int32_t cy = rect.Top + static_cast<int32_t>(h / 2);
    for (int64_t i = 0; i < n; ++i) {
        TBrush brush;
        brush.Style = bsSolid;
        // Band i gets begin + i*d/(n-1), so the first band is begin and the last is end. The n ==
        // 1 case avoids a division by zero. For example, r = 0, dr = 255 and n = 255 give band 127
        // a red of 127*255/254 = 127.
        brush.Color = n == 1 ? begin
                             : RGB(static_cast<uint8_t>(r + i * dr / (n - 1)),
                                   static_cast<uint8_t>(g + i * dg / (n - 1)),
                                   static_cast<uint8_t>(b + i * db / (n - 1)));
        canvas.SetBrush(brush);
        // Each later shape is smaller and is painted over the earlier ones, so the innermost shape
        // ends with the last colour.
        int64_t k = n - i; // the shapes shrink from the whole rectangle
        switch (FGradStyle) {
        case gsHorizontal:
            // Band i spans i*w/n to (i+1)*w/n, so neighbouring bands share an edge and leave no
            // gap. For example, w = 10 and n = 3 give 0-3, 3-6 and 6-10.
            canvas.Rectangle(Filled(static_cast<int32_t>(rect.Left + i * w / n), rect.Top,
                                    static_cast<int32_t>(rect.Left + (i + 1) * w / n),
                                    rect.Bottom));
            break;
        case gsVertical:
            canvas.Rectangle(Filled(rect.Left, static_cast<int32_t>(rect.Top + i * h / n),
                                    rect.Right, static_cast<int32_t>(rect.Top + (i + 1) * h / n)));
            break;
        case gsSquare: {
            // The half sizes k*w/(2n) start at half the rect, so the first square covers it all.
            int32_t hw = static_cast<int32_t>(k * w / (2 * n));
            int32_t hh = static_cast<int32_t>(k * h / (2 * n));
            canvas.Rectangle(Filled(cx - hw, cy - hh, cx + hw, cy + hh));
            break;
        }
        case gsElliptic: {
            // With k = n the radii are w/1.4 and h/1.4. These are slightly larger than w/2·√2 and
            // h/2·√2, the radii of an ellipse through the rect's corners, so the first ellipse
            // covers the whole rect.
            auto rx = static_cast<int32_t>(std::lround(double(k) * double(w) / double(n) / 1.4));
            auto ry = static_cast<int32_t>(std::lround(double(k) * double(h) / double(n) / 1.4));
            canvas.Ellipse(Filled(cx - rx, cy - ry, cx + rx, cy + ry));
            break;
        }
        default: {
            // Each shape is k/n of the rect and keeps the chosen corner fixed.
            auto sw = static_cast<int32_t>(k * w / n), sh = static_cast<int32_t>(k * h / n);
            bool right = FGradStyle == gsTopRight || FGradStyle == gsBottomRight;
            bool bottom = FGradStyle == gsBottomLeft || FGradStyle == gsBottomRight;
            // For a right or bottom corner, the shape is measured back from the rect's far edge.
            int32_t left = right ? rect.Right - sw : rect.Left;
            int32_t top = bottom ? rect.Bottom - sh : rect.Top;
            canvas.Rectangle(Filled(left, top, left + sw, top + sh));
            break;
        }
        }
    }
}

std::shared_ptr<TBitmap> TBrushProp::MakeTile() const {
    int32_t bw = FBitmap->Width(), bh = FBitmap->Height();
    // Enough copies are taken to reach kMinTileSize. For example, a 10-pixel-wide bitmap gives nx
    // = (64 + 9) / 10 = 7, so the tile is 70 pixels wide. A bitmap 64 or more pixels wide gives nx
    // = 1.
    int32_t nx = (kMinTileSize + bw - 1) / bw, ny = (kMinTileSize + bh - 1) / bh;
    auto tile = std::make_shared<TBitmap>(bw * nx, bh * ny, FBitmap->PixelFormat());
    for (int32_t y = 0; y < tile->Height(); ++y) {
        // Rows repeat every bh lines and pixels repeat every bw columns, so the tile holds whole
        // copies of the bitmap.
        const uint32_t* source = FBitmap->ScanLine(y % bh);
        uint32_t* target = tile->ScanLine(y);
        for (int32_t x = 0; x < tile->Width(); ++x)
            target[x] = source[x % bw];
    }
    return tile;
}

void TBrushProp::PaintBitmap(TCanvas& canvas, const TRect& rect, int32_t originX, int32_t originY,
                             const TRect& area) {
    if (!FBitmap || FBitmap->Empty()) return;
    const TBitmap& bitmap = *FBitmap;
    int32_t bw = bitmap.Width(), bh = bitmap.Height();
    // put always draws the whole source into dest. A masked bitmap leaves pixels of
    // FBitmapMaskColor undrawn.
    auto put = [&](const TBitmap& source, const TRect& dest) {
        TRect whole(0, 0, source.Width(), source.Height());
        if (FBitmapMasked)
            canvas.TransparentBitmap(dest, source, whole, FBitmapMaskColor);
        else
            canvas.StretchBitmap(dest, source, whole);
    };
    switch (FBitmapDisplay) {
    case bdStretch: put(bitmap, rect); return;
    case bdCenter: {
        // The offset goes negative when the bitmap is larger than rect. For example, a rect 100
        // wide and a bitmap 40 wide give x = Left + 30.
        int32_t x = rect.Left + (rect.Width() - bw) / 2, y = rect.Top + (rect.Height() - bh) / 2;
        put(bitmap, TRect(x, y, x + bw, y + bh));
        return;
    }
    case bdTile: break;
    }
    if (!FBitmapMasked) {
        // A pattern brush anchored at the origin tiles in one fill.
        TBrush brush;
        brush.Bitmap = FBitmap;
        canvas.SetBrush(brush);
        canvas.SetBrushOrigin(TPoint(originX, originY));
        canvas.FillRect(area);
        return;
    }
    // With FBitmapCache set, the tile is built once and kept in FTile. Without it, a new tile is
    // built on every paint.
    std::shared_ptr<TBitmap> tile = FBitmapCache && FTile ? FTile : MakeTile();
    if (FBitmapCache) FTile = tile;
    int32_t tw = tile->Width(), th = tile->Height();
    // The tile grid is anchored at the origin, not at area, so repaints of different parts of the
    // same rect line up.
    for (int32_t y = FirstTile(originY, area.Top, th); y < area.Bottom; y += th)
        for (int32_t x = FirstTile(originX, area.Left, tw); x < area.Right; x += tw)
            put(*tile, TRect(x, y, x + tw, y + th));
}

// --- TBackgroundOptionsProp ---

TRect TBackgroundOptionsProp::GetPictureRect(const TPictureProp& picture, const TRect& rect,
                                             int scale) const {
    TSize size = picture.PictureSize();
    // An empty picture, or one with no positive size, gives an empty rect.
    if (picture.Empty() || size.Width <= 0 || size.Height <= 0) return TRect();
    int32_t w = size.Width, h = size.Height;
    bool stretchH = HasOption(bpStretchHoriz), stretchV = HasOption(bpStretchVert);
    if (stretchH) {
        w = rect.Width();
    } else {
        // FWidth is divided by 1000 to get pixels, so 25000 gives 25. Then bpScaledSize applies
        // scale as a percentage, so 25 at 200 gives 50.
        if (HasOption(bpNewWidth)) w = MulDiv(FWidth, 1, 1000);
        if (HasOption(bpScaledSize)) w = MulDiv(w, scale, 100);
    }
    if (stretchV) {
        h = rect.Height();
    } else {
        if (HasOption(bpNewHeight)) h = MulDiv(FHeight, 1, 1000);
        if (HasOption(bpScaledSize)) h = MulDiv(h, scale, 100);
    }
    int32_t x = 0, y = 0;
    // Centring takes precedence over bottom or right alignment. Without either, the picture starts
    // at the rect's left or top.
    if (HasOption(bpCenterHoriz))
        x = (rect.Width() - w) / 2;
    else if (HasOption(bpAlignRight))
        x = rect.Width() - w;
    if (HasOption(bpCenterVert))
        y = (rect.Height() - h) / 2;
    else if (HasOption(bpAlignBottom))
        y = rect.Height() - h;
    // Offsets apply only on an axis that is not stretched, and are stored in the same thousandths
    // as the size.
    if (HasOption(bpOffsetLeft) && !stretchH) x += MulDiv(FLeft, 1, 1000);
    if (HasOption(bpOffsetTop) && !stretchV) y += MulDiv(FTop, 1, 1000);
    // Positions are computed relative to rect and then moved by its top-left corner.
    return TRect(rect.Left + x, rect.Top + y, rect.Left + x + w, rect.Top + y + h);
}

void TBackgroundOptionsProp::PaintBackground(TCanvas& canvas, const TRect& rect, int scale,
                                             TBrushProp* brush, TPictureProp* picture,
                                             bool useMask) {
    int saved = canvas.SaveState();
    // The brush is painted first and the picture drawn over it.
    if (FBrushEnabled && brush && !brush->IsClear()) {
        brush->Setup(canvas, scale);
        TPen pen = canvas.Pen();
        pen.Style = psClear;
        // The copy mode makes the background replace what is below, whatever pen mode the canvas
        // had.
        pen.Mode = pmCopy;
        canvas.SetPen(pen);
        // A hatch brush is already on the canvas from Setup. The other methods paint with their
        // origin at rect's top-left, clipped to rect.
        if (brush->Method() == bmHatch)
            canvas.Rectangle(Filled(rect.Left, rect.Top, rect.Right, rect.Bottom));
        else
            brush->PaintSpecial(canvas, rect, rect.Left, rect.Top, rect);
    }
    if (FPictureEnabled && picture && !picture->Empty())
        picture->Draw(canvas, GetPictureRect(*picture, rect, scale), useMask);
    canvas.RestoreState(saved);
}
