// The event journal under a burst of status events: how many entries a second reach the disk
// (one transaction a wake-up of the writer, synchronous=FULL), and the longest time the calling
// thread (the console's user-interface thread) spends queueing one entry meanwhile.
//
// The journal lies in $BENCH_JOURNAL_DIR, else /var/tmp: a disk, so the commits' syncs are real.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/Journal.h"

namespace {

constexpr int kBurst = 10000;

std::string MakeFolder() {
    const char* base = std::getenv("BENCH_JOURNAL_DIR");
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/benchjournalXXXXXX";
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

void BM_JournalStatusBurst(benchmark::State& state) {
    std::string folder = MakeFolder();
    if (folder.empty()) {
        state.SkipWithError("cannot make a folder for the journal");
        return;
    }
    double inserts = 0, seconds = 0, longestStallUs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder + "/j");
        TJournal::TOptions options;
        options.Path = folder + "/j/journal.db";
        TJournal journal(options);
        journal.Flush(); // opened and pruned: the burst meets a running writer
        TJournalEntry entry;
        entry.Kind = TJournalKind::Zone;
        entry.ObjectName = "Zone";
        entry.State = "open";
        entry.Detail = "0x0100";
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBurst; ++i) {
            entry.ObjectId = i % 500;
            auto before = std::chrono::steady_clock::now();
            journal.Add(entry);
            double stall =
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - before)
                    .count();
            if (stall > longestStallUs) longestStallUs = stall;
        }
        journal.Flush();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        inserts += kBurst;
        if (journal.Written() != kBurst) state.SkipWithError("entries were lost");
    }
    std::filesystem::remove_all(folder);
    state.counters["inserts_per_s"] = inserts / seconds;
    state.counters["longest_enqueue_us"] = longestStallUs;
}
BENCHMARK(BM_JournalStatusBurst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
