#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <typeinfo>

// First message number free for the program's own messages.
constexpr uint32_t WM_USER = 1024;

// The record a posted message carries. It owns what it holds: whoever has the message owns the
// record, so a handler that does not take it still frees it when the message goes away.
class TMessageParam {
public:
    TMessageParam() = default;
    template <class T>
    explicit TMessageParam(std::unique_ptr<T> value)
        : FValue(value.release(), [](void* p) { delete static_cast<T*>(p); })
        , FType(&typeid(T)) {
        if (!FValue) FType = nullptr;
    }

    bool Empty() const { return !FValue; }

    // The record when it is exactly a T, else nullptr; ownership stays with the message.
    template <class T>
    T* Get() const {
        return FType && *FType == typeid(T) ? static_cast<T*>(FValue.get()) : nullptr;
    }

    // Hands the record over when it is exactly a T; otherwise returns nullptr and keeps it.
    template <class T>
    std::unique_ptr<T> Take() {
        T* value = Get<T>();
        if (!value) return nullptr;
        FValue.release();
        FType = nullptr;
        return std::unique_ptr<T>(value);
    }

private:
    using TOwner = std::unique_ptr<void, void (*)(void*)>;
    TOwner FValue{nullptr, [](void*) {}};
    const std::type_info* FType = nullptr;
};

// Bounds what a producer thread has posted and the receiver has not yet handled, so a fast
// producer and a slow receiver cannot queue without limit. Each posted message carries a credit
// for its bytes, given back when the message is gone, handled or not. The producer waits for
// room at a point of its choosing, where it holds nothing the receiver may need (never while
// holding a lock the receiver's handlers take); taking a credit itself never waits, so the
// bytes in flight stay below the limit plus what the producer posts between two waits. Nothing
// is dropped: the producer only waits.
class TPostBudget {
    struct TState;

public:
    // What one posted message holds of a budget; move-only, returned when destroyed.
    class TCredit {
    public:
        TCredit() = default;
        ~TCredit();
        TCredit(TCredit&& other) noexcept;
        TCredit& operator=(TCredit&& other) noexcept;
        TCredit(const TCredit&) = delete;
        TCredit& operator=(const TCredit&) = delete;

        size_t Bytes() const { return FBytes; }

    private:
        friend class TPostBudget;
        TCredit(std::shared_ptr<TState> state, size_t bytes)
            : FState(std::move(state))
            , FBytes(bytes) {}
        void Return();

        std::shared_ptr<TState> FState;
        size_t FBytes = 0;
    };

    explicit TPostBudget(size_t limit);

    // Counts bytes as in flight until the credit is destroyed; never waits.
    TCredit Take(size_t bytes);
    // Waits while the bytes in flight are at or above the limit. Returns at once after Cancel.
    void WaitForRoom();
    // Ends every wait and lets later ones through at once: for a producer that is shutting down
    // while its receiver may be waiting for it. Any thread may call it.
    void Cancel();
    size_t Outstanding() const;
    size_t Limit() const;
    void SetLimit(size_t limit);

private:
    // Shared with the credits, which may outlive the budget in a queue.
    std::shared_ptr<TState> FState;
};

struct TMessage {
    uint32_t Msg = 0;
    TMessageParam WParam;
    intptr_t LParam = 0;
    // The poster's budget share, returned when the message goes away.
    TPostBudget::TCredit Credit;
};

// Where worker threads hand their messages to the user-interface thread. Post may be called from
// any thread; the receiving side delivers messages in the order they were posted.
class IMessagePoster {
public:
    virtual ~IMessagePoster() = default;
    virtual void Post(TMessage message) = 0;
};

// Receives each message on the thread that drains the queue; the message (and so its record) is
// the handler's to keep or drop.
using TMessageHandler = std::function<void(TMessage&)>;

// The plain message queue for programs without a toolkit loop (tools, tests): any thread posts,
// one thread drains. An error that escapes a handler goes to OnHandlerError (by default the
// application's exception handler) and the pump carries on with the next message, as a window
// loop does.
class TMessagePump : public IMessagePoster {
public:
    void Post(TMessage message) override;

    // Delivers every message queued now, in order; returns how many it delivered.
    int ProcessMessages(const TMessageHandler& handler);
    // Waits until a message is queued, Quit is called or timeoutMs passes; true when a message
    // is waiting.
    bool WaitMessage(uint32_t timeoutMs);
    // Delivers messages until Quit; the messages still queued then stay queued.
    void Run(const TMessageHandler& handler);
    // Ends Run; safe from any thread and from a handler.
    void Quit();
    bool Quitting() const;
    size_t Pending() const;

    std::function<void(const std::exception&)> OnHandlerError;

private:
    void Deliver(const TMessageHandler& handler, TMessage& message);

    mutable std::mutex FLock;
    std::condition_variable FSignal;
    std::deque<TMessage> FQueue;
    bool FQuit = false;
};
