// The engine's own cursor images, drawn here as text so that they need no resource files and
// every window back end turns them into its native cursors the same way.
#include <array>
#include <initializer_list>

#include "vekt/VektInteract.h"

namespace {

// Every cursor is a 16 x 16 canvas; Paste drops any glyph character that lands at column or row 16
// or beyond.
constexpr int kSize = 16;

using TGlyph = std::initializer_list<const char*>;

// The arrow of the point-editing cursors; its tip is the hot spot.
const TGlyph kArrow = {
    "#         ", "##        ", "#.#       ", "#..#      ", "#...#     ",
    "#....#    ", "#.....#   ", "#......#  ", "#.......# ", "#....#### ",
    "#.##.#    ", "##  #.#   ", "     #.#  ", "      #   ",
};

// Marks beside the arrow (6 x 6), one per point-editing action.
const TGlyph kMarkNode = {"######", "#....#", "#....#", "#....#", "#....#", "######"};
// Each mark is drawn at (10, 10), so its six columns and rows fill 10..15, the lower-right corner
// clear of most of the arrow.
const TGlyph kMarkAdd = {"  ##  ", "  ##  ", "######", "######", "  ##  ", "  ##  "};
const TGlyph kMarkClose = {" #### ", "##..##", "#.  .#", "#.  .#", "##..##", " #### "};
const TGlyph kMarkDelete = {"      ", "      ", "######", "######", "      ", "      "};
const TGlyph kMarkCurve = {" ##   ", "#  #  ", "#  #  ", "   # #", "   # #", "    # "};
const TGlyph kMarkSegment = {"##    ", "  #   ", "   #  ", "   #  ", "    # ", "     #"};
const TGlyph kMarkLine = {"     #", "    # ", "   #  ", "  #   ", " #    ", "#     "};

// A magnifier whose lens centre (6, 6) is the hot spot; the sign goes into the lens.
const TGlyph kLens = {
    "   #####      ", "  #.....#     ", " #.......#    ", "#.........#   ", "#.........#   ",
    "#.........#   ", "#.........#   ", "#.........#   ", " #.......#    ", "  #.....##    ",
    "   ######.#   ", "        #.#  ",  "         #.# ",  "          ## ",
};

const TGlyph kHandOpen = {
    "      ##        ",  "   ## #.###     ",  "  #..##..#.#    ",  "  #..##..#..#   ",
    "   #..#..#..# # ",  "   #..#..#..##.#",  " ## #.......#..#",  "#..##..........# ",
    "#...#.........#  ", " #............#  ", "  #...........#  ", "  #..........#   ",
    "   #.........#   ", "    #.......#    ", "     #......#    ", "     #......#    ",
};

const TGlyph kHandClosed = {
    "                ",  "                ",  "                ",  "    ## ## ##     ",
    "   #..#..#..##  ",  "   #.........#.# ", "    #..........# ", "   ##..........# ",
    "  #............# ", "  #...........#  ", "   #..........#  ", "    #.........#  ",
    "     #.......#   ", "     #.......#   ", "     #.......#   ", "                ",
};

// A pen whose nib (0, 15) is the hot spot, with a plus for inserting.
const TGlyph kPenInsert = {
    "          ##    ", "         #..#   ", "        #...#   ",  "       #...#    ",
    "      #...#  ## ", "     #...#   ## ", "    #...#  ######", "   #...#   ######",
    "  #...#      ## ", " #...#       ## ", " #..#           ",  "#..#            ",
    "#.#             ", "##              ", "#               ",  "#               ",
};

// The cross's arms stop short of the centre, leaving a blank gap at columns and rows 5..9 around
// the hot spot (7, 7), so the exact point stays visible.
const TGlyph kCross = {
    "       #       ", "       #       ", "       #       ", "       #       ", "       #       ",
    "               ", "               ", "#####     #####", "               ", "               ",
    "       #       ", "       #       ", "       #       ", "       #       ", "       #       ",
};

// Copies the glyph with its top-left corner at (x, y). Spaces are transparent, so anything already
// painted under them stays. Characters past the canvas width or height are dropped, not wrapped.
void Paste(TEngineCursor& cursor, const TGlyph& glyph, int x, int y) {
    int row = y;
    for (const char* line : glyph) {
        for (int col = 0; line[col] && row < cursor.Height; ++col)
            if (line[col] != ' ' && x + col < cursor.Width) cursor.Rows[row][x + col] = line[col];
        // Rows past the canvas bottom still advance here, but the inner loop's bound skips them.
        ++row;
    }
}

// Starts from an all-space canvas and pastes the parts in list order, so a later part overwrites
// an earlier one wherever it draws a non-space character.
TEngineCursor Make(std::initializer_list<std::pair<const TGlyph*, std::pair<int, int>>> parts,
                   int hotX, int hotY) {
    TEngineCursor cursor;
    cursor.Width = cursor.Height = kSize;
    cursor.HotX = hotX;
    cursor.HotY = hotY;
    cursor.Rows.assign(kSize, std::string(kSize, ' '));
    for (const auto& [glyph, at] : parts)
        Paste(cursor, *glyph, at.first, at.second);
    return cursor;
}

TEngineCursor Arrow(const TGlyph& mark) {
    // The arrow's tip sits at the canvas origin, which is why the hot spot is (0, 0).
    return Make({{&kArrow, {0, 0}}, {&mark, {10, 10}}}, 0, 0);
}

// The table is a function-local static, built on the first call and then reused. It is indexed
// directly by cursor code.
const std::array<TEngineCursor, crLastEngineCursor + 1>& Cursors() {
    static const std::array<TEngineCursor, crLastEngineCursor + 1> cursors = [] {
        std::array<TEngineCursor, crLastEngineCursor + 1> all;
        TEngineCursor cross = Make({{&kCross, {0, 0}}}, 7, 7);
        // Every slot starts as the cross, so any code not given its own image below shows the
        // cross.
        for (TEngineCursor& c : all)
            c = cross;
        all[crPointMove] = Arrow(kMarkNode);
        all[crPointAdd] = Arrow(kMarkAdd);
        all[crPointClose] = Arrow(kMarkClose);
        all[crPointDelete] = Arrow(kMarkDelete);
        all[crPointMoveCurve] = Arrow(kMarkCurve);
        all[crPointMoveSegment] = Arrow(kMarkSegment);
        all[crPointMoveLine] = Arrow(kMarkLine);
        const TGlyph plus = {" # ", "###", " # "};
        const TGlyph minus = {"   ", "###", "   "};
        // With the sign pasted at (5, 5), its three columns cover 5..7 and its middle lands on (6,
        // 6), the lens centre and hot spot.
        all[crZoomIn] = Make({{&kLens, {0, 0}}, {&plus, {5, 5}}}, 6, 6);
        all[crZoomOut] = Make({{&kLens, {0, 0}}, {&minus, {5, 5}}}, 6, 6);
        all[crPan] = Make({{&kHandOpen, {0, 0}}}, 8, 8);
        all[crPanning] = Make({{&kHandClosed, {0, 0}}}, 8, 8);
        all[crInsertPoint] = Make({{&kPenInsert, {0, 0}}}, 0, 15);
        return all;
    }();
    return cursors;
}

} // namespace

// Codes below 1 or above crLastEngineCursor give nullptr, so slot 0 is never handed out. Any other
// code gets a pointer into the static table, which stays valid for the rest of the program.
const TEngineCursor* EngineCursorImage(int code) {
    if (code < 1 || code > crLastEngineCursor) return nullptr;
    return &Cursors()[code];
}
