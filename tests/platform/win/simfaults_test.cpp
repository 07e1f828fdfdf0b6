// Two switches of the simulated network that the deployment relies on: an injected fault that makes a call
// raise instead of failing (machine.json "faults" with "raise", consumed like any fault), and the latency
// every call to a machine other than this computer waits (network.json "latencyMs", off by default).
#include "platform/simnet/simnet.h"
#include "platform/win/registry.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

simnet::TSimNetwork* WriteAndOpen(const QTemporaryDir& dir, const char* latency) {
    testsupport::WriteFile(dir.path() + "/network.json", QByteArray(R"({
      "providers": [{"name": "Microsoft Windows Network", "domains": ["CORP"]}],
      "domains": [{"name": "CORP", "kind": "domain", "sid": "S-1-5-21-1-2-3",
                   "accounts": [{"name": "admin", "password": "secret", "rid": 1000}],
                   "groups": [{"name": "Domain Admins", "rid": 512, "members": ["admin"]}]}],
      "localMachine": "ADMINPC", "logon": {"domain": "CORP", "user": "admin", "password": "secret"})") +
                                                             latency + "}");
    testsupport::WriteFile(dir.path() + "/machines/ADMINPC/machine.json",
                           R"({"name": "ADMINPC", "domain": "CORP", "address": "10.0.0.5", "os": {"version": "5.1"}})");
    testsupport::WriteFile(dir.path() + "/machines/PC1/machine.json", R"({"name": "PC1", "domain": "CORP",
      "address": "10.0.0.11", "os": {"version": "5.1"},
      "services": [{"name": "RemoteRegistry", "state": "running", "startType": "auto"}],
      "groups": [{"name": "Administrators", "rid": 544, "members": ["CORP\\Domain Admins"]}],
      "faults": {"RegConnectRegistry": {"code": 1726, "raise": true, "count": 1}}})");
    return testsupport::OpenSharedNetwork(dir.path());
}

/// Milliseconds one connection to the machine's registry takes.
qint64 ConnectTime(const QString& machine) {
    QElapsedTimer timer;
    timer.start();
    HKEY key = nullptr;
    EXPECT_EQ(RegConnectRegistry(machine, HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    return timer.elapsed();
}

} // namespace

TEST(SimulatedFaults, ARaisingFaultThrowsFromTheCallOnceItIsDue) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteAndOpen(dir, ""));
    HKEY key = nullptr;
    try {
        RegConnectRegistry(QStringLiteral("\\\\PC1"), HKEY_LOCAL_MACHINE, &key);
        FAIL() << "the call did not raise";
    } catch (const simnet::ESimFault& e) {
        EXPECT_EQ(e.Code, 1726u);
        EXPECT_EQ(e.Call.toUpper(), QStringLiteral("REGCONNECTREGISTRY"));
    }
    // Its count is used up: the next call answers.
    EXPECT_EQ(RegConnectRegistry(QStringLiteral("\\\\PC1"), HKEY_LOCAL_MACHINE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(SimulatedFaults, TheLatencyDelaysCallsToOtherMachinesOnly) {
    QTemporaryDir dir;
    simnet::TSimNetwork* net = WriteAndOpen(dir, R"(, "latencyMs": 40)");
    ASSERT_TRUE(net);
    EXPECT_EQ(net->LatencyMs(), 40);
    net->ClearFaults();
    EXPECT_GE(ConnectTime(QStringLiteral("PC1")), 40);
    EXPECT_LT(ConnectTime(QString()), 40); // this computer's own registry answers at once

    net->SetLatencyMs(0);
    EXPECT_LT(ConnectTime(QStringLiteral("PC1")), 40);

    QTemporaryDir plain;
    ASSERT_TRUE(net = WriteAndOpen(plain, ""));
    EXPECT_EQ(net->LatencyMs(), 0); // off unless the network asks for it
}
