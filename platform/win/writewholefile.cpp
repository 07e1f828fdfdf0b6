#include "platform/win/fileio.h"
#include "platform/win/winerror.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

bool WriteWholeFile(const QString& windowsPath, const QByteArray& data) {
    // Only complete native paths are files of this computer; a Windows path ("C:\...", "\\NAME\...") that
    // no mapping has turned into one must not land as an oddly named file in the working folder.
    const QFileInfo info(windowsPath);
    if (windowsPath.isEmpty() || !info.isAbsolute() || !info.absoluteDir().exists()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (info.isDir()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Written beside the file and renamed over it, so a reader never sees half a file.
    QSaveFile file(windowsPath);
    if (!file.open(QIODevice::WriteOnly)) {
        const bool denied = !QFileInfo(info.absolutePath()).isWritable() || (info.exists() && !info.isWritable());
        SetLastError(denied || file.error() == QFileDevice::PermissionsError ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
        return false;
    }
    errno = 0;
    if (file.write(data) != data.size() || !file.commit()) {
        const bool full = errno == ENOSPC;
        file.cancelWriting();
        SetLastError(full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}
