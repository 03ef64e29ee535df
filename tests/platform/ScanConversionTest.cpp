/*
 * Checks TRegion::FromFigures against ReferenceFromFigures, a slow scan converter defined here,
 * over hand-picked and random outlines in both fill modes. The reference turns every figure into
 * top-down edges, then for each whole row collects and sorts the x crossings, pairs them into
 * spans by the fill rule, clamps them to the extent and limit, and passes the spans to
 * TRegionBuilder. Closed and Star only build input figures. Results are compared as whole regions,
 * so any difference in rows or spans fails the case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Region.h"

// TRegion::FromFigures walks an active-edge list that it keeps sorted from row to row and
// skips runs of rows that only upright edges cross. The straightforward converter below (every
// row on its own: all crossings collected and sorted afresh) is the reference its regions must
// equal band for band.

namespace {

// The negated comparisons send NaN and v equal to lo to lo, and v equal to hi to hi. Callers pass
// values already rounded up with ceil, so the final cast does no further rounding.
int32_t Clamp(double v, int32_t lo, int32_t hi) {
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return int32_t(v);
}

// Crossings that come within 1e-7 of a whole number are pulled onto it, so a product such as
// 2.9999999999 is not pushed one pixel right by the later ceil.
double Snap(double x) {
    double r = std::round(x);
    return std::abs(x - r) < 1e-7 ? r : x;
}

// The bound is the largest region extent, narrowed by limit when one is given. An empty bound,
// such as the zero-width "nothing" limit, gives an empty region before any edge is read.
TRegion ReferenceFromFigures(const TPolyFigures& figures, TFillMode mode, const TRect* limit) {
    TRect bound(-TRegion::kMaxRegionExtent, -TRegion::kMaxRegionExtent, TRegion::kMaxRegionExtent,
                TRegion::kMaxRegionExtent);
    if (limit) bound = bound.Intersected(*limit);
    if (bound.IsEmpty()) return {};
    // Each edge is stored top-down, so YTop < YBottom. XTop is the x at YTop, Slope is the change
    // in x per row, and Dir is +1 when the figure ran downward and -1 when it ran upward. Only the
    // winding rule reads Dir.
    struct TEdge {
        double YTop, YBottom, XTop, Slope;
        int Dir;
    };
    std::vector<TEdge> edges;
    double minY = INFINITY, maxY = -INFINITY;
    for (const auto& figure : figures) {
        const auto& pts = figure.Points;
        bool finite = std::all_of(pts.begin(), pts.end(), [](const TPointF& q) {
            return std::isfinite(q.X) && std::isfinite(q.Y);
        });
        // A figure with any non-finite point, or with fewer than 3 points, is dropped whole while
        // the other figures are still used. The Closed flag is not read: the modulo below always
        // adds the edge from the last point back to the first.
        if (!finite || pts.size() < 3) continue;
        for (size_t k = 0; k < pts.size(); ++k) {
            TPointF a = pts[k], b = pts[(k + 1) % pts.size()];
            // A horizontal edge never crosses a row, and skipping it also avoids dividing by zero
            // in the slope.
            if (a.Y == b.Y) continue;
            int dir = b.Y > a.Y ? 1 : -1;
            if (dir < 0) std::swap(a, b);
            edges.push_back({a.Y, b.Y, a.X, (b.X - a.X) / (b.Y - a.Y), dir});
            minY = std::min(minY, a.Y);
            maxY = std::max(maxY, b.Y);
        }
    }
    if (edges.empty()) return {};
    // Rows run from ceil(minY) up to, but not including, ceil(maxY), clamped to the bound. A
    // rectangle from y 3 to y 8 gives rows 3..7, and an outline at 1e12 scans only the bound's
    // rows.
    int32_t rowStart = Clamp(std::ceil(minY), bound.Top, bound.Bottom);
    int32_t rowEnd = Clamp(std::ceil(maxY), bound.Top, bound.Bottom);
    TRegionBuilder builder;
    std::vector<std::pair<double, int>> crossings;
    std::vector<int32_t> spans;
    for (int32_t y = rowStart; y < rowEnd; ++y) {
        crossings.clear();
        // The half-open test counts a vertex joining an edge that ends with one that begins
        // exactly once. At a top or bottom extreme it counts zero times or twice, so the crossings
        // still pair up.
        for (const TEdge& e : edges)
            if (e.YTop <= y && y < e.YBottom)
                crossings.push_back({Snap(e.XTop + (y - e.YTop) * e.Slope), e.Dir});
        std::sort(crossings.begin(), crossings.end());
        spans.clear();
        // A pixel x lies inside when from <= x < to, so both ends are rounded up with ceil. For
        // example, 2.5..9.5 gives l=3 and r=10, which is pixels 3 to 9. The sliver 4.2..4.6 gives
        // l=r=5 and adds nothing.
        auto addSpan = [&](double from, double to) {
            int32_t l = Clamp(std::ceil(from), bound.Left, bound.Right);
            int32_t r = Clamp(std::ceil(to), bound.Left, bound.Right);
            if (l < r) {
                spans.push_back(l);
                spans.push_back(r);
            }
        };
        // A span opens when the count leaves zero and closes when it returns to zero. Nested
        // squares drawn the same way give counts 1,2,1,0, which is one span. Opposite directions
        // give 1,0,1,0, which leaves the hole.
        if (mode == fmWinding) {
            int winding = 0;
            double from = 0;
            for (const auto& [x, dir] : crossings) {
                int before = winding;
                winding += dir;
                if (before == 0 && winding != 0)
                    from = x;
                else if (before != 0 && winding == 0)
                    addSpan(from, x);
            }
        } else {
            // Under the alternate rule, crossings are taken in pairs 0-1, 2-3 and so on, whatever
            // their direction.
            for (size_t k = 0; k + 1 < crossings.size(); k += 2)
                addSpan(crossings[k].first, crossings[k + 1].first);
        }
        // Every row is passed, even one with no spans.
        builder.AddRow(y, spans);
    }
    return builder.Finish();
}

TPolyFigure Closed(std::vector<TPointF> points) {
    return {std::move(points), true};
}

// A closed figure of n points on a circle of radius r around (cx, cy), visiting them `turn`
// steps apart: turn 1 is a convex polygon, larger turns give stars that cross themselves.
TPolyFigure Star(double cx, double cy, double r, int n, int turn) {
    TPolyFigure f;
    f.Closed = true;
    for (int i = 0; i < n; ++i) {
        // i*turn % n visits the points turn steps apart. With n=5 and turn=2 the order is
        // 0,2,4,1,3, which draws the pentagram.
        double a = 2 * 3.14159265358979 * double(i * turn % n) / n;
        f.Points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return f;
}

} // namespace

TEST(ScanConversion, MatchesTheRowByRowConverter) {
    // small caps the huge outlines, offside reaches into negative x, and nothing has Left equal to
    // Right, so it is empty.
    const TRect small(0, 0, 30, 30), offside(-10, 5, 12, 9), nothing(5, 5, 5, 9);
    struct Case {
        const char* name;
        TPolyFigures figures;
        // nullptr means no limit beyond the largest region extent.
        const TRect* limit = nullptr;
    };
    const Case cases[] = {
        {"upright rectangle on pixel centres", {Closed({{2, 3}, {9, 3}, {9, 8}, {2, 8}})}},
        {"upright rectangle between centres",
         {Closed({{2.5, 3.5}, {9.5, 3.5}, {9.5, 8.5}, {2.5, 8.5}})}},
        {"concave L", {Closed({{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 10}, {0, 10}})}},
        {"concave comb",
         {Closed({{0, 0}, {2, 8}, {4, 0}, {6, 8}, {8, 0}, {10, 8}, {10, 12}, {0, 12}})}},
        {"rectangle with a notch from the side",
         {Closed({{0, 0}, {12, 0}, {12, 4}, {6, 4}, {6, 6}, {12, 6}, {12, 10}, {0, 10}})}},
        {"bow tie", {Closed({{0, 0}, {10, 10}, {10, 0}, {0, 10}})}},
        {"pentagram", {Star(12, 12, 10, 5, 2)}},
        {"heptagram", {Star(15.3, 14.7, 12.2, 7, 3)}},
        {"one figure twice round",
         {Closed({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {8, 0}, {8, 8}, {0, 8}})}},
        {"nested squares, same direction",
         {Closed({{0, 0}, {12, 0}, {12, 12}, {0, 12}}), Closed({{3, 3}, {9, 3}, {9, 9}, {3, 9}})}},
        {"nested squares, opposite direction",
         {Closed({{0, 0}, {12, 0}, {12, 12}, {0, 12}}), Closed({{3, 3}, {3, 9}, {9, 9}, {9, 3}})}},
        {"squares sharing an edge",
         {Closed({{0, 0}, {5, 0}, {5, 5}, {0, 5}}), Closed({{5, 0}, {9, 0}, {9, 5}, {5, 5}})}},
        {"figures far apart", {Star(5, 5, 4, 9, 1), Star(40.5, 300.25, 6, 11, 4)}},
        {"one pixel wide column", {Closed({{4, 0}, {5, 0}, {5, 9}, {4, 9}})}},
        {"one pixel high row", {Closed({{0, 4}, {9, 4}, {9, 5}, {0, 5}})}},
        {"sliver narrower than a pixel", {Closed({{4.2, 0}, {4.6, 0}, {4.6, 9}, {4.2, 9}})}},
        {"needle", {Closed({{0, 0}, {20, 1}, {0, 1.5}})}},
        {"zero area", {Closed({{0, 0}, {5, 5}, {10, 10}})}},
        {"all on one row", {Closed({{0, 3}, {5, 3}, {9, 3}})}},
        {"two points", {Closed({{0, 0}, {5, 5}})}},
        {"no figures", {}},
        {"non-finite figure beside a good one",
         {Closed({{0, 0}, {NAN, 4}, {4, 4}}), Closed({{1, 1}, {6, 1}, {3, 6}})}},
        {"huge square",
         {Closed({{-1e12, -1e12}, {1e12, -1e12}, {1e12, 1e12}, {-1e12, 1e12}})},
         &small},
        {"huge slanted triangle", {Closed({{0, 0}, {1e9, 3e9}, {-5, 7}})}, &small},
        {"huge star clipped", {Star(15, 15, 1e7, 5, 2)}, &small},
        {"limit cuts the left side", {Star(0, 7, 9, 6, 1)}, &offside},
        {"empty limit", {Closed({{0, 0}, {10, 0}, {10, 10}, {0, 10}})}, &nothing},
        {"upright edges starting mid-shape",
         {Closed({{0, 0}, {4, 0}, {4, 3.5}, {8, 3.5}, {8, 9}, {2, 9}, {2, 14}, {0, 14}})}},
    };
    for (const auto& c : cases)
        for (TFillMode mode : {fmAlternate, fmWinding})
            EXPECT_EQ(TRegion::FromFigures(c.figures, mode, c.limit),
                      ReferenceFromFigures(c.figures, mode, c.limit))
                << c.name << (mode == fmWinding ? ", winding" : ", alternate");
}

// Random figures in 400 rounds, each converted in both fill modes, are checked against the
// reference. ASSERT_EQ stops at the first round that differs, so that round is the one reported.
TEST(ScanConversion, MatchesTheRowByRowConverterOnRandomOutlines) {
    // Coordinates on whole, half and quarter pixels hit the edge rules; free ones the rest.
    std::mt19937 random(20261213);
    // grid(random) / 4.0 gives coordinates from -2 to 30 in quarter-pixel steps.
    std::uniform_int_distribution<int> count(3, 12), figureCount(1, 3), grid(-8, 120);
    std::uniform_real_distribution<double> free(-10, 40);
    const TRect limit(-3, -3, 25, 22);
    for (int round = 0; round < 400; ++round) {
        TPolyFigures figures;
        int figuresWanted = figureCount(random);
        for (int f = 0; f < figuresWanted; ++f) {
            TPolyFigure figure;
            figure.Closed = true;
            int n = count(random);
            for (int i = 0; i < n; ++i) {
                // Odd rounds use grid points and even rounds use free coordinates.
                if (round % 2)
                    figure.Points.push_back({grid(random) / 4.0, grid(random) / 4.0});
                else
                    figure.Points.push_back({free(random), free(random)});
            }
            figures.push_back(figure);
        }
        // Every third round is clipped to limit; the others are converted without a limit.
        const TRect* cut = round % 3 == 0 ? &limit : nullptr;
        for (TFillMode mode : {fmAlternate, fmWinding})
            ASSERT_EQ(TRegion::FromFigures(figures, mode, cut),
                      ReferenceFromFigures(figures, mode, cut))
                << "round " << round << (mode == fmWinding ? ", winding" : ", alternate");
    }
}
