#pragma once
// The library's network basics: the socket layer's start and clean-up, IPv4 addresses between dotted text
// and their 32-bit form, a cursor over an address range, name resolution, and one ICMP echo ("ping").
//
// Addresses are 32-bit values in network byte order, the form inet_addr returns: the first octet of the
// dotted text is the first byte in memory. 0xFFFFFFFF (255.255.255.255) doubles as "invalid".
//
// Failures return false and leave the reason in the last-error slot (core/log.h): the resolver's or the
// ICMP layer's OS error, ERROR_HOST_UNREACHABLE for an unusable resolved address, or the ICMP status text.
#include "platform/win/winerror.h"

#include <QString>
#include <cstdint>
#include <functional>

/// A walk over an address range, from a first to a last address (inclusive), the last octet counting up and
/// carrying into the octet before it.
struct TIPRangeCursor {
    QString Text;              // the dotted text of the current address (at most 15 characters)
    std::uint32_t Current = 0; // the current address
    std::uint32_t Last = 0;    // the last address of the range
};

constexpr std::uint32_t InvalidIPAddress = 0xFFFFFFFFu;

/// At library start: Windows Sockets 1.1. A failure writes the always-logged Error line
/// "WSAStartup(v1.1) Failed: "<text>"" and returns false; the program goes on either way.
bool SocketStartup();
/// At library exit; a failure writes the always-logged Error line "Unable to perform WSACleanup".
bool SocketCleanup();
/// SocketStartup for the lifetime of the object, SocketCleanup at its end (the library's start and exit).
class TSocketServicesScope {
public:
    TSocketServicesScope() { SocketStartup(); }
    ~TSocketServicesScope() { SocketCleanup(); }
    TSocketServicesScope(const TSocketServicesScope&) = delete;
    TSocketServicesScope& operator=(const TSocketServicesScope&) = delete;
};

/// The text of a Windows Sockets start failure; empty for a code that start does not give.
QString SocketStartupErrorText(int code);

/// inet_addr.
std::uint32_t IPTextToAddress(const QString& text);
/// inet_ntoa; for 0xFFFFFFFF the text is empty and the result false.
bool IPAddressToText(std::uint32_t address, QString& text);
/// Adds 1 to the last octet; an octet at 255 becomes 0 and carries into the octet before it. False when all
/// four octets were 255 (the first octet stays 255, the others have become 0).
bool IncrementIPAddress(std::uint32_t& address);
/// First <= Address <= Last, comparing octet by octet from the first octet.
bool IsIPInRange(std::uint32_t address, std::uint32_t first, std::uint32_t last);
/// Starts a walk over the range of two dotted texts. False (no address at all) when either text is not an
/// address or the last lies before the first.
bool FirstIPInRange(const QString& firstText, const QString& lastText, TIPRangeCursor& cursor);
/// Cursor.Last := Last, Cursor.Current := First; true when First <= Last, and then Cursor.Text is First's text.
bool FirstIPInRangeAddr(std::uint32_t first, std::uint32_t last, TIPRangeCursor& cursor);
/// The next address; true when there was one within the range, and then Cursor.Text is its text.
bool NextIPInRange(TIPRangeCursor& cursor);

/// The first address of Name (its leading "\\" removed) by gethostbyname.
bool ResolveHostAddress(const QString& name, std::uint32_t& address);
/// ResolveHostAddress, then IPAddressToText.
bool HostNameToIP(const QString& name, QString& text);

/// The text of an ICMP status code ("Request timed out", "ICMP error #<code>" for an unknown one).
QString IcmpStatusCodeText(DWORD code);
/// The text of the calling thread's last OS error as an ICMP status.
void IcmpStatusText(QString& text);

/// One ICMP echo of 32 bytes "X" to Host (a name or dotted address), waiting at most TimeoutMs. True only when
/// the host itself answered: exactly one reply whose status is success. RoundTripMs is its round-trip time,
/// at least 1. A failure is recorded in the last-error slot.
///
/// Stopped, when given, is asked every 50 ms while the answer is awaited: true gives the echo up at once, and the
/// ping fails with ERROR_OPERATION_ABORTED recorded (not logged).
bool PingHostRtt(const QString& host, DWORD& roundTripMs, DWORD timeoutMs, const std::function<bool()>& stopped = {});
/// PingHostRtt without the round-trip time.
bool PingHost(const QString& host, DWORD timeoutMs, const std::function<bool()>& stopped = {});
