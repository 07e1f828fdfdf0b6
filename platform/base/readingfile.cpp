#include "platform/base/readingfile.h"
#include "platform/base/pipesafeopen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
std::mutex gTestPointLock;
std::function<void(const QString&, int)> gTestPoint;

void TestPoint(const QString& fileName, int fd) {
    std::function<void(const QString&, int)> call;
    {
        const std::lock_guard lock(gTestPointLock);
        call = gTestPoint;
    }
    if (call)
        call(fileName, fd);
}

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why what stands under a file's name is no file to read; empty for a regular file.
QString NotAFile(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return SystemReason(EISDIR);
    if (S_ISFIFO(mode))
        return QStringLiteral("It is a named pipe, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("It is a socket, not a file");
    return QStringLiteral("It is a device, not a file");
}

bool Refuse(int error, const QString& why, QString* reason) {
    if (reason)
        *reason = why;
    errno = error;
    return false;
}

bool RefuseSystem(QString* reason) {
    const int error = errno;
    return Refuse(error, SystemReason(error), reason);
}

// Refuses what is not a regular file; true for a regular file.
bool IsFile(mode_t mode, QString* reason) {
    const QString why = NotAFile(mode);
    return why.isEmpty() || Refuse(S_ISDIR(mode) ? EISDIR : EINVAL, why, reason);
}
} // namespace

void SetReadingTestPoint(std::function<void(const QString&, int)> point) {
    const std::lock_guard lock(gTestPointLock);
    gTestPoint = std::move(point);
}

bool OpenForReading(QFile& file, const QString& fileName, QString* reason) {
    const QByteArray native = QFile::encodeName(fileName);
    // What is not a file is refused before it is opened: opening a device may already act on it.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return RefuseSystem(reason);
    if (!IsFile(st.st_mode, reason))
        return false;
    // Without waiting, in case a named pipe took the file's place since (a file another process holds a lease on
    // is still waited for).
    const int fd = OpenWithoutWaitingForPipes(native, O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return RefuseSystem(reason);
    bool ok = ::fstat(fd, &st) == 0 ? IsFile(st.st_mode, reason) : RefuseSystem(reason);
    if (ok) {
        const int flags = ::fcntl(fd, F_GETFL);
        ok = (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) || RefuseSystem(reason);
    }
    if (ok) {
        TestPoint(fileName, fd);
        ok =
            file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || Refuse(EIO, file.errorString(), reason);
    }
    if (!ok) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return ok;
}
