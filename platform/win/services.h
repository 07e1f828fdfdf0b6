#pragma once
// The service control manager of a machine: open the manager and a service, query and change its state
// and configuration, install and delete services. Failures return nullptr or false and set the last OS
// error. Opening a manager for more than connecting and enumerating, and every start, stop, change or
// delete, need an administrator of the machine (ERROR_ACCESS_DENIED); an unknown or offline machine fails
// with ERROR_BAD_NETPATH. Service states live in memory: they start as each machine.json describes them.
#include "platform/win/winerror.h"

#include <QString>
#include <QStringList>
#include <vector>

struct TScHandle;
using SC_HANDLE = TScHandle*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_LOCK = 0x0008;
constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;

constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
constexpr DWORD SERVICE_INTERROGATE = 0x0080;
constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
constexpr DWORD SERVICE_DELETE_ACCESS = 0x00010000; // DELETE
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

constexpr DWORD SERVICE_KERNEL_DRIVER = 0x001;
constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x002;
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x010;
constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x020;
constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x100;

constexpr DWORD SERVICE_BOOT_START = 0;
constexpr DWORD SERVICE_SYSTEM_START = 1;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;

constexpr DWORD SERVICE_ERROR_IGNORE = 0;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_ERROR_SEVERE = 2;
constexpr DWORD SERVICE_ERROR_CRITICAL = 3;

constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;
constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
constexpr DWORD SERVICE_PAUSE_PENDING = 6;
constexpr DWORD SERVICE_PAUSED = 7;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;

constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;

constexpr DWORD SERVICE_ACTIVE = 0x1;
constexpr DWORD SERVICE_INACTIVE = 0x2;
constexpr DWORD SERVICE_STATE_ALL = 0x3;

inline const QString SERVICES_ACTIVE_DATABASE = QStringLiteral("ServicesActive");

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

struct QUERY_SERVICE_CONFIG {
    DWORD dwServiceType = 0;
    DWORD dwStartType = 0;
    DWORD dwErrorControl = 0;
    QString lpBinaryPathName;
    QString lpLoadOrderGroup;
    DWORD dwTagId = 0;
    QStringList lpDependencies;
    QString lpServiceStartName;
    QString lpDisplayName;
};

struct ENUM_SERVICE_STATUS {
    QString lpServiceName;
    QString lpDisplayName;
    SERVICE_STATUS ServiceStatus;
};

/// MachineName nullptr or empty: the local computer ("\\NAME" or "NAME" otherwise); Database nullptr or
/// SERVICES_ACTIVE_DATABASE.
SC_HANDLE OpenSCManager(const QString* machineName, const QString* databaseName, DWORD desiredAccess);
SC_HANDLE OpenService(SC_HANDLE manager, const QString& serviceName, DWORD desiredAccess);
bool CloseServiceHandle(SC_HANDLE handle);
bool QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
/// The size protocol of Windows: with Config nullptr or BufSize below the size needed the call fails with
/// ERROR_INSUFFICIENT_BUFFER and sets BytesNeeded.
bool QueryServiceConfig(SC_HANDLE service, QUERY_SERVICE_CONFIG* config, DWORD bufSize, DWORD* bytesNeeded);
bool StartService(SC_HANDLE service, DWORD numArgs, const QString* args);
bool ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
/// The services that depend on this one, in the state asked for. The same size protocol as
/// QueryServiceConfig with ERROR_MORE_DATA; Services is filled when BufSize is large enough.
bool EnumDependentServices(SC_HANDLE service, DWORD serviceState, std::vector<ENUM_SERVICE_STATUS>* services,
                           DWORD bufSize, DWORD* bytesNeeded, DWORD* servicesReturned);
/// Dependencies: an 8-bit double-zero-terminated list (nullptr: none). Account nullptr: LocalSystem.
SC_HANDLE CreateService(SC_HANDLE manager, const QString& serviceName, const QString& displayName, DWORD desiredAccess,
                        DWORD serviceType, DWORD startType, DWORD errorControl, const QString& binaryPathName,
                        const QString* loadOrderGroup, DWORD* tagId, const char* dependencies,
                        const QString* serviceStartName, const QString* password);
/// SERVICE_NO_CHANGE and nullptr leave a setting as it is.
bool ChangeServiceConfig(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         const QString* binaryPathName, const QString* loadOrderGroup, DWORD* tagId,
                         const char* dependencies, const QString* serviceStartName, const QString* password,
                         const QString* displayName);
/// Marks the service for deletion; it goes once it is stopped.
bool DeleteService(SC_HANDLE service);

/// Handles open (tests check that every handle is closed).
int ServiceHandlesOpen();
