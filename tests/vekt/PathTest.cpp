/*
 * Tests the path model used by the editor: figure analysis with GetPathInfo and GetFigureIndex,
 * outline and point bounds, recording a path on a canvas, flattening curves to lines, hit testing
 * with the nearest point, resizing the arrays, and the growable point list. Paths are written as
 * text and parsed into parallel point and type arrays, and each table row compares a result with a
 * dump. Malformed, mismatched or stale input is expected to fail without reading outside the
 * arrays. The final test checks that painting, bounds and flattening agree on the same path.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PathText.h"
#include "platform/RecordingCanvas.h"
#include "vekt/VektPath.h"

namespace {

// "first,lastNode,lastPoint" per figure with "z" for closed and "c" for curve.
std::string Dump(const TPathInfo& info) {
    // Figures are separated by single spaces; an info with no figures gives an empty string.
    std::string s;
    for (const TPathFigureInfo& f : info.Figures) {
        if (!s.empty()) s += ' ';
        s += std::to_string(f.FirstNode) + "," + std::to_string(f.LastNode) + "," +
             std::to_string(f.LastPoint) + (f.IsClosed ? "z" : "") + (f.IsCurve ? "c" : "");
    }
    return s;
}

// Closed square from (0,0) to (10,10) whose last node closes back to the first.
const char* const kSquare = "N0,0 N10,0 N10,10 Z0,10";
// A curve arching down from (0,0) to (100,0); its lowest point is at y = 75.
const char* const kArch = "N0,0 C0,100 C100,100 E100,0";

} // namespace

// A figure ends at each end node and takes the control pairs after it. Points with no end node
// form a figure whose LastNode and LastPoint are -1. PointCount matches the array size in every
// row, the empty path included.
TEST(PathInfo, FiguresFollowTheEndNodes) {
    struct TCase {
        const char* Name;
        const char* Path;
        const char* Figures;
        bool IsCurve;
    } const cases[] = {
        {"closed square", kSquare, "0,3,3z", false},
        {"open then closed", "N0,0 E5,0 N1,1 N2,2 Z3,3", "0,1,1 2,4,4z", false},
        {"curve", kArch, "0,3,3c", true},
        {"closing curve", "N0,0 N10,0 Z10,10 C5,20 C0,10", "0,2,4zc", true},
        {"controls after an open end", "N0,0 E10,0 C5,5 C6,6 N0,9 E9,9", "0,1,3c 4,5,5", true},
        {"trailing points without an end node", "N0,0 E1,1 N2,2 N3,3", "0,1,1 2,-1,-1", false},
        // The controls run off the end: the end node keeps only itself, and the stray control
        // starts a figure that never ends.
        {"one control after the last end", "N0,0 E1,1 C2,2", "0,1,1 2,-1,-1c", false},
        {"single point", "E4,4", "0,0,0", false},
        {"empty", "", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        TPathInfo info;
        GetPathInfo(path.Points, path.Types, info);
        EXPECT_EQ(Dump(info), c.Figures);
        EXPECT_EQ(info.IsCurve, c.IsCurve);
        EXPECT_EQ(info.PointCount, static_cast<int>(path.Points.size()));
    }
}

// Unequal lengths leave no figures and IsCurve false, even though the info held a PointCount
// before the call.
TEST(PathInfo, DifferentLengthsGiveNoFigures) {
    TPath path = Parse(kSquare);
    path.Types.pop_back();
    TPathInfo info;
    info.PointCount = 7;
    GetPathInfo(path.Points, path.Types, info);
    EXPECT_TRUE(info.Figures.empty());
    EXPECT_FALSE(info.IsCurve);
}

TEST(PathInfo, FigureIndexIncludesTheControlsAfterAnEnd) {
    const TPath path = Parse("N0,0 E10,0 C5,5 C6,6 N0,9 Z9,9");
    TPathInfo info;
    GetPathInfo(path.Points, path.Types, info);
    // Indexed by point + 1: indexes -1 and 7 lie outside the arrays and give -1, while controls 2
    // and 3 after the first end node belong to figure 0.
    const int expected[] = {-1, 0, 0, 0, 0, 1, 1, -1};
    for (int i = -1; i < 7; ++i)
        EXPECT_EQ(GetFigureIndex(info, i), expected[i + 1]) << "point " << i;
}

// Bounds follow the drawn outline, not the control points, so the arch reaches only y = 75 though
// its controls sit at 100. A control where a segment should start, or a control without its pair,
// makes the call fail.
TEST(PathBounds, FollowTheDrawnOutline) {
    struct TCase {
        const char* Name;
        const char* Path;
        bool Result;
        const char* Bounds;
    } const cases[] = {
        {"square", kSquare, true, "0,0,10,10"},
        {"curve reaches 3/4 of its controls", kArch, true, "0,0,100,75"},
        {"closing curve counts", "N0,0 Z100,0 C100,-100 C0,-100", true, "0,-75,100,0"},
        {"controls after an open end do not", "N0,0 E10,0 C50,50 C60,60", true, "0,0,10,0"},
        {"unfinished figure counts its first point", "N0,0 E1,1 N-5,7 N99,99", true, "-5,0,1,7"},
        {"control where a segment starts", "N0,0 C1,1 C2,2 C3,3 E4,4", false, ""},
        {"unpaired control runs past the end node", "N0,0 C5,5 E9,9 N1,1 E2,2", false, ""},
        {"unpaired control at the end of the arrays", "N0,0 C5,5 E9,9", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        TRect bounds;
        EXPECT_EQ(CalcPathBounds(path.Points, path.Types, bounds), c.Result);
        if (c.Result) {
            EXPECT_EQ(Dump(bounds), c.Bounds);
        }
    }
}

TEST(PathBounds, EmptyMismatchedOrStaleInputFails) {
    TRect bounds(1, 2, 3, 4);
    // On empty arrays the call fails and the bounds are zeroed, not left at their earlier values.
    EXPECT_FALSE(CalcPathBounds({}, {}, bounds));
    EXPECT_EQ(Dump(bounds), "0,0,0,0");

    TPath path = Parse(kSquare);
    TPathInfo info;
    GetPathInfo(path.Points, path.Types, info);
    path.Types.pop_back();
    EXPECT_FALSE(CalcPathBounds(path.Points, path.Types, bounds));

    // Info computed for the four-point square does not match this two-point path.
    path = Parse("N0,0 E10,0");
    EXPECT_FALSE(CalcPathBounds(path.Points, path.Types, bounds, &info)) << "info of 4 points";

    // Same count, other content: the stale figure must not lead outside the arrays.
    TPathInfo stale;
    stale.PointCount = 2;
    stale.Figures.push_back({0, 1, 1, true, false});
    path = Parse("N0,0 N10,0");
    EXPECT_FALSE(CalcPathBounds(path.Points, path.Types, bounds, &stale)) << "no end node";
    // A last node beyond the two-point arrays must fail too.
    stale.Figures[0].LastNode = 5;
    EXPECT_FALSE(CalcPathBounds(path.Points, path.Types, bounds, &stale));
}

// Point bounds include the controls, so the arch spans 0 to 100 in y, unlike its outline's 75.
TEST(PathBounds, PointsBoundsIncludeControls) {
    const TPath path = Parse(kArch);
    TRect bounds;
    ASSERT_TRUE(CalcPointsBounds(path.Points, bounds));
    EXPECT_EQ(Dump(bounds), "0,0,100,100");
    EXPECT_FALSE(CalcPointsBounds({}, bounds));
}

// Each row records the canvas calls CreatePath makes for the chosen figures, and with Native set
// curves go out as PolyBezierTo. A closed figure draws a line back to its first point before
// CloseFigure. A path with nothing to draw or a malformed figure that is drawn aborts. Complete is
// false when a figure was left out.
TEST(PathCanvas, RecordsFiguresAsCanvasPathCommands) {
    struct TCase {
        const char* Name;
        const char* Path;
        bool UseClosed, UseOpen, Native;
        bool Result, Complete;
        const char* Log;
    } const cases[] = {
        {"closed square", kSquare, true, true, false, true, true,
         "BeginPath()\nMoveTo(0,0)\nLineTo(10,0)\nLineTo(10,10)\nLineTo(0,10)\nLineTo(0,0)\n"
         "CloseFigure()\nEndPath()\n"},
        {"native curve, controls after the open end ignored",
         "N0,0 C0,100 C100,100 E100,0 C1,1 C2,2", true, true, true, true, true,
         "BeginPath()\nMoveTo(0,0)\nPolyBezierTo((0,100),(100,100),(100,0))\nEndPath()\n"},
        {"native closing curve", "N0,0 Z100,0 C100,50 C0,50", true, true, true, true, true,
         "BeginPath()\nMoveTo(0,0)\nLineTo(100,0)\nPolyBezierTo((100,50),(0,50),(0,0))\n"
         "CloseFigure()\nEndPath()\n"},
        {"closed only skips the open figure", "N0,0 E5,5 N0,0 N10,0 Z10,10", true, false, false,
         true, false,
         "BeginPath()\nMoveTo(0,0)\nLineTo(10,0)\nLineTo(10,10)\nLineTo(0,0)\nCloseFigure()\n"
         "EndPath()\n"},
        {"closed only on an open path records nothing", "N0,0 E5,5", true, false, false, false,
         false, "BeginPath()\nAbortPath()\n"},
        {"unfinished figure moves only", "N0,0 E5,5 N7,7 N8,8", true, true, false, true, true,
         "BeginPath()\nMoveTo(0,0)\nLineTo(5,5)\nMoveTo(7,7)\nEndPath()\n"},
        {"malformed aborts", "N0,0 C1,1 C2,2 C3,3 E4,4", true, true, false, false, false,
         "BeginPath()\nAbortPath()\n"},
        {"a malformed figure left out does not matter", "N0,0 C1,1 E3,3 N0,0 Z5,0", true, false,
         false, true, false,
         "BeginPath()\nMoveTo(0,0)\nLineTo(5,0)\nLineTo(0,0)\nCloseFigure()\n"
         "EndPath()\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        TRecordingCanvas canvas;
        // Starts opposite to the expectation, so the check sees that the call wrote complete.
        bool complete = !c.Complete;
        EXPECT_EQ(
            CreatePath(canvas, path.Points, path.Types, c.UseClosed, c.UseOpen, complete, c.Native),
            c.Result);
        EXPECT_EQ(complete, c.Complete);
        EXPECT_EQ(canvas.Log(false), c.Log);
        // Every call leaves the canvas with no path open, whether it ended or aborted.
        EXPECT_FALSE(canvas.IsPathOpen());
    }
}

// Coinciding or collinear curve points give a single line, and trailing controls after an open end
// are dropped. An unfinished figure keeps only its first point, which becomes an end node. A
// closing curve ends in a node on the curve, such as Z4,1, from which the figure closes back to
// its first point.
TEST(PathFlatten, ReplacesCurvesByLines) {
    struct TCase {
        const char* Name;
        const char* Path;
        const char* Flat;
    } const cases[] = {
        {"closed figure stores its first point once", kSquare, kSquare},
        {"coinciding curve points give one line", "N5,5 C5,5 C5,5 E5,5", "N5,5 E5,5"},
        {"flat curve is one line", "N0,0 C3,0 C6,0 E9,0", "N0,0 E9,0"},
        {"open end drops its trailing controls", "N0,0 E10,0 C5,5 C6,6", "N0,0 E10,0"},
        {"closing curve ends on the first point", "N0,0 Z8,0 C8,1 C0,1", "N0,0 N8,0 Z4,1"},
        {"unfinished figure keeps its first point", "N0,0 E1,1 N2,2 N3,3", "N0,0 E1,1 E2,2"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(c.Path);
        ASSERT_TRUE(FlattenPath(path.Points, path.Types, 1.0f));
        EXPECT_EQ(Dump(path.Points, path.Types), c.Flat);
    }
}

TEST(PathFlatten, StaysWithinTheToleranceOfTheCurve) {
    const TPath arch = Parse(kArch);
    size_t previous = 0;
    // Each larger value must yield more points than the one before, and the last point must stay
    // the exact end node.
    for (const float curvature : {0.1f, 1.0f, 10.0f}) {
        SCOPED_TRACE(curvature);
        TPath path = arch;
        ASSERT_TRUE(FlattenPath(path.Points, path.Types, curvature));
        EXPECT_GT(path.Points.size(), previous) << "a finer tolerance gives more points";
        previous = path.Points.size();
        EXPECT_EQ(path.Types.back(), ptEndNode);
        EXPECT_EQ(Dump(path.Points.back(), path.Types.back()), "E100,0");
        // Every flattened point lies on the curve, give or take rounding.
        for (const TPoint& p : path.Points) {
            // Distance to the nearest of 10001 samples of the arch, x = 3st²·100 + t³·100 and y =
            // 3s²t·100 + 3st²·100 with s = 1 − t, from the controls (0,0), (0,100), (100,100),
            // (100,0).
            double best = 1e9;
            for (int i = 0; i <= 10000; ++i) {
                const double t = i / 10000.0, s = 1 - t;
                const double x = 3 * s * t * t * 100 + t * t * t * 100;
                const double y = 3 * s * s * t * 100 + 3 * s * t * t * 100;
                best = std::min(best, std::hypot(x - p.X, y - p.Y));
            }
            EXPECT_LT(best, 1.0) << p.X << "," << p.Y;
        }
    }
}

// Extreme or NaN curvature, a loop whose ends meet, and a curve across the whole coordinate range
// must not produce more than 65537 points, and the last point must stay exact.
TEST(PathFlatten, HostileCurvesStayBounded) {
    struct TCase {
        const char* Name;
        const char* Path;
        float Curvature;
    } const cases[] = {
        {"huge curvature", kArch, 1e30f},
        {"not a number", kArch, NAN},
        {"loop with a zero chord", "N0,0 C1000000,1000000 C-1000000,1000000 E0,0", 1.0f},
        {"whole plane",
         "N-2147483648,-2147483648 C2147483647,-2147483648 C-2147483648,2147483647 "
         "E2147483647,2147483647",
         1.0f},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(c.Path);
        const TPoint last = path.Points.back();
        ASSERT_TRUE(FlattenPath(path.Points, path.Types, c.Curvature));
        EXPECT_LE(path.Points.size(), 65537u);
        EXPECT_EQ(path.Points.back(), last);
    }
}

TEST(PathFlatten, KeepsLargeDocumentCoordinatesExact) {
    // Beyond 2^24 a single float no longer holds every integer.
    TPath path =
        Parse("N20000001,20000003 C20000001,30000003 C30000001,30000003 E30000001,20000003");
    // Both end nodes must come back unchanged to the last digit.
    ASSERT_TRUE(FlattenPath(path.Points, path.Types, 1.0f));
    EXPECT_EQ(Dump(path.Points.front(), path.Types.front()), "N20000001,20000003");
    EXPECT_EQ(Dump(path.Points.back(), path.Types.back()), "E30000001,20000003");
}

// A control where a segment must start makes flattening fail and leaves the arrays as given.
TEST(PathFlatten, FailureLeavesTheArrays) {
    const char* const malformed = "N0,0 C1,1 C2,2 C3,3 E4,4";
    TPath path = Parse(malformed);
    EXPECT_FALSE(FlattenPath(path.Points, path.Types, 1.0f));
    EXPECT_EQ(Dump(path.Points, path.Types), malformed);
}

// Fill is even-odd and counts points on the edges; stroke hits within Width of a segment, and
// width 0 never hits. Around a zero-length segment the rows fit a square reach: (7,7) is 2 off in
// each axis and hits, while (8,5) is 3 off in x and misses. Each row is run with and without a
// nearest-point output, which must not change the result.
TEST(PathHitTest, StrokeAndEvenOddFill) {
    const char* const nested = "N0,0 N30,0 N30,30 Z0,30 N10,10 N20,10 N20,20 Z10,20";
    struct TCase {
        const char* Name;
        const char* Path;
        TPoint Point;
        int Width;
        bool Stroked, Filled;
        bool Hit;
    } const cases[] = {
        {"interior is filled", kSquare, {5, 5}, 0, false, true, true},
        {"top edge is inside", kSquare, {5, 0}, 0, false, true, true},
        {"left edge is inside", kSquare, {0, 5}, 0, false, true, true},
        {"outside is not", kSquare, {15, 5}, 0, false, true, false},
        {"between nested squares", nested, {5, 15}, 0, false, true, true},
        {"inside the inner square", nested, {15, 15}, 0, false, true, false},
        {"open figure is not filled", "N0,0 N10,0 N10,10 E0,10", {5, 5}, 0, false, true, false},
        {"open figure is stroked", "N0,0 N10,0 N10,10 E0,10", {5, 1}, 1, true, false, true},
        {"stroke width 0 never hits", kSquare, {5, 0}, 0, true, false, false},
        {"stroke misses the interior", kSquare, {5, 5}, 2, true, false, false},
        {"stroke within width", kSquare, {5, 2}, 2, true, false, true},
        {"stroke beyond width", kSquare, {5, 3}, 2, true, false, false},
        {"zero length segment, square corner", "N5,5 E5,5 N0,0 E0,0", {7, 7}, 2, true, false, true},
        {"zero length segment, outside the square",
         "N5,5 E5,5 N0,0 E0,0",
         {8, 5},
         2,
         true,
         false,
         false},
        {"beyond the end, on the extended line", "N0,0 E10,0", {13, 0}, 2, true, false, false},
        {"closing curve is stroked", "N0,0 Z100,0 C100,100 C0,100", {50, 75}, 1, true, false, true},
        {"closing curve is filled", "N0,0 Z100,0 C100,100 C0,100", {50, 70}, 0, false, true, true},
        {"controls after an open end are not stroked",
         "N0,0 E100,0 C100,100 C0,100",
         {50, 75},
         1,
         true,
         false,
         false},
        {"malformed misses even next to a segment before the fault",
         "N0,0 C1,1 C2,2 C3,3 E4,4",
         {0, 0},
         5,
         true,
         true,
         false},
        {"whole plane square is filled without overflow",
         "N-2147483648,-2147483648 N2147483647,-2147483648 N2147483647,2147483647 "
         "Z-2147483648,2147483647",
         {1000, -1000},
         0,
         false,
         true,
         true},
        {"far point on a long diagonal",
         "N-2147483648,-2147483648 E2147483647,2147483647",
         {2000000001, 2000000000},
         1,
         true,
         false,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        EXPECT_EQ(PointOnPath(path.Points, path.Types, c.Point, c.Width, c.Stroked, c.Filled),
                  c.Hit);
        TNearestPoint nearest;
        EXPECT_EQ(
            PointOnPath(path.Points, path.Types, c.Point, c.Width, c.Stroked, c.Filled, &nearest),
            c.Hit)
            << "with the nearest point";
    }
}

// A stroke of width 0 never hits, yet the nearest point is still filled in. Index is the segment's
// start node, or the end node beyond the end, and DistSq is the squared distance: (13,4) is 3 and
// 4 away from (10,0), giving 25.
TEST(PathHitTest, NearestPoint) {
    struct TCase {
        const char* Name;
        const char* Path;
        TPoint Point;
        TPoint Nearest;
        int Index;
        float DistSq;
    } const cases[] = {
        {"foot on a segment belongs to its start", kSquare, {4, 3}, {4, 0}, 0, 9},
        {"ties keep the earlier segment", kSquare, {3, 3}, {3, 0}, 0, 9},
        {"beyond the end takes the end node", "N0,0 E10,0", {13, 4}, {10, 0}, 1, 25},
        {"before the start takes the start node", "N0,0 E10,0", {-3, 4}, {0, 0}, 0, 25},
        {"closing segment ends on the first node", kSquare, {-4, 1}, {0, 1}, 3, 16},
        {"on the end node itself", "N0,0 E10,0", {10, 0}, {10, 0}, 1, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        TNearestPoint nearest;
        // Preset so that a call which left Index alone would fail the check.
        nearest.Index = 42;
        EXPECT_FALSE(PointOnPath(path.Points, path.Types, c.Point, 0, true, false, &nearest));
        EXPECT_EQ(nearest.Point, c.Nearest);
        EXPECT_EQ(nearest.Index, c.Index);
        EXPECT_FLOAT_EQ(nearest.DistSq, c.DistSq);
    }
}

// The curve runs from (0,100) to (100,100) with controls at (0,0) and (100,0); at t = 0.5 it
// passes (50,25), one unit from the query (50,26).
TEST(PathHitTest, NearestPointInsideACurve) {
    const TPath path = Parse("N0,0 E50,50 N0,100 C0,0 C100,0 E100,100");
    TNearestPoint nearest;
    ASSERT_TRUE(PointOnPath(path.Points, path.Types, {50, 26}, 2, true, false, &nearest));
    EXPECT_EQ(nearest.Index, 2) << "a point inside a curve belongs to its start node";
    EXPECT_NEAR(nearest.Point.Y, 25, 1);
    EXPECT_NEAR(nearest.CurvePos, 0.5, 0.02);
    EXPECT_LE(nearest.DistSq, 2);

    // Near the curve's end the last piece hands the point to the end node.
    ASSERT_TRUE(PointOnPath(path.Points, path.Types, {100, 101}, 2, true, false, &nearest));
    EXPECT_EQ(nearest.Index, 5);
    EXPECT_EQ(nearest.Point, TPoint(100, 100));
    EXPECT_NEAR(nearest.CurvePos, 1.0, 1e-6);

    // A line found after a curve does not keep the curve's parameter.
    ASSERT_TRUE(PointOnPath(path.Points, path.Types, {20, 20}, 2, true, false, &nearest));
    EXPECT_EQ(nearest.Index, 0);
    EXPECT_EQ(nearest.CurvePos, 0);
}

// Delta inserts or removes slots at Index. Inserted slots copy the point that moves up, and slots
// appended at the end read back as N0,0. Removal past the end, a negative index, INT_MIN and
// mismatched arrays are refused without change.
TEST(PathCount, InsertsAndRemovesSlots) {
    struct TCase {
        const char* Name;
        int Index, Delta;
        bool Result;
        const char* Path;
    } const cases[] = {
        {"insert copies the moved point", 2, 1, true, "N0,0 N1,1 N2,2 N2,2 N3,3 E4,4"},
        {"insert at the end", 5, 2, true, "N0,0 N1,1 N2,2 N3,3 E4,4 N0,0 N0,0"},
        {"remove", 1, -2, true, "N0,0 N3,3 E4,4"},
        {"remove up to the end", 3, -2, true, "N0,0 N1,1 N2,2"},
        {"nothing", 3, 0, true, "N0,0 N1,1 N2,2 N3,3 E4,4"},
        {"index past the end", 6, 1, false, "N0,0 N1,1 N2,2 N3,3 E4,4"},
        {"negative index", -1, 1, false, "N0,0 N1,1 N2,2 N3,3 E4,4"},
        {"removing past the end", 4, -2, false, "N0,0 N1,1 N2,2 N3,3 E4,4"},
        {"removing the most negative count", 0, INT_MIN, false, "N0,0 N1,1 N2,2 N3,3 E4,4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse("N0,0 N1,1 N2,2 N3,3 E4,4");
        EXPECT_EQ(ChangePathCount(path.Points, path.Types, c.Index, c.Delta), c.Result);
        EXPECT_EQ(Dump(path.Points, path.Types), c.Path);
    }
    TPath mismatched = Parse("N0,0 E1,1");
    mismatched.Types.pop_back();
    EXPECT_FALSE(ChangePathCount(mismatched.Points, mismatched.Types, 0, 1));
}

TEST(PathPointList, GrowsByADoublingStep) {
    TPointList list(32);
    // From 32 slots, 300 adds must double the capacity exactly four times.
    std::vector<size_t> capacities{list.Capacity()};
    for (int i = 0; i < 300; ++i) {
        list.Add(TPoint(i, i), ptNode);
        if (list.Capacity() != capacities.back()) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{32, 64, 128, 256, 512}));
    EXPECT_EQ(list.Count(), 300);
    // After Clear the list is empty yet still accepts points.
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.Add(TPoint(1, 2), ptEndNode);
    EXPECT_EQ(Dump(list.Points(), list.Types()), "E1,2");
}

// Painting, bounds and flattening share one walk: the flattened path must be exactly what was
// painted, and its points must span the bounds.
TEST(PathFlatten, AgreesWithPaintingAndBounds) {
    const char* const paths[] = {
        kArch,
        "N0,0 Z100,0 C100,-100 C0,-100",
        "N-50,7 C300,-90 C-200,400 N80,80 E0,0 C5,5 C6,6 N9,9 Z40,9 C40,90 C9,90",
    };
    for (const char* text : paths) {
        SCOPED_TRACE(text);
        TPath path = Parse(text);
        TRect bounds, flatBounds;
        ASSERT_TRUE(CalcPathBounds(path.Points, path.Types, bounds));
        TRecordingCanvas canvas;
        bool complete = false;
        // Recorded without native curves, so each curve arrives as lines.
        ASSERT_TRUE(CreatePath(canvas, path.Points, path.Types, true, true, complete, false));

        ASSERT_TRUE(FlattenPath(path.Points, path.Types, 1.0f));
        ASSERT_TRUE(CalcPointsBounds(path.Points, flatBounds));
        // The flattened points must span exactly the outline's bounds.
        EXPECT_EQ(Dump(flatBounds), Dump(bounds));

        // The same calls, rebuilt from the flattened arrays.
        std::string log = "BeginPath()\n";
        for (size_t i = 0; i < path.Points.size(); ++i) {
            const TPoint p = path.Points[i];
            // Flattened arrays hold no controls, so a point starts a figure when it is the first
            // one or follows an end node.
            const bool first = i == 0 || path.Types[i - 1] != ptNode;
            log += (first ? "MoveTo(" : "LineTo(") + std::to_string(p.X) + "," +
                   std::to_string(p.Y) + ")\n";
            // A closed figure draws back to its first point, found by walking back over the run of
            // plain nodes before it.
            if (path.Types[i] == ptEndNodeClose) {
                size_t start = i;
                while (start > 0 && path.Types[start - 1] == ptNode)
                    --start;
                log += "LineTo(" + std::to_string(path.Points[start].X) + "," +
                       std::to_string(path.Points[start].Y) + ")\nCloseFigure()\n";
            }
        }
        EXPECT_EQ(canvas.Log(false), log + "EndPath()\n");
    }
}
