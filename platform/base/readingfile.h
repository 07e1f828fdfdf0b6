#pragma once
// The open of a file of this computer for reading, which every reader of the program's files goes through.
// Only a regular file opens: a named pipe in a file's place would hold the reader until something writes to
// it (the open itself waits), a device or a socket may never end, and a folder is no file. Each is refused at
// once with a reason for the message, as a file that cannot be read.
#include <QFile>
#include <QString>

#include <functional>

/// Opens the file of that name read-only into file (a QFile without a name: it is opened on the descriptor, so its
/// own fileName() stays empty). False with errno set (EISDIR for a folder, EINVAL for a named pipe, a socket or a
/// device, else the open's) and the reason, for a message, in reason.
bool OpenForReading(QFile& file, const QString& fileName, QString* reason = nullptr);

/// Test seam: called with the name and the descriptor of each file opened for reading, before its first read.
void SetReadingTestPoint(std::function<void(const QString& fileName, int fd)> point);
