#pragma once
// Folders of user profiles that the special-folder table cannot give directly: the profile folder whose hive
// is in use, the all-users profile, the user's temporary, Internet-cache and Quick Launch folders, the names
// of those profile folders, and the first SID of the machine's Windows Installer user data. They are
// deployment variables of a machine; they only read from it and run on the deployment worker's thread.
//
// Two profile layouts are known, chosen by the machine's system: "Documents and Settings" (2000, XP, Server
// 2003) and "Users" (Vista). Profile paths are built on the administrative share of the machine's system
// drive: "\\PC1\C$\Documents and Settings\jsmith". A machine of neither layout (NT 4, or a system not
// recognised) has no profile path.
//
// Machine names come with or without "\\".
#include <QString>

/// The share path of the profile folder in use for the machine's last logged-on user: the first of "user",
/// "user.DOMAIN" and "user.MACHINE" whose NTUSER.DAT exists and is held open. When none is, Path keeps a
/// non-empty starting value; otherwise it becomes the profile of that user (of "Administrator" when nobody
/// is known), or stays empty on a machine of neither layout.
void RemoteUserProfilePath(const QString& machine, QString& path);
/// While one exists on the calling thread, RemoteUserProfilePath with an empty starting value answers each
/// machine's profile from the first time it worked it out there (an answer that raised is not kept): the
/// deployment variables of one machine ask for it several times within moments. Scopes nest.
class TProfilePathScope {
public:
    TProfilePathScope();
    ~TProfilePathScope();
    TProfilePathScope(const TProfilePathScope&) = delete;
    TProfilePathScope& operator=(const TProfilePathScope&) = delete;
};

/// The name of the profile folder RemoteUserProfilePath finds in use; empty when none is.
void RemoteProfileUserName(const QString& machine, QString& name);
/// The share path of the all-users profile, taken from the machine's common desktop folder; the system's
/// usual one on C: ("\\PC1\C$\Documents and Settings\All Users", "\\PC1\C$\Users\Public") when that
/// folder cannot be read.
void RemoteAllUsersProfilePath(const QString& machine, QString& path);
/// The name of the all-users profile folder ("All Users", "Public"); Name keeps its starting value on a
/// machine of neither layout.
void RemoteAllUsersFolderName(const QString& machine, QString& name);
/// The user's temporary folder: the profile in use + "\Local Settings\Temp" or "\AppData\Local\Temp";
/// "\\PC1\C$" on a machine of neither layout.
void RemoteTempPath(const QString& machine, QString& path);
/// The user's Temporary Internet Files folder, likewise.
void RemoteTempInternetFilesPath(const QString& machine, QString& path);
/// The user's Quick Launch folder, likewise.
void RemoteQuickLaunchPath(const QString& machine, QString& path);

/// The system's own SID, the answer when the machine's Installer user data names no user.
extern const QString LocalSystemSid;
/// The first SID under the machine's "SOFTWARE\Microsoft\Windows\CurrentVersion\Installer\UserData", or
/// LocalSystemSid when that key is missing or empty. False, with SID empty and the reason recorded, when the
/// machine's registry cannot be reached: the answer then never comes from another computer's registry.
bool InstallerUserDataSid(const QString& machine, QString& sid);
