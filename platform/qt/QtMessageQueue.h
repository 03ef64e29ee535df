#pragma once

#include <functional>
#include <memory>

#include "platform/Messages.h"

// The message queue of the user-interface thread on the Qt event loop: any thread posts, and
// the loop delivers each message, in the order posted, to the handler on the thread that
// created the queue. Each message is woken by a Qt posted event, so messages interleave with
// input and paint events in arrival order, and a modal loop opened by a handler keeps
// delivering them, as a window's message loop does.
//
// Create, use and destroy it on the user-interface thread; only Post (and the posters that
// Poster hands out) may be called from other threads. Once the queue is destroyed, a message
// still queued or posted later is dropped, and its record is freed with it: a worker thread
// that outlives the window must not crash or leak because nobody is left to take its records.
class TQtMessageQueue : public IMessagePoster {
public:
    explicit TQtMessageQueue(TMessageHandler handler);
    ~TQtMessageQueue() override;
    TQtMessageQueue(const TQtMessageQueue&) = delete;
    TQtMessageQueue& operator=(const TQtMessageQueue&) = delete;

    void Post(TMessage message) override;

    // A poster that stays safe to call after the queue is gone (its messages are then dropped
    // and freed). Give this, not the queue itself, to a thread that may outlive the queue.
    std::shared_ptr<IMessagePoster> Poster() const;

    // Where an error that escapes the handler goes; empty means the application's exception
    // handler. Delivery carries on with the next message either way.
    void SetOnHandlerError(std::function<void(const std::exception&)> onError);

private:
    class TReceiver;
    struct TShared;
    class TSharedPoster;

    std::shared_ptr<TShared> FShared;
    TReceiver* FReceiver;
};
