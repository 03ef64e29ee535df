// TVektConnector: links, rerouting and the orthogonal router.
#include "vekt/VektConnector.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "platform/UpdateScope.h"
#include "vekt/VektPathEdit.h"

namespace {

// --- The router, in 64 bits so that a gap around a control near the edge of the coordinate
// range cannot wrap ---

struct TP {
    int64_t X = 0, Y = 0;
    bool operator==(const TP&) const = default;
};
struct TR {
    int64_t L = 0, T = 0, R = 0, B = 0;
};
using TRoute = std::vector<TP>;

// Sides of a rectangle an end leaves through.
enum { sTop = 0, sRight = 1, sBottom = 2, sLeft = 3 };

// Right and left exits run along x; top and bottom exits run along y.
bool IsHorizontal(int side) {
    return side == sRight || side == sLeft;
}

TR FromRect(const TRect& r) {
    return TR{r.Left, r.Top, r.Right, r.Bottom};
}

// The end point may lie outside its control's rectangle, so the rectangle first grows to take it
// in; the gap is added only afterwards.
TR Extended(TR r, TP p) {
    r.L = std::min(r.L, p.X);
    r.T = std::min(r.T, p.Y);
    r.R = std::max(r.R, p.X);
    r.B = std::max(r.B, p.Y);
    return r;
}

// Callers pass a gap of 0 or more, so the result is never smaller than r.
TR Enlarged(TR r, int64_t g) {
    return TR{r.L - g, r.T - g, r.R + g, r.B + g};
}

TR Union(const TR& a, const TR& b) {
    return TR{std::min(a.L, b.L), std::min(a.T, b.T), std::max(a.R, b.R), std::max(a.B, b.B)};
}

// Overlap of the interiors: touching edges do not count.
bool Overlaps(const TR& a, const TR& b) {
    return a.L < b.R && b.L < a.R && a.T < b.B && b.T < a.B;
}

// Everything mirrored over the diagonal: vertical exits become horizontal ones, so the routers
// need to be written for a horizontal exit at A only.
TP Swap(TP p) {
    return TP{p.Y, p.X};
}
// Left swaps with top and right with bottom, so a mirrored rectangle keeps its left edge at or
// below its right edge.
TR Swap(const TR& r) {
    return TR{r.T, r.L, r.B, r.R};
}
int SwapSide(int side) {
    // Under the mirror, top (least y) becomes left (least x) and right (greatest x) becomes bottom
    // (greatest y), and the reverse.
    static constexpr int swapped[4] = {sLeft, sBottom, sRight, sTop};
    return swapped[side];
}

// The state the router shares across passes: the two ends, each end's control rectangle, the union
// of those rectangles, the gap, and whether both ends sit on one control.
struct TCtx {
    TP A, B;
    TR RA, RB; // enlarged by the gap
    TR U;
    int64_t G = 0;
    bool Same = false;
};

TCtx Swap(const TCtx& c) {
    // The gap and the Same flag do not depend on the axis, so they are copied unchanged.
    return TCtx{Swap(c.A), Swap(c.B), Swap(c.RA), Swap(c.RB), Swap(c.U), c.G, c.Same};
}

// p when A and B are together nearer to p than to q along the axis (values are y for a
// horizontal router), else q.
int64_t Closer(int64_t p, int64_t q, int64_t a, int64_t b) {
    // Example: p = 0, q = 10, a = 2, b = 3 gives 5 < 15, so the result is p. A tie goes to q.
    return std::llabs(a - p) + std::llabs(b - p) < std::llabs(a - q) + std::llabs(b - q) ? p : q;
}

// The stub from an end to the edge of its own rectangle on its exit side.
TR Stub(TP p, int side, const TR& own) {
    // Starts as a one-pixel cell at p and stretches to own's edge on that side. Example: p = (5,
    // 5), side right, own.R = 20 gives {5, 5, 20, 6}.
    TR r{p.X, p.Y, p.X + 1, p.Y + 1};
    switch (side) {
    case sTop: r.T = std::min(r.T, own.T); break;
    case sRight: r.R = std::max(r.R, own.R); break;
    case sBottom: r.B = std::max(r.B, own.B); break;
    default: r.L = std::min(r.L, own.L); break;
    }
    return r;
}

// A leaves horizontally (sA right or left).
std::optional<TRoute> RouteHorizontal(int pass, int sA, int sB, const TCtx& c) {
    // The passes allow more bends as they go. Pass 0 is straight, 1 has one corner, 2 has two, and
    // 3 and 4 go around rectangles to a vertical or a horizontal B. The first pass that yields a
    // route wins.
    const TP A = c.A, B = c.B;
    const TR& a = c.RA;
    const TR& b = c.RB;
    const bool aRight = sA == sRight;
    // aX is the x of A's exit edge on its rectangle grown by the gap. bX and bY are B's exit edge
    // for a horizontal or a vertical B.
    const int64_t aX = aRight ? a.R : a.L;
    const bool bHorizontal = IsHorizontal(sB);
    const int64_t bX = sB == sRight ? b.R : b.L;
    const int64_t bY = sB == sBottom ? b.B : b.T;

    // When both ends lie on one control, both rectangles are that one shared rectangle. Only
    // passes 3 and 4 can route, going around it.
    if (c.Same) {
        const TR& r = c.RA;
        if (pass == 3 && !bHorizontal) {
            const int64_t x = aRight ? r.R : r.L;
            const int64_t y = sB == sBottom ? r.B : r.T;
            return TRoute{A, {x, A.Y}, {x, y}, {B.X, y}, B};
        }
        if (pass == 4 && bHorizontal) {
            // Takes the bottom or top edge with the smaller combined vertical travel of both ends;
            // a tie takes the bottom.
            const int64_t y = (r.B - A.Y) + (r.B - B.Y) <= (A.Y - r.T) + (B.Y - r.T) ? r.B : r.T;
            const int64_t xA = aRight ? r.R : r.L, xB = sB == sRight ? r.R : r.L;
            return TRoute{A, {xA, A.Y}, {xA, y}, {xB, y}, {xB, B.Y}, B};
        }
        return std::nullopt;
    }

    if (pass == 0) {
        // A straight line needs both exits horizontal, on opposite sides, at the same y, with B on
        // the side A faces.
        if (!bHorizontal || sA == sB || A.Y != B.Y) return std::nullopt;
        if (aRight ? B.X >= A.X : B.X < A.X) return TRoute{A, B};
        return std::nullopt;
    }
    if (pass == 1) {
        if (bHorizontal) return std::nullopt;
        // One corner at (B.X, A.Y). It is refused when B lies behind A's exit edge or when A's
        // level would enter B's rectangle from the wrong side.
        if ((aRight && B.X < a.R) || (!aRight && B.X > a.L)) return std::nullopt;
        if ((sB == sTop && A.Y > b.T) || (sB == sBottom && A.Y < b.B)) return std::nullopt;
        return TRoute{A, {B.X, A.Y}, B};
    }
    if (pass == 2) {
        if (!bHorizontal) return std::nullopt;
        int64_t x;
        // Same sides form a U past the outermost edge of both rectangles. This is refused when
        // either end lies inside the other's rectangle band.
        if (sA == sB && aRight) {
            if ((A.X < b.R && b.T < A.Y && A.Y < b.B) || (B.X < a.R && a.T < B.Y && B.Y < a.B))
                return std::nullopt;
            x = std::max(a.R, b.R);
        } else if (sA == sB) {
            if ((A.X > b.L && b.T < A.Y && A.Y < b.B) || (B.X > a.L && a.T < B.Y && B.Y < a.B))
                return std::nullopt;
            x = std::min(a.L, b.L);
        } else if (aRight) {
            if (a.R > b.L) return std::nullopt;
            // Opposite sides form a Z through the middle of the free space between the rectangles.
            // Example: a.R = 10, b.L = 30 gives x = 20.
            x = (a.R + b.L) / 2;
        } else {
            if (b.R > a.L) return std::nullopt;
            x = (a.L + b.R) / 2;
        }
        return TRoute{A, {x, A.Y}, {x, B.Y}, B};
    }
    // Passes 3 and 4: neither end may have to cross the other control to leave its own.
    if (Overlaps(Stub(A, sA, a), b) || Overlaps(Stub(B, sB, b), a)) return std::nullopt;
    if (pass == 3) {
        if (bHorizontal) return std::nullopt;
        // When B's rectangle lies wholly beyond A's exit edge, the route turns in the middle of
        // that space and reaches B's exit edge bY.
        if (aRight ? b.L >= a.R : a.L >= b.R) {
            const int64_t m = aRight ? (a.R + b.L) / 2 : (a.L + b.R) / 2;
            return TRoute{A, {m, A.Y}, {m, bY}, {B.X, bY}, B};
        }
        // Otherwise, when the rectangles are apart vertically on B's exit side, the route runs
        // across at the middle between them.
        if (sB == sBottom ? a.T >= b.B : b.T >= a.B) {
            const int64_t m = sB == sBottom ? (a.T + b.B) / 2 : (a.B + b.T) / 2;
            return TRoute{A, {aX, A.Y}, {aX, m}, {B.X, m}, B};
        }
        // Otherwise it goes around both rectangles, using the outermost x and y on the sides the
        // ends leave through.
        const int64_t x = aRight ? std::max(a.R, b.R) : std::min(a.L, b.L);
        const int64_t y = sB == sBottom ? std::max(a.B, b.B) : std::min(a.T, b.T);
        return TRoute{A, {x, A.Y}, {x, y}, {B.X, y}, B};
    }
    if (pass != 4 || !bHorizontal) return std::nullopt;
    if (sA == sB) {
        // When A faces B across free space, the route steps over at m and goes around b at the
        // edge nearer to both ends. Otherwise it goes around a first.
        const int64_t m = a.L < b.R ? (a.R + b.L) / 2 : (a.L + b.R) / 2;
        if (aRight ? a.R < b.L : b.R < a.L) {
            const int64_t y = Closer(b.T, b.B, A.Y, B.Y);
            return TRoute{A, {m, A.Y}, {m, y}, {bX, y}, {bX, B.Y}, B};
        }
        const int64_t y = Closer(a.T, a.B, A.Y, B.Y);
        return TRoute{A, {aX, A.Y}, {aX, y}, {m, y}, {m, B.Y}, B};
    }
    // Opposite sides whose rectangles are apart vertically cross at the middle of the vertical
    // space between them.
    if (b.T >= a.B || a.T >= b.B) {
        const int64_t m = b.T >= a.B ? (a.B + b.T) / 2 : (a.T + b.B) / 2;
        return TRoute{A, {aX, A.Y}, {aX, m}, {bX, m}, {bX, B.Y}, B};
    }
    const TR& u = c.U;
    // An end is at the edge when its exit point lies exactly one gap inside the union's side. When
    // both ends are, the route goes around the whole union on the nearer of its top and bottom.
    const bool aAtEdge = aRight ? u.R - A.X == c.G : A.X - u.L == c.G;
    const bool bAtEdge = sB == sRight ? u.R - B.X == c.G : B.X - u.L == c.G;
    if (aAtEdge && bAtEdge) {
        const int64_t y = Closer(u.T, u.B, A.Y, B.Y);
        return TRoute{A, {aX, A.Y}, {aX, y}, {bX, y}, {bX, B.Y}, B};
    }
    // The summed horizontal plus vertical travel of segments from..to-1 of a route.
    auto length = [](const TRoute& r, size_t from, size_t to) {
        int64_t sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += std::llabs(r[i + 1].X - r[i].X) + std::llabs(r[i + 1].Y - r[i].Y);
        return sum;
    };
    // aroundB leaves A at the union's edge and passes around on the side away from B's level.
    // aroundA leaves at A's own edge and reaches B from the union's edge.
    const int64_t xU = aRight ? u.R : u.L;
    const int64_t y1 = B.Y < A.Y ? u.T : u.B;
    const TRoute aroundB{A, {xU, A.Y}, {xU, y1}, {bX, y1}, {bX, B.Y}, B};
    const int64_t xV = sB == sRight ? u.R : u.L;
    const int64_t y2 = A.Y < B.Y ? u.T : u.B;
    const TRoute aroundA{A, {aX, A.Y}, {aX, y2}, {xV, y2}, {xV, B.Y}, B};
    // Compares the first four segments of aroundB with the last four of aroundA; a tie picks
    // aroundA.
    return length(aroundB, 0, 4) < length(aroundA, 1, 5) ? aroundB : aroundA;
}

std::optional<TRoute> RouteOrtho(int pass, int sA, int sB, const TCtx& c) {
    // A vertical exit at A is routed in the mirrored frame, and each point of the result is
    // mirrored back.
    if (IsHorizontal(sA)) return RouteHorizontal(pass, sA, sB, c);
    std::optional<TRoute> route = RouteHorizontal(pass, SwapSide(sA), SwapSide(sB), Swap(c));
    if (route)
        for (TP& p : *route)
            p = Swap(p);
    return route;
}

// Used when no pass finds a route. It ignores the rectangles and joins the ends with at most two
// corners, turning at the midpoint when both exits run the same way.
TRoute Fallback(int sA, int sB, TP A, TP B) {
    const bool ha = IsHorizontal(sA), hb = IsHorizontal(sB);
    if (ha && hb) {
        if (A.Y == B.Y) return {A, B};
        const int64_t mx = (A.X + B.X) / 2;
        return {A, {mx, A.Y}, {mx, B.Y}, B};
    }
    if (!ha && !hb) {
        if (A.X == B.X) return {A, B};
        const int64_t my = (A.Y + B.Y) / 2;
        return {A, {A.X, my}, {B.X, my}, B};
    }
    return ha ? TRoute{A, {B.X, A.Y}, B} : TRoute{A, {A.X, B.Y}, B};
}

std::array<bool, 4> ExitSides(TP p, const TR& r) {
    // The distances from p to the top, right, bottom and left edges, in side order. Every side at
    // the least distance counts, so a corner point gets two. Example: p = (2, 5), r = {0, 0, 10,
    // 20} gives {5, 8, 15, 2}, so only left.
    const int64_t d[4] = {p.Y - r.T, r.R - p.X, r.B - p.Y, p.X - r.L};
    const int64_t least = *std::min_element(d, d + 4);
    return {d[0] == least, d[1] == least, d[2] == least, d[3] == least};
}

void Store(const TRoute& route, TPointArray& points, TPointTypeArray& types) {
    points.clear();
    for (const TP& p : route)
        points.emplace_back(Clamp32(p.X), Clamp32(p.Y));
    types.assign(points.size(), ptNode);
    // Every route built here holds at least A and B, so back() has an element.
    types.back() = ptEndNode;
}

bool IsSimplePolyline(const TPointArray& points, const TPointTypeArray& types) {
    if (points.size() != types.size()) return false;
    // An empty polyline counts as simple. Otherwise every point is a node except the last, which
    // must be the end node.
    if (types.empty()) return true;
    for (size_t i = 0; i + 1 < types.size(); ++i)
        if (types[i] != ptNode) return false;
    return types.back() == ptEndNode;
}

// Whether the segment from p to q runs horizontally; a slanted one counts by its longer side.
bool SegmentHorizontal(TPoint p, TPoint q) {
    // Equal spans count as horizontal.
    return std::llabs(int64_t(q.X) - p.X) >= std::llabs(int64_t(q.Y) - p.Y);
}

// The orientation of the first segment, from the first one that has a length and the
// alternation of horizontal and vertical segments.
bool FirstSegmentHorizontal(const TPointArray& points) {
    // Segments are taken to alternate between horizontal and vertical, so the first segment with
    // length tells the first segment's way: the same if its index is even, the opposite if odd.
    // Example: (0,0), (0,0), (0,5) gives a vertical segment at index 1, so the first is
    // horizontal. All points equal gives horizontal.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        if (points[i] != points[i + 1])
            return SegmentHorizontal(points[i], points[i + 1]) == (i % 2 == 0);
    return true;
}

} // namespace

// Returns false only for a path that is not a simple polyline, and then leaves points and types
// untouched. Otherwise it stores either the user's shape with its ends moved, a straight line, or
// a new orthogonal route.
bool RouteConnector(TPointArray& points, TPointTypeArray& types, const TRouteInfo& info) {
    if (!IsSimplePolyline(points, types)) return false;
    const size_t n = points.size();
    bool reroute = info.Mode == rmAlways;
    if (info.Mode == rmAsNeeded) {
        // AsNeeded reroutes when there are fewer than two points or, for an orthogonal connector,
        // when any segment is slanted. Later it also reroutes when the kept shape runs through a
        // control.
        reroute = n < 2;
        if (info.Ortogonal)
            for (size_t i = 0; i + 1 < n && !reroute; ++i)
                reroute = points[i].X != points[i + 1].X && points[i].Y != points[i + 1].Y;
    }
    TPointArray kept = points;
    if (!reroute) {
        // The user's shape stays; only its ends follow.
        if (!info.Ortogonal || n < 2 || (kept.front() == info.A && kept.back() == info.B)) {
            if (n >= 1) kept.front() = info.A;
            if (n >= 2) kept.back() = info.B;
        } else if (n == 2) {
            kept = {info.A, info.B};
        } else {
            // To keep the first and last segments straight, the point next to each end takes over
            // the end's shared coordinate. Segment n-2 is the last one; it runs the same way as
            // the first when its index is even. Example: n = 4 gives last index 2, so lastH equals
            // firstH.
            const bool firstH = FirstSegmentHorizontal(kept);
            const bool lastH = ((n - 2) % 2 == 0) == firstH;
            kept[0] = info.A;
            if (firstH)
                kept[1].Y = info.A.Y;
            else
                kept[1].X = info.A.X;
            kept[n - 1] = info.B;
            if (lastH)
                kept[n - 2].Y = info.B.Y;
            else
                kept[n - 2].X = info.B.X;
        }
    }

    const TP A{info.A.X, info.A.Y}, B{info.B.X, info.B.Y};
    // A negative gap is taken as 0.
    const int64_t g = std::max(info.Gap, 0);
    TR ra = Enlarged(Extended(FromRect(info.RA), A), g);
    TR rb = Enlarged(Extended(FromRect(info.RB), B), g);
    // With both ends on one control, both rectangles become one shared rectangle holding the
    // control and both ends.
    if (info.Same) ra = rb = Enlarged(Extended(Extended(FromRect(info.RA), A), B), g);

    if (!reroute && info.Mode == rmAsNeeded) {
        // The first and last segments start inside their own control's gap band, so they are
        // tested against the bare rectangles. Inner segments are tested against the grown ones.
        // Touching an edge does not count.
        const TR rawA = FromRect(info.RA), rawB = FromRect(info.RB);
        for (size_t i = 0; i + 1 < kept.size() && !reroute; ++i) {
            const TR box{std::min(kept[i].X, kept[i + 1].X), std::min(kept[i].Y, kept[i + 1].Y),
                         std::max(kept[i].X, kept[i + 1].X), std::max(kept[i].Y, kept[i + 1].Y)};
            const bool last = i + 2 == kept.size();
            reroute = Overlaps(box, i == 0 ? rawA : ra) || Overlaps(box, last ? rawB : rb);
        }
    }
    if (!reroute) {
        points = std::move(kept);
        return true;
    }
    if (!info.Ortogonal) {
        // A free-form reroute is always the straight line between the ends.
        points = {info.A, info.B};
        types = {ptNode, ptEndNode};
        return true;
    }

    const TCtx ctx{A, B, ra, rb, Union(ra, rb), g, info.Same};
    // Exit sides come from the grown rectangles. The loops try them by pass first, so a route with
    // fewer bends wins over any with more.
    const std::array<bool, 4> exitA = ExitSides(A, ra), exitB = ExitSides(B, rb);
    // 5 passes x 4 x 4 sides: a fixed number of tries, each of constant cost.
    for (int pass = 0; pass <= 4; ++pass)
        for (int sA = 0; sA < 4; ++sA) {
            if (!exitA[size_t(sA)]) continue;
            for (int sB = 0; sB < 4; ++sB) {
                if (!exitB[size_t(sB)]) continue;
                if (std::optional<TRoute> route = RouteOrtho(pass, sA, sB, ctx)) {
                    Store(*route, points, types);
                    return true;
                }
            }
        }
    // Each point has at least one exit side, so firstB ends on a true side: the first one, or
    // left.
    int firstB = 0;
    while (firstB < 3 && !exitB[size_t(firstB)])
        ++firstB;
    TRoute route{A, B};
    for (int sA = 0; sA < 4; ++sA)
        if (exitA[size_t(sA)]) route = Fallback(sA, firstB, A, B);
    Store(route, points, types);
    return true;
}

// --- TVektConnector ---

void TVektConnector::CreateProperties() {
    TVektCurve::CreateProperties();
    FRerouteModeProp = Props().Make<TEnumProp>("RerouteMode");
    FRerouteModeProp->AddItem("Always");
    FRerouteModeProp->AddItem("AsNeeded");
    FRerouteModeProp->AddItem("Never");
    FOrtogonalProp = Props().Make<TBoolProp>("Ortogonal");
    FLinkAProp = Props().Make<TLinkPointProp>("LinkA");
    FLinkBProp = Props().Make<TLinkPointProp>("LinkB");
    FMinimalGapProp = Props().Make<TIntProp>("MinimalGap", propDocUnits);
    // Both link properties report through LinkNotify, which decides whether a change of the linked
    // control reroutes.
    auto follow = [this](TLinkProp&, const TNotifyInfo& info) { LinkNotify(info); };
    FLinkAProp->OnLinkNotify = follow;
    FLinkBProp->OnLinkNotify = follow;
}

void TVektConnector::ControlCreate() {
    TVektCurve::ControlCreate();
    // A new connector has three points at the origin: two end nodes and the middle one.
    // SetOrtogonal(true) then makes it orthogonal.
    FPoints = {TPoint(), TPoint(), TPoint()};
    FTypes = {ptNode, ptNode, ptEndNode};
    SetOrtogonal(true);
}

void TVektConnector::ControlDestroy() {
    // Both links are released before the base class tears down the control.
    FLinkAProp->SetLinkedControl(nullptr);
    FLinkBProp->SetLinkedControl(nullptr);
    TVektCurve::ControlDestroy();
}

TRerouteMode TVektConnector::RerouteMode() const {
    const int index = FRerouteModeProp->EnumIndex();
    // An enum index outside Always..Never is read as Always.
    return index >= rmAlways && index <= rmNever ? TRerouteMode(index) : rmAlways;
}

void TVektConnector::SetRerouteMode(TRerouteMode mode) {
    FRerouteModeProp->SetEnumIndex(mode);
}

int32_t TVektConnector::Gap() const {
    // The connector's own gap wins when positive. Otherwise the panel's gap is used, clamped to 0,
    // or 0 without a panel.
    if (MinimalGap() > 0) return MinimalGap();
    return Panel() ? std::max(Panel()->ConnectorsMinGap(), 0) : 0;
}

bool TVektConnector::Locked() const {
    // A connector with at least one link refuses outside geometry changes. It does not refuse them
    // inside PointsChanged, during recalculation, while moving with all its links, or while
    // history processes this connector.
    if (FUnlockCount > 0 || FInRecalc || FMovingWithLinks) return false;
    if (!FLinkAProp->LinkedControl() && !FLinkBProp->LinkedControl()) return false;
    // Undo and redo put back a rectangle the links gave it once; refused, the connector would
    // keep the rectangle of another route around the points they restore.
    return !(Panel() && Panel()->History().GetProcessingControl() == this);
}

TVektControl* TVektConnector::LinkedControl(const TLinkPointProp* link) const {
    // The link property lets go of a target that is freed, so what it holds is alive.
    return dynamic_cast<TVektControl*>(link->LinkedControl());
}

void TVektConnector::GetLinkProps(TLinkProp*& linkA, TLinkProp*& linkB) {
    linkA = FLinkAProp;
    linkB = FLinkBProp;
}

void TVektConnector::PropReadOnly(TCustomProp& prop, bool& isReadOnly) {
    TVektCurve::PropReadOnly(prop, isReadOnly);
    // Geometry properties of a locked connector show as read-only, except while the panel loads or
    // history restores.
    if (IsGeometryProp(prop) && Locked() && !IsPanelLoading() &&
        !(Panel() && Panel()->History().IsRestoring()))
        isReadOnly = true;
}

void TVektConnector::SetDocRect(const TDocRect& rect) {
    if (Locked()) return;
    TVektCurve::SetDocRect(rect);
}

void TVektConnector::MirrorInResize(bool horizontal, bool vertical) {
    if (Locked()) return;
    TVektCurve::MirrorInResize(horizontal, vertical);
}

void TVektConnector::ControlTranslate(const TTranslateInfo& info) {
    // A linked connector follows its controls instead.
    if (Locked()) return;
    TVektCurve::ControlTranslate(info);
}

void TVektConnector::PointsChanged() {
    // The count lifts Locked for the duration of the base call, so geometry changes it triggers go
    // through. The catch keeps the count balanced when the call throws.
    ++FUnlockCount;
    try {
        TVektCurve::PointsChanged();
    } catch (...) {
        --FUnlockCount;
        throw;
    }
    --FUnlockCount;
}

void TVektConnector::StartSelectionMove() {
    TVektControl* a = LinkedControl(FLinkAProp);
    TVektControl* b = LinkedControl(FLinkBProp);
    // This is true only when at least one end is linked and every linked control is selected. The
    // connector then moves with the selection, since Locked is off and LinkNotify skips.
    FMovingWithLinks = (a || b) && (!a || a->IsSelected()) && (!b || b->IsSelected());
}

void TVektConnector::FinishSelectionMove() {
    FMovingWithLinks = false;
}

void TVektConnector::DoNotify(TVektNotify notify) {
    TVektCurve::DoNotify(notify);
    // After point edits or loading, the link points take the connector's end points in document
    // coordinates. FPoints are relative to the DocRect's top-left corner.
    if ((notify == fnEditPoints || notify == fnLoaded) && !FMovingWithLinks &&
        GetPointCount() >= 2) {
        const TRect doc = DocRect();
        auto absolute = [&doc](TPoint p) {
            return TPoint(Clamp32(int64_t(p.X) + doc.Left), Clamp32(int64_t(p.Y) + doc.Top));
        };
        FLinkAProp->SetPoint(absolute(FPoints.front()));
        FLinkBProp->SetPoint(absolute(FPoints.back()));
    }
}

void TVektConnector::LinkNotify(const TNotifyInfo& info) {
    // Only rectangle and link-point changes of a linked control reroute. Nothing reroutes during a
    // group move, a running reroute, an update, loading, or with fewer than two points.
    if (info.Kind != nkControlNotify || (info.Notify != fnRect && info.Notify != fnLinkPoints))
        return;
    if (FMovingWithLinks || FRerouting || UpdateCount() > 0 || GetPointCount() < 2) return;
    if (IsPanelLoading()) return;
    DoReroute();
}

void TVektConnector::PropChanged(TCustomProp& prop) {
    // A negative gap is set back to 0. Once the property holds 0 or more, this call returns
    // without the base handling or a reroute.
    if (&prop == FMinimalGapProp && MinimalGap() < 0) {
        SetMinimalGap(0);
        if (MinimalGap() >= 0) return;
    }
    TVektCurve::PropChanged(prop);
    const bool loading = IsPanelLoading() || Props().IsLoading();
    // No reroute while loading or in Never mode. Otherwise a change of gap, mode or orthogonality
    // reroutes at once.
    if (loading || RerouteMode() == rmNever) return;
    if (&prop == FMinimalGapProp || &prop == FRerouteModeProp || &prop == FOrtogonalProp)
        DoReroute();
}

void TVektConnector::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    // Only values that differ from the defaults are stored: mode Always, orthogonal, unlinked
    // ends, gap 0.
    if (&prop == FRerouteModeProp)
        isStored = RerouteMode() != rmAlways;
    else if (&prop == FOrtogonalProp)
        isStored = !Ortogonal();
    else if (&prop == FLinkAProp)
        isStored = FLinkAProp->LinkedControl() != nullptr;
    else if (&prop == FLinkBProp)
        isStored = FLinkBProp->LinkedControl() != nullptr;
    else if (&prop == FMinimalGapProp)
        isStored = MinimalGap() > 0;
    else
        TVektCurve::PropStored(prop, subPropName, isStored);
}

void TVektConnector::Reroute() {
    // Acts only for a connector without a gap of its own, which therefore uses the panel's, and
    // whose mode is not Never.
    if (MinimalGap() == 0 && RerouteMode() != rmNever) DoReroute();
}

void TVektConnector::DoReroute() {
    // FRerouting, set by the scope below, stops the notifications caused by its own point changes
    // from rerouting again.
    if (FRerouting || !CanChangePoints()) return;
    TVektControl* a = LinkedControl(FLinkAProp);
    TVektControl* b = LinkedControl(FLinkBProp);
    if (Panel()) {
        TVektControl* restoring = Panel()->History().GetProcessingControl();
        // While history restores one of the linked controls, the connector keeps its points.
        if (restoring && (restoring == a || restoring == b)) return;
    }
    // A target on another page has no place in this one's coordinates: stay as drawn.
    if ((a && a->OwnerScheme() != OwnerScheme()) || (b && b->OwnerScheme() != OwnerScheme()))
        return;
    TFlagScope rerouting(FRerouting);
    const TRect doc = DocRect();
    auto relative = [&doc](TPoint p) {
        return TPoint(Clamp32(int64_t(p.X) - doc.Left), Clamp32(int64_t(p.Y) - doc.Top));
    };
    TRouteInfo info;
    // A linked end takes its link point, made relative to this connector. An unlinked end keeps
    // its current point.
    info.A = a ? relative(FLinkAProp->Point()) : (FPoints.empty() ? TPoint() : FPoints.front());
    info.B = b ? relative(FLinkBProp->Point()) : (FPoints.empty() ? TPoint() : FPoints.back());
    auto controlRect = [&](TVektControl* control, TPoint at) {
        // An unlinked end counts as an empty rectangle at its own point.
        if (!control) return TRect(at, at);
        const TRect r = control->DocRect();
        return TRect(relative(r.TopLeft()), relative(r.BottomRight()));
    };
    info.RA = controlRect(a, info.A);
    info.RB = controlRect(b, info.B);
    info.Mode = RerouteMode();
    info.Ortogonal = Ortogonal();
    info.Gap = Gap();
    info.Same = a && a == b;
    // Inside a command the route joins the command's step; on its own it is a step of its own.
    IVektHistory* history = Panel() ? &Panel()->History() : nullptr;
    // The group is closed on both the normal and the throwing path.
    const bool grouped = history && history->BeginPanelGroup(HistoryPanelReroute);
    try {
        Route(info, a || b);
    } catch (...) {
        if (grouped) history->EndPanelGroup(HistoryPanelReroute);
        throw;
    }
    if (grouped) history->EndPanelGroup(HistoryPanelReroute);
}

void TVektConnector::Route(const TRouteInfo& info, bool linked) {
    BeginPointsChange();
    if (linked) {
        // The router works on copies, and the result is kept only when it succeeds. PointsChanged
        // runs either way.
        TPointArray points = FPoints;
        TPointTypeArray types = FTypes;
        if (RouteConnector(points, types, info)) {
            FPoints = std::move(points);
            FTypes = std::move(types);
        }
        PointsChanged();
        return;
    }
    // An unlinked connector needs at least two points with matching types. Otherwise it is reset
    // to one straight segment before its ends move.
    if (FPoints.size() < 2 || FTypes.size() != FPoints.size()) {
        FPoints.assign(2, TPoint());
        FTypes = {ptNode, ptEndNode};
    }
    // A three-point connector no larger than one unit each way gets its middle point on A as well.
    if (FPoints.size() == 3 && Width() <= 1 && Height() <= 1) FPoints[1] = info.A;
    FPoints.front() = info.A;
    FPoints.back() = info.B;
    PointsChanged();
}

// --- Point editing ---

void TVektConnector::DropToNever() {
    // Mode Always would route a hand edit away on the next reroute, so a hand edit switches it to
    // Never. AsNeeded and Never stay.
    if (RerouteMode() == rmAlways) SetRerouteMode(rmNever);
}

bool TVektConnector::MoveEditPoint(int index, TPoint& delta, bool smooth, bool symmetric,
                                   const TSelectedArray* selected) {
    const int n = GetPointCount();
    // Free-form, degenerate or curved paths, and connectors that may not change their points, move
    // the point the base-class way.
    if (!Ortogonal() || n < 2 || index < 0 || index >= n || !IsSimplePolyline(FPoints, FTypes) ||
        !CanChangePoints())
        return TVektCurve::MoveEditPoint(index, delta, smooth, symmetric, selected);
    // Which way the segment before index runs; the one after it runs the other way.
    const bool firstH = FirstSegmentHorizontal(FPoints);
    auto segmentH = [firstH](int segment) { return (segment % 2 == 0) == firstH; };
    TPoint d = delta;
    // The middle point of a three-point connector lies on both end segments, so it cannot move.
    if (n == 3 && index == 1) d = TPoint();
    // The points next to the ends slide along the end segments: the ends themselves stay.
    if (index == 1 && n > 2) (segmentH(0) ? d.Y : d.X) = 0;
    if (index == n - 2 && n > 2) (segmentH(n - 2) ? d.Y : d.X) = 0;
    // Snap to the neighbours within four pixels, so a step can be closed by eye.
    const int32_t snap = PixelsToDoc(4);
    for (int neighbour : {index - 1, index + 1}) {
        if (neighbour < 0 || neighbour >= n) continue;
        const TPoint p = FPoints[size_t(index)], q = FPoints[size_t(neighbour)];
        const int64_t nx = int64_t(p.X) + d.X, ny = int64_t(p.Y) + d.Y;
        if (d.X != 0 && std::llabs(nx - q.X) <= snap) d.X = Clamp32(int64_t(q.X) - p.X);
        if (d.Y != 0 && std::llabs(ny - q.Y) <= snap) d.Y = Clamp32(int64_t(q.Y) - p.Y);
    }
    // The caller gets back the move actually applied. A move reduced to nothing changes no points.
    delta = d;
    if (d == TPoint()) return false;
    BeginPointsChange();
    // Only moving an inner point switches Always to Never.
    if (index > 0 && index < n - 1) DropToNever();
    TPoint& p = FPoints[size_t(index)];
    p = TPoint(Clamp32(int64_t(p.X) + d.X), Clamp32(int64_t(p.Y) + d.Y));
    // The neighbours keep the shared coordinate, so every segment stays straight.
    if (index > 0) {
        TPoint& prev = FPoints[size_t(index) - 1];
        (segmentH(index - 1) ? prev.Y : prev.X) = segmentH(index - 1) ? p.Y : p.X;
    }
    if (index < n - 1) {
        TPoint& next = FPoints[size_t(index) + 1];
        (segmentH(index) ? next.Y : next.X) = segmentH(index) ? p.Y : p.X;
    }
    if (FEditDepth > 0) {
        // Inside a points edit, the range of edited indices is widened for the clean-up in
        // EndPointsEdit.
        FEditFirst = FEditFirst < 0 ? index : std::min(FEditFirst, index);
        FEditLast = std::max(FEditLast, index);
    }
    PointsChanged();
    return true;
}

bool TVektConnector::MoveCurveSegment(int index, int nextIndex, double t, TPoint& delta) {
    const int n = GetPointCount();
    // A segment touching a linked end point cannot move; delta is reset and false returned. The
    // same happens for an index out of range.
    const bool touchesLinkedEnd =
        ((index == 0 || nextIndex == 0) && FLinkAProp->LinkedControl()) ||
        ((index == n - 1 || nextIndex == n - 1) && FLinkBProp->LinkedControl());
    if (touchesLinkedEnd || index < 0 || index >= n || nextIndex < 0 || nextIndex >= n) {
        delta = TPoint();
        return false;
    }
    if (Ortogonal() && IsSimplePolyline(FPoints, FTypes)) {
        // A straight piece only slides across itself; the snap closes a step by eye.
        const TPoint p = FPoints[size_t(index)], q = FPoints[size_t(nextIndex)];
        // Only a segment with equal y and different x counts as horizontal and moves only in y.
        // Any other segment moves only in x.
        const bool horizontal = p.Y == q.Y && p.X != q.X;
        (horizontal ? delta.X : delta.Y) = 0;
        const int32_t snap = PixelsToDoc(4);
        // The points just outside the segment are the snap targets, so the steps at either end can
        // close.
        for (int neighbour : {std::min(index, nextIndex) - 1, std::max(index, nextIndex) + 1}) {
            if (neighbour < 0 || neighbour >= n) continue;
            const TPoint r = FPoints[size_t(neighbour)];
            if (horizontal && delta.Y != 0 && std::llabs(int64_t(p.Y) + delta.Y - r.Y) <= snap)
                delta.Y = Clamp32(int64_t(r.Y) - p.Y);
            if (!horizontal && delta.X != 0 && std::llabs(int64_t(p.X) + delta.X - r.X) <= snap)
                delta.X = Clamp32(int64_t(r.X) - p.X);
        }
        if (delta == TPoint()) return false;
    }
    // The base class does the move; only after it succeeds are the range recorded and the mode
    // dropped.
    if (!TVektCurve::MoveCurveSegment(index, nextIndex, t, delta)) return false;
    if (FEditDepth > 0) {
        FEditFirst =
            FEditFirst < 0 ? std::min(index, nextIndex) : std::min({FEditFirst, index, nextIndex});
        FEditLast = std::max({FEditLast, index, nextIndex});
    }
    DropToNever();
    return true;
}

int TVektConnector::InsertPoint(int index, const TPoint& point) {
    return TVektCurve::InsertPoint(index, point);
}

int TVektConnector::InsertNearestPoint(const TPoint& point) {
    // A free-form connector inserts the base-class way.
    if (!Ortogonal()) return TVektCurve::InsertNearestPoint(point);
    if (!CanChangePoints() || !IsSimplePolyline(FPoints, FTypes)) return -1;
    int pointIndex = -1, nextIndex = -1;
    // Finds the segment nearest to point, without taking control points into account.
    if (!::FindNearestPathSegment(FPoints, FTypes, point, false, nullptr, pointIndex, nextIndex,
                                  GetPathInfo()))
        return -1;
    const int at = std::max(pointIndex, nextIndex);
    // at is the later index of that segment, so the new points never go before the first point.
    if (at <= 0 || at > GetPointCount()) return -1;
    BeginPointsChange();
    // A zero-length step: two new nodes the user can then pull apart.
    FPoints.insert(FPoints.begin() + at, 2, point);
    FTypes.insert(FTypes.begin() + at, 2, ptNode);
    DropToNever();
    PointsChanged();
    return at;
}

bool TVektConnector::DeletePoint(int index) {
    const int n = GetPointCount();
    if (index < 0 || index >= n) return false;
    // Where connectors link to controls rather than to their points, taking away an end is
    // letting go of that control.
    const bool linkToPoint =
        Panel() && Panel()->Schemes() && Panel()->Schemes()->ConnectorLinkToPoint();
    // When links attach to controls, deleting the first or last point of a connector with more
    // than two points first releases that end's link.
    if (!linkToPoint && n > 2 && CanChangePoints()) {
        if (index == 0) FLinkAProp->SetLinkedControl(nullptr);
        if (index == n - 1) FLinkBProp->SetLinkedControl(nullptr);
    }
    if (!Ortogonal() || FTypes[size_t(index)] == ptControl) return TVektCurve::DeletePoint(index);
    // End points of an orthogonal connector are never deleted, and nothing is deleted when the
    // points may not change.
    if (index == 0 || index == n - 1 || !CanChangePoints()) return false;
    // Only a point lying on its neighbour goes, with that neighbour, so the rest stays square.
    int other = -1;
    // The partner must coincide with the point and must not be an end. Removing the two together
    // keeps the horizontal and vertical alternation.
    if (FPoints[size_t(index)] == FPoints[size_t(index) - 1] && index - 1 > 0)
        other = index - 1;
    else if (FPoints[size_t(index)] == FPoints[size_t(index) + 1] && index + 1 < n - 1)
        other = index + 1;
    if (other < 0) return false;
    BeginPointsChange();
    const int first = std::min(index, other);
    FPoints.erase(FPoints.begin() + first, FPoints.begin() + first + 2);
    FTypes.erase(FTypes.begin() + first, FTypes.begin() + first + 2);
    DropToNever();
    PointsChanged();
    return true;
}

void TVektConnector::BeginPointsEdit() {
    // The depth is counted here, so nested edits clean up and reroute only when the outermost one
    // ends.
    ++FEditDepth;
    TVektCurve::BeginPointsEdit();
}

void TVektConnector::EndPointsEdit() {
    if (FEditDepth > 0) --FEditDepth;
    const bool outermost = FEditDepth == 0;
    if (outermost && Ortogonal() && FEditFirst >= 0) {
        // Zero-length steps are removed only while more than four points remain, so each removal
        // leaves at least three.
        if (GetPointCount() > 4 && IsSimplePolyline(FPoints, FTypes)) {
            // Steps of no length next to what was edited are left-overs of the drag.
            const int from = std::max(FEditFirst - 1, 1);
            const int to = std::min(FEditLast + 1, GetPointCount() - 2);
            // Scanning from the high index down keeps the indices still to visit valid after an
            // erase. The test on i + 1 keeps the last point out of any pair.
            for (int i = to; i >= from && GetPointCount() > 4; --i)
                if (i + 1 < GetPointCount() - 1 && FPoints[size_t(i)] == FPoints[size_t(i) + 1]) {
                    FPoints.erase(FPoints.begin() + i, FPoints.begin() + i + 2);
                    FTypes.erase(FTypes.begin() + i, FTypes.begin() + i + 2);
                }
        }
        FEditFirst = FEditLast = -1;
        // After the clean-up the connector reroutes unless its mode is Never. PointsChanged then
        // runs.
        if (RerouteMode() != rmNever) DoReroute();
        PointsChanged();
    }
    // The base class's EndPointsEdit runs on every call, outermost or not.
    TVektCurve::EndPointsEdit();
}
