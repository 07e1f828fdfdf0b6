#pragma once
// The services library's process-wide objects, prepared in order before any window exists and released
// in reverse order at exit: the log and the last-error slot, the late bindings of the network-management
// and LSA libraries, the LanMan provider's name, this computer's name, and Winsock.
#include "core/log.h"
#include "core/sockets.h"

class TLibraryServicesScope {
public:
    TLibraryServicesScope();
    ~TLibraryServicesScope();
    TLibraryServicesScope(const TLibraryServicesScope&) = delete;
    TLibraryServicesScope& operator=(const TLibraryServicesScope&) = delete;

private:
    TLogServicesScope FLog;
    struct TBindings {
        TBindings();
        ~TBindings();
    } FBindings;
    TSocketServicesScope FSockets; // a failed start is written to the log
};
