// Gathering a machine's information and writing it into the machine table: every item with data, without it
// and failing, machines out of reach, and the append, replace and merge writers.
#include "core/registry.h"
#include "inventory/gatherers.h"
#include "platform/simnet/regfile.h"
#include "tests/inventory/inventorynet.h"

#include <gtest/gtest.h>

using inventorynet::InventoryNetworkTest;
using inventorynet::LogCapture;
namespace regtype = simnet::regtype;

namespace {

// Key on the simulated machine whose InstallDate, CurrentVersion, CurrentBuildNumber and
// CSDVersion values one test overwrites or deletes, so that single items cannot be read.
const QString kCV = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
// Parent key of the per-application subkeys. Each subkey's DisplayName and optional DisplayVersion
// become one line of InstalledApps.
const QString kUninstall = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall");

// Records the states passed to the gatherer's status callback, in call order. On each call it also
// checks that the machine name starts with a double backslash, even when the test passed a bare
// name such as "PC-XP01".
struct StatusLog {
    QList<int> States;
    // The returned callback captures this, so the StatusLog must outlive the GatherMachineInfo
    // call that receives it.
    TGatherStatus Sink() {
        return [this](int state, const QString& machine) {
            States.append(state);
            EXPECT_TRUE(machine.startsWith(QLatin1StringView("\\\\")));
        };
    }
};

} // namespace

class Gatherers : public InventoryNetworkTest {};

TEST_F(Gatherers, EveryItemOfAReachableMachine) {
    StatusLog status;
    // PC-XP01 in the shared network has a description, 512 MB, two applications and the profiles
    // jsmith and tsmadmin, so every item of dcAllInformation has data to find.
    const TMachineInfo info =
        GatherMachineInfo(QStringLiteral("PC-XP01"), dcAllInformation, TConnectMode::UnlessBasicOnly, status.Sink());
    // A reachable machine keeps exactly the requested mask, and no dcDisconnected bit is added.
    EXPECT_EQ(info.Flags, dcAllInformation);
    EXPECT_EQ(info.Description, QStringLiteral("Front desk"));
    EXPECT_EQ(info.IPAddress, QStringLiteral("10.9.0.21"));
    ASSERT_TRUE(info.TimeOfDay);
    // The machine's clock is compared with the local one as TDateTime values, allowing a
    // difference of up to 1.0.
    EXPECT_NEAR(info.TimeOfDay->Value, TDateTime::FromQDateTime(QDateTime::currentDateTime()).Value, 1.0);
    EXPECT_FALSE(info.ProductID.isEmpty());
    EXPECT_EQ(info.OSVersion, QStringLiteral("5.1"));
    EXPECT_TRUE(info.ServicePack.startsWith(QLatin1StringView("Service Pack")));
    ASSERT_TRUE(info.InstallDate);
    EXPECT_GE(info.InstallDate->Date().year(), 2003);
    EXPECT_EQ(info.BuildNumber, 2600);
    EXPECT_EQ(info.OSType, QStringLiteral("Workstation"));
    EXPECT_FALSE(info.BIOSSerialNumber.isEmpty());
    EXPECT_FALSE(info.MonitorType.isEmpty());
    EXPECT_EQ(info.PhysicalMemory, 524288); // 512 MB through WMI, in kilobytes
    // Seventeen characters means six two-digit groups with five separators, the form the next test
    // checks against a pattern.
    EXPECT_EQ(info.MACAddress.size(), 17);
    EXPECT_FALSE(info.ComputerSystemProductName.isEmpty());
    EXPECT_FALSE(info.Processor.isEmpty());
    EXPECT_EQ(info.CurrentUsers, QStringLiteral("jsmith")); // tsmadmin is excluded
    EXPECT_TRUE(
        info.InstalledApps.contains(QStringLiteral("Microsoft Office Professional Edition 2003 (11.0.8173.0)\r\n")));
    // Two line ends mean one line for each application given to PC-XP01, each line ended by CRLF.
    EXPECT_EQ(info.InstalledApps.count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(info.ScanDate, QDate::currentDate());
    // The callback is called three times, with the states 1, 2 and 3 in that order.
    EXPECT_EQ(status.States, (QList<int>{1, 2, 3}));
}

TEST_F(Gatherers, MemoryAndAdapterWithoutWmiComeFromRegistryAndNetwork) {
    // The name is given in UNC form here, and the gatherer accepts it as well as a bare name.
    const TMachineInfo info = GatherMachineInfo(
        QStringLiteral("\\\\PC-XP01"), dcBasic | dcPhysicalMemory | dcMACAddress, TConnectMode::UnlessBasicOnly);
    qint32 mb = 0;
    ASSERT_TRUE(GetPhysicalMemoryFromRegistry(QStringLiteral("\\\\PC-XP01"), mb));
    // A registry figure of 0 or less leaves PhysicalMemory empty, so the expectation follows the
    // same rule.
    EXPECT_EQ(info.PhysicalMemory, mb > 0 ? std::optional<qint32>(mb) : std::nullopt);
    // Six uppercase hex pairs joined by hyphens; on failure the actual text is printed.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(info.MACAddress).hasMatch())
        << info.MACAddress.toStdString();
    EXPECT_TRUE(info.Description.isEmpty());
    EXPECT_TRUE(info.IPAddress.isEmpty()); // not asked for
}

TEST_F(Gatherers, UnreachableMachinesGetOnlyTheMark) {
    // A switched-off machine, a machine whose Remote Registry is stopped and a name not on the
    // network must all give the same result.
    for (const char* name : {"PC-OFF", "PC-STOPPED", "NOSUCHPC"}) {
        SCOPED_TRACE(name);
        StatusLog status;
        const TMachineInfo info =
            GatherMachineInfo(QString::fromLatin1(name), 0x3FFFF, TConnectMode::UnlessBasicOnly, status.Sink());
        // The requested mask is kept as given with dcDisconnected added, while every value stays
        // empty.
        EXPECT_EQ(info.Flags, 0x3FFFFu | dcDisconnected);
        EXPECT_TRUE(info.Description.isEmpty() && info.IPAddress.isEmpty() && info.OSVersion.isEmpty() &&
                    info.InstalledApps.isEmpty() && info.CurrentUsers.isEmpty());
        EXPECT_FALSE(info.TimeOfDay || info.PhysicalMemory || info.BuildNumber);
        // No state is reported for a machine that cannot be reached.
        EXPECT_TRUE(status.States.isEmpty());
        // The scan date is set even when nothing could be read.
        EXPECT_EQ(info.ScanDate, QDate::currentDate());
    }
}

TEST_F(Gatherers, BasicMaskReadsNothingUnlessAlwaysConnecting) {
    // With only dcBasic asked for and UnlessBasicOnly, no connection is attempted, so even the
    // switched-off PC-OFF is left unmarked.
    const TMachineInfo load = GatherMachineInfo(QStringLiteral("PC-OFF"), dcBasic, TConnectMode::UnlessBasicOnly);
    EXPECT_EQ(load.Flags, dcBasic); // no connection tried, so not marked
    EXPECT_EQ(load.ScanDate, QDate::currentDate());
    // Always forces a connection for the same mask; the connection fails and the mark is added.
    const TMachineInfo refresh = GatherMachineInfo(QStringLiteral("PC-OFF"), dcBasic, TConnectMode::Always);
    EXPECT_EQ(refresh.Flags, dcBasic | dcDisconnected);
    // Here the incoming mask already carries dcDisconnected, as a row from an earlier failed scan
    // would.
    const TMachineInfo reachable =
        GatherMachineInfo(QStringLiteral("PC-XP01"), dcBasic | dcDisconnected, TConnectMode::Always);
    EXPECT_EQ(reachable.Flags, dcBasic); // a reachable machine loses an old mark
}

TEST_F(Gatherers, ValuesThatCannotBeReadStayEmptyAndTheRestIsGathered) {
    simnet::TSimMachine* m = Machine("PC-XP01");
    // InstallDate stored as plain text, CurrentVersion stored as a DWORD instead of a string, and
    // a build number without digits each make exactly one item fail.
    testsupport::SetMachineValue(m, kCV, QStringLiteral("InstallDate"), regtype::Sz,
                                 simnet::RegStringData(QStringLiteral("2004-01-01")));
    testsupport::SetMachineValue(m, kCV, QStringLiteral("CurrentVersion"), regtype::Dword, simnet::RegDwordData(5));
    testsupport::SetMachineValue(m, kCV, QStringLiteral("CurrentBuildNumber"), regtype::Sz,
                                 simnet::RegStringData(QStringLiteral("build")));
    // With CSDVersion removed, the service pack is simply absent.
    testsupport::DeleteMachineValue(m, kCV, QStringLiteral("CSDVersion"));
    // Created before the gather so that the failure lines are captured.
    LogCapture log;
    const TMachineInfo info =
        GatherMachineInfo(QStringLiteral("PC-XP01"), dcAllInformation, TConnectMode::UnlessBasicOnly);
    EXPECT_FALSE(info.InstallDate);
    EXPECT_TRUE(info.OSVersion.isEmpty());
    EXPECT_FALSE(info.BuildNumber); // not a number: empty
    EXPECT_TRUE(info.ServicePack.isEmpty());
    // Failing items do not stop the others: the product ID, the applications and the users are
    // still read.
    EXPECT_FALSE(info.ProductID.isEmpty());
    EXPECT_FALSE(info.InstalledApps.isEmpty());
    EXPECT_EQ(info.CurrentUsers, QStringLiteral("jsmith"));
    // Each failure is logged under a name made of GatherMachineInfo and the gatherer of that item.
    EXPECT_TRUE(log.Text.contains(QStringLiteral("GatherMachineInfo.GatherInstallDate"))) << log.Text.toStdString();
    EXPECT_TRUE(log.Text.contains(QStringLiteral("GatherMachineInfo.GatherOSVersion")));
    EXPECT_FALSE(log.Text.contains(QStringLiteral("GatherServicePack"))); // a missing optional value is no failure
}

TEST_F(Gatherers, InstalledApplicationLines) {
    simnet::TSimMachine* m = Machine("PC-2K01");
    // Adds an Uninstall subkey with a DisplayName and, unless version is nullptr, a
    // DisplayVersion.
    const auto app = [&](const char* key, const char* name, const char* version) {
        const QString path = kUninstall + u'\\' + QString::fromLatin1(key);
        testsupport::SetMachineValue(m, path, QStringLiteral("DisplayName"), regtype::Sz,
                                     simnet::RegStringData(QString::fromLatin1(name)));
        if (version)
            testsupport::SetMachineValue(m, path, QStringLiteral("DisplayVersion"), regtype::Sz,
                                         simnet::RegStringData(QString::fromLatin1(version)));
    };
    // Blanks around a name are trimmed, a name made only of blanks drops the entry, an empty
    // version still gives "()", and a missing version gives the bare name.
    app("A", "  Tool A  ", "2.0");
    app("B", "   ", "1.0");
    app("C", "Tool C", "");
    app("D", "Tool D", nullptr);
    // A DisplayName stored as a DWORD is the damaged entry.
    testsupport::SetMachineValue(m, kUninstall + QStringLiteral("\\E"), QStringLiteral("DisplayName"), regtype::Dword,
                                 simnet::RegDwordData(1));
    LogCapture log;
    const TMachineInfo info =
        GatherMachineInfo(QStringLiteral("PC-2K01"), dcBasic | dcInstalledApps, TConnectMode::UnlessBasicOnly);
    // PC-2K01 has no applications of its own, so only the planted entries appear: A, C and D, each
    // ended by CRLF.
    EXPECT_EQ(info.InstalledApps, QStringLiteral("Tool A (2.0)\r\nTool C ()\r\nTool D\r\n"));
    EXPECT_TRUE(log.Text.contains(QStringLiteral("ReadInstalledApps"))); // the damaged entry is logged and skipped
}

TEST(AccountsText, QuotesNamesThatNeedIt) {
    // A name containing a blank, a comma or a double quote is quoted, and each inner quote is
    // doubled. Plain names stay bare.
    EXPECT_EQ(AccountsCommaText({"jsmith", "Mary Jones", "a,b", "say \"hi\""}),
              QStringLiteral("jsmith,\"Mary Jones\",\"a,b\",\"say \"\"hi\"\"\""));
    // An empty list gives empty text.
    EXPECT_EQ(AccountsCommaText({}), QString());
}

// Works on a bare machine table with no simulated network; SetUp builds the table for each test
// through SetupMachineTable.
class RecordWriters : public ::testing::Test {
protected:
    void SetUp() override { SetupMachineTable(Table); }

    // Six items are flagged and filled. PhysicalMemory and Node stay empty so that their null
    // fields can be checked.
    TMachineInfo Full() const {
        TMachineInfo info;
        info.Flags = dcBasic | dcDescription | dcIPAddress | dcTimeOfDay | dcBuildNumber | dcInstalledApps;
        info.Description = QStringLiteral("Desk");
        info.IPAddress = QStringLiteral("10.0.0.1");
        info.TimeOfDay = TDateTime(39500.5);
        info.BuildNumber = 2600;
        info.InstalledApps = QStringLiteral("App\r\n");
        info.ScanDate = QDate(2008, 3, 1);
        return info;
    }
    static TMachineInfo Basic() {
        TMachineInfo info;
        info.Flags = dcBasic;
        return info;
    }
    // Reads the field of the table's current row, which the writers move.
    QVariant Value(int field) const { return Table.Field(field)->Value(); }

    TkbmMemTable Table;
};

TEST_F(RecordWriters, AppendWritesEveryFieldAndMakesTheRowCurrent) {
    AppendMachineRecord(Table, QStringLiteral("Net"), QStringLiteral("CORP"), QStringLiteral("\\\\PC1"), Full());
    // A 70-character name, longer than the 60 characters the field holds.
    AppendMachineRecord(Table, QStringLiteral("Net"), QStringLiteral("CORP"), QString(70, u'X'), Basic());
    EXPECT_EQ(Table.RecordCount(), 2);
    // After an append the new row is current, so this is the ID of the second row.
    EXPECT_EQ(Value(mfID).toInt(), 1);
    EXPECT_EQ(Value(mfMachineName).toString(), QString(60, u'X')); // cut to the field's width
    Table.First();
    EXPECT_EQ(Value(mfID).toInt(), 0); // the first ID of a fresh table
    // The leading double backslash of "\\PC1" is not stored.
    EXPECT_EQ(Value(mfMachineName).toString(), QStringLiteral("PC1"));
    EXPECT_FALSE(Value(mfNode).isValid());
    EXPECT_EQ(Value(mfIPAddress).toString(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(Value(mfBuildNumber).toInt(), 2600);
    // An empty optional is written as a null field.
    EXPECT_FALSE(Value(mfPhysicalMemory).isValid());
    EXPECT_EQ(Value(mfScanDate).toDate(), QDate(2008, 3, 1));
    // The writer stamps the last-update time itself.
    EXPECT_TRUE(Value(mfLastUpdateDateTime).isValid());
}

TEST_F(RecordWriters, ReplaceEmptiesWhatWasNotGatheredMergeKeepsIt) {
    struct Case {
        bool Merge;
        TDataContentFlags Stored;
        TDataContentFlags New;
        TDataContentFlags Expected;
        bool KeepsAddress;
    };
    // Replace stores the new flags and empties the IP address that the update lacks. Merge ORs the
    // stored and new flags, drops a stored dcDisconnected (third case) but keeps a new one (fourth
    // case), and keeps the old address.
    const Case cases[] = {
        {false, dcBasic | dcIPAddress, dcBasic | dcTimeOfDay, dcBasic | dcTimeOfDay, false},
        {true, dcBasic | dcIPAddress, dcBasic | dcTimeOfDay, dcBasic | dcIPAddress | dcTimeOfDay, true},
        {true, dcBasic | dcIPAddress | dcDisconnected, dcBasic | dcTimeOfDay, dcBasic | dcIPAddress | dcTimeOfDay,
         true},
        {true, dcBasic | dcIPAddress, dcBasic | dcTimeOfDay | dcDisconnected,
         dcBasic | dcIPAddress | dcTimeOfDay | dcDisconnected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Merge ? "merge" : "replace");
        // The table is emptied for each case so that the appended row is the only row.
        Table.EmptyTable();
        TMachineInfo stored = Full();
        stored.Flags = c.Stored;
        // Append writes every value of Full, including InstalledApps, even though c.Stored has no
        // bit for it.
        AppendMachineRecord(Table, QStringLiteral("Net"), QStringLiteral("CORP"), QStringLiteral("PC1"), stored);
        const qint32 id = Value(mfID).toInt();
        TMachineInfo update;
        update.Flags = c.New;
        update.ScanDate = QDate(2008, 4, 1);
        // UpdateMachineRecord finds the row by its ID and reports whether it found one.
        ASSERT_TRUE(UpdateMachineRecord(Table, id, c.Merge, update));
        EXPECT_EQ(TDataContentFlags(Value(mfDataContentFlag).toLongLong()), c.Expected);
        EXPECT_EQ(Value(mfIPAddress).toString(), c.KeepsAddress ? QStringLiteral("10.0.0.1") : QString());
        // The update carries no applications: replace empties the stored list and merge keeps it.
        EXPECT_EQ(Value(mfInstalledApps).toString().isEmpty(), !c.Merge);
        EXPECT_EQ(Value(mfDescription).toString(), QStringLiteral("Desk")); // no new description: kept in both
        EXPECT_EQ(Value(mfScanDate).toDate(), QDate(2008, 4, 1));
        // An ID with no row gives false, in both modes.
        EXPECT_FALSE(UpdateMachineRecord(Table, id + 100, c.Merge, update));
    }
}
