// The address sweep of "Add Machine(s) via IP-Range" over the simulated network, and the merge of what it
// found into the machine table.
#include "inventory/addresssweep.h"
#include "inventory/machinetable.h"
#include "tests/inventory/inventorynet.h"

#include <QDateTime>

namespace {

class AddressSweep : public inventorynet::InventoryNetworkTest {
protected:
    void TearDown() override {
        // Faults are set on the shared network, so they are cleared before the base teardown and a
        // failure injected by one test cannot reach later tests.
        Net->ClearFaults();
        InventoryNetworkTest::TearDown();
    }
    /// Sweeps and returns whether the addresses were valid; Looked and Found collect what happened.
    bool Sweep(const char* from, const char* to, int stopAfter = -1) {
        // Run's return value tells whether the addresses were valid; the callbacks collect each
        // looked-up address and each name found.
        TAddressSweep sweep;
        sweep.OnProcessing = [this](const QString& address) { Looked.append(address); };
        sweep.OnFound = [this](const TFoundHost& host) {
            Found.append(host.ProviderName + "/" + host.DomainName + "/" + host.MachineName);
        };
        // Stopped is checked before each address. With stopAfter 3 it turns true once three
        // addresses have been looked up, and with -1 it never does.
        sweep.Stopped = [this, stopAfter] { return stopAfter >= 0 && Looked.size() >= stopAfter; };
        return sweep.Run(QString::fromLatin1(from), QString::fromLatin1(to), "Net", "CORP");
    }
    QStringList Looked;
    QStringList Found;
};

} // namespace

TEST_F(AddressSweep, LooksUpEveryAddressInRisingOrderAndListsTheNamesFound) {
    ASSERT_TRUE(Sweep("10.9.0.1", "10.9.0.30"));
    ASSERT_EQ(Looked.size(), 30);
    EXPECT_EQ(Looked.first(), "10.9.0.1");
    EXPECT_EQ(Looked[20], "10.9.0.21");
    EXPECT_EQ(Looked.last(), "10.9.0.30");
    // Domain machines answer with their DNS names: cut at the first dot and in capitals. A machine that is
    // switched off keeps its record in the name service.
    EXPECT_EQ(Found, (QStringList{"Net/CORP/ADMINPC", "Net/CORP/PC-XP01", "Net/CORP/PC-2K01", "Net/CORP/PC-STOPPED",
                                  "Net/CORP/PC-OFF"}));
}

TEST_F(AddressSweep, TheRangeIsABoxOfOctets) {
    // Third octet 0 to 3 times fourth octet 20 to 21 gives 8 addresses, and the fourth octet
    // changes fastest.
    ASSERT_TRUE(Sweep("10.9.0.20", "10.9.3.21"));
    EXPECT_EQ(Looked, (QStringList{"10.9.0.20", "10.9.0.21", "10.9.1.20", "10.9.1.21", "10.9.2.20", "10.9.2.21",
                                   "10.9.3.20", "10.9.3.21"}));
    EXPECT_EQ(Found, (QStringList{"Net/CORP/PC-XP01", "Net/CORP/HOMEPC", "Net/CORP/VMHOST", "Net/CORP/LABPC"}));
}

TEST_F(AddressSweep, EmptyAndInvalidRangesLookNothingUp) {
    // Valid is what Run must return. An empty range is still valid but looks nothing up, while an
    // unparsable address or the parser's error value makes Run return false.
    struct Case {
        const char* From;
        const char* To;
        bool Valid;
    } cases[] = {
        {"10.0.0.250", "10.0.1.5", true}, // the fourth octet's range is empty
        {"10.9.0.22", "10.9.0.21", true},  {"300.0.0.1", "300.0.0.5", false},
        {"10.9.0.1", "10.9.0.300", false}, {"10.9.0.1", "255.255.255.255", false}, // the parser's error value
        {"", "10.9.0.5", false},
    };
    for (const Case& c : cases) {
        Looked.clear();
        EXPECT_EQ(Sweep(c.From, c.To), c.Valid) << c.From << " " << c.To;
        EXPECT_TRUE(Looked.isEmpty()) << c.From << " " << c.To;
    }
}

TEST_F(AddressSweep, AStopEndsTheSweepBeforeTheNextAddress) {
    ASSERT_TRUE(Sweep("10.9.0.20", "10.9.0.30", 3));
    EXPECT_EQ(Looked, (QStringList{"10.9.0.20", "10.9.0.21", "10.9.0.22"}));
    EXPECT_EQ(Found, (QStringList{"Net/CORP/PC-XP01", "Net/CORP/PC-2K01"}));
}

TEST_F(AddressSweep, WithoutSocketsNothingIsLookedUpAndTheLogSaysWhy) {
    inventorynet::LogCapture log;
    // Socket startup fails, so the sweep returns false before any address. The sweep that follows
    // succeeds, so the failure does not outlast this sweep.
    ASSERT_TRUE(Net->SetFault(QString(), "WSAStartup", {10091, {}, 1}));
    EXPECT_FALSE(Sweep("10.9.0.20", "10.9.0.22"));
    EXPECT_TRUE(Looked.isEmpty());
    EXPECT_TRUE(log.Text.contains("Unable to perform WSAStartup")) << log.Text.toStdString();
    // The next sweep starts normally.
    EXPECT_TRUE(Sweep("10.9.0.21", "10.9.0.21"));
    EXPECT_EQ(Found, QStringList{"Net/CORP/PC-XP01"});
}

TEST(AddressSweepMerge, NewNamesBecomeUnconfirmedMachinesOnceAndLetterCaseCounts) {
    TkbmMemTable table;
    SetupMachineTable(table);
    table.Append();
    table.Field(mfDataContentFlag)->SetAsLargeInt(dcBasic);
    table.Field(mfProviderName)->SetAsString("Net");
    table.Field(mfDomainName)->SetAsString("CORP");
    table.Field(mfMachineName)->SetAsString("PC-XP01");
    table.Post();
    // One second back, so a timestamp written within the same second as this line still compares
    // as not earlier.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const std::vector<TFoundHost> found = {{"Net", "CORP", "PC-XP01"},
                                           {"Net", "CORP", "pc-xp01"},
                                           {"Net", "HOME", "PC-XP01"},
                                           {"Net", "CORP", "PC-NEW"},
                                           {"Net", "CORP", "PC-NEW"}}; // two addresses, one name
    // Three rows are added. The exact duplicate of the existing row is skipped; the lower-case
    // name and the other domain count as new; PC-NEW, found twice, is added once.
    EXPECT_EQ(MergeFoundMachines(found, table), 3);
    ASSERT_EQ(table.RecordCount(), 4);
    QStringList rows;
    for (int row = 1; row < 4; ++row) {
        rows.append(table.RowValue(row, mfDomainName).toString() + "/" + table.RowValue(row, mfMachineName).toString());
        EXPECT_EQ(table.RowValue(row, mfDataContentFlag).toInt(), 0x80001);
        EXPECT_GE(table.RowValue(row, mfLastUpdateDateTime).toDateTime(), before);
        // A merged machine has neither an address nor a scan date, only the name found.
        EXPECT_FALSE(table.RowValue(row, mfIPAddress).isValid());
        EXPECT_FALSE(table.RowValue(row, mfScanDate).isValid());
    }
    EXPECT_EQ(rows, (QStringList{"CORP/pc-xp01", "HOME/PC-XP01", "CORP/PC-NEW"}));
}
