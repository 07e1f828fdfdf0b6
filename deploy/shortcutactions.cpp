#include "deploy/shortcutactions.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/shortcuts.h"
#include "platform/win/shelllink.h"

namespace {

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
    if (!value.trimmed().isEmpty())
        return true;
    ReportErrorText(QStringLiteral("The definition \"%1\" gives no %2").arg(shortcutName, QLatin1StringView(what)));
    return false;
}

bool Perform(const TRunSnapshot& run, bool create, const QString& folder, const QString& machine,
             const QString& shortcutName) {
    if (!IsOnMachineShare(folder, machine)) {
        ReportErrorText(
            folder.isEmpty()
                ? QStringLiteral("No folder of %1 was found for \"%2\"").arg(machine, shortcutName)
                : QStringLiteral("The folder \"%1\" is not on the administrative share of %2").arg(folder, machine));
        return false;
    }
    switch (run.ShortcutKind) {
    case skNormal: {
        const TShortcutDefinitionRecord& d = run.Normal.value(); // no definition raises: a failure of the action
        if (!Required(d.LinkName, "link name", shortcutName))
            return false;
        if (!create)
            return DeleteRemoteShellLink(machine, d.LinkName, folder, false);
        // The definition's icon index is not applied: every shortcut shows the icon file's first icon.
        return CreateRemoteShellLink(machine, d.TargetFileName, d.LinkName, folder, d.WorkingDir, d.Description,
                                     BYTE(ShowCmdValue(d.ShowCmd)), 0, d.IconFileName, 0, d.Arguments);
    }
    case skFileCopy: {
        const TShortcutDefinitionRecord& d = run.FileCopy.value();
        if (!Required(d.SourceLinkFileName, "source file", shortcutName))
            return false;
        if (create)
            return CopyFileToRemoteFolder(machine, d.SourceLinkFileName, folder);
        return DeleteFileFromRemoteFolder(machine, ExtractFileName(d.SourceLinkFileName), folder, false);
    }
    case skDirectoryCopy: {
        const TShortcutDefinitionRecord& d = run.DirectoryCopy.value();
        if (!Required(d.SourceDirectory, "source folder", shortcutName))
            return false;
        if (create)
            return CopyDirectoryToRemoteFolder(machine, d.SourceDirectory, folder);
        return DeleteDirectoryFromRemoteFolder(machine, d.SourceDirectory, folder);
    }
    default:
        return false;
    }
}

} // namespace

QString ActionFolderOf(const DeploymentVariableBlock& variables, const QString& specialFolderName) {
    const int entry = ActionFolderEntry(specialFolderName);
    return entry < 0 ? QString() : variables[entry];
}

bool IsOnMachineShare(const QString& folder, const QString& machine) {
    if (folder.size() < 2 || folder[0] != u'\\' || folder[1] != u'\\')
        return false;
    const QStringList parts = folder.mid(2).split(u'\\');
    if (parts.size() < 2 || parts[0].isEmpty() || parts[1].size() != 2 || !parts[1][0].isLetter() ||
        parts[1][1] != u'$')
        return false;
    const QString name = ExcludeUncPrefix(machine);
    return !name.isEmpty() && parts[0].compare(name, Qt::CaseInsensitive) == 0;
}

void RunShortcutAction(const TRunSnapshot& run, const QString& actionFolder, const QString& shortcutName,
                       TMachineReporter& report) {
    const bool create = run.RunAction == RunActionCreateShortcut;
    if ((!create && run.RunAction != RunActionRemoveShortcut) || run.ShortcutKind < skNormal ||
        run.ShortcutKind > skDirectoryCopy)
        return;
    const TActionTexts& texts = kTexts[create ? 0 : 1][run.ShortcutKind];
    bool done = false;
    try {
        done = Perform(run, create, actionFolder, report.Machine(), shortcutName);
    } catch (...) {
        done = false;
    }
    if (done) {
        report.StatusRow(QString::fromLatin1(texts.SuccessStatus), shortcutName);
        report.StatusText(QString::fromLatin1(texts.SuccessStatusText));
        report.Live(QString::fromLatin1(texts.SuccessLive) + shortcutName, liSuccess);
        if (!create) {
            report.StatusText(QStringLiteral("Remove ShortCut Successfully \\\\"));
            report.Live(QStringLiteral("Remove ShortCut Successfully"), liSuccess);
        }
        return;
    }
    report.StatusRow(QString::fromLatin1(texts.FailureStatus), shortcutName);
    report.StatusText(QString::fromLatin1(texts.FailureStatusText));
    report.Live(QString::fromLatin1(texts.FailureLive) + shortcutName, liFailure);
    report.FailedComputer(QString::fromLatin1(texts.Reason) + shortcutName);
}
