#pragma once
// A generated network with a machine of each system kind twice: "-ON" with CORP\jsmith logged on, "-IDLE"
// where jsmith logged on last but has left (the profile is there, no hive loaded). The Vista machines are
// 64-bit; PC-OFF is offline. ADMINPC is this computer. Every test opens the network afresh from its folder
// (changes made in memory are gone); tests that write files work on their own copy.
#include "core/registry.h"
#include "platform/win/registry.h"
#include "tests/common/simnetfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace folderkinds {

inline const char* kDescription = R"({
  "seed": 31, "localMachine": "ADMINPC",
  "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
  "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
  "domains": [{"name": "CORP", "kind": "domain",
               "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true},
                         {"name": "jsmith", "password": "Summer08"}]}],
  "machines": [
    {"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.3.0.5", "profiles": ["netadmin"],
     "loggedOn": "netadmin"},
    {"name": "NT4-ON", "domain": "CORP", "os": "nt4", "address": "10.3.0.11", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "NT4-IDLE", "domain": "CORP", "os": "nt4", "address": "10.3.0.12", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "W2K-ON", "domain": "CORP", "os": "2000", "address": "10.3.0.21", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "W2K-IDLE", "domain": "CORP", "os": "2000", "address": "10.3.0.22", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "XP-ON", "domain": "CORP", "os": "xp", "address": "10.3.0.31", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "XP-IDLE", "domain": "CORP", "os": "xp", "address": "10.3.0.32", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "SRV-ON", "domain": "CORP", "os": "2003", "address": "10.3.0.41", "profiles": ["jsmith"],
     "loggedOn": "jsmith"},
    {"name": "SRV-IDLE", "domain": "CORP", "os": "2003", "address": "10.3.0.42", "profiles": ["jsmith"],
     "lastUser": "jsmith"},
    {"name": "VISTA-ON", "domain": "CORP", "os": "vista", "address": "10.3.0.51", "is64Bit": true,
     "profiles": ["jsmith"], "loggedOn": "jsmith"},
    {"name": "VISTA-IDLE", "domain": "CORP", "os": "vista", "address": "10.3.0.52", "is64Bit": true,
     "profiles": ["jsmith"], "lastUser": "jsmith"},
    {"name": "PC-OFF", "domain": "CORP", "os": "xp", "address": "10.3.0.60", "online": false,
     "profiles": ["jsmith"], "loggedOn": "jsmith"}
  ]})";

class FolderKindsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(kDescription, Generated->path()));
    }
    static void TearDownTestSuite() { Generated.reset(); }

    void SetUp() override { Open(Generated->path()); }

    /// Works on a copy of the network from here on, so that files written stay with this test.
    void UseOwnCopy() {
        Copy = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::CopyNetwork(Generated->path(), Copy->path()));
        Open(Copy->path());
    }

    void Open(const QString& folder) {
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(folder));
        InitializeRegistryServices();
    }

    simnet::TSimMachine* Machine(const QString& name) const { return Net->FindMachine(name); }

    /// The real file behind a Windows path of the network.
    QString NativeOf(const QString& windowsPath) const { return testsupport::NativePath(*Net, windowsPath); }

    QString JsmithSid() const { return Net->FindDomain(QStringLiteral("CORP"))->FindAccount("jsmith")->Sid; }

    /// Sets a value of the logged-on jsmith's own hive in memory.
    void SetUserValue(const QString& machine, const QString& keyPath, const QString& name, const QString& value) {
        simnet::TSimMachine* m = Machine(machine);
        QMutexLocker lock(&m->Mutex());
        const simnet::TRegKeyPtr key = m->UsersKey()->Find(JsmithSid() + u'\\' + keyPath);
        ASSERT_TRUE(key) << keyPath.toStdString();
        key->SetValue(name, simnet::regtype::Sz, simnet::RegStringData(value));
    }

    void SetMachineValue(const QString& machine, const QString& keyPath, const QString& name, const QString& value) {
        testsupport::SetMachineValue(Machine(machine), keyPath, name, simnet::regtype::Sz,
                                     simnet::RegStringData(value));
    }

    static inline std::unique_ptr<QTemporaryDir> Generated;
    std::unique_ptr<QTemporaryDir> Copy;
    simnet::TSimNetwork* Net = nullptr;
};

} // namespace folderkinds
