// The tray's balloons and the screen wake-up over a private session bus, with stand-ins for the
// desktop's notification and screen saver services in the same process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/QtNotifications.h"
#include "platform/qt/QtTrayIcon.h"

namespace {

// Every call a service received: "Member arg1 | arg2 ...".
class TFakeService : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> Calls;
    QString introspect(const QString&) const override { return {}; }
    // Every message is kept and answered, so a caller's wait always ends; a Notify gets the id 42
    // back, and any other member gets an empty reply. Returning true claims the message for this
    // object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        Calls.push_back(message);
        if (message.member() == "Notify")
            connection.send(message.createReply(QVariant::fromValue(uint(42))));
        else
            connection.send(message.createReply());
        return true;
    }
};

// A session bus of our own for the whole suite, set before Qt first looks for one.
class TBusEnvironment : public testing::Environment {
public:
    // Starts a separate session daemon that forks and prints its address line, then its pid line.
    // This runs before the QApplication exists, so Qt's session bus connections use the address
    // set below.
    void SetUp() override {
        FILE* out = ::popen("/usr/bin/dbus-daemon --session --fork --print-address=1 "
                            "--print-pid=1",
                            "r");
        char address[512] = {}, pid[64] = {};
        // If the daemon cannot be started or either line is missing, Address stays empty and every
        // test stops at its first assertion.
        if (out && std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out)) {
            std::string text = address;
            // Strips the newline that fgets keeps at the end of the address.
            text.erase(text.find_last_not_of("\n") + 1);
            Address = text;
            Pid = std::atoi(pid);
        }
        if (out) ::pclose(out);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", Address.c_str(), 1);
        // These are static because QApplication keeps the argc reference and the argv pointers for
        // as long as it lives.
        static int argc = 1;
        static char name[] = "test_console_notify";
        static char* argv[] = {name, nullptr};
        App = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application before the daemon is killed, so its bus connections close while the
    // bus is still there.
    void TearDown() override {
        App.reset();
        if (Pid > 0) ::kill(Pid, SIGTERM);
    }
    static inline std::string Address;
    static inline int Pid = 0;
    std::unique_ptr<QApplication> App;
};
// Registers at static initialisation, so the bus exists before any test runs; gtest owns the
// environment from here on.
const auto* const kBus = testing::AddGlobalTestEnvironment(new TBusEnvironment);

// Pumps events in slices of at most 20 ms until done holds or ms has passed. The result is a final
// check, so a condition that comes true at the deadline still counts. With a condition that is
// never true, this is a plain wait of ms that keeps the event loop running.
bool RunUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

TEST(QtNotifications, BalloonsGoToTheServiceAndTheirClicksComeBack) {
    ASSERT_FALSE(TBusEnvironment::Address.empty()) << "no private bus";
    // A second connection under its own name gives the service a bus name apart from the
    // connection the code under test uses.
    QDBusConnection fake =
        QDBusConnection::connectToBus(QString::fromStdString(TBusEnvironment::Address), "fake");
    TFakeService service;
    ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/Notifications", &service));
    ASSERT_TRUE(fake.registerService("org.freedesktop.Notifications"));
    // Checked only after registerService, since availability depends on the name being owned on
    // the bus.
    ASSERT_TRUE(TQtNotifications::ServiceAvailable());

    TQtTrayIcon tray(DefaultTrayIcons());
    int clicks = 0;
    tray.OnBalloonClick = [&] { ++clicks; };
    tray.ShowBalloon("HÄLYTYS!", "7.30.00\r\nMurto <varasto> & piha",
                     TQtNotifications::TIcon::Error, 60000);
    ASSERT_TRUE(RunUntil([&] { return !service.Calls.empty(); }));
    EXPECT_EQ(tray.LastBalloonRoute(), "service");
    QList<QVariant> args = service.Calls[0].arguments();
    // The freedesktop Notify call has eight arguments: app name, replaces id, icon, summary, body,
    // actions, hints and expire timeout.
    ASSERT_EQ(args.size(), 8);
    EXPECT_EQ(args[2].toString(), "dialog-error");
    EXPECT_EQ(args[3].toString(), QString::fromUtf8("HÄLYTYS!"));
    // Markup-capable daemons show the text as it came.
    EXPECT_EQ(args[4].toString(), "7.30.00\r\nMurto &lt;varasto&gt; &amp; piha");
    // The expire timeout given to ShowBalloon reaches the daemon unchanged, in milliseconds.
    EXPECT_EQ(args[7].toInt(), 60000);

    // The daemon's answer gave the balloon its id: a click on it reaches the tray.
    QDBusMessage clicked = QDBusMessage::createSignal(
        "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
    // The id matches the one the service replied with, and "default" is the action key for a click
    // on the balloon body.
    clicked << uint(42) << QString("default");
    // Lets events still pending, such as the Notify reply, be handled before the signal is sent.
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    fake.send(clicked);
    ASSERT_TRUE(RunUntil([&] { return clicks == 1; }));

    tray.HideBalloon();
    // The hide must send a second call naming the id taken from the reply.
    ASSERT_TRUE(RunUntil([&] { return service.Calls.size() == 2; }));
    EXPECT_EQ(service.Calls[1].member(), "CloseNotification");
    EXPECT_EQ(service.Calls[1].arguments().value(0).toUInt(), 42u);
    // Releases the name so later tests start with no notification service on the bus.
    fake.unregisterService("org.freedesktop.Notifications");
    QDBusConnection::disconnectFromBus("fake");
}

namespace {

// A notification daemon as far as numbering goes: a new balloon gets the next number from 42
// on, a replacing one keeps the number it replaces, a closed one goes.
class TNumberingService : public QDBusVirtualObject {
public:
    std::vector<std::string> Calls;      // "Notify <replaces> <summary>", "Close <id>"
    std::map<uint, std::string> Showing; // number -> summary
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QList<QVariant> args = message.arguments();
        if (message.member() == "Notify") {
            uint replaces = args.value(1).toUInt();
            std::string summary = args.value(3).toString().toStdString();
            Calls.push_back("Notify " + std::to_string(replaces) + " " + summary);
            // Worked example: a first Notify with replaces 0 gets 42 and FNext becomes 43. A
            // Notify that replaces 42 while 42 is showing keeps 42. After a close of 42, the next
            // Notify with 0 gets 43.
            uint id = Showing.contains(replaces) ? replaces : FNext++;
            Showing[id] = summary;
            connection.send(message.createReply(QVariant::fromValue(id)));
        } else {
            // Any member other than Notify is treated as a close whose first argument is the id.
            uint id = args.value(0).toUInt();
            Calls.push_back(message.member().toStdString() + " " + std::to_string(id));
            Showing.erase(id);
            connection.send(message.createReply());
        }
        return true;
    }
    // Joins the logged calls with " | " so a whole conversation can be compared with one expected
    // string.
    std::string Text() const {
        std::string text;
        for (const std::string& call : Calls)
            text += (text.empty() ? "" : " | ") + call;
        return text;
    }

private:
    uint FNext = 42;
};

} // namespace

// Hides and shows that come before the service has answered an earlier show: the conversation
// the service sees and what is left on the screen. Nothing is answered before a row's steps are
// all made, as on a busy bus.
TEST(QtNotifications, BalloonsHiddenOrReplacedBeforeTheServiceAnswersGo) {
    ASSERT_FALSE(TBusEnvironment::Address.empty()) << "no private bus";
    struct TCase {
        const char* Name;
        std::vector<std::string> Steps; // "show X", "hide", "answer" (let the service answer)
        std::string Calls;
        std::map<uint, std::string> Showing;
    };
    const TCase cases[] = {
        {"a hide before the answer closes the balloon once it has its number",
         {"show A", "hide"},
         "Notify 0 A | CloseNotification 42",
         {}},
        {"a show after that hide stays",
         {"show A", "hide", "show B"},
         "Notify 0 A | CloseNotification 42 | Notify 0 B",
         {{43, "B"}}},
        {"a show before the answer replaces the balloon",
         {"show A", "show B"},
         "Notify 0 A | Notify 42 B",
         {{42, "B"}}},
        {"of the shows held back only the newest goes",
         {"show A", "show B", "show C"},
         "Notify 0 A | Notify 42 C",
         {{42, "C"}}},
        {"a hide drops the show held back",
         {"show A", "show B", "hide"},
         "Notify 0 A | CloseNotification 42",
         {}},
        {"a hide after the answer",
         {"show A", "answer", "hide", "answer", "show B"},
         "Notify 0 A | CloseNotification 42 | Notify 0 B",
         {{43, "B"}}},
    };
    // Each case gets a fresh connection and service, so numbering restarts at 42 and Showing
    // starts empty.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDBusConnection fake =
            QDBusConnection::connectToBus(QString::fromStdString(TBusEnvironment::Address), "fake");
        TNumberingService service;
        ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/Notifications", &service));
        ASSERT_TRUE(fake.registerService("org.freedesktop.Notifications"));
        {
            // Scoped so the notifications object is destroyed before the service leaves the bus.
            TQtNotifications notifications(nullptr);
            for (const std::string& step : c.Steps) {
                // The steps run without returning to the event loop, except for "answer", so no
                // reply can arrive between them.
                if (step == "hide")
                    notifications.Hide();
                else if (step == "answer")
                    RunUntil([&] { return false; }, 200);
                else
                    notifications.Show(step.substr(5), "7.30.00", TQtNotifications::TIcon::Error,
                                       60000);
            }
            // Waits until the log matches and prints the actual log if it never does.
            EXPECT_TRUE(RunUntil([&] { return service.Text() == c.Calls; })) << service.Text();
            // Nothing more comes after.
            RunUntil([&] { return false; }, 200);
            EXPECT_EQ(service.Text(), c.Calls);
            // Compares what is left on screen, which checks that closes and replacements reached
            // the right numbers.
            EXPECT_EQ(service.Showing, c.Showing);
        }
        fake.unregisterService("org.freedesktop.Notifications");
        // The object path is also freed so the next case can register at the same path.
        fake.unregisterObject("/org/freedesktop/Notifications");
        QDBusConnection::disconnectFromBus("fake");
    }
}

TEST(QtScreenSaver, WakesTheScreenThroughTheService) {
    ASSERT_FALSE(TBusEnvironment::Address.empty()) << "no private bus";
    std::string error;
    // With no screen saver service on the bus, WakeScreen fails and explains why in error.
    EXPECT_FALSE(TQtScreenSaver::WakeScreen(error));
    EXPECT_FALSE(error.empty());

    QDBusConnection fake =
        QDBusConnection::connectToBus(QString::fromStdString(TBusEnvironment::Address), "saver");
    TFakeService service;
    ASSERT_TRUE(fake.registerVirtualObject("/org/freedesktop/ScreenSaver", &service));
    ASSERT_TRUE(fake.registerService("org.freedesktop.ScreenSaver"));
    EXPECT_TRUE(TQtScreenSaver::WakeScreen(error));
    // A wake-up is expected to be two calls in order: SetActive with false, then
    // SimulateUserActivity.
    ASSERT_TRUE(RunUntil([&] { return service.Calls.size() == 2; }));
    EXPECT_EQ(service.Calls[0].member(), "SetActive");
    EXPECT_FALSE(service.Calls[0].arguments().value(0).toBool());
    EXPECT_EQ(service.Calls[1].member(), "SimulateUserActivity");
    QDBusConnection::disconnectFromBus("saver");
}
