/*
 * Adapts a linked memory table to Qt's table model. The constructor registers the model as a link
 * of the table and builds the column list, which holds the indices of visible fields, and the row
 * count. Data and headers map a column to its field and read from the table. The table calls the
 * private link methods. In the model's own thread, inserts and removals are wrapped in Qt's
 * begin/end pairs, with the count kept in m_pendingRows between the two calls. A call from another
 * thread, or any call while a reset is queued, falls back to one queued reset.
 */
#include "platform/data/memtablemodel.h"

#include <QThread>

TMemTableModel::TMemTableModel(TkbmMemTable* table, QObject* parent) : QAbstractTableModel(parent), m_table(table) {
    if (m_table)
        m_table->AddLink(this);
    ResetNow();
}

TMemTableModel::~TMemTableModel() {
    if (m_table)
        m_table->RemoveLink(this);
}

int TMemTableModel::FieldOfColumn(int column) const {
    return column >= 0 && column < int(m_columns.size()) ? m_columns[size_t(column)] : -1;
}

int TMemTableModel::ColumnOfField(int field) const {
    for (size_t c = 0; c < m_columns.size(); ++c)
        if (m_columns[c] == field)
            return int(c);
    return -1;
}

int TMemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int TMemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TMemTableModel::data(const QModelIndex& index, int role) const {
    // m_rows is checked as well as the table's own count, because the table may hold more or fewer
    // rows than the model has announced to views, for example after a change from another thread
    // and before the queued reset runs.
    if (!m_table || !index.isValid() || index.row() >= m_rows)
        return {};
    const int field = FieldOfColumn(index.column());
    if (field < 0 || field >= m_table->FieldCount() || index.row() >= m_table->RecordCount())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return m_table->RowDisplayText(index.row(), field);
    case Qt::EditRole:
        return m_table->RowValue(index.row(), field);
    case BookmarkRole:
        // Only the Id member of the row's bookmark is handed out.
        return m_table->RowBookmark(index.row()).Id;
    default:
        return {};
    }
}

QVariant TMemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_table)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int field = FieldOfColumn(section);
    return field >= 0 && field < m_table->FieldCount() ? QVariant(m_table->Field(field)->DisplayLabel()) : QVariant();
}

bool TMemTableModel::InOwnThread() const {
    return QThread::currentThread() == thread();
}

void TMemTableModel::ResetLater() {
    // The flag coalesces bursts: however many changes arrive before the queued call runs, one
    // reset covers them all.
    if (m_resetQueued)
        return;
    m_resetQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { ResetNow(); }, Qt::QueuedConnection);
}

void TMemTableModel::ResetNow() {
    beginResetModel();
    // Cleared inside the reset, so a change that arrives after this point queues a new reset.
    m_resetQueued = false;
    m_columns.clear();
    m_rows = 0;
    if (m_table && m_table->Active()) {
        for (int i = 0; i < m_table->FieldCount(); ++i)
            if (m_table->Field(i)->Visible())
                m_columns.push_back(i);
        m_rows = m_table->RecordCount();
    }
    endResetModel();
}

void TMemTableModel::TableReset() {
    if (InOwnThread())
        ResetNow();
    else
        ResetLater();
}

void TMemTableModel::RowsAboutToBeInserted(int first, int last) {
    // Once a reset is queued, the views' picture is already stale. A begin/end pair now would
    // describe rows against an outdated count, so the pending reset covers this change too.
    if (!InOwnThread() || m_resetQueued) {
        ResetLater();
        return;
    }
    beginInsertRows(QModelIndex(), first, last);
    m_pendingRows = last - first + 1;
}

void TMemTableModel::RowsInserted() {
    // Uses the same guard as RowsAboutToBeInserted: when that call queued a reset instead of
    // calling beginInsertRows, no endInsertRows may follow.
    if (!InOwnThread() || m_resetQueued)
        return;
    m_rows += m_pendingRows;
    m_pendingRows = 0;
    endInsertRows();
}

void TMemTableModel::RowsAboutToBeRemoved(int first, int last) {
    if (!InOwnThread() || m_resetQueued) {
        ResetLater();
        return;
    }
    beginRemoveRows(QModelIndex(), first, last);
    m_pendingRows = last - first + 1;
}

void TMemTableModel::RowsRemoved() {
    if (!InOwnThread() || m_resetQueued)
        return;
    m_rows -= m_pendingRows;
    m_pendingRows = 0;
    endRemoveRows();
}

void TMemTableModel::RowChanged(int row) {
    if (!InOwnThread() || m_resetQueued) {
        ResetLater();
        return;
    }
    if (row < m_rows && !m_columns.empty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void TMemTableModel::TableDestroyed() {
    // Cleared first, so the reset finds no table and leaves zero rows and columns, and the
    // destructor has no table to unlink from.
    m_table = nullptr;
    if (InOwnThread())
        ResetNow();
    else
        ResetLater();
}
