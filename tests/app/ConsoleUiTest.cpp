// The console's Qt pieces under the offscreen platform: the main window form, the tray, the
// channel between instances, the session monitor's paths, and the dialogs the logic reaches
// through the window base.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../ui/UiTestUtil.h"
#include "MainFakes.h"
#include "app/Main.h"
#include "app/ui/FormBase.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtMainViews.h"
#include "platform/qt/QtInstanceChannel.h"
#include "platform/qt/QtSessionMonitor.h"
#include "platform/qt/QtTrayIcon.h"
#include "resources/ResourceSounds.h"

namespace fs = std::filesystem;

namespace {

class TConsoleUiEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[16] = "test_console_ui";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TConsoleUiEnvironment);

bool RunUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

// logind's session ids are words of letters and digits ("3", "c2"); its object paths escape a
// leading digit and every other character.
TEST(QtSessionMonitor, TakesTheSessionIdFromLogindsObjectPath) {
    struct TCase {
        const char* Path;
        bool Valid;
        const char* Id;
    };
    const TCase cases[] = {
        {"/org/freedesktop/login1/session/_33", true, "3"},
        {"/org/freedesktop/login1/session/_312", true, "12"},
        {"/org/freedesktop/login1/session/_31_32", true, "12"},
        {"/org/freedesktop/login1/session/c1", true, "c1"}, // a greeter's session
        {"/org/freedesktop/login1/session/c2", true, "c2"},
        {"/org/freedesktop/login1/session/_31234567890", true, "1234567890"},
        {"/org/freedesktop/login1/session/self", false, ""}, // aliases name no session
        {"/org/freedesktop/login1/session/auto", false, ""},
        {"/org/freedesktop/login1/session/_3", false, ""}, // escape cut short
        {"/org/freedesktop/login1/session/_3g", false, ""},
        {"/org/freedesktop/login1/session/_2e_2e", false, ""}, // ".." must not reach a file name
        {"/org/freedesktop/login1/session/a_2fb", false, ""},  // nor "/"
        {"/org/freedesktop/login1/session/", false, ""},
        {"/org/freedesktop/login1/user/_33", false, ""},
    };
    for (const TCase& c : cases) {
        std::string id = "unchanged";
        EXPECT_EQ(TQtSessionMonitor::SessionIdFromPath(c.Path, id), c.Valid) << c.Path;
        EXPECT_EQ(id, c.Valid ? c.Id : "unchanged") << c.Path;
        if (c.Valid) {
            // And back: the own session's object path is made from its id.
            std::string back;
            EXPECT_TRUE(
                TQtSessionMonitor::SessionIdFromPath(TQtSessionMonitor::SessionPath(id), back));
            EXPECT_EQ(back, id);
        }
    }
    EXPECT_EQ(TQtSessionMonitor::SessionPath("3"), "/org/freedesktop/login1/session/_33");
    EXPECT_EQ(TQtSessionMonitor::SessionPath("c2"), "/org/freedesktop/login1/session/c2");
}

// XDG_SESSION_ID is taken as it is when it can be a session id; anything else (it becomes part
// of file names) falls back to asking logind, and without logind to the unknown session.
TEST(QtSessionMonitor, TakesTheOwnSessionFromTheEnvironment) {
    struct TCase {
        const char* Env; // null: unset
        const char* Id;
    };
    const TCase cases[] = {
        {"3", "3"},    {"c2", "c2"}, {"", "0"},      {nullptr, "0"},
        {"../x", "0"}, {"c 2", "0"}, {"c2/..", "0"},
    };
    const char* savedBus = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const char* savedId = std::getenv("XDG_SESSION_ID");
    const std::string bus = savedBus ? savedBus : "", id = savedId ? savedId : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/gc-no-bus", 1);
    for (const TCase& c : cases) {
        if (c.Env)
            ::setenv("XDG_SESSION_ID", c.Env, 1);
        else
            ::unsetenv("XDG_SESSION_ID");
        EXPECT_EQ(TQtSessionMonitor::CurrentSessionId(), c.Id) << (c.Env ? c.Env : "(unset)");
    }
    auto restore = [](const char* name, const char* saved, const std::string& value) {
        if (saved)
            ::setenv(name, value.c_str(), 1);
        else
            ::unsetenv(name);
    };
    restore("DBUS_SYSTEM_BUS_ADDRESS", savedBus, bus);
    restore("XDG_SESSION_ID", savedId, id);
}

TEST(QtInstanceChannel, DeliversMessagesToTheSessionsListenerOnly) {
    std::string dir = (fs::temp_directory_path() / "gcchanXXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    {
        // A socket left by a crashed instance does not keep the next one from listening.
        std::ofstream(TQtInstanceChannel::SocketPath("c7")) << "stale";
        TQtInstanceChannel channel;
        std::vector<std::string> received;
        channel.OnMessage = [&](const std::string& name) { received.push_back(name); };
        std::string error;
        ASSERT_TRUE(channel.Listen("c7", error)) << error;
        EXPECT_TRUE(TQtInstanceChannel::Send("c7", "VMGuardConsole"));
        EXPECT_TRUE(TQtInstanceChannel::Send("c7", "VMGuardConsoleClose"));
        EXPECT_FALSE(TQtInstanceChannel::Send("c8", "VMGuardConsole")); // nobody listens there
        ASSERT_TRUE(RunUntil([&] { return received.size() == 2; }));
        EXPECT_EQ(received, (std::vector<std::string>{"VMGuardConsole", "VMGuardConsoleClose"}));
        TInstanceMessage message;
        ASSERT_TRUE(TQtInstanceChannelView::FromName(received[1], message));
        EXPECT_EQ(message, TInstanceMessage::Close);
        EXPECT_FALSE(TQtInstanceChannelView::FromName("VMGuardConsoleX", message));
    }
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(dir);
}

TEST(QtTrayIcon, CyclesEveryQuarterSecondAndKeepsItsMenuState) {
    TQtTrayView tray;
    int ticks = 0;
    tray.Icon().OnCycle = [&] {
        ++ticks;
        tray.SetIconIndex(tray.Icon().IconIndex() == 2 ? 3 : 2);
    };
    tray.Icon().SetCycling(true);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(RunUntil([&] { return ticks >= 2; }));
    EXPECT_GE(clock.elapsed(), 2 * TQtTrayIcon::CycleIntervalMs - 50);
    tray.Icon().SetCycling(false);
    EXPECT_TRUE(tray.Icon().IconIndex() == 2 || tray.Icon().IconIndex() == 3);
    tray.SetIconIndex(7); // no such icon: stays
    EXPECT_NE(tray.Icon().IconIndex(), 7);

    tray.SetMenuItem(TTrayMenuItem::Exit, true, false);
    tray.SetMenuItem(TTrayMenuItem::Snooze, false, false);
    QList<QAction*> actions = tray.Icon().Menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Hiljennä"));
    EXPECT_FALSE(actions[0]->isVisible());
    EXPECT_EQ(actions[1]->text(), QString("Asetukset.."));
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_EQ(actions[2]->text(), QString("Poistu"));
    EXPECT_FALSE(actions[2]->isEnabled());
    bool exited = false;
    tray.OnExit = [&] { exited = true; };
    actions[2]->setEnabled(true);
    actions[2]->trigger();
    EXPECT_TRUE(exited);
}

TEST(MainForm, StartsHiddenWithoutMaximiseBoxAndLetsTheLogicDecideOnClosing) {
    TMainForm form;
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Hälytys valvonta"));
    EXPECT_EQ(form.size(), QSize(584, 412));
    EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

    form.ShowFromTray();
    EXPECT_TRUE(form.isVisible());
    form.SetCloseEnabled(false);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(form.isVisible()); // greying the close box does not hide the window

    int asked = 0;
    bool agree = false;
    bool closed = false;
    form.OnClosed = [&] { closed = true; };
    form.OnCloseRequest = [&] {
        ++asked;
        if (agree) form.Closed();
        return agree;
    };
    form.close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(closed);
    agree = true;
    form.close();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form.isVisible());
}

// The logic's close query reaches the window base's task dialog with its texts, and the
// operator's answer comes back.
TEST(QtDialogs, CloseQueryGoesThroughTheTaskDialog) {
    std::vector<TTaskDialogRequest> requests;
    int press = kTaskButtonNo;
    SetTaskDialogResponder([&](const TTaskDialogRequest& request) {
        requests.push_back(request);
        return press;
    });
    TQtDialogs dialogs;
    EXPECT_EQ(dialogs.ShowTaskDialog("Vahvista", "Olet sulkemassa vartiokonsolia", tdbYes | tdbNo,
                                     tdiQuestion, "Oletko varma?"),
              trNo);
    press = kTaskButtonYes;
    EXPECT_EQ(dialogs.ShowTaskDialog("Vahvista", "Olet sulkemassa vartiokonsolia", tdbYes | tdbNo,
                                     tdiQuestion, "Oletko varma?"),
              trYes);
    SetTaskDialogResponder({});
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Title, "Vahvista");
    EXPECT_EQ(requests[0].Instruction, "Olet sulkemassa vartiokonsolia");
    EXPECT_EQ(requests[0].Content, "Oletko varma?");
    EXPECT_EQ(requests[0].Buttons, kTaskButtonYes | kTaskButtonNo);
    EXPECT_EQ(requests[0].Icon, kTaskIconQuestion);
    EXPECT_FALSE(dialogs.SettingsVisible()); // no settings window before the settings exist
}

// The operator closing the console meets a question in Finnish, answered in Finnish; Enter on
// it as it opens is No, and the console keeps running.
TEST(QtDialogs, TheExitQuestionAnswersInFinnishAndEnterKeepsTheConsole) {
    TempFolder dir;
    TFakeShell shell;
    shell.Running = dir.Path + "/GuardConsole";
    TSettingsStore store(dir.Path + "/GuardConsole.conf");
    TMessagePump pump;
    TLogCapture log;
    TMainForm form;
    TQtTrayView tray;
    TQtDialogs dialogs;
    TMainViews views{form, tray, dialogs};
    auto main = std::make_unique<TMain>(views, store, FindWaveResource, shell, pump, log.Log);
    form.ShowFromTray();

    std::string title, defaultButton;
    std::vector<std::string> buttons;
    TWhenModal answer([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle().toStdString();
        for (QAbstractButton* button : box->buttons())
            buttons.push_back(button->text().toStdString());
        if (box->defaultButton()) defaultButton = box->defaultButton()->text().toStdString();
        // The key goes where the operator's would: to the widget with the focus.
        QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(focus, &enter);
    });
    EXPECT_FALSE(main->RequestClose());
    EXPECT_TRUE(answer.Done());
    EXPECT_EQ(title, "Vahvista");
    std::sort(buttons.begin(), buttons.end());
    EXPECT_EQ(buttons, (std::vector<std::string>{"Ei", "Kyllä"}));
    EXPECT_EQ(defaultButton, "Ei");
    EXPECT_FALSE(main->Closed());
    EXPECT_TRUE(form.isVisible());
    main.reset();
}

// Balloons go to the desktop's notification service when one is on the bus, else to the tray's
// own message; either way the tray keeps cycling and the view answers at once.
TEST(QtTrayIcon, BalloonsTakeTheNotificationServiceOrTheTraysMessage) {
    TQtTrayView tray;
    QElapsedTimer clock;
    clock.start();
    tray.ShowBalloon("Guard Console", "13.12.2026 7.30.00\r\nYhteys palvelimeen katkennut!",
                     TBalloonIcon::Warning, 60000);
    EXPECT_LT(clock.elapsed(), 10000); // a blocking bus call would wait its 25 s out
    EXPECT_EQ(tray.Icon().LastBalloonRoute(),
              TQtNotifications::ServiceAvailable() ? "service" : "tray");
    tray.HideBalloon();
    tray.SetCycling(true);
    EXPECT_TRUE(tray.Icon().Cycling());
    tray.SetCycling(false);
    EXPECT_FALSE(tray.Icon().Cycling());
}

// The banner runs across the top of the main window, and the window comes to the front visible
// as it was.
TEST(MainForm, CarriesTheBannerAndComesToTheFront) {
    TMainForm form;
    form.ShowFromTray();
    TBannerState state{true, true, kBannerMaroon, "Murto"};
    form.Banner().RepaintBanner(state);
    EXPECT_EQ(form.Banner().State(), state);
    EXPECT_EQ(form.Banner().geometry(), QRect(0, 0, form.width(), kBannerHeight));
    int clicks = 0;
    form.Banner().OnClick = [&] { ++clicks; };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form.Banner(), &press);
    EXPECT_EQ(clicks, 1);
    form.Banner().SetBannerHandCursor(true);
    EXPECT_EQ(form.Banner().cursor().shape(), Qt::PointingHandCursor);
    form.BringToFront();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.Banner().SetBannerVisible(false);
    EXPECT_FALSE(form.Banner().isVisible());
}

// The plan fills the window below the banner, follows its size, is inert until a drawing makes
// it active, and the drawing's fit puts the window at 80 % of the screen.
TEST(MainForm, ShowsThePlanBelowTheBanner) {
    TVelmarVektPanel panel;
    TMainForm form;
    form.AttachPanel(panel);
    form.ShowFromTray();
    TVektPanelView* view = form.PanelView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(),
              QRect(0, kBannerHeight, form.width(), form.height() - kBannerHeight));
    EXPECT_EQ(view->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(view->isEnabled());
    form.SetPanelActive(true);
    EXPECT_TRUE(view->isEnabled());
    form.ResizeToScreen();
    const QRect screen = form.screen()->geometry();
    EXPECT_EQ(form.geometry().size(),
              QSize(qRound(screen.width() * 0.8), qRound(screen.height() * 0.8)));
    QApplication::processEvents();
    EXPECT_EQ(view->geometry(),
              QRect(0, kBannerHeight, form.width(), form.height() - kBannerHeight));
    EXPECT_EQ(panel.ClientWidth(), view->viewport()->width());
    form.SetPanelActive(false);
    EXPECT_FALSE(view->isEnabled());
    // The panel may go first once the view is gone.
    form.DetachPanel();
    EXPECT_EQ(form.PanelView(), nullptr);
}

// The operator message goes through the program's message dialog and waits for it.
TEST(QtDialogs, OperatorMessageIsAnInformationBox) {
    std::vector<TTaskDialogRequest> requests;
    SetTaskDialogResponder([&](const TTaskDialogRequest& request) {
        requests.push_back(request);
        return kTaskButtonOk;
    });
    TQtDialogs dialogs;
    dialogs.ShowOperatorMessage("Guard Console", "Sinulle on saapunut tärkeä viesti:\r\n\r\nx");
    SetTaskDialogResponder({});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Title, "Guard Console");
    EXPECT_EQ(requests[0].Instruction, "Sinulle on saapunut tärkeä viesti:\r\n\r\nx");
    EXPECT_EQ(requests[0].Icon, kTaskIconInformation);
    EXPECT_EQ(requests[0].Buttons, kTaskButtonOk);
}

// The plan's window hands the operator's real input to the console: the wheel zooms about the
// mouse, a left drag pans, the window's new size centres the page, and the screen cursor is
// the application's override cursor while it is not the default one.
TEST(MainForm, HandsThePlansInputToTheConsole) {
    TempFolder dir;
    TFakeShell shell;
    shell.Running = dir.Path + "/GuardConsole";
    TSettingsStore store(dir.Path + "/GuardConsole.conf");
    TMessagePump pump;
    TLogCapture log;
    TMainForm form;
    TQtTrayView tray;
    TQtDialogs dialogs;
    TMainViews views{form, tray, dialogs};
    auto main = std::make_unique<TMain>(views, store, FindWaveResource, shell, pump, log.Log);
    form.AttachPanel(main->Panel());
    form.SetPanelActive(true);
    form.ShowFromTray();
    QApplication::processEvents();
    TVektPanelView* view = form.PanelView();
    TVelmarVektPanel& panel = main->Panel();
    QWidget* viewport = view->viewport();
    panel.SetScale(100);

    const QPointF at(50, 50);
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    EXPECT_EQ(panel.Scale(), 116);

    auto mouse = [&](QEvent::Type type, QPointF pos, Qt::MouseButton button,
                     Qt::MouseButtons held) {
        QMouseEvent event(type, pos, viewport->mapToGlobal(pos), button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(60, 55), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(panel.ToolMode(), tlPanning);
    mouse(QEvent::MouseButtonRelease, QPointF(60, 55), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(panel.ToolMode(), tlIdle);

    panel.SetOrigin(TPoint(5, 5));
    form.resize(form.width() + 100, form.height() + 80);
    QApplication::processEvents();
    const TPoint centred = panel.Origin();
    EXPECT_NE(centred, TPoint(5, 5));
    panel.CenterDocument();
    EXPECT_EQ(panel.Origin(), centred);

    SetScreenCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    SetScreenCursor(crHandPoint);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    SetScreenCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    form.DetachPanel();
    main.reset();
}
