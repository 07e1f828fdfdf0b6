#pragma once
// The lock of a table. A scan thread holds it for a whole run and a table save or load from its
// opening to its closing step. Unlike a mutex it may be released for another thread: a hard stop
// abandons a thread that still holds it, and the lock is then released for that thread.
#include <QtCore/qnamespace.h>
#include <atomic>
#include <condition_variable>
#include <mutex>

class TTableLock {
public:
    /// Waits until the lock is free or held by the calling thread (it nests).
    void Lock();
    /// Gives up after timeoutMs; true when the lock was taken.
    bool TryLock(int timeoutMs = 0);
    /// Undoes one Lock of the calling thread. False (and nothing changes) when the calling thread
    /// does not hold the lock, as happens to an abandoned thread whose lock was released for it.
    bool Unlock();
    /// Releases the lock completely when the given thread holds it; true when it did.
    bool ReleaseFor(Qt::HANDLE thread);
    bool IsLocked() const;
    /// The thread that holds the lock, nullptr when free.
    Qt::HANDLE Owner() const;
    bool IsHeldByCurrentThread() const;
    /// The holder as last seen, read without the lock's guard and without ordering anything between the threads:
    /// for the table's lock check, which must not itself make up for a missing lock.
    Qt::HANDLE OwnerHint() const { return m_owner.load(std::memory_order_relaxed); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    std::atomic<Qt::HANDLE> m_owner{nullptr};
    int m_depth = 0;
};

/// Takes a table's lock only when it is free (or already the calling thread's), and gives it back at the end of
/// the scope: how the user-interface thread reads a table that a scan may hold for its whole run, without waiting.
class TTableLockAttempt {
public:
    explicit TTableLockAttempt(TTableLock& lock) : FLock(lock), FHeld(lock.TryLock(0)) {}
    ~TTableLockAttempt() {
        if (FHeld)
            FLock.Unlock();
    }
    TTableLockAttempt(const TTableLockAttempt&) = delete;
    TTableLockAttempt& operator=(const TTableLockAttempt&) = delete;
    bool Held() const { return FHeld; }

private:
    TTableLock& FLock;
    bool FHeld;
};
