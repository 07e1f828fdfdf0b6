#pragma once
// For tests of what stands a named pipe in a file's place: a reader that waits on the pipe would hold the test
// forever. Past a deadline the watchdog opens the pipe for writing and closes it again, over and over until it
// is dropped, so that such a reader gets an end of file and the test fails (Fired) instead of hanging.
#include <QFile>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace testsupport {

class TPipeWatchdog {
public:
    explicit TPipeWatchdog(const QString& pipe, std::chrono::seconds deadline = std::chrono::seconds(10))
        : m_pipe(QFile::encodeName(pipe)), m_thread([this, deadline] { Watch(deadline); }) {}
    ~TPipeWatchdog() {
        {
            const std::lock_guard lock(m_lock);
            m_stop = true;
        }
        m_stopped.notify_all();
        m_thread.join();
    }
    TPipeWatchdog(const TPipeWatchdog&) = delete;
    TPipeWatchdog& operator=(const TPipeWatchdog&) = delete;

    /// Whether a reader was found waiting on the pipe past the deadline.
    bool Fired() const {
        const std::lock_guard lock(m_lock);
        return m_fired;
    }

private:
    void Watch(std::chrono::seconds deadline) {
        std::unique_lock lock(m_lock);
        if (m_stopped.wait_for(lock, deadline, [this] { return m_stop; }))
            return;
        while (!m_stop) {
            // Opens only while a reader has the pipe open (else ENXIO).
            const int fd = ::open(m_pipe.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                m_fired = true;
                ::close(fd);
            }
            m_stopped.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
        }
    }

    const QByteArray m_pipe;
    mutable std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace testsupport
