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
#include <QTimer>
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
#include "app/ui/OperatorMessages.h"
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

// The console's logic with the program's own Qt views, as the program wires them: main form,
// tray and dialogs, over a throw-away settings file.
struct TQtConsole {
    TempFolder Dir;
    TFakeShell Shell;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    TMessagePump Pump;
    TLogCapture Log;
    TMainForm Form;
    TQtTrayView Tray;
    TQtDialogs Dialogs;
    std::unique_ptr<TMain> Main;

    TQtConsole() {
        Shell.Running = Dir.Path + "/GuardConsole";
        Main = std::make_unique<TMain>(TMainViews{Form, Tray, Dialogs}, Store, FindWaveResource,
                                       Shell, Pump, Log.Log);
    }
};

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
    TQtConsole console;
    TMainForm& form = console.Form;
    std::unique_ptr<TMain>& main = console.Main;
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

// An operator that answers every modal window a little after it opens: a nested loop that waits
// for one is counted, and the test goes on instead of hanging in it.
class TModalAnswerer {
public:
    TModalAnswerer() {
        FTimer.setInterval(300);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++Answered;
                TopMost.push_back(modal->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                modal->close();
            }
        });
        FTimer.start();
    }
    int Answered = 0;
    // Whether each window answered stayed on top of others.
    std::vector<bool> TopMost;

private:
    QTimer FTimer;
};

// Enter, typed wherever the keyboard is.
void PressEnter() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "nothing has the keyboard";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(focus, &press);
    QApplication::sendEvent(focus, &release);
}

// Operator messages wait for the operator without holding anything up: each is a window of its
// own, top-most and modal to nothing, with the texts, caption and icon of the message box. A
// newer one leaves the older one readable; Enter answers the one in front, then the other one
// comes to the front.
TEST(QtDialogs, OperatorMessagesStayOpenSideBySideAndEnterAnswersTheFrontOne) {
    TModalAnswerer answerer;
    TQtDialogs dialogs;
    std::vector<std::string> closed;
    const std::string intro = "Sinulle on saapunut tärkeä viesti:\r\n\r\n";
    const std::string texts[] = {"Soita valvomoon", "Vartija kierroksella"};
    for (const std::string& text : texts)
        dialogs.ShowOperatorMessage("Guard Console", intro + text,
                                    [&closed, text] { closed.push_back(text); });
    EXPECT_EQ(answerer.Answered, 0) << "a message waited in a loop of its own";
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);

    std::vector<QWidget*> windows = dialogs.OperatorMessages().Windows();
    ASSERT_EQ(windows.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(texts[i]);
        auto* box = qobject_cast<QMessageBox*>(windows[i]);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->windowTitle(), QString("Guard Console"));
        EXPECT_EQ(box->text(), QString::fromStdString(intro + texts[i]));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
    }
    EXPECT_FALSE(windows[0]->frameGeometry().intersects(windows[1]->frameGeometry()))
        << "the newer message covers the older";

    ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == windows[1]; }))
        << "the newer message is not in front";
    PressEnter();
    EXPECT_EQ(closed, std::vector<std::string>{texts[1]});
    EXPECT_TRUE(windows[0]->isVisible());
    ASSERT_EQ(dialogs.OperatorMessages().Windows(), std::vector<QWidget*>{windows[0]});
    ASSERT_TRUE(RunUntil([&] { return QApplication::activeWindow() == windows[0]; }))
        << "the older message did not come to the front";
    PressEnter();
    EXPECT_EQ(closed, (std::vector<std::string>{texts[1], texts[0]}));
    EXPECT_TRUE(dialogs.OperatorMessages().Windows().empty());
}

// A question the console asks while a message is up (the operator exits from the tray) holds up
// every other window, so it must not open under the top-most message.
TEST(QtDialogs, AQuestionAskedWhileAMessageIsUpOpensAboveIt) {
    TModalAnswerer answerer;
    TQtDialogs dialogs;
    dialogs.ShowOperatorMessage("Guard Console", "Soita valvomoon", {});
    EXPECT_EQ(dialogs.ShowTaskDialog("Vahvista", "Olet sulkemassa vartiokonsolia", tdbYes | tdbNo,
                                     tdiQuestion, "Oletko varma?"),
              trNo);
    EXPECT_EQ(answerer.TopMost, std::vector<bool>{true});
}

// Where a new message window goes among those open (frames; a 300 x 100 window unless the row
// says otherwise, 8 pixels between windows).
TEST(OperatorMessages, ANewMessageGoesWhereItCoversNoneOfTheOpenOnes) {
    struct TCase {
        const char* Name;
        TMonitorArea Monitor;
        TPoint Centred;
        TSize Size;
        std::vector<TRect> Open;
        TPoint Expected;
    };
    const TMonitorArea desk{{0, 0, 1280, 800}, {0, 28, 1280, 800}};
    const TMonitorArea small{{0, 0, 400, 300}, {0, 0, 400, 300}};
    const TSize box{300, 100};
    const TCase cases[] = {
        {"none open: centred", desk, {490, 350}, box, {}, {490, 350}},
        {"the centre is free", desk, {490, 350}, box, {{0, 30, 300, 130}}, {490, 350}},
        {"below the one in the centre", desk, {490, 350}, box, {{490, 350, 790, 450}}, {490, 458}},
        {"in line with the one it goes below",
         desk,
         {490, 350},
         box,
         {{470, 300, 830, 420}},
         {470, 428}},
        {"above when below runs off the work area",
         desk,
         {490, 650},
         box,
         {{490, 650, 790, 750}},
         {490, 542}},
        {"above the centred one when below it is taken",
         desk,
         {490, 350},
         box,
         {{490, 350, 790, 450}, {490, 458, 790, 558}},
         {490, 242}},
        {"a step from the front one when the work area is full",
         small,
         {50, 100},
         box,
         {{50, 100, 350, 200}},
         {82, 132}},
        {"the cascade starts over at the work area's corner",
         small,
         {50, 75},
         {300, 150},
         {{90, 140, 390, 290}},
         {0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMonitorArea monitors[] = {c.Monitor};
        EXPECT_EQ(StackedMessagePlace(monitors, c.Centred, c.Size, c.Open, 8), c.Expected);
    }
}

// The console with its Qt views goes on while an operator message is open: the message's
// handler has returned, no window is modal (one would keep every click from the tray icon), an
// alarm that comes meanwhile sets the tray icon going, and the tray menu's "Hiljennä" silences
// it. The message stays until the operator's OK, which the log tells.
TEST(QtDialogs, AnOpenOperatorMessageLeavesTheTrayAndTheSnoozeToTheOperator) {
    TModalAnswerer answerer;
    TQtConsole console;
    TQtTrayView& tray = console.Tray;
    TQtDialogs& dialogs = console.Dialogs;
    TLogCapture& log = console.Log;
    std::unique_ptr<TMain>& main = console.Main;
    tray.OnSnooze = [&] { main->OnSnooze(); };
    auto post = [&](unsigned msg, int kind, const std::string& text) {
        TMessage message;
        message.Msg = msg;
        message.LParam = kind;
        message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{text}));
        main->HandleMessage(message);
    };
    post(WM_CONNECTION_STATE, 1, "");

    post(WM_SERVER_EVENT, rcOperatorMessage, "Soita valvomoon");
    EXPECT_EQ(answerer.Answered, 0) << "the message's handler waited in a loop of its own";
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    ASSERT_EQ(dialogs.OperatorMessages().Windows().size(), 1u);
    EXPECT_EQ(log.Count("\"event\":\"dialog\",\"kind\":\"operator-message\""), 1);
    EXPECT_EQ(log.Count("\"event\":\"dialog-closed\""), 0);

    post(WM_SERVER_EVENT, rcAlarm, "Murto");
    EXPECT_EQ(log.Count("\"event\":\"alarm\",\"active\":true"), 1);
    EXPECT_TRUE(tray.Icon().Cycling());
    QAction* snooze = tray.Icon().Menu()->actions().value(0);
    ASSERT_NE(snooze, nullptr);
    ASSERT_TRUE(snooze->isVisible() && snooze->isEnabled());
    snooze->trigger();
    EXPECT_EQ(log.Count("\"event\":\"snooze\",\"snoozed\":true"), 1);
    EXPECT_FALSE(tray.Icon().Cycling());

    auto* box = qobject_cast<QMessageBox*>(dialogs.OperatorMessages().Windows().at(0));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    box->button(QMessageBox::Ok)->click();
    EXPECT_EQ(log.Count("\"event\":\"dialog-closed\",\"kind\":\"operator-message\""), 1);
    EXPECT_TRUE(dialogs.OperatorMessages().Windows().empty());
    main.reset();
}

// The plan's window hands the operator's real input to the console: the wheel zooms about the
// mouse, a left drag pans, the window's new size centres the page, and the screen cursor is
// the application's override cursor while it is not the default one.
TEST(MainForm, HandsThePlansInputToTheConsole) {
    TQtConsole console;
    TMainForm& form = console.Form;
    std::unique_ptr<TMain>& main = console.Main;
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
