/*
 * Simulates dynamic loading of five known system libraries. LoadLibraryEx canonicalises the name
 * and refuses unknown libraries or those marked missing. Otherwise it returns a heap TModule
 * recorded in a shared set. GetProcAddress and FormatMessage accept only handles in that set, and
 * FreeLibrary removes a handle from it and deletes it. Entry points resolve from two tables of
 * this platform's own functions. Tests mark libraries or entry points missing with the setters,
 * and ResetMissingLibraries clears both kinds of mark.
 */
#include "platform/win/module.h"

#include "platform/win/lsa.h"
#include "platform/win/netapi.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <cstring>

// Name is already canonical, so it compares directly with the literal names. A module loaded as a
// data file yields no entry points.
struct TModule {
    QString Name; // lower case
    bool DataFile = false;
};

namespace {

struct TExport {
    const char* Name;
    FARPROC Address;
};

// Erases the function's type; a caller must cast back to the exact signature before calling.
template <typename F> FARPROC Proc(F* f) {
    return reinterpret_cast<FARPROC>(f);
}

// Every entry point the platform offers for late binding, by library.
const TExport kNetApi[] = {
    {"NetRemoteTOD", Proc(&NetRemoteTOD)},         {"NetApiBufferFree", Proc(&NetApiBufferFree)},
    {"NetUserGetGroups", Proc(&NetUserGetGroups)}, {"NetUserGetLocalGroups", Proc(&NetUserGetLocalGroups)},
    {"NetGetDCName", Proc(&NetGetDCName)},         {"NetWkstaTransportEnum", Proc(&NetWkstaTransportEnum)},
};

const TExport kAdvApi[] = {
    {"LsaOpenPolicy", Proc(&LsaOpenPolicy)},
    {"LsaQueryInformationPolicy", Proc(&LsaQueryInformationPolicy)},
    {"LsaFreeMemory", Proc(&LsaFreeMemory)},
    {"LsaClose", Proc(&LsaClose)},
    {"LsaNtStatusToWinError", Proc(&LsaNtStatusToWinError)},
};

struct TLibraryState {
    QMutex Lock;
    QSet<QString> MissingLibraries;
    // Keys look like "netapi32.dll!NetGetDCName", built by Canonical plus the entry name.
    QSet<QString> MissingEntryPoints; // "library!name"
    QSet<HMODULE> Loaded;
};

TLibraryState& State() {
    static TLibraryState state;
    return state;
}

// "C:\\Windows\\System32\\NETAPI32" becomes "netapi32.dll"; a name that already has a dot keeps
// its extension.
QString Canonical(const QString& fileName) {
    QString name = fileName.toLower();
    const qsizetype slash = std::max(name.lastIndexOf(u'\\'), name.lastIndexOf(u'/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    if (!name.contains(u'.'))
        name += QStringLiteral(".dll");
    return name;
}

// netmsg, user32 and kernel32 load, but GetProcAddress finds nothing in them.
bool IsKnownLibrary(const QString& name) {
    static const QSet<QString> known{QStringLiteral("netapi32.dll"), QStringLiteral("advapi32.dll"),
                                     QStringLiteral("netmsg.dll"), QStringLiteral("user32.dll"),
                                     QStringLiteral("kernel32.dll")};
    return known.contains(name);
}

} // namespace

HMODULE LoadLibraryEx(const QString& fileName, HANDLE, DWORD flags) {
    const QString name = Canonical(fileName);
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    // netmsg.dll also fails to load when the network message table is unavailable.
    const bool messagesMissing = name == QLatin1StringView("netmsg.dll") && !IsNetworkMessageTableAvailable();
    if (!IsKnownLibrary(name) || state.MissingLibraries.contains(name) || messagesMissing) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    auto* module = new TModule{name, (flags & LOAD_LIBRARY_AS_DATAFILE) != 0};
    state.Loaded.insert(module);
    SetLastError(ERROR_SUCCESS);
    return module;
}

HMODULE LoadLibrary(const QString& fileName) {
    return LoadLibraryEx(fileName, nullptr, 0);
}

bool FreeLibrary(HMODULE module) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (!state.Loaded.remove(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    delete module;
    return true;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (!state.Loaded.contains(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // A data-file module, a null name, or an entry point marked missing all end in
    // ERROR_PROC_NOT_FOUND; names compare case-sensitively.
    if (!module->DataFile && procName &&
        !state.MissingEntryPoints.contains(module->Name + u'!' + QString::fromLatin1(procName))) {
        auto find = [&](const auto& table) -> FARPROC {
            for (const TExport& e : table) {
                if (std::strcmp(e.Name, procName) == 0)
                    return e.Address;
            }
            return nullptr;
        };
        FARPROC proc = nullptr;
        if (module->Name == QLatin1StringView("netapi32.dll"))
            proc = find(kNetApi);
        else if (module->Name == QLatin1StringView("advapi32.dll"))
            proc = find(kAdvApi);
        if (proc)
            return proc;
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

DWORD FormatMessage(DWORD flags, HMODULE source, DWORD messageId, DWORD, QString& buffer, DWORD size) {
    buffer.clear();
    QString text;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE) {
        auto& state = State();
        QMutexLocker locker(&state.Lock);
        if (!state.Loaded.contains(source)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        // netmsg.dll holds the network-management table; the others hold no messages the program asks for.
        if (source->Name == QLatin1StringView("netmsg.dll") && messageId >= 2100 && messageId <= 2999)
            text = RawSystemMessage(messageId);
    }
    // The system table is tried only when the module gave no text, or no module was asked.
    if (text.isEmpty() && (flags & FORMAT_MESSAGE_FROM_SYSTEM))
        text = RawSystemMessage(messageId);
    if (text.isEmpty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    // size counts characters including a terminator, so size 10 with 30 characters of text gives
    // the first 9 and returns 9.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    buffer = text.left(qsizetype(size) - 1);
    return DWORD(buffer.size());
}

// Checked only at load time, so modules already loaded keep working.
void SetLibraryMissing(const QString& fileName, bool missing) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    if (missing)
        state.MissingLibraries.insert(Canonical(fileName));
    else
        state.MissingLibraries.remove(Canonical(fileName));
}

// Takes effect on the next GetProcAddress, even for modules already loaded.
void SetEntryPointMissing(const QString& fileName, const char* procName, bool missing) {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    const QString key = Canonical(fileName) + u'!' + QString::fromLatin1(procName);
    if (missing)
        state.MissingEntryPoints.insert(key);
    else
        state.MissingEntryPoints.remove(key);
}

// Clears both kinds of mark; loaded modules stay loaded.
void ResetMissingLibraries() {
    auto& state = State();
    QMutexLocker locker(&state.Lock);
    state.MissingLibraries.clear();
    state.MissingEntryPoints.clear();
}
