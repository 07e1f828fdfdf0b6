#include "core/shellfolders.h"

#include "core/files.h"
#include "core/log.h"
#include "core/profiles.h"
#include "core/strings.h"

#include <QHash>
#include <QList>
#include <array>
#include <cstring>
#include <iterator>

const TShellVarRec ShellVariables[ShellVariableCount] = {
    {"%WINSYSDIR%", 0x25},
    {"%WINDIR%", 0x24},
    {"%DESKTOP%", 0x00},
    {"%PROGRAMS%", 0x02},
    {"%PERSONAL%", 0x05},
    {"%FAVORITES%", 0x06},
    {"%STARTUP%", 0x07},
    {"%RECENT%", 0x08},
    {"%SENDTO%", 0x09},
    {"%STARTMENU%", 0x0B},
    {"%DESKTOPDIRECTORY%", 0x10},
    {"%NETHOOD%", 0x13},
    {"%FONTS%", 0x14},
    {"%TEMPLATES%", 0x15},
    {"%COMMONSTARTMENU%", 0x16},
    {"%COMMONPROGRAMS%", 0x17},
    {"%COMMONSTARTUP%", 0x18},
    {"%COMMONDESKTOPDIRECTORY%", 0x19},
    {"%APPDATA%", 0x1A},
    {"%PRINTHOOD%", 0x1B},
    {"%LOCALAPPDATA%", 0x1C},
    {"%COMMONFAVORITES%", 0x1F},
    {"%INTERNETCACHE%", 0x20},
    {"%COOKIES%", 0x21},
    {"%HISTORY%", 0x22},
    {"%COMMONAPPDATA%", 0x23},
    {"%WINDOWS%", 0x24},
    {"%SYSTEMROOT%", 0x24},
    {"%SYSTEM%", 0x25},
    {"%PROGRAMFILES%", 0x26},
    {"%PROGRAMFILESX86%", 0x2A},
    {"%MYPICTURES%", 0x27},
    {"%USERPROFILE%", 0x28},
    {"%PROFILEDIRECTORY%", 0x28},
    {"%COMMONTEMPLATES%", 0x2D},
    {"%COMMONDOCUMENTS%", 0x2E},
    {"%COMMONADMINTOOLS%", 0x2F},
    {"%ADMINTOOLS%", 0x30},
};

const std::uint8_t SpecialFolderCsidls[RemoteSpecialFolderCount] = {
    0x00, 0x02, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x10, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C,
    0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2A, 0x2D, 0x2E, 0x2F, 0x30, 0x3E, 0x3F, 0x40,
};

namespace {

const TSystemMessageEntry kShellFolderMessages[] = {
    {ERROR_REGISTRY_IO_FAILED,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or write "
     "out, or flush, one of the files that contain the system's image of the registry."},
    {ERROR_NOT_LOGGED_ON, "The operation being requested was not performed because the user has not logged on to "
                          "the network. The specified service does not exist."},
};

const bool kShellFolderMessagesRegistered = [] {
    RegisterSystemMessages(kShellFolderMessages, int(std::size(kShellFolderMessages)));
    return true;
}();

// Where the rows of the folder table look.
enum TFolderRoot { frUsers, frMachine, frExported };

const char* const kShellFolders = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kWindowsNT = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
const char* const kWindows = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kSchedulingAgent = "SOFTWARE\\Microsoft\\SchedulingAgent";
const char* const kMapGroups = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\GrpConv\\MapGroups";

struct TFolderRow {
    const char* Name;
    TFolderRoot Root;
    const char* KeyPath;
    const char* ValueName;
    const char* Suffix;
};

const TFolderRow kFolders[RemoteSpecialFolderCount] = {
    {"rsfDeskTop", frUsers, kShellFolders, "DeskTop", ""},
    {"rsfPrograms", frUsers, kShellFolders, "Programs", ""},
    {"rsfPersonal", frUsers, kShellFolders, "Personal", ""},
    {"rsfFavorites", frUsers, kShellFolders, "Favorites", ""},
    {"rsfStartup", frUsers, kShellFolders, "Startup", ""},
    {"rsfRecent", frUsers, kShellFolders, "Recent", ""},
    {"rsfSendTo", frUsers, kShellFolders, "SendTo", ""},
    {"rsfStartMenu", frUsers, kShellFolders, "Start Menu", ""},
    {"rsfDesktopDirectory", frUsers, kShellFolders, "DeskTop", ""},
    {"rsfNetHood", frUsers, kShellFolders, "NetHood", ""},
    {"rsfFonts", frUsers, kShellFolders, "Fonts", ""},
    {"rsfTemplates", frUsers, kShellFolders, "Templates", ""},
    {"rsfCommonStartmenu", frMachine, kShellFolders, "Common Start Menu", ""},
    {"rsfCommonPrograms", frMachine, kShellFolders, "Common Programs", ""},
    {"rsfCommonStartup", frMachine, kShellFolders, "Common Startup", ""},
    {"rsfCommonDesktopDirectory", frMachine, kShellFolders, "Common Desktop", ""},
    {"rsfAppdata", frUsers, kShellFolders, "Appdata", ""},
    {"rsfPrintHood", frUsers, kShellFolders, "PrintHood", ""},
    {"rsfLocalAppData", frUsers, kShellFolders, "Local AppData", ""},
    {"rsfCommonFavorites", frMachine, kShellFolders, "Common Favorites", ""},
    {"rsfInternetCache", frUsers, kShellFolders, "Cache", ""},
    {"rsfCookies", frUsers, kShellFolders, "Cookies", ""},
    {"rsfHistory", frUsers, kShellFolders, "History", ""},
    {"rsfCommonAppData", frMachine, kShellFolders, "Common AppData", ""},
    {"rsfWindows", frMachine, kWindowsNT, "SystemRoot", ""},
    {"rsfSystem", frMachine, kWindowsNT, "SystemRoot", "\\System32"},
    {"rsfProgramFiles", frMachine, kWindows, "ProgramFilesDir", ""},
    {"rsfMyPictures", frUsers, kShellFolders, "My Pictures", ""},
    {"rsfUserProfile", frExported, "", "QvyGetProfileImagePath", ""},
    {"rsfProgramFilesX86", frMachine, kWindows, "ProgramFilesDir (x86)", ""},
    {"rsfCommonTemplates", frMachine, kShellFolders, "Common Templates", ""},
    {"rsfCommonDocuments", frMachine, kShellFolders, "Common Documents", ""},
    {"rsfCommonAdmintools", frMachine, kShellFolders, "Common Administrative Tools", ""},
    {"rsfAdmintools", frUsers, kShellFolders, "Administrative Tools", ""},
    {"rsfProfileDirectory", frExported, "", "QvyGetProfilesDirectory", ""},
    {"rsfTasks", frMachine, kSchedulingAgent, "TasksFolder", ""},
    {"rsfQuickLaunch", frUsers, kMapGroups, "Quick Launch", ""},
};

// One look-up on this thread, from its outermost call to its return: the folders whose values are being
// resolved (outermost first), since a value that names one of them again would resolve itself without end,
// and the folders already resolved, since folders whose values share other folders would otherwise resolve
// those again for every reference, doubling the work with every level.
struct TLookup {
    int Depth = 0;
    QList<int> Resolving;
    QHash<std::pair<QString, int>, QString> Resolved;
};
thread_local TLookup tLookup;

class TLookupScope {
public:
    TLookupScope() { ++tLookup.Depth; }
    ~TLookupScope() {
        if (--tLookup.Depth == 0)
            tLookup.Resolved.clear();
    }
    TLookupScope(const TLookupScope&) = delete;
    TLookupScope& operator=(const TLookupScope&) = delete;
};

class TResolvingScope {
public:
    explicit TResolvingScope(int index) { tLookup.Resolving.append(index); }
    ~TResolvingScope() { tLookup.Resolving.removeLast(); }
    TResolvingScope(const TResolvingScope&) = delete;
    TResolvingScope& operator=(const TResolvingScope&) = delete;
};

// Without names formed anew from the text around a replacement, every pass takes one of the table's names
// out of the text for good. A text still naming variables after twice as many passes is building names out
// of its own pieces ("%%WINDIR%%" with a Windows folder called "WINDIR" peels one layer a pass).
constexpr int kMaxExpansionPasses = 2 * ShellVariableCount;

const std::array<qsizetype, ShellVariableCount> kNameLengths = [] {
    std::array<qsizetype, ShellVariableCount> lengths{};
    for (int row = 0; row < ShellVariableCount; ++row)
        lengths[row] = qsizetype(std::strlen(ShellVariables[row].Name));
    return lengths;
}();

// Whether text, its letters a to z in capitals, is the name.
bool IsSameAsciiUpper(QStringView text, const char* name) {
    qsizetype i = 0;
    for (; name[i]; ++i) {
        if (i >= text.size())
            return false;
        char16_t c = text[i].unicode();
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (c != char16_t(name[i]))
            return false;
    }
    return i == text.size();
}

} // namespace

QString SpecialFolderName(TRemoteSpecialFolder index) {
    if (int(index) >= RemoteSpecialFolderCount)
        return {};
    return QString::fromLatin1(kFolders[index].Name);
}

bool FindSpecialFolderByName(const QString& name, TRemoteSpecialFolder& index) {
    for (int i = 0; i < RemoteSpecialFolderCount; ++i) {
        if (name.compare(QLatin1StringView(kFolders[i].Name), Qt::CaseInsensitive) == 0) {
            index = TRemoteSpecialFolder(i);
            return true;
        }
    }
    return false;
}

bool FindShellVariable(const QString& text, QString& name, std::uint8_t& csidl) {
    // A name runs from one "%" to the very next, so only the stretches between neighbouring percent signs can
    // hold one: a single walk over the text finds every name present, however long the text.
    int best = ShellVariableCount;
    qsizetype from = text.indexOf(u'%');
    while (from >= 0 && best > 0) {
        const qsizetype to = text.indexOf(u'%', from + 1);
        if (to < 0)
            break;
        const QStringView candidate = QStringView(text).mid(from, to - from + 1);
        for (int row = 0; row < best; ++row) {
            if (candidate.size() == kNameLengths[row] && IsSameAsciiUpper(candidate, ShellVariables[row].Name)) {
                best = row;
                break;
            }
        }
        from = to;
    }
    if (best == ShellVariableCount)
        return false;
    name = QString::fromLatin1(ShellVariables[best].Name);
    csidl = ShellVariables[best].Csidl;
    return true;
}

bool FindSpecialFolderByCsidl(std::uint8_t csidl, TRemoteSpecialFolder& index) {
    for (int i = 0; i < RemoteSpecialFolderCount; ++i) {
        if (SpecialFolderCsidls[i] == csidl) {
            index = TRemoteSpecialFolder(i);
            return true;
        }
    }
    return false;
}

TSpecialFolderRec GetSpecialFolderEntry(TRemoteSpecialFolder index) {
    TSpecialFolderRec rec;
    if (int(index) >= RemoteSpecialFolderCount)
        return rec;
    const TFolderRow& row = kFolders[index];
    rec.RootKey = row.Root == frUsers     ? HKEY_USERS
                  : row.Root == frMachine ? HKEY_LOCAL_MACHINE
                                          : ExportedResolverRootKey;
    rec.KeyPath = QString::fromLatin1(row.KeyPath);
    rec.ValueName = QString::fromLatin1(row.ValueName);
    rec.Suffix = QString::fromLatin1(row.Suffix);
    return rec;
}

int ResolveSpecialFolder(const QString& machine, TRemoteSpecialFolder index, QString& path) {
    const TSpecialFolderRec rec = GetSpecialFolderEntry(index);
    if (!rec.RootKey) {
        path.clear();
        return sfrFailed;
    }
    return GetShellFolderValue(machine, rec.RootKey, rec.KeyPath, rec.ValueName, rec.Suffix, path);
}

bool GetRemoteSpecialFolder(const QString& machine, TRemoteSpecialFolder index, QString& path) {
    const TLookupScope lookup;
    const std::pair<QString, int> key{machine, int(index)};
    if (const auto known = tLookup.Resolved.constFind(key); known != tLookup.Resolved.cend()) {
        path = *known;
        return true;
    }
    if (tLookup.Resolving.contains(int(index))) {
        path.clear();
        ReportErrorText(QStringLiteral("The value of the special folder %1 refers back to itself through its shell "
                                       "folder variables")
                            .arg(SpecialFolderName(index)));
        return false;
    }
    const TResolvingScope scope{int(index)};
    int code = ResolveSpecialFolder(machine, index, path);
    if (code == sfrFound && path.size() > MaxLongPathLength) {
        // No folder can be longer than a path: a value that is counts as no value.
        path.clear();
        code = sfrEmpty;
    }
    switch (code) {
    case sfrFound:
        if (!ExpandShellFolderVariables(machine, path))
            return false;
        tLookup.Resolved.insert(key, path);
        return true;
    case sfrNoInteractiveUser:
        // Nobody logged on is a state of the machine the callers look for, not a failure.
        RecordErrorCode(ERROR_NOT_LOGGED_ON);
        return false;
    case sfrEmpty:
        // A folder the machine does not have: every caller falls back, so it is recorded but never logged.
        RecordErrorCode(ERROR_NO_NET_OR_BAD_PATH);
        return false;
    default:
        ReportErrorCode(ERROR_REGISTRY_IO_FAILED);
        return false;
    }
}

bool ExpandShellFolderVariables(const QString& machine, QString& path, bool* expanded) {
    const TLookupScope lookup;
    if (expanded)
        *expanded = false;
    for (int pass = 0; path.contains(u'%'); ++pass) {
        QString name;
        std::uint8_t csidl = 0;
        if (!FindShellVariable(path, name, csidl)) {
            ReportErrorText(InvalidShellVariableText(path));
            return false;
        }
        if (expanded)
            *expanded = true;
        if (pass == kMaxExpansionPasses) {
            ReportErrorText(QStringLiteral("Shell Folder Variables are still named after %1 replacements in the "
                                           "string \"%2\"")
                                .arg(kMaxExpansionPasses)
                                .arg(path));
            return false;
        }
        TRemoteSpecialFolder index;
        if (!FindSpecialFolderByCsidl(csidl, index))
            return false;
        QString folder;
        if (!GetRemoteSpecialFolder(machine, index, folder))
            return false;
        // Folders whose values name other folders several times multiply: the path stops where a path must.
        if (!ReplaceAllTextWithin(path, name, folder, MaxLongPathLength)) {
            ReportErrorCode(ERROR_NO_NET_OR_BAD_PATH);
            return false;
        }
    }
    return true;
}

bool GetRemoteSystemRoot(const QString& machine, QString& path) {
    return GetRemoteSpecialFolder(machine, rsfWindows, path);
}

bool GetRemoteSystemRootName(const QString& machine, QString& name) {
    return GetRemoteSystemRoot(machine, name) && ExtractLastPathName(name);
}

bool GetRemoteSystemDrive(const QString& machine, QString& drive) {
    QString root;
    if (!GetRemoteSystemRoot(machine, root))
        return false;
    drive = root.left(1);
    return true;
}
