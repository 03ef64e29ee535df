// One object status on a full plan: the 5000-control floor plan of bench_panel at Scale 100 in a
// 1600 x 1000 pixel window, with 100 zone controls on it bound to zones of a panel in contact.
//
// Measured:
// - ZoneStatusToPixels: the client's work for one status record of a zone as the connection
//   thread hands it over: the record's payload is read into the zone object (as the main
//   window applies it: a copy of the old state, then the new one inside one state-update
//   bracket), the zone object's change reaches its control through the link, the control takes
//   its new display state and invalidates its area, and the view repaints every rectangle
//   invalidated into its back buffer. The records alternate between a zone in alarm and the
//   same zone closed, over all 100 zones in turn. The link's pacing is not part of it; the
//   blinker thread that a zone in alarm registers with does its own work elsewhere and is not
//   counted. Counters: the rectangles and pixels repainted per record.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Shared/Source/BaseProtocol.h"
#include "Shared/Source/ParadoxCommon.h"
#include "bench/PlanGenerator.h"
#include "bench/ZoneObjects.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektZone.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"

namespace {

constexpr int kZones = 100;
constexpr int32_t kPanelId = 1, kFirstZoneId = 100;
constexpr uint16_t kGranularity = 1024;

// Zones in alarm register with the blinker; its toggles are not what is measured.
class TNoWindow : public IMessagePoster {
public:
    void Post(TMessage) override {}
};

// The bytes a server sends for a zone in the given state (0: closed, nothing to report).
std::vector<uint8_t> ZoneStatePayload(int32_t id, uint16_t state) {
    auto zone = TCustomSysObject::Create<TParadoxZone>();
    zone->SetId(id);
    zone->SetPanelId(kPanelId);
    zone->SetZoneState(state);
    TBufferProtocol out(kGranularity);
    zone->WriteState(out);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.GetSize());
}

struct TStatusScene {
    PlanGenerator::TPlan Plan = PlanGenerator::Generate();
    BenchZones::TZoneObjects Objects{kPanelId, kFirstZoneId, kZones, 0,
                                     std::make_shared<TNoWindow>()};
    TVelmarVektPanel Panel;
    BenchZones::TDirtyWindow Window;
    std::vector<TVektZone*> Zones;
    std::vector<TRect> ZoneAreas; // where the plan has its zones, in pixels

    TStatusScene() {
        Panel.NewDocument();
        PlanGenerator::Build(Plan, Panel);
        TVektLayer* zonesLayer = TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers());
        zonesLayer->SetName(TVektZone::LayerName);
        for (const PlanGenerator::TItem& item : Plan.Items)
            if (item.Kind == PlanGenerator::TItemKind::Zone && int(ZoneAreas.size()) < kZones)
                ZoneAreas.push_back(item.Rect);
        for (size_t i = 0; i < ZoneAreas.size(); ++i) {
            auto* zone = TVektControl::New<TVektZone>(&Panel, nullptr, Panel.ActiveScheme());
            zone->SetLeft(ZoneAreas[i].Left * 1000);
            zone->SetTop(ZoneAreas[i].Top * 1000);
            zone->GetLinkProp()->SetLinkId(kFirstZoneId + int32_t(i));
            Zones.push_back(zone);
        }
        Panel.SetWindow(&Window);
        Panel.SetClientSize(PlanGenerator::kPageWidth, PlanGenerator::kPageHeight);
        RepaintDirty();
        Window.All = true;
        RepaintDirty();
    }

    ~TStatusScene() {
        Panel.SetWindow(nullptr);
        for (TVektZone* zone : Zones)
            zone->Free();
    }

    // What the main window does with a status record.
    void Apply(int32_t id, TBufferProtocol& state) {
        TCustomSysObject* object = Objects.Objects.FindById(id);
        if (!object) return;
        TBufferProtocol before(64);
        object->WriteState(before);
        object->BeginStateUpdate();
        state.SetPosition(0);
        object->ReadState(state, state.GetSize());
        object->EndStateUpdate();
    }

    // The pixels repainted.
    int64_t RepaintDirty() {
        const TRect all(0, 0, PlanGenerator::kPageWidth, PlanGenerator::kPageHeight);
        int64_t pixels = 0;
        if (Window.All) {
            Panel.PaintBackBuffer(all, all);
            pixels = int64_t(all.Width()) * all.Height();
        } else {
            for (const TRect& rect : Window.Dirty) {
                TRect area = Panel.PaintBackBuffer(rect, all);
                pixels += int64_t(area.Width()) * area.Height();
            }
        }
        Panel.Validate();
        Window.Dirty.clear();
        Window.All = false;
        return pixels;
    }
};

void ZoneStatusToPixels(benchmark::State& state) {
    TStatusScene scene;
    std::vector<std::vector<uint8_t>> payloads[2];
    for (int i = 0; i < kZones; ++i) {
        payloads[0].push_back(ZoneStatePayload(kFirstZoneId + i, zsAlarm));
        payloads[1].push_back(ZoneStatePayload(kFirstZoneId + i, 0));
    }
    int64_t records = 0, rects = 0, pixels = 0;
    for (auto _ : state) {
        const int zone = int(records % kZones);
        const std::vector<uint8_t>& bytes = payloads[(records / kZones) % 2][zone];
        // The record as the connection thread posts it: the payload in a buffer of its own.
        TBufferProtocol record(kGranularity);
        record.WriteBuf(int32_t(bytes.size()), bytes.data());
        scene.Apply(kFirstZoneId + zone, record);
        rects += int64_t(scene.Window.Dirty.size());
        pixels += scene.RepaintDirty();
        ++records;
    }
    state.counters["rects_per_record"] = double(rects) / double(records);
    state.counters["px_per_record"] = double(pixels) / double(records);
}
BENCHMARK(ZoneStatusToPixels)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
