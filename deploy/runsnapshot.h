#pragma once
// What a deployment worker reads of its run, taken by the user-interface thread when the run starts and
// handed to every worker by value: the thread count and the checks of the settings, the run's action, the
// chosen shortcut definition of each kind, the alternate credentials and this computer's name. Workers never
// read windows or shared tables; a change of the settings during a run cannot reach them.
#include <QString>
#include <optional>
#include <vector>

/// The action keywords of a run (the failed-computer rows carry them).
inline const QString RunActionCreateShortcut = QStringLiteral("CREATESHORTCUT");
inline const QString RunActionRemoveShortcut = QStringLiteral("REMOVESHORTCUT");
inline const QString RunActionFetchVariables = QStringLiteral("FETCHVARIABLES");

/// The kind of a shortcut definition, the item index of the definition choice's action box.
enum TShortCutKind : int {
    skNormal = 0,
    skFileCopy = 1,
    skDirectoryCopy = 2,
};

/// A "Normal" definition: a shortcut written field by field.
struct TNormalDefinition {
    QString ShortCutName;
    QString TargetFileName;
    QString LinkName;
    QString ShellSpecialFolder;
    QString WorkingDir;
    QString Description;
    QString ShowCmd;
    QString IconFileName;
    QString IconIndex;
    QString Arguments;
};

/// A "File Copy" definition: a shortcut file of this computer copied into the folder.
struct TFileCopyDefinition {
    QString ShortCutName;
    QString SourceLinkFileName;
    QString ShellSpecialFolder;
};

/// A "Directory Copy" definition: a folder of this computer copied into the folder.
struct TDirectoryCopyDefinition {
    QString ShortCutName;
    QString SourceDirectory;
    QString ShellSpecialFolder;
};

/// One row of the alternate credentials: the account used for the machines of a domain or workgroup.
struct TAltCredentialRow {
    QString Domain;
    QString UserName;
    QString Password; // Base64 of the password's bytes
};

struct TRunSnapshot {
    /// Workers at a time, 1 to 30.
    int ThreadCount = 1;
    bool LiveResults = true;
    // The checks of the settings, with their defaults.
    bool AlwaysPing = true;
    bool UseAltCredentials = true;
    bool SkipAdminAssureRights = true;
    bool CheckForRRSRunning = false;
    bool CheckForAdminPrivilege = true;
    bool EnableWorkDomainCheck = false;

    QString RunAction;
    /// The chosen kind (a TShortCutKind; another index acts on nothing).
    int ShortcutKind = skNormal;
    /// The current row of each kind's definition table; none when that table has no rows.
    std::optional<TNormalDefinition> Normal;
    std::optional<TFileCopyDefinition> FileCopy;
    std::optional<TDirectoryCopyDefinition> DirectoryCopy;

    std::vector<TAltCredentialRow> AltCredentials;
    /// This computer's name, without "\\".
    QString LocalComputerName;

    /// One worker at a time: the workers show their steps in the status text.
    bool Single() const { return ThreadCount == 1; }
    /// One worker at a time with live results on: the workers add live lines.
    bool Live() const { return LiveResults && ThreadCount == 1; }
    /// The first credential row (in table order) of the domain, compared without regard to case; null when
    /// there is none.
    const TAltCredentialRow* FindAltCredential(const QString& domain) const;
};
