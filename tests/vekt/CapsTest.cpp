/*
 * Checks line-cap geometry and painting without a raster back end. The metric, outline and extent
 * functions are compared with hand-worked numbers, and painting goes through a TRecordingCanvas
 * whose log of calls is compared as text. The codes -1 to -18 are the styles that have caps; the
 * other codes tried yield no metrics, no outline, zero extent and no drawing. TLineCapProp turns a
 * pen width, a factor and a zoom into a cap size, and PaintPathCaps walks a path's figures to put
 * caps on the ends of open ones only.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "PathText.h"
#include "platform/RecordingCanvas.h"
#include "vekt/VektCaps.h"
#include "vekt/VektProps.h"

// A negative size mirrors the bounds rather than shrinking them. For style -2, size 10 gives
// -10,-5,0,5 and size -9 gives 9,4,0,-4, that is, the length negated and -9/2 truncated to -4.
// Indent is 0 for -1 to -8 and otherwise follows the size, d or q, keeping the sign.
TEST(LineCapMetrics, EveryBuiltInStyle) {
    // Sizes 10 (d = 5, q = 2) and -9 (d = -4, q = -2: halving truncates toward zero).
    struct TCase {
        int32_t Style;
        int32_t Indent10;
        const char* Bounds10;
        int32_t IndentMinus9;
        const char* BoundsMinus9;
    } const cases[] = {
        {-1, 0, "-5,-5,0,5", 0, "4,4,0,-4"},     {-2, 0, "-10,-5,0,5", 0, "9,4,0,-4"},
        {-3, 0, "0,-5,5,5", 0, "0,4,-4,-4"},     {-4, 0, "-5,-5,5,5", 0, "4,4,-4,-4"},
        {-5, 0, "-10,-5,0,5", 0, "9,4,0,-4"},    {-6, 0, "-15,-5,0,5", 0, "13,4,0,-4"},
        {-7, 0, "0,-5,10,5", 0, "0,4,-9,-4"},    {-8, 0, "-5,-5,10,5", 0, "4,4,-9,-4"},
        {-9, 10, "-10,-5,0,5", -9, "9,4,0,-4"},  {-10, 10, "-10,-5,0,5", -9, "9,4,0,-4"},
        {-11, 10, "-10,-5,0,5", -9, "9,4,0,-4"}, {-12, 10, "-10,-5,0,5", -9, "9,4,0,-4"},
        {-13, 10, "-10,-5,0,5", -9, "9,4,0,-4"}, {-14, 5, "-5,-5,5,5", -4, "4,4,-4,-4"},
        {-15, 5, "-5,-5,5,5", -4, "4,4,-4,-4"},  {-16, 2, "-2,-2,2,2", -2, "2,2,-2,-2"},
        {-17, 5, "-5,-5,5,5", -4, "4,4,-4,-4"},  {-18, 10, "-10,-5,0,5", -9, "9,4,0,-4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Style);
        TLineCapData data;
        ASSERT_TRUE(GetLineCapMetrics(c.Style, 10, data));
        EXPECT_EQ(data.Size, 10);
        EXPECT_EQ(data.Indent, c.Indent10);
        EXPECT_EQ(Dump(data.Bounds), c.Bounds10);
        ASSERT_TRUE(GetLineCapMetrics(c.Style, -9, data));
        EXPECT_EQ(data.Indent, c.IndentMinus9);
        EXPECT_EQ(Dump(data.Bounds), c.BoundsMinus9);
    }
}

// A failed call still resets the data. The preset Indent of 7 and the stray point are cleared, so
// no value from an earlier call survives.
TEST(LineCapMetrics, CodesOutsideTheBuiltInStylesHaveNone) {
    for (const int32_t style : {0, 1, 18, -19, -100, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(style);
        TLineCapData data;
        data.Indent = 7;
        data.Points.push_back(TPoint(1, 1));
        EXPECT_FALSE(GetLineCapMetrics(style, 8, data));
        EXPECT_EQ(data.Size, 0);
        EXPECT_EQ(data.Indent, 0);
        EXPECT_EQ(Dump(data.Bounds), "0,0,0,0");
        EXPECT_FALSE(GetLineCapData(style, 8, TPoint(10, 0), TPoint(0, 0), data));
        EXPECT_TRUE(data.Points.empty());
        EXPECT_EQ(GetLineCapExtent(style, 8000), 0);

        TRecordingCanvas canvas;
        PaintLineCap(canvas, style, 8, TPoint(10, 0), TPoint(0, 0), clRed, clRed, 1);
        // An unknown style issues no canvas call at all, not even a pen or brush change.
        EXPECT_EQ(canvas.Log(false), "");
    }
}

// Extent is the larger of a cap's length and width, taken from the absolute size. The double arrow
// -6 at 8000 reaches 1.5 times the size, 12000, and the small circle -16 only half, 4000. The
// square -14 at 9 is 2 * (9/2) = 8 wide. INT_MAX saturates instead of overflowing when multiplied
// by 1.5.
TEST(LineCapMetrics, ExtentIsTheLargerSideAndCountsFlippedCaps) {
    struct TCase {
        const char* Name;
        int32_t Style, Size, Extent;
    } const cases[] = {
        {"triangle: length and width", -10, 8000, 8000},
        {"arrow: as high as wide", -1, 8000, 8000},
        {"double arrow is longer than wide", -6, 8000, 12000},
        {"small circle", -16, 8000, 4000},
        {"odd size", -14, 9, 8},
        {"a negative size still reaches as far", -10, -8000, 8000},
        {"huge sizes saturate", -6, INT_MAX, INT_MAX},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(GetLineCapExtent(c.Style, c.Size), c.Extent) << c.Name;
}

// The circles -15 and -16 have an empty outline here; the paint tests below show them drawn with
// Ellipse instead.
TEST(LineCapOutline, StylesAroundAnEndPoint) {
    // End point (100,50) reached from the left, so "back" runs toward smaller x; size 8.
    struct TCase {
        int32_t Style;
        const char* Outline;
    } const cases[] = {
        {-1, "N100,50 E96,46 N100,50 E96,54"},
        {-2, "N100,50 E96,46 N100,50 E96,54 N96,50 E92,46 N96,50 E92,54"},
        {-3, "N100,50 E104,54 N100,50 E104,46"},
        {-4, "N100,50 E104,54 N100,50 E104,46 N96,50 E100,54 N96,50 E100,46"},
        {-5, "N100,50 E92,46 N100,50 E92,54"},
        // Back 0.7 s = 94.4, back 1.7 s = 86.4.
        {-6, "N100,50 E92,46 N100,50 E92,54 N94,50 E86,46 N94,50 E86,54"},
        {-7, "N100,50 E108,54 N100,50 E108,46"},
        {-8, "N100,50 E108,54 N100,50 E108,46 N94,50 E102,54 N94,50 E102,46"},
        // Q = back 7.4152 and R = back 7.0848 both round to 93; 1.5 across rounds to even.
        {-9, "N100,50 N92,46 C93,47 C93,48 N93,50 C93,52 C93,53 Z92,54"},
        {-10, "N100,50 N92,46 Z92,54"},
        {-11, "N100,50 N96,46 Z96,54 N96,50 N92,46 Z92,54"},
        {-12, "N92,50 N100,54 Z100,46"},
        {-13, "N96,50 N100,54 Z100,46 N92,50 N96,54 Z96,46"},
        {-14, "N96,46 N104,46 N104,54 Z96,54"},
        {-15, ""},
        {-16, ""},
        {-17, "N96,50 N100,46 N104,50 Z100,54"},
        // Back s/3 = 97.33: a bar 3 deep whose front edge lies across the end point.
        {-18, "N97,46 N100,46 N100,54 E97,54"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Style);
        TLineCapData data;
        ASSERT_TRUE(GetLineCapData(c.Style, 8, TPoint(100, 50), TPoint(0, 50), data));
        EXPECT_EQ(Dump(data.Points, data.Types), c.Outline);
    }
}

// When the end and its neighbour coincide there is no direction, so every node collapses onto the
// end point while keeping the node count and types of the normal outline. At x = INT_MAX the
// square's forward side is clamped to INT_MAX instead of wrapping, so it ends up only 4 wide.
TEST(LineCapOutline, DiagonalZeroLengthAndExtremeEnds) {
    struct TCase {
        const char* Name;
        int32_t Style, Size;
        TPoint End, Neighbour;
        const char* Outline;
    } const cases[] = {
        // Back 8 along the diagonal is (4.34, 4.34); the half turn of (6,6) is (-3,3).
        {"diagonal triangle", -10, 8, {10, 10}, {0, 0}, "N10,10 N7,1 Z1,7"},
        {"zero length collapses the strokes", -1, 8, {5, 5}, {5, 5}, "N5,5 E5,5 N5,5 E5,5"},
        {"zero length collapses the triangle", -10, 8, {5, 5}, {5, 5}, "N5,5 N5,5 Z5,5"},
        {"zero length collapses the curved arrow",
         -9,
         8,
         {5, 5},
         {5, 5},
         "N5,5 N5,5 C5,5 C5,5 N5,5 C5,5 C5,5 Z5,5"},
        {"at the limit of the plane the outline saturates",
         -14,
         8,
         {INT_MAX, 0},
         {0, 0},
         "N2147483643,-4 N2147483647,-4 N2147483647,4 Z2147483643,4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLineCapData data;
        ASSERT_TRUE(GetLineCapData(c.Style, c.Size, c.End, c.Neighbour, data));
        EXPECT_EQ(Dump(data.Points, data.Types), c.Outline);
    }
}

// Unfixed, Size is ignored and the result grows with both the pen width and K. Fixed, the result
// is Size * K / 1000 rounded half away from zero: 5000 at 1500 gives 7500, and 3 at 500 is 1.5,
// which becomes 2. Overflow saturates at either end.
TEST(LineCapProp, SizeFollowsThePenUnlessFixed) {
    struct TCase {
        const char* Name;
        bool Fixed;
        int32_t Size, PenWidth, K, Expected;
    } const cases[] = {
        {"one-pixel pen ignores Size", false, 123, 1000, 1000, 8000},
        {"three-pixel pen", false, 123, 3000, 1000, 12000},
        {"twice the factor", false, 0, 1000, 2000, 14000},
        {"fixed size", true, 5000, 3000, 1000, 5000},
        {"fixed size at a factor", true, 5000, 3000, 1500, 7500},
        {"fixed size rounds half away from zero", true, 3, 0, 500, 2},
        {"fixed size saturates", true, INT_MAX, 0, 2000, INT_MAX},
        {"pen width saturates", false, 0, INT_MAX, 1000, INT_MAX},
        {"negative pen width saturates", false, 0, INT_MIN, 1000, INT_MIN},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLineCapProp cap(nullptr, "Cap");
        cap.SetFixedSize(c.Fixed);
        cap.SetSize(c.Size);
        EXPECT_EQ(cap.GetCapSize(c.PenWidth, c.K), c.Expected);
    }
    TLineCapProp cap(nullptr, "Cap");
    // GetPixelSize's second argument is the zoom in percent: 8000 gives 8 pixels at 100 and 12 at
    // 150, and a 3000 pen's 12000 gives 6 at 50.
    EXPECT_EQ(cap.GetPixelSize(1000, 100), 8);
    EXPECT_EQ(cap.GetPixelSize(1000, 150), 12);
    EXPECT_EQ(cap.GetPixelSize(3000, 50), 6);
}

// Here HasCap holds exactly where the refresh extent is non-zero. The extent uses the absolute
// size, so a fixed -6000 still needs 6000. An unfixed cap at pen width 1000 gets 8000 whatever its
// Size.
TEST(LineCapProp, RefreshExtentOnlyForBuiltInStyles) {
    struct TCase {
        const char* Name;
        int32_t Style;
        bool Fixed;
        int32_t Size, Extent;
    } const cases[] = {
        {"no cap", 0, false, 8000, 0},
        {"positive style", 3, false, 8000, 0},
        {"below the last style", -19, false, 8000, 0},
        {"triangle of a one-pixel pen", -10, false, 0, 8000},
        {"fixed circle", -15, true, 20000, 20000},
        {"fixed negative size", -10, true, -6000, 6000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLineCapProp cap(nullptr, "Cap");
        cap.SetCapStyle(c.Style);
        cap.SetFixedSize(c.Fixed);
        cap.SetSize(c.Size);
        EXPECT_EQ(cap.HasCap(), c.Extent != 0);
        EXPECT_EQ(cap.GetRefreshExtent(1000), c.Extent);
    }
}

// With no outline the pen becomes psClear, and with no fill the brush becomes bsClear; with
// neither, nothing is issued. Colours print as TColor values, so red is $0000FF. Ellipse's right
// and bottom lie one past the circle: radius 2 about (10,0) gives 8,-2,13,3.
TEST(LineCapPaint, PenBrushAndRestore) {
    struct TCase {
        const char* Name;
        int32_t Style;
        TColor Outline, Fill;
        const char* Log;
    } const cases[] = {
        {"outline and fill", -10, clRed, clBlue,
         "SetPen(color=$0000FF, width=3, style=psInsideFrame, mode=pmCopy)\n"
         "SetBrush(color=$FF0000, style=bsSolid)\nBeginPath()\n"
         "MoveTo(10,0)\nLineTo(2,-4)\nLineTo(2,4)\nLineTo(10,0)\nCloseFigure()\nEndPath()\n"
         "StrokeAndFillPath()\n"},
        {"no outline", -16, clNone, clBlue,
         "SetPen(color=$000000, width=3, style=psClear, mode=pmCopy)\n"
         "SetBrush(color=$FF0000, style=bsSolid)\nEllipse(8,-2,13,3)\n"},
        {"no fill", -15, clRed, clNone,
         "SetPen(color=$0000FF, width=3, style=psInsideFrame, mode=pmCopy)\n"
         "SetBrush(color=$FFFFFF, style=bsClear)\nEllipse(6,-4,15,5)\n"},
        {"neither draws nothing", -10, clNone, clNone, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingCanvas canvas;
        TPen pen;
        pen.Color = clGreen;
        pen.Mode = pmXor;
        canvas.SetPen(pen);
        TBrush brush;
        brush.Color = clYellow;
        canvas.SetBrush(brush);
        // Without this Clear the first logged call would be the SetPen with the original pen,
        // stopping the loop at once, so Clear must drop the set-up calls from the log.
        canvas.Clear();
        PaintLineCap(canvas, c.Style, 8, TPoint(10, 0), TPoint(0, 0), c.Outline, c.Fill, 3);
        std::string log;
        for (const TCanvasOp& op : canvas.Ops()) {
            // The cap must put the original pen and brush back; the log is cut at the first SetPen
            // carrying the original pen, so it holds only the cap's own drawing.
            if (op.Kind == TCanvasOpKind::SetPen && op.Pen == pen) break; // the restore
            log += op.ToString() + "\n";
        }
        EXPECT_EQ(log, c.Log);
        EXPECT_EQ(canvas.Pen(), pen);
        EXPECT_EQ(canvas.Brush(), brush);
    }
}

// Each open figure gets a begin cap at its first point and an end cap at its last. In the
// three-figure case, the closed middle figure gets none, and the third figure's begin circle sits
// at (50,50) rather than (60,50). A figure with no E node after its start, whether a lone point or
// a trailing open run, gets no caps at all.
TEST(LineCapPaint, OnlyOpenFiguresGetCaps) {
    // Begin cap: small circle, radius 2; end cap: circle, radius 4 (8 pixels at 100 %).
    struct TCase {
        const char* Name;
        const char* Path;
        const char* Log;
    } const cases[] = {
        {"closed polygon", "N0,0 N10,0 Z10,10", ""},
        {"open line", "N0,0 E10,0", "Ellipse(-2,-2,3,3)\nEllipse(6,-4,15,5)\n"},
        {"every open figure", "N0,0 E10,0 N0,0 N10,0 Z5,5 N50,50 N60,50 E70,50",
         "Ellipse(-2,-2,3,3)\nEllipse(6,-4,15,5)\nEllipse(48,48,53,53)\nEllipse(66,46,75,55)\n"},
        {"a single point has no end after its start", "E5,5", ""},
        {"an unfinished figure has no end", "N0,0 E10,0 N20,20 N30,30",
         "Ellipse(-2,-2,3,3)\nEllipse(6,-4,15,5)\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPath path = Parse(c.Path);
        TLineCapProp begin(nullptr, "BeginCap"), end(nullptr, "EndCap");
        begin.SetCapStyle(-16);
        end.SetCapStyle(-15);
        TRecordingCanvas canvas;
        PaintPathCaps(canvas, path.Points, path.Types, begin, end, TLineCapPen(), 100);
        EXPECT_EQ(canvas.Log(false), c.Log);
    }
}

TEST(LineCapPaint, CapsFollowTheCurveTangentAndTheirColours) {
    // The end node's neighbour is the control point straight below it: the triangle points up.
    const TPath path = Parse("N0,0 C0,10 C10,10 E10,0");
    TLineCapProp begin(nullptr, "BeginCap"), end(nullptr, "EndCap");
    end.SetCapStyle(-10);
    end.SetFixedFillColor(true);
    end.SetFillColor(clRed);
    TRecordingCanvas canvas;
    TLineCapPen pen;
    pen.Color = clBlue;
    pen.PixelWidth = 2;
    // The begin cap keeps its default style and draws nothing. The triangle's outline uses the
    // pen's blue ($FF0000 as a TColor) at width 2, and it is filled with the fixed red. The last
    // two calls restore the recording canvas's starting pen and brush.
    PaintPathCaps(canvas, path.Points, path.Types, begin, end, pen, 100);
    EXPECT_EQ(canvas.Log(), "SetPen(color=$FF0000, width=2, style=psInsideFrame, mode=pmCopy)\n"
                            "SetBrush(color=$0000FF, style=bsSolid)\n"
                            "BeginPath()\nMoveTo(10,0)\nLineTo(6,8)\nLineTo(14,8)\nLineTo(10,0)\n"
                            "CloseFigure()\nEndPath()\nStrokeAndFillPath()\n"
                            "SetPen(color=$000000, width=1, style=psSolid, mode=pmCopy)\n"
                            "SetBrush(color=$FFFFFF, style=bsSolid)\n");
}
