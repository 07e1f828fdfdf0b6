#pragma once
// The ICMP echo ("ping") of Windows: IcmpCreateFile, IcmpSendEcho, IcmpCloseHandle.
//
// Answered by the simulated network (platform/simnet) without sending anything:
//   - a machine of the network that is online answers after its ping time ("pingMs" of machine.json); when
//     that is longer than the time-out, the request times out;
//   - an offline machine, or an address the network does not know, gives no answer: the call fails with
//     IP_REQ_TIMED_OUT;
//   - 127.0.0.0/8 is the local computer and answers at once;
//   - a fault "IcmpSendEcho" on a machine (machine.json or TSimNetwork::SetFault) with an IP status code
//     delivers one reply that carries that status, as a router's error message does ("Destination host
//     unreachable", "TTL expired in transit"); with IP_REQ_TIMED_OUT or any other code the echo fails with
//     that code as the last error and no reply.
// When network.json turns on the passthrough, an address the network does not know is sent a real ICMP
// echo (a raw socket).
//
// Time: by default the simulated round trip is reported, not waited for, so tests and scans of large
// networks run at full speed. SetIcmpSimulatedDelay(true) makes each echo take its round-trip time (and a
// request that times out take its whole time-out), as on a real network.
//
// Every call has its own handle and reply buffer; thirty threads pinging at once each get their own reply.
//
// IcmpSendEcho2 with an event sends the same echo without waiting for it: its caller waits for the event as
// long as it wants to, and may give up the echo by closing the ICMP handle.
#include "platform/win/handle.h"

#include <cstdint>

using IPAddr = std::uint32_t; // an IPv4 address in network byte order
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using ULONG = std::uint32_t;

// IP status codes: a reply's Status, and the last error of a failed IcmpSendEcho.
constexpr ULONG IP_STATUS_BASE = 11000;
constexpr ULONG IP_SUCCESS = 0;
constexpr ULONG IP_BUF_TOO_SMALL = 11001;
constexpr ULONG IP_DEST_NET_UNREACHABLE = 11002;
constexpr ULONG IP_DEST_HOST_UNREACHABLE = 11003;
constexpr ULONG IP_DEST_PROT_UNREACHABLE = 11004;
constexpr ULONG IP_DEST_PORT_UNREACHABLE = 11005;
constexpr ULONG IP_NO_RESOURCES = 11006;
constexpr ULONG IP_BAD_OPTION = 11007;
constexpr ULONG IP_HW_ERROR = 11008;
constexpr ULONG IP_PACKET_TOO_BIG = 11009;
constexpr ULONG IP_REQ_TIMED_OUT = 11010;
constexpr ULONG IP_BAD_REQ = 11011;
constexpr ULONG IP_BAD_ROUTE = 11012;
constexpr ULONG IP_TTL_EXPIRED_TRANSIT = 11013;
constexpr ULONG IP_TTL_EXPIRED_REASSEM = 11014;
constexpr ULONG IP_PARAM_PROBLEM = 11015;
constexpr ULONG IP_SOURCE_QUENCH = 11016;
constexpr ULONG IP_OPTION_TOO_BIG = 11017;
constexpr ULONG IP_BAD_DESTINATION = 11018;
constexpr ULONG IP_ADDR_DELETED = 11019;
constexpr ULONG IP_SPEC_MTU_CHANGE = 11020;
constexpr ULONG IP_MTU_CHANGE = 11021;
constexpr ULONG IP_GENERAL_FAILURE = 11050;
constexpr ULONG IP_PENDING = 11255;

/// Options of an echo request (the program passes none).
struct IP_OPTION_INFORMATION {
    UCHAR Ttl = 128;
    UCHAR Tos = 0;
    UCHAR Flags = 0;
    UCHAR OptionsSize = 0;
    UCHAR* OptionsData = nullptr;
};

/// One reply, at the start of the reply buffer; its data follows it in the same buffer.
struct ICMP_ECHO_REPLY {
    IPAddr Address = 0;      // who answered
    ULONG Status = 0;        // IP_SUCCESS or an IP status code
    ULONG RoundTripTime = 0; // milliseconds
    USHORT DataSize = 0;     // bytes of Data
    USHORT Reserved = 0;     // for the system: the replies of an IcmpSendEcho2 request (1 or 0)
    void* Data = nullptr;    // the echoed data, inside the reply buffer
    IP_OPTION_INFORMATION Options;
};

/// A new ICMP handle; INVALID_HANDLE_VALUE on failure.
HANDLE IcmpCreateFile();
/// Closes a handle of IcmpCreateFile; false with ERROR_INVALID_HANDLE for anything else.
bool IcmpCloseHandle(HANDLE icmpHandle);

/// Sends one echo request with RequestSize bytes of RequestData to Destination and waits at most Timeout
/// milliseconds. Returns the number of replies in ReplyBuffer (0 or 1). On 0 the thread's last error is the
/// IP status (IP_REQ_TIMED_OUT, ...), ERROR_INVALID_HANDLE or ERROR_INVALID_PARAMETER. The buffer must hold
/// an ICMP_ECHO_REPLY and the data (sizeof(ICMP_ECHO_REPLY) + RequestSize bytes), else IP_BUF_TOO_SMALL.
/// A reply whose Status is not IP_SUCCESS is an error message from the way to the destination.
DWORD IcmpSendEcho(HANDLE icmpHandle, IPAddr destination, const void* requestData, USHORT requestSize,
                   const IP_OPTION_INFORMATION* requestOptions, void* replyBuffer, DWORD replySize, DWORD timeout);

/// IcmpSendEcho2 with an event and no APC routine: the request is sent and the call returns at once with 0 and
/// the last error ERROR_IO_PENDING (what IcmpSendEcho refuses at once it refuses here too, with 0 and its error).
/// When the reply has come, or the time-out has passed without one, the reply buffer is filled and the event is
/// set; IcmpParseReplies then reads the buffer. Closing the ICMP handle before that gives the request up:
/// nothing is written into the buffer after IcmpCloseHandle has returned, and the event is not set. Without an
/// event and an APC routine the call is IcmpSendEcho; an APC routine is not supported (ERROR_INVALID_PARAMETER).
/// The simulated network answers as it does IcmpSendEcho, after the same time with the simulated delay on and at
/// once without it; an echo of the passthrough is sent and waited for within the call.
DWORD IcmpSendEcho2(HANDLE icmpHandle, HANDLE event, void* apcRoutine, void* apcContext, IPAddr destination,
                    const void* requestData, USHORT requestSize, const IP_OPTION_INFORMATION* requestOptions,
                    void* replyBuffer, DWORD replySize, DWORD timeout);
/// The replies in the buffer of a completed IcmpSendEcho2 request: 1, or 0 with the thread's last error set to
/// the IP status of the request that got no reply (IP_REQ_TIMED_OUT, ...).
DWORD IcmpParseReplies(void* replyBuffer, DWORD replySize);

/// Whether a simulated echo waits for its round-trip time (see the comment at the top). Process-wide.
void SetIcmpSimulatedDelay(bool wait);
bool IcmpSimulatedDelay();
