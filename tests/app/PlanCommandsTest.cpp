// The operator's commands on the plan: the mouse (focus, pan, fit, menu, wheel zoom), the click
// and hover of display controls, the alarm buttons and the cancelled arming of a partition,
// driven through the monitoring panel's input as its window hands it over.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <thread>

#include "MainFakes.h"
#include "Shared/Source/ClientList.h"
#include "monitor/VektAlarmBtn.h"
#include "platform/SysUtils.h"
#include "resources/ResourceSounds.h"
#include "tools/common/ObjectFields.h"
#include "tools/guardsim/SimServer.h"

using json = nlohmann::ordered_json;

namespace {

// A partition on the plan, as the partition controls show one: a display control whose link
// takes the registry's partitions.
class TPlanPartition : public TVektControl, public IMonitorControl {
public:
    static constexpr const char* StaticClassName = "TPlanPartition";
    const char* ClassName() const override { return StaticClassName; }
    void CreateProperties() override {
        TVektControl::CreateProperties();
        FLink = Props().Make<TVektLinkProp>("Link");
        FLink->SetObjectClass<TClientPartition>();
    }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        FLink->SetControl(this);
        SetVisible(true);
    }
    void GetObjectList(std::vector<std::string>& lines) override { lines.clear(); }
    int GetObjectIndex() override { return -1; }
    void UpdateFromObject() override {}
    void EditModeChanged() override {}
    TVektStateProp* GetStateProp() override { return nullptr; }
    TVektLinkProp* GetLinkProp() override { return FLink; }
    void SetMarked(bool) override {}
    TRegion CreateShapeRegion(const TRect&) override { return TRegion(); }

private:
    TVektLinkProp* FLink = nullptr;
};

// At scale 100 and origin 0 a control's pixels are its units / 1000. The background drawing
// (layer Plan) lies under everything; it is an alarm button too, so only its layer keeps it
// from the hover.
const char* const kPlan = R"(document Plan
  object Plan: TVektLayer
  end
  object Layer1: TVektLayer
  end
  object Buttons: TVektLayer
  end
  object Hall: TAreaScheme
    object Backdrop: TVektAlarmBtn
      Layer = Plan
      Width = 300000
      Height = 220000
      Text = (
        'Pohja')
    end
    object Store: TPlanPartition
      Layer = Layer1
      Left = 10000
      Top = 10000
      Width = 40000
      Height = 40000
      Link = 11
    end
    object Office: TPlanPartition
      Layer = Layer1
      Left = 60000
      Top = 10000
      Width = 40000
      Height = 40000
      Link = 41
    end
    object Panic: TVektAlarmBtn
      Layer = Buttons
      Left = 10000
      Top = 100000
      Width = 60000
      Height = 30000
      Text = (
        'Panic')
      Alarm text = Murto aula
      URL = http://127.0.0.1/aula
    end
    object Fire: TVektAlarmBtn
      Layer = Buttons
      Left = 80000
      Top = 100000
      Width = 60000
      Height = 30000
      Text = (
        'Fire')
      Alarm text = Palo
    end
    object Quiet: TVektAlarmBtn
      Layer = Buttons
      Left = 150000
      Top = 100000
      Width = 60000
      Height = 30000
      Text = (
        'Quiet')
      Snooze button = True
    end
  end
end
)";

// Where the mouse goes: the middle of a control, or a spot of the background alone.
const std::map<std::string, TClientPoint> kSpots = {
    {"Store", {30, 30}},      {"Office", {80, 30}},   {"By the office", {81, 30}},
    {"Panic", {40, 115}},     {"Fire", {110, 115}},   {"Quiet", {180, 115}},
    {"Backdrop", {250, 200}}, {"Outside", {600, 500}}};

// The server's end of the console's line: answers each command line with the next scripted
// reply ("200 OK" when none is left) and keeps the lines it got.
class TLinePeer {
public:
    explicit TLinePeer(TTcpClient& client) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        client.Attach(fds[0]);
        FFd = fds[1];
        FThread = std::thread([this] { Run(); });
    }
    ~TLinePeer() {
        if (FFd < 0) return;
        ::shutdown(FFd, SHUT_RDWR);
        FThread.join();
        ::close(FFd);
    }
    TLinePeer(const TLinePeer&) = delete;
    TLinePeer& operator=(const TLinePeer&) = delete;

    void Reply(const std::string& reply) {
        std::lock_guard<std::mutex> lock(FLock);
        FReplies.push_back(reply);
    }
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }

private:
    void Run() {
        std::string pending;
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(FFd, buffer, sizeof buffer);
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                std::string reply = "200 OK";
                {
                    std::lock_guard<std::mutex> lock(FLock);
                    FLines.push_back(line);
                    if (!FReplies.empty()) {
                        reply = FReplies.front();
                        FReplies.pop_front();
                    }
                }
                reply += "\r\n";
                (void)!::write(FFd, reply.data(), reply.size());
            }
        }
    }

    int FFd = -1;
    std::thread FThread;
    std::mutex FLock;
    std::deque<std::string> FReplies;
    std::vector<std::string> FLines;
};

// The registry's list: panel 10 with partitions 11 and 41 in the given states.
std::string ClientList(const json& store, const json& office) {
    TBufferProtocol list(64);
    WriteClientListHeader(list, 11);
    auto add = [&](const std::string& type, int32_t id, json fields) {
        std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
        object->SetId(id);
        object->SetName(type + " " + std::to_string(id));
        ApplyFields(*object, fields);
        WriteClientListEntry(list, *object);
    };
    json storeFields = {{"PanelId", 10}, {"PartitionNumber", 1}};
    storeFields.update(store);
    json officeFields = {{"PanelId", 10}, {"PartitionNumber", 2}};
    officeFields.update(office);
    add("Panel", 10, {{"ConnectionState", 4}});
    add("Partition", 11, storeFields);
    add("Partition", 41, officeFields);
    return std::string(reinterpret_cast<const char*>(list.Data()),
                       static_cast<size_t>(list.GetSize()));
}

// In the exit delay: not armed, the exit-delay bit of the ready status set.
const json kArming = {{"ArmStatus", 0}, {"ReadyStatus", 3}};

struct TPlanRig {
    TempFolder Dir;
    TFakeShell Shell;
    TFakeWindow Window;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TMessagePump Pump;
    TLogCapture Log;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    std::unique_ptr<TMain> Main;
    std::unique_ptr<TLinePeer> Peer;

    TPlanRig() {
        Shell.Running = Dir.Path + "/GuardConsole";
        RegisterControlClass(ControlClassOf<TPlanPartition>());
        TMainViews views{Window, Tray, Dialogs};
        Main = std::make_unique<TMain>(views, Store, FindWaveResource, Shell, Pump, Log.Log);
        Window.Shown = true;
        Panel().SetClientSize(800, 600);
    }
    ~TPlanRig() {
        Peer.reset();
        Main.reset();
    }
    TVelmarVektPanel& Panel() { return Main->Panel(); }

    // The registry from the list, then the plan bound to it, shown at 100 % from its corner.
    void LoadPlan(const std::string& list) {
        TBufferProtocol buffer(64);
        buffer.WriteBuf(static_cast<int32_t>(list.size()), list.data());
        Main->LoadClientList(buffer);
        TMemoryStream stream;
        stream.WriteBuffer(kPlan, static_cast<int64_t>(std::strlen(kPlan)));
        stream.SetPosition(0);
        Panel().LoadFromStream(stream, TVektPanel::lmReplace);
        Panel().SetActiveScheme(Panel().Schemes()->Schemes(0));
        ResetView();
    }
    void LoadPlan() { LoadPlan(ClientList(kArming, {{"ReadyStatus", 1}})); }
    // Back to 100 % from the page's corner (an arming notice zooms to its partition).
    void ResetView() {
        Panel().SetScale(100);
        Panel().SetOrigin(TPoint(0, 0));
    }
    void Connect() {
        Peer = std::make_unique<TLinePeer>(Main->Line().Connection);
        TMessage message;
        message.Msg = WM_CONNECTION_STATE;
        message.LParam = 1;
        Main->HandleMessage(message);
        ResetView();
    }
    TVektAlarmBtn* Button(const std::string& name) {
        return dynamic_cast<TVektAlarmBtn*>(Panel().Schemes()->Schemes(0)->FindByName(name));
    }
    void ProcessMessages() {
        Pump.ProcessMessages([&](TMessage& m) { Main->HandleMessage(m); });
    }

    // The panel's input, as the window hands it over.
    void MoveTo(const std::string& spot, TShiftState shift = 0) {
        TClientPoint at = kSpots.at(spot);
        Panel().MouseMove(shift, at.X, at.Y);
    }
    void Press(TMouseButton button, const std::string& spot, TShiftState shift = 0) {
        TClientPoint at = kSpots.at(spot);
        Panel().MouseDown(button, shift, at.X, at.Y);
    }
    void Release(TMouseButton button, const std::string& spot) {
        TClientPoint at = kSpots.at(spot);
        Panel().MouseUp(button, 0, at.X, at.Y);
    }
    void Click(const std::string& spot) {
        MoveTo(spot);
        Press(mbLeft, spot);
        Release(mbLeft, spot);
    }
    // Press, release, the second press of a double click, and its release when the window
    // still gets it.
    void DoubleClick(const std::string& spot, bool secondRelease) {
        Click(spot);
        Press(mbLeft, spot, ssDouble);
        if (secondRelease) Release(mbLeft, spot);
    }
    std::string Hot() { return Main->HotControl() ? Main->HotControl()->Name() : "-"; }
};

} // namespace

// The wheel zooms about the mouse by 1.15 a notch, rounded halves to even plus a step, within
// 20 to 2000 %; the document point under the mouse stays under it.
TEST(PlanMouse, WheelZoomsAboutTheMouseWithinItsLimits) {
    struct Case {
        const char* Name;
        int32_t Scale;
        std::vector<int> Deltas;
        int32_t Expected;
    } cases[] = {
        {"up at 2000 stays", 2000, {120}, 2000},
        {"down at 20 stays", 20, {-120}, 20},
        {"down at 100", 100, {-120}, 86},
        {"up at 100", 100, {120}, 116},
        {"up twice from 100", 100, {120, 120}, 134},
        {"two notches in one turn", 100, {240}, 134},
        {"a fine wheel adds up to a notch", 100, {40, 40, 40}, 116},
        {"less than a notch does nothing", 100, {60}, 100},
        {"turning back drops the part turned", 100, {60, -120}, 86},
        {"up near the top stops at 2000", 1900, {120}, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlanRig rig;
        rig.LoadPlan();
        rig.Panel().SetScale(c.Scale);
        const TClientPoint mouse(300, 200);
        const TDocPoint under = rig.Panel().ClientToDoc(mouse);
        for (int delta : c.Deltas)
            EXPECT_TRUE(rig.Panel().MouseWheel(0, delta, mouse.X, mouse.Y));
        EXPECT_EQ(rig.Panel().Scale(), c.Expected);
        TClientPoint after = rig.Panel().DocToClient(under);
        EXPECT_NEAR(after.X, mouse.X, 1);
        EXPECT_NEAR(after.Y, mouse.Y, 1);
    }
}

// Press and release of the buttons: a left drag pans and leaves the pan tool behind it, both
// buttons fit the page and show no menu, the right button alone shows the tray's menu.
TEST(PlanMouse, ButtonsPanFitAndShowTheMenu) {
    struct Case {
        const char* Name;
        bool TakesFocus;
        std::vector<std::string> Steps; // L+/L-/R+/R- at a spot, or "move spot"
        int Menus;
        bool Fitted;
        bool Panned;
    } cases[] = {
        {"right click shows the menu", true, {"R+ Store", "R- Store"}, 1, false, false},
        {"left click neither pans nor shows the menu",
         true,
         {"L+ Store", "L- Store"},
         0,
         false,
         false},
        {"left drag pans",
         true,
         {"L+ Office", "move By the office", "move Store", "L- Store"},
         0,
         false,
         true},
        {"right drag does not pan", true, {"R+ Office", "move Store", "R- Store"}, 1, false, false},
        {"both buttons fit and show no menu",
         true,
         {"L+ Store", "R+ Store", "L- Store", "R- Store"},
         0,
         true,
         false},
        {"both buttons, right first",
         true,
         {"R+ Store", "L+ Store", "R- Store", "L- Store"},
         0,
         true,
         false},
        {"both buttons do not pan",
         true,
         {"L+ Office", "R+ Office", "move Store", "L- Store", "R- Store"},
         0,
         true,
         false},
        {"a plan that does not take the focus ignores the press",
         false,
         {"L+ Office", "move Store", "L- Store"},
         0,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlanRig rig;
        rig.LoadPlan();
        rig.Window.TakesFocus = c.TakesFocus;
        rig.Panel().SetScale(300);
        rig.Panel().SetOrigin(TPoint(0, 0));
        const TPoint origin = rig.Panel().Origin();
        for (const std::string& step : c.Steps) {
            std::string spot = step.substr(step.find(' ') + 1);
            if (step.starts_with("move ")) {
                rig.MoveTo(spot);
                continue;
            }
            TMouseButton button = step[0] == 'L' ? mbLeft : mbRight;
            if (step[1] == '+')
                rig.Press(button, spot);
            else
                rig.Release(button, spot);
        }
        EXPECT_EQ(rig.Tray.MenuPopups, c.Menus);
        EXPECT_EQ(rig.Log.Count("\"action\":\"fit\""), c.Fitted ? 1 : 0);
        EXPECT_EQ(rig.Panel().Scale() != 300, c.Fitted);
        if (!c.Fitted) {
            // The pan follows the mouse from its first move on: from by the office to the
            // store, the page went 51 pixels left.
            EXPECT_EQ(rig.Panel().Origin().X, c.Panned ? origin.X + 51 : origin.X);
        }
        // Every drag ends in the plan's own mode, not in the armed pan tool.
        EXPECT_EQ(rig.Panel().ToolMode(), tlIdle);
    }
}

// The control under the mouse takes the hover, and with it the screen cursor, when it answers
// the hover; the background drawing never takes it from the control that has it.
TEST(PlanMouse, HoverFollowsTheMouseButNotOntoTheBackground) {
    TPlanRig rig;
    rig.LoadPlan();
    TVektAlarmBtn* panic = rig.Button("Panic");
    struct Step {
        const char* Spot;
        const char* Hot;
        int Cursor; // the screen cursor after the step
        int32_t PanicTransparency;
    } steps[] = {
        {"Backdrop", "-", crDefault, 0},         {"Panic", "Panic", crHandPoint, 20},
        {"Store", "Partition 11", crDefault, 0}, {"Backdrop", "Partition 11", crDefault, 0},
        {"Fire", "Fire", crHandPoint, 0},        {"Panic", "Panic", crHandPoint, 20},
        {"Backdrop", "Panic", crHandPoint, 20},  {"Outside", "-", crDefault, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Spot);
        rig.MoveTo(s.Spot);
        EXPECT_EQ(rig.Hot(), s.Hot);
        EXPECT_EQ(ScreenCursor(), s.Cursor);
        EXPECT_EQ(panic->Transparency(), s.PanicTransparency);
    }
    // The hot control going with its plan takes its cursor with it.
    rig.MoveTo("Panic");
    rig.Panel().EmptyDocument();
    EXPECT_EQ(rig.Hot(), "-");
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST(PlanMouse, ResizingCentresThePage) {
    TPlanRig rig;
    rig.LoadPlan();
    ASSERT_TRUE(rig.Window.PanelResized);
    rig.Panel().SetClientSize(1000, 700);
    rig.Window.PanelResized();
    const int32_t page = rig.Panel().DocWidth() / 1000; // pixels at 100 %
    EXPECT_EQ(rig.Panel().Origin().X, (page - 1000) / 2);
}

// Pressing an alarm button: the snooze button snoozes, the others send their alarm text (and
// "=" and their link when they have one), after a confirmation when the settings ask for one;
// nothing while disconnected. The hourglass shows while the command runs.
TEST(PlanCommands, AlarmButtons) {
    const std::string confirm = "task Varoitus! | Olet aiheuttamassa hälytyksen! | "
                                "Oletko varma? | 6 | 107";
    struct Case {
        const char* Name;
        const char* Button;
        bool Connected;
        bool Confirm;
        int Answer;
        std::vector<std::string> Dialogs;
        std::vector<std::string> Sent;
        bool Snoozed;
    } cases[] = {
        {"alarm with its link",
         "Panic",
         true,
         false,
         trNo,
         {},
         {"Alarm Murto aula=http://127.0.0.1/aula"},
         false},
        {"alarm without a link", "Fire", true, false, trNo, {}, {"Alarm Palo"}, false},
        {"confirmed", "Fire", true, true, trYes, {confirm}, {"Alarm Palo"}, false},
        {"not confirmed", "Fire", true, true, trNo, {confirm}, {}, false},
        {"dialog closed without an answer", "Fire", true, true, trCancel, {confirm}, {}, false},
        {"snooze button", "Quiet", true, true, trYes, {}, {}, true},
        {"disconnected", "Fire", false, false, trYes, {}, {}, false},
        {"disconnected snooze button", "Quiet", false, false, trYes, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlanRig rig;
        rig.LoadPlan();
        rig.Main->Settings().Values.ConfirmAlarm = c.Confirm;
        if (c.Connected) rig.Connect();
        // An alarm sounds, so that snoozing has something to silence.
        TMessage alarm;
        alarm.Msg = WM_SERVER_EVENT;
        alarm.LParam = rcAlarm;
        alarm.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{"Murto"}));
        rig.Main->HandleMessage(alarm);
        rig.ResetView();
        rig.Dialogs.Answers = {c.Answer};
        rig.Window.Cursors.clear();
        rig.Click(c.Button);
        EXPECT_EQ(rig.Dialogs.Shown, c.Dialogs);
        EXPECT_EQ(rig.Peer ? rig.Peer->Lines() : std::vector<std::string>{}, c.Sent);
        EXPECT_EQ(rig.Main->Snoozed(), c.Snoozed);
        // The hand over the button, the hourglass while it works (the default cursor over a
        // dialog), and the hand again.
        std::vector<int> cursors = {crHandPoint, crHourGlass};
        if (!c.Dialogs.empty()) cursors.insert(cursors.end(), {crDefault, crHourGlass});
        cursors.push_back(crHandPoint);
        EXPECT_EQ(rig.Window.Cursors, cursors);
        EXPECT_EQ(rig.Log.Count("\"event\":\"command\""), c.Sent.empty() ? 0 : 1);
        EXPECT_EQ(rig.Log.Count("\"event\":\"command-reply\",\"command\""), c.Sent.empty() ? 0 : 1);
    }
}

// What goes on the line is one command line whatever the text: cut to the line's length,
// without a line break that would make a second command.
TEST(PlanCommands, AlarmTextsAreSentAsOneLine) {
    const std::string longText(40000, 'x');
    struct Case {
        const char* Name;
        std::string Text;
        std::string Sent;
    } cases[] = {
        {"empty", "", "Alarm "},
        {"line breaks", "Murto\r\nQuit", "Alarm Murto??Quit"},
        {"letters outside ASCII", "Hätä", "Alarm H?t?"},
        {"longer than a line", longText,
         "Alarm " + longText.substr(0, TTcpClient::MaxLineLength - 6)},
        {"cut inside a character", std::string(TTcpClient::MaxLineLength - 7, 'x') + "ä",
         "Alarm " + std::string(TTcpClient::MaxLineLength - 7, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TPlanRig rig;
        rig.Connect();
        rig.Main->SendAlarm(c.Text);
        ASSERT_EQ(rig.Peer->Lines().size(), 1u);
        EXPECT_EQ(rig.Peer->Lines()[0], c.Sent);
        EXPECT_LE(rig.Peer->Lines()[0].size(), TTcpClient::MaxLineLength);
    }
}

// A double click on a partition in its exit delay asks first and cancels the arming on Yes;
// other partitions and other controls are left alone. However it ends, the press the dialog
// swallowed is released, so the next move does not pan.
TEST(PlanCommands, DoubleClickCancelsAnArming) {
    const std::string ask = "task Vahvista | Olet perumassa Alueen \"Partition 11\" virityksen | "
                            "Oletko varma? | 6 | 99";
    struct Case {
        const char* Name;
        json Store; // partition 11's state
        bool Connected;
        const char* Spot;
        int Answer;
        std::vector<std::string> Dialogs;
        std::vector<std::string> Sent;
        bool Hidden;
    } cases[] = {
        {"arming, Yes", kArming, true, "Store", trYes, {ask}, {"DisarmPartition 11"}, true},
        {"arming, No", kArming, true, "Store", trNo, {ask}, {}, false},
        {"armed", {{"ArmStatus", 1}, {"ReadyStatus", 3}}, true, "Store", trYes, {}, {}, false},
        {"disarmed and ready",
         {{"ArmStatus", 0}, {"ReadyStatus", 1}},
         true,
         "Store",
         trYes,
         {},
         {},
         false},
        {"disconnected", kArming, false, "Store", trYes, {}, {}, false},
        {"an alarm button", kArming, true, "Fire", trYes, {}, {"Alarm Palo"}, false},
        {"nothing under the mouse", kArming, true, "Outside", trYes, {}, {}, false},
    };
    for (const Case& c : cases) {
        for (bool secondRelease : {false, true}) {
            // Only a dialog takes the release from the window.
            if (!secondRelease && c.Dialogs.empty()) continue;
            SCOPED_TRACE(std::string(c.Name) + (secondRelease ? ", release seen" : ""));
            TPlanRig rig;
            rig.LoadPlan(ClientList(c.Store, {{"ReadyStatus", 1}}));
            if (c.Connected) rig.Connect();
            rig.Dialogs.Answers = {c.Answer};
            rig.DoubleClick(c.Spot, secondRelease);
            EXPECT_EQ(rig.Dialogs.Shown, c.Dialogs);
            EXPECT_EQ(rig.Peer ? rig.Peer->Lines() : std::vector<std::string>{}, c.Sent);
            EXPECT_EQ(rig.Window.Shown, !c.Hidden);
            rig.ProcessMessages();
            rig.Window.Shown = true;
            rig.MoveTo("Office");
            EXPECT_EQ(rig.Panel().ToolMode(), tlIdle);
            EXPECT_EQ(rig.Panel().Origin(), TPoint(0, 0));
        }
    }
}

// A command the server refuses, or a line that is down, is shown to the operator with the
// server's text; the window stays as it was and the line serves the next command.
TEST(PlanCommands, FailedCommandsAreShownAndTheConsoleCarriesOn) {
    TPlanRig rig;
    rig.LoadPlan(ClientList(kArming, kArming));
    rig.Connect();
    rig.Peer->Reply("404 No partition 11");
    rig.Dialogs.Answers = {trYes};
    rig.DoubleClick("Store", false);
    EXPECT_EQ(rig.Dialogs.Shown.back(), "information No partition 11");
    EXPECT_TRUE(rig.Window.Shown);
    rig.ProcessMessages();
    rig.MoveTo("Office");
    EXPECT_EQ(rig.Panel().ToolMode(), tlIdle) << "the press was released";

    rig.Peer->Reply("500 Alarm refused\r\n");
    rig.Click("Fire");
    EXPECT_EQ(rig.Dialogs.Shown.back(), "information Alarm refused");
    rig.MoveTo("Panic");
    EXPECT_EQ(ScreenCursor(), crHandPoint) << "no hourglass is left behind";

    rig.Click("Panic");
    rig.Dialogs.Answers = {trYes};
    rig.DoubleClick("Office", false);
    EXPECT_EQ(rig.Peer->Lines(), (std::vector<std::string>{"DisarmPartition 11", "Alarm Palo",
                                                           "Alarm Murto aula=http://127.0.0.1/aula",
                                                           "DisarmPartition 41"}));
    EXPECT_FALSE(rig.Window.Shown) << "the last one went through";
    EXPECT_EQ(rig.Log.Count("\"event\":\"command-reply\",\"command\":\"DisarmPartition 11\","
                            "\"ok\":false,\"error\":\"No partition 11\""),
              1);

    // The line went down under a console that has not heard of it yet.
    rig.Peer.reset();
    rig.Main->Line().Connection.Disconnect(false);
    rig.Window.Shown = true;
    size_t shown = rig.Dialogs.Shown.size();
    rig.Click("Fire");
    ASSERT_EQ(rig.Dialogs.Shown.size(), shown + 1);
    EXPECT_EQ(rig.Dialogs.Shown.back().rfind("information ", 0), 0u);
    EXPECT_TRUE(rig.Window.Shown);
}

// The two commands against the simulated server over loopback: each reaches it as its line, the
// cancelled arming comes back as the partition's new state, a refused command is shown, and
// the line carries on with the next command and the polls.
TEST(PlanCommandsLoopback, CommandsReachTheServer) {
    // The server knows partition 11 only (on a panel of its own, so its objects never meet
    // the console's), and the console's list has 41 too.
    json site = {{"settings",
                  {{"Station ID", "4"},
                   {"Auto start", "0"},
                   {"Confirm new alarm", "1"},
                   {"Stop screensaver", "0"},
                   {"Popup alarms", "0"},
                   {"Alarm sound", "0"},
                   {"Prevent exit", "0"},
                   {"Drawing version", "1"},
                   {"Clients mode", "Static"}}},
                 {"objects",
                  json::array({{{"type", "Partition"},
                                {"id", 11},
                                {"name", "Varasto"},
                                {"fields",
                                 {{"PanelId", 77}, {"PartitionNumber", 1}, {"ReadyStatus", 3}}}}})},
                 {"clients_payload", {{"hex", BytesToHex(ClientList(kArming, kArming))}}},
                 {"drawing", {{"payload", {{"hex", ""}}}}}};
    TSimServer server(TSimSite::Parse(site.dump(), "."));
    uint16_t port = server.Start("127.0.0.1", 0);
    TPlanRig rig;
    {
        TSettingsStore seed(rig.Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
        seed.Save();
    }
    rig.Main->Timings.ReconnectSpacing = 5000;
    rig.Main->Start();
    auto waitFor = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            rig.Pump.WaitMessage(10);
            rig.ProcessMessages();
        }
        return done();
    };
    auto lines = [&] { return ::testing::PrintToString(rig.Log.Lines); };
    ASSERT_TRUE(waitFor([&] { return rig.Main->Connected() && rig.Main->Objects().Count() == 3; }))
        << lines();
    // The plan over the registry the server sent.
    TMemoryStream stream;
    stream.WriteBuffer(kPlan, static_cast<int64_t>(std::strlen(kPlan)));
    stream.SetPosition(0);
    rig.Panel().LoadFromStream(stream, TVektPanel::lmReplace);
    rig.Panel().SetActiveScheme(rig.Panel().Schemes()->Schemes(0));
    rig.Panel().SetScale(100);
    rig.Panel().SetOrigin(TPoint(0, 0));
    auto received = [&](const std::string& line) {
        auto all = server.ReceivedLines();
        return std::count(all.begin(), all.end(), line);
    };

    rig.Dialogs.Answers = {trYes, trYes, trYes, trYes};
    rig.DoubleClick("Store", false);
    EXPECT_EQ(received("DisarmPartition 11"), 1);
    auto* store = dynamic_cast<TClientPartition*>(rig.Main->Objects().FindById(11));
    ASSERT_TRUE(waitFor([&] { return !(store->ReadyStatus() & rdExitDelay); })) << lines();

    rig.Window.Shown = true;
    rig.DoubleClick("Office", false);
    EXPECT_EQ(received("DisarmPartition 41"), 1);
    EXPECT_EQ(rig.Dialogs.Shown.back(), "information No partition 41");
    rig.ProcessMessages();

    rig.Click("Panic");
    EXPECT_EQ(received("Alarm Murto aula=http://127.0.0.1/aula"), 1);
    ASSERT_TRUE(waitFor([&] { return rig.Main->AlarmActive(); })) << lines();
    EXPECT_EQ(rig.Main->AlarmText(), "Murto aula=http://127.0.0.1/aula");
    EXPECT_TRUE(rig.Main->IsConnected());
    rig.Main->OnEndSession();
    server.Stop();
}
