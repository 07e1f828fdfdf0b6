#pragma once
// A Qt item model over a table: one row per row the table shows (filtered rows only), one column per
// visible field, headers from the display labels. Views stay in step through the table's link; while
// the table's controls are disabled they see nothing until the last EnableControls resets them.
//
// A table changed from another thread (a scan thread under the table's lock) resets the model later in
// the model's own thread, since views may only be told of changes there.
#include "platform/data/memtable.h"

#include <QAbstractTableModel>

class TMemTableModel : public QAbstractTableModel, private TMemTableLink {
    Q_OBJECT
public:
    /// Qt::UserRole + 1 gives a row's bookmark identifier (TBookmark::Id).
    static constexpr int BookmarkRole = Qt::UserRole + 1;

    explicit TMemTableModel(TkbmMemTable* table, QObject* parent = nullptr);
    ~TMemTableModel() override;

    TkbmMemTable* Table() const { return m_table; }
    /// Table field shown in a column, -1 when out of range.
    int FieldOfColumn(int column) const;
    int ColumnOfField(int field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void TableReset() override;
    void RowsAboutToBeInserted(int first, int last) override;
    void RowsInserted() override;
    void RowsAboutToBeRemoved(int first, int last) override;
    void RowsRemoved() override;
    void RowChanged(int row) override;
    void TableDestroyed() override;

    bool InOwnThread() const;
    void ResetLater();
    void ResetNow();

    TkbmMemTable* m_table;
    std::vector<int> m_columns;
    int m_rows = 0;
    int m_pendingRows = 0;
    bool m_resetQueued = false;
};
