/*
 * Tests the Qt message queue, which takes messages posted from any thread and hands them to one
 * handler on the thread that created it. Delivery is driven by the Qt event loop. Each test posts
 * messages built by Make and pumps the loop with RunUntil until the handler has seen enough. It
 * then checks order, thread, the fate of records attached to messages, where handler errors went,
 * and what becomes of messages left when the queue is destroyed, including while other threads
 * still post.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "QtTestApp.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtMessageQueue.h"

namespace {

// Counts its destructions, so a test sees that a record was freed and when.
struct TRecord {
    TRecord(std::atomic<int>* freed, int value)
        : Freed(freed)
        , Value(value) {}
    ~TRecord() { ++*Freed; }
    std::atomic<int>* Freed;
    int Value;
};

// Only when a counter is given does it attach a record, whose Value copies lparam, so a test can
// see that record freed.
TMessage Make(uint32_t msg, intptr_t lparam, std::atomic<int>* freed = nullptr) {
    TMessage message;
    message.Msg = msg;
    message.LParam = lparam;
    if (freed)
        message.WParam = TMessageParam(std::make_unique<TRecord>(freed, static_cast<int>(lparam)));
    return message;
}

// Runs the loop until done() or a bound that no healthy run comes near.
template <class F>
bool RunUntil(F done) {
    // Gives up after 20 seconds and returns false, so a broken queue fails the test instead of
    // hanging it. Each pass processes events for at most 10 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void Drain() {
    QCoreApplication::sendPostedEvents();
    // The plain call leaves deferred deletions alone, so this sends them too. Objects scheduled
    // with deleteLater are then gone before the counts are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// RecordError appends to the list this points at, if any. Each test points it at its own list and
// sets it back to null.
std::vector<std::string>* reported = nullptr;
void RecordError(const std::exception& e) {
    if (reported) reported->push_back(e.what());
}

} // namespace

TEST(QtMessageQueue, DeliversEachPostersMessagesInOrderOnTheCreatingThread) {
    TestApp();
    constexpr int Threads = 4, PerThread = 3000;
    const std::thread::id uiThread = std::this_thread::get_id();
    std::vector<intptr_t> next(Threads, 0);
    int delivered = 0, outOfOrder = 0, offThread = 0;
    TQtMessageQueue queue([&](TMessage& m) {
        // Each poster thread tags its messages WM_USER + t and numbers them from 0 in LParam.
        // next[t] is the number expected next from thread t.
        int t = static_cast<int>(m.Msg - WM_USER);
        if (m.LParam != next[t]) ++outOfOrder;
        next[t] = m.LParam + 1;
        // The counters are plain ints because the handler must run only on this thread. offThread
        // counts any call that did not.
        if (std::this_thread::get_id() != uiThread) ++offThread;
        ++delivered;
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t)
        posters.emplace_back([&queue, t] {
            for (int i = 0; i < PerThread; ++i)
                queue.Post(Make(WM_USER + static_cast<uint32_t>(t), i));
        });
    EXPECT_TRUE(RunUntil([&] { return delivered == Threads * PerThread; }));
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offThread, 0);
}

TEST(QtMessageQueue, RecordsBelongToTheHandlerAndAreFreedWhenNotTaken) {
    TestApp();
    std::atomic<int> freed = 0;
    std::vector<std::unique_ptr<TRecord>> kept;
    std::vector<std::string> errors;
    reported = &errors;
    TApplicationExceptionHandler previous = SetApplicationExceptionHandler(RecordError);
    // Take is 1, so the values run 1 to 5. Each message carries a record whose Value equals its
    // Msg.
    enum : uint32_t { Take = 1, Ignore, WrongType, ThrowStd, ThrowOther };
    int delivered = 0;
    {
        TQtMessageQueue queue([&](TMessage& m) {
            ++delivered;
            switch (m.Msg) {
            case Take: kept.push_back(m.WParam.Take<TRecord>()); break;
            case Ignore: break;
            // The record is no int, so Take<int> gives null and leaves the record with the
            // message, to be freed with it.
            case WrongType: EXPECT_EQ(m.WParam.Take<int>(), nullptr); break;
            case ThrowStd: throw std::runtime_error("handler failed");
            case ThrowOther: throw 42;
            }
        });
        for (uint32_t msg : {Take, Ignore, WrongType, ThrowStd, ThrowOther, Take})
            queue.Post(Make(msg, msg, &freed));
        EXPECT_TRUE(RunUntil([&] { return delivered == 6; }));
        Drain();
    }
    SetApplicationExceptionHandler(previous);
    reported = nullptr;
    // Four records went with their messages, failing handlers included; two are still ours.
    EXPECT_EQ(freed.load(), 4);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1]->Value, static_cast<int>(Take));
    // Both errors reached the application's handler and delivery went on past them.
    EXPECT_EQ(errors, (std::vector<std::string>{"handler failed",
                                                "Unknown exception in a message handler"}));
}

TEST(QtMessageQueue, OwnErrorHandlerTakesPrecedence) {
    TestApp();
    std::vector<std::string> own, global;
    reported = &global;
    TApplicationExceptionHandler previous = SetApplicationExceptionHandler(RecordError);
    int delivered = 0;
    {
        TQtMessageQueue queue([&](TMessage& m) {
            ++delivered;
            if (m.LParam == 1) throw Exception("Attempt to read beyond end of buffer!");
        });
        queue.SetOnHandlerError([&](const std::exception& e) { own.push_back(e.what()); });
        queue.Post(Make(WM_USER, 1));
        queue.Post(Make(WM_USER, 2));
        // The first message throws, yet the second is still delivered.
        EXPECT_TRUE(RunUntil([&] { return delivered == 2; }));
    }
    SetApplicationExceptionHandler(previous);
    reported = nullptr;
    EXPECT_EQ(own, std::vector<std::string>{"Attempt to read beyond end of buffer!"});
    EXPECT_TRUE(global.empty());
}

TEST(QtMessageQueue, AModalLoopInAHandlerKeepsDelivering) {
    TestApp();
    std::vector<intptr_t> order;
    TQtMessageQueue queue([&](TMessage& m) {
        order.push_back(m.LParam);
        if (m.LParam == 1) {
            // What a message box does while it waits for the operator.
            QEventLoop modal;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (order.size() == 3) modal.quit();
            });
            poll.start(1);
            // Ends the nested loop after 20 seconds if messages 2 and 3 never arrive.
            QTimer::singleShot(20000, &modal, &QEventLoop::quit);
            modal.exec();
            order.push_back(-1);
        }
    });
    for (intptr_t i = 1; i <= 3; ++i)
        queue.Post(Make(WM_USER, i));
    EXPECT_TRUE(RunUntil([&] { return order.size() == 4; }));
    // Messages 2 and 3 were handled inside the nested loop while message 1's handler still ran, so
    // -1 comes last.
    EXPECT_EQ(order, (std::vector<intptr_t>{1, 2, 3, -1}));
}

// Messages that nobody will ever handle are dropped and their records freed: those still queued
// when the queue goes, those posted afterwards through a kept poster, and those left behind by
// a handler that destroyed its own queue.
TEST(QtMessageQueue, MessagesOutlivingTheQueueAreDroppedAndFreed) {
    TestApp();
    {
        std::atomic<int> freed = 0;
        int delivered = 0;
        auto queue = std::make_unique<TQtMessageQueue>([&](TMessage&) { ++delivered; });
        std::shared_ptr<IMessagePoster> poster = queue->Poster();
        for (int i = 0; i < 5; ++i)
            poster->Post(Make(WM_USER, i, &freed));
        // No events have been processed, so all five are still queued when the queue goes, and
        // their records are freed at once.
        queue.reset();
        EXPECT_EQ(freed.load(), 5) << "queued when destroyed";
        // The poster outlives the queue. Posting through it now frees the record immediately.
        poster->Post(Make(WM_USER, 9, &freed));
        EXPECT_EQ(freed.load(), 6) << "posted after";
        Drain();
        EXPECT_EQ(delivered, 0);
    }
    {
        std::atomic<int> freed = 0;
        int delivered = 0;
        std::unique_ptr<TQtMessageQueue> queue;
        queue = std::make_unique<TQtMessageQueue>([&](TMessage& m) {
            ++delivered;
            // On message 1 the handler destroys its own queue. Messages 2 to 4 are never
            // delivered, but their records are freed.
            if (m.LParam == 1) queue.reset();
        });
        for (int i = 1; i <= 4; ++i)
            queue->Post(Make(WM_USER, i, &freed));
        EXPECT_TRUE(RunUntil([&] { return freed.load() == 4; })) << "destroyed by its handler";
        Drain();
        EXPECT_EQ(delivered, 1);
    }
}

TEST(QtMessageQueue, PostersRacingTheQueuesDestructionNeitherCrashNorLeak) {
    TestApp();
    std::atomic<int> made = 0, freed = 0;
    std::atomic<bool> stop = false;
    auto queue = std::make_unique<TQtMessageQueue>([](TMessage&) {});
    std::shared_ptr<IMessagePoster> poster = queue->Poster();
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([&] {
            while (!stop) {
                poster->Post(Make(WM_USER, 0, &freed));
                ++made;
            }
        });
    // The result is ignored: the bound only limits how long the posters run before the
    // destruction.
    RunUntil([&] { return made.load() > 2000; });
    queue.reset();
    int before = made.load();
    RunUntil([&] { return made.load() > before + 2000; });
    stop = true;
    for (std::thread& t : posters)
        t.join();
    Drain();
    // Every record made, whether queued, in flight or posted after the destruction, must have been
    // freed by now.
    EXPECT_EQ(freed.load(), made.load());
}
