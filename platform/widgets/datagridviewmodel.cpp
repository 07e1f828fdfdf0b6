/*
 * Presents the memory table's rows to the grid's tree view in display order without copying them.
 * m_order holds table rows after the view filter and the sort. When columns are grouped, each
 * Group covers a Begin..End range of m_order and either has child groups or, as a leaf, holds data
 * rows. Index internal ids carry kGroupFlag plus the group number for group rows, leaf group
 * number + 1 for grouped data rows, and 0 for ungrouped data rows. Rebuild recomputes everything
 * and keeps open groups, selection and the current row. Source signals either patch the plain
 * model in place or queue a deferred Rebuild.
 */
#include "platform/widgets/datagridviewmodel.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datagridvalues.h"

#include <QTimer>
#include <algorithm>
#include <numeric>

using gridvalues::IsNumericType;
using gridvalues::IsTimeType;
using gridvalues::NumericKey;

// ---------------------------------------------------------------------------------------------------
// View model

TDataGridViewModel::TDataGridViewModel(TDataGrid* grid, TMemTableModel* source)
    : QAbstractItemModel(grid), m_grid(grid), m_source(source) {
    // Changed rows are mapped to their shown indexes here; non-plain changes also queue a rebuild.
    connect(source, &QAbstractItemModel::dataChanged, this, &TDataGridViewModel::SourceDataChanged);
    connect(source, &QAbstractItemModel::rowsInserted, this, &TDataGridViewModel::SourceRowsInserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TDataGridViewModel::SourceRowsAboutToBeRemoved);
    // Removal is handled here rather than in the about-to-be-removed handler, which does nothing,
    // so the order is rebuilt once the table rows are gone and renumbered.
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { Rebuild(); });
    connect(source, &QAbstractItemModel::modelReset, this, &TDataGridViewModel::SourceReset);
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    Rebuild();
}

// Plain means the display order is the table order, so an insert can be mirrored with
// beginInsertRows instead of a rebuild.
bool TDataGridViewModel::Plain() const {
    return m_grid->m_sorted.empty() && m_grid->m_grouped.empty() && !m_grid->FiltersInView();
}

// Returns data rows at top level when nothing is grouped, otherwise the top groups; under a group
// it returns either its child groups or, for a leaf group, its share of m_order.
QModelIndex TDataGridViewModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        if (m_groups.empty())
            return row < int(m_order.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
        return row < int(m_topGroups.size()) ? createIndex(row, column, kGroupFlag | quintptr(m_topGroups[size_t(row)]))
                                             : QModelIndex();
    }
    // Data rows have no children.
    if (!(parent.internalId() & kGroupFlag))
        return {};
    const int g = int(parent.internalId() & ~kGroupFlag);
    const Group& group = m_groups[size_t(g)];
    if (!group.Children.empty())
        return row < int(group.Children.size())
                   ? createIndex(row, column, kGroupFlag | quintptr(group.Children[size_t(row)]))
                   : QModelIndex();
    // The id g + 1 lets parent() find the leaf group; 0 stays reserved for ungrouped rows.
    return row < group.End - group.Begin ? createIndex(row, column, quintptr(g + 1)) : QModelIndex();
}

QModelIndex TDataGridViewModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    int g;
    // A group's parent is its recorded Parent; a data row's parent is its id minus one, which is
    // -1 for ungrouped rows.
    if (id & kGroupFlag)
        g = m_groups[size_t(id & ~kGroupFlag)].Parent;
    else
        g = int(id) - 1;
    if (g < 0)
        return {};
    // The parent index is rebuilt from the group's Position among its siblings, in column 0, where
    // the children hang.
    return createIndex(m_groups[size_t(g)].Position, 0, kGroupFlag | quintptr(g));
}

int TDataGridViewModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_groups.empty() ? int(m_order.size()) : int(m_topGroups.size());
    // Only column 0 of a group row has children, as the view expects of a tree.
    if (parent.column() != 0 || !(parent.internalId() & kGroupFlag))
        return 0;
    const Group& group = m_groups[size_t(parent.internalId() & ~kGroupFlag)];
    // A leaf group's row count is its range length; an inner group counts its child groups.
    return group.Children.empty() ? group.End - group.Begin : int(group.Children.size());
}

int TDataGridViewModel::columnCount(const QModelIndex&) const {
    return m_source->columnCount();
}

bool TDataGridViewModel::IsGroup(const QModelIndex& index) const {
    return index.isValid() && (index.internalId() & kGroupFlag);
}

// Maps a view index to a table row through m_order. For example, row 2 of a leaf group with Begin
// 5 is position 7, so the result is m_order[7].
int TDataGridViewModel::SourceRow(const QModelIndex& index) const {
    if (!index.isValid() || IsGroup(index))
        return -1;
    const int g = int(index.internalId()) - 1;
    // Ungrouped rows use their row as the position directly.
    const int position = g < 0 ? index.row() : m_groups[size_t(g)].Begin + index.row();
    return position < int(m_order.size()) ? m_order[size_t(position)] : -1;
}

// Inverse of SourceRow: m_positionOf gives the position, and m_leafOfPosition gives the leaf group
// whose Begin is subtracted to get the row within it.
QModelIndex TDataGridViewModel::IndexOfSourceRow(int row) const {
    if (row < 0 || row >= int(m_positionOf.size()) || m_positionOf[size_t(row)] < 0)
        return {};
    const int position = m_positionOf[size_t(row)];
    if (m_groups.empty())
        return createIndex(position, 0, quintptr(0));
    const int g = m_leafOfPosition[size_t(position)];
    return createIndex(position - m_groups[size_t(g)].Begin, 0, quintptr(g + 1));
}

// Counts every table row under the group, including those of nested subgroups, since an inner
// group's range spans its children.
int TDataGridViewModel::GroupRowCount(const QModelIndex& index) const {
    if (!IsGroup(index))
        return 0;
    const Group& group = m_groups[size_t(index.internalId() & ~kGroupFlag)];
    return group.End - group.Begin;
}

QVariant TDataGridViewModel::GroupValue(const QModelIndex& index) const {
    return IsGroup(index) ? m_groups[size_t(index.internalId() & ~kGroupFlag)].Value : QVariant();
}

std::vector<int> TDataGridViewModel::GroupRows(const QModelIndex& index) const {
    if (!IsGroup(index))
        return {};
    const Group& group = m_groups[size_t(index.internalId() & ~kGroupFlag)];
    return std::vector<int>(m_order.begin() + group.Begin, m_order.begin() + group.End);
}

// Group rows show a bold caption, such as "Country: France (12)", in the first shown column and
// group summaries in their columns; data rows answer from the table by source row.
QVariant TDataGridViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int column = index.column();
    // Guards against a view column the grid no longer has.
    if (column >= m_grid->ColumnCount())
        return {};
    if (IsGroup(index)) {
        const Group& group = m_groups[size_t(index.internalId() & ~kGroupFlag)];
        if (role == IsGroupRole)
            return true;
        if (role == Qt::FontRole) {
            QFont font = m_grid->font();
            font.setBold(true);
            return font;
        }
        if (role != Qt::DisplayRole)
            return {};
        if (column == m_grid->FirstShownColumn()) {
            const int groupColumn = m_grid->m_grouped[size_t(group.Level)];
            return QStringLiteral("%1: %2 (%3)")
                .arg(m_grid->Column(groupColumn).Caption, group.Text)
                .arg(group.End - group.Begin);
        }
        const auto& items = m_grid->m_groupSummaries;
        for (const TGroupSummaryItem& item : items) {
            if (item.Column == column) {
                // The group's rows are copied from m_order on each call, so a summary is computed
                // whenever the cell is painted.
                const std::vector<int> rows(m_order.begin() + group.Begin, m_order.begin() + group.End);
                return m_grid->SummaryText(column, item.Type, m_grid->Summary(column, item.Type, rows));
            }
        }
        return {};
    }
    const int row = SourceRow(index);
    TkbmMemTable* table = m_grid->DataSet();
    // Guards against stale indexes whose table row is gone or whose table is missing.
    if (row < 0 || !table || row >= table->RecordCount())
        return {};
    const TDataGridColumn& col = m_grid->Column(column);
    switch (role) {
    case Qt::DisplayRole:
        return m_grid->CellText(row, column);
    case Qt::EditRole:
        return table->RowValue(row, col.Field);
    case Qt::CheckStateRole:
        // Check states are offered only for Boolean fields; a null value shows as partially
        // checked.
        if (table->Field(col.Field)->DataType() != ftBoolean)
            return {};
        {
            const QVariant v = table->RowValue(row, col.Field);
            if (!v.isValid())
                return Qt::PartiallyChecked;
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(col.Alignment | Qt::AlignVCenter);
    case SourceRowRole:
        return row;
    case TMemTableModel::BookmarkRole:
        return table->RowBookmark(row).Id;
    case IsGroupRole:
        return false;
    default:
        return {};
    }
}

QVariant TDataGridViewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && section >= 0 && section < m_grid->ColumnCount()) {
        if (role == Qt::DisplayRole)
            return m_grid->Column(section).Caption;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(m_grid->Column(section).Alignment | Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags TDataGridViewModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Builds a key for a group that survives a rebuild: the texts from the top group down, each
// followed by the QChar(0x1F) separator, so equal texts under different parents stay distinct.
QString TDataGridViewModel::GroupPath(int group) const {
    QString path;
    for (int g = group; g >= 0; g = m_groups[size_t(g)].Parent)
        path.prepend(m_groups[size_t(g)].Text + QChar(0x1F));
    return path;
}

void TDataGridViewModel::Rebuild() {
    // While the grid's layout is being read, sorting and grouping are incomplete, so the rebuild
    // is deferred.
    if (m_grid->m_layoutReading > 0) {
        ScheduleRebuild();
        return;
    }
    // Clears the flag so a queued timer does not rebuild a second time.
    m_rebuildQueued = false;
    TDataGridView* view = m_grid->View();
    // Keep which groups were open. A group that is gone (its rows deleted, or the table emptied for the next
    // run) opens again as it was when its rows come back.
    if (view) {
        // Records the open state of the current groups before they are cleared. Paths are kept in
        // the sets even when their group disappears, so a returning group reopens as it was.
        for (int g = 0; g < int(m_groups.size()); ++g) {
            const QModelIndex idx = createIndex(m_groups[size_t(g)].Position, 0, kGroupFlag | quintptr(g));
            const QString path = GroupPath(g);
            const bool open = view->isExpanded(idx);
            (open ? m_openGroups : m_closedGroups).insert(path);
            (open ? m_closedGroups : m_openGroups).remove(path);
        }
    }
    // Keep the current row and the selection by table bookmark.
    TkbmMemTable* table = m_grid->DataSet();
    std::vector<TBookmark> selected;
    TBookmark current;
    // The selection and current row are kept as bookmarks because table row numbers and view
    // indexes change across the reset.
    if (view && table && view->selectionModel()) {
        selected = m_grid->SelectedBookmarks();
        const int currentRow = SourceRow(view->currentIndex());
        if (currentRow >= 0 && currentRow < table->RecordCount())
            current = table->RowBookmark(currentRow);
    }

    beginResetModel();
    m_resetting = true;
    m_order.clear();
    m_groups.clear();
    m_topGroups.clear();
    m_leafOfPosition.clear();
    // An absent or inactive table yields an empty model.
    const int rows = table && table->Active() ? table->RecordCount() : 0;
    m_order.reserve(size_t(rows));
    const bool viewFilter = m_grid->FiltersInView();
    for (int r = 0; r < rows; ++r)
        if (!viewFilter || m_grid->RowPassesViewFilter(r))
            m_order.push_back(r);

    // Sort keys: grouped columns first, then the sorted columns.
    struct Key {
        // Each Key caches one column's values indexed by table row, not by position, so the sort
        // compares cached values instead of reading the table for every comparison.
        int Column;
        bool Descending;
        bool Text;
        std::vector<QString> Texts;
        std::vector<double> Numbers;
        std::vector<char> Null;
    };
    std::vector<Key> keys;
    // A column already keyed is skipped, so a grouped column that is also sorted keeps its group
    // key with its sort direction.
    auto addKey = [&](int column, bool descending) {
        for (const Key& k : keys)
            if (k.Column == column)
                return;
        Key key;
        key.Column = column;
        key.Descending = descending;
        const TDataGridColumn& col = m_grid->Column(column);
        const TFieldType type = table->Field(col.Field)->DataType();
        // Numbers, times and Booleans compare as numbers via NumericKey; every other type compares
        // as text.
        key.Text = !(IsNumericType(type) || IsTimeType(type) || type == ftBoolean);
        key.Null.assign(size_t(rows), 0);
        if (key.Text)
            key.Texts.resize(size_t(rows));
        else
            key.Numbers.assign(size_t(rows), 0.0);
        for (int r : m_order) {
            const QVariant v = table->RowValue(r, col.Field);
            if (!v.isValid()) {
                key.Null[size_t(r)] = 1;
                continue;
            }
            if (key.Text)
                key.Texts[size_t(r)] = v.toString();
            else
                key.Numbers[size_t(r)] = NumericKey(v);
        }
        keys.push_back(std::move(key));
    };
    // Grouped columns come first, so rows of a group are adjacent after sorting and keys[level] is
    // the key of grouping level level.
    if (table && rows > 0) {
        for (int column : m_grid->m_grouped)
            addKey(column, m_grid->SortIndexOf(column) >= 0 && m_grid->SortOrderOf(column) == Qt::DescendingOrder);
        for (const auto& [column, order] : m_grid->m_sorted)
            addKey(column, order == Qt::DescendingOrder);
    }
    // Returns a three-way comparison: nulls come before values in ascending order, text is
    // compared case-insensitively, and numbers are compared by value.
    auto compareKey = [](const Key& key, int a, int b) {
        const bool na = key.Null[size_t(a)], nb = key.Null[size_t(b)];
        int c;
        if (na || nb)
            c = na == nb ? 0 : (na ? -1 : 1);
        else if (key.Text)
            c = key.Texts[size_t(a)].compare(key.Texts[size_t(b)], Qt::CaseInsensitive);
        else
            c = key.Numbers[size_t(a)] < key.Numbers[size_t(b)] ? -1
                                                                : (key.Numbers[size_t(a)] > key.Numbers[size_t(b)]);
        // Descending keys negate the result, which also moves nulls to the end.
        return key.Descending ? -c : c;
    };
    if (!keys.empty()) {
        // The stable sort keeps table order among rows that are equal on every key.
        std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
            for (const Key& key : keys) {
                const int c = compareKey(key, a, b);
                if (c)
                    return c < 0;
            }
            return false;
        });
    }

    // Groups: runs of equal values of the grouped columns.
    if (!m_grid->m_grouped.empty() && !m_order.empty()) {
        m_leafOfPosition.assign(m_order.size(), -1);
        // Splits [begin, end) of m_order into runs equal on this level's key, records each run as
        // a group, and recurses into it for the next grouped column or marks its positions as
        // belonging to this leaf.
        std::function<void(int, int, int, int)> build = [&](int parent, int level, int begin, int end) {
            const Key& key = keys[size_t(level)];
            const int field = m_grid->Column(key.Column).Field;
            int start = begin;
            while (start < end) {
                int stop = start + 1;
                // Runs use the same comparison as the sort, so text differing only in case falls
                // into one group, which takes the text of its first row.
                while (stop < end && compareKey(key, m_order[size_t(start)], m_order[size_t(stop)]) == 0)
                    ++stop;
                Group group;
                group.Parent = parent;
                group.Level = level;
                group.Begin = start;
                group.End = stop;
                group.Value = table->RowValue(m_order[size_t(start)], field);
                // A null group value gets empty text.
                group.Text = key.Null[size_t(m_order[size_t(start)])]
                                 ? QString()
                                 : table->RowDisplayText(m_order[size_t(start)], field);
                const int g = int(m_groups.size());
                if (parent < 0) {
                    group.Position = int(m_topGroups.size());
                    m_topGroups.push_back(g);
                } else {
                    group.Position = int(m_groups[size_t(parent)].Children.size());
                    m_groups[size_t(parent)].Children.push_back(g);
                }
                // The group's own index g was taken before the push, so children built next refer
                // to it as their Parent.
                m_groups.push_back(std::move(group));
                if (level + 1 < int(m_grid->m_grouped.size()))
                    build(g, level + 1, start, stop);
                else
                    std::fill(m_leafOfPosition.begin() + start, m_leafOfPosition.begin() + stop, g);
                start = stop;
            }
        };
        build(-1, 0, 0, int(m_order.size()));
    }

    // Covers every table row; rows removed by the view filter stay -1.
    m_positionOf.assign(size_t(rows), -1);
    for (int p = 0; p < int(m_order.size()); ++p)
        m_positionOf[size_t(m_order[size_t(p)])] = p;
    m_resetting = false;
    endResetModel();

    if (view) {
        // Qt spans a row from the first logical column, so a row is spanned only while that column is the
        // leftmost one shown; otherwise the caption stands in the leftmost cell.
        const bool spanned =
            m_grid->m_groupSummaries.empty() && m_grid->FirstShownColumn() == 0 && m_grid->ColumnIndex(0) == 0;
        for (int g = 0; g < int(m_groups.size()); ++g) {
            const Group& group = m_groups[size_t(g)];
            const QModelIndex idx = createIndex(group.Position, 0, kGroupFlag | quintptr(g));
            view->setFirstColumnSpanned(group.Position, parent(idx), spanned);
            const QString path = GroupPath(g);
            // A group opens if it was last seen open, or if new groups open by default and it was
            // not last seen closed.
            if (m_openGroups.contains(path) || (m_grid->NewGroupsOpen() && !m_closedGroups.contains(path)))
                view->setExpanded(idx, true);
        }
        if (!selected.empty())
            m_grid->SelectBookmarks(selected);
        if (current.IsValid() && table) {
            // The current row is found again by bookmark and set without changing the restored
            // selection.
            const QModelIndex idx = IndexOfSourceRow(table->RowOfBookmark(current));
            if (idx.isValid())
                view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        }
    }
    // Summaries follow the new order and filter.
    m_grid->RecomputeSummaries();
}

// Coalesces a burst of changes into one rebuild on the next event loop pass.
void TDataGridViewModel::ScheduleRebuild() {
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Runs only if no direct Rebuild has already cleared the flag and no layout is being read.
        if (m_rebuildQueued && m_grid->m_layoutReading == 0)
            Rebuild();
    });
}

// Source rows are table rows; each shown one is refreshed across all columns.
void TDataGridViewModel::SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex idx = IndexOfSourceRow(r);
        if (idx.isValid())
            emit dataChanged(idx, index(idx.row(), columnCount() - 1, idx.parent()));
    }
    // Outside plain mode the changed value may reorder the row, move it to another group or drop
    // it from the filter.
    if (!Plain())
        ScheduleRebuild(); // the row may move, join another group or leave the filter
    else
        m_grid->RecomputeSummariesLater();
}

void TDataGridViewModel::SourceRowsInserted(const QModelIndex&, int first, int last) {
    const int count = last - first + 1;
    // Rows after the inserted ones moved down in the table.
    for (int& r : m_order)
        if (r >= first)
            r += count;
    if (Plain()) {
        // For example, with five rows and two inserted at 1, m_order becomes 0, 3, 4, 5, 6, and
        // then 1 and 2 are inserted at position 1.
        const int position = first; // plain: the order is the table's
        beginInsertRows({}, position, last);
        m_order.insert(m_order.begin() + position, size_t(count), 0);
        std::iota(m_order.begin() + position, m_order.begin() + position + count, first);
        m_positionOf.assign(m_order.size(), 0);
        // In plain mode every position equals its table row.
        std::iota(m_positionOf.begin(), m_positionOf.end(), 0);
        endInsertRows();
        m_grid->RecomputeSummariesLater();
        return;
    }
    // The new rows get -1 and existing positions are rewritten for the shifted numbers; the new
    // rows stay hidden until the queued rebuild places them.
    m_positionOf.insert(m_positionOf.begin() + std::min<size_t>(size_t(first), m_positionOf.size()), size_t(count), -1);
    for (int p = 0; p < int(m_order.size()); ++p)
        m_positionOf[size_t(m_order[size_t(p)])] = p;
    ScheduleRebuild();
}

void TDataGridViewModel::SourceRowsAboutToBeRemoved(const QModelIndex&, int, int) {}

// A reset means any row may have changed, so everything is rebuilt at once.
void TDataGridViewModel::SourceReset() {
    Rebuild();
}
