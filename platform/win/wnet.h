#pragma once
// Network connections (mpr): WNetAddConnection2 opens an authenticated connection to a machine (its IPC$
// or an administrative share), after which every access to that machine goes as the connection's account;
// WNetCancelConnection2 closes it. Each call returns its Windows error and also sets the last OS error.
#include "platform/win/winerror.h"

#include <QString>

using BOOL = int;

constexpr DWORD RESOURCETYPE_ANY = 0x00000000;
constexpr DWORD RESOURCETYPE_DISK = 0x00000001;
constexpr DWORD RESOURCETYPE_PRINT = 0x00000002;
constexpr DWORD CONNECT_UPDATE_PROFILE = 0x00000001;
constexpr DWORD WNNC_NET_LANMAN = 0x00020000;

/// Empty texts stand for the NULL pointers of the Windows structure.
struct NETRESOURCE {
    DWORD dwScope = 0;
    DWORD dwType = RESOURCETYPE_ANY;
    DWORD dwDisplayType = 0;
    DWORD dwUsage = 0;
    QString lpLocalName;
    QString lpRemoteName; // "\\NAME" or "\\NAME\SHARE"
    QString lpComment;
    QString lpProvider;
};

/// Password and UserName nullptr mean "not passed": the default password of the user named (the logon's),
/// the current logon's account.
DWORD WNetAddConnection2(const NETRESOURCE& netResource, const QString* password, const QString* userName, DWORD flags);
DWORD WNetCancelConnection2(const QString& name, DWORD flags, BOOL force);
/// The provider's name for a network type; BufferSize in characters (terminator included): ERROR_MORE_DATA
/// with the size needed when it is too small.
DWORD WNetGetProviderName(DWORD netType, QString& providerName, DWORD& bufferSize);
