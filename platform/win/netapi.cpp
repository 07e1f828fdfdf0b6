/*
 * Implements the network-management calls against the network model of TSimNetwork. Each call
 * checks its out parameters, finds the addressed machine, applies any fault set for the call's
 * name, and then answers from the machine's or its domain's data. Every result is one zeroed block
 * built by TBufferBuilder, with the records first and their strings after. The block's address
 * goes into a shared, mutex-guarded set, so NetApiBufferFree releases only blocks handed out here
 * and tests can count those still outstanding. Enumerations cut their lists to what PrefMaxLen
 * holds and report the rest with ERROR_MORE_DATA. A static object registers the message texts at
 * start-up.
 */
#include "platform/win/netapi.h"

#include "platform/simnet/simnet.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <cstdlib>
#include <cstring>
#include <vector>

using simnet::TSimAccess;
using simnet::TSimMachine;
using simnet::TSimNetwork;

namespace {

// Texts of the network-management message table (the library "netmsg.dll" on Windows).
const TSystemMessageEntry kNetworkMessages[] = {
    {2102, "The workstation driver is not installed."},
    {2114, "The Server service is not started."},
    {2123, "The API return buffer is too small."},
    {2138, "The Workstation service has not been started."},
    {2182, "The requested service has already been started."},
    {2185, "The service name is invalid."},
    {2191, "The requested pause, continue, or stop is not valid for this service."},
    {2220, "The group name could not be found."},
    {2221, "The user name could not be found."},
    {2224, "The user account already exists."},
    {2226, "This operation is only allowed on the primary domain controller of the domain."},
    {2242, "The password of this user has expired."},
    {2250, "This network connection does not exist."},
    {2310, "This shared resource does not exist."},
    {2351, "This computer name is invalid."},
    {2453, "Could not find domain controller for this domain."},
};

const TSystemMessageEntry kSystemMessages[] = {
    {85, "The local device name is already in use."},
    {111, "The file name is too long."},
    {124, "The system call level is not correct."},
    {317, "The system cannot find message text for message number 0x%1 in the message file for %2."},
};

// A static object, so both tables are registered during static initialisation, before any call can
// ask for a message text; the network table's registration passes true and the system table's does
// not.
struct TRegisterMessages {
    TRegisterMessages() {
        RegisterSystemMessages(kNetworkMessages, int(std::size(kNetworkMessages)), true);
        RegisterSystemMessages(kSystemMessages, int(std::size(kSystemMessages)));
    }
} gRegisterMessages;

// The blocks handed out and not yet released, shared by every call on any thread; Lock guards
// every access to Live.
struct TBuffers {
    QMutex Lock;
    QSet<void*> Live;
};

// A function-local static is built on first use, so blocks created from other static initialisers
// still find the set ready.
TBuffers& Buffers() {
    static TBuffers buffers;
    return buffers;
}

// One block: the records first, then their strings, as the system lays out a network-management buffer.
class TBufferBuilder {
public:
    // Size is the records plus the strings in UTF-16 units; e.g. two 8-byte records and 13
    // characters give 16 + 26 = 42 bytes. A zero size still allocates one byte, so an empty result
    // is a distinct non-null block that NetApiBufferFree accepts. calloc zeroes the block, so
    // unfilled fields read as zero and null. FNext starts just past the records.
    TBufferBuilder(std::size_t recordSize, std::size_t count, std::size_t stringChars)
        : FSize(recordSize * count + stringChars * sizeof(char16_t)) {
        FBlock = static_cast<std::uint8_t*>(std::calloc(1, FSize ? FSize : 1));
        FNext = reinterpret_cast<char16_t*>(FBlock + recordSize * count);
        auto& buffers = Buffers();
        QMutexLocker locker(&buffers.Lock);
        buffers.Live.insert(FBlock);
    }
    std::uint8_t* Block() const { return FBlock; }
    // Copies Text after the previous string, with its terminating zero, and returns where it
    // begins; stringChars must have counted size() + 1 for every text added this way.
    LPWSTR Add(const QString& text) {
        LPWSTR at = FNext;
        std::memcpy(at, text.utf16(), std::size_t(text.size()) * sizeof(char16_t));
        at[text.size()] = 0;
        FNext += text.size() + 1;
        return at;
    }

private:
    std::size_t FSize;
    std::uint8_t* FBlock;
    char16_t* FNext;
};

// A null pointer gives a null QString, otherwise the text up to its terminating zero.
QString FromW(LPCWSTR text) {
    return text ? QString::fromUtf16(text) : QString();
}

// The machine a call is addressed to, or the status that refuses it.
NET_API_STATUS ServerMachine(LPCWSTR serverName, TSimMachine*& machine) {
    TSimNetwork& net = TSimNetwork::Shared();
    const QString server = FromW(serverName);
    machine = net.MachineOrLocal(server);
    // A nonzero status refuses the call, and every caller returns it unchanged.
    return net.CheckReachable(machine);
}

// The checks every enumeration starts with: its out parameters (emptied first) and the one level it knows.
NET_API_STATUS StartEnumeration(DWORD level, LPBYTE* bufPtr, DWORD* entriesRead, DWORD* totalEntries) {
    // Out parameters are checked before anything else and then emptied, so every later failure
    // leaves a null buffer and zero counts; only level 0 is accepted.
    if (!bufPtr || !entriesRead || !totalEntries)
        return ERROR_INVALID_PARAMETER;
    *bufPtr = nullptr;
    *entriesRead = 0;
    *totalEntries = 0;
    return level == 0 ? NERR_Success : ERROR_INVALID_LEVEL;
}

// The machine a call is addressed to, when the caller may reach it.
NET_API_STATUS ReachServer(LPCWSTR serverName, TSimMachine*& machine) {
    // Beyond ServerMachine, this also requires Connect access; NetRemoteTOD and NetGetDCName use
    // ServerMachine alone and skip that check.
    if (const NET_API_STATUS rc = ServerMachine(serverName, machine))
        return rc;
    return machine->Network().CheckAccess(machine, TSimAccess::Connect);
}

// The fault set for this call name on the machine, if any; its Code chooses the status each caller
// returns.
std::optional<simnet::TSimFault> Fault(TSimMachine* machine, const char* call) {
    return machine->TakeFault(QString::fromLatin1(call));
}

// Entries that fit in PrefMaxLen (each costs its record and its text); all for MAX_PREFERRED_LENGTH.
std::size_t EntriesThatFit(const QStringList& names, std::size_t recordSize, DWORD prefMaxLen) {
    // Example with 8-byte records and PrefMaxLen 30: "Users" costs 8 + 6 * 2 = 20 and fits;
    // "Admins" costs 8 + 7 * 2 = 22, and 42 > 30, so the count stops at 1. Names are taken in
    // order, so no later, shorter name is taken after one fails to fit.
    if (prefMaxLen == MAX_PREFERRED_LENGTH)
        return std::size_t(names.size());
    std::size_t used = 0;
    std::size_t count = 0;
    for (const QString& n : names) {
        const std::size_t cost = recordSize + std::size_t(n.size() + 1) * sizeof(char16_t);
        if (used + cost > prefMaxLen)
            break;
        used += cost;
        ++count;
    }
    return count;
}

// A list of names in the records of level 0 (one text field each).
template <typename T>
NET_API_STATUS ReturnNames(const QStringList& names, DWORD prefMaxLen, LPBYTE* bufPtr, DWORD* entriesRead,
                           DWORD* totalEntries, std::size_t limit = std::size_t(-1)) {
    // Limit 0 returns no entries while totalEntries still reports them all. The record's only
    // field is its name pointer, written through a cast so one template serves both level-0 record
    // types.
    std::size_t count = std::min(EntriesThatFit(names, sizeof(T), prefMaxLen), limit);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < count; ++i)
        chars += std::size_t(names[qsizetype(i)].size() + 1);
    TBufferBuilder builder(sizeof(T), count, chars);
    auto* records = reinterpret_cast<T*>(builder.Block());
    for (std::size_t i = 0; i < count; ++i)
        *reinterpret_cast<LPWSTR*>(&records[i]) = builder.Add(names[qsizetype(i)]);
    *bufPtr = builder.Block();
    *entriesRead = DWORD(count);
    *totalEntries = DWORD(names.size());
    // ERROR_MORE_DATA whenever any entry was left out; an empty list, with nothing left out, is
    // success.
    return count < std::size_t(names.size()) ? ERROR_MORE_DATA : NERR_Success;
}

// Account, group and authority names match without regard to case.
bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Is Account named in Group's own member list (not through another group)?
bool IsDirectMember(const TSimMachine& machine, const simnet::TSimGroup& group, const simnet::TSimAccount& account) {
    // Members are SIDs (text starting S-1-), AUTHORITY\name, or a bare name. A bare name belongs
    // to the group's authority, except in a domain controller's own groups, where it means the
    // controller's domain: on controller DC1 of CORP, member alice is taken as CORP\alice.
    const bool local = SameText(group.Authority, machine.Name);
    const QString defaultAuthority = local && machine.IsDomainController ? machine.Domain : group.Authority;
    for (const QString& member : group.Members) {
        if (member.startsWith(QLatin1StringView("S-1-"), Qt::CaseInsensitive)) {
            if (SameText(member, account.Sid))
                return true;
            continue;
        }
        const qsizetype slash = member.indexOf(u'\\');
        const QString authority = slash < 0 ? defaultAuthority : member.left(slash);
        const QString name = slash < 0 ? member : member.mid(slash + 1);
        if (SameText(authority, account.Authority) && SameText(name, account.Name))
            return true;
    }
    return false;
}

} // namespace

// Read under the lock, so the count agrees with concurrent frees.
int NetApiBuffersOutstanding() {
    auto& buffers = Buffers();
    QMutexLocker locker(&buffers.Lock);
    return int(buffers.Live.size());
}

NET_API_STATUS NetApiBufferFree(void* buffer) {
    if (!buffer)
        return NERR_Success;
    auto& buffers = Buffers();
    QMutexLocker locker(&buffers.Lock);
    // A pointer never handed out, or already released, is refused with ERROR_INVALID_PARAMETER and
    // never reaches free.
    if (!buffers.Live.remove(buffer))
        return ERROR_INVALID_PARAMETER;
    std::free(buffer);
    return NERR_Success;
}

NET_API_STATUS NetRemoteTOD(LPCWSTR uncServerName, LPBYTE* bufferPtr) {
    if (!bufferPtr)
        return ERROR_INVALID_PARAMETER;
    *bufferPtr = nullptr;
    TSimMachine* machine = nullptr;
    if (const NET_API_STATUS rc = ServerMachine(uncServerName, machine))
        return rc;
    // Any fault ends the call, and code 0 becomes ERROR_GEN_FAILURE, so a fault never reports
    // success.
    if (auto fault = Fault(machine, "NetRemoteTOD"))
        return fault->Code ? fault->Code : ERROR_GEN_FAILURE;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(machine->ClockNowUtcMs(), Qt::UTC);
    TBufferBuilder builder(sizeof(TIME_OF_DAY_INFO), 1, 0);
    auto* tod = reinterpret_cast<TIME_OF_DAY_INFO*>(builder.Block());
    tod->tod_elapsedt = DWORD(now.toSecsSinceEpoch());
    // Milliseconds since UTC midnight.
    tod->tod_msecs = DWORD(now.toMSecsSinceEpoch() % 86400000);
    tod->tod_hours = DWORD(now.time().hour());
    tod->tod_mins = DWORD(now.time().minute());
    tod->tod_secs = DWORD(now.time().second());
    tod->tod_hunds = DWORD(now.time().msec() / 10);
    tod->tod_timezone = machine->TimeZoneBias;
    tod->tod_tinterval = 310;
    tod->tod_day = DWORD(now.date().day());
    tod->tod_month = DWORD(now.date().month());
    tod->tod_year = DWORD(now.date().year());
    // Qt numbers Monday 1 through Sunday 7; % 7 turns Sunday into 0 and leaves Monday 1 to
    // Saturday 6.
    tod->tod_weekday = DWORD(now.date().dayOfWeek() % 7);
    *bufferPtr = builder.Block();
    return NERR_Success;
}

NET_API_STATUS NetUserGetGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                DWORD* entriesRead, DWORD* totalEntries) {
    if (const NET_API_STATUS rc = StartEnumeration(level, bufPtr, entriesRead, totalEntries))
        return rc;
    TSimMachine* machine = nullptr;
    if (const NET_API_STATUS rc = ReachServer(serverName, machine))
        return rc;
    TSimNetwork& net = machine->Network();
    // A fault with code NERR_Success or ERROR_MORE_DATA does not end the call: the lookup still
    // runs, and then no entries are returned.
    const auto fault = Fault(machine, "NetUserGetGroups");
    if (fault && fault->Code != NERR_Success && fault->Code != ERROR_MORE_DATA)
        return fault->Code;

    QString user = FromW(userName);
    QStringList groups;
    const simnet::TSimDomain* domain = machine->IsDomainController ? net.FindDomain(machine->Domain) : nullptr;
    if (domain) {
        // A domain controller answers with the domain's global groups.
        if (user.contains(u'\\')) {
            // A qualified name must name this controller's domain: CORP\alice is looked up as
            // alice, and OTHER\alice is refused.
            if (!SameText(user.section(u'\\', 0, 0), domain->Name))
                return NERR_UserNotFound;
            user = user.section(u'\\', 1);
        }
        const simnet::TSimAccount* account = domain->FindAccount(user);
        if (!account)
            return NERR_UserNotFound;
        for (const simnet::TSimGroup& g : domain->Groups) {
            for (const QString& member : g.Members) {
                // A bare member name counts as a member of the domain; the break lists a group
                // only once, even when the user appears in it more than once.
                const QString name = member.contains(u'\\') ? member.section(u'\\', 1) : member;
                const QString authority = member.contains(u'\\') ? member.section(u'\\', 0, 0) : domain->Name;
                if (SameText(name, account->Name) && SameText(authority, domain->Name)) {
                    groups.append(g.Name);
                    break;
                }
            }
        }
    } else {
        // Any other machine has no global groups: its own accounts belong to the group "None".
        if (user.contains(u'\\') || !machine->FindLocalAccount(user))
            return NERR_UserNotFound;
        groups.append(QStringLiteral("None"));
    }
    // An injected "more data" answer hands out nothing at all, the way a too small buffer does.
    return ReturnNames<GROUP_USERS_INFO_0>(groups, prefMaxLen, bufPtr, entriesRead, totalEntries,
                                           fault ? 0 : std::size_t(-1));
}

NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags, LPBYTE* bufPtr,
                                     DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries) {
    if (const NET_API_STATUS rc = StartEnumeration(level, bufPtr, entriesRead, totalEntries))
        return rc;
    // Any flag bit other than LG_INCLUDE_INDIRECT is refused.
    if (flags & ~LG_INCLUDE_INDIRECT)
        return ERROR_INVALID_PARAMETER;
    TSimMachine* machine = nullptr;
    if (const NET_API_STATUS rc = ReachServer(serverName, machine))
        return rc;
    TSimNetwork& net = machine->Network();
    const auto fault = Fault(machine, "NetUserGetLocalGroups");
    if (fault && fault->Code != NERR_Success && fault->Code != ERROR_MORE_DATA)
        return fault->Code;

    const QString user = FromW(userName);
    const simnet::TSimAccount* account = net.ResolveAccount(*machine, user);
    // On a domain controller, a name the network does not resolve is tried as a domain account by
    // its part after the last backslash, so both DOMAIN\name and name reach it.
    if (!account && machine->IsDomainController) {
        if (const simnet::TSimDomain* d = net.FindDomain(machine->Domain))
            account = d->FindAccount(user.section(u'\\', -1));
    }
    if (!account)
        return NERR_UserNotFound;
    QStringList groups;
    for (const simnet::TSimGroup& g : machine->LocalGroups) {
        // The flag chooses IsMemberOf over IsDirectMember, which looks only at the group's own
        // member list.
        const bool member = (flags & LG_INCLUDE_INDIRECT) ? net.IsMemberOf(*machine, g, *account)
                                                          : IsDirectMember(*machine, g, *account);
        if (member)
            groups.append(g.Name);
    }
    return ReturnNames<LOCALGROUP_USERS_INFO_0>(groups, prefMaxLen, bufPtr, entriesRead, totalEntries,
                                                fault ? 0 : std::size_t(-1));
}

NET_API_STATUS NetGetDCName(LPCWSTR serverName, LPCWSTR domainName, LPBYTE* bufPtr) {
    if (!bufPtr)
        return ERROR_INVALID_PARAMETER;
    *bufPtr = nullptr;
    TSimNetwork& net = TSimNetwork::Shared();
    TSimMachine* machine = nullptr;
    if (const NET_API_STATUS rc = ServerMachine(serverName, machine))
        return rc;
    // Any fault ends the call, with NERR_DCNotFound when its code is 0.
    if (auto fault = Fault(machine, "NetGetDCName"))
        return fault->Code ? fault->Code : NERR_DCNotFound;
    QString name = FromW(domainName);
    // With no domain given, the server's own domain is used; a machine outside any domain has no
    // controller to report.
    if (name.isEmpty()) {
        if (!machine->InDomain)
            return NERR_DCNotFound;
        name = machine->Domain;
    }
    const simnet::TSimDomain* domain = net.FindDomain(name);
    if (!domain || domain->IsWorkgroup)
        return NERR_DCNotFound;
    // Controllers are tried in listed order, and the first reachable one is returned; when none is
    // reachable, the result is NERR_DCNotFound.
    for (const QString& controller : domain->Controllers) {
        const TSimMachine* dc = net.FindMachineByName(controller);
        if (net.CheckReachable(dc) != ERROR_SUCCESS)
            continue;
        const QString text = QStringLiteral("\\\\") + dc->Name;
        // No records, only the text: the block is the string itself, e.g. \\DC1 plus its
        // terminator, 6 characters.
        TBufferBuilder builder(0, 0, std::size_t(text.size() + 1));
        builder.Add(text);
        *bufPtr = builder.Block();
        return NERR_Success;
    }
    return NERR_DCNotFound;
}

NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                     DWORD* entriesRead, DWORD* totalEntries, DWORD* resumeHandle) {
    if (const NET_API_STATUS rc = StartEnumeration(level, bufPtr, entriesRead, totalEntries))
        return rc;
    TSimMachine* machine = nullptr;
    if (const NET_API_STATUS rc = ReachServer(serverName, machine))
        return rc;
    if (auto fault = Fault(machine, "NetWkstaTransportEnum"))
        return fault->Code ? fault->Code : ERROR_GEN_FAILURE;
    // The resume handle is the index of the first transport to return, 0 without a handle. With 3
    // transports and handle 1, entries 1 and 2 are candidates; a handle at or past the end yields
    // no entries and success.
    const DWORD start = resumeHandle ? *resumeHandle : 0;
    const auto& all = machine->Transports;
    std::size_t count = start < all.size() ? all.size() - start : 0;
    std::size_t chars = 0;
    std::size_t used = 0;
    std::size_t fit = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& t = all[start + i];
        // Each transport's strings are its name and its address, each with a terminator.
        const std::size_t strings = std::size_t(t.Name.size() + t.Address.size() + 2);
        const std::size_t cost = sizeof(WKSTA_TRANSPORT_INFO_0) + strings * sizeof(char16_t);
        // Same fitting rule as EntriesThatFit, counted over two strings per record.
        if (prefMaxLen != MAX_PREFERRED_LENGTH && used + cost > prefMaxLen)
            break;
        used += cost;
        chars += strings;
        ++fit;
    }
    TBufferBuilder builder(sizeof(WKSTA_TRANSPORT_INFO_0), fit, chars);
    auto* records = reinterpret_cast<WKSTA_TRANSPORT_INFO_0*>(builder.Block());
    for (std::size_t i = 0; i < fit; ++i) {
        const auto& t = all[start + i];
        records[i].wkti0_quality_of_service = t.QualityOfService;
        records[i].wkti0_number_of_vcs = t.VcCount;
        records[i].wkti0_transport_name = builder.Add(t.Name);
        records[i].wkti0_transport_address = builder.Add(t.Address);
        records[i].wkti0_wan_ish = t.WanIsh ? 1 : 0;
    }
    *bufPtr = builder.Block();
    *entriesRead = DWORD(fit);
    *totalEntries = DWORD(all.size());
    // The handle advances by the entries returned, so the next call continues where this one
    // stopped; totalEntries counts all transports, not only those after the handle.
    if (resumeHandle)
        *resumeHandle = start + DWORD(fit);
    return fit < count ? ERROR_MORE_DATA : NERR_Success;
}
