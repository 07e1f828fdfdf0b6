#include "platform/win/fileio.h"
#include "platform/win/files.h"
#include "platform/win/replacingfile.h"
#include "platform/win/winerror.h"
#include "platform/win/winfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

bool WriteWholeFile(const QString& windowsPath, const QByteArray& data) {
    TWinFilePath path;
    if (!MapWindowsPath(windowsPath, path))
        return false;
    // A relative native name would land as an oddly named file in the working folder.
    const QFileInfo info(path.Native);
    if (!info.isAbsolute() || !info.absoluteDir().exists()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (info.isDir()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (const DWORD refusal = OpenRefusal(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL)) {
        SetLastError(refusal);
        return false;
    }
    // Written beside the file and renamed over it, so a reader never sees half a file. A file on a machine
    // of the network is written as over a share, without forcing it to the disk; a file of this computer
    // keeps the forced write.
    if (path.Machine) {
        TReplacingFile file(path.Native);
        if (!file.Open()) {
            const bool denied = errno == EACCES || errno == EPERM || errno == EROFS ||
                                !QFileInfo(info.absolutePath()).isWritable() || (info.exists() && !info.isWritable());
            SetLastError(denied ? ERROR_ACCESS_DENIED : errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return false;
        }
        errno = 0;
        if (!file.Write(data) || !file.Commit()) {
            const bool full = errno == ENOSPC || errno == EDQUOT;
            file.Cancel();
            SetLastError(full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return false;
        }
    } else {
        QSaveFile file(path.Native);
        if (!file.open(QIODevice::WriteOnly)) {
            const bool denied = !QFileInfo(info.absolutePath()).isWritable() || (info.exists() && !info.isWritable());
            SetLastError(denied || file.error() == QFileDevice::PermissionsError ? ERROR_ACCESS_DENIED
                                                                                 : ERROR_WRITE_FAULT);
            return false;
        }
        errno = 0;
        if (file.write(data) != data.size() || !file.commit()) {
            const bool full = errno == ENOSPC;
            file.cancelWriting();
            SetLastError(full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
            return false;
        }
    }
    // The new file replaces the old one with the attributes of a newly written file.
    ForgetKeptAttributes(path.Native);
    SetLastError(ERROR_SUCCESS);
    return true;
}
