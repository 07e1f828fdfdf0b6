/*
 * Emulates the Win32 file calls for attributes, directory search, copy, move, delete and folders
 * on a POSIX file system, reporting each outcome through the thread's last-error value.
 * MapWindowsPath turns every Windows path into a TWinFilePath: either a native path of this
 * computer, or a path of a simulated network machine resolved through simnet, which also carries
 * the machine path and a volume key. The Windows attributes that POSIX lacks are kept per file in
 * an extended attribute, or in a hidden companion file beside it when extended attributes are
 * refused or tests force companions, and moves and deletes carry them along or clear them. Calls
 * on a machine path first give the machine a chance to fail them, then check held-open files and
 * attributes before touching the disk.
 */
#include "platform/win/winfiles.h"

#include "platform/simnet/simnet.h"
#include "platform/win/files.h"
#include "platform/base/readingfile.h"
#include "platform/base/replacingfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace {

// Registered at static initialisation through kFileMessagesRegistered, so RawSystemMessage knows
// this text before any call here can set the code.
const TSystemMessageEntry kFileMessages[] = {
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
};

const bool kFileMessagesRegistered = [] {
    RegisterSystemMessages(kFileMessages, int(std::size(kFileMessages)));
    return true;
}();

// Only these bits are stored; DIRECTORY, NORMAL and every other bit are derived from the file
// itself when the attributes are read.
constexpr DWORD kKeptMask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
// The extended attribute holding the kept bits as decimal text.
constexpr char kAttributeName[] = "user.karvelo.attributes";
const QLatin1StringView kCompanionPrefix(".karvelo-attributes.");

// False by default, meaning extended attributes are tried first and companion files are the
// fallback; true skips extended attributes altogether.
std::atomic<bool> gCompanionFiles{false};

// Lets a call set its error and return false in one statement.
bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

// ---- kept attributes ----------------------------------------------------------------------------

// Companion files and the passing files of writes in progress are no files of the machine.
bool IsCompanionName(const QString& name) {
    // Judged by the name alone, so any entry starting with either prefix is hidden from listings,
    // whatever it holds.
    return name.startsWith(kCompanionPrefix) || name.startsWith(QLatin1StringView(TReplacingFile::kPassingPrefix));
}

// E.g. /data/a.txt gives /data/, then the companion prefix, then a.txt, so the companion lives in
// the same folder as its file.
QString CompanionOf(const QString& native) {
    const QFileInfo info(native);
    return info.path() + u'/' + kCompanionPrefix + info.fileName();
}

// Only these two errno values fall back to companion files; any other failure is reported as it
// stands.
bool NoExtendedAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP;
}

// Surrounding whitespace is dropped and bits outside kKeptMask are masked off; text that is not an
// unsigned decimal gives nullopt, not 0.
std::optional<DWORD> ParseKept(const QByteArray& text) {
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    return ok ? std::optional<DWORD>(DWORD(value) & kKeptMask) : std::nullopt;
}

// A file that simply has no such attribute fails with an errno other than the two above and gives
// nullopt without the companion being tried.
std::optional<DWORD> ReadKept(const QString& native) {
    if (!gCompanionFiles.load()) {
        char buffer[32];
        const ssize_t n = ::getxattr(QFile::encodeName(native).constData(), kAttributeName, buffer, sizeof buffer);
        if (n >= 0)
            return ParseKept(QByteArray(buffer, n));
        if (!NoExtendedAttributes(errno))
            return std::nullopt;
    }
    // Read to its end: a read that fails part way would give another number.
    QFile companion;
    QByteArray text;
    const QString companionName = CompanionOf(native);
    // A missing companion fails to open and gives nullopt, which callers turn into their default
    // attributes.
    if (!OpenForReading(companion, companionName) ||
        !ReadToEnd(companion, companionName, {"companion file of attributes", 4096}, text))
        return std::nullopt;
    return ParseKept(text);
}

bool WriteKept(const QString& native, DWORD attributes) {
    // Masked again, so DIRECTORY or NORMAL bits passed in never reach storage.
    const QByteArray text = QByteArray::number(attributes & kKeptMask);
    if (!gCompanionFiles.load()) {
        if (::setxattr(QFile::encodeName(native).constData(), kAttributeName, text.constData(), size_t(text.size()),
                       0) == 0)
            return true;
        if (!NoExtendedAttributes(errno))
            return false;
    }
    // Written through TReplacingFile, so the companion is replaced whole or not at all.
    TReplacingFile companion(CompanionOf(native));
    // Stops at the first step that fails; Commit runs only after the whole text is written.
    return companion.Open() && companion.Write(text) && companion.Commit();
}

void MoveKept(const QString& from, const QString& to) {
    // Extended attributes travel with a renamed file by themselves; a companion file has to follow it, and
    // the one of a replaced file must not stay behind.
    const QString companion = CompanionOf(from);
    // The target's companion is removed even when the source has none, so the renamed file never
    // inherits the replaced file's attributes.
    const QString replaced = CompanionOf(to);
    if (QFileInfo::exists(replaced))
        QFile::remove(replaced);
    if (QFileInfo::exists(companion))
        QFile::rename(companion, replaced);
}

// With nothing stored, a file reads as ARCHIVE and a folder as DIRECTORY; NORMAL appears only for
// a file whose stored value is 0, e.g. stored 0 gives 0 | 0, which becomes FILE_ATTRIBUTE_NORMAL.
DWORD AttributesOf(const QString& native, bool isDir) {
    const DWORD kept = ReadKept(native).value_or(isDir ? 0 : FILE_ATTRIBUTE_ARCHIVE);
    const DWORD attributes = kept | (isDir ? FILE_ATTRIBUTE_DIRECTORY : 0);
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// ---- paths --------------------------------------------------------------------------------------

bool HasWildcard(const QString& s) {
    return s.contains(u'*') || s.contains(u'?');
}

// Control characters below 32 and < > : " | are refused everywhere; * and ? only where
// wildcardsAllowed is false.
bool IsValidComponent(const QString& part, bool wildcardsAllowed) {
    for (const QChar c : part) {
        if (c.unicode() < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|')
            return false;
        if (!wildcardsAllowed && (c == u'*' || c == u'?'))
            return false;
    }
    return true;
}

// Folds "." and ".." and, as Windows does, drops the trailing dots and blanks of a name.
bool FoldComponents(const QStringList& parts, bool allowWildcards, QStringList& folded) {
    // Only the last part may carry wildcards, and a ".." at the top is dropped instead of failing,
    // so a\..\..\b folds to b.
    folded.clear();
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        const bool last = i == parts.size() - 1;
        if (!IsValidComponent(part, allowWildcards && last))
            return false;
        if (part == QLatin1StringView("."))
            continue;
        if (part == QLatin1StringView("..")) {
            if (!folded.isEmpty())
                folded.removeLast();
            continue;
        }
        // A wildcard part keeps its trailing dots, which matter to the matcher; otherwise "x. ."
        // becomes "x", and ". ." vanishes.
        if (!HasWildcard(part)) {
            while (!part.isEmpty() && (part.endsWith(u'.') || part.endsWith(u' ')))
                part.chop(1);
            if (part.isEmpty())
                continue;
        }
        folded.append(part);
    }
    return true;
}

// E.g. /a/b.txt gives FILE_NOT_FOUND when /a is a folder and PATH_NOT_FOUND when it is not.
DWORD MissingCode(const QString& native) {
    // Windows tells a missing file apart from a missing folder on its way.
    return QFileInfo(QFileInfo(native).absolutePath()).isDir() ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// A local path never faults. When the machine returns a fault for this call name, its code becomes
// the last error and the caller returns failure without touching the disk.
bool TakeFault(const TWinFilePath& path, const char* call) {
    if (!path.Machine)
        return false;
    if (auto fault = path.Machine->TakeFault(QString::fromLatin1(call))) {
        SetLastError(fault->Code);
        return true;
    }
    return false;
}

QString LastComponent(const QString& windowsPath) {
    QString p = windowsPath;
    p.replace(u'/', u'\\');
    while (p.endsWith(u'\\'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'\\') + 1);
}

// Every file below a folder that the machine holds open keeps the folder from being renamed.
// The machine forgets the names it found on the way to a file or folder that was renamed or removed.
void ForgetNames(const TWinFilePath& path) {
    if (path.Machine)
        path.Machine->ForgetNativePath(path.MachinePath);
}

// Walks the tree with a work list instead of recursion and does not descend into linked folders;
// each entry that is not a real folder is asked about by its machine path, e.g. sub/f.txt below
// C:\d becomes C:\d\sub\f.txt. A local folder gives false at once.
bool HoldsOpenFile(const TWinFilePath& folder) {
    if (!folder.Machine)
        return false;
    const QDir root(folder.Native);
    QStringList pending{folder.Native};
    while (!pending.isEmpty()) {
        const QString dir = pending.takeLast();
        for (const QFileInfo& info :
             QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (info.isDir() && !info.isSymLink()) {
                pending.append(info.filePath());
                continue;
            }
            QString relative = root.relativeFilePath(info.filePath());
            relative.replace(u'/', u'\\');
            if (folder.Machine->IsHeldOpen(folder.MachinePath + u'\\' + relative))
                return true;
        }
    }
    return false;
}

// ---- wildcard matching ---------------------------------------------------------------------------

// The pattern as a directory search reads it: "?" becomes a question mark that may also match nothing before
// a dot or at the end, a "*" followed by "." a star that stops before the name's last dot, a "." followed by
// a wildcard or ending the pattern a dot that may also match the end of the name.
enum class TToken { Literal, Star, DosStar, DosQm, DosDot };
struct TPatternToken {
    TToken Kind;
    QChar Char;
};

// "*.*" becomes a plain star, so it also matches names without a dot; literals are stored in
// capitals so matching ignores case.
QList<TPatternToken> TranslatePattern(const QString& pattern) {
    QList<TPatternToken> tokens;
    if (pattern == QLatin1StringView("*.*")) {
        tokens.append({TToken::Star, {}});
        return tokens;
    }
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // A null QChar marks the end of the pattern, which lets a trailing "." become DosDot.
        const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
        if (c == u'?')
            tokens.append({TToken::DosQm, {}});
        else if (c == u'*')
            tokens.append({next == u'.' ? TToken::DosStar : TToken::Star, {}});
        else if (c == u'.' && (next.isNull() || next == u'?' || next == u'*'))
            tokens.append({TToken::DosDot, {}});
        else
            tokens.append({TToken::Literal, c.toUpper()});
    }
    return tokens;
}

// Tracks the set of positions in the name the tokens can reach, at worst tokens times length
// squared steps. E.g. "a?.txt" on "a.txt": A reaches 1, DosQm meets the dot and stays at 1, the
// literal dot reaches 2 and TXT reaches 5, the name's length, so it matches.
bool MatchTokens(const QList<TPatternToken>& tokens, const QString& name) {
    const qsizetype n = name.size();
    const qsizetype lastDot = name.lastIndexOf(u'.');
    // reach[i]: the tokens so far can end having consumed the first i characters of the name.
    QList<bool> reach(n + 1, false);
    reach[0] = true;
    for (const TPatternToken& token : tokens) {
        QList<bool> next(n + 1, false);
        for (qsizetype i = 0; i <= n; ++i) {
            if (!reach[i])
                continue;
            switch (token.Kind) {
            case TToken::Literal:
                if (i < n && name[i].toUpper() == token.Char)
                    next[i + 1] = true;
                break;
            case TToken::Star:
                for (qsizetype j = i; j <= n; ++j)
                    next[j] = true;
                break;
            case TToken::DosStar: {
                // Never past the name's last dot; without one, to the end.
                const qsizetype limit = lastDot >= i ? lastDot : n;
                for (qsizetype j = i; j <= limit; ++j)
                    next[j] = true;
                break;
            }
            case TToken::DosQm:
                if (i < n && name[i] != u'.')
                    next[i + 1] = true;
                else
                    next[i] = true;
                break;
            case TToken::DosDot:
                // Takes a real dot or matches the end of the name, so "a.*" also matches "a".
                if (i < n && name[i] == u'.')
                    next[i + 1] = true;
                else if (i == n)
                    next[i] = true;
                break;
            }
        }
        reach = std::move(next);
    }
    return reach[n];
}

// ---- directory search ----------------------------------------------------------------------------

FILETIME ToFileTime(const QDateTime& time) {
    // An invalid time, such as a missing birth time, gives a zero FILETIME.
    if (!time.isValid())
        return {};
    // 100-nanosecond steps since 1601-01-01.
    constexpr qint64 kEpochDifferenceMs = 11644473600000LL;
    // E.g. the Unix epoch itself gives 11644473600000 ms times 10000, that is 116444736000000000
    // ticks.
    return UInt64ToFileTime(std::uint64_t(time.toMSecsSinceEpoch() + kEpochDifferenceMs) * 10000u);
}

// Serves both WIN32_FIND_DATA and WIN32_FILE_ATTRIBUTE_DATA. The creation time falls back to the
// write time when the file system gives no birth time, folders report size 0, and the 64-bit size
// is split into two DWORDs, e.g. 5 GiB gives high 1 and low 1 GiB.
template <typename TData> void FillData(const QFileInfo& info, TData& data) {
    const bool isDir = info.isDir();
    data.dwFileAttributes = AttributesOf(info.filePath(), isDir);
    const QDateTime written = info.lastModified();
    const QDateTime born = info.birthTime();
    data.ftCreationTime = ToFileTime(born.isValid() ? born : written);
    data.ftLastAccessTime = ToFileTime(info.lastRead());
    data.ftLastWriteTime = ToFileTime(written);
    const std::uint64_t size = isDir ? 0 : std::uint64_t(info.size());
    data.nFileSizeHigh = DWORD(size >> 32);
    data.nFileSizeLow = DWORD(size & 0xFFFFFFFFu);
}

// Holds the whole listing as it stood at FindFirstFile; Next is the index FindNextFile hands out
// next, so later changes to the folder are not seen.
class TFindObject final : public TKernelObject {
public:
    QList<WIN32_FIND_DATA> Entries;
    qsizetype Next = 0;
};

// Companion and passing files are left out here, so searches and RemoveDirectory's emptiness check
// never see them.
QStringList EntryNames(const QString& nativeDir) {
    QStringList names;
    for (const QString& name :
         QDir(nativeDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (!IsCompanionName(name))
            names.append(name);
    }
    return names;
}

// The copy is written beside the target and renamed over it, so a target is never half written. A copy onto
// a machine of the network is written as over a share, without forcing it to the disk.
DWORD CopyContents(const QString& from, const TWinFilePath& to) {
    QFile source;
    if (!OpenForReading(source, from))
        return ERROR_ACCESS_DENIED;
    TReplacingFile target(to.Native, to.Machine ? TReplacingFile::NoOption : TReplacingFile::ForcedWrite);
    if (!target.Open())
        return ERROR_ACCESS_DENIED;
    // Reads the target's errno after a failure to tell a full disk, quota or file size limit apart
    // from other write errors.
    const auto full = [&] {
        const int error = target.Error();
        return error == ENOSPC || error == EDQUOT || error == EFBIG;
    };
    QByteArray chunk;
    // Copies in 1 MiB chunks; an empty read ends the loop both at the end of the file and on a
    // read error, which the check below tells apart.
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (!target.Write(chunk)) {
            // Drops the partly written copy; the target is replaced only by Commit.
            target.Cancel();
            return full() ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
        }
    }
    if (source.error() != QFileDevice::NoError) {
        target.Cancel();
        return ERROR_READ_FAULT;
    }
    if (!target.Commit())
        return full() ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
    return ERROR_SUCCESS;
}

// Copies the source's access and modification times, at nanosecond precision, onto the new file.
bool SetWriteTime(const QString& native, const QFileInfo& like) {
    struct stat st {};
    if (::stat(QFile::encodeName(like.filePath()).constData(), &st) != 0)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    return ::utimensat(AT_FDCWD, QFile::encodeName(native).constData(), times, 0) == 0;
}

// Filled by CheckCopy and passed on to DoCopy, so the source is examined only once.
struct TCopyCheck {
    QFileInfo Source;
    QFileInfo Target;
    DWORD SourceAttributes = 0;
};

// The refusals CopyFile and a move between drives share; 0 when the copy may go ahead.
DWORD CheckCopy(const TWinFilePath& from, const TWinFilePath& to, bool failIfExists, TCopyCheck& check) {
    check.Source = QFileInfo(from.Native);
    check.Target = QFileInfo(to.Native);
    if (!check.Source.exists())
        return MissingCode(from.Native);
    if (check.Source.isDir())
        return ERROR_ACCESS_DENIED;
    if (IsHeldOpen(from))
        return ERROR_SHARING_VIOLATION;
    if (!QFileInfo(check.Target.absolutePath()).isDir())
        return ERROR_PATH_NOT_FOUND;
    check.SourceAttributes = AttributesOf(from.Native, false);
    if (!check.Target.exists())
        return ERROR_SUCCESS;
    if (check.Target.isDir())
        return ERROR_ACCESS_DENIED;
    if (failIfExists)
        return ERROR_FILE_EXISTS;
    if (check.Source.canonicalFilePath() == check.Target.canonicalFilePath() || IsHeldOpen(to))
        return ERROR_SHARING_VIOLATION;
    const DWORD targetAttributes = AttributesOf(to.Native, false);
    if (targetAttributes & FILE_ATTRIBUTE_READONLY)
        return ERROR_ACCESS_DENIED;
    // Replacing a hidden or system file needs those attributes on the new one too.
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // E.g. a target marked HIDDEN|SYSTEM and a source marked only HIDDEN leaves SYSTEM over, so
    // the copy is refused; a source carrying both marks passes.
    if ((targetAttributes & marks) & ~(check.SourceAttributes & marks))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// The copy always gets ARCHIVE on top of the source's kept bits; when ARCHIVE is all it gets, any
// value stored for a replaced target is removed instead, so the copy reads as the default.
DWORD DoCopy(const TWinFilePath& to, const TCopyCheck& check) {
    if (const DWORD rc = CopyContents(check.Source.filePath(), to))
        return rc;
    const DWORD kept = (check.SourceAttributes & kKeptMask) | FILE_ATTRIBUTE_ARCHIVE;
    if (kept == FILE_ATTRIBUTE_ARCHIVE)
        ForgetKeptAttributes(to.Native);
    else
        WriteKept(to.Native, kept);
    SetWriteTime(to.Native, check.Source);
    return ERROR_SUCCESS;
}

} // namespace

// ---- mapping -------------------------------------------------------------------------------------

bool MapWindowsPath(const QString& windowsPath, TWinFilePath& out, bool allowWildcards) {
    // Resets the result first, so a failure never leaves fields from an earlier call behind.
    out = TWinFilePath();
    if (windowsPath.isEmpty())
        return Fail(ERROR_PATH_NOT_FOUND);
    QString p = windowsPath;
    p.replace(u'/', u'\\');
    // \\server\share is UNC, and a drive needs an ASCII letter followed by ":"; anything else,
    // such as /tmp/x, is taken as a native path and skips folding and simnet.
    const bool unc = p.startsWith(QLatin1StringView("\\\\"));
    const bool drive = !unc && p.size() >= 2 && p[1] == u':' && p[0].isLetter() && p[0].unicode() < 128;
    if (!unc && !drive) {
        // A native path of this computer; "\" separates as it does on Windows, so names built by appending
        // "\" + name land where they belong.
        QString native = windowsPath;
        native.replace(u'\\', u'/');
        const QStringList parts = native.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            // Only the last part may hold wildcards, and only when the caller allows them.
            if (HasWildcard(parts[i]) && !(allowWildcards && i == parts.size() - 1))
                return Fail(ERROR_INVALID_NAME);
        }
        // cleanPath folds "." and ".." by the text alone, e.g. a\..\b becomes b.
        out.Native = QDir::cleanPath(native);
        out.IsRoot = out.Native == QLatin1StringView("/");
        return true;
    }
    QStringList parts = p.split(u'\\', Qt::SkipEmptyParts);
    QString head;
    if (unc) {
        // A UNC path needs both a server and a share, so \\srv alone fails.
        if (parts.size() < 2)
            return Fail(ERROR_BAD_NETPATH);
        head = QStringLiteral("\\\\") + parts[0] + u'\\' + parts[1];
        parts = parts.mid(2);
    } else {
        // E.g. c:\x gives the head C:, and what follows the two-character drive is split again.
        head = p.left(1).toUpper() + u':';
        parts = p.mid(2).split(u'\\', Qt::SkipEmptyParts);
    }
    QStringList folded;
    if (!FoldComponents(parts, allowWildcards, folded))
        return Fail(ERROR_INVALID_NAME);
    // E.g. \\srv\share\a\.\b.. becomes \\srv\share\a\b before it is resolved.
    const QString normalized = head + u'\\' + folded.join(u'\\');

    simnet::TSimPath resolved;
    // A non-zero code from the shared network becomes the call's error.
    if (const DWORD rc = simnet::TSimNetwork::Shared().ResolvePath(normalized, resolved, true))
        return Fail(rc);
    // A path resolved to this computer leaves Machine, Volume and IsRoot as they were reset above.
    if (!resolved.Machine) {
        out.Native = resolved.NativePath;
        return true;
    }
    const QString driveLetter = resolved.MachinePath.left(1).toUpper();
    // The machine's drive root must exist as a native folder; when it does not, the error is a bad
    // network name over UNC and a missing path otherwise.
    if (!QFileInfo(resolved.Machine->NativePath(driveLetter + QStringLiteral(":\\"))).isDir())
        return Fail(unc ? ERROR_BAD_NET_NAME : ERROR_PATH_NOT_FOUND);
    out.Machine = resolved.Machine;
    out.MachinePath = resolved.MachinePath;
    out.Native = resolved.NativePath;
    // The volume key is the machine's name, "|" and the drive letter; MoveFileEx copies instead of
    // renaming when two keys differ.
    out.Volume = resolved.Machine->Name + u'|' + driveLetter;
    // A machine path of at most three characters, such as D:\, is the drive root.
    out.IsRoot = resolved.MachinePath.size() <= 3;
    return true;
}

bool IsHeldOpen(const TWinFilePath& path) {
    return path.Machine && path.Machine->IsHeldOpen(path.MachinePath);
}

// Returns 0 when the open may go ahead; a missing path or a folder is left for the open itself to
// judge. Checks run in order: OwnOpenRefusal, the machine's holder, then the read-only mark and
// the hidden or system marks.
DWORD OpenRefusal(const TWinFilePath& path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                  DWORD flagsAndAttributes) {
    const QFileInfo info(path.Native);
    if (!info.exists() || info.isDir())
        return ERROR_SUCCESS;
    const bool truncates = creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING;
    // Truncating is passed on as a write request, so CREATE_ALWAYS with read-only access is judged
    // as a write.
    if (const DWORD rc = OwnOpenRefusal(path.Native, desiredAccess | (truncates ? GENERIC_WRITE : 0), shareMode))
        return rc;
    // The holder reads and writes the file and lets others read it at most.
    if (IsHeldOpen(path) && ((desiredAccess & GENERIC_WRITE) || !(shareMode & FILE_SHARE_WRITE) ||
                             creationDisposition == CREATE_ALWAYS || creationDisposition == TRUNCATE_EXISTING))
        return ERROR_SHARING_VIOLATION;
    if (creationDisposition == CREATE_NEW)
        return ERROR_SUCCESS; // fails as an existing file
    const DWORD attributes = AttributesOf(path.Native, false);
    if ((attributes & FILE_ATTRIBUTE_READONLY) &&
        ((desiredAccess & GENERIC_WRITE) || creationDisposition == CREATE_ALWAYS ||
         creationDisposition == TRUNCATE_EXISTING))
        return ERROR_ACCESS_DENIED;
    const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    // E.g. replacing a HIDDEN file with CREATE_ALWAYS needs FILE_ATTRIBUTE_HIDDEN in
    // flagsAndAttributes.
    if (creationDisposition == CREATE_ALWAYS && ((attributes & marks) & ~(flagsAndAttributes & marks)))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

// Same defaults as AttributesOf, without the derived DIRECTORY and NORMAL bits: ARCHIVE for a file
// with nothing stored, 0 for a folder.
DWORD KeptAttributes(const QString& nativePath) {
    return ReadKept(nativePath).value_or(QFileInfo(nativePath).isDir() ? 0 : FILE_ATTRIBUTE_ARCHIVE);
}

// Clears both the extended attribute and any companion, whichever mode is on.
void ForgetKeptAttributes(const QString& nativePath) {
    ::removexattr(QFile::encodeName(nativePath).constData(), kAttributeName);
    const QString companion = CompanionOf(nativePath);
    if (QFileInfo::exists(companion))
        QFile::remove(companion);
}

// Affects only later reads and writes; values already stored in the other place stay where they
// are.
void SetAttributeCompanionFilesForTesting(bool on) {
    gCompanionFiles.store(on);
}

bool IsWindowsWildcardMatch(const QString& pattern, const QString& name) {
    return MatchTokens(TranslatePattern(pattern), name);
}

// ---- attributes ----------------------------------------------------------------------------------

DWORD GetFileAttributes(const QString& fileName) {
    TWinFilePath path;
    if (!MapWindowsPath(fileName, path))
        return INVALID_FILE_ATTRIBUTES;
    const QFileInfo info(path.Native);
    if (!info.exists()) {
        SetLastError(MissingCode(path.Native));
        return INVALID_FILE_ATTRIBUTES;
    }
    SetLastError(ERROR_SUCCESS);
    return AttributesOf(path.Native, info.isDir());
}

bool GetFileAttributesEx(const QString& fileName, GET_FILEEX_INFO_LEVELS level, WIN32_FILE_ATTRIBUTE_DATA* data) {
    // Only the standard level is handled; any other level or a null buffer is refused before the
    // path is looked at.
    if (level != GetFileExInfoStandard || !data)
        return Fail(ERROR_INVALID_PARAMETER);
    TWinFilePath path;
    if (!MapWindowsPath(fileName, path))
        return false;
    const QFileInfo info(path.Native);
    if (!info.exists())
        return Fail(MissingCode(path.Native));
    FillData(info, *data);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool SetFileAttributes(const QString& fileName, DWORD attributes) {
    TWinFilePath path;
    if (!MapWindowsPath(fileName, path))
        return false;
    if (TakeFault(path, "SetFileAttributes"))
        return false;
    if (!QFileInfo::exists(path.Native))
        return Fail(MissingCode(path.Native));
    // Bits outside kKeptMask, such as DIRECTORY, are dropped; a store that cannot be written gives
    // ACCESS_DENIED.
    if (!WriteKept(path.Native, attributes & kKeptMask))
        return Fail(ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    return true;
}

// ---- directory search ----------------------------------------------------------------------------

HANDLE FindFirstFile(const QString& fileName, WIN32_FIND_DATA* findData) {
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // The last separator of either kind splits folder from pattern, e.g. C:\d\*.txt gives C:\d and
    // *.txt, /x searches "/", and a bare name searches ".".
    const qsizetype split = std::max(fileName.lastIndexOf(u'\\'), fileName.lastIndexOf(u'/'));
    const QString pattern = fileName.mid(split + 1);
    QString folder = fileName.left(std::max<qsizetype>(split, 0));
    if (split == 0)
        folder = fileName.left(1); // the root of this computer's file system
    else if (split < 0)
        folder = QStringLiteral(".");
    // An empty pattern, as in a path ending with a separator, finds nothing; a pattern with
    // forbidden characters is a bad name.
    if (pattern.isEmpty() || !IsValidComponent(pattern, true)) {
        SetLastError(pattern.isEmpty() ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    TWinFilePath path;
    if (!MapWindowsPath(folder, path))
        return INVALID_HANDLE_VALUE;
    if (TakeFault(path, "FindFirstFile"))
        return INVALID_HANDLE_VALUE;
    const QFileInfo folderInfo(path.Native);
    if (!folderInfo.isDir()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const QList<TPatternToken> tokens = TranslatePattern(pattern);
    auto* object = new TFindObject;
    // "." and ".." come first and only below a root; ".." describes the parent folder, and both
    // must match the pattern like any other name.
    if (!path.IsRoot) {
        const QFileInfo dots[] = {folderInfo, QFileInfo(folderInfo.absolutePath())};
        const QString names[] = {QStringLiteral("."), QStringLiteral("..")};
        for (int i = 0; i < 2; ++i) {
            if (!MatchTokens(tokens, names[i]))
                continue;
            WIN32_FIND_DATA data;
            FillData(dots[i], data);
            data.cFileName = names[i];
            object->Entries.append(data);
        }
    }
    QStringList names = EntryNames(path.Native);
    // The order of NTFS: by the names in capitals.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names equal in capitals, such as "a" and "A", fall back to the case-sensitive order, so
        // the order is total.
        const int byCapitals = QString::compare(a.toUpper(), b.toUpper(), Qt::CaseSensitive);
        return byCapitals != 0 ? byCapitals < 0 : a < b;
    });
    for (const QString& name : names) {
        if (!MatchTokens(tokens, name))
            continue;
        WIN32_FIND_DATA data;
        FillData(QFileInfo(path.Native + u'/' + name), data);
        data.cFileName = name;
        object->Entries.append(data);
    }
    // With no match the snapshot is freed and FILE_NOT_FOUND is reported instead of a handle.
    if (object->Entries.isEmpty()) {
        delete object;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *findData = object->Entries[0];
    object->Next = 1;
    HANDLE handle = RegisterHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

bool FindNextFile(HANDLE findFile, WIN32_FIND_DATA* findData) {
    // A handle of another object type gives null and is refused as an invalid handle; with a valid
    // handle, a null buffer is an invalid parameter.
    auto* object = HandleObject<TFindObject>(findFile);
    if (!object || !findData)
        return Fail(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    // Once the snapshot is used up, every further call gives NO_MORE_FILES.
    if (object->Next >= object->Entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    *findData = object->Entries[object->Next++];
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool FindClose(HANDLE findFile) {
    // Checks the object type first, so only search handles are closed here.
    if (!HandleObject<TFindObject>(findFile))
        return Fail(ERROR_INVALID_HANDLE);
    return CloseHandle(findFile);
}

// ---- copy, move, delete ------------------------------------------------------------------------------

bool CopyFile(const QString& existingFileName, const QString& newFileName, bool failIfExists) {
    TWinFilePath from;
    TWinFilePath to;
    if (!MapWindowsPath(existingFileName, from) || !MapWindowsPath(newFileName, to))
        return false;
    // The target's fault is asked for before the source's; the first that fires ends the call and
    // leaves the other untaken.
    if (TakeFault(to, "CopyFile") || TakeFault(from, "CopyFile"))
        return false;
    TCopyCheck check;
    if (const DWORD rc = CheckCopy(from, to, failIfExists, check))
        return Fail(rc);
    if (const DWORD rc = DoCopy(to, check))
        return Fail(rc);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool MoveFile(const QString& existingFileName, const QString& newFileName) {
    // MoveFile never replaces an existing target but may copy across volumes.
    return MoveFileEx(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

bool MoveFileEx(const QString& existingFileName, const QString& newFileName, DWORD flags) {
    TWinFilePath from;
    TWinFilePath to;
    if (!MapWindowsPath(existingFileName, from) || !MapWindowsPath(newFileName, to))
        return false;
    if (TakeFault(to, "MoveFile") || TakeFault(from, "MoveFile"))
        return false;
    const QFileInfo source(from.Native);
    if (!source.exists())
        return Fail(MissingCode(from.Native));
    // A drive root can be neither moved nor replaced.
    if (from.IsRoot || to.IsRoot)
        return Fail(ERROR_ACCESS_DENIED);
    const bool isDir = source.isDir();
    // A folder is refused when any file below it is held open; a file only when it is held itself,
    // and with a different error.
    if (isDir ? HoldsOpenFile(from) : IsHeldOpen(from))
        return Fail(isDir ? ERROR_ACCESS_DENIED : ERROR_SHARING_VIOLATION);
    const QFileInfo target(to.Native);
    if (!QFileInfo(target.absolutePath()).isDir())
        return Fail(ERROR_PATH_NOT_FOUND);

    QString targetNative = to.Native;
    // Same canonical path with an existing target: only the case of the name changes, taken from
    // the caller's last component as written.
    if (target.exists() && source.canonicalFilePath() == target.canonicalFilePath()) {
        // The same file: only the letter case of its name changes.
        const QString wanted = LastComponent(newFileName);
        if (wanted == source.fileName()) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        targetNative = target.absolutePath() + u'/' + wanted;
    } else if (target.exists()) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        if (isDir || target.isDir() || (AttributesOf(to.Native, false) & FILE_ATTRIBUTE_READONLY))
            return Fail(ERROR_ACCESS_DENIED);
        if (IsHeldOpen(to))
            return Fail(ERROR_SHARING_VIOLATION);
    }

    // Copy then delete, used when the volume keys differ or rename reports EXDEV; folders are
    // never moved this way.
    const auto moveBetweenVolumes = [&]() -> bool {
        if (isDir || !(flags & MOVEFILE_COPY_ALLOWED))
            return Fail(ERROR_NOT_SAME_DEVICE);
        TCopyCheck check;
        if (const DWORD rc = CheckCopy(from, to, false, check))
            return Fail(rc);
        if (const DWORD rc = DoCopy(to, check))
            return Fail(rc);
        // If the source cannot be removed, the copy stays at the target.
        if (!QFile::remove(from.Native))
            return Fail(ERROR_ACCESS_DENIED);
        ForgetNames(from);
        ForgetKeptAttributes(from.Native);
        SetLastError(ERROR_SUCCESS);
        return true;
    };
    if (from.Volume != to.Volume)
        return moveBetweenVolumes();
    // POSIX rename replaces an existing target in one step, so every refusal to replace has to
    // come from the checks above.
    if (::rename(QFile::encodeName(from.Native).constData(), QFile::encodeName(targetNative).constData()) != 0) {
        if (errno == EXDEV)
            return moveBetweenVolumes();
        // EINVAL, as when a folder would move into itself, is reported as a sharing violation;
        // other errno values go through ErrnoToWindowsError.
        return Fail(errno == EINVAL ? ERROR_SHARING_VIOLATION : ErrnoToWindowsError(errno));
    }
    ForgetNames(from);
    ForgetNames(to);
    // Runs only after the rename succeeded, so attributes follow a file that really moved.
    MoveKept(from.Native, targetNative);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool DeleteFile(const QString& fileName) {
    TWinFilePath path;
    if (!MapWindowsPath(fileName, path))
        return false;
    if (TakeFault(path, "DeleteFile"))
        return false;
    const QFileInfo info(path.Native);
    // A dangling symlink does not exist by QFileInfo, yet it can still be deleted.
    if (!info.exists() && !info.isSymLink())
        return Fail(MissingCode(path.Native));
    if (info.isDir())
        return Fail(ERROR_ACCESS_DENIED);
    // Asks OwnOpenRefusal as if opening with DELETE access and full sharing; a refusal there, or a
    // machine holder, is a sharing violation.
    if (IsHeldOpen(path) ||
        OwnOpenRefusal(path.Native, 0x00010000u /* DELETE */, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
        return Fail(ERROR_SHARING_VIOLATION);
    if (AttributesOf(path.Native, false) & FILE_ATTRIBUTE_READONLY)
        return Fail(ERROR_ACCESS_DENIED);
    // Stored attributes are cleared only after the unlink succeeded.
    if (::unlink(QFile::encodeName(path.Native).constData()) != 0)
        return Fail(ErrnoToWindowsError(errno));
    ForgetNames(path);
    ForgetKeptAttributes(path.Native);
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool CreateDirectory(const QString& pathName, void* /*securityAttributes*/) {
    TWinFilePath path;
    if (!MapWindowsPath(pathName, path))
        return false;
    if (TakeFault(path, "CreateDirectory"))
        return false;
    const QFileInfo info(path.Native);
    // An existing file of that name also gives ALREADY_EXISTS.
    if (info.exists())
        return Fail(ERROR_ALREADY_EXISTS);
    if (!QFileInfo(info.absolutePath()).isDir())
        return Fail(ERROR_PATH_NOT_FOUND);
    // The 0777 mode is narrowed by the process umask.
    if (::mkdir(QFile::encodeName(path.Native).constData(), 0777) != 0)
        return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToWindowsError(errno));
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool RemoveDirectory(const QString& pathName) {
    TWinFilePath path;
    if (!MapWindowsPath(pathName, path))
        return false;
    if (TakeFault(path, "RemoveDirectory"))
        return false;
    const QFileInfo info(path.Native);
    if (!info.exists())
        return Fail(MissingCode(path.Native));
    if (!info.isDir())
        return Fail(ERROR_DIRECTORY);
    // Roots and read-only folders are refused before the emptiness check.
    if (path.IsRoot || (AttributesOf(path.Native, true) & FILE_ATTRIBUTE_READONLY))
        return Fail(ERROR_ACCESS_DENIED);
    if (!EntryNames(path.Native).isEmpty())
        return Fail(ERROR_DIR_NOT_EMPTY);
    // Companion files left behind by files deleted from outside are no entries of the folder.
    for (const QString& name : QDir(path.Native).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(path.Native + u'/' + name);
    // Either errno is how POSIX reports a folder that is not empty, e.g. one that filled up
    // between the check and this call.
    if (::rmdir(QFile::encodeName(path.Native).constData()) != 0)
        return Fail(errno == ENOTEMPTY || errno == EEXIST ? ERROR_DIR_NOT_EMPTY : ErrnoToWindowsError(errno));
    ForgetNames(path);
    ForgetKeptAttributes(path.Native);
    SetLastError(ERROR_SUCCESS);
    return true;
}
