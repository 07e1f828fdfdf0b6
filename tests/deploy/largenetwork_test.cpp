// A run over a large generated network: a shortcut is created on every machine that is switched on, as on
// the demo network; the machines that are switched off, whose Remote Registry service cannot run or whose
// registry refuses the connection are the failed computers; and the settings written as the program's logon
// are there again after the network is opened anew.
#include "core/registry.h"
#include "platform/win/registryobject.h"
#include "tests/deploy/workerfixture.h"
#include "tools/netgen/netgen.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>

using namespace workertest;

namespace {

constexpr int kMachines = 60;

class LargeNetworkRun : public WorkerTest {
protected:
    static void SetUpTestSuite() {
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(
            netgen::LargeNetworkDescription(kMachines, netgen::TLargeNetwork::Full), Generated->path()));
    }

    // Every "Word.lnk" on the machine's drives.
    QStringList LinksOn(const QString& machine) const {
        QStringList found;
        QDirIterator it(Net->Folder() + QStringLiteral("/machines/") + machine + QStringLiteral("/drives"),
                        {QStringLiteral("Word.lnk")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        return found;
    }
};

} // namespace

TEST_F(LargeNetworkRun, EveryMachineSwitchedOnGetsItsShortcut) {
    TRunSnapshot run = CreateRun();
    run.LocalComputerName = QStringLiteral("WS00000");
    const QJsonArray machines = netgen::LargeNetworkDescription(kMachines, netgen::TLargeNetwork::Full)
                                    .value(QStringLiteral("machines"))
                                    .toArray();
    int created = 0;
    for (const QJsonValue& v : machines) {
        const QJsonObject m = v.toObject();
        const QString name = m.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        const QString domain = m.contains(QStringLiteral("domain")) ? m.value(QStringLiteral("domain")).toString()
                                                                    : m.value(QStringLiteral("workgroup")).toString();
        const auto reports = RunWorker(name, domain, run);
        QStringList reasons;
        for (const TReport& r : reports->Of(TReport::FailedComputer))
            reasons << r.Reason;
        const bool online = m.value(QStringLiteral("online")).toBool(true);
        if (!online) {
            EXPECT_EQ(reasons, QStringList{QStringLiteral("Cannot Ping Machine under 3000ms")});
            EXPECT_TRUE(LinksOn(name).isEmpty());
            continue;
        }
        // What fails on the demo network fails here for the same reason; everything else succeeds. A Remote
        // Registry service that is disabled stops the machine, while NT 4, which has none, answers anyway.
        const bool nt4 = m.value(QStringLiteral("os")).toString() == QStringLiteral("nt4");
        if (m.contains(QStringLiteral("faults")) ||
            (!nt4 && m.value(QStringLiteral("remoteRegistry")).toString() == QStringLiteral("disabled"))) {
            EXPECT_FALSE(reasons.isEmpty());
            EXPECT_TRUE(LinksOn(name).isEmpty());
            continue;
        }
        EXPECT_EQ(reasons,
                  nt4 ? QStringList{QStringLiteral("Failed to start Remote Registry service")} : QStringList());
        // (A machine nobody is logged on to has a row that says so first.)
        const QStringList rows = reports->Lines(TReport::StatusRow);
        EXPECT_TRUE(rows.contains(name + QStringLiteral(" | Creating Shortcut | Word")))
            << rows.join(u'\n').toStdString();
        EXPECT_EQ(LinksOn(name).size(), 1);
        ++created;
    }
    EXPECT_GE(created, kMachines * 3 / 4);
}

TEST_F(LargeNetworkRun, TheProgramsSettingsAreKeptInItsLogonsProfile) {
    {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey(QStringLiteral("\\Software\\Sorvanto 2.x\\Settings"), true));
        registry.WriteString(QStringLiteral("MultiThreads"), QStringLiteral("12"));
    }
    // The network opened anew, as at the next start of the program.
    ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Copy->path()));
    InitializeRegistryServices();
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKeyReadOnly(QStringLiteral("\\Software\\Sorvanto 2.x\\Settings")));
    EXPECT_EQ(registry.ReadString(QStringLiteral("MultiThreads")), QStringLiteral("12"));
}
