/*
 * Checks the vector-editing panel's view arithmetic: its defaults, how scale maps document units
 * to client pixels, and how scroll ranges, scroll bars and the origin are clamped. It also covers
 * how zoom and centring move the origin and which client areas a change marks dirty. Each test
 * builds a fresh TVektPanel, usually gives it a client size, then sets scale, extra space and
 * origin in that order, because each later value is clamped against the earlier ones. The last
 * test attaches TLogWindow to check that dirty areas, scroll bar changes, cursor and hints reach
 * the window only while one is attached.
 */
#include <gtest/gtest.h>

#include <string>

#include "ControlTestUtil.h"
#include "platform/RecordingCanvas.h"

// At scale 100 the default 320000 x 240000 page is 320 x 240 pixels, so one pixel holds 1000
// document units; the later tests derive their pixel values from this.
TEST(PanelView, NewPanelHasItsDefaults) {
    TVektPanel panel;
    EXPECT_EQ(panel.DocWidth(), 320000);
    EXPECT_EQ(panel.DocHeight(), 240000);
    EXPECT_EQ(panel.Scale(), 100);
    EXPECT_FALSE(panel.AutoZoom());
    EXPECT_EQ(panel.Origin(), TPoint(0, 0));
    EXPECT_EQ(panel.Color(), clWindow);
    EXPECT_EQ(panel.DocFrameColor(), clBlack);
    EXPECT_EQ(panel.DocShadowColor(), clGray);
    EXPECT_EQ(panel.DocSpaceBrush(), (TBrush{clBtnFace, bsBDiagonal, nullptr}));
    EXPECT_FALSE(panel.DocSpaceFill());
    EXPECT_FALSE(panel.DocClipping());
    EXPECT_TRUE(panel.ShowDocFrame());
    EXPECT_FALSE(panel.SchemeBkStretch());
    EXPECT_EQ(panel.HorzExtraSpace(), 0);
    EXPECT_EQ(panel.VertExtraSpace(), 0);
    EXPECT_FALSE(panel.SaveAsBinary);
    EXPECT_FALSE(panel.HideSelection);
    EXPECT_TRUE(panel.AutoNames);
    EXPECT_FALSE(panel.AutoNameNumbs);
    EXPECT_EQ(panel.ConnectorsMinGap(), 8000);
    EXPECT_FALSE(panel.FrostPan);
    EXPECT_FALSE(panel.FrostPanFullDoc);
    EXPECT_FALSE(panel.PicturesAutoBuffering);
    EXPECT_FALSE(panel.SelectAsFilled);
    EXPECT_FALSE(panel.SelectPartialOverlapped);
    EXPECT_FALSE(panel.ShowGrid());
    EXPECT_TRUE(panel.ShowEditPointGuide);
    EXPECT_FALSE(panel.AutoDragEnabled);
    EXPECT_FALSE(panel.EditMode());
    TVektGrid& grid = *panel.Grid();
    EXPECT_FALSE(grid.ShowPixGrid());
    EXPECT_FALSE(grid.SnapToGrid);
    EXPECT_EQ(grid.SnapStyle, (1 << snLeft) | (1 << snTop));
    EXPECT_EQ(grid.GridStyle(), gsDots);
    EXPECT_EQ(grid.GridColor(), clGray);
    EXPECT_EQ(grid.GridPixColor(), clSilver);
    EXPECT_EQ(grid.GridHorizSize(), 10000);
    EXPECT_EQ(grid.GridVertSize(), 10000);
    // The grid's width follows the document width.
    EXPECT_EQ(grid.Width(), 320000);
    EXPECT_FALSE(panel.HasWindow());
    // Without a window the panel still reports a client size of 185 x 41.
    EXPECT_EQ(panel.ClientWidth(), 185);
    EXPECT_EQ(panel.ClientHeight(), 41);
}

// In the 400 x 200 window at scale 100 the 320 x 240 page leaves the horizontal range at the
// window's 400 with no bar, while the vertical range is 240 and its bar shows. Extra space is
// added on both sides: 320 + 2 x 50 = 420 and 240 + 2 x 50 = 340. A range that equals the window,
// as 120 + 2 x 40 = 200, shows no bar.
TEST(PanelView, ScaleSizesThePageAndItsScrollRanges) {
    struct Case {
        const char* name;
        int32_t scale;
        int32_t extra;
        TPoint page;           // DocToClient of the page's far corner at Origin (0, 0)
        int32_t horz, vert;    // ranges in a 400 x 200 window
        bool horzBar, vertBar; // which bars show
    } cases[] = {
        {"half", 50, 0, {160, 120}, 400, 200, false, false},
        {"full", 100, 0, {320, 240}, 400, 240, false, true},
        {"double", 200, 0, {640, 480}, 640, 480, true, true},
        {"extra space on both sides", 100, 50, {320, 240}, 420, 340, true, true},
        {"extra space filling the window exactly", 50, 40, {160, 120}, 400, 200, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(400, 200);
        panel.SetScale(c.scale);
        panel.SetHorzExtraSpace(c.extra);
        panel.SetVertExtraSpace(c.extra);
        panel.SetOrigin({0, 0});
        // DocToClient subtracts the origin, so adding Origin back leaves the page's size in
        // pixels.
        EXPECT_EQ(panel.DocToClient(TPoint(320000, 240000)) + panel.Origin(), c.page);
        EXPECT_EQ(panel.HorzScrollBar().Range, c.horz);
        EXPECT_EQ(panel.VertScrollBar().Range, c.vert);
        EXPECT_EQ(panel.HorzScrollBar().Visible, c.horzBar);
        EXPECT_EQ(panel.VertScrollBar().Visible, c.vertBar);
        EXPECT_EQ(panel.HorzScrollBar().Increment, 10);
    }
}

// Scale is clamped to 1..50000. With auto zoom and a window it becomes the largest truncated scale
// at which both sides fit: 600 / 320 x 100 = 187 and 400 / 240 x 100 = 166.7, so 166; in a 300 x
// 400 window the width gives 93. The huge window gives 166666 from the height, which is clamped to
// 50000.
TEST(PanelView, ScaleIsClampedOrFitsThePage) {
    struct Case {
        const char* name;
        bool window;
        TSize client;
        int32_t docWidth;
        bool autoZoom;
        int32_t requested, scale;
    } cases[] = {
        {"zero becomes the smallest", false, {}, 320000, false, 0, 1},
        {"negative becomes the smallest", false, {}, 320000, false, -5, 1},
        {"beyond the largest", false, {}, 320000, false, 60000, 50000},
        {"auto zoom fits the page", true, {600, 400}, 320000, true, 100, 166},
        {"auto zoom limited by the width", true, {300, 400}, 320000, true, 100, 93},
        {"auto zoom without a window keeps the request", false, {}, 320000, true, 250, 250},
        {"auto zoom on a page under a pixel keeps the request",
         true,
         {600, 400},
         999,
         true,
         250,
         250},
        {"auto zoom into a huge window is clamped", true, {600000, 400000}, 1000, true, 100, 50000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        if (c.window) panel.SetClientSize(c.client.Width, c.client.Height);
        panel.SetDocWidth(c.docWidth);
        // Only the under-a-pixel case shrinks the height as well, so both sides of its 999-unit
        // page are below one pixel at scale 100.
        if (c.docWidth < 1000) panel.SetDocHeight(c.docWidth);
        panel.SetAutoZoom(c.autoZoom);
        panel.SetScale(c.requested);
        EXPECT_EQ(panel.Scale(), c.scale);
    }
}

// Auto zoom refits on each resize: 320 x 480 gives min(100, 200) = 100. Once auto zoom is off, a
// resize leaves the scale alone.
TEST(PanelView, AutoZoomFollowsTheWindowSize) {
    TVektPanel panel;
    panel.SetClientSize(600, 400);
    panel.SetAutoZoom(true);
    EXPECT_EQ(panel.Scale(), 166);
    panel.SetClientSize(320, 480);
    EXPECT_EQ(panel.Scale(), 100);
    panel.SetAutoZoom(false);
    panel.SetClientSize(640, 480);
    EXPECT_EQ(panel.Scale(), 100);
}

// In a 200 x 100 window the 320 x 240 page lets the origin run from 0 to 120 horizontally and from
// 0 to 140 vertically. Extra space of 10 widens that to -10..130 and -10..150, while scroll
// positions start at 0, so each position is the origin plus the extra space.
TEST(PanelView, OriginStaysInsideTheScrollRanges) {
    struct Case {
        const char* name;
        int32_t extra;
        TPoint asked, origin, positions;
    } cases[] = {
        {"inside", 0, {50, 70}, {50, 70}, {50, 70}},
        {"beyond the far end", 0, {1000, 1000}, {120, 140}, {120, 140}},
        {"before the start", 0, {-30, -30}, {0, 0}, {0, 0}},
        {"extra space before the start", 10, {-30, -5}, {-10, -5}, {0, 5}},
        {"extra space beyond the far end", 10, {1000, 1000}, {130, 150}, {140, 160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(200, 100);
        panel.SetHorzExtraSpace(c.extra);
        panel.SetVertExtraSpace(c.extra);
        panel.SetOrigin(c.asked);
        EXPECT_EQ(panel.Origin(), c.origin);
        EXPECT_EQ(panel.HorzScrollBar().Position, c.positions.X);
        EXPECT_EQ(panel.VertScrollBar().Position, c.positions.Y);
    }
}

// A scroll position maps back to the origin by subtracting the extra space: horizontal position 50
// with 10 extra gives origin 40. The vertical request of 500 is clamped to 240 - 100 = 140, and
// the visible rectangle is the 200 x 100 window at that origin, times 1000 units.
TEST(PanelView, ScrollingMovesOriginAndReportsPan) {
    TVektPanel panel;
    panel.SetClientSize(200, 100);
    panel.SetHorzExtraSpace(10);
    TNotifyLog log(panel);
    panel.Scrolled(true, 50);
    EXPECT_EQ(panel.Origin(), TPoint(40, 0));
    EXPECT_EQ(log.Take(), "-:fnPan");
    panel.Scrolled(true, 50); // no move, no pan
    EXPECT_EQ(log.Take(), "");
    panel.Scrolled(false, 500);
    EXPECT_EQ(panel.Origin(), TPoint(40, 140));
    EXPECT_EQ(log.Take(), "-:fnPan");
    EXPECT_EQ(panel.VisibleDocRect(), TRect(40000, 140000, 240000, 240000));
    panel.SetScale(200);
    // A scale change moves the origin as well, and pan is logged before scale.
    EXPECT_EQ(log.Take(), "-:fnPan -:fnScale");
}

// The centred origin is (page - window) / 2 truncated toward zero: (320 - 601) / 2 = -140.5 gives
// -140, and a 160-pixel page in a 161-pixel window gives 0 rather than -1.
TEST(PanelView, CenterDocumentHalvesTowardZero) {
    struct Case {
        const char* name;
        int32_t scale;
        TSize client;
        TPoint origin;
    } cases[] = {
        {"page smaller than the window", 100, {600, 400}, {-140, -80}},
        {"odd differences", 100, {601, 401}, {-140, -80}},
        {"page larger than the window", 200, {500, 300}, {70, 90}},
        {"half size", 50, {161, 121}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(c.client.Width, c.client.Height);
        panel.SetScale(c.scale);
        panel.CenterDocument();
        EXPECT_EQ(panel.Origin(), c.origin);
    }
}

// Without a rectangle the fixed pixel is the window centre (100, 50). With a rectangle it is the
// rectangle's centre on screen, as (110, 70) at origin (20, 10) gives (90, 60). Zooming must
// choose a new origin that puts the same document point back under that pixel.
TEST(PanelView, ZoomKeepsItsPointOnTheScreen) {
    struct Case {
        const char* name;
        int32_t from, to;
        TPoint origin;
        bool withRect;
        TRect rect;         // document units
        TPoint fixedClient; // the client pixel whose document point must stay
    } cases[] = {
        {"in around the window centre", 100, 200, {0, 0}, false, {}, {100, 50}},
        {"out around the window centre", 400, 100, {600, 500}, false, {}, {100, 50}},
        {"in around a rectangle",
         100,
         300,
         {20, 10},
         true,
         {100000, 60000, 120000, 80000},
         {90, 60}},
        {"in around a point", 100, 250, {0, 0}, true, {50000, 40000, 50000, 40000}, {50, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(200, 100);
        panel.SetScale(c.from);
        panel.SetOrigin(c.origin);
        // A clamped origin would put a different document point under the fixed pixel, so the case
        // stops here if the origin moved.
        ASSERT_EQ(panel.Origin(), c.origin);
        TDocPoint before = panel.ClientToDoc(c.fixedClient);
        panel.ZoomTo(c.to, c.withRect ? &c.rect : nullptr);
        EXPECT_EQ(panel.Scale(), c.to);
        EXPECT_EQ(panel.DocToClient(before), c.fixedClient);
    }
}

TEST(PanelView, ConversionsHoldAtTheLargestScale) {
    // Regression: a page of a few thousand pixels left 32 bits at the largest scale, and the
    // conversion answered -1.
    TVektPanel panel;
    // At scale 50000 one document unit is half a pixel; the product 5000000 x 50000 does not fit
    // in 32 bits, yet both directions must come back exact.
    panel.SetScale(50000);
    EXPECT_EQ(panel.DocToClient(TPoint(5000000, 1000)), TPoint(2500000, 500));
    EXPECT_EQ(panel.ClientToDoc(TPoint(2500000, 500)), TPoint(5000000, 1000));
    panel.SetScale(1);
    EXPECT_EQ(panel.DocToClient(TPoint(150000, -150000)), TPoint(2, -2)); // halves away from 0
}

// The callback runs inside PaintTo and tries to change the scale and the page size. None of it
// takes effect, and the panel's own scale and origin come back unchanged whatever PaintTo was
// given.
TEST(PanelView, SizeAndScaleChangesDuringAPaintAreIgnored) {
    TVektPanel panel;
    panel.SetClientSize(200, 100);
    panel.OnPaintScheme = [&](TCanvas&, TVektControl*, bool, bool) {
        panel.SetScale(300);
        panel.SetDocWidth(1000);
        panel.SetDocHeight(1000);
    };
    TRecordingCanvas canvas(TSize(200, 100));
    panel.PaintTo(canvas, TRect(0, 0, 200, 100), {}, 150, {30, 40});
    EXPECT_FALSE(panel.IsPainting());
    EXPECT_EQ(panel.Scale(), 100);
    EXPECT_EQ(panel.Origin(), TPoint(0, 0));
    EXPECT_EQ(panel.DocWidth(), 320000);
    EXPECT_EQ(panel.DocHeight(), 240000);
    panel.OnPaintScheme = nullptr;
    // Once painting is over, the same kind of change goes through: the scheme's width follows, and
    // the horizontal range becomes 640 pixels.
    panel.SetDocWidth(640000);
    EXPECT_EQ(panel.Schemes()->Width(), 640000);
    EXPECT_EQ(panel.HorzScrollBar().Range, 640);
}

// Setup is a 200 x 100 window, scale 200 and origin (10, 20). The box at (10000, 20000) with sides
// of 20000 is (20, 40)-(60, 80) in pixels, or (10, 20, 50, 60) after the origin. Moving its left
// to 20000 adds (30, 20, 70, 60), giving the union (10, 20, 70, 60). Dirty rectangles are not
// clipped to the window: the 640 x 480 page gives (-10, -20, 630, 460).
TEST(PanelView, InvalidationCoversOnlyWhatShowsAtTheViewsScale) {
    struct Case {
        const char* name;
        bool window;
        void (*change)(TVektPanel&, TVektControl& box, TVektCustomScheme& other);
        TRect dirty;
        bool all;
    } cases[] = {
        {"a control of the active scheme",
         true,
         [](TVektPanel&, TVektControl& box, TVektCustomScheme&) { box.SetTransparency(30); },
         {10, 20, 50, 60},
         false},
        {"moved: old and new area",
         true,
         [](TVektPanel&, TVektControl& box, TVektCustomScheme&) { box.SetLeft(20000); },
         {10, 20, 70, 60},
         false},
        {"a control of another scheme",
         true,
         [](TVektPanel&, TVektControl& box, TVektCustomScheme& other) {
             other.Add(&box); // the area it leaves, nothing where it goes
             box.SetTransparency(30);
         },
         {10, 20, 50, 60},
         false},
        {"a control on a hidden layer",
         true,
         [](TVektPanel& panel, TVektControl& box, TVektCustomScheme&) {
             TVektLayer* hidden = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
             hidden->SetVisible(false);
             box.SetLayer(hidden);
             // Validate clears what the layer move itself marked, so only the later transparency
             // change is checked.
             panel.Validate();
             box.SetTransparency(30);
         },
         {},
         false},
        {"a layer repaints everything",
         true,
         [](TVektPanel& panel, TVektControl&, TVektCustomScheme&) {
             // A layer change sets UpdateAll instead of a rectangle.
             panel.ActiveLayer()->SetTransparency(20);
         },
         {},
         true},
        {"a document area",
         true,
         [](TVektPanel& panel, TVektControl&, TVektCustomScheme&) {
             // 5000 units are 10 pixels at scale 200, so the rectangle is (0, 0, 10, 10) shifted
             // by the origin.
             panel.InvalidateDocRect(TRect(0, 0, 5000, 5000));
         },
         {-10, -20, 0, -10},
         false},
        {"the scheme: its page",
         true,
         [](TVektPanel& panel, TVektControl&, TVektCustomScheme&) {
             panel.InvalidateControl(panel.ActiveScheme());
         },
         {-10, -20, 630, 460},
         false},
        {"a stretched scheme background: the page and the whole view",
         true,
         [](TVektPanel& panel, TVektControl&, TVektCustomScheme&) {
             // The page is only 40 x 20 pixels, so the union with the whole view (0, 0, 200, 100)
             // shows both parts.
             panel.SetDocWidth(20000);
             panel.SetDocHeight(10000);
             panel.SetSchemeBkStretch(true);
             panel.Validate();
             panel.InvalidateControl(panel.ActiveScheme());
         },
         {-10, -20, 200, 100},
         false},
        {"nothing without a window",
         false,
         [](TVektPanel&, TVektControl& box, TVektCustomScheme&) { box.SetTransparency(30); },
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        if (c.window) panel.SetClientSize(200, 100);
        panel.SetScale(200);
        panel.SetOrigin({10, 20});
        // A second scheme gives a control somewhere to move out of the active one.
        TVektCustomScheme* other = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 10000, 20000, 20000, 20000);
        // Validate clears the setup's own invalidations so each case sees only its change.
        panel.Validate();
        c.change(panel, *box, *other);
        EXPECT_EQ(panel.UpdateRect(), c.dirty);
        EXPECT_EQ(panel.UpdateAll(), c.all);
    }
}

namespace {

// Logs what the panel tells its window.
class TLogWindow : public IVektPanelWindow {
public:
    // Each call appends one entry ending in "; ", so the log keeps the order of the calls.
    std::string Log;
    void InvalidateRect(const TClientRect& r) override {
        Log += "rect " + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
               std::to_string(r.Right) + "," + std::to_string(r.Bottom) + "; ";
    }
    void InvalidateAll() override { Log += "all; "; }
    void UpdateNow() override { Log += "update; "; }
    void ScrollBarsChanged() override { Log += "bars; "; }
    void SetCursor(int cursor) override { Log += "cursor " + std::to_string(cursor) + "; "; }
    void ShowHint(const std::string& text, const TClientPoint&) override {
        Log += "hint " + text + "; ";
    }
};

} // namespace

// In a 100 x 100 window at scale 100 the box is (10, 20, 30, 40), and moving its left to 40000
// gives (40, 20, 60, 40); each is reported as its own rectangle. Attaching a window at once
// reports the bars, the cursor and a full repaint. After SetWindow(nullptr) the same change must
// no longer reach the window.
TEST(PanelView, TheWindowHearsWhatThePanelRecords) {
    struct Case {
        const char* name;
        void (*change)(TVektPanel&, TVektControl& box);
        std::string log;
    } cases[] = {
        {"a moved control's old and new area",
         [](TVektPanel&, TVektControl& box) { box.SetLeft(40000); },
         "rect 10,20,30,40; rect 40,20,60,40; "},
        {"a control behind a pending full repaint",
         [](TVektPanel& panel, TVektControl& box) {
             panel.Invalidate();
             // A pending full repaint swallows the control's rectangle.
             box.SetTransparency(30);
         },
         "all; "},
        {"scrolling", [](TVektPanel& panel, TVektControl&) { panel.Scrolled(true, 40); },
         "bars; all; "},
        {"a new scale", [](TVektPanel& panel, TVektControl&) { panel.SetScale(50); },
         "bars; all; "},
        {"cursor, hint and a paint request",
         [](TVektPanel& panel, TVektControl&) {
             panel.SetCursor(7);
             // Setting the same cursor again is not passed on.
             panel.SetCursor(7);
             panel.ShowHint("Zone 4", {1, 2});
             panel.Update();
         },
         "cursor 7; hint Zone 4; update; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(100, 100);
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 10000, 20000, 20000, 20000);
        TLogWindow window;
        panel.SetWindow(&window);
        EXPECT_EQ(window.Log, "bars; cursor 0; all; ");
        panel.Validate();
        window.Log.clear();
        c.change(panel, *box);
        EXPECT_EQ(window.Log, c.log);
        panel.SetWindow(nullptr);
        window.Log.clear();
        c.change(panel, *box);
        EXPECT_EQ(window.Log, "");
    }
}
