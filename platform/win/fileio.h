#pragma once
// Whole-file access for the platform calls that take a Windows file name. Every such read and write goes
// through these functions, so the mapping of Windows paths onto the files that stand for them lives in
// one place.
#include <QByteArray>
#include <QString>

/// Reads the whole file into data. False with the last error set as CreateFile/ReadFile would:
/// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder), ERROR_READ_FAULT.
bool ReadWholeFile(const QString& windowsPath, QByteArray& data);
