#pragma once
// The network the inventory tests scan: two providers besides the Windows network (one whose name only
// resembles the skipped VMware provider), two domains and a workgroup, machines with applications, users and
// WMI data, one switched off and one whose Remote Registry service is stopped. Generated once per test
// executable; each test opens it afresh, so changes made in memory do not outlive the test.
#include "core/log.h"
#include "core/network.h"
#include "core/registry.h"
#include "core/startup.h"
#include "platform/win/com.h"
#include "tests/common/simnetfixture.h"

#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace inventorynet {

inline const char* kDescription = R"({
  "seed": 12, "localMachine": "ADMINPC",
  "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
  "providers": [
    {"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]},
    {"name": "VmWare Shared Folders", "domains": ["VMSHARE"]},
    {"name": "VmWare", "domains": ["LAB"]},
    {"name": "Web Client Network", "domains": []}
  ],
  "domains": [
    {"name": "CORP", "kind": "domain",
     "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true},
               {"name": "jsmith", "password": "Summer08"},
               {"name": "tsmadmin", "password": "Backup99"}]},
    {"name": "HOME", "kind": "workgroup"},
    {"name": "VMSHARE", "kind": "workgroup"},
    {"name": "LAB", "kind": "workgroup"}
  ],
  "machines": [
    {"name": "ADMINPC", "domain": "CORP", "os": "xp", "address": "10.9.0.5", "profiles": ["netadmin"],
     "loggedOn": "netadmin"},
    {"name": "PC-XP01", "domain": "CORP", "os": "xp", "address": "10.9.0.21", "description": "Front desk",
     "memoryMb": 512, "apps": ["office", "acrobat"], "profiles": ["jsmith", "tsmadmin"], "loggedOn": "jsmith"},
    {"name": "PC-2K01", "domain": "CORP", "os": "2000", "address": "10.9.0.22", "memoryMb": 256},
    {"name": "PC-STOPPED", "domain": "CORP", "os": "xp", "address": "10.9.0.23", "remoteRegistry": "stopped"},
    {"name": "PC-OFF", "domain": "CORP", "os": "xp", "address": "10.9.0.24", "online": false},
    {"name": "HOMEPC", "workgroup": "HOME", "os": "vista", "address": "10.9.1.20",
     "localUsers": [{"name": "netadmin", "password": "Adm1n!", "admin": true}]},
    {"name": "VMHOST", "workgroup": "VMSHARE", "os": "xp", "address": "10.9.2.20"},
    {"name": "LABPC", "workgroup": "LAB", "os": "xp", "address": "10.9.3.20"}
  ]})";

inline bool PrepareInventoryNetwork(const QString& folder) {
    return testsupport::GenerateNetwork(kDescription, folder);
}

/// Prepares the network of Prepare once per test executable and opens a fresh copy of it for each test, with
/// the services that cache its facts started again.
template <bool (*Prepare)(const QString& folder)> class SharedNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Generated) {
            Generated = std::make_unique<QTemporaryDir>();
            if (!Prepare(Generated->path()))
                Generated.reset();
        }
    }

    void SetUp() override {
        ASSERT_TRUE(Generated);
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Generated->path()));
        Services = std::make_unique<TLibraryServicesScope>();
        InitializeRegistryServices();
        CoInitialize();
    }

    void TearDown() override {
        CoUninitialize();
        Services.reset();
    }

    simnet::TSimMachine* Machine(const char* name) const { return Net->FindMachine(QString::fromLatin1(name)); }

    simnet::TSimNetwork* Net = nullptr;
    std::unique_ptr<TLibraryServicesScope> Services;
    static inline std::unique_ptr<QTemporaryDir> Generated;
};

/// The inventory tests' network, opened afresh for each test.
class InventoryNetworkTest : public SharedNetworkTest<PrepareInventoryNetwork> {};

/// Collects the log lines written while it lives.
class LogCapture {
public:
    LogCapture() : FOwnsLog(!GlobalLog()) {
        if (FOwnsLog)
            InitializeLogServices();
        GlobalLog()->SetFileName(Dir.filePath(QStringLiteral("Inventory.Log")));
        GlobalLog()->OnWrite = [this](TQvyLog*, const char* buffer, int count, bool&) {
            Text += QString::fromLatin1(buffer, count);
        };
    }
    ~LogCapture() {
        GlobalLog()->OnWrite = nullptr;
        GlobalLog()->Close();
        if (FOwnsLog)
            FinalizeLogServices();
    }
    QStringList Lines() const { return Text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts); }

    QTemporaryDir Dir;
    QString Text;

private:
    bool FOwnsLog;
};

} // namespace inventorynet
