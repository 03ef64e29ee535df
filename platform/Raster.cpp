#include "platform/Raster.h"

#include <cstring>
#include <initializer_list>
#include <numbers>
#include <utility>

#include "platform/Bitmap.h"

namespace Raster {

bool Repeatable(TPenMode mode) {
    switch (mode) {
    case pmBlack:
    case pmWhite:
    case pmNop:
    case pmCopy:
    case pmNotCopy:
    case pmMergeNotPen:
    case pmMaskNotPen:
    case pmMerge:
    case pmMask: return true;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Brushes

TPaint::TPaint(const TBrush& brush, TBkMode bkMode, TColor bkColor, TPoint origin)
    : FOrigin(origin)
    , FInk(ColorToPixel(brush.Color))
    , FBack(ColorToPixel(bkColor))
    , FOpaque(bkMode == bkOpaque) {
    if (brush.Bitmap && !brush.Bitmap->Empty()) {
        FPattern = brush.Bitmap->Bits();
        FPatternW = brush.Bitmap->Width();
        FPatternH = brush.Bitmap->Height();
    } else if (brush.Style != bsSolid) {
        FHatched = true;
        for (int row = 0; row < 8; ++row)
            FRows[row] = HatchPatternRow(brush.Style, row);
    }
}

namespace {

// Four pixels a store: the compiler keeps a plain fill loop to one pixel a store.
void FillPixels(uint32_t* out, size_t n, uint32_t value) {
    const uint32_t block[4] = {value, value, value, value};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        std::memcpy(out + i, block, sizeof block);
    for (; i < n; ++i)
        out[i] = value;
}

} // namespace

void FillRegion(const TRasterSurface& surface, const TRegion& area, const TPaint& paint,
                TPenMode mode) {
    // Kept in locals: the pixels are written through a uint32_t pointer, which could alias the
    // surface's fields and make the compiler reload them for every pixel.
    uint32_t* bits = surface.Bits;
    if (!bits) return;
    int w = surface.Width, h = surface.Height;
    uint32_t top = surface.Top;
    bool plain = paint.IsSolid() && mode == pmCopy;
    uint32_t solid = paint.Ink() | top;
    for (const auto& band : area.Bands()) {
        int32_t y0 = std::max(band.Top, 0), y1 = std::min(band.Bottom, h);
        auto spans = area.Spans(band);
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* row = bits + size_t(y) * w;
            for (size_t s = 0; s + 1 < spans.size(); s += 2) {
                int32_t x0 = std::max(spans[s], 0), x1 = std::min(spans[s + 1], w);
                if (plain) {
                    if (x1 > x0) FillPixels(row + x0, size_t(x1 - x0), solid);
                    continue;
                }
                for (int32_t x = x0; x < x1; ++x) {
                    uint32_t colour;
                    if (paint.At(x, y, colour))
                        row[x] = (Rop(mode, colour, row[x]) & 0xFFFFFF) | top;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// One-pixel lines

std::vector<double> DashPattern(const TPen& pen) {
    if (!pen.Geometric) {
        switch (pen.Style) {
        case psDash: return {18, 6};
        case psDot: return {3, 3};
        case psDashDot: return {9, 6, 3, 6};
        case psDashDotDot: return {9, 3, 3, 3, 3, 3};
        default: return {};
        }
    }
    switch (pen.Style) {
    case psDash: return {4, 2};
    case psDot: return {1, 2};
    case psDashDot: return {4, 2, 1, 2};
    case psDashDotDot: return {4, 2, 1, 2, 1, 2};
    default: return {};
    }
}

// Rows are bucketed, so only the runs of one row are ever sorted.
TRegion TRunList::Region() const {
    if (FRuns.empty()) return {};
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (const auto& r : FRuns) {
        top = std::min(top, r.Y);
        bottom = std::max(bottom, r.Y);
    }
    std::vector<uint32_t> first(size_t(bottom - top) + 2, 0);
    for (const auto& r : FRuns)
        ++first[size_t(r.Y - top) + 1];
    for (size_t i = 1; i < first.size(); ++i)
        first[i] += first[i - 1];
    std::vector<uint32_t> order(FRuns.size());
    std::vector<uint32_t> next(first.begin(), first.end() - 1);
    for (uint32_t i = 0; i < FRuns.size(); ++i)
        order[next[size_t(FRuns[i].Y - top)]++] = i;
    TRegionBuilder builder;
    std::vector<std::pair<int32_t, int32_t>> row;
    std::vector<int32_t> spans;
    for (int32_t y = top; y <= bottom; ++y) {
        size_t k = size_t(y - top);
        if (first[k] == first[k + 1]) continue;
        row.clear();
        for (uint32_t i = first[k]; i < first[k + 1]; ++i)
            row.push_back({FRuns[order[i]].X0, FRuns[order[i]].X1});
        std::sort(row.begin(), row.end());
        spans.clear();
        for (const auto& [x0, x1] : row) {
            spans.push_back(x0);
            spans.push_back(x1);
        }
        builder.AddRow(y, spans);
    }
    return builder.Finish();
}

void CosmeticRuns(const TPolyFigures& figures, const std::vector<double>& pattern, const TRect& box,
                  TRunList& ink, TRunList& gaps) {
    CosmeticPixels(figures, pattern, box,
                   [&](int32_t x, int32_t y, bool dash) { (dash ? ink : gaps).Add(x, y); });
}

void StrokeCosmetic(const TRasterSurface& surface, const TPolyFigures& figures, const TPen& pen,
                    const TRasterClip& clip, TBkMode bkMode, TColor bkColor) {
    std::vector<double> pattern = DashPattern(pen);
    if (clip.IsBox() && pattern.empty() && Repeatable(pen.Mode)) {
        // A clip no finer than the clip box, and a mode under which setting a pixel twice (the
        // corners of a closed outline) changes nothing: the pixels are written as they are
        // stepped.
        uint32_t* bits = surface.Bits;
        int w = surface.Width;
        uint32_t colour = ColorToPixel(pen.Color), top = surface.Top;
        TPenMode mode = pen.Mode;
        if (mode == pmCopy) {
            uint32_t ink = colour | top;
            CosmeticPixels(figures, pattern, clip.Box,
                           [&](int32_t x, int32_t y, bool) { bits[size_t(y) * w + x] = ink; });
            return;
        }
        CosmeticPixels(figures, pattern, clip.Box, [&](int32_t x, int32_t y, bool) {
            uint32_t& p = bits[size_t(y) * w + x];
            p = (Rop(mode, colour, p) & 0xFFFFFF) | top;
        });
        return;
    }
    TRunList ink, gaps;
    CosmeticRuns(figures, pattern, clip.Box, ink, gaps);
    TRegion inkArea = clip.Within(ink.Region());
    if (bkMode == bkOpaque && !gaps.Empty()) {
        TRegion gapArea = TRegion::Combine(clip.Within(gaps.Region()), inkArea, roDiff);
        FillRegion(surface, gapArea, TPaint::Solid(bkColor), pen.Mode);
    }
    FillRegion(surface, inkArea, TPaint::Solid(pen.Color), pen.Mode);
}

TRegion CosmeticStrokeArea(const TPolyFigures& figures, const TPen& pen, const TRasterClip& clip,
                           TBkMode bkMode) {
    TRunList ink, gaps;
    CosmeticRuns(figures, DashPattern(pen), clip.Box, ink, gaps);
    if (bkMode == bkOpaque) ink.Append(gaps);
    return clip.Within(ink.Region());
}

// ---------------------------------------------------------------------------------------------
// Solid wide pens

namespace {

int32_t CeilClamped(double v, int32_t lo, int32_t hi) {
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return int32_t(std::ceil(v));
}

// The first pixel whose centre is at or right of x, where a crossing a hair off a whole pixel
// counts as on it (as TRegion's scan converter takes it): such crossings come from arithmetic
// on whole-pixel points. Clamped to lo..hi.
int32_t CeilSnapped(double x, int32_t lo, int32_t hi) {
    if (!(x > lo)) return lo;
    if (!(x < hi)) return hi;
    double c = std::ceil(x);
    return int32_t(c - x > 1 - 1e-7 ? c - 1 : c);
}

// Collects the pixels of convex pieces (the pen's band along each segment, its ends and its
// joins) as runs, each piece by the rule of TRegion: a row counts when the piece reaches below
// its centre line, and the piece's crossings of that line bound the run. Since every piece
// keeps to that rule, their union is what the scan converter gives for the whole outline.
class TPieceRaster {
public:
    TPieceRaster(const TRect& box, std::vector<TRun>& runs)
        : FBox(box)
        , FRuns(runs) {}

    void Convex(std::initializer_list<TPointF> points) {
        const TPointF* p = points.begin();
        size_t n = points.size();
        double top = p[0].Y, bottom = p[0].Y, left = p[0].X, right = p[0].X;
        for (size_t i = 1; i < n; ++i) {
            top = std::min(top, p[i].Y);
            bottom = std::max(bottom, p[i].Y);
            left = std::min(left, p[i].X);
            right = std::max(right, p[i].X);
        }
        if (!Reaches(top, bottom, left, right)) return;
        int32_t y0 = CeilClamped(top, FBox.Top, FBox.Bottom);
        int32_t y1 = CeilClamped(bottom, FBox.Top, FBox.Bottom);
        if (y0 >= y1) return;
        // Each edge from its upper end, with the slope the scan converter would take.
        struct TSide {
            double Top, Bottom, X, EndX, Slope;
        };
        TSide sides[8];
        for (size_t i = 0; i < n; ++i) {
            TPointF a = p[i], b = p[i + 1 < n ? i + 1 : 0];
            if (a.Y > b.Y) std::swap(a, b);
            sides[i] = {a.Y, b.Y, a.X, b.X, a.Y == b.Y ? 0 : (b.X - a.X) / (b.Y - a.Y)};
        }
        for (int32_t y = y0; y < y1; ++y) {
            double lo = INFINITY, hi = -INFINITY;
            for (size_t i = 0; i < n; ++i) {
                const TSide& e = sides[i];
                if (y < e.Top || y > e.Bottom) continue;
                double x = e.X + (y - e.Top) * e.Slope;
                lo = std::min(lo, x);
                hi = std::max(hi, x);
                // A level edge lying on the row counts with both its ends.
                if (e.Top == e.Bottom) {
                    lo = std::min(lo, e.EndX);
                    hi = std::max(hi, e.EndX);
                }
            }
            Add(y, lo, hi);
        }
    }

    // A disc a hair smaller than r, as the canvas's ellipses are: a centre exactly on a round
    // end would otherwise be in on its left and out on its right, and dots come out lopsided.
    void Disc(TPointF c, double r) {
        r = std::max(0.0, r - 1e-6);
        if (!Reaches(c.Y - r, c.Y + r, c.X - r, c.X + r)) return;
        int32_t y0 = CeilClamped(c.Y - r, FBox.Top, FBox.Bottom);
        int32_t y1 = CeilClamped(c.Y + r, FBox.Top, FBox.Bottom);
        for (int32_t y = y0; y < y1; ++y) {
            double dy = y - c.Y, h = std::sqrt(std::max(0.0, r * r - dy * dy));
            Add(y, c.X - h, c.X + h);
        }
    }

private:
    bool Reaches(double top, double bottom, double left, double right) const {
        return bottom > FBox.Top && top < FBox.Bottom && right >= FBox.Left && left < FBox.Right;
    }
    void Add(int32_t y, double lo, double hi) {
        if (!(lo <= hi)) return;
        int32_t x0 = CeilSnapped(lo, FBox.Left, FBox.Right);
        int32_t x1 = CeilSnapped(hi, FBox.Left, FBox.Right);
        if (x0 < x1) FRuns.push_back({y, x0, x1});
    }

    TRect FBox;
    std::vector<TRun>& FRuns;
};

struct TUnit {
    double X, Y;
};

} // namespace

TRegion SolidPenArea(const TPolyFigures& figures, const TPen& pen, double miterLimit,
                     const TRect& box) {
    if (box.IsEmpty() || pen.Width < 1) return {};
    for (const auto& f : figures)
        for (const auto& p : f.Points)
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return {};
    const double r = pen.Width / 2.0;
    // Kept between calls: a plan strokes its walls by the thousand.
    thread_local std::vector<TRun> runs;
    thread_local std::vector<TPointF> points;
    runs.clear();
    TPieceRaster raster(box, runs);
    for (const auto& f : figures) {
        // Repeated points make no segment and turn no corner.
        points.clear();
        for (const TPointF& p : f.Points)
            if (points.empty() || p != points.back()) points.push_back(p);
        // A line that ends where it started is closed there: it turns a corner, not two ends.
        bool closed = f.Closed;
        if (points.size() > 2 && points.front() == points.back()) {
            points.pop_back();
            closed = true;
        }
        size_t n = points.size();
        // A line that goes nowhere leaves no mark; a closed figure of two points runs there
        // and back, turning at both.
        if (n < 2) continue;
        size_t segments = closed ? n : n - 1;
        auto unit = [&](size_t s) {
            TPointF a = points[s], b = points[(s + 1) % n];
            double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
            return TUnit{dx / len, dy / len};
        };
        for (size_t s = 0; s < segments; ++s) {
            TPointF a = points[s], b = points[(s + 1) % n];
            TUnit d = unit(s);
            double nx = -d.Y * r, ny = d.X * r; // the normal, r long
            // Square ends stretch the band by r at the figure's open ends.
            double back = !closed && s == 0 && pen.EndCap == pecSquare ? r : 0;
            double ahead = !closed && s + 1 == segments && pen.EndCap == pecSquare ? r : 0;
            TPointF a0(a.X - d.X * back, a.Y - d.Y * back),
                b0(b.X + d.X * ahead, b.Y + d.Y * ahead);
            raster.Convex({{a0.X + nx, a0.Y + ny},
                           {b0.X + nx, b0.Y + ny},
                           {b0.X - nx, b0.Y - ny},
                           {a0.X - nx, a0.Y - ny}});
        }
        if (pen.EndCap == pecRound && !closed) {
            raster.Disc(points.front(), r);
            raster.Disc(points.back(), r);
        }
        // Joins at every corner the line turns: the inner side is covered by the bands.
        size_t first = closed ? 0 : 1, last = closed ? n : n - 1;
        for (size_t v = first; v < last; ++v) {
            TPointF c = points[v];
            if (pen.Join == pjRound) {
                raster.Disc(c, r);
                continue;
            }
            TUnit d1 = unit((v + n - 1) % n), d2 = unit(v);
            double cross = d1.X * d2.Y - d1.Y * d2.X, dot = d1.X * d2.X + d1.Y * d2.Y;
            if (cross == 0 && dot > 0) continue; // straight on
            // The outer side is to the right of a left turn (y down) and the other way round.
            double side = cross > 0 ? -r : r;
            TPointF p1(c.X - d1.Y * side, c.Y + d1.X * side);
            TPointF p2(c.X - d2.Y * side, c.Y + d2.X * side);
            if (pen.Join == pjMiter) {
                // A miter whose tip lies further than the limit from the band's corner is cut
                // off that far along both outer edges; a line that turns right back is capped
                // by a box as long.
                double reach = pen.Width * miterLimit;
                if (cross != 0) {
                    double t = ((p2.X - p1.X) * d2.Y - (p2.Y - p1.Y) * d2.X) / cross;
                    if (std::abs(t) <= reach) {
                        raster.Convex({c, p1, {p1.X + d1.X * t, p1.Y + d1.Y * t}, p2});
                        continue;
                    }
                }
                raster.Convex({c,
                               p1,
                               {p1.X + d1.X * reach, p1.Y + d1.Y * reach},
                               {p2.X - d2.X * reach, p2.Y - d2.Y * reach},
                               p2});
                continue;
            }
            raster.Convex({c, p1, p2});
        }
    }
    if (runs.empty()) return {};
    // The runs come piece by piece; a stroke spans few rows, so they are bucketed by row and
    // only the few runs of one row are sorted.
    int32_t top = runs[0].Y, bottom = runs[0].Y;
    for (const TRun& run : runs) {
        top = std::min(top, run.Y);
        bottom = std::max(bottom, run.Y);
    }
    thread_local std::vector<uint32_t> first;
    thread_local std::vector<TRun> sorted;
    first.assign(size_t(bottom - top) + 2, 0);
    for (const TRun& run : runs)
        ++first[size_t(run.Y - top) + 1];
    for (size_t i = 1; i < first.size(); ++i)
        first[i] += first[i - 1];
    sorted.resize(runs.size());
    for (const TRun& run : runs)
        sorted[first[size_t(run.Y - top)]++] = run;
    TRegionBuilder builder;
    thread_local std::vector<int32_t> spans;
    size_t begin = 0;
    for (int32_t y = top; y <= bottom; ++y) {
        size_t end = first[size_t(y - top)];
        if (begin == end) continue;
        std::sort(sorted.begin() + ptrdiff_t(begin), sorted.begin() + ptrdiff_t(end),
                  [](const TRun& p, const TRun& q) { return p.X0 < q.X0; });
        spans.clear();
        for (size_t i = begin; i < end; ++i) {
            spans.push_back(sorted[i].X0);
            spans.push_back(sorted[i].X1);
        }
        builder.AddRow(y, spans);
        begin = end;
    }
    return builder.Finish();
}

// ---------------------------------------------------------------------------------------------
// Figures cut to a box

std::vector<TPiece> ClipFigures(const TPolyFigures& figures, double l, double t, double r,
                                double b) {
    std::vector<TPiece> pieces;
    auto inside = [&](const TPointF& p) { return p.X >= l && p.X <= r && p.Y >= t && p.Y <= b; };
    for (const auto& f : figures) {
        if (std::all_of(f.Points.begin(), f.Points.end(), inside)) {
            pieces.push_back({f, 0});
            continue;
        }
        size_t n = f.Points.size();
        size_t segments = f.Closed ? n : (n > 0 ? n - 1 : 0);
        double length = 0;
        bool extending = false;
        for (size_t s = 0; s < segments; ++s) {
            TPointF p = f.Points[s], q = f.Points[(s + 1) % n];
            double dx = q.X - p.X, dy = q.Y - p.Y;
            double segment = std::hypot(dx, dy);
            if (!std::isfinite(segment)) return {};
            // The parameter range of the segment inside the box (Liang-Barsky).
            double t0 = 0, t1 = 1;
            bool visible = true;
            const double dir[4] = {-dx, dx, -dy, dy};
            const double room[4] = {p.X - l, r - p.X, p.Y - t, b - p.Y};
            for (int k = 0; k < 4 && visible; ++k) {
                if (dir[k] == 0) {
                    visible = room[k] >= 0;
                    continue;
                }
                double v = room[k] / dir[k];
                if (dir[k] < 0)
                    t0 = std::max(t0, v);
                else
                    t1 = std::min(t1, v);
                visible = t0 <= t1;
            }
            if (visible) {
                if (!extending || t0 > 0)
                    pieces.push_back(
                        {{{TPointF(p.X + t0 * dx, p.Y + t0 * dy)}, false}, length + t0 * segment});
                pieces.back().Figure.Points.push_back({p.X + t1 * dx, p.Y + t1 * dy});
                extending = t1 >= 1;
            } else {
                extending = false;
            }
            length += segment;
        }
    }
    return pieces;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps and layers

void StretchPixels(const TRasterSurface& surface, const TRegion& area, const TRect& dest,
                   bool flipX, bool flipY, const uint32_t* src, int32_t srcWidth, int32_t srcHeight,
                   const TRect& source, std::optional<uint32_t> keyPixel) {
    if (area.IsEmpty()) return;
    int sw = srcWidth, sh = srcHeight;
    // The source column of every visible destination column: the nearest pixel, sampled at its
    // centre.
    TRect visible = area.Bounds();
    std::vector<int32_t> columns(size_t(visible.Width()));
    for (int32_t x = visible.Left; x < visible.Right; ++x) {
        int64_t i = int64_t(x) - dest.Left;
        int32_t k = int32_t(((2 * i + 1) * source.Width()) / (2 * int64_t(dest.Width())));
        columns[size_t(x - visible.Left)] = flipX ? source.Right - 1 - k : source.Left + k;
    }
    uint32_t* bits = surface.Bits;
    int w = surface.Width;
    uint32_t top = surface.Top;
    bool everyColumn =
        std::all_of(columns.begin(), columns.end(), [&](int32_t sx) { return sx >= 0 && sx < sw; });
    // An enlarged picture maps several rows in a row to one source row; such a row is a copy of
    // the one above it, unless the picture is drawn onto itself and that row was its source.
    auto address = [](const uint32_t* p) { return reinterpret_cast<uintptr_t>(p); };
    bool apart = address(src + size_t(sw) * size_t(sh)) <= address(bits) ||
                 address(bits + size_t(w) * size_t(surface.Height)) <= address(src);
    bool repeatRows = everyColumn && !keyPixel && apart;
    for (const auto& band : area.Bands()) {
        auto spans = area.Spans(band);
        int32_t lastSy = -1;
        for (int32_t y = band.Top; y < band.Bottom; ++y) {
            int64_t i = int64_t(y) - dest.Top;
            int32_t k = int32_t(((2 * i + 1) * source.Height()) / (2 * int64_t(dest.Height())));
            int32_t sy = flipY ? source.Bottom - 1 - k : source.Top + k;
            if (sy < 0 || sy >= sh) {
                lastSy = -1;
                continue;
            }
            const uint32_t* srcRow = src + size_t(sy) * sw;
            uint32_t* row = bits + size_t(y) * w;
            if (repeatRows && sy == lastSy) {
                for (size_t s = 0; s + 1 < spans.size(); s += 2)
                    std::memcpy(row + spans[s], row - w + spans[s],
                                size_t(spans[s + 1] - spans[s]) * sizeof(uint32_t));
                continue;
            }
            lastSy = sy;
            if (everyColumn && !keyPixel) {
                for (size_t s = 0; s + 1 < spans.size(); s += 2) {
                    const int32_t* column = columns.data() + (spans[s] - visible.Left);
                    uint32_t* out = row + spans[s];
                    int32_t n = spans[s + 1] - spans[s];
                    for (int32_t x = 0; x < n; ++x)
                        out[x] = (srcRow[column[x]] & 0xFFFFFF) | top;
                }
                continue;
            }
            for (size_t s = 0; s + 1 < spans.size(); s += 2)
                for (int32_t x = spans[s]; x < spans[s + 1]; ++x) {
                    int32_t sx = columns[size_t(x - visible.Left)];
                    if (sx < 0 || sx >= sw) continue;
                    uint32_t p = srcRow[sx] & 0xFFFFFF;
                    if (keyPixel && p == *keyPixel) continue;
                    row[x] = p | top;
                }
        }
    }
}

void CombineLayer(const TRasterSurface& surface, const TRegion& area, const TRect& box,
                  const uint32_t* layer, size_t stride, TPenMode mode) {
    uint32_t* bits = surface.Bits;
    int w = surface.Width;
    uint32_t top = surface.Top;
    for (const auto& band : area.Bands()) {
        auto spans = area.Spans(band);
        for (int32_t y = band.Top; y < band.Bottom; ++y) {
            const uint32_t* src = layer + size_t(y - box.Top) * stride;
            uint32_t* row = bits + size_t(y) * w;
            for (size_t s = 0; s + 1 < spans.size(); s += 2)
                for (int32_t x = spans[s]; x < spans[s + 1]; ++x) {
                    uint32_t v = src[x - box.Left];
                    if ((v >> 24) == 0xFF)
                        row[x] = (Rop(mode, v & 0xFFFFFF, row[x]) & 0xFFFFFF) | top;
                }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Text

TRect TurnedBox(TPoint origin, double degrees, double left, double top, double right,
                double bottom) {
    double a = degrees * std::numbers::pi / 180;
    double ux = std::cos(a), uy = -std::sin(a);
    TRect box;
    bool first = true;
    for (double along : {left, right})
        for (double down : {top, bottom}) {
            double x = origin.X + along * ux - down * uy;
            double y = origin.Y + along * uy + down * ux;
            TRect p(int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x)) + 1,
                    int32_t(std::ceil(y)) + 1);
            box = first ? p : box.United(p);
            first = false;
        }
    return box;
}

} // namespace Raster
