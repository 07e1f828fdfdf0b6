#pragma once
// A file written beside its target under a passing name and renamed over it when complete, so that a
// reader sees the old file or the whole new one, never half of one. Every save of the program goes
// through it: each write and the close are checked before the rename, a failed save removes its passing
// file and leaves the target as it was.
//
// Files on a machine of the network are written as Windows writes a file over a share: the rename makes
// the new content visible and nothing forces it to the disk. The program's own files are forced to the
// disk before the rename (ForcedWrite).
//
// The passing name holds the writing process's id and the target's name, so two running copies never share
// one, and a passing file left by a process that died is known as such: the next write of the same target
// removes it, unless nobody may write to it (read-only, as a list the program keeps there is made).
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <sys/types.h>

class TReplacingFile {
public:
    /// Passing names start with this; folder listings leave them out.
    static constexpr char kPassingPrefix[] = ".karvelo-writing.";

    enum TOption {
        NoOption = 0,
        /// The content reaches the disk before it replaces the target (the program's own files).
        ForcedWrite = 1,
        /// Readable and writable by the owner only (0600), also over an existing file of wider access: files
        /// that hold passwords.
        OwnerOnly = 2,
    };

    explicit TReplacingFile(const QString& target, int options = NoOption);
    ~TReplacingFile(); // a write not committed is cancelled
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    /// Creates the passing file (the mode of the target when it exists) after removing the passing files of
    /// this target that processes gone left behind, but for read-only ones. False with errno set; a target that nobody
    /// may write to (no write permission in its mode) is read-only and refused with EACCES, whoever writes; a named
    /// pipe, a socket or a device in the target's place is refused with EINVAL and left as it is.
    bool Open();
    /// False with errno set (ENOSPC for a full disk).
    bool Write(const char* data, qsizetype size);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    /// Closes the passing file and renames it over the target. False with errno set; the target is untouched
    /// and the passing file gone.
    bool Commit();
    /// Removes the passing file; the target is untouched.
    void Cancel();

    /// The system's reason of the last failure ("No space left on device", "The file is read-only", "It is a named
    /// pipe, not a file").
    QString ErrorString() const;
    int Error() const { return m_error; }
    /// The passing file's descriptor while open, for hints to the disk.
    int Handle() const { return m_fd; }

    /// The passing files of target left by processes that are gone, newest first (read-only ones among them).
    static QStringList Leftovers(const QString& target);

    /// Test seam: called with "written" and the target once every byte is in the passing file, just before the
    /// rename.
    static void SetTestPoint(std::function<void(const char* point, const QString& target)> point);

private:
    bool Fail();

    QByteArray m_target;
    QByteArray m_passing;
    int m_options = NoOption;
    int m_fd = -1;
    int m_error = 0;
    bool m_readOnly = false;
    unsigned m_notAFile = 0; // the file type of what stands under the target's name when it is no file
};

/// Whether nobody may write to a file of that mode (no write permission in it): read-only, as a file with the
/// read-only attribute is on Windows. No save writes over such a file, whoever runs the program, and no save
/// removes a passing file so marked.
bool IsReadOnlyMode(mode_t mode);
/// IsReadOnlyMode for the regular file of that name; false when there is none.
bool IsReadOnlyFile(const QString& path);

/// A device over a TReplacingFile, for writers that write to a QIODevice: unbuffered, so every write
/// reaches the file or fails at once, and the first failure stays.
class TReplacingDevice : public QIODevice {
public:
    explicit TReplacingDevice(TReplacingFile& file);
    bool isSequential() const override { return true; }
    /// False once a write failed.
    bool Good() const { return m_good; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    TReplacingFile& m_file;
    bool m_good = true;
};
