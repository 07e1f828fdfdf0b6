#pragma once
// The open of a file of this computer for reading, which every reader of the program's files goes through.
// Only a regular file opens: a named pipe in a file's place would hold the reader until something writes to
// it (the open itself waits), a device or a socket may never end, and a folder is no file. Each is refused at
// once with a reason for the message, as a file that cannot be read.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <sys/types.h>

/// The largest file of a kind that the program reads whole, and the kind's name for the message that refuses a
/// larger one ("a hive file is at most ... bytes").
struct TReadLimit {
    const char* Kind;
    qint64 MaxBytes;
};

/// The system's text of an errno value, for a message ("No space left on device").
QString SystemReason(int error);
/// Why what a file's mode describes is no file: a folder, a named pipe, a socket or a device ("It is a named pipe,
/// not a file"); empty for a regular file.
QString NotAFileReason(mode_t mode);

/// Opens the file of that name read-only into file (a QFile without a name: it is opened on the descriptor, so its
/// own fileName() stays empty). False with errno set (EISDIR for a folder, EINVAL for a named pipe, a socket or a
/// device, else the open's) and the reason, for a message, in reason.
bool OpenForReading(QFile& file, const QString& fileName, QString* reason = nullptr);

/// Reads the file opened by OpenForReading from where it stands to its end into data, read after read until a read
/// gives nothing: a read that fails, after however many bytes, is an error, never the end of the file. A file over
/// limit.MaxBytes is refused before it is read, and the reads stop once they pass it (a file that grows while it is
/// read). False with data empty, errno set (EFBIG for a file over the limit, ENOMEM when its bytes cannot be held,
/// else the read's) and the reason, without the file's name, in reason.
bool ReadToEnd(QFile& file, const QString& fileName, const TReadLimit& limit, QByteArray& data,
               QString* reason = nullptr);

/// A reader's view of a file opened by OpenForReading, for readers that read a stream as they go (the table files):
/// a file over limit.MaxBytes is refused at the first read, and the reads fail once the file grows past it while it
/// is read, with the reason in errorString(). Each read is a read of the file; one that fails is an error.
class TLimitedReading : public QIODevice {
public:
    TLimitedReading(QFile& file, const TReadLimit& limit);
    qint64 size() const override { return FFile.size(); }
    bool seek(qint64 pos) override { return FFile.seek(pos) && QIODevice::seek(pos); }
    /// The reason that refused the file as too large; empty while it is not.
    QString Refusal() const { return FRefusal; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile& FFile;
    TReadLimit FLimit;
    QString FRefusal;
};

/// Test seam: called before each read of ReadToEnd with the file's name, the offset the read starts at and the
/// bytes it asks for. It may lower count (the read gives that many, as a read cut short does) or return an errno,
/// which fails the read as a disk that cannot read there would.
void SetReadFaultTestPoint(std::function<int(const QString& fileName, qint64 offset, qint64& count)> point);

/// Test seam: called with the name and the descriptor of each file opened for reading, before its first read.
void SetReadingTestPoint(std::function<void(const QString& fileName, int fd)> point);
