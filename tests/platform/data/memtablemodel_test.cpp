/*
 * Checks TMemTableModel, the Qt item model over a TkbmMemTable. Hidden fields get no column and
 * display labels become headers. Dates show in the locale's short form but keep their date value
 * in EditRole. Posts, deletes and filter changes on the table become row signals or a reset.
 * Changes made on another thread show only after a later reset, and a model whose table is gone
 * reports no rows.
 */
#include "platform/data/memtablemodel.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include "tests/common/testsupport.h"

namespace {
std::unique_ptr<TkbmMemTable> MachineTable() {
    auto table = std::make_unique<TkbmMemTable>();
    // ID is hidden, so the model shows two columns.
    table->AddField("ID", ftAutoInc)->SetVisible(false);
    table->AddField("MachineName", ftString, 60)->SetDisplayLabel("Machine");
    table->AddField("ScanDate", ftDate)->SetDisplayLabel("Scan Date");
    table->Open();
    return table;
}
void Add(TkbmMemTable& table, const QString& name) {
    table.Append();
    table.FieldByName("MachineName")->SetAsString(name);
    table.FieldByName("ScanDate")->SetAsDateTime(QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
    table.Post();
}
} // namespace

TEST(MemTableModel, ShowsVisibleFieldsAndFollowsChanges) {
    auto table = MachineTable();
    Add(*table, "PC1");
    TMemTableModel model(table.get());
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Machine");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Scan Date");
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "PC1");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::EditRole).toDate(), QDate(2024, 5, 6));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QLocale().toString(QDate(2024, 5, 6), QLocale::ShortFormat));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    Add(*table, "PC2");
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    table->First();
    table->Edit();
    table->FieldByName("MachineName")->SetAsString("PC0");
    table->Post();
    // The edit gives one dataChanged; deleting the first row then removes it, so PC2 becomes row
    // 0.
    EXPECT_EQ(changed.count(), 1);
    table->Delete();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "PC2");

    table->SetFilter("MachineName = 'none'");
    // Changing the filter resets the whole model instead of removing rows one by one.
    table->SetFiltered(true);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(MemTableModel, ChangesFromAnotherThreadResetLater) {
    auto table = MachineTable();
    TMemTableModel model(table.get());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QThread* scan = QThread::create([&] {
        table->Lock();
        for (int i = 0; i < 3; ++i)
            Add(*table, QStringLiteral("PC%1").arg(i));
        table->Unlock();
    });
    scan->start();
    scan->wait();
    delete scan;
    // Rows added on the scan thread are not seen at once; WaitUntil gives the later reset time to
    // arrive as one reset for all three rows.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return model.rowCount() == 3; }));
    EXPECT_EQ(reset.count(), 1);
}

TEST(MemTableModel, OutlivesItsTable) {
    auto table = MachineTable();
    Add(*table, "PC1");
    TMemTableModel model(table.get());
    // With the table destroyed first, the model answers with no rows and invalid data.
    table.reset();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
}
