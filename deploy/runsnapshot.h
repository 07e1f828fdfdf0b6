#pragma once
// What a deployment worker reads of its run, taken by the user-interface thread when the run starts and
// handed to every worker by value: the thread count and the checks of the settings, the run's action, the
// chosen shortcut definition of each kind, the alternate credentials and this computer's name. Workers never
// read windows or shared tables; a change of the settings during a run cannot reach them.
#include "deploy/shortcutdefinitions.h"

#include <QString>
#include <optional>
#include <vector>

/// The action keywords of a run (the failed-computer rows carry them).
inline const QString RunActionCreateShortcut = QStringLiteral("CREATESHORTCUT");
inline const QString RunActionRemoveShortcut = QStringLiteral("REMOVESHORTCUT");
inline const QString RunActionFetchVariables = QStringLiteral("FETCHVARIABLES");

/// One row of the alternate credentials: the account used for the machines of a domain or workgroup.
struct TAltCredentialRow {
    QString Domain;
    QString UserName;
    QString Password; // Base64 of the password's bytes, as the credential file stores it

    /// A row from a password in plain text (as the credentials window hands it), encoded once here.
    static TAltCredentialRow FromPlain(const QString& domain, const QString& userName, const QString& password);
    /// The password in plain text: Password decoded once.
    QString DecodedPassword() const;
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
    std::optional<TShortcutDefinitionRecord> Normal;
    std::optional<TShortcutDefinitionRecord> FileCopy;
    std::optional<TShortcutDefinitionRecord> DirectoryCopy;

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
