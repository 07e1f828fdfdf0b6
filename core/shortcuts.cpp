/*
 * Creates and deletes shortcuts, and copies and deletes single files and folder trees, in a target
 * folder that must be a machine's administrative drive share ("\\NAME\X$") or a folder below it.
 * Each public operation first passes the target through CheckTargetFolder and its name through
 * CheckLinkName or IsEntryName; a refusal is reported with ReportErrorText and gives false, and a
 * failing file call goes through ReportFileFailure with the system's reason. The Remote functions
 * forward to the same operations. Folder trees are handed to CopyFolderTree and DeleteFolderTree
 * with a callback that counts files in a TFolderProgress and ends the walk on a stop request.
 */
#include "core/shortcuts.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/strings.h"
#include "platform/win/shelllink.h"
#include "platform/win/winfiles.h"

#include <QStringList>
#include <QThread>
#include <memory>

namespace {

// How long a removal waits after the deletion before it removes the folder: the share's view of the folder
// settles first.
constexpr unsigned long kRemoveFolderDelayMs = 100;

/// A name that stands for one entry inside a folder: not empty, not "." or "..", no drive, no wildcard.
bool IsEntryName(const QString& name) {
    // Blank names are refused as well, and "." or ".." would name the folder itself or its parent
    // rather than an entry inside it.
    if (name.trimmed().isEmpty() || name == u"." || name == u"..")
        return false;
    // A colon, a wildcard or a path delimiter would turn the name into a drive, a pattern or a
    // path reaching into sub-folders.
    for (QChar c : name) {
        if (c == u':' || c == u'*' || c == u'?' || IsPathDelimiter(c))
            return false;
    }
    return true;
}

// Empty is blank, Incomplete has no recognised root (or a UNC path lacking its server or share),
// Root reaches no level below its root, and Complete reaches at least one.
enum class TPathKind { Empty, Incomplete, Root, Complete };

/// Counts how deep the parts from First on reach below their root, "." and ".." taken into account; -1 when
/// ".." climbs above the root.
int DepthBelowRoot(const QStringList& parts, qsizetype first) {
    // Empty parts from doubled or trailing delimiters are skipped. Example: "a", "..", ".." from
    // First gives 1, then 0, then -1, so the result is -1.
    int depth = 0;
    for (qsizetype i = first; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty() || part == u".")
            continue;
        if (part != u"..")
            ++depth;
        else if (--depth < 0)
            return -1;
    }
    return depth;
}

/// Looks at a path's root ("\\server\share", "X:\" or the native "/") and at how deep it reaches below it
/// once "." and ".." are taken into account.
TPathKind ClassifyPath(const QString& path) {
    if (path.trimmed().isEmpty())
        return TPathKind::Empty;
    QString normal = path;
    normal.replace(u'/', u'\\');
    const QStringList parts = normal.split(u'\\');
    qsizetype first = 0;
    // A UNC path such as "\\srv\share\dir" splits into "", "", "srv", "share", "dir", so counting
    // starts at the fourth index.
    if (path.size() >= 2 && IsPathDelimiter(path[0]) && IsPathDelimiter(path[1])) {
        // parts: "", "", server, share, below...
        if (parts.size() < 4 || parts[2].isEmpty() || parts[3].isEmpty())
            return TPathKind::Incomplete;
        first = 4;
    } else if (path.size() >= 3 && path[0].isLetter() && path[1] == u':' && IsPathDelimiter(path[2])) {
        first = 1;
    } else if (path[0] == u'/') {
        first = 1;
    } else {
        return TPathKind::Incomplete;
    }
    // "C:\Data" gives 1 and is Complete; "C:\Data\.." gives 0 and -1 from climbing above the root
    // is also not above 0, so both are Root.
    return DepthBelowRoot(parts, first) > 0 ? TPathKind::Complete : TPathKind::Root;
}

enum class TTargetKind { Empty, Relative, OffShare, AboveRoot, OnShare };

/// Where a target folder lies: on a machine's administrative share of a drive ("\\NAME\X$", its root
/// included), elsewhere, or nowhere at all.
TTargetKind ClassifyTarget(const QString& folder) {
    if (folder.trimmed().isEmpty())
        return TTargetKind::Empty;
    const bool unc = folder.size() >= 2 && IsPathDelimiter(folder[0]) && IsPathDelimiter(folder[1]);
    const bool drive = folder.size() >= 3 && folder[0].isLetter() && folder[1] == u':' && IsPathDelimiter(folder[2]);
    // Folder[0] exists because blank folders returned above.
    if (!unc && !drive && folder[0] != u'/')
        return TTargetKind::Relative;
    // Only a UNC path can be an administrative share, so drive-letter and native paths are
    // OffShare.
    if (!unc)
        return TTargetKind::OffShare;
    QString normal = folder;
    normal.replace(u'/', u'\\');
    const QStringList parts = normal.split(u'\\');
    // parts: "", "", machine, "X$", below...
    if (parts.size() < 4 || parts[2].trimmed().isEmpty() || parts[3].size() != 2 || !parts[3][0].isLetter() ||
        parts[3][1] != u'$')
        return TTargetKind::OffShare;
    // The share's root itself (depth 0) is accepted; "\\pc\C$\a\..\.." reaches -1 and is
    // AboveRoot.
    return DepthBelowRoot(parts, 4) < 0 ? TTargetKind::AboveRoot : TTargetKind::OnShare;
}

/// A link name may name sub-folders of the target folder, never a place outside it.
bool CheckLinkName(const QString& linkName) {
    // The check itself is StaysInsideFolder's; here a refusal only becomes a reported text.
    if (StaysInsideFolder(linkName))
        return true;
    ReportErrorText(QStringLiteral("The link name \"%1\" leads out of its folder").arg(linkName));
    return false;
}

/// The reason of a failed shell link call: the system's error code it carries, else the result itself.
DWORD ReasonOf(HRESULT result) {
    // An HRESULT of the Win32 facility carries the system code in its low 16 bits, so 0x80070005
    // gives 5; any other failure is passed on whole.
    return HRESULT_FACILITY(result) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(result)) : DWORD(result);
}

/// The tree operation's look at the progress before each file and each folder: a stop ends it there, otherwise
/// a file is counted (the tree operations stop at the first failing file, so every file counted before a stop
/// is done).
TFileCallback ProgressCallback(TFolderProgress* progress) {
    // Without a progress record the tree operation gets no callback and runs without counting or
    // stopping.
    if (!progress)
        return nullptr;
    return [progress](const QString&, DWORD attributes) {
        // Once Stopped is set, every later call refuses at once without asking Stop again; Stop
        // itself may be absent.
        if (progress->Stopped || (progress->Stop && progress->Stop())) {
            progress->Stopped = true;
            return false;
        }
        // Only entries without the directory attribute add to FilesDone.
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
            ++progress->FilesDone;
        return true;
    };
}

} // namespace

// ".lnk" anywhere in the name, in any case, counts: "a.LNK" and "b.lnk.old" stay as they are, "a"
// becomes "a.lnk".
QString ShellLinkFileName(const QString& linkName) {
    if (linkName.contains(QLatin1StringView(".lnk"), Qt::CaseInsensitive))
        return linkName;
    return linkName + QStringLiteral(".lnk");
}

// OffShare leaves the switch and reaches the report after it, as the one case that falls through.
bool CheckTargetFolder(const QString& folder, const QString& operation) {
    switch (ClassifyTarget(folder)) {
    case TTargetKind::OnShare:
        return true;
    case TTargetKind::Empty:
        ReportErrorText(QStringLiteral("No target folder was given for %1: nothing is done in a drive's root or on "
                                       "this computer's own disk")
                            .arg(operation));
        return false;
    case TTargetKind::Relative:
        ReportErrorText(
            QStringLiteral("The target folder \"%1\" for %2 is not a complete path").arg(folder, operation));
        return false;
    case TTargetKind::AboveRoot:
        ReportErrorText(
            QStringLiteral("The target folder \"%1\" for %2 leads above the root of its share").arg(folder, operation));
        return false;
    case TTargetKind::OffShare:
        break;
    }
    ReportErrorText(QStringLiteral("The target folder \"%1\" for %2 is not on a machine's administrative share "
                                   "(\\\\MACHINE\\X$)")
                        .arg(folder, operation));
    return false;
}

bool CreateShellLink(const QString& target, const QString& linkName, const QString& folder, const QString& workingDir,
                     const QString& description, BYTE showCmd, BYTE hotKey, const QString& iconFile, int iconIndex,
                     const QString& arguments) {
    const QString fileName = ShellLinkFileName(linkName);
    // Both checks run before the shell link object is created; the link name is checked as given,
    // without the added ".lnk".
    if (!CheckTargetFolder(folder, QStringLiteral("the shortcut \"%1\"").arg(fileName)) || !CheckLinkName(linkName))
        return false;

    std::unique_ptr<TShellLink> link;
    // A creation failure goes to RaiseErrorMessage instead of giving false like the other failures
    // of this function.
    const HRESULT created = CoCreateInstance(CLSID_ShellLink, IID_IShellLinkA, link);
    if (FAILED(created) || !link)
        RaiseErrorMessage(QStringLiteral("The shell link object cannot be created: %1")
                              .arg(SystemErrorText(DWORD(created)).trimmed()));
    // One object serves both roles: its IShellLinkA side takes the properties, its IPersistFile
    // side writes the file.
    IShellLinkA& shellLink = *link;
    IPersistFile& persistFile = *link;

    // An empty icon file takes the icon of the target, an empty working directory the target's own
    // folder.
    const QString iconLocation = iconFile.isEmpty() ? target : iconFile;
    const QString startIn = workingDir.isEmpty() ? ExtractFilePath(target) : workingDir;

    // Each setter runs only while all before it succeeded, so Hr ends as the first failure, whose
    // reason is reported.
    HRESULT hr = shellLink.SetPath(target);
    if (SUCCEEDED(hr))
        hr = shellLink.SetWorkingDirectory(startIn);
    if (SUCCEEDED(hr))
        hr = shellLink.SetDescription(description);
    if (SUCCEEDED(hr))
        hr = shellLink.SetShowCmd(showCmd);
    if (SUCCEEDED(hr) && hotKey != 0)
        hr = shellLink.SetHotkey(WORD(hotKey | ((HOTKEYF_CONTROL | HOTKEYF_ALT) << 8)));
    if (SUCCEEDED(hr))
        hr = shellLink.SetIconLocation(iconLocation, iconIndex);
    if (SUCCEEDED(hr))
        hr = shellLink.SetArguments(arguments);
    const QString fullName = JoinPath(folder, fileName);
    if (FAILED(hr))
        return ReportFileFailure(QStringLiteral("Cannot set the properties of the shortcut"), fullName, ReasonOf(hr));

    // The link name may name sub-folders, so the folder created is the one holding the full name,
    // possibly below Folder.
    if (!ForceDirectories(ExtractFileDir(fullName)))
        return ReportFileFailure(QStringLiteral("Cannot create the folder"), ExtractFileDir(fullName), GetLastError());
    if (const HRESULT saved = persistFile.Save(fullName, false); FAILED(saved))
        return ReportFileFailure(QStringLiteral("Cannot write the shortcut"), fullName, ReasonOf(saved));
    return true;
}

bool DeleteShellLink(const QString& linkName, const QString& folder, bool removeFolder) {
    const QString fileName = ShellLinkFileName(linkName);
    if (!CheckTargetFolder(folder, QStringLiteral("the shortcut \"%1\"").arg(fileName)) || !CheckLinkName(linkName))
        return false;
    const QString fullName = JoinPath(folder, fileName);
    // The shortcut is deleted before any folder removal, so a failing removal is reported after
    // the shortcut is already gone.
    if (!DeleteFile(fullName))
        return ReportFileFailure(QStringLiteral("Cannot delete the shortcut"), fullName, GetLastError());
    if (!removeFolder)
        return true;
    QThread::msleep(kRemoveFolderDelayMs);
    // The folder removed is the one holding the shortcut file, which lies below Folder when the
    // link name has sub-folders.
    if (!RemoveDirectory(ExtractFileDir(fullName)))
        return ReportFileFailure(QStringLiteral("Cannot remove the folder"), ExtractFileDir(fullName), GetLastError());
    return true;
}

bool CopyFileToFolder(const QString& /*machine*/, const QString& sourceFile, const QString& folder) {
    // Only the last name of the source is kept, so the copy lands directly in Folder; a source
    // ending in a delimiter leaves a name IsEntryName refuses.
    const QString name = LastPathName(sourceFile);
    if (!CheckTargetFolder(folder, QStringLiteral("the file \"%1\"").arg(sourceFile)))
        return false;
    if (!IsEntryName(name)) {
        ReportErrorText(QStringLiteral("The source file \"%1\" names no file to copy").arg(sourceFile));
        return false;
    }
    const QString target = JoinPath(folder, name);
    // cmOverwrite is passed so that a file of the same name in the target is not a reason to fail.
    if (!CopyFileWithMode(sourceFile, target, cmOverwrite))
        return ReportFileFailure(QStringLiteral("Cannot copy \"%1\" to").arg(sourceFile), target, GetLastError());
    return true;
}

bool DeleteFileFromFolder(const QString& /*machine*/, const QString& fileName, const QString& folder,
                          bool removeFolder) {
    const QString name = LastPathName(fileName);
    if (!CheckTargetFolder(folder, QStringLiteral("the file \"%1\"").arg(fileName)))
        return false;
    if (!IsEntryName(name)) {
        ReportErrorText(QStringLiteral("The file \"%1\" names no file to delete").arg(fileName));
        return false;
    }
    if (!DeleteFile(JoinPath(folder, name)))
        return ReportFileFailure(QStringLiteral("Cannot delete the file"), JoinPath(folder, name), GetLastError());
    if (!removeFolder)
        return true;
    QThread::msleep(kRemoveFolderDelayMs);
    // Here Folder itself is removed through RemoveEmptyFolder, whose result is returned without a
    // report of its own.
    return RemoveEmptyFolder(ExcludeTrailingBackslash(folder));
}

bool CopyDirectoryToFolder(const QString& /*machine*/, const QString& sourceDir, const QString& folder,
                           const QString& subName, bool stopOnError, int copyMode, TFolderProgress* progress) {
    if (!CheckTargetFolder(folder, QStringLiteral("the folder \"%1\"").arg(sourceDir)))
        return false;
    // An empty source would list the root of this computer's current drive.
    const TPathKind source = ClassifyPath(sourceDir);
    // A bare root such as "C:\" is refused like an incomplete path, so a whole drive is never
    // copied; "C:\Data" is accepted.
    if (source != TPathKind::Complete) {
        ReportErrorText(source == TPathKind::Empty
                            ? QStringLiteral("No source folder was given to copy into \"%1\"").arg(folder)
                            : QStringLiteral("The source folder \"%1\" is not a complete path below a drive's root")
                                  .arg(sourceDir));
        return false;
    }
    // An empty SubName copies the source's contents straight into Folder, otherwise into
    // Folder\SubName.
    if (!subName.isEmpty() && !IsEntryName(subName)) {
        ReportErrorText(QStringLiteral("\"%1\" is no folder name to copy into").arg(subName));
        return false;
    }
    const QString destination = subName.isEmpty() ? ExcludeTrailingBackslash(folder) : JoinPath(folder, subName);
    return CopyFolderTree(ExcludeTrailingBackslash(sourceDir), QStringLiteral("*.*"), destination, stopOnError,
                          copyMode, true, ProgressCallback(progress));
}

bool DeleteDirectoryFromFolder(const QString& /*machine*/, const QString& sourceDir, const QString& folder,
                               TFolderProgress* progress) {
    if (!CheckTargetFolder(folder, QStringLiteral("the folder \"%1\"").arg(sourceDir)))
        return false;
    // Only the source's last name is used: "D:\Pkg\Tools" with Folder "\\pc\C$\Apps" deletes
    // "\\pc\C$\Apps\Tools", never the source itself.
    const QString name = LastPathName(sourceDir);
    if (!IsEntryName(name)) {
        ReportErrorText(
            QStringLiteral("The source folder \"%1\" names no folder to remove from \"%2\"").arg(sourceDir, folder));
        return false;
    }
    return DeleteFolderTree(JoinPath(folder, name), QStringLiteral("*.*"), true, true, ProgressCallback(progress));
}

bool CreateRemoteShellLink(const QString& /*machine*/, const QString& target, const QString& linkName,
                           const QString& folder, const QString& workingDir, const QString& description, BYTE showCmd,
                           BYTE hotKey, const QString& iconFile, int iconIndex, const QString& arguments) {
    return CreateShellLink(target, linkName, folder, workingDir, description, showCmd, hotKey, iconFile, iconIndex,
                           arguments);
}

bool DeleteRemoteShellLink(const QString& /*machine*/, const QString& linkName, const QString& folder,
                           bool removeFolder) {
    return DeleteShellLink(linkName, folder, removeFolder);
}

bool CopyFileToRemoteFolder(const QString& machine, const QString& sourceFile, const QString& folder) {
    return CopyFileToFolder(machine, sourceFile, folder);
}

bool DeleteFileFromRemoteFolder(const QString& machine, const QString& fileName, const QString& folder,
                                bool removeFolder) {
    return DeleteFileFromFolder(machine, fileName, folder, removeFolder);
}

bool CopyDirectoryToRemoteFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                                 TFolderProgress* progress) {
    // The tree is copied into a sub-folder named like the source's last part, stopping at the
    // first error and overwriting existing files.
    const QString name = LastPathName(sourceDir);
    if (!IsEntryName(name)) {
        ReportErrorText(QStringLiteral("The source folder \"%1\" names no folder to copy").arg(sourceDir));
        return false;
    }
    return CopyDirectoryToFolder(machine, sourceDir, folder, name, true, cmOverwrite, progress);
}

bool DeleteDirectoryFromRemoteFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                                     TFolderProgress* progress) {
    return DeleteDirectoryFromFolder(machine, sourceDir, folder, progress);
}
