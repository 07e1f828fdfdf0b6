#pragma once
// Whole-file access for the platform calls that take a Windows file name. Every such read and write goes
// through these functions, which map the Windows path onto the file that stands for it as the file calls
// of winfiles.h do (administrative shares, the local machine's drives, native paths).
#include "platform/base/readingfile.h"

#include <QByteArray>
#include <QString>

/// The largest file read whole where its caller names no kind of its own.
inline constexpr TReadLimit kAnyFileLimit{"file", qint64(1) << 30};

/// Reads the whole file into data, read after read to its end: a read that fails after some bytes is an error, never
/// the end of the file. False with the last error set as CreateFile/ReadFile would: ERROR_FILE_NOT_FOUND,
/// ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED (also for a folder, a named pipe, a socket or a device, none of which
/// is waited for), ERROR_READ_FAULT, ERROR_NOT_ENOUGH_MEMORY (a file over the limit, refused before it is read or
/// once it grows past it, or one whose bytes cannot be held), ERROR_SHARING_VIOLATION (a file the machine holds
/// open), and the share errors of the mapping; reason, where given, gets the failure's text for a message (the
/// system's message, or the file's size and the limit).
bool ReadWholeFile(const QString& windowsPath, QByteArray& data, const TReadLimit& limit = kAnyFileLimit,
                   QString* reason = nullptr);

/// Writes data as the whole new content of the file (created or replaced; the folder must exist). The file
/// is complete or untouched: a failed write leaves no partial file. False with the last error set as
/// CreateFile/WriteFile would: ERROR_PATH_NOT_FOUND (missing folder, empty name), ERROR_ACCESS_DENIED (also
/// for a folder of that name, a read-only file, a hidden or system one), ERROR_SHARING_VIOLATION (a file the
/// machine holds open), ERROR_DISK_FULL, ERROR_WRITE_FAULT, and the share errors of the mapping; reason, where
/// given, gets the failure's text for a message: "The file is read-only" for a file with the read-only attribute
/// or that nobody may write to, as every save of the program says, else the system's message.
bool WriteWholeFile(const QString& windowsPath, const QByteArray& data, QString* reason = nullptr);
