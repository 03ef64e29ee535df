/*
 * Exercises the path editing functions on paths written as text, where a '*' after a point marks
 * it selected. ParseSelected turns such text into point and type arrays plus a parallel selection,
 * and Caps spells out a capability mask so table rows can compare plain strings. Each table-driven
 * test calls one function, then compares its return value and the dumped path afterwards.
 * GetEditPathCaps, EditPath, InsertPathPoint, FindNearestPathSegment, InsertNearestPoint and
 * DeletePathPoint are checked case by case. A seeded random sequence of all of them then checks
 * that every result stays well formed and that a refused call leaves the arrays exactly as they
 * were.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "PathText.h"
#include "vekt/VektPathEdit.h"

namespace {

// A path whose selected points carry a '*': "N0,0* E10,0*".
struct TSelectedPath {
    TPath Path;
    // One entry per point token, in text order, so it runs parallel to Path.Points whenever the
    // text parses.
    TSelectedArray Selected;
};

// Builds the plain text with every '*' removed and, at each token start (position 0 or a space),
// looks ahead to the next space to see whether that token ends in '*'. For "N0,0* E10,0*" the
// plain text is "N0,0 E10,0" and Selected is {1,1}; an empty string gives an empty path and no
// entries.
TSelectedPath ParseSelected(std::string text) {
    TSelectedPath s;
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '*') continue;
        if (text[i] == ' ' || i == 0) {
            // The space is copied here once, so the continue below must skip the general copy at
            // the end of the loop.
            if (i > 0) plain += ' ';
            const size_t start = text[i] == ' ' ? i + 1 : i;
            // For the last token find returns npos, and substr then takes the rest of the string.
            const size_t stop = text.find(' ', start);
            const std::string token = text.substr(start, stop - start);
            s.Selected.push_back(!token.empty() && token.back() == '*');
            if (text[i] == ' ') continue;
        }
        plain += text[i];
    }
    s.Path = Parse(plain);
    return s;
}

// Names each set bit in bit order, bit i naming names[i], separated by single spaces. Bits above
// the sixth are ignored, and an empty mask gives an empty string, which is what the "nothing
// selected" row expects.
std::string Caps(TPathEditFuncs caps) {
    static const char* const names[] = {"Offset", "Join", "Break", "Close", "ToLine", "ToCurve"};
    std::string s;
    for (int i = 0; i < 6; ++i)
        if (caps & (1 << i)) s += std::string(s.empty() ? "" : " ") + names[i];
    return s;
}

} // namespace

// Each row gives a selection and the exact list of edit capabilities it must allow, written in bit
// order.
TEST(PathEditCaps, FollowTheSelection) {
    struct TCase {
        const char* Name;
        const char* Path;
        const char* Caps;
    } const cases[] = {
        {"nothing selected", "N0,0 E10,0", ""},
        {"a control with a node allows moving only", "N0,0* C1,1* C2,2 E3,3", "Offset"},
        {"a node before a curve", "N0,0* C1,1 C2,2 E3,3", "Offset Break ToLine"},
        {"both ends of an open triangle", "N0,0* N10,0 E10,10*", "Offset Join Break Close ToCurve"},
        {"both ends of a two-node line", "N0,0* E10,0*", "Offset Break ToCurve"},
        {"ends of two figures", "N0,0 E10,0* N20,0* E30,0", "Offset Join Break Close ToCurve"},
        {"a closed figure's end node is no open end", "N0,0* N10,0 Z10,10*",
         "Offset Break ToCurve"},
        {"three selected ends", "N0,0* E10,0* N20,0* E30,0", "Offset Break ToCurve"},
        {"an interior node is no end", "N0,0* N5,5* N10,0 E10,10", "Offset Break ToCurve"},
        {"a figure after a closing curve starts at its first point",
         "N0,0 Z10,0 C5,5 C6,6 N20,0* E30,0 N40,0 E50,0*", "Offset Join Break Close ToCurve"},
        {"an end node alone cannot break", "N0,0 E10,0*", "Offset ToCurve"},
        {"points of an unfinished figure are no ends", "N0,0 E1,1 N5,5* N6,6*",
         "Offset Break ToCurve"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSelectedPath s = ParseSelected(c.Path);
        EXPECT_EQ(Caps(GetEditPathCaps(s.Path.Points, s.Path.Types, s.Selected)), c.Caps);
    }
    // Arrays of unequal length yield no capabilities at all, whether the selection or the types
    // array is the one that is short.
    TSelectedPath s = ParseSelected("N0,0* E10,0*");
    s.Selected.pop_back();
    EXPECT_EQ(GetEditPathCaps(s.Path.Points, s.Path.Types, s.Selected), 0) << "selection length";
    s = ParseSelected("N0,0* E10,0*");
    s.Path.Types.pop_back();
    EXPECT_EQ(GetEditPathCaps(s.Path.Points, s.Path.Types, s.Selected), 0) << "types length";
}

// EditPath must return the expected result and leave exactly the expected dump. In refused rows
// After is the input with its stars stripped, so a refusal that touches anything fails. The thirds
// rows fit first control = start + d/3 and second control = end − d/3, with d/3 truncated toward
// zero: for (0,0) to (-10,5), d/3 is (-3,1), giving C-3,1 and C-7,4.
TEST(PathEdit, EditsAsTextDumps) {
    const TPathEditOffset moveBy5{TPoint(5, 5), false};
    const TPathEditOffset moveBy5WithControls{TPoint(5, 5), true};
    struct TCase {
        const char* Name;
        const char* Path;
        // Kept as an int so that numbers outside the six edits, 6 and 200, can be cast in and
        // passed on.
        int Func;
        // Null where the function takes no offset; pfOffset given null must fail.
        const TPathEditOffset* Offset;
        bool Result;
        const char* After;
    } const cases[] = {
        // Refusals leave the path as it was.
        {"to line refused with a control selected", "N0,0* C1,1* C2,2 E3,3", pfToLine, nullptr,
         false, "N0,0 C1,1 C2,2 E3,3"},
        {"join outside the caps", "N0,0* E10,0*", pfJoin, nullptr, false, "N0,0 E10,0"},
        {"reserved function", "N0,0* E10,0", 6, &moveBy5, false, "N0,0 E10,0"},
        {"function above 7", "N0,0* E10,0", 200, &moveBy5, false, "N0,0 E10,0"},
        {"offset without an offset", "N0,0* E10,0", pfOffset, nullptr, false, "N0,0 E10,0"},

        {"offset moves the selected points", "N0,0* C1,1 C2,2 N10,0 C11,1 C12,2 E20,0*", pfOffset,
         &moveBy5, true, "N5,5 C1,1 C2,2 N10,0 C11,1 C12,2 E25,5"},
        {"offset with controls: each control follows its node",
         "N0,0* C1,1 C2,2 N10,0 C11,1 C12,2 E20,0*", pfOffset, &moveBy5WithControls, true,
         "N5,5 C6,6 C2,2 N10,0 C11,1 C17,7 E25,5"},
        {"the closing curve's second control follows the first node",
         "N0,0* N10,0 Z10,10 C5,20 C0,10", pfOffset, &moveBy5WithControls, true,
         "N5,5 N10,0 Z10,10 C5,20 C5,15"},
        {"an open end's second trailing control follows nothing", "N0,0 E10,0* C1,1 C2,2", pfOffset,
         &moveBy5WithControls, true, "N0,0 E15,5 C6,6 C2,2"},
        {"offset saturates at the edge of the plane", "N2147483640,-2147483640* E0,0", pfOffset,
         &moveBy5, true, "N2147483645,-2147483635 E0,0"},

        {"join the ends of one figure", "N0,0* N10,0 N20,10 E10,5*", pfJoin, nullptr, true,
         "N5,2 N10,0 Z20,10"},
        {"join: a curve into the end node becomes the closing curve",
         "N0,0* N10,0 C20,0 C20,10 E10,10*", pfJoin, nullptr, true, "N5,5 Z10,0 C20,0 C20,10"},
        {"join: the end node's trailing controls go with it", "N0,0* N10,0 N20,10 E10,5* C1,1 C2,2",
         pfJoin, nullptr, true, "N5,2 N10,0 Z20,10"},
        {"close the ends of one figure", "N0,0* N10,0 E10,5*", pfClose, nullptr, true,
         "N0,0 N10,0 Z10,5"},
        {"close two figures, the second selected at its end", "N0,0 E10,0* N20,0 N30,0 E40,0*",
         pfClose, nullptr, true, "N0,0 N10,0 N40,0 N30,0 E20,0"},
        {"join two figures at their first nodes", "N0,0* E10,0 N20,0* E30,0", pfJoin, nullptr, true,
         "N10,0 N10,0 E30,0"},
        {"join brings the second figure up to the first", "N0,0 E10,0* N50,50 E60,60 N20,0* E30,0",
         pfJoin, nullptr, true, "N0,0 N15,0 E30,0 N50,50 E60,60"},
        {"reversing keeps a curve's shape", "N0,0* C0,10 C10,10 E10,0 N20,0* E30,0", pfClose,
         nullptr, true, "N10,0 C10,10 C0,10 N0,0 N20,0 E30,0"},
        {"reversing keeps trailing controls behind the end node",
         "N0,0* E10,0 C1,1 C2,2 N20,0* E30,0", pfClose, nullptr, true,
         "N10,0 N0,0 C2,2 C1,1 N20,0 E30,0"},
        // Turned round, the closed figure ends at the selected node, which goes with the
        // closing curve after it.
        {"a closed figure joined at its first node opens there",
         "N0,0* N10,0 Z10,10 C5,20 C0,10 N20,0 E30,0*", pfJoin, nullptr, true,
         "N10,10 N10,0 N15,0 E20,0"},

        {"break a closed four-node figure at one node", "N0,0 N10,0* N10,10 Z0,10", pfBreak,
         nullptr, true, "N10,0 N10,10 N0,10 N0,0 E10,0"},
        {"break an open figure", "N0,0 N10,0* E20,0", pfBreak, nullptr, true,
         "N0,0 E10,0 N10,0 E20,0"},
        {"break a closed figure twice", "N0,0 N10,0* N10,10* Z0,10", pfBreak, nullptr, true,
         "N10,0 E10,10 N10,10 N0,10 N0,0 E10,0"},
        {"break keeps the closing curve a curve", "N0,0 N10,0* Z10,10 C5,20 C0,10", pfBreak,
         nullptr, true, "N10,0 N10,10 C5,20 C0,10 N0,0 E10,0"},
        {"break a closed figure at its first node and end node", "N0,0* N10,0 Z10,10*", pfBreak,
         nullptr, true, "N0,0 N10,0 E10,10 N10,10 E0,0"},
        {"points after the last end node are not touched", "N0,0 N10,0* E20,0 N30,0* N40,0",
         pfBreak, nullptr, true, "N0,0 E10,0 N10,0 E20,0 N30,0 N40,0"},

        {"to curve puts the controls at thirds", "N0,0* E9,-9", pfToCurve, nullptr, true,
         "N0,0 C3,-3 C6,-6 E9,-9"},
        {"thirds truncate toward zero", "N0,0* E-10,5", pfToCurve, nullptr, true,
         "N0,0 C-3,1 C-7,4 E-10,5"},
        {"to curve of a closing segment", "N0,0 N9,0 Z9,9*", pfToCurve, nullptr, true,
         "N0,0 N9,0 Z9,9 C6,6 C3,3"},
        {"an open end node starts no segment", "N0,0 E9,9*", pfToCurve, nullptr, false,
         "N0,0 E9,9"},
        {"to line", "N0,0* C3,-3 C6,-6 E9,-9", pfToLine, nullptr, true, "N0,0 E9,-9"},
        {"to line of a closing curve", "N0,0 Z10,0* C5,5 C6,6", pfToLine, nullptr, true,
         "N0,0 Z10,0"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSelectedPath s = ParseSelected(c.Path);
        // The cast hands the row's raw function number to EditPath unchanged, in-range or not.
        EXPECT_EQ(EditPath(s.Path.Points, s.Path.Types, s.Selected,
                           static_cast<TPathEditFunc>(c.Func), c.Offset),
                  c.Result);
        EXPECT_EQ(Dump(s.Path), c.After);
    }
}

// Stick is a snap threshold: (4,3) lies 3 from the segment y = 0, so a threshold of 3 or more
// inserts the foot (4,0), and 2 or less inserts the point itself. The result is the index of the
// new node, or -1 when the two indexes name no segment of a finished figure; the path must then be
// unchanged.
TEST(PathEdit, InsertOnASegment) {
    const char* const square = "N0,0 N10,0 N10,10 Z0,10";
    struct TCase {
        const char* Name;
        const char* Path;
        // A segment is named by two node indexes: neighbours in either order, the last then the
        // first node of a closed figure for its closing segment, or, to extend an open figure, its
        // end node with the index just past the figure, or its first node with -1.
        int PointIndex, NextIndex;
        TPoint Point;
        int Stick;
        int Result;
        const char* After;
    } const cases[] = {
        {"threshold 0 inserts exactly the point",
         "N0,0 E10,0",
         0,
         1,
         {4, 3},
         0,
         1,
         "N0,0 N4,3 E10,0"},
        {"a large threshold inserts the foot", "N0,0 E10,0", 0, 1, {4, 3}, 5, 1, "N0,0 N4,0 E10,0"},
        {"a threshold equal to the distance snaps",
         "N0,0 E10,0",
         0,
         1,
         {4, 3},
         3,
         1,
         "N0,0 N4,0 E10,0"},
        {"a threshold below the distance does not",
         "N0,0 E10,0",
         0,
         1,
         {4, 3},
         2,
         1,
         "N0,0 N4,3 E10,0"},
        {"indexes in either order",
         "N0,0 N10,0 E20,0",
         1,
         0,
         {4, 3},
         5,
         1,
         "N0,0 N4,0 N10,0 E20,0"},
        // Last and first node of an open figure would be its (missing) closing segment.
        {"the two nodes of a line given backwards",
         "N0,0 E10,0",
         1,
         0,
         {4, 3},
         5,
         -1,
         "N0,0 E10,0"},
        {"closing segment", square, 3, 0, {0, 5}, 0, 4, "N0,0 N10,0 N10,10 N0,10 Z0,5"},
        {"closing pair of an open figure",
         "N0,0 N10,0 E10,10",
         2,
         0,
         {5, 5},
         0,
         -1,
         "N0,0 N10,0 E10,10"},
        {"extend after the end node", "N0,0 E10,0", 1, 2, {20, 5}, 0, 2, "N0,0 N10,0 E20,5"},
        {"extend before the first node", "N0,0 E10,0", 0, -1, {-5, 0}, 0, 0, "N-5,0 N0,0 E10,0"},
        {"extending past trailing controls is straight",
         "N0,0 E10,0 C1,1 C2,2",
         1,
         4,
         {20, 0},
         0,
         2,
         "N0,0 N10,0 E20,0 C1,1 C2,2"},
        {"extending before a curve's start is straight",
         "N0,0 C0,9 C9,9 E9,0",
         0,
         -1,
         {-5, 0},
         0,
         0,
         "N-5,0 N0,0 C0,9 C9,9 E9,0"},
        {"a closed figure cannot be extended", square, 3, 4, {0, 20}, 0, -1, square},
        {"an interior node cannot be extended",
         "N0,0 N5,0 E10,0 N0,9 E9,9",
         1,
         3,
         {5, 5},
         0,
         -1,
         "N0,0 N5,0 E10,0 N0,9 E9,9"},
        {"not a segment", "N0,0 N5,0 E10,0", 0, 2, {5, 1}, 0, -1, "N0,0 N5,0 E10,0"},
        {"same index", "N0,0 E10,0", 0, 0, {5, 1}, 0, -1, "N0,0 E10,0"},
        {"a control", "N0,0 C1,1 C2,2 E3,3", 1, 0, {5, 1}, 0, -1, "N0,0 C1,1 C2,2 E3,3"},
        {"next index past the arrays", "N0,0 E10,0", 1, 3, {5, 1}, 0, -1, "N0,0 E10,0"},
        {"point index below the arrays", "N0,0 E10,0", -1, 0, {5, 1}, 0, -1, "N0,0 E10,0"},
        {"an unfinished figure", "N0,0 E1,1 N5,5 N6,6", 2, 3, {5, 6}, 0, -1, "N0,0 E1,1 N5,5 N6,6"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(c.Path);
        EXPECT_EQ(
            InsertPathPoint(path.Points, path.Types, c.PointIndex, c.NextIndex, c.Point, c.Stick),
            c.Result);
        EXPECT_EQ(Dump(path), c.After);
    }
    // A types array one shorter than the points array is refused.
    TPath mismatched = Parse("N0,0 E10,0");
    mismatched.Types.pop_back();
    EXPECT_EQ(InsertPathPoint(mismatched.Points, mismatched.Types, 0, 1, {5, 0}, 0), -1);
    // An info passed in whose PointCount no longer matches the arrays must make the insert fail.
    TPath path = Parse("N0,0 E10,0");
    TPathInfo stale;
    GetPathInfo(path.Points, path.Types, stale);
    stale.PointCount = 3;
    EXPECT_EQ(InsertPathPoint(path.Points, path.Types, 0, 1, {5, 0}, 0, &stale), -1);
}

// The reshaped curve: the new node is the point at t of the corrected curve, so both halves
// meet on the curve rather than on a corner stuck beside it.
TEST(PathEdit, InsertOnACurve) {
    // At t = 0.5 this arch passes (50,75): x = 3·0.5·0.25·100 + 0.125·100 = 50, y = 3·0.25·0.5·100
    // + 3·0.5·0.25·100 = 75.
    const char* const arch = "N0,0 C0,100 C100,100 E100,0";
    struct TCase {
        const char* Name;
        TPoint Point;
        int Stick;
        TPoint Node;
    } const cases[] = {
        {"off the curve, threshold 0: the point itself", {50, 90}, 0, {50, 90}},
        {"off the curve, wide threshold: the curve's point", {50, 90}, 20, {50, 75}},
        {"off centre", {20, 60}, 0, {20, 60}},
    };
    // With threshold 0 the new node is the given point. With threshold 20, the point (50,90) lies
    // 15 from the curve's middle and snaps to (50,75). Either way the curve splits in two, so the
    // new node sits at index 3 between two control pairs, and both outer nodes stay put.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(arch);
        ASSERT_EQ(InsertPathPoint(path.Points, path.Types, 0, 3, c.Point, c.Stick), 3);
        ASSERT_EQ(path.Types, (TPointTypeArray{ptNode, ptControl, ptControl, ptNode, ptControl,
                                               ptControl, ptEndNode}));
        EXPECT_NEAR(path.Points[3].X, c.Node.X, 1);
        EXPECT_NEAR(path.Points[3].Y, c.Node.Y, 1);
        EXPECT_EQ(path.Points[0], TPoint(0, 0));
        EXPECT_EQ(path.Points[6], TPoint(100, 0));
        // The two halves share the tangent at the node: the controls around it and the node
        // lie on one line.
        const TPoint a = path.Points[2], n = path.Points[3], b = path.Points[4];
        // Cross product of a→n and a→b; divided by the length of ab it is n's distance from the
        // line through the two controls, allowed up to 1.5 for rounding.
        const double cross = static_cast<double>(n.X - a.X) * (b.Y - a.Y) -
                             static_cast<double>(n.Y - a.Y) * (b.X - a.X);
        EXPECT_LE(std::abs(cross) / std::hypot(b.X - a.X, b.Y - a.Y), 1.5);
        // And the node is on the path: a stroke test right at it hits.
        EXPECT_TRUE(PointOnPath(path.Points, path.Types, n, 1, true, false));
    }

    // On the closing curve the new node closes the figure.
    TPath closed = Parse("N0,0 Z100,0 C100,100 C0,100");
    // The segment from index 1 back to 0 is the closing curve. Splitting it gives the new node at
    // index 4 the closing type, and the old closing node becomes an ordinary node.
    ASSERT_EQ(InsertPathPoint(closed.Points, closed.Types, 1, 0, {50, 75}, 0), 4);
    EXPECT_EQ(closed.Types, (TPointTypeArray{ptNode, ptNode, ptControl, ptControl, ptEndNodeClose,
                                             ptControl, ptControl}));
    EXPECT_EQ(closed.Points[4], TPoint(50, 75));
}

TEST(PathEdit, FindNearestSegment) {
    struct TCase {
        const char* Name;
        const char* Path;
        TPoint Point;
        bool AllowExtend;
        bool Result;
        int PointIndex, NextIndex;
    } const cases[] = {
        {"on a segment", "N0,0 N10,0 E20,0", {5, 1}, false, true, 0, 1},
        {"beyond the end extends after it", "N0,0 N10,0 E20,0", {25, 0}, true, true, 2, 3},
        {"extension not allowed", "N0,0 N10,0 E20,0", {25, 0}, false, false, 2, 3},
        {"on the first node extends before it", "N0,0 N10,0 E20,0", {0, 0}, true, true, 0, -1},
        {"before the first node too", "N0,0 N10,0 E20,0", {-3, 1}, true, true, 0, -1},
        {"after trailing controls", "N0,0 E20,0 C1,1 C2,2", {25, 0}, true, true, 1, 4},
        {"closing segment", "N0,0 N10,0 N10,10 Z0,10", {-1, 5}, false, true, 3, 0},
        {"a curve runs to the node after its controls",
         "N0,0 C0,100 C100,100 E100,0 N0,-50 E1,-50",
         {50, 76},
         false,
         true,
         0,
         3},
        {"first node of a closed figure", "N0,0 N10,0 N10,10 Z0,10", {0, 0}, false, true, 0, 1},
        // Found by fuzz_path_edit: the next index ran past the arrays.
        {"a lone control after the end node is not the figure's",
         "N0,0 E176,0 C176,160",
         {256, -16},
         true,
         true,
         1,
         2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        // Both start at -7 so the expectations show whether the call wrote them; the row with
        // extension not allowed still expects 2,3 although the call fails.
        int pointIndex = -7, nextIndex = -7;
        TNearestPoint nearest;
        EXPECT_EQ(FindNearestPathSegment(path.Points, path.Types, c.Point, c.AllowExtend, &nearest,
                                         pointIndex, nextIndex),
                  c.Result);
        EXPECT_EQ(pointIndex, c.PointIndex);
        EXPECT_EQ(nextIndex, c.NextIndex);
    }
    int pointIndex = -7, nextIndex = -7;
    // Empty arrays find nothing, and a null nearest pointer is accepted.
    EXPECT_FALSE(FindNearestPathSegment({}, {}, {0, 0}, true, nullptr, pointIndex, nextIndex));
}

// InsertNearestPoint combines the search and the insert. A point before the first node or after
// the end node extends the figure, and a point within Stick of a segment snaps onto it. The return
// is the new node's index or -1. On the square, (12,5) lies 2 from the edge x = 10, within 4, so
// N10,5 goes in at index 2.
TEST(PathEdit, InsertNearestPoint) {
    struct TCase {
        const char* Name;
        const char* Path;
        TPoint Point;
        int Stick;
        int Result;
        const char* After;
    } const cases[] = {
        {"exactly on the first node prepends", "N0,0 E10,0", {0, 0}, 0, 0, "N0,0 N0,0 E10,0"},
        {"before the first node prepends", "N0,0 E10,0", {-5, 1}, 0, 0, "N-5,1 N0,0 E10,0"},
        {"after the end node appends", "N0,0 E10,0", {15, 1}, 0, 2, "N0,0 N10,0 E15,1"},
        {"near a segment snaps within the threshold",
         "N0,0 E10,0",
         {5, 1},
         4,
         1,
         "N0,0 N5,0 E10,0"},
        {"on a closed figure",
         "N0,0 N10,0 N10,10 Z0,10",
         {12, 5},
         4,
         2,
         "N0,0 N10,0 N10,5 N10,10 Z0,10"},
        {"nothing to insert into", "", {0, 0}, 4, -1, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(c.Path);
        EXPECT_EQ(InsertNearestPoint(path.Points, path.Types, c.Point, c.Stick), c.Result);
        EXPECT_EQ(Dump(path), c.After);
    }
}

// Deleting the end node makes the previous node the end, with the same open or closed type.
// Deleting a node between two curves keeps the outer control of each, so one curve remains; a
// figure of one point vanishes. Controls, points of a figure without an end node and out-of-range
// indexes are refused, leaving the path as it was.
TEST(PathEdit, DeletePoint) {
    struct TCase {
        const char* Name;
        const char* Path;
        int Index;
        bool Result;
        const char* After;
    } const cases[] = {
        {"an interior node", "N0,0 N5,5 E10,0", 1, true, "N0,0 E10,0"},
        {"the end node hands its type back", "N0,0 N5,5 E10,0", 2, true, "N0,0 E5,5"},
        {"the end node of a closed figure", "N0,0 N5,5 Z10,0", 2, true, "N0,0 Z5,5"},
        {"the first node", "N0,0 N5,5 E10,0", 0, true, "N5,5 E10,0"},
        {"two curves merge keeping their outer controls", "N0,0 C0,10 C5,10 N5,5 C5,0 C10,10 E10,0",
         3, true, "N0,0 C0,10 C10,10 E10,0"},
        {"a curve into the closed end merges with the closing curve",
         "N0,0 N10,0 C12,5 C12,8 Z10,10 C5,20 C0,10", 4, true, "N0,0 Z10,0 C12,5 C0,10"},
        {"the first node of a closed figure merges with the closing curve",
         "N0,0 C0,-5 C5,-5 N10,0 Z10,10 C5,15 C0,5", 0, true, "N10,0 Z10,10 C5,15 C5,-5"},
        {"a one-point figure disappears", "N0,0 E1,1 E5,5", 2, true, "N0,0 E1,1"},
        {"a control", "N0,0 C1,1 C2,2 E3,3", 1, false, "N0,0 C1,1 C2,2 E3,3"},
        {"a point of an unfinished figure", "N0,0 E1,1 N5,5", 2, false, "N0,0 E1,1 N5,5"},
        {"out of range", "N0,0 E1,1", 2, false, "N0,0 E1,1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TPath path = Parse(c.Path);
        EXPECT_EQ(DeletePathPoint(path.Points, path.Types, c.Index), c.Result);
        EXPECT_EQ(Dump(path), c.After);
    }
}

namespace {

// Seeded source of random well-formed paths, selections and coordinates. The same seed on the same
// standard library repeats the same sequence, so a failing seed and step can be replayed.
class TRandomPaths {
public:
    explicit TRandomPaths(uint32_t seed)
        : FRng(seed) {}

    // Uniform in [0, n-1]; n must be at least 1.
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRng); }
    bool Chance(int percent) { return Below(100) < percent; }

    int32_t Coordinate() {
        // Now and then near the ends of the plane, where sums and midpoints overflow.
        if (Chance(2)) return Chance(50) ? INT_MAX - Below(3) : INT_MIN + Below(3);
        // Otherwise a small coordinate in [-1000, 1000].
        return Below(2001) - 1000;
    }
    TPoint Point() { return TPoint(Coordinate(), Coordinate()); }

    // Builds one to four figures of one to six nodes each, 40% of them closed. A control pair
    // follows an inner node 30% of the time, and the last node 30% when closed and 10% when open,
    // so trailing controls after an open end come up too. Every figure ends in an end node and
    // controls come only in pairs, so the path starts well formed.
    TPath Path() {
        TPath path;
        const auto add = [&](TPoint p, TPointType t) {
            path.Points.push_back(p);
            path.Types.push_back(t);
        };
        for (int figures = 1 + Below(4); figures > 0; --figures) {
            const int nodes = 1 + Below(6);
            const bool closed = Chance(40);
            for (int j = 0; j < nodes; ++j) {
                const bool last = j == nodes - 1;
                add(Point(), last ? (closed ? ptEndNodeClose : ptEndNode) : ptNode);
                if (last ? Chance(closed ? 30 : 10) : Chance(30)) {
                    add(Point(), ptControl);
                    add(Point(), ptControl);
                }
            }
        }
        return path;
    }

    // Sized to the points, all unselected at first.
    TSelectedArray Selection(const TPath& path) {
        TSelectedArray selected(path.Points.size(), 0);
        if (Chance(50)) {
            // Two figure ends, so that joins and closes come up often.
            TPathInfo info;
            GetPathInfo(path.Points, path.Types, info);
            for (int k = 0; k < 2 && !info.Figures.empty(); ++k) {
                const TPathFigureInfo& f =
                    info.Figures[static_cast<size_t>(Below(static_cast<int>(info.Figures.size())))];
                // A figure without a last node falls back to its first node; both picks may land
                // on the same end.
                const int i = Chance(50) || f.LastNode < 0 ? f.FirstNode : f.LastNode;
                selected[static_cast<size_t>(i)] = 1;
            }
        } else {
            // Otherwise each point is selected with a 25% chance.
            for (uint8_t& s : selected)
                s = Chance(25);
        }
        return selected;
    }

private:
    std::mt19937 FRng;
};

// Figures cover the arrays without gaps, each with an end node.
bool FiguresCoverThePath(const TPath& path) {
    TPathInfo info;
    GetPathInfo(path.Points, path.Types, info);
    // next is the index where the following figure must begin. An unfinished figure has LastNode
    // -1 and fails the check.
    int next = 0;
    for (const TPathFigureInfo& f : info.Figures) {
        if (f.FirstNode != next || f.LastNode < f.FirstNode || f.LastPoint < f.LastNode)
            return false;
        next = f.LastPoint + 1;
    }
    // The last figure must reach the final point; an empty path has no figures and passes.
    return next == static_cast<int>(path.Points.size());
}

// ASSERT failures return only from this function, so the caller stops on HasFatalFailure. Bounds
// are checked only for a nonempty path, and the outline's bounds must lie inside the box of all
// points, controls included.
void CheckInvariants(const TPath& path, const std::string& step) {
    ASSERT_EQ(path.Points.size(), path.Types.size()) << step;
    ASSERT_TRUE(IsWellFormedPath(path.Points, path.Types)) << step << "\n" << Dump(path);
    ASSERT_TRUE(FiguresCoverThePath(path)) << step << "\n" << Dump(path);
    if (path.Points.empty()) return;
    TRect bounds, pointsBounds;
    ASSERT_TRUE(CalcPathBounds(path.Points, path.Types, bounds)) << step << "\n" << Dump(path);
    ASSERT_TRUE(CalcPointsBounds(path.Points, pointsBounds));
    ASSERT_TRUE(pointsBounds.Left <= bounds.Left && bounds.Right <= pointsBounds.Right &&
                pointsBounds.Top <= bounds.Top && bounds.Bottom <= pointsBounds.Bottom)
        << step << "\n"
        << Dump(path);
}

} // namespace

// Random editing sequences on random well-formed paths: whatever the operation, the arrays stay
// parallel and well formed, the bounds stay within the points, and a refused edit changes
// nothing.
TEST(PathEditProperty, RandomEditsKeepPathsWellFormed) {
    // Counts successful edits overall and per EditPath function number 0 to 7. They are checked at
    // the end, so the random choices must really reach each operation.
    int changes = 0;
    int edited[8] = {};
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        TRandomPaths random(seed);
        TPath path = random.Path();
        CheckInvariants(path, "seed " + std::to_string(seed));
        // HasFatalFailure ends the seed once an ASSERT inside CheckInvariants has failed.
        for (int step = 0; step < 120 && !HasFatalFailure(); ++step) {
            // Copy kept so that a refusal can be compared against it and shown in the failure
            // trace.
            const TPath before = path;
            const size_t n = path.Points.size();
            std::string what;
            bool changed = false;
            switch (random.Below(5)) {
            case 0: {
                const TSelectedArray selected = random.Selection(path);
                // Below(8) also draws 6 and 7, numbers beyond the six edit functions.
                const auto func = static_cast<TPathEditFunc>(random.Below(8));
                const TPathEditOffset offset{random.Point(), random.Chance(50)};
                what = "EditPath " + std::to_string(func);
                changed = EditPath(path.Points, path.Types, selected, func, &offset);
                if (changed) ++edited[func];
                // Without MoveControls an offset may move only selected points and must retype
                // nothing.
                if (changed && func == pfOffset && !offset.MoveControls) {
                    ASSERT_EQ(path.Types, before.Types);
                    for (size_t i = 0; i < n; ++i)
                        if (!selected[i]) {
                            ASSERT_EQ(path.Points[i], before.Points[i]) << i;
                        }
                }
                break;
            }
            case 1: {
                // This continue restarts the step loop, skipping the comparison, the invariant
                // check and the rebuild below. It keeps the path from growing much past 300
                // points.
                if (n > 300) continue;
                what = "InsertNearestPoint";
                const int index =
                    InsertNearestPoint(path.Points, path.Types, random.Point(), random.Below(50));
                changed = index >= 0;
                if (changed) {
                    ASSERT_NE(path.Types[static_cast<size_t>(index)], ptControl);
                }
                break;
            }
            case 2: {
                if (n > 300 || n == 0) continue;
                const int pointIndex = random.Below(static_cast<int>(n));
                // Within four of pointIndex, often off the arrays or not a neighbour, so both
                // accepted and refused pairs occur.
                const int nextIndex = pointIndex - 4 + random.Below(9);
                what = "InsertPathPoint " + std::to_string(pointIndex) + "," +
                       std::to_string(nextIndex);
                const int index = InsertPathPoint(path.Points, path.Types, pointIndex, nextIndex,
                                                  random.Point(), random.Below(50));
                changed = index >= 0;
                if (changed) {
                    // One point for a line split or extension, three when a curve is split into
                    // two curves.
                    const size_t grown = path.Points.size() - n;
                    ASSERT_TRUE(grown == 1 || grown == 3) << grown;
                    ASSERT_NE(path.Types[static_cast<size_t>(index)], ptControl);
                }
                break;
            }
            case 3: {
                if (n == 0) continue;
                const int index = random.Below(static_cast<int>(n));
                what = "DeletePathPoint " + std::to_string(index);
                changed = DeletePathPoint(path.Points, path.Types, index);
                if (changed) {
                    const size_t shrunk = n - path.Points.size();
                    // One point for a plain node, three when two curves merge and a control pair
                    // goes too.
                    ASSERT_TRUE(shrunk == 1 || shrunk == 3) << shrunk;
                }
                break;
            }
            default: {
                int pointIndex = -1, nextIndex = -1;
                what = "FindNearestPathSegment";
                // Any segment the search finds without extension must accept an inserted point.
                if (FindNearestPathSegment(path.Points, path.Types, random.Point(), false, nullptr,
                                           pointIndex, nextIndex)) {
                    ASSERT_GE(InsertPathPoint(path.Points, path.Types, pointIndex, nextIndex,
                                              random.Point(), 0),
                              0)
                        << "a segment found inside its figure takes a point: " << pointIndex << ","
                        << nextIndex << " in " << Dump(path);
                }
                // The insert is the only possible change in this branch, so it is detected by
                // size.
                changed = path.Points.size() != n;
                break;
            }
            }
            const std::string trace = "seed " + std::to_string(seed) + " step " +
                                      std::to_string(step) + " " + what + "\nbefore " +
                                      Dump(before);
            // A refused or empty step must leave the dump identical to the one before.
            if (!changed) {
                ASSERT_EQ(Dump(path), Dump(before)) << trace;
            } else {
                ++changes;
            }
            CheckInvariants(path, trace);
            // The path is rebuilt now and then, so that a few long runs do not dominate.
            if (path.Points.empty() || random.Chance(3)) path = random.Path();
        }
    }
    // The lower limits confirm that the sequences are not mostly refusals and that each edit
    // function succeeded at least ten times.
    EXPECT_GT(changes, 1500) << "the sequences must actually edit";
    for (const int func : {pfOffset, pfJoin, pfBreak, pfClose, pfToLine, pfToCurve})
        EXPECT_GE(edited[func], 10) << "edit function " << func;
}
