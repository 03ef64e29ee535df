#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QScrollBar>

#include "ControlTestUtil.h"

#include "app/ui/VektPanelView.h"
#include "platform/qt/QtCanvas.h"

// The document panel's window under Qt's offscreen platform (QT_QPA_PLATFORM=offscreen).

namespace {

// The application lives from the suite's set-up to its tear-down: one left to the static
// destructors at exit outlives parts of Qt it still uses.
class TUiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Before the canvas back end, which would otherwise make a plain GUI application.
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        InstallQtCanvasBackend();
    }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[8] = "test_ui";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TUiEnvironment);

// Runs the event loop until done() holds or the time (ms) has passed.
bool RunUntil(const std::function<bool()>& done, int ms = 1000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// x, y, w, h in pixels at Scale 100.
TFillBox* NewBox(TVektPanel& panel, int x, int y, int w, int h, TColor colour) {
    return NewFill(panel, panel.ActiveScheme(), panel.ActiveLayer(), x, y, w, h, colour);
}

// Records the regions Qt asks the viewport to paint.
class TPaintLog : public QObject {
public:
    std::vector<QRegion> Regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            Regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

} // namespace

TEST(VektPanelView, ResizingGivesThePanelTheViewportSize) {
    struct Case {
        const char* name;
        int width, height;
        bool bars; // the page (320 x 240 pixels) does not fit
    } cases[] = {
        {"the page fits", 400, 300, false},
        {"the page is larger", 200, 150, true},
        {"back to fitting", 500, 400, false},
    };
    TVektPanel panel;
    TVektPanelView view(panel);
    view.setFrameShape(QFrame::NoFrame);
    view.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.resize(c.width, c.height);
        RunUntil([&] { return view.size() == QSize(c.width, c.height); });
        EXPECT_EQ(panel.ClientWidth(), view.viewport()->width());
        EXPECT_EQ(panel.ClientHeight(), view.viewport()->height());
        EXPECT_EQ(view.horizontalScrollBar()->isVisible(), c.bars);
        EXPECT_EQ(panel.HorzScrollBar().Visible, c.bars);
        if (!c.bars) {
            EXPECT_EQ(view.viewport()->size(), QSize(c.width, c.height));
        }
    }
}

TEST(VektPanelView, AnInvalidatedControlRepaintsOnlyItsRectangle) {
    TVektPanel panel;
    TFillBox* near = NewBox(panel, 10, 10, 20, 10, clRed);
    TFillBox* far = NewBox(panel, 200, 150, 20, 10, clBlue);
    TVektPanelView view(panel);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(400, 300);
    TPaintLog log;
    view.viewport()->installEventFilter(&log);
    view.show();
    ASSERT_TRUE(RunUntil([&] { return far->Paints > 0 && near->Paints > 0; }));
    ASSERT_TRUE(RunUntil([&] { return panel.UpdateRect().IsEmpty() && !panel.UpdateAll(); }));
    log.Regions.clear();
    int nearPaints = near->Paints, farPaints = far->Paints;

    near->Colour = clYellow;
    near->Invalidate();
    ASSERT_TRUE(RunUntil([&] { return !log.Regions.empty(); }));
    RunUntil([] { return false; }, 200); // nothing more is painted meanwhile
    ASSERT_EQ(log.Regions.size(), 1u);
    EXPECT_EQ(log.Regions[0], QRegion(10, 10, 20, 10));
    EXPECT_EQ(near->Paints, nearPaints + 1);
    EXPECT_EQ(far->Paints, farPaints);
    // The buffer did not grow past the largest area painted: the whole window at first.
    ASSERT_NE(panel.BackBuffer(), nullptr);
    EXPECT_EQ(panel.BackBuffer()->Width(), 400);
    EXPECT_EQ(panel.BackBuffer()->Height(), 300);

    QImage shown = view.viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(15, 15) & 0xFFFFFF, 0xFFFF00u);   // yellow now
    EXPECT_EQ(shown.pixel(205, 155) & 0xFFFFFF, 0x0000FFu); // the far box
}

TEST(VektPanelView, ScrollBarsAndOriginFollowEachOther) {
    struct Case {
        const char* name;
        int extra;    // HorzExtraSpace and VertExtraSpace, pixels
        int position; // where the bar is moved
        int origin;   // the panel's Origin then
    } cases[] = {
        {"no extra space", 0, 50, 50},
        {"extra space shifts the origin", 20, 50, 30},
        {"the start of the extra space", 20, 0, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPanel panel;
        TVektPanelView view(panel);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(200, 150);
        view.show();
        panel.SetHorzExtraSpace(c.extra);
        panel.SetVertExtraSpace(c.extra);
        RunUntil([&] { return view.horizontalScrollBar()->isVisible(); });
        ASSERT_TRUE(view.horizontalScrollBar()->isVisible());
        EXPECT_EQ(view.horizontalScrollBar()->maximum(),
                  320 + 2 * c.extra - view.viewport()->width());

        view.horizontalScrollBar()->setValue(c.position);
        view.verticalScrollBar()->setValue(c.position);
        EXPECT_EQ(panel.Origin(), TPoint(c.origin, c.origin));

        // And back: the panel moving its origin moves the bars.
        panel.SetOrigin(TPoint(c.origin + 10, c.origin + 5));
        EXPECT_EQ(view.horizontalScrollBar()->value(), c.position + 10);
        EXPECT_EQ(view.verticalScrollBar()->value(), c.position + 5);
    }
}
