#pragma once
// The deployment worker: one thread per queued machine. It takes the machine through a fixed sequence of
// steps (a ping, a connection under alternate credentials, the Remote Registry service, three optional
// checks, the logged-on user or else the last user's registry hive, the operating system, the machine's
// deployment variables) and then shows the variables of a fetch run or creates or removes the shortcut of a
// shortcut run. Every outcome becomes a report to the user-interface thread (deploy/workerreports.h); the
// first failed check ends the machine's work, and whatever happens the end steps run: the connection is
// closed, a hive the worker loaded is unloaded again, and the machine gets its multi-tasking line and its
// completion.
//
// The worker reads only its run's snapshot (deploy/runsnapshot.h) and its own fields; it never touches a
// window or a shared table.
#include "deploy/deploymentvariables.h"
#include "deploy/runsnapshot.h"
#include "deploy/workerreports.h"
#include "platform/win/registry.h"
#include "platform/win/thread.h"

#include <QString>
#include <atomic>
#include <memory>

class TShortCutThread : public TThread {
public:
    /// A worker for the queue row's machine; Variables is copied. The thread is created suspended: give it its
    /// completion handler, then Start it.
    TShortCutThread(const QString& machineName, const QString& domainName, const TRunSnapshot& run,
                    std::shared_ptr<IWorkerReports> reports, const TWorkerTag& tag,
                    const DeploymentVariableBlock& variables, const QString& runCaption, const QString& shortcutName,
                    const QString& specialFolderName);
    ~TShortCutThread() override;

    const QString MachineName;
    const QString DomainName;
    const QString RunCaption;
    const QString ShortcutName;
    const QString SpecialFolderName;
    const TWorkerTag Tag;

    /// The machine's variables once the worker has resolved them.
    const DeploymentVariableBlock& Variables() const { return FVariables; }

    /// The connection under alternate credentials: the registry write probe under that account, else a plain
    /// network connection. The machine's HKEY_LOCAL_MACHINE the probe hands back is kept by the machine's
    /// session on this thread (core/machinesession.h), or closed again without one. False on any failure, an
    /// exception included.
    static bool OpenRemoteConnection(const QString& machine, const QString& user, const QString& password,
                                     HKEY& rootKey, bool skipProbe);
    /// A hard stop: the step under way finishes and reports, a folder copy or removal at its next file or folder, while
    /// the ping, which only waits, is given up within 50 ms; then the machine's work ends with a row and a
    /// failed-computer row that say it was stopped, and the end steps run (a hive the worker loaded is unloaded,
    /// the connection closed, the multi-tasking line added).
    void HardStop() { FHardStopped.store(true); }
    bool HardStopped() const { return FHardStopped.load(); }

    /// Cancels the connection to the machine, forced; nothing is answered and nothing raises. A machine with no
    /// connection to cancel is no failure and logs nothing; a cancel that fails is logged.
    static void CloseRemoteConnection(const QString& machine);
    /// Opens and starts the service; false on any failure, an exception included.
    static bool StartRemoteService(const QString& machine, const QString& serviceName);

protected:
    void Execute() override;

private:
    /// The steps up to the action; false ends the machine's work.
    void RunSteps(TMachineReporter& report);
    bool Ping(TMachineReporter& report);
    bool AlternateCredentials(TMachineReporter& report);
    void RemoteRegistryService(TMachineReporter& report);
    bool Checks(TMachineReporter& report);
    bool LoggedOnUser(TMachineReporter& report);
    bool OperatingSystem(TMachineReporter& report);
    void Variables(TMachineReporter& report);
    /// After a hard stop: reports that the machine's work ends here and answers true.
    bool Stopped(TMachineReporter& report);
    void UnloadLoadedHive();

    const TRunSnapshot FRun;
    const std::shared_ptr<IWorkerReports> FReports;
    DeploymentVariableBlock FVariables;
    TVariableContext FContext;
    QString FActionFolder;
    /// This worker loaded the last user's hive and has not unloaded it yet.
    bool FHiveLoaded = false;
    std::atomic<bool> FHardStopped{false};
};
