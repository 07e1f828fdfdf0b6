#pragma once
// Shell-folder variables and the special folders of a remote machine. A special folder is looked up in the
// machine's registry without running anything there: per-user folders in the "Shell Folders" of the user
// logged on interactively, common and system folders in the machine's own keys, the profile folders through
// the program's exported profile-path functions. A value that holds shell-folder variables ("%SYSTEMROOT%",
// "%USERPROFILE%", ...) has them replaced by the same machine's folders.
//
// Failures give false with the reason in the last-error slot (core/log.h). The tables are constant, so the
// deployment workers resolve folders of different machines in parallel.
#include "platform/win/registry.h"

#include <QString>
#include <cstdint>

/// One shell-folder variable: its name with the percent signs, in capitals, and the folder's CSIDL.
struct TShellVarRec {
    const char* Name;
    std::uint8_t Csidl;
};

constexpr int ShellVariableCount = 38;
/// Searched in this order: the first row whose name occurs in a text wins.
extern const TShellVarRec ShellVariables[ShellVariableCount];

/// The special folders a shortcut definition can name ("rsfDeskTop" ... "rsfQuickLaunch").
enum TRemoteSpecialFolder : std::uint8_t {
    rsfDeskTop = 0,
    rsfPrograms = 1,
    rsfPersonal = 2,
    rsfFavorites = 3,
    rsfStartup = 4,
    rsfRecent = 5,
    rsfSendTo = 6,
    rsfStartMenu = 7,
    rsfDesktopDirectory = 8,
    rsfNetHood = 9,
    rsfFonts = 10,
    rsfTemplates = 11,
    rsfCommonStartmenu = 12,
    rsfCommonPrograms = 13,
    rsfCommonStartup = 14,
    rsfCommonDesktopDirectory = 15,
    rsfAppdata = 16,
    rsfPrintHood = 17,
    rsfLocalAppData = 18,
    rsfCommonFavorites = 19,
    rsfInternetCache = 20,
    rsfCookies = 21,
    rsfHistory = 22,
    rsfCommonAppData = 23,
    rsfWindows = 24,
    rsfSystem = 25,
    rsfProgramFiles = 26,
    rsfMyPictures = 27,
    rsfUserProfile = 28,
    rsfProgramFilesX86 = 29, // has no stored name: the definition dialogs do not offer it
    rsfCommonTemplates = 30,
    rsfCommonDocuments = 31,
    rsfCommonAdmintools = 32,
    rsfAdmintools = 33,
    rsfProfileDirectory = 34,
    rsfTasks = 35,
    rsfQuickLaunch = 36,
};
constexpr int RemoteSpecialFolderCount = 37;

/// Where a special folder is found: a value under the root key (HKEY_USERS: below the interactive user's
/// SID) followed by Suffix, or, for the root ExportedResolverRootKey of core/profiles.h, the result of the
/// program's exported function named ValueName.
struct TSpecialFolderRec {
    HKEY RootKey = nullptr;
    QString KeyPath;
    QString ValueName;
    QString Suffix;
};

/// The CSIDL of each special folder (0x3F and 0x40 are the program's own numbers for the tasks and
/// quick-launch folders).
extern const std::uint8_t SpecialFolderCsidls[RemoteSpecialFolderCount];

/// The stored name of a folder ("rsfDeskTop"); rsfProgramFilesX86 is named "rsfProgramFilesX86" here only.
QString SpecialFolderName(TRemoteSpecialFolder index);
/// The folder of a stored name, compared without regard to case; false for an unknown name.
bool FindSpecialFolderByName(const QString& name, TRemoteSpecialFolder& index);

/// The first row of ShellVariables whose name occurs anywhere in Text (compared in capitals a to z).
bool FindShellVariable(const QString& text, QString& name, std::uint8_t& csidl);
/// The first special folder with that CSIDL.
bool FindSpecialFolderByCsidl(std::uint8_t csidl, TRemoteSpecialFolder& index);
TSpecialFolderRec GetSpecialFolderEntry(TRemoteSpecialFolder index);
/// GetShellFolderValue of core/profiles.h on the folder's row: a TShellFolderResult code.
int ResolveSpecialFolder(const QString& machine, TRemoteSpecialFolder index, QString& path);

/// The folder as the machine sees it ("C:\Documents and Settings\jsmith\Desktop"), its variables expanded.
/// Fails with ERROR_NOT_LOGGED_ON (a per-user folder and nobody logged on interactively),
/// ERROR_NO_NET_OR_BAD_PATH (the value is missing or empty), ERROR_REGISTRY_IO_FAILED (no connection, the key
/// does not open, the resolver fails), or the reason its variables could not be expanded. A value that
/// refers back to itself, directly or through other folders' values, fails with a text saying so. Within one
/// look-up each folder is resolved once, however many values name it, and a folder or expansion longer than
/// MaxLongPathLength fails as a missing value (ERROR_NO_NET_OR_BAD_PATH). A missing or empty value and a
/// per-user folder with nobody logged on are answers, not failures: they are recorded but not logged.
bool GetRemoteSpecialFolder(const QString& machine, TRemoteSpecialFolder index, QString& path);
/// Replaces the shell-folder variables of Path, one variable a pass in table order, by the machine's folders.
/// A "%" that starts no known variable fails with InvalidShellVariableText. Expanded tells whether a variable
/// was met.
bool ExpandShellFolderVariables(const QString& machine, QString& path, bool* expanded = nullptr);

/// The machine's Windows folder ("C:\WINDOWS").
bool GetRemoteSystemRoot(const QString& machine, QString& path);
/// The Windows folder's own name ("WINDOWS").
bool GetRemoteSystemRootName(const QString& machine, QString& name);
/// The drive letter of the Windows folder ("C"), the drive whose administrative share holds the profiles.
bool GetRemoteSystemDrive(const QString& machine, QString& drive);
