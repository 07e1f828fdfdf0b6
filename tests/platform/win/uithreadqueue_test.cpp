#include "platform/win/uithreadqueue.h"
#include "tests/common/testsupport.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct TReceiver {
    QObject Object;
    std::vector<int> Taken;
    int Drains = 0;
    TUiThreadQueue<int> Queue{&Object, [this] { Drain(); }};

    void Drain() {
        ++Drains;
        int item = 0;
        while (Queue.Take(item))
            Taken.push_back(item);
    }
};

// Items pushed by many threads arrive in each thread's order, all of them, with far fewer posted drains than
// items; once the queue ran empty, the next push posts a new drain.
TEST(UiThreadQueue, KeepsEachThreadsOrderAndPostsOneDrainPerBatch) {
    TReceiver receiver;
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&receiver, t] {
            for (int i = 0; i < kEach; ++i)
                receiver.Queue.Push(t * kEach + i);
        });
    for (auto& thread : threads)
        thread.join();
    QCoreApplication::processEvents();

    ASSERT_EQ(receiver.Taken.size(), std::size_t(kThreads * kEach));
    std::vector<int> last(kThreads, -1);
    for (int item : receiver.Taken) {
        const int thread = item / kEach;
        EXPECT_GT(item, last[thread]);
        last[thread] = item;
    }
    EXPECT_EQ(receiver.Drains, 1);

    receiver.Queue.Push(-1);
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.Drains, 2);
    EXPECT_EQ(receiver.Taken.back(), -1);
}

TEST(UiThreadQueue, AdmitTakenAndWithQueuedRunUnderTheOwnersRules) {
    QObject object;
    std::deque<int> batch;
    int drains = 0;
    TUiThreadQueue<int> queue(&object, [&drains] { ++drains; });

    EXPECT_FALSE(queue.Push(3, [](const int& item) { return item % 2 == 0; })); // refused: not queued, no drain
    QCoreApplication::processEvents();
    EXPECT_EQ(drains, 0);

    EXPECT_TRUE(queue.Push(4));
    EXPECT_TRUE(queue.Push(6));
    queue.WithQueued([](std::deque<int>& items) { items.front() = 40; });
    int item = 0;
    int seen = 0;
    ASSERT_TRUE(queue.Take(item, [&seen](int& taken) { seen = taken; }));
    EXPECT_EQ(item, 40);
    EXPECT_EQ(seen, 40);
    ASSERT_TRUE(queue.TakeAll(batch));
    EXPECT_EQ(batch, (std::deque<int>{6}));
    EXPECT_FALSE(queue.TakeAll(batch));
    QCoreApplication::processEvents();
    EXPECT_EQ(drains, 1);
}

// A detached queue takes nothing more and drops what waits (the drain already posted finds nothing); a drain
// posted before the receiver went never runs.
TEST(UiThreadQueue, DetachedOrGoneReceiverGetsNothing) {
    auto receiver = std::make_unique<TReceiver>();
    receiver->Queue.Push(1);
    receiver->Queue.Detach();
    EXPECT_FALSE(receiver->Queue.Push(2));
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver->Taken.empty());

    std::atomic<int> drains{0};
    {
        auto object = std::make_unique<QObject>();
        TUiThreadQueue<int> queue(object.get(), [&drains] { ++drains; });
        queue.Push(1);
        object.reset();
        queue.Detach();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(drains.load(), 0);
}

} // namespace

namespace {

// A receiver that takes items without its event loop waits until one is pushed from another thread, or until
// the queue is detached; an item already queued ends the wait at once.
TEST(UiThreadQueue, WaitForItemEndsWithAPushOrADetach) {
    QObject object;
    TUiThreadQueue<int> queue(&object, [] {});
    queue.Push(1);
    queue.WaitForItem();
    int item = 0;
    ASSERT_TRUE(queue.Take(item));

    std::thread pusher([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Push(2);
    });
    queue.WaitForItem();
    pusher.join();
    ASSERT_TRUE(queue.Take(item));
    EXPECT_EQ(item, 2);

    std::thread detacher([&queue] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        queue.Detach();
    });
    queue.WaitForItem();
    detacher.join();
    EXPECT_FALSE(queue.Take(item));
}

} // namespace
