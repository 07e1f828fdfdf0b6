/*
 * Each helper wraps one call of the simulated network and reports a failure through EXPECT_TRUE
 * with the error text the call filled in. That marks the running test as failed without stopping
 * it, and the result still goes back so the caller can ASSERT on it. OpenDemoNetwork chains
 * preparing and opening. The two registry helpers change a machine's HKEY_LOCAL_MACHINE tree only
 * while holding that machine's mutex.
 */
#include "tests/common/simnetfixture.h"

simnet::TSimNetwork* testsupport::OpenSharedNetwork(const QString& folder) {
    QString error;
    simnet::TSimNetwork* net = simnet::TSimNetwork::OpenShared(folder, &error);
    EXPECT_TRUE(net) << "cannot open the network in " << folder.toStdString() << ": " << error.toStdString();
    return net;
}

bool testsupport::PrepareDemoNetwork(const QString& folder) {
    QString error;
    const bool prepared = simnet::TSimNetwork::PrepareFolder(folder, &error);
    EXPECT_TRUE(prepared) << "cannot write the demo network: " << error.toStdString();
    return prepared;
}

simnet::TSimNetwork* testsupport::OpenDemoNetwork(const QString& folder) {
    // When preparing fails, the open is not tried, so the test reports only the write failure and
    // not a second failure for the open.
    return PrepareDemoNetwork(folder) ? OpenSharedNetwork(folder) : nullptr;
}

bool testsupport::CopyNetwork(const QString& from, const QString& to) {
    const bool copied = simnet::TSimNetwork::CopyFolder(from, to);
    EXPECT_TRUE(copied) << "cannot copy the network in " << from.toStdString() << " to " << to.toStdString();
    return copied;
}

QString testsupport::NativePath(const simnet::TSimNetwork& net, const QString& windowsPath) {
    simnet::TSimPath resolved;
    // ResolvePath gives zero on success; any other result gives an empty string, which is what
    // callers compare against.
    return net.ResolvePath(windowsPath, resolved, false) == 0 ? resolved.NativePath : QString();
}

void testsupport::SetMachineValue(simnet::TSimMachine* machine, const QString& keyPath, const QString& name,
                                  std::uint32_t type, const QByteArray& data) {
    // The machine's mutex is held across both creating the key path and setting the value, so no
    // other thread sees the key half made.
    QMutexLocker lock(&machine->Mutex());
    machine->LocalMachineKey()->CreatePath(keyPath)->SetValue(name, type, data);
}

void testsupport::DeleteMachineValue(simnet::TSimMachine* machine, const QString& keyPath, const QString& name) {
    QMutexLocker lock(&machine->Mutex());
    if (const simnet::TRegKeyPtr key = machine->LocalMachineKey()->Find(keyPath))
        key->DeleteValue(name);
}
