/*
 * Drives TBrowser on the real Qt WebEngine against a small HTTP server on loopback. Each test
 * opens the single browser window with TBrowser::Open, navigates, and waits for loadFinished in a
 * bounded event loop. A global environment creates the QApplication once. The fixture's TearDown
 * clears any dialog responder, closes a window left open and flushes deferred deletes, so each
 * test starts with no instance. TPageServer records requested paths and can hold a request open so
 * that closing during a load can be tested.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHostAddress>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineView>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiTestUtil.h"
#include "app/ui/Browser.h"

// The browser window on the real web engine, loading pages served on loopback by the test.
// Every wait is bounded: a machine where the engine cannot start fails here, it does not hang.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GC_BROWSER_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GC_BROWSER_TEST_ASAN 1
#endif

#ifdef GC_BROWSER_TEST_ASAN
// The web engine frees some of its objects through a base of another size and keeps others
// (and the device monitor it opens) for the life of the process. Neither is ours to report;
// our own code in this program is checked as everywhere else.
extern "C" __attribute__((used)) const char* __asan_default_options() {
    // Turns off reports of mismatched new/delete sizes for the whole process.
    return "new_delete_type_mismatch=0";
}
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    // Leak suppressions by library name, one pattern per line.
    return "leak:libQt6WebEngineCore\nleak:libudev\n";
}
#endif

namespace {

class TBrowserEnvironment : public testing::Environment {
public:
    void SetUp() override {
        // Runs before the QApplication is built; the application then lives until every test has
        // finished.
        PrepareBrowserEnvironment();
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApp.reset(); }

private:
    // Kept as members because QApplication requires argc and argv to stay valid for its whole
    // lifetime.
    int FArgc = 1;
    char FName[16] = "test_browser";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
// Registered during static initialisation; GoogleTest owns the environment and runs SetUp before
// the first test.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TBrowserEnvironment);

// The first page load also starts the engine's processes.
constexpr int kLoadMs = 30000;

// Serves "<title>NAME</title>" for /NAME; /hang is accepted and never answered.
class TPageServer {
public:
    TPageServer() {
        // Port 0 lets the system choose a free port, which Url reads back through serverPort.
        FServer.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            // Drains every pending connection on each signal, since several may queue before the
            // slot runs.
            while (QTcpSocket* socket = FServer.nextPendingConnection())
                Serve(socket);
        });
    }
    std::string Url(const std::string& page) const {
        return "http://127.0.0.1:" + std::to_string(FServer.serverPort()) + "/" + page;
    }
    std::vector<std::string> Requested;
    int OpenHangs() const {
        int open = 0;
        for (const auto& s : FHanging)
            if (s && s->state() == QAbstractSocket::ConnectedState) ++open;
        return open;
    }
    int Hangs() const { return int(FHanging.size()); }

private:
    void Serve(QTcpSocket* socket) {
        // Parenting to the server ties the socket's lifetime to the server's.
        socket->setParent(&FServer);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // Bytes collect per socket until the blank line that ends the headers arrives.
            QByteArray& request = FPending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n")) return;
            // Takes the second space-separated word of the request line without its leading slash:
            // "GET /one HTTP/1.1" gives "one".
            QByteArray path = request.split(' ').value(1).mid(1);
            request.clear();
            Requested.push_back(path.toStdString());
            if (path == "hang") {
                // Kept open with no reply, so the browser's load stays in progress.
                FHanging.emplace_back(socket);
                return;
            }
            // A favicon request from the engine gets an empty 404 instead of a generated page.
            if (path == "favicon.ico") {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
            } else {
                QByteArray body = "<html><head><title>" + path + "</title></head><body>" + path +
                                  "</body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                              "Content-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                              body);
            }
            // Connection: close together with the disconnect ends each exchange after one
            // response.
            socket->disconnectFromHost();
        });
    }

    QTcpServer FServer;
    std::map<QTcpSocket*, QByteArray> FPending;
    std::vector<QPointer<QTcpSocket>> FHanging;
};

// Navigates and waits for the page to finish loading; the page's title, or nullopt when it
// did not load in time.
std::optional<std::string> NavigateAndWait(TBrowser& browser, const std::string& url,
                                           const std::string& caption) {
    // Stays empty until loadFinished fires, then holds whether the load succeeded.
    std::optional<bool> finished;
    QMetaObject::Connection c = QObject::connect(browser.View(), &QWebEngineView::loadFinished,
                                                 [&](bool ok) { finished = ok; });
    browser.Navigate(url, caption);
    UiRunUntil([&] { return finished.has_value(); }, kLoadMs);
    // Disconnected because the lambda captures finished by reference, and a later load must not
    // write to it after this function returns.
    QObject::disconnect(c);
    if (!finished || !*finished) return std::nullopt;
    return browser.View()->title().toStdString();
}

void FlushDeletes() {
    // Objects released with deleteLater are freed by DeferredDelete events; sending those, then
    // processing events, lets a closed window actually go away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class BrowserTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetTaskDialogResponder({});
        if (TBrowser* left = TBrowser::Instance()) left->close();
        FlushDeletes();
    }
    TPageServer Server;
};

const char* const kEngineHint =
    "the web engine did not load a loopback page in time; it may be unable to start on this "
    "machine (see its messages above)";

} // namespace

TEST_F(BrowserTest, OpenAndNavigateShowThePageAndLaterLinksReuseTheWindow) {
    ASSERT_EQ(TBrowser::Instance(), nullptr);
    TBrowser* browser = TBrowser::Open();
    ASSERT_EQ(TBrowser::Instance(), browser);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Half the screen width (width minus its floored half) and four fifths of the height,
    // centered. For 1920x1080: w=960 and h=864, placed at (480, 108).
    const int w = screen.width() - screen.width() / 2, h = screen.height() - screen.height() / 5;
    EXPECT_EQ(browser->geometry(),
              QRect((screen.width() - w) / 2, (screen.height() - h) / 2, w, h));
    EXPECT_TRUE(browser->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(browser->windowTitle().toStdString(), "Selain");

    ASSERT_EQ(NavigateAndWait(*browser, Server.Url("one"), "Hälytys: Varasto"), "one")
        << kEngineHint;
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(browser->windowTitle().toStdString(), "Hälytys: Varasto");

    // The operator moves and shrinks it; the next alarm's link keeps that.
    browser->setGeometry(30, 40, 300, 200);
    // Open with a window already present returns that window.
    ASSERT_EQ(TBrowser::Open(), browser);
    ASSERT_EQ(NavigateAndWait(*browser, Server.Url("two"), "Hälytys: Toimisto"), "two")
        << kEngineHint;
    EXPECT_EQ(TBrowser::Instance(), browser);
    EXPECT_EQ(browser->geometry(), QRect(30, 40, 300, 200));
    EXPECT_EQ(browser->windowTitle().toStdString(), "Hälytys: Toimisto");
    // Each page was requested exactly once.
    EXPECT_EQ(std::count(Server.Requested.begin(), Server.Requested.end(), "one"), 1);
    EXPECT_EQ(std::count(Server.Requested.begin(), Server.Requested.end(), "two"), 1);
}

TEST_F(BrowserTest, AnAddressWithoutSchemeIsLoadedAsAWebPage) {
    std::string url = Server.Url("three");
    url.erase(0, std::string("http://").size());
    ASSERT_EQ(NavigateAndWait(*TBrowser::Open(), url, "C"), "three") << kEngineHint;
}

TEST_F(BrowserTest, AMinimisedWindowIsRestoredByTheNextLink) {
    TBrowser* browser = TBrowser::Open();
    ASSERT_EQ(NavigateAndWait(*browser, Server.Url("one"), "A"), "one") << kEngineHint;
    browser->showMinimized();
    // Minimising happens asynchronously, so the test waits for it to take effect.
    ASSERT_TRUE(UiRunUntil([&] { return browser->isMinimized(); }));
    ASSERT_EQ(NavigateAndWait(*browser, Server.Url("two"), "B"), "two") << kEngineHint;
    EXPECT_FALSE(browser->isMinimized());
    EXPECT_TRUE(browser->isVisible());
}

TEST_F(BrowserTest, ClosingStopsTheLoadFreesTheWindowAndClearsTheReference) {
    QPointer<TBrowser> browser = TBrowser::Open();
    browser->setGeometry(10, 10, 300, 200);
    browser->Navigate(Server.Url("hang"), "Hidas sivu");
    // Waits until the server holds the /hang request open.
    ASSERT_TRUE(UiRunUntil([&] { return Server.OpenHangs() == 1; }, kLoadMs)) << kEngineHint;
    EXPECT_TRUE(browser->IsLoading());

    EXPECT_TRUE(browser->close());
    EXPECT_EQ(TBrowser::Instance(), nullptr) << "cleared at once, not when the window goes";
    FlushDeletes();
    EXPECT_TRUE(UiRunUntil([&] { return browser.isNull(); }));
    // After the window is freed, the hanging socket must be closed from the browser's side within
    // 5 seconds.
    EXPECT_TRUE(UiRunUntil([&] { return Server.OpenHangs() == 0; }, 5000))
        << "the page's request was left open";

    // The next link opens a new window at the size for the screen again.
    TBrowser* next = TBrowser::Open();
    EXPECT_EQ(TBrowser::Instance(), next);
    // The closed window's geometry is not reused.
    EXPECT_NE(next->geometry(), QRect(10, 10, 300, 200));
}

// The operator puts the page away from the keyboard, the way other windows close: Escape or
// Ctrl+W, pressed while the page has the focus.
TEST_F(BrowserTest, EscapeAndCtrlWCloseTheWindow) {
    struct TCase {
        const char* Name;
        Qt::Key Key;
        Qt::KeyboardModifiers Modifiers;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"Ctrl+W", Qt::Key_W, Qt::ControlModifier},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QPointer<TBrowser> browser = TBrowser::Open();
        ASSERT_EQ(NavigateAndWait(*browser, Server.Url("one"), "A"), "one") << kEngineHint;
        browser->activateWindow();
        QApplication::processEvents();
        // The key goes to the focus widget if it belongs to the browser; otherwise to the view's
        // focus proxy, or to the view itself.
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != browser)
            focus = browser->View()->focusProxy() ? browser->View()->focusProxy() : browser->View();
        QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers);
        QApplication::sendEvent(focus, &press);
        // The instance is already cleared when sendEvent returns, before deferred deletes are run.
        EXPECT_EQ(TBrowser::Instance(), nullptr);
        FlushDeletes();
        EXPECT_TRUE(UiRunUntil([&] { return browser.isNull(); }));
    }
}

// Each bad address must be reported once through the task-dialog responder, with an error icon and
// an OK button, and Navigate must not throw.
TEST_F(BrowserTest, ANavigationThatFailsIsShownNotRaised) {
    struct TCase {
        const char* Name;
        std::string Url;
    } cases[] = {
        {"empty", ""},
        {"blank", "  "},
        {"unclosed address literal", "http://[::1"},
        {"port that is not a number", "http://palvelin:portti/"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TTaskDialogRequest> shown;
        SetTaskDialogResponder([&](const TTaskDialogRequest& r) {
            shown.push_back(r);
            return kTaskButtonOk;
        });
        TBrowser* browser = TBrowser::Open();
        EXPECT_NO_THROW(browser->Navigate(c.Url, "Linkki"));
        ASSERT_EQ(shown.size(), 1u);
        // The message uses CR LF separators and quotes the address exactly as it was given.
        EXPECT_EQ(shown[0].Instruction, "Exception in TBrowser.Navigate: \r\nEConvertError\r\n'" +
                                            c.Url + "' is not a valid web address");
        EXPECT_EQ(shown[0].Buttons, kTaskButtonOk);
        EXPECT_EQ(shown[0].Icon, kTaskIconError);
        SetTaskDialogResponder({});
    }
}
