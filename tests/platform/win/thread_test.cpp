/*
 * Tests the TThread class from thread.h through TProbeThread, a subclass whose Execute runs a
 * callable supplied by the test. The behaviour covered is this: a thread is created suspended and
 * runs only after Start; WaitFor returns the value set with SetReturnValue; Terminate only raises
 * a flag that Execute must poll; OnTerminate runs in the user-interface thread; an exception ends
 * only its own thread and is kept in FatalException; FreeOnTerminate deletes the object; the
 * destructor stops and joins the thread; Synchronize runs work in the user-interface thread.
 */
#include "platform/win/thread.h"
#include "tests/common/testsupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Runs Body as its Execute and, when given a counter, adds 1 to it once the object is destroyed.
class TProbeThread : public TThread {
public:
    explicit TProbeThread(std::function<void(TProbeThread&)> body, std::atomic<int>* destroyed = nullptr)
        : Body(std::move(body)), Destroyed(destroyed) {}
    // The destructor asks the body to stop and waits for it before Body and the other members go
    // away, then counts the destruction last.
    ~TProbeThread() override {
        Terminate();
        WaitFor();
        if (Destroyed)
            ++*Destroyed;
    }
    using TThread::Terminated;

    std::function<void(TProbeThread&)> Body;
    // The counter is owned by the test and may be null.
    std::atomic<int>* Destroyed;

protected:
    void Execute() override { Body(*this); }
};

TEST(Thread, CreatedSuspendedAndRunsOnlyOnceStarted) {
    std::atomic<bool> ran{false};
    TProbeThread thread([&](TProbeThread& self) {
        ran = true;
        self.SetReturnValue(17);
    });
    // The 20 ms pause would give a thread that started by itself time to run; ran staying false
    // shows that creating it starts nothing.
    QThread::msleep(20);
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(thread.ThreadID(), 0u);
    ASSERT_TRUE(thread.Start());
    EXPECT_NE(thread.ThreadID(), 0u);
    EXPECT_NE(thread.ThreadID(), TThread::CurrentThreadID());
    // WaitFor returns the value that Execute set, 17 here.
    EXPECT_EQ(thread.WaitFor(), 17);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, TerminateIsARequestThatExecutePolls) {
    std::atomic<int> rounds{0};
    TProbeThread thread([&](TProbeThread& self) {
        while (!self.Terminated()) {
            ++rounds;
            QThread::msleep(1);
        }
    });
    thread.Start();
    // Wait until the body is looping, so that Terminate reaches a running thread rather than one
    // that has not begun.
    while (rounds < 3)
        QThread::msleep(1);
    EXPECT_FALSE(thread.Finished());
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, OnTerminateRunsInTheUserInterfaceThreadBeforeWaitForReturns) {
    QThread* uiThread = QCoreApplication::instance()->thread();
    QThread* ranIn = nullptr;
    bool executeHadFinished = false;
    TProbeThread thread([](TProbeThread&) { QThread::msleep(20); });
    thread.OnTerminate = [&](TThread* sender) {
        ranIn = QThread::currentThread();
        executeHadFinished = sender->Finished();
    };
    thread.Start();
    // OnTerminate must run in this same thread, and WaitFor is expected to return only after the
    // handler has run.
    thread.WaitFor(); // waits in the user-interface thread without deadlocking on the handler
    EXPECT_EQ(ranIn, uiThread);
    EXPECT_TRUE(executeHadFinished);
}

TEST(Thread, OnTerminateRunsFromTheEventLoopWithoutAWaiter) {
    std::atomic<bool> handled{false};
    TProbeThread thread([](TProbeThread&) {});
    thread.OnTerminate = [&](TThread*) { handled = true; };
    thread.Start();
    // No WaitFor comes before the handler has run, so the handler has to be started from the event
    // loop.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return handled.load(); }));
    thread.WaitFor();
}

TEST(Thread, ExceptionInExecuteEndsOnlyThatThread) {
    bool terminated = false;
    TProbeThread thread([](TProbeThread&) { throw std::runtime_error("worker failed"); });
    thread.OnTerminate = [&](TThread*) { terminated = true; };
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(terminated);
    // The exception that escaped Execute is kept and can be thrown again, still as a
    // std::runtime_error.
    ASSERT_TRUE(thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(thread.FatalException()), std::runtime_error);
}

TEST(Thread, FreeOnTerminateDeletesTheObjectWhenItEnds) {
    std::atomic<int> destroyed{0};
    bool handled = false;
    auto* thread = new TProbeThread([](TProbeThread&) {}, &destroyed);
    // The test never deletes this thread; the counter reaching 1 shows that the thread deleted
    // itself after it ended.
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TThread*) { handled = true; };
    thread->Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return destroyed.load() == 1; }));
    EXPECT_TRUE(handled);
}

// Start returns with the thread's ID known, and the new thread touches nothing of the caller afterwards: threads
// started one after the other from a function that returns at once, half of them freeing themselves as soon as
// they end (possibly before Start has returned). ThreadSanitizer and AddressSanitizer watch the handshake here.
TEST(Thread, StartLeavesNothingOfTheCallerToTheNewThread) {
    constexpr int kThreads = 64;
    std::atomic<int> destroyed{0};
    std::vector<std::unique_ptr<TProbeThread>> kept;
    // A self-freeing thread may be deleted before Start returns, so nothing of it is touched after
    // Start. The kept threads are owned by the vector and have their ID checked.
    const auto startOne = [&](bool freeOnTerminate) {
        auto* thread = new TProbeThread([](TProbeThread&) {}, &destroyed);
        thread->FreeOnTerminate = freeOnTerminate;
        if (freeOnTerminate) {
            EXPECT_TRUE(thread->Start());
            return;
        }
        kept.emplace_back(thread);
        EXPECT_TRUE(thread->Start());
        EXPECT_NE(thread->ThreadID(), 0u);
    };
    for (int i = 0; i < kThreads; ++i)
        startOne(i % 2 == 0);
    // Clearing the vector destroys the 32 kept threads, whose destructors wait for them; the other
    // 32 freed themselves, so all 64 are counted.
    kept.clear();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return destroyed.load() == kThreads; }));
}

TEST(Thread, DestroyingARunningThreadAsksItToEndAndWaits) {
    std::atomic<bool> ended{false};
    {
        TProbeThread thread([&](TProbeThread& self) {
            while (!self.Terminated())
                QThread::msleep(1);
            ended = true;
        });
        // Leaving the scope runs the destructor, which sets Terminated and waits, so ended is
        // already true on the next line.
        thread.Start();
    }
    EXPECT_TRUE(ended.load());
}

TEST(Thread, SynchronizeRunsInTheUserInterfaceThreadAndPassesExceptionsBack) {
    QThread* uiThread = QCoreApplication::instance()->thread();
    QThread* ranIn = nullptr;
    bool caught = false;
    TProbeThread thread([&](TProbeThread&) {
        // Synchronize runs its callable in the user-interface thread, and an exception thrown
        // there comes back to the calling worker.
        TThread::Synchronize([&] { ranIn = QThread::currentThread(); });
        try {
            TThread::Synchronize([] { throw std::runtime_error("in the handler"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(ranIn, uiThread);
    EXPECT_TRUE(caught);
    EXPECT_TRUE(TThread::IsMainThread());
}

} // namespace
