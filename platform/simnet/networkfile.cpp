#include "platform/simnet/networkfile.h"

#include "platform/base/errorcodes.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace simnet {

namespace {

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::uint32_t ReadNetworkFile(const QString& path, QByteArray& bytes, QString& reason) {
    bytes.clear();
    reason.clear();
    // Without blocking: opening a named pipe for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        reason = SystemReason(error);
        return error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        reason = SystemReason(error);
        return ERROR_CANTOPEN;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = QStringLiteral("not a regular file");
        return ERROR_CANTOPEN;
    }
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            bytes.append(buffer, qsizetype(got));
            continue;
        }
        if (got == 0)
            break;
        if (errno == EINTR)
            continue;
        const int error = errno;
        ::close(fd);
        bytes.clear();
        reason = SystemReason(error);
        return ERROR_CANTREAD;
    }
    ::close(fd);
    return ERROR_SUCCESS;
}

} // namespace simnet
