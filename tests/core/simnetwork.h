#pragma once
// Tests of network services run against a copy of the demo network, or a small network generated for the
// case, opened as the process's shared network; every test starts from the network as it is on disk.
#include "core/netbind.h"
#include "platform/win/module.h"
#include "tests/common/simnetfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class SimNetworkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DemoDir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::PrepareDemoNetwork(DemoDir->path()));
    }
    static void TearDownTestSuite() { DemoDir.reset(); }

    void SetUp() override {
        ResetMissingLibraries();
        SetNetworkMessageTableAvailable(true);
        FinalizeNetBindings();
        InitializeNetBindings();
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(DemoDir->path()));
    }

    void TearDown() override {
        ResetMissingLibraries();
        SetNetworkMessageTableAvailable(true);
        FinalizeNetBindings();
    }

    /// Opens a network of the given machines (generator descriptions) in the CORP domain of the demo's logon.
    simnet::TSimNetwork* OpenSmallNetwork(const QJsonArray& machines) {
        const char* base = R"({
            "seed": 5, "localMachine": "ADMINPC",
            "logon": {"domain": "CORP", "user": "netadmin", "password": "Adm1n!"},
            "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP", "HOME"]}],
            "domains": [{"name": "CORP", "kind": "domain",
                         "users": [{"name": "netadmin", "password": "Adm1n!", "admin": true}]},
                        {"name": "HOME", "kind": "workgroup"}]})";
        QJsonObject description = QJsonDocument::fromJson(base).object();
        QJsonArray all = machines;
        all.append(QJsonObject{{"name", "ADMINPC"}, {"domain", "CORP"}, {"os", "xp"}, {"address", "10.9.0.1"}});
        description.insert(QStringLiteral("machines"), all);
        Small = std::make_unique<QTemporaryDir>();
        testsupport::GenerateNetwork(description, Small->path());
        return Net = testsupport::OpenSharedNetwork(Small->path());
    }

    static inline std::unique_ptr<QTemporaryDir> DemoDir;
    std::unique_ptr<QTemporaryDir> Small;
    simnet::TSimNetwork* Net = nullptr;
};
