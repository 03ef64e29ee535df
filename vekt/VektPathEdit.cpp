#include "vekt/VektPathEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace {

TPoint Add(TPoint p, TPoint delta) {
    return TPoint(Clamp32(int64_t{p.X} + delta.X), Clamp32(int64_t{p.Y} + delta.Y));
}

// Halving truncates toward zero, as every midpoint of the editor does.
TPoint Midpoint(TPoint a, TPoint b) {
    return TPoint(static_cast<int32_t>((int64_t{a.X} + b.X) / 2),
                  static_cast<int32_t>((int64_t{a.Y} + b.Y) / 2));
}

double DistSq(TPoint a, TPoint b) {
    const double dx = static_cast<double>(a.X) - b.X, dy = static_cast<double>(a.Y) - b.Y;
    return dx * dx + dy * dy;
}

// Decision: a point snaps to the nearest point of a segment, straight or curved, when it lies
// within stickThreshold of it, that is when its squared distance is at most stickThreshold².
// The straight and the curved test thus agree, the threshold is in the caller's units on both,
// and a threshold of 0 (or below) admits only a point that lies on the segment already.
bool Snaps(TPoint point, TPoint nearest, int stickThreshold) {
    const double t = std::max(stickThreshold, 0);
    return DistSq(point, nearest) <= t * t;
}

// The info to use: the given one, or one built into temporary; nullptr when the given one does
// not belong to arrays of this length.
const TPathInfo* UsableInfo(const TPointArray& points, const TPointTypeArray& types,
                            const TPathInfo* info, TPathInfo& temporary) {
    if (points.size() != types.size()) return nullptr;
    if (points.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    if (info == nullptr) {
        GetPathInfo(points, types, temporary);
        temporary.PointCount = static_cast<int>(points.size());
        info = &temporary;
    }
    if (info->PointCount != static_cast<int>(points.size())) return nullptr;
    // A stale info of the right length must not lead outside the arrays.
    for (const TPathFigureInfo& figure : info->Figures)
        if (figure.FirstNode < 0 || figure.LastPoint >= info->PointCount ||
            figure.LastNode > figure.LastPoint ||
            (figure.LastNode >= 0 && figure.LastNode < figure.FirstNode))
            return nullptr;
    return info;
}

// The figure holding index with its end node, or nullptr.
const TPathFigureInfo* FigureOf(const TPathInfo& info, int index) {
    const int f = GetFigureIndex(info, index);
    if (f < 0) return nullptr;
    const TPathFigureInfo& figure = info.Figures[static_cast<size_t>(f)];
    return figure.LastNode >= 0 ? &figure : nullptr;
}

// Both points after i are controls, within the figure that ends at lastPoint.
bool HasControls(const TPointTypeArray& types, int i, int lastPoint) {
    return i + 2 <= lastPoint && types[static_cast<size_t>(i) + 1] == ptControl &&
           types[static_cast<size_t>(i) + 2] == ptControl;
}

bool FollowedByControl(const TPointTypeArray& types, size_t i) {
    return i + 1 < types.size() && types[i + 1] == ptControl;
}

// A path being rebuilt point by point.
struct TPathOut {
    TPointArray Points;
    TPointTypeArray Types;

    void Add(TPoint p, TPointType t) {
        Points.push_back(p);
        Types.push_back(t);
    }
};

// A figure as nodes with the controls of the segment that starts at each; the end node's
// controls are its closing curve (closed) or its trailing controls (open).
struct TFigureNodes {
    struct TNode {
        TPoint Point;
        bool Curve = false;
        TPoint C1, C2;
    };
    std::vector<TNode> Nodes;
    TPointType EndType = ptEndNode;
};

// False for a figure the grammar cannot read (a lone control, controls where a node must be).
bool ReadFigure(const TPointArray& points, const TPointTypeArray& types,
                const TPathFigureInfo& figure, TFigureNodes& out) {
    out = TFigureNodes();
    int i = figure.FirstNode;
    while (i <= figure.LastNode) {
        if (types[static_cast<size_t>(i)] == ptControl) return false;
        TFigureNodes::TNode node;
        node.Point = points[static_cast<size_t>(i)];
        const bool last = i == figure.LastNode;
        if (HasControls(types, i, last ? figure.LastPoint : figure.LastNode)) {
            node.Curve = true;
            node.C1 = points[static_cast<size_t>(i) + 1];
            node.C2 = points[static_cast<size_t>(i) + 2];
            i += 3;
        } else {
            if (!last && types[static_cast<size_t>(i) + 1] == ptControl) return false;
            i += 1;
        }
        out.Nodes.push_back(node);
    }
    // The walk must land exactly on the end node and, after it, on the figure's last point.
    if (out.Nodes.empty() || i != figure.LastPoint + 1) return false;
    out.EndType = types[static_cast<size_t>(figure.LastNode)];
    return true;
}

// The figure run backwards. Each segment keeps its controls, swapped, and a closed figure's
// closing curve stays its closing curve; an open figure's trailing controls stay after its end
// node. Only the nodes' order changes, so the outline is drawn exactly as before.
void WriteReversed(const TFigureNodes& figure, TPathOut& out) {
    const size_t k = figure.Nodes.size() - 1;
    for (size_t j = k + 1; j-- > 0;) {
        const TFigureNodes::TNode& node = figure.Nodes[j];
        out.Add(node.Point, j == 0 ? figure.EndType : ptNode);
        // The segment from node j to node j - 1 is the old one from j - 1 to j; after the new end
        // node come the old end node's controls (its closing or trailing ones).
        const TFigureNodes::TNode& from = j == 0 ? figure.Nodes[k] : figure.Nodes[j - 1];
        if (from.Curve) {
            out.Add(from.C2, ptControl);
            out.Add(from.C1, ptControl);
        }
    }
}

TPathEditFuncs Bit(TPathEditFunc func) {
    return static_cast<TPathEditFuncs>(1u << func);
}

bool Offset(TPointArray& points, const TPointTypeArray& types, const TSelectedArray& selected,
            const TPathEditOffset& offset, const TPathInfo& info) {
    const size_t n = points.size();
    std::vector<uint8_t> move(selected.begin(), selected.end());
    if (offset.MoveControls) {
        // An unselected control follows the node it belongs to: the first control the node
        // before it, the second the node its curve ends on.
        for (const TPathFigureInfo& figure : info.Figures) {
            if (figure.LastNode < 0) continue;
            for (int i = figure.FirstNode; i <= figure.LastNode; ++i) {
                const size_t u = static_cast<size_t>(i);
                if (types[u] == ptControl || !HasControls(types, i, figure.LastPoint)) continue;
                if (!selected[u + 1] && selected[u]) move[u + 1] = 1;
                int next = -1;
                if (types[u] == ptEndNodeClose)
                    next = figure.FirstNode;
                else if (types[u] == ptNode && i + 3 < static_cast<int>(n))
                    next = i + 3;
                if (next >= 0 && !selected[u + 2] && selected[static_cast<size_t>(next)])
                    move[u + 2] = 1;
            }
        }
    }
    bool changed = false;
    for (size_t i = 0; i < n; ++i) {
        if (!move[i]) continue;
        const TPoint moved = Add(points[i], offset.Delta);
        changed = changed || moved != points[i];
        points[i] = moved;
    }
    return changed;
}

// Join or close the ends s1 < s2 of one open figure.
bool JoinSameFigure(TPointArray& points, TPointTypeArray& types, int s1, int s2,
                    const TPathFigureInfo& figure, bool join) {
    if (types[static_cast<size_t>(s2)] != ptEndNode || s1 != figure.FirstNode) return false;
    if (!join) {
        types[static_cast<size_t>(s2)] = ptEndNodeClose;
        return true;
    }
    int last = s2 - 1;
    while (last > s1 && types[static_cast<size_t>(last)] == ptControl)
        --last;
    types[static_cast<size_t>(last)] = ptEndNodeClose;
    points[static_cast<size_t>(s1)] =
        Midpoint(points[static_cast<size_t>(s1)], points[static_cast<size_t>(s2)]);
    // The end node goes with its trailing controls: left behind, they would follow the
    // controls of the curve that led into it and break the figure.
    ChangePathCount(points, types, s2, -(figure.LastPoint - s2 + 1));
    return true;
}

// Join or close two figures at their selected ends: the second figure is brought right after
// the first, each is turned so that the first ends and the second starts at the selected end,
// and the two become one.
bool JoinFigures(TPointArray& points, TPointTypeArray& types, int s1, int s2,
                 const TPathFigureInfo& f1, const TPathFigureInfo& f2, bool join) {
    TFigureNodes first, second;
    if (!ReadFigure(points, types, f1, first) || !ReadFigure(points, types, f2, second))
        return false;
    const bool reverseFirst = s1 != f1.LastNode;
    const bool reverseSecond = s2 != f2.FirstNode;

    TPathOut block;
    const auto copy = [&](const TPathFigureInfo& figure, bool reverse, const TFigureNodes& nodes) {
        if (reverse) {
            WriteReversed(nodes, block);
            return;
        }
        for (int i = figure.FirstNode; i <= figure.LastPoint; ++i)
            block.Add(points[static_cast<size_t>(i)], types[static_cast<size_t>(i)]);
    };
    copy(f1, reverseFirst, first);
    const int firstSize = f1.LastPoint - f1.FirstNode + 1;
    // The first figure's end node and what follows it within the figure.
    int endNode = firstSize - 1;
    while (endNode > 0 && block.Types[static_cast<size_t>(endNode)] == ptControl)
        --endNode;
    copy(f2, reverseSecond, second);
    if (reverseSecond) block.Types[static_cast<size_t>(firstSize)] = ptNode;
    if (join) {
        const TPoint m = Midpoint(block.Points[static_cast<size_t>(endNode)],
                                  block.Points[static_cast<size_t>(firstSize)]);
        block.Points.erase(block.Points.begin() + endNode, block.Points.begin() + firstSize);
        block.Types.erase(block.Types.begin() + endNode, block.Types.begin() + firstSize);
        block.Points[static_cast<size_t>(endNode)] = m;
    } else {
        block.Types[static_cast<size_t>(endNode)] = ptNode;
    }

    // Everything before the first figure, the joined block, then what lay between the figures
    // (moved up behind the second), then the rest.
    TPathOut joined;
    const size_t a = static_cast<size_t>(f1.FirstNode), b = static_cast<size_t>(f1.LastPoint) + 1;
    const size_t c = static_cast<size_t>(f2.FirstNode), d = static_cast<size_t>(f2.LastPoint) + 1;
    for (size_t i = 0; i < a; ++i)
        joined.Add(points[i], types[i]);
    for (size_t i = 0; i < block.Points.size(); ++i)
        joined.Add(block.Points[i], block.Types[i]);
    for (size_t i = b; i < c; ++i)
        joined.Add(points[i], types[i]);
    for (size_t i = d; i < points.size(); ++i)
        joined.Add(points[i], types[i]);
    points = std::move(joined.Points);
    types = std::move(joined.Types);
    return true;
}

bool JoinOrClose(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
                 const TPathInfo& info, bool join) {
    int s[2] = {-1, -1};
    int count = 0;
    for (size_t i = 0; i < selected.size() && count < 2; ++i)
        if (selected[i]) s[count++] = static_cast<int>(i);
    if (count < 2) return false;
    const TPathFigureInfo* f1 = FigureOf(info, s[0]);
    const TPathFigureInfo* f2 = FigureOf(info, s[1]);
    if (f1 == nullptr || f2 == nullptr) return false;
    if (f1 == f2) return JoinSameFigure(points, types, s[0], s[1], *f1, join);
    return JoinFigures(points, types, s[0], s[1], *f1, *f2, join);
}

bool Break(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
           const TPathInfo& info) {
    TPathOut out;
    bool changed = false;
    size_t next = 0;
    for (const TPathFigureInfo& figure : info.Figures) {
        if (figure.LastNode < 0) break;
        TPathOut block;
        int firstCopy = -1;
        for (int i = figure.FirstNode; i <= figure.LastPoint; ++i) {
            const size_t u = static_cast<size_t>(i);
            if (selected[u] && types[u] != ptControl) {
                // The point ends its figure; its copy starts the next one.
                block.Add(points[u], ptEndNode);
                if (firstCopy < 0) firstCopy = static_cast<int>(block.Points.size());
                block.Add(points[u], types[u]);
            } else {
                block.Add(points[u], types[u]);
            }
        }
        if (firstCopy >= 0) {
            changed = true;
            if (figure.IsClosed) {
                // The closed outline opens at the first break and runs around through the old
                // first node: its closing segment becomes an ordinary one.
                for (TPointType& type : block.Types)
                    if (type == ptEndNodeClose) type = ptNode;
                std::rotate(block.Points.begin(), block.Points.begin() + firstCopy,
                            block.Points.end());
                std::rotate(block.Types.begin(), block.Types.begin() + firstCopy,
                            block.Types.end());
            }
        }
        for (size_t i = 0; i < block.Points.size(); ++i)
            out.Add(block.Points[i], block.Types[i]);
        next = static_cast<size_t>(figure.LastPoint) + 1;
    }
    if (!changed) return false;
    for (size_t i = next; i < points.size(); ++i)
        out.Add(points[i], types[i]);
    points = std::move(out.Points);
    types = std::move(out.Types);
    return true;
}

bool ToLine(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected) {
    TPathOut out;
    bool changed = false;
    for (size_t i = 0; i < points.size(); ++i) {
        out.Add(points[i], types[i]);
        if (!selected[i] || types[i] == ptControl) continue;
        // The pair of controls after it (a lone one in a malformed path goes too).
        for (int k = 0; k < 2 && FollowedByControl(types, i); ++k, ++i)
            changed = true;
    }
    if (!changed) return false;
    points = std::move(out.Points);
    types = std::move(out.Types);
    return true;
}

bool ToCurve(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
             const TPathInfo& info) {
    TPathOut out;
    bool changed = false;
    size_t next = 0;
    for (const TPathFigureInfo& figure : info.Figures) {
        if (figure.LastNode < 0) break;
        for (int i = figure.FirstNode; i <= figure.LastPoint; ++i) {
            const size_t u = static_cast<size_t>(i);
            out.Add(points[u], types[u]);
            if (!selected[u] || types[u] == ptControl || FollowedByControl(types, u)) continue;
            // The node the new curve ends on; an open figure's end node starts no segment.
            int to = -1;
            if (types[u] == ptEndNodeClose)
                to = figure.FirstNode;
            else if (types[u] == ptNode && i < figure.LastNode)
                to = i + 1;
            if (to < 0) continue;
            const TPoint p = points[u], q = points[static_cast<size_t>(to)];
            const int64_t dx = (int64_t{q.X} - p.X) / 3, dy = (int64_t{q.Y} - p.Y) / 3;
            out.Add(TPoint(Clamp32(p.X + dx), Clamp32(p.Y + dy)), ptControl);
            out.Add(TPoint(Clamp32(q.X - dx), Clamp32(q.Y - dy)), ptControl);
            changed = true;
        }
        next = static_cast<size_t>(figure.LastPoint) + 1;
    }
    if (!changed) return false;
    for (size_t i = next; i < points.size(); ++i)
        out.Add(points[i], types[i]);
    points = std::move(out.Points);
    types = std::move(out.Types);
    return true;
}

} // namespace

TPathEditFuncs GetEditPathCaps(const TPointArray& points, const TPointTypeArray& types,
                               const TSelectedArray& selected) {
    if (points.size() != types.size() || selected.size() != points.size()) return 0;
    TPathInfo info;
    const TPathInfo* usable = UsableInfo(points, types, nullptr, info);
    if (usable == nullptr) return 0;
    TPathEditFuncs caps = 0;
    int count = 0;
    int chosen[2] = {-1, -1};
    bool control = false;
    for (size_t i = 0; i < points.size(); ++i) {
        if (!selected[i]) continue;
        if (count < 2) chosen[count] = static_cast<int>(i);
        ++count;
        if (types[i] == ptControl) control = true;
        caps |= Bit(FollowedByControl(types, i) ? pfToLine : pfToCurve);
        if (types[i] == ptNode) caps |= Bit(pfBreak);
    }
    if (count == 0) return 0;
    if (control) return Bit(pfOffset);
    if (count == 2) {
        // A figure's end: its first point (by the figure, so that a figure after another's
        // trailing or closing controls counts too) or an open end node.
        const auto isEnd = [&](int i) {
            const TPathFigureInfo* figure = FigureOf(info, i);
            return figure != nullptr &&
                   (figure->FirstNode == i || types[static_cast<size_t>(i)] == ptEndNode);
        };
        if (isEnd(chosen[0]) && isEnd(chosen[1])) {
            const TPathFigureInfo* figure = FigureOf(info, chosen[0]);
            int nodes = 0;
            for (int i = figure->FirstNode; i <= figure->LastPoint; ++i)
                if (types[static_cast<size_t>(i)] != ptControl) ++nodes;
            if (figure != FigureOf(info, chosen[1]) || nodes > 2)
                caps |= Bit(pfJoin) | Bit(pfClose);
        }
    }
    return caps | Bit(pfOffset);
}

bool EditPath(TPointArray& points, TPointTypeArray& types, const TSelectedArray& selected,
              TPathEditFunc func, const TPathEditOffset* offset) {
    if (func > 7 || points.size() != types.size() || selected.size() != points.size()) return false;
    if (!(GetEditPathCaps(points, types, selected) & Bit(func))) return false;
    TPathInfo info;
    GetPathInfo(points, types, info);
    // Work on copies: an edit that gives up half way leaves the caller's arrays untouched.
    TPointArray p = points;
    TPointTypeArray t = types;
    bool changed = false;
    switch (func) {
    case pfOffset: changed = offset != nullptr && Offset(p, t, selected, *offset, info); break;
    case pfJoin: changed = JoinOrClose(p, t, selected, info, true); break;
    case pfClose: changed = JoinOrClose(p, t, selected, info, false); break;
    case pfBreak: changed = Break(p, t, selected, info); break;
    case pfToLine: changed = ToLine(p, t, selected); break;
    case pfToCurve: changed = ToCurve(p, t, selected, info); break;
    }
    if (!changed) return false;
    points = std::move(p);
    types = std::move(t);
    return true;
}

bool FindNearestPathSegment(const TPointArray& points, const TPointTypeArray& types, TPoint point,
                            bool allowExtend, TNearestPoint* nearest, int& pointIndex,
                            int& nextIndex, const TPathInfo* info) {
    TPathInfo temporary;
    info = UsableInfo(points, types, info, temporary);
    if (info == nullptr) return false;
    TNearestPoint local;
    TNearestPoint& found = nearest != nullptr ? *nearest : local;
    PointOnPath(points, types, point, 0, true, false, &found, info);
    if (found.Index < 0) return false;
    const TPathFigureInfo* figure = FigureOf(*info, found.Index);
    if (figure == nullptr) return false;
    pointIndex = found.Index;
    // Only a pair within the figure: a lone control after an end node starts the next one.
    const bool controls = HasControls(types, pointIndex, figure->LastPoint);
    if (figure->IsClosed && pointIndex == figure->LastNode)
        nextIndex = figure->FirstNode;
    else if (!figure->IsClosed && pointIndex == figure->LastNode)
        nextIndex = pointIndex + (controls ? 3 : 1); // extending after the end
    else if (!figure->IsClosed && pointIndex == figure->FirstNode &&
             found.Point == points[static_cast<size_t>(pointIndex)])
        nextIndex = pointIndex - 1; // extending before the start
    else
        nextIndex = pointIndex + (controls ? 3 : 1);
    // A closed figure of one point has no segment, only a closing "segment" onto itself.
    if (nextIndex == pointIndex) return false;
    return allowExtend || (figure->FirstNode <= nextIndex && nextIndex <= figure->LastNode);
}

int InsertPathPoint(TPointArray& points, TPointTypeArray& types, int pointIndex, int nextIndex,
                    TPoint point, int stickThreshold, const TPathInfo* info) {
    if (points.size() != types.size()) return -1;
    const int64_t n = static_cast<int64_t>(points.size());
    if (pointIndex == nextIndex || pointIndex < 0 || pointIndex >= n || nextIndex < -1 ||
        nextIndex > n)
        return -1;
    if (types[static_cast<size_t>(pointIndex)] == ptControl) return -1;
    if (nextIndex >= 0 && nextIndex < n && types[static_cast<size_t>(nextIndex)] == ptControl)
        return -1;
    TPathInfo temporary;
    info = UsableInfo(points, types, info, temporary);
    if (info == nullptr) return -1;
    const TPathFigureInfo* figure = FigureOf(*info, pointIndex);
    if (figure == nullptr) return -1;

    const bool outside = nextIndex < figure->FirstNode || nextIndex > figure->LastNode;
    bool closing = nextIndex == figure->FirstNode && pointIndex == figure->LastNode;
    bool before = false;
    if (!outside) {
        if (closing && !figure->IsClosed) return -1;
        // The segment runs from pointIndex to nextIndex in path order, or is the closing one.
        if ((nextIndex < pointIndex) != closing) {
            std::swap(pointIndex, nextIndex);
            closing = nextIndex == figure->FirstNode && pointIndex == figure->LastNode;
        }
    } else {
        if (figure->IsClosed) return -1;
        before = pointIndex == figure->FirstNode && nextIndex < pointIndex;
        const bool after = pointIndex == figure->LastNode && nextIndex > pointIndex;
        if (!before && !after) return -1;
    }
    const size_t pi = static_cast<size_t>(pointIndex);
    const bool curve = pointIndex < figure->LastPoint && types[pi + 1] == ptControl;
    if (!(closing || std::abs(nextIndex - pointIndex) < 2 ||
          (curve && nextIndex == pointIndex + 3 && !(outside && before))))
        return -1;
    // A curve needs both controls, a segment inside the figure must start at pointIndex.
    if (curve && !HasControls(types, pointIndex, figure->LastPoint)) return -1;
    if (!outside && !closing && nextIndex != pointIndex + (curve ? 3 : 1)) return -1;
    const size_t end = closing ? static_cast<size_t>(figure->FirstNode)
                               : static_cast<size_t>(std::clamp<int64_t>(nextIndex, 0, n - 1));

    // Decision: extending an open figure is always a straight segment from its end node. After
    // an end node with trailing controls there may be no point for a curve to end on, so the new
    // node goes right after the end node and the controls stay behind it, trailing as before.
    int c;
    if (outside)
        c = before ? pointIndex : pointIndex + 1;
    else if (closing)
        c = figure->LastPoint + 1;
    else
        c = nextIndex;
    const size_t at = static_cast<size_t>(c);

    if (outside || !curve) {
        TPoint node = point;
        if (!outside) {
            const TPoint foot = NearestPointOnSegment(points[pi], points[end], point);
            if (Snaps(point, foot, stickThreshold)) node = foot;
        }
        points.insert(points.begin() + c, node);
        types.insert(types.begin() + c, ptNode);
        if (c <= pointIndex) ++pointIndex;
        const size_t p = static_cast<size_t>(pointIndex);
        if (outside && c > pointIndex) {
            types[p] = ptNode;
            types[at] = ptEndNode;
        } else if (closing) {
            types[p] = ptNode;
            types[at] = ptEndNodeClose;
        }
        return c;
    }

    // A curve: find the curve's point nearest to point and its parameter t.
    const TPoint p0 = points[pi], p3 = points[end];
    TPoint p1 = points[pi + 1], p2 = points[pi + 2];
    const TPointArray piece = {p0, p1, p2, p3};
    const TPointTypeArray pieceTypes = {ptNode, ptControl, ptControl, ptEndNode};
    TNearestPoint nearest;
    PointOnPath(piece, pieceTypes, point, 0, true, false, &nearest);
    if (nearest.Index < 0) return -1;
    const double t = std::clamp(static_cast<double>(nearest.CurvePos), 0.0, 1.0);
    TPoint node = nearest.Point;
    if (!Snaps(point, nearest.Point, stickThreshold)) {
        node = point;
        // Moving both controls by delta moves the curve's point at t by 3t(1-t) x delta: this
        // brings it onto the new node.
        const double k = (t != 0 && t != 1) ? 1 / (3 * t * (1 - t)) : 0;
        const TPoint delta(RoundClamp32((static_cast<double>(point.X) - nearest.Point.X) * k),
                           RoundClamp32((static_cast<double>(point.Y) - nearest.Point.Y) * k));
        p1 = Add(p1, delta);
        p2 = Add(p2, delta);
    }
    const double s = 1 - t;
    const auto mix = [](double a, TPoint pa, double b, TPoint pb) {
        return TPoint(RoundClamp32(a * pa.X + b * pb.X), RoundClamp32(a * pa.Y + b * pb.Y));
    };
    const auto quadratic = [&](TPoint a, TPoint b, TPoint c2) {
        return TPoint(RoundClamp32(s * s * a.X + 2 * t * s * b.X + t * t * c2.X),
                      RoundClamp32(s * s * a.Y + 2 * t * s * b.Y + t * t * c2.Y));
    };
    points.insert(points.begin() + c, 3, node);
    types.insert(types.begin() + c, 3, ptControl);
    points[pi + 1] = mix(s, p0, t, p1);
    points[pi + 2] = quadratic(p0, p1, p2);
    points[at] = node;
    points[at + 1] = quadratic(p1, p2, p3);
    points[at + 2] = mix(s, p2, t, p3);
    types[at] = ptNode;
    if (closing) {
        types[pi] = ptNode;
        types[at] = ptEndNodeClose;
    }
    return c;
}

int InsertNearestPoint(TPointArray& points, TPointTypeArray& types, TPoint point,
                       int stickThreshold, const TPathInfo* info) {
    int pointIndex = -1, nextIndex = -1;
    if (!FindNearestPathSegment(points, types, point, true, nullptr, pointIndex, nextIndex, info))
        return -1;
    return InsertPathPoint(points, types, pointIndex, nextIndex, point, stickThreshold, info);
}

bool DeletePathPoint(TPointArray& points, TPointTypeArray& types, int index,
                     const TPathInfo* info) {
    if (points.size() != types.size() || index < 0 || static_cast<size_t>(index) >= points.size())
        return false;
    const size_t u = static_cast<size_t>(index);
    if (types[u] == ptControl) return false;
    TPathInfo temporary;
    info = UsableInfo(points, types, info, temporary);
    if (info == nullptr) return false;
    const TPathFigureInfo* figure = FigureOf(*info, index);
    if (figure == nullptr) return false;
    // The node whose segment leads into index: for the first node, the end node (closing).
    int prev;
    if (index == figure->FirstNode)
        prev = figure->LastNode;
    else if (types[u - 1] == ptControl)
        prev = index - 3;
    else
        prev = index - 1;
    if (prev < figure->FirstNode || types[static_cast<size_t>(prev)] == ptControl) return false;
    const size_t p = static_cast<size_t>(prev);
    const bool controls = HasControls(types, index, figure->LastPoint);
    if (index == figure->LastNode) types[p] = figure->IsClosed ? ptEndNodeClose : ptEndNode;
    if (prev != index && controls && HasControls(types, prev, figure->LastPoint))
        points[p + 2] = points[u + 2];
    return ChangePathCount(points, types, index, controls ? -3 : -1);
}
