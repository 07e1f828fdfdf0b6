#pragma once
// The lock of a table. A scan thread holds it for a whole run and a table save or load from its
// opening to its closing step. Unlike a mutex it may be released for another thread: a hard stop
// abandons a thread that still holds it, and the lock is then released for that thread.
#include <QtCore/qnamespace.h>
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

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    Qt::HANDLE m_owner = nullptr;
    int m_depth = 0;
};
