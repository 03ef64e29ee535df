/*
 * Checks how TVektPanel paints, by painting into a real raster bitmap or a TRecordingCanvas and
 * comparing pixel maps, single pixels or the sequence of brush fills with what each case expects.
 * Each test builds a fresh panel and sizes its page in document units. At scale 100, 1000 units
 * make one pixel, as the maps show. It then adds fills, groups, layers, schemes or pictures, calls
 * PaintTo, PaintWindow or PrintWindow, and reads the surface. The AlphaBuffer tests drive
 * BlendAlphaPixel and TAlphaBuffer directly: the BeginPaint/EndPaint pairing, clipping, and
 * keeping buffer capacity once grown.
 */
#include <gtest/gtest.h>

#include <string>

#include "ControlTestUtil.h"
#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/Raster.h"
#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektAlpha.h"
#include "vekt/VektCurve.h"
#include "vekt/VektProps.Picture.h"

// Paints of the document panel through the real raster back end, checked pixel by pixel.

namespace {

// Masks off the top byte so colour checks ignore alpha; the one test that cares about alpha reads
// ScanLine directly.
uint32_t Rgb(const TBitmap& b, int x, int y) {
    return b.ScanLine(y)[x] & 0xFFFFFF;
}

// The default fill is opaque white; callers pass 0xFF000000 | ColorToPixel(...) for a coloured
// surface, so any pixel the panel leaves alone stays recognisable in the map.
TBitmap Surface(int w, int h, uint32_t fill = 0xFFFFFFFF) {
    TBitmap b(w, h);
    b.Fill(fill);
    return b;
}

} // namespace

// Each case changes one setting on an otherwise identical panel, so the differences between the
// maps come from that setting alone.
TEST(PanelPaint, FrameAndShadowSurroundThePage) {
    struct Case {
        const char* name;
        // Runs after the common setup in the loop below, so a case can switch off the frame or the
        // shadow that the defaults turn on.
        void (*setup)(TVektPanel&);
        TVektPanel::TPaintOptions options;
        const char* map; // 14 x 15, page 6 x 7 pixels at (2, 2)
    } cases[] = {
        {"frame and shadow",
         [](TVektPanel&) {},
         {},
         "yyyyyyyyyyyyyy\n"
         "y########yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#ggggg\n"
         "y#......#ggggg\n"
         "y########ggggg\n"
         "yyyyyyyggggggg\n"
         "yyyyyyyggggggg\n"
         "yyyyyyyggggggg\n"
         "yyyyyyyggggggg\n"
         "yyyyyyyggggggg\n"},
        {"without shadow only the frame",
         [](TVektPanel& p) { p.SetDocShadowColor(clNone); },
         {},
         "yyyyyyyyyyyyyy\n"
         "y########yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y#......#yyyyy\n"
         "y########yyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"},
        {"no frame at all",
         [](TVektPanel& p) { p.SetShowDocFrame(false); },
         {},
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yy......yyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"
         "yyyyyyyyyyyyyy\n"},
        {"an export paints the page alone",
         [](TVektPanel&) {},
         {.ForExport = true},
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bb......bbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"
         "bbbbbbbbbbbbbb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetDocWidth(6000);
        panel.SetDocHeight(7000);
        // The panel colour fills the space around the page in a normal paint; the export case
        // keeps every such pixel at the surface's blue, showing that nothing outside the page is
        // drawn.
        panel.SetColor(clYellow);
        c.setup(panel);
        // A blue surface, not white, so untouched pixels differ from both the white page and the
        // yellow panel space.
        TBitmap surface = Surface(14, 15, 0xFF000000u | ColorToPixel(clBlue));
        // Origin (-2, -2) moves the page's top-left to pixel (2, 2). At scale 100, 6000 x 7000
        // units make the 6 x 7 pixel page given in the map comment.
        panel.PaintTo(surface.Canvas(), TRect(0, 0, 14, 15), c.options, 100, {-2, -2});
        EXPECT_EQ(PixelMap(surface), c.map);
    }
}

// Paints the hatched space around the page at four origins, including positive ones and ones whose
// x and y differ, and checks every pixel against the hatch pattern indexed by document position.
TEST(PanelPaint, SpaceHatchStaysFixedToTheDocument) {
    // Regression guard for the brush origin: the hatch around the page must not crawl when the
    // view scrolls or when only part of the window is painted.
    const TPoint origins[] = {{-3, -3}, {-5, -4}, {-11, -2}, {2, 3}};
    for (const TPoint& origin : origins) {
        SCOPED_TRACE(testing::Message() << origin.X << "," << origin.Y);
        TVektPanel panel;
        panel.SetDocWidth(5000);
        panel.SetDocHeight(5000);
        panel.SetShowDocFrame(false);
        panel.SetColor(clWhite);
        panel.SetDocSpaceFill(true);
        // A black back-diagonal hatch on a white page and surface, so each pixel is either black
        // ink or white.
        panel.SetDocSpaceBrush(TBrush{clBlack, bsBDiagonal, nullptr});
        TBitmap surface = Surface(24, 20);
        panel.PaintTo(surface.Canvas(), TRect(0, 0, 24, 20), {}, 100, origin);
        // The page's pixels on the surface: 5000 units are 5 pixels, shifted against the origin.
        // For example, origin (-3, -3) puts the page at (3, 3) up to (8, 8), where no hatch may
        // appear.
        TRect page = TRect(0, 0, 5, 5).Offsetted(-origin.X, -origin.Y);
        int wrong = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 24; ++x) {
                // Document pixel (x + origin) carries the hatch pixel of its own position.
                int dx = x + origin.X, dy = y + origin.Y;
                // The pattern row comes from dy and the bit from dx, both document positions, not
                // the surface's x and y. A correct brush origin therefore gives the same ink at a
                // document point whatever the origin.
                bool ink =
                    !page.Contains(x, y) && (HatchPatternRow(bsBDiagonal, Raster::Mod(dy, 8)) &
                                             (0x80 >> Raster::Mod(dx, 8)));
                // Counts mismatches instead of asserting per pixel, so a shifted hatch gives one
                // failure per origin and not hundreds.
                if ((Rgb(surface, x, y) == 0) != ink) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Two layers each hold one box. The box in the second layer is created first, so the result shows
// that layer order, not creation order, decides which box ends on top.
TEST(PanelPaint, LayersOrderThePaintBeforeChildrenDo) {
    struct Case {
        const char* name;
        void (*change)(TVektPanel&, TVektLayer* first, TVektLayer* second);
        const char* map; // 6 x 3: red box (second layer, first child) over columns 0..3,
                         // blue box (first layer, second child) over columns 2..5
    } cases[] = {
        {"later layer on top", [](TVektPanel&, TVektLayer*, TVektLayer*) {},
         "rrrrbb\nrrrrbb\nrrrrbb\n"},
        {"layers swapped",
         [](TVektPanel& p, TVektLayer*, TVektLayer*) { p.Layers()->ChangeOrder(1, 0); },
         "rrbbbb\nrrbbbb\nrrbbbb\n"},
        {"hidden layer not painted",
         [](TVektPanel&, TVektLayer*, TVektLayer* second) { second->SetVisible(false); },
         "..bbbb\n..bbbb\n..bbbb\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetDocWidth(6000);
        panel.SetDocHeight(3000);
        TVektLayer* first = panel.ActiveLayer();
        // A layer created after the panel's initial one follows it in Layers(), so it paints later
        // and lands on top.
        TVektLayer* second = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
        TVektCustomScheme* scheme = panel.ActiveScheme();
        // Red goes into the second layer and covers columns 0..3; blue goes into the first and
        // covers columns 2..5. In the default case the red box wins the overlap at columns 2 and
        // 3.
        NewFill(panel, scheme, second, 0, 0, 4, 3, clRed);
        NewFill(panel, scheme, first, 2, 0, 4, 3, clBlue);
        c.change(panel, first, second);
        TBitmap surface = Surface(6, 3);
        // ForExport with origin (0, 0) makes the 6 x 3 page fill the surface without frame or
        // shadow, so every cell shows page or box colour.
        panel.PaintTo(surface.Canvas(), TRect(0, 0, 6, 3), {.ForExport = true}, 100, {0, 0});
        EXPECT_EQ(PixelMap(surface), c.map);
    }
}

// Black over a white page at a given own and layer transparency. The two combine multiplicatively:
// 50 and 50 keep a quarter of the black, 0xFF - 0x40 giving 0xC0. Out-of-range values are clamped
// to fully transparent or opaque, and an export ignores transparency.
TEST(PanelPaint, TransparencyBlendsWithTheLayersShare) {
    struct Case {
        const char* name;
        int own, layer;
        bool exporting;
        uint32_t pixel; // black over white
    } cases[] = {
        {"opaque", 0, 0, false, 0x000000},
        {"half", 50, 0, false, 0x808080},
        {"half layer", 0, 50, false, 0x808080},
        {"half on a half layer is three quarters", 50, 50, false, 0xC0C0C0},
        {"fully transparent", 100, 0, false, 0xFFFFFF},
        {"out of range is fully transparent", 250, 0, false, 0xFFFFFF},
        {"negative counts as opaque", -20, 0, false, 0x000000},
        {"an export paints opaque", 50, 0, true, 0x000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetDocWidth(4000);
        panel.SetDocHeight(4000);
        // NewFill takes pixel positions: this box covers pixels (1, 1) to (2, 2), which the first
        // two checks read, while (0, 0) and (3, 3) stay page.
        TFillBox* box =
            NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 1, 1, 2, 2, clBlack);
        box->SetTransparency(c.own);
        panel.ActiveLayer()->SetTransparency(c.layer);
        TBitmap surface = Surface(4, 4);
        panel.PaintTo(surface.Canvas(), TRect(0, 0, 4, 4), {.ForExport = c.exporting}, 100, {0, 0});
        EXPECT_EQ(Rgb(surface, 1, 1), c.pixel);
        EXPECT_EQ(Rgb(surface, 2, 2), c.pixel);
        EXPECT_EQ(Rgb(surface, 0, 0), 0xFFFFFFu); // the page around it
        EXPECT_EQ(Rgb(surface, 3, 3), 0xFFFFFFu);
        // The surface keeps alpha 0xFF after the blend, so transparency never leaks into the
        // target's alpha channel.
        EXPECT_EQ(surface.ScanLine(1)[1] >> 24, 0xFFu); // still an opaque surface
        // A finished paint must leave the panel's alpha buffer idle, or the next transparent
        // control could not begin one.
        EXPECT_FALSE(panel.AlphaBuffer().IsPainting());
    }
}

// A throw from inside a nested transparency buffer must still unwind both buffers and the panel's
// painting state, so the next paint works and blends correctly.
TEST(PanelPaint, APaintThatRaisesEndsWithItsBuffersReleasedAndTheNextOneWorks) {
    TVektPanel panel;
    panel.SetDocWidth(4000);
    panel.SetDocHeight(4000);
    NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 0, 0, 4, 4, clRed);
    TVektGroup* group =
        TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    // The inner box is a child of the group. With both at 50 % transparency, its buffer nests
    // inside the group's buffer.
    TFillBox* inner = NewFill(panel, group, panel.ActiveLayer(), 1, 1, 2, 2, clBlack);
    group->Refit();
    group->SetTransparency(50);
    inner->SetTransparency(50); // a buffer nested in the group's
    // Makes the inner box's paint raise EInvalidOperation, as the EXPECT_THROW below requires,
    // while both buffers are open.
    inner->Fails = true;
    TBitmap surface = Surface(4, 4);
    EXPECT_THROW(panel.PaintTo(surface.Canvas(), TRect(0, 0, 4, 4), {}, 100, {0, 0}),
                 EInvalidOperation);
    // After the throw, neither the panel nor its alpha buffer may still report painting.
    EXPECT_FALSE(panel.IsPainting());
    EXPECT_FALSE(panel.AlphaBuffer().IsPainting());

    inner->Fails = false;
    // A fresh white surface, so the second paint is judged without leftovers from the failed one.
    surface = Surface(4, 4);
    panel.PaintTo(surface.Canvas(), TRect(0, 0, 4, 4), {}, 100, {0, 0});
    EXPECT_EQ(Rgb(surface, 0, 0), 0xFF0000u);
    // Black at 50 % inside a group at 50 % over red: three quarters red.
    EXPECT_EQ(Rgb(surface, 1, 1), 0xC00000u);
    // The red at (0, 0) shows the underlying fill painted normally; the inner box covers pixels
    // (1, 1) to (2, 2).
    EXPECT_EQ(Rgb(surface, 2, 2), 0xC00000u);
}

TEST(PanelPaint, ABufferNestedInAnotherBlendsIntoIt) {
    // A group at 50 % holds an opaque box and a box at 50 %: the first ends at half, the second
    // at a quarter of its colour, where the two overlap the second covers the first in the
    // group's buffer before the group is blended.
    TVektPanel panel;
    panel.SetDocWidth(6000);
    panel.SetDocHeight(1000);
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), scheme);
    NewFill(panel, group, panel.ActiveLayer(), 0, 0, 3, 1, clBlack);
    TFillBox* inner = NewFill(panel, group, panel.ActiveLayer(), 2, 0, 3, 1, clBlack);
    inner->SetTransparency(50);
    group->SetTransparency(50);
    TBitmap surface = Surface(6, 1);
    panel.PaintTo(surface.Canvas(), TRect(0, 0, 6, 1), {}, 100, {0, 0});
    // Column 2 has both boxes: in the group's buffer, half black over opaque black stays black, so
    // the group gives 0x80 there as in columns 0 and 1. Columns 3 and 4 hold only the half box, a
    // quarter black, so 0xC0. Column 5 is white page.
    const uint32_t expected[] = {0x808080, 0x808080, 0x808080, 0xC0C0C0, 0xC0C0C0, 0xFFFFFF};
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(Rgb(surface, x, 0), expected[x]) << x;
}

// Both fills are added once, outside the loop, and each case paints a different rectangle. Only
// controls meeting the rectangle may emit fills.
TEST(PanelPaint, ControlsOutsideThePaintRectangleAreSkipped) {
    TVektPanel panel;
    NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 0, 0, 5, 5, clRed);
    NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 50, 50, 5, 5, clBlue);
    struct Case {
        const char* name;
        TRect paintRect;
        // As TColor values formatted with %X, clRed reads FF and clBlue reads FF0000; the page's
        // own fill is a different colour and is left out.
        std::string fills; // colours of the fills of the controls
    } cases[] = {
        {"both", {0, 0, 100, 100}, "FF FF0000 "},
        {"the far one missed", {0, 0, 50, 50}, "FF "},
        {"the near one missed", {5, 5, 100, 100}, "FF0000 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingCanvas canvas(TSize(100, 100));
        // The origin follows the rectangle's corner, so document and canvas coordinates keep the
        // same relation the cull test sees.
        panel.PaintTo(canvas, c.paintRect, {.ForExport = true}, 100, c.paintRect.TopLeft());
        std::string fills;
        TColor brush = clNone;
        for (const TCanvasOp& op : canvas.Ops()) {
            // A fill op is judged by the most recent SetBrush, so the brush is tracked across the
            // op list.
            if (op.Kind == TCanvasOpKind::SetBrush) brush = op.Brush.Color;
            if (op.Kind == TCanvasOpKind::FillRect && (brush == clRed || brush == clBlue))
                fills += Format("%X ", brush);
        }
        EXPECT_EQ(fills, c.fills);
    }
}

// A window painted in four uneven parts, with seams at 17, 23 and 13 that cross the page, must
// give exactly the pixels of one whole paint, frame included.
TEST(PanelPaint, APartOfTheWindowPaintsWhatAWholePaintDoes) {
    // Regression: whether the frame shows was decided by the origin of the part painted, so a
    // part away from the window's corner lost the frame of a centred page.
    TVektPanel panel;
    panel.SetDocWidth(20000);
    panel.SetDocHeight(10000);
    panel.SetClientSize(40, 30);
    panel.SetDocSpaceFill(true);
    panel.CenterDocument();
    // A 20 x 10 pixel page centred in a 40 x 30 client area gives origin (-10, -10). The page then
    // spans (10, 10) to (30, 20), and the frame lies just outside it.
    ASSERT_EQ(panel.Origin(), TPoint(-10, -10));
    TBitmap whole = Surface(40, 30), parts = Surface(40, 30);
    panel.PaintWindow(whole.Canvas(), TRect(0, 0, 40, 30));
    for (const TRect& part :
         {TRect(0, 0, 17, 13), TRect(17, 0, 40, 13), TRect(0, 13, 23, 30), TRect(23, 13, 40, 30)})
        panel.PaintWindow(parts.Canvas(), part);
    EXPECT_EQ(PixelMap(parts), PixelMap(whole));
    // Both frame corners must be black, so a wrong frame cannot pass as long as the parts agree
    // with the whole.
    EXPECT_EQ(Rgb(whole, 9, 9), 0u);   // the frame's corner
    EXPECT_EQ(Rgb(whole, 30, 20), 0u); // and the opposite one
}

// The page is 6 x 4 pixels in a 10 x 8 client area, centred at (2, 2). The red fill at document
// pixel (1, 1) lands at (3, 3). The yellow panel colour is not painted, and the 12 x 9 surface
// keeps its blue outside the page.
TEST(PanelPaint, PrintingTheWindowPaintsTheDocumentAloneInTheClientArea) {
    // The window's view of the document (its Origin, a centred page) without the view's own
    // decoration, cut to the client area however large the surface.
    TVektPanel panel;
    panel.SetDocWidth(6000);
    panel.SetDocHeight(4000);
    panel.SetClientSize(10, 8);
    panel.SetColor(clYellow);
    panel.CenterDocument();
    NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 1, 1, 2, 2, clRed);
    TBitmap print = Surface(12, 9, 0xFF000000u | ColorToPixel(clBlue));
    panel.PrintWindow(print.Canvas());
    EXPECT_EQ(PixelMap(print), "bbbbbbbbbbbb\n"
                               "bbbbbbbbbbbb\n"
                               "bb......bbbb\n"
                               "bb.rr...bbbb\n"
                               "bb.rr...bbbb\n"
                               "bb......bbbb\n"
                               "bbbbbbbbbbbb\n"
                               "bbbbbbbbbbbb\n"
                               "bbbbbbbbbbbb\n");
}

// In these cases the top byte acts as transparency: 0x00 opaque, 0xFF untouched, 0x40 a quarter
// transparent. The destination's top byte marks it untouched when 0xFF. The transparency argument
// adds on top, so a source at 0xFE made half as opaque again becomes untouched.
TEST(AlphaBuffer, BlendsPixelsInFixedPoint) {
    struct Case {
        const char* name;
        uint32_t s, d;
        int32_t transparency;
        uint32_t result;
    } cases[] = {
        {"untouched source leaves the destination", 0xFF000000, 0x00123456, 0, 0x00123456},
        {"opaque over opaque", 0x00000000, 0x00FFFFFF, 0, 0x00000000},
        {"half over opaque white", 0x00000000, 0x00FFFFFF, 50, 0x00808080},
        {"opaque over untouched takes the source", 0x00102030, 0xFF000000, 0, 0x00102030},
        {"half over untouched keeps the colour, half transparent", 0x00102030, 0xFF000000, 50,
         0x80102030},
        {"a faint pixel made invisible leaves an untouched destination", 0xFE000000, 0xFF000000, 50,
         0xFF000000},
        {"a quarter transparent source over white", 0x40000000, 0x00FFFFFF, 0, 0x00404040},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BlendAlphaPixel(c.s, c.d, c.transparency), c.result) << c.name;
}

// BeginPaint refuses a canvas with no pixels, an empty rectangle (left equals right) and a second
// begin while painting. Drawing is cut to the rectangle given. EndPaint ends the paint even when
// it returns false, and buffer capacity never shrinks.
TEST(AlphaBuffer, PaintsOnlyWhereItCanAndEndsIdle) {
    TBitmap target = Surface(8, 8);
    TAlphaBuffer buffer;
    TRecordingCanvas recording(TSize(8, 8));
    EXPECT_FALSE(buffer.BeginPaint(recording, TRect(0, 0, 8, 8))); // no pixels to blend into
    EXPECT_FALSE(buffer.BeginPaint(target.Canvas(), TRect(4, 4, 4, 8)));
    ASSERT_TRUE(buffer.BeginPaint(target.Canvas(), TRect(2, 2, 6, 6)));
    EXPECT_FALSE(buffer.BeginPaint(target.Canvas(), TRect(0, 0, 8, 8))); // already painting
    buffer.Canvas().SetBrush(TBrush{clBlack, bsSolid, nullptr});
    // The fill covers the whole 8 x 8 area, but only pixels (2, 2) to (5, 5) may turn black, as
    // the four checks below show.
    buffer.Canvas().FillRect(TRect(0, 0, 8, 8)); // cut to the target rectangle
    EXPECT_TRUE(buffer.EndPaint(0));
    EXPECT_FALSE(buffer.IsPainting());
    EXPECT_EQ(Rgb(target, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(Rgb(target, 2, 2), 0u);
    EXPECT_EQ(Rgb(target, 5, 5), 0u);
    EXPECT_EQ(Rgb(target, 6, 6), 0xFFFFFFu);
    ASSERT_TRUE(buffer.BeginPaint(target.Canvas(), TRect(0, 0, 2, 2)));
    // A negative transparency makes EndPaint return false, yet the buffer is idle afterwards.
    EXPECT_FALSE(buffer.EndPaint(-1));
    EXPECT_FALSE(buffer.IsPainting());
    // The 6-pixel width from the 2..6 paint remains after a 2 x 2 paint, so capacity only grows.
    EXPECT_EQ(buffer.CapacityWidth(), 6); // kept, never shrunk
}

// The spacing of grid lines in pixels is doubled until it reaches four. Scale 20 turns 10000 units
// into 2 pixels, doubled to 4; scale 10 gives 1, then 2, then 4. At 125 %, 12.5-pixel steps round
// per line to 13 and 25 rather than accumulating.
TEST(PanelPaint, GridStepsDoubleUntilFourPixels) {
    struct Case {
        const char* name;
        int32_t scale;
        TGridStyle style;
        bool pixGrid;
        int32_t gridSize;
        const char* columns; // grid columns of row 1 (lines) or row 0 (dots), page from 0
    } cases[] = {
        {"ten pixels at 100 %", 100, gsLines, false, 10000, "0 10 20 "},
        {"two pixels doubled to four", 20, gsLines, false, 10000, "0 4 8 12 16 20 24 "},
        {"one pixel doubled twice", 10, gsLines, false, 10000, "0 4 8 12 16 20 24 "},
        {"fractional steps stay on the document", 125, gsLines, false, 10000, "0 13 25 "},
        {"dots at the crossings", 100, gsDots, false, 10000, "0 10 20 "},
        {"no grid below two units", 100, gsLines, false, 1, ""},
        {"no pixel grid at 399 %", 399, gsLines, true, 1, ""},
        {"pixel grid every four pixels at 400 %", 400, gsLines, true, 1, "0 4 8 12 16 20 24 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        // The page is 28 x 12 pixels at every scale. For example, scale 20 gives 140000 units,
        // times 20, over 100000, which is 28.
        panel.SetDocWidth(28 * 100000 / c.scale);
        panel.SetDocHeight(12 * 100000 / c.scale);
        panel.SetShowGrid(true);
        panel.SetShowDocFrame(false);
        TVektGrid& grid = *panel.Grid();
        grid.SetGridStyle(c.style);
        grid.SetGridColor(clBlack);
        grid.SetGridPixColor(clRed);
        grid.SetShowPixGrid(c.pixGrid);
        grid.SetGridHorizSize(c.gridSize);
        grid.SetGridVertSize(c.gridSize);
        TBitmap surface = Surface(30, 12);
        panel.PaintTo(surface.Canvas(), TRect(0, 0, 30, 12), {}, c.scale, {0, 0});
        // With lines, row 0 lies on a horizontal line that marks every column, so columns are read
        // on row 1. Dots lie only at crossings, so they are read on row 0.
        int row = c.style == gsDots ? 0 : 1;
        std::string columns;
        for (int x = 0; x < 30; ++x)
            if (Rgb(surface, x, row) != 0xFFFFFF) columns += std::to_string(x) + " ";
        EXPECT_EQ(columns, c.columns);
    }
}

// One box in a later layer, one in the first layer, and a group of two in the first layer. The
// options choose between the whole scheme, its children, the selection, and a group with or
// without ChildrenOnly.
TEST(PanelPaint, PaintControlsChoosesWhatToPaint) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektLayer* upper = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    TFillBox* red = NewFill(panel, scheme, upper, 0, 0, 5, 5, clRed);
    TFillBox* blue = NewFill(panel, scheme, panel.ActiveLayer(), 10, 0, 5, 5, clBlue);
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), scheme);
    NewFill(panel, group, panel.ActiveLayer(), 20, 0, 5, 5, clLime);
    NewFill(panel, group, panel.ActiveLayer(), 30, 0, 5, 5, clYellow);
    // Red is selected, so SelectedOnly must paint red alone.
    panel.Select(red);
    (void)blue;
    struct Case {
        const char* name;
        TVektPanel::TPaintOptions options;
        std::string fills; // W the scheme's background, then the boxes' colours
    } cases[] = {
        {"the active scheme", {}, "W B L Y R "},
        {"its children in layer order", {.ChildrenOnly = true, .TopControl = scheme}, "B L Y R "},
        {"the selection", {.SelectedOnly = true}, "R "},
        {"a group's children in list order", {.ChildrenOnly = true, .TopControl = group}, "L Y "},
        {"a group", {.TopControl = group}, "L Y "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingCanvas canvas(TSize(100, 100));
        TVektPanel::TPaintOptions options = c.options;
        // Forced on every case so no frame, shadow or space fills join the recorded ops.
        options.ForExport = true;
        panel.PaintTo(canvas, TRect(0, 0, 100, 100), options, 100, {0, 0});
        std::string fills;
        TColor brush = clNone;
        for (const TCanvasOp& op : canvas.Ops()) {
            if (op.Kind == TCanvasOpKind::SetBrush) brush = op.Brush.Color;
            // Both FillRect and Rectangle count as fills. Any other colour adds "? ", so a stray
            // fill shows up in the string.
            bool fill = op.Kind == TCanvasOpKind::FillRect || op.Kind == TCanvasOpKind::Rectangle;
            if (!fill) continue;
            fills += brush == clWhite    ? "W "
                     : brush == clRed    ? "R "
                     : brush == clBlue   ? "B "
                     : brush == clLime   ? "L "
                     : brush == clYellow ? "Y "
                                         : "? ";
        }
        EXPECT_EQ(fills, c.fills);
    }
}

namespace {

// A control that draws its picture over its rectangle.
class TPictureBox : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TPictureBox";
    const char* ClassName() const override { return StaticClassName; }
    // Calls the base first, then registers the Picture property, which is null until this runs.
    void CreateProperties() override {
        TVektControl::CreateProperties();
        Picture = Props().Make<TPictureProp>("Picture");
    }
    // Made visible on creation so the box takes part in paints.
    void ControlCreate() override {
        TVektControl::ControlCreate();
        SetVisible(true);
    }
    void Paint(TCanvas& canvas, const TRect& paintRect) override {
        Picture->Draw(canvas, paintRect, false);
    }
    TPictureProp* Picture = nullptr;
};

// A 4 x 4 pixel box (4000 units at scale 100) at its scheme's left edge, showing an opaque bitmap
// of the given colour.
TPictureBox* NewPictureBox(TVektPanel& panel, TVektCustomScheme* scheme, TColor colour) {
    auto* box = TVektControl::New<TPictureBox>(&panel, panel.ActiveLayer(), scheme);
    box->SetDocRect(TRect(0, 0, 4000, 4000).Offsetted(scheme->DocRect().Left, 0));
    TBitmap bitmap(4, 4);
    bitmap.Fill(0xFF000000u | ColorToPixel(colour));
    box->Picture->SetGraphic(&bitmap);
    return box;
}

} // namespace

// Leaving a scheme encodes the pictures of the scheme left; BufferPictures(nullptr) encodes every
// scheme's but the active one. With PicturesAutoBuffering off, nothing is encoded. In every case
// PictureSize still reports 4 x 4.
TEST(PanelPaint, PicturesOfSchemesLeftKeepOnlyTheirEncodedBytes) {
    struct Case {
        const char* name;
        bool autoBuffering;
        bool allButActive;   // BufferPictures(none) instead of switching schemes
        std::string encoded; // which of the first, second and third scheme's pictures
    } cases[] = {
        {"the scheme left", true, false, "100"},
        {"every scheme but the active one", true, true, "011"},
        {"buffering off", false, false, "000"},
        {"buffering off, all schemes asked", false, true, "000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektCustomScheme* first = panel.ActiveScheme();
        // The first scheme stays active. Only SetActiveScheme or BufferPictures changes which
        // pictures are encoded.
        auto* second = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
        auto* third = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
        TPictureBox* boxes[] = {NewPictureBox(panel, first, clRed),
                                NewPictureBox(panel, second, clBlue),
                                NewPictureBox(panel, third, clYellow)};
        panel.PicturesAutoBuffering = c.autoBuffering;
        if (c.allButActive)
            panel.BufferPictures(nullptr);
        else
            panel.SetActiveScheme(second);
        std::string encoded;
        for (TPictureBox* box : boxes)
            encoded += box->Picture->IsEncodedOnly() ? '1' : '0';
        EXPECT_EQ(encoded, c.encoded);
        for (TPictureBox* box : boxes)
            EXPECT_EQ(box->Picture->PictureSize(), TSize(4, 4));
    }
}

// A picture encoded on leaving its scheme must decode when painted after the scheme becomes active
// again, and must stay decoded afterwards.
TEST(PanelPaint, ABufferedPictureDrawsAgainWhenItsSchemeIsShown) {
    TVektPanel panel;
    panel.SetDocWidth(8000);
    panel.SetDocHeight(8000);
    TVektCustomScheme* first = panel.ActiveScheme();
    auto* second = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    TPictureBox* red = NewPictureBox(panel, first, clRed);
    panel.PicturesAutoBuffering = true;
    panel.SetActiveScheme(second);
    // Guards the premise: without the encoding, the checks below would prove nothing about
    // decoding.
    ASSERT_TRUE(red->Picture->IsEncodedOnly());
    panel.SetActiveScheme(first);
    TBitmap out = Surface(8, 8);
    panel.PaintTo(out.Canvas(), TRect(0, 0, 8, 8), {.ForExport = true}, 100, {0, 0});
    EXPECT_EQ(PixelMap(out), "rrrr....\n"
                             "rrrr....\n"
                             "rrrr....\n"
                             "rrrr....\n"
                             "........\n"
                             "........\n"
                             "........\n"
                             "........\n");
    // Decoded once on being needed, not at every repaint.
    EXPECT_FALSE(red->Picture->IsEncodedOnly());
    EXPECT_NE(red->Picture->Graphic(), nullptr);
}

// Each case freezes a different extent; all must give the same panned window.
TEST(PanelPaint, PanningShowsTheFrozenPictureMovedWithTheOrigin) {
    // A 10 x 6 page with a red box in its corner, frozen, then the box turns blue and the view
    // pans 3 right and 2 down: the picture moves, the document is not painted, and what the
    // picture leaves uncovered is the window's colour.
    struct Case {
        const char* name;
        bool fullDoc;
        int extra; // extra space on each side, pixels
    } cases[] = {
        {"the client area frozen", false, 0},
        {"the whole page frozen", true, 0},
        {"the whole page with its extra space frozen", true, 2},
    };
    // After panning by (-3, -2), the 10 x 6 page sits at (3, 2). The box shows red from the frozen
    // picture although it is now blue, and yellow fills what the picture does not cover.
    const std::string panned = "yyyyyyyyyyyyyyyy\n"
                               "yyyyyyyyyyyyyyyy\n"
                               "yyyrrrr......yyy\n"
                               "yyyrrrr......yyy\n"
                               "yyy..........yyy\n"
                               "yyy..........yyy\n"
                               "yyy..........yyy\n"
                               "yyy..........yyy\n"
                               "yyyyyyyyyyyyyyyy\n"
                               "yyyyyyyyyyyyyyyy\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetDocWidth(10000);
        panel.SetDocHeight(6000);
        panel.SetClientSize(16, 10);
        panel.SetColor(clYellow);
        panel.SetShowDocFrame(false);
        panel.SetHorzExtraSpace(c.extra);
        panel.SetVertExtraSpace(c.extra);
        panel.SetOrigin({0, 0});
        TFillBox* box =
            NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 0, 0, 4, 2, clRed);
        panel.FrostPan = true;
        panel.FrostPanFullDoc = c.fullDoc;
        // Captures the current view while the box is still red; the colour change and the pan come
        // after.
        panel.FreezePan();
        ASSERT_NE(panel.FrozenPan(), nullptr);
        box->Colour = clBlue;
        panel.SetOrigin({-3, -2});
        TBitmap window = Surface(16, 10);
        panel.PaintWindow(window.Canvas(), TRect(0, 0, 16, 10));
        EXPECT_EQ(PixelMap(window), panned);

        // An export paints the document, not the picture.
        TBitmap exported = Surface(10, 6);
        panel.PaintTo(exported.Canvas(), TRect(0, 0, 10, 6), {.ForExport = true}, 100, {0, 0});
        // An export paints live controls, so the box shows its current blue.
        EXPECT_EQ(Rgb(exported, 0, 0), 0x0000FFu);

        panel.ClearFrozenPan();
        // UpdateAll returns true once the frozen picture is cleared, and the next window paint
        // shows the live blue box at its panned place.
        EXPECT_TRUE(panel.UpdateAll());
        panel.PaintWindow(window.Canvas(), TRect(0, 0, 16, 10));
        EXPECT_EQ(Rgb(window, 3, 2), 0x0000FFu);
    }
}

// FreezePan makes nothing unless FrostPan is on, or when the whole page at the current scale is
// too large. At scale 100 the picture is the 320 x 240 pixel page.
TEST(PanelPaint, NoFrozenPictureWithoutFrostPanOrBeyondItsSize) {
    TVektPanel panel;
    panel.SetClientSize(100, 100);
    panel.FreezePan();
    EXPECT_EQ(panel.FrozenPan(), nullptr);
    panel.FrostPan = true;
    panel.FrostPanFullDoc = true;
    panel.SetScale(50000); // the whole page would be 160000 x 120000 pixels
    panel.FreezePan();
    EXPECT_EQ(panel.FrozenPan(), nullptr);
    panel.SetScale(100);
    panel.FreezePan();
    ASSERT_NE(panel.FrozenPan(), nullptr);
    EXPECT_EQ(panel.FrozenPan()->Width(), 320);
    EXPECT_EQ(panel.FrozenPan()->Height(), 240);
}

// A half-transparent 20 x 20 box at (10, 10) blends only over its own pixels: (29, 29) is grey and
// (30, 30) white. The buffer never needs to grow past the box, however large the window.
TEST(PanelPaint, ATransparencyBufferCoversOnlyItsControl) {
    // Regression: every transparent control was buffered over the whole paint rectangle, which
    // made a window full of them take seconds to paint.
    TVektPanel panel;
    panel.SetDocWidth(100000);
    panel.SetDocHeight(60000);
    panel.SetClientSize(100, 60);
    TFillBox* box =
        NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 10, 10, 20, 20, clBlack);
    box->SetTransparency(50);
    TBitmap window = Surface(100, 60);
    panel.PaintWindow(window.Canvas(), TRect(0, 0, 100, 60));
    EXPECT_EQ(Rgb(window, 10, 10), 0x808080u);
    EXPECT_EQ(Rgb(window, 29, 29), 0x808080u);
    EXPECT_EQ(Rgb(window, 30, 30), 0xFFFFFFu);
    EXPECT_LE(panel.AlphaBuffer().CapacityWidth(), 31);
    EXPECT_LE(panel.AlphaBuffer().CapacityHeight(), 31);
}

// Marks and handles show only in edit mode without HideSelection. A drag started on empty space
// shows the rubber band instead and drops the selection.
TEST(PanelPaint, EditModeDecoratesTheSelectionAndTheBands) {
    struct Case {
        const char* name;
        bool editMode, hideSelection, rubberBand;
        bool handles, marks, band;
    } cases[] = {
        {"edit mode shows marks and handles", true, false, false, true, true, false},
        {"view mode shows none", false, false, false, false, false, false},
        {"HideSelection hides them", true, true, false, false, false, false},
        // A press on empty space drops the selection first.
        {"the rubber band while it is dragged", true, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetClientSize(100, 60);
        TFillBox* box =
            NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 30, 20, 20, 10, clYellow);
        panel.SetEditMode(c.editMode);
        panel.HideSelection = c.hideSelection;
        panel.Select(box);
        if (c.rubberBand) {
            // The press at (70, 45) is outside the box at (30, 20) to (50, 30), so dragging to
            // (90, 55) draws the band with a corner at the press point.
            panel.MouseMove(0, 70, 45);
            panel.MouseDown(mbLeft, 0, 70, 45);
            panel.MouseMove(ssLeft, 90, 55);
        }
        TBitmap window = Surface(100, 60);
        panel.PaintWindow(window.Canvas(), TRect(0, 0, 100, 60));
        // The top-left handle (its frame from (19, 9)) is centred 8 pixels out from the
        // selection's corner (30, 20); the mark sits on the corner itself.
        EXPECT_EQ(Rgb(window, 19, 9), c.handles ? 0x000000u : 0xFFFFFFu);
        // 0x000080 is the mark's colour; without a mark the pixel is the yellow box.
        EXPECT_EQ(Rgb(window, 30, 20), c.marks ? 0x000080u : 0xFFFF00u);
        EXPECT_EQ(Rgb(window, 70, 45), c.band ? 0x000000u : 0xFFFFFFu);
        // Releases the button so the drag ends before the panel is destroyed.
        if (c.rubberBand) panel.MouseUp(mbLeft, 0, 90, 55);
    }
}

// In point editing, each node of the selected curve gets a square centred on it: hollow when
// unselected, filled when selected.
TEST(PanelPaint, PointEditingMarksEachNodeAndFillsTheSelectedOnes) {
    TVektPanel panel;
    panel.SetClientSize(40, 30);
    panel.SetShowDocFrame(false);
    auto* curve = TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    // Point types mark the last point as the curve's end node; the test stops if the points are
    // refused.
    ASSERT_TRUE(
        curve->SetPointsEx({{0, 10000}, {10000, 0}, {20000, 10000}}, {ptNode, ptNode, ptEndNode}));
    curve->SetDocRect(TRect(10000, 10000, 30000, 20000)); // node 1 at (20, 10) pixels
    panel.SetEditMode(true);
    panel.Select(curve);
    // Each call paints into a fresh white surface, so one paint's result cannot leak into the
    // next.
    auto paint = [&] {
        TBitmap window = Surface(40, 30);
        panel.PaintWindow(window.Canvas(), TRect(0, 0, 40, 30));
        return window;
    };
    TBitmap plain = paint();
    // Without point editing, the pixel at node 1 belongs to the curve's black line.
    EXPECT_EQ(Rgb(plain, 20, 10), 0u) << "the curve's own line";
    panel.SetToolMode(tlPointEdit);
    TBitmap marked = paint();
    EXPECT_EQ(Rgb(marked, 20, 10), 0xFFFFFFu) << "an unselected node: a hollow square";
    // Outline at two pixels up and left of the node, showing the square's extent around the hollow
    // centre.
    EXPECT_EQ(Rgb(marked, 18, 8), 0u) << "its outline";
    // One flag per point: only node 1, the one at (20, 10), becomes selected.
    panel.SetSelectedPoints({0, 1, 0});
    EXPECT_EQ(Rgb(paint(), 20, 10), 0u) << "a selected node: a filled square";
}
