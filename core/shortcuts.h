#pragma once
// The file operations of a deployment: a shortcut (".lnk" file) written into a folder or deleted again, a
// file or a whole folder tree copied into a folder or deleted again. The folders are complete paths, in
// practice a remote machine's special folder on its administrative share ("\\PC1\C$\Documents and
// Settings\jsmith\Desktop"); the machine-level entries take the machine's name only to say whose folder it is.
//
// The target folder must lie on a machine's administrative share of a drive ("\\PC1\C$", its root
// included: some special folders are the root of the system drive on purpose). A folder that is empty,
// relative, elsewhere (this computer's own disk, another share) or that climbs above its share's root with
// ".." is refused before anything is touched, so that a folder that could not be resolved never makes an
// operation act on the administrator's own disk; the refusal's reason is left in the last-error slot
// (core/log.h). This computer reached through its own share is a machine like any other. Every other failure (a
// shortcut or file the machine refuses to write or delete, a folder it does not create) leaves in the slot the
// file it failed on and the system's reason (ReportFileFailure, core/files.h), as the tree operations do.
#include "platform/win/com.h"

#include <QString>
#include <functional>

/// How far a folder copy or removal got. Stop, when set, is asked before each file and before each subfolder is
/// made or removed (the copy's own folder is made first): true ends the operation there, with Stopped set and
/// FilesDone the files copied or deleted until then (the folders made on the way, or not yet removed, stay as
/// they are).
struct TFolderProgress {
    std::function<bool()> Stop;
    int FilesDone = 0;
    bool Stopped = false;
};

/// The file name a shortcut of that name is written as: ".lnk" is appended unless the name holds ".lnk"
/// anywhere (in any letter case). Creation and deletion both use it, so a name such as "Tool 1.2" is
/// written and deleted as "Tool 1.2.lnk".
QString ShellLinkFileName(const QString& linkName);

/// Whether Folder lies on a machine's administrative share of a drive ("\\PC1\C$" or below it); otherwise
/// records why it may not be the target of Operation.
bool CheckTargetFolder(const QString& folder, const QString& operation);

/// Writes Folder\LinkName(.lnk), creating the folder and its parents. A link name that leads out of the
/// folder (StaysInsideFolder) is refused, and so by DeleteShellLink. An empty WorkingDir is the target's
/// folder (with its trailing "\"), an empty IconFile the target; a HotKey other than 0 is that key with
/// Ctrl+Alt. The calling thread must have initialised COM: the shell link object that cannot be made raises
/// EErrorMessageException.
bool CreateShellLink(const QString& target, const QString& linkName, const QString& folder, const QString& workingDir,
                     const QString& description, BYTE showCmd, BYTE hotKey, const QString& iconFile, int iconIndex,
                     const QString& arguments);
/// Deletes the shortcut CreateShellLink wrote; with RemoveFolder then removes its folder when that is empty
/// (a folder that still holds anything stays, and the result is false).
bool DeleteShellLink(const QString& linkName, const QString& folder, bool removeFolder);

/// Copies SourceFile into Folder under its own name, overwriting.
bool CopyFileToFolder(const QString& machine, const QString& sourceFile, const QString& folder);
/// Deletes Folder\<file name of FileName>; with RemoveFolder, and when the deletion succeeded, removes the
/// folder when it is empty.
bool DeleteFileFromFolder(const QString& machine, const QString& fileName, const QString& folder, bool removeFolder);
/// Copies the tree of SourceDir into Folder\SubName (Folder itself when SubName is empty). Progress, when
/// given, counts the files and may stop the copy before any file or subfolder.
bool CopyDirectoryToFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                           const QString& subName, bool stopOnError, int copyMode,
                           TFolderProgress* progress = nullptr);
/// Deletes the tree Folder\<last name of SourceDir> with everything in it and the folder itself, stopping at
/// the first file that cannot be deleted. A SourceDir without a last name (empty, a drive's root, "." or
/// "..") is refused: it would name Folder itself or a folder above it. Progress as for the copy.
bool DeleteDirectoryFromFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                               TFolderProgress* progress = nullptr);

bool CreateRemoteShellLink(const QString& machine, const QString& target, const QString& linkName,
                           const QString& folder, const QString& workingDir, const QString& description, BYTE showCmd,
                           BYTE hotKey, const QString& iconFile, int iconIndex, const QString& arguments);
bool DeleteRemoteShellLink(const QString& machine, const QString& linkName, const QString& folder, bool removeFolder);
bool CopyFileToRemoteFolder(const QString& machine, const QString& sourceFile, const QString& folder);
bool DeleteFileFromRemoteFolder(const QString& machine, const QString& fileName, const QString& folder,
                                bool removeFolder);
/// The tree of SourceDir lands in Folder\<last name of SourceDir>, overwriting, stopping at the first error.
bool CopyDirectoryToRemoteFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                                 TFolderProgress* progress = nullptr);
bool DeleteDirectoryFromRemoteFolder(const QString& machine, const QString& sourceDir, const QString& folder,
                                     TFolderProgress* progress = nullptr);
