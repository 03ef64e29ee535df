#include "vekt/VektPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Shared/Source/Debug.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"

namespace {

// Halving a curve this often leaves 65536 pieces: enough to bring a curve spanning the whole
// 32-bit plane within one unit of its chord, and a bound on the work a hostile curve (a huge
// curvature, a loop whose chord has zero length) can cause.
constexpr int kMaxCurveDepth = 16;
// The pieces all curves of one path may be cut into. A path of many curves gets a smaller depth
// per curve, so that a document of thousands of plane-spanning curves cannot make one walk run
// for minutes; paths with up to 16 curves keep the full depth, and a thousand curves still get
// 1024 pieces each, more than a curve a thousand pixels across needs at one unit.
constexpr int64_t kMaxPathPieces = int64_t{1} << 20;
// Point lists reserve no more than this up front, whatever capacity the caller asks for.
constexpr size_t kMaxPointListReserve = 1 << 16;
constexpr size_t kCrossingCapacity = 64;

// Halves go up, whatever the sign: a path moved by whole units then flattens to the same points
// moved by the same units, so a curve's rectangle fitted at one place holds at any other.
int32_t RoundCoord(double v) {
    return static_cast<int32_t>(std::floor(v + 0.5));
}

// Products of two coordinate differences need 66 bits; both compilers we build with have this.
__extension__ typedef __int128 TInt128;

enum class TWalkMode : uint8_t { Collect, Bounds, Paint, HitTest };

// The foot of the perpendicular from t on the line p0-p1, each offset rounded to an integer;
// false when it falls outside the segment's box. A zero-length segment has its foot at p0.
bool SegmentFoot(TPoint p0, TPoint p1, TPoint t, TPoint& foot) {
    const int64_t x0 = p0.X, y0 = p0.Y, x1 = p1.X, y1 = p1.Y;
    const int64_t dx = x1 - x0, dy = y1 - y0, hx = t.X - x0, hy = t.Y - y0;
    const double d = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
    // (D + H - E) / 2D, with the dot product taken exactly rather than from the sides.
    const TInt128 dot = static_cast<TInt128>(dx) * hx + static_cast<TInt128>(dy) * hy;
    const double u = d == 0 ? 0.0 : static_cast<double>(dot) / d;
    const int64_t rx = x0 + static_cast<int64_t>(std::nearbyint(static_cast<double>(dx) * u));
    const int64_t ry = y0 + static_cast<int64_t>(std::nearbyint(static_cast<double>(dy) * u));
    if (std::min(x0, x1) <= rx && rx <= std::max(x0, x1) && std::min(y0, y1) <= ry &&
        ry <= std::max(y0, y1)) {
        foot = TPoint(static_cast<int32_t>(rx), static_cast<int32_t>(ry));
        return true;
    }
    return false;
}

struct TCurvePiece {
    TPointF P0, P1, P2, P3;
    double T0 = 0;
    double T1 = 1;
    int Depth = 0;
};

// One walk over the figures of a path, shared by bounds, painting, hit testing and flattening
// so that all of them see the same segments and the same flattened curves.
class TPathWalker {
public:
    TPathWalker(TWalkMode mode, const TPointArray& points, const TPointTypeArray& types)
        : FMode(mode)
        , FPoints(points)
        , FTypes(types) {}

    bool UseClosed = true;
    bool UseOpen = true;
    double Flatness = 1.0;

    // Collect
    TPointList* List = nullptr;
    // Bounds
    TRect* Bounds = nullptr;
    // Paint
    TCanvas* Canvas = nullptr;
    bool NativeBezier = false;
    // Hit test
    TPoint Test;
    int64_t Width = 0;
    TNearestPoint* Nearest = nullptr;
    std::vector<int64_t>* Crossings = nullptr;

    bool Complete = true;
    int FigureCount = 0;
    bool Hit = false;
    // The halving depth allowed to each curve of this path.
    int MaxDepth = kMaxCurveDepth;

    bool Run(const TPathInfo* info);

private:
    bool Selected(const TPathFigureInfo& figure) const {
        return figure.IsClosed ? UseClosed : UseOpen;
    }
    // The last segment start: an open figure's end node starts none.
    static int LastStart(const TPathFigureInfo& figure) {
        return figure.IsClosed ? figure.LastNode : figure.LastNode - 1;
    }
    // The segment starting at point i of figure; false where the path is malformed.
    bool Segment(const TPathFigureInfo& figure, int i, int& end, bool& curve) const;
    bool Done() const { return FMode == TWalkMode::HitTest && Hit && Nearest == nullptr; }
    void StartFigure(TPoint p);
    void EndFigure(bool closed);
    void Curve(TPoint c1, TPoint c2, TPoint end);
    void Line(TPoint p, bool curvePiece, double t0, double t1);
    void TestSegment(TPoint p0, TPoint p1, bool curvePiece, double t0, double t1);
    void Include(TPoint p);

    TWalkMode FMode;
    const TPointArray& FPoints;
    const TPointTypeArray& FTypes;
    TPoint FCurrent;
    bool FFigureClosed = false;
    size_t FFigureStart = 0;
    int FSegStart = 0;
    int FSegEnd = 0;
    std::vector<TCurvePiece> FStack;
};

bool TPathWalker::Segment(const TPathFigureInfo& figure, int i, int& end, bool& curve) const {
    const int n = static_cast<int>(FPoints.size());
    if (FTypes[i] == ptControl) return false;
    const bool closing = FTypes[i] == ptEndNodeClose;
    curve = i < n - 2 && FTypes[i + 1] == ptControl;
    end = closing ? figure.FirstNode : i + (curve ? 3 : 1);
    // Unpaired controls would let a curve end past its figure's end node (or past the arrays).
    return end <= figure.LastNode;
}

bool TPathWalker::Run(const TPathInfo* info) {
    if (FPoints.size() != FTypes.size()) return false;
    if (FPoints.empty() || (!UseClosed && !UseOpen)) return true;
    if (FPoints.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    const int n = static_cast<int>(FPoints.size());
    TPathInfo temporary;
    if (info == nullptr) {
        GetPathInfo(FPoints, FTypes, temporary);
        info = &temporary;
    }
    if (info->PointCount != n) return false;

    // From the whole path, not the figures selected: painting closed and open figures apart
    // must flatten each curve as bounds and hit tests do.
    const int64_t curves = std::count(FTypes.begin(), FTypes.end(), ptControl) / 2;
    while (MaxDepth > 0 && (curves << MaxDepth) > kMaxPathPieces)
        --MaxDepth;

    // Check the selected figures before emitting anything: a malformed path then neither
    // leaves half a path on the canvas nor reports a hit on a segment before the fault.
    for (const TPathFigureInfo& figure : info->Figures) {
        // An info that matches in count but not in content must not lead outside the arrays.
        if (figure.FirstNode < 0 || figure.FirstNode >= n || figure.LastNode >= n) return false;
        if (!Selected(figure)) continue;
        int end;
        bool curve;
        for (int i = figure.FirstNode; i <= LastStart(figure); i += curve ? 3 : 1)
            if (!Segment(figure, i, end, curve)) return false;
    }

    for (const TPathFigureInfo& figure : info->Figures) {
        if (!Selected(figure)) {
            Complete = false;
            continue;
        }
        ++FigureCount;
        FFigureClosed = figure.IsClosed;
        FCurrent = FPoints[figure.FirstNode];
        StartFigure(FCurrent);
        int end;
        bool curve;
        for (int i = figure.FirstNode; i <= LastStart(figure); i += curve ? 3 : 1) {
            Segment(figure, i, end, curve);
            FSegStart = i;
            FSegEnd = end;
            if (curve)
                Curve(FPoints[i + 1], FPoints[i + 2], FPoints[end]);
            else
                Line(FPoints[end], false, 0, 1);
            if (Done()) return true;
        }
        EndFigure(figure.IsClosed);
    }
    return true;
}

void TPathWalker::Include(TPoint p) {
    if (p.X < Bounds->Left)
        Bounds->Left = p.X;
    else if (p.X > Bounds->Right)
        Bounds->Right = p.X;
    if (p.Y < Bounds->Top)
        Bounds->Top = p.Y;
    else if (p.Y > Bounds->Bottom)
        Bounds->Bottom = p.Y;
}

void TPathWalker::StartFigure(TPoint p) {
    switch (FMode) {
    case TWalkMode::Collect:
        FFigureStart = static_cast<size_t>(List->Count());
        List->Add(p, ptNode);
        break;
    case TWalkMode::Bounds: Include(p); break;
    case TWalkMode::Paint: Canvas->MoveTo(p.X, p.Y); break;
    case TWalkMode::HitTest: break;
    }
}

void TPathWalker::EndFigure(bool closed) {
    if (FMode == TWalkMode::Collect) {
        TPointArray& points = List->Points();
        TPointTypeArray& types = List->Types();
        // The closing segment ends on the first point; a closed figure stores it once.
        if (closed && points.size() > FFigureStart + 1) {
            points.pop_back();
            types.pop_back();
        }
        types.back() = closed ? ptEndNodeClose : ptEndNode;
    } else if (FMode == TWalkMode::Paint && closed) {
        Canvas->CloseFigure();
    }
}

void TPathWalker::Curve(TPoint c1, TPoint c2, TPoint end) {
    if (FMode == TWalkMode::Paint && NativeBezier) {
        const TPoint controls[3] = {c1, c2, end};
        Canvas->PolyBezierTo(controls);
        FCurrent = end;
        return;
    }
    // Doubles, not floats: document coordinates beyond 2^24 must come back exactly.
    FStack.clear();
    FStack.push_back({TPointF(FCurrent), TPointF(c1), TPointF(c2), TPointF(end), 0.0, 1.0, 0});
    while (!FStack.empty() && !Done()) {
        const TCurvePiece piece = FStack.back();
        FStack.pop_back();
        const TPointF &p0 = piece.P0, &p1 = piece.P1, &p2 = piece.P2, &p3 = piece.P3;
        const double a = p3.Y - p0.Y;
        const double b = p0.X - p3.X;
        const double c = a * p0.X + b * p0.Y;
        const double len = a * a + b * b;
        const double d1 = (a * p1.X + b * p1.Y - c) * Flatness;
        const double d2 = (a * p2.X + b * p2.Y - c) * Flatness;
        const bool flat = d1 * d1 < len && d2 * d2 < len;
        if (!flat && piece.Depth < MaxDepth) {
            const TPointF m((p0.X + 3 * p1.X + 3 * p2.X + p3.X) / 8,
                            (p0.Y + 3 * p1.Y + 3 * p2.Y + p3.Y) / 8);
            if (m.X != p0.X || m.Y != p0.Y) {
                const double tm = piece.T0 + (piece.T1 - piece.T0) / 2;
                const int depth = piece.Depth + 1;
                // Second half below the first: the stack hands out the first half first.
                FStack.push_back(
                    {m, TPointF((p1.X + 2 * p2.X + p3.X) / 4, (p1.Y + 2 * p2.Y + p3.Y) / 4),
                     TPointF((p2.X + p3.X) / 2, (p2.Y + p3.Y) / 2), p3, tm, piece.T1, depth});
                FStack.push_back(
                    {p0, TPointF((p0.X + p1.X) / 2, (p0.Y + p1.Y) / 2),
                     TPointF((p0.X + 2 * p1.X + p2.X) / 4, (p0.Y + 2 * p1.Y + p2.Y) / 4), m,
                     piece.T0, tm, depth});
                continue;
            }
        }
        Line(TPoint(RoundCoord(p3.X), RoundCoord(p3.Y)), true, piece.T0, piece.T1);
    }
}

void TPathWalker::Line(TPoint p, bool curvePiece, double t0, double t1) {
    switch (FMode) {
    case TWalkMode::Collect: List->Add(p, ptNode); break;
    case TWalkMode::Bounds: Include(p); break;
    case TWalkMode::Paint: Canvas->LineTo(p.X, p.Y); break;
    case TWalkMode::HitTest: TestSegment(FCurrent, p, curvePiece, t0, t1); break;
    }
    FCurrent = p;
}

void TPathWalker::TestSegment(TPoint p0, TPoint p1, bool curvePiece, double t0, double t1) {
    // 64-bit throughout: differences of 32-bit coordinates need 33 bits, their products 66.
    const int64_t x0 = p0.X, y0 = p0.Y, x1 = p1.X, y1 = p1.Y, tx = Test.X, ty = Test.Y;
    const int64_t w = Width;
    const bool candidate = w >= 1 && std::min(x0, x1) - w <= tx && tx <= std::max(x0, x1) + w &&
                           std::min(y0, y1) - w <= ty && ty <= std::max(y0, y1) + w;
    if (candidate || Nearest != nullptr) {
        const int64_t dx = x1 - x0, dy = y1 - y0, hx = tx - x0, hy = ty - y0, ex = tx - x1,
                      ey = ty - y1;
        const double d = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        const double h = static_cast<double>(hx) * hx + static_cast<double>(hy) * hy;
        const double e = static_cast<double>(ex) * ex + static_cast<double>(ey) * ey;
        double q;
        if (d >= 1) {
            // The squared distance to the line as cross^2 / D: the same value as the triangle
            // formula on the three squared sides, without its cancellation on long segments.
            const TInt128 cross = static_cast<TInt128>(dx) * hy - static_cast<TInt128>(dy) * hx;
            const double crossF = static_cast<double>(cross);
            q = crossF * crossF / d;
            if (candidate && static_cast<double>(w) * static_cast<double>(w) >= q) Hit = true;
        } else {
            if (candidate && std::abs(hx) <= w && std::abs(hy) <= w) Hit = true;
            q = h;
        }

        if (Nearest != nullptr) {
            TPoint foot;
            const bool inside = SegmentFoot(p0, p1, Test, foot);
            TPoint point;
            double distSq;
            int index;
            if (inside) {
                point = foot;
                distSq = q;
                index = (Test == p1 && Test != p0) ? FSegEnd : FSegStart;
            } else if (e <= h) {
                point = p1;
                distSq = e;
                index = FSegEnd;
            } else {
                point = p0;
                distSq = h;
                index = FSegStart;
            }
            const float dist = static_cast<float>(distSq);
            Nearest->SegStart = FSegStart;
            Nearest->SegEnd = FSegEnd;
            Nearest->Found = Nearest->Index < 0 || Nearest->DistSq > dist;
            if (Nearest->Found) {
                Nearest->Point = point;
                Nearest->Index = index;
                Nearest->DistSq = dist;
                Nearest->CurvePos = 0;
                if (curvePiece) {
                    if (t1 < 1) Nearest->Index = FSegStart;
                    Nearest->CurvePos = static_cast<float>(
                        x0 == x1 ? t0
                                 : t0 + (t1 - t0) * static_cast<double>(point.X - x0) /
                                            static_cast<double>(x1 - x0));
                }
            }
        }
    }

    if (Crossings != nullptr && FFigureClosed && y0 != y1 && std::min(y0, y1) <= ty &&
        ty < std::max(y0, y1)) {
        // |dx * (ty - y0)| can reach 2^64: one bit more than int64 holds.
        const int64_t x =
            x0 + static_cast<int64_t>(static_cast<TInt128>(x1 - x0) * (ty - y0) / (y1 - y0));
        Crossings->insert(std::lower_bound(Crossings->begin(), Crossings->end(), x), x);
    }
}

} // namespace

TPointList::TPointList(int capacity)
    : FCapacity(std::min(static_cast<size_t>(std::max(capacity, 1)), kMaxPointListReserve))
    , FDelta(FCapacity) {
    FPoints.reserve(FCapacity);
    FTypes.reserve(FCapacity);
}

void TPointList::Add(TPoint point, TPointType type) {
    if (FPoints.size() == FCapacity) {
        FCapacity += FDelta;
        FDelta *= 2;
        FPoints.reserve(FCapacity);
        FTypes.reserve(FCapacity);
    }
    FPoints.push_back(point);
    FTypes.push_back(type);
}

void TPointList::Clear() {
    TPointArray().swap(FPoints);
    TPointTypeArray().swap(FTypes);
    FCapacity = 0;
}

void GetPathInfo(const TPointArray& points, const TPointTypeArray& types, TPathInfo& info) {
    info.IsCurve = false;
    info.Figures.clear();
    if (points.empty() || points.size() != types.size()) return;
    if (points.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
    const int n = static_cast<int>(points.size());
    info.PointCount = n;
    int start = 0;
    for (int j = 0; j < n; ++j) {
        if (j == start) info.Figures.push_back(TPathFigureInfo{start, -1, -1, false, false});
        TPathFigureInfo& figure = info.Figures.back();
        const TPointType type = types[j];
        if (type == ptEndNode || type == ptEndNodeClose) {
            figure.LastNode = j;
            figure.IsClosed = type == ptEndNodeClose;
            if (j < n - 2 && types[j + 1] == ptControl) {
                figure.IsCurve = true;
                start = j + 3;
            } else {
                start = j + 1;
            }
            figure.LastPoint = start - 1;
            if (figure.IsCurve) info.IsCurve = true;
        } else if (type == ptControl) {
            figure.IsCurve = true;
        }
    }
    info.Figures.shrink_to_fit();
}

int GetFigureIndex(const TPathInfo& info, int pointIndex) {
    for (size_t i = 0; i < info.Figures.size(); ++i) {
        const TPathFigureInfo& figure = info.Figures[i];
        if (figure.FirstNode <= pointIndex && pointIndex <= figure.LastPoint)
            return static_cast<int>(i);
    }
    return -1;
}

bool CalcPathBounds(const TPointArray& points, const TPointTypeArray& types, TRect& bounds,
                    const TPathInfo* info) {
    if (points.empty()) {
        bounds = TRect();
        return false;
    }
    bounds = TRect(points[0], points[0]);
    TPathWalker walker(TWalkMode::Bounds, points, types);
    walker.Bounds = &bounds;
    return walker.Run(info);
}

bool CalcPointsBounds(const TPointArray& points, TRect& bounds) {
    if (points.empty()) {
        bounds = TRect();
        return false;
    }
    bounds = TRect(points[0], points[0]);
    for (const TPoint& p : points) {
        bounds.Left = std::min(bounds.Left, p.X);
        bounds.Top = std::min(bounds.Top, p.Y);
        bounds.Right = std::max(bounds.Right, p.X);
        bounds.Bottom = std::max(bounds.Bottom, p.Y);
    }
    return true;
}

bool CreatePath(TCanvas& canvas, const TPointArray& points, const TPointTypeArray& types,
                bool useClosed, bool useNotClosed, bool& complete, bool nativeBezier,
                const TPathInfo* info) {
    complete = false;
    canvas.BeginPath();
    TPathWalker walker(TWalkMode::Paint, points, types);
    walker.Canvas = &canvas;
    walker.NativeBezier = nativeBezier;
    walker.UseClosed = useClosed;
    walker.UseOpen = useNotClosed;
    if (!walker.Run(info) || walker.FigureCount == 0) {
        canvas.AbortPath();
        return false;
    }
    if (!canvas.EndPath()) return false;
    complete = walker.Complete;
    return true;
}

bool PointOnPath(const TPointArray& points, const TPointTypeArray& types, TPoint point,
                 int strokeWidth, bool stroked, bool filled, TNearestPoint* nearest,
                 const TPathInfo* info) {
    if (nearest != nullptr) *nearest = TNearestPoint();
    std::vector<int64_t> crossings;
    TPathWalker walker(TWalkMode::HitTest, points, types);
    walker.UseClosed = stroked || filled;
    walker.UseOpen = stroked;
    walker.Width = stroked ? strokeWidth : 0;
    walker.Test = point;
    walker.Nearest = nearest;
    if (filled) {
        crossings.reserve(kCrossingCapacity);
        walker.Crossings = &crossings;
    }
    if (!walker.Run(info)) return false;
    if (walker.Hit) return true;
    if (!filled) return false;
    const auto first = std::lower_bound(crossings.begin(), crossings.end(), int64_t{point.X});
    const size_t k = static_cast<size_t>(first - crossings.begin());
    // A point exactly on a crossing lies on the outline, which belongs to the fill.
    return k < crossings.size() && (k % 2 == 1 || *first == point.X);
}

bool FlattenPath(TPointArray& points, TPointTypeArray& types, float curvature,
                 const TPathInfo* info) {
    TPointList list(32);
    TPathWalker walker(TWalkMode::Collect, points, types);
    walker.List = &list;
    walker.Flatness = curvature;
    if (!walker.Run(info)) return false;
    points = std::move(list.Points());
    types = std::move(list.Types());
    return true;
}

bool ChangePathCount(TPointArray& points, TPointTypeArray& types, int index, int delta) {
    const int64_t n = static_cast<int64_t>(points.size());
    if (static_cast<int64_t>(types.size()) != n || index < 0 || index > n) return false;
    if (delta > 0) {
        const size_t grown = static_cast<size_t>(n + delta);
        points.resize(grown);
        types.resize(grown);
        std::move_backward(points.begin() + index, points.begin() + n, points.end());
        std::move_backward(types.begin() + index, types.begin() + n, types.end());
    } else if (delta < 0) {
        const int64_t count = -static_cast<int64_t>(delta);
        if (index + count > n) return false;
        points.erase(points.begin() + index, points.begin() + index + count);
        types.erase(types.begin() + index, types.begin() + index + count);
    }
    return true;
}

TPoint NearestPointOnSegment(TPoint p0, TPoint p1, TPoint point) {
    TPoint foot;
    if (SegmentFoot(p0, p1, point, foot)) return foot;
    const auto distSq = [&](TPoint p) {
        const double dx = static_cast<double>(point.X) - p.X;
        const double dy = static_cast<double>(point.Y) - p.Y;
        return dx * dx + dy * dy;
    };
    return distSq(p1) <= distSq(p0) ? p1 : p0;
}

bool IsWellFormedPath(const TPointArray& points, const TPointTypeArray& types) {
    if (points.size() != types.size()) return false;
    const size_t n = types.size();
    const auto isControl = [&](size_t i) { return i < n && types[i] == ptControl; };
    size_t i = 0;
    while (i < n) {
        // One figure: nodes, each followed by nothing or by a pair of controls.
        for (;;) {
            if (types[i] >= ptControl) return false;
            const bool end = types[i] != ptNode;
            if (isControl(i + 1)) {
                if (!isControl(i + 2)) return false;
                i += 3;
                if (!end && i >= n) return false; // a curve without its end point
            } else {
                i += 1;
                if (!end && i >= n) return false; // a figure without an end node
            }
            if (end) break;
        }
    }
    return true;
}

float QuadraticBezierValue(float t, float p0, float p1, float p2) {
    const float s = 1 - t;
    return s * s * p0 + 2 * t * s * p1 + t * t * p2;
}

namespace {

int32_t ReadInt32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                uint32_t{p[3]} << 24);
}

void WriteInt32(uint8_t* p, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

[[noreturn]] void InvalidData(const char* property, const std::string& why) {
    throw EConvertError(std::string("Invalid \"") + property + "\" data: " + why);
}

void CheckCount(const char* property, int64_t count) {
    if (count > kMaxPathPoints)
        InvalidData(property, std::to_string(count) + " points exceed the limit of " +
                                  std::to_string(kMaxPathPoints));
}

TPointArray DecodePoints(const uint8_t* p, size_t count) {
    TPointArray points(count);
    for (size_t i = 0; i < count; ++i, p += 8)
        points[i] = TPoint(ReadInt32(p), ReadInt32(p + 4));
    return points;
}

} // namespace

void ReadPathPoints(std::span<const uint8_t> data, TPointArray& points, TPointTypeArray& types) {
    static const char* const property = "PathPoints";
    if (data.empty()) {
        points.clear();
        types.clear();
        return;
    }
    if (data.size() < 4)
        InvalidData(property, std::to_string(data.size()) + " bytes are too short for a count");
    const int32_t count = ReadInt32(data.data());
    if (count < 0) InvalidData(property, "negative point count " + std::to_string(count));
    // In 64 bits: 9 x a 32-bit count does not fit in 32.
    if (data.size() != 4 + 9 * static_cast<uint64_t>(count))
        InvalidData(property, std::to_string(data.size()) + " bytes do not hold " +
                                  std::to_string(count) + " points");
    CheckCount(property, count);
    const size_t n = static_cast<size_t>(count);
    const uint8_t* typeBytes = data.data() + 4 + 8 * n;
    TPointTypeArray readTypes(n);
    for (size_t i = 0; i < n; ++i) {
        if (typeBytes[i] > ptControl)
            InvalidData(property, "point " + std::to_string(i) + " has the unknown type " +
                                      std::to_string(typeBytes[i]));
        readTypes[i] = static_cast<TPointType>(typeBytes[i]);
    }
    points = DecodePoints(data.data() + 4, n);
    types = std::move(readTypes);
}

std::vector<uint8_t> WritePathPoints(const TPointArray& points, const TPointTypeArray& types) {
    if (points.size() != types.size())
        throw EBugCheckError("PathPoints: " + std::to_string(points.size()) + " points but " +
                             std::to_string(types.size()) + " types");
    if (points.size() > static_cast<size_t>(kMaxPathPoints))
        throw EBugCheckError("PathPoints: " + std::to_string(points.size()) +
                             " points exceed the limit of " + std::to_string(kMaxPathPoints));
    std::vector<uint8_t> data;
    if (points.empty()) return data;
    const size_t n = points.size();
    data.resize(4 + 9 * n);
    WriteInt32(data.data(), static_cast<int32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        WriteInt32(data.data() + 4 + 8 * i, points[i].X);
        WriteInt32(data.data() + 8 + 8 * i, points[i].Y);
        if (types[i] > ptControl)
            throw EBugCheckError("PathPoints: point " + std::to_string(i) +
                                 " has the unknown type " + std::to_string(types[i]));
        data[4 + 8 * n + i] = types[i];
    }
    return data;
}

void ReadPoints(std::span<const uint8_t> data, bool isSolid, TPointArray& points,
                TPointTypeArray& types) {
    static const char* const property = "Points";
    if (data.size() % 8 != 0)
        InvalidData(property, std::to_string(data.size()) + " bytes are not whole points");
    const size_t n = data.size() / 8;
    CheckCount(property, static_cast<int64_t>(n));
    TPointTypeArray readTypes(n, ptNode);
    if (n > 0) readTypes.back() = isSolid ? ptEndNodeClose : ptEndNode;
    points = DecodePoints(data.data(), n);
    types = std::move(readTypes);
}
