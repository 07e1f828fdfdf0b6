#include "core/startup.h"

#include "core/netbind.h"
#include "core/network.h"
#include "core/registry.h"

TLibraryServicesScope::TBindings::TBindings() {
    InitializeNetBindings();
    InitializeNetworkServices(); // a failed provider lookup is written to the log
    InitializeRegistryServices();
}

TLibraryServicesScope::TBindings::~TBindings() {
    FinalizeNetBindings();
}

TLibraryServicesScope::TLibraryServicesScope() = default;
TLibraryServicesScope::~TLibraryServicesScope() = default;
