/*
 * Passes name resolution and ICMP echo through to this computer's own sockets, turning the results
 * into the Windows codes the rest of the program expects. getaddrinfo and getnameinfo failures
 * become Windows Sockets resolver codes, and ICMP replies and errors become IP status codes.
 * ResolveName and ResolveAddress work on IPv4 addresses kept in network byte order. Echo builds
 * one echo request and sends it on a raw ICMP socket or, failing that, a datagram ICMP socket. It
 * then waits until its deadline for the reply or error that answers that request.
 */
#include "platform/win/passthrough.h"

#include "platform/win/icmp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace passthrough {
namespace {

// The Windows Sockets codes of winsock.h (that header cannot be included beside this computer's own).
constexpr int kHostNotFound = 11001;
constexpr int kTryAgain = 11002;
constexpr int kNoRecovery = 11003;
constexpr int kNoData = 11004;

// An unknown name maps to host-not-found, a temporary failure to try-again, and a host without
// addresses of the family to no-data; everything else maps to no-recovery. EAI_NODATA is handled
// only where the system defines it.
int ResolverError(int gaiError) {
    switch (gaiError) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        return kHostNotFound;
    case EAI_AGAIN:
        return kTryAgain;
    case EAI_ADDRFAMILY:
        return kNoData;
    default:
        return kNoRecovery;
    }
}

// The 16-bit one's-complement sum over big-endian byte pairs: an odd last byte is padded with
// zero, carries are folded back in, and the sum is inverted. E.g. bytes FF FF 00 02 sum to
// 0x10001, which folds to 0x0002 and gives 0xFFFD.
std::uint16_t Checksum(const unsigned char* bytes, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += std::uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (size % 2)
        sum += std::uint32_t(bytes[size - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

// Big-endian, the order in which ICMP header fields are sent.
std::uint16_t Read16(const unsigned char* p) {
    return std::uint16_t(p[0] << 8 | p[1]);
}

// An ICMP error message (destination unreachable, time exceeded, ...) as an IP status code.
std::uint32_t ErrorStatus(int type, int code) {
    // Type 3 codes 0 to 4 map one to one, and other type 3 codes count as host unreachable; for
    // type 11, code 0 is expiry in transit and any other code is reassembly; an unknown type is a
    // general failure.
    switch (type) {
    case 3:
        switch (code) {
        case 0:
            return IP_DEST_NET_UNREACHABLE;
        case 1:
            return IP_DEST_HOST_UNREACHABLE;
        case 2:
            return IP_DEST_PROT_UNREACHABLE;
        case 3:
            return IP_DEST_PORT_UNREACHABLE;
        case 4:
            return IP_PACKET_TOO_BIG;
        default:
            return IP_DEST_HOST_UNREACHABLE;
        }
    case 4:
        return IP_SOURCE_QUENCH;
    case 11:
        return code == 0 ? IP_TTL_EXPIRED_TRANSIT : IP_TTL_EXPIRED_REASSEM;
    case 12:
        return IP_PARAM_PROBLEM;
    default:
        return IP_GENERAL_FAILURE;
    }
}

// Shared by every Echo call in the process; being 16 bits, it wraps from 65535 to 0.
std::atomic<std::uint16_t> gSequence{0};

// Owns a socket descriptor and closes it on every return path; it is not copyable, so the
// descriptor is closed once.
class TSocket {
public:
    explicit TSocket(int fd) : FFd(fd) {}
    ~TSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

} // namespace

int ResolveName(const QString& name, QString& officialName, QStringList& aliases, QList<std::uint32_t>& addresses) {
    addresses.clear();
    aliases.clear();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* list = nullptr;
    const QByteArray host = name.toUtf8();
    // IPv4 only; SOCK_STREAM limits the list to one socket type, and AI_CANONNAME asks for the
    // official name on the first entry.
    const int rc = ::getaddrinfo(host.constData(), nullptr, &hints, &list);
    if (rc != 0)
        return ResolverError(rc);
    // Without a canonical name, the queried name stands as the official one.
    officialName = list->ai_canonname ? QString::fromUtf8(list->ai_canonname) : name;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const std::uint32_t address = in->sin_addr.s_addr; // already in network byte order
        // Duplicates are dropped, keeping first-seen order.
        if (!addresses.contains(address))
            addresses.append(address);
    }
    ::freeaddrinfo(list);
    // The queried name becomes the only alias when it differs from the official name, ignoring
    // case.
    if (officialName.compare(name, Qt::CaseInsensitive) != 0)
        aliases.append(name);
    // A lookup that succeeds without any address still fails, as no-data.
    return addresses.isEmpty() ? kNoData : 0;
}

int ResolveAddress(std::uint32_t address, QString& name) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes a missing name fail instead of returning the address as digits.
    const int rc =
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&in), sizeof in, host, sizeof host, nullptr, 0, NI_NAMEREQD);
    if (rc != 0)
        return ResolverError(rc);
    name = QString::fromUtf8(host);
    return 0;
}

bool Echo(std::uint32_t address, const QByteArray& data, std::uint32_t timeoutMs, TEchoResult& result) {
    // The result is reset first, so a failure leaves only Status set.
    result = {};
    bool raw = true;
    int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) {
        // Without the right to raw sockets the kernel's ping sockets may still be allowed.
        raw = false;
        fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    }
    if (fd < 0) {
        result.Status = IP_GENERAL_FAILURE;
        return false;
    }
    const TSocket socket(fd);

    // The identifier tells our replies from other processes' pings, the sequence from this process's others.
    const std::uint16_t identifier = std::uint16_t(::getpid());
    // Each call takes its own number, so concurrent calls in this process send different
    // sequences.
    const std::uint16_t sequence = ++gSequence;
    // The zero-filled buffer keeps checksum bytes 2 and 3 at zero while the sum is computed, as
    // the sum requires.
    QByteArray packet(8 + data.size(), '\0');
    auto* p = reinterpret_cast<unsigned char*>(packet.data());
    p[0] = 8; // echo request
    p[1] = 0;
    p[4] = std::uint8_t(identifier >> 8);
    p[5] = std::uint8_t(identifier);
    p[6] = std::uint8_t(sequence >> 8);
    p[7] = std::uint8_t(sequence);
    std::memcpy(p + 8, data.constData(), std::size_t(data.size()));
    const std::uint16_t sum = Checksum(p, std::size_t(packet.size()));
    p[2] = std::uint8_t(sum >> 8);
    p[3] = std::uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    // The round trip is measured from just before the send.
    const auto start = std::chrono::steady_clock::now();
    if (::sendto(fd, packet.constData(), std::size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to) < 0) {
        // A failed send ends the call without waiting: network or host unreachable by errno, else
        // a general failure.
        result.Status = errno == ENETUNREACH    ? IP_DEST_NET_UNREACHABLE
                        : errno == EHOSTUNREACH ? IP_DEST_HOST_UNREACHABLE
                                                : IP_GENERAL_FAILURE;
        return false;
    }

    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    unsigned char buffer[2048];
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        pollfd wait{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Waits for what remains of the deadline, at least 1 ms; EINTR retries, while a timeout or
        // any other poll error ends the wait with IP_REQ_TIMED_OUT.
        const int ready = ::poll(&wait, 1, int(std::max<long long>(1, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t got = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got <= 0)
            continue;
        const unsigned char* icmp = buffer;
        std::size_t size = std::size_t(got);
        if (raw) { // a raw socket delivers the IP header too
            // The header length is the low nibble in 32-bit words: 0x45 gives 20 bytes, and at
            // least 8 ICMP bytes must follow.
            const std::size_t headerSize = std::size_t(buffer[0] & 0x0F) * 4;
            if (size < headerSize + 8)
                continue;
            icmp += headerSize;
            size -= headerSize;
        } else if (size < 8) {
            continue;
        }
        const int type = icmp[0];
        if (type == 0) {
            // A datagram socket chooses the identifier itself and hands over only its own replies.
            if ((raw && Read16(icmp + 4) != identifier) || Read16(icmp + 6) != sequence)
                continue;
            result.Status = IP_SUCCESS;
            result.From = from.sin_addr.s_addr;
            result.RoundTripMs = std::uint32_t(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            result.Data = QByteArray(reinterpret_cast<const char*>(icmp + 8), qsizetype(size - 8));
            return true;
        }
        // Error messages are matched only on a raw socket; 8 + 20 + 8 is the smallest such
        // message: the error header, a minimal quoted IP header and the quoted request header.
        if (raw && (type == 3 || type == 4 || type == 11 || type == 12) && size >= 8 + 20 + 8) {
            // An error message quotes the IP header and the first 8 bytes of the request it is about.
            const unsigned char* quoted = icmp + 8;
            const std::size_t quotedHeader = std::size_t(quoted[0] & 0x0F) * 4;
            if (size < 8 + quotedHeader + 8)
                continue;
            const unsigned char* request = quoted + quotedHeader;
            // Only an error about this very request counts: it must quote an echo request with
            // this call's identifier and sequence.
            if (request[0] != 8 || Read16(request + 4) != identifier || Read16(request + 6) != sequence)
                continue;
            // The error's code byte refines its type.
            result.Status = ErrorStatus(type, icmp[1]);
            result.From = from.sin_addr.s_addr;
            result.RoundTripMs = std::uint32_t(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                    .count());
            return true;
        }
        // Anything else (our own request seen on loopback, other programs' pings) is not ours.
    }
    result.Status = IP_REQ_TIMED_OUT;
    return false;
}

} // namespace passthrough
