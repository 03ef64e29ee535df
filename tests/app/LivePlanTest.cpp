// The live plan against the simulated server over loopback: the server serves a drawing with
// zones, partitions and a light client, then plays status changes; the console's display
// controls follow them one by one, a double-click cancels an arming on the server, and a lost
// connection greys every control until the reconnection brings their states back.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "GuardSimProcess.h"
#include "MainFakes.h"
#include "resources/ResourceSounds.h"
#include "resources/ResourceStrings.h"

using json = nlohmann::ordered_json;

extern char** environ;

namespace {

// Each partition is the outline of its two rooms; the zones and the light client sit on their
// own layers, as the plan editor puts them.
const char* const kSitePlan = R"(document Plan
  object Walls: TVektLayer
  end
  object Paradox partitions: TVektLayer
  end
  object Zones: TVektLayer
  end
  object Light-clients: TVektLayer
  end
  object Ground: TAreaScheme
    object Store: TVektPartition
      Left = 10000
      Top = 10000
      Width = 40000
      Height = 40000
      Link = 11
      object StoreFront: TVektBox
        Layer = Walls
        Left = 10000
        Top = 10000
        Width = 20000
        Height = 40000
      end
      object StoreBack: TVektBox
        Layer = Walls
        Left = 30000
        Top = 10000
        Width = 20000
        Height = 40000
      end
    end
    object Office: TVektPartition
      Left = 60000
      Top = 10000
      Width = 40000
      Height = 40000
      Link = 41
      object OfficeFront: TVektBox
        Layer = Walls
        Left = 60000
        Top = 10000
        Width = 20000
        Height = 40000
      end
      object OfficeBack: TVektBox
        Layer = Walls
        Left = 80000
        Top = 10000
        Width = 20000
        Height = 40000
      end
    end
    object Door: TVektZone
      Left = 200000
      Top = 10000
      Link = 21
    end
    object Window: TVektZone
      Left = 200000
      Top = 40000
      Link = 22
    end
    object Hall: TVektZone
      Left = 200000
      Top = 70000
      Link = 23
    end
    object Lamp: TVektLightClient
      Left = 250000
      Top = 10000
      Link = 30
    end
  end
end
)";

// A scenario step: a status change of one object, played once from the registry's first
// request on, a little apart so they come in this order.
json Status(int64_t delay, int32_t id, json set) {
    return {{"kind", "status"}, {"on", "GetClients"}, {"delay", delay},
            {"session", 1},     {"id", id},           {"set", std::move(set)}};
}

json Site() {
    auto object = [](const char* type, int32_t id, const char* name, json fields) {
        return json{{"type", type}, {"id", id}, {"name", name}, {"fields", std::move(fields)}};
    };
    json objects = json::array({
        object("Panel", 10, "Keskus", {{"ConnectionState", 4}}),
        object("Partition", 11, "Varasto",
               {{"PanelId", 10}, {"PartitionNumber", 1}, {"ReadyStatus", 1}}),
        object("Partition", 41, "Toimisto",
               {{"PanelId", 10}, {"PartitionNumber", 2}, {"ReadyStatus", 1}}),
        object("Zone", 21, "Ovi", {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 1}}),
        object("Zone", 22, "Ikkuna", {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 2}}),
        object("Zone", 23, "Aula", {{"PanelId", 10}, {"PartitionId", 41}, {"ZoneNumber", 3}}),
        object("LightClient", 30, "Valo", {{"StatusFlags", 0x02}}),
    });
    json scenario = json::array({
        Status(50, 21, {{"ZoneState", 0x0040}}),  // alarm
        Status(100, 22, {{"ZoneState", 0x0200}}), // tamper
        Status(150, 23, {{"ZoneState", 0x0002}}), // a transmission delay: still closed
        Status(200, 21, {{"ZoneState", 0x0080}}), // back, the alarm kept in memory
        Status(250, 22, {{"ZoneState", 0x0000}}),
        Status(300, 30, {{"StatusFlags", 0x0A}}), // triggered
        Status(350, 30, {{"StatusFlags", 0x02}}),
        Status(400, 11, {{"ArmStatus", 0}, {"ReadyStatus", 3}}), // exit delay
        Status(450, 11, {{"ArmStatus", 1}, {"ReadyStatus", 1}}), // armed
        Status(500, 11, {{"ReadyStatus", 0}}),                   // armed all the same
        Status(550, 41, {{"ReadyStatus", 3}}),                   // exit delay, and stays
        // The line goes down once the arming has been cancelled.
        {{"kind", "close"}, {"on", "DisarmPartition"}, {"delay", 200}, {"session", 1}},
    });
    return {{"settings",
             {{"Station ID", "4"},
              {"Auto start", "0"},
              {"Confirm new alarm", "0"},
              {"Stop screensaver", "0"},
              {"Popup alarms", "0"},
              {"Alarm sound", "0"},
              {"Prevent exit", "0"},
              {"Drawing version", "3"},
              {"Clients mode", "Static"}}},
            {"objects", objects},
            {"drawing", {{"document", {{"text", kSitePlan}}}}},
            {"scenario", scenario}};
}

// One "plan-state" line: the control's class, its object and the state it now shows.
struct TShown {
    std::string Control;
    int32_t Id;
    std::string State;
    bool operator==(const TShown&) const = default;
};

void PrintTo(const TShown& shown, std::ostream* out) {
    *out << shown.Control << " " << shown.Id << " " << shown.State;
}

struct TLiveRig {
    TempFolder Dir;
    TFakeShell Shell;
    TFakeWindow Window;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TMessagePump Pump;
    TLogCapture Log;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    TGuardSimProcess Server{Dir.Path, Site()};
    std::unique_ptr<TMain> Main;

    TLiveRig() {
        Shell.Running = Dir.Path + "/GuardConsole";
        const unsigned port = Server.Port;
        EXPECT_NE(port, 0u) << "guardsim did not start";
        {
            TSettingsStore seed(Store.Path());
            seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
            seed.Save();
        }
        TMainViews views{Window, Tray, Dialogs};
        Main = std::make_unique<TMain>(views, Store, FindWaveResource, Shell, Pump, Log.Log);
        // Between the starts of two attempts: the line drops about a second after the first,
        // and the console must hear of the loss before it is back.
        Main->Timings.ReconnectSpacing = 2000;
        Window.Shown = true;
        Main->Panel().SetClientSize(800, 600);
    }
    ~TLiveRig() {
        if (Main) Main->OnEndSession();
        Main.reset();
    }

    // Runs the console's message loop until done, for at most about five seconds.
    bool WaitUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            Pump.WaitMessage(10);
            Pump.ProcessMessages([&](TMessage& m) { Main->HandleMessage(m); });
        }
        return done();
    }
    std::string Lines() const {
        std::string text = "\n";
        for (const std::string& line : Log.Lines)
            text += line;
        return text;
    }

    // The plan-state lines among the log's lines [from, to).
    std::vector<TShown> Shown(size_t from = 0, size_t to = std::string::npos) const {
        std::vector<TShown> shown;
        for (size_t i = from; i < std::min(to, Log.Lines.size()); ++i) {
            json line = json::parse(Log.Lines[i]);
            if (line.value("event", "") != "plan-state") continue;
            shown.push_back({line.at("control"), line.at("id"), line.at("state")});
        }
        return shown;
    }
    // The first log line from `from` on that holds the fragment; the end when none does.
    size_t Find(const std::string& fragment, size_t from = 0) const {
        while (from < Log.Lines.size() && Log.Lines[from].find(fragment) == std::string::npos)
            ++from;
        return from;
    }
    int Received(const std::string& line) const {
        auto all = Server.ReceivedLines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }

    // A double click in the middle of one of the office's rooms, wherever the plan shows it
    // (an arming notice zooms to its partition).
    void DoubleClickOffice() {
        TVelmarVektPanel& panel = Main->Panel();
        TVektControl* office = nullptr;
        ASSERT_TRUE(panel.FindControlByLink(41, false, office));
        ASSERT_GT(office->Count(), 0);
        const TClientRect room = office->Controls(0)->PaintRect();
        const int32_t x = (room.Left + room.Right) / 2, y = (room.Top + room.Bottom) / 2;
        Window.Shown = true;
        panel.MouseMove(0, x, y);
        panel.MouseDown(mbLeft, 0, x, y);
        panel.MouseUp(mbLeft, 0, x, y);
        panel.MouseDown(mbLeft, ssDouble, x, y);
        Pump.ProcessMessages([&](TMessage& m) { Main->HandleMessage(m); });
    }
};

const std::string kZone = "TVektZone";
const std::string kPartition = "TVektPartition";
const std::string kLight = "TVektLightClient";

std::string Res(TResStringId id) {
    return LoadResString(id);
}

// The controls in a fixed order, for steps whose order is the registry's or the plan's.
std::vector<TShown> Sorted(std::vector<TShown> list) {
    std::stable_sort(list.begin(), list.end(), [](const TShown& a, const TShown& b) {
        return std::tie(a.Control, a.Id) < std::tie(b.Control, b.Id);
    });
    return list;
}

} // namespace

TEST(LivePlan, ControlsFollowTheServerCancelAnArmingAndGreyOutWhileTheLineIsDown) {
    TLiveRig rig;
    rig.Main->Start();
    const std::string loaded = "\"event\":\"drawing\",\"loaded\":true,\"source\":\"server\"";
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Log.Count(loaded) == 1; })) << rig.Lines();

    // What the plan showed once bound to the first registry: the state each object had then.
    const std::vector<TShown> bound = {
        {kPartition, 11, Res(rsPartitionReady)}, {kPartition, 41, Res(rsPartitionReady)},
        {kZone, 21, Res(rsZoneClosed)},          {kZone, 22, Res(rsZoneClosed)},
        {kZone, 23, Res(rsZoneClosed)},          {kLight, 30, Res(rsConnected)},
    };
    const size_t boundAt = rig.Find(loaded);
    EXPECT_EQ(Sorted(rig.Shown(0, boundAt)), Sorted(bound)) << rig.Lines();

    // 1. Each change the display makes, in the order the server sent them; the records that
    // leave a control as it was (a closed zone's transmission delay, an armed partition no
    // longer ready) show nothing.
    const std::vector<TShown> played = {
        {kZone, 21, Res(rsZoneAlarm)},
        {kZone, 22, Res(rsZoneTamper)},
        {kZone, 21, Res(rsZoneClosed)},
        {kZone, 22, Res(rsZoneClosed)},
        {kLight, 30, Res(rsLightClientTriggered)},
        {kLight, 30, Res(rsConnected)},
        {kPartition, 11, Res(rsPartitionExitDelay)},
        {kPartition, 11, Res(rsPartitionArmed)},
        {kPartition, 41, Res(rsPartitionExitDelay)},
    };
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Shown(boundAt + 1).size() >= played.size(); }))
        << rig.Lines();
    // The records that change nothing come before the office's exit delay, the last line.
    EXPECT_EQ(rig.Shown(boundAt + 1), played) << rig.Lines();
    // The records that showed nothing did reach the registry.
    auto* hall = dynamic_cast<TClientZone*>(rig.Main->Objects().FindById(23));
    auto* store = dynamic_cast<TClientPartition*>(rig.Main->Objects().FindById(11));
    ASSERT_TRUE(hall && store);
    EXPECT_EQ(hall->ZoneState(), 0x0002);
    EXPECT_EQ(store->ReadyStatus(), 0);

    // 2. In the exit delay a double click asks first; No sends nothing, Yes cancels the arming
    // on the server, which answers with the partition's new state.
    rig.Dialogs.Answers = {trNo};
    rig.DoubleClickOffice();
    ASSERT_EQ(rig.Dialogs.Shown.size(), 1u) << rig.Lines();
    EXPECT_NE(rig.Dialogs.Shown[0].find("Toimisto"), std::string::npos) << rig.Dialogs.Shown[0];
    EXPECT_EQ(rig.Received("DisarmPartition 41"), 0);
    EXPECT_TRUE(rig.Window.Shown);

    size_t beforeYes = rig.Log.Lines.size();
    rig.Dialogs.Answers = {trYes};
    rig.DoubleClickOffice();
    EXPECT_EQ(rig.Dialogs.Shown.size(), 2u) << rig.Lines();
    EXPECT_EQ(rig.Received("DisarmPartition 41"), 1) << rig.Lines();
    EXPECT_FALSE(rig.Window.Shown);
    ASSERT_TRUE(rig.WaitUntil([&] { return !rig.Shown(beforeYes).empty(); })) << rig.Lines();
    // Up to the loss of the line, which follows shortly.
    EXPECT_EQ(rig.Shown(beforeYes, rig.Find("\"event\":\"connection\"", beforeYes)),
              (std::vector<TShown>{{kPartition, 41, Res(rsPartitionReady)}}));

    // 3. The server drops the line: every control turns unknown, once; the reconnection
    // brings back what each showed.
    const std::vector<TShown> before = {
        {kPartition, 11, Res(rsPartitionArmed)}, {kPartition, 41, Res(rsPartitionReady)},
        {kZone, 21, Res(rsZoneClosed)},          {kZone, 22, Res(rsZoneClosed)},
        {kZone, 23, Res(rsZoneClosed)},          {kLight, 30, Res(rsConnected)},
    };
    const std::string lost = "\"event\":\"connection\",\"connected\":false";
    ASSERT_TRUE(rig.WaitUntil([&] { return rig.Log.Count(lost) == 1; })) << rig.Lines();
    const size_t lostAt = rig.Find(lost);
    std::vector<TShown> unknown;
    for (const TShown& shown : before)
        unknown.push_back({shown.Control, shown.Id,
                           shown.Control == kLight  ? Res(rsNoConnection)
                           : shown.Control == kZone ? Res(rsZoneUnknown)
                                                    : Res(rsPartitionUnknown)});
    EXPECT_EQ(Sorted(rig.Shown(lostAt)), Sorted(unknown)) << rig.Lines();

    // The registry comes again and the line is up again, in whichever order the console hears
    // of them: one line a control, back to what it showed.
    size_t backFrom = rig.Log.Lines.size();
    const std::string up = "\"event\":\"connection\",\"connected\":true";
    ASSERT_TRUE(rig.WaitUntil([&] {
        return rig.Log.Count(up) == 2 && rig.Log.Count("\"event\":\"clients\"") == 2;
    })) << rig.Lines();
    EXPECT_EQ(Sorted(rig.Shown(backFrom)), Sorted(before)) << rig.Lines();
    EXPECT_EQ(rig.Server.Sessions(), 2);
}
