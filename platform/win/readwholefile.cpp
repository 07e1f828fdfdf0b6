#include "platform/win/fileio.h"
#include "platform/win/winerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool ReadWholeFile(const QString& windowsPath, QByteArray& data) {
    data.clear();
    const QFileInfo info(windowsPath);
    if (windowsPath.isEmpty() || !info.exists()) {
        // Windows tells a missing file apart from a missing folder on its way.
        const bool folderExists = !windowsPath.isEmpty() && info.absoluteDir().exists();
        SetLastError(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (info.isDir()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    QFile file(windowsPath);
    if (!file.open(QIODevice::ReadOnly)) {
        SetLastError(file.error() == QFileDevice::PermissionsError ? ERROR_ACCESS_DENIED : ERROR_READ_FAULT);
        return false;
    }
    data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        data.clear();
        SetLastError(ERROR_READ_FAULT);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}
