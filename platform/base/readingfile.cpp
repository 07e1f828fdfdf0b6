/*
 * Opens a file by name for reading only when it is a regular file, checks its kind both before the
 * open and on the opened descriptor, and reads it whole or as a stream within a size limit.
 * OpenForReading stats the name, opens it without waiting for pipes, checks the descriptor again,
 * clears O_NONBLOCK and hands the descriptor to the QFile. ReadToEnd and TLimitedReading start at
 * the file's current position and read at most one byte past the limit. Every failure goes through
 * Refuse, which sets errno and the reason and returns false.
 */
#include "platform/base/readingfile.h"
#include "platform/base/pipesafeopen.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
std::mutex gTestPointLock;
std::function<void(const QString&, int)> gTestPoint;

std::function<int(const QString&, qint64, qint64&)> gFaultPoint;

int FaultPoint(const QString& fileName, qint64 offset, qint64& count) {
    // The function is copied under the lock and called outside it, so a test point that sets a
    // test point does not lock the non-recursive mutex twice.
    std::function<int(const QString&, qint64, qint64&)> call;
    {
        const std::lock_guard lock(gTestPointLock);
        call = gFaultPoint;
    }
    return call ? call(fileName, offset, count) : 0;
}

void TestPoint(const QString& fileName, int fd) {
    std::function<void(const QString&, int)> call;
    {
        const std::lock_guard lock(gTestPointLock);
        call = gTestPoint;
    }
    if (call)
        call(fileName, fd);
}

// Returns false so that callers can write "ok = step || Refuse(...)"; errno is set last, after the
// reason's text is built.
bool Refuse(int error, const QString& why, QString* reason) {
    if (reason)
        *reason = why;
    errno = error;
    return false;
}

bool RefuseSystem(QString* reason) {
    // errno is read before SystemReason calls into the library.
    const int error = errno;
    return Refuse(error, SystemReason(error), reason);
}

// Refuses what is not a regular file; true for a regular file.
bool IsFile(mode_t mode, QString* reason) {
    const QString why = NotAFileReason(mode);
    // A folder gives EISDIR; a named pipe, socket or device gives EINVAL.
    return why.isEmpty() || Refuse(S_ISDIR(mode) ? EISDIR : EINVAL, why, reason);
}
} // namespace

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString NotAFileReason(mode_t mode) {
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

void SetReadingTestPoint(std::function<void(const QString&, int)> point) {
    const std::lock_guard lock(gTestPointLock);
    gTestPoint = std::move(point);
}

void SetReadFaultTestPoint(std::function<int(const QString&, qint64, qint64&)> point) {
    const std::lock_guard lock(gTestPointLock);
    gFaultPoint = std::move(point);
}

namespace {

QString TooLarge(const QString& shown, const TReadLimit& limit) {
    return QStringLiteral("The file is %1 bytes; a %2 is at most %3 bytes")
        .arg(shown, QLatin1String(limit.Kind))
        .arg(limit.MaxBytes);
}

} // namespace

bool ReadToEnd(QFile& file, const QString& fileName, const TReadLimit& limit, QByteArray& data, QString* reason) {
    data.clear();
    const qint64 start = file.pos();
    const qint64 size = file.size() - start;
    auto tooLarge = [&](const QString& shown) { return Refuse(EFBIG, TooLarge(shown, limit), reason); };
    if (size > limit.MaxBytes)
        return tooLarge(QString::number(size));
    // One byte past the limit tells a file that grew past it while it was read.
    const qint64 most = limit.MaxBytes + 1;
    constexpr qint64 chunk = 1 << 16;
    QByteArray bytes;
    qint64 got = 0;
    try {
        // Room for the expected size plus one, so the read that returns 0 needs no resize: with
        // limit 100 and 40 bytes left, 41 bytes are allocated, 40 are read, and the next read of 1
        // byte ends the loop.
        bytes.resize(qsizetype(qMin(most, qMax<qint64>(size, 0) + 1)));
        for (;;) {
            if (got == bytes.size()) {
                // The buffer is full at limit plus one, so the file grew past the limit; with
                // limit 100, the 101st byte refuses it.
                if (got == most)
                    return tooLarge(QStringLiteral("over %1").arg(limit.MaxBytes));
                // Grows by doubling or by 64 KiB, whichever is larger, and never past limit plus
                // one.
                bytes.resize(qsizetype(qMin(most, qMax(got * 2, got + chunk))));
            }
            qint64 count = bytes.size() - got;
            // The fault point may lower count before the read, or fail the read with its errno.
            if (const int fault = FaultPoint(fileName, start + got, count))
                return Refuse(fault, SystemReason(fault), reason);
            const qint64 n = file.read(bytes.data() + got, count);
            if (n < 0)
                return Refuse(EIO, file.errorString(), reason);
            if (n == 0)
                break;
            got += n;
        }
        bytes.truncate(qsizetype(got));
    } catch (const std::bad_alloc&) {
        return Refuse(ENOMEM, SystemReason(ENOMEM), reason);
    }
    data = std::move(bytes);
    return true;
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
    // The name may have been replaced between stat and open, so the opened descriptor is checked
    // again.
    bool ok = ::fstat(fd, &st) == 0 ? IsFile(st.st_mode, reason) : RefuseSystem(reason);
    if (ok) {
        const int flags = ::fcntl(fd, F_GETFL);
        // O_NONBLOCK is cleared so that later reads wait as ordinary reads do.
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

TLimitedReading::TLimitedReading(QFile& file, const TReadLimit& limit) : FFile(file), FLimit(limit) {
    // Unbuffered, so each read reaches readData and the limit; the seek gives this device the
    // file's position.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    QIODevice::seek(file.pos());
}

qint64 TLimitedReading::readData(char* data, qint64 maxSize) {
    const qint64 size = FFile.size();
    if (size > FLimit.MaxBytes || FFile.pos() > FLimit.MaxBytes) {
        FRefusal = TooLarge(QString::number(qMax(size, FFile.pos())), FLimit);
        setErrorString(FRefusal);
        return -1;
    }
    // Never more than one byte past the limit, which tells a file that grew past it.
    const qint64 n = FFile.read(data, qMin(maxSize, FLimit.MaxBytes + 1 - FFile.pos()));
    if (n < 0)
        setErrorString(FFile.errorString());
    return n;
}
