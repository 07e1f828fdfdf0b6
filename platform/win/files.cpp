/*
 * Implements the Windows file calls on POSIX descriptors: CreateFile maps the Windows name to a
 * native path, refuses opens that Windows would refuse, opens the file and wraps the descriptor in
 * a TFileObject behind a handle; the other calls find the descriptor again through FdOf. Windows'
 * sharing rules hold only among this program's own opens, which a process-wide list keyed by
 * device and inode records under one mutex. errno values become Windows error codes through
 * ErrnoToWindowsError, and the texts of two seek errors join the system messages at static
 * initialisation.
 */
#include "platform/win/files.h"
#include "platform/base/pipesafeopen.h"
#include "platform/win/winfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const TSystemMessageEntry kFileMessages[] = {
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_SEEK_ON_DEVICE, "The file pointer cannot be set on the specified device or file."},
};

const bool kFileMessagesRegistered = [] {
    RegisterSystemMessages(kFileMessages, int(std::size(kFileMessages)));
    return true;
}();

// In the tests below GENERIC_ALL counts as reading, writing and deleting at once.
constexpr DWORD kDeleteAccess = 0x00010000u; // DELETE
constexpr DWORD kGenericAll = 0x10000000u;

bool ReadsData(DWORD access) {
    return access & (GENERIC_READ | kGenericAll);
}
bool WritesData(DWORD access) {
    return access & (GENERIC_WRITE | kGenericAll);
}
bool Deletes(DWORD access) {
    return access & (kDeleteAccess | kGenericAll);
}

// Windows' sharing rule: an open that reads, writes or deletes must be allowed by every open of the file, and
// must itself allow what each of them does.
bool SharingConflicts(DWORD heldAccess, DWORD heldShare, DWORD access, DWORD share) {
    // An open that asks for none of the three, such as access 0, never conflicts, even with an
    // open that shares nothing.
    if (!ReadsData(access) && !WritesData(access) && !Deletes(access))
        return false;
    // Example: a held GENERIC_READ open sharing FILE_SHARE_READ refuses a new GENERIC_WRITE open,
    // and refuses a new GENERIC_READ open whose share lacks FILE_SHARE_READ, but admits a
    // GENERIC_READ open sharing FILE_SHARE_READ.
    return (ReadsData(access) && !(heldShare & FILE_SHARE_READ)) ||
           (WritesData(access) && !(heldShare & FILE_SHARE_WRITE)) ||
           (Deletes(access) && !(heldShare & FILE_SHARE_DELETE)) ||
           (ReadsData(heldAccess) && !(share & FILE_SHARE_READ)) ||
           (WritesData(heldAccess) && !(share & FILE_SHARE_WRITE)) ||
           (Deletes(heldAccess) && !(share & FILE_SHARE_DELETE));
}

class TFileObject;

// The files this program holds open, by the identity of the real file.
struct TOwnOpens {
    // Guards Live; every read or change of it takes this lock.
    QMutex Lock;
    // Pointers the list does not own; each object takes itself out in its destructor.
    std::vector<TFileObject*> Live;
};

// A function-local static, built on first use whatever the order of static initialisation.
TOwnOpens& OwnOpens() {
    static TOwnOpens opens;
    return opens;
}

class TFileObject final : public TKernelObject {
public:
    TFileObject(int fd, DWORD access, DWORD share) : Fd(fd), Access(access), Share(share) {
        struct stat st {};
        // The identity comes from the open descriptor, so it names the file actually opened rather
        // than the path.
        if (::fstat(fd, &st) == 0) {
            Device = st.st_dev;
            Inode = st.st_ino;
        }
    }
    ~TFileObject() override {
        {
            TOwnOpens& opens = OwnOpens();
            QMutexLocker lock(&opens.Lock);
            // Leaves the list before the descriptor is closed, so no check meets an object whose
            // descriptor is gone; an object that never joined removes nothing.
            std::erase(opens.Live, this);
        }
        ::close(Fd);
    }

    /// Joins the program's open files unless an earlier open of the same file refuses this one.
    bool Register() {
        TOwnOpens& opens = OwnOpens();
        QMutexLocker lock(&opens.Lock);
        // The check and the push share one lock, so two threads opening the same file cannot both
        // pass it.
        for (const TFileObject* held : opens.Live) {
            if (held->Device == Device && held->Inode == Inode &&
                SharingConflicts(held->Access, held->Share, Access, Share))
                return false;
        }
        opens.Live.push_back(this);
        return true;
    }

    const int Fd;
    const DWORD Access;
    const DWORD Share;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Unknown handles and handles of other object kinds give -1, which each caller reports as
// ERROR_INVALID_HANDLE.
int FdOf(HANDLE file) {
    auto* object = HandleObject<TFileObject>(file);
    return object ? object->Fd : -1;
}

} // namespace

DWORD OwnOpenRefusal(const QString& nativePath, DWORD desiredAccess, DWORD shareMode) {
    struct stat st {};
    // A path that cannot be stat'ed, such as a missing file, has no open of the program, so
    // nothing refuses it; stat follows links, so a link to a held file meets that file's opens.
    if (::stat(QFile::encodeName(nativePath).constData(), &st) != 0)
        return ERROR_SUCCESS;
    TOwnOpens& opens = OwnOpens();
    QMutexLocker lock(&opens.Lock);
    for (const TFileObject* held : opens.Live) {
        if (held->Device == st.st_dev && held->Inode == st.st_ino &&
            SharingConflicts(held->Access, held->Share, desiredAccess, shareMode))
            return ERROR_SHARING_VIOLATION;
    }
    return ERROR_SUCCESS;
}

DWORD ErrnoToWindowsError(int error) {
    // EIO and any errno not listed give ERROR_GEN_FAILURE; EBUSY and EAGAIN count as sharing
    // violations.
    switch (error) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    case ENAMETOOLONG:
    case EILSEQ:
        return ERROR_INVALID_NAME;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ESPIPE:
        return ERROR_SEEK_ON_DEVICE;
    case EPIPE:
        return ERROR_BROKEN_PIPE;
    case EBUSY:
    case EAGAIN:
        return ERROR_SHARING_VIOLATION;
    case EIO:
    default:
        return ERROR_GEN_FAILURE;
    }
}

HANDLE CreateFile(const QString& fileName, DWORD desiredAccess, DWORD shareMode, void* /*securityAttributes*/,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (fileName.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    TWinFilePath path;
    if (!MapWindowsPath(fileName, path))
        return INVALID_HANDLE_VALUE;
    // Checked before anything is opened or created; the nonzero result is the Windows error
    // itself.
    if (const DWORD refusal = OpenRefusal(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes)) {
        SetLastError(refusal);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    const bool read = desiredAccess & GENERIC_READ;
    const bool write = desiredAccess & GENERIC_WRITE;
    // An access with neither GENERIC_READ nor GENERIC_WRITE, for instance DELETE alone, opens
    // read-only.
    flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        flags |= O_TRUNC;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // CREATE_ALWAYS or TRUNCATE_EXISTING without GENERIC_WRITE fails before the file is touched.
    if ((flags & O_TRUNC) && !write) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const QByteArray native = QFile::encodeName(path.Native);
    struct stat before {};
    // Whether the file existed before the open decides later both its attributes and
    // ERROR_ALREADY_EXISTS.
    const bool existed = ::stat(native.constData(), &before) == 0;
    // Without waiting: opening a named pipe would otherwise hold the caller until the other end opens it. A file
    // another process holds a lease on is still waited for.
    const int fd = OpenWithoutWaitingForPipes(native, flags, 0666);
    if (fd < 0) {
        DWORD error = ErrnoToWindowsError(errno);
        // Windows tells a missing folder from a missing file.
        if (errno == ENOENT && !QFileInfo(QFileInfo(path.Native).absolutePath()).isDir())
            error = ERROR_PATH_NOT_FOUND;
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat opened {};
    // POSIX lets a folder be opened read-only; Windows refuses it, so the descriptor is closed and
    // the call fails.
    if (::fstat(fd, &opened) == 0 && S_ISDIR(opened.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Reads and writes wait as on any handle opened for them.
    const int status = ::fcntl(fd, F_GETFL);
    // O_NONBLOCK is cleared whatever the open left set; a failure closes the descriptor and keeps
    // the errno it raised.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const DWORD error = ErrnoToWindowsError(errno);
        ::close(fd);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // A file made or replaced takes the attributes asked for; without any it is an archive file.
    const bool replaced = !existed || creationDisposition == CREATE_ALWAYS;
    const DWORD marks = flagsAndAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    if (replaced && marks)
        SetFileAttributes(fileName, marks | FILE_ATTRIBUTE_ARCHIVE);
    else if (replaced)
        ForgetKeptAttributes(path.Native);
    auto* object = new TFileObject(fd, desiredAccess, shareMode);
    // Registering again after the open covers another thread opening the file between
    // OwnOpenRefusal and here; the delete closes the descriptor.
    if (!object->Register()) {
        // Another thread of the program opened the file meanwhile, without sharing it this way.
        delete object;
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = RegisterHandle(object);
    const bool reportsExisting = creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS;
    // ERROR_ALREADY_EXISTS only for CREATE_ALWAYS or OPEN_ALWAYS on a file that existed; every
    // other success clears the last error.
    SetLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod) {
    const int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    int whence = 0;
    switch (moveMethod) {
    case FILE_BEGIN:
        whence = SEEK_SET;
        break;
    case FILE_CURRENT:
        whence = SEEK_CUR;
        break;
    case FILE_END:
        whence = SEEK_END;
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high part the distance is a signed 32-bit value; with one, the two form a 64-bit value.
    const qint64 distance = distanceToMoveHigh
                                ? qint64((quint64(quint32(*distanceToMoveHigh)) << 32) | quint32(distanceToMove))
                                : qint64(distanceToMove);
    const off_t position = ::lseek(fd, off_t(distance), whence);
    if (position < 0) {
        // whence is already valid here, so EINVAL means the position would fall before the start.
        SetLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ErrnoToWindowsError(errno));
        return INVALID_SET_FILE_POINTER;
    }
    // Pipes and character devices accept lseek without moving anything; Windows refuses them.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
        SetLastError(ERROR_SEEK_ON_DEVICE);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceToMoveHigh)
        *distanceToMoveHigh = LONG(quint64(position) >> 32);
    // The high part goes back through the pointer; a low part equal to INVALID_SET_FILE_POINTER
    // clears the last error so the caller can tell it from a failure, e.g. position 0x1FFFFFFFF
    // returns 0xFFFFFFFF with ERROR_SUCCESS.
    const DWORD low = DWORD(quint64(position) & 0xFFFFFFFFu);
    if (low == INVALID_SET_FILE_POINTER)
        SetLastError(ERROR_SUCCESS);
    return low;
}

bool WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* /*overlapped*/) {
    if (written)
        *written = 0;
    const int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* data = static_cast<const char*>(buffer);
    DWORD done = 0;
    // Loops until every byte is written, retrying after EINTR; on failure written holds the bytes
    // written before it.
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = done;
            // EBADF from write means a descriptor opened without write access, which Windows
            // reports as ERROR_ACCESS_DENIED.
            SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWindowsError(errno));
            return false;
        }
        done += DWORD(n);
    }
    if (written)
        *written = done;
    return true;
}

bool ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* /*overlapped*/) {
    if (read)
        *read = 0;
    const int fd = FdOf(file);
    if (fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    ssize_t n;
    do {
        // One read, retried only after EINTR: it may return fewer bytes than asked, and 0 with
        // success at the end of the file.
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(errno == EBADF ? ERROR_ACCESS_DENIED : ErrnoToWindowsError(errno));
        return false;
    }
    if (read)
        *read = DWORD(n);
    return true;
}

DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh) {
    const int fd = FdOf(file);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        // An unknown handle reports ERROR_INVALID_HANDLE, a failed fstat its errno mapped.
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ErrnoToWindowsError(errno));
        return INVALID_FILE_SIZE;
    }
    const quint64 size = quint64(info.st_size);
    if (fileSizeHigh)
        *fileSizeHigh = DWORD(size >> 32);
    // A size whose low part looks like the failure value is told apart by the last error, as on Windows.
    SetLastError(ERROR_SUCCESS);
    return DWORD(size & 0xFFFFFFFFu);
}

bool GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime) {
    const int fd = FdOf(file);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        SetLastError(fd < 0 ? ERROR_INVALID_HANDLE : ErrnoToWindowsError(errno));
        return false;
    }
    const auto toFileTime = [](const struct timespec& t) {
        // Shifts Unix seconds to the FILETIME epoch and scales to 100-nanosecond units: tv_sec 0
        // and tv_nsec 150 give 116444736000000001.
        constexpr std::uint64_t kEpochDifferenceSeconds = 11644473600ULL;
        return UInt64ToFileTime((std::uint64_t(t.tv_sec) + kEpochDifferenceSeconds) * 10000000ULL +
                                std::uint64_t(t.tv_nsec) / 100u);
    };
    // Linux keeps no creation time here; the last change of the file stands in for it.
    if (creationTime)
        *creationTime = toFileTime(info.st_ctim);
    if (lastAccessTime)
        *lastAccessTime = toFileTime(info.st_atim);
    if (lastWriteTime)
        *lastWriteTime = toFileTime(info.st_mtim);
    SetLastError(ERROR_SUCCESS);
    return true;
}
