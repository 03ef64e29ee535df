#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ControlTestUtil.h"
#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBox.h"
#include "vekt/VektRegularPolygon.h"

// The basic shapes painted through the real raster back end: black pens over red brushes on a
// white page, at several scales and pen widths.

namespace {

char At(const std::string& map, int width, int x, int y) {
    return map[size_t(y) * size_t(width + 1) + size_t(x)];
}

const int kScales[] = {50, 100, 200};
const int32_t kPens[] = {0, 1, 3000, 20000};

// Pixels of a pen of that many document units at the scale: none for 0, at least one.
int PenPixels(int32_t pen, int scale) {
    return pen == 0 ? 0 : std::max(1, MulDiv(pen, scale, 100000));
}

int Px(int32_t units, int scale) {
    return MulDiv(units, scale, 100000);
}

// A page of the surface's size, painted as an export at the scale.
std::string PaintPage(TVektPanel& panel, int scale, int width, int height) {
    TBitmap surface(width, height);
    surface.Fill(0xFFFFFFFF);
    panel.PaintTo(surface.Canvas(), TRect(0, 0, width, height),
                  TVektPanel::TPaintOptions{.ForExport = true}, scale, TPoint(0, 0));
    return PixelMap(surface);
}

void SetUpPanel(TVektPanel& panel, int32_t size) {
    panel.SetDocWidth(size);
    panel.SetDocHeight(size);
}

} // namespace

TEST(ShapesPaint, SquareBoxesKeepTheirPenInsideTheRectangle) {
    // The box covers document (2000, 2000) .. (12000, 10000); every pen stays inside that
    // rectangle, a wide solid one as a band along its inside, and the brush fills the rest.
    for (int scale : kScales) {
        for (int32_t pen : kPens) {
            SCOPED_TRACE(testing::Message() << pen << " units at " << scale << " %");
            TVektPanel panel;
            SetUpPanel(panel, 14000);
            TVektBox* box = NewBox(panel, panel.ActiveScheme(), 2000, 2000, 10000, 8000);
            box->Pen()->SetWidth(pen);
            box->Brush()->SetColor(clRed);
            const int size = Px(14000, scale);
            std::string painted = PaintPage(panel, scale, size, size);

            const int l = Px(2000, scale), t = Px(2000, scale), r = Px(12000, scale),
                      b = Px(10000, scale), p = PenPixels(pen, scale);
            std::string expected;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    bool inside = x >= l && x < r && y >= t && y < b;
                    int edge = std::min({x - l, r - 1 - x, y - t, b - 1 - y});
                    expected += !inside ? '.' : edge < p ? '#' : 'r';
                }
                expected += '\n';
            }
            EXPECT_EQ(painted, expected);
        }
    }

    // The rule above, drawn out for a pen of 3000 units at 100 %.
    TVektPanel panel;
    SetUpPanel(panel, 14000);
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 2000, 2000, 10000, 8000);
    box->Pen()->SetWidth(3000);
    box->Brush()->SetColor(clRed);
    EXPECT_EQ(PaintPage(panel, 100, 14, 12), "..............\n"
                                             "..............\n"
                                             "..##########..\n"
                                             "..##########..\n"
                                             "..##########..\n"
                                             "..###rrrr###..\n"
                                             "..###rrrr###..\n"
                                             "..##########..\n"
                                             "..##########..\n"
                                             "..##########..\n"
                                             "..............\n"
                                             "..............\n");
}

TEST(ShapesPaint, RoundedBoxesCutTheirCorners) {
    // Document (2000, 2000) .. (22000, 18000) with corners 12000 units across.
    for (int scale : kScales) {
        for (int32_t pen : kPens) {
            SCOPED_TRACE(testing::Message() << pen << " units at " << scale << " %");
            TVektPanel panel;
            SetUpPanel(panel, 24000);
            TVektBox* box = NewBox(panel, panel.ActiveScheme(), 2000, 2000, 20000, 16000);
            box->SetRoundness(12000);
            box->Pen()->SetWidth(pen);
            box->Brush()->SetColor(clRed);
            const int size = Px(24000, scale);
            std::string m = PaintPage(panel, scale, size, size);

            const int l = Px(2000, scale), t = Px(2000, scale), r = Px(22000, scale),
                      b = Px(18000, scale), p = PenPixels(pen, scale);
            const int mx = (l + r) / 2, my = (t + b) / 2;
            const bool covered = p * 2 >= b - t; // the pen band meets in the middle
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    if (!(x >= l && x < r && y >= t && y < b)) {
                        ASSERT_EQ(At(m, size, x, y), '.') << "outside at " << x << "," << y;
                    }
                }
            }
            for (auto [x, y] : {std::pair{l, t}, {r - 1, t}, {l, b - 1}})
                EXPECT_EQ(At(m, size, x, y), '.') << "corner " << x << "," << y;
            // Drawn without an outline the shape reaches a pixel further right and down, and
            // its small corner at 50 % then keeps the last pixel.
            const bool outlined = p > 0 && p <= std::min(r - l, b - t);
            if (outlined || scale > 50) {
                EXPECT_EQ(At(m, size, r - 1, b - 1), '.') << "bottom right corner";
            }
            const char edge = p > 0 ? '#' : 'r';
            for (auto [x, y] : {std::pair{l, my}, {r - 1, my}, {mx, t}, {mx, b - 1}})
                EXPECT_EQ(At(m, size, x, y), edge) << "side " << x << "," << y;
            EXPECT_EQ(At(m, size, mx, my), covered ? '#' : 'r') << "middle";
            if (p > 0 && !covered) {
                EXPECT_EQ(At(m, size, l + p - 1, my), '#') << "inner edge of the pen";
                EXPECT_EQ(At(m, size, l + p, my), 'r') << "first brush pixel";
            }
        }
    }
}

TEST(ShapesPaint, PolygonsPaintTheirVertices) {
    // A diamond over document (2000, 2000) .. (22000, 22000); its pen is centred on the sides.
    for (int scale : kScales) {
        for (int32_t pen : kPens) {
            SCOPED_TRACE(testing::Message() << pen << " units at " << scale << " %");
            TVektPanel panel;
            SetUpPanel(panel, 24000);
            auto* polygon = TVektControl::New<TVektRegularPolygon>(&panel, panel.ActiveLayer(),
                                                                   panel.ActiveScheme());
            polygon->SetDocRect(TRect(2000, 2000, 22000, 22000));
            polygon->Pen()->SetWidth(pen);
            polygon->Brush()->SetColor(clRed);
            const int size = Px(24000, scale);
            std::string m = PaintPage(panel, scale, size, size);

            const int l = Px(2000, scale), r = Px(22000, scale), mid = (l + r) / 2;
            const int p = PenPixels(pen, scale);
            // Half the pen reaches the middle from the sides (half a diagonal away) only for
            // the widest pen.
            const bool covered = p * p * 2 >= (r - l) * (r - l);
            EXPECT_EQ(At(m, size, mid, mid), covered ? '#' : 'r') << "middle";
            if (p > 0) {
                for (auto [x, y] : {std::pair{mid, l}, {l, mid}, {mid, r}, {r, mid}})
                    EXPECT_EQ(At(m, size, x, y), '#') << "vertex " << x << "," << y;
            } else {
                EXPECT_EQ(std::count(m.begin(), m.end(), '#'), 0);
            }
            if (!covered) {
                for (auto [x, y] : {std::pair{l, l}, {r - 1, l}, {l, r - 1}, {r - 1, r - 1}})
                    EXPECT_EQ(At(m, size, x, y), '.') << "outside the sides " << x << "," << y;
            }
        }
    }
}

TEST(ShapesPaint, GradientsStayInsideTheShapeAndTheClipComesBack) {
    struct Case {
        const char* name;
        bool polygon;
    } cases[] = {{"rounded box", false}, {"polygon", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        SetUpPanel(panel, 24000);
        TBrushProp* brush;
        if (c.polygon) {
            auto* polygon = TVektControl::New<TVektRegularPolygon>(&panel, panel.ActiveLayer(),
                                                                   panel.ActiveScheme());
            polygon->SetDocRect(TRect(2000, 2000, 22000, 22000));
            brush = polygon->Brush();
        } else {
            TVektBox* box = NewBox(panel, panel.ActiveScheme(), 2000, 2000, 20000, 20000);
            box->SetRoundness(12000);
            brush = box->Brush();
        }
        brush->SetMethod(bmGradient);
        brush->SetGradBeginColor(clBlue);
        brush->SetGradEndColor(clBlue);
        // Painted after the shape over its top-left corner: nothing may clip it.
        NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), 0, 0, 4, 4, clYellow);
        std::string m = PaintPage(panel, 100, 24, 24);
        EXPECT_EQ(At(m, 24, 12, 12), 'b') << m;
        EXPECT_EQ(At(m, 24, 21, 21), '.') << m; // the gradient is cut to the shape
        EXPECT_EQ(At(m, 24, 12, 2), '#') << m;  // the pen is drawn over it
        EXPECT_EQ(At(m, 24, 3, 3), 'y') << m;
        EXPECT_EQ(At(m, 24, 0, 0), 'y') << m;
    }
}
