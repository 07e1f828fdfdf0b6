/*
 * Generates the network description once per suite into a temporary folder, and each test's SetUp
 * copies it, opens the copy as the shared simulated network and starts registry and socket
 * services; TearDown cleans up the sockets. CreateRun builds a run snapshot for the Normal
 * shortcut, and RunWorker starts one shortcut worker over it, waits for the worker to end and
 * returns the TRecordingReports it filled. The recorder appends under a mutex, and Of, Lines and
 * Texts all read through All, so each works on one copy taken under that lock. Fields decides
 * which members of a report make up a line for its kind. The remaining helpers map Windows paths,
 * machine names, hives and accounts to the test's copy of the network.
 */
#include "tests/deploy/workerfixture.h"

#include "core/registry.h"
#include "core/sockets.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace workertest {

// SetUpTestSuite generates this once, and every test works on a fresh copy of the result, so
// changes a test makes to files or machines do not reach the next test.
const char* const NetworkDescription = R"({
  "seed": 53, "localMachine": "ADMINPC",
  "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
  "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
  "domains": [{"name": "CORP", "kind": "domain",
               "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true},
                         {"name": "deployer", "password": "D3ploy!", "admin": true},
                         {"name": "jsmith", "password": "Summer08"}]},
              {"name": "HOME", "kind": "workgroup"}],
  "machines": [
    {"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.6.0.5",
     "profiles": [{"name": "netadmin", "folder": "netadmin.ADMINPC"}], "loggedOn": "netadmin",
     "apps": ["office"], "installerUserData": ["netadmin"]},
    {"name": "CORPDC1", "domain": "CORP", "role": "dc", "os": "2003", "address": "10.6.0.10"},
    {"name": "XP-ON", "domain": "CORP", "os": "xp", "address": "10.6.0.11", "profiles": ["jsmith"],
     "loggedOn": "jsmith", "apps": ["office"], "installerUserData": ["jsmith"]},
    {"name": "XP-LEFT", "domain": "CORP", "os": "xp", "address": "10.6.0.12",
     "profiles": [{"name": "jsmith", "folder": "jsmith.CORP"}], "lastUser": "jsmith", "apps": ["office"]},
    {"name": "VISTA-ON", "domain": "CORP", "os": "vista", "address": "10.6.0.13", "profiles": ["jsmith"],
     "loggedOn": "jsmith", "apps": ["firefox"]},
    {"name": "XP-STOPPED", "domain": "CORP", "os": "xp", "address": "10.6.0.14", "profiles": ["jsmith"],
     "loggedOn": "jsmith", "remoteRegistry": "stopped"},
    {"name": "XP-DISABLED", "domain": "CORP", "os": "xp", "address": "10.6.0.15", "profiles": ["jsmith"],
     "loggedOn": "jsmith", "remoteRegistry": "disabled"},
    {"name": "HOME-PC", "workgroup": "HOME", "os": "xp", "address": "10.6.0.16",
     "localUsers": [{"name": "Owner", "password": "Own3r", "admin": true}],
     "profiles": ["Owner"], "loggedOn": "Owner"}
  ]})";

// Live and MultiTasking share one layout. For example, a StatusRow with machine XP-ON, status "OK"
// and description "Done" gives {"XP-ON", "OK", "Done"}.
QStringList Fields(const TReport& r) {
    switch (r.Kind) {
    case TReport::StatusRow:
        return {r.Machine, r.Status, r.Description};
    case TReport::FailedComputer:
        return {r.Provider, r.Domain, r.Machine, r.Reason, r.Action};
    case TReport::Live:
    case TReport::MultiTasking:
        return {r.Domain, r.Machine, r.Text};
    case TReport::StatusText:
        return {r.Text};
    case TReport::Variable:
        return {r.Domain, r.Machine, r.VariableName, r.Data};
    case TReport::Finished:
        return {r.Machine};
    }
    // Reached only for a Kind value outside the listed enumerators, because every case returns;
    // Lines then turns such a report into an empty string.
    return {};
}

// Returns a copy made while FLock is held, so a reader on the test thread never walks the vector
// while the worker's thread is appending to it.
std::vector<TReport> TRecordingReports::All() const {
    QMutexLocker lock(&FLock);
    return FReports;
}

// Filters one snapshot from All, so the result keeps the order in which Report recorded the
// reports, and reports arriving during the loop are not included.
std::vector<TReport> TRecordingReports::Of(TReport::TKind kind) const {
    std::vector<TReport> result;
    for (const TReport& r : All()) {
        if (r.Kind == kind)
            result.push_back(r);
    }
    return result;
}

QStringList TRecordingReports::Lines(TReport::TKind kind) const {
    QStringList lines;
    // For example, a Live report with domain CORP, machine XP-ON, text "Done" and image index 3
    // becomes "CORP | XP-ON | Done #3".
    for (const TReport& r : Of(kind))
        lines.append(Fields(r).join(QStringLiteral(" | ")) + (r.Kind == TReport::Live || r.Kind == TReport::MultiTasking
                                                                  ? QStringLiteral(" #%1").arg(r.ImageIndex)
                                                                  : QString()));
    return lines;
}

QStringList TRecordingReports::Texts(TReport::TKind kind) const {
    // Takes Text from every report of the kind, whether or not that kind fills it, so other kinds
    // give empty strings.
    QStringList texts;
    for (const TReport& r : Of(kind))
        texts.append(r.Text);
    return texts;
}

void TRecordingReports::Report(TWorkerReport report) {
    {
        QMutexLocker lock(&FLock);
        FReports.push_back(report);
    }
    // Runs on whichever thread called Report, which for RunWorker is the worker's thread. An empty
    // function is skipped.
    if (OnReport)
        OnReport(report);
}

void WorkerTest::SetUpTestSuite() {
    Generated = std::make_unique<QTemporaryDir>();
    // A failed generation stops the suite's setup here, before any test copies the folder.
    ASSERT_TRUE(testsupport::GenerateNetwork(NetworkDescription, Generated->path()));
}

void WorkerTest::TearDownTestSuite() {
    // Freeing the QTemporaryDir removes the generated folder with it.
    Generated.reset();
}

void WorkerTest::SetUp() {
    // Assigning a new pointer frees the previous test's copy, and the QTemporaryDir removes that
    // copy's folder.
    Copy = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(Copy->isValid() && Sources.isValid());
    ASSERT_TRUE(testsupport::CopyNetwork(Generated->path(), Copy->path()));
    // The assignment inside ASSERT_TRUE stores the opened network in Net and fails the test if it
    // is null. The helpers below dereference Net without checking it.
    ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
    InitializeRegistryServices();
    // The worker needs sockets started; TearDown pairs this call with SocketCleanup.
    ASSERT_TRUE(SocketStartup());
}

void WorkerTest::TearDown() {
    SocketCleanup();
}

TRunSnapshot WorkerTest::CreateRun() const {
    TRunSnapshot run;
    run.ThreadCount = 1;
    run.LiveResults = true;
    run.AlwaysPing = true;
    run.UseAltCredentials = true;
    run.SkipAdminAssureRights = true;
    run.CheckForRRSRunning = true;
    run.CheckForAdminPrivilege = true;
    run.EnableWorkDomainCheck = true;
    // The action and kind chosen here make RunWorker take the name "Word" and the folder
    // "rsfDeskTop" from Normal.
    run.RunAction = RunActionCreateShortcut;
    run.ShortcutKind = skNormal;
    TShortcutDefinitionRecord word;
    word.Kind = skNormal;
    word.ShortCutName = QStringLiteral("Word");
    word.TargetFileName = QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE");
    word.LinkName = QStringLiteral("Word");
    word.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
    word.WorkingDir = QStringLiteral("C:\\Documents and Settings\\jsmith\\My Documents");
    word.Description = QStringLiteral("Write a letter");
    word.ShowCmd = QStringLiteral("Maximized");
    word.IconFileName = QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE");
    word.IconIndex = QStringLiteral("5");
    word.Arguments = QStringLiteral("/n");
    // Only Normal is filled. A test that switches ShortcutKind without setting FileCopy or
    // DirectoryCopy gets an empty name and folder in RunWorker.
    run.Normal = word;
    run.LocalComputerName = QStringLiteral("ADMINPC");
    return run;
}

std::shared_ptr<TRecordingReports> WorkerTest::RunWorker(const QString& machine, const QString& domain,
                                                         const TRunSnapshot& run,
                                                         const std::function<void(const TReport&)>& onReport,
                                                         const QString& caption) {
    // The recorder is shared: the worker holds one reference and the caller gets it back, so it
    // outlives the worker.
    auto reports = std::make_shared<TRecordingReports>();
    reports->OnReport = onReport;
    QString name;
    QString folder;
    // Any kind other than skNormal or skFileCopy falls to DirectoryCopy, and an unset definition
    // gives empty strings.
    switch (run.ShortcutKind) {
    case skNormal:
        name = run.Normal ? run.Normal->ShortCutName : QString();
        folder = run.Normal ? run.Normal->ShellSpecialFolder : QString();
        break;
    case skFileCopy:
        name = run.FileCopy ? run.FileCopy->ShortCutName : QString();
        folder = run.FileCopy ? run.FileCopy->ShellSpecialFolder : QString();
        break;
    default:
        name = run.DirectoryCopy ? run.DirectoryCopy->ShortCutName : QString();
        folder = run.DirectoryCopy ? run.DirectoryCopy->ShellSpecialFolder : QString();
        break;
    }
    TShortCutThread worker(machine, domain, run, reports, TWorkerTag{7, 1}, DeploymentVariableBlock(), caption, name,
                           folder);
    // EXPECT rather than ASSERT, so a failed Start is recorded and the wait and the return still
    // take place.
    EXPECT_TRUE(worker.Start());
    worker.WaitFor();
    return reports;
}

QString WorkerTest::NativeOf(const QString& windowsPath) const {
    // Translates through this test's opened copy, so the result points into the copy and not into
    // the generated folder.
    return testsupport::NativePath(*Net, windowsPath);
}

bool WorkerTest::Exists(const QString& windowsPath) const {
    const QString native = NativeOf(windowsPath);
    // An empty translation counts as missing, so a path the network cannot map is never looked up
    // on disk.
    return !native.isEmpty() && QFileInfo::exists(native);
}

simnet::TSimMachine* WorkerTest::Machine(const char* name) const {
    return Net->FindMachine(QString::fromLatin1(name));
}

bool WorkerTest::HiveLoaded(const char* machine, const QString& sid) const {
    simnet::TSimMachine* m = Machine(machine);
    // Holds the machine's mutex while reading its users key, so the read does not overlap other
    // code that locks the same mutex. The machine must exist, because m is not checked.
    QMutexLocker lock(&m->Mutex());
    return bool(m->UsersKey()->Find(sid));
}

QString WorkerTest::SidOf(const char* domain, const char* user) const {
    // Chains the lookups without checks, so both the domain and the user must exist in
    // NetworkDescription.
    return Net->FindDomain(QString::fromLatin1(domain))->FindAccount(QString::fromLatin1(user))->Sid;
}

} // namespace workertest
