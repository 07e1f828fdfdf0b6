// The deployment worker on a generated network: the whole way of a machine with live results at one
// thread, every failure of its steps with the reports it gives and the steps it leaves out, alternate
// credentials per domain, a machine nobody is logged on to (the last user's hive loaded and unloaded
// again, the users' accounts looked up once for all its folders), the error lines of a run with every
// recorded error logged, a fetch-variables run, several workers with their multi-tasking lines, and the end
// steps that run whatever a step raised.
#include "core/base64.h"
#include "core/log.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "platform/win/icmp.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/shelllink.h"
#include "tests/common/lnkinfo.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/workerfixture.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <atomic>
#include <chrono>
#include <thread>

using namespace workertest;

namespace {

const QString kProvider = QStringLiteral("Microsoft Windows Network");
const QString kWordOnXpOn = QStringLiteral("\\\\XP-ON\\C$\\Documents and Settings\\jsmith\\Desktop\\Word.lnk");

TAltCredentialRow Credential(const char* domain, const char* user, const char* password) {
    return {QString::fromLatin1(domain), QString::fromLatin1(user),
            QString::fromLatin1(Base64Encode(QByteArray(password)))};
}

void SetFault(simnet::TSimNetwork* net, const char* machine, const char* call, std::uint32_t code, bool raise,
              int count = -1) {
    simnet::TSimFault fault;
    fault.Code = code;
    fault.Raise = raise;
    fault.Remaining = count;
    ASSERT_TRUE(net->SetFault(QString::fromLatin1(machine), QString::fromLatin1(call), fault));
}

/// Stops or starts the machine's Remote Registry service: a connection the worker holds stops or starts
/// answering, as do new ones.
void SetRemoteRegistryRunning(simnet::TSimNetwork* net, const char* machine, bool running) {
    simnet::TSimMachine* m = net->FindMachine(QString::fromLatin1(machine));
    QMutexLocker lock(&m->Mutex());
    m->FindService(QStringLiteral("RemoteRegistry"))->State = running ? 4 : 1;
}

/// The worker's registry connection to the machine breaks, and connecting again raises once.
void BreakRegistryConnection(simnet::TSimNetwork* net, const char* machine) {
    SetRemoteRegistryRunning(net, machine, false);
    SetFault(net, machine, "RegConnectRegistry", 0, true, 1);
}

/// Every recorded error logged (FORCELOG), into a log file of its own, while the object lives.
class TForcedLog {
public:
    TForcedLog() {
        OverrideCommandLine({QStringLiteral("karvelo"), QStringLiteral("-FORCELOG")});
        ResetForceLog();
        GlobalLog()->SetFileName(FPath);
    }
    ~TForcedLog() {
        ClearCommandLineOverride();
        ResetForceLog();
    }
    TForcedLog(const TForcedLog&) = delete;
    TForcedLog& operator=(const TForcedLog&) = delete;

    /// The error lines logged since the last call.
    QStringList Errors() {
        GlobalLog()->Close();
        QFile log(FPath);
        QStringList lines;
        if (log.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromLatin1(log.readAll()).split(QStringLiteral("\r\n")))
                if (line.startsWith(u"Error"))
                    lines.append(line);
        }
        log.remove();
        return lines;
    }

private:
    QTemporaryDir FDir;
    QString FPath = FDir.filePath(QStringLiteral("karvelo.Log"));
    TLogServicesScope FServices;
};

} // namespace

TEST_F(WorkerTest, OneMachineAllTheWayWithLiveResults) {
    TRunSnapshot run = CreateRun();
    run.AltCredentials = {Credential("CORP", "deployer", "D3ploy!")};
    const int handlesBefore = RegOpenHandleCount();
    const auto reports = RunWorker(QStringLiteral("XP-ON"), QStringLiteral("CORP"), run);

    EXPECT_EQ(reports->Texts(TReport::StatusText),
              (QStringList{"Processing: <RED>XP-ON</RED>", "Pinging \\\\XP-ON",
                           "Initialize Alternate Credential \\\\XP-ON", "Connect to Registry Successfull \\\\XP-ON",
                           "Query for interactive logon: XP-ON", "Fetch current user informations: XP-ON",
                           "Fetch user variables: XP-ON", "Create ShortCut Successfully \\\\XP-ON"}));
    EXPECT_EQ(reports->Lines(TReport::Live), (QStringList{"CORP | XP-ON | Pinging for 3000ms response time #0",
                                                          "CORP | XP-ON | Initialize Alternate Credential #0",
                                                          "CORP | XP-ON | Connect to Registry Successfull #0",
                                                          "CORP | XP-ON | Query for interactive logon #0",
                                                          "CORP | XP-ON | Fetch current user informations #0",
                                                          "CORP | XP-ON | Fetch user variables #0",
                                                          "CORP | XP-ON | Creating Shortcut Successfully - Word #0"}));
    EXPECT_EQ(reports->Lines(TReport::StatusRow), QStringList{"XP-ON | Creating Shortcut | Word"});
    EXPECT_TRUE(reports->Of(TReport::FailedComputer).empty());
    EXPECT_TRUE(reports->Of(TReport::MultiTasking).empty());
    EXPECT_TRUE(reports->Of(TReport::Variable).empty());
    const std::vector<TReport> all = reports->All();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back().Kind, TReport::Finished);
    for (const TReport& r : all)
        EXPECT_TRUE(r.Tag.RunId == 7 && r.Tag.WorkerNumber == 1);

    // The shortcut is the definition's, read back by the program's reader and by lnkinfo; the icon index of
    // the definition is not applied.
    const auto link = TShellLinkReader::ReadFile(kWordOnXpOn);
    ASSERT_TRUE(link.has_value());
    EXPECT_EQ(link->TargetPath(), run.Normal->TargetFileName);
    EXPECT_EQ(link->Arguments, QStringLiteral("/n"));
    const lnkinfo::TReport info = lnkinfo::Run(NativeOf(kWordOnXpOn));
    ASSERT_TRUE(info.Ran) << info.Problem.toStdString();
    EXPECT_EQ(info.Value(QStringLiteral("Local path")), run.Normal->TargetFileName) << info.Text.toStdString();
    EXPECT_EQ(info.Value(QStringLiteral("Working directory")), run.Normal->WorkingDir);
    EXPECT_EQ(info.Value(QStringLiteral("Description")), QStringLiteral("Write a letter"));
    EXPECT_EQ(info.Value(QStringLiteral("Command line arguments")), QStringLiteral("/n"));
    EXPECT_EQ(info.Value(QStringLiteral("Icon location")), run.Normal->IconFileName);
    EXPECT_EQ(info.Value(QStringLiteral("Icon index")), QStringLiteral("0"));
    lnkinfo::THeader header;
    ASSERT_TRUE(lnkinfo::ReadHeader(NativeOf(kWordOnXpOn), header));
    EXPECT_EQ(header.ShowCommand, 3u); // "Maximized"
    EXPECT_EQ(header.HotKey, 0);

    // Every registry key and connection the worker opened is closed, the write probe's included.
    EXPECT_EQ(RegOpenHandleCount(), handlesBefore);
}

TEST_F(WorkerTest, EachFailureEndsTheMachinesWorkWithItsReports) {
    const QString domainText = QStringLiteral("Cannot assign privileges to a machine that is part of a domain and "
                                              "you not!, please log in as a domain administrator");
    struct Case {
        const char* Name;
        const char* Machine;
        const char* Domain;
        std::function<void(TRunSnapshot&, simnet::TSimNetwork*)> Prepare;
        std::function<void(const TReport&, simnet::TSimNetwork*)> OnReport; // runs on the worker's thread
        QString Status;
        QString StatusText; // empty: none
        QStringList Live;   // the last live lines, image 1
        QString Reason;
    } const cases[] = {
        {"no answer to the ping",
         "XP-ON",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "XP-ON", "IcmpSendEcho", 11003, false); },
         {},
         "Cannot Ping Machine under 3000ms",
         "Cannot ping machine under 3000ms \\\\",
         {"Cannot ping machine under 3000ms", "All actions aborted for this computer"},
         "Cannot Ping Machine under 3000ms"},
        {"the ping raises",
         "XP-ON",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "XP-ON", "IcmpSendEcho", 0, true); },
         {},
         "Cannot Ping Machine under 3000ms",
         "Cannot ping machine under 3000ms \\\\",
         {"Cannot ping machine under 3000ms", "All actions aborted for this computer"},
         "Cannot Ping Machine under 3000ms"},
        {"a wrong alternate password",
         "HOME-PC",
         "HOME",
         [](TRunSnapshot& run, simnet::TSimNetwork*) { run.AltCredentials = {Credential("HOME", "Owner", "wrong")}; },
         {},
         "Initialize Alternate Credential Failed",
         "Initialize Alternate Credential Failed \\\\",
         {"Initialize Alternate Credential Failed", "All actions aborted for this computer"},
         "Initialize Alternate Credential Failed"},
        {"the Remote Registry service cannot run",
         "XP-DISABLED",
         "CORP",
         {},
         {},
         "Remote Registry Service not Started",
         "Remote Registry Service not Started \\\\",
         {"Remote Registry Service not Started"},
         "Remote Registry Service not Started"},
        {"the service check raises",
         "XP-ON",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "XP-ON", "RegConnectRegistry", 0, true, 1); },
         {},
         "Cannot Query Remote Registry Service is Started",
         "Remote Registry Service not Started \\\\",
         {"Remote Registry Service not Started"},
         "Remote Registry Service not Started"},
        {"the registry refuses the connection",
         "XP-ON",
         "CORP",
         [](TRunSnapshot& run, simnet::TSimNetwork* net) {
             run.CheckForRRSRunning = false;
             SetFault(net, "XP-ON", "RegConnectRegistry", 5, false, 1);
         },
         {},
         "Cannot Connect to Remote Registry Service",
         "Cannot Connect to Remote Registry Service \\\\",
         {"Cannot Connect to Remote Registry Service"},
         "Cannot Connect to Remote Registry Service"},
        {"the registry connection raises",
         "XP-ON",
         "CORP",
         [](TRunSnapshot& run, simnet::TSimNetwork* net) {
             run.CheckForRRSRunning = false;
             SetFault(net, "XP-ON", "RegConnectRegistry", 0, true, 1);
         },
         {},
         "Cannot Query Administrator Rights Check to Remote Registry",
         "Cannot Query Administrator Rights Check to Remote Registry \\\\",
         {"Cannot Query Administrator Rights Check to Remote Registry"},
         "Cannot Connect to Remote Registry Service"},
        {"a domain member while this computer is none",
         "XP-ON",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "", "LsaOpenPolicy", 0xC0000022, false); },
         {},
         domainText,
         domainText + QStringLiteral(" \\\\"),
         {domainText},
         domainText},
        {"the domain query raises",
         "XP-ON",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "", "LsaOpenPolicy", 0, true); },
         {},
         "Failed to Query Machine is Part of a Domain",
         "Failed to Query Machine is Part of a Domain \\\\",
         {"Failed to Query Machine is Part of a Domain"},
         "Failed to Query Machine is Part of a Domain"},
        {"loading the last user's hive raises",
         "XP-LEFT",
         "CORP",
         [](TRunSnapshot&, simnet::TSimNetwork* net) { SetFault(net, "XP-LEFT", "RegLoadKey", 0, true); },
         {},
         "Cannot Load Profile Image to Registry Hive",
         QString(),
         {},
         "Cannot Load Profile Image to Registry Hive"},
        {"the remote registry stops before the user is fetched",
         "XP-ON",
         "CORP",
         {},
         [](const TReport& r, simnet::TSimNetwork* net) {
             if (r.Kind == TReport::StatusText && r.Text.startsWith(u"Fetch current user informations"))
                 SetRemoteRegistryRunning(net, "XP-ON", false);
         },
         "Cannot Fetch Current User Info",
         QString(),
         {},
         "Cannot Fetch Current User Info"},
        {"the machine goes offline before the user is fetched",
         "XP-ON",
         "CORP",
         {},
         [](const TReport& r, simnet::TSimNetwork* net) {
             if (r.Kind == TReport::StatusText && r.Text.startsWith(u"Fetch current user informations"))
                 net->FindMachine(QStringLiteral("XP-ON"))->Online = false;
         },
         "Cannot Fetch Current User Info",
         QString(),
         {},
         "Cannot Fetch Current User Info"},
        {"the operating-system query raises",
         "XP-LEFT",
         "CORP",
         {},
         [](const TReport& r, simnet::TSimNetwork* net) {
             if (r.Kind == TReport::StatusRow && r.Status.startsWith(u"No Interactive Logon"))
                 BreakRegistryConnection(net, "XP-LEFT");
             if (r.Kind == TReport::StatusRow && r.Status == u"Failed to Query Installed OS")
                 SetRemoteRegistryRunning(net, "XP-LEFT", true); // back for the end steps
         },
         "Failed to Query Installed OS",
         "Failed to Query Installed OS \\\\",
         {"Failed to Query Installed OS"},
         "Failed to Query Installed OS"},
        {"the second logged-on-user query raises",
         "XP-ON",
         "CORP",
         {},
         [](const TReport& r, simnet::TSimNetwork* net) {
             // Each question's first read over the connection raises.
             if (r.Kind == TReport::StatusText && r.Text.startsWith(u"Query for interactive logon"))
                 SetFault(net, "XP-ON", "RegOpenKeyEx", 0, true, 2);
         },
         "Cannot Query Interactive Logon",
         "Cannot Query Interactive Logon \\\\",
         {"Cannot Query Interactive Logon"},
         "Cannot Query Interactive Logon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case on the network as it was opened: nothing of a failed case stays on disk.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
        InitializeRegistryServices();
        TRunSnapshot run = CreateRun();
        if (c.Prepare)
            c.Prepare(run, Net);
        simnet::TSimNetwork* net = Net;
        const auto onReport = c.OnReport;
        const QString machine = QString::fromLatin1(c.Machine);
        const QString domain = QString::fromLatin1(c.Domain);
        const auto reports = RunWorker(machine, domain, run, [net, onReport](const TReport& r) {
            if (onReport)
                onReport(r, net);
        });
        net->ClearFaults();

        const std::vector<TReport> rows = reports->Of(TReport::StatusRow);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(Fields(rows.back()), (QStringList{machine, c.Status, QStringLiteral("Operation Aborted")}));
        const std::vector<TReport> failed = reports->Of(TReport::FailedComputer);
        ASSERT_FALSE(failed.empty());
        EXPECT_EQ(Fields(failed.back()), (QStringList{kProvider, domain, machine, c.Reason, RunActionCreateShortcut}));

        const QStringList texts = reports->Texts(TReport::StatusText);
        if (!c.StatusText.isEmpty()) {
            EXPECT_EQ(texts.last(), c.StatusText + machine);
        }
        const QStringList live = reports->Texts(TReport::Live);
        const std::vector<TReport> liveReports = reports->Of(TReport::Live);
        if (c.Live.isEmpty()) {
            EXPECT_EQ(live.last(), QStringLiteral("Fetch current user informations"));
        } else {
            ASSERT_GE(live.size(), c.Live.size());
            EXPECT_EQ(live.mid(live.size() - c.Live.size()), c.Live);
            EXPECT_EQ(liveReports.back().ImageIndex, liFailure);
        }
        // None of the later steps ran.
        EXPECT_FALSE(live.contains(QStringLiteral("Fetch user variables")));
        EXPECT_FALSE(texts.contains(QStringLiteral("Fetch user variables: ") + machine));
        EXPECT_FALSE(Exists(kWordOnXpOn));
        EXPECT_EQ(reports->All().back().Kind, TReport::Finished);
        // A hive the worker loaded does not stay loaded.
        EXPECT_FALSE(HiveLoaded("XP-LEFT", SidOf("CORP", "jsmith")));
    }
}

TEST_F(WorkerTest, AlternateCredentialsAreTakenPerDomainIgnoringCase) {
    TRunSnapshot run = CreateRun();
    run.AltCredentials = {Credential("CORP", "deployer", "D3ploy!"), Credential("home", "Owner", "Own3r"),
                          Credential("HOME", "Owner", "not this one")};
    const auto home = RunWorker(QStringLiteral("HOME-PC"), QStringLiteral("HOME"), run);
    EXPECT_TRUE(home->Texts(TReport::Live).contains(QStringLiteral("Initialize Alternate Credential")));
    EXPECT_EQ(home->Lines(TReport::StatusRow), QStringList{"HOME-PC | Creating Shortcut | Word"});
    EXPECT_TRUE(home->Of(TReport::FailedComputer).empty());
    EXPECT_TRUE(Exists(QStringLiteral("\\\\HOME-PC\\C$\\Documents and Settings\\Owner\\Desktop\\Word.lnk")));
    {
        simnet::TSimMachine* m = Machine("HOME-PC");
        QMutexLocker lock(&m->Mutex());
        EXPECT_FALSE(m->Session.has_value()); // the connection is closed at the end
    }

    // Without a row for its domain nothing is opened, and the program's own logon may not reach the machine's
    // registry.
    run.AltCredentials = {Credential("CORP", "deployer", "D3ploy!")};
    const auto none = RunWorker(QStringLiteral("HOME-PC"), QStringLiteral("HOME"), run);
    EXPECT_FALSE(none->Texts(TReport::Live).contains(QStringLiteral("Initialize Alternate Credential")));
    EXPECT_EQ(none->Of(TReport::FailedComputer).back().Reason, QStringLiteral("Remote Registry Service not Started"));
}

TEST_F(WorkerTest, NobodyLoggedOnLoadsTheLastUsersHiveAndUnloadsItAgain) {
    const QString sid = SidOf("CORP", "jsmith");
    TRunSnapshot run = CreateRun();
    std::atomic<bool> loadedWhileWorking{false};
    const auto reports = RunWorker(QStringLiteral("XP-LEFT"), QStringLiteral("CORP"), run, [&](const TReport& r) {
        if (r.Kind == TReport::StatusText && r.Text.startsWith(u"Fetch user variables"))
            loadedWhileWorking = HiveLoaded("XP-LEFT", sid);
    });
    EXPECT_TRUE(loadedWhileWorking);
    EXPECT_FALSE(HiveLoaded("XP-LEFT", sid));
    EXPECT_EQ(reports->Lines(TReport::StatusRow),
              (QStringList{"XP-LEFT | No Interactive Logon - Loading last logged in user registry hive before "
                           "processing | Operation Aborted",
                           "XP-LEFT | Creating Shortcut | Word"}));
    EXPECT_TRUE(reports->Of(TReport::FailedComputer).empty());
    // The desktop is the administrator's own, moved onto the machine's share, this computer's name replaced.
    EXPECT_TRUE(Exists(QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\netadmin.XP-LEFT\\Desktop\\Word.lnk")));
}

// With every recorded error logged (FORCELOG), a machine's ordinary work does not log a folder the machine does
// not have (an answer, not a failure), nor a hive "already loaded" for a machine whose last user is not known,
// nor what only says that nobody is logged on to the machine.
TEST_F(WorkerTest, AnOrdinaryRunLogsNoErrorUnderForceLog) {
    TForcedLog log;
    auto errors = [&] { return log.Errors(); };
    // The machine's last user as the machine keeps it: as set up, wiped (as on a machine nobody ever logged on
    // to), or an empty name.
    enum TLastUser { Kept, Wiped, Blank };
    struct Case {
        const char* Machine;
        QString Action;
        TLastUser LastUser;
    } const cases[] = {
        {"XP-ON", RunActionCreateShortcut, Kept},    {"VISTA-ON", RunActionCreateShortcut, Kept},
        {"XP-LEFT", RunActionCreateShortcut, Kept},  {"XP-ON", RunActionFetchVariables, Kept},
        {"XP-LEFT", RunActionFetchVariables, Kept},  {"XP-LEFT", RunActionCreateShortcut, Blank},
        {"XP-LEFT", RunActionCreateShortcut, Wiped},
    };
    for (const Case& c : cases) {
        static const char* const lastUserNames[] = {"", " no last user", " blank last user"};
        SCOPED_TRACE(QStringLiteral("%1 %2%3")
                         .arg(QString::fromLatin1(c.Machine), c.Action, QString::fromLatin1(lastUserNames[c.LastUser]))
                         .toStdString());
        const QString machine = QString::fromLatin1(c.Machine);
        if (c.LastUser != Kept) {
            HKEY hklm = nullptr;
            ASSERT_EQ(RegConnectRegistry(QStringLiteral("\\\\") + machine, HKEY_LOCAL_MACHINE, &hklm), ERROR_SUCCESS);
            HKEY winlogon = nullptr;
            ASSERT_EQ(RegOpenKeyEx(hklm, QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon"), 0,
                                   KEY_SET_VALUE, &winlogon),
                      ERROR_SUCCESS);
            if (c.LastUser == Wiped)
                ASSERT_EQ(RegDeleteValue(winlogon, QStringLiteral("DefaultUserName")), ERROR_SUCCESS);
            else {
                const BYTE emptyName[2] = {0, 0};
                ASSERT_EQ(
                    RegSetValueEx(winlogon, QStringLiteral("DefaultUserName"), 0, REG_SZ, emptyName, sizeof emptyName),
                    ERROR_SUCCESS);
            }
            RegCloseKey(winlogon);
            RegCloseKey(hklm);
        }
        TRunSnapshot run = CreateRun();
        run.RunAction = c.Action;
        RunWorker(machine, QStringLiteral("CORP"), run);
        const QStringList lines = errors();
        EXPECT_EQ(lines, QStringList());
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains(QStringLiteral("ERROR 1203"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("is already loaded"))) << line.toStdString();
            // Nobody logged on: no account name to look up, no per-user folders, no default user.
            EXPECT_FALSE(line.contains(QStringLiteral("ERROR 1332"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("ERROR 1245"))) << line.toStdString();
            EXPECT_FALSE(line.contains(QStringLiteral("No Default User/Domain name available"))) << line.toStdString();
        }
    }
}

// A machine the work cannot get into logs its own errors only: the end of its work cancels whatever
// connection to it there may be, and a machine with none has nothing to cancel, which is no failure. A cancel
// that fails is still logged.
TEST_F(WorkerTest, AMachineOutOfReachLogsOnlyItsOwnErrors) {
    TForcedLog log;
    const QString switchedOff = QStringLiteral("Error,Error,ERROR -536739839: Request timed out");
    const QString noPath = QStringLiteral("Error,Error,ERROR -536739839: The network path was not found");
    const QString denied = QStringLiteral("Error,Error,ERROR 5: Access is denied");
    struct Case {
        const char* Name;
        const char* Machine;
        bool Online;
        bool Ping;
        QString Action;
        DWORD CancelFails; // 0: the cancel goes as the network answers it
        QStringList Errors;
    } const cases[] = {
        {"switched off", "XP-ON", false, true, RunActionCreateShortcut, 0, {switchedOff}},
        {"switched off, fetch", "XP-ON", false, true, RunActionFetchVariables, 0, {switchedOff}},
        {"switched off, no ping", "XP-ON", false, false, RunActionCreateShortcut, 0, {noPath}},
        {"Remote Registry disabled", "XP-DISABLED", true, true, RunActionCreateShortcut, 0, {}},
        {"Remote Registry disabled, fetch", "XP-DISABLED", true, true, RunActionFetchVariables, 0, {}},
        {"a cancel that fails", "XP-ON", true, true, RunActionCreateShortcut, ERROR_ACCESS_DENIED, {denied}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Machine(c.Machine)->Online = c.Online;
        if (c.CancelFails)
            SetFault(Net, c.Machine, "WNetCancelConnection2", c.CancelFails, false, 1);
        TRunSnapshot run = CreateRun();
        run.RunAction = c.Action;
        run.AlwaysPing = c.Ping;
        RunWorker(QString::fromLatin1(c.Machine), QStringLiteral("CORP"), run);
        Machine(c.Machine)->Online = true;
        const QStringList errors = log.Errors();
        EXPECT_EQ(errors, c.Errors) << errors.join(u'\n').toStdString();
    }
}

TEST_F(WorkerTest, FetchRunOnAMachineNobodyIsLoggedOnTo) {
    TRunSnapshot run = CreateRun();
    run.RunAction = RunActionFetchVariables;
    const auto reports =
        RunWorker(QStringLiteral("XP-LEFT"), QStringLiteral("CORP"), run, {}, QStringLiteral("Fetching Variables"));
    const std::vector<TReport> variables = reports->Of(TReport::Variable);
    ASSERT_EQ(variables.size(), 44u);
    QStringList names;
    QHash<QString, QString> data;
    for (const TReport& v : variables) {
        EXPECT_EQ(v.Domain, QStringLiteral("CORP"));
        EXPECT_EQ(v.Machine, QStringLiteral("XP-LEFT"));
        names.append(v.VariableName);
        data.insert(v.VariableName, v.Data);
    }
    EXPECT_EQ(names.first(), QStringLiteral("%rootdir%"));
    EXPECT_EQ(names.mid(31), (QStringList{"%windowsfolder%", "%rootdir%", "%profilerootpart%", "%installdrive%",
                                          "%profilecurr%", "%username%", "%UserDomain%", "%InstUserData%",
                                          "%InstUserDataRemote%", "%ZUQGetAllUsersPath%", "%ZUQGetCurrentUserPath%",
                                          "%ZUQGetUserName%", "%ZUQGetAllUsersPartName%"}));
    EXPECT_EQ(data.value("%rootdir%"), QStringLiteral("\\\\XP-LEFT\\C$"));
    EXPECT_EQ(data.value("%windowsfolder%"), QStringLiteral("WINDOWS"));
    EXPECT_EQ(data.value("%installdrive%"), QStringLiteral("C:"));
    EXPECT_EQ(data.value("%username%"), QString());
    EXPECT_EQ(data.value("%UserDomain%"), QString());
    EXPECT_EQ(data.value("%InstUserData%"), SidOf("CORP", "netadmin"));
    EXPECT_EQ(data.value("%InstUserDataRemote%"), QStringLiteral("S-1-5-18"));
    // The last user's hive was loaded: the profile in use is jsmith's, in a folder named after the domain.
    EXPECT_EQ(data.value("%ZUQGetCurrentUserPath%"),
              QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\jsmith.CORP"));
    EXPECT_EQ(data.value("%ZUQGetUserName%"), QStringLiteral("jsmith.CORP"));
    EXPECT_EQ(data.value("%favorites%"),
              QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\netadmin.XP-LEFT\\Favorites"));

    EXPECT_EQ(reports->Lines(TReport::StatusRow).last(),
              QStringLiteral("XP-LEFT | No Interactive Logon | Unloading current user registry hive after processing"));
    EXPECT_FALSE(HiveLoaded("XP-LEFT", SidOf("CORP", "jsmith")));
    EXPECT_TRUE(reports->Of(TReport::FailedComputer).empty());
}

// With nobody logged on to the machine, the per-user folders are this computer's user's, and finding that
// user's account is a look-up at the domain controller: the user-variables step asks it once for all the
// folders, as it asks the machine's user once.
TEST_F(WorkerTest, NobodyLoggedOnLooksUpTheUsersOnceForAllTheFolders) {
    simnet::TSimMachine* controller = Machine("CORPDC1");
    controller->ResetRoundTrips();
    QString user;
    QString domain;
    QString sid;
    ASSERT_TRUE(GetInteractiveUser(QStringLiteral("ADMINPC"), user, domain, sid));
    const std::uint64_t oneLookUp = controller->RoundTrips();
    ASSERT_GT(oneLookUp, 0u);

    for (const QString& action : {RunActionCreateShortcut, RunActionFetchVariables}) {
        SCOPED_TRACE(action.toStdString());
        TRunSnapshot run = CreateRun();
        run.RunAction = action;
        // From the step's live line to the next report: the variables are worked out in between.
        std::atomic<bool> inStep{false};
        std::atomic<std::uint64_t> stepLookUps{~std::uint64_t(0)};
        RunWorker(QStringLiteral("XP-LEFT"), QStringLiteral("CORP"), run, [&](const TReport& r) {
            if (inStep.exchange(false)) {
                stepLookUps = controller->RoundTrips();
            } else if (r.Kind == TReport::Live && r.Text.startsWith(u"Fetch user variables")) {
                controller->ResetRoundTrips();
                inStep = true;
            }
        });
        // This computer's user, and the machine's once more after its last user's hive was loaded.
        EXPECT_LE(stepLookUps.load(), 2 * oneLookUp);
    }
}

TEST_F(WorkerTest, SeveralWorkersGiveOneMultiTaskingLineEach) {
    TRunSnapshot run = CreateRun();
    run.ThreadCount = 3;
    run.CheckForRRSRunning = false;
    run.CheckForAdminPrivilege = false;
    auto reports = std::make_shared<TRecordingReports>();
    std::vector<std::unique_ptr<TShortCutThread>> workers;
    int number = 0;
    for (const char* machine : {"XP-ON", "XP-STOPPED", "XP-DISABLED"})
        workers.push_back(std::make_unique<TShortCutThread>(QString::fromLatin1(machine), QStringLiteral("CORP"), run,
                                                            reports, TWorkerTag{9, ++number}, DeploymentVariableBlock(),
                                                            QStringLiteral("Creating ShortCut"), QStringLiteral("Word"),
                                                            QStringLiteral("rsfDeskTop")));
    for (auto& w : workers)
        ASSERT_TRUE(w->Start());
    for (auto& w : workers)
        w->WaitFor();

    EXPECT_TRUE(reports->Of(TReport::Live).empty());
    QStringList texts = reports->Texts(TReport::StatusText);
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"Processing: <RED>XP-DISABLED</RED>", "Processing: <RED>XP-ON</RED>",
                                  "Processing: <RED>XP-STOPPED</RED>"}));
    QStringList lines = reports->Lines(TReport::MultiTasking);
    lines.sort();
    // The stopped service is started; the disabled one is not: the work goes on (its registry does not answer,
    // so its folders are those of nobody logged on), and the failed start is the machine's line.
    EXPECT_EQ(lines, (QStringList{"CORP | XP-DISABLED | Failed to start Remote Registry service #1",
                                  "CORP | XP-ON | Creating ShortCut - Finished #0",
                                  "CORP | XP-STOPPED | Creating ShortCut - Finished #0"}));
    QStringList failed;
    for (const TReport& r : reports->Of(TReport::FailedComputer))
        failed.append(r.Machine + QStringLiteral(" | ") + r.Reason);
    EXPECT_EQ(failed, QStringList{"XP-DISABLED | Failed to start Remote Registry service"});
    // Each worker's reports end with its completion.
    for (int n = 1; n <= 3; ++n) {
        TReport last{};
        for (const TReport& r : reports->All())
            if (r.Tag.WorkerNumber == n)
                last = r;
        EXPECT_EQ(last.Kind, TReport::Finished) << n;
    }
    EXPECT_TRUE(Exists(QStringLiteral("\\\\XP-STOPPED\\C$\\Documents and Settings\\jsmith\\Desktop\\Word.lnk")));
}

TEST_F(WorkerTest, AFailedServiceStartIsReportedAndTheWorkGoesOn) {
    TRunSnapshot run = CreateRun();
    run.CheckForRRSRunning = false;
    run.CheckForAdminPrivilege = false;
    SetFault(Net, "XP-STOPPED", "StartService", 1058, false);
    {
        // The registry of this machine answers although its service does not start (an NT 4-like setup).
        simnet::TSimMachine* m = Machine("XP-STOPPED");
        QMutexLocker lock(&m->Mutex());
        m->FindService(QStringLiteral("RemoteRegistry"))->State = 4; // running for the registry...
    }
    SetFault(Net, "XP-STOPPED", "QueryServiceStatus", 0, true, 1); // ...but the service query raises once
    const auto reports = RunWorker(QStringLiteral("XP-STOPPED"), QStringLiteral("CORP"), run);
    EXPECT_EQ(reports->Lines(TReport::FailedComputer),
              QStringList{"Microsoft Windows Network | CORP | XP-STOPPED | Failed to start Remote Registry service | "
                          "CREATESHORTCUT"});
    EXPECT_TRUE(reports->Texts(TReport::StatusText).contains("Failed to start Remote Registry service \\\\XP-STOPPED"));
    EXPECT_TRUE(
        reports->Lines(TReport::Live).contains("CORP | XP-STOPPED | Failed to start Remote Registry service #1"));
    // No status row for it, and the action ran.
    EXPECT_EQ(reports->Lines(TReport::StatusRow), QStringList{"XP-STOPPED | Creating Shortcut | Word"});
}

// An exception that escapes every step's guard (here: while the fetch rows are worked out) still ends the
// machine properly: it is reported as failed, the connection is closed and the completion comes last.
TEST_F(WorkerTest, TheEndStepsRunWhateverEscapesAStep) {
    TRunSnapshot run = CreateRun();
    run.RunAction = RunActionFetchVariables;
    run.ThreadCount = 2;
    run.AltCredentials = {Credential("CORP", "deployer", "D3ploy!")};
    const auto reports = RunWorker(QStringLiteral("XP-LEFT"), QStringLiteral("CORP"), run, [this](const TReport& r) {
        if (r.Kind == TReport::Variable && r.VariableName == u"%printhood%")
            BreakRegistryConnection(Net, "XP-LEFT"); // the next row raises
        if (r.Kind == TReport::StatusRow && r.Status == u"Processing Aborted by an Unexpected Error")
            SetRemoteRegistryRunning(Net, "XP-LEFT", true); // back for the end steps
    });
    const std::vector<TReport> variables = reports->Of(TReport::Variable);
    EXPECT_EQ(variables.size(), 31u);
    EXPECT_EQ(reports->Lines(TReport::MultiTasking),
              QStringList{"CORP | XP-LEFT | Processing Aborted by an Unexpected Error #1"});
    EXPECT_EQ(reports->Of(TReport::FailedComputer).back().Reason,
              QStringLiteral("Processing Aborted by an Unexpected Error"));
    EXPECT_FALSE(HiveLoaded("XP-LEFT", SidOf("CORP", "jsmith")));
    EXPECT_EQ(reports->All().back().Kind, TReport::Finished);
}

// A hard stop that reaches the worker in the middle of its machine: the step under way finishes, then the
// machine's work ends with a row and a failed-computer row that say it was stopped, so it starts no service,
// loads no hive and does not act; its end steps still run (a hive it loaded is unloaded again, the connection
// under the alternate credential is cancelled) and its completion still comes last.
TEST_F(WorkerTest, AHardStoppedWorkerChangesNothingMoreButStillRunsItsEndSteps) {
    struct TCase {
        const char* Machine;
        const char* StopAt; // the status text at which the stop comes
        bool HiveSeen;      // the user's hive while the worker works
        bool HiveAtEnd;     // and afterwards
    };
    const TCase cases[] = {
        {"XP-LEFT", "Processing: ", false, false},        // before the last user's hive is loaded
        {"XP-LEFT", "Fetch user variables", true, false}, // after it: it is unloaded again
        {"XP-STOPPED", "Processing: ", true, true},       // (the user is logged on) the service is not started
    };
    const QString sid = SidOf("CORP", "jsmith");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Machine) + " at " + c.StopAt);
        TRunSnapshot run = CreateRun();
        run.AltCredentials = {Credential("CORP", "deployer", "D3ploy!")};
        auto reports = std::make_shared<TRecordingReports>();
        TShortCutThread* self = nullptr;
        std::atomic<bool> hiveSeen{false};
        reports->OnReport = [&](const TReport& r) {
            if (r.Kind == TReport::StatusText && r.Text.startsWith(QLatin1StringView(c.StopAt)))
                self->HardStop();
            if (HiveLoaded(c.Machine, sid))
                hiveSeen = true;
        };
        TShortCutThread worker(QString::fromLatin1(c.Machine), QStringLiteral("CORP"), run, reports, TWorkerTag{7, 1},
                               DeploymentVariableBlock(), QStringLiteral("Creating ShortCut"), QStringLiteral("Word"),
                               QStringLiteral("rsfDeskTop"));
        self = &worker;
        ASSERT_TRUE(worker.Start());
        worker.WaitFor();

        EXPECT_EQ(hiveSeen.load(), c.HiveSeen);
        EXPECT_EQ(HiveLoaded(c.Machine, sid), c.HiveAtEnd);
        QDirIterator links(Net->Folder() + QStringLiteral("/machines/") + c.Machine + QStringLiteral("/drives"),
                           {QStringLiteral("Word.lnk")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(links.hasNext()) << links.next().toStdString();
        for (const QString& row : reports->Lines(TReport::StatusRow))
            EXPECT_FALSE(row.contains(u"Shortcut")) << row.toStdString();
        EXPECT_EQ(reports->Lines(TReport::StatusRow).last(),
                  QString::fromLatin1(c.Machine) +
                      QStringLiteral(" | Processing Stopped by a Hard Stop | Operation Aborted"));
        ASSERT_FALSE(reports->Of(TReport::FailedComputer).empty());
        EXPECT_EQ(reports->Of(TReport::FailedComputer).back().Reason,
                  QStringLiteral("Processing Stopped by a Hard Stop"));
        simnet::TSimMachine* machine = Machine(c.Machine);
        QMutexLocker lock(&machine->Mutex());
        EXPECT_FALSE(machine->Session.has_value()) << "the connection under the credential was left open";
        EXPECT_EQ(machine->FindService(QStringLiteral("RemoteRegistry"))->State == 1u,
                  QByteArray(c.Machine) == "XP-STOPPED");
        EXPECT_EQ(reports->All().back().Kind, TReport::Finished);
    }
}

// A hard stop that comes while the worker waits for the answer of a switched-off machine to its ping (the echo
// taking its time as on a real network) gives the ping up at once: the machine's work ends as stopped, not as a
// machine that does not answer, well before the ping's 3 s were over.
TEST_F(WorkerTest, AHardStopGivesUpThePingAtOnce) {
    struct TEchoDelay {
        TEchoDelay() { SetIcmpSimulatedDelay(true); }
        ~TEchoDelay() { SetIcmpSimulatedDelay(false); }
    } delay;
    Machine("XP-ON")->Online = false;
    auto reports = std::make_shared<TRecordingReports>();
    std::atomic<bool> pinging{false};
    reports->OnReport = [&](const TReport& r) {
        if (r.Kind == TReport::Live && r.Text.startsWith(u"Pinging"))
            pinging = true;
    };
    TShortCutThread worker(QStringLiteral("XP-ON"), QStringLiteral("CORP"), CreateRun(), reports, TWorkerTag{7, 1},
                           DeploymentVariableBlock(), QStringLiteral("Creating ShortCut"), QStringLiteral("Word"),
                           QStringLiteral("rsfDeskTop"));
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return pinging.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // inside the ping
    QElapsedTimer sinceStop;
    sinceStop.start();
    worker.HardStop();
    worker.WaitFor();

    EXPECT_LT(sinceStop.elapsed(), 1000);
    EXPECT_EQ(reports->Lines(TReport::StatusRow),
              QStringList{"XP-ON | Processing Stopped by a Hard Stop | Operation Aborted"});
    ASSERT_EQ(reports->Of(TReport::FailedComputer).size(), 1u);
    EXPECT_EQ(reports->Of(TReport::FailedComputer).back().Reason, QStringLiteral("Processing Stopped by a Hard Stop"));
    EXPECT_EQ(reports->All().back().Kind, TReport::Finished);
}
