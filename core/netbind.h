#pragma once
// Late binding of the network-management and LSA libraries: loaded once at start-up, every entry point
// resolved by name, one forwarding operation per entry point the program calls. A network-management
// entry point that could not be resolved raises Exception ("Cannot load library ..."); an LSA one returns
// 0xFFFF, which callers treat as a failed call. Also the conversions of texts to and from the forms these
// calls take, and the texts of their error codes.
#include "platform/win/lsa.h"
#include "platform/win/netapi.h"

#include <QString>
#include <vector>

/// Loads "netmsg.dll" (as a data file), the network-management library and "advapi32.dll" and resolves
/// their entry points. Called at start-up before any other thread exists; the forwarding operations bind
/// on first use when it was not called. Nothing is reported: a missing library shows when it is used.
void InitializeNetBindings();
/// Releases the libraries (at exit).
void FinalizeNetBindings();

bool IsWinNT();
/// The name to resolve: Name on the NT family, Name + "A" on other platforms.
QString NetApiName(const QString& name);
/// "netapi32.dll" on the NT family, "radmin32.dll" on other platforms.
QString NetApiLibraryName();

/// The forwarding operations: the Windows functions of the same names, reached through the binding.
namespace netbind {
NET_API_STATUS NetRemoteTOD(LPCWSTR uncServerName, LPBYTE* bufferPtr);
NET_API_STATUS NetApiBufferFree(void* buffer);
NET_API_STATUS NetUserGetGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                DWORD* entriesRead, DWORD* totalEntries);
NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags, LPBYTE* bufPtr,
                                     DWORD prefMaxLen, DWORD* entriesRead, DWORD* totalEntries);
NET_API_STATUS NetGetDCName(LPCWSTR serverName, LPCWSTR domainName, LPBYTE* bufPtr);
NET_API_STATUS NetWkstaTransportEnum(LPWSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen,
                                     DWORD* entriesRead, DWORD* totalEntries, DWORD* resumeHandle);

NTSTATUS LsaOpenPolicy(LSA_UNICODE_STRING* systemName, LSA_OBJECT_ATTRIBUTES* objectAttributes,
                       ACCESS_MASK desiredAccess, LSA_HANDLE* policyHandle);
NTSTATUS LsaQueryInformationPolicy(LSA_HANDLE policyHandle, POLICY_INFORMATION_CLASS informationClass, void** buffer);
NTSTATUS LsaFreeMemory(void* buffer);
NTSTATUS LsaClose(LSA_HANDLE objectHandle);
ULONG LsaNtStatusToWinError(NTSTATUS status);

/// The result of an LSA forwarding operation whose entry point is missing.
constexpr NTSTATUS LsaNotBound = 0xFFFF;
} // namespace netbind

/// Pointer for a text argument of a network-management call: nullptr for an empty text (the call then
/// addresses the local machine), else S as wide text in Buffer.
LPCWSTR StrToNetStr(const QString& s, std::vector<char16_t>& buffer);
/// The text a network-management call returned.
QString NetStrToStr(LPCWSTR p);
/// Codes below 2100: the system text; from 2100 on: the network-management message of the code, or
/// "Unable to Load "netmsg.dll"" when that library is not loaded. Trailing blanks, control characters and
/// full stops are removed.
QString NetErrorMessage(DWORD code);

/// Empty S: no buffer, both lengths 0; otherwise a new zero-filled buffer of 2 x length + 2 bytes.
void StrToLsaString(LSA_UNICODE_STRING& l, const QString& s);
QString LsaStringToStr(const LSA_UNICODE_STRING& l);
void FreeLsaString(LSA_UNICODE_STRING& l);
