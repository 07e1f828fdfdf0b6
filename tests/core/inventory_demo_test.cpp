// The hardware items of the machine list on the demo network that ships with the program: what a user sees
// at the first start.
#include "core/cpuinfo.h"
#include "core/sockets.h"
#include "core/wmi.h"
#include "tests/common/simnetfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each test opens the demo network shipped with the program in a fresh temporary folder, then
// starts COM and the socket layer; the WMI, registry-backed processor text and ping calls below
// run on top of them, and TearDown ends them in reverse order. One test checks that an online XP
// machine answers every machine-list query with the values its simulated machine holds. The other
// checks the texts and false results for a machine without WMI, an offline one, and one whose
// Remote Registry service is stopped.
class DemoInventory : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        ASSERT_TRUE(testsupport::OpenDemoNetwork(Dir.path()));
        ASSERT_TRUE(SUCCEEDED(CoInitialize()));
        ASSERT_TRUE(SocketStartup());
    }
    void TearDown() override {
        SocketCleanup();
        CoUninitialize();
    }

    QTemporaryDir Dir;
};

} // namespace

TEST_F(DemoInventory, MachineListItemsOfAnXpLaptop) {
    const QString serial = GetBIOSSerialNumber(QStringLiteral("PC-XP01"));
    EXPECT_EQ(serial.size(), 10) << serial.toStdString();
    EXPECT_EQ(GetMonitorType(QStringLiteral("PC-XP01")), QStringLiteral("Default Monitor"));
    EXPECT_EQ(GetComputerSystemProduct(QStringLiteral("PC-XP01")), QStringLiteral("Dell Inc. Latitude D620"));
    EXPECT_EQ(GetPhysicalMemory(QStringLiteral("PC-XP01")), 512u * 1048576u);
    // The MAC address WMI gives is the one of the machine's network transport.
    simnet::TSimMachine* pc = simnet::TSimNetwork::Shared().FindMachine(u"PC-XP01");
    ASSERT_TRUE(pc);
    // If several transports have Tcpip in their name, the last one in the list wins; WMI gives the
    // address with colons, so they are removed before comparing.
    QString transportMac;
    for (const simnet::TSimTransport& t : pc->Transports) {
        if (t.Name.contains(QLatin1StringView("Tcpip")))
            transportMac = t.Address;
    }
    EXPECT_EQ(GetMACAddressWmi(QStringLiteral("PC-XP01")).remove(u':'), transportMac);

    QString processors;
    EXPECT_TRUE(GetProcessorInfoText(QStringLiteral("PC-XP01"), processors));
    EXPECT_TRUE(processors.startsWith(QStringLiteral("~MHz: 1800 Intel(R) Pentium(R) 4 CPU")))
        << processors.toStdString();

    // The measured round trip must equal the simulated machine's PingMs exactly, well inside the
    // 1000 ms timeout.
    DWORD roundTrip = 0;
    EXPECT_TRUE(PingHostRtt(QStringLiteral("PC-XP01"), roundTrip, 1000));
    EXPECT_EQ(roundTrip, DWORD(pc->PingMs));
}

TEST_F(DemoInventory, MachinesWithoutAnswers) {
    EXPECT_EQ(GetBIOSSerialNumber(QStringLiteral("PC-NT401")), QStringLiteral("<WMI not available>"));
    EXPECT_EQ(GetBIOSSerialNumber(QStringLiteral("PC-OFF01")), QStringLiteral("<WMI The RPC server is unavailable. >"));
    EXPECT_FALSE(PingHost(QStringLiteral("PC-OFF01"), 1000));
    // Starts non-empty so the test can see that a failed call clears the output rather than
    // leaving it untouched.
    QString processors = QStringLiteral("old");
    EXPECT_FALSE(GetProcessorInfoText(QStringLiteral("PC-XP02"), processors)) << "Remote Registry stopped";
    EXPECT_TRUE(processors.isEmpty());
}
