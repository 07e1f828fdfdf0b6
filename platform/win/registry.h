#pragma once
// The Windows registry of the simulated network's machines: the local computer's registry through the
// predefined keys, and a machine's HKEY_LOCAL_MACHINE and HKEY_USERS through RegConnectRegistry.
//
// The calls return the Windows error code (ERROR_SUCCESS = 0) and, as on Windows, leave the thread's last
// OS error alone. Rules the program relies on:
//   - RegConnectRegistry: an unknown or offline machine, or one whose "RemoteRegistry" service is not
//     running (NT 4 always answers), fails with ERROR_BAD_NETPATH; an account the machine does not accept
//     with ERROR_ACCESS_DENIED. The local computer's own name connects without the service.
//   - Over a connection, opening or creating a key with write rights, writing, deleting and loading or
//     unloading hives need membership of the machine's Administrators group (ERROR_ACCESS_DENIED).
//   - Each handle keeps the rights it was opened with: a value read needs KEY_QUERY_VALUE, a write
//     KEY_SET_VALUE, an enumeration KEY_ENUMERATE_SUB_KEYS, a subkey creation KEY_CREATE_SUB_KEY.
//     KEY_WOW64_64KEY and KEY_WOW64_32KEY are accepted (the machines have one view).
//   - Data sizes follow the two-call protocol: a null data pointer asks for the size; a buffer that is too
//     small fails with ERROR_MORE_DATA and the size needed. Names are sized in characters.
//   - A request over a connection (or a key opened through it) whose machine has gone offline or stopped its
//     remote registry since fails with RPC_S_SERVER_UNAVAILABLE. Requests over an open connection are not
//     round trips of their own: only RegConnectRegistry and the access checks of writes address the machine.
//   - Every change is written back to the hive's file.
//   - HKEY_CURRENT_USER is the hive of the program's logon on the local computer; HKEY_CLASSES_ROOT is the
//     local computer's HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
#include "platform/win/security.h"
#include "platform/win/wintypes.h"

#include <QString>
#include <cstdint>

struct TRegKeyHandle;
using HKEY = TRegKeyHandle*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t(0x80000003u));
inline HKEY const HKEY_PERFORMANCE_DATA = reinterpret_cast<HKEY>(std::uintptr_t(0x80000004u));
inline HKEY const HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(std::uintptr_t(0x80000005u));
inline HKEY const HKEY_DYN_DATA = reinterpret_cast<HKEY>(std::uintptr_t(0x80000006u));

/// Whether Key is one of the predefined keys above.
bool IsPredefinedRegistryKey(HKEY key);

// Access rights of keys.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = 0x20019;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_RESOURCE_LIST = 8;
constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
constexpr DWORD REG_QWORD = 11;

/// MachineName empty: the local computer. Key: HKEY_LOCAL_MACHINE or HKEY_USERS (anything else fails with
/// ERROR_INVALID_HANDLE). The new handle is closed with RegCloseKey.
LONG RegConnectRegistry(const QString& machineName, HKEY key, HKEY* result);

LONG RegOpenKeyEx(HKEY key, const QString& subKey, DWORD options, REGSAM samDesired, HKEY* result);
/// RegOpenKeyEx with the most rights the caller may have on the key.
LONG RegOpenKey(HKEY key, const QString& subKey, HKEY* result);
/// Opens SubKey, creating it and every missing key above it. ClassName is accepted and not kept; the
/// security attributes' descriptor must be valid (ERROR_INVALID_SECURITY_DESCR) and is not enforced.
LONG RegCreateKeyEx(HKEY key, const QString& subKey, DWORD reserved, const QString& className, DWORD options,
                    REGSAM samDesired, const SECURITY_ATTRIBUTES* securityAttributes, HKEY* result, DWORD* disposition);
LONG RegCreateKey(HKEY key, const QString& subKey, HKEY* result);
/// Deletes a key without subkeys (one with subkeys: ERROR_ACCESS_DENIED, as on NT).
LONG RegDeleteKey(HKEY key, const QString& subKey);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);

/// Subkey Index in name order; ERROR_NO_MORE_ITEMS past the last. NameSize: the buffer in characters
/// (terminator included); on success the name's length; too small: ERROR_MORE_DATA.
LONG RegEnumKeyEx(HKEY key, DWORD index, QString* name, DWORD* nameSize, DWORD* reserved, QString* className,
                  DWORD* classSize, FILETIME* lastWriteTime);
/// Value Index in the order the values were made, with the same rules for the name and the data.
LONG RegEnumValue(HKEY key, DWORD index, QString* valueName, DWORD* valueNameSize, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* dataSize);
/// Counts and the longest names (characters, no terminator) and data (bytes).
LONG RegQueryInfoKey(HKEY key, QString* className, DWORD* classSize, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLength, DWORD* maxClassLength, DWORD* values, DWORD* maxValueNameLength,
                     DWORD* maxValueLength, DWORD* securityDescriptorSize, FILETIME* lastWriteTime);
/// ValueName empty: the default value. ERROR_FILE_NOT_FOUND for a missing value.
LONG RegQueryValueEx(HKEY key, const QString& valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
LONG RegSetValueEx(HKEY key, const QString& valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY key, const QString& valueName);

/// Loads a hive file (a path as the key's machine sees it, "C:\...") under HKEY_USERS\SubKey of the local
/// computer or of a connected machine; the file stays held open until RegUnLoadKey.
LONG RegLoadKey(HKEY key, const QString& subKey, const QString& file);
LONG RegUnLoadKey(HKEY key, const QString& subKey);

/// Handles that are open and not yet closed (connections included); tests check that nothing leaks.
int RegOpenHandleCount();
/// Open handles obtained by RegConnectRegistry, on any machine / on the machine named.
int RegOpenConnectionCount(const QString& machineName = {});
