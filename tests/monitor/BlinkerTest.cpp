// The blinker thread: callbacks reach the user-interface side through posted messages only,
// at about their period, and the thread sleeps while nothing blinks.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "monitor/Blinker.h"
#include "platform/Exception.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the blink window: keeps what the thread posts until the test delivers it.
class TFakePoster : public IMessagePoster {
public:
    void Post(TMessage message) override {
        std::lock_guard<std::mutex> guard(Lock);
        Queue.push_back(std::move(message));
        ++Posted;
    }
    std::vector<TMessage> Take() {
        std::lock_guard<std::mutex> guard(Lock);
        std::vector<TMessage> taken = std::move(Queue);
        Queue.clear();
        return taken;
    }
    int PostedCount() {
        std::lock_guard<std::mutex> guard(Lock);
        return Posted;
    }
    std::mutex Lock;
    std::vector<TMessage> Queue;
    int Posted = 0;
};

struct TCounter {
    int Calls = 0;
    static void Tick(void* context) { ++static_cast<TCounter*>(context)->Calls; }
};

// Delivers what is posted for a while, as the user-interface thread would.
void Pump(TBlinkerThread& blinker, TFakePoster& poster, std::chrono::milliseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        for (TMessage& m : poster.Take())
            EXPECT_TRUE(blinker.HandleMessage(m));
        std::this_thread::sleep_for(2ms);
    }
}

TEST(BlinkerTest, NoWakeupsWhileNothingBlinks) {
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread blinker(poster);
    blinker.Start();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(blinker.Wakeups(), 0u);

    // An entry that comes and goes leaves the thread asleep again once it has noticed.
    int control = 0;
    TCounter counter;
    blinker.Register(&control, 20, &TCounter::Tick, &counter);
    Pump(blinker, *poster, 100ms);
    blinker.Unregister(&control);
    // A loaded machine may let the thread notice late; what counts is that it then stays
    // asleep for a whole quiet spell, which a thread that polls never does.
    bool quiet = false;
    for (int attempt = 0; attempt < 20 && !quiet; ++attempt) {
        Pump(blinker, *poster, 50ms);
        uint64_t settled = blinker.Wakeups();
        std::this_thread::sleep_for(150ms);
        quiet = blinker.Wakeups() == settled;
    }
    EXPECT_TRUE(quiet);
    EXPECT_EQ(poster->PostedCount(), counter.Calls + static_cast<int>(poster->Take().size()));
}

TEST(BlinkerTest, CallbacksArriveAboutEveryPeriod) {
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread blinker(poster);
    blinker.Start();
    int fast = 0, slow = 0;
    TCounter fastCounter, slowCounter;
    auto started = std::chrono::steady_clock::now();
    blinker.Register(&fast, 20, &TCounter::Tick, &fastCounter);
    blinker.Register(&slow, 100, &TCounter::Tick, &slowCounter);
    // Counted against each other rather than against the wall clock: a loaded machine may
    // deliver late, but never the slow entry more often than the fast one.
    auto deadline = started + 20s;
    while (slowCounter.Calls < 5 && std::chrono::steady_clock::now() < deadline)
        Pump(blinker, *poster, 20ms);
    ASSERT_GE(slowCounter.Calls, 5);
    auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - started)
                         .count();
    EXPECT_GE(fastCounter.Calls, 2 * slowCounter.Calls);
    // Never more often than its period allows.
    EXPECT_LE(fastCounter.Calls, elapsedMs / 20 + 2);
    EXPECT_LE(slowCounter.Calls, elapsedMs / 100 + 2);
    // Woken for due entries, not polling: a 10 ms poll would wake about elapsed / 10 times.
    EXPECT_LT(blinker.Wakeups(), static_cast<uint64_t>(elapsedMs / 10));
}

TEST(BlinkerTest, MessagesForEntriesThatWentAreIgnored) {
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread blinker(poster);
    blinker.Start();
    int first = 0, second = 0;
    TCounter firstCounter, secondCounter;
    blinker.Register(&first, 5, &TCounter::Tick, &firstCounter);
    blinker.Register(&second, 100000, &TCounter::Tick, &secondCounter);
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (poster->PostedCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_GT(poster->PostedCount(), 0);
    blinker.Unregister(&first);
    // The stale message names the first entry, not whatever now sits at its index.
    for (TMessage& m : poster->Take())
        EXPECT_TRUE(blinker.HandleMessage(m));
    EXPECT_EQ(firstCounter.Calls, 0);
    EXPECT_EQ(secondCounter.Calls, 0);
    EXPECT_EQ(blinker.Count(), 1);

    TMessage other;
    other.Msg = TBlinkerThread::WM_BLINK + 1;
    EXPECT_FALSE(blinker.HandleMessage(other));
}

TEST(BlinkerTest, OneMessageInFlightPerEntry) {
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread blinker(poster);
    blinker.Start();
    int control = 0;
    TCounter counter;
    blinker.Register(&control, 5, &TCounter::Tick, &counter);
    // A busy user-interface thread handles nothing for a while: the thread does not pile up
    // messages for the same entry meanwhile.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(poster->PostedCount(), 1);
    Pump(blinker, *poster, 30ms);
    EXPECT_GE(counter.Calls, 2);
}

TEST(BlinkerTest, RegisteringAgainReplacesTheEntry) {
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread blinker(poster);
    int control = 0;
    TCounter a, b;
    blinker.Register(&control, 10, &TCounter::Tick, &a);
    blinker.Register(&control, 10, &TCounter::Tick, &b);
    EXPECT_EQ(blinker.Count(), 1);
    blinker.Start();
    Pump(blinker, *poster, 100ms);
    EXPECT_EQ(a.Calls, 0);
    EXPECT_GT(b.Calls, 0);
}

TEST(BlinkerTest, ShutsDownPromptlyWhileWaiting) {
    auto poster = std::make_shared<TFakePoster>();
    for (uint32_t period : {0u, 60000u}) {
        SCOPED_TRACE(period);
        auto blinker = std::make_unique<TBlinkerThread>(poster);
        blinker->Start();
        int control = 0;
        TCounter counter;
        if (period) blinker->Register(&control, period, &TCounter::Tick, &counter);
        std::this_thread::sleep_for(20ms);
        auto start = std::chrono::steady_clock::now();
        blinker.reset();
        // Far below the minute-long period it would otherwise sleep out (generous for a loaded
        // machine).
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    }
}

TEST(BlinkerTest, ProcessWideInstanceNeedsItsWindow) {
    TBlinkerThread::FreeBlinker();
    TBlinkerThread::SetBlinkerWindow(nullptr);
    EXPECT_THROW(TBlinkerThread::Blinker(), Exception);
    auto poster = std::make_shared<TFakePoster>();
    TBlinkerThread::SetBlinkerWindow(poster);
    TBlinkerThread& blinker = TBlinkerThread::Blinker();
    EXPECT_EQ(&blinker, &TBlinkerThread::Blinker());
    EXPECT_TRUE(blinker.Started());
    TBlinkerThread::FreeBlinker();
    EXPECT_FALSE(TBlinkerThread::HasBlinker());
    TBlinkerThread::SetBlinkerWindow(nullptr);
}

} // namespace
