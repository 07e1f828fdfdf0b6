#pragma once
// User profiles, hives and a machine's environment: the profiles of a machine (their SIDs and folders), the
// last and the interactively logged-on user, loading and unloading a user's hive under HKEY_USERS, the
// machine's basic variables rebuilt from its registry, and one special-folder value (GetShellFolderValue).
//
// Machine names come with or without "\\"; an empty name means this computer and its local registry. Every
// key and connection an operation opens is closed before it returns. Failures leave their reason in the
// last-error slot.
#include "platform/win/registry.h"

#include <QString>
#include <QStringList>

/// The root key of GetShellFolderValue that names an exported resolver of the program instead of a key.
inline HKEY const ExportedResolverRootKey = reinterpret_cast<HKEY>(std::intptr_t(-2));

/// The longest path Windows takes (its long-path limit). A folder or an expanded text that would come out
/// longer is refused: nothing a machine stores can make a look-up build more than this.
constexpr qsizetype MaxLongPathLength = 32767;

/// Result codes of GetShellFolderValue.
enum TShellFolderResult {
    sfrFound = 0,
    sfrNoInteractiveUser = 1,
    sfrEmpty = 2,
    sfrFailed = 3,
};

bool ExpandLocalEnvironment(QString& text);
/// A SID text of 5..32 (UserAccountsOnly) or 1..32 sub-authorities, never a ".default" or "classes" key.
bool IsSidText(const QString& text, bool userAccountsOnly);
/// The SIDs of the profiles whose hives are loaded on the machine; true when there is one.
bool GetProfileSids(QStringList& list, const QString& machine);
bool HiveKeyExists(const QString& machine, const QString& subKey);
bool KeyExistsUnder(HKEY rootKey, const QString& subKey);

/// The user last logged on at the machine (on Vista "LastLoggedOnSAMUser" split into domain and user, a
/// local account giving the domain "."; else Winlogon's default user and domain). Without a default user or
/// domain (nobody has logged on) the text "No Default User/Domain name available." is recorded, not logged.
bool GetLoggedOnUser(const QString& machine, QString& user, QString& domain);
bool GetLocalLoggedOnUser(QString& user, QString& domain);
/// GetLoggedOnUser and the account's SID text, looked up with the domain as the system name; a local
/// account (domain ".") is looked up on the machine itself.
bool GetLoggedOnUserSid(const QString& machine, QString& user, QString& domain, QString& sid);
/// The last logged-on user, true only when that user's hive is loaded by an interactive logon.
bool GetInteractiveUser(const QString& machine, QString& user, QString& domain, QString& sid);
bool GetInteractiveUserSid(const QString& machine, QString& sid);
void GetInteractiveUserSidOrEmpty(const QString& machine, QString& sid);
bool IsInteractiveUserLoggedOn(const QString& machine);

/// Replaces each "%NAME%" of Text by its value in Variables ("%NAME%=value" lines, any case). A name that
/// is not in the list fails with ERROR_NO_TOKEN, and so does a text that keeps naming variables after as
/// many replacements as the list could make (a value that contains its own name), and a replacement that
/// would make the text longer than MaxLongPathLength (Text keeps the last replacement that fitted).
bool ExpandVariables(QString& text, const QStringList& variables);
/// The machine's %SYSTEMROOT%, %SYSTEMDRIVE%, %TMP%, %TEMP%, %WINDIR% and %COMSPEC% from a connected
/// HKEY_LOCAL_MACHINE.
bool ReadMachineEnvironment(HKEY rootKey, QStringList& variables);
bool GetMachineEnvironment(const QString& machine, QStringList& variables);
bool ExpandMachineVariables(const QString& machine, QString& text);
bool ExpandProfilePath(const QString& machine, QString& path);

bool GetUserHiveFileName(const QString& machine, const QString& sid, QString& fileName);
bool LoadUserHive(const QString& machine, const QString& hiveFile, const QString& subKey);
bool UnloadUserHive(const QString& machine, const QString& subKey);

/// A special-folder value of the machine's interactive user (RootKey HKEY_USERS: under its SID), of another
/// root, or (RootKey ExportedResolverRootKey) the result of the program's exported function named
/// ValueName. Returns a TShellFolderResult.
int GetShellFolderValue(const QString& machine, HKEY rootKey, const QString& keyPath, const QString& valueName,
                        const QString& suffix, QString& path);

// The functions exported by name from the program itself (see GetShellFolderValue). Texts cross the
// boundary as NUL-terminated UTF-16; Path receives at most PathSize characters with the terminator.
extern "C" {
using TQvyProfilePathFunction = bool (*)(const char16_t* machine, const char16_t* sid, char16_t* path, int pathSize);
__attribute__((visibility("default"))) bool QvyGetProfileImagePath(const char16_t* machine, const char16_t* sid,
                                                                   char16_t* path, int pathSize);
__attribute__((visibility("default"))) bool QvyGetProfilesDirectory(const char16_t* machine, const char16_t* sid,
                                                                    char16_t* path, int pathSize);
}

/// The two exported functions with the program's own text type.
bool GetProfileImagePath(const QString& machine, const QString& sid, QString& path);
bool GetProfilesDirectory(const QString& machine, const QString& sid, QString& path);
