// The demo network as the program meets it at its first start: machines of every kind, user hives that
// load on first use, the access rules for the program's logon, and hives loaded and unloaded on request.
#include "platform/simnet/simnet.h"
#include "platform/win/winerror.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace simnet;

namespace {

// Each test gets a fresh temporary folder that PrepareFolder fills with the demo network and that
// is then loaded, so no test sees another's changes.
class DemoNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        QString error;
        ASSERT_TRUE(TSimNetwork::PrepareFolder(Dir.path(), &error)) << error.toStdString();
        Net = TSimNetwork::Load(Dir.path(), &error);
        ASSERT_TRUE(Net) << error.toStdString();
    }

    // Uses EXPECT rather than ASSERT, so a missing machine is recorded with its name and null is
    // handed back to the caller.
    TSimMachine* Machine(const char* name) {
        TSimMachine* m = Net->FindMachine(QString::fromLatin1(name));
        EXPECT_TRUE(m) << name;
        return m;
    }

    QTemporaryDir Dir;
    std::unique_ptr<TSimNetwork> Net;
};

} // namespace

TEST_F(DemoNetwork, HoldsTwoDomainsAWorkgroupAndEverySystem) {
    EXPECT_GE(Net->Machines().size(), 12u);
    EXPECT_EQ(Net->LocalMachineName(), QStringLiteral("ADMINPC"));
    EXPECT_EQ(Net->Logon().QualifiedName(), QStringLiteral("CORP\\netadmin"));
    // The logon's SID starts with the CORP domain SID, and the lower-case lookup shows that
    // FindDomain ignores case.
    EXPECT_TRUE(Net->Logon().Sid.startsWith(Net->FindDomain(QStringLiteral("corp"))->Sid));
    QSet<QString> versions;
    int offline = 0;
    for (TSimMachine* m : Net->Machines()) {
        versions.insert(m->OsVersion);
        offline += m->Online ? 0 : 1;
    }
    // Across all machines, exactly these five OS versions appear.
    EXPECT_EQ(versions, (QSet<QString>{"4.0", "5.0", "5.1", "5.2", "6.0"}));
    EXPECT_GE(offline, 2);
    EXPECT_TRUE(Net->FindDomain(QStringLiteral("HOME"))->IsWorkgroup);
    EXPECT_EQ(Net->FindDomain(QStringLiteral("CORP"))->Controllers, QStringList{"CORPDC1"});
}

TEST_F(DemoNetwork, LogonAccessMatchesEachMachine) {
    // Expected result codes, where 0 is success, for the logon's connect access, admin access and
    // remote registry check on each machine.
    struct TCase {
        const char* Machine;
        DWORD Connect;
        DWORD Admin;
        DWORD RemoteRegistry;
    } cases[] = {
        {"ADMINPC", 0, 0, 0},
        {"PC-XP01", 0, 0, 0},
        {"PC-XP02", 0, 0, ERROR_BAD_NETPATH}, // Remote Registry stopped
        {"PC-NT401", 0, 0, 0},                // NT 4 answers without the service
        {"PC-OFF01", ERROR_BAD_NETPATH, ERROR_BAD_NETPATH, ERROR_BAD_NETPATH},
        {"SALES-XP1", 0, ERROR_ACCESS_DENIED, 0}, // trusted, but no administrator there
        {"SALES-VISTA", 0, 0, ERROR_BAD_NETPATH}, // Remote Registry disabled
        {"HOMEPC", 0, 0, 0},                      // local account of the same name and password
        {"HOME-LAPTOP", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, 0},
    };
    // All three checks run on each machine, and the machine's name is attached to any failure.
    for (const auto& c : cases) {
        TSimMachine* m = Machine(c.Machine);
        EXPECT_EQ(Net->CheckAccess(m, TSimAccess::Connect), c.Connect) << c.Machine;
        EXPECT_EQ(Net->CheckAccess(m, TSimAccess::Admin), c.Admin) << c.Machine;
        EXPECT_EQ(Net->CheckRemoteRegistry(m), c.RemoteRegistry) << c.Machine;
    }
}

TEST_F(DemoNetwork, AdministratorsThroughNestedDomainGroups) {
    // CORP\helpdesk is in "Helpdesk Staff", which is in "Workstation Admins", an administrator of PC-2K01 only.
    const QString user = QStringLiteral("CORP\\helpdesk");
    const QString password = QStringLiteral("Help!123");
    for (const char* name : {"PC-2K01", "PC-XP01"}) {
        TSimMachine* m = Machine(name);
        // An explicit session with other credentials makes the following access check run as that
        // account.
        ASSERT_EQ(Net->AddConnection(*m, &user, &password), 0u) << name;
        EXPECT_EQ(Net->CheckAccess(m, TSimAccess::Admin),
                  QLatin1StringView(name) == "PC-2K01" ? 0u : ERROR_ACCESS_DENIED)
            << name;
        // Cancelling returns the machine to the logon's own access before the next machine is
        // tried.
        EXPECT_EQ(Net->CancelConnection(*m), 0u);
    }
}

TEST_F(DemoNetwork, LoggedOnUsersHaveTheirHivesLoadedAndHeldOpen) {
    TSimMachine* m = Machine("PC-XP01");
    ASSERT_EQ(m->LoggedOnAtStart.size(), 1u);
    const TSimLoggedOnUser user = m->LoggedOnAtStart[0];
    // A machine's registry keys are used with its mutex held.
    QMutexLocker lock(&m->Mutex());
    TRegKeyPtr hku = m->UsersKey();
    TRegKeyPtr hive = hku->FindSubKey(user.Sid);
    ASSERT_TRUE(hive);
    // Besides the user's hive, HKEY_USERS also holds the matching SID_Classes key.
    EXPECT_TRUE(hku->FindSubKey(user.Sid + "_Classes"));
    TRegKeyPtr shell =
        hive->Find(QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"));
    ASSERT_TRUE(shell);
    EXPECT_EQ(RegDataToString(shell->FindValue(QStringLiteral("Desktop"))->Data),
              QStringLiteral("C:\\Documents and Settings\\jsmith\\Desktop"));
    // An empty RegistryLoadError shows that the load on first use of the machine's registry and
    // the user's hive succeeded.
    EXPECT_TRUE(m->RegistryLoadError().isEmpty()) << m->RegistryLoadError().toStdString();

    // The profile list in HKLM names the profile; its NTUSER.DAT is in use and cannot be loaded again.
    TRegKeyPtr profile = m->LocalMachineKey()->Find(
        QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\") + user.Sid);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->FindValue(QStringLiteral("ProfileImagePath"))->Type, regtype::ExpandSz);
    const QString ntuser = user.ProfilePath + QStringLiteral("\\NTUSER.DAT");
    // The path is lower-cased here, which shows that the held-open check ignores case.
    EXPECT_TRUE(m->IsHeldOpen(ntuser.toLower()));
    // The logged-on user's copy holds the file, so loading it under another name fails.
    EXPECT_EQ(m->LoadHive(QStringLiteral("Again"), ntuser), ERROR_SHARING_VIOLATION);
    // A logged-on user's hive is refused for unloading.
    EXPECT_EQ(m->UnloadHive(user.Sid), ERROR_ACCESS_DENIED);
}

TEST_F(DemoNetwork, LoadKeyAndUnloadKeyOfAnotherProfile) {
    TSimMachine* m = Machine("PC-XP01");
    const QString path = QStringLiteral("C:\\Documents and Settings\\mjones\\NTUSER.DAT");
    QMutexLocker lock(&m->Mutex());
    EXPECT_FALSE(m->IsHeldOpen(path));
    // A missing file fails with FILE_NOT_FOUND and leaves the name free, since the next load under
    // the same name succeeds.
    EXPECT_EQ(m->LoadHive(QStringLiteral("S-1-5-21-9"), QStringLiteral("C:\\nowhere\\NTUSER.DAT")),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(m->LoadHive(QStringLiteral("S-1-5-21-9"), path), 0u);
    EXPECT_TRUE(m->IsHeldOpen(path));
    // The file is now held, so loading it again fails as a sharing violation even under the same
    // name.
    EXPECT_EQ(m->LoadHive(QStringLiteral("S-1-5-21-9"), path), ERROR_SHARING_VIOLATION);

    // A change goes back to the file at once; the unloaded hive's keys are gone for every open handle.
    TRegKeyPtr env = m->UsersKey()->Find(QStringLiteral("S-1-5-21-9\\Environment"));
    ASSERT_TRUE(env);
    env->SetValue(QStringLiteral("KARVELO"), regtype::Sz, RegStringData(QStringLiteral("1")));
    // SaveKeyHive writes the hive that holds this key back to its file.
    ASSERT_EQ(m->SaveKeyHive(*env), 0u);
    // The name is given in lower case, so unloading matches hive names without regard to case.
    ASSERT_EQ(m->UnloadHive(QStringLiteral("s-1-5-21-9")), 0u);
    EXPECT_TRUE(env->IsDeleted());
    EXPECT_FALSE(m->IsHeldOpen(path));
    // After the unload the name is unknown, and a second unload is an invalid parameter.
    EXPECT_EQ(m->UnloadHive(QStringLiteral("S-1-5-21-9")), ERROR_INVALID_PARAMETER);

    // The file is read back by a separate TRegHive from its native path, outside the machine, to
    // see what the save wrote.
    TRegHive reread(THiveKind::User, QStringLiteral("x"), m->NativePath(path));
    ASSERT_EQ(reread.Load(false), 0u);
    // The value name is looked up in lower case, so the match ignores case.
    EXPECT_TRUE(reread.Root()->Find(QStringLiteral("Environment"))->FindValue(QStringLiteral("karvelo")));
    // The raw bytes are checked as well, because a parsed read alone would not show how the file
    // was encoded.
    QFile raw(m->NativePath(path));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_TRUE(raw.read(2) == QByteArray("\xFF\xFE", 2)); // still in the form it was read in
}

TEST_F(DemoNetwork, PrepareFolderKeepsAnExistingNetwork) {
    // Appending a space keeps the JSON valid but changes the size, so an unchanged size after the
    // second PrepareFolder shows the existing file was not rewritten.
    QFile f(Dir.filePath(QStringLiteral("network.json")));
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(" ");
    f.close();
    const qint64 size = QFileInfo(f).size();
    EXPECT_TRUE(TSimNetwork::PrepareFolder(Dir.path()));
    EXPECT_EQ(QFileInfo(f).size(), size);
}
