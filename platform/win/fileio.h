#pragma once
// Whole-file access for the platform calls that take a Windows file name. Every such read and write goes
// through these functions, which map the Windows path onto the file that stands for it as the file calls
// of winfiles.h do (administrative shares, the local machine's drives, native paths).
#include <QByteArray>
#include <QString>

/// Reads the whole file into data. False with the last error set as CreateFile/ReadFile would:
/// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder, a named pipe, a socket or a
/// device, none of which is waited for), ERROR_READ_FAULT,
/// ERROR_SHARING_VIOLATION (a file the machine holds open), and the share errors of the mapping.
bool ReadWholeFile(const QString& windowsPath, QByteArray& data);

/// Writes data as the whole new content of the file (created or replaced; the folder must exist). The file
/// is complete or untouched: a failed write leaves no partial file. False with the last error set as
/// CreateFile/WriteFile would: ERROR_PATH_NOT_FOUND (missing folder, empty name), ERROR_ACCESS_DENIED (also
/// for a folder of that name, a read-only file, a hidden or system one), ERROR_SHARING_VIOLATION (a file the
/// machine holds open), ERROR_DISK_FULL, ERROR_WRITE_FAULT, and the share errors of the mapping.
bool WriteWholeFile(const QString& windowsPath, const QByteArray& data);
