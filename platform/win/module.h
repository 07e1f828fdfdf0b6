#pragma once
// Libraries loaded at run time and their entry points resolved by name, as the program's late binding of
// the network-management and LSA libraries expects: LoadLibrary, LoadLibraryEx (also as a data file, for
// message texts), GetProcAddress, FreeLibrary and FormatMessage from a library's message table.
//
// The libraries are the platform layer's own: "netapi32.dll" exports the network-management calls,
// "advapi32.dll" the LSA calls, "netmsg.dll" holds the network-management message texts (it loads only
// while that table is available, see SetNetworkMessageTableAvailable). Tests make a library or a single
// entry point missing to drive the program's fallbacks.
#include "platform/win/handle.h"

#include <QString>

struct TModule;
using HMODULE = TModule*;
using FARPROC = void (*)();

constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;

/// nullptr with ERROR_MOD_NOT_FOUND when the library does not exist (or a test made it missing).
HMODULE LoadLibrary(const QString& fileName);
HMODULE LoadLibraryEx(const QString& fileName, HANDLE reserved, DWORD flags);
bool FreeLibrary(HMODULE module);
/// nullptr with ERROR_PROC_NOT_FOUND for a name the library does not export; a library loaded as a data
/// file exports nothing.
FARPROC GetProcAddress(HMODULE module, const char* procName);

/// The message text of MessageId from the module's message table (FORMAT_MESSAGE_FROM_HMODULE) or the
/// system's (FORMAT_MESSAGE_FROM_SYSTEM), cut to Size - 1 characters. Returns the length, 0 with
/// ERROR_MR_MID_NOT_FOUND when there is no such message.
DWORD FormatMessage(DWORD flags, HMODULE source, DWORD messageId, DWORD languageId, QString& buffer, DWORD size);

/// Test hooks: a missing library fails to load; a missing entry point is not found by GetProcAddress.
void SetLibraryMissing(const QString& fileName, bool missing);
void SetEntryPointMissing(const QString& fileName, const char* procName, bool missing);
/// Makes every library and entry point present again.
void ResetMissingLibraries();
