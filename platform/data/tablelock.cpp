/*
 * A reentrant lock built on a mutex and a condition variable. m_owner and m_depth, guarded by
 * m_mutex, record which thread holds the lock and how deeply. Waiters wake on m_freed once the
 * owner becomes null.
 */
#include "platform/data/tablelock.h"

#include <QThread>
#include <chrono>

void TTableLock::Lock() {
    const Qt::HANDLE self = QThread::currentThreadId();
    std::unique_lock guard(m_mutex);
    // The predicate also passes for the current owner, which is how nesting works: each nested
    // Lock adds one to m_depth.
    m_freed.wait(guard, [&] { return m_owner == nullptr || m_owner == self; });
    m_owner = self;
    ++m_depth;
}

bool TTableLock::TryLock(int timeoutMs) {
    const Qt::HANDLE self = QThread::currentThreadId();
    std::unique_lock guard(m_mutex);
    if (!m_freed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [&] { return m_owner == nullptr || m_owner == self; }))
        return false;
    m_owner = self;
    ++m_depth;
    return true;
}

bool TTableLock::Unlock() {
    const Qt::HANDLE self = QThread::currentThreadId();
    std::unique_lock guard(m_mutex);
    if (m_owner != self)
        return false;
    if (--m_depth == 0) {
        m_owner = nullptr;
        // The guard is dropped before notifying, so woken waiters do not block at once on a mutex
        // that is still held.
        guard.unlock();
        m_freed.notify_all();
    }
    return true;
}

bool TTableLock::ReleaseFor(Qt::HANDLE thread) {
    std::unique_lock guard(m_mutex);
    if (thread == nullptr || m_owner != thread)
        return false;
    m_owner = nullptr;
    // The depth drops to zero regardless of nesting, so the abandoned thread's later Unlock calls
    // fail the owner check.
    m_depth = 0;
    guard.unlock();
    m_freed.notify_all();
    return true;
}

bool TTableLock::IsLocked() const {
    std::lock_guard guard(m_mutex);
    return m_owner != nullptr;
}

Qt::HANDLE TTableLock::Owner() const {
    std::lock_guard guard(m_mutex);
    return m_owner;
}

bool TTableLock::IsHeldByCurrentThread() const {
    std::lock_guard guard(m_mutex);
    return m_owner == QThread::currentThreadId();
}
