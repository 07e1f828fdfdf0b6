#pragma once
// Control of the services of a machine through its service control manager: whether a service runs,
// starting and stopping it, and installing, re-registering and deleting a service from a program file.
// Each object belongs to the thread that made it; failures leave false (or state 0) and ErrorText.
#include "platform/win/services.h"

#include <QString>
#include <QStringList>

class TBaseService {
public:
    /// Opens the machine's service manager with full access (the local computer when Machine is empty).
    explicit TBaseService(const QString& machine);
    virtual ~TBaseService();
    TBaseService(const TBaseService&) = delete;
    TBaseService& operator=(const TBaseService&) = delete;

    virtual bool InstallAsLocalSystem(const QString& displayName, const QString& sourceFile, const QString& parameters,
                                      bool interactive, DWORD startType, DWORD errorControl, bool startNow,
                                      const QStringList* dependencies, bool failIfExists);
    virtual bool InstallWithAccount(const QString& displayName, const QString& sourceFile, const QString& parameters,
                                    const QString& account, const QString& password, DWORD startType,
                                    DWORD errorControl, bool startNow, const QStringList* dependencies,
                                    bool failIfExists);
    virtual bool ReRegister();
    virtual bool Delete(bool reconnect);
    /// The folder of the machine's event log service program ("C:\WINDOWS\system32\"); raises Exception when
    /// that service cannot be opened or its handle closed.
    virtual QString GetRemoteSystemFolder();

    bool Open(const QString& serviceName);
    bool RefreshConfig();
    /// The current state (SERVICE_STOPPED ... SERVICE_PAUSED); 0 without an open service or when the query fails.
    DWORD State();
    bool Start();
    bool Stop();
    bool StopAndWait();
    bool IsManagerOpen() const { return FManager != nullptr; }
    bool IsServiceOpen() const { return FService != nullptr; }
    /// Closes the service and the manager, each whatever the other did; true when both closed.
    bool Close();

    QString MachineName; // "\\" + name
    QString ServiceName;
    QString DisplayName;
    QString BinaryPath;
    DWORD StartType = 0;
    DWORD ServiceType = 0;
    DWORD ErrorControl = 0;
    DWORD WaitHint = 0;
    DWORD CheckPoint = 0;
    /// The reason of the object's last failure; empty after a successful call.
    QString ErrorText;

protected:
    bool OpenManager();
    void SetError(bool failed);
    bool Install(const QString& displayName, const QString& sourceFile, const QString& parameters, bool interactive,
                 const QString& account, const QString& password, DWORD startType, DWORD errorControl, bool startNow,
                 const QStringList* dependencies, bool failIfExists);
    QString RemoteAdminPath();
    QString CurrentFileAdminPath();

    SC_HANDLE FManager = nullptr;
    SC_HANDLE FService = nullptr;
};

class TQvyService : public TBaseService {
public:
    using TBaseService::TBaseService;
    bool InstallWithAccount(const QString& displayName, const QString& sourceFile, const QString& parameters,
                            const QString& account, const QString& password, DWORD startType, DWORD errorControl,
                            bool startNow, const QStringList* dependencies, bool failIfExists) override;
    bool ReRegister() override;
    bool IsRunning();
};

/// Whether the service runs on the machine (false on any failure).
bool IsServiceRunning(const QString& machine, const QString& serviceName);
/// False on a failure, which is recorded with the object's ErrorText.
bool GetServiceRunning(const QString& machine, const QString& serviceName, bool& running);
bool IsRemoteRegistryRunning(const QString& machine);
/// The display names of the services depending on the service, in the state that matters for a stop.
bool EnumDependentServiceNames(SC_HANDLE service, QStringList& list);
