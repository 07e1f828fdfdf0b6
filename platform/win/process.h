#pragma once
// The running program as Windows describes it: its own path, its command line and the system directory.
#include "platform/win/winerror.h"

#include <QString>
#include <QStringList>

using UINT = unsigned int;

/// Full path of the program's executable (GetModuleFileName of the program itself).
QString GetModuleFileName();

/// The command line as one text: the program, then each argument, quoted when it holds a blank.
QString GetCommandLine();

/// Number of arguments after the program name, and argument i (0 = the program, as ParamStr gives them).
/// An index beyond the last argument gives an empty text.
int ParamCount();
QString ParamStr(int index);

/// Replaces the arguments after the program name, as if the program had been started with them; a test
/// uses it to start "a program" with switches. ClearCommandLineOverride returns to the real command line.
void OverrideCommandLine(const QStringList& arguments);
void ClearCommandLineOverride();

/// The Windows system directory of the local (simulated) machine (its Windows folder + "\system32"), copied into buffer
/// when it holds bufferSize characters including the terminating zero. Returns the length copied; when the buffer is
/// too small, the size needed (terminating zero included) and nothing copied; 0 on failure with the last
/// error set.
UINT GetSystemDirectory(QString& buffer, UINT bufferSize);

/// Replaces the directory GetSystemDirectory reports; an empty text makes the call fail with
/// ERROR_PATH_NOT_FOUND (for tests of the callers' failure paths).
void SetSystemDirectory(const QString& directory);
