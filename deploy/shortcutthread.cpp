#include "deploy/shortcutthread.h"

#include "core/base64.h"
#include "core/files.h"
#include "core/log.h"
#include "core/machinesession.h"
#include "core/network.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "core/services.h"
#include "core/sockets.h"
#include "deploy/profilefolders.h"
#include "deploy/shortcutactions.h"
#include "platform/codepage/ansicodepage.h"
#include "platform/win/com.h"

namespace {

constexpr DWORD kPingTimeoutMs = 3000;
const QString kRemoteRegistry = QStringLiteral("RemoteRegistry");

#define DOMAIN_MEMBER_TEXT                                                                                             \
    "Cannot assign privileges to a machine that is part of a domain and you not!, please log in as a domain "          \
    "administrator"

/// A failed step: its status row (with the description "Operation Aborted"), its status text and live lines
/// (none where null), and the fail reason of its failed-computer row.
struct TFailure {
    const char* Status;
    const char* StatusText;
    const char* Live1;
    const char* Live2;
    const char* Reason;
};

enum TFailureKind {
    fkPing,
    fkCredentials,
    fkServiceNotRunning,
    fkServiceQueryRaised,
    fkRegistryRefused,
    fkRegistryRaised,
    fkDomainMember,
    fkDomainQueryRaised,
    fkHiveLoadRaised,
    fkUserInfo,
    fkOsQueryRaised,
    fkLogonQueryRaised,
    fkUnexpected,
    fkHardStopped,
};

constexpr TFailure kFailures[] = {
    {"Cannot Ping Machine under 3000ms", "Cannot ping machine under 3000ms \\\\", "Cannot ping machine under 3000ms",
     "All actions aborted for this computer", "Cannot Ping Machine under 3000ms"},
    {"Initialize Alternate Credential Failed", "Initialize Alternate Credential Failed \\\\",
     "Initialize Alternate Credential Failed", "All actions aborted for this computer",
     "Initialize Alternate Credential Failed"},
    {"Remote Registry Service not Started", "Remote Registry Service not Started \\\\",
     "Remote Registry Service not Started", nullptr, "Remote Registry Service not Started"},
    {"Cannot Query Remote Registry Service is Started", "Remote Registry Service not Started \\\\",
     "Remote Registry Service not Started", nullptr, "Remote Registry Service not Started"},
    {"Cannot Connect to Remote Registry Service", "Cannot Connect to Remote Registry Service \\\\",
     "Cannot Connect to Remote Registry Service", nullptr, "Cannot Connect to Remote Registry Service"},
    {"Cannot Query Administrator Rights Check to Remote Registry",
     "Cannot Query Administrator Rights Check to Remote Registry \\\\",
     "Cannot Query Administrator Rights Check to Remote Registry", nullptr,
     "Cannot Connect to Remote Registry Service"},
    {DOMAIN_MEMBER_TEXT, DOMAIN_MEMBER_TEXT " \\\\", DOMAIN_MEMBER_TEXT, nullptr, DOMAIN_MEMBER_TEXT},
    {"Failed to Query Machine is Part of a Domain", "Failed to Query Machine is Part of a Domain \\\\",
     "Failed to Query Machine is Part of a Domain", nullptr, "Failed to Query Machine is Part of a Domain"},
    {"Cannot Load Profile Image to Registry Hive", nullptr, nullptr, nullptr,
     "Cannot Load Profile Image to Registry Hive"},
    {"Cannot Fetch Current User Info", nullptr, nullptr, nullptr, "Cannot Fetch Current User Info"},
    // A machine whose system cannot be asked was not processed: it gets its failed-computer row, so that it
    // is offered for re-application and its multi-tasking line shows the failure.
    {"Failed to Query Installed OS", "Failed to Query Installed OS \\\\", "Failed to Query Installed OS", nullptr,
     "Failed to Query Installed OS"},
    // Likewise when the second question for the logged-on user raises.
    {"Cannot Query Interactive Logon", "Cannot Query Interactive Logon \\\\", "Cannot Query Interactive Logon", nullptr,
     "Cannot Query Interactive Logon"},
    // Something raised outside every step's guard: the machine's work ends, and it shows as failed.
    {"Processing Aborted by an Unexpected Error", "Processing Aborted by an Unexpected Error \\\\",
     "Processing Aborted by an Unexpected Error", nullptr, "Processing Aborted by an Unexpected Error"},
    // A hard stop ended the machine's work between two steps: whatever the steps before it did stays, and the
    // machine is offered for re-application.
    {"Processing Stopped by a Hard Stop", "Processing Stopped by a Hard Stop \\\\", "Processing Stopped by a Hard Stop",
     nullptr, "Processing Stopped by a Hard Stop"},
};

#undef DOMAIN_MEMBER_TEXT

void Fail(TMachineReporter& report, TFailureKind kind, const QString& description = QString()) {
    const TFailure& f = kFailures[kind];
    report.StatusRow(QString::fromLatin1(f.Status),
                     description.isEmpty() ? QStringLiteral("Operation Aborted") : description);
    if (f.StatusText)
        report.StatusText(QString::fromLatin1(f.StatusText));
    for (const char* line : {f.Live1, f.Live2}) {
        if (line)
            report.Live(QString::fromLatin1(line), liFailure);
    }
    report.FailedComputer(QString::fromLatin1(f.Reason));
}

} // namespace

TShortCutThread::TShortCutThread(const QString& machineName, const QString& domainName, const TRunSnapshot& run,
                                 std::shared_ptr<IWorkerReports> reports, const TWorkerTag& tag,
                                 const DeploymentVariableBlock& variables, const QString& runCaption,
                                 const QString& shortcutName, const QString& specialFolderName)
    : MachineName(machineName), DomainName(domainName), RunCaption(runCaption), ShortcutName(shortcutName),
      SpecialFolderName(specialFolderName), Tag(tag), FRun(run), FReports(std::move(reports)), FVariables(variables) {
    FContext.MachineName = MachineName;
    FContext.DomainName = DomainName;
    FContext.LocalComputerName = FRun.LocalComputerName;
}

TShortCutThread::~TShortCutThread() {
    if (Started() && !Finished()) {
        Terminate();
        WaitFor();
    }
}

bool TShortCutThread::OpenRemoteConnection(const QString& machine, const QString& user, const QString& password,
                                           HKEY& rootKey, bool skipProbe) {
    try {
        bool credentialsUsed = false;
        if (CheckRegistryWriteAccessAs(machine, rootKey, true, user, password, credentialsUsed, skipProbe)) {
            // The connection under the account is what is wanted here; the machine's registry connection serves
            // the rest of the machine's work when a session is open for it, else it is closed again.
            TMachineSession* session = TMachineSession::Of(machine);
            if (!session || !session->Adopt(HKEY_LOCAL_MACHINE, rootKey))
                RegCloseKey(rootKey);
            rootKey = nullptr;
            return true;
        }
        return ConnectMachine(machine, user, password, 0);
    } catch (...) {
        LogErrorEntry(ExceptionText(), machine, QStringLiteral("OpenRemoteConnection"));
        return false;
    }
}

void TShortCutThread::CloseRemoteConnection(const QString& machine) {
    try {
        // Whatever connection the machine's work made or used goes; a machine it never reached has none.
        DisconnectMachineIfConnected(machine, true);
    } catch (...) {
        LogErrorEntry(ExceptionText(), machine, QStringLiteral("CloseRemoteConnection"));
    }
}

bool TShortCutThread::StartRemoteService(const QString& machine, const QString& serviceName) {
    try {
        TQvyService service(machine);
        return service.Open(serviceName) && service.Start();
    } catch (...) {
        LogErrorEntry(ExceptionText(), machine, QStringLiteral("StartRemoteService ") + serviceName);
        return false;
    }
}

void TShortCutThread::Execute() {
    const bool com = SUCCEEDED(CoInitialize());
    TMachineReporter report(*FReports, Tag, MachineName, DomainName, FRun.RunAction, FRun.Single(), FRun.Live());
    // One registry connection per root key of the machine, and the answers that cannot change, for the whole of
    // its work.
    TMachineSession session(MachineName);
    try {
        RunSteps(report);
    } catch (const std::exception& e) {
        try {
            Fail(report, fkUnexpected, QString::fromLocal8Bit(e.what()));
        } catch (...) {
            LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("TShortCutThread.Execute"));
        }
    } catch (...) {
        try {
            Fail(report, fkUnexpected);
        } catch (...) {
            LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("TShortCutThread.Execute"));
        }
    }

    // The end of the machine, whatever happened before.
    try {
        UnloadLoadedHive();
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("UnloadLoadedHive"));
    }
    // The registry connections go before the network connection they may travel on.
    session.Close();
    if (FRun.UseAltCredentials)
        CloseRemoteConnection(MachineName);
    try {
        if (FRun.ThreadCount >= 2) {
            if (report.Failed())
                report.MultiTasking(report.FailReason(), liFailure);
            else
                report.MultiTasking(RunCaption + QStringLiteral(" - Finished"), liSuccess);
        }
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("TShortCutThread.Execute"));
    }
    if (com)
        CoUninitialize();
    try {
        report.Finished();
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("TShortCutThread.Execute"));
    }
}

void TShortCutThread::RunSteps(TMachineReporter& report) {
    report.PlainStatusText(QStringLiteral("Processing: <RED>") + MachineName + QStringLiteral("</RED>"));
    report.StatusText(QStringLiteral("Pinging \\\\"));
    report.Live(QStringLiteral("Pinging for 3000ms response time"), liSuccess);
    // A hard stop ends the machine's work at the next step, with a row that says so: a step under way finishes
    // and reports, and nothing a step did goes unrecorded.
    if (!Ping(report) || Stopped(report) || !AlternateCredentials(report) || Stopped(report))
        return;
    RemoteRegistryService(report);
    if (Stopped(report) || !Checks(report) || Stopped(report) || !LoggedOnUser(report) || Stopped(report) ||
        !OperatingSystem(report) || Stopped(report))
        return;
    Variables(report);
    if (Stopped(report))
        return;

    if (FRun.RunAction == RunActionFetchVariables) {
        AddFetchRows(FContext, FVariables,
                     [&](const QString& variable, const QString& data) { report.Variable(variable, data); });
        if (!FContext.UserLoggedOn) {
            if (!FContext.UserSid.isEmpty() && UnloadUserHive(MachineName, FContext.UserSid))
                FHiveLoaded = false;
            report.StatusRow(QStringLiteral("No Interactive Logon"),
                             QStringLiteral("Unloading current user registry hive after processing"));
        }
    }
    FActionFolder = ActionFolderOf(FVariables, SpecialFolderName);
    if (Stopped(report))
        return;
    // A folder copy or removal looks at the stop before each of its files and folders.
    RunShortcutAction(FRun, FActionFolder, ShortcutName, report, [this] { return HardStopped(); });
}

bool TShortCutThread::Stopped(TMachineReporter& report) {
    if (!HardStopped())
        return false;
    Fail(report, fkHardStopped);
    return true;
}

bool TShortCutThread::Ping(TMachineReporter& report) {
    if (!FRun.AlwaysPing)
        return true;
    bool answered = false;
    try {
        // The ping only waits: a hard stop gives it up at once.
        answered = PingHost(MachineName, kPingTimeoutMs, [this] { return HardStopped(); });
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("PingHost"));
        answered = false;
    }
    // A ping given up by the stop says nothing of the machine: the machine's work ends as stopped.
    if (!answered && !Stopped(report))
        Fail(report, fkPing);
    return answered;
}

bool TShortCutThread::AlternateCredentials(TMachineReporter& report) {
    if (!FRun.UseAltCredentials)
        return true;
    const TAltCredentialRow* row = FRun.FindAltCredential(DomainName);
    if (!row)
        return true;
    const QString password = row->DecodedPassword();
    HKEY rootKey = HKEY_LOCAL_MACHINE;
    if (!OpenRemoteConnection(MachineName, row->UserName, password, rootKey, FRun.SkipAdminAssureRights)) {
        Fail(report, fkCredentials);
        return false;
    }
    report.StatusText(QStringLiteral("Initialize Alternate Credential \\\\"));
    report.Live(QStringLiteral("Initialize Alternate Credential"), liSuccess);
    return true;
}

void TShortCutThread::RemoteRegistryService(TMachineReporter& report) {
    bool failed = false;
    try {
        if (!IsServiceRunning(MachineName, kRemoteRegistry))
            failed = !StartRemoteService(MachineName, kRemoteRegistry);
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("IsServiceRunning ") + kRemoteRegistry);
        failed = true;
    }
    if (!failed)
        return;
    // Reported, but the machine's work goes on.
    report.FailedComputer(QStringLiteral("Failed to start Remote Registry service"));
    report.StatusText(QStringLiteral("Failed to start Remote Registry service \\\\"));
    report.Live(QStringLiteral("Failed to start Remote Registry service"), liFailure);
}

bool TShortCutThread::Checks(TMachineReporter& report) {
    if (FRun.CheckForRRSRunning) {
        bool available = false;
        try {
            available = IsRemoteRegistryAvailable(MachineName);
        } catch (...) {
            Fail(report, fkServiceQueryRaised);
            return false;
        }
        if (!available) {
            Fail(report, fkServiceNotRunning);
            return false;
        }
    }
    if (FRun.CheckForAdminPrivilege) {
        bool connected = false;
        try {
            connected = CanConnectRemoteRegistry(MachineName);
        } catch (...) {
            Fail(report, fkRegistryRaised);
            return false;
        }
        if (!connected) {
            Fail(report, fkRegistryRefused);
            return false;
        }
        report.StatusText(QStringLiteral("Connect to Registry Successfull \\\\"));
        report.Live(QStringLiteral("Connect to Registry Successfull"), liSuccess);
    }
    if (FRun.EnableWorkDomainCheck) {
        bool localMember = false;
        bool machineMember = false;
        try {
            localMember = IsDomainMember(QString());
            if (!localMember)
                machineMember = IsDomainMember(MachineName);
        } catch (...) {
            Fail(report, fkDomainQueryRaised);
            return false;
        }
        if (!localMember && machineMember) {
            Fail(report, fkDomainMember);
            return false;
        }
    }
    return true;
}

bool TShortCutThread::LoggedOnUser(TMachineReporter& report) {
    report.StatusText(QStringLiteral("Query for interactive logon: "));
    report.Live(QStringLiteral("Query for interactive logon"), liSuccess);
    bool loggedOn = false;
    try {
        loggedOn = IsInteractiveUserLoggedOn(MachineName);
    } catch (...) {
        // Asked once more below, and reported if that raises too.
        LogTrace(ExceptionText(), MachineName, QStringLiteral("IsInteractiveUserLoggedOn"));
        loggedOn = false;
    }
    if (!loggedOn) {
        try {
            loggedOn = IsInteractiveUserLoggedOn(MachineName);
        } catch (...) {
            Fail(report, fkLogonQueryRaised);
            return false;
        }
    }
    FContext.UserLoggedOn = loggedOn;

    report.StatusText(QStringLiteral("Fetch current user informations: "));
    report.Live(QStringLiteral("Fetch current user informations"), liSuccess);
    if (!loggedOn) {
        // Nobody is logged on: the last user's hive is loaded, so that the profile in use can be found.
        if (Stopped(report))
            return false;
        try {
            QString sid;
            GetInteractiveUserSid(MachineName, sid);
            FContext.UserSid = sid;
            // A machine whose last user is not known (nobody ever logged on, or the account is gone) has no
            // hive to load: an empty name would be HKEY_USERS itself, which is always there.
            if (!sid.isEmpty()) {
                QString hiveFile;
                GetUserHiveFileName(MachineName, sid, hiveFile);
                FHiveLoaded = LoadUserHive(MachineName, hiveFile, sid);
            }
        } catch (...) {
            Fail(report, fkHiveLoadRaised);
            return false;
        }
        report.StatusRow(QStringLiteral("No Interactive Logon - Loading last logged in user registry hive before "
                                        "processing"),
                         QStringLiteral("Operation Aborted"));
        return true;
    }
    bool known = false;
    try {
        known = GetInteractiveUser(MachineName, FContext.LoggedOnUser, FContext.LoggedOnUserDomain, FContext.UserSid);
    } catch (...) {
        LogErrorEntry(ExceptionText(), MachineName, QStringLiteral("GetInteractiveUser"));
        known = false;
    }
    if (!known)
        Fail(report, fkUserInfo);
    return known;
}

bool TShortCutThread::OperatingSystem(TMachineReporter& report) {
    try {
        if (IsRemoteWindowsXP(MachineName))
            FContext.OsKindText = QStringLiteral("XP");
        else if (IsRemoteWindows2000(MachineName))
            FContext.OsKindText = QStringLiteral("W2K");
        else if (IsRemoteWindowsVista(MachineName))
            FContext.OsKindText = QStringLiteral("VISTA");
        else if (IsRemoteWindows2003(MachineName))
            FContext.OsKindText = QStringLiteral("W3K");
        else if (IsRemoteWindowsNT4(MachineName))
            FContext.OsKindText = QStringLiteral("NT4");
    } catch (...) {
        Fail(report, fkOsQueryRaised);
        return false;
    }
    return true;
}

void TShortCutThread::Variables(TMachineReporter& report) {
    InstallerUserDataSid(FRun.LocalComputerName, FContext.InstUserData);
    InstallerUserDataSid(MachineName, FContext.InstUserDataRemote);
    report.StatusText(QStringLiteral("Fetch user variables: "));
    report.Live(QStringLiteral("Fetch user variables"), liSuccess);
    if (!ResolveDeploymentVariables(FContext, FVariables))
        report.StatusRow(QStringLiteral("Deployment Variables used from Local Computer"), QStringLiteral("OK"));
}

void TShortCutThread::UnloadLoadedHive() {
    if (FHiveLoaded && UnloadUserHive(MachineName, FContext.UserSid))
        FHiveLoaded = false;
}
