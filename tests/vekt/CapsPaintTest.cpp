/*
 * Paints line caps onto a real bitmap through the Qt canvas and compares the result with expected
 * pictures, as text maps where '#' is black, 'r' red and '.' untouched white. PaintLine strokes a
 * parsed path with the default pen and then lays both caps over it through PaintPathCaps, so each
 * map shows the line and its caps together. The extreme-size test instead calls PaintLineCap for a
 * single cap and checks one row. Every table case runs under SCOPED_TRACE, so a failing map names
 * its case.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "PaintTestUtil.h"
#include "PathText.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektCaps.h"
#include "vekt/VektProps.h"

// Line caps through the real raster back end, checked pixel by pixel.

namespace {

// A black one-pixel line from (4,6) to (19,6) on white with its caps, 8 pixels at 100 %.
std::string PaintLine(const char* path, int32_t beginStyle, int32_t endStyle,
                      TColor fill = clNone) {
    // The surface is filled white first, so only pixels touched by the line or its caps differ
    // from '.'; 24 columns leave room for caps reaching past both ends at x 4 and x 19.
    TBitmap surface(24, 13);
    surface.Fill(0xFFFFFFFF);
    TCanvas& canvas = surface.Canvas();
    const TPath line = Parse(path);
    canvas.SetPen(TPen());
    // The line is stroked only when CreatePath builds a path. The caps are painted afterwards, so
    // where they overlap the line they cover it: in the filled-triangle map the line disappears
    // under the red fill.
    bool complete = false;
    if (CreatePath(canvas, line.Points, line.Types, true, true, complete, false))
        canvas.StrokePath();
    TLineCapProp begin(nullptr, "BeginCap"), end(nullptr, "EndCap");
    begin.SetCapStyle(beginStyle);
    end.SetCapStyle(endStyle);
    // A fill of clNone leaves the fixed fill colour off, and the maps then show closed caps filled
    // in the line's black; any other fill switches it on for both caps.
    for (TLineCapProp* cap : {&begin, &end}) {
        cap->SetFixedFillColor(fill != clNone);
        cap->SetFillColor(fill);
    }
    // Neither cap is given a size, so at 100 % and the default pen they come out 8 pixels long.
    PaintPathCaps(canvas, line.Points, line.Types, begin, end, TLineCapPen(), 100);
    return PixelMap(surface);
}

} // namespace

// Each case paints the same line with a different pair of styles. The begin cap points left, away
// from the line, and the end cap points right. For example, the triangle -10 at the begin point
// has its tip at x 4 and its base 8 pixels back along the line, at x 12, while the arrow -1 at x
// 19 strokes back to x 15.
TEST(LineCapPixels, CapsAtBothEndsOfALine) {
    struct TCase {
        const char* Name;
        int32_t Begin, End;
        TColor Fill;
        const char* Map;
    } const cases[] = {
        {"no caps", 0, 0, clNone,
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "....###############.....\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"
         "........................\n"},
        {"triangle and arrow", -10, -1, clNone,
         "........................\n"
         "........................\n"
         "............#..#........\n"
         "..........###...#.......\n"
         "........#####....#......\n"
         "......#######.....#.....\n"
         "....################....\n"
         ".....########.....#.....\n"
         ".......######....#......\n"
         ".........####...#.......\n"
         "...........##..#........\n"
         "........................\n"
         "........................\n"},
        {"filled triangle in its own colour", 0, -10, clRed,
         "........................\n"
         "........................\n"
         "...........#............\n"
         "...........###..........\n"
         "...........#rr##........\n"
         "...........#rrrr##......\n"
         "....########rrrrrr##....\n"
         "...........#rrrrr##.....\n"
         "...........#rrr##.......\n"
         "...........#r##.........\n"
         "...........##...........\n"
         "........................\n"
         "........................\n"},
        {"chevrons and circle", -4, -15, clNone,
         "........................\n"
         "........................\n"
         "#...#.............###...\n"
         ".#...#...........#####..\n"
         "..#...#.........#######.\n"
         "...#...#.......#########\n"
         "....####################\n"
         "...#...#.......#########\n"
         "..#...#.........#######.\n"
         ".#...#...........#####..\n"
         "#...#.............###...\n"
         "........................\n"
         "........................\n"},
        {"square and bar", -14, -18, clRed,
         "........................\n"
         "........................\n"
         "#########.......####....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#rrrrrrr#########rr#....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#rrrrrrr#.......#rr#....\n"
         "#########.......####....\n"
         "........................\n"
         "........................\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // All cases share this one check, so the trace above is what tells a failing map apart.
        EXPECT_EQ(PaintLine("N4,6 E19,6", c.Begin, c.End, c.Fill), c.Map);
    }
}

// A figure ending in a Z node is closed and gets neither cap even with styles set. A line whose
// two ends coincide has no direction: of its triangle and circle, only the circle about the end
// point remains, 9 pixels across.
TEST(LineCapPixels, DegenerateAndClosedFigures) {
    struct TCase {
        const char* Name;
        const char* Path;
        int32_t Begin, End;
        const char* Map;
    } const cases[] = {
        {"a closed figure shows no caps", "N4,2 N19,2 Z19,10", -10, -15,
         "........................\n"
         "........................\n"
         "....################....\n"
         ".....##............#....\n"
         ".......##..........#....\n"
         ".........##........#....\n"
         "...........##......#....\n"
         ".............##....#....\n"
         "...............##..#....\n"
         ".................###....\n"
         "...................#....\n"
         "........................\n"
         "........................\n"},
        {"a zero-length end keeps only its circle", "N10,6 E10,6", -10, -15,
         "........................\n"
         "........................\n"
         ".........###............\n"
         "........#####...........\n"
         ".......#######..........\n"
         "......#########.........\n"
         "......#########.........\n"
         "......#########.........\n"
         ".......#######..........\n"
         "........#####...........\n"
         ".........###............\n"
         "........................\n"
         "........................\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PaintLine(c.Path, c.Begin, c.End), c.Map);
    }
}

// Sizes from a document can be anything: a cap as large as the plane is clipped to the canvas,
// a negative one flips over its end point, and neither wraps a coordinate.
TEST(LineCapPixels, ExtremeSizesStayOnTheCanvas) {
    struct TCase {
        const char* Name;
        int32_t Style, Size;
        TPoint End;
        const char* Row; // the middle row, through the end point
    } const cases[] = {
        {"huge square", -14, INT_MAX, {4, 4}, "rrrrrrrr"},
        {"huge circle", -15, INT_MAX, {4, 4}, "rrrrrrrr"},
        // The base lies back on the neighbour at x = 0, the tip far right.
        {"huge triangle at the edge of the plane", -10, INT_MAX, {INT_MAX, 4}, "#rrrrrrr"},
        // Flipped beyond the end point: the tip goes right, the base stays on the end point.
        {"most negative size", -12, INT_MIN, {4, 4}, "....#rrr"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each cap is painted alone with neighbour (0,4), a black outline, a red fill and a
        // one-pixel pen.
        TBitmap surface(8, 9);
        surface.Fill(0xFFFFFFFF);
        PaintLineCap(surface.Canvas(), c.Style, c.Size, c.End, TPoint(0, 4), clBlack, clRed, 1);
        // Each map row is 8 pixels plus a newline, so row 4 starts at 4 * 9; the whole map is
        // printed on failure.
        EXPECT_EQ(PixelMap(surface).substr(4 * 9, 8), c.Row) << PixelMap(surface);
    }
}
