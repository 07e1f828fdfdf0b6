// Remote profile folders and the installer SID on a generated network: the profile in use under the user's
// name, "user.DOMAIN" or "user.MACHINE", the fallbacks when no hive is in use or nobody is known, the
// all-users profile, the temporary, Internet-cache and Quick Launch folders on each layout, and the first
// SID of the Windows Installer user data, which never comes from this computer when the machine is out of
// reach.
#include "core/log.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "deploy/profilefolders.h"
#include "tests/common/simnetfixture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each machine in this generated network sets up one situation that the tests below check: XP-DOM
// and XP-LOCAL keep the logged-on user's profile under "jsmith.CORP" and "Owner.XP-LOCAL", XP-LEFT
// and VISTA-LEFT have only a last user, SRV-NOBODY has no profiles, NT4-ON has the NT 4 layout,
// XP-STOPPED has its remote registry stopped, and XP-OFF is offline.
const char* kDescription = R"({
  "seed": 41, "localMachine": "ADMINPC",
  "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
  "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
  "domains": [{"name": "CORP", "kind": "domain",
               "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true},
                         {"name": "jsmith", "password": "Summer08"}]}],
  "machines": [
    {"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.4.0.5", "profiles": ["netadmin"],
     "loggedOn": "netadmin", "apps": ["office"], "installerUserData": ["netadmin"]},
    {"name": "XP-DOM", "domain": "CORP", "os": "xp", "address": "10.4.0.11",
     "profiles": [{"name": "jsmith", "folder": "jsmith.CORP"}], "loggedOn": "jsmith", "apps": ["office"],
     "installerUserData": ["jsmith"]},
    {"name": "XP-LOCAL", "domain": "CORP", "os": "xp", "address": "10.4.0.12",
     "localUsers": [{"name": "Owner", "password": "Own3r", "admin": true}],
     "profiles": [{"name": "Owner", "folder": "Owner.XP-LOCAL"}], "loggedOn": "Owner"},
    {"name": "XP-LEFT", "domain": "CORP", "os": "xp", "address": "10.4.0.13", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "W2K-ON", "domain": "CORP", "os": "2000", "address": "10.4.0.14", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "SRV-NOBODY", "domain": "CORP", "os": "2003", "address": "10.4.0.15"},
    {"name": "VISTA-ON", "domain": "CORP", "os": "vista", "address": "10.4.0.16", "profiles": ["jsmith"],
     "loggedOn": "jsmith", "apps": ["firefox"]},
    {"name": "VISTA-LEFT", "domain": "CORP", "os": "vista", "address": "10.4.0.17", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "NT4-ON", "domain": "CORP", "os": "nt4", "address": "10.4.0.18", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "XP-STOPPED", "domain": "CORP", "os": "xp", "address": "10.4.0.19", "remoteRegistry": "stopped",
     "apps": ["office"]},
    {"name": "XP-OFF", "domain": "CORP", "os": "xp", "address": "10.4.0.20", "online": false, "apps": ["office"]}
  ]})";

// The network is generated once for the whole suite, and each test opens that shared network again
// in SetUp, which AllUsersFallBackWhenTheCommonDesktopCannotBeRead also calls between its cases.
class ProfileFolders : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The folder lives as long as the suite; TearDownTestSuite resets the pointer, and
        // QTemporaryDir's destructor then removes the generated files.
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(kDescription, Generated->path()));
    }
    static void TearDownTestSuite() { Generated.reset(); }

    void SetUp() override {
        // The assignment sits inside the assertion, so a null network ends the test before any
        // lookup runs through Net.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Generated->path()));
        // This runs after the network is opened, on every SetUp, so the registry calls in each
        // test work over the network just opened.
        InitializeRegistryServices();
    }

    QString SidOf(const char* user) const {
        // There is no null check along the chain, so callers pass only "netadmin" or "jsmith", the
        // two CORP accounts in kDescription.
        return Net->FindDomain(QStringLiteral("CORP"))->FindAccount(QString::fromLatin1(user))->Sid;
    }

    // Changes the machine's HKLM Shell Folders key in place: a null value deletes "Common
    // Desktop", and any other value writes it as a string.
    void SetCommonDesktop(const char* machine, const QString* value) {
        simnet::TSimMachine* m = Net->FindMachine(QString::fromLatin1(machine));
        // The machine's mutex is held through the key lookup and the write, so the change is made
        // under the machine's own lock.
        QMutexLocker lock(&m->Mutex());
        const simnet::TRegKeyPtr key = m->LocalMachineKey()->Find(
            QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
        // A failed assertion in a void helper only returns from the helper; the caller goes on to
        // its own expectations.
        ASSERT_TRUE(key);
        if (value)
            key->SetValue(QStringLiteral("Common Desktop"), simnet::regtype::Sz, simnet::RegStringData(*value));
        else
            key->DeleteValue(QStringLiteral("Common Desktop"));
    }

    static inline std::unique_ptr<QTemporaryDir> Generated;
    simnet::TSimNetwork* Net = nullptr;
};

// Suffixes for the XP and 2000 layout, appended to the user's profile path to form the expected
// temporary, Internet-cache and Quick Launch folders.
const QString kXpTemp = QStringLiteral("\\Local Settings\\Temp");
const QString kXpCache = QStringLiteral("\\Local Settings\\Temporary Internet Files");
const QString kXpQuickLaunch = QStringLiteral("\\Application Data\\Microsoft\\Internet Explorer\\Quick Launch");
// The same three suffixes for the Vista layout, which puts the folders under AppData\Local and
// AppData\Roaming.
const QString kVistaTemp = QStringLiteral("\\AppData\\Local\\Temp");
const QString kVistaCache = QStringLiteral("\\AppData\\Local\\Microsoft\\Windows\\Temporary Internet Files");
const QString kVistaQuickLaunch = QStringLiteral("\\AppData\\Roaming\\Microsoft\\Internet Explorer\\Quick Launch");

} // namespace

TEST_F(ProfileFolders, ProfileAndItsFoldersOnEachMachine) {
    struct Case {
        const char* Machine;
        QString Profile;    // RemoteUserProfilePath from an empty start
        QString FolderName; // RemoteProfileUserName
        QString AllUsers;
        QString AllUsersName; // from the start "start"
        // Chooses which suffix set the expected folder paths take.
        bool Vista;
    } const cases[] = {
        // The profile in use is found under "user.DOMAIN" and "user.MACHINE" as well as under the name.
        {"XP-DOM", "\\\\XP-DOM\\C$\\Documents and Settings\\jsmith.CORP", "jsmith.CORP",
         "\\\\XP-DOM\\C$\\Documents and Settings\\All Users", "All Users", false},
        {"XP-LOCAL", "\\\\XP-LOCAL\\C$\\Documents and Settings\\Owner.XP-LOCAL", "Owner.XP-LOCAL",
         "\\\\XP-LOCAL\\C$\\Documents and Settings\\All Users", "All Users", false},
        {"W2K-ON", "\\\\W2K-ON\\C$\\Documents and Settings\\jsmith", "jsmith",
         "\\\\W2K-ON\\C$\\Documents and Settings\\All Users", "All Users", false},
        {"VISTA-ON", "\\\\VISTA-ON\\C$\\Users\\jsmith", "jsmith", "\\\\VISTA-ON\\C$\\Users\\Public", "Public", true},
        // No hive in use: the last user's profile by name, no folder name.
        {"XP-LEFT", "\\\\XP-LEFT\\C$\\Documents and Settings\\jsmith", "",
         "\\\\XP-LEFT\\C$\\Documents and Settings\\All Users", "All Users", false},
        {"VISTA-LEFT", "\\\\VISTA-LEFT\\C$\\Users\\jsmith", "", "\\\\VISTA-LEFT\\C$\\Users\\Public", "Public", true},
        // Nobody known at all: the administrator's profile.
        {"SRV-NOBODY", "\\\\SRV-NOBODY\\C$\\Documents and Settings\\Administrator", "",
         "\\\\SRV-NOBODY\\C$\\Documents and Settings\\All Users", "All Users", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Machine);
        const QString machine = QString::fromLatin1(c.Machine);
        QString path;
        // Starts from an empty path; AStartingValueStaysWhenNoHiveIsInUse shows what a non-empty
        // start does.
        RemoteUserProfilePath(machine, path);
        EXPECT_EQ(path, c.Profile);
        // The "stale" start shows that the function overwrites its output; for XP-LEFT, VISTA-LEFT
        // and SRV-NOBODY it must end up empty.
        QString name = QStringLiteral("stale");
        RemoteProfileUserName(machine, name);
        EXPECT_EQ(name, c.FolderName);
        // path still holds the user profile here, so the all-users path must replace it rather
        // than keep it.
        RemoteAllUsersProfilePath(machine, path);
        EXPECT_EQ(path, c.AllUsers);
        name = QStringLiteral("start");
        RemoteAllUsersFolderName(machine, name);
        EXPECT_EQ(name, c.AllUsersName);

        RemoteTempPath(machine, path);
        // For example, XP-DOM's temporary folder is "\\\\XP-DOM\\C$\\Documents and
        // Settings\\jsmith.CORP" followed by "\\Local Settings\\Temp".
        EXPECT_EQ(path, c.Profile + (c.Vista ? kVistaTemp : kXpTemp));
        RemoteTempInternetFilesPath(machine, path);
        EXPECT_EQ(path, c.Profile + (c.Vista ? kVistaCache : kXpCache));
        RemoteQuickLaunchPath(machine, path);
        EXPECT_EQ(path, c.Profile + (c.Vista ? kVistaQuickLaunch : kXpQuickLaunch));
        // The machine name may come with its "\\".
        RemoteQuickLaunchPath(QStringLiteral("\\\\") + machine, path);
        EXPECT_EQ(path, c.Profile + (c.Vista ? kVistaQuickLaunch : kXpQuickLaunch));
    }
}

TEST_F(ProfileFolders, MachinesOfNeitherLayout) {
    // NT 4, and machines whose system cannot be read, have no profile path: the folders answer the drive's
    // share, the names and paths keep their starting values or stay empty.
    for (const char* machine : {"NT4-ON", "XP-STOPPED", "XP-OFF"}) {
        SCOPED_TRACE(machine);
        const QString name = QString::fromLatin1(machine);
        QString path;
        RemoteUserProfilePath(name, path);
        EXPECT_TRUE(path.isEmpty());
        // A non-empty starting path survives on these machines, while the empty start above stayed
        // empty.
        path = QStringLiteral("\\\\start");
        RemoteUserProfilePath(name, path);
        EXPECT_EQ(path, QStringLiteral("\\\\start"));
        // The folder name is cleared from "stale", but the all-users folder name below keeps its
        // "start".
        QString folderName = QStringLiteral("stale");
        RemoteProfileUserName(name, folderName);
        EXPECT_TRUE(folderName.isEmpty());
        // path still holds "\\\\start" here, yet the all-users path comes back empty, so this
        // function clears its output where RemoteUserProfilePath keeps it.
        RemoteAllUsersProfilePath(name, path);
        EXPECT_TRUE(path.isEmpty());
        folderName = QStringLiteral("start");
        RemoteAllUsersFolderName(name, folderName);
        EXPECT_EQ(folderName, QStringLiteral("start"));
        // For example "\\\\NT4-ON\\C$": with no profile path, each folder function answers the
        // bare administrative share.
        const QString share = QStringLiteral("\\\\%1\\C$").arg(name);
        RemoteTempPath(name, path);
        EXPECT_EQ(path, share);
        RemoteTempInternetFilesPath(name, path);
        EXPECT_EQ(path, share);
        RemoteQuickLaunchPath(name, path);
        EXPECT_EQ(path, share);
    }
}

TEST_F(ProfileFolders, AStartingValueStaysWhenNoHiveIsInUse) {
    // With no hive in use, this chosen start wins over the last user's profile, which an empty
    // start gets in ProfileAndItsFoldersOnEachMachine.
    QString path = QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\Chosen");
    RemoteUserProfilePath(QStringLiteral("XP-LEFT"), path);
    EXPECT_EQ(path, QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\Chosen"));
    // A hive in use wins over the starting value.
    path = QStringLiteral("\\\\XP-DOM\\C$\\Documents and Settings\\Chosen");
    RemoteUserProfilePath(QStringLiteral("XP-DOM"), path);
    EXPECT_EQ(path, QStringLiteral("\\\\XP-DOM\\C$\\Documents and Settings\\jsmith.CORP"));
}

// XP-LEFT has no hive in use until jsmith's NTUSER.DAT is loaded under jsmith's SID; unloading it
// returns the machine to having no folder name.
TEST_F(ProfileFolders, AHiveLoadedForTheDeploymentCountsAsInUse) {
    const QString machine = QStringLiteral("XP-LEFT");
    ASSERT_TRUE(
        LoadUserHive(machine, QStringLiteral("C:\\Documents and Settings\\jsmith\\NTUSER.DAT"), SidOf("jsmith")));
    QString name;
    RemoteProfileUserName(machine, name);
    EXPECT_EQ(name, QStringLiteral("jsmith"));
    QString path;
    RemoteTempPath(machine, path);
    // Once the hive is loaded, the temporary folder follows jsmith's profile on the XP layout.
    EXPECT_EQ(path, QStringLiteral("\\\\XP-LEFT\\C$\\Documents and Settings\\jsmith") + kXpTemp);
    EXPECT_TRUE(UnloadUserHive(machine, SidOf("jsmith")));
    RemoteProfileUserName(machine, name);
    EXPECT_TRUE(name.isEmpty());
}

TEST_F(ProfileFolders, AllUsersFallBackWhenTheCommonDesktopCannotBeRead) {
    for (const char* machine : {"XP-DOM", "VISTA-ON"}) {
        // Starting over from the generated network keeps the previous machine's common-desktop
        // edit from carrying into this case.
        SetUp(); // the network as generated
        SCOPED_TRACE(machine);
        const bool vista = QLatin1StringView(machine) == QLatin1StringView("VISTA-ON");
        const QString expectedPath = vista ? QStringLiteral("\\\\VISTA-ON\\C$\\Users\\Public")
                                           : QStringLiteral("\\\\XP-DOM\\C$\\Documents and Settings\\All Users");
        const QString expectedName = vista ? QStringLiteral("Public") : QStringLiteral("All Users");
        // The value is missing, then it names a folder outside the profiles folder.
        const QString outside = QStringLiteral("E:\\Shared Desktop");
        // First the value is deleted (null), then it is set to a folder on E:; both times the
        // default all-users profile and its name are expected.
        for (const QString* value : {static_cast<const QString*>(nullptr), &outside}) {
            SetCommonDesktop(machine, value);
            QString path = QStringLiteral("stale");
            RemoteAllUsersProfilePath(QString::fromLatin1(machine), path);
            EXPECT_EQ(path, expectedPath);
            QString name = QStringLiteral("start");
            RemoteAllUsersFolderName(QString::fromLatin1(machine), name);
            EXPECT_EQ(name, expectedName);
        }
    }
    // A renamed all-users profile is read from the common desktop.
    SetUp();
    // The folder name is read from the path segment after "Documents and Settings", here
    // "Everyone", rather than the default "All Users".
    const QString renamed = QStringLiteral("C:\\Documents and Settings\\Everyone\\Desktop");
    SetCommonDesktop("XP-DOM", &renamed);
    QString name;
    RemoteAllUsersFolderName(QStringLiteral("XP-DOM"), name);
    EXPECT_EQ(name, QStringLiteral("Everyone"));
}

TEST_F(ProfileFolders, InstallerUserDataSid) {
    struct Case {
        const char* Machine;
        bool Ok;
        QString Sid;
    } const cases[] = {
        {"XP-DOM", true, SidOf("jsmith")},    // the first user under the key
        {"VISTA-ON", true, "S-1-5-18"},       // the machine's own installs only
        {"XP-LEFT", true, "S-1-5-18"},        // no Installer user data at all
        {"NT4-ON", true, "S-1-5-18"},         //
        {"ADMINPC", true, SidOf("netadmin")}, // this computer by its name
        {"", true, SidOf("netadmin")},        // and by the empty name
        {"XP-OFF", false, ""},                // out of reach: no answer, never this computer's
        {"XP-STOPPED", false, ""},
        {"NO-SUCH-PC", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Machine);
        // The "stale" SID and the "sentinel" error text show, case by case, that the SID is
        // overwritten (emptied on failure) and that a failure leaves a new error text.
        QString sid = QStringLiteral("stale");
        ReportErrorText(QStringLiteral("sentinel"));
        EXPECT_EQ(InstallerUserDataSid(QString::fromLatin1(c.Machine), sid), c.Ok);
        EXPECT_EQ(sid, c.Sid);
        if (!c.Ok) {
            // The new error text must name the machine, e.g. "XP-OFF" or "NO-SUCH-PC".
            EXPECT_TRUE(GetLastErrorText().contains(QString::fromLatin1(c.Machine)))
                << GetLastErrorText().toStdString();
        }
    }
    // The value returned by the cases above that have no user data under the Installer key.
    EXPECT_EQ(LocalSystemSid, QStringLiteral("S-1-5-18"));
}

// Runs over the demo network rather than the generated one, and checks that each derived folder
// exists on disk as well as that its path is right.
TEST(DemoNetworkProfileFolders, FoldersExistOnTheDemoMachines) {
    QTemporaryDir folder;
    simnet::TSimNetwork* net = testsupport::OpenDemoNetwork(folder.path());
    ASSERT_TRUE(net);
    InitializeRegistryServices();
    struct Case {
        const char* Machine;
        const char* Profile;
    } const cases[] = {
        {"PC-XP01", "\\\\PC-XP01\\C$\\Documents and Settings\\jsmith"},
        {"PC-2K01", "\\\\PC-2K01\\C$\\Documents and Settings\\mjones"},
        {"PC-VISTA1", "\\\\PC-VISTA1\\C$\\Users\\awilson.CORP"},
        {"HOMEPC", "\\\\HOMEPC\\C$\\Users\\Owner"},
    };
    using TFolderFunction = void (*)(const QString&, QString&);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Machine);
        QString path;
        RemoteUserProfilePath(QString::fromLatin1(c.Machine), path);
        EXPECT_EQ(path, QString::fromLatin1(c.Profile));
        for (const TFolderFunction f : {&RemoteTempPath, &RemoteTempInternetFilesPath, &RemoteQuickLaunchPath}) {
            f(QString::fromLatin1(c.Machine), path);
            // The added backslash makes sure the folder lies below the profile, not in a sibling
            // whose name merely starts the same way.
            EXPECT_TRUE(path.startsWith(QString::fromLatin1(c.Profile) + u'\\')) << path.toStdString();
            simnet::TSimPath resolved;
            // A result of 0 means the network path resolved; the assertion stops this case before
            // NativePath is used.
            ASSERT_EQ(net->ResolvePath(path, resolved, false), 0u) << path.toStdString();
            // The folder must exist as a directory in the network's files, not only as a computed
            // path.
            EXPECT_TRUE(QFileInfo(resolved.NativePath).isDir()) << path.toStdString();
        }
    }
    QString sid;
    // On PC-XP01 the first SID under the Installer user data is jsmith's, looked up in the CORP
    // domain.
    ASSERT_TRUE(InstallerUserDataSid(QStringLiteral("PC-XP01"), sid));
    EXPECT_EQ(sid, net->FindDomain(QStringLiteral("CORP"))->FindAccount(QStringLiteral("jsmith"))->Sid);
}
