#include "platform/base/pipesafeopen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenWithoutWaitingForPipes(const QByteArray& native, int flags, mode_t mode) {
    const int fd = ::open(native.constData(), flags | O_NONBLOCK, mode);
    if (fd >= 0 || errno != EWOULDBLOCK)
        return fd;
    // Refused for now: a lease, or a device that is busy. A descriptor that only names what stands there neither
    // opens it nor waits for a lease on it.
    const int named = ::open(native.constData(), O_PATH | O_CLOEXEC | (flags & O_NOFOLLOW));
    if (named < 0) {
        errno = EWOULDBLOCK;
        return -1;
    }
    struct stat st {};
    if (::fstat(named, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(named);
        errno = EWOULDBLOCK;
        return -1;
    }
    // The same file again through the named descriptor, waiting. It exists, so nothing is created; the link of
    // the descriptor is followed whatever the caller asked of links (the first open did that part already).
    const QByteArray same = "/proc/self/fd/" + QByteArray::number(named);
    const int reopenFlags = flags & ~(O_NONBLOCK | O_CREAT | O_EXCL | O_NOFOLLOW);
    int opened = -1;
    do
        opened = ::open(same.constData(), reopenFlags);
    while (opened < 0 && errno == EINTR);
    const int error = errno;
    ::close(named);
    errno = error;
    return opened;
}
