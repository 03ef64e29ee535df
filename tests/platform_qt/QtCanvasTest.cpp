/*
 * Pixel tests for the Qt canvas backend. Each test draws through TCanvas onto a small bitmap, most
 * of them filled white, and compares pixels or '#'/'.' masks with hand-drawn expectations for
 * pens, rectangles, curves, hatches, raster modes, clipping, text, metafile playback and bitmap
 * copies. A global gtest environment installs the backend before any test runs. Surface, Mask, Row
 * and InkColumns only read a bitmap's ScanLine rows, and each ignores the top byte of a pixel. The
 * last test checks the wide-pen rasteriser against Qt's own stroke outline on random figures.
 */
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QPainterPathStroker>
#include <random>
#include <string>

#include "platform/Bitmap.h"
#include "platform/CanvasShapes.h"
#include "platform/Metafile.h"
#include "platform/Raster.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtFonts.h"

namespace {

class TQtEnvironment : public testing::Environment {
public:
    // gtest runs a global environment's SetUp before the first test, so every canvas below already
    // uses the Qt backend.
    void SetUp() override { InstallQtCanvasBackend(); }
};
// The registration runs during static initialisation, and gtest takes ownership of the environment
// object.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TQtEnvironment);

constexpr uint32_t kWhite = 0xFFFFFF;

// A white device bitmap of w x h.
TBitmap Surface(int w, int h, TPixelFormat format = pfDevice) {
    TBitmap b(w, h, format);
    // Device bitmaps get 0xFFFFFFFF, which is white. Other formats get 0xFF000000, whose low 24
    // bits are black; the 32-bit test counts that exact value as untouched.
    b.Fill(format == pfDevice ? 0xFFFFFFFF : 0xFF000000);
    return b;
}

// '#' where the pixel differs from `background`, '.' elsewhere, one row per line.
std::string Mask(const TBitmap& b, uint32_t background = kWhite, int w = -1, int h = -1) {
    std::string s;
    // A negative w or h means the bitmap's full width or height.
    for (int y = 0; y < (h < 0 ? b.Height() : h); ++y) {
        for (int x = 0; x < (w < 0 ? b.Width() : w); ++x)
            s += (b.ScanLine(y)[x] & 0xFFFFFF) == background ? '.' : '#';
        s += '\n';
    }
    return s;
}

// Same test as Mask, for a single row y and without a line break.
std::string Row(const TBitmap& b, int y, uint32_t background = kWhite) {
    std::string s;
    for (int x = 0; x < b.Width(); ++x)
        s += (b.ScanLine(y)[x] & 0xFFFFFF) == background ? '.' : '#';
    return s;
}

// The ink columns of a bitmap: for each column, whether any pixel in it is not white.
std::vector<int> InkColumns(const TBitmap& b) {
    std::vector<int> columns;
    for (int x = 0; x < b.Width(); ++x)
        for (int y = 0; y < b.Height(); ++y)
            if ((b.ScanLine(y)[x] & 0xFFFFFF) != kWhite) {
                // The break stops at the first ink pixel, so each column appears at most once and
                // the list comes out in increasing x.
                columns.push_back(x);
                break;
            }
    return columns;
}

} // namespace

TEST(QtCanvasPixels, PensKeepTheirWidthsStylesAndEnds) {
    struct Case {
        const char* name;
        TPen pen;
        const char* rows; // rows 0..6 of a 24 x 7 surface, line from (2, 3) to (20, 3)
    };
    // The line covers x 2..19: LineTo leaves out its end pixel. Flat ends stop at x 2 and 19,
    // while square ends reach 1.5 pixels further and cover x 1..21. Cosmetic dots alternate 3 on
    // and 3 off from x 2. Geometric dots of width 3 run 3 long with 6 apart (x 2..4, 11..13), and
    // the next dot would start at 20, where the line ends.
    const Case cases[] = {
        {"one pixel, last pixel left out",
         {clBlack, 1},
         "........................\n........................\n........................\n"
         "..##################....\n........................\n........................\n"
         "........................\n"},
        {"width 0 is one pixel too",
         {clBlack, 0},
         "........................\n........................\n........................\n"
         "..##################....\n........................\n........................\n"
         "........................\n"},
        {"geometric flat ends at its points",
         {clBlack, 3, psSolid, pmCopy, true, pecFlat},
         "........................\n........................\n..##################....\n"
         "..##################....\n..##################....\n........................\n"
         "........................\n"},
        {"geometric square ends half a width out",
         {clBlack, 3, psSolid, pmCopy, true, pecSquare},
         "........................\n........................\n.#####################..\n"
         ".#####################..\n.#####################..\n........................\n"
         "........................\n"},
        {"cosmetic dots three on three off",
         {clBlack, 1, psDot},
         "........................\n........................\n........................\n"
         "..###...###...###.......\n........................\n........................\n"
         "........................\n"},
        {"a plain wide dashed pen draws solid and round",
         {clBlack, 3, psDash},
         "........................\n........................\n.#####################..\n"
         ".#####################..\n.#####################..\n........................\n"
         "........................\n"},
        {"geometric dots are a width long, two widths apart",
         {clBlack, 3, psDot, pmCopy, true, pecFlat},
         "........................\n........................\n..###......###..........\n"
         "..###......###..........\n..###......###..........\n........................\n"
         "........................\n"},
    };
    // Every case starts on a fresh white surface, so no pen state carries over between cases.
    for (const auto& c : cases) {
        TBitmap b = Surface(24, 7);
        TCanvas& canvas = b.Canvas();
        canvas.SetPen(c.pen);
        canvas.MoveTo(2, 3);
        canvas.LineTo(20, 3);
        EXPECT_EQ(Mask(b), c.rows) << c.name;
    }
}

TEST(QtCanvasPixels, CosmeticDashesTakeTheBackgroundInTheirGaps) {
    TBitmap b = Surface(30, 1);
    TCanvas& c = b.Canvas();
    c.SetBrush({clRed, bsSolid, nullptr}); // opaque background in the brush colour
    c.SetPen({clBlack, 1, psDash});
    // The dash period here is 24: x 0..17 are ink, x 18..23 are the gap in the brush's red, and x
    // 24..29 start the next dash.
    c.MoveTo(0, 0);
    c.LineTo(30, 0);
    std::string row;
    for (int x = 0; x < 30; ++x) {
        uint32_t p = b.ScanLine(0)[x] & 0xFFFFFF;
        // Black maps to '#', red to 'r' and white to '.'.
        row += p == 0 ? '#' : p == 0xFF0000 ? 'r' : '.';
    }
    EXPECT_EQ(row, "##################rrrrrr######");
}

TEST(QtCanvasPixels, RectanglesLeaveOutTheRightAndBottomEdge) {
    struct Case {
        const char* name;
        TPen pen;
        TRect rect;
        const char* mask; // 10 x 8: '#' pen, 'o' brush
    };
    // Right and bottom are exclusive, so {1, 1, 8, 6} covers x 1..7 and y 1..5. Without a pen the
    // fill shrinks to x 1..6 and y 1..4. An inside-frame pen keeps its 3-pixel band within {1, 0,
    // 9, 8}. A plain wide pen centres its band on the one-pixel outline x 2..7, y 2..6, which
    // gives x 1..8 and y 1..7.
    const Case cases[] = {
        {"one-pixel outline on the last column and row",
         {clBlack, 1},
         {1, 1, 8, 6},
         "..........\n.#######..\n.#ooooo#..\n.#ooooo#..\n.#ooooo#..\n.#######..\n..........\n"
         "..........\n"},
        {"clear pen fills one short",
         {clBlack, 1, psClear},
         {1, 1, 8, 6},
         "..........\n.oooooo...\n.oooooo...\n.oooooo...\n.oooooo...\n..........\n..........\n"
         "..........\n"},
        {"inside frame stays in the rectangle",
         {clBlack, 3, psInsideFrame},
         {1, 0, 9, 8},
         ".########.\n.########.\n.########.\n.###oo###.\n.###oo###.\n.########.\n.########.\n"
         ".########.\n"},
        {"a wide solid pen straddles the outline",
         {clBlack, 3},
         {2, 2, 8, 7},
         "..........\n.########.\n.########.\n.########.\n.###oo###.\n.########.\n.########.\n"
         ".########.\n"},
    };
    for (const auto& c : cases) {
        TBitmap b = Surface(10, 8);
        TCanvas& canvas = b.Canvas();
        canvas.SetPen(c.pen);
        canvas.SetBrush({clBlue, bsSolid, nullptr});
        canvas.Rectangle(c.rect);
        std::string mask;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 10; ++x) {
                uint32_t p = b.ScanLine(y)[x] & 0xFFFFFF;
                // Black pen pixels map to '#' and blue brush pixels to 'o'.
                mask += p == 0 ? '#' : p == 0x0000FF ? 'o' : '.';
            }
            mask += '\n';
        }
        EXPECT_EQ(mask, c.mask) << c.name;
    }
    TBitmap b = Surface(10, 4);
    b.Canvas().SetBrush({clBlack, bsSolid, nullptr});
    // FillRect has no outline and also leaves out the right and bottom edge: x 2..5, y 1..2.
    b.Canvas().FillRect({2, 1, 6, 3});
    EXPECT_EQ(Mask(b), "..........\n..####....\n..####....\n..........\n");
}

TEST(QtCanvasPixels, EllipsesFitTheirRectangle) {
    TBitmap b = Surface(12, 10);
    TCanvas& c = b.Canvas();
    c.SetBrush({clBlue, bsSolid, nullptr});
    // The painted extent must be x 1..10 and y 1..8.
    c.Ellipse({1, 1, 11, 9});
    std::string mask = Mask(b);
    // The outline touches every side of the rectangle and nothing outside it.
    EXPECT_EQ(Row(b, 0), "............");
    EXPECT_EQ(Row(b, 9), "............");
    EXPECT_NE(Row(b, 1).find('#'), std::string::npos);
    EXPECT_NE(Row(b, 8).find('#'), std::string::npos);
    for (int y = 0; y < 10; ++y) {
        EXPECT_EQ(Row(b, y)[0], '.');
        EXPECT_EQ(Row(b, y)[11], '.');
    }
    EXPECT_EQ(Row(b, 4)[1], '#');
    EXPECT_EQ(Row(b, 4)[10], '#');
    // Left-right symmetric.
    for (int y = 0; y < 10; ++y) {
        // mirrored[i] is row[11 - i], so substr(1, 10) compares columns 1..10 with their
        // reflection about x = 5.5.
        std::string row = Row(b, y), mirrored(row.rbegin(), row.rend());
        EXPECT_EQ(row.substr(1, 10), mirrored.substr(1, 10)) << mask;
    }
}

TEST(QtCanvasPixels, ArcsPiesAndChordsKeepToTheirSweep) {
    // Counter-clockwise from the ray through the start point to the ray through the end
    // point: here the upper right quarter (Pie), the upper half (Chord, Arc).
    struct Case {
        const char* name;
        void (TCanvas::*shape)(const TRect&, TPoint, TPoint);
        TPoint start, end;
        TRect allowed;  // every painted pixel lies here
        TPoint painted; // and this one is painted
    };
    // The box is {0, 0, 21, 21}, with (20, 10) on its right side, (10, 0) on its top and (0, 10)
    // on its left. Counter-clockwise on screen, with y pointing down, the sweep runs from the
    // right ray up to the top. The allowed rectangles are exclusive at right and bottom, so {10,
    // 0, 21, 11} means x 10..20 and y 0..10.
    const Case cases[] = {
        {"pie, upper right quarter", &TCanvas::Pie, {20, 10}, {10, 0}, {10, 0, 21, 11}, {15, 5}},
        {"chord, upper half", &TCanvas::Chord, {20, 10}, {0, 10}, {0, 0, 21, 11}, {10, 5}},
        {"arc, upper half, outline only",
         &TCanvas::Arc,
         {20, 10},
         {0, 10},
         {0, 0, 21, 11},
         {10, 0}},
        {"arc the other way round, lower half",
         &TCanvas::Arc,
         {0, 10},
         {20, 10},
         {0, 10, 21, 21},
         {10, 20}},
    };
    for (const auto& c : cases) {
        TBitmap b = Surface(22, 22);
        TCanvas& canvas = b.Canvas();
        canvas.SetBrush({clBlue, bsSolid, nullptr});
        (canvas.*c.shape)({0, 0, 21, 21}, c.start, c.end);
        for (int y = 0; y < 22; ++y)
            for (int x = 0; x < 22; ++x) {
                if ((b.ScanLine(y)[x] & 0xFFFFFF) != kWhite) {
                    EXPECT_TRUE(c.allowed.Contains(x, y)) << c.name << " at " << x << "," << y;
                }
            }
        EXPECT_NE(b.ScanLine(c.painted.Y)[c.painted.X] & 0xFFFFFF, kWhite) << c.name;
    }
    // An arc leaves its middle alone; a Bezier runs through its end points.
    TBitmap b = Surface(22, 22);
    b.Canvas().Arc({0, 0, 21, 21}, {20, 10}, {0, 10});
    // (10, 5) lies inside the upper half, which Chord fills but Arc must leave white.
    EXPECT_EQ(b.ScanLine(5)[10] & 0xFFFFFF, kWhite);
    const TPoint curve[] = {{1, 20}, {5, 1}, {15, 1}, {20, 20}};
    b.Canvas().PolyBezier(curve);
    EXPECT_NE(b.ScanLine(20)[1] & 0xFFFFFF, kWhite);
    // At t = 1/2 the curve is at ((1 + 3·5 + 3·15 + 20) / 8, (20 + 3·1 + 3·1 + 20) / 8) = (10.125,
    // 5.75), so pixel (10, 6) should carry ink.
    EXPECT_NE(b.ScanLine(6)[10] & 0xFFFFFF, kWhite) << "the top of the curve";
}

TEST(QtCanvasPixels, HatchesFollowTheirPatternFromTheBrushOrigin) {
    struct Case {
        TBrushStyle style;
        const char* pattern; // 8 rows of 8
    };
    // Each pattern is one 8 × 8 tile, row by row, of what the hatch paints with the brush origin
    // at (0, 0).
    const Case cases[] = {
        {bsHorizontal, "########........................................................"},
        {bsVertical, "#.......#.......#.......#.......#.......#.......#.......#......."},
        {bsFDiagonal, "#........#........#........#........#........#........#........#"},
        {bsBDiagonal, ".......#......#......#......#......#......#......#......#......."},
        {bsCross, "#########.......#.......#.......#.......#.......#.......#......."},
        {bsDiagCross, "#......#.#....#...#..#.....##......##.....#..#...#....#.#......#"},
    };
    for (const auto& c : cases)
        for (TPoint origin : {TPoint(0, 0), TPoint(3, 5)}) {
            TBitmap b = Surface(16, 16);
            TCanvas& canvas = b.Canvas();
            canvas.SetBrushOrigin(origin);
            canvas.SetBrush({clBlack, c.style, nullptr});
            canvas.FillRect({0, 0, 16, 16});
            std::string want, got = Mask(b);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x)
                    want += c.pattern[((y - origin.Y) & 7) * 8 + ((x - origin.X) & 7)];
                want += '\n';
            }
            EXPECT_EQ(got, want) << kBrushStyleNames[c.style] << " from " << origin.X << ","
                                 << origin.Y;
        }
    // A bitmap brush tiles its pattern from the origin as well.
    auto tile = std::make_shared<TBitmap>(3, 1);
    // Only tile column 0 is set to black. With the origin at x = 1, ink falls where (x - 1) mod 3
    // is 0, which is x 1, 4 and 7.
    tile->ScanLine(0)[0] = 0xFF000000;
    TBitmap p = Surface(8, 1);
    p.Canvas().SetBrushOrigin({1, 0});
    p.Canvas().SetBrush({clRed, bsSolid, tile});
    p.Canvas().FillRect({0, 0, 8, 1});
    EXPECT_EQ(Mask(p), ".#..#..#\n");
    // With an opaque background the gaps take the background colour.
    TBitmap b = Surface(8, 1);
    b.Canvas().SetBrush({clBlack, bsVertical, nullptr});
    b.Canvas().SetBkMode(bkOpaque);
    b.Canvas().SetBkColor(clRed);
    b.Canvas().FillRect({0, 0, 8, 1});
    // x = 0 is a vertical hatch line; x = 1 is a gap and takes the red background.
    EXPECT_EQ(b.ScanLine(0)[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(b.ScanLine(0)[1] & 0xFFFFFF, 0xFF0000u);
}

TEST(QtCanvasPixels, RasterModesCombinePenAndSurface) {
    const uint32_t surface = 0x5AA5F0;
    const TColor pen = PixelToColor(0x3C0FF0);
    struct Case {
        TPenMode mode;
        uint32_t result;
    };
    const Case cases[] = {
        {pmBlack, 0x000000},       {pmWhite, 0xFFFFFF},      {pmNop, 0x5AA5F0},
        {pmNot, 0xA55A0F},         {pmCopy, 0x3C0FF0},       {pmNotCopy, 0xC3F00F},
        {pmMergePenNot, 0xBD5FFF}, {pmMaskPenNot, 0x240A00}, {pmMergeNotPen, 0xDBF5FF},
        {pmMaskNotPen, 0x42A000},  {pmMerge, 0x7EAFF0},      {pmNotMerge, 0x81500F},
        {pmMask, 0x1805F0},        {pmNotMask, 0xE7FA0F},    {pmXor, 0x66AA00},
        {pmNotXor, 0x9955FF},
    };
    for (const auto& c : cases) {
        TBitmap b(6, 3);
        b.Fill(surface);
        TCanvas& canvas = b.Canvas();
        canvas.SetPen({pen, 1, psSolid, c.mode});
        canvas.SetBrush({pen, bsSolid, nullptr});
        canvas.Rectangle({0, 0, 6, 2}); // outline and interior
        canvas.MoveTo(0, 2);
        canvas.LineTo(6, 2); // a line
        // The rectangle covers rows 0..1 and the line covers row 2, x 0..5. Every pixel must show
        // exactly one application of the mode, so a pixel painted twice would fail modes such as
        // pmXor and pmNot.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x)
                ASSERT_EQ(b.ScanLine(y)[x] & 0xFFFFFF, c.result)
                    << kPenModeNames[c.mode] << " at " << x << "," << y;
    }
    // Exclusive or twice restores the surface.
    TBitmap b(6, 6);
    b.Fill(surface);
    TCanvas& canvas = b.Canvas();
    canvas.SetPen({pen, 1, psSolid, pmXor});
    canvas.SetBrush({pen, bsSolid, nullptr});
    for (int i = 0; i < 2; ++i) {
        canvas.Ellipse({0, 0, 6, 6});
        canvas.MoveTo(0, 5);
        canvas.LineTo(5, 0);
    }
    // The ellipse and the diagonal each go through pmXor twice, so every pixel must be back to the
    // surface value.
    EXPECT_EQ(Mask(b, surface), std::string(6, '.') + "\n" + std::string(6, '.') + "\n" +
                                    std::string(6, '.') + "\n" + std::string(6, '.') + "\n" +
                                    std::string(6, '.') + "\n" + std::string(6, '.') + "\n");
}

TEST(QtCanvasPixels, DrawsOnlyInsideTheClip) {
    TBitmap b = Surface(16, 12);
    TCanvas& c = b.Canvas();
    TRegion clip = TRegion::Ellipse({2, 1, 14, 11});
    c.SetClipRegion(&clip);
    c.SetBrush({clBlack, bsSolid, nullptr});
    c.FillRect({0, 0, 16, 12});
    // With a solid fill over the whole bitmap, a pixel is black exactly when the region contains
    // it.
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ((b.ScanLine(y)[x] & 0xFFFFFF) == 0, clip.Contains(x, y)) << x << "," << y;
    // Lines, wide pens and text stay inside as well.
    TBitmap d = Surface(16, 12);
    TCanvas& e = d.Canvas();
    e.SetClipRegion(&clip);
    e.SetPen({clBlack, 1});
    e.MoveTo(0, 0);
    e.LineTo(16, 12);
    e.SetPen({clBlack, 4, psSolid, pmXor, true});
    e.MoveTo(0, 11);
    e.LineTo(16, 0);
    TFont font;
    font.Height = -12;
    e.SetFont(font);
    e.TextOut(0, 0, "WWWW");
    int inside = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if ((d.ScanLine(y)[x] & 0xFFFFFF) != kWhite) {
                EXPECT_TRUE(clip.Contains(x, y)) << x << "," << y;
                ++inside;
            }
    // More than 20 inked pixels inside the clip shows that the clip did not just suppress all
    // drawing.
    EXPECT_GT(inside, 20);

    // A rectangular clip takes the quicker way through the line stepper; it holds as well.
    TBitmap r = Surface(16, 12);
    TCanvas& q = r.Canvas();
    TRect box(3, 2, 11, 9);
    q.IntersectClipRect(box);
    q.SetBrush({clWhite, bsClear, nullptr});
    q.MoveTo(0, 0);
    q.LineTo(16, 12);
    q.Rectangle({5, 0, 9, 12}); // its sides cross the box
    int painted = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            if ((r.ScanLine(y)[x] & 0xFFFFFF) != kWhite) {
                EXPECT_TRUE(box.Contains(x, y)) << x << "," << y;
                ++painted;
            }
    // The box covers x 3..10 and y 2..8. The diagonal crosses it in 8 pixels, and the rectangle's
    // sides at x 5 and x 8 span its 7 rows. Two pixels are shared where the diagonal crosses the
    // sides: 8 + 14 - 2 = 20. The clear brush and the rectangle's top and bottom rows (y 0 and 11)
    // add nothing inside.
    EXPECT_EQ(painted, 8 + 2 * 7 - 2); // the diagonal, two sides, where they cross
}

TEST(QtCanvasText, ArialHasItsDesignMetrics) {
    EXPECT_EQ(QtFonts::MapFontFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(QtFonts::MapFontFamily("times new roman"), "Liberation Serif");
    EXPECT_EQ(QtFonts::MapFontFamily("Courier New"), "Liberation Mono");
    EXPECT_EQ(QtFonts::MapFontFamily("Calibri"), "Carlito");
    EXPECT_EQ(QtFonts::MapFontFamily("Tahoma"), "DejaVu Sans");
    // Unknown names, and the empty one, fall back to the same face as Tahoma.
    EXPECT_EQ(QtFonts::MapFontFamily("No Such Face"), "DejaVu Sans");
    EXPECT_EQ(QtFonts::MapFontFamily(""), "DejaVu Sans");

    TBitmap b = Surface(4, 4);
    TCanvas& c = b.Canvas();
    TFont font;
    font.Name = "Arial";
    // A height of -2048 makes the em 2048 pixels, the face's design units, so the metrics below
    // are the unscaled design values.
    font.Height = -2048;
    c.SetFont(font);
    TOutlineTextMetric otm;
    ASSERT_TRUE(c.GetOutlineTextMetrics(otm));
    EXPECT_EQ(otm.EmSquare, 2048u);
    EXPECT_EQ(otm.TextMetric.Ascent, 1854);
    EXPECT_EQ(otm.TextMetric.Descent, 434);
    // Height is Ascent + Descent: 1854 + 434 = 2288.
    EXPECT_EQ(otm.TextMetric.Height, 2288);
    EXPECT_EQ(otm.TextMetric.ExternalLeading, 67);
    EXPECT_TRUE(otm.TextMetric.Outline);
    int32_t widths[256];
    TABC abc[256];
    ASSERT_TRUE(c.GetCharWidths(0, 255, widths));
    ASSERT_TRUE(c.GetCharABCWidths(0, 255, abc));
    EXPECT_EQ(widths[int('A')], 1366);
    EXPECT_EQ(widths[int(' ')], 569);
    // The A, B and C parts of a character add up to its advance width.
    EXPECT_EQ(abc[int('A')].A + abc[int('A')].B + abc[int('A')].C, 1366);
    EXPECT_EQ(widths[0xE4], widths[int('a')]) << "a-umlaut is as wide as a";

    // At 20 pixels the advances are the design ones scaled and rounded per character.
    font.Height = -20;
    c.SetFont(font);
    EXPECT_EQ(c.TextWidth("A"), 13); // 1366 * 20 / 2048 = 13.3
    // Rounding is per character: 4 × 13 = 52, where scaling the whole string would give 53.
    EXPECT_EQ(c.TextWidth("AAAA"), 52);
    // (1854 + 434) × 20 / 2048 = 22.3, which rounds to 22.
    EXPECT_EQ(c.GetTextMetrics().Height, 22);
    // A positive height is the cell height.
    font.Height = 23;
    c.SetFont(font);
    EXPECT_EQ(c.GetTextMetrics().Height, 23);
}

TEST(QtCanvasText, ExplicitAdvancesPlaceEachGlyph) {
    TBitmap b = Surface(120, 30);
    TCanvas& c = b.Canvas();
    TFont font;
    font.Height = -20;
    c.SetFont(font);
    c.SetBrush({clWhite, bsClear, nullptr});
    const int32_t advances[] = {20, 35};
    // Two advances cover the gaps between the three glyphs; the last glyph's advance does not
    // affect where any glyph is placed.
    c.ExtTextOut(10, 2, 0, nullptr, "III", advances);
    std::vector<int> ink = InkColumns(b);
    ASSERT_FALSE(ink.empty());
    // Three vertical bars of equal width, starting 20 and then 35 pixels apart.
    std::vector<int> starts;
    // A new run starts wherever a column does not follow the previous ink column, so each bar's
    // first column is recorded.
    for (size_t i = 0; i < ink.size(); ++i)
        if (i == 0 || ink[i] != ink[i - 1] + 1) starts.push_back(ink[i]);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1] - starts[0], 20);
    EXPECT_EQ(starts[2] - starts[1], 35);
    EXPECT_GE(starts[0], 10);
    // The first bar starts a few pixels right of x = 10, where the glyph's left bearing places it.
    EXPECT_LT(starts[0], 14);
}

TEST(QtCanvasText, DrawsAliasedTurnedAndOpaqueText) {
    TBitmap b = Surface(60, 60);
    TCanvas& c = b.Canvas();
    TFont font;
    font.Height = -16;
    font.Color = clBlue;
    c.SetFont(font);
    c.SetBrush({clWhite, bsClear, nullptr});
    c.TextOut(2, 2, "Hello");
    // Not anti-aliased: every pixel is the background or the ink.
    int ink = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            uint32_t p = b.ScanLine(y)[x] & 0xFFFFFF;
            // Any blended shade between white and blue would fail here.
            ASSERT_TRUE(p == kWhite || p == 0x0000FF) << Format("%06X", p);
            ink += p != kWhite;
        }
    EXPECT_GT(ink, 40);

    // A quarter turn runs the text upwards from the reference point.
    TBitmap t = Surface(40, 80);
    // Escapement is in tenths of a degree, so 900 is a quarter turn.
    font.Escapement = 900;
    t.Canvas().SetFont(font);
    t.Canvas().SetBrush({clWhite, bsClear, nullptr});
    t.Canvas().TextOut(2, 78, "Hello");
    // The box starts inverted, at the largest left/top and smallest right/bottom, so the first ink
    // pixel sets it and later pixels only widen it.
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 40; ++x)
            if ((t.ScanLine(y)[x] & 0xFFFFFF) != kWhite)
                box = {std::min(box.Left, x), std::min(box.Top, y), std::max(box.Right, x + 1),
                       std::max(box.Bottom, y + 1)};
    EXPECT_GT(box.Height(), 2 * box.Width());
    // Text going upward from y = 78 must stay at or above that line.
    EXPECT_LE(box.Bottom, 78);

    // An opaque background fills the cells behind the glyphs.
    TBitmap o = Surface(40, 20);
    font.Escapement = 0;
    o.Canvas().SetFont(font);
    o.Canvas().SetBrush({clYellow, bsSolid, nullptr});
    o.Canvas().TextOut(1, 1, "ab");
    int32_t width = o.Canvas().TextWidth("ab");
    int32_t height = o.Canvas().GetTextMetrics().Height;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            // The solid yellow brush paints the whole cell from (1, 1), TextWidth wide and the
            // text height tall, and nothing outside it.
            bool cell = x >= 1 && x < 1 + width && y >= 1 && y < 1 + height;
            EXPECT_EQ((o.ScanLine(y)[x] & 0xFFFFFF) != kWhite, cell) << x << "," << y;
        }
}

TEST(QtCanvasText, ClipHoldsForTextAfterTurnedText) {
    // Regression: the clip of the glyph painter was set while the last text's turn was still
    // applied, which moved it and lost the next clipped text.
    TBitmap b = Surface(120, 60);
    TCanvas& c = b.Canvas();
    TFont font;
    font.Height = -12;
    font.Escapement = 450;
    c.SetFont(font);
    c.SetBrush({clWhite, bsClear, nullptr});
    c.TextOut(60, 50, "turned");
    font.Escapement = 0;
    c.SetFont(font);
    TRect box(2, 2, 50, 20);
    c.DrawText("clipped", box, dtLeft);
    int inBox = 0;
    for (int y = box.Top; y < box.Bottom; ++y)
        for (int x = box.Left; x < box.Right; ++x)
            inBox += (b.ScanLine(y)[x] & 0xFFFFFF) != kWhite;
    // More than 20 inked pixels inside the box shows that the clipped text was drawn where it
    // should be.
    EXPECT_GT(inBox, 20);
}

// Whether the glyphs reach the edges of a rectangular clip or stay well inside it, the pixels
// are those of the unclipped text inside the clip and the background outside, with clipped and
// unclipped runs taking turns on one canvas.
TEST(QtCanvasText, ClippedTextIsTheUnclippedTextCutToTheClip) {
    struct TFace {
        int32_t Height;
        int32_t Weight;
        bool Italic;
        const char* Text;
    };
    const TFace faces[] = {
        {-10, 400, false, "101 Hall"},          {-12, 700, false, "\u00C5jgpq|WWf"},
        {-13, 400, true, "fjord \u00C9\u00C0"}, {-30, 700, true, "Qyf/"},
        {-60, 400, false, "g\u00C5j"},
    };
    // How far each side of the clip lies outside the text's ink; below 0 it cuts the glyphs.
    struct TMargins {
        int Left, Top, Right, Bottom;
    };
    // For example {-1, 16, 16, 16} cuts one pixel off the ink's left side and leaves the other
    // three sides 16 pixels clear.
    const TMargins margins[] = {
        {-2, -2, -2, -2}, {0, 0, 0, 0},     {2, 2, 2, 2},     {5, 5, 5, 5},     {16, 16, 16, 16},
        {-1, 16, 16, 16}, {16, -1, 16, 16}, {16, 16, -1, 16}, {16, 16, 16, -1},
    };
    // Each face gets a row and each margin set a column of cells, 300 × 120 each, with text at
    // (24, 24) inside a cell.
    constexpr int kCellW = 300, kCellH = 120, kAt = 24;
    const int width = kCellW * int(std::size(margins)), height = kCellH * int(std::size(faces));
    TBitmap clipped = Surface(width, height), expected = Surface(width, height);
    for (size_t f = 0; f < std::size(faces); ++f) {
        TFont font;
        font.Name = "Arial";
        font.Height = faces[f].Height;
        font.Weight = faces[f].Weight;
        font.Italic = faces[f].Italic;
        TBitmap alone = Surface(kCellW, kCellH);
        alone.Canvas().SetFont(font);
        alone.Canvas().SetBkMode(bkTransparent);
        alone.Canvas().TextOut(kAt, kAt, faces[f].Text);
        // The box starts inverted at (kCellW, kCellH, 0, 0) so the min and max below close it onto
        // the ink; an empty result means nothing was drawn.
        TRect ink(kCellW, kCellH, 0, 0);
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                if ((alone.ScanLine(y)[x] & 0xFFFFFF) != kWhite)
                    ink = TRect(std::min(ink.Left, x), std::min(ink.Top, y),
                                std::max(ink.Right, x + 1), std::max(ink.Bottom, y + 1));
        ASSERT_FALSE(ink.IsEmpty()) << faces[f].Text;
        // The ink must not touch the cell's border, so positive margins still fall inside the
        // cell.
        ASSERT_TRUE(ink.Left > 0 && ink.Top > 0 && ink.Right < kCellW && ink.Bottom < kCellH)
            << faces[f].Text;
        for (size_t m = 0; m < std::size(margins); ++m) {
            const int cx = kCellW * int(m), cy = kCellH * int(f);
            const TMargins& d = margins[m];
            const TRect clip(ink.Left - d.Left, ink.Top - d.Top, ink.Right + d.Right,
                             ink.Bottom + d.Bottom);
            TCanvas& c = clipped.Canvas();
            // The state is saved and restored around each cell, so each clip starts from the
            // unclipped canvas instead of being intersected with the previous cells' clips.
            int saved = c.SaveState();
            c.IntersectClipRect(clip.Offsetted(cx, cy));
            c.SetFont(font);
            c.SetBkMode(bkTransparent);
            c.TextOut(cx + kAt, cy + kAt, faces[f].Text);
            c.RestoreState(saved);
            for (int y = clip.Top; y < clip.Bottom; ++y)
                for (int x = clip.Left; x < clip.Right; ++x)
                    expected.ScanLine(cy + y)[cx + x] = alone.ScanLine(y)[x];
        }
    }
    clipped.Canvas().Flush();
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((clipped.ScanLine(y)[x] & 0xFFFFFF) != (expected.ScanLine(y)[x] & 0xFFFFFF) &&
                ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x % kCellW << "," << y % kCellH << " of "
                              << faces[y / kCellH].Text << " with margins " << x / kCellW;
    EXPECT_EQ(wrong, 0);
}

TEST(QtCanvasPixels, Paints32BitBuffersWithTheTopByteConvention) {
    TBitmap b = Surface(20, 20, pf32bit);
    TCanvas& c = b.Canvas();
    c.SetPen({clRed, 1});
    c.SetBrush({clGreen, bsSolid, nullptr});
    c.Rectangle({1, 1, 6, 6});
    c.SetBrush({clBlue, bsCross, nullptr});
    c.FillRect({8, 0, 16, 8});
    c.SetPen({clWhite, 3, psSolid, pmXor, true});
    c.MoveTo(0, 12);
    c.LineTo(19, 12);
    TFont font;
    font.Height = -10;
    c.SetFont(font);
    c.TextOut(2, 14, "x");
    int painted = 0, untouched = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            uint32_t p = b.ScanLine(y)[x];
            // 0xFF000000 is the untouched fill. Any other value must have been painted and must
            // carry a top byte of 0.
            if (p == 0xFF000000u) {
                ++untouched;
                continue;
            }
            EXPECT_EQ(p >> 24, 0u) << x << "," << y << ": a painted pixel keeps its top byte";
            ++painted;
        }
    // clRed arrives as the pixel 0x00FF0000, red in the third byte, with the top byte cleared.
    EXPECT_EQ(b.ScanLine(1)[1], 0x00FF0000u) << "the red outline";
    EXPECT_EQ(b.ScanLine(3)[3], 0x00008000u) << "the green interior";
    EXPECT_EQ(b.ScanLine(0)[8], 0x000000FFu) << "a hatch pixel";
    EXPECT_EQ(b.ScanLine(1)[9], 0xFF000000u) << "a hatch gap is left alone";
    // The fill's low 24 bits are 0, so white XOR 0 is 0xFFFFFF, again with a top byte of 0.
    EXPECT_EQ(b.ScanLine(12)[5], 0x00FFFFFFu) << "white xor the fill value's black";
    EXPECT_GT(untouched, 100);
    EXPECT_GT(painted, 80);
}

TEST(QtCanvasPixels, ARecordedPicturePlaysBackAtTwiceTheSize) {
    TMetafile picture;
    picture.SetSize(12, 10);
    // k scales every coordinate. The pen widths stay fixed, and playback at twice the size must
    // scale them the way the direct drawing below does.
    auto draw = [](TCanvas& c, int k) {
        c.SetPen({clRed, 1});
        c.SetBrush({clBlue, bsSolid, nullptr});
        c.Rectangle({1 * k, 1 * k, 6 * k, 5 * k});
        c.SetBrush({clGreen, bsDiagCross, nullptr});
        c.Ellipse({5 * k, 3 * k, 11 * k, 9 * k});
        c.SetPen({clBlack, 2, psSolid, pmCopy, true, pecFlat});
        c.MoveTo(0, 9 * k);
        c.LineTo(12 * k, 0);
    };
    draw(picture.Canvas(), 1);
    TBitmap played = Surface(24, 20);
    // The picture is 12 × 10 and is stretched into 24 × 20, a scale of exactly 2.
    played.Canvas().StretchDraw({0, 0, 24, 20}, picture);
    TBitmap direct = Surface(24, 20);
    TCanvas& c = direct.Canvas();
    c.SetPen({clRed, 1});
    c.SetBrush({clBlue, bsSolid, nullptr});
    c.Rectangle({2, 2, 12, 10});
    c.SetBrush({clGreen, bsDiagCross, nullptr});
    c.Ellipse({10, 6, 22, 18});
    c.SetPen({clBlack, 4, psSolid, pmCopy, true, pecFlat}); // wide pens scale, 1-pixel ones not
    c.MoveTo(0, 18);
    c.LineTo(24, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(played.ScanLine(y)[x], direct.ScanLine(y)[x]) << x << "," << y;
    // Guards against both bitmaps being blank and equal trivially.
    EXPECT_NE(Mask(played), Mask(Surface(24, 20)));
}

TEST(QtCanvasPixels, CopiesAndStretchesBitmaps) {
    TBitmap src(2, 2);
    src.ScanLine(0)[0] = 0xFFFF0000;
    src.ScanLine(0)[1] = 0xFF00FF00;
    src.ScanLine(1)[0] = 0xFF0000FF;
    src.ScanLine(1)[1] = 0xFFFF00FF;
    TBitmap b = Surface(6, 4);
    TCanvas& c = b.Canvas();
    // A 2 × 2 source into 4 × 4 makes each source pixel a 2 × 2 block. (1, 0) is from source (0,
    // 0), red; (2, 1) is from (1, 0), green; (3, 3) is from (1, 1), magenta.
    c.StretchBitmap({0, 0, 4, 4}, src, {0, 0, 2, 2});
    EXPECT_EQ(b.ScanLine(0)[1], 0xFFFF0000u);
    EXPECT_EQ(b.ScanLine(1)[2], 0xFF00FF00u);
    EXPECT_EQ(b.ScanLine(3)[3], 0xFFFF00FFu);
    // A transparent colour is left out; a mirrored rectangle mirrors.
    c.TransparentBitmap({4, 0, 6, 2}, src, {0, 0, 2, 2}, PixelToColor(0xFF00FF));
    EXPECT_EQ(b.ScanLine(1)[5], 0xFFFFFFFFu);
    EXPECT_EQ(b.ScanLine(1)[4], 0xFF0000FFu);
    // Left 6 > right 4 flips the copy horizontally: destination x 5 takes source x 0, which is
    // red.
    c.StretchBitmap({6, 2, 4, 4}, src, {0, 0, 2, 2});
    EXPECT_EQ(b.ScanLine(2)[5], 0xFFFF0000u) << "mirrored left to right";
    // Copying from another canvas.
    TBitmap d = Surface(4, 4);
    // Canvas c's pixel (3, 3) holds magenta from the stretch above, and it lands at d's (1, 1).
    d.Canvas().CopyRect({0, 0, 2, 2}, c, {2, 2, 4, 4});
    EXPECT_EQ(d.ScanLine(1)[1], 0xFFFF00FFu);
    // Copying into a 32-bit buffer paints: the top byte becomes 0.
    TBitmap full = Surface(2, 2, pf32bit);
    full.Canvas().Draw(0, 0, src);
    // Red 0xFFFF0000 from a device bitmap arrives as 0x00FF0000 in the 32-bit buffer.
    EXPECT_EQ(full.ScanLine(0)[0], 0x00FF0000u);
}

TEST(QtCanvasPixels, StyledWidePensShowTheirDashes) {
    // The probe the pen property runs once to decide whether styled wide pens are drawn.
    TBitmap b(10, 1);
    b.Fill(0xFFFFFFFF);
    b.Canvas().SetPen({clBlack, 3, psDot, pmCopy, true, pecSquare, pjBevel});
    b.Canvas().MoveTo(0, 0);
    b.Canvas().LineTo(10, 0);
    std::string row = Row(b, 0);
    // The row must hold both ink and gaps; a solid line or no line at all fails.
    EXPECT_NE(row.find('#'), std::string::npos) << row;
    EXPECT_NE(row.find('.'), std::string::npos) << row;
}

TEST(QtCanvasPixels, HugeCoordinatesCostOnlyTheirVisiblePart) {
    // A hostile document can put points a billion pixels away; lines, dashes and copies must
    // still be drawn by their visible part, with the dashes in step.
    TBitmap b = Surface(60, 12);
    TCanvas& c = b.Canvas();
    c.SetPen({clBlack, 1, psDot});
    c.MoveTo(-1000000008, 2);
    // Along the line, pixel x lies x + 1000000008 from the start. That offset is a multiple of 6
    // and of 18, so x = 0 begins a dot and a dash.
    c.LineTo(1000000008, 2);
    c.SetPen({clBlack, 3, psDash, pmCopy, true, pecFlat});
    c.MoveTo(-1000000008, 6);
    c.LineTo(1000000008, 6);
    TBitmap tile(2, 1);
    tile.ScanLine(0)[0] = 0xFF0000FF;
    tile.ScanLine(0)[1] = 0xFFFF0000;
    // Each source pixel spans 10^9 destination pixels, so blue covers x < 0 and red covers x
    // 0..999999999, including all 60 visible columns.
    c.StretchBitmap({-1000000000, 10, 1000000000, 11}, tile, {0, 0, 2, 1});
    std::string dots, dashes;
    for (int x = 0; x < 60; ++x) {
        dots += (x + 1000000008) % 6 < 3 ? '#' : '.';
        // Geometric dashes of width 3 here repeat every 18 pixels with 12 inked.
        dashes += (x + 1000000008) % 18 < 12 ? '#' : '.';
    }
    EXPECT_EQ(Row(b, 2), dots);
    EXPECT_EQ(Row(b, 6), dashes);
    EXPECT_EQ(b.ScanLine(10)[0], 0xFFFF0000u) << "x = 0 is where the copy's right half starts";
    EXPECT_EQ(b.ScanLine(10)[59], 0xFFFF0000u);
}

TEST(QtCanvasPixels, FocusRectangleDrawnTwiceVanishes) {
    TBitmap b(10, 8);
    b.Fill(0xFF336699);
    b.Canvas().DrawFocusRect({1, 1, 9, 7});
    // Dots on alternate pixels around the outline x 1..8, y 1..6, in colours that differ from the
    // 0x336699 surface.
    EXPECT_EQ(Mask(b, 0x336699), "..........\n.#.#.#.#..\n........#.\n.#........\n........#.\n"
                                 ".#........\n..#.#.#.#.\n..........\n");
    b.Canvas().DrawFocusRect({1, 1, 9, 7});
    EXPECT_EQ(Mask(b, 0x336699), Mask(TBitmap(10, 8), 0xFFFFFF));
}

TEST(QtCanvasPixels, AngularWidePensCoverWhatTheToolkitsOutlineCovers) {
    // Wide pens with flat or square ends and bevel or miter joins are made of straight
    // pieces, so their pixels are those of the toolkit's outline of the same stroke, filled by
    // our scan converter: figures of whole and fractional points and flattened curves, every
    // such pen. (A line that turns exactly back is left out: the toolkit joins its two sides
    // differently.)
    std::mt19937 random(1);
    // A figure reverses where two consecutive segments are collinear (cross product 0) and
    // opposite (dot product < 0). For closed figures the first two points are appended so the
    // corners at the wrap-around are checked as well.
    auto reverses = [](const TPolyFigure& f) {
        std::vector<TPointF> p = f.Points;
        if (f.Closed) {
            p.push_back(p[0]);
            p.push_back(p[1]);
        }
        for (size_t i = 1; i + 1 < p.size(); ++i) {
            double ax = p[i].X - p[i - 1].X, ay = p[i].Y - p[i - 1].Y;
            double bx = p[i + 1].X - p[i].X, by = p[i + 1].Y - p[i].Y;
            if (ax * by == ay * bx && ax * bx + ay * by < 0) return true;
        }
        return false;
    };
    int compared = 0;
    for (int round = 0; round < 1500; ++round) {
        // kind 0 uses whole-number points, kind 1 adds fractions in thousandths, and kind 2 is a
        // flattened Bezier. Kinds 0 and 1 are closed on even rounds.
        const int kind = round % 3;
        TPolyFigure f;
        if (kind < 2) {
            f.Closed = round % 2 == 0;
            for (int i = 0, n = 2 + int(random() % 5); i < n; ++i) {
                // Points fall in 15..44, plus any fraction, so even an 8-pixel pen with its joins
                // stays within the 60 × 60 box.
                double x = 15 + int(random() % 30), y = 15 + int(random() % 30);
                if (kind == 1) {
                    x += (random() % 1000) / 1000.0;
                    y += (random() % 1000) / 1000.0;
                }
                f.Points.push_back({x, y});
            }
        } else {
            TPoint c[4];
            for (auto& p : c)
                p = TPoint(15 + int(random() % 30), 15 + int(random() % 30));
            f.Points.push_back(c[0]);
            CanvasShapes::FlattenBezier(c[0], c[1], c[2], c[3], f.Points);
        }
        QPainterPath path;
        path.moveTo(f.Points[0].X, f.Points[0].Y);
        for (size_t i = 1; i < f.Points.size(); ++i)
            path.lineTo(f.Points[i].X, f.Points[i].Y);
        if (f.Closed) path.closeSubpath();
        const int32_t width = 2 + int(random() % 7);
        for (TPenEndCap cap : {pecFlat, pecSquare})
            for (TPenJoin join : {pjBevel, pjMiter}) {
                // Miter joins are skipped on such figures, since there the toolkit joins the two
                // sides differently.
                if (join == pjMiter && reverses(f)) continue;
                QPainterPathStroker stroker;
                stroker.setWidth(width);
                stroker.setCapStyle(cap == pecFlat ? Qt::FlatCap : Qt::SquareCap);
                stroker.setJoinStyle(join == pjBevel ? Qt::BevelJoin : Qt::MiterJoin);
                // The same value, 5, is passed to SolidPenArea below.
                stroker.setMiterLimit(5);
                TPolyFigures outline;
                // Each subpath polygon of the toolkit's stroke becomes one closed figure. They are
                // filled together with the winding rule, so overlapping pieces count once.
                for (const QPolygonF& polygon : stroker.createStroke(path).toSubpathPolygons()) {
                    outline.push_back({{}, true});
                    for (const QPointF& q : polygon)
                        outline.back().Points.push_back({q.x(), q.y()});
                }
                const TRect box(0, 0, 60, 60);
                const TPen pen{clBlack, width, psSolid, pmCopy, true, cap, join};
                ASSERT_EQ(Raster::SolidPenArea({f}, pen, 5, box),
                          TRegion::FromFigures(outline, fmWinding, &box))
                    << "round " << round << " width " << width << " cap " << int(cap) << " join "
                    << int(join);
                ++compared;
            }
    }
    // 1500 rounds × 4 pens give at most 6000 comparisons, minus the skipped miter cases.
    EXPECT_GT(compared, 4000);
}
