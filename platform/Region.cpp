/*
 * Builds, combines and queries band-and-span pixel sets. Shape constructors become outlines for
 * FromFigures, a scanline fill that hands each row's spans to TRegionBuilder. The builder joins
 * touching spans and extends the last band when the next rows match it, so every region stays
 * canonical. Combine slices both regions at the union of their band edges and merges each slice's
 * spans with a toggle sweep. Several scratch vectors are thread_local and cleared at each use.
 */
#include "platform/Region.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/CanvasShapes.h"

namespace {

// Whether a pixel with membership inA, inB belongs to the result of op; an op value outside the
// enum yields false.
bool Keep(TRegionOp op, bool inA, bool inB) {
    switch (op) {
    case roAnd: return inA && inB;
    case roOr: return inA || inB;
    case roXor: return inA != inB;
    case roDiff: return inA && !inB;
    case roCopy: return inB;
    }
    return false;
}

// Boolean operation on two sorted, canonical span lists of one row.
void CombineSpans(std::span<const int32_t> a, std::span<const int32_t> b, TRegionOp op,
                  std::vector<int32_t>& out) {
    out.clear();
    size_t i = 0, j = 0;
    bool inA = false, inB = false, inOut = false;
    // Sweeps both edge lists left to right, toggling membership at each edge; equal x in both
    // lists toggles both in one step, so an edge is written only where the kept state changes.
    // Example: a = [0,10], b = [5,15], roAnd: at 0 keep stays false, at 5 it turns true (push 5),
    // at 10 false (push 10), at 15 unchanged, giving [5,10].
    while (i < a.size() || j < b.size()) {
        int32_t xa = i < a.size() ? a[i] : INT32_MAX;
        int32_t xb = j < b.size() ? b[j] : INT32_MAX;
        int32_t x = std::min(xa, xb);
        if (xa == x) {
            inA = !inA;
            ++i;
        }
        if (xb == x) {
            inB = !inB;
            ++j;
        }
        bool now = Keep(op, inA, inB);
        if (now != inOut) {
            out.push_back(x);
            inOut = now;
        }
    }
}

// index only moves forward, so the caller must pass rising y; each region's bands are then walked
// once over a whole Combine. Returns no spans when y falls in a gap or past the last band.
std::span<const int32_t> SpansAt(const TRegion& region, size_t& index, int32_t y) {
    const auto& bands = region.Bands();
    while (index < bands.size() && bands[index].Bottom <= y)
        ++index;
    if (index < bands.size() && bands[index].Top <= y) return region.Spans(bands[index]);
    return {};
}

// True only for exactly one band holding one span.
bool SingleRect(const TRegion& r, TRect& rect) {
    const auto& bands = r.Bands();
    if (bands.size() != 1 || bands[0].Count != 2) return false;
    auto spans = r.Spans(bands[0]);
    rect = {spans[0], bands[0].Top, spans[1], bands[0].Bottom};
    return true;
}

bool Covers(const TRect& outer, const TRect& inner) {
    return inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom;
}

// The negated tests send NaN to lo; in-range values are truncated, so callers pass values already
// rounded or ceiled.
int32_t Clamp(double v, int32_t lo, int32_t hi) {
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return int32_t(v);
}

// Values a hair off an integer come from interpolating along edges between integer vertices;
// taking them as the integer keeps the top-left rule exact for those vertices.
double Snap(double x) {
    double r = std::round(x);
    return std::abs(x - r) < 1e-7 ? r : x;
}

// An edge oriented downward (YTop < YBottom) with XTop its x at YTop; Dir is +1 when the outline
// ran downward and -1 when it was swapped, as winding counts need.
struct TEdge {
    double YTop, YBottom, XTop, Slope;
    int Dir;
};

} // namespace

// -- TRegionBuilder

void TRegionBuilder::AddRows(int32_t top, int32_t bottom, std::span<const int32_t> spans) {
    if (bottom <= top) return;
    // Used up within each call, so builders alive at once may share it.
    thread_local std::vector<int32_t> merged;
    merged.clear();
    // Drops empty or inverted spans and joins a span starting at or before the previous right,
    // e.g. [0,5] and [5,8] become [0,8]; this relies on the left edges being sorted.
    for (size_t i = 0; i + 1 < spans.size(); i += 2) {
        int32_t l = spans[i], r = spans[i + 1];
        if (r <= l) continue;
        if (!merged.empty() && l <= merged.back())
            merged.back() = std::max(merged.back(), r);
        else {
            merged.push_back(l);
            merged.push_back(r);
        }
    }
    if (merged.empty()) return;
    auto& bands = FRegion.FBands;
    auto& edges = FRegion.FEdges;
    // Rows starting at the last band's bottom with the same spans extend that band, so no two
    // adjacent bands are equal; e.g. band 0..3 with [2,6] plus AddRows(3,5,[2,6]) becomes band
    // 0..5.
    if (!bands.empty() && bands.back().Bottom == top &&
        std::ranges::equal(FRegion.Spans(bands.back()), merged)) {
        bands.back().Bottom = bottom;
        return;
    }
    bands.push_back({top, bottom, uint32_t(edges.size()), uint32_t(merged.size())});
    edges.insert(edges.end(), merged.begin(), merged.end());
}

TRegion TRegionBuilder::Finish() {
    return std::move(FRegion);
}

// -- TRegion

TRegion::TRegion(const TRect& rect) {
    // An empty rectangle gives the region with no bands.
    if (!rect.IsEmpty()) {
        FBands.push_back({rect.Top, rect.Bottom, 0, 2});
        FEdges = {rect.Left, rect.Right};
    }
}

TRegion TRegion::Ellipse(const TRect& rect) {
    TRect r = rect.Normalized();
    if (r.IsEmpty()) return {};
    // Right - 1 and Bottom - 1 because the outline runs through pixel centres l..r-1, t..b-1.
    return FromFigures({CanvasShapes::EllipseFigure(r.Left, r.Top, r.Right - 1, r.Bottom - 1)},
                       fmAlternate);
}

TRegion TRegion::RoundRect(const TRect& rect, int32_t cornerWidth, int32_t cornerHeight) {
    TRect r = rect.Normalized();
    if (r.IsEmpty()) return {};
    // The corner ellipse also passes through pixel centres, so its radius is (size - 1) / 2, e.g.
    // 9 gives 4; sizes below 1 give square corners.
    return FromFigures({CanvasShapes::RoundRectFigure(r.Left, r.Top, r.Right - 1, r.Bottom - 1,
                                                      std::max(0.0, (cornerWidth - 1) / 2.0),
                                                      std::max(0.0, (cornerHeight - 1) / 2.0))},
                       fmAlternate);
}

TRegion TRegion::Polygon(std::span<const TPoint> points, TFillMode mode) {
    TPolyFigure figure;
    figure.Closed = true;
    figure.Points.assign(points.begin(), points.end());
    return FromFigures({figure}, mode);
}

TRegion TRegion::FromFigures(const TPolyFigures& figures, TFillMode mode, const TRect* limit) {
    TRect bound(-kMaxRegionExtent, -kMaxRegionExtent, kMaxRegionExtent, kMaxRegionExtent);
    if (limit) bound = bound.Intersected(*limit);
    if (bound.IsEmpty()) return {};

    // An upright rectangle is by far the most common outline; take it without scanning.
    if (figures.size() == 1 && figures[0].Points.size() == 4) {
        const auto& p = figures[0].Points;
        bool upright =
            (p[0].Y == p[1].Y && p[1].X == p[2].X && p[2].Y == p[3].Y && p[3].X == p[0].X) ||
            (p[0].X == p[1].X && p[1].Y == p[2].Y && p[2].X == p[3].X && p[3].Y == p[0].Y);
        bool finite = std::all_of(p.begin(), p.end(), [](const TPointF& q) {
            return std::isfinite(q.X) && std::isfinite(q.Y);
        });
        // By the centre rule pixel x is inside when l <= x < r, i.e. ceil(l)..ceil(r)-1: l = 0.5,
        // r = 3 gives pixels 1 and 2.
        if (upright && finite) {
            double l = std::min(p[0].X, p[2].X), r = std::max(p[0].X, p[2].X);
            double t = std::min(p[0].Y, p[2].Y), b = std::max(p[0].Y, p[2].Y);
            TRect rect(Clamp(std::ceil(l), bound.Left, bound.Right),
                       Clamp(std::ceil(t), bound.Top, bound.Bottom),
                       Clamp(std::ceil(r), bound.Left, bound.Right),
                       Clamp(std::ceil(b), bound.Top, bound.Bottom));
            return TRegion(rect);
        }
    }

    size_t pointCount = 0;
    for (const auto& figure : figures)
        pointCount += figure.Points.size();
    // Scratch kept between calls: a plan fills its shapes by the thousand.
    thread_local std::vector<TEdge> edges;
    edges.clear();
    edges.reserve(pointCount);
    double minY = INFINITY, maxY = -INFINITY;
    for (const auto& figure : figures) {
        const auto& pts = figure.Points;
        bool finite = std::all_of(pts.begin(), pts.end(), [](const TPointF& q) {
            return std::isfinite(q.X) && std::isfinite(q.Y);
        });
        // A figure with any non-finite point or fewer than three points adds no edges at all.
        if (!finite || pts.size() < 3) continue;
        for (size_t k = 0; k < pts.size(); ++k) {
            // The last point pairs with the first, so every figure is filled closed.
            TPointF a = pts[k], b = pts[k + 1 < pts.size() ? k + 1 : 0];
            // Horizontal edges never separate a row's centre from its neighbours, so they are
            // skipped.
            if (a.Y == b.Y) continue;
            int dir = b.Y > a.Y ? 1 : -1;
            if (dir < 0) std::swap(a, b);
            edges.push_back({a.Y, b.Y, a.X, (b.X - a.X) / (b.Y - a.Y), dir});
            minY = std::min(minY, a.Y);
            maxY = std::max(maxY, b.Y);
        }
    }
    if (edges.empty()) return {};
    // Sorted by top so the next index can admit edges in row order.
    std::sort(edges.begin(), edges.end(),
              [](const TEdge& a, const TEdge& b) { return a.YTop < b.YTop; });

    // Row y is filled when its centre lies in [minY, maxY), i.e. ceil(minY) <= y < ceil(maxY).
    int32_t rowStart = Clamp(std::ceil(minY), bound.Top, bound.Bottom);
    int32_t rowEnd = Clamp(std::ceil(maxY), bound.Top, bound.Bottom);
    TRegionBuilder builder;
    // The edges crossing the current row, kept in order of their crossing. From one row to the
    // next that order barely changes, so an insertion sort restores it in about one pass.
    struct TActive {
        double X;
        const TEdge* Edge;
    };
    thread_local std::vector<TActive> active;
    thread_local std::vector<int32_t> spans;
    active.clear();
    size_t next = 0;
    // Ceil on both ends applies the left-inclusive, right-exclusive centre rule to the crossing x.
    auto addSpan = [&](double from, double to) {
        int32_t l = Clamp(std::ceil(from), bound.Left, bound.Right);
        int32_t r = Clamp(std::ceil(to), bound.Left, bound.Right);
        if (l < r) {
            spans.push_back(l);
            spans.push_back(r);
        }
    };
    for (int32_t y = rowStart; y < rowEnd;) {
        while (next < edges.size() && edges[next].YTop <= y)
            active.push_back({0, &edges[next++]});
        // While only upright edges cross and none starts or ends, every row has the same
        // spans: the long sides of rectangles and rounded boxes then cost one row, not one
        // per pixel.
        bool upright = true;
        size_t n = 0;
        for (size_t k = 0; k < active.size(); ++k) {
            const TEdge& edge = *active[k].Edge;
            // An edge ending at or above y no longer crosses: a bottom endpoint is outside, a top
            // one inside.
            if (edge.YBottom <= y) continue;
            upright = upright && edge.Slope == 0;
            active[n++] = {Snap(edge.XTop + (y - edge.YTop) * edge.Slope), &edge};
        }
        active.resize(n);
        for (size_t i = 1; i < n; ++i) {
            TActive v = active[i];
            size_t j = i;
            for (; j > 0 && active[j - 1].X > v.X; --j)
                active[j] = active[j - 1];
            active[j] = v;
        }
        int32_t until = y + 1;
        // Jumps to the first row where an edge starts or ends; e.g. a lone rectangle with vertical
        // sides from y = 2 to 10 is filled by one AddRows of eight rows. With no active edges the
        // spans are empty and AddRows adds nothing.
        if (upright) {
            until = rowEnd;
            auto nearer = [&](double edgeY) {
                double row = std::ceil(edgeY);
                if (row < until) until = int32_t(row);
            };
            if (next < edges.size()) nearer(edges[next].YTop);
            for (const TActive& a : active)
                nearer(a.Edge->YBottom);
        }
        spans.clear();
        // Crossings at one x may come in any order: the spans that differ are empty or touch,
        // and the builder drops or joins them.
        if (mode == fmWinding) {
            // A span opens where the running winding leaves zero and closes where it returns to
            // zero.
            int winding = 0;
            double from = 0;
            for (const TActive& a : active) {
                int before = winding;
                winding += a.Edge->Dir;
                if (before == 0 && winding != 0)
                    from = a.X;
                else if (before != 0 && winding == 0)
                    addSpan(from, a.X);
            }
        } else {
            // Even-odd pairs the sorted crossings; an odd last crossing is left without a partner.
            for (size_t k = 0; k + 1 < active.size(); k += 2)
                addSpan(active[k].X, active[k + 1].X);
        }
        builder.AddRows(y, until, spans);
        y = until;
    }
    return builder.Finish();
}

TRegion TRegion::Combine(const TRegion& a, const TRegion& b, TRegionOp op) {
    // roCopy ignores a and returns b as it stands.
    if (op == roCopy) return b;
    TRect ra, rb;
    if (op == roAnd) {
        // Clipping to one rectangle is by far the most common combination.
        bool ar = SingleRect(a, ra), br = SingleRect(b, rb);
        if (ar && br) return TRegion(ra.Intersected(rb));
        if (br && Covers(rb, a.Bounds())) return a;
        if (ar && Covers(ra, b.Bounds())) return b;
    }
    // An empty a leaves nothing for And and Diff; Or and Xor give b. An empty b leaves nothing for
    // And, and a for the rest.
    if (a.IsEmpty()) return op == roAnd || op == roDiff ? TRegion() : b;
    if (b.IsEmpty()) return op == roAnd ? TRegion() : a;

    // Between consecutive boundaries neither region changes, so one combined span list serves each
    // slice; gaps yield empty lists that AddRows skips, and equal slices are joined.
    std::vector<int32_t> ys;
    ys.reserve(2 * (a.FBands.size() + b.FBands.size()));
    for (const auto* r : {&a, &b})
        for (const auto& band : r->FBands) {
            ys.push_back(band.Top);
            ys.push_back(band.Bottom);
        }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    TRegionBuilder builder;
    std::vector<int32_t> spans;
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        CombineSpans(SpansAt(a, ia, ys[k]), SpansAt(b, ib, ys[k]), op, spans);
        builder.AddRows(ys[k], ys[k + 1], spans);
    }
    return builder.Finish();
}

TRegion TRegion::Combine(TRegion&& a, const TRegion& b, TRegionOp op) {
    TRect rb;
    // When b is one rectangle covering a, the And result is a itself, so its storage is moved over
    // instead of copied.
    if (op == roAnd && SingleRect(b, rb) && Covers(rb, a.Bounds())) return std::move(a);
    return Combine(static_cast<const TRegion&>(a), b, op);
}

TRect TRegion::Bounds() const {
    if (FBands.empty()) return {};
    // Top and bottom come from the first and last band since bands are sorted; left and right need
    // a scan over every band.
    TRect r(INT32_MAX, FBands.front().Top, INT32_MIN, FBands.back().Bottom);
    for (const auto& band : FBands) {
        auto spans = Spans(band);
        r.Left = std::min(r.Left, spans.front());
        r.Right = std::max(r.Right, spans.back());
    }
    return r;
}

bool TRegion::Contains(int32_t x, int32_t y) const {
    // The first band with Top above y; the one before it is the only band that can hold row y.
    auto it = std::upper_bound(FBands.begin(), FBands.end(), y,
                               [](int32_t v, const TBand& band) { return v < band.Top; });
    if (it == FBands.begin()) return false;
    --it;
    if (y >= it->Bottom) return false;
    auto s = Spans(*it);
    // The count of span edges at or before x is odd exactly inside a span.
    return (std::upper_bound(s.begin(), s.end(), x) - s.begin()) % 2 == 1;
}

bool TRegion::Intersects(const TRect& rect) const {
    if (rect.IsEmpty()) return false;
    for (const auto& band : FBands) {
        // Bands are sorted, so once a band starts at or below rect's bottom none later can meet
        // it.
        if (band.Bottom <= rect.Top) continue;
        if (band.Top >= rect.Bottom) break;
        auto spans = Spans(band);
        for (size_t i = 0; i + 1 < spans.size(); i += 2)
            if (spans[i] < rect.Right && rect.Left < spans[i + 1]) return true;
    }
    return false;
}

void TRegion::Offset(int32_t dx, int32_t dy) {
    // Shifting every edge by the same amount keeps the form canonical, so nothing is rebuilt.
    for (auto& band : FBands) {
        band.Top += dy;
        band.Bottom += dy;
    }
    for (auto& x : FEdges)
        x += dx;
}

TRegion TRegion::Offsetted(int32_t dx, int32_t dy) const {
    TRegion r = *this;
    r.Offset(dx, dy);
    return r;
}

TRegion TRegion::Transformed(double scaleX, double scaleY, int32_t dx, int32_t dy) const {
    // Zero, negative and NaN scales give the empty region.
    if (!(scaleX > 0) || !(scaleY > 0)) return {};
    // The map is monotone, so bands and spans stay in order for the builder; spans or bands that
    // round to zero size vanish, e.g. band 0..1 at scale 0.4 maps to 0..0.
    auto map = [](int32_t v, double scale, int32_t offset) {
        return Clamp(std::round(v * scale) + offset, -kMaxRegionExtent, kMaxRegionExtent);
    };
    TRegionBuilder builder;
    std::vector<int32_t> spans;
    for (const auto& band : FBands) {
        spans.clear();
        for (int32_t x : Spans(band))
            spans.push_back(map(x, scaleX, dx));
        builder.AddRows(map(band.Top, scaleY, dy), map(band.Bottom, scaleY, dy), spans);
    }
    return builder.Finish();
}

std::vector<TRect> TRegion::Rects() const {
    std::vector<TRect> rects;
    // Rectangles come out in band order, and left to right within a band.
    for (const auto& band : FBands) {
        auto spans = Spans(band);
        for (size_t i = 0; i + 1 < spans.size(); i += 2)
            rects.push_back({spans[i], band.Top, spans[i + 1], band.Bottom});
    }
    return rects;
}
