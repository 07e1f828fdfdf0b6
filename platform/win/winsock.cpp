/*
 * Answers the Windows Sockets calls from the simulated network shared by the process. WSAStartup
 * and WSACleanup move a process-wide start count, and each lookup first checks it through Started,
 * so a lookup before any start fails with WSANOTINITIALISED. gethostbyname and gethostbyaddr try
 * dotted text or loopback, the network's machines and, when the network has it on, the passthrough
 * resolver. Every answer is written by Entry into the calling thread's single hostent, which also
 * clears the last error. inet_addr splits dotted text into parts that ParsePart reads, and
 * inet_ntoa turns an address back into text.
 */
#include "platform/win/winsock.h"

#include "platform/simnet/simnet.h"
#include "platform/win/passthrough.h"

#include <atomic>
#include <cstring>
#include <iterator>

namespace {

// Texts for the socket error codes, so the shared system-message lookup can describe them.
const TSystemMessageEntry kSocketMessages[] = {
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10036, "A blocking operation is currently executing."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10050, "A socket operation encountered a dead network."},
    {10067, "Too many processes."},
    {10091, "WSAStartup cannot function at this time because the underlying system it uses to provide network "
            "services is currently unavailable."},
    {10092, "The Windows Sockets version requested is not supported."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {1232, "The remote system is not reachable by the transport."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did not "
            "receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

// Its constructor registers the table once, when the program's static objects are built.
struct TRegisterSocketMessages {
    TRegisterSocketMessages() { RegisterSystemMessages(kSocketMessages, int(std::size(kSocketMessages))); }
} gRegisterSocketMessages;

// Successful WSAStartup calls not yet matched by WSACleanup; atomic because any thread may start
// or clean up.
std::atomic<int> gStartups{0};

// One host entry per thread, as Windows keeps it: valid until the thread's next lookup.
thread_local hostent tHostEntry;

// Version 2.2: the low byte holds the major version, the high byte the minor.
constexpr WORD kHighestVersion = MakeWord(2, 2);

// True while at least one start is outstanding; otherwise it sets WSANOTINITIALISED so that the
// caller can return null with that error.
bool Started() {
    if (gStartups.load(std::memory_order_relaxed) > 0)
        return true;
    WSASetLastError(WSANOTINITIALISED);
    return false;
}

const hostent* Fail(int error) {
    WSASetLastError(error);
    return nullptr;
}

// Overwrites the thread's entry in place, so a pointer returned earlier on this thread now shows
// the new host. Addresses are taken in network order and stored unchanged; a last error of 0 marks
// success.
const hostent* Entry(const QString& name, const QStringList& aliases, const QList<std::uint32_t>& addresses) {
    hostent& entry = tHostEntry;
    entry.h_name = name;
    entry.h_aliases = aliases;
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list.clear();
    for (std::uint32_t a : addresses)
        entry.h_addr_list.append(in_addr{a});
    WSASetLastError(0);
    return &entry;
}

// The name the network's name service gives a machine: its DNS name when its domain has one.
QString OfficialName(const simnet::TSimMachine& machine) {
    // A domain the network cannot find, or one without a DNS name, leaves the plain name; PC1 in a
    // domain whose DNS name is Corp.Example.com gives "pc1.corp.example.com".
    if (machine.InDomain) {
        if (const simnet::TSimDomain* domain = machine.Network().FindDomain(machine.Domain)) {
            if (!domain->DnsName.isEmpty())
                return machine.Name.toLower() + u'.' + domain->DnsName.toLower();
        }
    }
    return machine.Name;
}

const hostent* MachineEntry(const simnet::TSimMachine& machine) {
    // A machine whose address is 0 is known by name but has no address to give, hence WSANO_DATA
    // rather than WSAHOST_NOT_FOUND.
    if (machine.Address == 0)
        return Fail(WSANO_DATA);
    const QString official = OfficialName(machine);
    // The plain name becomes an alias only when the official name differs from it, so no name is
    // listed twice.
    QStringList aliases;
    if (official != machine.Name)
        aliases.append(machine.Name);
    return Entry(official, aliases, {HostToNetworkLong(machine.Address)});
}

// Host order keeps the first octet in the top byte, so any 127.x.y.z has 127 there.
bool IsLoopback(std::uint32_t hostOrder) {
    return (hostOrder >> 24) == 127;
}

// One part of dotted text: decimal, octal (leading 0) or hexadecimal (leading 0x).
bool ParsePart(QStringView text, std::uint64_t& value) {
    // An empty part, as in "10..1" or "10.1.", makes the whole text fail.
    if (text.isEmpty())
        return false;
    int base = 10;
    qsizetype i = 0;
    // "0x" alone has no digits and fails; a lone "0" stays decimal, since the octal case needs a
    // second character.
    if (text.size() > 1 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        i = 2;
        if (text.size() == 2)
            return false;
    } else if (text.size() > 1 && text[0] == u'0') {
        base = 8;
        i = 1;
    }
    value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // Letters pass the digit test in any base and are refused here, so "08" fails as octal and
        // "1a" as decimal.
        if (digit >= base)
            return false;
        value = value * std::uint64_t(base) + std::uint64_t(digit);
        // Checked after each digit, so the 64-bit value cannot overflow before a part above
        // 0xFFFFFFFF is refused.
        if (value > 0xFFFFFFFFu)
            return false;
    }
    return true;
}

} // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
    if (!data)
        return WSAEFAULT;
    // MakeWord(2, 2) gives major 2, minor 2; MakeWord(1, 1) gives 1.1.
    const int major = versionRequested & 0xFF;
    const int minor = versionRequested >> 8;
    if (major < 1)
        return WSAVERNOTSUPPORTED;
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    if (simnet::TSimMachine* local = net.LocalMachine()) {
        // A failure injected on the local machine is returned as the result and does not count as
        // a start.
        if (auto fault = local->TakeFault(QStringLiteral("WSAStartup")))
            return int(fault->Code);
    }
    // A request for 3.0 or 2.3 is answered with 2.2; 1.1 or 2.0 is kept as asked.
    const WORD version = (major > 2 || (major == 2 && minor > 2)) ? kHighestVersion : versionRequested;
    data->wVersion = version;
    data->wHighVersion = kHighestVersion;
    data->szDescription = QStringLiteral("WinSock 2.0");
    data->szSystemStatus = QStringLiteral("Running");
    data->iMaxSockets = (version & 0xFF) >= 2 ? 0 : 32767;
    data->iMaxUdpDg = (version & 0xFF) >= 2 ? 0 : 65467;
    ++gStartups;
    return 0;
}

int WSACleanup() {
    // Decrements only while the count is above zero: a failed compare_exchange reloads the count,
    // so two clean-ups racing for the last start never take it below zero, and the loser reports
    // WSANOTINITIALISED.
    int count = gStartups.load();
    while (count > 0) {
        if (gStartups.compare_exchange_weak(count, count - 1))
            return 0;
    }
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
}

int WSAGetLastError() {
    return int(GetLastError());
}

void WSASetLastError(int error) {
    SetLastError(DWORD(error));
}

const hostent* gethostbyname(const QString& name) {
    if (!Started())
        return nullptr;
    // A blank name is the local machine; without one, the network's local name with 127.0.0.1.
    const QString host = name.trimmed();
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    if (host.isEmpty()) {
        if (const simnet::TSimMachine* local = net.LocalMachine())
            return MachineEntry(*local);
        return Entry(net.LocalMachineName(), {}, {HostToNetworkLong(0x7F000001u)});
    }
    // Dotted text is an address already: no lookup, the entry names it as it was given.
    const std::uint32_t address = inet_addr(host);
    if (address != INADDR_NONE || host == QLatin1StringView("255.255.255.255"))
        return Entry(host, {}, {address});
    // No host name holds these; the network's own lookup would forgive a UNC prefix, a resolver does not.
    if (host.contains(u'\\') || host.contains(u'/') || host.contains(u' '))
        return Fail(WSAHOST_NOT_FOUND);
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return Entry(QStringLiteral("localhost"), {}, {HostToNetworkLong(0x7F000001u)});
    if (const simnet::TSimMachine* machine = net.FindMachineByName(host))
        return MachineEntry(*machine);
    // The passthrough resolver answers only names the network lacks; its error code is passed on
    // unchanged.
    if (net.Passthrough()) {
        QString official;
        QStringList aliases;
        QList<std::uint32_t> addresses;
        const int rc = passthrough::ResolveName(host, official, aliases, addresses);
        if (rc != 0)
            return Fail(rc);
        return Entry(official, aliases, addresses);
    }
    return Fail(WSAHOST_NOT_FOUND);
}

const hostent* gethostbyaddr(const void* address, int length, int type) {
    if (!Started())
        return nullptr;
    // The pointer and length are checked before the family, so a bad length with another family
    // gives WSAEFAULT.
    if (!address || length != 4)
        return Fail(WSAEFAULT);
    if (type != AF_INET)
        return Fail(WSAEAFNOSUPPORT);
    std::uint32_t networkOrder;
    // Copied bytewise because the caller's bytes need not be aligned.
    std::memcpy(&networkOrder, address, 4);
    const std::uint32_t hostOrder = NetworkToHostLong(networkOrder);
    simnet::TSimNetwork& net = simnet::TSimNetwork::Shared();
    if (const simnet::TSimMachine* machine = net.FindMachineByAddress(hostOrder))
        return MachineEntry(*machine);
    if (net.Passthrough()) {
        QString name;
        const int rc = passthrough::ResolveAddress(networkOrder, name);
        if (rc != 0)
            return Fail(rc);
        return Entry(name, {}, {networkOrder});
    }
    if (IsLoopback(hostOrder))
        return Entry(net.LocalMachineName(), {}, {networkOrder});
    return Fail(WSAHOST_NOT_FOUND);
}

std::uint32_t inet_addr(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    std::uint64_t parts[4];
    int count = 0;
    qsizetype start = 0;
    // Runs one past the end so the final part is parsed at i == size; empty text fails there, and
    // a fifth part fails on count == 4.
    for (qsizetype i = 0; i <= trimmed.size(); ++i) {
        if (i < trimmed.size() && trimmed[i] != u'.')
            continue;
        if (count == 4 || !ParsePart(trimmed.mid(start, i - start), parts[count]))
            return INADDR_NONE;
        ++count;
        start = i + 1;
    }
    // The last part fills the bytes that the parts before it leave.
    std::uint64_t limit[] = {0xFFFFFFFFu, 0xFFFFFFu, 0xFFFFu, 0xFFu};
    // Each earlier part is a single byte; count is at least 1 here because every parse failure has
    // returned.
    for (int i = 0; i < count - 1; ++i) {
        if (parts[i] > 0xFF)
            return INADDR_NONE;
    }
    if (parts[count - 1] > limit[count - 1])
        return INADDR_NONE;
    // For "10.1": count 2, the last part 1 fits 0xFFFFFF, and 10 << 24 gives 0x0A000001, that is
    // 10.0.0.1.
    std::uint32_t value = std::uint32_t(parts[count - 1]);
    for (int i = 0; i < count - 1; ++i)
        value |= std::uint32_t(parts[i]) << (24 - 8 * i);
    return HostToNetworkLong(value);
}

QString inet_ntoa(in_addr address) {
    // Back to host order so the top byte, the first octet, is printed first.
    const std::uint32_t value = NetworkToHostLong(address.S_addr);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(value >> 24)
        .arg((value >> 16) & 0xFF)
        .arg((value >> 8) & 0xFF)
        .arg(value & 0xFF);
}
