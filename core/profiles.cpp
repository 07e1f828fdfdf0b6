#include "core/profiles.h"

#include "core/files.h"
#include "core/lists.h"
#include "core/log.h"
#include "core/machinesession.h"
#include "core/registry.h"
#include "core/security.h"
#include "core/strings.h"
#include "platform/win/sysinfo.h"

#include <vector>

namespace {

const QString kProfileList = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList");
const QString kNtCurrentVersion = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
const QString kSessionEnvironment = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");
const QString kLogonUI = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Authentication\\LogonUI");
const QString kWinlogon = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon");

// The value of a "%NAME%=value" line whose name matches, ignoring case.
bool FindVariable(const QStringList& variables, const QString& name, QString& value) {
    for (const QString& line : variables) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && line.left(equals).compare(name, Qt::CaseInsensitive) == 0) {
            value = line.mid(equals + 1);
            return true;
        }
    }
    return false;
}

// Copies text and its terminator into the caller's buffer. A text that does not fit is not cut to a shorter
// path that looks valid: the buffer gets an empty text and the answer is false.
bool CopyOut(const QString& text, char16_t* path, int pathSize) {
    if (!path || pathSize <= 0)
        return false;
    if (text.size() >= pathSize) {
        path[0] = 0;
        return false;
    }
    const int count = int(text.size());
    for (int i = 0; i < count; ++i)
        path[i] = text[i].unicode();
    path[count] = 0;
    return true;
}

QString FromWide(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

// A hive loaded or unloaded may change who counts as logged on and where the user's folders are.
void ForgetUserAnswers(const QString& machine) {
    if (TMachineSession* session = TMachineSession::Of(machine))
        session->ForgetUserAnswers();
    if (IsLocalMachine(machine)) {
        if (std::optional<TMachineSession::TInteractiveUser>* kept = TMachineSession::ThisComputersUser())
            kept->reset();
    }
}

} // namespace

bool ExpandLocalEnvironment(QString& text) {
    const DWORD needed = ExpandEnvironmentStrings(text, nullptr, 0);
    if (needed == 0)
        return false;
    QString expanded;
    if (ExpandEnvironmentStrings(text, &expanded, needed) == 0)
        return false;
    const qsizetype nul = expanded.indexOf(QChar(0));
    text = nul >= 0 ? expanded.left(nul) : expanded;
    return true;
}

bool IsSidText(const QString& text, bool userAccountsOnly) {
    if (text.contains(QLatin1StringView(".default"), Qt::CaseInsensitive) ||
        text.contains(QLatin1StringView("classes"), Qt::CaseInsensitive))
        return false;
    if (!text.startsWith(QLatin1StringView("S-"), Qt::CaseInsensitive))
        return false;
    const int subAuthorities = int(text.count(u'-')) - 2;
    return subAuthorities >= (userAccountsOnly ? 5 : 1) && subAuthorities <= 32;
}

bool GetProfileSids(QStringList& list, const QString& machine) {
    list.clear();
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_USERS);
    if (!registry)
        return false;
    QStringList loaded;
    if (registry->OpenKeyReadOnly(QStringLiteral("\\")))
        registry->GetKeyNames(loaded);
    if (loaded.isEmpty())
        return false;
    registry->CloseKey();
    registry->SetRootKey(HKEY_LOCAL_MACHINE);
    if (!ExcludeUncPrefix(machine).isEmpty() && !registry->ConnectToMachine(IncludeUncPrefix(machine)))
        return false;
    if (!registry->OpenKeyReadOnly(kProfileList))
        return false;
    for (const QString& name : loaded) {
        if (IsSidText(name, true) && registry->KeyExists(name))
            list.append(name);
    }
    return !list.isEmpty();
}

bool HiveKeyExists(const QString& machine, const QString& subKey) {
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_USERS);
    if (!registry)
        return false;
    const LONG rc = registry->OpenKeyWithSecurity(subKey, false, nullptr);
    if (rc != ERROR_SUCCESS && rc != LONG(ERROR_FILE_NOT_FOUND))
        ReportErrorCode(DWORD(rc));
    return rc == ERROR_SUCCESS;
}

bool KeyExistsUnder(HKEY rootKey, const QString& subKey) {
    HKEY key = nullptr;
    if (RegOpenKey(rootKey, subKey, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool GetLoggedOnUser(const QString& machine, QString& user, QString& domain) {
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_LOCAL_MACHINE);
    if (!registry)
        return false;
    if (Is64BitRegistry(registry->RootKey()))
        registry->SetAccess(registry->Access() | KEY_WOW64_64KEY);

    if (IsWindowsVistaRoot(registry->RootKey())) {
        if (!registry->OpenKey(kLogonUI, false)) {
            ReportErrorText(KeyNotFoundText(registry->CurrentPath(),
                                            QStringLiteral("..\\Windows\\CurrentVersion\\Authentication\\LogonUI")));
            return false;
        }
        QString value;
        if (!registry->ReadStringEX(QStringLiteral("LastLoggedOnSAMUser"), value)) {
            domain.clear();
            user.clear();
            ReportErrorText(ValueNotFoundText(registry->CurrentPath(), QStringLiteral("LastLoggedOnSAMUser")));
            return false;
        }
        // "DOMAIN\user", ".\user" for a local account; a value without "\" names only a domain.
        const qsizetype slash = value.indexOf(u'\\');
        domain = slash < 0 ? value : value.left(slash);
        user = slash < 0 ? QString() : value.mid(slash + 1);
        return true;
    }

    if (!registry->OpenKeyReadOnly(kWinlogon))
        return false;
    bool result = true;
    if (registry->ValueExists(QStringLiteral("DefaultUserName"))) {
        user = registry->ReadString(QStringLiteral("DefaultUserName"));
    } else {
        user.clear();
        result = false;
    }
    if (result) {
        if (registry->ValueExists(QStringLiteral("DefaultDomainName"))) {
            domain = registry->ReadString(QStringLiteral("DefaultDomainName"));
        } else {
            domain.clear();
            result = false;
        }
    } else {
        domain.clear();
    }
    // A machine nobody has logged on to has no default user: the callers expect it, so it is not logged.
    if (!result)
        RecordErrorText(QStringLiteral("No Default User/Domain name available."));
    return result;
}

bool GetLocalLoggedOnUser(QString& user, QString& domain) {
    return GetLoggedOnUser(QString(), user, domain);
}

namespace {

// Where the account of the user logged on to the machine is looked up: a local account (".\user") belongs to the
// machine it logged on to, not to this computer.
QString AccountSystem(const QString& machine, const QString& domain) {
    return domain == QLatin1StringView(".") ? machine : domain;
}

} // namespace

bool GetLoggedOnUserSid(const QString& machine, QString& user, QString& domain, QString& sid) {
    if (!GetLoggedOnUser(machine, user, domain))
        return false;
    return GetAccountSidText(AccountSystem(machine, domain), user, sid);
}

namespace {

// Definite is false when the answer says nothing of the machine's user: the account's look-up failed, at a domain
// controller that did not answer as much as at one that does not know the name. A name that is blank (nobody has
// logged on) is looked up nowhere and stays a definite answer.
bool AskInteractiveUser(const QString& machine, QString& user, QString& domain, QString& sid, bool& definite) {
    definite = true;
    if (!GetLoggedOnUser(machine, user, domain))
        return false;
    if (!GetAccountSidText(AccountSystem(machine, domain), user, sid)) {
        definite = user.trimmed().isEmpty();
        return false;
    }
    // The "_Classes" hive is loaded only for an interactive logon; NT 4 has none.
    if (IsRemoteWindowsNT4(machine))
        return HiveKeyExists(machine, sid);
    return HiveKeyExists(machine, sid + QStringLiteral("_Classes"));
}

} // namespace

bool GetInteractiveUser(const QString& machine, QString& user, QString& domain, QString& sid) {
    // While the machine is worked on in a session, its user is asked once: the answer, whole, is kept. This
    // computer has no session, but while a machine is worked on in one, its user is kept as well: its folders
    // stand in for those of a machine nobody is logged on to, each of them asking for the user.
    const bool local = IsLocalMachine(machine);
    TMachineSession* session = local ? nullptr : TMachineSession::Of(machine);
    std::optional<TMachineSession::TInteractiveUser>* kept = local     ? TMachineSession::ThisComputersUser()
                                                             : session ? &session->InteractiveUser
                                                                       : nullptr;
    if (kept && *kept && (local || session->Holds())) {
        user = (*kept)->User;
        domain = (*kept)->Domain;
        sid = (*kept)->Sid;
        return (*kept)->Found;
    }
    // An answer that a failed connection to the machine, or a failed look-up of the account, gave is not kept: it
    // says nothing of its user.
    const int failedBefore = session ? session->FailedConnections() : 0;
    bool definite = true;
    const bool found = AskInteractiveUser(machine, user, domain, sid, definite);
    if (kept && definite && (!session || session->FailedConnections() == failedBefore))
        *kept = TMachineSession::TInteractiveUser{found, user, domain, sid};
    return found;
}

bool GetInteractiveUserSid(const QString& machine, QString& sid) {
    QString user;
    QString domain;
    return GetInteractiveUser(machine, user, domain, sid);
}

void GetInteractiveUserSidOrEmpty(const QString& machine, QString& sid) {
    if (!GetInteractiveUserSid(machine, sid))
        sid.clear();
}

bool IsInteractiveUserLoggedOn(const QString& machine) {
    QString sid;
    return GetInteractiveUserSid(machine, sid);
}

bool ExpandVariables(QString& text, const QStringList& variables) {
    QString work = text.trimmed();
    if (!work.contains(u'%'))
        return true;
    // Every replacement that is not circular removes a name for good or brings in names of other values;
    // far more steps than that means a value that names itself, directly or through others.
    const qsizetype limit = 64 + qsizetype(variables.size()) * qsizetype(variables.size()) * 4;
    qsizetype steps = 0;
    while (true) {
        const qsizetype first = work.indexOf(u'%');
        const qsizetype second = first < 0 ? -1 : work.indexOf(u'%', first + 1);
        if (second < 0)
            return true;
        const QString name = u'%' + work.mid(first + 1, second - first - 1).toUpper() + u'%';
        QString value;
        // Values that name each other can double the text with every replacement: no text longer than a
        // path is ever built.
        if (!FindVariable(variables, name, value) || value.contains(name, Qt::CaseInsensitive) || ++steps > limit ||
            !ReplaceAllTextWithin(text, name, value, MaxLongPathLength)) {
            ReportErrorCode(ERROR_NO_TOKEN);
            return false;
        }
        work = text;
    }
}

bool ReadMachineEnvironment(HKEY rootKey, QStringList& variables) {
    variables.clear();
    TQvyRegistry registry(KEY_READ);
    registry.SetRootKey(rootKey);
    if (!registry.OpenKeyReadOnly(kNtCurrentVersion)) {
        ReportErrorText(KeyNotFoundText(registry.CurrentPath(), kNtCurrentVersion));
        return false;
    }
    QString systemRoot;
    if (!registry.ReadStringEX(QStringLiteral("SystemRoot"), systemRoot))
        return false;
    variables.append(QStringLiteral("%SYSTEMROOT%=") + systemRoot);
    variables.append(QStringLiteral("%SYSTEMDRIVE%=") + systemRoot.left(2));
    variables.append(QStringLiteral("%TMP%=") + systemRoot + QStringLiteral("\\Temp"));
    variables.append(QStringLiteral("%TEMP%=") + systemRoot + QStringLiteral("\\Temp"));
    registry.TRegistry::CloseKey();

    if (!registry.OpenKeyReadOnly(kSessionEnvironment)) {
        ReportErrorText(KeyNotFoundText(registry.CurrentPath(), kSessionEnvironment));
        return false;
    }
    const std::pair<const char*, const char*> names[] = {{"windir", "%WINDIR%="}, {"comspec", "%COMSPEC%="}};
    for (const auto& [valueName, line] : names) {
        QString value;
        if (!registry.ReadStringEX(QString::fromLatin1(valueName), value) || !ExpandVariables(value, variables))
            return false;
        variables.append(QString::fromLatin1(line) + value);
    }
    return true;
}

bool GetMachineEnvironment(const QString& machine, QStringList& variables) {
    HKEY key = nullptr;
    if (UseMachineRegistry(machine, HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
        return false;
    struct TRelease {
        HKEY Key;
        ~TRelease() { ReleaseMachineRegistry(Key); }
    } release{key};
    return ReadMachineEnvironment(key, variables);
}

bool ExpandMachineVariables(const QString& machine, QString& text) {
    QStringList variables;
    return GetMachineEnvironment(machine, variables) && ExpandVariables(text, variables);
}

bool ExpandProfilePath(const QString& machine, QString& path) {
    if (!ExcludeUncPrefix(machine).isEmpty())
        return ExpandMachineVariables(machine, path);
    return ExpandLocalEnvironment(path);
}

bool GetProfileImagePath(const QString& machine, const QString& sid, QString& path) {
    TConnectedRegistry registry = OpenMachineRegistry(machine, HKEY_LOCAL_MACHINE);
    if (!registry)
        return false;
    if (!registry->OpenKeyReadOnly(kProfileList + u'\\' + sid) ||
        !registry->ValueExists(QStringLiteral("ProfileImagePath")))
        return false;
    path = registry->ReadString(QStringLiteral("ProfileImagePath"));
    registry.reset();
    return ExpandProfilePath(machine, path);
}

bool GetProfilesDirectory(const QString& machine, const QString& sid, QString& path) {
    QString image;
    if (!GetProfileImagePath(machine, sid, image))
        return false;
    if (image.endsWith(u'\\'))
        image.chop(1);
    const qsizetype slash = image.lastIndexOf(u'\\');
    path = slash < 0 ? image : image.left(slash);
    return true;
}

bool QvyGetProfileImagePath(const char16_t* machine, const char16_t* sid, char16_t* path, int pathSize) {
    QString result;
    if (!GetProfileImagePath(FromWide(machine), FromWide(sid), result)) {
        if (!result.isEmpty())
            CopyOut(result, path, pathSize);
        return false;
    }
    return CopyOut(result, path, pathSize);
}

bool QvyGetProfilesDirectory(const char16_t* machine, const char16_t* sid, char16_t* path, int pathSize) {
    QString result;
    if (!GetProfilesDirectory(FromWide(machine), FromWide(sid), result))
        return false;
    return CopyOut(result, path, pathSize);
}

bool GetUserHiveFileName(const QString& machine, const QString& sid, QString& fileName) {
    QString path;
    if (!GetProfileImagePath(machine, sid, path))
        return false;
    fileName = AddTrailingBackslash(path) + QStringLiteral("ntuser.dat");
    return true;
}

namespace {

// Gives the HKEY_USERS connection of a hive load or unload back, and forgets the user answers kept for the
// machine, whatever way the load or unload ends.
struct TUsersKeyRelease {
    HKEY Key;
    QString Machine;
    ~TUsersKeyRelease() {
        ReleaseMachineRegistry(Key);
        ForgetUserAnswers(Machine);
    }
};

} // namespace

bool LoadUserHive(const QString& machine, const QString& hiveFile, const QString& subKey) {
    HKEY users = nullptr;
    LONG rc = UseMachineRegistry(machine, HKEY_USERS, users);
    if (rc != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    const TUsersKeyRelease release{users, machine}; // also when the load raises
    if (KeyExistsUnder(users, subKey)) {
        ReportErrorText(Format(QStringLiteral("The Hive for user: %s is already loaded."), {subKey}));
        return false;
    }
    if ((rc = RegLoadKey(users, subKey, hiveFile)) != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    return true;
}

bool UnloadUserHive(const QString& machine, const QString& subKey) {
    HKEY users = nullptr;
    LONG rc = UseMachineRegistry(machine, HKEY_USERS, users);
    if (rc != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    const TUsersKeyRelease release{users, machine}; // also when the unload raises
    if ((rc = RegUnLoadKey(users, subKey)) != ERROR_SUCCESS) {
        ReportErrorCode(DWORD(rc));
        return false;
    }
    return true;
}

namespace {

int AskShellFolderValue(const QString& machine, HKEY rootKey, const QString& keyPath, const QString& valueName,
                        const QString& suffix, QString& path) {
    if (rootKey == ExportedResolverRootKey) {
        QString sid;
        GetInteractiveUserSidOrEmpty(machine, sid);
        if (sid.isEmpty())
            return sfrNoInteractiveUser;
        const auto resolver =
            reinterpret_cast<TQvyProfilePathFunction>(GetProgramProcAddress(valueName.toLatin1().constData()));
        if (!resolver)
            return sfrFailed;
        // Room for the longest path: a profile folder is never cut short.
        std::vector<char16_t> buffer(std::size_t(MaxLongPathLength) + 1, 0);
        if (!resolver(reinterpret_cast<const char16_t*>(machine.utf16()),
                      reinterpret_cast<const char16_t*>(sid.utf16()), buffer.data(), int(buffer.size())))
            return sfrFailed;
        path = QString::fromUtf16(buffer.data());
        return sfrFound;
    }

    TConnectedRegistry registry = OpenMachineRegistry(machine, rootKey);
    if (!registry)
        return sfrFailed;
    QString key = keyPath;
    if (rootKey == HKEY_USERS) {
        QString sid;
        GetInteractiveUserSidOrEmpty(machine, sid);
        if (sid.isEmpty())
            return sfrNoInteractiveUser;
        key = sid + u'\\' + keyPath;
    }
    if (!registry->OpenKeyReadOnly(key))
        return sfrFailed;
    if (registry->ValueExists(valueName)) {
        path = registry->ReadString(valueName);
        // An empty folder value is a missing folder: the suffix alone would make a path below nothing.
        if (!path.isEmpty() && !suffix.isEmpty())
            path += suffix;
    }
    return path.isEmpty() ? sfrEmpty : sfrFound;
}

} // namespace

int GetShellFolderValue(const QString& machine, HKEY rootKey, const QString& keyPath, const QString& valueName,
                        const QString& suffix, QString& path) {
    path.clear();
    TMachineSession* session = TMachineSession::Of(machine);
    if (!session)
        return AskShellFolderValue(machine, rootKey, keyPath, valueName, suffix, path);
    // While the machine is worked on in a session, each value is read once.
    const QString key =
        QString::number(reinterpret_cast<quintptr>(rootKey)) + u'|' + keyPath + u'|' + valueName + u'|' + suffix;
    if (session->Holds()) {
        const auto it = session->ShellFolderValues.constFind(key);
        if (it != session->ShellFolderValues.constEnd()) {
            path = it->Path;
            return it->Result;
        }
    }
    const int failedBefore = session->FailedConnections();
    const int result = AskShellFolderValue(machine, rootKey, keyPath, valueName, suffix, path);
    // A failed read (a lost connection, a denied key, an RPC error) is no answer: the next question asks again.
    if (result != sfrFailed && session->FailedConnections() == failedBefore)
        session->ShellFolderValues.insert(key, TMachineSession::TShellFolderValue{result, path});
    return result;
}
