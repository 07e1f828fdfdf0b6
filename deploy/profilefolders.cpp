/*
 * Works out, for a remote machine, the profile folders and names a deployment needs, as paths on
 * the administrative share of its system drive. Each public function first finds the machine's
 * layout from its system kind, then builds paths from the profiles base of that layout. The
 * profile in use is found by probing candidate folder names for a held-open NTUSER.DAT.
 * RemoteUserProfilePath can reuse earlier answers through a thread-local memo that lives only
 * while a TProfilePathScope exists on the same thread; ProfileSubfolder also goes through it.
 */
#include "deploy/profilefolders.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "core/shellfolders.h"
#include "core/strings.h"

#include <QHash>
#include <QStringList>
#include <exception>

const QString LocalSystemSid = QStringLiteral("S-1-5-18");

namespace {

enum class TLayout { None, DocumentsAndSettings, Users };

const char* const kInstallerUserData = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";

// When the system kind cannot be read, or is not one of the four listed kinds, the machine gets no
// layout, and every path built from the layout then stays empty or falls back.
TLayout ProfileLayout(const QString& machine) {
    TOSKind kind = osUnknown;
    if (!GetRemoteOSKind(machine, kind))
        return TLayout::None;
    switch (kind) {
    case osXP:
    case os2000:
    case os2003:
        return TLayout::DocumentsAndSettings;
    case osVista:
        return TLayout::Users;
    default:
        return TLayout::None;
    }
}

QString BareName(const QString& machine) {
    return ExcludeUncPrefix(machine);
}

/// The drive letter of the machine's Windows folder; "C" when it cannot be read.
QString SystemDrive(const QString& machine) {
    // Any exception from the remote read is swallowed, so a machine that cannot be reached still
    // yields a drive for the share path.
    try {
        QString drive;
        if (GetRemoteSystemDrive(machine, drive) && !drive.isEmpty())
            return drive;
    } catch (const std::exception&) {
    }
    return QStringLiteral("C");
}

/// "\\PC1\C$\Documents and Settings\" or "\\PC1\C$\Users\" (empty for no layout).
QString ProfilesBase(const QString& machine, const QString& drive, TLayout layout) {
    switch (layout) {
    case TLayout::DocumentsAndSettings:
        return QStringLiteral("\\\\%1\\%2$\\Documents and Settings\\").arg(BareName(machine), drive);
    case TLayout::Users:
        return QStringLiteral("\\\\%1\\%2$\\Users\\").arg(BareName(machine), drive);
    case TLayout::None:
        break;
    }
    return {};
}

/// A profile's hive is in use when its NTUSER.DAT exists and cannot be opened exclusively: a logged-on user,
/// or the deployment, has it loaded.
bool IsHiveInUse(const QString& profileFolder) {
    const QString hive = profileFolder + QStringLiteral("\\NTUSER.DAT");
    return PathExists(hive) && IsFileLocked(hive);
}

struct TProfileSearch {
    QString User;
    QString Domain;
    QString Drive;
    TLayout Layout = TLayout::None;
    QString Base;
    /// The folder name whose hive is in use; empty when none is.
    QString Found;
};

// Gathers the interactive user, drive, layout and profiles base in one pass, and stops before
// probing when there is no base or no user name. Candidates are probed in a fixed order and the
// first held hive wins. With user "jsmith", domain "CORP" and machine "\\PC1" on the Users layout,
// the probes are "\\PC1\C$\Users\jsmith", then "...\jsmith.CORP", then "...\jsmith.PC1". Found
// stays empty when none is held.
TProfileSearch FindProfileInUse(const QString& machine) {
    TProfileSearch search;
    QString sid;
    GetInteractiveUser(machine, search.User, search.Domain, sid); // its answer does not matter: the hive does
    search.Drive = SystemDrive(machine);
    search.Layout = ProfileLayout(machine);
    search.Base = ProfilesBase(machine, search.Drive, search.Layout);
    if (search.Base.isEmpty() || search.User.isEmpty())
        return search;
    const QStringList candidates = {search.User, search.User + u'.' + search.Domain,
                                    search.User + u'.' + BareName(machine)};
    for (const QString& name : candidates) {
        if (IsHiveInUse(search.Base + name)) {
            search.Found = name;
            break;
        }
    }
    return search;
}

/// The all-users profile folder's name, read from the machine's common desktop folder; false when that
/// folder cannot be read or does not lie in the layout's profiles folder.
bool AllUsersNameFromCommonDesktop(const QString& machine, TLayout layout, QString& name) {
    // The desktop path is turned into a share path, and the folder name just after the layout's
    // profiles folder is kept. For example, "C:\Documents and Settings\All Users\Desktop" leaves
    // "All Users". A path outside that folder, or an empty name, gives false, so callers fall back
    // to DefaultAllUsersName.
    QString desktop;
    if (!GetRemoteSpecialFolder(machine, rsfCommonDesktopDirectory, desktop))
        return false;
    QString share;
    ToAdminSharePath(machine, desktop, share);
    const QString marker =
        layout == TLayout::Users ? QStringLiteral("Users\\") : QStringLiteral("Documents and Settings\\");
    if (!ExtractBetween(share, marker, QStringLiteral("\\")) || share.isEmpty())
        return false;
    name = share;
    return true;
}

QString DefaultAllUsersName(TLayout layout) {
    return layout == TLayout::Users ? QStringLiteral("Public") : QStringLiteral("All Users");
}

/// The profile in use + the layout's suffix; "\\PC1\C$" on a machine of neither layout.
void ProfileSubfolder(const QString& machine, const char* documentsAndSettingsSuffix, const char* usersSuffix,
                      QString& path) {
    // The bare administrative share on C: is the answer whenever the layout is unknown, the layout
    // lookup raises, or no profile is found.
    path = QStringLiteral("\\\\%1\\C$").arg(BareName(machine));
    TLayout layout = TLayout::None;
    try {
        layout = ProfileLayout(machine);
    } catch (const std::exception&) {
        return;
    }
    try {
        if (layout == TLayout::DocumentsAndSettings || layout == TLayout::Users) {
            QString profile;
            // The profile starts empty, so inside a TProfilePathScope this reuses the machine's
            // remembered profile. For example, a Users-layout profile "\\PC1\C$\Users\jsmith" with
            // "\AppData\Local\Temp" gives "\\PC1\C$\Users\jsmith\AppData\Local\Temp".
            RemoteUserProfilePath(machine, profile);
            if (!profile.isEmpty())
                path = profile + QLatin1StringView(layout == TLayout::Users ? usersSuffix : documentsAndSettingsSuffix);
        }
    } catch (const std::exception&) {
    }
}

} // namespace

namespace {

/// The profiles in use that RemoteUserProfilePath found on this thread within a TProfilePathScope.
struct TProfilePathMemo {
    int Scopes = 0;
    // Keys are the machine names exactly as callers pass them, so "\\PC1" and "PC1" are remembered
    // separately.
    QHash<QString, QString> Paths; // by machine name as given
};

// Thread-local, so scopes and remembered paths on one thread never affect another thread.
thread_local TProfilePathMemo tProfilePaths;

} // namespace

TProfilePathScope::TProfilePathScope() {
    ++tProfilePaths.Scopes;
}

TProfilePathScope::~TProfilePathScope() {
    // Only the outermost scope's end empties the memo; inner scopes that close leave it intact for
    // the outer one.
    if (--tProfilePaths.Scopes == 0)
        tProfilePaths.Paths.clear();
}

void RemoteUserProfilePath(const QString& machine, QString& path) {
    // Only calls that start with an empty path use the memo, because a non-empty starting value
    // changes the fallback below. A machine with no layout is remembered with its empty answer as
    // well.
    const bool remember = tProfilePaths.Scopes > 0 && path.isEmpty();
    if (remember) {
        const auto it = tProfilePaths.Paths.constFind(machine);
        if (it != tProfilePaths.Paths.constEnd()) {
            path = *it;
            return;
        }
    }
    // If this raises, the insert below is never reached, so a failed lookup is not remembered.
    const TProfileSearch search = FindProfileInUse(machine);
    if (!search.Found.isEmpty())
        path = search.Base + search.Found;
    else if (path.isEmpty() && !search.Base.isEmpty())
        path = search.Base + (search.User.isEmpty() ? QStringLiteral("Administrator") : search.User);
    if (remember)
        tProfilePaths.Paths.insert(machine, path);
}

void RemoteProfileUserName(const QString& machine, QString& name) {
    name.clear();
    QString user;
    try {
        // Name takes the found folder name, or stays empty when no hive is held.
        const TProfileSearch search = FindProfileInUse(machine);
        user = search.User;
        name = search.Found;
    } catch (const std::exception&) {
        if (name.isEmpty())
            name = user;
        if (name.isEmpty())
            name = QStringLiteral("Administrator");
    }
}

void RemoteAllUsersProfilePath(const QString& machine, QString& path) {
    path.clear();
    TLayout layout = TLayout::None;
    try {
        // Any exception from here on keeps the layout already found, so the C: fallback below
        // still applies. An exception from the layout lookup itself leaves the path empty.
        layout = ProfileLayout(machine);
        if (layout == TLayout::None)
            return;
        const QString drive = SystemDrive(machine);
        QString name;
        if (AllUsersNameFromCommonDesktop(machine, layout, name)) {
            path = ProfilesBase(machine, drive, layout) + name;
            return;
        }
    } catch (const std::exception&) {
    }
    // The folder could not be read: the system's usual all-users folder on C:.
    if (layout != TLayout::None)
        path = ProfilesBase(machine, QStringLiteral("C"), layout) + DefaultAllUsersName(layout);
}

void RemoteAllUsersFolderName(const QString& machine, QString& name) {
    TLayout layout = TLayout::None;
    try {
        // As in RemoteAllUsersProfilePath, an exception after the layout is known falls through to
        // the layout's usual name.
        layout = ProfileLayout(machine);
        if (layout == TLayout::None)
            return;
        QString found;
        if (AllUsersNameFromCommonDesktop(machine, layout, found)) {
            name = found;
            return;
        }
    } catch (const std::exception&) {
    }
    if (layout != TLayout::None)
        name = DefaultAllUsersName(layout);
}

void RemoteTempPath(const QString& machine, QString& path) {
    ProfileSubfolder(machine, "\\Local Settings\\Temp", "\\AppData\\Local\\Temp", path);
}

void RemoteTempInternetFilesPath(const QString& machine, QString& path) {
    ProfileSubfolder(machine, "\\Local Settings\\Temporary Internet Files",
                     "\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files", path);
}

void RemoteQuickLaunchPath(const QString& machine, QString& path) {
    ProfileSubfolder(machine, "\\Application Data\\Microsoft\\Internet Explorer\\Quick Launch",
                     "\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch", path);
}

bool InstallerUserDataSid(const QString& machine, QString& sid) {
    sid.clear();
    // The registry object is opened read-only on HKEY_LOCAL_MACHINE of the machine. The local
    // machine is reached with an empty connection name, any other machine by its "\\" name.
    TQvyRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!registry.UseMachineConnection(IsLocalMachine(machine) ? QString() : IncludeUncPrefix(machine))) {
        // Reading on regardless would answer from this computer's own registry.
        ReportErrorText(QStringLiteral("The Windows Installer user data of %1 cannot be read: %2")
                            .arg(BareName(machine), GetLastErrorText().trimmed()));
        return false;
    }
    QStringList names;
    try {
        // A key that is missing, or a read that raises, both leave the list empty.
        if (registry.OpenKeyReadOnly(QString::fromLatin1(kInstallerUserData)))
            registry.GetKeyNames(names);
    } catch (const std::exception&) {
        names.clear();
    }
    registry.CloseKey();
    // Only the first subkey name counts. An empty list, or an empty first name, gives "S-1-5-18".
    sid = !names.isEmpty() && !names.first().isEmpty() ? names.first() : LocalSystemSid;
    return true;
}
