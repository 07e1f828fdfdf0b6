#pragma once
// The data grid's view model: the table's rows in display order, sorted, grouped and filtered in the view,
// without copying a row.
#include "platform/data/memtablemodel.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QString>
#include <QVariant>
#include <vector>

class TDataGrid;

/// The view model: groups and rows in display order.
class TDataGridViewModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int SourceRowRole = Qt::UserRole + 10;
    static constexpr int IsGroupRole = Qt::UserRole + 11;

    TDataGridViewModel(TDataGrid* grid, TMemTableModel* source);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Re-sorts, re-groups and re-filters now.
    void Rebuild();
    /// Re-sorts, re-groups and re-filters once the current burst of changes is over.
    void ScheduleRebuild();
    /// Table rows shown, in display order (groups flattened).
    const std::vector<int>& OrderedRows() const { return m_order; }
    bool IsGroup(const QModelIndex& index) const;
    /// Table row of a data index, -1 for a group row.
    int SourceRow(const QModelIndex& index) const;
    /// The index of a table row (column 0); invalid when the row is not shown.
    QModelIndex IndexOfSourceRow(int row) const;
    /// Group row facts.
    int GroupRowCount(const QModelIndex& index) const;
    QVariant GroupValue(const QModelIndex& index) const;
    /// Table rows of a group.
    std::vector<int> GroupRows(const QModelIndex& index) const;
    int GroupCount() const { return int(m_groups.size()); }

private:
    struct Group {
        int Parent = -1;
        int Position = 0; // row among its parent's children
        int Level = 0;
        QVariant Value;
        QString Text;
        std::vector<int> Children; // child groups (empty for a leaf group)
        int Begin = 0, End = 0;    // range of m_order
    };
    static constexpr quintptr kGroupFlag = quintptr(1) << (sizeof(quintptr) * 8 - 1);

    void SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void SourceRowsInserted(const QModelIndex& parent, int first, int last);
    void SourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void SourceReset();
    void BuildGroups(int parent, int level, int begin, int end, const std::vector<int>& groupColumns);
    bool Plain() const;
    QString GroupPath(int group) const;

    TDataGrid* m_grid;
    TMemTableModel* m_source;
    std::vector<int> m_order;      // table rows in display order
    std::vector<int> m_positionOf; // table row -> position in m_order, -1 when not shown
    std::vector<Group> m_groups;
    std::vector<int> m_topGroups;
    std::vector<int> m_leafOfPosition; // position in m_order -> leaf group (when grouped)
    QSet<QString> m_openGroups;        // paths of the groups last seen open, shown or not
    QSet<QString> m_closedGroups;      // paths of the groups last seen closed, shown or not
    bool m_rebuildQueued = false;
    bool m_resetting = false;
};
