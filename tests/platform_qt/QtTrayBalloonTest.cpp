// The tray icon's own balloon, the route taken where no notification daemon runs: on a virtual
// X server (Xvfb) with a real tray host (trayer) and a session bus of the test's own without a
// notification service. The balloon is Qt's own window, so the test sees what the operator
// would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/qt/QtTrayIcon.h"

namespace {

// A helper program started for the suite, killed at its end. With readLine its first line of
// output is read (a display number, a bus address); the rest is left in the pipe, which stays
// open so the program never writes into a closed one.
struct TDaemon {
    pid_t Pid = -1;
    std::string FirstLine;
    FILE* Out = nullptr;

    bool Start(const std::vector<std::string>& argv, bool readLine) {
        int out[2];
        if (::pipe(out) != 0) return false;
        Pid = ::fork();
        if (Pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        Out = ::fdopen(out[0], "r");
        char line[512] = {};
        if (readLine && Out && std::fgets(line, sizeof line, Out)) {
            FirstLine = line;
            while (!FirstLine.empty() && FirstLine.back() == '\n')
                FirstLine.pop_back();
        }
        return Pid > 0;
    }
    void Stop() {
        if (Pid > 0) {
            ::kill(Pid, SIGTERM);
            ::waitpid(Pid, nullptr, 0);
        }
        if (Out) std::fclose(Out);
        Pid = -1;
        Out = nullptr;
    }
};

// Xvfb, a bus and trayer for the whole suite, set before Qt first looks at the display.
class TTrayDesktop : public testing::Environment {
public:
    void SetUp() override {
        if (!FXvfb.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24",
                          "-nolisten", "tcp"},
                         true) ||
            FXvfb.FirstLine.empty()) {
            Error = "Xvfb did not start";
            return;
        }
        if (!FBus.Start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                        true) ||
            FBus.FirstLine.empty()) {
            Error = "the session bus did not start";
            return;
        }
        ::setenv("DISPLAY", (":" + FXvfb.FirstLine).c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", FBus.FirstLine.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        FTray.Start({"/usr/bin/trayer", "--edge", "top", "--align", "left", "--widthtype", "pixel",
                     "--width", "64", "--heighttype", "pixel", "--height", "28"},
                    false);
        static int argc = 1;
        static char name[] = "test_tray_balloon";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        App.reset();
        FTray.Stop();
        FBus.Stop();
        FXvfb.Stop();
    }
    static inline std::string Error;
    std::unique_ptr<QApplication> App;

private:
    TDaemon FXvfb, FBus, FTray;
};
const auto* const kDesktop = testing::AddGlobalTestEnvironment(new TTrayDesktop);

bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The tray's balloon on the screen: Qt's own balloon window, when one is shown.
bool BalloonShown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QBalloonTip") && w->isVisible()) return true;
    return false;
}

} // namespace

TEST(QtTrayIcon, HidesTheBalloonItShowedWithoutANotificationService) {
    ASSERT_TRUE(TTrayDesktop::Error.empty()) << TTrayDesktop::Error;
    ASSERT_TRUE(RunUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
        << "trayer did not take the tray";
    TQtTrayIcon tray(DefaultTrayIcons());
    tray.SetVisible(true);
    ASSERT_FALSE(TQtNotifications::ServiceAvailable());

    tray.ShowBalloon("HÄLYTYS! HÄLYTYS! HÄLYTYS!", "7.30.00\r\nMurto",
                     TQtNotifications::TIcon::Error, 60000);
    EXPECT_EQ(tray.LastBalloonRoute(), "tray");
    ASSERT_TRUE(RunUntil(BalloonShown)) << "no balloon over the tray";
    tray.HideBalloon();
    EXPECT_TRUE(RunUntil([] { return !BalloonShown(); })) << "the balloon stays after its hide";

    // The next balloon shows as before.
    tray.ShowBalloon("Guard Console", "Yhteys palvelimeen katkennut!",
                     TQtNotifications::TIcon::Warning, 60000);
    EXPECT_TRUE(RunUntil(BalloonShown)) << "no balloon after a hide";
    tray.HideBalloon();
    EXPECT_TRUE(RunUntil([] { return !BalloonShown(); }));
}
