#include "platform/win/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
#include <memory>
#include <system_error>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Calls waiting for the user-interface thread. One lock and one condition serve both these calls and
// the end of threads, so a WaitFor in the user-interface thread wakes for either.
struct TSyncCall {
    std::function<void()> Method;
    std::exception_ptr Error;
    bool Done = false;
};

struct TSyncQueue {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TSyncCall*> Pending;
};

TSyncQueue& Queue() {
    static TSyncQueue queue;
    return queue;
}

} // namespace

bool TThread::IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

DWORD TThread::CurrentThreadID() {
    return DWORD(::syscall(SYS_gettid));
}

bool CheckSynchronize() {
    auto& queue = Queue();
    bool ran = false;
    for (;;) {
        TSyncCall* call = nullptr;
        {
            std::lock_guard locker(queue.Lock);
            if (queue.Pending.empty())
                return ran;
            call = queue.Pending.front();
            queue.Pending.pop_front();
        }
        try {
            call->Method();
        } catch (...) {
            call->Error = std::current_exception();
        }
        ran = true;
        {
            std::lock_guard locker(queue.Lock);
            call->Done = true;
        }
        queue.Changed.notify_all();
    }
}

void TThread::Synchronize(const std::function<void()>& method) {
    if (IsMainThread()) {
        method();
        return;
    }
    auto& queue = Queue();
    TSyncCall call{method, nullptr, false};
    {
        std::lock_guard locker(queue.Lock);
        queue.Pending.push_back(&call);
    }
    queue.Changed.notify_all();
    // The event loop runs the queue; a WaitFor in the user-interface thread runs it as well.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { CheckSynchronize(); }, Qt::QueuedConnection);
    {
        std::unique_lock locker(queue.Lock);
        queue.Changed.wait(locker, [&] { return call.Done; });
    }
    if (call.Error)
        std::rethrow_exception(call.Error);
}

TThread::TThread() = default;

TThread::~TThread() {
    if (FThread.joinable()) {
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach(); // FreeOnTerminate: the thread deletes its own object on its way out
        } else {
            Terminate();
            WaitFor();
        }
    }
}

bool TThread::Start() {
    if (FStarted)
        return true;
    FStarted = true;
    // The handshake lives on the heap, shared by both sides: the new thread may still be signalling through it
    // after the caller has returned, and must never touch the caller's stack.
    struct THandshake {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Go = false;      // FThread is stored: the thread may run (and may free its object)
        bool IdKnown = false; // FThreadID is set
    };
    auto handshake = std::make_shared<THandshake>();
    try {
        FThread = std::thread([this, handshake]() mutable {
            {
                std::unique_lock locker(handshake->Lock);
                handshake->Changed.wait(locker, [&] { return handshake->Go; });
                FThreadID = CurrentThreadID();
                handshake->IdKnown = true;
                handshake->Changed.notify_all();
            }
            handshake.reset();
            Run();
        });
    } catch (const std::system_error&) {
        FStarted = false;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::unique_lock locker(handshake->Lock);
    handshake->Go = true;
    handshake->Changed.notify_all();
    handshake->Changed.wait(locker, [&] { return handshake->IdKnown; });
    return true;
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    FFinished.store(true);
    const bool freeOnTerminate = FreeOnTerminate;
    if (OnTerminate) {
        try {
            Synchronize([this] { OnTerminate(this); });
        } catch (...) {
            if (!FFatalException)
                FFatalException = std::current_exception();
        }
    }
    auto& queue = Queue();
    if (freeOnTerminate) {
        delete this;
        return;
    }
    {
        std::lock_guard locker(queue.Lock);
        FDone = true;
    }
    queue.Changed.notify_all();
}

int TThread::WaitFor() {
    // A thread waiting for itself would never wake.
    if (!FStarted || FThread.get_id() == std::this_thread::get_id())
        return FReturnValue.load();
    auto& queue = Queue();
    const bool mainThread = IsMainThread();
    std::unique_lock locker(queue.Lock);
    while (!FDone) {
        if (mainThread && !queue.Pending.empty()) {
            locker.unlock();
            CheckSynchronize();
            locker.lock();
            continue;
        }
        queue.Changed.wait(locker);
    }
    locker.unlock();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
    return FReturnValue.load();
}

std::exception_ptr TThread::FatalException() const {
    return FFatalException;
}
