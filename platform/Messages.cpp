/*
 * Implements the message pump and the post budget. Post appends to the queue under FLock and wakes
 * any waiter. ProcessMessages swaps the queue out and delivers each message with the lock
 * released, and Run alternates a wait with such a batch until FQuit is set. TPostBudget keeps its
 * count in a TState shared with every credit: Take adds the bytes, and a credit's destruction
 * subtracts them and wakes WaitForRoom, which blocks until the count is below the limit or the
 * budget is cancelled.
 */
#include "platform/Messages.h"

#include <chrono>

#include "platform/SysUtils.h"

void TMessagePump::Post(TMessage message) {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQueue.push_back(std::move(message));
    }
    // notify_all rather than notify_one, so a thread in WaitMessage and one in Run are both woken.
    FSignal.notify_all();
}

void TMessagePump::Deliver(const TMessageHandler& handler, TMessage& message) {
    try {
        handler(message);
    } catch (const std::exception& e) {
        if (OnHandlerError)
            OnHandlerError(e);
        else
            ApplicationHandleException(e);
    }
}

int TMessagePump::ProcessMessages(const TMessageHandler& handler) {
    // Take the whole batch at once so a handler that posts does not starve the caller, and the
    // lock is never held while a handler runs.
    std::deque<TMessage> batch;
    {
        std::lock_guard<std::mutex> lock(FLock);
        batch.swap(FQueue);
    }
    int delivered = 0;
    while (!batch.empty()) {
        TMessage message = std::move(batch.front());
        batch.pop_front();
        Deliver(handler, message);
        ++delivered;
        // Checked after every delivery, so a handler that calls Quit stops the batch right after
        // its own message.
        if (Quitting()) {
            // Keep what was not delivered, ahead of anything posted meanwhile.
            std::lock_guard<std::mutex> lock(FLock);
            while (!batch.empty()) {
                // Pushing from the back of the batch onto the front of the queue keeps the order:
                // leftovers [c, d] give d then c pushed, so the queue reads c, d, then what was
                // posted meanwhile.
                FQueue.push_front(std::move(batch.back()));
                batch.pop_back();
            }
            break;
        }
    }
    return delivered;
}

bool TMessagePump::WaitMessage(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(FLock);
    FSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                     [this] { return !FQueue.empty() || FQuit; });
    // The result comes from the queue alone, so a wake by Quit with nothing queued, or a timeout,
    // returns false.
    return !FQueue.empty();
}

void TMessagePump::Run(const TMessageHandler& handler) {
    while (!Quitting()) {
        {
            std::unique_lock<std::mutex> lock(FLock);
            // The lock is released before ProcessMessages, which takes it again; a wake by FQuit
            // with an empty queue lets the loop test end Run.
            FSignal.wait(lock, [this] { return !FQueue.empty() || FQuit; });
        }
        ProcessMessages(handler);
    }
}

void TMessagePump::Quit() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FQuit = true;
    }
    FSignal.notify_all();
}

bool TMessagePump::Quitting() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FQuit;
}

size_t TMessagePump::Pending() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FQueue.size();
}

struct TPostBudget::TState {
    std::mutex Lock;
    std::condition_variable Returned;
    size_t Limit;
    size_t Outstanding = 0;
    bool Cancelled = false;
};

TPostBudget::TCredit::~TCredit() {
    Return();
}

TPostBudget::TCredit::TCredit(TCredit&& other) noexcept
    : FState(std::move(other.FState))
    , FBytes(other.FBytes) {
    // The moved-from credit has no state and no bytes, so its destructor's Return does nothing.
    other.FBytes = 0;
}

TPostBudget::TCredit& TPostBudget::TCredit::operator=(TCredit&& other) noexcept {
    if (this != &other) {
        // The credit already held is given back first, or its bytes would stay counted forever.
        Return();
        FState = std::move(other.FState);
        FBytes = other.FBytes;
        other.FBytes = 0;
    }
    return *this;
}

void TPostBudget::TCredit::Return() {
    if (!FState) return;
    {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Outstanding -= FBytes;
    }
    FState->Returned.notify_all();
    // The state is released only after the notify, so it stays alive while waiters are woken even
    // if the budget itself is gone.
    FState.reset();
    FBytes = 0;
}

TPostBudget::TPostBudget(size_t limit)
    : FState(std::make_shared<TState>()) {
    FState->Limit = limit;
}

TPostBudget::TCredit TPostBudget::Take(size_t bytes) {
    std::lock_guard<std::mutex> lock(FState->Lock);
    // No limit check here: with limit 100 and 90 outstanding, Take(50) makes 140, and only a later
    // WaitForRoom holds the producer until credits bring it below 100.
    FState->Outstanding += bytes;
    return TCredit(FState, bytes);
}

void TPostBudget::WaitForRoom() {
    std::unique_lock<std::mutex> lock(FState->Lock);
    FState->Returned.wait(lock,
                          [&] { return FState->Cancelled || FState->Outstanding < FState->Limit; });
}

void TPostBudget::Cancel() {
    {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Cancelled = true;
    }
    FState->Returned.notify_all();
}

size_t TPostBudget::Outstanding() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Outstanding;
}

size_t TPostBudget::Limit() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Limit;
}

void TPostBudget::SetLimit(size_t limit) {
    {
        std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Limit = limit;
    }
    // Waiters are woken so that a raised limit lets them through at once.
    FState->Returned.notify_all();
}
