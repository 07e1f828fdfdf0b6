#pragma once
// Windows Sockets 1.1 as the program uses it: start and clean-up, host lookups by name and by address, and
// the conversions between dotted text and 32-bit addresses.
//
// Addresses are in network byte order, as on Windows: the first octet of "a.b.c.d" is the first byte in
// memory (so on this little-endian computer the value of 10.0.0.1 is 0x0100000A).
//
// (The Windows names INADDR_NONE, AF_INET, hostent, in_addr ... are also those of this computer's own
// socket headers: include this header and those in different files.)
//
// Lookups are answered by the simulated network (platform/simnet): a machine is found by its name, its DNS
// name ("pc1.corp.example.com") or its address, whether or not it is online (its record stays in the name
// service). "localhost" and 127.0.0.0/8 stand for the local machine. A name or address the network does not
// know fails with WSAHOST_NOT_FOUND, unless network.json turns on the passthrough: then the real resolver of
// this computer answers what the network does not know.
//
// Like Windows, gethostbyname and gethostbyaddr return a pointer to one host entry per thread: it stays valid
// until the next lookup on the same thread; other threads have entries of their own.
#include "platform/win/winerror.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <bit>
#include <cstdint>

using WORD = std::uint16_t;

constexpr WORD MakeWord(std::uint8_t low, std::uint8_t high) {
    return WORD(low | (WORD(high) << 8));
}

constexpr int SOCKET_ERROR = -1;
/// What inet_addr returns for text that is not an address (also the value of 255.255.255.255).
constexpr std::uint32_t INADDR_NONE = 0xFFFFFFFFu;
constexpr std::uint32_t INADDR_ANY = 0;
constexpr short AF_INET = 2;

// Windows Sockets error codes (WSAGetLastError).
constexpr int WSAEINTR = 10004;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

/// One IPv4 address, in network byte order.
struct in_addr {
    std::uint32_t S_addr = 0;
};

/// What WSAStartup tells about the implementation.
struct WSADATA {
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    QString szDescription;
    QString szSystemStatus;
    std::uint16_t iMaxSockets = 0;
    std::uint16_t iMaxUdpDg = 0;
};

/// A host entry: its official name, its other names, and its addresses (h_addr_list[0] is the first).
struct hostent {
    QString h_name;
    QStringList h_aliases;
    short h_addrtype = AF_INET;
    short h_length = 4;
    QList<in_addr> h_addr_list;
};

/// Starts the use of sockets by the process. 0, or the error code (the result, not the last error):
/// WSAEFAULT without data, WSAVERNOTSUPPORTED for a version below 1.0. Versions above 2.2 are answered with
/// 2.2. Each successful start needs its WSACleanup.
int WSAStartup(WORD versionRequested, WSADATA* data);
/// Ends one start: 0, or SOCKET_ERROR with WSANOTINITIALISED when the process has not started sockets.
int WSACleanup();

/// The calling thread's last Windows Sockets error (the same slot as GetLastError, as on Windows).
int WSAGetLastError();
void WSASetLastError(int error);

/// The host entry of Name (a machine name, a DNS name, or dotted text, which is taken as it is); null with
/// the thread's last error set (WSANOTINITIALISED, WSAHOST_NOT_FOUND, WSANO_DATA) on failure.
/// An empty name gives the local machine.
const hostent* gethostbyname(const QString& name);
/// The host entry of an address: Address points to Length (4) bytes in network byte order, Type is
/// AF_INET. Null with the thread's last error set on failure (WSAEFAULT for a length other than 4,
/// WSAEAFNOSUPPORT for another family).
const hostent* gethostbyaddr(const void* address, int length, int type);

/// Dotted text to an address: one to four parts separated by "."; each part decimal, octal (leading 0) or
/// hexadecimal (leading 0x); the last part fills the remaining bytes ("10.1" is 10.0.0.1). Leading and
/// trailing blanks are ignored. INADDR_NONE for anything else, including empty text.
std::uint32_t inet_addr(const QString& text);
/// The dotted text of an address ("10.0.0.1").
QString inet_ntoa(in_addr address);

/// Host order (the first octet in the top byte) to network order and back.
constexpr std::uint32_t HostToNetworkLong(std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big)
        return value;
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}
constexpr std::uint32_t NetworkToHostLong(std::uint32_t value) {
    return HostToNetworkLong(value);
}
