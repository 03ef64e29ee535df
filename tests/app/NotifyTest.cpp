// The main window's registry, status dispatch and alarm notification, driven through its
// message handler with fakes of the desktop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "MainFakes.h"
#include "Shared/Source/ClientList.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Ticks.h"
#include "resources/ResourceSounds.h"
#include "resources/ResourceStrings.h"
#include "tools/common/ObjectFields.h"
#include "tools/guardsim/SimServer.h"
#include "vekt/VektBase.h"

using json = nlohmann::ordered_json;

namespace {

// Keeps only the banner's latest visibility, hand cursor and painted state. Tests therefore read
// the banner's final look after each step. Each RepaintBanner overwrites the whole state, so an
// earlier repaint leaves no trace here; the log is where repaints are counted.
class TFakeBanner : public IBannerView {
public:
    bool Visible = true;
    bool Hand = false;
    TBannerState State;
    void SetBannerVisible(bool visible) override { Visible = visible; }
    void RepaintBanner(const TBannerState& state) override { State = state; }
    void SetBannerHandCursor(bool hand) override { Hand = hand; }
};

// What was played and stopped, in order: "alarm loop", "lost once", "stop" ... named by the
// sound's length, which differs for each resource.
class TRecordingSounds : public TSoundPlayer {
public:
    // One entry for each Start, written as "<name> loop" or "<name> once", and one "stop" for each
    // Stop that ends a playing sound, all in call order.
    std::vector<std::string> Calls;
    // Keyed by the byte length of a wave image; the rig fills it from three resources, and Start
    // records "?" for a length it does not hold. If two resources had the same length they would
    // share a key, and the name assigned later would win.
    std::map<size_t, std::string> Names;
    void Stop() override {
        // Starting a sound stops the one before; only a sound that plays is worth a line.
        if (FPlaying) Calls.push_back("stop");
        // Nothing here ends a "once" sound by itself, so a one-shot sound counts as playing until
        // the next Stop. That is why ending an alarm after a connection-loss sound still records
        // "stop".
        FPlaying = false;
    }
    bool Playing() const override { return FPlaying; }
    // Counts exact matches only, so "lost once" and "alarm once" are counted apart.
    int Count(const std::string& call) const {
        return static_cast<int>(std::count(Calls.begin(), Calls.end(), call));
    }

protected:
    // Names the image by its size plus its repeat mode, then marks the player as playing so that
    // the next Stop writes a "stop" line.
    void Start(const TWaveSound&, std::span<const uint8_t> image, TSoundRepeat repeat) override {
        auto name = Names.find(image.size());
        Calls.push_back((name == Names.end() ? "?" : name->second) +
                        (repeat == TSoundRepeat::Loop ? " loop" : " once"));
        FPlaying = true;
    }

private:
    bool FPlaying = false;
};

// Holds one callback. Start replaces the callback, records the interval and counts the call. Stop
// only clears the active flag, and nothing fires until a test calls Fire.
class TFakeTimer : public ITimerView {
public:
    uint32_t Interval = 0;
    int Starts = 0;
    void Start(uint32_t intervalMs, std::function<void()> onFire) override {
        Interval = intervalMs;
        FOnFire = std::move(onFire);
        FActive = true;
        ++Starts;
    }
    void Stop() override { FActive = false; }
    bool Active() const override { return FActive; }
    // The assertion makes a test that fires a stopped timer fail instead of running a stale
    // callback. The callback is copied first, so it can call Start or Stop and replace FOnFire
    // without destroying the function that is running.
    void Fire() {
        ASSERT_TRUE(FActive);
        auto onFire = FOnFire;
        onFire();
    }

private:
    bool FActive = false;
    std::function<void()> FOnFire;
};

class TFakeScreenSaver : public IScreenSaver {
public:
    int Woken = 0;
    // Counts wake requests and always reports success; the string argument is left untouched.
    bool WakeScreen(std::string&) override {
        ++Woken;
        return true;
    }
};

// Records navigation as "home" and "show <id>" strings and reports every ShowObject as done. Tests
// compare the whole sequence.
class TFakePanel : public IMonitoringPanel {
public:
    std::vector<std::string> Calls;
    void GoHome() override { Calls.push_back("home"); }
    bool ShowObject(int32_t id) override {
        Calls.push_back("show " + std::to_string(id));
        return true;
    }
};

// The tick count that FakeTicks returns once the rig has installed it. Tests move it by hand; for
// example, +60000 and then +300000 places a second loss inside, and its timer past, the
// five-minute window.
uint32_t gTicks = 1000000;
uint32_t FakeTicks() {
    return gTicks;
}

// The console over fakes, not connected to any server: the tests hand it the connection
// thread's messages themselves.
struct TNotifyRig {
    // A temporary folder holding the settings file and, through Shell.Running, the drawing cache.
    TempFolder Dir;
    TFakeShell Shell;
    TFakeWindow Window;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TFakeBanner Banner;
    TRecordingSounds Sounds;
    TFakeScreenSaver Saver;
    TFakeTimer Timer;
    TFakeTimer HighlightTimer;
    TFakePanel Panel;
    TMessagePump Pump;
    TLogCapture Log;
    // The settings file lives in the rig's temporary folder, so each rig starts from an empty
    // store unless a test seeds it.
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    // Declared last, so it is built after every fake it points to and destroyed before them. The
    // destructor also resets it explicitly before the tick source is removed.
    std::unique_ptr<TMain> Main;

    // realPanel: the console's own monitoring panel instead of the recording fake.
    explicit TNotifyRig(bool popup = false, bool stopScreensaver = false, bool realPanel = false) {
        // Time stamps in a fixed zone.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        // Installed before TMain is built, so every tick read during construction and later comes
        // from gTicks.
        SetTickSourceForTesting(&FakeTicks);
        // The drawing cache lies beside the executable: in the test's own folder.
        Shell.Running = Dir.Path + "/GuardConsole";
        // Each resource's length becomes the name in recorded calls. For example, SND_NOTIFY's
        // image is recorded as "lost" and DING's as "ding".
        Sounds.Names[FindWaveResource("SND_ALARM").size()] = "alarm";
        Sounds.Names[FindWaveResource("SND_NOTIFY").size()] = "lost";
        Sounds.Names[FindWaveResource("DING").size()] = "ding";
        // Every fake is handed to TMain by pointer. With realPanel the Panel entry stays unset,
        // and the drawing tests then use the console's own monitoring panel.
        TMainViews views{Window, Tray, Dialogs};
        views.Banner = &Banner;
        views.Sounds = &Sounds;
        views.ScreenSaver = &Saver;
        views.LostTimer = &Timer;
        views.HighlightTimer = &HighlightTimer;
        if (!realPanel) views.Panel = &Panel;
        Main = std::make_unique<TMain>(views, Store, FindWaveResource, Shell, Pump, Log.Log);
        // A fixed clock keeps the time stamps in expected balloon texts constant from run to run.
        Main->Clock = [] { return std::time_t(1765611000); };
        Main->Settings().Values.PopupOnAlarm = popup;
        Main->Settings().Values.StopScreensaver = stopScreensaver;
        // Applies the pop-up and screensaver flags just written to Values, the same way the
        // operator-message test applies its sound choice.
        Main->Settings().ApplySettings();
        // Time goes by after the start.
        gTicks += 1000;
    }
    // Main goes first, while the fake tick source is still installed, so TMain's teardown still
    // reads gTicks. Only then is the real source restored.
    ~TNotifyRig() {
        Main.reset();
        SetTickSourceForTesting(nullptr);
    }

    // Builds the message the connection thread would post: LParam 1 or 0, and on a loss only, a
    // TextParcel with the reason in WParam. The handler runs synchronously, so its effects are
    // visible on return.
    void Connection(bool connected, const std::string& reason = {}) {
        TMessage message;
        message.Msg = WM_CONNECTION_STATE;
        message.LParam = connected ? 1 : 0;
        if (!connected)
            message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{reason}));
        Main->HandleMessage(message);
    }
    // Every kind except rcOk carries its text in a TextParcel, so rcOk always arrives with an
    // empty WParam.
    void Event(int kind, const std::string& text = {}) {
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = kind;
        if (kind != rcOk)
            message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{text}));
        Main->HandleMessage(message);
    }
    // Wraps a state section in a status record named "object <id>" and sends it as rcObjectStatus.
    // The record takes ownership of the state buffer.
    void Status(int32_t id, std::unique_ptr<TBufferProtocol> state) {
        auto record = std::make_unique<ObjStatusRecord>();
        record->ObjectId = id;
        record->Name = "object " + std::to_string(id);
        record->State = std::move(state);
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = rcObjectStatus;
        message.WParam = TMessageParam(std::move(record));
        Main->HandleMessage(message);
    }
    // The tray menu's Snooze entry as the fake tray holds it: first whether it is visible, then
    // whether it is enabled.
    std::pair<bool, bool> SnoozeItem() { return Tray.Items[TTrayMenuItem::Snooze]; }
};

// Lists and state sections made with the model classes by the tools' field names. Each object
// is freed as soon as its bytes are written: the panel model links any live object of a
// panel's id, so none may be alive while the console reads the list.
struct TListBuilder {
    // The bytes handed to LoadClientList: the header with the home id, followed by the entries in
    // Add order.
    TBufferProtocol List{64};
    // The header's home id is what LoadClientList stores as HomeObjectId; the first registry test
    // checks that it reads 77.
    explicit TListBuilder(int32_t home = 11) { WriteClientListHeader(List, home); }
    // Creates the model object by type name, sets its id and the name "<type> <id>", applies the
    // JSON fields, and writes the entry. The object is freed when the method returns.
    TListBuilder& Add(const std::string& type, int32_t id, const json& fields = json::object()) {
        std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
        object->SetId(id);
        object->SetName(type + " " + std::to_string(id));
        ApplyFields(*object, fields);
        // A Department is written in the generic id, type and record form, because it is not one
        // of the registry classes. The first registry case expects the reader to skip it by type
        // and keep going.
        if (type == "Department") {
            TBufferProtocol record(64);
            object->WriteToProtocol(record);
            WriteClientListEntry(List, id, type, record);
        } else {
            WriteClientListEntry(List, *object);
        }
        return *this;
    }
    // An entry whose record length runs past the end of the list.
    TListBuilder& Broken(int32_t id) {
        List.WriteInteger(id);
        List.WriteString("Zone");
        List.WriteInteger(1 << 20);
        return *this;
    }
};

// Builds a throwaway object, applies the fields and copies only its state section into a new
// buffer. The position is rewound to 0 so the console reads from the first byte. The object is
// freed on return, so no model object of this id stays alive.
std::unique_ptr<TBufferProtocol> StateOf(const std::string& type, const json& fields) {
    std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
    ApplyFields(*object, fields);
    std::string bytes = StateSection(*object);
    auto state = std::make_unique<TBufferProtocol>(64);
    state->WriteBuf(static_cast<int32_t>(bytes.size()), bytes.data());
    state->SetPosition(0);
    return state;
}

// Ids in the registry's Items order. Tests compare them with the list's order; for example, {10,
// 12} when a Department sits between the panel and the zone.
std::vector<int32_t> RegistryIds(const TMain& main) {
    std::vector<int32_t> ids;
    for (TCustomSysObject* object : main.Objects().Items())
        ids.push_back(object->Id());
    return ids;
}

// The standard site: service 4, panel 10 with partition 11 and zones 12 and 13, a light
// client 20, a second panel 40 with its partition 41.
void LoadSite(TMain& main) {
    // Home defaults to 11, the partition, so drawing tests that load this site open at partition
    // 11's scheme.
    TListBuilder site;
    site.Add("Service", 4, {{"Online", true}})
        .Add("Panel", 10, {{"ConnectionState", 4}})
        .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}})
        .Add("Zone", 12, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 1}})
        .Add("Zone", 13, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 2}})
        .Add("LightClient", 20)
        .Add("Panel", 40, {{"ConnectionState", 4}})
        .Add("Partition", 41, {{"PanelId", 40}, {"PartitionNumber", 1}});
    // Eight objects in all. The registry test that clears it checks this count.
    main.LoadClientList(site.List);
}

// Counts the state notifications of objects.
struct TStateCounter {
    // Notifications per object id. Because operator[] is used, an id that was never notified reads
    // as 0 instead of being missing.
    std::map<int32_t, int> Counts;
    // A static trampoline: context is the counter registered with it, and the third argument is
    // ignored.
    static void Handler(void* context, TCustomSysObject& sender, uint8_t) {
        ++static_cast<TStateCounter*>(context)->Counts[sender.Id()];
    }
    // Hooks only the objects in the registry at the time of the call. Tests call it after the
    // first status, so only the second change is counted, and objects from a later list are not
    // watched.
    void Watch(const TMain& main) {
        for (TCustomSysObject* object : main.Objects().Items())
            object->AddStateHandler(&Handler, this);
    }
};

} // namespace

TEST(Registry, ReadsTheKnownTypesOfTheListAndSkipsTheOthers) {
    // Fails marks a list that must make LoadClientList throw; Ids is the registry expected either
    // way.
    struct TCase {
        const char* Name;
        std::function<void(TListBuilder&)> Build;
        std::vector<int32_t> Ids;
        bool Fails;
    };
    const TCase cases[] = {
        {"unknown type between two known ones",
         [](TListBuilder& b) {
             b.Add("Panel", 10)
                 .Add("Department", 30, {{"Members", {11}}})
                 .Add("Zone", 12, {{"PanelId", 10}});
         },
         {10, 12},
         false},
        {"every registry class by its exact name",
         [](TListBuilder& b) {
             b.Add("Service", 4).Add("Panel", 10).Add("Partition", 11, {{"PanelId", 10}});
             b.Add("Zone", 12, {{"PanelId", 10}}).Add("LightClient", 20);
         },
         {4, 10, 11, 12, 20},
         false},
        {"a broken entry ends the list, the objects before it stay",
         [](TListBuilder& b) { b.Add("Panel", 10).Add("LightClient", 20).Broken(12); },
         {10, 20},
         true},
        {"an empty list after the home id", [](TListBuilder&) {}, {}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh rig per case, so one case's registry and global id tables cannot carry into the
        // next.
        TNotifyRig rig;
        LoadSite(*rig.Main); // the previous registry goes whole
        // Home 77 differs from the site's 11, so the header being read is proved even when the
        // list is empty.
        TListBuilder list(77);
        c.Build(list);
        // Even when the read throws, the objects read before the broken entry must remain and the
        // home id must already be taken.
        if (c.Fails)
            EXPECT_ANY_THROW(rig.Main->LoadClientList(list.List));
        else
            rig.Main->LoadClientList(list.List);
        EXPECT_EQ(RegistryIds(*rig.Main), c.Ids);
        EXPECT_EQ(rig.Main->HomeObjectId, 77);
        // Every object left must be read-only, done loading, and found in the process-wide id
        // table as that same pointer, never as a leftover from LoadSite.
        for (TCustomSysObject* object : rig.Main->Objects().Items()) {
            EXPECT_TRUE(object->ReadOnly()) << object->Id();
            EXPECT_FALSE(object->Loading()) << object->Id();
            TCustomSysObject* found = nullptr;
            EXPECT_TRUE(FindObjectById(object->Id(), found));
            EXPECT_EQ(found, object);
        }
        // ServiceFour must be non-null exactly when id 4 is in the new list. After a list without
        // it, the service from LoadSite must be gone.
        EXPECT_EQ(rig.Main->ServiceFour() != nullptr,
                  std::count(c.Ids.begin(), c.Ids.end(), 4) == 1);
    }
}

TEST(Registry, RegistryClassesAreMadeByExactTypeName) {
    // Each registry class must report back its exact name and start out read-only.
    for (const char* name : {"Panel", "Partition", "Zone", "Service", "LightClient"}) {
        auto object = ClassByTypeName(name);
        ASSERT_TRUE(object) << name;
        EXPECT_STREQ(object->ClassTypeName(), name);
        EXPECT_TRUE(object->CreatedReadOnly());
    }
    // Matching is exact: lower case, a trailing space, the empty string and a non-registry type
    // all give no class.
    for (const char* name : {"panel", "Department", "Zone ", ""})
        EXPECT_FALSE(ClassByTypeName(name)) << name;
}

TEST(Registry, ClearingFreesPanelsWithTheirMembersAndTheHooksLetGo) {
    TCustomSysObject* found = nullptr;
    {
        TNotifyRig rig;
        LoadSite(*rig.Main);
        // The eight objects of LoadSite.
        EXPECT_EQ(rig.Main->Objects().Count(), 8);
        EXPECT_TRUE(FindObjectById(13, found));
        // The plugin exists as long as the console does; it is not connected, because this rig
        // never starts a server conversation.
        ASSERT_NE(Plugin(), nullptr);
        EXPECT_FALSE(Plugin()->IsConnected());
        rig.Main->ClearObjects();
        EXPECT_EQ(rig.Main->Objects().Count(), 0);
        EXPECT_EQ(rig.Main->ServiceFour(), nullptr);
        // Clearing must also remove the objects from the process-wide id table, not just from the
        // registry list.
        EXPECT_FALSE(FindObjectById(13, found));
        LoadSite(*rig.Main);
    }
    // The rig's scope has ended: the second site loaded just before is freed too, and the global
    // plugin hook is unset.
    EXPECT_FALSE(FindObjectById(13, found));
    EXPECT_EQ(Plugin(), nullptr);
}

// From the cases, the range takes in 0, 1 and 2 and leaves out -5, -1, 3 and 4. Only a move
// between inside and outside notifies the members: 3 -> 2 and -1 -> 1 do; 2 -> 0 and 4 -> 3 do
// not.
TEST(Registry, PanelConnectionStateNotifiesItsMembersOnlyAcrossTheOutOfContactRange) {
    struct TCase {
        int32_t From, To;
        int MemberNotifications;
    };
    // Each case gives the state before, the state after, and how many notifications each member of
    // panel 10 expects.
    const TCase cases[] = {{3, 2, 1}, {4, 3, 0}, {2, 0, 0}, {2, 3, 1}, {-1, 1, 1}, {0, -5, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.From) + " -> " + std::to_string(c.To));
        TNotifyRig rig;
        LoadSite(*rig.Main);
        // Sets the starting state before the counter is hooked, so only the change to To is
        // counted.
        rig.Status(10, StateOf("Panel", {{"ConnectionState", c.From}}));
        TStateCounter counter;
        counter.Watch(*rig.Main);
        rig.Status(10, StateOf("Panel", {{"ConnectionState", c.To}}));
        // The panel itself is notified once for every change, whichever side of the range it ends
        // on.
        EXPECT_EQ(counter.Counts[10], 1);
        for (int32_t member : {11, 12, 13})
            EXPECT_EQ(counter.Counts[member], c.MemberNotifications) << member;
        // The other panel's members hear nothing.
        EXPECT_EQ(counter.Counts[41], 0);
    }
}

TEST(Registry, ServiceFourOfflinePutsEveryPanelOutOfContact) {
    TNotifyRig rig;
    LoadSite(*rig.Main);
    // Reads the connection state of a registry panel; it assumes the id names a TClientPanel, as
    // LoadSite's 10 and 40 do.
    auto panelState = [&](int32_t id) {
        return dynamic_cast<TClientPanel*>(rig.Main->Objects().FindById(id))->ConnectionState();
    };
    rig.Status(4, StateOf("Service", {{"Online", true}, {"StatusText", "ok"}}));
    // An online status with text leaves the panels' state of 4, written by LoadSite, as it was.
    EXPECT_EQ(panelState(10), 4);
    rig.Status(4, StateOf("Service", {{"Online", false}}));
    // Going offline rewrites both panels to 1, and one offline event is logged.
    EXPECT_EQ(panelState(10), 1);
    EXPECT_EQ(panelState(40), 1);
    EXPECT_EQ(rig.Log.Count("\"event\":\"service-offline\""), 1);
}

TEST(Registry, StatusRecordsThatDoNotFitAreDroppedOrLeaveTheObjectAsItWas) {
    struct TCase {
        const char* Name;
        int32_t Id;
        // ReadyAfter is 3 when the second status was applied and 1 when the partition kept the
        // first one.
        int Cut; // bytes cut off the end of the state section
        uint8_t ReadyAfter;
        const char* Logged;
    };
    const TCase cases[] = {
        {"applied", 11, 0, 3, nullptr},
        {"unknown id dropped", 99, 0, 1, "\"event\":\"status-dropped\""},
        {"truncated record restores the object", 11, 1, 1, "\"event\":\"status-error\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig;
        LoadSite(*rig.Main);
        // The baseline every case starts from: not armed, ready 1.
        rig.Status(11, StateOf("Partition", {{"ArmStatus", 0}, {"ReadyStatus", 1}}));
        // The status that is cut; only its last Cut bytes are removed.
        auto state = StateOf("Partition", {{"ArmStatus", 1}, {"ReadyStatus", 3}});
        auto cut = std::make_unique<TBufferProtocol>(64);
        cut->WriteBuf(state->GetSize() - c.Cut, state->Data());
        // Case 2 aims this at id 99, which the registry does not hold, so partition 11 must keep
        // the baseline.
        rig.Status(c.Id, std::move(cut));
        auto* partition = dynamic_cast<TClientPartition*>(rig.Main->Objects().FindById(11));
        EXPECT_EQ(partition->ReadyStatus(), c.ReadyAfter);
        // The arm status follows the ready status: 1 when the second state was applied, and the
        // baseline's 0 otherwise.
        EXPECT_EQ(partition->ArmStatus(), c.ReadyAfter == 3 ? 1 : 0);
        if (c.Logged) {
            EXPECT_EQ(rig.Log.Count(c.Logged), 1);
        }
        // None of these failures is shown to the operator as a dialog; they appear in the log
        // only.
        EXPECT_TRUE(rig.Dialogs.Shown.empty());
    }
}

// The notification's states, step by step: what the tray, banner, sound and snooze item show.
TEST(Notify, StatesFollowTheConnectionAlarmAndSnooze) {
    struct TStep {
        const char* Name;
        std::function<void(TNotifyRig&)> Act;
        // The tray icon index expected after the step.
        int Icon;
        bool Cycling;
        bool BannerVisible;
        TColor BannerColor;
        const char* BannerText;
        std::pair<bool, bool> Snooze; // visible, enabled
        // The last recorded sound call, or "" if none has been recorded yet. A step that plays
        // nothing repeats the step before's expectation.
        const char* LastSound;
    };
    const TStep steps[] = {
        {"start",
         [](TNotifyRig&) {},
         0,
         false,
         true,
         kBannerYellow,
         "Ei yhteyttä",
         {false, false},
         ""},
        {"connected",
         [](TNotifyRig& r) { r.Connection(true); },
         1,
         false,
         false,
         kBannerGreen,
         "Ei yhteyttä",
         {true, false},
         ""},
        {"alarm",
         [](TNotifyRig& r) { r.Event(rcAlarm, "Murto: varasto"); },
         1,
         true,
         true,
         kBannerMaroon,
         "Murto: varasto",
         {true, true},
         "alarm loop"},
        {"animation step",
         [](TNotifyRig& r) { r.Main->OnTrayCycle(); },
         2,
         true,
         true,
         kBannerMaroon,
         "Murto: varasto",
         {true, true},
         "alarm loop"},
        {"animation step back",
         [](TNotifyRig& r) { r.Main->OnTrayCycle(); },
         3,
         true,
         true,
         kBannerMaroon,
         "Murto: varasto",
         {true, true},
         "alarm loop"},
        {"snoozed",
         [](TNotifyRig& r) { r.Main->OnSnooze(); },
         2,
         false,
         true,
         kBannerMaroon,
         "Murto: varasto",
         {true, false},
         "stop"},
        {"new text while snoozed stays silent",
         [](TNotifyRig& r) { r.Event(rcAlarm, "Murto: toimisto"); },
         2,
         false,
         true,
         kBannerMaroon,
         "Murto: toimisto",
         {true, false},
         "stop"},
        {"connection lost during the alarm",
         [](TNotifyRig& r) { r.Connection(false, "x"); },
         0,
         false,
         true,
         kBannerYellow,
         "Murto: toimisto",
         {false, false},
         "lost once"},
        {"back during the alarm: maroon again",
         [](TNotifyRig& r) { r.Connection(true); },
         1,
         false,
         true,
         kBannerMaroon,
         "Murto: toimisto",
         {true, false},
         "lost once"},
        {"alarm ends",
         [](TNotifyRig& r) { r.Event(rcOk); },
         1,
         false,
         false,
         kBannerGreen,
         "Yhdistetty",
         {true, false},
         "stop"},
        {"a new alarm sounds again",
         [](TNotifyRig& r) { r.Event(rcAlarm, "Palo"); },
         1,
         true,
         true,
         kBannerMaroon,
         "Palo",
         {true, true},
         "alarm loop"},
        {"disconnected while alarming",
         [](TNotifyRig& r) { r.Connection(false, "y"); },
         0,
         true,
         true,
         kBannerYellow,
         "Palo",
         {false, false},
         "alarm loop"},
    };
    // One rig for every step, so each step's expected state builds on the one before.
    TNotifyRig rig;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Act(rig);
        EXPECT_EQ(rig.Tray.Icon, step.Icon);
        EXPECT_EQ(rig.Tray.Cycling, step.Cycling);
        EXPECT_EQ(rig.Banner.Visible, step.BannerVisible);
        EXPECT_EQ(rig.Banner.State.Color, step.BannerColor);
        EXPECT_EQ(rig.Banner.State.Text, step.BannerText);
        EXPECT_EQ(rig.SnoozeItem(), step.Snooze);
        // Only the last call is checked. After "back during the alarm" nothing new plays, so "lost
        // once" is still the last entry.
        EXPECT_EQ(rig.Sounds.Calls.empty() ? "" : rig.Sounds.Calls.back(), step.LastSound);
    }
    // The pattern of an alarm while disconnected says so.
    EXPECT_EQ(BannerPatternText(rig.Banner.State), "HÄLYTYS! EI YHTEYTTÄ!");
}

TEST(Notify, ALossWithinFiveMinutesOfTheLastAlarmWaitsForTheTimer) {
    struct TCase {
        const char* Name;
        bool BackBeforeTimer;
        int LostAlarms;
    };
    // In both cases a second loss comes one minute after the first lost alarm. The cases differ
    // only in whether the connection returns before the five-minute timer fires.
    const TCase cases[] = {{"still down when the timer fires", false, 2},
                           {"back before the timer fires", true, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig;
        rig.Connection(true);
        // The reason contains a CR LF; the balloon below shows it as " - " on one line.
        rig.Connection(false, "Connection refused\r\nretrying");
        EXPECT_EQ(rig.Log.Count("\"event\":\"lost-alarm\""), 1);
        ASSERT_EQ(rig.Tray.Balloons.size(), 1u);
        EXPECT_EQ(rig.Tray.Balloons[0], "2 | Guard Console | 13.12.2025 7.30.00\r\nYhteys "
                                        "palvelimeen katkennut!\r\nConnection refused - retrying");
        EXPECT_EQ(rig.Sounds.Calls.back(), "lost once");
        // The first loss alarms immediately, so the timer is not used for it.
        EXPECT_FALSE(rig.Timer.Active());

        // 60000 ticks is one minute after the first alarm, inside the 300000-tick window, so this
        // loss must wait.
        gTicks += 60000;
        rig.Connection(true);
        rig.Connection(false, "again");
        EXPECT_EQ(rig.Log.Count("\"event\":\"lost-alarm\""), 1);
        EXPECT_TRUE(rig.Timer.Active());
        // 300000 ms, the five minutes the second loss waits before it may alarm.
        EXPECT_EQ(rig.Timer.Interval, 300000u);
        gTicks += 300000;
        if (c.BackBeforeTimer) {
            rig.Connection(true);
            // A return before the timer fires stops it, so this loss never alarms.
            EXPECT_FALSE(rig.Timer.Active());
        } else {
            // Still down when the timer fires: the second lost alarm comes from the timer's
            // callback, with its balloon and sound.
            rig.Timer.Fire();
            EXPECT_FALSE(rig.Timer.Active());
        }
        EXPECT_EQ(rig.Log.Count("\"event\":\"lost-alarm\""), c.LostAlarms);
        EXPECT_EQ(static_cast<int>(rig.Tray.Balloons.size()), c.LostAlarms);
        EXPECT_EQ(rig.Sounds.Count("lost once"), c.LostAlarms);
    }
}

TEST(Notify, AnAlarmPopsTheWindowOrShowsABalloon) {
    struct TCase {
        const char* Name;
        bool Popup;
        bool WindowOpen;
        bool StopScreensaver;
        int Fronted;
        bool Balloon;
    };
    // Fronted is how many times the window is brought forward. Balloon is whether the tray balloon
    // appears; it does only for a hidden window with pop-ups off.
    const TCase cases[] = {
        {"hidden window, no pop-up: balloon", false, false, false, 0, true},
        {"hidden window, pop-up: in front, no balloon", true, false, false, 1, false},
        {"window visible: no balloon", false, true, false, 0, false},
        {"window visible, pop-up: brought to the front", true, true, true, 1, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig(c.Popup, c.StopScreensaver);
        rig.Connection(true);
        // The window's visibility is set after connecting and before the alarm, as the operator
        // left it.
        rig.Window.Shown = c.WindowOpen;
        rig.Event(rcAlarm, "Murto");
        EXPECT_EQ(rig.Window.Fronted, c.Fronted);
        // With pop-ups on, the window ends up shown whatever it was before.
        EXPECT_TRUE(rig.Window.Shown || !c.Popup);
        EXPECT_EQ(rig.Tray.BalloonShown, c.Balloon);
        if (c.Balloon) {
            EXPECT_EQ(rig.Tray.Balloons.back(),
                      "3 | HÄLYTYS! HÄLYTYS! HÄLYTYS! | 13.12.2025 7.30.00\r\nMurto");
        }
        // The screen is woken only in the case that turns StopScreensaver on.
        EXPECT_EQ(rig.Saver.Woken, c.StopScreensaver ? 1 : 0);

        // Ending it hides the window with pop-ups on, even one the operator opened.
        rig.Window.Shown = true;
        rig.Event(rcOk);
        // With pop-ups on, the end of the alarm hides the window; with them off, it stays as it
        // was.
        EXPECT_EQ(rig.Window.Shown, !c.Popup);
        // The end of an alarm sends the panel home exactly once, in every case.
        EXPECT_EQ(rig.Panel.Calls, std::vector<std::string>{"home"});
    }
}

TEST(Notify, SilentAndRepeatedAlarms) {
    // Pop-ups and waking the screen are both on, so that the silent alarm's lack of either shows.
    TNotifyRig rig(true, true);
    rig.Connection(true);
    rig.Event(rcAlarm, "Murto");
    ASSERT_EQ(rig.Sounds.Calls, std::vector<std::string>{"alarm loop"});
    // The same text as 202: nothing changes, the alarm keeps sounding.
    rig.Event(rcSilentAlarm, "Murto");
    EXPECT_EQ(rig.Sounds.Calls, std::vector<std::string>{"alarm loop"});
    // The silent kind with an unchanged text leaves the running loud alarm as it was.
    EXPECT_FALSE(rig.Main->AlarmSilent());
    // Ending the loud alarm records "stop", and the silent alarm below adds nothing after it.
    rig.Event(rcOk);
    // A silent alarm shows but does not sound, pop up or wake the screen.
    rig.Window.Shown = false;
    int fronted = rig.Window.Fronted;
    rig.Event(rcSilentAlarm, "Ovi auki");
    EXPECT_EQ(rig.Sounds.Calls.back(), "stop");
    EXPECT_EQ(rig.Window.Fronted, fronted);
    // Still the single wake from the loud alarm; the silent one adds none.
    EXPECT_EQ(rig.Saver.Woken, 1);
    // The silent alarm still animates the tray and shows its text on the banner.
    EXPECT_TRUE(rig.Tray.Cycling);
    EXPECT_EQ(rig.Banner.State.Text, "Ovi auki");
}

TEST(Notify, AlarmLinksOpenTheBrowser) {
    struct TCase {
        const char* Text;
        const char* Browser; // empty: none opened
        bool Hand;
    };
    // Only a lowercase http scheme, placed right after "=" or making up the whole text, opens the
    // browser. In the second case the caption is the address itself. Other schemes, upper case and
    // a space after "=" are shown as plain text.
    const TCase cases[] = {
        {"Murto=http://127.0.0.1/varasto", "browser http://127.0.0.1/varasto Murto", true},
        {"http://127.0.0.1/kamera", "browser http://127.0.0.1/kamera http://127.0.0.1/kamera",
         true},
        {"Murto=https://127.0.0.1/x", "", false},
        {"Murto=HTTP://127.0.0.1/x", "", false},
        {"Murto= http://127.0.0.1/x", "", false},
        {"Murto", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TNotifyRig rig;
        rig.Connection(true);
        rig.Event(rcAlarm, c.Text);
        std::vector<std::string> expected;
        // Dialogs record "browser <address> <caption>"; cases with no link expect no dialog at
        // all.
        if (*c.Browser) expected.push_back(c.Browser);
        EXPECT_EQ(rig.Dialogs.Shown, expected);
        EXPECT_EQ(rig.Banner.Hand, c.Hand);
        // A click on the banner opens the link again.
        rig.Main->OnBannerClick();
        // The click opens the same link a second time, so the count doubles; without a link it
        // stays 0.
        EXPECT_EQ(rig.Dialogs.Shown.size(), expected.size() * 2);
    }
    // Snoozed: the link is not opened on a new text, but the banner still offers it.
    TNotifyRig rig;
    rig.Connection(true);
    rig.Event(rcAlarm, "Murto");
    rig.Main->OnSnooze();
    // The new text while snoozed carries a link; it must neither sound nor open the browser.
    rig.Event(rcAlarm, "Palo=http://127.0.0.1/palo");
    EXPECT_TRUE(rig.Dialogs.Shown.empty());
    // The banner still offers the link with a hand cursor, so a click can open it later.
    EXPECT_TRUE(rig.Banner.Hand);
}

TEST(Notify, SnoozeItemIsVisibleWhileConnectedAndEnabledForAnUnsnoozedAlarm) {
    struct TCase {
        const char* Name;
        std::function<void(TNotifyRig&)> Act;
        std::pair<bool, bool> Item;
    };
    const TCase cases[] = {
        {"disconnected", [](TNotifyRig&) {}, {false, false}},
        {"disconnected with an alarm", [](TNotifyRig& r) { r.Event(rcAlarm, "a"); }, {false, true}},
        {"connected, no alarm", [](TNotifyRig& r) { r.Connection(true); }, {true, false}},
        {"connected with an alarm",
         [](TNotifyRig& r) {
             r.Connection(true);
             r.Event(rcAlarm, "a");
         },
         {true, true}},
        {"snoozed",
         [](TNotifyRig& r) {
             r.Connection(true);
             r.Event(rcAlarm, "a");
             r.Main->OnSnooze();
         },
         {true, false}},
        {"snoozed, lost and back",
         [](TNotifyRig& r) {
             r.Connection(true);
             r.Event(rcAlarm, "a");
             r.Main->OnSnooze();
             // The snooze survives a loss and a return, so the item stays disabled.
             r.Connection(false);
             r.Connection(true);
         },
         {true, false}},
        {"alarm after a snoozed one ended",
         [](TNotifyRig& r) {
             r.Connection(true);
             r.Event(rcAlarm, "a");
             r.Main->OnSnooze();
             r.Event(rcOk);
             // A new alarm after the snoozed one has ended is not snoozed, so the item is enabled
             // again.
             r.Event(rcAlarm, "b");
         },
         {true, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig;
        c.Act(rig);
        EXPECT_EQ(rig.SnoozeItem(), c.Item);
    }
}

TEST(Notify, ServerTextsShowOnOneLineWithoutControlCharacters) {
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Banner;
    };
    const TCase cases[] = {
        {"line breaks and tabs", "Murto\r\nvarasto\tovi", "Murto  varasto ovi"},
        {"escape, bell and NUL", std::string("a\x1b[2Jb\x07", 8), "a [2Jb  "},
        {"not UTF-8", "Hyv\xe4 ovi", "Hyv? ovi"},
        {"very long", std::string(5000, 'x'), std::string(200, 'x') + "..."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig;
        rig.Connection(true);
        rig.Event(rcAlarm, c.Text);
        EXPECT_EQ(rig.Banner.State.Text, c.Banner);
        // The tray hint is the alarm title, CR LF, then the same cleaned text.
        EXPECT_EQ(rig.Tray.Hint, "HÄLYTYS! HÄLYTYS! HÄLYTYS!\r\n" + c.Banner);
        // The alarm itself keeps the text as received.
        EXPECT_EQ(rig.Main->AlarmText(), c.Text);
    }
}

TEST(Notify, OperatorMessageSoundsOnceAndStaysUntilTheOperatorClosesIt) {
    struct TCase {
        bool AlarmSound;
        std::vector<std::string> Sounds;
    };
    for (const TCase& c : {TCase{true, {"alarm once"}}, TCase{false, {}}}) {
        SCOPED_TRACE(c.AlarmSound);
        TNotifyRig rig;
        // Switches the alarm sound between the default sound and none, then applies the change.
        rig.Main->Settings().Values.SoundAlarmEvent =
            std::string(c.AlarmSound ? kDefaultSound : kNoSound);
        rig.Main->Settings().ApplySettings();
        rig.Event(rcOperatorMessage, "Vartija kierroksella");
        EXPECT_EQ(rig.Sounds.Calls, c.Sounds);
        // The prefixed message opens in a non-blocking dialog, as the next check shows.
        EXPECT_EQ(rig.Dialogs.Shown,
                  std::vector<std::string>{"message Guard Console | Sinulle on saapunut tärkeä "
                                           "viesti:\r\n\r\nVartija kierroksella"});
        // The handler is back while the message is still up: its closing is the operator's.
        EXPECT_EQ(rig.Log.Count("\"event\":\"dialog-closed\""), 0);
        // Closes the first open message; only now is its closing logged, with the kind of dialog.
        rig.Dialogs.CloseMessage(0);
        EXPECT_EQ(rig.Log.Count("\"event\":\"dialog-closed\",\"kind\":\"operator-message\""), 1);
    }
}

// Messages left open hold nothing up: an alarm that comes meanwhile sounds and is snoozed, and
// each message is logged closed when the operator closes it, in whatever order.
TEST(Notify, OpenOperatorMessagesLeaveAlarmsAndTheSnoozeGoing) {
    TNotifyRig rig;
    rig.Connection(true);
    rig.Event(rcOperatorMessage, "Soita valvomoon");
    rig.Event(rcOperatorMessage, "Vartija kierroksella");
    // Both messages are still open when the alarm comes.
    ASSERT_EQ(rig.Dialogs.OpenMessages.size(), 2u);
    rig.Event(rcAlarm, "Murto");
    EXPECT_EQ(rig.Sounds.Calls.back(), "alarm loop");
    EXPECT_TRUE(rig.Tray.Cycling);
    rig.Main->OnSnooze();
    EXPECT_EQ(rig.Sounds.Calls.back(), "stop");
    EXPECT_TRUE(rig.Main->Snoozed());
    // Closes them in the reverse of their opening order; each is still logged as closed.
    rig.Dialogs.CloseMessage(1);
    rig.Dialogs.CloseMessage(0);
    std::vector<std::string> events;
    // Keeps only the four events of interest, in log order, with one entry for each pattern found
    // on a line.
    for (const std::string& line : rig.Log.Lines)
        for (const char* event : {"\"event\":\"dialog\"", "\"event\":\"dialog-closed\"",
                                  "\"event\":\"alarm\"", "\"event\":\"snooze\""})
            if (line.find(event) != std::string::npos) events.push_back(event);
    EXPECT_EQ(events, (std::vector<std::string>{"\"event\":\"dialog\"", "\"event\":\"dialog\"",
                                                "\"event\":\"alarm\"", "\"event\":\"snooze\"",
                                                "\"event\":\"dialog-closed\"",
                                                "\"event\":\"dialog-closed\""}));
}

TEST(Notify, PartitionArmingNotices) {
    struct TCase {
        const char* Name;
        bool WindowOpen;
        // Arm and ready status before and after the change.
        uint8_t Arm0, Ready0, Arm1, Ready1;
        std::vector<std::string> Balloons;
        std::vector<std::string> Sounds;
        std::vector<std::string> Plan;
    };
    // Only ready 1 -> 3 with arm 0 counts as arming: it rings once and shows the partition. Ready
    // 3 -> 1 with arm 0 is a cancel, with a balloon and nothing else. Ending armed, or a ready
    // change while armed, gives nothing.
    const TCase cases[] = {
        {"arming starts", false, 0, 1, 0, 3, {"is now arming"}, {"ding once"}, {"show 11"}},
        {"arming starts, window open", true, 0, 1, 0, 3, {}, {"ding once"}, {"show 11"}},
        {"arming canceled", false, 0, 3, 0, 1, {"was canceled"}, {}, {}},
        {"arming canceled, window open", true, 0, 3, 0, 1, {}, {}, {}},
        {"arming ends armed", false, 0, 3, 1, 1, {}, {}, {}},
        {"exit delay while armed", false, 1, 1, 1, 3, {}, {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNotifyRig rig;
        LoadSite(*rig.Main);
        rig.Status(11, StateOf("Partition", {{"ArmStatus", c.Arm0}, {"ReadyStatus", c.Ready0}}));
        // Clears whatever the first status produced, so only the second status's effects are
        // compared.
        rig.Tray.Balloons.clear();
        rig.Sounds.Calls.clear();
        rig.Panel.Calls.clear();
        rig.Window.Shown = c.WindowOpen;
        rig.Status(11, StateOf("Partition", {{"ArmStatus", c.Arm1}, {"ReadyStatus", c.Ready1}}));
        ASSERT_EQ(rig.Tray.Balloons.size(), c.Balloons.size());
        for (size_t i = 0; i < c.Balloons.size(); ++i) {
            EXPECT_NE(rig.Tray.Balloons[i].find(c.Balloons[i]), std::string::npos);
            // The balloon names the registry object "Partition 11", not the record's "object 11"
            // that Status sends.
            EXPECT_NE(rig.Tray.Balloons[i].find("\"Partition 11\""), std::string::npos);
        }
        EXPECT_EQ(rig.Sounds.Calls, c.Sounds);
        EXPECT_EQ(rig.Panel.Calls, c.Plan);
        auto* partition = dynamic_cast<TClientPartition*>(rig.Main->Objects().FindById(11));
        // The previous-status fields take the new values in every case, notice or not.
        EXPECT_EQ(partition->PrevArmStatus, c.Arm1);
        EXPECT_EQ(partition->PrevReadyStatus, c.Ready1);
    }
}

TEST(Notify, EmployeeNumberRefusalRenamesTheStationRow) {
    TNotifyRig rig;
    rig.Connection(false, "Connection refused");
    // A plain refusal does not change the caption flag; its reason becomes the tray hint.
    EXPECT_FALSE(rig.Main->Settings().StationIdentIsEmployeeNumber);
    EXPECT_EQ(rig.Tray.Hint, "Connection refused");
    // This refusal text marks the station identifier as an employee number. The settings dialog is
    // refreshed once and the change is logged.
    rig.Connection(false, "401 Employee number not valid!");
    EXPECT_TRUE(rig.Main->Settings().StationIdentIsEmployeeNumber);
    EXPECT_EQ(rig.Dialogs.Refreshed, 1);
    EXPECT_EQ(rig.Log.Count("\"event\":\"settings-caption\""), 1);
}

namespace {

// Hex of the buffer's whole contents, from Data() to GetSize(), whatever its current position; the
// simulator's site file takes payloads in this form.
std::string Hex(const TBufferProtocol& bytes) {
    return BytesToHex(std::string(reinterpret_cast<const char*>(bytes.Data()),
                                  static_cast<size_t>(bytes.GetSize())));
}

} // namespace

// The console against the simulated server over loopback: login, settings, the object list, a
// scenario of status changes, an alarm with a link that the operator snoozes, its end, an
// operator message and the server's goodbye. The server sends ready bytes only, so no model
// object of its own shares the process with the console's.
TEST(NotifyLoopback, AConversationWithTheSimulatedServer) {
    TListBuilder list(11);
    // The Department 30 is written into the list, but the registry expected below has no 30, so
    // the reader skips it.
    list.Add("Service", 4, {{"Online", true}})
        .Add("Panel", 10, {{"ConnectionState", 4}})
        .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}, {"ReadyStatus", 1}})
        .Add("Department", 30, {{"Members", {11}}})
        .Add("Zone", 12, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 1}});
    // Partition 11 becomes ready 3 while arm is 0, which counts as arming for the console.
    std::string arming = Hex(*StateOf("Partition", {{"ReadyStatus", 3}}));
    std::string panelDown = Hex(*StateOf("Panel", {{"ConnectionState", 2}}));
    // Server-side settings: Stop screensaver "1" is expected to reach the console's settings. The
    // scenario runs in the order of its "at" values.
    json site = {
        {"settings",
         {{"Station ID", "4"},
          {"Auto start", "0"},
          {"Confirm new alarm", "0"},
          {"Stop screensaver", "1"},
          {"Popup alarms", "0"},
          {"Alarm sound", "1"},
          {"Prevent exit", "0"},
          {"Drawing version", "1"},
          {"Clients mode", "Static"}}},
        {"clients_payload", {{"hex", Hex(list.List)}}},
        {"drawing", {{"payload", {{"hex", ""}}}}},
        {"scenario",
         json::array({
             {{"at", 50}, {"kind", "status"}, {"id", 11}, {"name", "Varasto"}, {"state", arming}},
             {{"at", 100},
              {"kind", "status"},
              {"id", 10},
              {"name", "Keskus"},
              {"state", panelDown}},
             {{"at", 150}, {"kind", "status"}, {"id", 99}, {"name", "Muu"}, {"state", arming}},
             {{"at", 200}, {"kind", "alarm"}, {"text", "Murto: varasto=http://127.0.0.1/varasto"}},
             {{"at", 900}, {"kind", "alarm-end"}},
             {{"at", 1000}, {"kind", "message"}, {"text", "Vartija kierroksella"}},
             {{"at", 1100}, {"kind", "disconnect"}},
         })}};
    // Port 0 lets the system choose a port; the port returned is written to the console's store
    // below.
    TSimServer server(TSimSite::Parse(site.dump(), "."));
    uint16_t port = server.Start("127.0.0.1", 0);

    TNotifyRig rig;
    {
        // A second store on the same file, saved before Start, so the console's start finds this
        // address and station.
        TSettingsStore seed(rig.Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
        seed.WriteString(kSettingsKey, "erStationIdent", "4");
        seed.Save();
    }
    rig.Main->Timings.ReconnectSpacing = 5000;
    rig.Main->Start();
    // Pumps the rig's queue into HandleMessage, in up to 500 rounds of a 10 ms wait, until the log
    // holds count lines with the fragment. It returns whether that was reached. The connection
    // thread's messages are handled on the test's thread.
    auto waitFor = [&](const std::string& fragment, int count = 1) {
        for (int i = 0; i < 500 && rig.Log.Count(fragment) < count; ++i) {
            rig.Pump.WaitMessage(10);
            rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); });
        }
        return rig.Log.Count(fragment) >= count;
    };
    auto lines = [&] { return ::testing::PrintToString(rig.Log.Lines); };

    ASSERT_TRUE(waitFor("\"event\":\"clients\"")) << lines();
    // The Department between partition 11 and zone 12 is skipped.
    EXPECT_EQ(RegistryIds(*rig.Main), (std::vector<int32_t>{4, 10, 11, 12}));
    EXPECT_EQ(rig.Main->HomeObjectId, 11);
    ASSERT_TRUE(waitFor("\"event\":\"connection\",\"connected\":true")) << lines();
    EXPECT_EQ(rig.Tray.Icon, 1);
    EXPECT_TRUE(rig.Main->Settings().Values.StopScreensaver);

    // The first status readies partition 11 while it is unarmed: the panel shows it and the ding
    // sounds once.
    ASSERT_TRUE(waitFor("\"event\":\"arming\"")) << lines();
    EXPECT_EQ(rig.Panel.Calls, std::vector<std::string>{"show 11"});
    EXPECT_EQ(rig.Sounds.Calls.back(), "ding once");
    // The status for id 99 matches no object and is logged as dropped with its id.
    ASSERT_TRUE(waitFor("\"event\":\"status-dropped\",\"id\":99")) << lines();
    auto* panel = dynamic_cast<TClientPanel*>(rig.Main->Objects().FindById(10));
    // The panel status's new connection state was applied.
    EXPECT_EQ(panel->ConnectionState(), 2);

    ASSERT_TRUE(waitFor("\"event\":\"alarm\",\"active\":true")) << lines();
    EXPECT_EQ(rig.Sounds.Calls.back(), "alarm loop");
    // The alarm's link opened the browser, with the caption before "=".
    EXPECT_EQ(rig.Dialogs.Shown.back(), "browser http://127.0.0.1/varasto Murto: varasto");
    // One wake, because the server's settings turned Stop screensaver on.
    EXPECT_EQ(rig.Saver.Woken, 1);
    EXPECT_EQ(rig.Banner.State.Text, "Murto: varasto");
    // The operator snoozes: the loop stops and the snooze item is disabled.
    rig.Main->OnSnooze();
    EXPECT_EQ(rig.Sounds.Calls.back(), "stop");
    EXPECT_EQ(rig.Tray.Icon, 2);
    EXPECT_EQ(rig.SnoozeItem(), std::make_pair(true, false));

    ASSERT_TRUE(waitFor("\"event\":\"alarm\",\"active\":false")) << lines();
    // The end of the alarm also clears the snooze.
    EXPECT_FALSE(rig.Main->Snoozed());
    EXPECT_EQ(rig.Tray.Icon, 1);
    EXPECT_FALSE(rig.Banner.Visible);

    ASSERT_TRUE(waitFor("\"kind\":\"operator-message\"")) << lines();
    EXPECT_EQ(rig.Dialogs.Shown.back(), "message Guard Console | Sinulle on saapunut tärkeä "
                                        "viesti:\r\n\r\nVartija kierroksella");

    // The server's disconnect produces the first lost alarm of the session.
    ASSERT_TRUE(waitFor("\"event\":\"connection\",\"connected\":false")) << lines();
    EXPECT_EQ(rig.Tray.Icon, 0);
    EXPECT_TRUE(rig.Banner.Visible);
    EXPECT_EQ(rig.Banner.State.Text, "Ei yhteyttä");
    EXPECT_EQ(rig.Log.Count("\"event\":\"lost-alarm\""), 1);
    // Ends the console's session before the server stops.
    rig.Main->OnEndSession();
    server.Stop();
}

// The server's texts in its single-byte code page, from the simulator's UTF-8 site file and as
// raw bytes, reach the operator letter for letter: the banner, the tray's hint and balloon, the
// browser's caption, the operator message, the log, the journal and its export. The station
// identifier goes the other way in the code page the store chooses; the simulator accepts only
// the identifier spelt right.
TEST(NotifyLoopback, TheServersLettersReachEveryViewTheLogAndTheJournal) {
    const std::string caption = "Hälytys: kylmiö";
    // What the scenario's raw line is expected to read as, once decoded in the store's code page.
    const std::string rawCaption = "ÅÄÖ € åäö";
    const std::string message = "Soita kylmiöön";
    const std::string station = "Kylmiö 2";
    TListBuilder list(11);
    list.Add("Service", 4, {{"Online", true}});
    json site = {
        {"settings",
         {{"Auto start", "0"},
          {"Confirm new alarm", "0"},
          {"Stop screensaver", "0"},
          {"Popup alarms", "0"},
          {"Alarm sound", "0"},
          {"Prevent exit", "0"},
          {"Drawing version", "1"},
          {"Clients mode", "Static"}}},
        {"stations", {station}},
        {"clients_payload", {{"hex", Hex(list.List)}}},
        {"drawing", {{"payload", {{"hex", ""}}}}},
        {"scenario",
         json::array({
             // Bytes as a server sends them; the next Poll's 200 ends the alarm.
             {{"at", 50},
              {"kind", "raw"},
              {"hex", BytesToHex("201 \xc5\xc4\xd6 \x80 \xe5\xe4\xf6\r\n")}},
             {{"at", 300}, {"kind", "message"}, {"text", message}},
             // Lasts: every later Poll is answered with it.
             {{"at", 500}, {"kind", "alarm"}, {"text", caption + "=http://127.0.0.1/kylmio"}},
         })}};
    TSimServer server(TSimSite::Parse(site.dump(), "."));
    uint16_t port = server.Start("127.0.0.1", 0);

    // The journal lives in its own folder and is attached before Start, so every event of the
    // conversation is recorded.
    TempFolder journalDir;
    TJournal::TOptions options;
    options.Path = journalDir.Path + "/journal.db";
    TJournal journal(std::move(options));
    TNotifyRig rig;
    rig.Main->AttachJournal(&journal);
    {
        TSettingsStore seed(rig.Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
        // A station identifier with a non-ASCII letter; the simulator accepts only this exact
        // spelling.
        seed.WriteString(kSettingsKey, "erStationIdent", station);
        // The code page in which the console decodes the server's lines and encodes the
        // identifier.
        seed.WriteString(kSettingsKey, "LineCodePage", "1252");
        seed.Save();
    }
    rig.Main->Timings.ReconnectSpacing = 5000;
    rig.Main->Start();
    auto waitFor = [&](const std::string& fragment) {
        for (int i = 0; i < 500 && rig.Log.Count(fragment) < 1; ++i) {
            rig.Pump.WaitMessage(10);
            rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); });
        }
        return rig.Log.Count(fragment) >= 1;
    };
    auto lines = [&] { return ::testing::PrintToString(rig.Log.Lines); };
    const std::string alarmTitle = "HÄLYTYS! HÄLYTYS! HÄLYTYS!";

    ASSERT_TRUE(waitFor("\"event\":\"connection\",\"connected\":true")) << lines();
    // The first line the server received is the identifier, spelt as written into the store.
    EXPECT_EQ(server.ReceivedLines().front(), station);

    // The raw line arrives as a loud alarm whose logged text matches rawCaption letter for letter.
    ASSERT_TRUE(waitFor("\"event\":\"alarm\",\"active\":true,\"silent\":false,\"text\":\"" +
                        rawCaption + "\""))
        << lines();
    EXPECT_EQ(rig.Log.Count("\"event\":\"banner\",\"text\":\"" + rawCaption + "\""), 1) << lines();
    EXPECT_EQ(rig.Log.Count("\"event\":\"tray-hint\",\"text\":\"" + alarmTitle + "\\r\\n" +
                            rawCaption + "\""),
              1)
        << lines();

    ASSERT_TRUE(waitFor("\"kind\":\"operator-message\",\"title\":\"Guard Console\",\"text\":\"" +
                        message + "\""))
        << lines();
    EXPECT_EQ(rig.Dialogs.Shown.back(),
              "message Guard Console | Sinulle on saapunut tärkeä viesti:\r\n\r\n" + message);

    // The scenario's last alarm lasts: every later Poll answers with it.
    ASSERT_TRUE(waitFor("\"event\":\"alarm\",\"active\":true,\"silent\":false,\"text\":\"" +
                        caption + "=http://127.0.0.1/kylmio\""))
        << lines();
    // The banner shows only the caption, because the link after "=" goes to the browser.
    EXPECT_EQ(rig.Banner.State.Text, caption);
    EXPECT_EQ(rig.Tray.Hint, alarmTitle + "\r\n" + caption);
    EXPECT_EQ(rig.Tray.Balloons.back(),
              "3 | " + alarmTitle + " | 13.12.2025 7.30.00\r\n" + caption);
    EXPECT_EQ(rig.Dialogs.Shown.back(), "browser http://127.0.0.1/kylmio " + caption);
    rig.Main->OnEndSession();
    server.Stop();

    // Flushes queued entries to the file before it is read.
    journal.Flush();
    TJournalQuery query;
    query.OldestFirst = true;
    // Only the three kinds under test, oldest first.
    query.Kinds = {TJournalKind::Alarm, TJournalKind::AlarmEnded, TJournalKind::OperatorMessage};
    std::vector<std::string> entries;
    for (const TJournalEntry& e : TJournal::Read(journal.Path(), query))
        entries.push_back(std::string(JournalKindName(e.Kind)) + "|" + e.State + "|" + e.Text +
                          "|" + e.Detail);
    // Each entry reads kind|state|text|detail. The end of the raw alarm repeats its text, and the
    // last alarm's link goes into the detail.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "alarm|loud|" + rawCaption + "|",
                           "alarm-ended||" + rawCaption + "|",
                           "operator-message||" + message + "|",
                           "alarm|loud|" + caption + "|http://127.0.0.1/kylmio",
                       }));
    // The supervisors' export is UTF-8 with the same letters.
    std::string csvPath = journalDir.Path + "/report.csv";
    // Exports the whole journal as CSV into the same folder.
    ExportJournalCsv(journal.Path(), csvPath, std::nullopt);
    std::ifstream file(csvPath, std::ios::binary);
    std::string csv((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Rows are searched as substrings because each begins with fields the test does not fix.
    for (const std::string& row :
         {",alarm,,,loud," + rawCaption + ",,", ",alarm-ended,,,," + rawCaption + ",,",
          ",operator-message,,,," + message + ",,",
          ",alarm,,,loud," + caption + ",http://127.0.0.1/kylmio,"})
        EXPECT_NE(csv.find(row), std::string::npos) << row << "\n" << csv;
}

// A change of state repaints the banner once, with its final look: the log never shows a
// maroon-less alarm or a green banner still holding the old alarm's text.
TEST(Notify, OneBannerRepaintPerChange) {
    TNotifyRig rig;
    const std::string banner = "\"event\":\"banner\"";
    rig.Connection(true);
    // Every later change must add exactly one banner line.
    EXPECT_EQ(rig.Log.Count(banner), 2); // the start, then connected
    rig.Event(rcAlarm, "Murto");
    EXPECT_EQ(rig.Log.Count(banner), 3);
    // The alarm's single repaint already carries both its text and its colour.
    EXPECT_EQ(rig.Log.Count("\"text\":\"Murto\",\"color\":\"#800000\""), 1);
    rig.Event(rcOk);
    EXPECT_EQ(rig.Log.Count(banner), 4);
    // The end's repaint carries the connected text with its colour, never the old alarm's text.
    EXPECT_EQ(rig.Log.Count("\"text\":\"Yhdistetty\",\"color\":\"#008000\""), 1);
}

// A list that breaks off shows its error to the operator; the objects before the break stay and
// the console goes on with the conversation.
TEST(NotifyLoopback, ABrokenObjectListIsShownAndTheConsoleCarriesOn) {
    TListBuilder list(10);
    // The third entry is the broken one, which the dialog below names.
    list.Add("Panel", 10).Add("LightClient", 20).Broken(12);
    json site = {{"settings",
                  {{"Station ID", "4"},
                   {"Auto start", "0"},
                   {"Confirm new alarm", "0"},
                   {"Stop screensaver", "0"},
                   {"Popup alarms", "0"},
                   {"Alarm sound", "0"},
                   {"Prevent exit", "0"},
                   {"Drawing version", "1"},
                   {"Clients mode", "Static"}}},
                 {"clients_payload", {{"hex", Hex(list.List)}}},
                 {"drawing", {{"payload", {{"hex", ""}}}}},
                 {"scenario", json::array({{{"at", 100}, {"kind", "alarm"}, {"text", "Palo"}}})}};
    TSimServer server(TSimSite::Parse(site.dump(), "."));
    uint16_t port = server.Start("127.0.0.1", 0);
    TNotifyRig rig;
    {
        TSettingsStore seed(rig.Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
        // Only the address is seeded; the station comes from the server's settings.
        seed.Save();
    }
    rig.Main->Timings.ReconnectSpacing = 5000;
    rig.Main->Start();
    auto waitFor = [&](const std::string& fragment) {
        for (int i = 0; i < 500 && rig.Log.Count(fragment) < 1; ++i) {
            rig.Pump.WaitMessage(10);
            rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); });
        }
        return rig.Log.Count(fragment) >= 1;
    };
    // The alarm still arrives after the broken list, so the conversation went on.
    ASSERT_TRUE(waitFor("\"event\":\"alarm\",\"active\":true"))
        << ::testing::PrintToString(rig.Log.Lines);
    EXPECT_EQ(RegistryIds(*rig.Main), (std::vector<int32_t>{10, 20}));
    // The list error is the first dialog shown.
    ASSERT_FALSE(rig.Dialogs.Shown.empty());
    EXPECT_EQ(rig.Dialogs.Shown[0].rfind("information Object list entry 3 at offset ", 0), 0u)
        << rig.Dialogs.Shown[0];
    // The failed list does not drop the connection.
    EXPECT_TRUE(rig.Main->IsConnected());
    EXPECT_EQ(rig.Banner.State.Text, "Palo");
    rig.Main->OnEndSession();
    server.Stop();
}

// ---------------------------------------------------------------------------------------------
// The drawing in the console

namespace {

// A plan control that shows one zone of the registry, as the display controls do.
class TPlanZone : public TVektControl {
public:
    // The name used by ClassName and by the class registration of TDrawingRig.
    static constexpr const char* StaticClassName = "TPlanZone";
    const char* ClassName() const override { return StaticClassName; }
    // Adds the base properties, then a "Link" property that accepts only TClientZone objects.
    void CreateProperties() override {
        TVektControl::CreateProperties();
        FLink = Props().Make<TVektLinkProp>("Link");
        FLink->SetObjectClass<TClientZone>();
    }
    // Binds the link to this control once the control exists, and shows it.
    void ControlCreate() override {
        TVektControl::ControlCreate();
        FLink->SetControl(this);
        SetVisible(true);
    }
    TVektLinkProp* Link() const { return FLink; }

private:
    TVektLinkProp* FLink = nullptr;
};

// Two area schemes: the home partition 11's zone 12 on the first, zone 13 on the second.
const char* const kPlanDocument = R"(document Plan
  object Layer1: TVektLayer
  end
  object Hall: TAreaScheme
    object Door: TPlanZone
      Layer = Layer1
      Left = 200000
      Top = 100000
      Width = 40000
      Height = 20000
      Link = 12
    end
    object Wall: TVektBox
      Layer = Layer1
      Width = 300000
      Height = 10000
    end
  end
  object Cellar: TAreaScheme
    object Pump: TPlanZone
      Layer = Layer1
      Width = 40000
      Height = 20000
      Link = 13
    end
  end
end
)";

// Copies the bytes into a memory stream rewound to its start, as the drawing event expects.
std::unique_ptr<TVelmarMemoryStream> StreamOf(const std::string& bytes) {
    auto stream = std::make_unique<TVelmarMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream->SetPosition(0);
    return stream;
}

// Uses the console's own panel and registers TPlanZone, so documents that name it can be loaded.
struct TDrawingRig : TNotifyRig {
    // The cache sits in the rig's folder, next to the path Shell.Running gives.
    std::string CachePath = Dir.Path + "/bg_cache";

    TDrawingRig()
        : TNotifyRig(false, false, true) {
        RegisterControlClass(ControlClassOf<TPlanZone>());
    }
    // The active scheme's name, or "" when there is none.
    std::string ActiveScheme() {
        TVektCustomScheme* scheme = Main->Panel().ActiveScheme();
        return scheme ? scheme->Name() : "";
    }

    // Sends a settings change with station "4" and the given drawing version. It is compared with
    // LastDrawingVersion to choose between the cache and a download.
    void Settings(int32_t drawingVersion) {
        auto record = std::make_unique<SettingsRecord>();
        record->StationID = "4";
        record->DrawingVersion = drawingVersion;
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = rcSettingsChanged;
        message.WParam = TMessageParam(std::move(record));
        Main->HandleMessage(message);
    }
    // Hands the payload to the console as the drawing the server sent.
    void DrawingEvent(const std::string& payload) {
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = rcDrawingChanged;
        message.WParam = TMessageParam(StreamOf(payload));
        Main->HandleMessage(message);
    }
    // Checks only that the file exists.
    bool CacheExists() const { return ::access(CachePath.c_str(), F_OK) == 0; }
    std::string CacheBytes() const { return ReadWholeFile(CachePath); }
    void WriteCache(const std::string& bytes) const { std::ofstream(CachePath) << bytes; }
    // Reads the file as saved, in a fresh store. The -100 default marks a missing key, distinct
    // from the -1 written when the cache is dropped.
    int32_t StoredVersion() const {
        TSettingsStore store(Store.Path());
        store.Load();
        return store.ReadInteger(kSettingsKey, "LastDrawingVersion").value_or(-100);
    }
    // For each link of the plan (by the id it names): the id of the object it is bound to (0:
    // none) and whether that object is one of the registry's.
    std::map<int32_t, std::pair<int32_t, bool>> Bindings() {
        std::map<int32_t, std::pair<int32_t, bool>> bound;
        // One entry for each link of the loaded plan, keyed by the id it names.
        for (TVektLinkProp* link : Main->Panel().LinkProps()) {
            TCustomSysObject* object = link->LinkedObject();
            bool inRegistry = false;
            // Compares pointers, so a link holding a freed object or a foreign one with the right
            // id counts as outside the registry.
            for (TCustomSysObject* live : Main->Objects().Items())
                inRegistry = inRegistry || live == object;
            bound[link->LinkId()] = {object ? object->Id() : 0, inRegistry};
        }
        return bound;
    }
};

} // namespace

// A new version drops the cache and asks for the drawing; the drawing that comes is cached
// under that version, shown from its home scheme, and its controls follow every rebuild of the
// registry; the close empties the plan.
TEST(NotifyDrawing, NewVersionDownloadsLoadsAndFollowsTheRegistry) {
    TDrawingRig rig;
    // The version in memory is 3 and the cache holds stale bytes; the settings below bring 4.
    rig.Main->Settings().LastDrawingVersion = 3;
    rig.WriteCache("the old drawing");
    rig.Settings(4);
    EXPECT_FALSE(rig.CacheExists());
    EXPECT_EQ(rig.Main->Settings().LastDrawingVersion, -1);
    EXPECT_EQ(rig.StoredVersion(), -1) << "a crash before the download must download again";
    EXPECT_EQ(rig.Log.Count("\"event\":\"drawing-request\""), 1);
    // Nothing loads until the drawing arrives.
    EXPECT_FALSE(rig.Main->Drawing().DrawingLoaded());

    // The registry is loaded before the drawing, so the load can bind to it.
    LoadSite(*rig.Main); // the registry the plan binds to (home: partition 11)
    const std::string payload = PackDrawing(kPlanDocument);
    rig.DrawingEvent(payload);
    ASSERT_TRUE(rig.Main->Drawing().DrawingLoaded()) << ::testing::PrintToString(rig.Log.Lines);
    // The cache holds exactly the payload received, and the store now records version 4.
    EXPECT_EQ(rig.CacheBytes(), payload);
    EXPECT_EQ(rig.StoredVersion(), 4);
    EXPECT_EQ(rig.Log.Count("\"event\":\"drawing\",\"loaded\":true,\"source\":\"server\""), 1);
    // The panel becomes active, and the window is resized once.
    EXPECT_TRUE(rig.Window.PanelActive);
    EXPECT_EQ(rig.Window.Resized, 1);

    using TBound = std::map<int32_t, std::pair<int32_t, bool>>;
    // The load itself binds to the registry of the moment.
    EXPECT_EQ(rig.Bindings(), (TBound{{12, {12, true}}, {13, {13, true}}}));
    struct TCase {
        const char* Name;
        std::vector<int32_t> Zones; // the zones of the rebuilt registry
        TBound Bound;
    };
    const TCase cases[] = {
        {"the same objects anew", {12, 13}, {{12, {12, true}}, {13, {13, true}}}},
        {"a zone gone", {12}, {{12, {12, true}}, {13, {0, false}}}},
        {"the zone back", {12, 13}, {{12, {12, true}}, {13, {13, true}}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TListBuilder list(11);
        // Each rebuild brings new objects with the same ids, and the links must follow them.
        list.Add("Panel", 10).Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}});
        for (int32_t zone : c.Zones)
            list.Add("Zone", zone, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", zone}});
        // Zone 13 missing leaves its link unbound, and its return binds the link to the new
        // object.
        rig.Main->LoadClientList(list.List);
        EXPECT_EQ(rig.Bindings(), c.Bound);
    }

    // The end of the session unloads the drawing, empties the schemes and deactivates the panel.
    rig.Main->OnEndSession();
    EXPECT_FALSE(rig.Main->Drawing().DrawingLoaded());
    EXPECT_EQ(rig.Main->Panel().Schemes()->Count(), 0);
    EXPECT_FALSE(rig.Window.PanelActive);
}

// A rebuild of the registry (every settings change brings one) that brings the same states back
// shows nothing on the plan: no control flashes unknown, and a zone in alarm does not pull the
// plan to itself again. What did change shows once.
TEST(NotifyDrawing, ARegistryRebuildShowsOnlyWhatChanged) {
    // Registers the monitor classes, TVektZone among them, for this plan.
    RegisterMonitorClasses();
    const char* const plan = R"(document Plan
  UserData = (
    'ParadoxAFM=Zone')
  object Zones: TVektLayer
  end
  object Hall: TAreaScheme
    object Door: TVektZone
      Width = 20000
      Link = 12
    end
  end
  object Cellar: TAreaScheme
    object Pump: TVektZone
      Width = 20000
      Link = 13
    end
  end
end
)";
    const uint16_t alarm = 0x0040, open = 0x0100;
    struct TCase {
        const char* Name;
        // The zone state written for the door in this case.
        uint16_t DoorBits;
        bool WithPump;
        int DoorLines, PumpLines; // plan-state lines the rebuild adds
        int Jumps;                // times a zone brought itself into view
    };
    // The first list counts the drawing's load; the same states again add nothing. A zone that
    // goes or comes adds one line. The door's changes add one line each, and only its alarm brings
    // a jump.
    const TCase cases[] = {
        {"the first list", alarm, true, 1, 1, 1},
        {"the same states anew", alarm, true, 0, 0, 0},
        {"the pump gone", alarm, false, 0, 1, 0},
        {"the pump back", alarm, true, 0, 1, 0},
        {"the door open instead", open, true, 1, 0, 0},
        {"the door in alarm again", alarm, true, 1, 0, 1},
    };
    // Every list is written before the console reads one: the lists' own objects share the
    // process's id tables with the console's, and would take its zones with them as they go.
    std::vector<std::unique_ptr<TListBuilder>> lists;
    for (const TCase& c : cases) {
        // Every case's list is kept until the end, in a stable heap slot, and built before the
        // console reads any.
        auto& list = *lists.emplace_back(std::make_unique<TListBuilder>(11));
        list.Add("Panel", 10, {{"ConnectionState", 4}, {"ZoneStatusEnabled", true}})
            .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}})
            .Add("Zone", 12,
                 {{"PanelId", 10},
                  {"PartitionId", 11},
                  {"ZoneNumber", 1},
                  {"ZoneState", c.DoorBits}});
        if (c.WithPump)
            list.Add("Zone", 13,
                     {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 2}, {"ZoneState", 0}});
    }
    // Panel and partition first, then a broken entry, so both zones are missing from what is read.
    TListBuilder broken(11);
    broken.Add("Panel", 10, {{"ConnectionState", 4}, {"ZoneStatusEnabled", true}})
        .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}})
        .Broken(13);

    TDrawingRig rig;
    // Connected before anything is loaded.
    rig.Connection(true);
    // The rig has no connection thread to ask.
    SetClientConnectedHook([] { return true; });
    // Nor a window to zoom in: the jumps are counted where the zones ask for them.
    int jumps = 0;
    SetShowOnPlanHook([&](TVektControl&) { ++jumps; });
    // The controls take their objects' names.
    auto states = [&](const char* name) {
        return rig.Log.Count(std::string("\"event\":\"plan-state\",\"control\":\"TVektZone\",") +
                             "\"name\":\"" + name + "\"");
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Name);
        // Counts before this case; the checks compare the differences.
        const int door = states("Zone 12"), pump = states("Zone 13");
        jumps = 0;
        rig.Main->LoadClientList(lists[i]->List);
        // The drawing is loaded once, after the first list, so the first case's lines come from
        // the load's binding.
        if (i == 0) {
            rig.DrawingEvent(PackDrawing(plan));
            ASSERT_TRUE(rig.Main->Drawing().DrawingLoaded());
        }
        EXPECT_EQ(states("Zone 12") - door, c.DoorLines) << ::testing::PrintToString(rig.Log.Lines);
        EXPECT_EQ(states("Zone 13") - pump, c.PumpLines);
        EXPECT_EQ(jumps, c.Jumps);
    }
    // A list that breaks off keeps what it read and lets the rest go unknown at once.
    const int door = states("Zone 12"), pump = states("Zone 13");
    // Both zones go unknown at once, one line each, and the panel is not left rebinding after the
    // throw.
    EXPECT_ANY_THROW(rig.Main->LoadClientList(broken.List));
    EXPECT_EQ(states("Zone 12") - door, 1);
    EXPECT_EQ(states("Zone 13") - pump, 1);
    EXPECT_FALSE(rig.Main->Panel().Rebinding());
}

// With the version unchanged the cache is shown as it is, or the drawing fetched when there is
// none; a cache that does not hold a drawing is dropped, said in the tray hint and the log.
TEST(NotifyDrawing, UnchangedVersionUsesTheCache) {
    struct TCase {
        const char* Name;
        std::optional<std::string> Cache;
        bool Loaded;
        int Requests;
        const char* Logged;
    };
    // The cached drawing is logged with its two schemes. A missing file asks the server. Bytes
    // that are no drawing are dropped.
    const TCase cases[] = {
        {"a cached drawing", PackDrawing(kPlanDocument), true, 0,
         "\"event\":\"drawing\",\"loaded\":true,\"source\":\"cache\",\"schemes\":2"},
        {"no cache file", std::nullopt, false, 1, "\"event\":\"drawing-request\""},
        {"a cache that is no drawing", std::string("not zlib"), false, 0,
         "\"event\":\"drawing\",\"loaded\":false,\"source\":\"cache\""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDrawingRig rig;
        // Same version in memory and in the settings below, so the cache is tried first.
        rig.Main->Settings().LastDrawingVersion = 7;
        if (c.Cache) rig.WriteCache(*c.Cache);
        rig.Settings(7);
        EXPECT_EQ(rig.Main->Drawing().DrawingLoaded(), c.Loaded);
        EXPECT_EQ(rig.Log.Count("\"event\":\"drawing-request\""), c.Requests);
        EXPECT_EQ(rig.Log.Count(c.Logged), 1) << ::testing::PrintToString(rig.Log.Lines);
        // The bad cache is deleted, the stored version becomes -1, and the tray hint starts with
        // the load-error text.
        if (c.Cache && !c.Loaded) {
            EXPECT_FALSE(rig.CacheExists());
            EXPECT_EQ(rig.StoredVersion(), -1);
            EXPECT_EQ(rig.Tray.Hint.rfind(LoadResString(rsDrawingLoadError), 0), 0u)
                << rig.Tray.Hint;
        }
    }
}

// The end of an alarm takes the plan home: to the scheme of the home object's control.
TEST(NotifyDrawing, TheEndOfAnAlarmGoesHome) {
    TDrawingRig rig;
    // Home is 13, so the plan opens on the cellar scheme that holds its zone.
    TListBuilder list(13); // home: the cellar's zone
    list.Add("Panel", 10)
        .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}})
        .Add("Zone", 13, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 2}});
    rig.Main->LoadClientList(list.List);
    rig.DrawingEvent(PackDrawing(kPlanDocument));
    ASSERT_TRUE(rig.Main->Drawing().DrawingLoaded());
    EXPECT_EQ(rig.ActiveScheme(), "Cellar");
    // Switches to the first scheme by hand, so the return home is visible.
    rig.Main->Panel().SetActiveScheme(rig.Main->Panel().Schemes()->Schemes(0));
    ASSERT_EQ(rig.ActiveScheme(), "Hall");
    rig.Connection(true);
    rig.Event(rcAlarm, "Murto");
    // The end of the alarm restores the home scheme and logs it once.
    rig.Event(rcOk);
    EXPECT_EQ(rig.ActiveScheme(), "Cellar");
    EXPECT_EQ(rig.Log.Count("\"event\":\"plan\",\"action\":\"home\",\"loaded\":true"), 1);
}

// The blinker's and the highlight's ticks reach the plan through the console's own queue and
// timer, and stop with the console.
TEST(NotifyDrawing, BlinkerAndHighlightRunOnTheUserInterfaceThread) {
    // Held by pointer, so the rig can be destroyed partway through to check what its end stops.
    auto rig = std::make_unique<TDrawingRig>();
    int blinks = 0;
    // Registers a counter on the process-wide blinker; its ticks reach the callback only through
    // messages pumped below.
    TBlinkerThread::Blinker().Register(
        &blinks, 10, [](void* context) { ++*static_cast<int*>(context); }, &blinks);
    for (int i = 0; i < 200 && blinks < 2; ++i) {
        // The tick clock moves 20 per round, while the blinker's messages are pumped into the
        // console.
        gTicks += 20; // the rig's clock
        rig->Pump.WaitMessage(10);
        rig->Pump.ProcessMessages([&](TMessage& m) { rig->Main->HandleMessage(m); });
    }
    EXPECT_GE(blinks, 2);
    // Unregistered before the plan is loaded, so later blinks touch nothing of this test.
    TBlinkerThread::Blinker().Unregister(&blinks);

    LoadSite(*rig->Main);
    rig->DrawingEvent(PackDrawing(kPlanDocument));
    TVektControl* door = nullptr;
    ASSERT_TRUE(rig->Main->Panel().FindControlByLink(12, false, door));
    // The highlight's own clock, which the test moves by hand.
    uint32_t now = 5000;
    THighlightAnimation& highlight = THighlightAnimation::Instance();
    highlight.Clock = [&] { return now; };
    highlight.Start(door, &rig->Main->Panel());
    ASSERT_TRUE(rig->HighlightTimer.Active());
    EXPECT_EQ(rig->HighlightTimer.Interval, THighlightAnimation::TimerInterval);
    // The first tick, before Duration has passed, leaves it running.
    rig->HighlightTimer.Fire();
    EXPECT_TRUE(highlight.Running());
    // One tick past Duration ends the highlight at the next fire, stops its timer and leaves the
    // door visible.
    now += THighlightAnimation::Duration + 1;
    rig->HighlightTimer.Fire();
    EXPECT_FALSE(highlight.Running());
    EXPECT_FALSE(rig->HighlightTimer.Active());
    EXPECT_TRUE(door->Visible());

    highlight.Start(door, &rig->Main->Panel());
    // A highlight is running when the rig goes, so its end must stop it, and the blinker must be
    // gone.
    rig.reset();
    EXPECT_FALSE(highlight.Running()) << "the console's end ends the highlight";
    EXPECT_FALSE(TBlinkerThread::HasBlinker());
    // The instance is process-wide and its clock captures the local now, so the clock is cleared
    // before now goes out of scope.
    highlight.Clock = nullptr;
}

// The console against the simulated server serving a small drawing: the settings' version is
// new, so the console fetches the drawing, caches it and shows it with the registry bound.
TEST(NotifyLoopback, TheServersDrawingIsFetchedAndShown) {
    TListBuilder list(11);
    // Only zone 12 is listed; the plan's link to 13 has no object.
    list.Add("Panel", 10)
        .Add("Partition", 11, {{"PanelId", 10}, {"PartitionNumber", 1}})
        .Add("Zone", 12, {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 1}});
    json site = {{"settings",
                  {{"Station ID", "4"},
                   {"Auto start", "0"},
                   {"Confirm new alarm", "0"},
                   {"Stop screensaver", "0"},
                   {"Popup alarms", "0"},
                   {"Alarm sound", "0"},
                   {"Prevent exit", "0"},
                   {"Drawing version", "9"},
                   {"Clients mode", "Static"}}},
                 {"clients_payload", {{"hex", Hex(list.List)}}},
                 {"drawing", {{"document", {{"text", kPlanDocument}}}}}};
    TSimServer server(TSimSite::Parse(site.dump(), "."));
    uint16_t port = server.Start("127.0.0.1", 0);
    TDrawingRig rig;
    {
        TSettingsStore seed(rig.Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:" + std::to_string(port));
        seed.Save();
    }
    rig.Main->Timings.ReconnectSpacing = 5000;
    rig.Main->Start();
    const std::string loaded = "\"event\":\"drawing\",\"loaded\":true,\"source\":\"server\"";
    // Pumps until the server's drawing is logged as loaded, in up to 500 rounds of 10 ms.
    for (int i = 0; i < 500 && rig.Log.Count(loaded) < 1; ++i) {
        rig.Pump.WaitMessage(10);
        rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); });
    }
    ASSERT_EQ(rig.Log.Count(loaded), 1) << ::testing::PrintToString(rig.Log.Lines);
    EXPECT_TRUE(rig.Main->Drawing().DrawingLoaded());
    // The load logs both schemes and version 9 from the server's settings.
    EXPECT_EQ(rig.Log.Count("\"schemes\":2,\"version\":9"), 1);
    EXPECT_EQ(rig.CacheBytes(), PackDrawing(kPlanDocument));
    EXPECT_EQ(rig.StoredVersion(), 9);
    EXPECT_EQ(RegistryIds(*rig.Main), (std::vector<int32_t>{10, 11, 12}));
    // The link to zone 12 is bound into the registry, and the link to 13 stays unbound.
    EXPECT_EQ(rig.Bindings(),
              (std::map<int32_t, std::pair<int32_t, bool>>{{12, {12, true}}, {13, {0, false}}}));
    // Ends the console's session before the server stops.
    rig.Main->OnEndSession();
    server.Stop();
}
