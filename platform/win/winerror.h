#pragma once
// The calling thread's last OS error and the Windows system message texts.
#include "platform/base/errorcodes.h"

#include <QString>

/// The calling thread's last OS error (thread local, as on Windows).
DWORD GetLastError();
void SetLastError(DWORD code);

/// Windows system message text of a code, as FormatMessage gives it (with its full stop and CR LF).
/// Codes in 2100..2999 come from the network-management message table, which a test can make
/// missing; an unknown code gives an empty text.
QString RawSystemMessage(DWORD code);

/// Registers further message texts; the areas of the platform layer call this at static
/// initialisation so each area keeps its own codes beside its own code.
struct TSystemMessageEntry {
    DWORD Code;
    const char* Text;
};
void RegisterSystemMessages(const TSystemMessageEntry* entries, int count, bool networkManagement = false);

/// Makes the network-management message table missing (or present again), as when its
/// library cannot be loaded.
void SetNetworkMessageTableAvailable(bool available);
bool IsNetworkMessageTableAvailable();
