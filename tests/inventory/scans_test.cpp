// Scans over the test network compared with the table and the tree they leave: the whole network, one domain,
// an address range, fetches by age, refreshes, and normal and hard stops in mid-scan.
#include "inventory/machineframe.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/testsupport.h"
#include "tests/inventory/inventorynet.h"
#include "tests/inventory/machinetree.h"

#include <QMimeData>
#include <QScopeGuard>
#include <QSemaphore>
#include <gtest/gtest.h>
#include <thread>

using inventorynet::InventoryNetworkTest;

namespace {

// The provider name used as the top-level tree node, with the test domains under it.
const QString kWindows = QStringLiteral("Microsoft Windows Network");

class Scans : public InventoryNetworkTest {
protected:
    void SetUp() override {
        InventoryNetworkTest::SetUp();
        // Each signal is recorded in arrival order. Tests compare Ended with Started to check that
        // each started thread reported its end with the same pointer.
        QObject::connect(&Frame, &TEnumTreeListFrame::OnThreadStart,
                         [this](TBaseDataSetThread* t) { Started.append(t); });
        QObject::connect(&Frame, &TEnumTreeListFrame::OnThreadTerminate,
                         [this](TBaseDataSetThread* t) { Ended.append(t); });
        // Each entry is the state number followed directly by the name. For example, "0\\ADMINPC"
        // is state 0, and the range test filters for state 9.
        QObject::connect(&Frame, &TEnumTreeListFrame::ProcessingMachine,
                         [this](int state, const QString& name) { Processing.append(QString::number(state) + name); });
        QObject::connect(&Frame, &TEnumTreeListFrame::ScanProgress, [this](int percent) { Progress.append(percent); });
        QObject::connect(&Frame, &TEnumTreeListFrame::BuildingNetwork,
                         [this](const QString& text) { Building.append(text); });
    }
    // BeforeMachineHook is static and shared by every thread. Clearing it stops a hook that
    // captures this test's locals from running in the next test.
    void TearDown() override {
        TBaseDataSetThread::BeforeMachineHook = nullptr;
        InventoryNetworkTest::TearDown();
    }

    // Waits up to 10 seconds for the scan to end.
    bool WaitIdle() {
        return testsupport::WaitUntil([this] { return !Frame.IsScanRunning(); }, 10000);
    }
    // Adds a row with the description "Kept", a fixed address and a scan date (today unless
    // given). Tests check later whether a scan kept or replaced these values.
    void AddRow(const char* provider, const char* domain, const char* machine, TDataContentFlags flags,
                QDate scanned = QDate::currentDate()) {
        TkbmMemTable& t = *Frame.tbMachineData;
        t.Append();
        t.Field(mfDataContentFlag)->SetAsLargeInt(flags);
        t.Field(mfProviderName)->SetAsString(QString::fromLatin1(provider));
        t.Field(mfDomainName)->SetAsString(QString::fromLatin1(domain));
        t.Field(mfMachineName)->SetAsString(QString::fromLatin1(machine));
        t.Field(mfDescription)->SetAsString(QStringLiteral("Kept"));
        t.Field(mfIPAddress)->SetAsString(QStringLiteral("1.2.3.4"));
        t.Field(mfScanDate)->SetValue(scanned);
        t.Post();
    }
    // Formats each row as "DOMAIN/MACHINE#ID" in table order. The IDs show whether a row was kept,
    // refetched in place or appended, as in "CORP/PC-2K01#1".
    QStringList Rows() const {
        QStringList rows;
        const TkbmMemTable& t = *Frame.tbMachineData;
        for (int row = 0; row < t.RecordCount(); ++row)
            rows.append(QStringLiteral("%1/%2#%3")
                            .arg(t.RowValue(row, mfDomainName).toString(), t.RowValue(row, mfMachineName).toString())
                            .arg(t.RowValue(row, mfID).toInt()));
        return rows;
    }
    // Uses the first row with that machine name. When there is none, the result is an invalid
    // QVariant, whose toString() is empty.
    QVariant Value(const char* machine, int field) const {
        const int row = Frame.tbMachineData->FindRow(QStringLiteral("MachineName"), QString::fromLatin1(machine));
        return row < 0 ? QVariant() : Frame.tbMachineData->RowValue(row, field);
    }
    QTreeWidgetItem* Node(const QString& path) const { return machinetree::Node(Frame, path); }
    static QStringList Children(const QTreeWidgetItem* node) { return machinetree::Children(node); }
    // Adds to the current selection rather than replacing it, which is why tests call
    // clearSelection first.
    void Select(const QString& path) {
        QTreeWidgetItem* node = Node(path);
        ASSERT_TRUE(node) << path.toStdString();
        Frame.tlMachineList->selectionModel()->select(Frame.tlMachineList->indexFromItem(node),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    TEnumTreeListFrame Frame;
    QList<TBaseDataSetThread*> Started;
    QList<TBaseDataSetThread*> Ended;
    QStringList Processing;
    QList<int> Progress;
    QStringList Building;
};

} // namespace

TEST_F(Scans, WholeNetworkWithTheDefaultMask) {
    // A stale row from another provider. LoadAll empties the table first, so it is gone
    // afterwards.
    AddRow("Old", "GONE", "STALE", dcBasic);
    Frame.RebuildTree();
    Frame.LoadAll(dcBasic);
    EXPECT_TRUE(Frame.IsScanRunning());
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(Started.size(), 1);
    EXPECT_EQ(Ended, Started);
    // A whole-network load reports building once, with an empty name.
    EXPECT_EQ(Building, QStringList{QString()});
    EXPECT_EQ(Frame.tbMachineData->RecordCount(), 7); // the table was emptied first
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(Frame.tbMachineData->RowValue(row, mfDataContentFlag).toInt(), 1);
        EXPECT_EQ(Frame.tbMachineData->RowValue(row, mfScanDate).toDate(), QDate::currentDate());
    }
    EXPECT_EQ(Children(Frame.tlMachineList->invisibleRootItem()), (QStringList{kWindows, "VmWare"}));
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))),
              (QStringList{"ADMINPC", "PC-2K01", "PC-OFF", "PC-STOPPED", "PC-XP01"}));
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Node(kWindows + QStringLiteral("/CORP/PC-OFF"))), nkMachine);
    EXPECT_EQ(Processing.first(), QStringLiteral("0\\\\ADMINPC"));
    EXPECT_EQ(Progress.last(), 100);
    // The table lock is released once the thread has ended.
    EXPECT_FALSE(Frame.tbMachineData->TableLock().IsLocked());
}

TEST_F(Scans, WholeNetworkWithEveryBitShowsEveryNodeKind) {
    Frame.LoadAll(dcAllInformation);
    ASSERT_TRUE(WaitIdle());
    const QString corp = kWindows + QStringLiteral("/CORP/");
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Node(corp + QStringLiteral("PC-OFF"))), nkDisconnectedMachine);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Node(corp + QStringLiteral("PC-STOPPED"))), nkDisconnectedMachine);
    // PC-STOPPED keeps every requested bit and gains the disconnected bit.
    EXPECT_EQ(Value("PC-STOPPED", mfDataContentFlag).toInt(), int(dcAllInformation | dcDisconnected));
    QTreeWidgetItem* xp = Node(corp + QStringLiteral("PC-XP01"));
    ASSERT_TRUE(xp);
    EXPECT_EQ(xp->text(1), QStringLiteral("Front desk"));
    EXPECT_EQ(xp->childCount(), 17); // fifteen items, the scan date and the applications heading
    QTreeWidgetItem* apps = Node(corp + QStringLiteral("PC-XP01/Installed Apps"));
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->childCount(), 2);
    EXPECT_EQ(Node(corp + QStringLiteral("PC-XP01/Current Users"))->text(1), QStringLiteral("jsmith"));
    EXPECT_TRUE(Processing.contains(QStringLiteral("3\\\\PC-XP01")));
}

// The HOME row and the manual CORP row survive. CORP's old PC-XP01 row (ID 0) is dropped and the
// five scanned machines are appended as IDs 3 to 7.
TEST_F(Scans, DomainLoadReplacesTheRowsOfItsMachinesOnly) {
    AddRow("Microsoft Windows Network", "CORP", "PC-XP01", dcBasic);
    AddRow("Microsoft Windows Network", "HOME", "HOMEPC", dcBasic);
    AddRow("Microsoft Windows Network", "CORP", "MANUAL", dcBasic | dcDisconnected);
    Frame.RebuildTree();
    Frame.LoadSpecificDomain(kWindows, QStringLiteral("CORP"), dcBasic | dcIPAddress);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Building, QStringList{kWindows});
    EXPECT_EQ(Rows(), (QStringList{"HOME/HOMEPC#1", "CORP/MANUAL#2", "CORP/ADMINPC#3", "CORP/PC-2K01#4",
                                   "CORP/PC-OFF#5", "CORP/PC-STOPPED#6", "CORP/PC-XP01#7"}));
    EXPECT_EQ(Value("PC-XP01", mfIPAddress).toString(), QStringLiteral("10.9.0.21"));
    // Six nodes: the five scanned machines plus MANUAL.
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))).size(), 6);
}

TEST_F(Scans, StoppedDomainLoadKeepsTheMachinesItDidNotReach) {
    AddRow("Microsoft Windows Network", "CORP", "PC-XP01", dcBasic);
    AddRow("Microsoft Windows Network", "CORP", "PC-OFF", dcBasic);
    // The stop is asked for before PC-2K01 is handled, yet PC-2K01 is still loaded. The rows for
    // PC-XP01 and PC-OFF, which were never reached, keep their IDs 0 and 1.
    TBaseDataSetThread::BeforeMachineHook = [this](const QString& machine) {
        if (machine == QStringLiteral("\\\\PC-2K01"))
            Frame.ScanThread()->Terminate();
    };
    Frame.LoadSpecificDomain(kWindows, QStringLiteral("CORP"), dcBasic);
    ASSERT_TRUE(WaitIdle());
    // ADMINPC and PC-2K01 were loaded; PC-OFF and PC-XP01 were not reached and keep their rows.
    EXPECT_EQ(Rows(), (QStringList{"CORP/PC-XP01#0", "CORP/PC-OFF#1", "CORP/ADMINPC#2", "CORP/PC-2K01#3"}));
    EXPECT_EQ(Ended, Started);
}

TEST_F(Scans, AddressRangeLooksUpEachAddressNotIgnored) {
    // The middle address of the range is on the ignore list, so only the first and third addresses
    // are looked up, as the two state-9 reports show.
    Frame.LoadViaIPRange(kWindows, QStringLiteral("RANGE"), dcBasic, {"10.9.0.22"}, QStringLiteral("10.9.0.21"),
                         QStringLiteral("10.9.0.23"));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Processing.filter(QRegularExpression(QStringLiteral("^9"))), (QStringList{"910.9.0.21", "910.9.0.23"}));
    EXPECT_EQ(Rows(), (QStringList{"RANGE/PC-XP01#0", "RANGE/PC-STOPPED#1"}));
    EXPECT_TRUE(Node(kWindows + QStringLiteral("/RANGE/PC-XP01")));

    // Sweeps octet by octet. The fourth octet runs from 250 to 2, an end below its start, so even
    // though the third octet rises, the sweep yields no hosts and still returns true.
    TLoadViaIPRangeDataSetThread sweep(&Frame, Frame.tbMachineData, dcBasic, kWindows, {}, {},
                                       QStringLiteral("10.0.5.250"), QStringLiteral("10.0.6.2"));
    QStringList hosts;
    EXPECT_TRUE(sweep.SweepAddressRange(hosts));
    EXPECT_TRUE(hosts.isEmpty()); // an octet whose end is below its start sweeps nothing
    // A non-numeric octet makes the sweep return false.
    TLoadViaIPRangeDataSetThread invalid(&Frame, Frame.tbMachineData, dcBasic, kWindows, {}, {},
                                         QStringLiteral("10.9.0.x"), QStringLiteral("10.9.0.23"));
    EXPECT_FALSE(invalid.SweepAddressRange(hosts));
}

TEST_F(Scans, FetchAddsUnlistedMachinesAndRefetchesOldOnes) {
    // The lowercase pc-xp01 row matches the scanned PC-XP01, so no second row is added for it.
    AddRow("Microsoft Windows Network", "CORP", "pc-xp01", dcBasic);
    AddRow("Microsoft Windows Network", "CORP", "PC-2K01", dcBasic, QDate::currentDate().addDays(-31));
    Frame.RebuildTree();
    QDateTime fetchStart;
    QObject::connect(&Frame, &TEnumTreeListFrame::MachinesFetched, [&](const QDateTime& s) { fetchStart = s; });
    // smAll adds the machines not yet listed (ADMINPC, PC-OFF, PC-STOPPED as IDs 2 to 4) and
    // leaves the 31-day-old PC-2K01 row as it was. MachinesFetched reports the fetch's start time.
    Frame.FetchNew(Node(kWindows + QStringLiteral("/CORP")), smAll, dcBasic);
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(fetchStart.isValid());
    EXPECT_EQ(Rows(), (QStringList{"CORP/pc-xp01#0", "CORP/PC-2K01#1", "CORP/ADMINPC#2", "CORP/PC-OFF#3",
                                   "CORP/PC-STOPPED#4"}));
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))).size(), 5); // the fetch made their nodes

    // smOver30Days refetches only PC-2K01, which is 31 days old, in place under its ID 1. ADMINPC
    // was written today and is skipped.
    Frame.FetchNew(Node(kWindows + QStringLiteral("/CORP")), smOver30Days, dcBasic | dcIPAddress);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Value("PC-2K01", mfID).toInt(), 1); // fetched again, same row
    EXPECT_EQ(Value("PC-2K01", mfScanDate).toDate(), QDate::currentDate());
    EXPECT_EQ(Value("PC-2K01", mfIPAddress).toString(), QStringLiteral("10.9.0.22"));
    EXPECT_EQ(Value("ADMINPC", mfIPAddress).toString(), QString()); // scanned today: left alone
    QTreeWidgetItem* node = Frame.MachineNodeOfId(1);
    ASSERT_TRUE(node);
    EXPECT_EQ(Children(node), (QStringList{"IP Address", "Scan Date"}));
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))).size(), 5);
}

TEST_F(Scans, RefreshMarksUnreachableMachinesAndUpdateByDateLeavesThem) {
    AddRow("Microsoft Windows Network", "CORP", "PC-OFF", dcBasic | dcDescription | dcIPAddress);
    AddRow("Microsoft Windows Network", "CORP", "PC-2K01", dcBasic | dcIPAddress);
    Frame.RebuildTree();

    Frame.tlMachineList->clearSelection();
    Select(kWindows + QStringLiteral("/CORP"));
    // An update by scan date over CORP for the OS version bit. PC-OFF cannot be reached and keeps
    // its flags and address, while PC-2K01 gains the OS bit merged with its earlier flags.
    Frame.UpdateByScanDate(smAll, dcOSVersion);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Value("PC-OFF", mfDataContentFlag).toInt(), int(dcBasic | dcDescription | dcIPAddress));
    EXPECT_EQ(Value("PC-OFF", mfIPAddress).toString(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Value("PC-2K01", mfDataContentFlag).toInt(), int(dcBasic | dcIPAddress | dcOSVersion)); // merged
    EXPECT_EQ(Value("PC-2K01", mfOSVersion).toString(), QStringLiteral("5.0"));

    Frame.tlMachineList->clearSelection();
    Select(kWindows + QStringLiteral("/CORP/PC-OFF"));
    // After a refresh, the unreachable PC-OFF carries the requested bits plus the disconnected
    // bit. Its description bit is gone and its address is cleared, but its description text is
    // kept, and its node has no children.
    Frame.RefreshSelected(dcIPAddress);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Value("PC-OFF", mfDataContentFlag).toInt(), int(dcBasic | dcIPAddress | dcDisconnected));
    EXPECT_EQ(Value("PC-OFF", mfIPAddress).toString(), QString());
    EXPECT_EQ(Value("PC-OFF", mfDescription).toString(), QStringLiteral("Kept"));
    QTreeWidgetItem* off = Node(kWindows + QStringLiteral("/CORP/PC-OFF"));
    ASSERT_TRUE(off);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(off), nkDisconnectedMachine);
    EXPECT_EQ(off->childCount(), 0);
    EXPECT_EQ(Progress.last(), 100);
}

TEST_F(Scans, NormalStopEndsAfterTheMachineInHandAndRebuilds) {
    Frame.RebuildTree();
    int seen = 0;
    // The second hook call asks for a stop, and that machine is still written. The table and the
    // rebuilt tree then hold exactly ADMINPC and PC-2K01.
    TBaseDataSetThread::BeforeMachineHook = [&](const QString&) {
        if (++seen == 2)
            Frame.ScanThread()->Terminate();
    };
    Frame.LoadAll(dcBasic);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Rows(), (QStringList{"CORP/ADMINPC#0", "CORP/PC-2K01#1"}));
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))), (QStringList{"ADMINPC", "PC-2K01"}));
    EXPECT_EQ(Ended, Started);
}

TEST_F(Scans, HardStopLeavesTheWindowIdleAtOnceAndDropsTheThreadsReports) {
    // A node with no row, used to check that the hard stop leaves the tree as it was before the
    // scan.
    Frame.AddMachineNames(kWindows, QStringLiteral("CORP"), {"BEFORE"});
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> held{false};
    TBaseDataSetThread::BeforeMachineHook = [&](const QString& machine) {
        // The exchange makes only the first scan block. The new scan started after the stop passes
        // PC-2K01 freely.
        if (machine == QStringLiteral("\\\\PC-2K01") && !held.exchange(true)) {
            entered.release();
            release.acquire();
        }
    };
    Frame.LoadAll(dcBasic);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return entered.available() > 0; }));
    // Lets ADMINPC's reports arrive before they are counted, so that later only the new scan's
    // reports are compared.
    testsupport::ProcessEventsFor(50);
    const int reportsBefore = Processing.size();
    // Returns without waiting for the blocked thread. Ended receives nullptr in place of a thread
    // pointer.
    Frame.StopScan(true);
    EXPECT_FALSE(Frame.IsScanRunning());
    EXPECT_EQ(Ended, (QList<TBaseDataSetThread*>{nullptr}));
    EXPECT_FALSE(Frame.tbMachineData->TableLock().IsLocked());    // released for the abandoned thread
    EXPECT_TRUE(Node(kWindows + QStringLiteral("/CORP/BEFORE"))); // the tree as it was before the scan
    EXPECT_EQ(Rows(), QStringList{"CORP/ADMINPC#1"});             // the table as far as the scan got

    // A new scan may start at once; the abandoned thread's later reports never arrive.
    release.release();
    Frame.LoadAll(dcBasic);
    ASSERT_TRUE(WaitIdle());
    testsupport::ProcessEventsFor(300);
    EXPECT_EQ(Processing.mid(reportsBefore).filter(QStringLiteral("PC-2K01")).size(), 1); // the new scan's only
    EXPECT_EQ(Frame.tbMachineData->RecordCount(), 7);
    // The nullptr entry from the hard stop plus the new scan's own thread.
    EXPECT_EQ(Ended.size(), 2);
}

TEST_F(Scans, HardStopStillMakesTheNodesOfTheRowsWrittenBeforeIt) {
    // PC-2K01 is listed unconfirmed and old, so the fetch writes it again; ADMINPC is new.
    AddRow("Microsoft Windows Network", "CORP", "PC-2K01", dcBasic | dcDisconnected, QDate::currentDate().addDays(-40));
    Frame.RebuildTree();
    ASSERT_EQ(TEnumTreeListDataFrame::NodeKind(Frame.MachineNodeOfId(0)), nkDisconnectedMachine);
    QSemaphore entered;
    QSemaphore release;
    TBaseDataSetThread::BeforeMachineHook = [&](const QString& machine) {
        if (machine == QStringLiteral("\\\\PC-OFF")) {
            entered.release();
            release.acquire();
        }
    };
    Frame.FetchNew(Node(kWindows + QStringLiteral("/CORP")), smOver30Days, dcBasic | dcIPAddress);
    // Waiting without running events: the nodes of the two rows written are still queued at the stop.
    entered.acquire();
    Frame.StopScan(true);
    release.release();
    testsupport::ProcessEventsFor(100);

    EXPECT_EQ(Rows(), (QStringList{"CORP/PC-2K01#0", "CORP/ADMINPC#1"}));
    QTreeWidgetItem* added = Frame.MachineNodeOfId(1);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->text(0), QStringLiteral("ADMINPC"));
    QTreeWidgetItem* refreshed = Frame.MachineNodeOfId(0);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(refreshed), nkMachine);
    // The refetched row's node is rebuilt as a connected machine with its IP Address and Scan Date
    // children.
    EXPECT_EQ(Children(refreshed), (QStringList{"IP Address", "Scan Date"}));
    EXPECT_EQ(Children(Node(kWindows + QStringLiteral("/CORP"))), (QStringList{"ADMINPC", "PC-2K01"}));
    // Status texts queued before the stop are not shown after the end.
    EXPECT_TRUE(Processing.isEmpty());
}

TEST_F(Scans, RefreshOneMachineFromAnotherThread) {
    AddRow("Microsoft Windows Network", "CORP", "PC-XP01", dcBasic | dcDisconnected);
    AddRow("Microsoft Windows Network", "CORP", "PC-OFF", dcBasic);
    Frame.RebuildTree();
    std::optional<bool> reachable;
    std::optional<bool> unreachable;
    // Each refresh runs on a non-GUI thread with COM initialised. The row index is passed and the
    // call returns whether the machine could be reached.
    std::thread worker([&] {
        CoInitialize();
        reachable = Frame.RefreshMachineNow(0, dcBasic | dcIPAddress);
        unreachable = Frame.RefreshMachineNow(1, dcBasic | dcIPAddress);
        CoUninitialize();
    });
    // Polls, which keeps the main thread's events running, before joining. A join first would
    // block those events while the worker runs.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return reachable && unreachable; }));
    worker.join();
    testsupport::ProcessEventsFor(20);
    EXPECT_TRUE(*reachable);
    EXPECT_FALSE(*unreachable);
    EXPECT_EQ(Value("PC-XP01", mfIPAddress).toString(), QStringLiteral("10.9.0.21"));
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Frame.MachineNodeOfId(0)), nkMachine);
    EXPECT_EQ(Children(Frame.MachineNodeOfId(0)), (QStringList{"IP Address", "Scan Date"}));
    EXPECT_EQ(TEnumTreeListDataFrame::NodeKind(Frame.MachineNodeOfId(1)), nkDisconnectedMachine);
    // An index with no row gives false.
    EXPECT_FALSE(Frame.RefreshMachineNow(99, dcBasic));
}

TEST_F(Scans, TheTreeGivesNoDragAndTakesNoDropWhileAScanHoldsTheTable) {
    AddRow("Microsoft Windows Network", "CORP", "PC-XP01", dcBasic);
    Frame.RebuildTree();
    Select(kWindows + QStringLiteral("/CORP/PC-XP01"));
    // A separate table with the three name fields, used as the drop target.
    TkbmMemTable queue(QStringLiteral("tbServiceInstall"));
    queue.AddField(QStringLiteral("ProviderName"), ftString, 60);
    queue.AddField(QStringLiteral("DomainName"), ftString, 60);
    queue.AddField(QStringLiteral("MachineName"), ftString, 60);
    queue.Open();
    // The fetch is held at its second new machine, the first one's row written under the lock it holds.
    QSemaphore entered;
    QSemaphore release;
    std::atomic<int> seen{0};
    // Holds the fetch at its second new machine, after the first new row was written under the
    // lock the scan holds.
    TBaseDataSetThread::BeforeMachineHook = [&](const QString&) {
        if (++seen == 2) {
            entered.release();
            release.acquire();
        }
    };
    // With lock checking on, the table counts accesses made outside its lock. The check after the
    // drop attempt expects none.
    TkbmMemTable::SetLockCheck(true);
    // Runs on any exit, including a failed assertion, so the held thread is let go and the scan
    // ends before lock checking is turned off.
    const auto cleanUp = qScopeGuard([&] {
        release.release(); // one more than the hook takes when the test went through
        WaitIdle();
        TkbmMemTable::SetLockCheck(false);
    });
    Frame.FetchNew(Node(kWindows + QStringLiteral("/CORP")), smAll, dcBasic);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return entered.available() > 0; }));

    // While the scan holds the table, no drag data is made and a drop adds no rows.
    std::unique_ptr<QMimeData> drag(Frame.MachineDragData());
    EXPECT_FALSE(drag);
    EXPECT_EQ(Frame.DropOnTable(queue, true), 0);
    EXPECT_EQ(Frame.tbMachineData->AccessesOutsideLock(), 0);

    release.release();
    ASSERT_TRUE(WaitIdle());
    drag.reset(Frame.MachineDragData());
    ASSERT_TRUE(drag);
    // The drag text is the domain and machine joined by one backslash.
    EXPECT_EQ(MachineDragText(drag.get()), QStringLiteral("CORP\\PC-XP01"));
    EXPECT_EQ(Frame.DropOnTable(queue, true), 1);
}

TEST_F(Scans, LoggedOnUserBox) {
    TScriptedDialogs dialogs;
    AddRow("Microsoft Windows Network", "CORP", "PC-XP01", dcBasic);
    AddRow("Microsoft Windows Network", "CORP", "PC-OFF", dcBasic);
    Frame.RebuildTree();
    Select(kWindows + QStringLiteral("/CORP/PC-XP01"));
    // Shows the logged-on user of the reachable machine, then tries the unreachable one.
    Frame.ShowLoggedOnUser();
    Frame.tlMachineList->clearSelection();
    Select(kWindows + QStringLiteral("/CORP/PC-OFF"));
    Frame.ShowLoggedOnUser();
    ASSERT_EQ(dialogs.Asked.size(), 2u);
    // The first box starts with the user, domain and SID lines separated by CRLF. The second shows
    // the fixed failure text.
    EXPECT_TRUE(dialogs.Asked[0].Text.startsWith(QStringLiteral(" User: jsmith\r\n Domain: CORP\r\n SID: S-1-5-21-")))
        << dialogs.Asked[0].Text.toStdString();
    EXPECT_EQ(dialogs.Asked[1].Text, QStringLiteral("Unable to access current logged on user information!"));
}
