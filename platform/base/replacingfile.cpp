#include "platform/base/replacingfile.h"
#include "platform/base/readingfile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
std::atomic<quint64> gPassingCounter{0};

std::mutex gTestPointLock;
std::function<void(const char*, const QString&)> gTestPoint;

void TestPoint(const char* point, const QByteArray& target) {
    std::function<void(const char*, const QString&)> call;
    {
        const std::lock_guard lock(gTestPointLock);
        call = gTestPoint;
    }
    if (call)
        call(point, QFile::decodeName(target));
}

QByteArray FolderOf(const QByteArray& target) {
    const qsizetype slash = target.lastIndexOf('/');
    return slash >= 0 ? target.left(slash + 1) : QByteArray();
}

// The target's part of a passing name: its file name, or a digest of it where the whole name would pass
// the file system's limit.
QByteArray TargetTag(const QByteArray& target) {
    const QByteArray name = target.mid(target.lastIndexOf('/') + 1);
    if (name.size() <= 200)
        return name;
    return '~' + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex();
}

struct TPassingName {
    qint64 Pid = 0;
    QByteArray Tag; // empty in the names of older versions, which did not name their target
};

// "<prefix><pid>.<count>.<tag>" or "<prefix><pid>.<count>".
bool ParsePassingName(const QByteArray& name, TPassingName& parsed) {
    const QByteArray prefix(TReplacingFile::kPassingPrefix);
    if (!name.startsWith(prefix))
        return false;
    const QByteArray rest = name.mid(prefix.size());
    const qsizetype dot = rest.indexOf('.');
    bool ok = false;
    parsed.Pid = rest.left(dot).toLongLong(&ok);
    if (!ok || dot < 0 || parsed.Pid <= 0)
        return false;
    const QByteArray counted = rest.mid(dot + 1);
    const qsizetype tagDot = counted.indexOf('.');
    counted.left(tagDot).toULongLong(&ok);
    if (!ok)
        return false;
    parsed.Tag = tagDot < 0 ? QByteArray() : counted.mid(tagDot + 1);
    return true;
}

} // namespace

bool IsReadOnlyMode(mode_t mode) {
    return !(mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

bool IsReadOnlyFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode);
}

namespace {

bool ProcessGone(qint64 pid) {
    return pid != qint64(::getpid()) && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// What a search for the passing files that processes gone left is for.
enum class TDeadSearch {
    Recovery, // the ones of this target, read-only ones among them: what a recovery may take back
    Clearing, // the ones a save removes: of this target or of none (older versions), but for read-only ones, which
              // are kept there on purpose (a list that could not be renamed); a passing file is always writable
};

std::vector<std::pair<QByteArray, qint64>> DeadPassingFiles(const QByteArray& target, TDeadSearch search) {
    const bool clearing = search == TDeadSearch::Clearing;
    std::vector<std::pair<QByteArray, qint64>> found;
    const QByteArray folder = FolderOf(target);
    const QByteArray tag = TargetTag(target);
    DIR* dir = ::opendir(folder.isEmpty() ? "." : folder.constData());
    if (!dir)
        return found;
    while (const dirent* entry = ::readdir(dir)) {
        TPassingName parsed;
        const QByteArray name(entry->d_name);
        if (!ParsePassingName(name, parsed) || !(parsed.Tag == tag || (clearing && parsed.Tag.isEmpty())))
            continue;
        if (!ProcessGone(parsed.Pid))
            continue;
        struct stat st {};
        const QByteArray path = folder + name;
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) &&
            !(clearing && IsReadOnlyMode(st.st_mode)))
            found.emplace_back(path, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    ::closedir(dir);
    return found;
}

void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd); // some file systems refuse it; the rename is done all the same
        ::close(fd);
    }
}
} // namespace

TReplacingFile::TReplacingFile(const QString& target, int options)
    : m_target(QFile::encodeName(target)), m_options(options) {}

TReplacingFile::~TReplacingFile() {
    Cancel();
}

void TReplacingFile::SetTestPoint(std::function<void(const char*, const QString&)> point) {
    const std::lock_guard lock(gTestPointLock);
    gTestPoint = std::move(point);
}

QStringList TReplacingFile::Leftovers(const QString& target) {
    auto found = DeadPassingFiles(QFile::encodeName(target), TDeadSearch::Recovery);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    QStringList paths;
    for (const auto& [path, time] : found)
        paths.append(QFile::decodeName(path));
    return paths;
}

bool TReplacingFile::Fail() {
    m_error = errno;
    return false;
}

QString TReplacingFile::ErrorString() const {
    if (m_readOnly)
        return QStringLiteral("The file is read-only");
    if (m_notAFile != 0)
        return NotAFileReason(m_notAFile);
    return SystemReason(m_error ? m_error : EIO);
}

bool TReplacingFile::Open() {
    Cancel();
    m_error = 0;
    m_readOnly = false;
    m_notAFile = 0;
    struct stat existing {};
    const bool exists = ::stat(m_target.constData(), &existing) == 0;
    const bool replaces = exists && S_ISREG(existing.st_mode);
    // A named pipe, a socket or a device under the target's name is no file: it is not replaced by one (as Windows
    // writes no file over it), and is refused with the reason a read of it gives. A folder fails at the rename.
    if (exists && !replaces && !S_ISDIR(existing.st_mode)) {
        m_notAFile = existing.st_mode & S_IFMT;
        errno = EINVAL;
        return Fail();
    }
    // A file that nobody may write to is read-only, as a file with the read-only attribute is on Windows, which
    // refuses to write over it: it stays as it is, also for a user the system would let replace it (root).
    if (replaces && IsReadOnlyMode(existing.st_mode)) {
        m_readOnly = true;
        errno = EACCES;
        return Fail();
    }
    for (const auto& [path, time] : DeadPassingFiles(m_target, TDeadSearch::Clearing))
        ::unlink(path.constData());
    const QByteArray folder = FolderOf(m_target);
    const QByteArray tag = TargetTag(m_target);
    const mode_t created = (m_options & OwnerOnly) ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_passing = folder + kPassingPrefix + QByteArray::number(qint64(::getpid())) + '.' +
                    QByteArray::number(gPassingCounter.fetch_add(1) + 1) + '.' + tag;
        m_fd = ::open(m_passing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, created);
        if (m_fd >= 0)
            break;
        if (errno != EEXIST) {
            m_passing.clear();
            return Fail();
        }
    }
    if (m_fd < 0) {
        m_passing.clear();
        return Fail();
    }
    const bool setMode = (m_options & OwnerOnly) || replaces;
    const mode_t mode = (m_options & OwnerOnly) ? 0600 : (existing.st_mode & 07777);
    if (setMode && ::fchmod(m_fd, mode) != 0) {
        const int error = errno;
        Cancel();
        errno = error;
        return Fail();
    }
    return true;
}

bool TReplacingFile::Write(const char* data, qsizetype size) {
    if (m_fd < 0) {
        errno = EBADF;
        return Fail();
    }
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail();
        }
        data += n;
        size -= n;
    }
    return true;
}

bool TReplacingFile::Commit() {
    if (m_fd < 0) {
        errno = EBADF;
        return Fail();
    }
    const int fd = m_fd;
    m_fd = -1;
    // A file system may report a failed write (a full disk among them) only at the sync or the close.
    bool ok = !(m_options & ForcedWrite) || ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        TestPoint("written", m_target);
        if (::rename(m_passing.constData(), m_target.constData()) != 0) {
            ok = false;
            error = errno;
        }
    }
    if (!ok) {
        ::unlink(m_passing.constData());
        m_passing.clear();
        errno = error;
        return Fail();
    }
    m_passing.clear();
    if (m_options & ForcedWrite)
        SyncFolder(FolderOf(m_target));
    return true;
}

void TReplacingFile::Cancel() {
    const int error = errno;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_passing.isEmpty()) {
        ::unlink(m_passing.constData());
        m_passing.clear();
    }
    errno = error;
}

TReplacingDevice::TReplacingDevice(TReplacingFile& file) : m_file(file) {
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TReplacingDevice::writeData(const char* data, qint64 size) {
    if (!m_good || !m_file.Write(data, size)) {
        m_good = false;
        setErrorString(m_file.ErrorString());
        return -1;
    }
    return size;
}
