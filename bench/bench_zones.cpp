// Zones blinking on a full plan: a page of 1920 x 1080 pixels at Scale 100 with 5000 boxes
// (solid colours, one-pixel pens, overlapping neighbours) and 100 zone controls 16 pixels
// across spread over it, all bound to zones in alarm, so all of them blink at 350 ms.
//
// Measured:
// - ZoneBlinkStep: one blink step of all 100 zones as the blink window delivers it (the toggle,
//   the invalidation, then the repaint of every invalidated rectangle into the back buffer, as
//   the panel's view paints them one by one). Counters: the rectangles and pixels invalidated
//   per zone toggle, and the share of the page repainted per step.
// - ZonesBlinkingLive: the real thing for a few seconds: the blinker thread, a user-interface
//   thread that delivers its messages and repaints what they invalidated after each batch, as
//   the window does. Counters: the share of one CPU the process takes, toggles per second, and
//   the pixels repainted per toggle.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "Shared/Source/ParadoxCommon.h"
#include "bench/ZoneObjects.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektZone.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBox.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kBoxes = 5000, kZones = 100;
constexpr int32_t kPanelId = 1, kFirstZoneId = 100;

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TZoneScene {
    BenchZones::TZoneObjects Objects;
    TVelmarVektPanel Panel;
    BenchZones::TDirtyWindow Window;
    std::vector<TVektZone*> Zones;

    explicit TZoneScene(std::shared_ptr<IMessagePoster> blinkWindow)
        : Objects(kPanelId, kFirstZoneId, kZones, zsAlarm, std::move(blinkWindow)) {
        Panel.NewDocument();
        Panel.SetDocWidth(kWidth * 1000);
        Panel.SetDocHeight(kHeight * 1000);
        TVektLayer* zonesLayer = TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers());
        zonesLayer->SetName(TVektZone::LayerName);
        TVektCustomScheme* scheme = Panel.ActiveScheme();
        for (int i = 0; i < kBoxes; ++i) {
            auto* box = TVektControl::New<TVektBox>(&Panel, Panel.Layers()->Layers(0), scheme);
            box->Brush()->SetColor(RGB(uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 53)));
            const int x = (i % 80) * 24, y = (i / 80 % 60) * 18;
            box->SetDocRect(TRect(x * 1000, y * 1000, (x + 30) * 1000, (y + 24) * 1000));
        }
        // A 10 x 10 grid of zones over the whole page, on top of the boxes.
        for (int i = 0; i < kZones; ++i) {
            auto* zone = TVektControl::New<TVektZone>(&Panel, nullptr, scheme);
            zone->SetLeft(((i % 10) * 190 + 80) * 1000);
            zone->SetTop(((i / 10) * 105 + 40) * 1000);
            zone->GetLinkProp()->SetLinkId(kFirstZoneId + i);
            Zones.push_back(zone);
        }
        Panel.SetWindow(&Window);
        Panel.SetClientSize(kWidth, kHeight);
        RepaintAll();
    }

    ~TZoneScene() {
        Panel.SetWindow(nullptr);
        for (TVektZone* zone : Zones)
            zone->Free();
    }

    void RepaintAll() {
        TRect all(0, 0, kWidth, kHeight);
        Panel.PaintBackBuffer(all, all);
        Panel.Validate();
        Window.Dirty.clear();
        Window.All = false;
    }

    // Paints every rectangle invalidated since the last call, as the view does; the pixels
    // painted.
    int64_t RepaintDirty() {
        TRect all(0, 0, kWidth, kHeight);
        int64_t pixels = 0;
        if (Window.All) {
            Panel.PaintBackBuffer(all, all);
            pixels = int64_t(kWidth) * kHeight;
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

// The blink window of the step benchmark: the steps are made by hand, so nothing is posted.
class TNoWindow : public IMessagePoster {
public:
    void Post(TMessage) override {}
};

void ZoneBlinkStep(benchmark::State& state) {
    TZoneScene scene(std::make_shared<TNoWindow>());
    int64_t rects = 0, pixels = 0, steps = 0;
    for (auto _ : state) {
        for (TVektZone* zone : scene.Zones)
            zone->ToggleFrame();
        rects += int64_t(scene.Window.Dirty.size());
        pixels += scene.RepaintDirty();
        ++steps;
    }
    const double toggles = double(steps) * kZones;
    state.counters["rects_per_toggle"] = double(rects) / toggles;
    state.counters["px_per_toggle"] = double(pixels) / toggles;
    state.counters["page_pct_per_step"] =
        100.0 * double(pixels) / double(steps) / (double(kWidth) * kHeight);
}
BENCHMARK(ZoneBlinkStep)->Unit(benchmark::kMicrosecond);

void ZonesBlinkingLive(benchmark::State& state) {
    const auto duration = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        auto pump = std::make_shared<TMessagePump>();
        TZoneScene scene(pump);
        std::atomic<int64_t> toggles{0}, pixels{0};
        std::thread ui([&] {
            while (!pump->Quitting()) {
                pump->WaitMessage(50);
                int handled = pump->ProcessMessages([&](TMessage& message) {
                    if (TBlinkerThread::Blinker().HandleMessage(message)) toggles.fetch_add(1);
                });
                if (handled > 0) pixels.fetch_add(scene.RepaintDirty());
            }
        });
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(duration);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = ProcessCpuSeconds() - cpuStart;
        pump->Quit();
        ui.join();
        const int64_t t = toggles.load();
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
        state.counters["toggles_per_s"] = double(t) / wall;
        state.counters["px_per_toggle"] = t ? double(pixels.load()) / double(t) : 0;
    }
}
BENCHMARK(ZonesBlinkingLive)
    ->Arg(3000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
