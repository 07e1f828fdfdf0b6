// The machine queue: drops without duplicates or unconfirmed machines, address ranges (refused ones
// change nothing), deleting rows, the count texts, and the ".mdf" files with load, merge and save.
#include "deploy/queuetable.h"
#include "tests/deploy/deployfixtures.h"

#include <gtest/gtest.h>

namespace {

using deploytest::TempFolder;

const QString kNet = QStringLiteral("Microsoft Windows Network");

QStringList Machines(TQueueTable& queue) {
    QStringList rows;
    TkbmMemTable& table = queue.Table();
    for (int row = 0; row < table.RecordCount(); ++row)
        rows << table.RowValue(row, 2).toString() + QLatin1Char(';') + table.RowValue(row, 3).toString();
    return rows;
}

TEST(QueueTable, DropSkipsQueuedPairsAndUnconfirmedMachines) {
    TQueueTable queue;
    queue.Append(kNet, "LAB", "PC-01");
    const int added = queue.AppendMachines({
        {kNet, "LAB", "PC-01", 0},                    // already queued
        {kNet, "OFFICE", "PC-01", 0},                 // same name, other domain
        {kNet, "LAB", "pc-01", 0},                    // the pair is compared exactly
        {kNet, "LAB", "PC-02", dcDisconnected | 0x3}, // unconfirmed
        {kNet, "LAB", "PC-03", 0},
        {kNet, "LAB", "PC-03", 0}, // twice in one drop
        {kNet, "LAB", "\\\\PC-01", 0}, // the UNC prefix names the same machine
        {kNet, "LAB", "\\\\PC-04", 0}, // queued under its bare name...
        {kNet, "LAB", "PC-04", 0},     // ...which it then holds
    });
    EXPECT_EQ(added, 4);
    EXPECT_EQ(Machines(queue), (QStringList{"LAB;PC-01", "OFFICE;PC-01", "LAB;pc-01", "LAB;PC-03", "LAB;PC-04"}));

    // The ping dialog admits unconfirmed machines.
    EXPECT_EQ(queue.AppendMachines({{kNet, "LAB", "PC-02", dcDisconnected}}, true), 1);
    EXPECT_TRUE(queue.IsQueued("LAB", "PC-02"));
}

TEST(QueueTable, CountTextsAndEmptyHintFollowTheRows) {
    TQueueTable queue;
    EXPECT_EQ(queue.QueuedText(), "Queued: 0");
    EXPECT_TRUE(queue.ShowsEmptyHint());
    EXPECT_FALSE(queue.ExecuteEnabled());
    queue.Append(kNet, "LAB", "PC-01");
    queue.Append(kNet, "LAB", "PC-02");
    EXPECT_EQ(queue.QueuedText(), "Queued: 2");
    EXPECT_TRUE(queue.ExecuteEnabled());

    // Deleting every row, in selection order, brings the hint back.
    TkbmMemTable& table = queue.Table();
    queue.DeleteRows({table.RowBookmark(1), table.RowBookmark(0)});
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_TRUE(queue.ShowsEmptyHint());
    EXPECT_FALSE(queue.ExecuteEnabled());
    EXPECT_EQ(TQueueTable::EmptyHintText(), "Drag 'n Drop Machines from Machine Tree");
}

TEST(QueueTable, AddressRangeCarriesIntoTheNextOctetAndAllowsDuplicates) {
    TQueueTable queue;
    TAddressRangeResult result = queue.AppendAddressRange("10.0.0.254", "10.0.1.1", "", false);
    ASSERT_TRUE(result.Ok) << result.Message.toStdString();
    EXPECT_EQ(result.Added, 4);
    EXPECT_EQ(Machines(queue),
              (QStringList{"DOMAIN;10.0.0.254", "DOMAIN;10.0.0.255", "DOMAIN;10.0.1.0", "DOMAIN;10.0.1.1"}));
    EXPECT_EQ(queue.Table().RowValue(0, 1).toString(), kNet);

    result = queue.AppendAddressRange("10.0.0.254", "10.0.1.1", "DEFAULT", false);
    EXPECT_EQ(queue.Count(), 8);
    EXPECT_EQ(queue.Table().RowValue(7, 2).toString(), "DEFAULT");

    // Emptying first replaces the queue; a one-address range queues that address.
    result = queue.AppendAddressRange("192.168.1.9", "192.168.1.9", "LAB", true);
    EXPECT_EQ(Machines(queue), (QStringList{"LAB;192.168.1.9"}));
}

TEST(QueueTable, RefusedRangesQueueNothingAndKeepTheQueue) {
    struct Case {
        const char* From;
        const char* To;
        const char* MessageStart;
    };
    const Case cases[] = {
        {"", "10.0.0.1", "Not a valid Range!"},
        {"10.0.0.1", "", "Not a valid Range!"},
        {"10.0.0.9", "10.0.0.1", "Not a valid Range!\rThe range ends before it starts"},
        {"10.0.0.1", "255.255.255.255", "255.255.255.255 is the broadcast address"},
        {"10.0.0.300", "10.0.1.1", "\"10.0.0.300\" is not a valid IP address."},
        {"1.0.0.0", "200.0.0.0", "The range from 1.0.0.0 to 200.0.0.0 holds 3338665985 addresses"},
    };
    for (const Case& c : cases) {
        TQueueTable queue;
        queue.Append(kNet, "LAB", "PC-01");
        const TAddressRangeResult result = queue.AppendAddressRange(c.From, c.To, "LAB", true);
        EXPECT_FALSE(result.Ok) << c.From << " - " << c.To;
        EXPECT_EQ(result.Added, 0);
        EXPECT_TRUE(result.Message.startsWith(QString::fromUtf8(c.MessageStart))) << result.Message.toStdString();
        EXPECT_EQ(Machines(queue), (QStringList{"LAB;PC-01"})) << "the queue was emptied for " << c.From;
    }
    // The widest range accepted.
    TQueueTable queue;
    EXPECT_EQ(queue.AppendAddressRange("10.1.0.0", "10.1.255.255", "", false).Added, TQueueTable::kMaxAddressRange);
}

TEST(QueueTable, SavesTheQueueFileByteForByte) {
    TempFolder folder;
    TQueueTable queue;
    queue.Append(kNet, "LAB", "PC-01");
    queue.Append(kNet, "LAB", "PC-02");
    queue.Append(kNet, "OFFICE", "PC-01");
    // A filter hiding rows does not shorten the file.
    queue.Table().SetFilter("DomainName = 'OFFICE'");
    queue.Table().SetFiltered(true);
    queue.SaveToFile(folder.File("queue.mdf"));
    EXPECT_EQ(folder.Read("queue.mdf"), deploytest::Fixture("Queue.mdf"));
    // The rows are numbered from -1.
    queue.Table().SetFiltered(false);
    EXPECT_EQ(queue.Table().RowValue(0, 0).toInt(), -1);
    EXPECT_EQ(queue.Table().RowValue(2, 0).toInt(), 1);
}

TEST(QueueTable, LoadReplacesMergeAppendsAndADamagedFileChangesNothing) {
    TempFolder folder;
    TQueueTable queue;
    queue.Append(kNet, "HOME", "PC-09");
    queue.LoadFromFile(deploytest::FixturePath("Queue.mdf"), true);
    EXPECT_EQ(Machines(queue), (QStringList{"HOME;PC-09", "LAB;PC-01", "LAB;PC-02", "OFFICE;PC-01"}));

    queue.LoadFromFile(deploytest::FixturePath("Queue.mdf"), false);
    EXPECT_EQ(Machines(queue), (QStringList{"LAB;PC-01", "LAB;PC-02", "OFFICE;PC-01"}));
    // Rows appended after a load get numbers above the loaded ones.
    queue.Append(kNet, "LAB", "PC-04");
    EXPECT_EQ(queue.Table().RowValue(3, 0).toInt(), 2);

    // A file that is not a queue file, a truncated one and a missing one: the queue keeps its rows, also
    // for a load that would have emptied it.
    testsupport::WriteFile(folder.File("results.mdf"), deploytest::Fixture("Results.sti"));
    const QByteArray whole = deploytest::Fixture("Queue.mdf");
    testsupport::WriteFile(folder.File("short.mdf"), whole.left(whole.size() - 20));
    for (const QString& name : {folder.File("results.mdf"), folder.File("short.mdf"), folder.File("missing.mdf")}) {
        EXPECT_THROW(queue.LoadFromFile(name, false), EMemTableError) << name.toStdString();
        EXPECT_EQ(queue.Count(), 4) << name.toStdString();
    }
}

TEST(QueueTable, ProcessingMenuStates) {
    struct Case {
        bool Empty;
        bool Scan;
        int Selected;
        TProcessingMenuState Expected;
    };
    const Case cases[] = {
        {true, false, 0, {false, true, false, false}},
        {false, false, 0, {false, true, true, true}},
        {false, false, 2, {true, true, true, true}},
        {false, true, 2, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        const TProcessingMenuState s = ProcessingMenuState(c.Empty, c.Scan, c.Selected);
        EXPECT_EQ(s.Delete, c.Expected.Delete);
        EXPECT_EQ(s.Load, c.Expected.Load);
        EXPECT_EQ(s.Merge, c.Expected.Merge);
        EXPECT_EQ(s.Save, c.Expected.Save);
    }
    EXPECT_EQ(ProcessingFileFilter(0), "Machine Data|*.mdf");
    EXPECT_EQ(ProcessingFileFilter(1), "Status Information|*.sti");
    EXPECT_EQ(ProcessingDefaultExt(1), "sti");
}

} // namespace
