#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/SysUtils.h"
#include "vekt/VektBase.h"
#include "vekt/VektBox.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektProps.Complex.h"

// Painting keeps what it learnt of each control's area between paints. A change that moves,
// resizes or restyles a control must be seen by the next paint of any part of the window: each
// case paints the whole window, changes the plan, repaints only a small rectangle where the
// control now shows (and did not before), and compares that rectangle with a whole repaint.

namespace {

constexpr int kWidth = 120, kHeight = 80;

struct TPlan {
    TVektPanel Panel;
    TVektLayer* Upper = nullptr;
    TVektBox* Box = nullptr;      // (10, 10) 10 x 10 pixels, one-pixel pen
    TVektEllipse* Ring = nullptr; // (70, 10) 12 x 12 pixels, on the upper layer
    TVektGroup* Group = nullptr;  // at (10, 50), holding Part
    TVektBox* Part = nullptr;     // (0, 0) 8 x 8 pixels within the group
    TVektBox* Far = nullptr;      // (100, 60), never changed

    TPlan() {
        Panel.SetDocWidth(kWidth * 1000);
        Panel.SetDocHeight(kHeight * 1000);
        Panel.SetClientSize(kWidth, kHeight);
        TVektCustomScheme* scheme = Panel.ActiveScheme();
        Upper = TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers());
        Box = NewShape<TVektBox>(Panel.ActiveLayer(), scheme, TRect(10, 10, 20, 20), clRed);
        Ring = NewShape<TVektEllipse>(Upper, scheme, TRect(70, 10, 82, 22), clBlue);
        Group = TVektControl::New<TVektGroup>(&Panel, Panel.ActiveLayer(), scheme);
        Part = NewShape<TVektBox>(Panel.ActiveLayer(), Group, TRect(10, 50, 18, 58), clYellow);
        Far = NewShape<TVektBox>(Panel.ActiveLayer(), scheme, TRect(100, 60, 110, 70), clBlack);
    }

    template <class T>
    T* NewShape(TVektLayer* layer, TVektControl* parent, TRect pixels, TColor fill) {
        T* shape = TVektControl::New<T>(&Panel, layer, parent);
        shape->SetDocRect(TRect(pixels.Left * 1000, pixels.Top * 1000, pixels.Right * 1000,
                                pixels.Bottom * 1000));
        shape->Brush()->SetColor(fill);
        shape->Pen()->SetColor(clBlack);
        return shape;
    }

    TBitmap Whole() {
        TBitmap b(kWidth, kHeight);
        b.Fill(0xFFFFFFFF);
        Panel.PaintWindow(b.Canvas(), TRect(0, 0, kWidth, kHeight));
        return b;
    }
};

// The pixels of r, one hexadecimal colour each, a line a row.
std::string Pixels(const TBitmap& b, const TRect& r) {
    std::string s;
    for (int y = r.Top; y < r.Bottom; ++y) {
        for (int x = r.Left; x < r.Right; ++x)
            s += Format("%06X ", b.ScanLine(y)[x] & 0xFFFFFF);
        s += '\n';
    }
    return s;
}

} // namespace

TEST(DirtyRepaint, ASmallRepaintAfterAChangeShowsWhatAWholeRepaintShows) {
    struct Case {
        const char* name;
        std::function<void(TPlan&)> change;
        TRect dirty; // client pixels: where the control shows after the change only
    } cases[] = {
        {"a box moved", [](TPlan& p) { p.Box->SetLeft(40000); }, TRect(42, 12, 48, 18)},
        {"a box widened", [](TPlan& p) { p.Box->SetWidth(25000); }, TRect(26, 12, 33, 18)},
        {"an ellipse's pen widened", [](TPlan& p) { p.Ring->Pen()->SetWidth(5000); },
         TRect(72, 14, 80, 18)},
        {"a part moved within its group", [](TPlan& p) { p.Part->SetLeft(p.Part->Left() + 30000); },
         TRect(41, 51, 47, 57)},
        {"a group moved with its part", [](TPlan& p) { p.Group->SetTop(20000); },
         TRect(11, 21, 17, 27)},
        {"a box given to the group",
         [](TPlan& p) {
             p.Group->Add(p.Box);
             p.Box->SetDocRect(TRect(30000, 60000, 40000, 70000));
         },
         TRect(32, 62, 38, 68)},
        {"a layer hidden", [](TPlan& p) { p.Upper->SetVisible(false); }, TRect(72, 12, 80, 20)},
        {"the scale doubled", [](TPlan& p) { p.Panel.SetScale(200); }, TRect(30, 30, 40, 40)},
        {"the view scrolled", [](TPlan& p) { p.Panel.SetOrigin(TPoint(40, 0)); },
         TRect(30, 12, 40, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPlan plan;
        TBitmap window = plan.Whole();
        const std::string before = Pixels(window, c.dirty);
        c.change(plan);
        plan.Panel.PaintWindow(window.Canvas(), c.dirty);
        const std::string after = Pixels(plan.Whole(), c.dirty);
        if (after == before) {
            ADD_FAILURE() << "the change does not show in the rectangle repainted";
            continue;
        }
        EXPECT_EQ(Pixels(window, c.dirty), after);
    }
}

TEST(DirtyRepaint, RepaintingEveryPartOfTheWindowInTurnPaintsWhatAWholePaintDoes) {
    // Small repaints one after another, as a blinking plan makes them, with changes between.
    TPlan plan;
    TBitmap window = plan.Whole();
    for (int step = 0; step < 3; ++step) {
        plan.Box->SetLeft(plan.Box->Left() + 13000);
        plan.Part->Pen()->SetWidth(1000 + step * 3000);
        for (int y = 0; y < kHeight; y += 16)
            for (int x = 0; x < kWidth; x += 16)
                plan.Panel.PaintWindow(window.Canvas(), TRect(x, y, x + 16, y + 16));
        SCOPED_TRACE(step);
        const TRect all(0, 0, kWidth, kHeight);
        EXPECT_EQ(Pixels(window, all), Pixels(plan.Whole(), all));
    }
}
