/*
 * Runs one timer thread for all blinking controls: Register and Unregister edit the shared entry
 * list under FLock, Execute scans it, posts a WM_BLINK carrying each due entry's serial to the
 * poster and sleeps until the next entry is due, and HandleMessage, on the user-interface thread,
 * finds the entry by serial, restarts its period and runs its callback. FWakeAt and FWaitsForever
 * tell HandleMessage what the thread is waiting for, so it wakes the thread only when needed. The
 * single instance lives behind InstanceLock and takes its poster from the installed blink window
 * when it is first created.
 */
#include "monitor/Blinker.h"

#include <algorithm>
#include <chrono>

#include "Shared/Source/Debug.h"
#include "platform/Exception.h"
#include "platform/Ticks.h"

namespace {

std::mutex& InstanceLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<TBlinkerThread>& Instance() {
    static std::unique_ptr<TBlinkerThread> instance;
    return instance;
}
std::shared_ptr<IMessagePoster>& Window() {
    static std::shared_ptr<IMessagePoster> window;
    return window;
}

} // namespace

TBlinkerThread::TBlinkerThread(std::shared_ptr<IMessagePoster> poster)
    : FPoster(std::move(poster)) {}

TBlinkerThread::~TBlinkerThread() {
    if (Started()) {
        Terminate();
        WaitFor();
    }
}

// Throws EBugCheckError when no window is installed yet; once created, the instance keeps the
// poster it was given, so a later SetBlinkerWindow does not reach it.
TBlinkerThread& TBlinkerThread::Blinker() {
    std::lock_guard<std::mutex> guard(InstanceLock());
    if (!Instance()) {
        if (!Window()) throw EBugCheckError("the blink window is not installed");
        Instance() = std::make_unique<TBlinkerThread>(Window());
        Instance()->Start();
    }
    return *Instance();
}

void TBlinkerThread::SetBlinkerWindow(std::shared_ptr<IMessagePoster> poster) {
    std::lock_guard<std::mutex> guard(InstanceLock());
    Window() = std::move(poster);
}

void TBlinkerThread::FreeBlinker() {
    std::unique_ptr<TBlinkerThread> instance;
    {
        std::lock_guard<std::mutex> guard(InstanceLock());
        // Only the move happens under InstanceLock; the destructor, which awaits the thread, runs
        // when the local goes out of scope after the guard is released.
        instance = std::move(Instance());
    }
    // The destructor terminates and awaits the thread.
}

bool TBlinkerThread::HasBlinker() {
    std::lock_guard<std::mutex> guard(InstanceLock());
    return Instance() != nullptr;
}

void TBlinkerThread::Register(const void* control, uint32_t periodMs, TCallback callback,
                              void* context) {
    {
        std::lock_guard<std::mutex> guard(FLock);
        auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const TEntry& e) { return e.Control == control; });
        // A new control gets a fresh serial; a control that registers again keeps its entry and
        // serial, so a message already posted for it still matches.
        if (it == FEntries.end()) {
            FEntries.push_back(TEntry{control, nullptr, nullptr, 0, 0, FNextSerial++, false});
            it = std::prev(FEntries.end());
        }
        it->Callback = callback;
        it->Context = context;
        it->Period = periodMs;
        it->LastTick = GetTickCount();
    }
    // Wakes the thread so it recomputes its sleep with the new period.
    FChanged.notify_one();
}

void TBlinkerThread::Unregister(const void* control) {
    std::lock_guard<std::mutex> guard(FLock);
    std::erase_if(FEntries, [&](const TEntry& e) { return e.Control == control; });
    // The thread may sleep longer than it needs to now, which does no harm: no wake-up.
}

int TBlinkerThread::Count() const {
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FEntries.size());
}

bool TBlinkerThread::HandleMessage(TMessage& message) {
    if (message.Msg != WM_BLINK) return false;
    if (Terminated()) return true;
    TCallback callback = nullptr;
    void* context = nullptr;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(FLock);
        auto serial = static_cast<uint64_t>(message.LParam);
        auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const TEntry& e) { return e.Serial == serial; });
        // The entry went (or was replaced) meanwhile: the message is stale.
        if (it == FEntries.end()) return true;
        // The period restarts when the message is handled, not when it was posted, so a slow queue
        // delays the next blink rather than piling up messages.
        it->LastTick = GetTickCount();
        it->Posted = false;
        callback = it->Callback;
        context = it->Context;
        // The thread needs to hear of the entry only when it would otherwise wake too late.
        const uint32_t due = it->LastTick + it->Period + 1;
        // Signed difference so tick wrap-around still orders the two ticks; for example, with due
        // at 1300 and the thread waking at 1500 the difference is negative, so the thread is
        // woken.
        wake = FWaitsForever || static_cast<int32_t>(due - FWakeAt) < 0;
    }
    if (wake) FChanged.notify_one();
    // Outside the lock: the callback may register or unregister controls.
    if (callback) callback(context);
    return true;
}

void TBlinkerThread::TerminateRequested() {
    {
        std::lock_guard<std::mutex> guard(FLock);
        // Set under FLock: Execute holds the lock from its loop test until wait releases it, so
        // the flag cannot be set unseen between the two and the wake-up lost.
        FStopping = true;
    }
    FChanged.notify_all();
}

void TBlinkerThread::Execute() {
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        uint32_t now = GetTickCount();
        bool anyWaiting = false;
        uint32_t sleep = UINT32_MAX;
        for (TEntry& entry : FEntries) {
            // A posted entry stays silent until HandleMessage clears Posted, so each entry has at
            // most one message in the queue.
            if (entry.Posted) continue;
            // Unsigned subtraction keeps elapsed right across tick wrap-around; an entry with
            // Period 500 and elapsed 200 gives a sleep of 301, waking when elapsed is 501, just
            // past the period.
            uint32_t elapsed = now - entry.LastTick;
            if (elapsed > entry.Period) {
                entry.Posted = true;
                TMessage message;
                message.Msg = WM_BLINK;
                message.LParam = static_cast<intptr_t>(entry.Serial);
                FPoster->Post(std::move(message));
            } else {
                anyWaiting = true;
                sleep = std::min(sleep, entry.Period - elapsed + 1);
            }
        }
        // Recorded for HandleMessage, which reads them under the same lock to decide whether a
        // restarted entry needs an earlier wake-up.
        FWaitsForever = !anyWaiting;
        FWakeAt = now + sleep;
        if (anyWaiting)
            FChanged.wait_for(lock, std::chrono::milliseconds(sleep));
        else
            FChanged.wait(lock);
        FWakeups.fetch_add(1);
    }
}
