#pragma once
// A file written beside its target under a passing name and renamed over it when complete, so that a
// reader sees the old file or the whole new one, never half of one.
//
// Files on a machine of the network are written as Windows writes a file over a share: the rename makes
// the new content visible and nothing forces it to the disk. The program's own files (QSaveFile) keep
// their forced write.
#include <QByteArray>
#include <QString>

class TReplacingFile {
public:
    /// Passing names start with this; folder listings leave them out.
    static constexpr char kPassingPrefix[] = ".karvelo-writing.";

    explicit TReplacingFile(const QString& target);
    ~TReplacingFile(); // a write not committed is cancelled
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    /// Creates the passing file (the mode of the target when it exists). False with errno set.
    bool Open();
    /// False with errno set (ENOSPC for a full disk).
    bool Write(const char* data, qsizetype size);
    bool Write(const QByteArray& data) { return Write(data.constData(), data.size()); }
    /// Closes the passing file and renames it over the target. False with errno set; the target is untouched
    /// and the passing file gone.
    bool Commit();
    /// Removes the passing file; the target is untouched.
    void Cancel();

private:
    QByteArray m_target;
    QByteArray m_passing;
    int m_fd = -1;
};
