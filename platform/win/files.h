#pragma once
// File handles as CreateFile gives them, for files that are written a little at a time by several
// threads and processes (the log): open with a creation disposition, move the file pointer, read and
// write. Paths are Windows paths, mapped as the file calls of winfiles.h map them (native paths of this
// computer pass unchanged); a file a machine holds open, or a read-only one, refuses as it does there.
#include "platform/win/handle.h"
#include "platform/win/wintypes.h"

#include <QString>

// Access rights, sharing and creation dispositions of CreateFile.
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;

// Move methods and the failure value of SetFilePointer.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

/// Opens or creates a file. CREATE_ALWAYS empties an existing file and OPEN_ALWAYS keeps it; both
/// succeed with the last error ERROR_ALREADY_EXISTS when the file was there (else 0). With
/// FILE_FLAG_WRITE_THROUGH every write is on disk when WriteFile returns. The sharing mode is enforced, as on
/// Windows, against the files a machine holds open and against this program's own open handles of the same
/// file (OpenRefusal of winfiles.h): each open must allow what the other asks for (ERROR_SHARING_VIOLATION).
/// Returns INVALID_HANDLE_VALUE on failure with the last error set (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
/// ERROR_ACCESS_DENIED, ERROR_FILE_EXISTS, ERROR_SHARING_VIOLATION, ...).
HANDLE CreateFile(const QString& fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

/// Moves the file pointer; returns the low 32 bits of the new position (the high 32 bits go to
/// *distanceToMoveHigh when given), or INVALID_SET_FILE_POINTER with the last error set (then
/// ERROR_SEEK_ON_DEVICE for a pipe or device, ERROR_NEGATIVE_SEEK before the start). A success whose low
/// part equals INVALID_SET_FILE_POINTER sets the last error to 0, as Windows does.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod);

/// Writes count bytes at the file pointer; false with the last error set (ERROR_DISK_FULL, ...).
bool WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, void* overlapped);

/// Reads up to count bytes at the file pointer; *read is 0 at the end of the file.
bool ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, void* overlapped);

constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

/// The size of an open file (the high 32 bits to *fileSizeHigh when given); INVALID_FILE_SIZE with the last
/// error set on failure (a success with that low part sets the last error to 0).
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);
/// The times of an open file; the creation time is the file's last status change.
bool GetFileTime(HANDLE file, FILETIME* creationTime, FILETIME* lastAccessTime, FILETIME* lastWriteTime);

/// The Windows error code for a C library errno value of a file operation.
DWORD ErrnoToWindowsError(int error);
