// What the operator sees of the plan: the console's own window, under the offscreen platform,
// against guardsim serving the demo site in a few moments of a shift, compared pixel by pixel
// with vektool's export of the same scheme, states, scale and origin. A mismatch leaves the
// window's picture, the export and their difference in the test's output folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "GuardSimProcess.h"
#include "MainFakes.h"
#include "app/Main.h"
#include "app/Settings.h"
#include "app/ui/MainForm.h"
#include "app/ui/VektPanelView.h"
#include "monitor/Blinker.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtMessageQueue.h"
#include "resources/ResourceSounds.h"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

class TScreenEnvironment : public testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
        InstallQtCanvasBackend();
    }
    void TearDown() override { FApp.reset(); }

private:
    int FArgc = 1;
    char FName[20] = "test_plan_screen";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TScreenEnvironment);

const fs::path kDemoDir = fs::path(GC_SOURCE_DIR) / "demo";
const fs::path kOutDir = fs::path(GC_BINARY_DIR) / "tests" / "plan-screen";

void ProcessFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool RunUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The demo site as guardsim serves it, with the objects' fields of one moment and no shift.
json DemoSite() {
    std::ifstream in(kDemoDir / "site.json");
    json site = json::parse(in);
    site.erase("scenario");
    site.erase("pages");
    site.erase("shift_ms");
    site["drawing"]["document"] = (kDemoDir / "plan.vekt").string();
    return site;
}

void SetFields(json& site, int32_t id, const json& fields) {
    for (json& object : site["objects"])
        if (object["id"] == id)
            for (auto it = fields.begin(); it != fields.end(); ++it)
                object["fields"][it.key()] = it.value();
}

// A status change the server plays once the registry has been fetched.
json Status(int32_t id, json fields, int64_t delay = 300) {
    return {{"kind", "status"}, {"on", "GetClients"}, {"delay", delay},
            {"session", 1},     {"id", id},           {"set", std::move(fields)}};
}

// One moment of a shift: what the objects say at the start, what changes once the console
// shows the plan, and whether the line goes down then.
struct TMoment {
    const char* Name;
    std::function<void(json& site)> Set;
    json Events = json::array();
    bool Lost = false;
};

const TMoment kMoments[] = {
    {"calm", [](json&) {}},
    {"exit delay",
     [](json& site) {
         SetFields(site, 13, {{"ArmStatus", 0}, {"ReadyStatus", 3}});
     },
     json::array({Status(11, {{"ArmStatus", 0}, {"ReadyStatus", 3}})})},
    {"alarm",
     [](json& site) {
         SetFields(site, 104, {{"ZoneState", 0x0008}});
         SetFields(site, 133, {{"ZoneState", 0x0100}});
         SetFields(site, 117, {{"ZoneState", 0x0040}});
         SetFields(site, 13, {{"ArmStatus", 0x21}, {"ReadyStatus", 1}});
     },
     json::array({Status(108, {{"ZoneState", 0x0140}}),
                  Status(12, {{"ArmStatus", 0x21}, {"ReadyStatus", 1}}, 350)})},
    {"lost connection", [](json&) {},
     json::array({{{"kind", "close"}, {"on", "GetClients"}, {"delay", 300}, {"session", 1}}}),
     true},
};

std::string FileName(std::string text) {
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    return text;
}

// The console as the program wires it, minus what the screen does not show: its main form with
// banner and plan view, the logic, and the queue between them; the blinker's ticks are held
// back, so the plan stays in the phase a fresh paint shows.
struct TScreenRig {
    TempFolder Dir;
    TFakeShell Shell;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TLogCapture Log;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    json Site;
    std::unique_ptr<TGuardSimProcess> Server;
    TMainForm Form;
    std::unique_ptr<TQtMessageQueue> Queue;
    std::unique_ptr<TMain> Main;

    explicit TScreenRig(json site, int width = 1024, int height = 700)
        : Site(std::move(site)) {
        Shell.Running = Dir.Path + "/GuardConsole";
        Server = std::make_unique<TGuardSimProcess>(Dir.Path, Site);
        EXPECT_NE(Server->Port, 0u) << "guardsim did not start";
        {
            TSettingsStore seed(Store.Path());
            seed.WriteString(kSettingsKey, "erServerAddress",
                             "127.0.0.1:" + std::to_string(Server->Port));
            seed.Save();
        }
        Queue = std::make_unique<TQtMessageQueue>([this](TMessage& message) {
            if (message.Msg == TBlinkerThread::WM_BLINK) return;
            if (Main) Main->HandleMessage(message);
        });
        TMainViews views{Form, Tray, Dialogs};
        views.Banner = &Form.Banner();
        Main = std::make_unique<TMain>(views, Store, FindWaveResource, Shell, *Queue, Log.Log);
        Form.AttachPanel(Main->Panel());
        Form.show();
        Form.setGeometry(0, 0, width, height);
        Main->Start();
        EXPECT_TRUE(RunUntil([this] {
            return Log.Count("\"event\":\"drawing\",\"loaded\":true") > 0 &&
                   Log.Count("\"event\":\"connection\",\"connected\":true") > 0;
        })) << Lines();
        ProcessFor(100);
    }
    ~TScreenRig() {
        Main->OnEndSession();
        Form.DetachPanel();
        Main.reset();
    }

    std::string Lines() const {
        std::string text = "\n";
        for (const std::string& line : Log.Lines)
            text += line;
        return text;
    }
    TVelmarVektPanel& Panel() { return Main->Panel(); }
    TVektPanelView& View() { return *Form.PanelView(); }

    void ShowScheme(TVektCustomScheme* scheme) {
        Panel().SetActiveScheme(scheme);
        ProcessFor(50);
    }
    QImage Grab() {
        ProcessFor(30);
        return View().viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
};

// vektool as a user runs it; its report and errors come back in output.
int RunVektool(const std::vector<std::string>& arguments, const std::string& folder,
               std::string& output) {
    const std::string program = GC_BINARY_DIR "/tools/vektool/vektool";
    const std::string outFile = folder + "/vektool.out";
    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int status = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(outFile);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Pixels of two pictures of one size whose colours differ by more than a trace of
// antialiasing; the difference shows them red over a faded copy of the first.
int DifferingPixels(const QImage& a, const QImage& b, QImage& difference) {
    constexpr int kShade = 24;
    difference = a.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const bool differs = std::abs(qRed(p) - qRed(q)) > kShade ||
                                 std::abs(qGreen(p) - qGreen(q)) > kShade ||
                                 std::abs(qBlue(p) - qBlue(q)) > kShade;
            differing += differs;
            difference.setPixel(
                x, y,
                differs ? qRgb(255, 0, 0)
                        : qRgb(128 + qGray(p) / 2, 128 + qGray(p) / 2, 128 + qGray(p) / 2));
        }
    return differing;
}

// What the window shows of the active scheme against vektool's export of the same scheme,
// states, scale, origin and size. On a mismatch the three pictures go to the output folder.
void ExpectWindowEqualsExport(TScreenRig& rig, const std::string& name, bool lost) {
    SCOPED_TRACE(name);
    const QImage window = rig.Grab();
    TVelmarVektPanel& panel = rig.Panel();
    ASSERT_EQ(window.width(), panel.ClientWidth());
    ASSERT_EQ(window.height(), panel.ClientHeight());
    const std::string exported = rig.Dir.Path + "/export.png";
    std::vector<std::string> args = {
        "render",
        (kDemoDir / "plan.vekt").string(),
        exported,
        "--scheme",
        panel.ActiveScheme()->Name(),
        "--state",
        rig.Dir.Path + "/state.json",
        "--console",
        "--scale",
        std::to_string(panel.Scale()),
        "--origin",
        std::to_string(panel.Origin().X) + "," + std::to_string(panel.Origin().Y),
        "--size",
        std::to_string(panel.ClientWidth()) + "x" + std::to_string(panel.ClientHeight())};
    if (lost) args.push_back("--offline");
    std::string report;
    ASSERT_EQ(RunVektool(args, rig.Dir.Path, report), 0) << report;
    const QImage picture =
        QImage(QString::fromStdString(exported)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), window.size()) << report;
    QImage difference;
    const int differing = DifferingPixels(window, picture, difference);
    // Antialiased edges may round apart where the window painted a part at a time.
    const int allowed = window.width() * window.height() / 2000;
    if (differing > allowed) {
        fs::create_directories(kOutDir);
        const std::string stem = (kOutDir / FileName(name)).string();
        window.save(QString::fromStdString(stem + "-window.png"));
        picture.save(QString::fromStdString(stem + "-export.png"));
        difference.save(QString::fromStdString(stem + "-difference.png"));
        ADD_FAILURE() << differing << " pixels differ (at most " << allowed
                      << "); the pictures are in " << stem << "-*.png";
    }
}

} // namespace

TEST(PlanScreen, TheWindowShowsEachSchemeAsTheExportDoesInEveryMoment) {
    for (const TMoment& moment : kMoments) {
        SCOPED_TRACE(moment.Name);
        json site = DemoSite();
        moment.Set(site);
        site["scenario"] = moment.Events;
        TScreenRig rig(site);
        // The export shows the states the moment ends in.
        json state = site;
        for (const json& event : moment.Events)
            if (event["kind"] == "status") SetFields(state, event["id"], event["set"]);
        std::ofstream(rig.Dir.Path + "/state.json") << state.dump();
        if (moment.Lost) {
            ASSERT_TRUE(RunUntil([&] {
                return rig.Log.Count("\"event\":\"connection\",\"connected\":false") > 0;
            })) << rig.Lines();
        } else if (!moment.Events.empty()) {
            const std::string last =
                "\"id\":" + std::to_string(int(moment.Events.back()["id"])) + ",";
            // Shown once as the plan loads, and again in its new state.
            ASSERT_TRUE(RunUntil([&] { return rig.Log.Count(last) >= 2; })) << rig.Lines();
        }
        ProcessFor(100);
        // An alarm's jump to its control first, as the operator meets it.
        if (rig.Log.Count("\"action\":\"jump\"") > 0)
            ExpectWindowEqualsExport(rig, std::string(moment.Name) + ", the jump", moment.Lost);
        for (int i = 0; i < rig.Panel().Schemes()->Count(); ++i) {
            rig.ShowScheme(rig.Panel().Schemes()->Schemes(i));
            ExpectWindowEqualsExport(
                rig, std::string(moment.Name) + ", " + rig.Panel().ActiveScheme()->Name(),
                moment.Lost);
        }
    }
}

// The mouse over every control of every floor and away again, after the site has gone through
// an arming, an alarm and back: the plan shows nothing of it afterwards, floor by floor.
TEST(PlanScreen, HoverAndAFullCycleOfStatesLeaveNoTrace) {
    json site = DemoSite();
    site["settings"]["Popup alarms"] = "False";
    json events = json::array();
    int64_t at = 300;
    auto step = [&](int32_t id, json fields) { events.push_back(Status(id, fields, at += 60)); };
    for (int32_t partition : {11, 13}) {
        step(partition, {{"ArmStatus", 0}, {"ReadyStatus", 3}});
        step(partition, {{"ArmStatus", 1}, {"ReadyStatus", 1}});
        step(partition, {{"ArmStatus", 0x21}, {"ReadyStatus", 1}});
    }
    step(101, {{"ZoneState", 0x0140}});
    step(117, {{"ZoneState", 0x0200}});
    events.push_back({{"kind", "alarm"},
                      {"on", "GetClients"},
                      {"delay", at += 60},
                      {"session", 1},
                      {"text", "Murto: aula"}});
    events.push_back(
        {{"kind", "alarm-end"}, {"on", "GetClients"}, {"delay", at += 300}, {"session", 1}});
    // Back to the calm of the site file.
    step(101, {{"ZoneState", 0}});
    step(117, {{"ZoneState", 0}});
    step(11, {{"ArmStatus", 0}, {"ReadyStatus", 1}});
    step(13, {{"ArmStatus", 0}, {"ReadyStatus", 1}});
    site["scenario"] = events;
    TScreenRig rig(site);
    std::ofstream(rig.Dir.Path + "/state.json") << DemoSite().dump();
    ASSERT_TRUE(RunUntil([&] {
        return rig.Log.Count("\"event\":\"alarm\",\"active\":false") > 0 &&
               rig.Log.Count("\"name\":\"Toimisto\",\"id\":13,\"state\":\"Valmis\"") > 1;
    })) << rig.Lines();
    ProcessFor(200);

    QWidget* viewport = rig.View().viewport();
    auto moveTo = [&](const TClientPoint& point) {
        const QPointF local(point.X, point.Y);
        QMouseEvent move(QEvent::MouseMove, local, viewport->mapToGlobal(local), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    };
    for (int i = 0; i < rig.Panel().Schemes()->Count(); ++i) {
        rig.ShowScheme(rig.Panel().Schemes()->Schemes(i));
        const std::string name = "after the hover, " + rig.Panel().ActiveScheme()->Name();
        // Every control and every member of a group, at its centre.
        std::vector<TVektControl*> controls;
        TPassControlRec pass;
        pass.Start(rig.Panel().ActiveScheme());
        while (pass.Next())
            controls.push_back(pass.Control);
        bool partitionHovered = false;
        for (TVektControl* control : controls) {
            const TClientRect rect = control->PaintRect();
            moveTo(TClientPoint((rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2));
            partitionHovered |= rig.Main->HotControl() && rig.Main->HotControl()->ClassName() ==
                                                              std::string("TVektPartition");
            ProcessFor(5);
        }
        EXPECT_TRUE(partitionHovered) << name << ": the mouse never found a partition";
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(viewport, &leave);
        EXPECT_EQ(rig.Main->HotControl(), nullptr);
        ExpectWindowEqualsExport(rig, name, false);
    }
}

// The plan takes the whole window below the banner, and all of it while the banner is away;
// it never shows scroll bars; a resize fits it again until the operator zooms or moves it.
TEST(PlanScreen, ThePlanFillsTheWindowAndFollowsItsSize) {
    json site = DemoSite();
    site["scenario"] = json::array({Status(108, {{"ZoneState", 0x0140}}, 400),
                                    {{"kind", "alarm"},
                                     {"on", "GetClients"},
                                     {"delay", 450},
                                     {"session", 1},
                                     {"text", "Murto: lastausovi"}}});
    TScreenRig rig(site);
    TVektPanelView& view = rig.View();
    auto expectFills = [&](int top, const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(view.geometry(), QRect(0, top, rig.Form.width(), rig.Form.height() - top));
        EXPECT_FALSE(view.horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view.verticalScrollBar()->isVisible());
        EXPECT_EQ(view.viewport()->size(), view.size());
        EXPECT_EQ(rig.Panel().ClientWidth(), view.width());
        EXPECT_EQ(rig.Panel().ClientHeight(), view.height());
    };
    // Where a fitted page stands: centred, as large as the window lets it be.
    auto expectCentred = [&](const char* when) {
        SCOPED_TRACE(when);
        TVelmarVektPanel& panel = rig.Panel();
        const TClientRect page =
            panel.DocToClient(TDocRect(0, 0, panel.DocWidth(), panel.DocHeight()));
        EXPECT_NEAR(page.Left, panel.ClientWidth() - page.Right, 1);
        EXPECT_NEAR(page.Top, panel.ClientHeight() - page.Bottom, 1);
    };
    expectFills(0, "connected, no banner");
    expectCentred("fitted");

    ASSERT_TRUE(RunUntil([&] { return rig.Log.Count("\"action\":\"jump\"") > 0; })) << rig.Lines();
    ASSERT_TRUE(RunUntil([&] { return rig.Log.Count("\"event\":\"alarm\",\"active\":true") > 0; }))
        << rig.Lines();
    ProcessFor(100);
    expectFills(kBannerHeight, "an alarm's banner over the jump to its zone");
    EXPECT_GT(rig.Panel().Scale(), 200);
    // The banner came after the jump and took room from the view: the zone stays in its middle.
    TVektControl* zone = nullptr;
    ASSERT_TRUE(rig.Panel().FindControlByLink(108, false, zone));
    const TClientRect shown = zone->PaintRect();
    EXPECT_NEAR((shown.Left + shown.Right) / 2, rig.Panel().ClientWidth() / 2, 2);
    EXPECT_NEAR((shown.Top + shown.Bottom) / 2, rig.Panel().ClientHeight() / 2, 2);

    // Back on a floor, fitted; the window maximised fits it again, larger.
    rig.ShowScheme(rig.Panel().Schemes()->Schemes(1));
    const int32_t fitted = rig.Panel().Scale();
    rig.Form.setGeometry(0, 0, 1600, 1000);
    ProcessFor(100);
    expectFills(kBannerHeight, "maximised");
    EXPECT_GT(rig.Panel().Scale(), fitted * 3 / 2);
    expectCentred("fitted again");

    // Zoomed by the operator: a resize keeps the zoom and centres the page.
    auto wheel = [&](int notches, const QPoint& at) {
        QWheelEvent event(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &event);
        ProcessFor(20);
    };
    const int32_t maximised = rig.Panel().Scale();
    wheel(2, QPoint(100, 100));
    const int32_t zoomed = rig.Panel().Scale();
    EXPECT_GT(zoomed, maximised);
    rig.Form.setGeometry(0, 0, 1200, 900);
    ProcessFor(100);
    EXPECT_EQ(rig.Panel().Scale(), zoomed);
    expectCentred("resized after a zoom");
}
