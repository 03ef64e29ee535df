#pragma once

// The one thread that drives every blinking display control. Controls register a callback and
// a period; the thread sleeps until the earliest entry is due (or until the entries change),
// then posts one message per due entry to the blink window, a message queue of the
// user-interface thread, whose handler (HandleMessage) runs the callback there. The thread
// itself never touches a control.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Messages.h"
#include "platform/Thread.h"

class TBlinkerThread : public TThread {
public:
    using TCallback = void (*)(void* context);
    // The private message the thread posts; LParam names the entry.
    static constexpr uint32_t WM_BLINK = 6456;

    // poster: the blink window's queue; its handler must hand WM_BLINK to HandleMessage.
    explicit TBlinkerThread(std::shared_ptr<IMessagePoster> poster);
    ~TBlinkerThread() override;

    // The process-wide instance, created and started on first use. The program installs the
    // blink window first (SetBlinkerWindow) and frees the instance when it ends (FreeBlinker).
    static TBlinkerThread& Blinker();
    static void SetBlinkerWindow(std::shared_ptr<IMessagePoster> poster);
    // Terminates, awaits and frees the instance (nothing when there is none).
    static void FreeBlinker();
    static bool HasBlinker();

    // User-interface thread. One entry per control: registering again replaces its callback,
    // context and period and restarts its period from now.
    void Register(const void* control, uint32_t periodMs, TCallback callback, void* context);
    void Unregister(const void* control);
    int Count() const;

    // The blink window's handler, user-interface thread: true when the message was the
    // blinker's (handled or stale).
    bool HandleMessage(TMessage& message);

    // How often the thread's wait has ended (timeouts and wake-ups), for tests and benchmarks.
    uint64_t Wakeups() const { return FWakeups.load(); }

protected:
    void Execute() override;
    void TerminateRequested() override;

private:
    struct TEntry {
        const void* Control;
        TCallback Callback;
        void* Context;
        uint32_t Period;
        uint32_t LastTick;
        uint64_t Serial; // names the entry in its messages, never reused
        bool Posted;     // a message is on its way; no second one until it is handled
    };

    std::shared_ptr<IMessagePoster> FPoster;
    mutable std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TEntry> FEntries;
    uint64_t FNextSerial = 1;
    bool FStopping = false;
    // What the thread's current wait is for: no timeout at all, or the tick it wakes at.
    bool FWaitsForever = false;
    uint32_t FWakeAt = 0;
    std::atomic<uint64_t> FWakeups{0};
};
