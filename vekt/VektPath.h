#pragma once

// The path model as controls with points see it: parallel arrays of points and point types, a
// per-point selection, and the types of the point-editing functions (VektPathEdit.h). The
// geometry over these arrays (bounds, hit testing, flattening) and their stored form are here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Types.h"

enum TPointType : uint8_t {
    ptNode = 0,
    ptEndNode = 1,
    ptEndNodeClose = 2,
    ptControl = 3,
};

using TPointArray = std::vector<TPoint>;
using TPointTypeArray = std::vector<TPointType>;
// One flag byte per point of the parallel point array.
using TSelectedArray = std::vector<uint8_t>;

enum TPathEditFunc : uint8_t {
    pfOffset = 0,
    pfJoin = 1,
    pfBreak = 2,
    pfClose = 3,
    pfToLine = 4,
    pfToCurve = 5,
};
// A set of TPathEditFunc: bit n stands for code n.
using TPathEditFuncs = uint8_t;

struct TPathEditOffset {
    TPoint Delta;
    bool MoveControls = false;
};

// Defined with the shapes that use them.
struct TCreationInfo;
struct TEditPointsInfo;

class TCanvas;

using TRectArray = std::vector<TRect>;

// -- Path grammar. A path is a run of figures; a figure is nodes joined by segments. A node
// followed by two ptControl points starts a cubic curve ending at the point after them, else a
// straight line to the next point. A figure's last node is ptEndNode (open) or ptEndNodeClose
// (closed: an implicit segment back to its first node, a curve when two controls follow the end
// node). Controls after an open figure's end node belong to the figure but are never drawn.

struct TPathFigureInfo {
    int FirstNode = 0;
    // -1 while the figure has no end node (a trailing run of points).
    int LastNode = -1;
    // LastNode, or LastNode + 2 when two controls follow it; -1 without an end node.
    int LastPoint = -1;
    bool IsClosed = false;
    // Any ptControl in the figure, including controls after its end node.
    bool IsCurve = false;
};
using TPathFigureInfos = std::vector<TPathFigureInfo>;

// The figures of one pair of arrays. Operations given an info trust its figures only when
// PointCount matches the arrays; a control rebuilds its info whenever its points change.
struct TPathInfo {
    int PointCount = 0;
    bool IsCurve = false;
    TPathFigureInfos Figures;
};

// Result of a nearest-point search. SegStart, SegEnd and Found are working fields of the
// search; after it, Index is -1 when nothing was found.
struct TNearestPoint {
    TPoint Point;
    int SegStart = 0;
    // For a closed figure's closing segment: the figure's first node.
    int SegEnd = 0;
    // The path point the nearest point belongs to; a point inside a curve belongs to the curve's
    // start node.
    int Index = -1;
    float DistSq = 0;
    // Curve parameter t (0..1) of Point on a curve segment; 0 on a line.
    float CurvePos = 0;
    bool Found = false;
};

// Growable collector of flattened points: when full, the capacity grows by Delta and Delta
// doubles, so long paths append in amortised constant time without over-reserving short ones.
class TPointList {
public:
    explicit TPointList(int capacity = 32);

    void Add(TPoint point, TPointType type);
    void Clear();

    int Count() const { return static_cast<int>(FPoints.size()); }
    size_t Capacity() const { return FCapacity; }
    TPointArray& Points() { return FPoints; }
    TPointTypeArray& Types() { return FTypes; }

private:
    TPointArray FPoints;
    TPointTypeArray FTypes;
    size_t FCapacity = 0;
    size_t FDelta = 0;
};

// -- Path geometry. Free functions over the two arrays; none keeps state. Coordinates are
// whatever the caller works in (document units or device pixels): curves are flattened to a
// tolerance of one unit (1/Curvature in FlattenPath). Info is optional everywhere: null builds
// a temporary one. Malformed paths (lengths differ, a stale info, a control where a segment
// must start, unpaired controls) give false, never an exception.

void GetPathInfo(const TPointArray& points, const TPointTypeArray& types, TPathInfo& info);
// The figure whose FirstNode <= pointIndex <= LastPoint, or -1.
int GetFigureIndex(const TPathInfo& info, int pointIndex);

// Bounds of the drawn outline: curves as flattened, not their control points. Right and Bottom
// are the largest coordinates themselves. An empty path gives the all-zero rectangle and false;
// a malformed one false with bounds possibly partly extended.
bool CalcPathBounds(const TPointArray& points, const TPointTypeArray& types, TRect& bounds,
                    const TPathInfo* info = nullptr);
// Bounds of every point including controls (and those after open end nodes): cheap, and always
// contains CalcPathBounds's rectangle. Same inclusive Right/Bottom; empty gives false.
bool CalcPointsBounds(const TPointArray& points, TRect& bounds);

// Records the figures selected by useClosed/useNotClosed as a canvas path (BeginPath .. EndPath,
// AbortPath when nothing valid was recorded). With nativeBezier curves go out as PolyBezierTo,
// else flattened to one unit. complete is false when a figure was filtered out.
bool CreatePath(TCanvas& canvas, const TPointArray& points, const TPointTypeArray& types,
                bool useClosed, bool useNotClosed, bool& complete, bool nativeBezier,
                const TPathInfo* info = nullptr);

// True when point lies within strokeWidth of a drawn segment (stroked; widths below 1 never hit)
// or inside the closed figures by the even-odd rule (filled; a point on a crossing edge counts
// as inside). Open figures are tested only when stroked. With nearest, the whole path is
// searched for the nearest point, which makes the test slower.
bool PointOnPath(const TPointArray& points, const TPointTypeArray& types, TPoint point,
                 int strokeWidth, bool stroked, bool filled, TNearestPoint* nearest = nullptr,
                 const TPathInfo* info = nullptr);

// Replaces every curve by lines, controls within 1/curvature units of the chord. On failure the
// arrays are left unchanged.
bool FlattenPath(TPointArray& points, TPointTypeArray& types, float curvature,
                 const TPathInfo* info = nullptr);

// Inserts (delta > 0) or removes (delta < 0) slots at index in both arrays. Inserted slots keep
// the values that were there (copies of the moved points). False, changing nothing, when the
// arrays differ in length or the range does not fit.
bool ChangePathCount(TPointArray& points, TPointTypeArray& types, int index, int delta);

// The point of segment p0-p1 nearest to point as hit testing finds it: the foot of the
// perpendicular rounded to integers, or the nearer end when the foot falls outside the segment.
TPoint NearestPointOnSegment(TPoint p0, TPoint p1, TPoint point);

// Whether every point belongs to a figure that ends in an end node, ptControl points come in
// pairs right after a node, and every curve has a point to end on. The geometry accepts more
// (it reports what it cannot walk as false); the path editor keeps a well-formed path so.
bool IsWellFormedPath(const TPointArray& points, const TPointTypeArray& types);

// (1-t)^2*p0 + 2t(1-t)*p1 + t^2*p2 for one coordinate.
float QuadraticBezierValue(float t, float p0, float p1, float p2);

// -- Stored path data (little-endian), as the curves keep it in documents:
//   "PathPoints": a signed 32-bit count N, N points (X then Y, signed 32-bit), N type bytes.
//   "Points" (the older form, read only): N points of 8 bytes, types implied.
// Reading takes what comes from a document as hostile. It raises EConvertError, naming the
// property, for a value that cannot be a path (a length that does not match the count, a
// negative count, more than kMaxPathPoints points, a type byte outside the four types) and
// leaves the arrays untouched then; callers add where the value was read. What it accepts may
// still be malformed in shape (unpaired controls, a figure without an end node): the geometry
// functions report those as false and never read outside the arrays.

// More points than any drawing needs, yet few enough that one path's flattening, painting and
// hit testing stay quick.
constexpr int kMaxPathPoints = 1 << 22;

// No bytes read as the empty path, as an empty path writes none.
void ReadPathPoints(std::span<const uint8_t> data, TPointArray& points, TPointTypeArray& types);
// An empty path gives no bytes (the property is then not written). Raises EBugCheckError for
// arrays that differ in length, hold an unknown type or more than kMaxPathPoints points:
// written, they could not be read back.
std::vector<uint8_t> WritePathPoints(const TPointArray& points, const TPointTypeArray& types);
// Every point a ptNode but the last, which ends the one figure: ptEndNodeClose when isSolid,
// else ptEndNode.
void ReadPoints(std::span<const uint8_t> data, bool isSolid, TPointArray& points,
                TPointTypeArray& types);
