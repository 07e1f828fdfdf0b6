#pragma once
// Facts of the local computer as its programs see them: the Windows version, the environment, the user
// the program runs as and the Windows folder, all taken from the simulated network's local machine (its
// registry first, then the facts of its description); and the program's own exported functions by name.
#include "platform/win/wintypes.h"

#include <QString>

using UINT = unsigned int;

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
    DWORD dwOSVersionInfoSize = sizeof(OSVERSIONINFO);
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
    QString szCSDVersion; // the service pack, "" when none
};

/// The local computer's version: HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion ("CurrentVersion",
/// "CurrentBuildNumber", "CSDVersion") gives an NT system; without it, "VersionNumber" under
/// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion ("4.10.2222") gives a Windows 9x system. A structure
/// whose size field is 0 fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionEx(OSVERSIONINFO* info);

/// Replaces each %NAME% of Source by the local computer's variable of that name (any letter case); a name
/// that is not defined stays as written. The variables: SystemRoot, windir, SystemDrive, COMPUTERNAME,
/// USERNAME, USERDOMAIN, USERPROFILE, ALLUSERSPROFILE, ProgramFiles, CommonProgramFiles, then every value of
/// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment and of HKEY_CURRENT_USER\Environment.
/// Returns the characters the result needs with its terminator; when Size is smaller, Destination is left
/// alone. 0 with the last error set on failure.
DWORD ExpandEnvironmentStrings(const QString& source, QString* destination, DWORD size);

/// The name of the account the program runs as. Size: characters with the terminator; too small:
/// ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL GetUserName(QString* buffer, DWORD* size);

/// The local computer's Windows folder ("C:\WINDOWS"): the length copied, or the size needed (terminator
/// included) when Size is too small, or 0 with the last error set.
UINT GetWindowsDirectory(QString& buffer, UINT size);

/// The local computer's Windows folder, empty when there is no local machine.
QString LocalSystemRoot();

/// A function the running program exports by name (as GetProcAddress(GetModuleHandle(nullptr), Name));
/// nullptr with ERROR_PROC_NOT_FOUND when there is none. Executables export their functions when linked
/// with ENABLE_EXPORTS.
void* GetProgramProcAddress(const char* name);
