// Status records applied by the console: 207 events through the main window's message handler
// into a registry of 10 000 objects (events per second), and the rebuild of that registry from
// its "GetClients" list (objects per second).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Shared/Source/ClientList.h"
#include "app/Main.h"

namespace {

// Drives the console's TMain without a desktop, through stub shell, window, tray and dialogs, a
// settings file in the temp directory and a message pump. A client list of 10 000 objects is built
// once and loaded into TMain. The first benchmark then feeds status messages straight to
// HandleMessage in batches of 1000, with building each batch kept out of the timing. The second
// loads the whole list again in every iteration. State bytes come from real objects' WriteState,
// two per kind, so each event moves an object between two states.
constexpr int Panels = 40;
constexpr int PartitionsPerPanel = 8;
constexpr int ZonesPerPanel = 191;
// 40 panels times (1 panel + 8 partitions + 191 zones) is 8000 objects, leaving 2000 light clients
// to reach exactly 10 000.
constexpr int LightClients = 10000 - Panels * (1 + PartitionsPerPanel + ZonesPerPanel);
// Events handed to HandleMessage per timed iteration.
constexpr int EventsPerBatch = 1000;

// Answers every file query with absent or empty and fails every change except SetAutoStart, so
// nothing TMain asks of the shell touches the disk.
class TBenchShell : public IShell {
public:
    std::string ExecutablePath() const override { return "/nonexistent/GuardConsole"; }
    std::string CommonDataFolder() const override { return {}; }
    std::string TempFolder() const override { return "/tmp/"; }
    bool FileExists(const std::string&) const override { return false; }
    bool DirectoryExists(const std::string&) const override { return false; }
    bool IsPrivateFile(const std::string&) const override { return false; }
    bool CreateDirectory(const std::string&) override { return false; }
    bool CopyFile(const std::string&, const std::string&) override { return false; }
    bool RenameFile(const std::string&, const std::string&) override { return false; }
    bool DeleteFile(const std::string&) override { return false; }
    bool ReplaceFile(const std::string&, const std::string&) override { return false; }
    TFileHead ReadFileHead(const std::string&, size_t) const override { return {}; }
    bool StartFile(const std::string&, const std::vector<std::string>&, const std::string&,
                   std::string&) override {
        return false;
    }
    std::string GrantUsersFullAccess(const std::string&) override { return {}; }
    void CreateStartMenuShortcut(const std::string&, const std::string&,
                                 const std::string&) override {}
    bool AutoStartExists(const std::string&) const override { return false; }
    bool SetAutoStart(const std::string&, const std::string&, bool) override { return true; }
};

class TBenchWindow : public IMainWindowView {
public:
    void ShowFromTray() override {}
    void HideToTray() override {}
    bool Visible() const override { return false; }
    void BringToFront() override {}
    void SetCloseEnabled(bool) override {}
    void Closed() override {}
};

class TBenchTray : public ITrayView {
public:
    void SetVisible(bool) override {}
    void SetIconIndex(int) override {}
    void SetHint(const std::string&) override {}
    void SetMenuItem(TTrayMenuItem, bool, bool) override {}
    void SetCycling(bool) override {}
    void ShowBalloon(const std::string&, const std::string&, TBalloonIcon, int) override {}
    void HideBalloon() override {}
};

// Any task dialog is answered with trNo and the other dialogs do nothing, so no call waits on a
// user.
class TBenchDialogs : public IDialogs {
public:
    int ShowTaskDialog(const std::string&, const std::string&, int, int,
                       const std::string&) override {
        return trNo;
    }
    void ShowInformationMessage(const std::string&) override {}
    void ExecuteSettings() override {}
    bool SettingsVisible() const override { return false; }
    void BringSettingsToFront() override {}
    void OpenBrowser(const std::string&, const std::string&) override {}
    void ShowOperatorMessage(const std::string&, const std::string&,
                             std::function<void()>) override {}
    void RefreshSettings() override {}
};

// The console's main window without a desktop, its operator log silent.
struct TBenchConsole {
    // Members are built in declaration order, so the views, pump, log and store all exist before
    // Main, which is given them.
    TBenchShell Shell;
    TBenchWindow Window;
    TBenchTray Tray;
    TBenchDialogs Dialogs;
    TMessagePump Pump;
    TOperatorLog Log;
    TSettingsStore Store{(std::filesystem::temp_directory_path() / "bench_registry.conf").string()};
    // The resource callback returns an empty span for any name.
    TMain Main{TMainViews{Window, Tray, Dialogs},
               Store,
               [](std::string_view) { return std::span<const uint8_t>(); },
               Shell,
               Pump,
               Log};
    // Only errors reach the console, so logging stays silent while the benchmarks run.
    TBenchConsole() { Log.SetConsoleLevel(TLogLevel::Error); }
};

// Writes one list entry from a locally created object: the id, the name Kohde plus the id, then
// the kind-specific setter; the object goes out of scope when Entry returns.
template <class T>
void Entry(TBufferProtocol& list, int32_t id, const std::function<void(T&)>& set) {
    auto object = TCustomSysObject::CreateLocal<T>();
    object->SetId(id);
    object->SetName("Kohde " + std::to_string(id));
    set(*object);
    WriteClientListEntry(list, *object);
}

// 40 panels, each with 8 partitions and 191 zones, then light clients up to 10 000 objects.
// Every object is freed once written: none may be alive while the console reads the list.
const TBufferProtocol& SiteList() {
    // Ids run without gaps: panel 1, its partitions 2 to 9, its zones 10 to 200, then the next
    // panel at 201; after 40 panels, the light clients take 8001 to 10000.
    static TBufferProtocol* list = [] {
        auto* p = new TBufferProtocol(64);
        WriteClientListHeader(*p, 1);
        int32_t id = 1;
        for (int panel = 0; panel < Panels; ++panel) {
            int32_t panelId = id++;
            Entry<TParadoxPanel>(*p, panelId, [](TParadoxPanel& o) { o.SetConnection(4, ""); });
            int32_t firstPartition = id;
            for (int n = 0; n < PartitionsPerPanel; ++n)
                Entry<TParadoxPartition>(*p, id++, [&](TParadoxPartition& o) {
                    o.SetPanelId(panelId);
                    o.SetPartitionNumber(n + 1);
                });
            for (int n = 0; n < ZonesPerPanel; ++n)
                Entry<TParadoxZone>(*p, id++, [&](TParadoxZone& o) {
                    o.SetPanelId(panelId);
                    // Zones are dealt round-robin over their panel's partitions: zone index 9 goes
                    // to firstPartition + 9 % 8, that is firstPartition + 1.
                    o.SetPartitionId(firstPartition + n % PartitionsPerPanel);
                    o.SetZoneNumber(n + 1);
                });
        }
        for (int n = 0; n < LightClients; ++n)
            Entry<TLightClient>(*p, id++, [](TLightClient&) {});
        return p;
    }();
    return *list;
}

// The state sections of one object of each kind in two states, so every event changes it.
struct TStates {
    // Index 0 and 1 hold the two state sections of each kind.
    std::string Partition[2], Zone[2], Light[2], Panel[2];
};
const TStates& States() {
    static TStates states = [] {
        TStates s;
        // Captures as raw bytes whatever WriteState writes for the object.
        auto bytes = [](TCustomSysObject& object) {
            TBufferProtocol p(64);
            object.WriteState(p);
            return std::string(reinterpret_cast<const char*>(p.Data()),
                               static_cast<size_t>(p.GetSize()));
        };
        for (int k = 0; k < 2; ++k) {
            auto partition = TCustomSysObject::CreateLocal<TParadoxPartition>();
            partition->SetReadyStatus(k ? 3 : 1);
            s.Partition[k] = bytes(*partition);
            auto zone = TCustomSysObject::CreateLocal<TParadoxZone>();
            zone->SetZoneState(k ? 0x0100 : 0);
            s.Zone[k] = bytes(*zone);
            auto light = TCustomSysObject::CreateLocal<TLightClient>();
            light->SetStatusFlags(k ? 6 : 2);
            s.Light[k] = bytes(*light);
            auto panel = TCustomSysObject::CreateLocal<TParadoxPanel>();
            panel->SetConnection(k ? 4 : 3, "");
            s.Panel[k] = bytes(*panel);
        }
        return s;
    }();
    return states;
}

// Wraps state bytes in a status record. The state buffer is rewound to 0 so the handler reads from
// its first byte.
TMessage StatusMessage(int32_t id, const std::string& state) {
    auto record = std::make_unique<ObjStatusRecord>();
    record->ObjectId = id;
    record->Name = "Kohde";
    record->State = std::make_unique<TBufferProtocol>(64);
    record->State->WriteBuf(static_cast<int32_t>(state.size()), state.data());
    record->State->SetPosition(0);
    TMessage message;
    message.Msg = WM_SERVER_EVENT;
    message.LParam = rcObjectStatus;
    message.WParam = TMessageParam(std::move(record));
    return message;
}

void BM_StatusEvents(benchmark::State& state) {
    TBenchConsole console;
    TBufferProtocol list(64);
    list.WriteBuf(SiteList().GetSize(), SiteList().Data());
    console.Main.LoadClientList(list);
    // The events assume a registry of exactly 10 000 objects; otherwise the run is marked as
    // failed.
    if (console.Main.Objects().Count() != 10000) state.SkipWithError("registry is not 10 000");
    // A snapshot of the registry's items, taken once; each event names its object by id.
    std::vector<TCustomSysObject*> objects = console.Main.Objects().Items();
    const TStates& s = States();
    std::vector<TMessage> batch;
    uint64_t n = 0;
    for (auto _ : state) {
        // Message building is paused out of the timing, so only HandleMessage is measured.
        state.PauseTiming();
        batch.clear();
        for (int i = 0; i < EventsPerBatch; ++i, ++n) {
            // Spread over the registry, each object alternating between its two states.
            TCustomSysObject* object = objects[(n * 7919) % objects.size()];
            int k = static_cast<int>((n / objects.size()) % 2);
            // The class type name picks the bytes; any kind other than Partition, Zone or Panel
            // gets the light client's.
            const char* type = object->ClassTypeName();
            const std::string& bytes = type == std::string("Partition") ? s.Partition[k]
                                       : type == std::string("Zone")    ? s.Zone[k]
                                       : type == std::string("Panel")   ? s.Panel[k]
                                                                        : s.Light[k];
            batch.push_back(StatusMessage(object->Id(), bytes));
        }
        state.ResumeTiming();
        for (TMessage& message : batch)
            console.Main.HandleMessage(message);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * EventsPerBatch);
}
BENCHMARK(BM_StatusEvents)->Unit(benchmark::kMillisecond);

void BM_RebuildRegistry(benchmark::State& state) {
    TBenchConsole console;
    TBufferProtocol list(64);
    list.WriteBuf(SiteList().GetSize(), SiteList().Data());
    for (auto _ : state) {
        // The same console loads the full list again in every iteration.
        console.Main.LoadClientList(list);
        benchmark::DoNotOptimize(console.Main.Objects().Count());
    }
    // Counts 10 000 objects per load.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(BM_RebuildRegistry)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
