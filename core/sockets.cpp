/*
 * Converts IPv4 addresses between dotted text and their 32-bit network-order form, walks address
 * ranges, resolves host names and sends one ICMP echo. Octets and FromOctets give the byte view
 * that IncrementIPAddress, IsIPInRange and the range cursor work on. PingHostRtt first turns the
 * host into an address (dotted text, otherwise gethostbyname), then opens an ICMP handle and sends
 * the echo, either blocking or through SendEchoUnlessStopped when a stop callback is given. It
 * reads the single reply and closes the handle before recording any failure in the last-error
 * slot.
 */
#include "core/sockets.h"

#include "core/lists.h"
#include "core/log.h"
#include "platform/win/icmp.h"
#include "platform/win/sync.h"
#include "platform/win/winsock.h"

#include <QByteArray>
#include <array>
#include <cstring>
#include <memory>

namespace {

// The payload size of every echo: the request buffer holds this many bytes, and IcmpSendEcho and
// IcmpSendEcho2 are told this length.
constexpr USHORT kEchoDataSize = 32;
// Room for exactly one reply that echoes the request's data.
constexpr DWORD kReplyBufferSize = sizeof(ICMP_ECHO_REPLY) + kEchoDataSize;
// How often a ping that may be stopped asks whether it is.
constexpr DWORD kStopCheckMs = 50;

std::array<unsigned char, 4> Octets(std::uint32_t address) {
    std::array<unsigned char, 4> octets;
    std::memcpy(octets.data(), &address, 4);
    return octets;
}

// The inverse of Octets: {10, 0, 0, 1} gives back the network-order value of 10.0.0.1.
std::uint32_t FromOctets(const std::array<unsigned char, 4>& octets) {
    std::uint32_t address;
    std::memcpy(&address, octets.data(), 4);
    return address;
}

// Dotted text that means an address; inet_addr alone cannot tell 255.255.255.255 from text that is none.
bool IsAddressText(const QString& text, std::uint32_t& address) {
    address = IPTextToAddress(text);
    return address != InvalidIPAddress || text.trimmed() == QLatin1StringView("255.255.255.255");
}

// The echo of PingHostRtt sent without waiting for it: the answer is awaited in slices, asking Stopped between
// them. Returns the replies (0 or 1) with the last error as IcmpSendEcho leaves it; Cancelled when Stopped gave
// the echo up (the caller's closing of the ICMP handle then cancels it).
DWORD SendEchoUnlessStopped(HANDLE icmp, std::uint32_t address, const QByteArray& request, void* buffer,
                            DWORD timeoutMs, const std::function<bool()>& stopped, bool& cancelled) {
    // Cleared first, so the caller sees false whenever the echo completes, fails at once or the
    // event cannot be made.
    cancelled = false;
    HANDLE event = CreateEvent(true, false);
    if (!event)
        return 0;
    // The event goes whatever happens (a simulated fault raises), the last error staying as it was.
    const std::unique_ptr<TKernelObject, void (*)(HANDLE)> closer(event, [](HANDLE handle) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        SetLastError(error);
    });
    // With an event given, IcmpSendEcho2 returns 0 with ERROR_IO_PENDING while the echo is
    // outstanding; any other result, replies or an immediate failure, is returned as it is.
    DWORD replies = IcmpSendEcho2(icmp, event, nullptr, nullptr, address, request.constData(), kEchoDataSize, nullptr,
                                  buffer, kReplyBufferSize, timeoutMs);
    if (replies == 0 && GetLastError() == ERROR_IO_PENDING) {
        DWORD waited = WAIT_TIMEOUT;
        // Each slice waits at most 50 ms, and Stopped is asked only after a slice ran out without
        // the event. With a 1000 ms timeout and Stopped never true, the ICMP layer signals the
        // event once it has a reply or has timed out, after about 20 slices.
        while (waited == WAIT_TIMEOUT && !cancelled) {
            waited = WaitForSingleObject(event, kStopCheckMs);
            cancelled = waited == WAIT_TIMEOUT && stopped();
        }
        // A failed wait or a cancellation leaves replies at 0; only a signalled event lets the
        // buffer be parsed.
        if (waited == WAIT_OBJECT_0)
            replies = IcmpParseReplies(buffer, kReplyBufferSize);
    }
    return replies;
}

} // namespace

// WSAStartup returns its error code directly rather than through WSAGetLastError, so rc is what
// gets turned into text.
bool SocketStartup() {
    WSADATA data;
    const int rc = WSAStartup(MakeWord(1, 1), &data);
    if (rc == 0)
        return true;
    // For a code outside the table the text is empty, so the line ends with a pair of empty
    // quotes.
    LogErrorEntry(QStringLiteral("WSAStartup(v1.1) Failed: \"%1\"").arg(SocketStartupErrorText(rc)));
    return false;
}

bool SocketCleanup() {
    if (WSACleanup() == 0)
        return true;
    LogErrorEntry(QStringLiteral("Unable to perform WSACleanup"));
    return false;
}

// Covers the five start failures; any other code yields an empty string.
QString SocketStartupErrorText(int code) {
    switch (code) {
    case WSAEFAULT:
        return QStringLiteral("The lpWSAData is not a valid pointer.");
    case WSAEINPROGRESS:
        return QStringLiteral("A blocking Windows Sockets 1.1 operation is in progress.");
    case WSAEPROCLIM:
        return QStringLiteral(
            "Limit on the number of tasks supported by the Windows Sockets implementation has been reached.");
    case WSASYSNOTREADY:
        return QStringLiteral(
            "Indicates that the underlying network subsystem is not ready for network communication.");
    case WSAVERNOTSUPPORTED:
        return QStringLiteral("The version of Windows Sockets support requested is not provided by this particular "
                              "Windows Sockets implementation.");
    default:
        return {};
    }
}

std::uint32_t IPTextToAddress(const QString& text) {
    return inet_addr(text);
}

bool IPAddressToText(std::uint32_t address, QString& text) {
    if (address == InvalidIPAddress) {
        text.clear();
        return false;
    }
    text = inet_ntoa(in_addr{address});
    return true;
}

bool IncrementIPAddress(std::uint32_t& address) {
    std::array<unsigned char, 4> octets = Octets(address);
    for (int i = 3; i >= 0; --i) {
        if (octets[std::size_t(i)] < 255) {
            ++octets[std::size_t(i)];
            address = FromOctets(octets);
            return true;
        }
        // The first octet is never reset, so a full wrap leaves it at 255.
        if (i > 0)
            octets[std::size_t(i)] = 0;
    }
    address = FromOctets(octets);
    return false;
}

bool IsIPInRange(std::uint32_t address, std::uint32_t first, std::uint32_t last) {
    // Octet by octet from the first: the 32-bit values themselves are in network order and do not compare.
    const auto a = Octets(address);
    // std::array compares lexicographically, element 0 first, which is the dotted order.
    return Octets(first) <= a && a <= Octets(last);
}

bool FirstIPInRange(const QString& firstText, const QString& lastText, TIPRangeCursor& cursor) {
    std::uint32_t first;
    std::uint32_t last;
    const bool firstValid = IsAddressText(firstText, first);
    const bool lastValid = IsAddressText(lastText, last);
    if (!firstValid || !lastValid) {
        // Taken as 255.255.255.255, an invalid end would make the range every address there is.
        cursor.Current = first;
        cursor.Last = last;
        cursor.Text.clear();
        return false;
    }
    return FirstIPInRangeAddr(first, last, cursor);
}

bool FirstIPInRangeAddr(std::uint32_t first, std::uint32_t last, TIPRangeCursor& cursor) {
    cursor.Last = last;
    cursor.Current = first;
    // Checking First against the range from itself to Last is the test First <= Last.
    if (!IsIPInRange(first, first, last))
        return false;
    IPAddressToText(first, cursor.Text);
    return true;
}

bool NextIPInRange(TIPRangeCursor& cursor) {
    if (!IncrementIPAddress(cursor.Current) || !IsIPInRange(cursor.Current, cursor.Current, cursor.Last))
        return false;
    IPAddressToText(cursor.Current, cursor.Text);
    return true;
}

bool ResolveHostAddress(const QString& name, std::uint32_t& address) {
    // ExcludeUncPrefix lets a machine name such as "\\PC1" be resolved as "PC1".
    const hostent* entry = gethostbyname(ExcludeUncPrefix(name));
    // The entry is the thread's own until its next lookup: read it at once.
    if (!entry || entry->h_addr_list.isEmpty())
        return false;
    // Only the first address is used; it is already in network order.
    address = entry->h_addr_list.first().S_addr;
    return true;
}

bool HostNameToIP(const QString& name, QString& text) {
    std::uint32_t address;
    return ResolveHostAddress(name, address) && IPAddressToText(address, text);
}

QString IcmpStatusCodeText(DWORD code) {
    switch (code) {
    case IP_SUCCESS:
        return QStringLiteral("No error");
    case IP_BUF_TOO_SMALL:
        return QStringLiteral("Buffer too small");
    case IP_DEST_NET_UNREACHABLE:
        return QStringLiteral("Destination network unreachable");
    case IP_DEST_HOST_UNREACHABLE:
        return QStringLiteral("Destination host unreachable");
    case IP_DEST_PROT_UNREACHABLE:
        return QStringLiteral("Destination protocol unreachable");
    case IP_DEST_PORT_UNREACHABLE:
        return QStringLiteral("Destination port unreachable");
    case IP_NO_RESOURCES:
        return QStringLiteral("No resources");
    case IP_BAD_OPTION:
        return QStringLiteral("Bad option");
    case IP_HW_ERROR:
        return QStringLiteral("Hardware error");
    case IP_PACKET_TOO_BIG:
        return QStringLiteral("Packet too big");
    case IP_REQ_TIMED_OUT:
        return QStringLiteral("Request timed out");
    case IP_BAD_REQ:
        return QStringLiteral("Bad request");
    case IP_BAD_ROUTE:
        return QStringLiteral("Bad route");
    case IP_TTL_EXPIRED_TRANSIT:
        return QStringLiteral("TTL expired in transit");
    case IP_TTL_EXPIRED_REASSEM:
        return QStringLiteral("TTL expired in reassembly");
    case IP_PARAM_PROBLEM:
        return QStringLiteral("Parameter problem");
    case IP_SOURCE_QUENCH:
        return QStringLiteral("Source quench");
    case IP_OPTION_TOO_BIG:
        return QStringLiteral("Option too big");
    case IP_BAD_DESTINATION:
        return QStringLiteral("Bad Destination");
    case IP_ADDR_DELETED:
        return QStringLiteral("Address deleted");
    case IP_SPEC_MTU_CHANGE:
        return QStringLiteral("Spec MTU change");
    case IP_MTU_CHANGE:
        return QStringLiteral("MTU change");
    case IP_GENERAL_FAILURE:
        return QStringLiteral("General failure");
    case IP_PENDING:
        return QStringLiteral("Pending");
    default:
        // An unknown code is printed as a signed 32-bit number.
        return QStringLiteral("ICMP error #%1").arg(qint32(code));
    }
}

void IcmpStatusText(QString& text) {
    // Reads the calling thread's last error as a status code; one outside the table comes out as
    // "ICMP error #<code>".
    text = IcmpStatusCodeText(GetLastError());
}

bool PingHostRtt(const QString& host, DWORD& roundTripMs, DWORD timeoutMs, const std::function<bool()>& stopped) {
    QString statusText;
    std::uint32_t address = IPTextToAddress(host);
    if (address == InvalidIPAddress) {
        QString resolved;
        if (!HostNameToIP(host, resolved)) {
            // A name that resolves to 255.255.255.255 leaves no OS error: it is still no address to ping.
            ReportErrorCode(GetLastError() != 0 ? GetLastError() : ERROR_HOST_UNREACHABLE);
            return false;
        }
        // The resolved text goes back through inet_addr to get the address that will be pinged.
        address = IPTextToAddress(resolved);
        if (address == InvalidIPAddress) {
            ReportErrorCode(ERROR_HOST_UNREACHABLE);
            return false;
        }
    }

    HANDLE icmp = IcmpCreateFile();
    if (icmp == INVALID_HANDLE_VALUE) {
        ReportLastOSError();
        return false;
    }
    QByteArray request(kEchoDataSize, 'X');
    // The reply buffer lives on the stack; on the cancelled path the handle is closed before the
    // function returns, so the echo is given up before this buffer goes out of scope.
    alignas(ICMP_ECHO_REPLY) unsigned char buffer[kReplyBufferSize];
    bool cancelled = false;
    const DWORD replies = stopped ? SendEchoUnlessStopped(icmp, address, request, buffer, timeoutMs, stopped, cancelled)
                                  : IcmpSendEcho(icmp, address, request.constData(), kEchoDataSize, nullptr, buffer,
                                                 kReplyBufferSize, timeoutMs);
    if (cancelled) {
        // Closing the handle gives the echo up before its buffer goes.
        IcmpCloseHandle(icmp);
        // Recorded in the slot without being reported, unlike the other failures here.
        RecordErrorCode(ERROR_OPERATION_ABORTED);
        return false;
    }
    bool answered = false;
    // The buffer has room for one reply only, so any other count, 0 included, is treated as no
    // answer.
    if (replies == 1) {
        ICMP_ECHO_REPLY reply;
        std::memcpy(&reply, buffer, sizeof reply);
        // A reply with an error status is a router's message about the host, not the host answering.
        if (reply.Status == IP_SUCCESS) {
            LogTrace(QStringLiteral("IcmpSendEcho returned OK"));
            // A round trip of 0 ms is given as 1, so a successful ping never returns 0.
            roundTripMs = reply.RoundTripTime == 0 ? 1 : reply.RoundTripTime;
            answered = true;
        } else {
            statusText = IcmpStatusCodeText(reply.Status);
        }
    } else {
        // No reply: the thread's last error after the send is taken as the ICMP status to report.
        IcmpStatusText(statusText);
    }
    IcmpCloseHandle(icmp);
    // The status text stays empty only when the host answered, so success reports nothing.
    if (!statusText.isEmpty())
        ReportErrorText(statusText);
    return answered;
}

// The round-trip time goes into a local and is dropped.
bool PingHost(const QString& host, DWORD timeoutMs, const std::function<bool()>& stopped) {
    DWORD roundTrip = 0;
    return PingHostRtt(host, roundTrip, timeoutMs, stopped);
}
