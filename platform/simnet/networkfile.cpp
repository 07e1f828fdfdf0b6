#include "platform/simnet/networkfile.h"

#include "platform/base/errorcodes.h"
#include "platform/base/readingfile.h"

#include <QFile>
#include <cerrno>

namespace simnet {

std::uint32_t ReadNetworkFile(const QString& path, const TReadLimit& limit, QByteArray& bytes, QString& reason) {
    bytes.clear();
    reason.clear();
    // The shared open refuses a named pipe, a device or a folder without waiting for it.
    QFile file;
    if (!OpenForReading(file, path, &reason))
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_CANTOPEN;
    return ReadToEnd(file, path, limit, bytes, &reason) ? ERROR_SUCCESS : ERROR_CANTREAD;
}

} // namespace simnet
