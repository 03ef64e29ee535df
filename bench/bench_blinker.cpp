// The blinker thread's cost: how often it wakes while nothing blinks (it should not), and the
// share of one CPU that blinking takes with many controls, the delivery on the user-interface
// side included.
#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "monitor/Blinker.h"

namespace {

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TToggle {
    std::atomic<int> Calls{0};
    static void Tick(void* context) { static_cast<TToggle*>(context)->Calls.fetch_add(1); }
};

// Runs the blinker with `entries` controls blinking every periodMs for the benchmark's time,
// with a user-interface thread delivering its messages as the program's does.
void RunBlinker(benchmark::State& state, int entries, uint32_t periodMs) {
    const auto duration = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        auto pump = std::make_shared<TMessagePump>();
        TBlinkerThread blinker(pump);
        std::vector<TToggle> toggles(static_cast<size_t>(entries));
        for (int i = 0; i < entries; ++i)
            blinker.Register(&toggles[static_cast<size_t>(i)], periodMs, &TToggle::Tick,
                             &toggles[static_cast<size_t>(i)]);
        std::thread ui(
            [&] { pump->Run([&](TMessage& message) { blinker.HandleMessage(message); }); });
        const double cpuStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        blinker.Start();
        std::this_thread::sleep_for(duration);
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const double cpu = ProcessCpuSeconds() - cpuStart;
        const uint64_t wakeups = blinker.Wakeups();
        blinker.Terminate();
        blinker.WaitFor();
        pump->Quit();
        ui.join();
        long calls = 0;
        for (TToggle& t : toggles)
            calls += t.Calls.load();
        state.counters["wakeups_per_s"] = double(wakeups) / wall;
        state.counters["callbacks_per_s"] = double(calls) / wall;
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
    }
}

void BM_BlinkerIdle(benchmark::State& state) {
    RunBlinker(state, 0, 0);
}
BENCHMARK(BM_BlinkerIdle)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The zone control blinks at 350 ms.
void BM_Blinker100Zones(benchmark::State& state) {
    RunBlinker(state, 100, 350);
}
BENCHMARK(BM_Blinker100Zones)
    ->Arg(2000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
