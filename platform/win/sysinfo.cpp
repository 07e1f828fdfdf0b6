/*
 * Answers a program's questions about the local computer: its Windows version, its environment
 * variables, the logged-on user and the Windows folder. All of them are read from the simulated
 * network's local machine. Registry reads go through ReadText while the machine's mutex is held.
 * LocalEnvironment rebuilds a TEnvironment on each call: first fixed values, then folders taken
 * from the registry, then the system and user Environment keys. GetVersionEx and
 * ExpandEnvironmentStrings ask the machine for a fault under their own name first, and when one is
 * returned they fail with its code.
 */
#include "platform/win/sysinfo.h"

#include "platform/simnet/simnet.h"

#include <QHash>
#include <QMutexLocker>
#include <QStringList>

#include <cstring>
#include <dlfcn.h>

using simnet::TRegKeyPtr;
using simnet::TSimMachine;
using simnet::TSimNetwork;

namespace {

const QString kNtCurrentVersion = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
const QString kCurrentVersion = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
const QString kSystemEnvironment = QStringLiteral("SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment");

// Found tells a missing value apart from one that is present but empty.
struct TRegText {
    bool Found = false;
    QString Text;
};

// A text value of the local machine's registry (the caller holds the machine's lock).
TRegText ReadText(const TRegKeyPtr& root, const QString& path, const QString& name) {
    const TRegKeyPtr key = root ? root->Find(path) : nullptr;
    const simnet::TRegValue* value = key ? key->FindValue(name) : nullptr;
    if (!value)
        return {};
    // A DWORD is read in host byte order and turned into decimal text, so a build number stored as
    // a number reads the same as one stored as a string. Data shorter than 4 bytes is handled as a
    // string instead.
    if (value->Type == simnet::regtype::Dword && value->Data.size() >= 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, value->Data.constData(), 4);
        return {true, QString::number(v)};
    }
    return {true, simnet::RegDataToString(value->Data)};
}

// The variables of the local computer, names in capitals.
class TEnvironment {
public:
    void Set(const QString& name, const QString& value) {
        // Names are stored in capitals so that Has and Expand ignore letter case. A later Set
        // replaces the value but keeps the name's first place in FOrder.
        const QString key = name.toUpper();
        if (!FValues.contains(key))
            FOrder.append(key);
        FValues.insert(key, value);
    }
    bool Has(const QString& name) const { return FValues.contains(name.toUpper()); }

    // One pass, as Windows does: the values substituted are not looked at again.
    QString Expand(const QString& text) const {
        QString result;
        result.reserve(text.size());
        qsizetype i = 0;
        while (i < text.size()) {
            const QChar c = text[i];
            if (c != u'%') {
                result += c;
                ++i;
                continue;
            }
            const qsizetype close = text.indexOf(u'%', i + 1);
            // A '%' with no partner is copied literally along with the rest of the text.
            if (close < 0) {
                result += text.mid(i);
                break;
            }
            const QString name = text.mid(i + 1, close - i - 1);
            // "%%" holds an empty name, which is never looked up, so it stays "%%".
            const auto it = name.isEmpty() ? FValues.cend() : FValues.constFind(name.toUpper());
            if (it != FValues.cend()) {
                result += *it;
                i = close + 1;
            } else {
                // The closing sign may open the next name.
                result += u'%' + name;
                // For example, with A set to "x", the text "%Z%A%" gives "%Z" first, then resumes
                // at the second '%', which opens A. The result is "%Zx".
                i = close;
            }
        }
        return result;
    }

private:
    QHash<QString, QString> FValues;
    QStringList FOrder;
};

void AddKeyValues(TEnvironment& env, const TRegKeyPtr& key) {
    if (!key)
        return;
    for (int i = 0; i < key->ValueCount(); ++i) {
        const simnet::TRegValue& v = key->Value(i);
        if (v.Name.isEmpty())
            continue;
        // REG_SZ values are taken verbatim. REG_EXPAND_SZ values are expanded against the
        // variables set so far, so they can refer only to fixed variables or to values set before
        // them. Values of other types are skipped.
        if (v.Type == simnet::regtype::Sz)
            env.Set(v.Name, simnet::RegDataToString(v.Data));
        else if (v.Type == simnet::regtype::ExpandSz)
            env.Set(v.Name, env.Expand(simnet::RegDataToString(v.Data)));
    }
}

// Takes the machine's lock itself, which is why LocalEnvironment calls it before taking its own
// lock. A registry SystemRoot that is missing or empty falls back to the machine's described
// SystemRoot.
QString SystemRootOf(TSimMachine& m) {
    QMutexLocker lock(&m.Mutex());
    const TRegText root = ReadText(m.LocalMachineKey(), kNtCurrentVersion, QStringLiteral("SystemRoot"));
    return root.Found && !root.Text.isEmpty() ? root.Text : m.SystemRoot;
}

TEnvironment LocalEnvironment(TSimMachine& m) {
    TSimNetwork& net = m.Network();
    TEnvironment env;
    const QString systemRoot = SystemRootOf(m);
    QMutexLocker lock(&m.Mutex());
    const TRegKeyPtr hklm = m.LocalMachineKey();
    env.Set(QStringLiteral("SystemRoot"), systemRoot);
    env.Set(QStringLiteral("windir"), systemRoot);
    // "C:\WINDOWS" gives "C:".
    env.Set(QStringLiteral("SystemDrive"), systemRoot.left(2));
    env.Set(QStringLiteral("COMPUTERNAME"), m.Name);
    env.Set(QStringLiteral("USERNAME"), net.Logon().Name);
    env.Set(QStringLiteral("USERDOMAIN"), net.Logon().Authority);
    if (const TRegText dir = ReadText(hklm, kCurrentVersion, QStringLiteral("ProgramFilesDir")); dir.Found)
        env.Set(QStringLiteral("ProgramFiles"), dir.Text);
    if (const TRegText dir = ReadText(hklm, kCurrentVersion, QStringLiteral("CommonFilesDir")); dir.Found)
        env.Set(QStringLiteral("CommonProgramFiles"), dir.Text);
    const QString profileList = kNtCurrentVersion + QStringLiteral("\\ProfileList");
    const TRegText profiles = ReadText(hklm, profileList, QStringLiteral("ProfilesDirectory"));
    const TRegText allUsers = ReadText(hklm, profileList, QStringLiteral("AllUsersProfile"));
    // Set only when both values exist. The profiles folder is expanded first, since it usually
    // names %SystemDrive%.
    if (profiles.Found && allUsers.Found)
        env.Set(QStringLiteral("ALLUSERSPROFILE"), env.Expand(profiles.Text) + u'\\' + allUsers.Text);
    const TRegText profile = ReadText(hklm, profileList + u'\\' + net.LogonSid(), QStringLiteral("ProfileImagePath"));
    if (profile.Found) {
        const QString path = env.Expand(profile.Text);
        env.Set(QStringLiteral("USERPROFILE"), path);
        // "C:\Users\x" gives HOMEDRIVE "C:" and HOMEPATH "\Users\x".
        env.Set(QStringLiteral("HOMEDRIVE"), path.left(2));
        env.Set(QStringLiteral("HOMEPATH"), path.mid(2));
    }
    // Set after the fixed values, so the system key overrides any of them with the same name. The
    // user's key comes last and overrides both.
    AddKeyValues(env, hklm->Find(kSystemEnvironment));
    if (const TRegKeyPtr user = m.UsersKey()->FindSubKey(net.LogonSid()))
        AddKeyValues(env, user->Find(QStringLiteral("Environment")));
    return env;
}

} // namespace

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Checks run in this order: null info, zero size, no local machine, injected fault. The values
    // of the machine's description are defaults that the registry replaces.
    if (info->dwOSVersionInfoSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    TSimMachine* m = TSimNetwork::Shared().LocalMachine();
    if (!m) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (auto fault = m->TakeFault(QStringLiteral("GetVersionEx"))) {
        SetLastError(fault->Code);
        return 0;
    }
    QString version = m->OsVersion;
    QString build = m->OsBuild;
    QString servicePack = m->ServicePack;
    DWORD platform = VER_PLATFORM_WIN32_NT;
    {
        QMutexLocker lock(&m->Mutex());
        const TRegKeyPtr hklm = m->LocalMachineKey();
        const TRegText nt = ReadText(hklm, kNtCurrentVersion, QStringLiteral("CurrentVersion"));
        if (nt.Found) {
            version = nt.Text;
            if (const TRegText b = ReadText(hklm, kNtCurrentVersion, QStringLiteral("CurrentBuildNumber")); b.Found)
                build = b.Text;
            if (const TRegText sp = ReadText(hklm, kNtCurrentVersion, QStringLiteral("CSDVersion")); sp.Found)
                servicePack = sp.Text;
        } else if (const TRegText w = ReadText(hklm, kCurrentVersion, QStringLiteral("VersionNumber")); w.Found) {
            // "4.10.2222": major, minor and build of a Windows 9x system.
            const QStringList parts = w.Text.split(u'.');
            version = parts.value(0) + u'.' + parts.value(1);
            build = parts.value(2);
            platform = VER_PLATFORM_WIN32_WINDOWS;
            const TRegText sub = ReadText(hklm, kCurrentVersion, QStringLiteral("SubVersionNumber"));
            servicePack = sub.Found ? sub.Text : QString();
        }
    }
    // "5.1" gives major 5 and minor 1. Text that is not a number converts to 0.
    const QStringList parts = version.trimmed().split(u'.');
    info->dwMajorVersion = parts.value(0).trimmed().toUInt();
    info->dwMinorVersion = parts.value(1).trimmed().toUInt();
    info->dwBuildNumber = build.trimmed().toUInt();
    info->dwPlatformId = platform;
    info->szCSDVersion = servicePack;
    return 1;
}

DWORD ExpandEnvironmentStrings(const QString& source, QString* destination, DWORD size) {
    TSimMachine* m = TSimNetwork::Shared().LocalMachine();
    if (!m) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (auto fault = m->TakeFault(QStringLiteral("ExpandEnvironmentStrings"))) {
        SetLastError(fault->Code);
        return 0;
    }
    // The environment is built only when the text holds a '%'.
    const QString result = source.contains(u'%') ? LocalEnvironment(*m).Expand(source) : source;
    // "C:\WINDOWS" needs 11. The same count is returned whether or not Destination was written, so
    // a caller spots a short buffer when the return exceeds Size.
    const DWORD needed = DWORD(result.size()) + 1;
    if (destination && size >= needed)
        *destination = result;
    return needed;
}

BOOL GetUserName(QString* buffer, DWORD* size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const QString name = TSimNetwork::Shared().Logon().Name;
    const DWORD needed = DWORD(name.size()) + 1;
    // A null buffer also reports the size needed, which lets a caller ask for the size first.
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    *buffer = name;
    *size = needed;
    return 1;
}

QString LocalSystemRoot() {
    TSimMachine* m = TSimNetwork::Shared().LocalMachine();
    return m ? SystemRootOf(*m) : QString();
}

UINT GetWindowsDirectory(QString& buffer, UINT size) {
    const QString root = LocalSystemRoot();
    if (root.isEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    const UINT length = UINT(root.size());
    // The return values differ: on success the length without the terminator (10 for
    // "C:\WINDOWS"), and when Size is at most 10, 11 with the buffer untouched and no last error
    // set.
    if (size < length + 1)
        return length + 1;
    buffer = root;
    return length;
}

void* GetProgramProcAddress(const char* name) {
    // A null file name opens the running program itself. Its symbols stay valid after dlclose,
    // because the main program is never unloaded.
    void* self = ::dlopen(nullptr, RTLD_LAZY);
    void* address = self && name ? ::dlsym(self, name) : nullptr;
    if (self)
        ::dlclose(self);
    if (!address)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}
