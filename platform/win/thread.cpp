#include "platform/win/thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <deque>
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
    try {
        std::mutex started;
        std::condition_variable startedCondition;
        bool idKnown = false;
        FThread = std::thread([this, &started, &startedCondition, &idKnown] {
            {
                std::lock_guard locker(started);
                FThreadID = CurrentThreadID();
                idKnown = true;
            }
            startedCondition.notify_all();
            Run();
        });
        std::unique_lock locker(started);
        startedCondition.wait(locker, [&] { return idKnown; });
    } catch (const std::system_error&) {
        FStarted = false;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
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
