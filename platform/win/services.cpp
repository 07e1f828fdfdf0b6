/*
 * Simulates the Windows service control manager over the in-memory machines of simnet.
 * OpenSCManager, OpenService and CreateService return heap-allocated TScHandle objects recorded in
 * one process-wide set. Each call that takes a handle first checks it against that set. Apart from
 * CloseServiceHandle, each such call then asks the machine for an injected fault and works on the
 * machine's service list under the machine mutex. Service handles keep only a service name, so
 * every call looks the service up again and sees ERROR_SERVICE_DOES_NOT_EXIST once it is gone.
 * Services marked for deletion are erased by Reap once stopped, after a stop control or a delete.
 */
#include "platform/win/services.h"

#include "platform/simnet/simnet.h"

#include <QMutex>
#include <QSet>

using simnet::TSimAccess;
using simnet::TSimMachine;
using simnet::TSimNetwork;
using simnet::TSimService;

// The object an SC_HANDLE points at; IsManager tells manager handles from service handles, and
// Service is empty for a manager.
struct TScHandle {
    bool IsManager;
    TSimMachine* Machine;
    QString Service;
    // The access mask asked for at open time; later calls test their own right against it, not
    // against the machine again.
    DWORD Access;
};

namespace {

const TSystemMessageEntry kMessages[] = {
    {1051, "A stop control has been sent to a service that other running services are dependent on."},
    {1052, "The requested control is not valid for this service."},
    {1065, "The database specified does not exist."},
    {1068, "The dependency service or group failed to start."},
};

// A global instance, so the messages are registered during static initialization, before any call
// can fail with these codes.
struct TRegisterMessages {
    TRegisterMessages() { RegisterSystemMessages(kMessages, int(std::size(kMessages))); }
} gRegisterMessages;

constexpr DWORD kGenericRead = 0x80000000u;
constexpr DWORD kReadControl = 0x00020000u;
// Opening a manager with any bit outside this mask needs Admin; SC_MANAGER_CREATE_SERVICE (0x0002)
// is outside it, so a handle that can create services was opened as an administrator.
constexpr DWORD kManagerReadRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kGenericRead | kReadControl;
constexpr DWORD kServiceReadRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | kGenericRead | kReadControl;

// The registry of live handles; Lock guards Live, which ServiceHandlesOpen counts.
struct THandles {
    QMutex Lock;
    QSet<SC_HANDLE> Live;
};

THandles& Handles() {
    // A function-local static, so the registry is built on first use regardless of static
    // initialization order.
    static THandles handles;
    return handles;
}

SC_HANDLE NewHandle(bool manager, TSimMachine* machine, const QString& service, DWORD access) {
    auto* h = new TScHandle{manager, machine, service, access};
    auto& handles = Handles();
    QMutexLocker locker(&handles.Lock);
    handles.Live.insert(h);
    return h;
}

bool IsLive(SC_HANDLE h, bool manager) {
    auto& handles = Handles();
    QMutexLocker locker(&handles.Lock);
    // The && keeps h from being dereferenced unless it is in the set, so a closed or foreign
    // pointer fails the check without being read.
    return handles.Live.contains(h) && h->IsManager == manager;
}

bool Fail(DWORD code) {
    SetLastError(code);
    return false;
}

bool Faulted(TSimMachine* machine, const char* call) {
    if (auto fault = machine->TakeFault(QString::fromLatin1(call))) {
        // A fault without its own code still fails, with ERROR_GEN_FAILURE.
        SetLastError(fault->Code ? fault->Code : ERROR_GEN_FAILURE);
        return true;
    }
    return false;
}

bool SameText(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

SERVICE_STATUS StatusOf(const TSimService& s) {
    SERVICE_STATUS st{};
    st.dwServiceType = s.ServiceType;
    st.dwCurrentState = s.State;
    // Accepted controls are reported only while running; a stopped or pending service shows 0. The
    // exit-code fields stay zero from the value initialization.
    st.dwControlsAccepted = s.State == SERVICE_RUNNING ? s.ControlsAccepted : 0;
    st.dwCheckPoint = s.CheckPoint;
    st.dwWaitHint = s.WaitHint;
    return st;
}

std::vector<TSimService*> Dependents(TSimMachine& m, const QString& name) {
    std::vector<TSimService*> list;
    for (TSimService& s : m.Services) {
        // Dependency names match case-insensitively, so a dependency written "abc" still counts
        // for a service named "ABC".
        if (s.Dependencies.contains(name, Qt::CaseInsensitive))
            list.push_back(&s);
    }
    return list;
}

// Removes a service marked for deletion once nothing runs it any more.
void Reap(TSimMachine& m) {
    // Erasing invalidates pointers into Services, so callers copy whatever they need from a
    // service before calling this.
    for (auto it = m.Services.begin(); it != m.Services.end();) {
        if (it->MarkedForDelete && it->State == SERVICE_STOPPED)
            it = m.Services.erase(it);
        else
            ++it;
    }
}

// Returns a Win32 code rather than setting the last error. The caller holds the machine mutex. The
// state checks come first, so a running service reports ERROR_SERVICE_ALREADY_RUNNING even when it
// is disabled.
DWORD StartLocked(TSimMachine& m, TSimService& s, int depth) {
    if (s.MarkedForDelete)
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    if (s.State != SERVICE_STOPPED)
        return s.State == SERVICE_STOP_PENDING ? ERROR_SERVICE_CANNOT_ACCEPT_CTRL : ERROR_SERVICE_ALREADY_RUNNING;
    if (s.StartType == SERVICE_DISABLED)
        return ERROR_SERVICE_DISABLED;
    // The manager starts what the service needs first.
    for (const QString& dependency : s.Dependencies) {
        TSimService* d = m.FindService(dependency);
        // Bounds the recursion. With A depending on B and B on A, neither is RUNNING, so the calls
        // go A(0), B(1), A(2) and so on, until a call with depth 17 reaches this check and each
        // level returns ERROR_SERVICE_DEPENDENCY_FAIL.
        if (!d || depth > 16)
            return ERROR_SERVICE_DEPENDENCY_FAIL;
        if (d->State == SERVICE_RUNNING)
            continue;
        // Dependencies started before a later one fails stay RUNNING; nothing is rolled back.
        if (StartLocked(m, *d, depth + 1) != ERROR_SUCCESS)
            return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // Checked only after the dependencies, so they end up running even when this service itself
    // fails to start.
    if (s.StartError)
        return s.StartError;
    // The state jumps straight to RUNNING; no START_PENDING phase is simulated.
    s.State = SERVICE_RUNNING;
    s.CheckPoint = 0;
    return ERROR_SUCCESS;
}

// Splits a list of zero-terminated items ended by an empty item, for example "A\0BC\0\0" gives
// ["A", "BC"]; nullptr gives an empty list.
QStringList ParseMultiSz(const char* list) {
    QStringList items;
    if (!list)
        return items;
    while (*list) {
        const QByteArray item(list);
        QString text(item.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < item.size(); ++i)
            text[i] = QChar(char16_t(uchar(item[i]))); // names of services are plain ASCII
        items.append(text);
        // Skips the item and its terminating zero; the loop stops at the zero that ends the list.
        list += item.size() + 1;
    }
    return items;
}

// Computes the byte count reported through BytesNeeded. Example: path 10 chars, no group,
// "LocalSystem" (11), display name 5, dependencies "A" and "BC": 10+0+11+5+4 = 30, plus 2 and 3 is
// 35, plus 1 is 36, and 36 + 36*2 = 108.
DWORD ConfigSize(const TSimService& s) {
    qsizetype chars = s.BinaryPath.size() + s.LoadOrderGroup.size() + s.Account.size() + s.DisplayName.size() + 4;
    for (const QString& d : s.Dependencies)
        chars += d.size() + 1;
    chars += 1;
    return DWORD(36 + chars * 2);
}

} // namespace

int ServiceHandlesOpen() {
    auto& handles = Handles();
    QMutexLocker locker(&handles.Lock);
    return int(handles.Live.size());
}

SC_HANDLE OpenSCManager(const QString* machineName, const QString* databaseName, DWORD desiredAccess) {
    TSimNetwork& net = TSimNetwork::Shared();
    // A null name selects the local machine; a non-null name goes through MachineOrLocal.
    TSimMachine* machine = machineName ? net.MachineOrLocal(*machineName) : net.LocalMachine();
    if (net.CheckReachable(machine) != ERROR_SUCCESS) {
        Fail(ERROR_BAD_NETPATH);
        return nullptr;
    }
    if (Faulted(machine, "OpenSCManager"))
        return nullptr;
    // An empty or null database name is accepted, as is SERVICES_ACTIVE_DATABASE in any letter
    // case.
    if (databaseName && !databaseName->isEmpty() && !SameText(*databaseName, SERVICES_ACTIVE_DATABASE)) {
        Fail(ERROR_DATABASE_DOES_NOT_EXIST);
        return nullptr;
    }
    const TSimAccess needed = (desiredAccess & ~kManagerReadRights) ? TSimAccess::Admin : TSimAccess::Connect;
    if (const DWORD rc = net.CheckAccess(machine, needed)) {
        Fail(rc);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(true, machine, QString(), desiredAccess);
}

SC_HANDLE OpenService(SC_HANDLE manager, const QString& serviceName, DWORD desiredAccess) {
    if (!IsLive(manager, true)) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    TSimMachine* machine = manager->Machine;
    if (Faulted(machine, "OpenService"))
        return nullptr;
    // Checked before the lookup, so a name with a slash fails with ERROR_INVALID_NAME even if no
    // such service exists.
    if (serviceName.isEmpty() || serviceName.contains(u'\\') || serviceName.contains(u'/')) {
        Fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    {
        // The lock covers only the existence check; the access check that follows runs without the
        // machine mutex.
        QMutexLocker lock(&machine->Mutex());
        const TSimService* s = machine->FindService(serviceName);
        if (!s) {
            Fail(ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
    }
    // Asking for SERVICE_START (0x0010), for example, falls outside the read rights and needs
    // Admin, while SERVICE_QUERY_STATUS alone needs only Connect.
    const TSimAccess needed = (desiredAccess & ~kServiceReadRights) ? TSimAccess::Admin : TSimAccess::Connect;
    if (const DWORD rc = machine->Network().CheckAccess(machine, needed)) {
        Fail(rc);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return NewHandle(false, machine, serviceName, desiredAccess);
}

bool CloseServiceHandle(SC_HANDLE handle) {
    auto& handles = Handles();
    QMutexLocker locker(&handles.Lock);
    // Removing under the lock before deleting makes a second close of the same handle fail with
    // ERROR_INVALID_HANDLE instead of freeing it twice.
    if (!handles.Live.remove(handle))
        return Fail(ERROR_INVALID_HANDLE);
    delete handle;
    return true;
}

bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status) {
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!status)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(service->Access & (SERVICE_QUERY_STATUS | kGenericRead)))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "QueryServiceStatus"))
        return false;
    QMutexLocker lock(&m->Mutex());
    const TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    *status = StatusOf(*s);
    return true;
}

bool QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config, DWORD bufSize, DWORD* bytesNeeded) {
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!bytesNeeded)
        return Fail(ERROR_INVALID_ADDRESS);
    if (!(service->Access & (SERVICE_QUERY_CONFIG | kGenericRead)))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "QueryServiceConfig"))
        return false;
    QMutexLocker lock(&m->Mutex());
    const TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    *bytesNeeded = ConfigSize(*s);
    if (!config || bufSize < *bytesNeeded)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    config->dwServiceType = s->ServiceType;
    config->dwStartType = s->StartType;
    config->dwErrorControl = s->ErrorControl;
    config->lpBinaryPathName = s->BinaryPath;
    config->lpLoadOrderGroup = s->LoadOrderGroup;
    // Tags are not simulated; the tag is always reported as 0.
    config->dwTagId = 0;
    config->lpDependencies = s->Dependencies;
    config->lpServiceStartName = s->Account;
    config->lpDisplayName = s->DisplayName;
    return true;
}

bool StartService(SC_HANDLE service, DWORD numArgs, const QString* args) {
    Q_UNUSED(numArgs);
    Q_UNUSED(args);
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!(service->Access & SERVICE_START))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    // Unlike the other calls on an open handle, starting rechecks reachability, so a machine that
    // goes offline after the open fails here with RPC_S_SERVER_UNAVAILABLE.
    if (m->Network().CheckReachable(m) != ERROR_SUCCESS)
        return Fail(RPC_S_SERVER_UNAVAILABLE);
    if (Faulted(m, "StartService"))
        return false;
    QMutexLocker lock(&m->Mutex());
    TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    const DWORD rc = StartLocked(*m, *s, 0);
    // The comma expression sets ERROR_SUCCESS and yields true on success, and Fail stores the code
    // from StartLocked otherwise.
    return rc == ERROR_SUCCESS ? (SetLastError(ERROR_SUCCESS), true) : Fail(rc);
}

bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status) {
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!status)
        return Fail(ERROR_INVALID_PARAMETER);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "ControlService"))
        return false;
    QMutexLocker lock(&m->Mutex());
    TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    // Access is checked per control here, after the lookup, so a missing service is reported
    // before a missing right.
    switch (control) {
    case SERVICE_CONTROL_STOP: {
        if (!(service->Access & SERVICE_STOP))
            return Fail(ERROR_ACCESS_DENIED);
        if (s->State == SERVICE_STOPPED)
            return Fail(ERROR_SERVICE_NOT_ACTIVE);
        // Pending states such as STOP_PENDING refuse another stop.
        if (s->State != SERVICE_RUNNING && s->State != SERVICE_PAUSED)
            return Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        // The stop is refused while any dependent is in a state other than STOPPED; dependents are
        // not stopped for the caller.
        for (const TSimService* d : Dependents(*m, s->Name)) {
            if (d->State != SERVICE_STOPPED)
                return Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
        }
        // A hanging service stays in STOP_PENDING with checkpoint 1; this code has no path that
        // moves it on, and StartLocked refuses it with ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
        if (s->HangsOnStop) {
            s->State = SERVICE_STOP_PENDING;
            s->CheckPoint = 1;
        } else {
            s->State = SERVICE_STOPPED;
            s->CheckPoint = 0;
        }
        *status = StatusOf(*s);
        // Status is copied before this, because Reap may erase s when the service was marked for
        // deletion and is now stopped.
        Reap(*m);
        return true;
    }
    case SERVICE_CONTROL_INTERROGATE:
        if (!(service->Access & SERVICE_INTERROGATE))
            return Fail(ERROR_ACCESS_DENIED);
        if (s->State == SERVICE_STOPPED)
            return Fail(ERROR_SERVICE_NOT_ACTIVE);
        *status = StatusOf(*s);
        return true;
    // Pause and continue controls also end here.
    default:
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    }
}

bool EnumDependentServices(SC_HANDLE service, DWORD serviceState, std::vector<ENUM_SERVICE_STATUS>* services,
                           DWORD bufSize, DWORD* bytesNeeded, DWORD* servicesReturned) {
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!bytesNeeded || !servicesReturned || serviceState == 0 || (serviceState & ~SERVICE_STATE_ALL))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!(service->Access & (SERVICE_ENUMERATE_DEPENDENTS | kGenericRead)))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "EnumDependentServices"))
        return false;
    QMutexLocker lock(&m->Mutex());
    std::vector<ENUM_SERVICE_STATUS> found;
    DWORD size = 0;
    // The service itself is not looked up, so a name that is no longer present yields an empty
    // list and success.
    for (const TSimService* d : Dependents(*m, service->Service)) {
        const bool active = d->State != SERVICE_STOPPED;
        if (!((active && (serviceState & SERVICE_ACTIVE)) || (!active && (serviceState & SERVICE_INACTIVE))))
            continue;
        found.push_back(ENUM_SERVICE_STATUS{d->Name, d->DisplayName, StatusOf(*d)});
        // Each entry adds 36 bytes plus two per character of both names and their terminators:
        // name 3 and display name 5 give 36 + 10*2 = 56.
        size += DWORD(36 + (d->Name.size() + d->DisplayName.size() + 2) * 2);
    }
    *bytesNeeded = size;
    *servicesReturned = 0;
    // servicesReturned was zeroed first, so a too-small buffer reports 0 services alongside the
    // full bytesNeeded.
    if (!services || bufSize < size)
        return Fail(ERROR_MORE_DATA);
    *services = std::move(found);
    *servicesReturned = DWORD(services->size());
    return true;
}

SC_HANDLE CreateService(SC_HANDLE manager, const QString& serviceName, const QString& displayName, DWORD desiredAccess,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const QString& binaryPathName,
                        const QString* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const QString* serviceStartName, const QString* password) {
    Q_UNUSED(password);
    if (!IsLive(manager, true)) {
        Fail(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!(manager->Access & SC_MANAGER_CREATE_SERVICE)) {
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    TSimMachine* m = manager->Machine;
    if (Faulted(m, "CreateService"))
        return nullptr;
    // Unlike OpenService, a name of only spaces is rejected too; serviceType is not validated at
    // all.
    if (serviceName.trimmed().isEmpty() || serviceName.contains(u'\\') || serviceName.contains(u'/')) {
        Fail(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (binaryPathName.isEmpty() || startType > SERVICE_DISABLED || errorControl > SERVICE_ERROR_CRITICAL) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    {
        QMutexLocker lock(&m->Mutex());
        if (const TSimService* existing = m->FindService(serviceName)) {
            // A name still held by a service marked for deletion stays taken until Reap removes
            // it.
            Fail(existing->MarkedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
            return nullptr;
        }
        TSimService s;
        s.Name = serviceName;
        s.DisplayName = displayName.isEmpty() ? serviceName : displayName;
        s.ServiceType = serviceType;
        s.StartType = startType;
        s.ErrorControl = errorControl;
        s.BinaryPath = binaryPathName;
        s.LoadOrderGroup = loadOrderGroup ? *loadOrderGroup : QString();
        s.Dependencies = ParseMultiSz(dependencies);
        // A null or empty account both become LocalSystem.
        s.Account =
            serviceStartName && !serviceStartName->isEmpty() ? *serviceStartName : QStringLiteral("LocalSystem");
        s.State = SERVICE_STOPPED;
        m->Services.push_back(s);
    }
    if (tagId)
        *tagId = 0;
    SetLastError(ERROR_SUCCESS);
    // The new handle is not checked against the network; the manager handle already needed Admin
    // to hold SC_MANAGER_CREATE_SERVICE.
    return NewHandle(false, m, serviceName, desiredAccess);
}

bool ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const QString* binaryPathName, const QString* loadOrderGroup, DWORD* tagId,
                         const char* dependencies, const QString* serviceStartName, const QString* password,
                         const QString* displayName) {
    Q_UNUSED(password);
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!(service->Access & SERVICE_CHANGE_CONFIG))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "ChangeServiceConfig"))
        return false;
    QMutexLocker lock(&m->Mutex());
    TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (s->MarkedForDelete)
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // No value is range-checked here, unlike in CreateService, and an empty account string
    // replaces the current one as it is.
    if (serviceType != SERVICE_NO_CHANGE)
        s->ServiceType = serviceType;
    if (startType != SERVICE_NO_CHANGE)
        s->StartType = startType;
    if (errorControl != SERVICE_NO_CHANGE)
        s->ErrorControl = errorControl;
    if (binaryPathName)
        s->BinaryPath = *binaryPathName;
    if (loadOrderGroup)
        s->LoadOrderGroup = *loadOrderGroup;
    // Replaces the whole list; a pointer to a single zero byte clears it, while nullptr leaves it.
    if (dependencies)
        s->Dependencies = ParseMultiSz(dependencies);
    if (serviceStartName)
        s->Account = *serviceStartName;
    if (displayName)
        s->DisplayName = *displayName;
    if (tagId)
        *tagId = 0;
    return true;
}

bool DeleteService(SC_HANDLE service) {
    if (!IsLive(service, false))
        return Fail(ERROR_INVALID_HANDLE);
    if (!(service->Access & SERVICE_DELETE_ACCESS))
        return Fail(ERROR_ACCESS_DENIED);
    TSimMachine* m = service->Machine;
    if (Faulted(m, "DeleteService"))
        return false;
    QMutexLocker lock(&m->Mutex());
    TSimService* s = m->FindService(service->Service);
    if (!s)
        return Fail(ERROR_SERVICE_DOES_NOT_EXIST);
    if (s->MarkedForDelete)
        return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // Handles stay valid. If the service is already stopped, Reap erases it at once and later
    // calls on any handle to it fail with ERROR_SERVICE_DOES_NOT_EXIST; otherwise it is erased
    // after a successful stop.
    s->MarkedForDelete = true;
    Reap(*m);
    return true;
}
