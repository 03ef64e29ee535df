#include "platform/qt/QtMessageQueue.h"

#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "platform/SysUtils.h"

namespace {

QEvent::Type WakeEventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

} // namespace

// The messages wait in our own queue; Qt's posted events only wake the receiver, one message
// per wake. Qt's GLib dispatcher does not deliver events posted before a nested loop began
// until something new is posted, so a handler that opens a modal loop would otherwise hold
// every queued message back until the next post: the next wake is therefore posted before each
// handler runs.
struct TQtMessageQueue::TShared {
    std::mutex Lock;
    std::deque<TMessage> Queue;
    // Null once the queue is destroyed; guarded by Lock so that no wake reaches a receiver that
    // is being deleted.
    TReceiver* Receiver = nullptr;
    bool WakePending = false;

    void Post(TMessage message);
    // Takes the next message and, while more wait, posts the wake for the next. Lock held.
    bool TakeNext(TMessage& message);
    void WakeLocked();
};

class TQtMessageQueue::TReceiver : public QObject {
public:
    TReceiver(std::shared_ptr<TShared> shared, TMessageHandler handler)
        : FShared(std::move(shared))
        , FHandler(std::move(handler)) {}

    std::function<void(const std::exception&)> OnHandlerError;

    // The queue is going away. A handler may destroy its own queue (a window closing on a
    // message), so while one runs the receiver and the handler stay alive until it returns.
    void Orphan() {
        FOrphaned = true;
        if (FDepth == 0)
            delete this;
        else
            deleteLater();
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() != WakeEventType()) return QObject::event(event);
        if (FOrphaned) return true;
        TMessage message;
        {
            std::lock_guard<std::mutex> lock(FShared->Lock);
            if (!FShared->TakeNext(message)) return true;
        }
        ++FDepth;
        Deliver(message);
        --FDepth;
        return true;
    }

private:
    // No exception may cross Qt's event loop; this is where the window loop's default handler
    // shows it and the loop carries on.
    void Deliver(TMessage& message) {
        try {
            FHandler(message);
        } catch (const std::exception& e) {
            Report(e);
        } catch (...) {
            Report(Exception("Unknown exception in a message handler"));
        }
    }
    void Report(const std::exception& e) {
        if (OnHandlerError)
            OnHandlerError(e);
        else
            ApplicationHandleException(e);
    }

    std::shared_ptr<TShared> FShared;
    TMessageHandler FHandler;
    int FDepth = 0;
    bool FOrphaned = false;
};

void TQtMessageQueue::TShared::Post(TMessage message) {
    {
        std::lock_guard<std::mutex> lock(Lock);
        if (Receiver) {
            Queue.push_back(std::move(message));
            if (!WakePending) WakeLocked();
            return;
        }
    }
    // The queue is gone: the message is freed here, on the posting thread, outside the lock.
}

void TQtMessageQueue::TShared::WakeLocked() {
    WakePending = true;
    QCoreApplication::postEvent(Receiver, new QEvent(WakeEventType()));
}

bool TQtMessageQueue::TShared::TakeNext(TMessage& message) {
    WakePending = false;
    if (Queue.empty()) return false;
    message = std::move(Queue.front());
    Queue.pop_front();
    if (!Queue.empty()) WakeLocked();
    return true;
}

class TQtMessageQueue::TSharedPoster : public IMessagePoster {
public:
    explicit TSharedPoster(std::shared_ptr<TShared> shared)
        : FShared(std::move(shared)) {}
    void Post(TMessage message) override { FShared->Post(std::move(message)); }

private:
    std::shared_ptr<TShared> FShared;
};

TQtMessageQueue::TQtMessageQueue(TMessageHandler handler)
    : FShared(std::make_shared<TShared>())
    , FReceiver(new TReceiver(FShared, std::move(handler))) {
    FShared->Receiver = FReceiver;
}

TQtMessageQueue::~TQtMessageQueue() {
    std::deque<TMessage> dropped;
    {
        std::lock_guard<std::mutex> lock(FShared->Lock);
        FShared->Receiver = nullptr;
        dropped.swap(FShared->Queue);
    }
    // Deleting the receiver discards its pending wakes; the messages still queued are freed
    // with `dropped`, outside the lock.
    FReceiver->Orphan();
}

void TQtMessageQueue::Post(TMessage message) {
    FShared->Post(std::move(message));
}

std::shared_ptr<IMessagePoster> TQtMessageQueue::Poster() const {
    return std::make_shared<TSharedPoster>(FShared);
}

void TQtMessageQueue::SetOnHandlerError(std::function<void(const std::exception&)> onError) {
    FReceiver->OnHandlerError = std::move(onError);
}
