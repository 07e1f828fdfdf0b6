#pragma once
// The real network of this computer, for what the simulated network does not know. Used by the socket and
// ICMP calls only when network.json turns the passthrough on ("passthrough": true).
//
// Kept apart from winsock.h: this computer's socket headers use the same names as Windows.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace passthrough {

/// Resolves Name with this computer's resolver (IPv4 only). Dotted text is converted without a lookup.
/// 0, or a Windows Sockets error code (WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY, WSANO_DATA).
/// Addresses are in network byte order.
int ResolveName(const QString& name, QString& officialName, QStringList& aliases, QList<std::uint32_t>& addresses);

/// The name of an address (network byte order) by the reverse lookup of this computer's resolver.
/// 0, or a Windows Sockets error code.
int ResolveAddress(std::uint32_t address, QString& name);

/// The result of one real ICMP echo.
struct TEchoResult {
    std::uint32_t Status = 0;      // an IP status code (IP_SUCCESS, IP_REQ_TIMED_OUT, ...)
    std::uint32_t From = 0;        // who answered (network byte order)
    std::uint32_t RoundTripMs = 0; // measured
    QByteArray Data;               // the echoed data
};

/// Sends one echo request to Address (network byte order) over a raw ICMP socket (a datagram ICMP socket
/// when raw sockets are not allowed) and waits at most TimeoutMs. Returns false when no reply or error
/// message arrived in time (Result.Status is then IP_REQ_TIMED_OUT, or IP_GENERAL_FAILURE when no socket
/// could be opened); true with the reply or the error message of a router in Result.
bool Echo(std::uint32_t address, const QByteArray& data, std::uint32_t timeoutMs, TEchoResult& result);

} // namespace passthrough
