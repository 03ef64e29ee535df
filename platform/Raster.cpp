#include "platform/Raster.h"

#include <cstring>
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
        for (int32_t y = y0; y < y1; ++y) {
            uint32_t* row = bits + size_t(y) * w;
            for (size_t s = 0; s + 1 < band.Spans.size(); s += 2) {
                int32_t x0 = std::max(band.Spans[s], 0), x1 = std::min(band.Spans[s + 1], w);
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
                for (size_t s = 0; s + 1 < band.Spans.size(); s += 2)
                    std::memcpy(row + band.Spans[s], row - w + band.Spans[s],
                                size_t(band.Spans[s + 1] - band.Spans[s]) * sizeof(uint32_t));
                continue;
            }
            lastSy = sy;
            if (everyColumn && !keyPixel) {
                for (size_t s = 0; s + 1 < band.Spans.size(); s += 2) {
                    const int32_t* column = columns.data() + (band.Spans[s] - visible.Left);
                    uint32_t* out = row + band.Spans[s];
                    int32_t n = band.Spans[s + 1] - band.Spans[s];
                    for (int32_t x = 0; x < n; ++x)
                        out[x] = (srcRow[column[x]] & 0xFFFFFF) | top;
                }
                continue;
            }
            for (size_t s = 0; s + 1 < band.Spans.size(); s += 2)
                for (int32_t x = band.Spans[s]; x < band.Spans[s + 1]; ++x) {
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
    for (const auto& band : area.Bands())
        for (int32_t y = band.Top; y < band.Bottom; ++y) {
            const uint32_t* src = layer + size_t(y - box.Top) * stride;
            uint32_t* row = bits + size_t(y) * w;
            for (size_t s = 0; s + 1 < band.Spans.size(); s += 2)
                for (int32_t x = band.Spans[s]; x < band.Spans[s + 1]; ++x) {
                    uint32_t v = src[x - box.Left];
                    if ((v >> 24) == 0xFF)
                        row[x] = (Rop(mode, v & 0xFFFFFF, row[x]) & 0xFFFFFF) | top;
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
