#pragma once
// Files and folders by their Windows names: a machine's administrative shares (\\NAME\C$\..., \\NAME\ADMIN$\...),
// the local machine's drives (C:\...) and the native files of this computer (/home/...), with the Windows
// rules the program depends on:
//   - each component of a share or drive path is found without regard to case; new files keep the case given;
//   - "\" and "/" both separate components; "." and ".." are folded, never above the share or drive root;
//   - an administrative share needs membership of the machine's Administrators group by the account the
//     access goes as (the session of WNetAddConnection2, else the program's logon): ERROR_ACCESS_DENIED;
//     an unknown or offline machine fails with ERROR_BAD_NETPATH, a share other than X$ or ADMIN$ with
//     ERROR_BAD_NET_NAME, a drive the machine does not have likewise;
//   - the read-only, hidden, system and archive attributes are kept with the file itself (an extended
//     attribute; where the file system has none, a small companion file that listings never show);
//   - a file the machine holds open (a loaded hive, a file listed as open) cannot be opened for writing or
//     without sharing, deleted, moved, copied or replaced: ERROR_SHARING_VIOLATION;
//   - a read-only file cannot be deleted, replaced or opened for writing, nor a read-only folder removed:
//     ERROR_ACCESS_DENIED.
// Every call sets the calling thread's last error; a failure injected on the machine under the call's name
// ("DeleteFile", "CopyFile", ...) makes that call fail with the injected code.
#include "platform/win/handle.h"
#include "platform/win/wintypes.h"

#include <QString>

namespace simnet {
class TSimMachine;
}

// File attributes (FILE_ATTRIBUTE_NORMAL is in files.h).
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x00000100u;
constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x00001000u;
constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x00002000u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Flags of MoveFileEx.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002u;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008u;

constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;

/// One entry of a directory search.
struct WIN32_FIND_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
    QString cFileName;
    QString cAlternateFileName; // no short names are kept: always empty
};

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard = 0 };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes = 0;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh = 0;
    DWORD nFileSizeLow = 0;
};

/// Attributes of a file or folder: the kept ones, FILE_ATTRIBUTE_DIRECTORY for a folder, and
/// FILE_ATTRIBUTE_NORMAL when nothing else is set. A file that never had its attributes set is an archive
/// file, as a newly written file is on Windows. INVALID_FILE_ATTRIBUTES on failure (ERROR_FILE_NOT_FOUND,
/// ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ERROR_ACCESS_DENIED, ...).
DWORD GetFileAttributes(const QString& fileName);
/// GetFileAttributes with the size and the times.
bool GetFileAttributesEx(const QString& fileName, GET_FILEEX_INFO_LEVELS level, WIN32_FILE_ATTRIBUTE_DATA* data);
/// Keeps read-only, hidden, system, archive, temporary, offline and not-indexed; FILE_ATTRIBUTE_NORMAL alone
/// clears them. Works on held-open files (attributes are not file data).
bool SetFileAttributes(const QString& fileName, DWORD attributes);

/// Starts a directory search. The last component of FileName is a pattern matched with the Windows rules:
/// "*" any run of characters, "?" one character (or none before a "." or at the end), "*.*" every name,
/// "*." every name without an extension, "*.txt" every name whose last extension is txt; letters match
/// without regard to case. Entries come in name order, "." and ".." first (not in a drive's root).
/// INVALID_HANDLE_VALUE on failure: ERROR_FILE_NOT_FOUND when nothing matches, ERROR_PATH_NOT_FOUND when
/// the folder does not exist, ERROR_INVALID_NAME for wildcards in a folder name, the share errors.
HANDLE FindFirstFile(const QString& fileName, WIN32_FIND_DATA* findData);
/// The next entry; false with ERROR_NO_MORE_FILES after the last.
bool FindNextFile(HANDLE findFile, WIN32_FIND_DATA* findData);
bool FindClose(HANDLE findFile);

/// Whether Name matches Pattern as a directory search matches it (see FindFirstFile).
bool IsWindowsWildcardMatch(const QString& pattern, const QString& name);

/// Copies a file with its attributes (and the archive mark) and its last write time; the new copy is whole
/// or absent. ERROR_FILE_EXISTS when the target exists and failIfExists is set; ERROR_ACCESS_DENIED when the
/// source is a folder, or the target is a folder, read-only, or hidden or system while the source is not;
/// ERROR_SHARING_VIOLATION when either is held open or both are the same file.
bool CopyFile(const QString& existingFileName, const QString& newFileName, bool failIfExists);
/// MoveFileEx with MOVEFILE_COPY_ALLOWED.
bool MoveFile(const QString& existingFileName, const QString& newFileName);
/// Renames a file or folder (a change of letter case alone included). ERROR_ALREADY_EXISTS when the target
/// exists, unless MOVEFILE_REPLACE_EXISTING replaces a target file that is not read-only; between machines
/// or drives a file is copied and deleted with MOVEFILE_COPY_ALLOWED, a folder never is
/// (ERROR_NOT_SAME_DEVICE).
bool MoveFileEx(const QString& existingFileName, const QString& newFileName, DWORD flags);
/// ERROR_ACCESS_DENIED for a read-only file or a folder, ERROR_SHARING_VIOLATION for a held-open file.
bool DeleteFile(const QString& fileName);
/// ERROR_ALREADY_EXISTS when a file or folder of that name exists, ERROR_PATH_NOT_FOUND without the parent.
/// The security attributes are accepted and not kept.
bool CreateDirectory(const QString& pathName, void* securityAttributes);
/// ERROR_DIR_NOT_EMPTY, ERROR_DIRECTORY for a file, ERROR_ACCESS_DENIED for a read-only folder or a root.
bool RemoveDirectory(const QString& pathName);

/// Where a Windows path leads.
struct TWinFilePath {
    QString Native;                         // the real file or folder of this computer
    simnet::TSimMachine* Machine = nullptr; // null: a native path of this computer
    QString MachinePath;                    // "C:\dir\file" as the machine sees it
    QString Volume;                         // the machine and drive ("PC1|C"); empty for native paths
    bool IsRoot = false;                    // a drive's (or the file system's) root
};

/// Maps a Windows path onto its real file (see the rules above). False with the last error set; wildcards
/// are refused in every component but the last when allowWildcards, in all of them otherwise.
bool MapWindowsPath(const QString& windowsPath, TWinFilePath& out, bool allowWildcards = false);
/// Whether the machine of the path holds the file open.
bool IsHeldOpen(const TWinFilePath& path);
/// What an open of an existing file must refuse before it touches it (0 when nothing): a held-open file
/// opens only for reading while sharing writes (ERROR_SHARING_VIOLATION); a read-only file is not opened for
/// writing or emptied, and a hidden or system file not replaced without those attributes (ERROR_ACCESS_DENIED).
DWORD OpenRefusal(const TWinFilePath& path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                  DWORD flagsAndAttributes);
/// ERROR_SHARING_VIOLATION when an open handle of this program on the real file does not allow this access, or
/// this sharing does not allow that handle's access (Windows' sharing rule); else 0.
DWORD OwnOpenRefusal(const QString& nativePath, DWORD desiredAccess, DWORD shareMode);
/// The attributes kept for a real file or folder; FILE_ATTRIBUTE_ARCHIVE for a file that has none, 0 for a
/// folder that has none. Existence is not checked.
DWORD KeptAttributes(const QString& nativePath);
/// Forgets the kept attributes of a real file that was just replaced by a new one.
void ForgetKeptAttributes(const QString& nativePath);

/// Keeps attributes in companion files instead of extended attributes (what happens by itself on a file
/// system without them); for tests of that way.
void SetAttributeCompanionFilesForTesting(bool on);
