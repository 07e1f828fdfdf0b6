#include "platform/win/fileio.h"
#include "platform/win/files.h"
#include "platform/base/replacingfile.h"
#include "platform/win/winerror.h"
#include "platform/win/winfiles.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace {

bool WriteWholeFileOf(const QString& windowsPath, const QByteArray& data) {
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
    TReplacingFile file(path.Native, path.Machine ? TReplacingFile::NoOption : TReplacingFile::ForcedWrite);
    if (!file.Open()) {
        const int error = file.Error();
        const bool denied = error == EACCES || error == EPERM || error == EROFS ||
                            !QFileInfo(info.absolutePath()).isWritable() || (info.exists() && !info.isWritable());
        SetLastError(denied                               ? ERROR_ACCESS_DENIED
                     : error == ENOSPC || error == EDQUOT ? ERROR_DISK_FULL
                                                          : ERROR_WRITE_FAULT);
        return false;
    }
    if (!file.Write(data) || !file.Commit()) {
        // EFBIG: the file may grow no further, which to the caller is a full disk.
        const int error = file.Error();
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        file.Cancel();
        SetLastError(full ? ERROR_DISK_FULL : ERROR_WRITE_FAULT);
        return false;
    }
    // The new file replaces the old one with the attributes of a newly written file.
    ForgetKeptAttributes(path.Native);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// A file with the read-only attribute, or that nobody may write to, as the replacing write refuses it.
bool IsReadOnlyWindowsFile(const QString& windowsPath) {
    TWinFilePath path;
    if (!MapWindowsPath(windowsPath, path))
        return false;
    return IsReadOnlyFile(path.Native) ||
           (QFileInfo(path.Native).isFile() && (KeptAttributes(path.Native) & FILE_ATTRIBUTE_READONLY));
}

} // namespace

bool WriteWholeFile(const QString& windowsPath, const QByteArray& data, QString* reason) {
    if (WriteWholeFileOf(windowsPath, data))
        return true;
    if (reason) {
        const DWORD error = GetLastError();
        *reason = error == ERROR_ACCESS_DENIED && IsReadOnlyWindowsFile(windowsPath) ? QStringLiteral("The file is read-only")
                                                                              : RawSystemMessage(error).trimmed();
        SetLastError(error);
    }
    return false;
}
