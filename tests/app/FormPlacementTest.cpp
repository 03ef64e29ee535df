/*
 * Checks the window-placement helpers against a two-monitor desk. NearestMonitor picks the monitor
 * a rectangle belongs to. PlaceOnMonitor keeps a requested rectangle that a user can still grab,
 * and otherwise centres it in the nearest monitor's work area. OwnerArea and CentreOver centre a
 * dialog over its owner, or over the owner's monitor's work area. Each test runs a table of cases
 * under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/FormPlacement.h"

namespace {

// Turns x, y, width and height into the edge form the brace list fills: XYWH(1920, -200, 1280,
// 1024) is {1920, -200, 3200, 824}.
TRect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
    return {x, y, x + w, y + h};
}

// A landscape monitor with a task bar along its bottom, and right of it a smaller one that
// stands 200 pixels higher and has a panel along its top. The second one's work area starts
// nowhere near the desktop's origin, which is what catches centring done in the wrong frame.
const std::vector<TMonitorArea> kDesk = {
    {XYWH(0, 0, 1920, 1080), XYWH(0, 0, 1920, 1040)},
    {XYWH(1920, -200, 1280, 1024), XYWH(1920, -170, 1280, 994)},
};

} // namespace

// Ties go to the first monitor. The rectangle 1720..2120 has 200 pixels on each side of 1920, so
// it goes to monitor 0. Moving it to 1821 leaves 99 pixels on the first and 301 on the second.
TEST(FormPlacement, NearestMonitor) {
    struct TCase {
        const char* Name;
        TRect Rect;
        int Expected;
    } cases[] = {
        {"inside the first", XYWH(100, 100, 400, 300), 0},
        {"mostly on the second", XYWH(1821, 100, 400, 300), 1},
        {"equal parts on both: the first", XYWH(1720, 100, 400, 300), 0},
        {"off both, nearer the second", XYWH(5000, 5000, 400, 300), 1},
        {"off both, left of the first", XYWH(-5000, 0, 3000, 2000), 0},
        {"zero-sized on the second", XYWH(2500, 300, 0, 0), 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(NearestMonitor(kDesk, c.Rect), c.Expected);
    }
    EXPECT_EQ(NearestMonitor({}, XYWH(0, 0, 10, 10)), -1);
}

// Every centred result is worked out from a work area. For the second one, 1920 + (1280 - 400) / 2
// = 2360 and -170 + (994 - 300) / 2 = 177. For the first, (1920 - 400) / 2 = 760 and (1040 - 300)
// / 2 = 370. The margin cases put the limit 100 pixels inside the right edge at 3200 and the
// bottom edge at 1080.
TEST(FormPlacement, PlaceOnMonitor) {
    struct TCase {
        const char* Name;
        TRect Requested;
        TRect Expected;
    } cases[] = {
        {"on the first monitor: stays", XYWH(100, 100, 400, 300), XYWH(100, 100, 400, 300)},
        {"partly off the right edge but grabbable: stays", XYWH(1500, 900, 800, 600),
         XYWH(1500, 900, 800, 600)},
        {"exactly the margin inside the right edge: stays", XYWH(3100, 100, 400, 300),
         XYWH(3100, 100, 400, 300)},
        {"one pixel inside the right margin: centred in that monitor's work area",
         XYWH(3101, 100, 400, 300), XYWH(2360, 177, 400, 300)},
        {"exactly the margin above the bottom edge: stays", XYWH(100, 980, 400, 300),
         XYWH(100, 980, 400, 300)},
        {"one pixel inside the bottom margin: centred", XYWH(100, 981, 400, 300),
         XYWH(760, 370, 400, 300)},
        {"off every monitor: centred in the nearest work area, not at the desktop origin",
         XYWH(5000, 5000, 400, 300), XYWH(2360, 177, 400, 300)},
        {"corner in the gap above the first monitor: centred", XYWH(100, -50, 400, 300),
         XYWH(760, 370, 400, 300)},
        {"larger than the work area and off screen: limited to it", XYWH(-5000, 0, 3000, 2000),
         XYWH(0, 0, 1920, 1040)},
        {"larger than the work area but grabbable: kept as asked", XYWH(10, 10, 3000, 2000),
         XYWH(10, 10, 3000, 2000)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(PlaceOnMonitor(kDesk, c.Requested), c.Expected);
    }
    EXPECT_EQ(PlaceOnMonitor({}, XYWH(-9000, 0, 10, 10)), XYWH(-9000, 0, 10, 10));
}

// CentreOver halves the difference and rounds down. Over (100, 100, 800, 600), a 400 by 300 dialog
// lands at 100 + 200 = 300 and 100 + 150 = 250. For an owner 801 wide, 401 / 2 gives 200.
TEST(FormPlacement, CentreOverOwner) {
    struct TCase {
        const char* Name;
        TRect Owner;
        bool MaximisedOrMinimised;
        TSize Size;
        TPoint Expected;
    } cases[] = {
        {"over a normal owner", XYWH(100, 100, 800, 600), false, {400, 300}, {300, 250}},
        {"odd difference rounds towards the owner's corner",
         XYWH(0, 0, 801, 601),
         false,
         {400, 300},
         {200, 150}},
        {"a maximised owner on the second monitor: its work area",
         XYWH(1912, -178, 1296, 1010),
         true,
         {400, 300},
         {2360, 177}},
        {"a minimised owner: its monitor's work area",
         XYWH(40, 40, 300, 200),
         true,
         {400, 300},
         {760, 370}},
        {"sticking out of the owner off screen: placed, not resized",
         XYWH(0, 0, 200, 100),
         false,
         {400, 300},
         {760, 370}},
        {"larger than the work area: moved to its corner",
         XYWH(0, 0, 1920, 1040),
         false,
         {2500, 1200},
         {0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // OwnerArea decides what to centre over: the owner itself, or, when it is maximised or
        // minimised, its monitor's work area. CentreOver then fits the size into the desk, which
        // is why a dialog that would stick out goes to 760, 370.
        TRect area = OwnerArea(kDesk, c.Owner, c.MaximisedOrMinimised);
        EXPECT_EQ(CentreOver(kDesk, area, c.Size), c.Expected);
    }
}
