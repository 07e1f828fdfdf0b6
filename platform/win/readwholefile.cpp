/*
 * Reads a whole file named by a Windows path into memory and reports failure as Windows would. The
 * path is mapped to a native one, and then the existence check, the folder check, the sharing or
 * open refusal and the read itself each end in a Windows error code set with SetLastError.
 * ReadWholeFile wraps this: it starts from an empty buffer and turns the final code into a text
 * reason, or uses the size-limit message when the read limit was exceeded.
 */
#include "platform/base/readingfile.h"
#include "platform/win/fileio.h"
#include "platform/win/files.h"
#include "platform/win/winerror.h"
#include "platform/win/winfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

namespace {

bool ReadWholeFileOf(const QString& windowsPath, QByteArray& data, const TReadLimit& limit, QString& tooLarge) {
    TWinFilePath path;
    if (!MapWindowsPath(windowsPath, path))
        return false;
    const QFileInfo info(path.Native);
    // Existence is checked before any open so that a missing file and a missing folder give
    // different codes.
    if (!info.exists()) {
        // Windows tells a missing file apart from a missing folder on its way.
        const bool folderExists = info.absoluteDir().exists();
        SetLastError(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (info.isDir()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // Refusals of the simulated file layer (sharing, rights) come before the real open, so they
    // win over errors of the native file system.
    if (const DWORD refusal = OpenRefusal(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL)) {
        SetLastError(refusal);
        return false;
    }
    // A named pipe, a socket or a device in the file's place is refused as a folder is, without waiting for it.
    QFile file;
    if (!OpenForReading(file, path.Native)) {
        // errno is read at once, because later calls may overwrite it.
        const int error = errno;
        SetLastError(error == ENOENT                                                           ? ERROR_FILE_NOT_FOUND
                     : error == EACCES || error == EPERM || error == EISDIR || error == EINVAL ? ERROR_ACCESS_DENIED
                                                                                               : ERROR_READ_FAULT);
        return false;
    }
    QString why;
    if (!ReadToEnd(file, path.Native, limit, data, &why)) {
        const int error = errno;
        // EFBIG marks a file over the read limit. Only then is the limit's own message kept as the
        // reason.
        if (error == EFBIG)
            tooLarge = why;
        SetLastError(error == EFBIG || error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace

bool ReadWholeFile(const QString& windowsPath, QByteArray& data, const TReadLimit& limit, QString* reason) {
    data.clear();
    QString tooLarge;
    if (ReadWholeFileOf(windowsPath, data, limit, tooLarge))
        return true;
    if (reason) {
        const DWORD error = GetLastError();
        *reason = tooLarge.isEmpty() ? RawSystemMessage(error).trimmed() : tooLarge;
        // The code is set again after the message is built, so the caller still finds the
        // failure's code in the last error.
        SetLastError(error);
    }
    return false;
}
