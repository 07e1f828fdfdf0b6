#pragma once
// A small generated network for the registry, account and profile services, opened as the shared network:
//
//   ADMINPC     XP, this computer; CORP\netadmin (Domain Admins) is logged on and is the program's logon
//   CORPDC1     2003, CORP's domain controller
//   PC-XP       XP laptop, jsmith logged on; profiles of jsmith, mjones and tsmadmin
//   PC-LAST     XP, mjones logged on last but not any more (no hive loaded); Pcmcia service missing
//   PC-NT4      NT 4, jsmith logged on
//   PC-VISTA    Vista (64-bit), jsmith logged on
//   PC-STOPPED  XP, Remote Registry stopped
//   PC-OFF      XP, offline
//   HOMEPC      Vista in the workgroup HOME; its own Owner logged on; knows netadmin as a local administrator
//   PC-USER     XP in HOME; knows netadmin only as a plain local user, Owner as its administrator
//   PC-STRANGER XP in HOME; knows none of the program's accounts
// Vista machines record their last user in LogonUI (".\Owner" on HOMEPC).
#include "core/registry.h"
#include "platform/win/registry.h"
#include "tests/common/simnetfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace profilenet {

inline const char* kDescription = R"({
  "seed": 11, "localMachine": "ADMINPC",
  "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
  "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
  "domains": [
    {"name": "CORP", "kind": "domain", "dnsName": "corp.example.com",
     "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true},
               {"name": "jsmith", "password": "Summer08"},
               {"name": "mjones", "password": "Winter07"},
               {"name": "helpdesk", "password": "Help!123"},
               {"name": "tsmadmin", "password": "Backup99"}],
     "groups": [{"name": "Helpdesk Staff", "members": ["helpdesk"]},
                {"name": "Workstation Admins", "members": ["Helpdesk Staff"]}]},
    {"name": "HOME", "kind": "workgroup"}],
  "machines": [
    {"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.1.0.5", "profiles": ["netadmin"],
     "loggedOn": "netadmin"},
    {"name": "CORPDC1", "domain": "CORP", "role": "dc", "os": "2003", "address": "10.1.0.10"},
    {"name": "PC-XP", "domain": "CORP", "os": "xp", "address": "10.1.0.21", "laptop": true, "memoryMb": 1024,
     "profiles": ["jsmith", "mjones", "tsmadmin"], "loggedOn": "jsmith"},
    {"name": "PC-LAST", "domain": "CORP", "os": "xp", "address": "10.1.0.22", "profiles": ["mjones"],
     "lastUser": "mjones", "noPcmcia": true, "memoryMb": 256},
    {"name": "PC-NT4", "domain": "CORP", "os": "nt4", "address": "10.1.0.24", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "PC-VISTA", "domain": "CORP", "os": "vista", "address": "10.1.0.25", "is64Bit": true,
     "profiles": ["jsmith", "mjones"], "loggedOn": "jsmith"},
    {"name": "PC-STOPPED", "domain": "CORP", "os": "xp", "address": "10.1.0.26", "remoteRegistry": "stopped"},
    {"name": "PC-OFF", "domain": "CORP", "os": "xp", "address": "10.1.0.27", "online": false},
    {"name": "HOMEPC", "workgroup": "HOME", "os": "vista", "address": "192.168.1.20",
     "localUsers": [{"name": "Owner", "password": "Home!Pc", "admin": true},
                    {"name": "netadmin", "password": "Adm1n!", "admin": true}],
     "profiles": ["Owner"], "loggedOn": "Owner"},
    {"name": "PC-USER", "workgroup": "HOME", "os": "xp", "address": "192.168.1.21",
     "localUsers": [{"name": "Owner", "password": "Own3r", "admin": true},
                    {"name": "netadmin", "password": "Adm1n!", "admin": false}]},
    {"name": "PC-STRANGER", "workgroup": "HOME", "os": "xp", "address": "192.168.1.22",
     "localUsers": [{"name": "Owner", "password": "x", "admin": true}]}
  ]})";

using testsupport::DeleteMachineValue;
using testsupport::SetMachineValue;

class ProfileNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(kDescription, Folder->path()));
    }
    static void TearDownTestSuite() { Folder.reset(); }

    void SetUp() override {
        // Each test works on its own copy: registry writes go back to the machines' files.
        ASSERT_TRUE(Copy.isValid());
        ASSERT_TRUE(testsupport::CopyNetwork(Folder->path(), Copy.path()));
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy.path()));
        InitializeRegistryServices();
        Handles = RegOpenHandleCount();
    }

    void TearDown() override { EXPECT_EQ(RegOpenHandleCount(), Handles) << "a registry key or connection stayed open"; }

    simnet::TSimMachine* Machine(const char* name) const { return Net->FindMachine(QString::fromLatin1(name)); }

    /// The SID of a CORP account or of a machine's local account.
    QString SidOf(const QString& authority, const QString& name) const {
        if (const simnet::TSimDomain* d = Net->FindDomain(authority))
            return d->FindAccount(name)->Sid;
        return Net->FindMachine(authority)->FindLocalAccount(name)->Sid;
    }

    static inline std::unique_ptr<QTemporaryDir> Folder;
    QTemporaryDir Copy;
    simnet::TSimNetwork* Net = nullptr;
    int Handles = 0;
};

} // namespace profilenet
