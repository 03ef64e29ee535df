/*
 * Builds small drawings on a TVektPanel, paints them into a white TBitmap through PaintTo, and
 * reads the result back as a PixelMap text grid. The tests read '#' as black pen, 'r' as red fill
 * and '.' as untouched page. They then compare either a whole expected grid or chosen pixels and
 * bounds. Expected pixels come from document coordinates through Px, so most tests repeat at 50,
 * 100 and 200 %.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "ControlTestUtil.h"
#include "PaintTestUtil.h"
#include "PathText.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektConnector.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"

// Curves, ellipses, arcs and connectors painted through the real raster back end: black pens
// over red brushes on a white page.

namespace {

// Row-major grid as PixelMap returns it. Each row has one extra character after its Width pixels,
// a newline as the first test's expected string shows, hence the stride of Width + 1.
struct TPage {
    int Width = 0, Height = 0;
    std::string Map; // PixelMap's letters

    char At(int x, int y) const {
        // Off-page probes answer ' ', which no test expects, so a stray probe fails rather than
        // reading the next row. Example: on a 60-wide page, (2, 1) reads index 1 * 61 + 2 = 63.
        if (x < 0 || y < 0 || x >= Width || y >= Height) return ' ';
        return Map[size_t(y) * size_t(Width + 1) + size_t(x)];
    }
    int Count(char c) const { return int(std::count(Map.begin(), Map.end(), c)); }
};

// The surface is filled with opaque white first, so every pixel the export paint leaves alone
// reads as '.'; the page origin sits at pixel (0, 0).
TPage Paint(TVektPanel& panel, int scale, int width, int height) {
    TBitmap surface(width, height);
    surface.Fill(0xFFFFFFFF);
    panel.PaintTo(surface.Canvas(), TRect(0, 0, width, height),
                  TVektPanel::TPaintOptions{.ForExport = true}, scale, TPoint(0, 0));
    TPage page{width, height, PixelMap(surface)};
    return page;
}

// Scales document units by a percentage: units * scale / 100000. So 1000 units make one pixel at
// 100 %, and 60000 units give 30, 60 or 120 pixels at the three scales.
int Px(int32_t units, int scale) {
    return MulDiv(units, scale, 100000);
}

const int kScales[] = {50, 100, 200};

} // namespace

TEST(CurvesPaint, WallsWithSquareCapsAndMiterJoinsAreTheirRectangles) {
    // An L of two strokes, 4 pixels wide at 100 %: square ends and a mitred right angle cover
    // exactly the two bars, each grown by half the width on every side.
    for (int scale : kScales) {
        SCOPED_TRACE(testing::Message() << scale << " %");
        TVektPanel panel;
        panel.SetDocWidth(60000);
        panel.SetDocHeight(60000);
        auto* wall =
            TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        TPath p = Parse("N10000,10000 N50000,10000 E50000,40000");
        ASSERT_TRUE(wall->SetPointsEx(p.Points, p.Types));
        wall->Pen()->SetWidth(4000);
        wall->Pen()->SetEndCap(pecSquare);
        wall->Pen()->SetJoin(pjMiter);
        const int size = Px(60000, scale);
        TPage page = Paint(panel, scale, size, size);
        // h is half the 4000-unit pen. At 100 %, h = 2, a = 10, b = 50 and c = 40, so the top bar
        // covers x 8..51 and y 8..11, and the right bar covers x 48..51 and y 8..41.
        const int h = Px(2000, scale), a = Px(10000, scale), b = Px(50000, scale),
                  c = Px(40000, scale);
        std::string expected;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const bool top = x >= a - h && x < b + h && y >= a - h && y < a + h;
                const bool side = x >= b - h && x < b + h && y >= a - h && y < c + h;
                expected += top || side ? '#' : '.';
            }
            expected += '\n';
        }
        EXPECT_EQ(page.Map, expected);
        // And what is painted lies inside what the control asks to have repainted.
        const TRect doc = wall->GetRefreshRect(wall->DocRect().Left, wall->DocRect().Top);
        const TRect refresh(Px(doc.Left, scale), Px(doc.Top, scale), Px(doc.Right, scale),
                            Px(doc.Bottom, scale));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (page.At(x, y) != '.') {
                    ASSERT_TRUE(refresh.Contains(x, y)) << x << "," << y;
                }
    }
}

TEST(CurvesPaint, ClosedCurvesFillAndOpenOnesDoNot) {
    struct Case {
        const char* name;
        const char* path;
        char inside;   // at (30, 30) pixels
        TPoint stroke; // a pixel of the outline
    } cases[] = {
        {"closed polygon", "N10000,10000 N50000,10000 N50000,50000 Z10000,50000", 'r', {30, 10}},
        {"open polyline", "N10000,10000 N50000,10000 N50000,50000 E10000,50000", '.', {30, 10}},
        {"closed curve",
         "N10000,30000 C10000,0 C50000,0 N50000,30000 C50000,60000 C10000,60000 "
         "Z10000,30000",
         'r',
         {10, 30}},
        {"two figures, one closed",
         "N10000,10000 N50000,10000 N50000,50000 Z10000,50000 N0,0 E5000,5000",
         'r',
         {30, 10}},
    };
    // At 100 % on a 60 x 60 page, pixel 30 is document unit 30000. Only a closed figure may turn
    // the middle red, yet every case must stroke its outline.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        panel.SetDocWidth(60000);
        panel.SetDocHeight(60000);
        auto* curve =
            TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        TPath p = Parse(c.path);
        ASSERT_TRUE(curve->SetPointsEx(p.Points, p.Types));
        curve->Brush()->SetColor(clRed);
        TPage page = Paint(panel, 100, 60, 60);
        EXPECT_EQ(page.At(30, 30), c.inside) << page.Map;
        EXPECT_EQ(page.At(c.stroke.X, c.stroke.Y), '#') << page.Map;
    }
}

TEST(CurvesPaint, FullEllipsesFillTheirRectangleAtEveryScale) {
    for (int scale : kScales) {
        SCOPED_TRACE(testing::Message() << scale << " %");
        TVektPanel panel;
        panel.SetDocWidth(60000);
        panel.SetDocHeight(40000);
        auto* e =
            TVektControl::New<TVektEllipse>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        e->SetDocRect(TRect(10000, 10000, 50000, 30000));
        e->Brush()->SetColor(clRed);
        TPage page = Paint(panel, scale, Px(60000, scale), Px(40000, scale));
        const int l = Px(10000, scale), t = Px(10000, scale), r = Px(50000, scale),
                  b = Px(30000, scale), cx = (l + r) / 2, cy = (t + b) / 2;
        EXPECT_EQ(page.At(cx, cy), 'r') << page.Map;
        EXPECT_EQ(page.At(cx, t), '#') << page.Map;        // top of the outline
        EXPECT_EQ(page.At(l, cy), '#') << page.Map;        // leftmost point
        EXPECT_EQ(page.At(l + 1, t + 1), '.') << page.Map; // the rectangle's corner stays empty
        EXPECT_EQ(page.At(r + 1, cy), '.') << page.Map;
        // Every painted pixel lies on or inside the ellipse.
        const double rx = (r - l) / 2.0, ry = (b - t) / 2.0;
        for (int y = 0; y < page.Height; ++y)
            for (int x = 0; x < page.Width; ++x)
                if (page.At(x, y) != '.') {
                    // Pixel centres are measured against the ellipse grown by 1.5 pixels on each
                    // radius, room for the pen. At 100 %, rx = 20 and ry = 10, so pixels may reach
                    // 21.5 and 11.5 from the centre.
                    const double dx = (x + 0.5 - (l + rx)) / (rx + 1.5),
                                 dy = (y + 0.5 - (t + ry)) / (ry + 1.5);
                    ASSERT_LE(dx * dx + dy * dy, 1.0) << x << "," << y << "\n" << page.Map;
                }
    }
}

TEST(CurvesPaint, QuarterArcsAndPiesStayInTheirQuarter) {
    struct Case {
        const char* name;
        int32_t begin, end;
        bool pie;
        int qx, qy; // the quarter's direction from the centre
    } cases[] = {
        {"arc, top right", 0, 90000, false, 1, -1},
        {"arc, top left", 90000, 180000, false, -1, -1},
        {"arc, bottom left", 180000, 270000, false, -1, 1},
        {"arc, bottom right", 270000, 0, false, 1, 1},
        {"pie, top right", 0, 90000, true, 1, -1},
        {"pie, bottom left", 180000, 270000, true, -1, 1},
    };
    // Angles are thousandths of a degree, running counter-clockwise from the right on a page whose
    // y grows downward. So 0 to 90000 is the top-right quarter, with qx = 1 and qy = -1.
    for (int scale : kScales)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale << " %");
            TVektPanel panel;
            panel.SetDocWidth(60000);
            panel.SetDocHeight(60000);
            auto* e =
                TVektControl::New<TVektEllipse>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
            e->SetDocRect(TRect(10000, 10000, 50000, 50000));
            e->Brush()->SetColor(c.pie ? clRed : clNone);
            e->SetBeginAngle(c.begin);
            e->SetEndAngle(c.end);
            TPage page = Paint(panel, scale, Px(60000, scale), Px(60000, scale));
            const double cx = Px(30000, scale), cy = Px(30000, scale), r = Px(20000, scale);
            int onCircle = 0;
            for (int y = 0; y < page.Height; ++y)
                for (int x = 0; x < page.Width; ++x) {
                    if (page.At(x, y) == '.') continue;
                    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    // Nothing outside the quarter (a pixel of slack along the axes).
                    ASSERT_GE(dx * c.qx, -1.5) << x << "," << y << "\n" << page.Map;
                    ASSERT_GE(dy * c.qy, -1.5) << x << "," << y << "\n" << page.Map;
                    const double d = std::hypot(dx, dy);
                    ASSERT_LE(d, r + 1.5) << x << "," << y << "\n" << page.Map;
                    if (std::abs(d - r) <= 1.5) ++onCircle;
                }
            // The whole quarter is drawn: a line of single pixels along a quarter of the circle
            // has at least r of them.
            EXPECT_GE(onCircle, int(r)) << page.Map;
            // The probe lies 0.35 of the radius out along the quarter's diagonal. At 100 % (r =
            // 20) the top-right probe is (37, 23): inside the wedge and far from the arc, so red
            // for a pie and white for an arc.
            const int mx = int(cx + c.qx * r * 0.35), my = int(cy + c.qy * r * 0.35);
            EXPECT_EQ(page.At(mx, my), c.pie ? 'r' : '.') << page.Map;
        }
}

TEST(CurvesPaint, ATinyArcIsNoFullEllipse) {
    TVektPanel panel;
    panel.SetDocWidth(60000);
    panel.SetDocHeight(60000);
    auto* e = TVektControl::New<TVektEllipse>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    e->SetDocRect(TRect(10000, 10000, 50000, 50000));
    e->Brush()->SetColor(clNone);
    e->SetBeginAngle(0);
    e->SetEndAngle(200); // 0.2 degrees: both ends on one pixel
    // The ends differ in document units, so the arc is not taken for a whole turn. Painted, it
    // must show at least one and at most six pen pixels, where a full outline would show far more.
    ASSERT_NE(e->GetPoint(0), e->GetPoint(1));
    TPage page = Paint(panel, 100, 60, 60);
    EXPECT_GT(page.Count('#'), 0) << page.Map;
    EXPECT_LE(page.Count('#'), 6) << page.Map;
}

TEST(CurvesPaint, ConnectorsGoAroundTheBoxTheyJoin) {
    // Both ends on one box, left side to right side near the top: the route runs above the box
    // at the gap and never through it.
    for (int32_t gap : {4000, 8000}) {
        SCOPED_TRACE(gap);
        TVektPanel panel;
        panel.SetDocWidth(60000);
        panel.SetDocHeight(60000);
        // At 100 %, g below is this gap in pixels: 4 or 8.
        panel.SetConnectorsMinGap(gap);
        // The box has a red pen as well as a red fill, so any black pixel over it could only come
        // from the connector.
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 15000, 20000, 30000, 20000);
        box->Brush()->SetColor(clRed);
        box->Pen()->SetColor(clRed);
        auto* k =
            TVektControl::New<TVektConnector>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        k->LinkA()->SetPoint(TPoint(15000, 25000));
        k->LinkA()->SetLinkedControl(box);
        k->LinkB()->SetPoint(TPoint(45000, 25000));
        k->LinkB()->SetLinkedControl(box);
        k->DoReroute();
        TPage page = Paint(panel, 100, 60, 60);
        const int g = gap / 1000;
        EXPECT_EQ(page.At(30, 20 - g), '#') << page.Map;     // the run above the box
        EXPECT_EQ(page.At(15 - g, 22), '#') << page.Map;     // down the left side
        EXPECT_EQ(page.At(45 + g, 22), '#') << page.Map;     // down the right side
        EXPECT_EQ(page.At(30, 20 - g - 2), '.') << page.Map; // nothing further out
        // Every pixel inside the box's border must stay red, so the route never crosses it.
        for (int y = 21; y < 39; ++y)
            for (int x = 16; x < 44; ++x)
                ASSERT_EQ(page.At(x, y), 'r') << x << "," << y << "\n" << page.Map;
        // Moving the box brings the route along.
        box->SetTop(box->Top() + 5000);
        // Moving the box 5000 units (five pixels) down reroutes the linked connector with no
        // DoReroute call, lowering its top run to 25 - g.
        page = Paint(panel, 100, 60, 60);
        EXPECT_EQ(page.At(30, 25 - g), '#') << page.Map;
    }
}
