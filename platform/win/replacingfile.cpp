/*
 * Replaces a file through a uniquely named passing file in the same folder. Open creates it
 * exclusively and gives it the target's permission bits, Write appends to it, and Commit closes it
 * and renames it over the target. Cancel, which the destructor and Open also run, closes and
 * removes an unfinished one. The shared state is m_fd, -1 while no passing file is open, and
 * m_passing, empty while there is nothing to remove.
 */
#include "platform/win/replacingfile.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Shared by every object in the process, so two writers never build the same passing name.
std::atomic<quint64> gPassingCounter{0};
} // namespace

TReplacingFile::TReplacingFile(const QString& target) : m_target(QFile::encodeName(target)) {}

TReplacingFile::~TReplacingFile() {
    Cancel();
}

bool TReplacingFile::Open() {
    Cancel();
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? m_target.left(slash + 1) : QByteArray();
    struct stat existing {};
    const bool replaces = ::stat(m_target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    // Up to 100 names are tried. Only a name that already exists (EEXIST) moves on to the next;
    // any other error fails at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Target "dir/a.txt", process 42 and counter value 7 give "dir/", then kPassingPrefix,
        // then "42.7".
        m_passing = folder + kPassingPrefix + QByteArray::number(qint64(::getpid())) + '.' +
                    QByteArray::number(gPassingCounter.fetch_add(1) + 1);
        m_fd = ::open(m_passing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            break;
        if (errno != EEXIST) {
            m_passing.clear();
            return false;
        }
    }
    if (m_fd < 0) {
        m_passing.clear();
        return false;
    }
    // A new file gets 0666 less the umask, while a replaced regular file passes on its own mode.
    // errno is saved around Cancel so the caller sees fchmod's error.
    if (replaces && ::fchmod(m_fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        Cancel();
        errno = error;
        return false;
    }
    return true;
}

bool TReplacingFile::Write(const char* data, qsizetype size) {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    // write may accept only part of the data, so the loop continues from where it stopped and
    // retries an interrupted call.
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool TReplacingFile::Commit() {
    if (m_fd < 0) {
        errno = EBADF;
        return false;
    }
    const int fd = m_fd;
    // m_fd is cleared before close, so a failed commit leaves no descriptor for Cancel to close
    // again.
    m_fd = -1;
    // A file system may report a failed write (a full disk among them) only when the file is closed.
    if (::close(fd) != 0 || ::rename(m_passing.constData(), m_target.constData()) != 0) {
        const int error = errno;
        ::unlink(m_passing.constData());
        m_passing.clear();
        errno = error;
        return false;
    }
    m_passing.clear();
    return true;
}

void TReplacingFile::Cancel() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_passing.isEmpty()) {
        ::unlink(m_passing.constData());
        m_passing.clear();
    }
}
