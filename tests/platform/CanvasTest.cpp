/*
 * Exercises the canvas base class through TSpyCanvas and through the recording canvas's own call
 * log. TSpyCanvas is a TRecordingCanvas whose raster hooks keep the fill regions, pen modes,
 * stroked figures, text runs and run clips they are handed. Each test draws on a fresh canvas. It
 * then compares what reached the hooks or the log with geometry worked out by hand from the
 * synthetic font and the shape rules. Shapes recorded between BeginPath and EndPath draw nothing
 * until the path is stroked, and clip and state changes are read back through ClipBox and
 * GetClipRegion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Metafile.h"
#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"

namespace {

// A recording canvas that also keeps what reaches the raster hooks, so the geometry the base
// class hands to a raster implementation can be checked without pixels.
class TSpyCanvas : public TRecordingCanvas {
public:
    using TRecordingCanvas::TRecordingCanvas;

    // One region per RenderFill call, in call order; FillModes holds the raster mode of the same
    // call at the same index.
    std::vector<TRegion> Fills;
    std::vector<TPenMode> FillModes;
    // Each entry is the whole figure list of one RenderStroke call, so a stroked path of three
    // figures adds one entry of size three.
    std::vector<TPolyFigures> Strokes;
    std::vector<TTextRun> Runs;
    std::vector<TRegion> RunClips; // the clip each run was drawn in, the surface for none

    // The text runs as "x,y:text" lines.
    std::string RunText() const {
        std::string s;
        for (const auto& r : Runs) {
            // Each char32_t is cut down to a char, which keeps the plain ASCII test strings
            // readable.
            s += Format("%d,%d:", r.Origin.X, r.Origin.Y);
            for (char32_t c : r.Chars)
                s += char(c);
            s += "\n";
        }
        return s;
    }

protected:
    // Keeps the area as the base class clipped it and the mode it chose; the brush is dropped, so
    // tests compare geometry and mode only.
    void RenderFill(const TRegion& area, const TBrush&, TPenMode mode) override {
        Fills.push_back(area);
        FillModes.push_back(mode);
    }
    void RenderStroke(const TPolyFigures& figures, const TPen&) override {
        Strokes.push_back(figures);
    }
    void RenderText(const TTextRun& run) override {
        Runs.push_back(run);
        // A null ClipRegion means no clip, so the whole surface rectangle is stored instead,
        // letting tests compare bounds in both cases.
        RunClips.push_back(ClipRegion() ? *ClipRegion()
                                        : TRegion(TRect(0, 0, Size().Width, Size().Height)));
    }
};

// The synthetic font at 20 pixels: every character 10 wide, ascent 18, descent 4, cell 22.
TFont Font20() {
    TFont f;
    // The layout numbers in these tests assume this height of -20.
    f.Height = -20;
    return f;
}

// Prints each point as (x,y) with %g, so whole coordinates show no decimals, then whether the
// figure is closed.
std::string FigureText(const TPolyFigure& f) {
    std::string s;
    for (const auto& p : f.Points)
        s += Format("(%g,%g)", p.X, p.Y);
    return s + (f.Closed ? " closed" : " open");
}

} // namespace

// Every call shows up once, in call order, with enumerations by name, colours as $ hex, the
// DrawText flags as one hex value and the bitmap only by class and size.
TEST(RecordingCanvas, LogsEachCallOnceWithItsArguments) {
    TRecordingCanvas c(TSize(100, 100));
    c.SetPen({clRed, 3, psDash, pmXor, true, pecFlat, pjBevel});
    c.SetBrush({clNone, bsCross, nullptr});
    c.Rectangle({0, 0, 10, 10});
    c.RoundRect({1, 2, 30, 40}, 6, 8);
    const TPoint tri[] = {{0, 0}, {5, 0}, {0, 5}};
    c.Polygon(tri);
    c.Pie({0, 0, 20, 20}, {20, 10}, {10, 0});
    TRect box(0, 0, 50, 20);
    const int32_t advances[] = {5, 6};
    c.ExtTextOut(1, 2, etoOpaque | etoClipped, &box, "ab", advances);
    c.DrawText("one two", box, dtWordBreak | dtCalcRect);
    TBitmap bitmap(4, 3);
    c.StretchDraw({0, 0, 8, 6}, bitmap);
    c.IntersectClipRect({0, 0, 5, 5});
    EXPECT_EQ(c.Log(), "SetPen(color=$0000FF, width=3, style=psDash, mode=pmXor, geometric, "
                       "cap=pecFlat, join=pjBevel)\n"
                       "SetBrush(color=clNone, style=bsCross)\n"
                       "Rectangle(0,0,10,10)\n"
                       "RoundRect(1,2,30,40,6,8)\n"
                       "Polygon((0,0),(5,0),(0,5))\n"
                       "Pie(0,0,20,20,(20,10),(10,0))\n"
                       "ExtTextOut(1,2,opaque|clipped,(0,0,50,20),'ab',[5,6])\n"
                       "DrawText('one two',(0,0,50,20),$0410)\n"
                       "StretchDraw(0,0,8,6,TBitmap 4x3)\n"
                       "IntersectClipRect(0,0,5,5)\n");
    // Log(false) leaves the SetPen entry out, while the default log keeps it.
    EXPECT_EQ(c.Log(false).find("SetPen"), std::string::npos);
}

// Rectangle(0,0,10,7) under four pens. Right and bottom are exclusive, so the fill stops at 9 and
// 6, and a one-pixel outline runs through column 9 and row 6. psInsideFrame of width 5 moves every
// edge in by 5 / 2 = 2, giving (2,2,7,4). A clear pen yields no stroke at all.
TEST(Canvas, ShapesHandTheirOutlineToTheRasterHooks) {
    struct Case {
        const char* name;
        TPen pen;
        const char* fill;   // the filled rectangles
        const char* stroke; // the stroked outline
    };
    const Case cases[] = {
        {"clear pen fills one pixel short of right and bottom",
         {clBlack, 1, psClear},
         "[(0,0,9,6)]",
         ""},
        {"one-pixel pen runs through the last column and row",
         {clBlack, 1, psSolid},
         "[(0,0,9,6)]",
         "(0,0)(9,0)(9,6)(0,6) closed"},
        {"inside-frame pen moves in by half its width",
         {clBlack, 5, psInsideFrame},
         "[(2,2,7,4)]",
         "(2,2)(7,2)(7,4)(2,4) closed"},
        {"wide solid pen stays centred",
         {clBlack, 5, psSolid},
         "[(0,0,9,6)]",
         "(0,0)(9,0)(9,6)(0,6) closed"},
    };
    for (const auto& c : cases) {
        // A fresh spy per case, so Fills and Strokes hold only that case's rectangle.
        TSpyCanvas spy(TSize(50, 50));
        spy.SetPen(c.pen);
        spy.SetBrush({clWhite, bsSolid, nullptr});
        spy.Rectangle({0, 0, 10, 7});
        ASSERT_EQ(spy.Fills.size(), 1u) << c.name;
        std::string fill = "[";
        for (const auto& r : spy.Fills[0].Rects())
            fill += Format("(%d,%d,%d,%d)", r.Left, r.Top, r.Right, r.Bottom);
        EXPECT_EQ(fill + "]", c.fill) << c.name;
        // Only the first figure of the first stroke is compared; no stroke matches the empty text
        // expected for the clear pen.
        EXPECT_EQ(spy.Strokes.empty() ? "" : FigureText(spy.Strokes[0][0]), c.stroke) << c.name;
    }
}

// With nothing visible to paint, neither hook is called. The same three shapes drawn inside
// BeginPath and EndPath still add one figure each, counted by their three MoveTo entries.
TEST(Canvas, ShapesWithNothingToPaintStillGoIntoAnOpenPath) {
    struct Case {
        const char* name;
        TPen pen;
        TBrush brush;
    };
    const Case cases[] = {
        {"clear pen, clear brush", {clBlack, 1, psClear}, {clWhite, bsClear, nullptr}},
        {"pen and brush of no colour", {clNone, 1, psSolid}, {clNone, bsSolid, nullptr}},
        {"no-op pen over a solid brush", {clBlack, 1, psSolid, pmNop}, {clRed, bsSolid, nullptr}},
    };
    for (const auto& c : cases) {
        TSpyCanvas spy(TSize(50, 50));
        spy.SetPen(c.pen);
        spy.SetBrush(c.brush);
        spy.Rectangle({0, 0, 10, 7});
        spy.RoundRect({0, 0, 10, 7}, 4, 4);
        spy.Ellipse({0, 0, 10, 7});
        EXPECT_TRUE(spy.Fills.empty() && spy.Strokes.empty()) << c.name;

        spy.BeginPath();
        spy.Rectangle({0, 0, 10, 7});
        spy.RoundRect({0, 0, 10, 7}, 4, 4);
        spy.Ellipse({0, 0, 10, 7});
        ASSERT_TRUE(spy.EndPath()) << c.name;
        std::vector<TPoint> points;
        std::vector<uint8_t> types;
        ASSERT_TRUE(spy.GetPath(points, types)) << c.name;
        EXPECT_EQ(std::count(types.begin(), types.end(), uint8_t(pptMoveTo)), 3) << c.name;
    }
}

// The pen's mode reaches the ellipse fill, while FillRect and the opaque text background are
// filled with pmCopy whatever the pen mode is.
TEST(Canvas, RasterModesReachShapesButNotFillRectOrText) {
    TSpyCanvas spy(TSize(50, 50));
    spy.SetPen({clBlack, 1, psSolid, pmXor});
    spy.SetBrush({clRed, bsSolid, nullptr});
    spy.Ellipse({0, 0, 10, 10});
    spy.FillRect({0, 0, 10, 10});
    spy.TextOut(0, 0, "a");
    ASSERT_EQ(spy.FillModes.size(), 3u); // ellipse, rectangle, text background
    EXPECT_EQ(spy.FillModes[0], pmXor);
    EXPECT_EQ(spy.FillModes[1], pmCopy);
    EXPECT_EQ(spy.FillModes[2], pmCopy);
    // pmNop draws nothing at all.
    spy.SetPen({clBlack, 1, psSolid, pmNop});
    spy.Rectangle({0, 0, 10, 10});
    // Still three fills and the single stroke from the ellipse outline, so the rectangle reached
    // neither hook.
    EXPECT_EQ(spy.FillModes.size(), 3u);
    EXPECT_EQ(spy.Strokes.size(), 1u);
}

// The first fill (-5,-5,30,30) is cut to the 20 x 20 surface. The clip (2,3,8,9) minus (2,3,8,4)
// leaves (2,4,8,9), and (0,0,5,5) inside that is (2,4,5,5).
TEST(Canvas, FillsAreClipped) {
    TSpyCanvas spy(TSize(20, 20));
    spy.FillRect({-5, -5, 30, 30});
    spy.IntersectClipRect({2, 3, 8, 9});
    spy.ExcludeClipRect({2, 3, 8, 4});
    spy.FillRect({0, 0, 5, 5});
    ASSERT_EQ(spy.Fills.size(), 2u);
    EXPECT_EQ(spy.Fills[0], TRegion(TRect(0, 0, 20, 20)));
    EXPECT_EQ(spy.Fills[1], TRegion(TRect(2, 4, 5, 5)));
    // Nothing inside the clip: the hook is not called.
    spy.FillRect({10, 10, 12, 12});
    EXPECT_EQ(spy.Fills.size(), 2u);
}

TEST(Canvas, RecordsPathsAndReadsThemBack) {
    TSpyCanvas c(TSize(100, 100));
    // EndPath without a BeginPath fails.
    EXPECT_FALSE(c.EndPath());
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.LineTo(10, 10);
    EXPECT_TRUE(c.CloseFigure());
    c.Rectangle({20, 20, 30, 30});
    c.Ellipse({0, 0, 11, 11});
    // Stroking is refused while the path is still being recorded.
    EXPECT_FALSE(c.StrokePath()); // still open
    EXPECT_TRUE(c.EndPath());
    EXPECT_TRUE(c.Strokes.empty() && c.Fills.empty()) << "a path draws nothing while recorded";

    std::vector<TPoint> points;
    std::vector<uint8_t> types;
    ASSERT_TRUE(c.GetPath(points, types));
    // Three points for the hand-drawn figure, four for the rectangle and thirteen for the ellipse:
    // a MoveTo and four Bezier segments of three points each.
    ASSERT_EQ(points.size(), 3u + 4u + 13u);
    const std::vector<uint8_t> head = {pptMoveTo, pptLineTo, pptLineTo | pptCloseFigure, pptMoveTo,
                                       pptLineTo, pptLineTo, pptLineTo | pptCloseFigure, pptMoveTo};
    EXPECT_EQ(std::vector<uint8_t>(types.begin(), types.begin() + 8), head);
    EXPECT_EQ(points[5], TPoint(29, 29)) << "a rectangle in a path ends at right - 1";
    EXPECT_EQ(points[7], TPoint(10, 5)) << "the ellipse starts at its right end";
    EXPECT_EQ(types.back(), pptBezierTo | pptCloseFigure);

    // Flattening replaces the Bezier segments by lines but keeps the closing flag, and every
    // ellipse point from index 7 on stays inside its box (0,0,11,11).
    ASSERT_TRUE(c.FlattenPath());
    ASSERT_TRUE(c.GetPath(points, types));
    EXPECT_EQ(std::count(types.begin(), types.end(), pptBezierTo), 0);
    EXPECT_EQ(types.back() & pptCloseFigure, pptCloseFigure);
    for (size_t i = 7; i < points.size(); ++i)
        EXPECT_TRUE(TRect(0, 0, 11, 11).Contains(points[i])) << i;

    EXPECT_TRUE(c.StrokePath());
    // One RenderStroke call carries all three figures.
    EXPECT_EQ(c.Strokes.size(), 1u);
    EXPECT_EQ(c.Strokes[0].size(), 3u);
    EXPECT_FALSE(c.GetPath(points, types)) << "stroking consumes the path";
}

// A path made the clip gives the same region as the polygon filled in alternate mode. A
// rectangle's path ends at right - 1, so (2,0,10,10) turns into the region (2,0,9,9).
TEST(Canvas, PathsBecomeClipRegions) {
    TSpyCanvas c(TSize(20, 20));
    const TPoint triangle[] = {{0, 0}, {6, 0}, {0, 6}};
    c.BeginPath();
    c.Polygon(triangle);
    c.EndPath();
    EXPECT_TRUE(c.SelectClipPath(roCopy));
    TRegion clip;
    ASSERT_TRUE(c.GetClipRegion(clip));
    EXPECT_EQ(clip, TRegion::Polygon(triangle, fmAlternate));
    c.BeginPath();
    c.Rectangle({2, 0, 10, 10});
    c.EndPath();
    EXPECT_EQ(c.PathToRegion(), TRegion(TRect(2, 0, 9, 9)));
}

TEST(Canvas, SavesAndRestoresStateAndClip) {
    TRecordingCanvas c(TSize(40, 40));
    c.IntersectClipRect({0, 0, 20, 20});
    // The first save holds the clip (0,0,20,20) and the pen from before SetPen.
    int first = c.SaveState();
    c.SetPen({clRed, 4});
    c.IntersectClipRect({5, 5, 30, 30});
    c.PushClip();
    c.ExcludeClipRect({5, 5, 20, 10});
    // (5,5,30,30) narrowed the clip to (5,5,20,20), and the exclusion cut that to (5,10,20,20);
    // PopClip brings back the copy PushClip made.
    EXPECT_EQ(c.ClipBox(), TRect(5, 10, 20, 20));
    c.PopClip();
    EXPECT_EQ(c.ClipBox(), TRect(5, 5, 20, 20));
    // The second save holds (5,5,20,20) and the red pen; clearing the clip afterwards shows the
    // whole 40 x 40 surface.
    c.SaveState();
    c.SetClipRegion(nullptr);
    EXPECT_EQ(c.ClipBox(), TRect(0, 0, 40, 40));
    c.RestoreState(5); // never saved: nothing happens
    EXPECT_EQ(c.ClipBox(), TRect(0, 0, 40, 40));
    // Restoring the first save also drops the later one and brings back its clip and its black
    // pen.
    c.RestoreState(first);
    EXPECT_EQ(c.ClipBox(), TRect(0, 0, 20, 20));
    EXPECT_EQ(c.Pen().Color, clBlack);
    c.RestoreState(); // both saves are gone
    EXPECT_EQ(c.ClipBox(), TRect(0, 0, 20, 20));
}

// Font20 cells are 10 wide with ascent 18 and descent 4. From (5,7), top puts the baseline at 7 +
// 18 = 25, centre moves left by half of 30 to -10, and right and bottom give 5 - 30 = -25 and 7 -
// 4 = 3. Positions are running sums of the advances, and advances after the first two change
// nothing. At escapement 900 the ascent offset goes along x instead: 5 + 18 = 23.
TEST(Canvas, PlacesTextAtItsReferencePoint) {
    struct Case {
        const char* name;
        uint32_t align;
        int32_t escapement;
        std::vector<int32_t> advances;
        const char* run; // origin and positions
    };
    const Case cases[] = {
        {"top left: the baseline is the ascent down", taLeft | taTop, 0, {}, "5,25 0,10,20"},
        {"centre and baseline", taCenter | taBaseline, 0, {}, "-10,7 0,10,20"},
        {"right and bottom", taRight | taBottom, 0, {}, "-25,3 0,10,20"},
        {"explicit advances", taLeft | taTop, 0, {3, 4}, "5,25 0,3,7"},
        {"an advance for every character", taLeft | taTop, 0, {3, 4, 6}, "5,25 0,3,7"},
        {"more advances than characters", taLeft | taTop, 0, {3, 4, 6, 9}, "5,25 0,3,7"},
        {"turned a quarter: the baseline runs up", taLeft | taTop, 900, {}, "23,7 0,10,20"},
    };
    for (const auto& c : cases) {
        TSpyCanvas spy(TSize(100, 100));
        TFont font = Font20();
        font.Escapement = c.escapement;
        spy.SetFont(font);
        spy.SetTextAlign(c.align);
        // An empty advance list falls back to the font's own widths of 10.
        spy.ExtTextOut(5, 7, 0, nullptr, "abc", c.advances);
        ASSERT_EQ(spy.Runs.size(), 1u) << c.name;
        const auto& r = spy.Runs[0];
        std::string got = Format("%d,%d %d,%d,%d", r.Origin.X, r.Origin.Y, r.Positions[0],
                                 r.Positions[1], r.Positions[2]);
        EXPECT_EQ(got, c.run) << c.name;
    }
}

// The solid brush fills the two cells of "ab" from (10,10), 2 x 10 wide and 22 high, to (30,32).
// The clear brush then leaves the text unfilled.
TEST(Canvas, OpaqueBackgroundFillsTheTextCells) {
    TSpyCanvas spy(TSize(100, 100));
    spy.SetFont(Font20());
    spy.SetBrush({clYellow, bsSolid, nullptr}); // a solid brush makes the background opaque
    spy.TextOut(10, 10, "ab");
    ASSERT_EQ(spy.Fills.size(), 1u);
    EXPECT_EQ(spy.Fills[0], TRegion(TRect(10, 10, 30, 32)));
    spy.SetBrush({clYellow, bsClear, nullptr});
    spy.TextOut(10, 10, "ab");
    EXPECT_EQ(spy.Fills.size(), 1u);
}

// Lines are laid out in (0,0,35,100) with 10-pixel characters and 22-pixel lines, so baselines
// fall at 18, 40, 62 and on. "aa bb" is 50 wide, more than 35, so each word gets its own line.
// Centring puts a 20-wide line at (35 - 20) / 2 = 7, and right alignment puts it at 15. A single
// line centred vertically sits at (100 - 22) / 2 + 18 = 57, and at the bottom at 100 - 22 + 18 =
// 96. An empty line makes no run but still takes its 22 pixels.
TEST(Canvas, DrawTextLaysOutLines) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t format;
        const char* lines;
    };
    const Case cases[] = {
        {"word break", "aa bb cc", dtWordBreak, "0,18:aa\n0,40:bb\n0,62:cc\n"},
        {"centred lines", "aa bb cc", dtWordBreak | dtCenter, "7,18:aa\n7,40:bb\n7,62:cc\n"},
        {"right aligned", "aa", dtRight, "15,18:aa\n"},
        {"a long word stays whole", "abcdefgh ij", dtWordBreak, "0,18:abcdefgh\n0,40:ij\n"},
        {"line breaks of every kind", "a\r\nb\n\rc\rd\ne", 0,
         "0,18:a\n0,40:b\n0,62:c\n0,84:d\n0,106:e\n"},
        {"an empty line between breaks", "abc\r\n\r\ndef", 0, "0,18:abc\n0,62:def\n"},
        {"prefixes", "&File && more", 0, "0,18:File & more\n"},
        {"no prefixes", "&File", dtNoPrefix, "0,18:&File\n"},
        {"single line centred vertically", "ab", dtSingleLine | dtVCenter, "0,57:ab\n"},
        {"single line at the bottom", "ab", dtSingleLine | dtBottom, "0,96:ab\n"},
    };
    for (const auto& c : cases) {
        TSpyCanvas spy(TSize(200, 200));
        spy.SetFont(Font20());
        // A clear brush keeps text backgrounds out of the fills.
        spy.SetBrush({clWhite, bsClear, nullptr});
        TRect rect(0, 0, 35, 100);
        spy.DrawText(c.text, rect, c.format);
        EXPECT_EQ(spy.RunText(), c.lines) << c.name;
    }
}

// Text is drawn in box (10,10,40,40) through DrawText and, in the second pass, through ExtTextOut
// with etoClipped. The run's clip is the existing clip narrowed to the box, or the box itself when
// there is none. Afterwards the clip, or its absence, is as before. dtNoClip has no ExtTextOut
// form, so that case runs once.
TEST(Canvas, ClipsTextToItsBoxAndRestoresTheClip) {
    struct Case {
        const char* name;
        std::optional<TRect> clip; // set before drawing; none = the whole surface
        uint32_t format;
        TRect seen; // the clip box the run is drawn in
    };
    const TRect box(10, 10, 40, 40);
    const Case cases[] = {
        {"no clip: the box", std::nullopt, 0, box},
        {"a larger clip is narrowed to the box", TRect(0, 0, 60, 60), 0, box},
        {"a clip across the box keeps the common part", TRect(20, 0, 60, 30), 0,
         TRect(20, 10, 40, 30)},
        {"a clip inside the box stays", TRect(15, 15, 30, 30), 0, TRect(15, 15, 30, 30)},
        {"a clip equal to the box stays", box, 0, box},
        {"unclipped text keeps the clip", TRect(0, 0, 60, 60), dtNoClip, TRect(0, 0, 60, 60)},
    };
    for (bool ext : {false, true})
        for (const auto& c : cases) {
            if (ext && (c.format & dtNoClip)) continue;
            TSpyCanvas spy(TSize(100, 100));
            spy.SetFont(Font20());
            spy.SetBrush({clWhite, bsClear, nullptr});
            if (c.clip) spy.IntersectClipRect(*c.clip);
            TRegion before;
            // GetClipRegion reports whether a clip is set, so the check after drawing also catches
            // a clip left behind where there was none.
            bool hadClip = spy.GetClipRegion(before);
            TRect rect = box;
            if (ext)
                spy.ExtTextOut(box.Left, box.Top, etoClipped, &rect, "abcdefgh");
            else
                spy.DrawText("abcdefgh", rect, c.format);
            ASSERT_EQ(spy.RunClips.size(), 1u) << c.name << ext;
            EXPECT_EQ(spy.RunClips[0].Bounds(), c.seen) << c.name << ext;
            TRegion after;
            EXPECT_EQ(spy.GetClipRegion(after), hadClip) << c.name << ext;
            EXPECT_EQ(after, before) << c.name << ext;
        }
}

// With dtCalcRect, DrawText returns the height and rewrites the rectangle. Word-broken text keeps
// the width of 35 unless a word is wider, as the 80-wide "abcdefgh" is, while unbroken text
// shrinks to its own width, 30 for "abc". Three lines give 3 x 22 = 66, and empty text gives an
// empty rectangle and 0.
TEST(Canvas, DrawTextMeasuresAndExpandsTabs) {
    TSpyCanvas spy(TSize(200, 200));
    spy.SetFont(Font20());
    struct Case {
        const char* text;
        uint32_t format;
        TRect result;
        int32_t height;
    };
    const Case cases[] = {
        {"aa bb cc", dtWordBreak | dtCalcRect, {0, 0, 35, 66}, 66}, // width kept
        {"aa bb", dtWordBreak | dtCalcRect, {0, 0, 35, 44}, 44},
        {"abcdefgh ij", dtWordBreak | dtCalcRect, {0, 0, 80, 44}, 44}, // widened for the word
        {"abc\r\n\r\ndef", dtCalcRect, {0, 0, 30, 66}, 66},
        {"abc", dtCalcRect, {0, 0, 30, 22}, 22},
        {"", dtCalcRect, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        TRect rect(0, 0, 35, 100);
        EXPECT_EQ(spy.DrawText(c.text, rect, c.format), c.height) << c.text;
        EXPECT_EQ(rect, c.result) << c.text;
    }
    EXPECT_TRUE(spy.Runs.empty()) << "measuring draws nothing";

    TRect rect(0, 0, 200, 100);
    // The tab after "a" puts "b" at 80, which is eight character widths of 10.
    spy.DrawText("a\tb", rect, dtExpandTabs);
    ASSERT_EQ(spy.Runs.size(), 1u);
    EXPECT_EQ(spy.Runs[0].Positions, (std::vector<int32_t>{0, 10, 80}));
}

// At a height of -2048 the em square is 2048, so metrics come out in design units: "A" is 1024
// wide, split as 64 + 896 + 64. Turning outline fonts off makes the outline metrics unavailable
// and clears the Outline flag.
TEST(Canvas, ReportsSyntheticMetricsAtDesignSize) {
    TRecordingCanvas c;
    TFont font;
    font.Height = -2048;
    c.SetFont(font);
    TOutlineTextMetric otm;
    ASSERT_TRUE(c.GetOutlineTextMetrics(otm));
    EXPECT_EQ(otm.EmSquare, 2048u);
    EXPECT_EQ(otm.TextMetric.Height, 2288);
    EXPECT_EQ(otm.TextMetric.ExternalLeading, 67);
    int32_t widths[256];
    TABC abc[256];
    ASSERT_TRUE(c.GetCharWidths(0, 255, widths));
    ASSERT_TRUE(c.GetCharABCWidths(0, 255, abc));
    EXPECT_EQ(widths[int('A')], 1024);
    EXPECT_EQ(abc[int('A')], (TABC{64, 896, 64}));
    // A range reaching 256 is refused.
    EXPECT_FALSE(c.GetCharWidths(10, 256, widths));
    c.SetOutlineFonts(false);
    EXPECT_FALSE(c.GetOutlineTextMetrics(otm));
    EXPECT_FALSE(c.GetTextMetrics().Outline);
}

// The 10 x 10 picture goes into (10,20,25,40). Rectangle (1,1,5,5) maps to 11.5 rounded to 12,
// 17.5 to 18, 22 and 30, and LineTo(9,0) gives 10 + 13.5, rounded to 24. The geometric pen's width
// 2 and the font height -4 come out doubled, matching the vertical factor, while the one-pixel pen
// stays 1. Advances 3,3,3 end at 4.5, 9 and 13.5, which round to 5, 9 and 14 and so log as 5, 4,
// 5.
TEST(RecordingCanvas, PlaysBackScaledIntoARectangle) {
    TRecordingCanvas picture(TSize(10, 10));
    picture.SetPen({clBlue, 2, psSolid, pmCopy, true, pecFlat, pjMiter});
    picture.Rectangle({1, 1, 5, 5});
    picture.SetPen({clBlue, 1});
    picture.MoveTo(0, 9);
    picture.LineTo(9, 0);
    TFont font = Font20();
    font.Height = -4;
    picture.SetFont(font);
    const int32_t advances[] = {3, 3, 3};
    picture.ExtTextOut(1, 1, 0, nullptr, "abc", advances);
    picture.SetClipRegion(nullptr);

    TRecordingCanvas target(TSize(100, 100));
    target.IntersectClipRect({0, 0, 50, 50});
    target.Clear();
    picture.PlayTo(target, {10, 20, 25, 40}); // 1.5 across, 2 down
    EXPECT_EQ(target.Log(), "SaveState()\n"
                            "SetPen(color=$FF0000, width=4, style=psSolid, mode=pmCopy, geometric, "
                            "cap=pecFlat, join=pjMiter)\n"
                            "Rectangle(12,22,18,30)\n"
                            "SetPen(color=$FF0000, width=1, style=psSolid, mode=pmCopy)\n"
                            "MoveTo(10,38)\n"
                            "LineTo(24,20)\n"
                            "SetFont(name='Arial', height=-8, weight=400, charset=1, "
                            "color=$000000)\n"
                            "ExtTextOut(12,22,0,nil,'abc',[5,4,5])\n"
                            "SetClipRegion([(0,0,50,50)])\n"
                            "RestoreState(1)\n");
    // PlayTo wraps playback in SaveState and RestoreState(1), and the picture's clip reset is
    // played as the target's own clip (0,0,50,50), so the target keeps that clip afterwards.
    EXPECT_EQ(target.ClipBox(), TRect(0, 0, 50, 50));
}

// A recorded metafile clones with its size and replays scaled, the ellipse in 20 x 10 filling 40 x
// 20, yet it saves no bytes. Bytes loaded from outside are kept and written back unchanged.
TEST(Metafile, RecordsCopiesAndKeepsForeignBytes) {
    TMetafile picture;
    picture.SetSize(20, 10);
    picture.Canvas().Ellipse({0, 0, 20, 10});
    std::unique_ptr<TGraphic> copy = picture.Clone();
    EXPECT_EQ(copy->Width(), 20);
    TRecordingCanvas target(TSize(100, 100));
    copy->Draw(target, {0, 0, 40, 20});
    EXPECT_NE(target.Log().find("Ellipse(0,0,40,20)"), std::string::npos);
    EXPECT_TRUE(picture.SaveToBytes().empty());

    // An enhanced metafile header with a frame of 2540 x 1270 hundredths of a millimetre.
    std::vector<uint8_t> emf(88, 0);
    // Writes v little-endian at the given offset.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            emf[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, 1);
    put(4, 88);
    put(32, 2540);
    put(36, 1270);
    put(40, 0x464D4520);
    TMetafile foreign;
    foreign.LoadFromBytes(emf);
    // A frame of 2540 x 1270 hundredths of a millimetre is 1 x 0.5 inch, which the expected 96 x
    // 48 shows at 96 pixels per inch.
    EXPECT_EQ(foreign.Width(), 96);
    EXPECT_EQ(foreign.Height(), 48);
    EXPECT_EQ(foreign.SaveToBytes(), emf);
}
