#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Region.h"

// The pixel rules of the raster canvas, on plain 32-bit surfaces: the sixteen raster modes,
// brushes, hatches and patterns as pixel sources, the one-pixel line stepper of cosmetic pens
// with its style patterns, runs of stepped pixels, figures cut to a box before a stroker walks
// them, solid wide pens, and the span loops that write fills, stretched bitmaps and drawn
// layers. Everything that decides which pixel gets which value is here and needs no toolkit;
// the Qt canvas (QtCanvas.h) adds only the outline of dashed wide pens and the glyphs.

// The pixels of a surface, 0x00RRGGBB, rows of Width pixels. Every pixel written gets Top as
// its top byte: 0 on a pf32bit bitmap (whose top byte its readers own), 0xFF000000 on a device
// surface. Bits may be null for a surface without pixels; nothing is written then.
struct TRasterSurface {
    uint32_t* Bits = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    uint32_t Top = 0;

    uint32_t* Row(int32_t y) const { return Bits + size_t(y) * size_t(Width); }
};

// Where drawing may reach. Box is the clip's bounds within the surface; Region is the clip
// itself, or nullptr when there is none (then all of Box).
struct TRasterClip {
    TRect Box;
    const TRegion* Region = nullptr;

    // Whether the clip is all of Box (no clip, or one rectangle).
    bool IsBox() const {
        return !Region || (Region->Bands().size() == 1 && Region->Bands()[0].Count == 2);
    }
    // An area that is within the surface already, cut to the clip.
    TRegion Within(TRegion area) const {
        if (Region) return TRegion::Combine(area, *Region, roAnd);
        return area;
    }
};

namespace Raster {

// Combines pen or brush pixel p with surface pixel s by mode. Only the low 24 bits of the
// result count; the caller puts the surface's top byte on.
inline uint32_t Rop(TPenMode mode, uint32_t p, uint32_t s) {
    switch (mode) {
    case pmBlack: return 0;
    case pmWhite: return 0xFFFFFF;
    case pmNop: return s;
    case pmNot: return ~s;
    case pmCopy: return p;
    case pmNotCopy: return ~p;
    case pmMergePenNot: return p | ~s;
    case pmMaskPenNot: return p & ~s;
    case pmMergeNotPen: return ~p | s;
    case pmMaskNotPen: return ~p & s;
    case pmMerge: return p | s;
    case pmNotMerge: return ~(p | s);
    case pmMask: return p & s;
    case pmNotMask: return ~(p & s);
    case pmXor: return p ^ s;
    case pmNotXor: return ~(p ^ s);
    }
    return s;
}

// Modes for which painting a pixel twice gives what painting it once does: a shape's interior
// and outline may then overlap, and a closed outline may set its corner pixels twice.
bool Repeatable(TPenMode mode);

// v mod m in 0..m-1 for negative v too: patterns tile in both directions from their origin.
inline int Mod(int v, int m) {
    int r = v % m;
    return r < 0 ? r + m : r;
}

// Where a brush puts colour, pixel by pixel: solid, an 8 x 8 hatch, or a tiled pattern bitmap,
// anchored at origin. The pattern bitmap must outlive the paint.
class TPaint {
public:
    TPaint(const TBrush& brush, TBkMode bkMode, TColor bkColor, TPoint origin);
    static TPaint Solid(TColor color) {
        return TPaint(TBrush{color, bsSolid, nullptr}, bkTransparent, clNone, {});
    }

    bool IsSolid() const { return !FPattern && !FHatched; }
    uint32_t Ink() const { return FInk; }

    // The brush's colour at (x, y); false where the brush leaves the surface alone (the gaps
    // of a hatch over a transparent background).
    bool At(int x, int y, uint32_t& colour) const {
        if (FPattern) {
            colour = FPattern[size_t(Mod(y - FOrigin.Y, FPatternH)) * FPatternW +
                              Mod(x - FOrigin.X, FPatternW)] &
                     0xFFFFFF;
            return true;
        }
        if (!FHatched) {
            colour = FInk;
            return true;
        }
        bool ink = FRows[Mod(y - FOrigin.Y, 8)] & (0x80 >> Mod(x - FOrigin.X, 8));
        if (ink) {
            colour = FInk;
            return true;
        }
        colour = FBack;
        return FOpaque;
    }

private:
    TPoint FOrigin;
    uint32_t FInk, FBack;
    bool FOpaque;
    bool FHatched = false;
    uint8_t FRows[8] = {};
    const uint32_t* FPattern = nullptr;
    int FPatternW = 0, FPatternH = 0;
};

// Writes paint over the pixels of area that lie on the surface, combined by mode.
void FillRegion(const TRasterSurface& surface, const TRegion& area, const TPaint& paint,
                TPenMode mode);

// The on/off lengths of a pen's style: pixels for a cosmetic pen, units of the width for a
// geometric one; empty for a solid line.
std::vector<double> DashPattern(const TPen& pen);

// A run of pixels [X0, X1) in row Y.
struct TRun {
    int32_t Y, X0, X1;
};

// Collects pixels into runs; a pixel that continues the last run along its row extends it.
class TRunList {
public:
    void Add(int32_t x, int32_t y) {
        if (!FRuns.empty()) {
            TRun& r = FRuns.back();
            if (r.Y == y && x == r.X1) {
                ++r.X1;
                return;
            }
            if (r.Y == y && x == r.X0 - 1) {
                --r.X0;
                return;
            }
        }
        FRuns.push_back({y, x, x + 1});
    }
    void Append(const TRunList& other) {
        FRuns.insert(FRuns.end(), other.FRuns.begin(), other.FRuns.end());
    }
    bool Empty() const { return FRuns.empty(); }
    const std::vector<TRun>& Runs() const { return FRuns; }

    // The runs as a region, overlaps merged.
    TRegion Region() const;

private:
    std::vector<TRun> FRuns;
};

// The style pattern of a one-pixel line, stepped pixel by pixel. Lengths shorter than a pixel
// count as one.
class TDashState {
public:
    explicit TDashState(const std::vector<double>& pattern) {
        for (double v : pattern)
            FLengths.push_back(std::max(1, int(v)));
        for (int v : FLengths)
            FPeriod += v;
        Reset();
    }
    void Reset() {
        FIndex = 0;
        FLeft = FLengths.empty() ? 0 : FLengths[0];
    }
    bool Ink() const { return FLengths.empty() || FIndex % 2 == 0; }
    void Step(int64_t count = 1) {
        if (FLengths.empty()) return;
        count %= FPeriod;
        while (count > 0) {
            int64_t take = std::min<int64_t>(count, FLeft);
            FLeft -= int(take);
            count -= take;
            if (FLeft == 0) {
                FIndex = (FIndex + 1) % FLengths.size();
                FLeft = FLengths[FIndex];
            }
        }
    }

private:
    std::vector<int> FLengths;
    int64_t FPeriod = 0;
    size_t FIndex = 0;
    int FLeft = 0;
};

// The pixels of one-pixel lines along the figures, as the original surface sets them: points
// rounded to the nearest pixel, one pixel per step along the line's longer axis, the last point
// of an open figure left out, the style pattern running on from segment to segment and starting
// afresh with each figure. Only the steps whose pixel can fall inside box are walked, so a line
// of any length costs what its visible part costs. A point that is not finite ends the walk.
// sink(x, y, ink) receives every pixel inside box; ink is false in the style's gaps.
// The nearest integer to v, halves away from zero (as std::lround), clamped to +-limit, without
// a library call: v minus its truncation is exact.
inline long RoundClamped(double v, long limit) {
    if (std::abs(v) < double(limit)) {
        long i = long(v);
        double f = v - double(i);
        if (f >= 0.5)
            ++i;
        else if (f <= -0.5)
            --i;
        return std::clamp(i, -limit, limit);
    }
    // lround has no answer beyond the range of long (glibc gives LONG_MIN, which would put a
    // point far to the right on the far left); every such point is past the limit anyway.
    return v > 0 ? limit : -limit;
}

template <typename Sink>
void CosmeticPixels(const TPolyFigures& figures, const std::vector<double>& pattern,
                    const TRect& box, Sink sink) {
    constexpr long kLimit = 1L << 30;
    // Kept between calls: outlines come by the thousand. No sink draws another outline.
    thread_local std::vector<TPoint> points;
    TDashState dash(pattern);
    for (const auto& f : figures) {
        points.clear();
        for (const auto& p : f.Points) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
            TPoint q(int32_t(RoundClamped(p.X, kLimit)), int32_t(RoundClamped(p.Y, kLimit)));
            if (points.empty() || q != points.back()) points.push_back(q);
        }
        if (f.Closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
        if (points.size() < 2) continue;
        dash.Reset();
        size_t segments = f.Closed ? points.size() : points.size() - 1;
        for (size_t s = 0; s < segments; ++s) {
            TPoint a = points[s], b = points[s + 1 < points.size() ? s + 1 : 0];
            int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
            int64_t steps = std::max(std::abs(dx), std::abs(dy));
            // Step i moves the longer axis to start + i * sign: keep the steps inside the box.
            bool alongX = std::abs(dx) >= std::abs(dy);
            int64_t start = alongX ? a.X : a.Y, sign = (alongX ? dx : dy) < 0 ? -1 : 1;
            int64_t lo = alongX ? box.Left : box.Top, hi = (alongX ? box.Right : box.Bottom) - 1;
            int64_t first = std::max<int64_t>(sign > 0 ? lo - start : start - hi, 0);
            int64_t last = std::min<int64_t>(sign > 0 ? hi - start : start - lo, steps - 1);
            if (first > last) {
                dash.Step(steps);
                continue;
            }
            dash.Step(first);
            // The shorter axis is minor(i) = start + floor((2 i d + steps) / (2 steps)), kept
            // as a quotient and remainder so that a step costs no division.
            int64_t d = alongX ? dy : dx, den = 2 * steps;
            int64_t q = 0, rem = steps;
            if (first > 0) {
                int64_t num = 2 * first * d + steps;
                q = num >= 0 ? num / den : -((-num + den - 1) / den);
                rem = num - q * den;
            }
            int64_t minor0 = alongX ? a.Y : a.X;
            // Every pixel of a segment lies in the box around its ends: most outlines are
            // wholly on the surface, and their pixels need no test.
            bool inside = box.Contains(a) && box.Contains(b);
            for (int64_t i = first; i <= last; ++i) {
                int32_t major = int32_t(start + i * sign), minor = int32_t(minor0 + q);
                int32_t x = alongX ? major : minor, y = alongX ? minor : major;
                if (inside || box.Contains(x, y)) sink(x, y, dash.Ink());
                dash.Step();
                rem += 2 * d;
                if (rem >= den) {
                    rem -= den;
                    ++q;
                } else if (rem < 0) {
                    rem += den;
                    --q;
                }
            }
            dash.Step(steps - 1 - last);
        }
    }
}

// The stepped pixels of CosmeticPixels, sorted into the dashes and the gaps of the style.
void CosmeticRuns(const TPolyFigures& figures, const std::vector<double>& pattern, const TRect& box,
                  TRunList& ink, TRunList& gaps);

// Strokes the figures with a one-pixel pen within the clip. The gaps of a styled line get
// bkColor when bkMode is opaque; where a line crosses itself a dash wins over a gap.
void StrokeCosmetic(const TRasterSurface& surface, const TPolyFigures& figures, const TPen& pen,
                    const TRasterClip& clip, TBkMode bkMode, TColor bkColor);

// The pixels StrokeCosmetic paints, within the clip.
TRegion CosmeticStrokeArea(const TPolyFigures& figures, const TPen& pen, const TRasterClip& clip,
                           TBkMode bkMode);

// The pixels of a solid pen pen.Width pixels wide along the figures, within box, with the pen's
// ends and joins. The band along each segment, each end and each join is a piece of its own,
// and a pixel is painted when its centre is inside a piece, a centre on a piece's edge counting
// by the rule of TRegion; joins, ends and a line crossing itself need no outline at all. Round
// ends and joins hold the centres nearer than half the width. A miter whose tip lies more than
// miterLimit widths beyond the band's outer corner is cut off that far along both outer edges,
// and a line that turns right back gets a box that long. Points that repeat are dropped; an
// open line that ends where it started is joined there instead of getting two ends; a figure
// that goes nowhere leaves no mark, and any point that is not finite gives no pixels at all.
TRegion SolidPenArea(const TPolyFigures& figures, const TPen& pen, double miterLimit,
                     const TRect& box);

// A piece of a figure cut to a box, with the length of outline before it in its figure, so
// that dashes stay in step.
struct TPiece {
    TPolyFigure Figure;
    double Offset = 0;
};

// Figures cut to the box (l, t, r, b), edges inclusive, so that a stroker never walks outline
// far outside the surface: the parts that cross the box become open pieces. Figures inside the
// box are kept whole, closed ones still closed. Any point that is not finite gives no pieces
// at all.
std::vector<TPiece> ClipFigures(const TPolyFigures& figures, double l, double t, double r,
                                double b);

// Copies the source rectangle of a bitmap's pixels (src, srcWidth x srcHeight) over dest, the
// nearest source pixel sampled at the centre of each destination pixel, mirrored by flipX and
// flipY, within area (which must lie on the surface). Source pixels equal to keyPixel are left
// out, as are destination pixels whose source falls outside the bitmap.
void StretchPixels(const TRasterSurface& surface, const TRegion& area, const TRect& dest,
                   bool flipX, bool flipY, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                   const TRect& source, std::optional<uint32_t> keyPixel);

// Combines a drawn layer with the surface: layer holds ARGB pixels for box (stride pixels a
// row); every fully opaque layer pixel inside area (which must lie within box and on the
// surface) is combined by mode, the others are left alone.
void CombineLayer(const TRasterSurface& surface, const TRegion& area, const TRect& box,
                  const uint32_t* layer, size_t stride, TPenMode mode);

// The pixels a box can reach once turned counter-clockwise by degrees around origin: the box
// runs from left to right along the turned x axis and from top to bottom along the turned y
// axis (down, as on the surface), both measured from origin. The result is widened to whole
// pixels with one to spare on the right and bottom.
TRect TurnedBox(TPoint origin, double degrees, double left, double top, double right,
                double bottom);

} // namespace Raster
