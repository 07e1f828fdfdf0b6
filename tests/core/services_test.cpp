// Remote service control against the simulated network.
#include "core/log.h"
#include "core/services.h"
#include "simnetwork.h"

#include <QElapsedTimer>
#include <QFile>

using simnet::TSimFault;

namespace {

// The service name used by the start cases below.
const QString kRemoteRegistry = QStringLiteral("RemoteRegistry");

// What the deployment worker does: open the manager and the service, start it, give both back.
bool StartRemoteRegistry(const QString& machine, QString& errorText) {
    // Constructing a TQvyService opens the service manager on the machine at once;
    // FailuresRecordTheFailingCallsOwnReason checks IsManagerOpen right after construction.
    TQvyService service(machine);
    // Open's result is ignored. When it fails, Start fails too and keeps Open's reason, so
    // ErrorText names the step that failed first.
    service.Open(kRemoteRegistry);
    const bool started = service.Start();
    errorText = service.ErrorText;
    return started;
}

} // namespace

// SimNetworkTest provides the simulated machines, Net for placing faults and OpenSmallNetwork.
class RemoteServices : public SimNetworkTest {};

// Each case pairs a machine's state with the expected result and error text; a successful start
// leaves the text empty.
TEST_F(RemoteServices, StartingRemoteRegistry) {
    struct TCase {
        const char* Machine;
        bool Started;
        const char* ErrorText;
    } cases[] = {
        {"PC-XP02", true, ""}, // stopped: starts
        {"SALES-VISTA", false,
         "The service cannot be started, either because it is disabled or because it has no enabled devices "
         "associated with it"},
        {"SALES-XP1", false, "Access is denied"}, // the logon is no administrator there
        {"PC-XP01", false, "An instance of the service is already running"},
        {"PC-OFF01", false, "The network path was not found"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(StartRemoteRegistry(QString::fromLatin1(c.Machine), error), c.Started) << c.Machine;
        EXPECT_EQ(error, QString::fromLatin1(c.ErrorText)) << c.Machine;
    }
    // Only the stopped machine ends up running; the disabled service stays stopped.
    EXPECT_TRUE(IsRemoteRegistryRunning(QStringLiteral("PC-XP02")));
    EXPECT_FALSE(IsRemoteRegistryRunning(QStringLiteral("SALES-VISTA")));
    // No handles are left open once every TQvyService in the loop has gone out of scope.
    EXPECT_EQ(ServiceHandlesOpen(), 0);
}

TEST_F(RemoteServices, FailuresRecordTheFailingCallsOwnReason) {
    // An error reported earlier must not show in a new service's ErrorText.
    ReportErrorText(QStringLiteral("an earlier, unrelated failure"));
    TQvyService service(QStringLiteral("PC-XP01"));
    ASSERT_TRUE(service.IsManagerOpen());
    EXPECT_TRUE(service.ErrorText.isEmpty());
    // A failed Open leaves State at 0 and IsRunning false.
    EXPECT_FALSE(service.Open(QStringLiteral("NoSuchService")));
    EXPECT_EQ(service.ErrorText, QStringLiteral("The specified service does not exist as an installed service"));
    EXPECT_EQ(service.State(), 0u);
    EXPECT_FALSE(service.IsRunning());
    EXPECT_FALSE(service.Start()); // the reason the open failed stays the answer
    EXPECT_EQ(service.ErrorText, QStringLiteral("The specified service does not exist as an installed service"));

    // From here on StartService fails on this machine with a request timeout.
    Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("StartService"),
                  TSimFault{ERROR_SERVICE_REQUEST_TIMEOUT, {}, 1});
    // A successful Open clears ErrorText.
    ASSERT_TRUE(service.Open(QStringLiteral("Spooler")));
    EXPECT_TRUE(service.ErrorText.isEmpty());
    // The service is stopped first, so the failed Start comes from the fault, not from the service
    // already running.
    ASSERT_TRUE(service.Stop());
    EXPECT_FALSE(service.Start());
    EXPECT_EQ(service.ErrorText,
              QStringLiteral("The service did not respond to the start or control request in a timely fashion"));
}

TEST_F(RemoteServices, IsServiceRunningRecordsTheReason) {
    // A leading pair of backslashes and a lower-case service name are both accepted.
    EXPECT_TRUE(IsServiceRunning(QStringLiteral("\\\\PC-XP01"), QStringLiteral("spooler")));
    // A failure replaces the stale reason with the failing call's own reason.
    ReportErrorText(QStringLiteral("stale"));
    EXPECT_FALSE(IsServiceRunning(QStringLiteral("PC-OFF01"), QStringLiteral("Spooler")));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The network path was not found"));
    bool running = true;
    EXPECT_FALSE(GetServiceRunning(QStringLiteral("PC-XP01"), QStringLiteral("NoSuchService"), running));
    EXPECT_EQ(GetLastErrorText(), QStringLiteral("The specified service does not exist as an installed service"));
    // The local computer, by an empty name.
    EXPECT_TRUE(IsServiceRunning(QString(), QStringLiteral("EventLog")));
    // Handles are back to zero after the free functions return.
    EXPECT_EQ(ServiceHandlesOpen(), 0);
}

TEST_F(RemoteServices, StoppingAServiceWithRunningDependents) {
    TQvyService service(QStringLiteral("PC-XP01"));
    ASSERT_TRUE(service.Open(QStringLiteral("LanmanServer")));
    EXPECT_EQ(service.DisplayName, QStringLiteral("Server"));
    // The stop is refused while Computer Browser depends on the service. The reason is the system
    // message, and it ends with a line break, a space and the dependent's display name.
    EXPECT_FALSE(service.Stop());
    EXPECT_TRUE(service.ErrorText.startsWith(
        QStringLiteral("A stop control has been sent to a service that other running services are dependent on")));
    EXPECT_TRUE(service.ErrorText.endsWith(QStringLiteral("\r\n Computer Browser")));
    EXPECT_TRUE(service.IsRunning());

    // With the dependent stopped first, the stop goes through.
    TQvyService browser(QStringLiteral("PC-XP01"));
    // The dependent is stopped and waited for before the service it needs.
    ASSERT_TRUE(browser.Open(QStringLiteral("Browser")));
    EXPECT_TRUE(browser.StopAndWait());
    EXPECT_TRUE(service.StopAndWait());
    EXPECT_EQ(service.State(), SERVICE_STOPPED);
    // Starting the dependent again starts what it needs.
    EXPECT_TRUE(browser.Start());
    // Starting the dependent also brings back the service it depends on.
    EXPECT_TRUE(service.IsRunning());
}

TEST_F(RemoteServices, StopAndWaitGivesUpWhenTheCheckpointStands) {
    // A single machine whose service hangs when stopped, with a wait hint of 50 ms.
    OpenSmallNetwork({QJsonObject{{"name", "HANGER"},
                                  {"domain", "CORP"},
                                  {"os", "xp"},
                                  {"address", "10.9.0.4"},
                                  {"services", QJsonArray{QJsonObject{{"name", "Hang"},
                                                                      {"displayName", "Hanging Service"},
                                                                      {"state", "running"},
                                                                      {"hangsOnStop", true},
                                                                      {"waitHint", 50}}}}}});
    TQvyService service(QStringLiteral("HANGER"));
    ASSERT_TRUE(service.Open(QStringLiteral("Hang")));
    QElapsedTimer timer;
    timer.start();
    // StopAndWait must give up while the state stays stop-pending rather than wait without end.
    // The timer bounds are at least 250 ms and under one second.
    EXPECT_FALSE(service.StopAndWait());
    EXPECT_LT(timer.elapsed(), 1000); // one wait: 100 ms, then the hint and 100 ms
    EXPECT_GE(timer.elapsed(), 250);
    EXPECT_EQ(service.State(), SERVICE_STOP_PENDING);
    // WaitHint holds the hint the service reported.
    EXPECT_EQ(service.WaitHint, 50u);
}

TEST_F(RemoteServices, HandlesAreGivenBackWhateverFails) {
    {
        TQvyService service(QStringLiteral("PC-XP01"));
        ASSERT_TRUE(service.Open(QStringLiteral("Spooler")));
        // An open service holds two handles, the manager's and the service's.
        EXPECT_EQ(ServiceHandlesOpen(), 2);
        // From here on every status query on this machine is refused.
        Net->SetFault(QStringLiteral("PC-XP01"), QStringLiteral("QueryServiceStatus"),
                      TSimFault{ERROR_ACCESS_DENIED, {}, -1});
        // A failed status query reads as state 0.
        EXPECT_EQ(service.State(), 0u);
    }
    // Leaving the scope gives back both handles even though the query failed.
    EXPECT_EQ(ServiceHandlesOpen(), 0);
    {
        TQvyService service(QStringLiteral("PC-XP01"));
        ASSERT_TRUE(service.Open(QStringLiteral("Spooler")));
        // A service handle that will not close does not keep the manager open.
        SC_HANDLE stolen = OpenService(nullptr, QStringLiteral("x"), 0);
        EXPECT_EQ(stolen, nullptr);
        // Close must succeed and leave both the manager and the service closed.
        EXPECT_TRUE(service.Close());
        EXPECT_FALSE(service.IsManagerOpen());
        EXPECT_FALSE(service.IsServiceOpen());
    }
    EXPECT_EQ(ServiceHandlesOpen(), 0);
}

TEST_F(RemoteServices, DeleteAndReconnect) {
    TQvyService service(QStringLiteral("PC-XP01"));
    ASSERT_TRUE(service.Open(QStringLiteral("Spooler")));
    // Deleting closes the service handle but keeps the manager open, so another service can be
    // opened with the same object.
    ASSERT_TRUE(service.Delete(true));
    EXPECT_TRUE(service.IsManagerOpen());
    EXPECT_FALSE(service.IsServiceOpen());
    // Reopening the deleted service fails with the not-installed reason.
    EXPECT_FALSE(service.Open(QStringLiteral("Spooler")));
    EXPECT_EQ(service.ErrorText, QStringLiteral("The specified service does not exist as an installed service"));

    // An installation on an object without ServiceName is refused with its own message.
    TQvyService unnamed(QStringLiteral("PC-XP01"));
    EXPECT_FALSE(unnamed.InstallAsLocalSystem(QStringLiteral("X"), QStringLiteral("/tmp/x.exe"), QString(), false,
                                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, false, nullptr, true));
    EXPECT_EQ(unnamed.ErrorText, QStringLiteral("ServiceName must be set first"));
}

TEST_F(RemoteServices, SystemFolderAndReRegistration) {
    TQvyService service(QStringLiteral("PC-2K01"));
    // On a Windows 2000 machine the system folder is the WINNT one, with a trailing backslash.
    EXPECT_EQ(service.GetRemoteSystemFolder(), QStringLiteral("C:\\WINNT\\system32\\"));
    ASSERT_TRUE(service.Open(QStringLiteral("Spooler")));
    ASSERT_TRUE(service.Stop());
    // Re-registering the stopped service leaves it running.
    EXPECT_TRUE(service.ReRegister());
    EXPECT_TRUE(service.IsRunning());
    ASSERT_TRUE(service.RefreshConfig());
    // Refreshing the configuration shows the binary path at its usual location.
    EXPECT_EQ(service.BinaryPath, QStringLiteral("C:\\WINNT\\system32\\spoolsv.exe")); // changed back

    TQvyService unreachable(QStringLiteral("SALES-XP1"));
    // On the machine where the logon is refused, the folder lookup throws rather than returning an
    // empty text.
    EXPECT_THROW(unreachable.GetRemoteSystemFolder(), Exception);
}

// A small local file stands for the program to install, so that the remote copy can be compared
// byte for byte.
TEST_F(RemoteServices, InstallCopiesTheProgramThroughTheAdministrativeShare) {
    QTemporaryDir local;
    const QString source = local.filePath(QStringLiteral("KarveloAgent.exe"));
    QFile f(source);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("MZ agent");
    f.close();

    TQvyService service(QStringLiteral("PC-XP01"));
    // ServiceName has to be set before installing, as DeleteAndReconnect shows for an unnamed
    // service.
    service.ServiceName = QStringLiteral("KarveloAgent");
    const QStringList dependencies{QStringLiteral("LanmanWorkstation")};
    ASSERT_TRUE(service.InstallAsLocalSystem(QStringLiteral("Karvelo Agent"), source, QStringLiteral("/quiet"), false,
                                             SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, true, &dependencies, true))
        << service.ErrorText.toStdString();
    // The binary path is the quoted program path in the remote system folder, followed by the
    // parameters.
    EXPECT_EQ(service.BinaryPath, QStringLiteral("\"C:\\WINDOWS\\system32\\KarveloAgent.exe\" /quiet"));
    EXPECT_EQ(service.DisplayName, QStringLiteral("Karvelo Agent"));
    EXPECT_TRUE(service.IsRunning());
    // NativePath maps the remote path to a file on the simulated machine, so the copied bytes can
    // be read back here.
    simnet::TSimMachine* m = Net->FindMachine(u"PC-XP01");
    QFile copied(m->NativePath(QStringLiteral("C:\\WINDOWS\\system32\\KarveloAgent.exe")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("MZ agent"));

    // The copy is there now: with FailIfExists a second installation stops at the copy, with its reason.
    TQvyService again(QStringLiteral("PC-XP01"));
    again.ServiceName = QStringLiteral("KarveloAgent2");
    // Same program, other service name: the copy already exists, so the install must fail at the
    // copy with the copy's reason.
    EXPECT_FALSE(again.InstallAsLocalSystem(QStringLiteral("Again"), source, QString(), false, SERVICE_DEMAND_START,
                                            SERVICE_ERROR_NORMAL, false, nullptr, true));
    EXPECT_EQ(again.ErrorText, QStringLiteral("The file exists"));

    // An account without administrator rights gets no manager to install with.
    TQvyService refused(QStringLiteral("SALES-XP1"));
    refused.ServiceName = QStringLiteral("KarveloAgent");
    // Where the logon is refused, the constructor gets no manager, and the install reports Access
    // is denied.
    EXPECT_FALSE(refused.IsManagerOpen());
    EXPECT_FALSE(refused.InstallAsLocalSystem(QStringLiteral("X"), source, QString(), false, SERVICE_DEMAND_START,
                                              SERVICE_ERROR_NORMAL, false, nullptr, true));
    EXPECT_EQ(refused.ErrorText, QStringLiteral("Access is denied"));
}
