#pragma once
// Network management: the time of day of a machine, a user's global and local groups, a domain's
// controller, a workstation's transports. Text arguments and results are wide strings (LPCWSTR) as the
// program's late binding passes them; every result buffer is one block released with NetApiBufferFree.
// The status is returned (NERR_* from 2100 on, else a Windows error); the last OS error is not touched.
#include "platform/win/winerror.h"

#include <cstdint>

using BOOL = int;
using LPBYTE = std::uint8_t*;
using LPCWSTR = const char16_t*;
using LPWSTR = char16_t*;
using NET_API_STATUS = DWORD;

constexpr NET_API_STATUS NERR_Success = 0;
constexpr NET_API_STATUS NERR_BASE = 2100;
constexpr NET_API_STATUS NERR_NetNotStarted = 2102;
constexpr NET_API_STATUS NERR_ServerNotStarted = 2114;
constexpr NET_API_STATUS NERR_BufTooSmall = 2123;
constexpr NET_API_STATUS NERR_WkstaNotStarted = 2138;
constexpr NET_API_STATUS NERR_GroupNotFound = 2220;
constexpr NET_API_STATUS NERR_UserNotFound = 2221;
constexpr NET_API_STATUS NERR_UseNotFound = 2250;
constexpr NET_API_STATUS NERR_NetNameNotFound = 2310;
constexpr NET_API_STATUS NERR_InvalidComputer = 2351;
constexpr NET_API_STATUS NERR_DCNotFound = 2453;

constexpr DWORD MAX_PREFERRED_LENGTH = 0xFFFFFFFFu;
constexpr DWORD LG_INCLUDE_INDIRECT = 0x0001;

struct TIME_OF_DAY_INFO {
    DWORD tod_elapsedt; // seconds since 1970-01-01 UTC
    DWORD tod_msecs;
    DWORD tod_hours;
    DWORD tod_mins;
    DWORD tod_secs;
    DWORD tod_hunds;
    LONG tod_timezone; // minutes west of UTC; -1: not known
    DWORD tod_tinterval;
    DWORD tod_day;
    DWORD tod_month;
    DWORD tod_year;
    DWORD tod_weekday; // 0: Sunday
};

struct GROUP_USERS_INFO_0 {
    LPWSTR grui0_name;
};

struct LOCALGROUP_USERS_INFO_0 {
    LPWSTR lgrui0_name;
};

struct WKSTA_TRANSPORT_INFO_0 {
    DWORD wkti0_quality_of_service;
    DWORD wkti0_number_of_vcs;
    LPWSTR wkti0_transport_name;
    LPWSTR wkti0_transport_address;
    BOOL wkti0_wan_ish;
};

/// ServerName nullptr or empty: the local computer; else "\\NAME", "NAME" or an address.
NET_API_STATUS NetRemoteTOD(LPCWSTR uncServerName, LPBYTE* bufferPtr);
NET_API_STATUS NetApiBufferFree(void* buffer);
NET_API_STATUS NetUserGetGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                DWORD* entriesRead, DWORD* totalEntries);
NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags, LPBYTE* bufPtr,
                                     DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries);
/// The name of Domain's primary domain controller ("\\DC1"), asked on ServerName; Domain nullptr or empty:
/// the server's primary domain.
NET_API_STATUS NetGetDCName(LPCWSTR serverName, LPCWSTR domainName, LPBYTE* bufPtr);
NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                     DWORD* entriesRead, DWORD* totalEntries, DWORD* resumeHandle);

/// Buffers handed out and not yet released (tests check that every buffer is released).
int NetApiBuffersOutstanding();
