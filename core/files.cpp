/*
 * Windows file-system helpers: a directory search that skips entries by attribute, a case-aware
 * name list, and listing routines. ProcessFolderTree combines these with per-file copy, move or
 * delete and recurses into subfolders. Further helpers make folders, build paths and read and
 * compare file versions. The operating-system kind comes from version data or from the
 * CurrentVersion key of a local or remote registry. For a remote machine worked on in a
 * TMachineSession, the kind and 64-bit answer are cached in that session, but only when no
 * connection failed during the question.
 */
#include "core/files.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/machinesession.h"
#include "core/paths.h"
#include "core/registry.h"
#include "core/strings.h"
#include "platform/win/files.h"
#include "platform/win/registryobject.h"
#include "platform/win/sysinfo.h"
#include "platform/win/thread.h"
#include "platform/win/version.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Caps the name taken by ExtractLastPathName at 260 characters.
constexpr int kMaxPathLength = 260; // MAX_PATH

const QString kCurrentVersionKey = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it has to be ruled out
// first.
bool IsFolderAttributes(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const QString& fileName) {
    const DWORD attributes = GetFileAttributes(fileName);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "*" and "*.*" select every name, as in a directory search; the library's own pattern match would ask
// "*.*" for a dot and so pass over names without an extension.
bool MaskMatches(const QString& mask, const QString& name) {
    if (mask == QLatin1StringView("*") || mask == QLatin1StringView("*.*"))
        return true;
    return IsPatternMatchText(name, mask);
}

// A null thread means the caller cannot cancel.
bool IsCancelled(const TThread* cancel) {
    return cancel && cancel->Terminated();
}

// Folder roots ("C:", "\\NAME\C$", "/") are never created.
bool IsRootPath(const QString& path) {
    // An empty path counts as a root, so the parent recursion in ForceDirectories stops there as
    // well.
    if (path.isEmpty() || path == QLatin1StringView("/") || path == QLatin1StringView("\\"))
        return true;
    if (path.size() == 2 && path[1] == u':')
        return true;
    if (path.startsWith(QLatin1StringView("\\\\")) || path.startsWith(QLatin1StringView("//"))) {
        QString rest = path.mid(2);
        rest.replace(u'/', u'\\');
        // "\\NAME\C$" splits into 2 parts and is a root, while "\\NAME\C$\data" has 3 parts and is
        // not.
        return rest.split(u'\\', Qt::SkipEmptyParts).size() <= 2;
    }
    return false;
}

// StrToIntDef: leading blanks, a sign, decimal digits or "$" / "0x" hexadecimal; anything else gives Default.
qint32 StrToIntDef(const QString& text, qint32 defaultValue) {
    QString s = text;
    while (!s.isEmpty() && s[0].isSpace())
        s.remove(0, 1);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == u'-' || s[0] == u'+')) {
        negative = s[0] == u'-';
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1StringView("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // toLongLong would itself take a sign or leading blanks, so inputs such as "--5" or "0x -1"
    // are refused here.
    if (s.isEmpty() || s[0] == u'-' || s[0] == u'+' || s[0].isSpace())
        return defaultValue;
    bool ok = false;
    const qint64 value = s.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    const qint64 signedValue = negative ? -value : value;
    // "0x80000000" gives 2147483648, which is above the limit, so it returns Default;
    // "-0x80000000" fits exactly.
    if (signedValue < std::numeric_limits<qint32>::min() || signedValue > std::numeric_limits<qint32>::max())
        return defaultValue;
    return qint32(signedValue);
}

// is64Bit is cleared first, so it reads false on every failure, and the registry is probed only
// when the kind matches.
bool IsRootOfKind(HKEY rootKey, TOSKind wanted, bool* is64Bit) {
    if (is64Bit)
        *is64Bit = false;
    TOSKind kind = osUnknown;
    if (!GetOSKindFromRoot(rootKey, kind) || kind != wanted)
        return false;
    if (is64Bit)
        *is64Bit = Is64BitRegistry(rootKey);
    return true;
}

// Connects the machine's HKEY_LOCAL_MACHINE for the length of one question (or uses its session's
// connection) and gives it back again, also when the question raises.
template <typename TQuestion> bool AskMachineRoot(const QString& machine, TQuestion question) {
    HKEY key = nullptr;
    // If the connection fails, nothing was taken, so nothing is released.
    if (UseMachineRegistry(machine, HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
        return false;
    struct TCloser {
        HKEY Key;
        ~TCloser() { ReleaseMachineRegistry(Key); }
    } closer{key};
    return question(key);
}

// The machine's kind and, when Is64Bit is given, whether its registry is a 64-bit Windows'. While the machine
// is worked on in a session, the answer is asked once and kept.
bool RemoteOSKind(const QString& machine, TOSKind& kind, bool* is64Bit) {
    kind = osUnknown;
    TMachineSession* session = TMachineSession::Of(machine);
    // The cached answer is used only when the session holds, the kind is known, and a 64-bit
    // answer exists whenever the caller asks for one.
    if (session && session->Holds() && session->OSKind && (!is64Bit || session->Is64Bit)) {
        kind = TOSKind(*session->OSKind);
        if (is64Bit)
            *is64Bit = *session->Is64Bit;
        return true;
    }
    // Comparing this count afterwards keeps an answer gathered across a failed connection out of
    // the session.
    const int failedBefore = session ? session->FailedConnections() : 0;
    bool wide = false;
    const bool ok = AskMachineRoot(machine, [&](HKEY root) {
        if (!GetOSKindFromRoot(root, kind))
            return false;
        if (is64Bit)
            wide = Is64BitRegistry(root);
        return true;
    });
    if (is64Bit)
        *is64Bit = wide;
    if (ok && session && session->FailedConnections() == failedBefore) {
        session->OSKind = int(kind);
        if (is64Bit)
            session->Is64Bit = wide;
    }
    return ok;
}

// The size joins two 32-bit halves: high 1 and low 0 give 4294967296.
void TakeFound(TSearchRec& rec, const WIN32_FIND_DATA& data) {
    rec.Name = data.cFileName;
    rec.Attr = int(data.dwFileAttributes);
    rec.Size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    rec.LastWriteTime = data.ftLastWriteTime;
}

// The system of the NT family with that version number.
TOSKind NTKind(long long major, long long minor) {
    switch (major) {
    case 3:
        return osNT3;
    case 4:
        return osNT4;
    case 5:
        // 5.0, 5.1 and 5.2 are named; any other minor of 5 is unknown, while every 6.x counts as
        // Vista.
        return minor == 0 ? os2000 : minor == 1 ? osXP : minor == 2 ? os2003 : osUnknown;
    case 6:
        return osVista;
    default:
        return osUnknown;
    }
}

bool IsRemoteOfKind(const QString& machine, TOSKind wanted, bool* is64Bit = nullptr) {
    if (is64Bit)
        *is64Bit = false;
    TOSKind kind = osUnknown;
    bool wide = false;
    // The 64-bit registry is probed only when the caller passed a place for the answer.
    if (!RemoteOSKind(machine, kind, is64Bit ? &wide : nullptr) || kind != wanted)
        return false;
    if (is64Bit)
        *is64Bit = wide;
    return true;
}

} // namespace

// ---- directory search ----------------------------------------------------------------------------

int FindFirst(const QString& path, int attr, TSearchRec& rec) {
    rec = TSearchRec();
    // Among hidden, system, volume and directory entries, those whose attribute attr does not
    // include are skipped.
    rec.ExcludeAttr = ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
    WIN32_FIND_DATA data;
    rec.FindHandle = FindFirstFile(path, &data);
    if (rec.FindHandle == INVALID_HANDLE_VALUE)
        return int(GetLastError());
    // Leading excluded entries are stepped over. If none is left, the handle is closed and the
    // result reads as "file not found", the same as when nothing matched.
    while (data.dwFileAttributes & DWORD(rec.ExcludeAttr)) {
        if (!FindNextFile(rec.FindHandle, &data)) {
            const int code = int(GetLastError());
            FindClose(rec);
            return code == int(ERROR_NO_MORE_FILES) ? int(ERROR_FILE_NOT_FOUND) : code;
        }
    }
    TakeFound(rec, data);
    return 0;
}

// Returns the Windows code, ERROR_NO_MORE_FILES at the end, and leaves the handle open for
// FindClose.
int FindNext(TSearchRec& rec) {
    WIN32_FIND_DATA data;
    do {
        if (!FindNextFile(rec.FindHandle, &data))
            return int(GetLastError());
    } while (data.dwFileAttributes & DWORD(rec.ExcludeAttr));
    TakeFound(rec, data);
    return 0;
}

void FindClose(TSearchRec& rec) {
    // Null and invalid handles are both ignored, and the handle is reset afterwards, so closing
    // twice does nothing.
    if (rec.FindHandle != INVALID_HANDLE_VALUE && rec.FindHandle != nullptr)
        FindClose(rec.FindHandle);
    rec.FindHandle = INVALID_HANDLE_VALUE;
}

// ---- the name list -----------------------------------------------------------------------------------

int TFileNameList::Add(const QString& name, int object) {
    FItems.append({name, object});
    // Returns the new item's index; duplicate names are kept.
    return int(FItems.size()) - 1;
}

int TFileNameList::IndexOf(const QString& name) const {
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        // A linear scan that returns the first name IsSameText accepts, or -1.
        if (IsSameText(FItems[i].Name, name))
            return int(i);
    }
    return -1;
}

QStringList TFileNameList::Names() const {
    QStringList names;
    for (const TItem& item : FItems)
        names.append(item.Name);
    return names;
}

// ---- files and folders ---------------------------------------------------------------------------

bool IsRealEntryName(const QString& name) {
    // Besides "." and "..", a single-blank name is left out as well.
    return name != QLatin1StringView(".") && name != QLatin1StringView("..") && name != QLatin1StringView(" ");
}

bool PathExists(const QString& path) {
    TSearchRec rec;
    // Any entry matching path counts, a file or a folder, and a wildcard counts when at least one
    // entry matches.
    const int rc = FindFirst(path, faAnyFile, rec);
    FindClose(rec);
    return rc == 0;
}

bool IsFileLocked(const QString& fileName) {
    // Share mode 0 asks for exclusive access. A missing file or a refused access also fails to
    // open, so it counts as locked too.
    HANDLE file =
        CreateFile(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(file);
    return false;
}

bool IsFolderEmpty(const QString& folder) {
    // Returns false both for a path that is not a folder and for a folder with entries, and
    // reports the reason for each.
    if (!IsFolderAttributes(GetFileAttributes(folder))) {
        ReportErrorCode(ERROR_DIRECTORY);
        return false;
    }
    TSearchRec rec;
    int rc = FindFirst(JoinPath(folder, QStringLiteral("*.*")), faAnyFile, rec);
    bool empty = true;
    while (rc == 0) {
        if (IsRealEntryName(rec.Name)) {
            empty = false;
            break;
        }
        rc = FindNext(rec);
    }
    FindClose(rec);
    if (!empty) {
        ReportErrorCode(ERROR_DIR_NOT_EMPTY);
        return false;
    }
    return true;
}

bool RemoveEmptyFolder(const QString& folder) {
    if (!IsFolderEmpty(folder))
        return false;
    if (!RemoveDirectory(folder)) {
        ReportErrorText(SystemErrorText(GetLastError()));
        return false;
    }
    return true;
}

bool DeleteFilePath(const QString& fileName) {
    return DeleteFile(fileName);
}

bool CopyFileWithMode(const QString& source, const QString& destination, int copyMode) {
    // An existing destination under cmKeepExisting is a success without copying. Every mode except
    // cmOverwrite asks CopyFile to fail when the destination exists.
    if (copyMode == cmKeepExisting && FileExists(destination))
        return true;
    return CopyFile(source, destination, copyMode != cmOverwrite);
}

bool MoveFileWithMode(const QString& source, const QString& destination, int copyMode) {
    // The source is deleted only after the copy step returned true.
    return CopyFileWithMode(source, destination, copyMode) && DeleteFile(source);
}

bool ForceDirectories(const QString& folder) {
    const QString path = ExcludeTrailingBackslash(folder);
    if (path.isEmpty())
        return false;
    if (IsFolderAttributes(GetFileAttributes(path)))
        return true;
    // For "C:\a\b", split is 4, so the parent "C:\a" is made first. Its parent "C:" is a root and
    // is skipped. A split at 0 means a path like "\a", and nothing is recursed.
    const qsizetype split = std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
    if (split > 0) {
        const QString parent = path.left(split);
        if (!IsRootPath(parent) && !ForceDirectories(parent))
            return false;
    }
    if (CreateDirectory(path, nullptr))
        return true;
    // A folder made meanwhile by another is there all the same; otherwise the creation's reason stays.
    const DWORD code = GetLastError();
    if (IsFolderAttributes(GetFileAttributes(path)))
        return true;
    // GetFileAttributes may change the last error, so the creation's code is put back.
    SetLastError(code);
    return false;
}

// Always returns false, so a caller can assign the result as its item's outcome. A nonzero code
// adds the system's text and is set again as the last error.
bool ReportFileFailure(const QString& failure, const QString& fileName, DWORD code) {
    const QString text = QStringLiteral("%1 \"%2\"").arg(failure, fileName);
    if (code == ERROR_SUCCESS) {
        ReportErrorText(text);
    } else {
        ReportErrorText(text + QStringLiteral(": ") + SystemErrorText(code), false, code);
        SetLastError(code);
    }
    return false;
}

// ---- listing ---------------------------------------------------------------------------------------------

bool ListFiles(TFileNameList& list, const QString& folder, const QString& mask, bool includePath, bool recurse,
               int flags, int attributes, const TThread* cancel) {
    bool result = true;
    bool folderListed = false;
    TSearchRec rec;
    int rc = FindFirst(JoinPath(folder, QStringLiteral("*.*")), attributes, rec);
    // A cancel ends the listing early without marking it failed; a failed subfolder stops the
    // rest.
    while (rc == 0 && result) {
        if (IsCancelled(cancel))
            break;
        if (IsRealEntryName(rec.Name)) {
            const QString path = JoinPath(folder, rec.Name);
            const QString entry = includePath ? path : rec.Name;
            if (rec.Attr & faDirectory) {
                // lfEveryFolder lists every folder regardless of the mask; lfFolders lists only
                // folders the mask matches. Folders are stored with object 1 and files with 0.
                if (flags & lfEveryFolder) {
                    list.Add(entry, 1);
                    folderListed = true;
                } else if ((flags & lfFolders) && MaskMatches(mask, rec.Name)) {
                    list.Add(entry, 1);
                }
                if (recurse)
                    result = ListFiles(list, path, mask, includePath, recurse, flags, attributes, cancel);
            } else if ((flags & lfFiles) && MaskMatches(mask, rec.Name)) {
                // With lfFolderLine, the folder's own path goes in once, before its first matching
                // file. This happens only with includePath, and not when lfFolders already listed
                // it.
                if ((flags & lfFolderLine) && !folderListed) {
                    folderListed = true;
                    const QString self = ExcludeTrailingBackslash(folder);
                    if (includePath && !((flags & lfFolders) && list.IndexOf(self) >= 0))
                        list.Add(self, 1);
                }
                list.Add(entry, 0);
            }
        }
        rc = FindNext(rec);
    }
    FindClose(rec);
    return result;
}

bool ListFolders(TFileNameList& list, const QString& folder, bool includePath, bool recurse, int attributes,
                 const TThread* cancel) {
    TSearchRec rec;
    // A raise anywhere in the search or its recursion closes this level's handle, is reported, and
    // gives false.
    try {
        int rc = FindFirst(JoinPath(folder, QStringLiteral("*.*")), attributes, rec);
        while (rc == 0) {
            if (IsCancelled(cancel))
                break;
            if ((rec.Attr & faDirectory) && IsRealEntryName(rec.Name)) {
                const QString path = JoinPath(folder, rec.Name);
                list.Add(includePath ? path : rec.Name, 1);
                if (recurse)
                    ListFolders(list, path, includePath, recurse, attributes, cancel);
            }
            rc = FindNext(rec);
        }
        FindClose(rec);
    } catch (const Exception& e) {
        FindClose(rec);
        ReportErrorText(e.Message());
        return false;
    } catch (const std::exception& e) {
        FindClose(rec);
        ReportErrorText(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

// ---- the tree operation ------------------------------------------------------------------------------

bool ProcessFolderTree(int mode, const QString& folder, const QString& mask, const QString& destination,
                       bool stopOnError, int copyMode, bool recurse, TFileCallback callback) {
    // A source folder that cannot be reached is a failure, not an empty tree: otherwise a copy from an
    // offline machine or a missing folder, or a removal on a share the caller may not use, would report
    // success having done nothing. Only a removal of a folder that is not there has nothing left to do.
    const DWORD folderAttributes = GetFileAttributes(folder);
    if (!IsFolderAttributes(folderAttributes)) {
        const DWORD code = folderAttributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
        const bool absent = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        if (mode != tmDelete || !absent) {
            ReportErrorCode(code);
            return false;
        }
    }

    TFileNameList items;
    if (mode == tmCopy || mode == tmMove)
        ForceDirectories(destination);
    bool ok = true;
    // Names are relative to folder: all direct subfolders first, regardless of mask, then the
    // files the mask matches. Excluding faDirectory from the attributes keeps folders out of the
    // file pass.
    if (recurse)
        ok = ListFolders(items, ExcludeTrailingBackslash(folder), false, false, faAnyFile);
    if (ok)
        ok = ListFiles(items, folder, mask, false, false, lfFiles, faAnyFile & ~faDirectory);
    // Without recursion, a folder with no matching file is a failure; with recursion, an empty
    // folder is allowed.
    if (items.Count() == 0 && !recurse) {
        ReportErrorCode(ERROR_FILE_NOT_FOUND);
        ok = false;
    }

    // A listing failure still lets the items listed so far be processed, but the result stays
    // false.
    bool result = ok;
    for (int i = 0; i < items.Count(); ++i) {
        const QString& item = items.Name(i);
        const QString path = JoinPath(folder, item);
        const DWORD attributes = GetFileAttributes(path);
        bool itemOk;
        if (recurse && IsFolderAttributes(attributes)) {
            // Asked before the folder as before a file: a veto leaves it as it is, neither made nor entered.
            itemOk = callback ? callback(path, attributes) : true;
            if (itemOk)
                itemOk = ProcessFolderTree(mode, path, mask, JoinPath(destination, item), stopOnError, copyMode,
                                           recurse, callback);
        } else {
            // A veto is the caller's own; a file the system refuses is reported with its reason.
            itemOk = callback ? callback(path, attributes) : true;
            // The source's attributes are cleared before every operation, copies included, since a
            // read-only file cannot be deleted.
            if (itemOk && !SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL))
                itemOk = ReportFileFailure(QStringLiteral("Cannot clear the attributes of"), path, GetLastError());
            if (itemOk) {
                const QString target = JoinPath(destination, item);
                switch (mode) {
                case tmDelete:
                    if (!DeleteFile(path))
                        itemOk = ReportFileFailure(QStringLiteral("Cannot delete"), path, GetLastError());
                    break;
                case tmCopy:
                    if (!CopyFileWithMode(path, target, copyMode))
                        itemOk = ReportFileFailure(QStringLiteral("Cannot copy \"%1\" to").arg(path), target,
                                                   GetLastError());
                    break;
                case tmMove:
                    if (!MoveFileWithMode(path, target, copyMode))
                        itemOk = ReportFileFailure(QStringLiteral("Cannot move \"%1\" to").arg(path), target,
                                                   GetLastError());
                    break;
                // An unknown mode fails every file.
                default:
                    itemOk = false;
                    break;
                }
            }
        }
        if (!itemOk) {
            result = false;
            if (stopOnError)
                break;
        }
    }

    // The folder itself goes only when every item succeeded and nothing is left in it, so a mask
    // that spared files keeps the folder.
    if ((mode == tmDelete || mode == tmMove) && result && IsFolderEmpty(folder))
        result = SetFileAttributes(folder, FILE_ATTRIBUTE_NORMAL) && RemoveEmptyFolder(folder);
    return result;
}

bool CopyFolderTree(const QString& folder, const QString& mask, const QString& destination, bool stopOnError,
                    int copyMode, bool recurse, TFileCallback callback) {
    return ProcessFolderTree(tmCopy, folder, mask, destination, stopOnError, copyMode, recurse, std::move(callback));
}

bool DeleteFolderTree(const QString& folder, const QString& mask, bool stopOnError, bool recurse,
                      TFileCallback callback) {
    // Deletion never reads copyMode; cmKeepExisting only fills the parameter.
    return ProcessFolderTree(tmDelete, folder, mask, QString(), stopOnError, cmKeepExisting, recurse,
                             std::move(callback));
}

// ---- paths ---------------------------------------------------------------------------------------------

bool ExtractLastPathName(QString& path) {
    // "/" separates as "\" does, as in every Windows path and in the native paths of this computer.
    QString p = path;
    // "C:\a\b\" gives "b". A path with no separator returns false and stays as it was.
    if (p.endsWith(u'\\') || p.endsWith(u'/'))
        p.chop(1);
    const qsizetype split = std::max(p.lastIndexOf(u'\\'), p.lastIndexOf(u'/'));
    if (split < 0)
        return false;
    path = p.mid(split + 1, kMaxPathLength);
    return true;
}

void ToAdminSharePath(const QString& machine, const QString& path, QString& uncPath) {
    uncPath.clear();
    // Only a drive path qualifies: with machine "srv", "D:\data" gives "\\SRV\D$\data"; anything
    // else leaves uncPath empty.
    if (path.size() < 2 || path[1] != u':')
        return;
    // A name given with its "\\" would otherwise come out with four.
    QString share = path;
    share[1] = u'$';
    uncPath = QStringLiteral("\\\\") + UpperCaseStr(ExcludeUncPrefix(machine)) + u'\\' + share;
}

// ---- versions -------------------------------------------------------------------------------------------

bool GetFileVersion(WORD& major, WORD& minor, WORD& release, WORD& build, const QString& fileName) {
    // Zeroed first, so every failure leaves 0.0.0.0.
    major = minor = release = build = 0;
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(fileName, &handle);
    if (size == 0)
        return false;
    QByteArray block(qsizetype(size), '\0');
    if (!GetFileVersionInfo(fileName, handle, size, block.data()))
        return false;
    const void* value = nullptr;
    UINT length = 0;
    // The root block "\\" holds the fixed file information; a shorter block or a wrong signature
    // is refused.
    if (!VerQueryValue(block.constData(), QStringLiteral("\\"), &value, &length) || !value ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    VS_FIXEDFILEINFO info;
    std::memcpy(&info, value, sizeof info);
    if (info.dwSignature != VS_FFI_SIGNATURE)
        return false;
    // Each 32-bit half holds two parts: dwFileVersionMS 0x00050002 gives major 5 and minor 2.
    major = WORD(info.dwFileVersionMS >> 16);
    minor = WORD(info.dwFileVersionMS & 0xFFFF);
    release = WORD(info.dwFileVersionLS >> 16);
    build = WORD(info.dwFileVersionLS & 0xFFFF);
    return true;
}

bool GetFileVersionText(const QString& fileName, QString& text) {
    WORD major, minor, release, build;
    const bool ok = GetFileVersion(major, minor, release, build, fileName);
    text = QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
    return ok;
}

// Returns 0 when either side is empty, 1 when equal, 2 when a is higher, and 3 when b is higher.
// Parts are compared in order: "1.2.10" against "1.2.9" gives 2.
int CompareVersions(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return 0;
    QString pa[4], pb[4];
    SplitInFour(a, u'.', pa[0], pa[1], pa[2], pa[3]);
    SplitInFour(b, u'.', pb[0], pb[1], pb[2], pb[3]);
    for (int i = 0; i < 4; ++i) {
        // An empty or non-numeric part counts as 0. Values are cut to 16 bits, so 65537 compares
        // as 1.
        const quint16 x = quint16(StrToIntDef(pa[i], 0));
        const quint16 y = quint16(StrToIntDef(pb[i], 0));
        if (x != y)
            return x > y ? 2 : 3;
    }
    return 1;
}

// ---- operating-system kinds ----------------------------------------------------------------------

TOSKind OSKindFromVersionInfo(const OSVERSIONINFO& info) {
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        return osWin32s;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (info.dwMajorVersion != 4)
            return osUnknown;
        // Minor 0..9 is 95, 10..89 is 98 (for example 4.10), and 90..99 is Me (for example 4.90).
        if (info.dwMinorVersion <= 9)
            return os95;
        if (info.dwMinorVersion <= 89)
            return os98;
        if (info.dwMinorVersion <= 99)
            return osMe;
        return osUnknown;
    case VER_PLATFORM_WIN32_NT:
        return NTKind(info.dwMajorVersion, info.dwMinorVersion);
    default:
        return osUnknown;
    }
}

TOSKind GetOSKind() {
    OSVERSIONINFO info;
    if (!GetVersionEx(&info))
        return osUnknown;
    return OSKindFromVersionInfo(info);
}

TOSKind OSKindFromVersionText(const QString& text) {
    if (!text.contains(u'.'))
        return osUnknown;
    const QStringList parts = text.split(u'.');
    bool ok = false;
    // "5.1" gives XP. An unparsable minor counts as 0, so "5.x" gives 2000; a text without a dot
    // is unknown.
    const int major = parts[0].trimmed().toInt(&ok);
    if (!ok)
        return osUnknown;
    const int minor = parts.size() > 1 ? parts[1].trimmed().toInt(&ok) : 0;
    return NTKind(major, ok ? minor : 0);
}

bool GetOSKindFromRoot(HKEY rootKey, TOSKind& kind) {
    kind = osUnknown;
    TRegistry registry(KEY_READ);
    registry.SetRootKey(rootKey);
    if (!registry.OpenKeyReadOnly(kCurrentVersionKey))
        return false;
    kind = OSKindFromVersionText(registry.ReadString(QStringLiteral("CurrentVersion")));
    return true;
}

bool GetRemoteOSKind(const QString& machine, TOSKind& kind) {
    // No 64-bit question is asked, so only the kind is cached or fetched.
    return RemoteOSKind(machine, kind, nullptr);
}

bool IsRemoteWindowsNT4(const QString& machine) {
    return IsRemoteOfKind(machine, osNT4);
}

bool IsRemoteWindows2000(const QString& machine) {
    return IsRemoteOfKind(machine, os2000);
}

bool IsRemoteWindowsXP(const QString& machine, bool* is64Bit) {
    return IsRemoteOfKind(machine, osXP, is64Bit);
}

bool IsRemoteWindows2003(const QString& machine, bool* is64Bit) {
    return IsRemoteOfKind(machine, os2003, is64Bit);
}

bool IsRemoteWindowsVista(const QString& machine, bool* is64Bit) {
    return IsRemoteOfKind(machine, osVista, is64Bit);
}

bool IsWindowsXPRoot(HKEY rootKey, bool* is64Bit) {
    return IsRootOfKind(rootKey, osXP, is64Bit);
}

bool IsWindows2003Root(HKEY rootKey, bool* is64Bit) {
    return IsRootOfKind(rootKey, os2003, is64Bit);
}

bool IsWindowsVistaRoot(HKEY rootKey, bool* is64Bit) {
    return IsRootOfKind(rootKey, osVista, is64Bit);
}
