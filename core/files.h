#pragma once
// Files, folders and versions: tests on files and folders, the recursive lister, the folder-tree operation
// that deletes, copies or moves a tree file by file, the path of a local path on a machine's administrative
// share, file version numbers and their comparison, and the operating-system kind of this computer and of a
// remote machine read from its registry.
//
// Failures give false and leave the reason in the last-error slot where stated (core/log.h); nothing here
// raises for a single file. The functions share no state: the deployment workers run them in parallel.
#include "platform/win/registry.h"
#include "platform/win/winfiles.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>

class TThread;
struct OSVERSIONINFO;

/// The kinds of Windows. For a remote machine only the NT kinds (and osUnknown) occur.
enum TOSKind : std::uint8_t {
    osUnknown = 0,
    osWin32s = 1,
    osNT3 = 2,
    osNT4 = 3,
    os2000 = 4,
    os95 = 5,
    os98 = 6,
    osMe = 7,
    osXP = 8,
    os2003 = 9,
    osVista = 10,
};

// Attribute filters of a directory search (FindFirst): an entry that is hidden, system, a volume label or a
// folder is found only when the filter names that attribute.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;
constexpr int faAnyFile = 0x3F;

/// One entry of a directory search.
struct TSearchRec {
    QString Name;
    int Attr = 0;
    qint64 Size = 0;
    FILETIME LastWriteTime;
    HANDLE FindHandle = INVALID_HANDLE_VALUE;
    int ExcludeAttr = 0;
};
/// 0 with the first entry of Path (a folder and a Windows pattern) that passes the filter, else the Windows
/// error code (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_BAD_NETPATH, ...). Close with FindClose.
int FindFirst(const QString& path, int attr, TSearchRec& rec);
/// 0 with the next entry, else ERROR_NO_MORE_FILES (or the search's error).
int FindNext(TSearchRec& rec);
void FindClose(TSearchRec& rec);

// Flags of ListFiles.
constexpr int lfFiles = 1;       // files whose name matches the mask
constexpr int lfFolders = 2;     // folders whose name matches the mask
constexpr int lfFolderLine = 4;  // the folder itself, once, before its first matching file
constexpr int lfEveryFolder = 8; // every folder

/// The names a lister gathers: each with its object value, 1 for a folder and 0 for a file.
class TFileNameList {
public:
    struct TItem {
        QString Name;
        int Object = 0;
    };
    int Add(const QString& name, int object);
    /// Index of the name compared without regard to case, -1 when absent.
    int IndexOf(const QString& name) const;
    int Count() const { return int(FItems.size()); }
    const QString& Name(int index) const { return FItems.at(index).Name; }
    int Object(int index) const { return FItems.at(index).Object; }
    QStringList Names() const;
    void Clear() { FItems.clear(); }

private:
    QList<TItem> FItems;
};

// Tree modes of ProcessFolderTree and copy modes of CopyFileWithMode.
constexpr int tmDelete = 0;
constexpr int tmCopy = 1;
constexpr int tmMove = 2;
constexpr int cmKeepExisting = 0;
constexpr int cmOverwrite = 1;
constexpr int cmFailIfExists = 2;

/// Lets a caller veto single files of a tree operation, and the subfolders it recurses into: asked before each
/// file and before each subfolder is made, entered or removed (Attributes then hold FILE_ATTRIBUTE_DIRECTORY).
/// A veto counts as a failure of that file or folder, and leaves the folder untouched.
using TFileCallback = std::function<bool(const QString& fileName, DWORD attributes)>;

/// ".", ".." and " " are no real entries of a folder.
bool IsRealEntryName(const QString& name);
/// Whether a directory search for Path (any attribute, wildcards allowed) finds anything.
bool PathExists(const QString& path);
/// Opening the file for reading and writing without sharing fails; true also for a missing file.
bool IsFileLocked(const QString& fileName);
/// False with 267 (ERROR_DIRECTORY) recorded when the folder does not exist, with 145 (ERROR_DIR_NOT_EMPTY)
/// when it holds any real entry.
bool IsFolderEmpty(const QString& folder);
/// IsFolderEmpty, then removes the folder; a failing removal records its message.
bool RemoveEmptyFolder(const QString& folder);
bool DeleteFilePath(const QString& fileName);
/// cmKeepExisting: an existing target counts as copied; cmOverwrite replaces it; cmFailIfExists fails.
bool CopyFileWithMode(const QString& source, const QString& destination, int copyMode);
/// CopyFileWithMode, then deletes the source; true only when both succeed.
bool MoveFileWithMode(const QString& source, const QString& destination, int copyMode);
/// Creates the folder with every missing folder above it; true when it exists afterwards. A failure leaves the
/// reason of the creation that failed as the thread's last OS error.
bool ForceDirectories(const QString& folder);
/// Reports that an operation on a file or folder failed, naming it and the system's reason: records (and under
/// FORCELOG logs) the text "<Failure> "<FileName>": <system text of Code>" with Code in the last-error slot, and
/// leaves Code as the thread's last OS error. Code 0 (no reason known) records the text without a reason.
/// Answers false, for the failing call to return.
bool ReportFileFailure(const QString& failure, const QString& fileName, DWORD code);

/// Adds the entries of Folder (and below when Recurse) that Flags and Mask select; List is not emptied.
/// The mask is the library's wildcard pattern compared without regard to case, except that "*" and "*.*"
/// select every name, as they do in a directory search. Stops early, with the result reached so far, when
/// Cancel is asked to terminate.
bool ListFiles(TFileNameList& list, const QString& folder, const QString& mask, bool includePath, bool recurse,
               int flags, int attributes, const TThread* cancel = nullptr);
/// Adds every subfolder of Folder (descending when Recurse) in the order the file system lists them.
bool ListFolders(TFileNameList& list, const QString& folder, bool includePath, bool recurse, int attributes,
                 const TThread* cancel = nullptr);
/// Deletes (tmDelete), copies (tmCopy) or moves (tmMove) the files of Folder that match Mask into
/// Destination, one folder level at a time; with Recurse the subfolders too. Deleting and moving remove a
/// folder that ends up empty. A file the system refuses is reported with its name and the reason
/// (ReportFileFailure); a veto of the callback records nothing.
bool ProcessFolderTree(int mode, const QString& folder, const QString& mask, const QString& destination,
                       bool stopOnError, int copyMode, bool recurse, TFileCallback callback = nullptr);
bool CopyFolderTree(const QString& folder, const QString& mask, const QString& destination, bool stopOnError,
                    int copyMode, bool recurse, TFileCallback callback = nullptr);
bool DeleteFolderTree(const QString& folder, const QString& mask, bool stopOnError, bool recurse,
                      TFileCallback callback = nullptr);

/// Path := its last name (one trailing "\" ignored, at most 260 characters); false, Path unchanged, when it
/// holds no "\". "/" counts as "\" does.
bool ExtractLastPathName(QString& path);
/// "C:\dir" on machine pc1 gives "\\PC1\C$\dir"; a path without a drive gives an empty text.
void ToAdminSharePath(const QString& machine, const QString& path, QString& uncPath);

/// The file version of the file's version resource; all four 0 on failure. Records nothing.
bool GetFileVersion(WORD& major, WORD& minor, WORD& release, WORD& build, const QString& fileName);
/// "major.minor.release.build" (zeros on failure); the result is GetFileVersion's.
bool GetFileVersionText(const QString& fileName, QString& text);
/// 0 when either text is empty; else 1 equal, 2 A is newer, 3 A is older (four 16-bit parts each).
int CompareVersions(const QString& a, const QString& b);

/// This computer's kind (GetVersionEx).
TOSKind GetOSKind();
TOSKind OSKindFromVersionInfo(const OSVERSIONINFO& info);
/// The kind of a "CurrentVersion" text such as "5.1".
TOSKind OSKindFromVersionText(const QString& text);
/// Kind from "SOFTWARE\Microsoft\Windows NT\CurrentVersion" under the root key; false when it does not open.
bool GetOSKindFromRoot(HKEY rootKey, TOSKind& kind);
/// GetOSKindFromRoot on the machine's HKEY_LOCAL_MACHINE (an empty name: this computer); false when the
/// connection fails.
bool GetRemoteOSKind(const QString& machine, TOSKind& kind);
bool IsRemoteWindowsNT4(const QString& machine);
bool IsRemoteWindows2000(const QString& machine);
bool IsRemoteWindowsXP(const QString& machine, bool* is64Bit = nullptr);
bool IsRemoteWindows2003(const QString& machine, bool* is64Bit = nullptr);
bool IsRemoteWindowsVista(const QString& machine, bool* is64Bit = nullptr);
/// The kind under the root key is XP, 2003 or Vista; when it is and Is64Bit is given, whether the registry
/// is a 64-bit Windows' (false otherwise).
bool IsWindowsXPRoot(HKEY rootKey, bool* is64Bit = nullptr);
bool IsWindows2003Root(HKEY rootKey, bool* is64Bit = nullptr);
bool IsWindowsVistaRoot(HKEY rootKey, bool* is64Bit = nullptr);
