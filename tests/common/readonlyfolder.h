#pragma once
// Makes a folder read-only for the calling process alone, as a folder on a read-only disk or one of another user
// is: a read-only bind mount of the folder over itself, in a mount namespace of the process's own. For a forked
// child of a test, also as root (whom file permissions do not stop); the parent and the rest of the system go on
// writing to the folder, and the mount ends with the child.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace testsupport {

namespace readonlyfolder {

inline QString Failed(const char* step) {
    return QStringLiteral("%1: %2").arg(QLatin1StringView(step), QString::fromLocal8Bit(std::strerror(errno)));
}

inline bool WriteProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

} // namespace readonlyfolder

/// Empty on success, else the step that failed and why. The process must have one thread (a forked child): a
/// mount namespace is the calling thread's. Without the right to mount (not root), a user namespace in which the
/// process keeps its own ids gives it.
inline QString MakeFolderReadOnly(const QString& folder) {
    using namespace readonlyfolder;
    if (::unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return Failed("unshare");
        if (!WriteProcFile("/proc/self/setgroups", "deny") ||
            !WriteProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1") ||
            !WriteProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return Failed("the ids of the user namespace");
    }
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Failed("mount private");
    const QByteArray path = QFile::encodeName(folder);
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return Failed("bind mount");
    // A remount keeps the flags the mount has (a user namespace may not clear them) and adds read-only.
    struct statvfs fs {};
    if (::statvfs(path.constData(), &fs) != 0)
        return Failed("statvfs");
    unsigned long flags = MS_BIND | MS_REMOUNT | MS_RDONLY;
    const std::pair<unsigned long, unsigned long> kept[] = {{ST_NOSUID, MS_NOSUID},         {ST_NODEV, MS_NODEV},
                                                            {ST_NOEXEC, MS_NOEXEC},         {ST_NOATIME, MS_NOATIME},
                                                            {ST_NODIRATIME, MS_NODIRATIME}, {ST_RELATIME, MS_RELATIME}};
    for (const auto& [has, keep] : kept)
        if (fs.f_flag & has)
            flags |= keep;
    if (::mount(nullptr, path.constData(), nullptr, flags, nullptr) != 0)
        return Failed("read-only remount");
    return {};
}

} // namespace testsupport
