/*
 * Performs one create or remove of a shortcut definition in a machine's folder and reports the
 * outcome. RunShortcutAction picks the texts by direction and kind, then calls Perform inside a
 * catch-all. Perform checks the folder lies on the machine's administrative share and is shorter
 * than a deployment variable. It then checks the definition through Required and Refused before
 * calling the remote link, file or folder routine. A stop during a folder copy or removal is
 * reported ahead of success or failure.
 */
#include "deploy/shortcutactions.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/shortcuts.h"
#include "platform/win/shelllink.h"

namespace {

/// The longest path Windows takes (MAX_PATH less its terminating zero).
constexpr int kMaxPathLength = MAX_PATH - 1;

// The report texts of one action: the status row title, the status text and live-line prefix for
// success and for failure, and the prefix of the failed-computer reason.
struct TActionTexts {
    const char* SuccessStatus;
    const char* SuccessStatusText;
    const char* SuccessLive;
    const char* FailureStatus;
    const char* FailureStatusText;
    const char* FailureLive;
    const char* Reason;
};

// By direction (create, remove) and kind (Normal, File Copy, Directory Copy).
constexpr TActionTexts kTexts[2][3] = {
    {
        {"Creating Shortcut", "Create ShortCut Successfully \\\\", "Creating Shortcut Successfully - ",
         "Failed to Create Shortcut", "Failed to Create Shortcut \\\\", "Failed to Create Shortcut - ",
         "Failed to Create ShortCut - "},
        {"Creating File Shortcut", "Creating File Shortcut Successfully \\\\", "Creating File Shortcut Successfully - ",
         "Failed to Create File Shortcut", "Failed to Create File Shortcut \\\\", "Failed to Create File Shortcut - ",
         "Failed to Create File Shortcut - "},
        {"Creating Directory Shortcut", "Creating Directory Shortcut Successfully \\\\",
         "Creating Directory Shortcut Successfully - ", "Failed to Create Directory Shortcut",
         "Failed to Create Directory Shortcut \\\\", "Failed to Create Directory Shortcut - ",
         "Failed to Create Directory Shortcut - "},
    },
    {
        {"Removing Shortcut", "Removing Shortcut Successfully \\\\", "Removing Shortcut Successfully - ",
         "Failed to Remove Shortcut", "Failed to Remove Shortcut \\\\", "Failed to Remove Shortcut - ",
         "Failed to Remove Shortcut - "},
        {"Removing File Shortcut", "Removing File Shortcut Successfully \\\\", "Removing File Shortcut Successfully - ",
         "Failed to Remove File Shortcut", "Failed to Remove File Shortcut \\\\", "Failed to Remove File Shortcut - ",
         "Failed to Remove File Shortcut - "},
        {"Removing Directory Shortcut", "Removing Directory Shortcut Successfully \\\\",
         "Removing Directory Shortcut Successfully - ", "Failed to Remove Directory Shortcut",
         "Failed to Remove Directory Shortcut \\\\", "Failed to Remove Directory Shortcut - ",
         "Failed to Remove Directory Shortcut - "},
    },
};

/// A definition field the action cannot do without.
bool Required(const QString& value, const char* what, const QString& shortcutName) {
    // A value of only spaces counts as missing, and the error names the definition.
    if (!value.trimmed().isEmpty())
        return true;
    ReportErrorText(QStringLiteral("The definition \"%1\" gives no %2").arg(shortcutName, QLatin1StringView(what)));
    return false;
}

/// The definition's name leads out of the folder, or the path written would not fit a Windows path: the action
/// is refused before anything is touched.
bool Refused(const TShortcutDefinitionRecord& d, const QString& folder, const QString& written,
             const QString& shortcutName) {
    // The name check comes first; the length check runs only when it passes, so only one refusal
    // is reported.
    QString refusal = DefinitionNameRefusal(d);
    if (refusal.isEmpty() && JoinPath(folder, written).size() > kMaxPathLength)
        refusal = QStringLiteral("\"%1\" in the folder \"%2\" is longer than the %3 characters a path may have")
                      .arg(written, folder)
                      .arg(kMaxPathLength);
    if (refusal.isEmpty())
        return false;
    ReportErrorText(QStringLiteral("The definition \"%1\" is not carried out: %2").arg(shortcutName, refusal));
    return true;
}

// Answers whether the action succeeded. Each refusal reports its own error and returns false, and
// exceptions are left to the caller.
bool Perform(const TRunSnapshot& run, bool create, const QString& folder, const QString& machine,
             const QString& shortcutName, TFolderProgress& progress) {
    // An empty folder means the machine had no entry for it, which gets its own message.
    if (!IsOnMachineShare(folder, machine)) {
        ReportErrorText(
            folder.isEmpty()
                ? QStringLiteral("No folder of %1 was found for \"%2\"").arg(machine, shortcutName)
                : QStringLiteral("The folder \"%1\" is not on the administrative share of %2").arg(folder, machine));
        return false;
    }
    // A deployment variable holds 255 characters: a folder that long may have been cut short, and acting on it
    // would write into (or delete from) another folder than the machine's.
    if (folder.size() >= DeploymentVariableMaxLength) {
        ReportErrorText(QStringLiteral("The folder \"%1\" of %2 for \"%3\" is %4 characters long or longer and "
                                       "may have been cut short: nothing is done")
                            .arg(folder, machine, shortcutName)
                            .arg(DeploymentVariableMaxLength));
        return false;
    }
    switch (run.ShortcutKind) {
    case skNormal: {
        const TShortcutDefinitionRecord& d = run.Normal.value(); // no definition raises: a failure of the action
        // Required runs before Refused, so an empty name is never length-checked.
        if (!Required(d.LinkName, "link name", shortcutName) ||
            Refused(d, folder, ShellLinkFileName(d.LinkName), shortcutName))
            return false;
        // Removal deletes the link by the definition's link name in the same folder.
        if (!create)
            return DeleteRemoteShellLink(machine, d.LinkName, folder, false);
        // The definition's icon index is not applied: every shortcut shows the icon file's first icon.
        return CreateRemoteShellLink(machine, d.TargetFileName, d.LinkName, folder, d.WorkingDir, d.Description,
                                     BYTE(ShowCmdValue(d.ShowCmd)), 0, d.IconFileName, 0, d.Arguments);
    }
    case skFileCopy: {
        const TShortcutDefinitionRecord& d = run.FileCopy.value();
        if (!Required(d.SourceLinkFileName, "source file", shortcutName) ||
            Refused(d, folder, LastPathName(d.SourceLinkFileName), shortcutName))
            return false;
        // The file keeps its own name in the folder, the name Refused checked for length.
        if (create)
            return CopyFileToRemoteFolder(machine, d.SourceLinkFileName, folder);
        // Removal uses only the file name of the source path, the name the copy left in the
        // folder.
        return DeleteFileFromRemoteFolder(machine, ExtractFileName(d.SourceLinkFileName), folder, false);
    }
    case skDirectoryCopy: {
        const TShortcutDefinitionRecord& d = run.DirectoryCopy.value();
        if (!Required(d.SourceDirectory, "source folder", shortcutName) ||
            Refused(d, folder, LastPathName(d.SourceDirectory), shortcutName))
            return false;
        // Progress counts files and holds the stop callback, so a long copy can end partway.
        if (create)
            return CopyDirectoryToRemoteFolder(machine, d.SourceDirectory, folder, &progress);
        return DeleteDirectoryFromRemoteFolder(machine, d.SourceDirectory, folder, &progress);
    }
    // Unreachable from RunShortcutAction, whose range check admits only the three kinds.
    default:
        return false;
    }
}

} // namespace

// A negative entry means the deployment does not know the name, and gives an empty folder.
QString ActionFolderOf(const DeploymentVariableBlock& variables, const QString& specialFolderName) {
    const int entry = ActionFolderEntry(specialFolderName);
    return entry < 0 ? QString() : variables[entry];
}

// Expects "\\<machine>\<letter>$" possibly followed by more. For example, "\\PC1\C$\Users" splits
// into PC1, C$ and Users and passes for machine PC1. "\\PC1\Share" fails on its second part.
bool IsOnMachineShare(const QString& folder, const QString& machine) {
    if (folder.size() < 2 || folder[0] != u'\\' || folder[1] != u'\\')
        return false;
    const QStringList parts = folder.mid(2).split(u'\\');
    if (parts.size() < 2 || parts[0].isEmpty() || parts[1].size() != 2 || !parts[1][0].isLetter() ||
        parts[1][1] != u'$')
        return false;
    // The machine name is compared without its UNC prefix and ignoring case; an empty name never
    // matches.
    const QString name = ExcludeUncPrefix(machine);
    return !name.isEmpty() && parts[0].compare(name, Qt::CaseInsensitive) == 0;
}

void RunShortcutAction(const TRunSnapshot& run, const QString& actionFolder, const QString& shortcutName,
                       TMachineReporter& report, const std::function<bool()>& stop) {
    const bool create = run.RunAction == RunActionCreateShortcut;
    // Unknown actions or kinds return silently, with no report rows.
    if ((!create && run.RunAction != RunActionRemoveShortcut) || run.ShortcutKind < skNormal ||
        run.ShortcutKind > skDirectoryCopy)
        return;
    // The kind's value indexes the second dimension; the range check above keeps it within the
    // array.
    const TActionTexts& texts = kTexts[create ? 0 : 1][run.ShortcutKind];
    bool done = false;
    TFolderProgress progress;
    progress.Stop = stop;
    // Any exception, such as a missing definition, is logged against the machine and counts as a
    // failure.
    try {
        done = Perform(run, create, actionFolder, report.Machine(), shortcutName, progress);
    } catch (...) {
        LogErrorEntry(ExceptionText(), report.Machine(), shortcutName);
        done = false;
    }
    // A stop outranks success or failure, since the folder is only partly copied or removed.
    if (progress.Stopped) {
        // A folder copy or removal stopped before a file or a subfolder: the machine holds part of the folder
        // (its own folder at least), and its rows say how far the action got, so that it can be applied again.
        const QString action = create ? QStringLiteral("Creating Directory Shortcut Stopped")
                                      : QStringLiteral("Removing Directory Shortcut Stopped");
        const QString howFar = create ? QStringLiteral("%1 - %2 file(s) copied before the stop")
                                      : QStringLiteral("%1 - %2 file(s) removed before the stop");
        report.StatusRow(action, howFar.arg(shortcutName).arg(progress.FilesDone));
        report.StatusText(action + QStringLiteral(" \\\\"));
        report.Live(action + QStringLiteral(" - ") + shortcutName, liFailure);
        report.FailedComputer(action + QStringLiteral(" - ") + shortcutName);
        return;
    }
    if (done) {
        report.StatusRow(QString::fromLatin1(texts.SuccessStatus), shortcutName);
        report.StatusText(QString::fromLatin1(texts.SuccessStatusText));
        report.Live(QString::fromLatin1(texts.SuccessLive) + shortcutName, liSuccess);
        // A removal also reports a second status text and live line.
        if (!create) {
            report.StatusText(QStringLiteral("Remove ShortCut Successfully \\\\"));
            report.Live(QStringLiteral("Remove ShortCut Successfully"), liSuccess);
        }
        return;
    }
    // Failure rows name the definition and mark the machine as failed.
    report.StatusRow(QString::fromLatin1(texts.FailureStatus), shortcutName);
    report.StatusText(QString::fromLatin1(texts.FailureStatusText));
    report.Live(QString::fromLatin1(texts.FailureLive) + shortcutName, liFailure);
    report.FailedComputer(QString::fromLatin1(texts.Reason) + shortcutName);
}
