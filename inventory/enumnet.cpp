/*
 * Enumerates the Windows network into a tree of name lists: providers, each provider's domains or
 * workgroups, and each domain's machines. InternalEnumerate recurses through the WNet calls. It
 * drops entries below which no machine was found and stops at the depth set by FMaxLevel. Every
 * child list is created by NewList and owned by FOwnedLists, so the entries hold only plain
 * pointers, and FreeList releases a subtree. The enumerate calls and Clear each rebuild or drop
 * the tree, which makes any cursor taken earlier stale. GetDomains, GetMachines and the
 * FindFirst/FindNext cursor then read the finished tree.
 */
#include "inventory/enumnet.h"

#include "core/lists.h"
#include "core/log.h"
#include "core/strings.h"
#include "platform/win/wnetenum.h"

#include <algorithm>

namespace {

constexpr DWORD kBufferSize = 32000;
constexpr DWORD kEntriesPerCall = 1000;

// Whole entries of a ";"-separated list, without regard to case: "Web Client" is not "Web Client Network".
bool IsListed(const QString& name, const QString& list) {
    // An empty name is never listed, whatever the list holds.
    return !name.isEmpty() && IsInDelimitedList(name, list, QStringLiteral(";"));
}

QString WithoutUncPrefix(const QString& name) {
    // "\\\\server" becomes "server"; a name without the leading two backslashes is returned
    // unchanged.
    return name.startsWith(QLatin1StringView("\\\\")) ? name.mid(2) : name;
}

} // namespace

const QString TQvyEnumNet::SkippedNames = QStringLiteral("VmWare Shared Folders;");
const QString TQvyEnumNet::QuietNames = QStringLiteral("Web Client Network;");

int TQvyNameList::IndexOf(const QString& name) const {
    for (size_t i = 0; i < Entries.size(); ++i) {
        if (Entries[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QStringList TQvyNameList::Names() const {
    QStringList names;
    names.reserve(Count());
    for (const TEntry& e : Entries)
        names.append(e.Name);
    return names;
}

TQvyEnumNet::TQvyEnumNet() = default;

TQvyEnumNet::~TQvyEnumNet() {
    // Clear frees every owned list before the provider entries that point into them go away.
    Clear();
}

void TQvyEnumNet::Clear() {
    FProviderList.Entries.clear();
    FOwnedLists.clear();
    FMachineCount = 0;
}

// The returned list stays valid until FreeList, Clear or the next enumeration.
TQvyNameList* TQvyEnumNet::NewList() {
    FOwnedLists.push_back(std::make_unique<TQvyNameList>());
    return FOwnedLists.back().get();
}

void TQvyEnumNet::FreeList(TQvyNameList* list) {
    if (!list)
        return;
    // Children are freed first, while the entries still point at them; erasing the list itself
    // then destroys those entries.
    for (const TQvyNameList::TEntry& e : list->Entries)
        FreeList(e.Children);
    const auto it = std::find_if(FOwnedLists.begin(), FOwnedLists.end(),
                                 [list](const std::unique_ptr<TQvyNameList>& l) { return l.get() == list; });
    if (it != FOwnedLists.end())
        FOwnedLists.erase(it);
}

void TQvyEnumNet::Enumerate(int maxLevel) {
    Clear();
    FMaxLevel = maxLevel;
    // Level 0 with no container asks for the top of the network, whose entries are the providers.
    InternalEnumerate(0, FProviderList, nullptr);
}

void TQvyEnumNet::EnumerateProvider(const QString& provider, int maxLevel) {
    Clear();
    FMaxLevel = maxLevel;
    TQvyNameList* domains = NewList();
    FProviderList.Entries.push_back({provider, domains});
    NETRESOURCE container;
    container.dwScope = RESOURCE_GLOBALNET;
    container.dwType = RESOURCETYPE_ANY;
    container.dwDisplayType = RESOURCEDISPLAYTYPE_NETWORK;
    container.dwUsage = RESOURCEUSAGE_RESERVED;
    // The provider is named only by lpProvider, so enumeration starts at its domains (level 1).
    container.lpProvider = provider;
    const int result = InternalEnumerate(1, *domains, &container);
    // Result 0 means no domain with machines was found, so the provider entry is removed; 3 means
    // maxLevel 0 stopped at the domains, so the provider stays without a list.
    if (result == 0) {
        FreeList(domains);
        FProviderList.Entries.pop_back();
    } else if (result == 3) {
        FreeList(domains);
        FProviderList.Entries.back().Children = nullptr;
    }
}

void TQvyEnumNet::EnumerateDomain(const QString& provider, const QString& domain) {
    Clear();
    // Machine level is fixed here, so FindFirst and GetMachines work after a one-domain scan.
    FMaxLevel = 2;
    TQvyNameList* domains = NewList();
    FProviderList.Entries.push_back({provider, domains});
    TQvyNameList* machines = NewList();
    domains->Entries.push_back({domain, machines});
    NETRESOURCE container;
    container.dwScope = RESOURCE_GLOBALNET;
    container.dwType = RESOURCETYPE_ANY;
    container.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
    container.dwUsage = RESOURCEUSAGE_CONTAINER;
    container.lpRemoteName = domain;
    container.lpProvider = provider;
    // A domain without machines is removed, but its provider entry stays with an empty domain
    // list, which GetDomains reports as an empty result.
    if (InternalEnumerate(2, *machines, &container) == 0) {
        FreeList(machines);
        domains->Entries.pop_back();
    }
}

int TQvyEnumNet::InternalEnumerate(int level, TQvyNameList& list, const NETRESOURCE* container) {
    int result = 0;
    // The error text is reset at each call, so after a recursive walk it reflects the last
    // container opened or read.
    FLastErrorText = SystemErrorText(ERROR_SUCCESS);
    HENUM handle = nullptr;
    const DWORD opened = WNetOpenEnum(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, container, handle);
    if (opened != ERROR_SUCCESS) {
        FLastErrorText = WNetErrorText(opened);
        const QString name = container ? container->lpRemoteName : QStringLiteral("<RESOURCETYPE_ANY>");
        // A provider is named by its provider text: its remote name is empty.
        const QString shown = name.isEmpty() && container ? container->lpProvider : name;
        if (!IsListed(shown, QuietNames))
            LogErrorEntryFmt(QStringLiteral("\"%s\" for NetResource \"%s\""), {FLastErrorText, shown},
                             QStringLiteral("TQvyEnumNet.InternalEnumerate.WNetOpenEnum"));
        // A container that cannot be opened counts as "nothing found", and its parent drops it.
        return 0;
    }
    std::vector<NETRESOURCE> entries;
    for (;;) {
        DWORD count = kEntriesPerCall;
        // Each call returns up to kEntriesPerCall entries within kBufferSize bytes;
        // ERROR_MORE_DATA with entries read means another pass follows.
        const DWORD status = WNetEnumResource(handle, count, entries, kBufferSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) {
            FLastErrorText = WNetErrorText(status);
            LogErrorEntryFmt(QStringLiteral("Error in %s = %s"),
                             {QStringLiteral("TQvyEnumNet.InternalEnumerate"), FLastErrorText});
            break;
        }
        if (status == ERROR_MORE_DATA && count == 0)
            break; // an entry larger than the whole buffer: nothing more can be read
        for (const NETRESOURCE& entry : entries) {
            // A network-level entry with an empty remote name is a provider and is named by its
            // provider text instead.
            const QString name = entry.dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK && entry.lpRemoteName.isEmpty()
                                     ? entry.lpProvider
                                     : entry.lpRemoteName;
            if (IsListed(name, SkippedNames))
                continue;
            list.Entries.push_back({WithoutUncPrefix(name), nullptr});
            // Reaching a level past FMaxLevel stops at once: with maxLevel 0 the first domain
            // under a provider returns 3, and the caller frees that provider's domain list,
            // keeping the provider with no children.
            if (FMaxLevel < level) {
                WNetCloseEnum(handle);
                return 3;
            }
            // Level 2 entries are machines: they are counted and never opened as containers.
            if (level == 2) {
                ++FMachineCount;
                result = 1;
                continue;
            }
            TQvyNameList* children = NewList();
            list.Entries.back().Children = children;
            const int sub = InternalEnumerate(level + 1, *children, &entry);
            // Only subtrees that found machines (1) are kept whole; an empty one (0) is removed,
            // and one cut by the level limit (3) keeps its entry without children.
            if (sub == 0) {
                FreeList(children);
                list.Entries.pop_back();
            } else if (sub == 3) {
                FreeList(children);
                list.Entries.back().Children = nullptr;
                result = 1;
            } else {
                result = 1;
            }
        }
    }
    WNetCloseEnum(handle);
    return result;
}

bool TQvyEnumNet::GetDomains(const QString& provider, QStringList& list) const {
    // Domains were never listed with maxLevel 0, so there is nothing to report; a provider without
    // a list gives true with an empty list.
    if (FMaxLevel == 0)
        return false;
    const int p = FProviderList.IndexOf(provider);
    if (p < 0)
        return false;
    const TQvyNameList* domains = FProviderList.Entries[size_t(p)].Children;
    list = domains ? domains->Names() : QStringList();
    return true;
}

bool TQvyEnumNet::GetMachines(const QString& provider, const QString& domain, QStringList& list) const {
    // Machines exist only after a machine-level enumeration.
    if (FMaxLevel != 2)
        return false;
    const int p = FProviderList.IndexOf(provider);
    if (p < 0)
        return false;
    const TQvyNameList* domains = FProviderList.Entries[size_t(p)].Children;
    if (!domains)
        return false;
    const int d = domains->IndexOf(domain);
    if (d < 0)
        return false;
    const TQvyNameList* machines = domains->Entries[size_t(d)].Children;
    list = machines ? machines->Names() : QStringList();
    return true;
}

bool TQvyEnumNet::FindFirst(TQvyEnumNetRec& rec) const {
    if (FProviderList.Entries.empty())
        return false;
    // An empty tree gives false before the level check, so an enumeration that found nothing never
    // raises.
    if (FMaxLevel != 2)
        RaiseErrorMessage(QStringLiteral("TQvyEnumNet.FindFirst only works with Machine Level enumeration"));
    FindClose(rec);
    // Providers and domains without machines are pruned while listing, but a one-provider or one-domain
    // enumeration may leave an empty list: walk on to the first machine there is.
    return SeekMachine(0, 0, FProviderList.Entries[0].Children, rec);
}

bool TQvyEnumNet::FindNext(TQvyEnumNetRec& rec) const {
    if (!rec.DomainList || !rec.MachineList)
        return false;
    // The cursor moves within the current domain first and only then searches on through the tree.
    if (rec.MachineIndex < rec.MachineList->Count() - 1) {
        ++rec.MachineIndex;
        rec.MachineName = rec.MachineList->Entries[size_t(rec.MachineIndex)].Name;
        return true;
    }
    // The next domain (of this provider, then of the next providers) that holds a machine.
    return SeekMachine(rec.ProviderIndex, rec.DomainIndex + 1, rec.DomainList, rec);
}

bool TQvyEnumNet::SeekMachine(int p, int d, const TQvyNameList* domains, TQvyEnumNetRec& rec) const {
    // Walks the domains of provider P from index D, then each later provider's domains from 0, and
    // skips any domain whose machine list is missing or empty.
    while (p < FProviderList.Count()) {
        if (domains) {
            for (; d < domains->Count(); ++d) {
                const TQvyNameList* machines = domains->Entries[size_t(d)].Children;
                if (!machines || machines->Entries.empty())
                    continue;
                rec.ProviderIndex = p;
                rec.DomainIndex = d;
                rec.MachineIndex = 0;
                rec.ProviderName = FProviderList.Entries[size_t(p)].Name;
                rec.DomainName = domains->Entries[size_t(d)].Name;
                rec.MachineName = machines->Entries[0].Name;
                rec.DomainList = domains;
                rec.MachineList = machines;
                return true;
            }
        }
        ++p;
        d = 0;
        domains = p < FProviderList.Count() ? FProviderList.Entries[size_t(p)].Children : nullptr;
    }
    return false;
}

void TQvyEnumNet::FindClose(TQvyEnumNetRec& rec) const {
    rec = TQvyEnumNetRec();
}

QString TQvyEnumNet::WNetErrorText(unsigned code) {
    switch (code) {
    case ERROR_INVALID_HANDLE:
        return QStringLiteral("The handle specified by the hEnum parameter is not valid.");
    case ERROR_NO_NETWORK:
        return QStringLiteral("The network is unavailable.");
    case ERROR_EXTENDED_ERROR: {
        DWORD error = 0;
        QString text;
        QString provider;
        // The provider is asked for its own error text, with buffers of 80 characters for the text
        // and for the provider name.
        if (WNetGetLastError(error, text, 80, provider, 80) != ERROR_SUCCESS)
            return QStringLiteral("WNetGetLastError failed");
        return QStringLiteral("Extended Error: %1 from Provider: %2").arg(text, provider);
    }
    default:
        return SystemErrorText(code);
    }
}
