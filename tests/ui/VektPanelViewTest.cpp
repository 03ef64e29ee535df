#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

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

// Real Qt input on the viewport, as the window system delivers it.
void SendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, modifiers);
    QApplication::sendEvent(target, &event);
}

void SendWheel(QWidget* target, QPoint at, int delta) {
    QWheelEvent event(QPointF(at), QPointF(target->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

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

TEST(VektPanelView, MouseAndWheelReachThePanel) {
    TVektPanel panel;
    TFillBox* box = NewBox(panel, 10, 10, 40, 40, clRed);
    TVektPanelView view(panel);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 150);
    view.show();
    RunUntil([&] { return view.horizontalScrollBar()->isVisible(); });
    QWidget* port = view.viewport();
    int changes = 0;
    panel.OnMouseControlChange = [&](TVektPanel&) { ++changes; };

    // Hovering.
    SendMouse(port, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel.MouseControl(), box);
    SendMouse(port, QEvent::MouseMove, {25, 30}, Qt::NoButton, Qt::NoButton);
    SendMouse(port, QEvent::MouseMove, {120, 100}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(panel.MouseControl(), nullptr);
    EXPECT_EQ(changes, 2);

    // Panning with the pan tool: the engine's own cursors show.
    panel.SetToolMode(tlPanArmed);
    EXPECT_EQ(port->cursor().shape(), Qt::BitmapCursor);
    SendMouse(port, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(panel.ToolMode(), tlPanning);
    SendMouse(port, QEvent::MouseMove, {70, 80}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.Origin(), TPoint(30, 20));
    SendMouse(port, QEvent::MouseMove, {60, 78}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(panel.Origin(), TPoint(40, 0)) << "Ctrl pans along one axis";
    SendMouse(port, QEvent::MouseButtonRelease, {60, 78}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel.ToolMode(), tlPanArmed);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 40);

    // The wheel zooms when the application takes it, as the console does.
    panel.SetToolMode(tlIdle);
    panel.OnMouseWheel = [](TVektPanel& p, TShiftState, int delta, int32_t x, int32_t y) {
        TDocPoint at = p.ClientToDoc(TClientPoint(x, y));
        TDocRect rect(at.X, at.Y, at.X, at.Y);
        p.ZoomTo(delta > 0 ? p.Scale() * 2 : p.Scale() / 2, &rect);
        return true;
    };
    SendWheel(port, {50, 50}, 120);
    EXPECT_EQ(panel.Scale(), 200);
    // Not taken, the wheel scrolls.
    panel.OnMouseWheel = nullptr;
    int before = view.verticalScrollBar()->value();
    SendWheel(port, {50, 50}, -120);
    EXPECT_GT(view.verticalScrollBar()->value(), before);
    EXPECT_EQ(panel.Scale(), 200);
}

TEST(VektPanelView, AReferenceShowsTheHandAndAClickJumps) {
    TVektPanel panel;
    TVektCustomScheme* home = panel.ActiveScheme();
    auto* other = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    TFillBox* box = NewBox(panel, 10, 10, 40, 40, clRed);
    box->PropReference()->SetValue(other->ID());
    TVektPanelView view(panel);
    view.resize(200, 150);
    view.show();
    QWidget* port = view.viewport();
    SendMouse(port, QEvent::MouseMove, {20, 20}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(port->cursor().shape(), Qt::PointingHandCursor);
    ASSERT_EQ(panel.ActiveScheme(), home);
    SendMouse(port, QEvent::MouseButtonPress, {20, 20}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(port, QEvent::MouseButtonRelease, {20, 20}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel.ActiveScheme(), other);
}
