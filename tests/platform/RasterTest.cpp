/*
 * Tests the Raster routines by painting into small in-memory pixel buffers and comparing each
 * result as text, so a failing case prints a picture. TBuffer holds the pixels and the surface
 * view that Raster writes into. Text, Stepped, MaskOf and PiecesText turn pixels, stepped
 * positions, regions and clipped pieces into strings the cases can spell out. The cases cover pen
 * modes on fills, brush tiling, the one-pixel line stepper and its clipping, cosmetic strokes,
 * cutting figures to a box with dash offsets, nearest-pixel stretching and wide solid pens. Where
 * exact pictures would be too many, seeded random rounds compare Raster against a plain reference
 * built here: a step-by-step walk, per-pixel sampling, or each pixel centre's distance from the
 * line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Raster.h"
#include "platform/SysUtils.h"

namespace {

// A plain pixel buffer of w x h, every pixel `fill`, with the raster view of it.
struct TBuffer {
    // Pixels is filled before Surface is built because members initialize in declaration order,
    // and Surface keeps Pixels.data(). top becomes the surface's Top, which painted pixels take as
    // their top byte: the mode test expects result | top, and the stretch reference writes p |
    // Surface.Top.
    TBuffer(int32_t w, int32_t h, uint32_t fill, uint32_t top = 0xFF000000u)
        : Pixels(size_t(w) * size_t(h), fill)
        , Surface{Pixels.data(), w, h, top} {}

    // Row-major lookup with Surface.Width as the stride. In a 3 x 2 buffer, (1, 1) is index 1 * 3
    // + 1 = 4. There is no bounds check, so x and y must lie inside the surface.
    uint32_t At(int32_t x, int32_t y) const { return Pixels[size_t(y) * Surface.Width + x]; }

    // One character per pixel, looked up by its low 24 bits in `names` ('?' when missing).
    std::string Text(const std::map<uint32_t, char>& names) const {
        std::string s;
        for (int32_t y = 0; y < Surface.Height; ++y) {
            for (int32_t x = 0; x < Surface.Width; ++x) {
                // Masking to 24 bits drops the top byte, so one names map works whether the
                // surface's Top is 0 or 0xFF000000.
                auto it = names.find(At(x, y) & 0xFFFFFF);
                s += it == names.end() ? '?' : it->second;
            }
            s += '\n';
        }
        return s;
    }

    // Declared before Surface so it is built first. Surface points into this vector, so resizing
    // it would leave Surface pointing at freed storage.
    std::vector<uint32_t> Pixels;
    TRasterSurface Surface;
};

// Keeps the given order, so a case can spell several figures inline as (points, closed) pairs.
TPolyFigures Figures(std::initializer_list<std::pair<std::vector<TPointF>, bool>> figures) {
    TPolyFigures out;
    for (const auto& [points, closed] : figures)
        out.push_back({points, closed});
    return out;
}

// The stepped pixels inside box as rows: '#' for a dash, '-' for a gap, '.' for none; '*'
// where one pixel was stepped more than once.
std::string Stepped(const TPolyFigures& figures, const std::vector<double>& pattern,
                    const TRect& box) {
    // Each row is box.Width() dots plus a newline, so rows are box.Width() + 1 characters apart
    // and pixel (x, y) sits at (y - Top) * stride + (x - Left). For box (0, 0, 8, 5), pixel (3, 2)
    // is at 2 * 9 + 3 = 21.
    std::string s;
    for (int32_t y = box.Top; y < box.Bottom; ++y)
        s += std::string(size_t(box.Width()), '.') + "\n";
    size_t stride = size_t(box.Width()) + 1;
    // The index has no bounds check, so this relies on CosmeticPixels reporting only positions
    // inside box. A second report of the same pixel turns it into '*' whatever its ink, which is
    // how the cases catch a corner stepped twice.
    Raster::CosmeticPixels(figures, pattern, box, [&](int32_t x, int32_t y, bool ink) {
        char& c = s[size_t(y - box.Top) * stride + size_t(x - box.Left)];
        c = c == '.' ? (ink ? '#' : '-') : '*';
    });
    return s;
}

// %g prints whole numbers without decimals, so a piece reads as '@10 0,5 10,5'. ' closed' marks a
// piece that is still a closed figure.
std::string PiecesText(const std::vector<Raster::TPiece>& pieces) {
    std::string s;
    for (const auto& piece : pieces) {
        s += Format("@%g", piece.Offset);
        for (const auto& p : piece.Figure.Points)
            s += Format(" %g,%g", p.X, p.Y);
        s += piece.Figure.Closed ? " closed\n" : "\n";
    }
    return s;
}

} // namespace

// The sixteen modes through a fill: with P = 1100 and S = 1010 in every nibble the result
// nibble is the mode's truth table, and the painted pixel takes the surface's top byte.
TEST(Raster, ModesCombinePenAndSurfaceByTheirTruthTables) {
    // repeatable records whether a second Rop with the same pen over the first result leaves that
    // result unchanged.
    struct Case {
        TPenMode mode;
        uint32_t result;
        bool repeatable;
    };
    const Case cases[] = {
        {pmBlack, 0x000000, true},        {pmWhite, 0xFFFFFF, true},
        {pmNop, 0xAAAAAA, true},          {pmNot, 0x555555, false},
        {pmCopy, 0xCCCCCC, true},         {pmNotCopy, 0x333333, true},
        {pmMergePenNot, 0xDDDDDD, false}, {pmMaskPenNot, 0x444444, false},
        {pmMergeNotPen, 0xBBBBBB, true},  {pmMaskNotPen, 0x222222, true},
        {pmMerge, 0xEEEEEE, true},        {pmNotMerge, 0x111111, false},
        {pmMask, 0x888888, true},         {pmNotMask, 0x777777, false},
        {pmXor, 0x666666, false},         {pmNotXor, 0x999999, false},
    };
    // Makes sure each mode has a case. The order of cases need not follow kPenModeNames, because
    // the name is looked up by c.mode.
    ASSERT_EQ(std::size(cases), std::size(kPenModeNames));
    for (const Case& c : cases) {
        const char* name = kPenModeNames[c.mode];
        for (uint32_t top : {0u, 0xFF000000u}) {
            // The low 24 bits of the fill are 0xAAAAAA (S) and its top byte is 0x5A, which differs
            // from both tops tried. A painted pixel that kept its old top byte would therefore
            // fail.
            TBuffer buffer(3, 2, 0x5AAAAAAA, top);
            // TRect(1, 0, 2, 2) is the single column x = 1 on rows 0 and 1, leaving columns 0 and
            // 2 as untouched neighbours.
            Raster::FillRegion(buffer.Surface, TRegion(TRect(1, 0, 2, 2)),
                               Raster::TPaint::Solid(0xCCCCCC), c.mode);
            EXPECT_EQ(buffer.At(1, 1), c.result | top) << name;
            EXPECT_EQ(buffer.At(0, 1), 0x5AAAAAAAu) << name << ": outside the area";
        }
        // Painting twice must give what painting once does exactly for the modes the stroke
        // code lets set a pixel twice.
        uint32_t once = Raster::Rop(c.mode, 0xCCCCCC, 0xAAAAAA) & 0xFFFFFF;
        uint32_t twice = Raster::Rop(c.mode, 0xCCCCCC, once) & 0xFFFFFF;
        // Worked example: pmXor gives 0xCC ^ 0xAA = 0x66 once, then 0xCC ^ 0x66 = 0xAA, so it is
        // not repeatable. pmMerge gives 0xEE, then 0xCC | 0xEE = 0xEE again, so it is.
        EXPECT_EQ(once == twice, c.repeatable) << name;
        EXPECT_EQ(Raster::Repeatable(c.mode), c.repeatable) << name;
    }
}

TEST(Raster, BrushesTileFromTheirOriginOverAClippedSpan) {
    // A 3 x 2 pattern whose pixels name their cell: 1 2 3 / 4 5 6, top bytes set.
    auto pattern = std::make_shared<TBitmap>(3, 2);
    // Cells 1 to 6 carry a set top byte. The names map matches the low 24 bits, so each painted
    // pixel prints its cell number.
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            pattern->ScanLine(y)[x] = 0xFF000000u | uint32_t(1 + y * 3 + x);
    const std::map<uint32_t, char> names = {
        {0xAAAAAA, '.'}, {1, '1'}, {2, '2'},        {3, '3'},        {4, '4'},
        {5, '5'},        {6, '6'}, {0xFF0000, 'I'}, {0x00FF00, 'B'},
    };
    struct Case {
        const char* name;
        TBrush brush;
        TBkMode bkMode;
        TPoint origin;
        const char* pixels;
    };
    // Tiles repeat with the origin's pixel at cell (0, 0). For origin (1, 1), pixel (0, 0) takes
    // cell ((0 - 1) mod 3, (0 - 1) mod 2) = (2, 1), value 6. For origin (-5, 4) it takes ((0 + 5)
    // mod 3, (0 - 4) mod 2) = (2, 0), value 3. Both match the first character of their pictures.
    // The cross hatch's lines run through the origin's column 2 and row 1. In opaque mode the gaps
    // get the background colour clLime, printed as 'B'.
    const Case cases[] = {
        // Left of and above the origin the tiles continue: (0, 0) is pattern cell (2, 1).
        {"pattern from (1, 1)",
         {clNone, bsSolid, pattern},
         bkTransparent,
         {1, 1},
         "6456456\n3123123\n6456456\n"},
        {"pattern from (-5, 4)",
         {clNone, bsSolid, pattern},
         bkTransparent,
         {-5, 4},
         "3123123\n6456456\n3123123\n"},
        {"hatch leaves its gaps alone",
         {clRed, bsCross, nullptr},
         bkTransparent,
         {2, 1},
         "..I....\nIIIIIII\n..I....\n"},
        {"hatch fills its gaps when opaque",
         {clRed, bsCross, nullptr},
         bkOpaque,
         {2, 1},
         "BBIBBBB\nIIIIIII\nBBIBBBB\n"},
        {"diagonal hatch from a negative origin",
         {clRed, bsFDiagonal, nullptr},
         bkTransparent,
         {-9, -1},
         "I......\n.I.....\n..I....\n"},
    };
    for (const Case& c : cases) {
        // 0xFFAAAAAA prints as '.', so any pixel the brush leaves alone shows as a dot.
        TBuffer buffer(7, 3, 0xFFAAAAAA);
        // The area reaches past every edge; only the surface's pixels may be written.
        Raster::FillRegion(buffer.Surface, TRegion(TRect(-4, -3, 20, 9)),
                           Raster::TPaint(c.brush, c.bkMode, clLime, c.origin), pmCopy);
        EXPECT_EQ(buffer.Text(names), c.pixels) << c.name;
    }
}

TEST(Raster, LineStepperSetsTheOriginalPixels) {
    struct Case {
        const char* name;
        TPolyFigures figures;
        std::vector<double> pattern;
        const char* pixels; // in the box (0, 0, 8, 5)
    };
    // Three steps of ink, then three of gap, counted along the walk.
    const std::vector<double> dot = {3, 3};
    // Worked example for the shallow line (0, 0)-(7, 3): there are seven steps along x, and step i
    // lands on row floor((6 i + 7) / 14). That gives rows 0, 0, 1, 1, 2, 2, 3 for x = 0 to 6, and
    // x = 7 is the end left out. Drawn backwards from (7, 3), the same rule gives rows 3, 3, 2, 2,
    // 1, 1, 0 for x = 7 down to 1.
    const Case cases[] = {
        {"an open line leaves out its last pixel",
         Figures({{{{1, 1}, {6, 1}}, false}}),
         {},
         "........\n.#####..\n........\n........\n........\n"},
        {"a closed figure sets every corner once",
         Figures({{{{1, 0}, {6, 0}, {6, 3}, {1, 3}}, true}}),
         {},
         ".######.\n.#....#.\n.#....#.\n.######.\n........\n"},
        {"a closed figure that repeats its start is the same figure",
         Figures({{{{1, 0}, {6, 0}, {6, 3}, {1, 3}, {1, 0}}, true}}),
         {},
         ".######.\n.#....#.\n.#....#.\n.######.\n........\n"},
        {"a shallow line steps along x and rounds half up",
         Figures({{{{0, 0}, {7, 3}}, false}}),
         {},
         "##......\n..##....\n....##..\n......#.\n........\n"},
        {"the same line drawn backwards leaves out the other end",
         Figures({{{{7, 3}, {0, 0}}, false}}),
         {},
         ".#......\n..##....\n....##..\n......##\n........\n"},
        {"points round to the nearest pixel",
         Figures({{{{0.6, 1.4}, {5.4, 1.6}}, false}}),
         {},
         "........\n.##.....\n...##...\n........\n........\n"},
        {"a single point or a line back onto itself draws nothing",
         Figures({{{{3, 3}}, false}, {{{2, 2}, {2.2, 2.1}}, true}}),
         {},
         "........\n........\n........\n........\n........\n"},
        {"the style runs on across a corner", Figures({{{{0, 0}, {4, 0}, {4, 4}}, false}}), dot,
         "###--...\n....-...\n....#...\n....#...\n........\n"},
        {"the style starts afresh with each figure",
         Figures({{{{0, 0}, {5, 0}}, false}, {{{0, 2}, {5, 2}}, false}}), dot,
         "###--...\n........\n###--...\n........\n........\n"},
        {"the style keeps its phase where the box cuts the line",
         Figures({{{{-4, 1}, {20, 1}}, false}}), dot,
         "........\n--###---\n........\n........\n........\n"},
        {"a style of fractions steps whole pixels",
         Figures({{{{0, 4}, {8, 4}}, false}}),
         {0.5, 2.7},
         "........\n........\n........\n........\n#--#--#-\n"},
        {"a point far beyond the surface keeps its side",
         Figures({{{{2, 2}, {1e300, 2}}, false}, {{{5, 4}, {-1e300, 4}}, false}}),
         {},
         "........\n........\n..######\n........\n######..\n"},
        {"a point that is not finite ends the walk",
         Figures({{{{0, 0}, {5, 0}}, false},
                  {{{0, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}}, false},
                  {{{0, 4}, {5, 4}}, false}}),
         {},
         "#####...\n........\n........\n........\n........\n"},
    };
    // In the box-cut case the walk starts at x = -4, so x = 0 is step 4 of the dotted style (in
    // its gap), and x = 2 to 4 are steps 6 to 8 (the next dash). The far points clamp to plus or
    // minus 2^30, so those lines still run right and left. The NaN case keeps the first figure but
    // loses the third, because the walk stops at the bad point.
    for (const Case& c : cases)
        EXPECT_EQ(Stepped(c.figures, c.pattern, TRect(0, 0, 8, 5)), c.pixels) << c.name;
}

// Only the steps that can reach the box are walked; starting inside a long line must land on
// the very pixels, and style phase, that walking it whole would.
TEST(Raster, LineStepperClipsWithoutMovingAPixel) {
    const TRect small(0, 0, 9, 7);
    // Every endpoint below lies inside this box, so each line fits whole in it and its picture is
    // the unclipped walk.
    const TRect whole(-200, -200, 200, 200);
    // With a dash-dot style, a shifted phase shows up as dashes in the wrong place, not only as
    // missing pixels.
    const std::vector<double> dashDot = {9, 6, 3, 6};
    const TPointF ends[][2] = {
        {{-10, -5}, {20, 10}},    {{20, 10}, {-10, -5}},     {{-150, 3}, {150, 6}},
        {{4, -120}, {6, 130}},    {{3, 180}, {5, -170}},     {{-37, 44}, {51, -29}},
        {{170, -61}, {-190, 49}}, {{-100, -99}, {101, 100}},
    };
    for (const auto& e : ends) {
        TPolyFigures figures = Figures({{{e[0], e[1]}, false}});
        std::string expected = Stepped(figures, dashDot, whole);
        // The part of the whole walk that lies in the small box.
        std::string cut;
        // Rows of the whole picture are 401 characters apart (400 pixels and a newline). Row y of
        // the small box therefore starts at (y + 200) * 401 + 200.
        for (int32_t y = small.Top; y < small.Bottom; ++y)
            cut += expected.substr(size_t(y - whole.Top) * (size_t(whole.Width()) + 1) +
                                       size_t(small.Left - whole.Left),
                                   size_t(small.Width())) +
                   "\n";
        EXPECT_EQ(Stepped(figures, dashDot, small), cut)
            << Format("(%g,%g)-(%g,%g)", e[0].X, e[0].Y, e[1].X, e[1].Y);
    }
}

// What a one-pixel stroke writes: a mode that must not see a pixel twice, or a clip finer than
// its box, goes through runs instead of writing as it steps, and an opaque style paints its
// gaps without covering a dash.
TEST(Raster, CosmeticStrokeWritesEveryPixelOnce) {
    const std::map<uint32_t, char> names = {{0xFFFFFF, '.'}, {0x000000, '#'}, {0x00FF00, '-'}};
    // The whole surface but for a hole where the two lines below cross.
    const TRegion holed =
        TRegion::Combine(TRegion(TRect(0, 0, 8, 5)), TRegion(TRect(3, 2, 5, 3)), roDiff);
    struct Case {
        const char* name;
        TPen pen;
        const TRegion* clip;
        TBkMode bkMode;
        const char* pixels;
    };
    // A dotted line crossing a dotted line's gap at (3, 2).
    const TPolyFigures crossing = Figures({{{{0, 2}, {8, 2}}, false}, {{{3, 0}, {3, 5}}, false}});
    // Both figures step (3, 2), where the lines cross. Writing it twice with xor would turn it
    // back to white, so '#' there shows a single write. In the dotted cases, (3, 2) falls in the
    // horizontal line's dash and the vertical line's gap. Opaque mode must therefore leave it
    // black, and xor must invert it by the pen alone: pen and background together would give
    // 0xFF00FF, which prints '?'.
    const Case cases[] = {
        {"copy writes as it steps",
         {clBlack, 1, psSolid, pmCopy},
         nullptr,
         bkOpaque,
         "...#....\n...#....\n########\n...#....\n...#....\n"},
        {"xor inverts a crossing once",
         {clWhite, 1, psSolid, pmXor},
         nullptr,
         bkOpaque,
         "...#....\n...#....\n########\n...#....\n...#....\n"},
        {"a clip finer than its box keeps its hole",
         {clBlack, 1, psSolid, pmCopy},
         &holed,
         bkOpaque,
         "...#....\n...#....\n###..###\n...#....\n...#....\n"},
        {"transparent gaps stay untouched",
         {clBlack, 0, psDot, pmCopy},
         nullptr,
         bkTransparent,
         "...#....\n...#....\n####..##\n........\n........\n"},
        {"opaque gaps get the background, not over a dash",
         {clBlack, 0, psDot, pmCopy},
         nullptr,
         bkOpaque,
         "...#....\n...#....\n####--##\n...-....\n...-....\n"},
        {"xor inverts a dash over a gap once",
         {clWhite, 0, psDot, pmXor},
         nullptr,
         bkOpaque,
         "...#....\n...#....\n####--##\n...-....\n...-....\n"},
    };
    for (const Case& c : cases) {
        TBuffer buffer(8, 5, 0xFFFFFFFF);
        // The bounding box comes from the clip region when there is one, otherwise from the whole
        // surface. The region pointer itself may be null.
        TRasterClip clip{c.clip ? c.clip->Bounds() : TRect(0, 0, 8, 5), c.clip};
        // The xor colours are chosen so results print with the same characters: white ^ white is
        // black ('#'), and white ^ 0xFF00FF is 0x00FF00 ('-').
        TColor bk = c.pen.Mode == pmXor ? TColor(0xFF00FF) : TColor(clLime);
        Raster::StrokeCosmetic(buffer.Surface, crossing, c.pen, clip, c.bkMode, bk);
        EXPECT_EQ(buffer.Text(names), c.pixels) << c.name;
        // The area a shape's fill leaves to its outline is exactly what the stroke painted.
        TRegion painted;
        // Every write in these cases turns a white pixel into black or 0x00FF00, so the set of
        // non-white pixels is exactly the set written.
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 8; ++x)
                if (buffer.At(x, y) != 0xFFFFFFFF)
                    painted = TRegion::Combine(painted, TRegion(TRect(x, y, x + 1, y + 1)), roOr);
        // Built pixel by pixel, painted must equal CosmeticStrokeArea's region, so TRegion
        // equality is expected to compare covered pixels, not how the rectangles were built up.
        EXPECT_EQ(Raster::CosmeticStrokeArea(crossing, c.pen, clip, c.bkMode), painted) << c.name;
    }
}

TEST(Raster, FiguresAreCutToTheBoxWithTheirDashOffsets) {
    struct Case {
        const char* name;
        TPolyFigures figures;
        const char* pieces; // box (0, 0, 10, 10)
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A piece's offset is the stroke length before it. In the leave-and-return case the second
    // piece starts at (10, 7) after 28 + 2 + 20 = 50. In the closed case it starts at (10, 8)
    // after 10 + 3 + 5 = 18. A NaN anywhere empties the whole result, whereas the stepper keeps
    // the figures it walked before the bad point.
    const Case cases[] = {
        {"a figure inside stays whole and closed", Figures({{{{0, 0}, {10, 0}, {5, 10}}, true}}),
         "@0 0,0 10,0 5,10 closed\n"},
        {"a line across is cut at both edges, offset by what was cut",
         Figures({{{{-10, 5}, {20, 5}}, false}}), "@10 0,5 10,5\n"},
        {"segments inside after a crossing extend one piece",
         Figures({{{{-5, 2}, {5, 2}, {5, 8}, {8, 8}}, false}}), "@5 0,2 5,2 5,8 8,8\n"},
        {"leaving and coming back makes two pieces in step",
         Figures({{{{2, 5}, {30, 5}, {30, 7}, {2, 7}}, false}}), "@0 2,5 10,5\n@50 10,7 2,7\n"},
        {"a closed figure is cut along its closing segment too",
         Figures({{{{5, 5}, {15, 5}, {15, 8}, {5, 8}}, true}}), "@0 5,5 10,5\n@18 10,8 5,8 5,5\n"},
        {"a figure that misses the box leaves nothing",
         Figures({{{{20, 20}, {30, 20}, {30, 30}}, true}}), ""},
        {"each figure counts its own offset",
         Figures({{{{-3, 1}, {4, 1}}, false}, {{{-6, 3}, {4, 3}}, false}}),
         "@3 0,1 4,1\n@6 0,3 4,3\n"},
        {"a point that is not finite drops the whole stroke",
         Figures({{{{-3, 1}, {4, 1}}, false}, {{{-6, 3}, {nan, 3}}, false}}), ""},
    };
    // Offsets restart for each figure: in the each-figure case, 3 and 6 are the lengths cut off
    // from x = -3 and x = -6.
    for (const Case& c : cases)
        EXPECT_EQ(PiecesText(Raster::ClipFigures(c.figures, 0, 0, 10, 10)), c.pieces) << c.name;
}

TEST(Raster, StretchedBitmapsSampleTheNearestPixel) {
    // A 4 x 2 source: 1 2 3 4 / 5 6 7 8; key 6 is left out when asked.
    const uint32_t source[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::map<uint32_t, char> names = {{0xAAAAAA, '.'}, {1, '1'}, {2, '2'}, {3, '3'}, {4, '4'},
                                            {5, '5'},        {6, '6'}, {7, '7'}, {8, '8'}};
    struct Case {
        const char* name;
        TRect dest;
        bool flipX, flipY;
        TRect from;
        std::optional<uint32_t> key;
        const char* pixels;
    };
    // Destination column i samples source column floor((2 i + 1) * from.Width() / (2 *
    // dest.Width())), as the reference in the next test spells out. Halving 4 to 2 gives columns 1
    // and 3 on row floor(1 * 2 / 2) = 1, hence 6 and 8. With from (1, 1, 7, 2), destination column
    // i reads column 1 + i, and only columns 1 to 3 exist, so destination columns 3 to 5 keep
    // their background.
    const Case cases[] = {
        {"doubled",
         TRect(0, 0, 8, 4),
         false,
         false,
         TRect(0, 0, 4, 2),
         {},
         "11223344\n11223344\n55667788\n55667788\n"},
        {"halved samples the centres",
         TRect(0, 0, 2, 1),
         false,
         false,
         TRect(0, 0, 4, 2),
         {},
         "68......\n........\n........\n........\n"},
        {"mirrored both ways",
         TRect(1, 1, 5, 3),
         true,
         true,
         TRect(0, 0, 4, 2),
         {},
         "........\n.8765...\n.4321...\n........\n"},
        {"key left out", TRect(0, 0, 4, 2), false, false, TRect(0, 0, 4, 2), 6u,
         "1234....\n5.78....\n........\n........\n"},
        {"source beyond the bitmap leaves the pixels",
         TRect(0, 0, 6, 1),
         false,
         false,
         TRect(1, 1, 7, 2),
         {},
         "678.....\n........\n........\n........\n"},
    };
    for (const Case& c : cases) {
        TBuffer buffer(8, 4, 0xFFAAAAAA, 0);
        // The area passed in is dest cut to the 8 x 4 surface, while dest alone sets the scale and
        // the flip.
        TRegion area = TRegion::Combine(TRegion(c.dest), TRegion(TRect(0, 0, 8, 4)), roAnd);
        Raster::StretchPixels(buffer.Surface, area, c.dest, c.flipX, c.flipY, source, 4, 2, c.from,
                              c.key);
        EXPECT_EQ(buffer.Text(names), c.pixels) << c.name;
    }
}

TEST(Raster, EnlargedBitmapsMatchPixelByPixelSampling) {
    // Enlarged pictures repeat rows; each case has something that makes a repeated row differ
    // from the one above it, or a clip that starts a band inside a repeat.
    auto reference = [](TBuffer& b, const TRegion& area, const TRect& dest, bool flipX, bool flipY,
                        const uint32_t* src, int32_t sw, int32_t sh, const TRect& from,
                        std::optional<uint32_t> key) {
        for (const TRect& r : area.Rects())
            for (int32_t y = r.Top; y < r.Bottom; ++y)
                for (int32_t x = r.Left; x < r.Right; ++x) {
                    // 64-bit arithmetic keeps (2 i + 1) * width from overflowing int32 for wide or
                    // far-offset destinations.
                    int64_t i = int64_t(x) - dest.Left, j = int64_t(y) - dest.Top;
                    int32_t kx = int32_t((2 * i + 1) * from.Width() / (2 * int64_t(dest.Width())));
                    int32_t ky =
                        int32_t((2 * j + 1) * from.Height() / (2 * int64_t(dest.Height())));
                    int32_t sx = flipX ? from.Right - 1 - kx : from.Left + kx;
                    int32_t sy = flipY ? from.Bottom - 1 - ky : from.Top + ky;
                    if (sx < 0 || sx >= sw || sy < 0 || sy >= sh) continue;
                    uint32_t p = src[size_t(sy) * sw + sx] & 0xFFFFFF;
                    if (key && p == *key) continue;
                    // The key is compared on the low 24 bits, and the written pixel takes the
                    // surface's top byte.
                    b.Pixels[size_t(y) * b.Surface.Width + x] = p | b.Surface.Top;
                }
    };
    const uint32_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const TRect all(0, 0, 12, 12);
    // The hole takes x = 3 to 7 out of row 4, the first row of the second source row's four-row
    // repeat, so that row is split into two bands.
    const TRegion holed = TRegion::Combine(TRegion(all), TRegion(TRect(3, 4, 8, 5)), roDiff);
    // Rows 5 to 11 narrow to x = 2 to 8, so the narrow band starts at row 5, in the middle of the
    // repeat of rows 4 to 7.
    const TRegion stepped =
        TRegion::Combine(TRegion(TRect(0, 0, 12, 5)), TRegion(TRect(2, 5, 9, 12)), roOr);
    struct Case {
        const char* name;
        TRegion area;
        TRect dest;
        bool flipX, flipY;
        std::optional<uint32_t> key;
        bool ontoItself;
    };
    const Case cases[] = {
        {"quadrupled", TRegion(all), all, false, false, {}, false},
        {"quadrupled upside down", TRegion(all), all, true, true, {}, false},
        {"a key shows each row's own background", TRegion(all), all, false, false, 5u, false},
        {"a hole splits a repeat into bands", holed, all, false, false, {}, false},
        {"bands of other widths", stepped, all, true, false, {}, false},
        {"reaching past the bitmap", TRegion(all), TRect(-2, -3, 10, 14), false, false, {}, false},
        {"drawn onto itself, reading rows it wrote",
         TRegion(TRect(0, 0, 12, 9)),
         TRect(0, 0, 12, 9),
         false,
         false,
         {},
         true},
    };
    for (const Case& c : cases) {
        // Every pixel starts different, so that a pixel left alone or copied from the wrong row
        // shows.
        TBuffer got(12, 12, 0), want(12, 12, 0);
        for (size_t k = 0; k < got.Pixels.size(); ++k)
            got.Pixels[k] = want.Pixels[k] = 0xFF000000u | uint32_t(0x100 + k);
        // Onto itself, a 4 x 3 corner is stretched over 12 x 9. Destination row 3 samples source
        // row floor(7 * 3 / 18) = 1, which destination row 1 has already overwritten. The
        // reference reads and writes want row by row from the top, so StretchPixels must read each
        // source pixel at the same point of that walk to match.
        TRect from = c.ontoItself ? TRect(0, 0, 4, 3) : TRect(0, 0, 3, 3);
        const uint32_t* srcGot = c.ontoItself ? got.Pixels.data() : source;
        const uint32_t* srcWant = c.ontoItself ? want.Pixels.data() : source;
        int32_t sw = c.ontoItself ? 12 : 3, sh = c.ontoItself ? 12 : 3;
        Raster::StretchPixels(got.Surface, c.area, c.dest, c.flipX, c.flipY, srcGot, sw, sh, from,
                              c.key);
        reference(want, c.area, c.dest, c.flipX, c.flipY, srcWant, sw, sh, from, c.key);
        // The whole buffers are compared, so pixels outside the area must also stay as they were.
        EXPECT_EQ(got.Pixels, want.Pixels) << c.name;
    }
}

namespace {

// The stepper's rule walked plainly: every step of every segment from its start, points rounded
// by the library. The stepper's shortcuts (steps outside the box skipped, no pixel test inside
// it, rounding inline) must give every pixel, in order, with its style phase.
template <typename Sink>
void ReferenceCosmeticPixels(const TPolyFigures& figures, const std::vector<double>& pattern,
                             const TRect& box, Sink sink) {
    // Points round with std::lround and clamp to plus or minus 2^30. A far but finite point keeps
    // its direction, and dx, dy and 2 i d stay well inside int64.
    constexpr long kLimit = 1L << 30;
    std::vector<TPoint> points;
    Raster::TDashState dash(pattern);
    for (const auto& f : figures) {
        points.clear();
        for (const auto& p : f.Points) {
            // A non-finite point stops the whole walk, not just its figure. Pixels from earlier
            // figures have already gone to sink.
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
            TPoint q(int32_t(std::clamp(std::lround(p.X), -kLimit, kLimit)),
                     int32_t(std::clamp(std::lround(p.Y), -kLimit, kLimit)));
            if (points.empty() || q != points.back()) points.push_back(q);
        }
        // A closed figure that repeats its start drops the copy, so no zero-length closing segment
        // is walked. Fewer than two distinct points draw nothing.
        if (f.Closed && points.size() > 1 && points.front() == points.back()) points.pop_back();
        if (points.size() < 2) continue;
        // Each figure's style starts afresh from its first step.
        dash.Reset();
        size_t segments = f.Closed ? points.size() : points.size() - 1;
        for (size_t s = 0; s < segments; ++s) {
            TPoint a = points[s], b = points[(s + 1) % points.size()];
            int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
            int64_t steps = std::max(std::abs(dx), std::abs(dy));
            // Each segment steps its start pixel and not its end, so a corner shared by two
            // segments is stepped once, and a closed figure's start is stepped only by its first
            // segment.
            for (int64_t i = 0; i < steps; ++i) {
                // minor(i) = start + floor((2 i d + steps) / (2 steps)), straight from the rule.
                bool alongX = std::abs(dx) >= std::abs(dy);
                int64_t d = alongX ? dy : dx, num = 2 * i * d + steps, den = 2 * steps;
                // Integer division truncates toward zero, so a negative numerator uses a ceiling
                // on its negation. For num = -5, den = 14, this gives -((5 + 13) / 14) = -1 =
                // floor(-5 / 14).
                int64_t q = num >= 0 ? num / den : -((-num + den - 1) / den);
                int64_t major = (alongX ? a.X : a.Y) + i * ((alongX ? dx : dy) < 0 ? -1 : 1);
                int64_t minor = (alongX ? a.Y : a.X) + q;
                int32_t x = int32_t(alongX ? major : minor), y = int32_t(alongX ? minor : major);
                // Positions outside box are not reported but still advance the style, which keeps
                // the phase right where a box cuts a line.
                if (box.Contains(x, y)) sink(x, y, dash.Ink());
                dash.Step();
            }
        }
    }
}

} // namespace

TEST(Raster, LineStepperMatchesTheStepByStepWalk) {
    // A fixed seed makes each round repeatable, so the 'round N' in a failure message can be
    // rerun.
    std::mt19937 random(1213);
    // Whole, half and quarter pixels, negative ones too, for the rounding of points.
    std::uniform_int_distribution<int> quarter(-60, 100), count(2, 9), kind(0, 3);
    std::uniform_real_distribution<double> far(-3000, 3000);
    const std::vector<double> patterns[] = {{}, {3, 3}, {9, 6, 3, 6}, {0.5, 2.7}};
    const TRect boxes[] = {TRect(0, 0, 20, 16), TRect(-12, -9, 3, 30), TRect(4, 4, 5, 5)};
    for (int round = 0; round < 600; ++round) {
        TPolyFigures figures;
        // f starts at 0 or 1, giving two figures or one.
        for (int f = kind(random) % 2; f < 2; ++f) {
            TPolyFigure figure;
            figure.Closed = kind(random) < 2;
            int n = count(random);
            for (int i = 0; i < n; ++i) {
                // On every fifth round, about a quarter of the points are far (up to 3000 away),
                // so the clipped walk has to skip long runs of steps outside the box.
                bool wild = kind(random) == 0 && round % 5 == 0;
                figure.Points.push_back(
                    wild ? TPointF(far(random), far(random))
                         : TPointF(quarter(random) / 4.0, quarter(random) / 4.0));
            }
            figures.push_back(figure);
        }
        // Patterns cycle by 4 and boxes by 3, so every pairing occurs within each twelve rounds.
        const auto& pattern = patterns[round % 4];
        const TRect& box = boxes[round % 3];
        std::vector<std::tuple<int32_t, int32_t, bool>> got, want;
        Raster::CosmeticPixels(figures, pattern, box, [&](int32_t x, int32_t y, bool ink) {
            got.emplace_back(x, y, ink);
        });
        ReferenceCosmeticPixels(figures, pattern, box, [&](int32_t x, int32_t y, bool ink) {
            want.emplace_back(x, y, ink);
        });
        // ASSERT stops at the first failing round, so one failure does not flood the output with
        // later rounds.
        ASSERT_EQ(got, want) << "round " << round;
    }
    // Far points round by the library; near ones inline, halves away from zero either way.
    const double values[] = {0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             -2.5,
                             0.49999999999999994,
                             -0.49999999999999994,
                             1073741823.5,
                             -1073741823.5,
                             1073741824.0,
                             -1073741824.7,
                             4.5e9,
                             -1e18,
                             0,
                             -0.0};
    // 0.49999999999999994 is the largest double below 0.5: adding 0.5 and flooring rounds the sum
    // up to 1.0, while lround gives 0. The values near 2^30 = 1073741824 test both sides of the
    // clamp, and the large values test the far-point path.
    for (double v : values)
        EXPECT_EQ(Raster::RoundClamped(v, 1L << 30),
                  std::clamp(std::lround(v), -(1L << 30), 1L << 30))
            << v;
}

namespace {

// '#' for the pixels of region inside box, '.' for the others, one row per line.
std::string MaskOf(const TRegion& region, const TRect& box) {
    std::string s;
    for (int32_t y = box.Top; y < box.Bottom; ++y) {
        for (int32_t x = box.Left; x < box.Right; ++x)
            s += region.Contains(x, y) ? '#' : '.';
        s += '\n';
    }
    return s;
}

// t projects p onto line ab and is clamped to [0, 1] to stay on the segment. A zero-length segment
// takes t = 0, which gives the distance to a.
double SegmentDistance(TPointF p, TPointF a, TPointF b) {
    double dx = b.X - a.X, dy = b.Y - a.Y, length2 = dx * dx + dy * dy;
    double t =
        length2 > 0 ? std::clamp(((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(p.X - a.X - t * dx, p.Y - a.Y - t * dy);
}

} // namespace

TEST(Raster, SolidPensKeepTheirEndsAndJoins) {
    struct Case {
        const char* name;
        TPolyFigures figures;
        TPen pen;
        const char* rows; // box (0, 0, 12, 9)
    };
    const double inf = std::numeric_limits<double>::infinity();
    const auto line = Figures({{{{2, 4}, {9, 4}}, false}});
    const auto corner = Figures({{{{2, 2}, {9, 2}, {9, 8}}, false}});
    // Only width, end cap and join vary; every pen is solid black in copy mode with the flag set.
    auto pen = [](int32_t width, TPenEndCap cap, TPenJoin join) {
        return TPen{clBlack, width, psSolid, pmCopy, true, cap, join};
    };
    // Pixel centres sit at whole coordinates and edges are half-open. The flat width-3 line from
    // (2, 4) to (9, 4) covers y 2.5 to 5.5 and x 2 to 9, which is rows 3 to 5 and columns 2 to 8.
    // Square caps of width 4 add 2 at each end, giving columns 0 to 10 and rows 2 to 5, since row
    // 6 lies on the bottom edge. As in ClipFigures, a non-finite point also drops the finite line
    // before it.
    const Case cases[] = {
        {"flat ends stop at the points", line, pen(3, pecFlat, pjRound),
         "............\n............\n............\n..#######...\n..#######...\n..#######...\n"
         "............\n............\n............\n"},
        {"square ends reach half the width out; the bottom edge is outside", line,
         pen(4, pecSquare, pjRound),
         "............\n............\n###########.\n###########.\n###########.\n###########.\n"
         "............\n............\n............\n"},
        {"round ends hold the centres nearer than half the width", line, pen(4, pecRound, pjRound),
         "............\n............\n..#######...\n.##########.\n.##########.\n.##########.\n"
         "............\n............\n............\n"},
        {"a bevel cuts the outer corner", corner, pen(3, pecFlat, pjBevel),
         "............\n..########..\n..#########.\n..#########.\n........###.\n........###.\n"
         "........###.\n........###.\n............\n"},
        {"a miter fills the outer corner", corner, pen(3, pecFlat, pjMiter),
         "............\n..#########.\n..#########.\n..#########.\n........###.\n........###.\n"
         "........###.\n........###.\n............\n"},
        {"a round join rounds it", corner, pen(3, pecFlat, pjRound),
         "............\n..#########.\n..#########.\n..#########.\n........###.\n........###.\n"
         "........###.\n........###.\n............\n"},
        {"a line that goes nowhere leaves no mark", Figures({{{{5, 5}, {5, 5}}, false}}),
         pen(5, pecSquare, pjMiter),
         "............\n............\n............\n............\n............\n............\n"
         "............\n............\n............\n"},
        {"a point that is not finite leaves no mark",
         Figures({{{{2, 4}, {9, 4}}, false}, {{{2, 6}, {inf, 6}}, false}}),
         pen(3, pecFlat, pjMiter),
         "............\n............\n............\n............\n............\n............\n"
         "............\n............\n............\n"},
        {"a line far beyond the box costs and paints its visible part",
         Figures({{{{-1e9, 4}, {1e9, 4}}, false}}), pen(3, pecFlat, pjMiter),
         "............\n............\n............\n############\n############\n############\n"
         "............\n............\n............\n"},
    };
    for (const Case& c : cases) {
        TRect box(0, 0, 12, 9);
        EXPECT_EQ(MaskOf(Raster::SolidPenArea(c.figures, c.pen, 5, box), box), c.rows) << c.name;
    }
}

TEST(Raster, SolidPenClosesALineThatEndsWhereItStarted) {
    // Such a line turns a corner at its start instead of showing two ends; a closed figure of
    // two points turns at both of them.
    const TPen square{clBlack, 3, psSolid, pmCopy, true, pecSquare, pjMiter};
    const TRect box(0, 0, 30, 30);
    auto open = Figures({{{{4, 4}, {20, 6}, {8, 22}, {4, 4}}, false}});
    auto closed = Figures({{{{4, 4}, {20, 6}, {8, 22}}, true}});
    // An open path that returns to its start must give the same region as the closed triangle
    // through the same corners.
    EXPECT_EQ(Raster::SolidPenArea(open, square, 5, box),
              Raster::SolidPenArea(closed, square, 5, box));
    auto there = Figures({{{{10, 10}, {16, 10}}, false}});
    auto thereAndBack = Figures({{{{10, 10}, {16, 10}}, true}});
    // Open with square caps of width 3, the line reaches 1.5 past each end: x 8.5 to 17.5 and y
    // 8.5 to 11.5 hold centres 9 to 17 and 9 to 11, so the bounds are (9, 9, 18, 12). Closed, it
    // turns at both ends and reaches columns 4 to 21.
    TRect reach = Raster::SolidPenArea(thereAndBack, square, 2, box).Bounds();
    EXPECT_EQ(reach, TRect(4, 9, 22, 12)) << "turned back, capped by the miter's reach";
    EXPECT_EQ(Raster::SolidPenArea(there, square, 2, box).Bounds(), TRect(9, 9, 18, 12));
}

TEST(Raster, RoundPenPaintsTheCentresWithinHalfItsWidth) {
    // Checked against the distance of every pixel centre from the line; centres exactly at
    // half the width may go either way.
    std::mt19937 random(7);
    // Coordinates fall between 6 and 33, plus thousandths on odd rounds. Even the widest pen's
    // half width of 4 then stays inside the 40 x 40 box.
    auto coordinate = [&](bool whole) {
        double v = 6 + double(random() % 28);
        return whole ? v : v + double(random() % 1000) / 1000;
    };
    for (int round = 0; round < 300; ++round) {
        TPolyFigure figure;
        figure.Closed = round % 4 == 0;
        const bool whole = round % 2 == 0;
        const int count = 2 + round % 5;
        for (int i = 0; i < count; ++i)
            figure.Points.push_back({coordinate(whole), coordinate(whole)});
        if (round % 7 == 3) // a segment shorter than the pen
            figure.Points.insert(figure.Points.begin() + 1,
                                 {figure.Points[0].X + 0.4, figure.Points[0].Y + 0.3});
        const int32_t width = 2 + round % 7;
        const TPen pen{clBlack, width, psSolid, pmCopy, false, pecRound, pjRound};
        const TRect box(0, 0, 40, 40);
        TRegion area = Raster::SolidPenArea({figure}, pen, 5, box);
        const auto& p = figure.Points;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                // The distance is measured from the pixel centre (x, y) to the nearest segment,
                // including the closing one for closed figures.
                double d = INFINITY;
                for (size_t i = 0; i + 1 < p.size(); ++i)
                    d = std::min(d, SegmentDistance({double(x), double(y)}, p[i], p[i + 1]));
                if (figure.Closed)
                    d = std::min(d, SegmentDistance({double(x), double(y)}, p.back(), p[0]));
                const double half = width / 2.0;
                if (std::abs(d - half) < 1e-6) continue;
                // With round caps and round joins, the stroke is the set of points nearer than
                // half the width to some segment, so membership follows from distance alone.
                ASSERT_EQ(area.Contains(x, y), d < half)
                    << "round " << round << " width " << width << " pixel " << x << "," << y
                    << " distance " << d;
            }
    }
}
