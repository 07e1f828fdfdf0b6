#pragma once
// Network browsing (mpr): WNetOpenEnum, WNetEnumResource and WNetCloseEnum walk the network as its providers
// see it. The root of the network lists the providers; a provider lists its domains and workgroups; a domain
// or workgroup lists its machines ("\\NAME", also those that are switched off: a browse list keeps them).
// Each call returns its Windows error and also sets the last OS error.
//
// Failures can be injected on the local machine of the network: a fault named "WNetOpenEnum:" + the
// container's remote name (empty for the root of the network) fails the open, one named "WNetEnumResource:" +
// the name fails the listing, both with the fault's code; a fault's text is what WNetGetLastError then gives
// as the provider's extended error.
#include "platform/win/wnet.h"

#include <vector>

constexpr DWORD RESOURCE_CONNECTED = 0x00000001;
constexpr DWORD RESOURCE_GLOBALNET = 0x00000002;
constexpr DWORD RESOURCE_REMEMBERED = 0x00000003;
constexpr DWORD RESOURCEUSAGE_CONNECTABLE = 0x00000001;
constexpr DWORD RESOURCEUSAGE_CONTAINER = 0x00000002;
constexpr DWORD RESOURCEUSAGE_RESERVED = 0x80000000;
constexpr DWORD RESOURCEDISPLAYTYPE_GENERIC = 0x00000000;
constexpr DWORD RESOURCEDISPLAYTYPE_DOMAIN = 0x00000001;
constexpr DWORD RESOURCEDISPLAYTYPE_SERVER = 0x00000002;
constexpr DWORD RESOURCEDISPLAYTYPE_SHARE = 0x00000003;
constexpr DWORD RESOURCEDISPLAYTYPE_NETWORK = 0x00000006;

/// An open enumeration; null is no enumeration.
struct TWNetEnumeration;
using HENUM = TWNetEnumeration*;

/// Container null: the root of the network. Otherwise a container returned by an earlier listing (a provider
/// is named by lpProvider with display type NETWORK; a domain by lpRemoteName with display type DOMAIN).
DWORD WNetOpenEnum(DWORD scope, DWORD type, DWORD usage, const NETRESOURCE* container, HENUM& handle);
/// Up to Count entries (0xFFFFFFFF: as many as fit) into Entries, which is replaced. BufferSize is the bytes the
/// caller offers; every entry takes the size of the Windows structure and its texts, so a small buffer gets
/// fewer entries (ERROR_MORE_DATA when not even one fits). ERROR_NO_MORE_ITEMS at the end; Count gets the
/// number returned.
DWORD WNetEnumResource(HENUM handle, DWORD& count, std::vector<NETRESOURCE>& entries, DWORD bufferSize);
DWORD WNetCloseEnum(HENUM handle);
/// The extended error of the last call of this thread that returned ERROR_EXTENDED_ERROR.
DWORD WNetGetLastError(DWORD& error, QString& errorText, DWORD errorTextSize, QString& providerName,
                       DWORD providerNameSize);
