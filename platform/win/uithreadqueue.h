#pragma once
// The one way work and reports travel from a worker thread to the user-interface thread: items join one queue
// in the order produced (from any thread), and one queued call at a time has the receiver's thread take them
// off. The first item after the queue ran empty posts that call; later ones ride along with it, so a thread
// reporting faster than the window can show costs one posted call per drain, not one per item.
//
// What an owner needs beyond the order (dropping the reports of a stopped worker, counting superseded status
// texts, keeping the tree work of a stopped scan) it does in the Admit and Taken callbacks and in WithQueued,
// all of which run under the queue's lock, so its own bookkeeping stays consistent with the queue.
#include <QMetaObject>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <mutex>
#include <utility>

template <class TItem>
class TUiThreadQueue {
public:
    /// Drain runs in Receiver's thread whenever items wait; it takes them off with Take or TakeAll.
    TUiThreadQueue(QObject* receiver, std::function<void()> drain) : FReceiver(receiver), FDrain(std::move(drain)) {}
    TUiThreadQueue(const TUiThreadQueue&) = delete;
    TUiThreadQueue& operator=(const TUiThreadQueue&) = delete;

    /// Queues Item unless the queue is detached. Admit (run under the lock, may note the item) can refuse it.
    /// True when the item was queued.
    template <class TAdmit>
    bool Push(TItem item, TAdmit&& admit) {
        std::lock_guard lock(FLock);
        if (!FReceiver || !admit(item))
            return false;
        FItems.push_back(std::move(item));
        if (FWaiters > 0)
            FArrived.notify_all();
        if (!FDrainPosted) {
            FDrainPosted = true;
            // Posted while the lock is held: Detach (from the receiver's destructor) cannot slip in between.
            QMetaObject::invokeMethod(FReceiver, FDrain, Qt::QueuedConnection);
        }
        return true;
    }
    bool Push(TItem item) {
        return Push(std::move(item), [](const TItem&) { return true; });
    }

    /// The next item, oldest first; Taken runs on it under the lock. False when none is left: the next Push
    /// posts a new drain.
    template <class TTaken>
    bool Take(TItem& item, TTaken&& taken) {
        std::lock_guard lock(FLock);
        if (FItems.empty()) {
            FDrainPosted = false;
            return false;
        }
        item = std::move(FItems.front());
        FItems.pop_front();
        taken(item);
        return true;
    }
    bool Take(TItem& item) {
        return Take(item, [](TItem&) {});
    }

    /// Everything queued so far, appended to Out in order, under one lock (a reporting thread waits as rarely as
    /// possible). False when nothing was queued: the next Push posts a new drain.
    bool TakeAll(std::deque<TItem>& out) {
        std::lock_guard lock(FLock);
        if (FItems.empty()) {
            FDrainPosted = false;
            return false;
        }
        if (out.empty())
            out.swap(FItems);
        else {
            std::move(FItems.begin(), FItems.end(), std::back_inserter(out));
            FItems.clear();
        }
        return true;
    }

    /// Runs F on the items still queued, under the lock.
    template <class TF>
    void WithQueued(TF&& f) {
        std::lock_guard lock(FLock);
        f(FItems);
    }

    /// Blocks until an item is queued (at once when one is) or the queue is detached: for a receiver that must
    /// take items without its event loop. Only the receiver's thread takes items, so one seen here is still
    /// there when it takes it.
    void WaitForItem() {
        std::unique_lock lock(FLock);
        ++FWaiters;
        FArrived.wait(lock, [this] { return !FItems.empty() || !FReceiver; });
        --FWaiters;
    }

    /// From now on nothing is queued and what waits is dropped; the drain already posted finds nothing. Called
    /// by the receiver before it goes.
    void Detach() {
        std::lock_guard lock(FLock);
        FReceiver = nullptr;
        FItems.clear();
        FArrived.notify_all();
    }

private:
    std::mutex FLock;
    QObject* FReceiver;
    std::function<void()> FDrain;
    std::deque<TItem> FItems;
    bool FDrainPosted = false;
    std::condition_variable FArrived; // a push, for WaitForItem
    int FWaiters = 0;
};
