/*
 * Tests the Windows-style message layer. Handlers keyed by message number sit in a
 * TMessageHandlers table on the receiver. PostMessage queues a TMessage that runs later in the
 * receiver's thread, and SendMessage returns the Result the handler set. A number with no handler,
 * a null receiver and a receiver deleted with messages still queued must all do no harm.
 */
#include "platform/win/messages.h"
#include "platform/win/thread.h"
#include "tests/common/testsupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace {

using TReceiver = TMessageReceiver<QObject>;

TEST(WindowMessages, NumbersFollowWmUser) {
    EXPECT_EQ(WM_USER, 0x0400u);
    EXPECT_EQ(WM_WORKER_PROGRESS, WM_USER + 2);
    EXPECT_EQ(WM_BUILDING_NETWORK, WM_USER + 3);
    EXPECT_EQ(WM_PROCESSING_MACHINE, WM_USER + 4);
    EXPECT_EQ(WM_WORKER_FINISHED, WM_USER + 5);
    EXPECT_EQ(WM_AFTER_SHOW, WM_USER + 6);
}

TEST(WindowMessages, PostedFromAThreadArriveInOrderInTheReceiversThread) {
    TReceiver receiver;
    std::vector<TMessage> received;
    QThread* handledIn = nullptr;
    receiver.Messages.SetHandler(WM_WORKER_PROGRESS, [&](TMessage& m) {
        received.push_back(m);
        handledIn = QThread::currentThread();
    });
    receiver.Messages.SetHandler(WM_WORKER_FINISHED, [&](TMessage& m) { received.push_back(m); });
    QThread* worker = QThread::create([&] {
        for (int i = 1; i <= 50; ++i)
            PostMessage(&receiver, WM_WORKER_PROGRESS, WPARAM(i), LPARAM(-i));
        PostMessage(&receiver, WM_WORKER_FINISHED, 0, LPARAM(0x1234));
    });
    worker->start();
    worker->wait();
    delete worker;
    // The worker has posted everything and ended, yet no handler has run: delivery waits for this
    // thread's event loop.
    EXPECT_TRUE(received.empty()); // posted, not yet delivered
    // 50 progress messages plus the finished one.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return received.size() == 51; }));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(received[i].Msg, WM_WORKER_PROGRESS);
        EXPECT_EQ(received[i].WParam, WPARAM(i + 1));
        EXPECT_EQ(received[i].LParam, LPARAM(-(i + 1)));
    }
    EXPECT_EQ(received[50].Msg, WM_WORKER_FINISHED);
    EXPECT_EQ(received[50].LParam, LPARAM(0x1234));
    // Handlers run in the receiver's thread, not in the thread that posted.
    EXPECT_EQ(handledIn, QCoreApplication::instance()->thread());
}

TEST(WindowMessages, MessagesWithoutHandlerAndDeadReceiversAreHarmless) {
    // With no receiver PostMessage reports false.
    EXPECT_FALSE(PostMessage(nullptr, WM_AFTER_SHOW, 0, 0));
    auto* receiver = new TReceiver;
    int handled = 0;
    receiver->Messages.SetHandler(WM_AFTER_SHOW, [&](TMessage&) { ++handled; });
    EXPECT_TRUE(PostMessage(receiver, WM_AFTER_SHOW, 0, 0));
    EXPECT_TRUE(PostMessage(receiver, WM_USER + 99, 0, 0)); // no handler: falls through to QObject
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(handled, 1);
    PostMessage(receiver, WM_AFTER_SHOW, 0, 0);
    // Deleting the receiver drops its queued WM_AFTER_SHOW, so the count stays 1.
    delete receiver; // its pending message goes with it
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(handled, 1);
}

TEST(WindowMessages, SendWaitsForTheHandlersResult) {
    TReceiver receiver;
    receiver.Messages.SetHandler(WM_USER + 10, [](TMessage& m) { m.Result = LRESULT(m.WParam * 2 + m.LParam); });
    // 20 * 2 + 2 = 42; the send from the worker below gives 5 * 2 + 1 = 11.
    EXPECT_EQ(SendMessage(&receiver, WM_USER + 10, 20, 2), 42); // same thread: at once
    LRESULT fromWorker = 0;
    TThread* worker = nullptr;
    struct TSender : TThread {
        explicit TSender(TReceiver* r, LRESULT* out) : R(r), Out(out) {}
        void Execute() override { *Out = SendMessage(R, WM_USER + 10, 5, 1); }
        TReceiver* R;
        LRESULT* Out;
    };
    worker = new TSender(&receiver, &fromWorker);
    worker->Start();
    worker->WaitFor(); // the user-interface thread serves the send while it waits
    delete worker;
    EXPECT_EQ(fromWorker, 11);
}

TEST(WindowMessages, DispatchHelperWorksForAnyQObject) {
    class TCustom : public QObject {
    public:
        TMessageHandlers Messages;
        // When Dispatch reports false, no handler took the event and QObject::event handles it as
        // usual.
        bool event(QEvent* e) override { return Messages.Dispatch(e) || QObject::event(e); }
    } custom;
    int got = 0;
    custom.Messages.SetHandler(WM_PROCESSING_MACHINE, [&](TMessage& m) { got = int(m.WParam); });
    EXPECT_TRUE(custom.Messages.HasHandler(WM_PROCESSING_MACHINE));
    SendMessage(&custom, WM_PROCESSING_MACHINE, 9, 0);
    EXPECT_EQ(got, 9);
    // After RemoveHandler the next send finds no handler, so got keeps 9.
    custom.Messages.RemoveHandler(WM_PROCESSING_MACHINE);
    SendMessage(&custom, WM_PROCESSING_MACHINE, 3, 0);
    EXPECT_EQ(got, 9);
}

} // namespace
