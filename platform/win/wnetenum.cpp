/*
 * Implements network browsing over the shared simulated network. WNetOpenEnum copies the entries
 * of one container (the providers at the root, a provider's domains, or a domain's machines) into
 * a heap TWNetEnumeration that the handle points to. WNetEnumResource hands these out in order
 * from Position, limited by the requested count and by a simulated byte size per entry, and
 * WNetCloseEnum deletes the enumeration. Faults injected on the local machine under
 * "call:container name" fail an open or a listing, and an ERROR_EXTENDED_ERROR fault is remembered
 * per thread for WNetGetLastError.
 */
#include "platform/win/wnetenum.h"

#include "platform/simnet/simnet.h"

#include <optional>

using simnet::TSimMachine;
using simnet::TSimNetwork;

// The entries are fixed when the enumeration is opened, so later changes to the network do not
// show in it; Position indexes the next entry to hand out.
struct TWNetEnumeration {
    std::vector<NETRESOURCE> Entries;
    size_t Position = 0;
    QString Name; // the container's remote name, for injected listing faults
};

namespace {

DWORD Result(DWORD code) {
    SetLastError(code);
    return code;
}

struct TExtendedError {
    DWORD Code = 0;
    QString Text;
    QString Provider;
};
// Each thread keeps its own value, and it stays until the next extended-error fault on that
// thread; other results do not clear it.
thread_local TExtendedError LastExtended;

// A fault injected on the local machine for a call on the named container.
std::optional<simnet::TSimFault> TakeFault(const TSimNetwork& net, const QString& call, const QString& name) {
    TSimMachine* local = net.LocalMachine();
    if (!local)
        return std::nullopt;
    return local->TakeFault(call + u':' + name);
}

// Only an ERROR_EXTENDED_ERROR fault replaces LastExtended; other codes leave the earlier extended
// error in place.
DWORD Failed(const simnet::TSimFault& fault, const QString& provider) {
    if (fault.Code == ERROR_EXTENDED_ERROR)
        LastExtended = {fault.Code, fault.Text, provider};
    return Result(fault.Code);
}

NETRESOURCE Entry(DWORD displayType, DWORD usage, const QString& remoteName, const QString& provider,
                  const QString& comment = {}) {
    NETRESOURCE r;
    r.dwScope = RESOURCE_GLOBALNET;
    r.dwType = RESOURCETYPE_ANY;
    r.dwDisplayType = displayType;
    r.dwUsage = usage;
    r.lpRemoteName = remoteName;
    r.lpProvider = provider;
    r.lpComment = comment;
    return r;
}

// Bytes an entry takes in the caller's buffer: the 32-byte structure and its texts with their terminators.
DWORD EntrySize(const NETRESOURCE& r) {
    // For example, "\\HOST" with provider "Microsoft Windows Network" takes 32 + 7 + 26 = 65,
    // counting one unit per character.
    DWORD size = 32;
    for (const QString* s : {&r.lpLocalName, &r.lpRemoteName, &r.lpComment, &r.lpProvider}) {
        if (!s->isEmpty())
            size += DWORD(s->size() + 1);
    }
    return size;
}

} // namespace

DWORD WNetOpenEnum(DWORD scope, DWORD type, DWORD usage, const NETRESOURCE* container, HENUM& handle) {
    Q_UNUSED(type);
    Q_UNUSED(usage);
    // The handle is cleared first, so every failing return leaves it null.
    handle = nullptr;
    if (scope != RESOURCE_GLOBALNET)
        return Result(ERROR_NOT_SUPPORTED);
    TSimNetwork& net = TSimNetwork::Shared();
    const QString name = container ? container->lpRemoteName : QString();
    // The fault is taken before the container is resolved, so it fires even for an unknown
    // provider or domain.
    if (const auto fault = TakeFault(net, QStringLiteral("WNetOpenEnum"), name))
        return Failed(*fault, container ? container->lpProvider : QString());

    // The enumeration is held in a unique_ptr so the error returns below free it; ownership passes
    // to the handle only on success.
    auto enumeration = std::make_unique<TWNetEnumeration>();
    enumeration->Name = name;
    if (!container) {
        // Each provider appears as a container whose remote name and provider are both its name.
        for (const simnet::TSimProvider& p : net.Providers())
            enumeration->Entries.push_back(
                Entry(RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER | RESOURCEUSAGE_RESERVED, p.Name, p.Name));
    } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK) {
        const simnet::TSimProvider* provider = nullptr;
        // There is no break, so when several providers match case-insensitively, the last one
        // wins.
        for (const simnet::TSimProvider& p : net.Providers()) {
            if (p.Name.compare(container->lpProvider, Qt::CaseInsensitive) == 0)
                provider = &p;
        }
        if (!provider)
            return Result(ERROR_BAD_PROVIDER);
        for (const QString& d : provider->Domains)
            enumeration->Entries.push_back(
                Entry(RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER, d, provider->Name));
    } else if (container->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN) {
        const simnet::TSimDomain* domain = net.FindDomain(container->lpRemoteName);
        if (!domain)
            return Result(ERROR_BAD_NETPATH);
        // Every machine whose domain matches case-insensitively is listed, carrying the provider
        // text the caller passed in.
        for (TSimMachine* m : net.Machines()) {
            if (m->Domain.compare(domain->Name, Qt::CaseInsensitive) == 0)
                enumeration->Entries.push_back(Entry(RESOURCEDISPLAYTYPE_SERVER, RESOURCEUSAGE_CONTAINER,
                                                     QStringLiteral("\\\\") + m->Name, container->lpProvider));
        }
    } else {
        return Result(ERROR_NOT_SUPPORTED);
    }
    handle = enumeration.release();
    return Result(ERROR_SUCCESS);
}

DWORD WNetEnumResource(HENUM handle, DWORD& count, std::vector<NETRESOURCE>& entries, DWORD bufferSize) {
    entries.clear();
    if (!handle)
        return Result(ERROR_INVALID_HANDLE);
    // The requested count is saved and the output count reset, so every failing return reports 0
    // entries.
    const DWORD wanted = count;
    count = 0;
    // The fault is checked before the end test, so it can fail even an exhausted enumeration.
    if (const auto fault = TakeFault(TSimNetwork::Shared(), QStringLiteral("WNetEnumResource"), handle->Name))
        return Failed(*fault, QString());
    if (handle->Position >= handle->Entries.size())
        return Result(ERROR_NO_MORE_ITEMS);
    DWORD used = 0;
    // Stops at the first entry that does not fit and leaves it for the next call: with 65-byte
    // entries and a bufferSize of 100, one entry is returned. When none is returned, including
    // when the requested count is 0, the result is ERROR_MORE_DATA and Position stays where it
    // was.
    while (handle->Position < handle->Entries.size() && count < wanted) {
        const NETRESOURCE& r = handle->Entries[handle->Position];
        const DWORD size = EntrySize(r);
        if (used + size > bufferSize)
            break;
        entries.push_back(r);
        used += size;
        ++count;
        ++handle->Position;
    }
    if (count == 0)
        return Result(ERROR_MORE_DATA);
    return Result(ERROR_SUCCESS);
}

DWORD WNetCloseEnum(HENUM handle) {
    if (!handle)
        return Result(ERROR_INVALID_HANDLE);
    // The handle dangles after this; closing it again is not detected.
    delete handle;
    return Result(ERROR_SUCCESS);
}

// Always returns ERROR_SUCCESS and leaves the last OS error alone; each size counts a terminator,
// so an errorTextSize of 10 keeps 9 characters of the text.
DWORD WNetGetLastError(DWORD& error, QString& errorText, DWORD errorTextSize, QString& providerName,
                       DWORD providerNameSize) {
    error = LastExtended.Code;
    errorText = LastExtended.Text.left(int(errorTextSize) - 1);
    providerName = LastExtended.Provider.left(int(providerNameSize) - 1);
    return ERROR_SUCCESS;
}
