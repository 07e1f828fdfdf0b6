// The network folder: opening, finding machines, identity, sessions, access rules, paths and faults.
#include "platform/simnet/simnet.h"
#include "platform/win/winerror.h"
#include "tests/common/failingread.h"
#include "tests/common/forkedchild.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using namespace simnet;

namespace {

using testsupport::WriteFile;

// A hand-made network, the way a user adds machines without the generator.
class HandMadeNetwork : public ::testing::Test {
protected:
    // The logon is CORP\admin, a member of Domain Admins; clerk is only in Helpdesk, and gone is a
    // disabled account.
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        const QString root = Dir.path();
        WriteFile(root + "/network.json", R"({
          "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
          "domains": [
            {"name": "CORP", "kind": "domain", "sid": "S-1-5-21-100-200-300", "dnsName": "corp.example",
             "controllers": ["DC1"],
             "accounts": [{"name": "admin", "password": "secret", "rid": 1000},
                          {"name": "clerk", "password": "clerkpw", "rid": 1001},
                          {"name": "gone", "password": "x", "rid": 1002, "disabled": true}],
             "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]},
                        {"name": "Helpdesk", "rid": 1100, "members": ["clerk"]}]},
            {"name": "HOME", "kind": "workgroup"}],
          "localMachine": "ADMINPC",
          "logon": {"domain": "CORP", "user": "admin", "password": "secret"}
        })");
        // The local machine, ADMINPC, needs only a name, a domain, an address and an OS version.
        WriteFile(root + "/machines/ADMINPC/machine.json", R"({"name": "ADMINPC", "domain": "CORP",
          "address": "10.0.0.5", "os": {"version": "5.1"}})");
        // PC1 runs Remote Registry. It lists CORP\Domain Admins among its Administrators and
        // CORP\Helpdesk only among Power Users. It holds pagefile.sys open and starts with two
        // faults, one a bare code and one with a count.
        WriteFile(root + "/machines/PC1/machine.json", R"({"name": "PC1", "domain": "CORP",
          "address": "10.0.0.11", "os": {"version": "5.1"}, "sid": "S-1-5-21-7-7-7",
          "services": [{"name": "RemoteRegistry", "state": "running", "startType": "auto"}],
          "accounts": [{"name": "Administrator", "password": "local", "rid": 500}],
          "groups": [{"name": "Administrators", "rid": 544, "members": ["Administrator", "CORP\\Domain Admins"]},
                     {"name": "Power Users", "rid": 547, "members": ["CORP\\Helpdesk"]}],
          "openFiles": ["C:\\pagefile.sys"],
          "faults": {"NetRemoteTOD": 53, "WNetAddConnection2": {"code": 1219, "count": 1}}})");
        // PC1's HKLM hive is a .reg text file that uses the HKLM abbreviation for the root.
        WriteFile(root + "/machines/PC1/HKLM.reg", "Windows Registry Editor Version 5.00\n\n"
                                                   "[HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]\n"
                                                   "\"CurrentVersion\"=\"5.1\"\n");
        // The folder and file names on disk are mixed case, so that path resolution can be checked
        // to find them from other cases.
        WriteFile(root + "/machines/PC1/drives/C/Documents and Settings/Jsmith/ntuser.dat", "x");
        // The JSON name is mixed case, yet FindMachine reports its Name as HOMEPC. Its local
        // account admin has the logon's name and password but is only in Users, and its Remote
        // Registry service is stopped.
        WriteFile(root + "/machines/HOMEPC/machine.json", R"({"name": "HomePC", "workgroup": "HOME",
          "address": "192.168.1.20", "os": {"version": "6.0"},
          "services": [{"name": "RemoteRegistry", "state": "stopped"}],
          "accounts": [{"name": "admin", "password": "secret", "rid": 1000},
                       {"name": "Owner", "password": "pw", "rid": 500}],
          "groups": [{"name": "Administrators", "rid": 544, "members": ["Owner"]},
                     {"name": "Users", "rid": 545, "members": ["admin"]}]})");
        // No services are listed for this version 4.0 machine.
        WriteFile(root + "/machines/NT4BOX/machine.json", R"({"name": "NT4BOX", "domain": "CORP",
          "address": "10.0.0.40", "os": {"version": "4.0"}})");
        // This offline machine fails every access with BAD_NETPATH.
        WriteFile(root + "/machines/OFFPC/machine.json", R"({"name": "OFFPC", "domain": "CORP",
          "address": "10.0.0.99", "online": false})");
        QString error;
        Net = TSimNetwork::Load(root, &error);
        ASSERT_TRUE(Net) << error.toStdString();
    }

    QTemporaryDir Dir;
    std::unique_ptr<TSimNetwork> Net;
};

} // namespace

TEST_F(HandMadeNetwork, FindsMachinesByNameInAnyFormAndByAddress) {
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    ASSERT_TRUE(pc1);
    // These forms all name the same machine: leading backslashes, any case, the DNS name built
    // from the domain's dnsName, and the address with or without backslashes.
    for (const char* form : {"\\\\PC1", "pc1", "\\\\pc1", "pc1.corp.example", "10.0.0.11", "\\\\10.0.0.11"})
        EXPECT_EQ(Net->FindMachine(QString::fromLatin1(form)), pc1) << form;
    EXPECT_EQ(Net->FindMachine(u"homepc")->Name, QStringLiteral("HOMEPC"));
    // None of these finds a machine: an empty name, bare backslashes, an unknown name, an unused
    // address, a three-part address, or an address with an octet above 255.
    for (const char* form : {"", "\\\\", "PC2", "10.0.0.12", "10.0.0", "300.1.1.1"})
        EXPECT_EQ(Net->FindMachine(QString::fromLatin1(form)), nullptr) << form;
    EXPECT_EQ(Net->LocalMachine(), Net->FindMachine(u"adminpc"));
    // One machine for each folder under machines.
    EXPECT_EQ(Net->Machines().size(), 5u);
    // The logon SID is the CORP domain SID with the account's rid 1000 appended.
    EXPECT_EQ(Net->Logon().Sid, QStringLiteral("S-1-5-21-100-200-300-1000"));
}

TEST_F(HandMadeNetwork, AccessFollowsAdministratorsMembership) {
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    TSimMachine* home = Net->FindMachine(u"HOMEPC");
    // The logon is an administrator of PC1 through CORP\Domain Admins.
    EXPECT_EQ(Net->CheckAccess(pc1, TSimAccess::Admin), 0u);
    // On the workgroup machine the logon matches a local account of the same name and password, a plain user.
    EXPECT_EQ(Net->CheckAccess(home, TSimAccess::Connect), 0u);
    // On HOMEPC the matching local admin account is only in Users.
    EXPECT_EQ(Net->CheckAccess(home, TSimAccess::Admin), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Net->CheckAccess(Net->FindMachine(u"OFFPC"), TSimAccess::Connect), ERROR_BAD_NETPATH);
    // A null machine is treated like one that cannot be reached.
    EXPECT_EQ(Net->CheckAccess(nullptr, TSimAccess::Connect), ERROR_BAD_NETPATH);

    // A session with the workgroup machine's own administrator lifts the restriction until it is cancelled.
    const QString user = QStringLiteral("HOMEPC\\Owner");
    const QString wrong = QStringLiteral("nope");
    const QString right = QStringLiteral("pw");
    // A wrong password fails the logon and opens no session, so the next attempt is not a
    // conflict.
    EXPECT_EQ(Net->AddConnection(*home, &user, &wrong), ERROR_LOGON_FAILURE);
    EXPECT_EQ(Net->AddConnection(*home, &user, &right), 0u);
    EXPECT_EQ(Net->CheckAccess(home, TSimAccess::Admin), 0u);
    const QString other = QStringLiteral("admin");
    const QString otherPw = QStringLiteral("secret");
    // While a session with one account is open, another account's credentials conflict.
    EXPECT_EQ(Net->AddConnection(*home, &other, &otherPw), ERROR_SESSION_CREDENTIAL_CONFLICT);
    EXPECT_EQ(Net->CancelConnection(*home), 0u);
    // The second cancel finds no connection left.
    EXPECT_EQ(Net->CancelConnection(*home), ERROR_NOT_CONNECTED);
    // With the session gone, access is checked as the logon again.
    EXPECT_EQ(Net->CheckAccess(home, TSimAccess::Admin), ERROR_ACCESS_DENIED);

    // A domain user who is in no administrators group may read but not administer.
    const QString clerk = QStringLiteral("CORP\\clerk");
    const QString clerkPw = QStringLiteral("clerkpw");
    EXPECT_EQ(Net->AddConnection(*pc1, &clerk, &clerkPw), 0u);
    EXPECT_EQ(Net->CheckAccess(pc1, TSimAccess::Connect), 0u);
    // clerk reaches PC1 only through Helpdesk in Power Users, not through Administrators.
    EXPECT_EQ(Net->CheckAccess(pc1, TSimAccess::Admin), ERROR_ACCESS_DENIED);
    const QString disabled = QStringLiteral("CORP\\gone");
    const QString disabledPw = QStringLiteral("x");
    // The clerk session is cancelled first, so the disabled account is judged on its own rather
    // than reported as a credential conflict.
    EXPECT_EQ(Net->CancelConnection(*pc1), 0u);
    EXPECT_EQ(Net->AddConnection(*pc1, &disabled, &disabledPw), ERROR_ACCOUNT_DISABLED);
}

TEST_F(HandMadeNetwork, RemoteRegistryNeedsItsServiceExceptOnNT4) {
    EXPECT_EQ(Net->CheckRemoteRegistry(Net->FindMachine(u"PC1")), 0u);
    // HOMEPC lists Remote Registry as stopped.
    EXPECT_EQ(Net->CheckRemoteRegistry(Net->FindMachine(u"HOMEPC")), ERROR_BAD_NETPATH);
    // NT4BOX lists no services at all, yet the check still passes for this version 4.0 machine.
    EXPECT_EQ(Net->CheckRemoteRegistry(Net->FindMachine(u"NT4BOX")), 0u);
    EXPECT_EQ(Net->CheckRemoteRegistry(Net->FindMachine(u"OFFPC")), ERROR_BAD_NETPATH);
}

TEST_F(HandMadeNetwork, RegistryLoadsOnFirstUse) {
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    // The mutex is held while registry keys are used.
    QMutexLocker lock(&pc1->Mutex());
    // The first LocalMachineKey call reads HKLM.reg.
    TRegKeyPtr hklm = pc1->LocalMachineKey();
    // A lower-case path finds the key that the file spells in mixed case.
    TRegKeyPtr cv = hklm->Find(QStringLiteral("software\\microsoft\\windows nt\\currentversion"));
    ASSERT_TRUE(cv);
    EXPECT_EQ(RegDataToString(cv->FindValue(QStringLiteral("CurrentVersion"))->Data), QStringLiteral("5.1"));
    cv->SetValue(QStringLiteral("CSDVersion"), regtype::Sz, RegStringData(QStringLiteral("Service Pack 3")));
    // Saving writes the change back to HKLM.reg, and that is what the network reopened below
    // reads.
    ASSERT_EQ(pc1->SaveKeyHive(*cv), 0u);

    // A separate TSimNetwork is opened from the same folder, so the value can only come from the
    // file.
    auto reopened = TSimNetwork::Load(Dir.path());
    TSimMachine* again = reopened->FindMachine(u"PC1");
    QMutexLocker lock2(&again->Mutex());
    // The value name is looked up in lower case.
    EXPECT_TRUE(again->LocalMachineKey()
                    ->Find(QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"))
                    ->FindValue(QStringLiteral("csdversion")));
}

TEST_F(HandMadeNetwork, PathsMapToDrivesWithoutRegardToCase) {
    TSimPath p;
    // The upper-case folder names match the mixed-case Jsmith folder on disk, and NativePath takes
    // the disk's spelling.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\pc1\\c$\\DOCUMENTS AND SETTINGS\\jsmith\\NTUSER.DAT"), p), 0u);
    EXPECT_EQ(p.Machine, Net->FindMachine(u"PC1"));
    // C$ is an administrative share.
    EXPECT_TRUE(p.AdminShare);
    EXPECT_EQ(p.NativePath, Dir.path() + "/machines/PC1/drives/C/Documents and Settings/Jsmith/ntuser.dat");
    EXPECT_TRUE(QFile::exists(p.NativePath));
    // A path to nothing that exists keeps the case it was given.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\New Folder\\file.txt"), p), 0u);
    EXPECT_EQ(p.NativePath, Dir.path() + "/machines/PC1/drives/C/New Folder/file.txt");
    // A drive path without a server refers to the local machine, ADMINPC.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("C:\\Temp\\x.lnk"), p), 0u);
    EXPECT_EQ(p.Machine, Net->LocalMachine());
    EXPECT_EQ(p.NativePath, Dir.path() + "/machines/ADMINPC/drives/C/Temp/x.lnk");
    // A native path passes through unchanged and has no machine.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("/tmp/native.txt"), p), 0u);
    EXPECT_EQ(p.Machine, nullptr);
    EXPECT_EQ(p.NativePath, QStringLiteral("/tmp/native.txt"));

    // The logon is not an administrator of HOMEPC, so its C$ share is refused.
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\HOMEPC\\C$\\x"), p), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\OFFPC\\C$\\x"), p), ERROR_BAD_NETPATH);
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\NOWHERE\\C$\\x"), p), ERROR_BAD_NETPATH);
    // PC1 has no share named Music.
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\Music\\x"), p), ERROR_BAD_NET_NAME);

    // pagefile.sys is listed in PC1's openFiles, and the upper-case path still matches it.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\PAGEFILE.SYS"), p), 0u);
    EXPECT_TRUE(Net->IsHeldOpen(p));
}

TEST_F(HandMadeNetwork, FaultsComeFromMachineJsonAndTheTestApi) {
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    // The bare code 53 in machine.json has no count, and three takes in a row all return it.
    for (int i = 0; i < 3; ++i) {
        // Fault names are matched without regard to case.
        auto fault = pc1->TakeFault(QStringLiteral("netremotetod"));
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->Code, 53u);
    }
    ASSERT_TRUE(pc1->TakeFault(QStringLiteral("WNetAddConnection2")));
    EXPECT_FALSE(pc1->TakeFault(QStringLiteral("WNetAddConnection2"))); // it was good for one call
    // An empty machine name sets the fault on the local machine.
    EXPECT_TRUE(Net->SetFault(QString(), QStringLiteral("GetComputerName"), TSimFault{5, {}, -1}));
    EXPECT_TRUE(Net->LocalMachine()->TakeFault(QStringLiteral("GetComputerName")));
    // ClearFaults also removes the faults that came from machine.json.
    Net->ClearFaults();
    EXPECT_FALSE(pc1->TakeFault(QStringLiteral("NetRemoteTOD")));
    // Setting a fault on an unknown machine returns false.
    EXPECT_FALSE(Net->SetFault(QStringLiteral("NOWHERE"), QStringLiteral("X"), {}));
}

TEST_F(HandMadeNetwork, NumbersNoFieldCanHoldAreRefused) {
    // Each case is one machine.json (or network.json) of an otherwise sound network.
    struct Case {
        // File says which of the two JSON files gets the case's text, and Error is a substring
        // that the load error must contain.
        const char* File;
        const char* Json;
        const char* Error;
    } const cases[] = {
        {"machine", R"({"clockOffsetSeconds": 1e300})", "clockOffsetSeconds out of range"},
        {"machine", R"({"clockOffsetSeconds": -9.3e15})", "clockOffsetSeconds out of range"},
        {"machine", R"({"clockOffsetSeconds": "soon"})", "clockOffsetSeconds out of range"},
        {"machine", R"({"pingMs": 1e300})", "number out of range: 1e+300"},
        {"machine", R"({"timeZoneBias": -99999999999999999999})", "number out of range: -1e+20"},
        {"machine", R"({"address": 1e300})", "bad address"},
        {"machine", R"({"address": "10.0.0.256"})", "bad address 10.0.0.256"},
        {"machine", R"({"accounts": [{"name": "a", "rid": 18446744073709551616}]})", "number out of range"},
        {"machine", R"({"services": [{"name": "s", "type": -1e300}]})", "number out of range: -1e+300"},
        {"machine", R"({"transports": [{"vcs": "99999999999999999999"}]})",
         "number out of range: 99999999999999999999"},
        {"machine", R"({"faults": {"NetRemoteTOD": {"code": 1e300}}})", "number out of range"},
        {"machine", R"({"faults": {"NetRemoteTOD": {"code": 5, "count": 1e19}}})", "number out of range"},
        {"network", R"({"providers": [{"name": "P", "netType": 1e300}]})", "number out of range"},
        {"network", R"({"domains": [{"name": "D", "accounts": [{"name": "a", "rid": 1e20}]}]})", "number out of range"},
    };
    // -9.3e15 seconds would be -9.3e18 milliseconds, below the signed 64-bit minimum of about
    // -9.22e18. 18446744073709551616 is 2^64, one past the largest unsigned 64-bit value. A count
    // of 1e19 exceeds the signed 64-bit maximum of about 9.22e18.
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const bool machine = QByteArray(c.File) == "machine";
        // In a machine case, network.json only names PC as the local machine and the case text is
        // PC's whole machine.json; in a network case, machine.json is empty and the case text
        // becomes network.json.
        WriteFile(dir.path() + "/network.json", machine ? R"({"localMachine": "PC"})" : QByteArray(c.Json));
        WriteFile(dir.path() + "/machines/PC/machine.json", machine ? QByteArray(c.Json) : "{}");
        QString error;
        // Each bad number must fail the whole load rather than be clamped or dropped.
        EXPECT_FALSE(TSimNetwork::Load(dir.path(), &error)) << c.Json;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Error))) << c.Json << " gave " << error.toStdString();
    }

    // What the fields can hold still loads: the largest offset, a code written as a negative HRESULT.
    QTemporaryDir dir;
    WriteFile(dir.path() + "/network.json", R"({"localMachine": "PC"})");
    // -3155000000 seconds is in range and is stored as -3155000000000 milliseconds.
    WriteFile(dir.path() + "/machines/PC/machine.json", R"({"clockOffsetSeconds": -3155000000, "timeZoneBias": -60,
        "faults": {"ConnectServer": {"code": -2147024891, "count": 2}, "NetRemoteTOD": "0xFFFFFFFF"}})");
    QString error;
    auto net = TSimNetwork::Load(dir.path(), &error);
    ASSERT_TRUE(net) << error.toStdString();
    TSimMachine* pc = net->FindMachine(u"PC");
    EXPECT_EQ(pc->ClockOffsetMs, -3155000000000LL);
    EXPECT_EQ(pc->TimeZoneBias, -60);
    // Read as a 32-bit two's complement value, -2147024891 is 2^32 − 2147024891 = 2147942405,
    // which is 0x80070005.
    EXPECT_EQ(pc->TakeFault(QStringLiteral("ConnectServer"))->Code, 0x80070005u);
    // A fault code may also be given as a hex string, and 0xFFFFFFFF is the largest 32-bit code.
    EXPECT_EQ(pc->TakeFault(QStringLiteral("NetRemoteTOD"))->Code, 0xFFFFFFFFu);
}

TEST_F(HandMadeNetwork, PathsNeverLeaveTheMachinesFolders) {
    const QString driveC = Dir.path() + "/machines/PC1/drives/C";
    struct Case {
        const char* Path;
        const char* MachinePath;
        const char* Native; // below the network folder
    } const cases[] = {
        {"\\\\PC1\\C$\\..\\..\\..\\..\\etc\\passwd", "C:\\etc\\passwd", "/machines/PC1/drives/C/etc/passwd"},
        {"\\\\PC1\\C$\\a\\..\\..\\b\\.\\c", "C:\\b\\c", "/machines/PC1/drives/C/b/c"},
        {"\\\\PC1\\C$\\..", "C:\\", "/machines/PC1/drives/C"},
        {"\\\\PC1\\ADMIN$\\..\\..\\system32", "C:\\WINDOWS\\system32", "/machines/PC1/drives/C/WINDOWS/system32"},
        {"C:\\..\\..\\..\\etc\\passwd", "C:\\etc\\passwd", "/machines/ADMINPC/drives/C/etc/passwd"},
    };
    // A real WINDOWS folder on PC1's drive C gives the ADMIN$ case and the Inside link a target
    // that exists with a known spelling.
    WriteFile(driveC + "/WINDOWS/placeholder", "x");
    // Each case checks that .. stops at the share's root and that . segments are dropped. C$ is
    // rooted at C:\, so extra .. segments vanish, while ADMIN$ is rooted at C:\WINDOWS, so
    // ..\..\system32 stays below it.
    for (const Case& c : cases) {
        TSimPath p;
        ASSERT_EQ(Net->ResolvePath(QString::fromLatin1(c.Path), p), 0u) << c.Path;
        EXPECT_EQ(p.MachinePath, QString::fromLatin1(c.MachinePath)) << c.Path;
        EXPECT_EQ(p.NativePath, Dir.path() + QString::fromLatin1(c.Native)) << c.Path;
    }
    // A held-open file stays held whichever way the path reaches it.
    TSimPath held;
    // Two .. segments climb back to the drive root, where pagefile.sys is listed as held open.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\Documents and Settings\\..\\..\\pagefile.sys"), held), 0u);
    EXPECT_TRUE(Net->IsHeldOpen(held));

    // A symbolic link below a drive that leads out of the network is refused.
    QTemporaryDir outside;
    WriteFile(outside.path() + "/NTUSER.DAT", "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Outside]\n");
    // escape is a link from PC1's drive C to a folder outside the network folder.
    ASSERT_TRUE(QFile::link(outside.path(), driveC + "/escape"));
    TSimPath p;
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\escape\\NTUSER.DAT"), p), ERROR_ACCESS_DENIED);
    // So is a folder found once and replaced by such a link later; a link that stays inside the machine leads
    // where it points.
    WriteFile(driveC + "/Later/NTUSER.DAT", "x");
    // The first resolve succeeds while Later is still a real folder.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\later\\ntuser.dat"), p), 0u);
    EXPECT_EQ(p.NativePath, driveC + "/Later/NTUSER.DAT");
    ASSERT_TRUE(QDir(driveC + "/Later").removeRecursively());
    // The same name now leads outside, and the second resolve checks the link rather than trusting
    // the earlier result.
    ASSERT_TRUE(QFile::link(outside.path(), driveC + "/Later"));
    EXPECT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\later\\ntuser.dat"), p), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(QFile::link(driveC + "/WINDOWS", driveC + "/Inside"));
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\INSIDE\\Placeholder"), p), 0u);
    // NativePath keeps the link's own name and the disk's spelling of placeholder.
    EXPECT_EQ(p.NativePath, driveC + "/Inside/placeholder");

    // A hive is never loaded from, nor written back to, a file outside the machine.
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    // up is a drive-relative path of .. segments that would reach the outside NTUSER.DAT if ..
    // could climb above C:\.
    const QString up = QDir(driveC).relativeFilePath(outside.path() + "/NTUSER.DAT").replace(u'/', u'\\');
    // Neither the .. route nor the escape link reaches the file, so both report FILE_NOT_FOUND.
    for (const QString& path : {QStringLiteral("C:\\") + up, QStringLiteral("C:\\escape\\NTUSER.DAT")})
        EXPECT_EQ(pc1->LoadHive(QStringLiteral("S-1-5-21-9-9-9-1000"), path), ERROR_FILE_NOT_FOUND)
            << path.toStdString();
    QMutexLocker lock(&pc1->Mutex());
    // The failed loads leave no key under HKEY_USERS.
    EXPECT_FALSE(pc1->UsersKey()->FindSubKey(QStringLiteral("S-1-5-21-9-9-9-1000")));
}

TEST_F(HandMadeNetwork, OtherCredentialsConflictWithTheLogonsConnectionUntilItIsCancelled) {
    const QString clerk = QStringLiteral("CORP\\clerk");
    const QString clerkPw = QStringLiteral("clerkpw");
    const QString admin = QStringLiteral("CORP\\admin");
    const QString adminPw = QStringLiteral("secret");
    TSimMachine* pc1 = Net->FindMachine(u"PC1");
    TSimMachine* home = Net->FindMachine(u"HOMEPC");
    TSimPath p;
    // A share reached as the logon, even where the share is then refused, leaves the logon connected.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\x"), p), 0u);
    // HOMEPC's share is refused, yet the logon's connection to HOMEPC stays.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\HOMEPC\\C$\\x"), p), ERROR_ACCESS_DENIED);
    for (TSimMachine* m : {pc1, home}) {
        // On both machines, clerk conflicts with the logon's connection.
        EXPECT_EQ(Net->AddConnection(*m, &clerk, &clerkPw), ERROR_SESSION_CREDENTIAL_CONFLICT) << m->Name.toStdString();
        EXPECT_EQ(Net->AddConnection(*m, &admin, &adminPw), 0u) << "the logon's own credentials do not conflict";
        // The connection made by resolving and the logon's own AddConnection are one connection,
        // so one cancel ends it and a second finds nothing.
        EXPECT_EQ(Net->CancelConnection(*m), 0u);
        EXPECT_EQ(Net->CancelConnection(*m), ERROR_NOT_CONNECTED);
    }
    // Resolving again reconnects the logon, and that connection is cancelled so clerk can connect.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\x"), p), 0u);
    EXPECT_EQ(Net->CancelConnection(*pc1), 0u);
    // With the logon's connection cancelled, clerk connects without conflict.
    EXPECT_EQ(Net->AddConnection(*pc1, &clerk, &clerkPw), 0u);
    // Under a session the accesses go as its account and leave nothing of the logon's.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\x"), p), ERROR_ACCESS_DENIED);
    EXPECT_EQ(Net->CancelConnection(*pc1), 0u);
    // clerk can connect again right after cancelling, so the refused resolve made as clerk left no
    // logon connection behind.
    EXPECT_EQ(Net->AddConnection(*pc1, &clerk, &clerkPw), 0u);
    EXPECT_EQ(Net->CancelConnection(*pc1), 0u);
    // A path resolved without the access check (the machine's own view) connects nothing.
    ASSERT_EQ(Net->ResolvePath(QStringLiteral("\\\\PC1\\C$\\x"), p, false), 0u);
    // The resolve made without the access check left no connection, so clerk connects without
    // conflict.
    EXPECT_EQ(Net->AddConnection(*pc1, &clerk, &clerkPw), 0u);
    EXPECT_EQ(Net->CancelConnection(*pc1), 0u);
}

// A named pipe in place of a file of the network is refused as a file that cannot be read, naming the file: the
// network's and a machine's description fail the open, a hive leaves its registry unusable. Nothing waits for a
// writer that never comes (each case runs in a child that an alarm ends).
TEST(NetworkFiles, ANamedPipeInPlaceOfAFileIsRefusedWithoutWaiting) {
    // Each of the four files is replaced in turn by a named pipe in an otherwise sound one-machine
    // workgroup network.
    const char* const files[] = {"network.json", "machines/PC1/machine.json", "machines/PC1/HKLM.reg",
                                 "machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        QTemporaryDir dir;
        const QString root = dir.path();
        // The logged-on user with a profile under jsmith makes UsersKey read that profile's
        // NTUSER.DAT.
        WriteFile(root + "/network.json", R"({"domains": [{"name": "HOME", "kind": "workgroup"}],
          "localMachine": "PC1", "logon": {"domain": "PC1", "user": "Owner", "password": "pw"}})");
        WriteFile(root + "/machines/PC1/machine.json", R"({"name": "PC1", "workgroup": "HOME",
          "address": "10.0.0.11", "os": {"version": "5.1"},
          "loggedOn": [{"sid": "S-1-5-21-7-7-7-1000", "profile": "C:\\Documents and Settings\\jsmith"}]})");
        const QString pipe = root + u'/' + QString::fromLatin1(file);
        QDir().mkpath(QFileInfo(pipe).path());
        // The regular file just written must be removed before mkfifo can create the pipe in its
        // place.
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        // Registry files are read only on first use, so a pipe there does not fail Load and is
        // checked through RegistryLoadError instead.
        const bool opens = QByteArray(file).endsWith(".reg") || QByteArray(file).endsWith(".DAT");
        // The child's return value names the step that failed, and 0 means the expected refusal.
        const int step = testsupport::RunInChild([&] {
            ::alarm(20);
            QString error;
            auto net = TSimNetwork::Load(root, &error);
            // A JSON file must fail the load with a message that names the pipe's path and says it
            // is a named pipe.
            if (!opens)
                return !net && error.contains(pipe) && error.contains(QLatin1StringView("named pipe")) ? 0 : 1;
            if (!net)
                return 2;
            TSimMachine* pc1 = net->LocalMachine();
            QMutexLocker lock(&pc1->Mutex());
            // Touching both keys starts the loads of HKLM.reg and of the user's NTUSER.DAT.
            pc1->LocalMachineKey();
            pc1->UsersKey();
            error = pc1->RegistryLoadError();
            return error.contains(pipe) && error.contains(QLatin1StringView("named pipe")) ? 0 : 3;
        });
        EXPECT_EQ(step, 0) << "1 = opened or no reason, 2 = not opened, 3 = no reason, -1 = waited";
        // The pipe is left in place and not replaced by a regular file.
        EXPECT_FALSE(QFileInfo(pipe).isFile());
    }
}

// A file of the network whose read fails part way, that is larger than any of its kind can be (a sparse one costs
// no disk) or that grows past that while it is read is refused with its name and the reason: the network's and a
// machine's description fail the open, a hive of this computer or of its user leaves that registry unread. None is
// taken as shorter than it is, and none is read whole first (each case runs in a child that an alarm ends).
TEST(NetworkFiles, AFileWhoseReadFailsOrThatIsTooLargeIsRefusedWithItsNameAndTheReason) {
    // huge is 64 GiB (68719476736 bytes), the network limit 64 MiB (67108864) and the hive limit
    // 256 MiB (268435456).
    const qint64 huge = qint64(64) << 30;
    const QString ioError = QString::fromLocal8Bit(std::strerror(EIO));
    const QString networkLimit = QStringLiteral("a network file is at most %1 bytes").arg(qint64(64) << 20);
    const QString hiveLimit = QStringLiteral("a hive file is at most %1 bytes").arg(qint64(256) << 20);
    enum TWay { FailsAt40, Huge, Grows };
    struct Case {
        const char* File;
        TWay Way;
        QString Reason;
    };
    // Only network.json is tried for growth; each of the other files fails once by read error and
    // once by size.
    const Case cases[] = {
        {"network.json", FailsAt40, ioError},
        {"network.json", Huge, QStringLiteral("The file is %1 bytes; %2").arg(huge).arg(networkLimit)},
        {"network.json", Grows, QStringLiteral("The file is over %1 bytes; %2").arg(qint64(64) << 20).arg(networkLimit)},
        {"machines/PC1/machine.json", FailsAt40, ioError},
        {"machines/PC1/machine.json", Huge, QStringLiteral("The file is %1 bytes; %2").arg(huge).arg(networkLimit)},
        {"machines/PC1/HKLM.reg", FailsAt40, ioError},
        {"machines/PC1/HKLM.reg", Huge, QStringLiteral("The file is %1 bytes; %2").arg(huge).arg(hiveLimit)},
        {"machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT", FailsAt40, ioError},
        {"machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT", Huge,
         QStringLiteral("The file is %1 bytes; %2").arg(huge).arg(hiveLimit)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.File) + (c.Way == FailsAt40 ? ", read failing at byte 40"
                                            : c.Way == Huge    ? ", 64 GiB"
                                                               : ", growing while read"));
        QTemporaryDir dir;
        const QString root = dir.path();
        WriteFile(root + "/network.json", R"({"domains": [{"name": "HOME", "kind": "workgroup"}],
          "localMachine": "PC1", "logon": {"domain": "PC1", "user": "Owner", "password": "pw"}})");
        WriteFile(root + "/machines/PC1/machine.json", R"({"name": "PC1", "workgroup": "HOME",
          "address": "10.0.0.11", "os": {"version": "5.1"},
          "loggedOn": [{"sid": "S-1-5-21-7-7-7-1000", "profile": "C:\\Documents and Settings\\jsmith"}]})");
        WriteFile(root + "/machines/PC1/HKLM.reg", "Windows Registry Editor Version 5.00\r\n\r\n"
                                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Karvelo]\r\n\"Kept\"=\"1\"\r\n\r\n"
                                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\n\r\n");
        WriteFile(root + "/machines/PC1/drives/C/Documents and Settings/jsmith/NTUSER.DAT",
                  "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Karvelo]\r\n"
                  "\"Kept\"=\"1\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n\r\n");
        const QString file = root + u'/' + QString::fromLatin1(c.File);
        // The contents before the fault are kept so that the failed-read case can check nothing
        // was written back.
        const QByteArray before = testsupport::ReadFile(file);
        if (c.Way == Huge) {
            ASSERT_TRUE(QFile::resize(file, huge));
        }
        // A TReadFailingAt for the file, held until the end of the case, makes its reads fail at
        // byte 40.
        std::optional<testsupport::TReadFailingAt> failing;
        if (c.Way == FailsAt40)
            failing.emplace(file, 40);
        if (c.Way == Grows) {
            // The file grows to 64 GiB once its first read has begun.
            SetReadFaultTestPoint([file, huge](const QString& fileName, qint64 offset, qint64&) {
                if (fileName == file && offset == 0)
                    QFile::resize(file, huge);
                return 0;
            });
        }
        const bool opens = QByteArray(c.File).endsWith(".reg") || QByteArray(c.File).endsWith(".DAT");
        // Every reason is prefixed with the full file path and a colon.
        const QString expected = QStringLiteral("%1: %2").arg(file, c.Reason);
        const int step = testsupport::RunInChild([&] {
            ::alarm(60);
            QString error;
            auto net = TSimNetwork::Load(root, &error);
            // A JSON file must fail Load with exactly the expected message, while registry errors
            // are checked with contains.
            if (!opens)
                return !net && error == expected ? 0 : 1;
            if (!net)
                return 2;
            TSimMachine* pc1 = net->LocalMachine();
            QMutexLocker lock(&pc1->Mutex());
            pc1->LocalMachineKey();
            pc1->UsersKey();
            return pc1->RegistryLoadError().contains(expected) ? 0 : 3;
        });
        // The test point is cleared after each case so that later cases read normally.
        SetReadFaultTestPoint({});
        EXPECT_EQ(step, 0) << "1 = opened or another reason, 2 = not opened, 3 = no such registry error, 4 = raised, "
                              "-1 = aborted or held";
        if (c.Way == FailsAt40) {
            // A read that fails part way leaves the file's bytes as they were.
            EXPECT_EQ(testsupport::ReadFile(file), before);
        }
    }
}
