#pragma once
// Whole-file access for the platform calls that take a Windows file name. Every such read and write goes
// through these functions, so the mapping of Windows paths onto the files that stand for them lives in
// one place.
#include <QByteArray>
#include <QString>

/// Reads the whole file into data. False with the last error set as CreateFile/ReadFile would:
/// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder), ERROR_READ_FAULT.
bool ReadWholeFile(const QString& windowsPath, QByteArray& data);

/// Writes data as the whole new content of the file (created or replaced; the folder must exist). The file
/// is complete or untouched: a failed write leaves no partial file. False with the last error set as
/// CreateFile/WriteFile would: ERROR_PATH_NOT_FOUND (missing folder, empty name), ERROR_ACCESS_DENIED (also
/// for a folder of that name), ERROR_DISK_FULL, ERROR_WRITE_FAULT.
bool WriteWholeFile(const QString& windowsPath, const QByteArray& data);
