/*
 * Binds the network-management and LSA entry points once per process and forwards each call
 * through them. Bindings binds on first use under gBindLock and publishes the filled TBindings
 * through gBound, so later calls read the pointers without locking. FinalizeNetBindings frees the
 * libraries and clears the pointers, and the next forwarding call then binds again. The text
 * helpers build the wide and LSA strings these calls take and read back what they return.
 */
#include "core/netbind.h"

#include "core/lists.h"
#include "core/log.h"
#include "platform/win/module.h"

#include <QMutex>
#include <atomic>
#include <cstring>

namespace {

// The entry points are pointers of the platform functions' own types.
struct TBindings {
    // Module handles are kept only so FinalizeNetBindings can free them; a null handle is a
    // library that did not load.
    HMODULE MessageLibrary = nullptr;
    HMODULE NetApiLibrary = nullptr;
    HMODULE LsaLibrary = nullptr;
    HMODULE ExtraUser32 = nullptr;
    HMODULE ExtraAdvApi32 = nullptr;
    // Each entry stays null when its library did not load or the name was not found, and a null
    // entry is what the forwarding operations test.
    decltype(&::NetRemoteTOD) NetRemoteTOD = nullptr;
    decltype(&::NetApiBufferFree) NetApiBufferFree = nullptr;
    decltype(&::NetUserGetGroups) NetUserGetGroups = nullptr;
    decltype(&::NetUserGetLocalGroups) NetUserGetLocalGroups = nullptr;
    decltype(&::NetGetDCName) NetGetDCName = nullptr;
    decltype(&::NetWkstaTransportEnum) NetWkstaTransportEnum = nullptr;
    decltype(&::LsaOpenPolicy) LsaOpenPolicy = nullptr;
    decltype(&::LsaQueryInformationPolicy) LsaQueryInformationPolicy = nullptr;
    decltype(&::LsaFreeMemory) LsaFreeMemory = nullptr;
    decltype(&::LsaClose) LsaClose = nullptr;
    decltype(&::LsaNtStatusToWinError) LsaNtStatusToWinError = nullptr;
};

QMutex gBindLock;
std::atomic<bool> gBound{false};
TBindings gBindings;

// GetProcAddress takes a narrow name, hence the Latin-1 conversion; a name it does not find sets
// Entry to null rather than keeping an older value.
template <typename T> void Resolve(HMODULE module, const QString& name, T& entry) {
    entry = reinterpret_cast<T>(GetProcAddress(module, name.toLatin1().constData()));
}

void BindLocked() {
    TBindings& b = gBindings;
    // Loaded as a data file only, for the message texts NetErrorMessage formats from it.
    b.MessageLibrary = LoadLibraryEx(QStringLiteral("netmsg.dll"), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    b.NetApiLibrary = LoadLibrary(NetApiLibraryName());
    // Without this library every network-management entry stays null, so each forwarding call to
    // one of them raises.
    if (b.NetApiLibrary) {
        Resolve(b.NetApiLibrary, NetApiName(QStringLiteral("NetRemoteTOD")), b.NetRemoteTOD);
        Resolve(b.NetApiLibrary, QStringLiteral("NetApiBufferFree"), b.NetApiBufferFree);
        Resolve(b.NetApiLibrary, NetApiName(QStringLiteral("NetUserGetGroups")), b.NetUserGetGroups);
        Resolve(b.NetApiLibrary, NetApiName(QStringLiteral("NetUserGetLocalGroups")), b.NetUserGetLocalGroups);
        Resolve(b.NetApiLibrary, NetApiName(QStringLiteral("NetGetDCName")), b.NetGetDCName);
        Resolve(b.NetApiLibrary, NetApiName(QStringLiteral("NetWkstaTransportEnum")), b.NetWkstaTransportEnum);
    }
    b.LsaLibrary = LoadLibrary(QStringLiteral("advapi32.dll"));
    if (b.LsaLibrary) {
        Resolve(b.LsaLibrary, QStringLiteral("LsaOpenPolicy"), b.LsaOpenPolicy);
        Resolve(b.LsaLibrary, QStringLiteral("LsaQueryInformationPolicy"), b.LsaQueryInformationPolicy);
        Resolve(b.LsaLibrary, QStringLiteral("LsaFreeMemory"), b.LsaFreeMemory);
        Resolve(b.LsaLibrary, QStringLiteral("LsaClose"), b.LsaClose);
        Resolve(b.LsaLibrary, QStringLiteral("LsaNtStatusToWinError"), b.LsaNtStatusToWinError);
    }
    // NT 5 and later: one more reference to both, held until exit, as the program has always done.
    b.ExtraUser32 = LoadLibrary(QStringLiteral("USER32.DLL"));
    b.ExtraAdvApi32 = LoadLibrary(QStringLiteral("ADVAPI32.DLL"));
    // The release store pairs with the acquire load in Bindings: a thread that sees true also sees
    // every handle and pointer written above.
    gBound.store(true, std::memory_order_release);
}

// Double-checked: the unlocked acquire load skips the mutex once bound, and the second check under
// the lock keeps two threads that both saw false from binding twice.
const TBindings& Bindings() {
    if (!gBound.load(std::memory_order_acquire)) {
        QMutexLocker locker(&gBindLock);
        if (!gBound.load(std::memory_order_relaxed))
            BindLocked();
    }
    return gBindings;
}

// The message names the library from NetApiLibraryName, the one whose entry points raise here.
[[noreturn]] void RaiseNotBound() {
    throw Exception(QStringLiteral("Cannot load library \"%1\" or linked libraries").arg(NetApiLibraryName()));
}

// Passes a resolved entry through unchanged and raises for a null one, so a forwarder's call
// expression never reaches a null pointer.
template <typename T> T NetEntry(T entry) {
    if (!entry)
        RaiseNotBound();
    return entry;
}

} // namespace

void InitializeNetBindings() {
    QMutexLocker locker(&gBindLock);
    if (!gBound.load(std::memory_order_relaxed))
        BindLocked();
}

// Does nothing when not bound. Otherwise frees each loaded module once and resets every handle and
// pointer to null before clearing gBound, so a forwarding call after it binds anew instead of
// using a freed entry.
void FinalizeNetBindings() {
    QMutexLocker locker(&gBindLock);
    if (!gBound.load(std::memory_order_relaxed))
        return;
    TBindings& b = gBindings;
    for (HMODULE m : {b.NetApiLibrary, b.MessageLibrary, b.LsaLibrary, b.ExtraUser32, b.ExtraAdvApi32}) {
        if (m)
            FreeLibrary(m);
    }
    b = TBindings();
    gBound.store(false, std::memory_order_release);
}

bool IsWinNT() {
    return true; // the simulated platform is of the NT family
}

QString NetApiName(const QString& name) {
    return IsWinNT() ? name : name + u'A';
}

QString NetApiLibraryName() {
    return IsWinNT() ? QStringLiteral("netapi32.dll") : QStringLiteral("radmin32.dll");
}

namespace netbind {

// Each network-management forwarder fetches the bindings, binding on first use, and raises
// Exception through NetEntry when its entry is missing.
NET_API_STATUS NetRemoteTOD(LPCWSTR uncServerName, LPBYTE* bufferPtr) {
    return NetEntry(Bindings().NetRemoteTOD)(uncServerName, bufferPtr);
}

NET_API_STATUS NetApiBufferFree(void* buffer) {
    return NetEntry(Bindings().NetApiBufferFree)(buffer);
}

NET_API_STATUS NetUserGetGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                DWORD* entriesRead, DWORD* totalEntries) {
    return NetEntry(Bindings().NetUserGetGroups)(serverName, userName, level, bufPtr, prefMaxLen, entriesRead,
                                                 totalEntries);
}

NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags, LPBYTE* bufPtr,
                                     DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries) {
    return NetEntry(Bindings().NetUserGetLocalGroups)(serverName, userName, level, flags, bufPtr, prefMaxLen,
                                                      entriesRead, totalEntries);
}

NET_API_STATUS NetGetDCName(LPCWSTR serverName, LPCWSTR domainName, LPBYTE* bufPtr) {
    return NetEntry(Bindings().NetGetDCName)(serverName, domainName, bufPtr);
}

NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                     DWORD* entriesRead, DWORD* totalEntries, DWORD* resumeHandle) {
    return NetEntry(Bindings().NetWkstaTransportEnum)(serverName, level, bufPtr, prefMaxLen, entriesRead, totalEntries,
                                                      resumeHandle);
}

// The LSA forwarders never raise: a missing entry returns LsaNotBound, which a caller's check for
// STATUS_SUCCESS sees as a failure.
NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* objectAttributes,
                       ACCESS_MASK desiredAccess, LSA_HANDLE* policyHandle) {
    const auto entry = Bindings().LsaOpenPolicy;
    return entry ? entry(systemName, objectAttributes, desiredAccess, policyHandle) : LsaNotBound;
}

NTSTATUS LsaQueryInformationPolicy(LSA_HANDLE policyHandle, POLICY_INFORMATION_CLASS informationClass, void** buffer) {
    const auto entry = Bindings().LsaQueryInformationPolicy;
    return entry ? entry(policyHandle, informationClass, buffer) : LsaNotBound;
}

NTSTATUS LsaFreeMemory(void* buffer) {
    const auto entry = Bindings().LsaFreeMemory;
    return entry ? entry(buffer) : LsaNotBound;
}

NTSTATUS LsaClose(LSA_HANDLE objectHandle) {
    const auto entry = Bindings().LsaClose;
    return entry ? entry(objectHandle) : LsaNotBound;
}

ULONG LsaNtStatusToWinError(NTSTATUS status) {
    const auto entry = Bindings().LsaNtStatusToWinError;
    return entry ? entry(status) : ULONG(LsaNotBound);
}

} // namespace netbind

// Fills Buffer with 2 x length zero units and copies S into the first half, so the text is
// zero-terminated; for "SRV" Buffer holds six units, three of them text. The pointer lives only as
// long as Buffer is neither changed nor destroyed.
LPCWSTR StrToNetStr(const QString& s, std::vector<char16_t>& buffer) {
    if (s.isEmpty())
        return nullptr;
    buffer.assign(std::size_t(s.size()) * 2, 0);
    std::memcpy(buffer.data(), s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
    return buffer.data();
}

QString NetStrToStr(LPCWSTR p) {
    return p ? QString::fromUtf16(p) : QString();
}

// Codes from NERR_BASE on are formatted from the data-file module loaded at binding; the loop then
// cuts trailing characters up to blank and full stops, so "The group name could not be found.\r\n"
// comes back as "The group name could not be found".
QString NetErrorMessage(DWORD code) {
    if (code < NERR_BASE)
        return SystemErrorText(code);
    const HMODULE library = Bindings().MessageLibrary;
    if (!library)
        return QStringLiteral("Unable to Load \"netmsg.dll\"");
    QString text;
    FormatMessage(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, library, code, 0, text, 256);
    qsizetype length = text.size();
    while (length > 0 && (text.at(length - 1).unicode() <= 0x20 || text.at(length - 1) == u'.'))
        --length;
    text.truncate(length);
    return text;
}

// Length counts bytes without the terminator and MaximumLength with it: "SRV" gives Length 6 and
// MaximumLength 8 over a four-unit buffer whose last unit is zero. The buffer comes from new[], so
// FreeLsaString must give it back.
void StrToLsaString(LSA_UNICODE_STRING& l, const QString& s) {
    if (s.isEmpty()) {
        l.Buffer = nullptr;
        l.Length = 0;
        l.MaximumLength = 0;
        return;
    }
    l.Buffer = new char16_t[std::size_t(s.size()) + 1]();
    std::memcpy(l.Buffer, s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
    l.Length = USHORT(s.size() * 2);
    l.MaximumLength = USHORT(l.Length + 2);
}

// Reads Length / 2 units, so the buffer needs no terminating zero.
QString LsaStringToStr(const LSA_UNICODE_STRING& l) {
    return l.Buffer ? QString::fromUtf16(l.Buffer, l.Length / 2) : QString();
}

void FreeLsaString(LSA_UNICODE_STRING& l) {
    delete[] l.Buffer;
    l.Buffer = nullptr;
    l.Length = 0;
    l.MaximumLength = 0;
}
