#include "platform/widgets/datagrid.h"

#include "platform/widgets/dialogseam.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numeric>

// ---------------------------------------------------------------------------------------------------
// Criteria

TGridFilterNode TGridFilterNode::Condition(const QString& field, int op, const QVariant& value, bool negated) {
    TGridFilterNode node;
    node.FieldName = field;
    node.Operator = op;
    node.Value = value;
    node.Negated = negated;
    return node;
}

TGridFilterNode TGridFilterNode::List(std::vector<TGridFilterNode> items, bool orJoin, bool negated) {
    TGridFilterNode node;
    node.IsList = true;
    node.Items = std::move(items);
    node.OrJoin = orJoin;
    node.Negated = negated;
    return node;
}

QString TGridFilterNode::EntryField() const {
    if (!IsList)
        return FieldName;
    for (const TGridFilterNode& item : Items) {
        const QString field = item.EntryField();
        if (!field.isEmpty())
            return field;
    }
    return {};
}

QString GridFilterOperatorText(int op) {
    static const char* const texts[] = {"Is Null", "=", ">", "<", ">=", "<="};
    return op >= 0 && op < 6 ? QString::fromLatin1(texts[op]) : QString();
}

QString NeutralValueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return QLocale::c().toString(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.toString(t.msec() ? Qt::ISODateWithMs : Qt::ISODate);
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                            : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

namespace {

bool IsNumericType(TFieldType type) {
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftAutoInc:
    case ftLargeint:
    case ftFMTBcd:
        return true;
    default:
        return false;
    }
}

bool IsTimeType(TFieldType type) {
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

// A value as a number for sorting and summaries: numbers, date-times in milliseconds since the epoch,
// times in milliseconds of the day, Booleans 0 or 1.
double NumericKey(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::QDate:
        return double(v.toDate().toJulianDay()) * 86400000.0;
    case QMetaType::QTime:
        return double(v.toTime().msecsSinceStartOfDay());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return double(dt.date().toJulianDay()) * 86400000.0 + dt.time().msecsSinceStartOfDay();
    }
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return v.toDouble();
    }
}

QString GridValueText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString)
        return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime ||
        value.typeId() == QMetaType::QTime)
        return QLatin1Char('\'') + NeutralValueText(value) + QLatin1Char('\'');
    return NeutralValueText(value);
}

QString GridNodeText(const TGridFilterNode& node) {
    QString text;
    if (node.IsList) {
        for (const TGridFilterNode& item : node.Items) {
            if (!text.isEmpty())
                text += node.OrJoin ? QLatin1String(" OR ") : QLatin1String(" AND ");
            text += QLatin1Char('(') + GridNodeText(item) + QLatin1Char(')');
        }
    } else {
        text = node.FieldName + QLatin1Char(' ') + GridFilterOperatorText(node.Operator);
        if (node.Operator != gfoIsNull)
            text += QLatin1Char(' ') + GridValueText(node.Value);
    }
    if (node.Negated && !text.isEmpty())
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

const char* const kDropDownFixed[] = {"(All)", "(Custom...)", "(Blanks)", "(NonBlanks)"};
constexpr int kDropDownFixedCount = 4;

} // namespace

// ---------------------------------------------------------------------------------------------------
// View model

TDataGridViewModel::TDataGridViewModel(TDataGrid* grid, TMemTableModel* source)
    : QAbstractItemModel(grid), m_grid(grid), m_source(source) {
    connect(source, &QAbstractItemModel::dataChanged, this, &TDataGridViewModel::SourceDataChanged);
    connect(source, &QAbstractItemModel::rowsInserted, this, &TDataGridViewModel::SourceRowsInserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &TDataGridViewModel::SourceRowsAboutToBeRemoved);
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { Rebuild(); });
    connect(source, &QAbstractItemModel::modelReset, this, &TDataGridViewModel::SourceReset);
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    Rebuild();
}

bool TDataGridViewModel::Plain() const {
    return m_grid->m_sorted.empty() && m_grid->m_grouped.empty() && !m_grid->FiltersInView();
}

QModelIndex TDataGridViewModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid()) {
        if (m_groups.empty())
            return row < int(m_order.size()) ? createIndex(row, column, quintptr(0)) : QModelIndex();
        return row < int(m_topGroups.size()) ? createIndex(row, column, kGroupFlag | quintptr(m_topGroups[size_t(row)]))
                                             : QModelIndex();
    }
    if (!(parent.internalId() & kGroupFlag))
        return {};
    const int g = int(parent.internalId() & ~kGroupFlag);
    const Group& group = m_groups[size_t(g)];
    if (!group.Children.empty())
        return row < int(group.Children.size())
                   ? createIndex(row, column, kGroupFlag | quintptr(group.Children[size_t(row)]))
                   : QModelIndex();
    return row < group.End - group.Begin ? createIndex(row, column, quintptr(g + 1)) : QModelIndex();
}

QModelIndex TDataGridViewModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    int g;
    if (id & kGroupFlag)
        g = m_groups[size_t(id & ~kGroupFlag)].Parent;
    else
        g = int(id) - 1;
    if (g < 0)
        return {};
    return createIndex(m_groups[size_t(g)].Position, 0, kGroupFlag | quintptr(g));
}

int TDataGridViewModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return m_groups.empty() ? int(m_order.size()) : int(m_topGroups.size());
    if (parent.column() != 0 || !(parent.internalId() & kGroupFlag))
        return 0;
    const Group& group = m_groups[size_t(parent.internalId() & ~kGroupFlag)];
    return group.Children.empty() ? group.End - group.Begin : int(group.Children.size());
}

int TDataGridViewModel::columnCount(const QModelIndex&) const {
    return m_source->columnCount();
}

bool TDataGridViewModel::IsGroup(const QModelIndex& index) const {
    return index.isValid() && (index.internalId() & kGroupFlag);
}

int TDataGridViewModel::SourceRow(const QModelIndex& index) const {
    if (!index.isValid() || IsGroup(index))
        return -1;
    const int g = int(index.internalId()) - 1;
    const int position = g < 0 ? index.row() : m_groups[size_t(g)].Begin + index.row();
    return position < int(m_order.size()) ? m_order[size_t(position)] : -1;
}

QModelIndex TDataGridViewModel::IndexOfSourceRow(int row) const {
    if (row < 0 || row >= int(m_positionOf.size()) || m_positionOf[size_t(row)] < 0)
        return {};
    const int position = m_positionOf[size_t(row)];
    if (m_groups.empty())
        return createIndex(position, 0, quintptr(0));
    const int g = m_leafOfPosition[size_t(position)];
    return createIndex(position - m_groups[size_t(g)].Begin, 0, quintptr(g + 1));
}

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

QVariant TDataGridViewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const int column = index.column();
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
                const std::vector<int> rows(m_order.begin() + group.Begin, m_order.begin() + group.End);
                return m_grid->SummaryText(column, item.Type, m_grid->Summary(column, item.Type, rows));
            }
        }
        return {};
    }
    const int row = SourceRow(index);
    TkbmMemTable* table = m_grid->DataSet();
    if (row < 0 || !table || row >= table->RecordCount())
        return {};
    const TDataGridColumn& col = m_grid->Column(column);
    switch (role) {
    case Qt::DisplayRole:
        return m_grid->CellText(row, column);
    case Qt::EditRole:
        return table->RowValue(row, col.Field);
    case Qt::CheckStateRole:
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

QString TDataGridViewModel::GroupPath(int group) const {
    QString path;
    for (int g = group; g >= 0; g = m_groups[size_t(g)].Parent)
        path.prepend(m_groups[size_t(g)].Text + QChar(0x1F));
    return path;
}

void TDataGridViewModel::Rebuild() {
    if (m_grid->m_layoutReading > 0) {
        ScheduleRebuild();
        return;
    }
    m_rebuildQueued = false;
    TDataGridView* view = m_grid->View();
    // Keep which groups were open. A group that is gone (its rows deleted, or the table emptied for the next
    // run) opens again as it was when its rows come back.
    if (view) {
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
    const int rows = table && table->Active() ? table->RecordCount() : 0;
    m_order.reserve(size_t(rows));
    const bool viewFilter = m_grid->FiltersInView();
    for (int r = 0; r < rows; ++r)
        if (!viewFilter || m_grid->RowPassesViewFilter(r))
            m_order.push_back(r);

    // Sort keys: grouped columns first, then the sorted columns.
    struct Key {
        int Column;
        bool Descending;
        bool Text;
        std::vector<QString> Texts;
        std::vector<double> Numbers;
        std::vector<char> Null;
    };
    std::vector<Key> keys;
    auto addKey = [&](int column, bool descending) {
        for (const Key& k : keys)
            if (k.Column == column)
                return;
        Key key;
        key.Column = column;
        key.Descending = descending;
        const TDataGridColumn& col = m_grid->Column(column);
        const TFieldType type = table->Field(col.Field)->DataType();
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
    if (table && rows > 0) {
        for (int column : m_grid->m_grouped)
            addKey(column, m_grid->SortIndexOf(column) >= 0 && m_grid->SortOrderOf(column) == Qt::DescendingOrder);
        for (const auto& [column, order] : m_grid->m_sorted)
            addKey(column, order == Qt::DescendingOrder);
    }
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
        return key.Descending ? -c : c;
    };
    if (!keys.empty()) {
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
        std::function<void(int, int, int, int)> build = [&](int parent, int level, int begin, int end) {
            const Key& key = keys[size_t(level)];
            const int field = m_grid->Column(key.Column).Field;
            int start = begin;
            while (start < end) {
                int stop = start + 1;
                while (stop < end && compareKey(key, m_order[size_t(start)], m_order[size_t(stop)]) == 0)
                    ++stop;
                Group group;
                group.Parent = parent;
                group.Level = level;
                group.Begin = start;
                group.End = stop;
                group.Value = table->RowValue(m_order[size_t(start)], field);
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
            if (m_openGroups.contains(path) || (m_grid->NewGroupsOpen() && !m_closedGroups.contains(path)))
                view->setExpanded(idx, true);
        }
        if (!selected.empty())
            m_grid->SelectBookmarks(selected);
        if (current.IsValid() && table) {
            const QModelIndex idx = IndexOfSourceRow(table->RowOfBookmark(current));
            if (idx.isValid())
                view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        }
    }
    m_grid->RecomputeSummaries();
}

void TDataGridViewModel::ScheduleRebuild() {
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_rebuildQueued && m_grid->m_layoutReading == 0)
            Rebuild();
    });
}

void TDataGridViewModel::SourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const QModelIndex idx = IndexOfSourceRow(r);
        if (idx.isValid())
            emit dataChanged(idx, index(idx.row(), columnCount() - 1, idx.parent()));
    }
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
        const int position = first; // plain: the order is the table's
        beginInsertRows({}, position, last);
        m_order.insert(m_order.begin() + position, size_t(count), 0);
        std::iota(m_order.begin() + position, m_order.begin() + position + count, first);
        m_positionOf.assign(m_order.size(), 0);
        std::iota(m_positionOf.begin(), m_positionOf.end(), 0);
        endInsertRows();
        m_grid->RecomputeSummariesLater();
        return;
    }
    m_positionOf.insert(m_positionOf.begin() + std::min<size_t>(size_t(first), m_positionOf.size()), size_t(count), -1);
    for (int p = 0; p < int(m_order.size()); ++p)
        m_positionOf[size_t(m_order[size_t(p)])] = p;
    ScheduleRebuild();
}

void TDataGridViewModel::SourceRowsAboutToBeRemoved(const QModelIndex&, int, int) {}

void TDataGridViewModel::SourceReset() {
    Rebuild();
}

// ---------------------------------------------------------------------------------------------------
// Header

TDataGridHeader::TDataGridHeader(TDataGrid* grid) : QHeaderView(Qt::Horizontal), m_grid(grid) {
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setAcceptDrops(true);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setMouseTracking(true);
}

QRect TDataGridHeader::FilterButtonRect(int logicalIndex) const {
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    const int bw = 14;
    return QRect(x + w - bw - 2, 2, bw, height() - 4);
}

void TDataGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (!rect.isValid())
        return;
    QStyleOptionHeader opt;
    initStyleOptionForIndex(&opt, logicalIndex);
    opt.rect = rect;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    // The style restores an empty clip region when there was none: keep the painter's state apart.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();

    const int sortIndex = m_grid->SortIndexOf(logicalIndex);
    const bool filtered = m_grid->ColumnFiltered(logicalIndex);
    QRect textRect = rect.adjusted(4, 0, -4, 0);
    const bool showFilter = m_grid->Filter.Active;
    if (showFilter)
        textRect.setRight(textRect.right() - 16);
    if (sortIndex >= 0)
        textRect.setRight(textRect.right() - (m_grid->SortedColumns().size() > 1 ? 20 : 12));
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    const Qt::Alignment align = m_grid->Column(logicalIndex).Alignment;
    painter->drawText(textRect, int(align | Qt::AlignVCenter),
                      fontMetrics().elidedText(m_grid->Column(logicalIndex).Caption, Qt::ElideRight, textRect.width()));
    if (sortIndex >= 0) {
        const bool up = m_grid->SortOrderOf(logicalIndex) == Qt::AscendingOrder;
        const int cx = textRect.right() + 8;
        const int cy = rect.center().y();
        QPolygon arrow;
        if (up)
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(arrow);
        if (m_grid->SortedColumns().size() > 1) {
            QFont small = font();
            small.setPointSizeF(small.pointSizeF() * 0.75);
            painter->setFont(small);
            painter->drawText(QRect(cx + 4, rect.top(), 10, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              QString::number(sortIndex + 1));
        }
    }
    if (showFilter) {
        QRect button(rect.right() - 15, rect.top() + 3, 13, rect.height() - 6);
        const int cx = button.center().x();
        const int cy = button.center().y();
        QPolygon arrow;
        arrow << QPoint(cx - 3, cy - 1) << QPoint(cx + 4, cy - 1) << QPoint(cx, cy + 3);
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor color = filtered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid);
        painter->setPen(color);
        painter->setBrush(color);
        painter->drawPolygon(arrow);
    }
    painter->restore();
}

void TDataGridHeader::mousePressEvent(QMouseEvent* event) {
    const int section = logicalIndexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && section >= 0 && m_grid->Filter.Active &&
        FilterButtonRect(section).contains(event->position().toPoint())) {
        m_grid->ShowFilterDropDown(section);
        event->accept();
        return;
    }
    m_pressed = event->button() == Qt::LeftButton ? section : -1;
    m_pressPos = event->position().toPoint();
    m_dragging = false;
    m_grid->m_userSizing = event->button() == Qt::LeftButton;
    QHeaderView::mousePressEvent(event);
}

void TDataGridHeader::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) && !m_dragging &&
        (pos.y() < -4 || pos.y() > height() + 4)) {
        // Out of the header: the column is dragged to the group panel or the column chooser.
        m_dragging = true;
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), event->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        const int column = m_pressed;
        m_pressed = -1;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(kGridColumnMime, QByteArray("header:") + QByteArray::number(column));
        drag->setMimeData(mime);
        QPixmap pixmap(sectionSize(column), height());
        pixmap.fill(palette().color(QPalette::Button));
        QPainter p(&pixmap);
        p.drawText(pixmap.rect().adjusted(4, 0, 0, 0), Qt::AlignVCenter, m_grid->Column(column).Caption);
        p.end();
        drag->setPixmap(pixmap);
        drag->exec(Qt::MoveAction);
        return;
    }
    if (!m_dragging)
        QHeaderView::mouseMoveEvent(event);
}

void TDataGridHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging) {
        m_dragging = false;
        m_grid->m_userSizing = false;
        return;
    }
    const int section = logicalIndexAt(event->position().toPoint());
    const bool click =
        event->button() == Qt::LeftButton && section >= 0 && section == m_pressed &&
        (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance() &&
        cursor().shape() != Qt::SplitHCursor;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    m_pressed = -1;
    QHeaderView::mouseReleaseEvent(event);
    m_grid->m_userSizing = false;
    if (click)
        m_grid->HeaderClicked(section, modifiers);
}

void TDataGridHeader::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kGridColumnMime) &&
        !event->mimeData()->data(kGridColumnMime).startsWith("header:"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TDataGridHeader::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void TDataGridHeader::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    const int colon = payload.indexOf(':');
    const int column = payload.mid(colon + 1).toInt();
    if (column < 0 || column >= m_grid->ColumnCount())
        return;
    const int target = visualIndexAt(event->position().toPoint().x());
    if (payload.startsWith("panel:"))
        m_grid->UngroupColumn(column);
    m_grid->SetColumnVisible(column, true);
    if (target >= 0)
        m_grid->SetColumnIndex(column, target);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------------
// Group panel

TGridGroupPanel::TGridGroupPanel(TDataGrid* grid) : QFrame(grid), m_grid(grid) {
    setAcceptDrops(true);
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::Dark);
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TGridGroupPanel::sizeHint() const {
    const int rowHeight = fontMetrics().height() + 8;
    const int levels = std::max<int>(1, int(m_grid->GroupedColumns().size()));
    return QSize(200, 10 + rowHeight + (levels - 1) * (rowHeight / 2));
}

std::vector<QRect> TGridGroupPanel::BoxRects() const {
    std::vector<QRect> rects;
    int x = 8;
    const int h = fontMetrics().height() + 8;
    int y = 5;
    for (int column : m_grid->GroupedColumns()) {
        const int w = fontMetrics().horizontalAdvance(m_grid->Column(column).Caption) + 28;
        rects.emplace_back(x, y, w, h);
        x += w + 10;
        y += h / 2;
    }
    return rects;
}

void TGridGroupPanel::Refresh() {
    updateGeometry();
    update();
}

int TGridGroupPanel::DropPosition(int x) const {
    const std::vector<QRect> rects = BoxRects();
    for (int i = 0; i < int(rects.size()); ++i)
        if (x < rects[size_t(i)].center().x())
            return i;
    return int(rects.size());
}

void TGridGroupPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter p(this);
    const std::vector<QRect> rects = BoxRects();
    if (rects.empty()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   tr("Drag a column header here to group by that column"));
        return;
    }
    for (int i = 0; i < int(rects.size()); ++i) {
        const int column = m_grid->GroupedColumns()[size_t(i)];
        QStyleOptionHeader opt;
        opt.initFrom(this);
        opt.rect = rects[size_t(i)];
        opt.state |= QStyle::State_Raised;
        opt.text.clear();
        p.save();
        style()->drawControl(QStyle::CE_Header, &opt, &p, this);
        p.restore();
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(opt.rect.adjusted(6, 0, -16, 0), Qt::AlignVCenter | Qt::AlignLeft, m_grid->Column(column).Caption);
        const bool up = m_grid->SortOrderOf(column) != Qt::DescendingOrder;
        const int cx = opt.rect.right() - 9;
        const int cy = opt.rect.center().y();
        QPolygon arrow;
        if (up)
            arrow << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
        else
            arrow << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
        p.setBrush(palette().color(QPalette::ButtonText));
        p.drawPolygon(arrow);
        if (i + 1 < int(rects.size())) {
            const QRect& a = rects[size_t(i)];
            const QRect& b = rects[size_t(i + 1)];
            p.setPen(palette().color(QPalette::Shadow));
            p.drawLine(a.left() + 10, a.bottom(), a.left() + 10, b.center().y());
            p.drawLine(a.left() + 10, b.center().y(), b.left(), b.center().y());
        }
    }
}

void TGridGroupPanel::mousePressEvent(QMouseEvent* event) {
    m_pressed = -1;
    const std::vector<QRect> rects = BoxRects();
    for (int i = 0; i < int(rects.size()); ++i)
        if (rects[size_t(i)].contains(event->position().toPoint()))
            m_pressed = m_grid->GroupedColumns()[size_t(i)];
    m_pressPos = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        m_pressed = -1;
}

void TGridGroupPanel::mouseReleaseEvent(QMouseEvent* event) {
    // A click on a grouped column reverses the order of its groups.
    const int column = m_pressed;
    m_pressed = -1;
    if (column < 0 || event->button() != Qt::LeftButton ||
        (event->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
        return;
    const bool descending = m_grid->SortIndexOf(column) >= 0 && m_grid->SortOrderOf(column) == Qt::DescendingOrder;
    m_grid->SortByColumn(column, descending ? Qt::AscendingOrder : Qt::DescendingOrder, true);
    update();
}

void TGridGroupPanel::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed < 0 || !(event->buttons() & Qt::LeftButton) ||
        (event->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int column = m_pressed;
    m_pressed = -1;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setData(kGridColumnMime, QByteArray("panel:") + QByteArray::number(column));
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::MoveAction);
    // Dropped nowhere that takes a column: the column leaves the grouping.
    if (action == Qt::IgnoreAction && m_grid->GroupIndexOf(column) >= 0)
        m_grid->UngroupColumn(column);
}

void TGridGroupPanel::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(kGridColumnMime))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGridGroupPanel::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void TGridGroupPanel::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    const int column = payload.mid(payload.indexOf(':') + 1).toInt();
    if (column < 0 || column >= m_grid->ColumnCount() || !m_grid->CanGroupByColumn(column)) {
        event->ignore();
        return;
    }
    int position = DropPosition(event->position().toPoint().x());
    const int current = m_grid->GroupIndexOf(column);
    if (current >= 0 && current < position)
        --position;
    m_grid->GroupByColumn(column, position);
    event->acceptProposedAction();
}

// ---------------------------------------------------------------------------------------------------
// Band header

TGridBandHeader::TGridBandHeader(TDataGrid* grid) : QWidget(grid), m_grid(grid) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TGridBandHeader::sizeHint() const {
    return QSize(200, fontMetrics().height() + 8);
}

std::vector<QRect> TGridBandHeader::BandRects(int band) const {
    // One piece for each run of neighbouring columns of the band.
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    TDataGridHeader* header = m_grid->Header();
    std::vector<QRect> rects;
    bool inRun = false;
    for (int column : m_grid->VisibleColumnsInOrder()) {
        if (m_grid->Column(column).BandIndex != band) {
            inRun = false;
            continue;
        }
        const QRect cell(offset + header->sectionViewportPosition(column), 0, header->sectionSize(column), height());
        if (inRun)
            rects.back() = rects.back().united(cell);
        else
            rects.push_back(cell);
        inRun = true;
    }
    return rects;
}

int TGridBandHeader::BandAt(int x) const {
    for (int band = 0; band < m_grid->BandCount(); ++band)
        if (m_grid->Band(band).Visible)
            for (const QRect& r : BandRects(band))
                if (r.contains(x, height() / 2))
                    return band;
    return -1;
}

void TGridBandHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    for (int band = 0; band < m_grid->BandCount(); ++band) {
        if (!m_grid->Band(band).Visible)
            continue;
        for (const QRect& r : BandRects(band)) {
            QStyleOptionHeader opt;
            opt.initFrom(this);
            opt.rect = r;
            opt.position = QStyleOptionHeader::Middle;
            p.save();
            style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
            p.restore();
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(r, Qt::AlignCenter,
                       fontMetrics().elidedText(m_grid->Band(band).Caption, Qt::ElideRight, r.width() - 8));
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Footer

TGridFooter::TGridFooter(TDataGrid* grid) : QWidget(grid), m_grid(grid) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TGridFooter::sizeHint() const {
    return QSize(200, fontMetrics().height() + 10);
}

int TGridFooter::ColumnAt(int x) const {
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    return m_grid->Header()->logicalIndexAt(x - offset);
}

void TGridFooter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int offset =
        m_grid->View()->viewport()->geometry().left() + m_grid->View()->geometry().left() - geometry().left();
    TDataGridHeader* header = m_grid->Header();
    for (int column = 0; column < m_grid->ColumnCount(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const QRect cell(offset + header->sectionViewportPosition(column) + 1, 2, header->sectionSize(column) - 2,
                         height() - 4);
        if (cell.right() < 0 || cell.left() > width())
            continue;
        const QString text = m_grid->FooterText(column);
        if (text.isEmpty())
            continue;
        p.setPen(palette().color(QPalette::Mid));
        p.setBrush(palette().color(QPalette::Base));
        p.drawRect(cell.adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::Text));
        p.drawText(cell.adjusted(4, 0, -4, 0), int(m_grid->Column(column).Alignment | Qt::AlignVCenter),
                   fontMetrics().elidedText(text, Qt::ElideRight, cell.width() - 8));
    }
}

// ---------------------------------------------------------------------------------------------------
// Filter bar

TGridFilterBar::TGridFilterBar(TDataGrid* grid) : QFrame(grid), m_grid(grid) {
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    m_clear = new QToolButton(this);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_clear->setToolTip(tr("Clear the filter"));
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_clear);
    layout->addWidget(m_label, 1);
    connect(m_clear, &QToolButton::clicked, grid, &TDataGrid::ClearFilter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TGridFilterBar::Refresh() {
    const QString text = m_grid->GridFilterText();
    m_label->setText(text);
    m_label->setToolTip(text);
    setVisible(m_grid->Filter.Active && !text.isEmpty());
}

QString TGridFilterBar::Text() const {
    return m_label->text();
}

// ---------------------------------------------------------------------------------------------------
// Filter drop-down

TGridFilterDropDown::TGridFilterDropDown(TDataGrid* grid, int column)
    : QFrame(grid, Qt::Popup), m_grid(grid), m_column(column) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_list = new QListWidget(this);
    m_list->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_list);
    for (const char* text : kDropDownFixed)
        m_list->addItem(QString::fromLatin1(text));
    // A masked column filters only by blank or not: a custom condition would put the value typed for it into
    // the filter bar.
    m_list->item(1)->setHidden(grid->Column(column).Masked);
    for (const auto& [text, value] : grid->ColumnFilterValues(column)) {
        auto* item = new QListWidgetItem(text.isEmpty() ? QStringLiteral(" ") : text, m_list);
        item->setData(Qt::UserRole, value);
    }
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { Choose(m_list->row(item)); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { Choose(m_list->row(item)); });
    const int rows = std::min(m_list->count(), 16);
    const int w = std::max(grid->ColumnWidth(column), 150);
    resize(w, rows * (m_list->sizeHintForRow(0) + 1) + 6);
}

void TGridFilterDropDown::Choose(int row) {
    QPointer<TDataGrid> grid = m_grid;
    const int column = m_column;
    const QString field = grid->Column(column).FieldName;
    close();
    if (row == 0) {
        grid->SetColumnFilter(column, nullptr);
    } else if (row == 1) {
        grid->CustomFilter(column);
    } else if (row == 2 || row == 3) {
        const TGridFilterNode node = TGridFilterNode::Condition(field, gfoIsNull, {}, row == 3);
        grid->SetColumnFilter(column, &node);
    } else if (row >= kDropDownFixedCount && row < m_list->count()) {
        const TGridFilterNode node = TGridFilterNode::Condition(field, gfoEqual, m_list->item(row)->data(Qt::UserRole));
        grid->SetColumnFilter(column, &node);
    }
}

// ---------------------------------------------------------------------------------------------------
// Column chooser

namespace {
// The chooser's list: an entry dragged out carries its column to the header.
class TChooserList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    QStringList mimeTypes() const override { return {QString::fromLatin1(kGridColumnMime)}; }
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override {
        if (items.isEmpty())
            return nullptr;
        auto* mime = new QMimeData;
        mime->setData(kGridColumnMime,
                      QByteArray("chooser:") + QByteArray::number(items.front()->data(Qt::UserRole).toInt()));
        return mime;
    }
};
} // namespace

TGridColumnChooser::TGridColumnChooser(TDataGrid* grid) : QFrame(grid, Qt::Tool), m_grid(grid) {
    setWindowTitle(tr("Customize"));
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    m_hint = new QLabel(this);
    m_hint->setWordWrap(true);
    m_list = new TChooserList(this);
    m_list->setDragEnabled(true);
    layout->addWidget(m_hint);
    layout->addWidget(m_list, 1);
    resize(200, 260);
    connect(m_list, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { m_grid->SetColumnVisible(item->data(Qt::UserRole).toInt(), true); });
    connect(grid, &TDataGrid::ColumnsChanged, this, &TGridColumnChooser::Refresh);
    // Dragging an entry out carries its column to the header.
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    Refresh();
}

void TGridColumnChooser::SetHint(const QString& hint) {
    // "Title|Text": the title above, the text as the hint.
    const int bar = hint.indexOf(QLatin1Char('|'));
    m_hint->setText(bar >= 0 ? hint.mid(bar + 1) : hint);
    m_hint->setToolTip(bar >= 0 ? hint.left(bar) : hint);
    m_hint->setVisible(!hint.isEmpty());
    m_list->setToolTip(m_hint->toolTip());
}

void TGridColumnChooser::Refresh() {
    m_list->clear();
    for (int column = 0; column < m_grid->ColumnCount(); ++column) {
        if (m_grid->ColumnVisible(column))
            continue;
        auto* item = new QListWidgetItem(m_grid->Column(column).Caption, m_list);
        item->setData(Qt::UserRole, column);
    }
}

void TGridColumnChooser::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->data(kGridColumnMime).startsWith("header:"))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TGridColumnChooser::dropEvent(QDropEvent* event) {
    const QByteArray payload = event->mimeData()->data(kGridColumnMime);
    m_grid->SetColumnVisible(payload.mid(payload.indexOf(':') + 1).toInt(), false);
    event->acceptProposedAction();
}

void TGridColumnChooser::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    m_grid->Header()->viewport()->update();
}

// ---------------------------------------------------------------------------------------------------
// Rows

TDataGridView::TDataGridView(TDataGrid* grid) : QTreeView(grid), m_grid(grid) {
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(false);
    setItemsExpandable(true);
    setExpandsOnDoubleClick(true);
    setSortingEnabled(false);
}

void TDataGridView::drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const {
    if (m_grid->ViewModel() && m_grid->ViewModel()->IsGroup(index)) {
        QStyleOptionViewItem opt = options;
        painter->fillRect(opt.rect, palette().color(QPalette::AlternateBase).darker(103));
    }
    QTreeView::drawRow(painter, options, index);
    // Grid lines between cells.
    painter->save();
    painter->setPen(palette().color(QPalette::Midlight));
    painter->drawLine(options.rect.left(), options.rect.bottom(), options.rect.right(), options.rect.bottom());
    if (!(m_grid->ViewModel() && m_grid->ViewModel()->IsGroup(index))) {
        QHeaderView* h = header();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
            painter->drawLine(x, options.rect.top(), x, options.rect.bottom());
        }
    }
    painter->restore();
}

void TDataGridView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    if (dx) {
        m_grid->Footer()->update();
        m_grid->BandHeader()->update();
    }
}

void TDataGridView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier &&
        (m_grid->OptionsDB & edgoCanDelete)) {
        m_grid->DeleteSelectedRows();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TDataGridView::keyboardSearch(const QString& search) {
    if (search.isEmpty())
        return;
    if (!m_searchTimer.isValid() || m_searchTimer.elapsed() > QApplication::keyboardInputInterval())
        m_search.clear();
    m_searchTimer.restart();
    m_search += search;
    TDataGridViewModel* model = m_grid->ViewModel();
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || header()->isSectionHidden(column)) {
        const std::vector<int> visible = m_grid->VisibleColumnsInOrder();
        if (visible.empty())
            return;
        column = visible.front();
    }
    const std::vector<int>& order = model->OrderedRows();
    if (order.empty())
        return;
    const int currentRow = model->SourceRow(currentIndex());
    // The current row itself still matches while the text grows.
    int start = 0;
    if (currentRow >= 0) {
        const auto it = std::find(order.begin(), order.end(), currentRow);
        start = it == order.end() ? 0 : int(it - order.begin());
    }
    const int n = int(order.size());
    for (int i = 0; i < n; ++i) {
        const int row = order[size_t((start + i) % n)];
        if (m_grid->CellText(row, column).startsWith(m_search, Qt::CaseInsensitive)) {
            const QModelIndex idx = model->IndexOfSourceRow(row);
            const QModelIndex target = model->index(idx.row(), column, idx.parent());
            for (QModelIndex p = target.parent(); p.isValid(); p = p.parent())
                expand(p);
            selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            scrollTo(target);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Grid

TDataGrid::TDataGrid(QWidget* parent) : QWidget(parent) {
    m_criteria.IsList = true;
    m_groupPanel = new TGridGroupPanel(this);
    m_bandHeader = new TGridBandHeader(this);
    m_view = new TDataGridView(this);
    m_header = new TDataGridHeader(this);
    m_view->setHeader(m_header);
    m_footer = new TGridFooter(this);
    m_filterBar = new TGridFilterBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupPanel);
    layout->addWidget(m_bandHeader);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footer);
    layout->addWidget(m_filterBar);
    m_groupPanel->hide();
    m_bandHeader->hide();
    m_footer->hide();
    m_filterBar->hide();
    setFocusProxy(m_view);
    for (QWidget* w :
         {static_cast<QWidget*>(m_header), m_header->viewport(), m_view->viewport(), static_cast<QWidget*>(m_footer),
          static_cast<QWidget*>(m_groupPanel), static_cast<QWidget*>(m_filterBar)})
        w->installEventFilter(this);
    connect(m_header, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column) {
        if (m_userSizing && column >= 0 && size_t(column) < m_widthKept.size())
            m_widthKept[size_t(column)] = true;
    });
    connect(m_header, &QHeaderView::sectionMoved, m_footer, qOverload<>(&QWidget::update));
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_grouped.empty())
            m_model->ScheduleRebuild(); // the group captions follow the leftmost column shown
    });
}

TDataGrid::~TDataGrid() {
    if (m_chooser)
        delete m_chooser.data();
    // The parts ask the grid for columns: they go while the grid is still whole.
    for (QWidget* w :
         {static_cast<QWidget*>(m_header), m_header->viewport(), m_view->viewport(), static_cast<QWidget*>(m_footer),
          static_cast<QWidget*>(m_groupPanel), static_cast<QWidget*>(m_filterBar)})
        w->removeEventFilter(this);
    delete m_view;
    delete m_model;
    delete m_source;
    delete m_footer;
    delete m_groupPanel;
    delete m_filterBar;
    delete m_bandHeader;
}

void TDataGrid::SetDataSet(TkbmMemTable* table) {
    if (m_table == table && m_model)
        return;
    m_table = table;
    m_sorted.clear();
    m_grouped.clear();
    m_groupSummaries.clear();
    m_criteria = TGridFilterNode::List({});
    QAbstractItemModel* oldModel = m_model;
    TMemTableModel* oldSource = m_source;
    m_source = new TMemTableModel(table, this);
    BuildColumns();
    connect(m_source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FitColumnsLater(first, last); });
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                FitColumnsLater(topLeft.row(), bottomRight.row());
            });
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] { FitColumnsLater(-1, -1); });
    m_model = new TDataGridViewModel(this, m_source);
    m_view->setModel(m_model);
    delete oldModel;
    delete oldSource;
    for (int column = 0; column < ColumnCount(); ++column) {
        const TField* field = table->Field(m_columns[size_t(column)].Field);
        const int chars = field->DisplayWidth() > 0 ? std::min(field->DisplayWidth(), 40) : 12;
        m_header->resizeSection(column,
                                std::max(fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 8,
                                         fontMetrics().horizontalAdvance(m_columns[size_t(column)].Caption) + 40));
    }
    m_filterBar->Refresh();
    m_groupPanel->Refresh();
    FitColumnsLater(-1, -1);
    emit ColumnsChanged();
}

void TDataGrid::BuildColumns() {
    m_columns.clear();
    if (!m_table)
        return;
    for (int column = 0; column < m_source->columnCount(); ++column) {
        TDataGridColumn col;
        col.Field = m_source->FieldOfColumn(column);
        const TField* field = m_table->Field(col.Field);
        col.FieldName = field->FieldName();
        col.Name = QStringLiteral("col") + col.FieldName;
        col.Caption = field->DisplayLabel();
        if (IsNumericType(field->DataType()))
            col.Alignment = Qt::AlignRight;
        else if (field->DataType() == ftBoolean)
            col.Alignment = Qt::AlignCenter;
        col.AllowGroup = !IsBlobFieldType(field->DataType());
        m_columns.push_back(std::move(col));
    }
    m_footerValues.assign(m_columns.size(), QVariant());
    m_widthKept.assign(m_columns.size(), false);
}

int TDataGrid::ColumnByFieldName(const QString& fieldName) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (m_columns[size_t(c)].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

int TDataGrid::ColumnByName(const QString& name) const {
    for (int c = 0; c < ColumnCount(); ++c)
        if (m_columns[size_t(c)].Name.compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void TDataGrid::SetColumnCaption(int column, const QString& caption) {
    m_columns[size_t(column)].Caption = caption;
    if (m_model)
        emit m_model->headerDataChanged(Qt::Horizontal, column, column);
    m_groupPanel->update();
}

int TDataGrid::ColumnWidth(int column) const {
    return m_header->sectionSize(column);
}
void TDataGrid::SetColumnWidth(int column, int width) {
    m_header->resizeSection(column, width);
}
bool TDataGrid::ColumnVisible(int column) const {
    return !m_header->isSectionHidden(column);
}

void TDataGrid::SetColumnVisible(int column, bool visible) {
    if (column < 0 || column >= ColumnCount() || ColumnVisible(column) == visible)
        return;
    m_header->setSectionHidden(column, !visible);
    m_footer->update();
    if (!m_grouped.empty())
        m_model->ScheduleRebuild(); // the group captions follow the leftmost column shown
    if (visible)
        FitColumnsLater(-1, -1); // a column shown late has not followed its texts
    emit ColumnsChanged();
}

int TDataGrid::FirstShownColumn() const {
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (!m_header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

int TDataGrid::ColumnIndex(int column) const {
    return m_header->visualIndex(column);
}

void TDataGrid::SetColumnIndex(int column, int index) {
    const int from = m_header->visualIndex(column);
    if (from >= 0 && index >= 0 && index < ColumnCount() && from != index)
        m_header->moveSection(from, index);
}

void TDataGrid::SetColumnAlignment(int column, Qt::Alignment alignment) {
    m_columns[size_t(column)].Alignment = alignment;
    if (m_model && m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, column), m_model->index(m_model->rowCount() - 1, column));
    m_header->viewport()->update();
    m_view->viewport()->update();
    m_footer->update();
}

void TDataGrid::SetColumnMasked(int column, bool masked) {
    m_columns[size_t(column)].Masked = masked;
    m_view->viewport()->update();
}

std::vector<int> TDataGrid::VisibleColumnsInOrder() const {
    std::vector<int> columns;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (logical >= 0 && !m_header->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

int TDataGrid::ContentWidth(int column, const std::vector<int>* rows, size_t maxRows) const {
    const QFontMetrics fm = m_view->fontMetrics();
    int width = m_header->fontMetrics().horizontalAdvance(m_columns[size_t(column)].Caption) + 12 +
                (Filter.Active ? 16 : 0) + (SortIndexOf(column) >= 0 ? (m_sorted.size() > 1 ? 22 : 14) : 0);
    if (m_showFooter)
        width = std::max(width, m_footer->fontMetrics().horizontalAdvance(FooterText(column)) + 14);
    const bool check = m_table && m_table->Field(m_columns[size_t(column)].Field)->DataType() == ftBoolean;
    if (check)
        width = std::max(width, 28);
    if (m_model && !check) {
        const std::vector<int>& order = rows ? *rows : m_model->OrderedRows();
        const size_t n = std::min(order.size(), maxRows);
        const int count = m_table->RecordCount();
        for (size_t i = 0; i < n; ++i)
            if (order[i] < count)
                width = std::max(width, fm.horizontalAdvance(CellText(order[i], column)) + 12);
    }
    if (!m_grouped.empty() && column == FirstShownColumn())
        width += m_view->indentation() * int(m_grouped.size());
    return width;
}

void TDataGrid::BestFit(int column) {
    if (column < 0 || column >= ColumnCount())
        return;
    // The rows a user can reach soon: the first few thousand in display order.
    m_header->resizeSection(column, ContentWidth(column, nullptr, 5000));
}

void TDataGrid::SetAutoFitColumns(bool on) {
    m_autoFit = on;
    if (on && m_shownOnce)
        FitColumnsLater(-1, -1);
}

bool TDataGrid::ColumnWidthKept(int column) const {
    return column >= 0 && size_t(column) < m_widthKept.size() && m_widthKept[size_t(column)];
}

void TDataGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FitColumnsLater(-1, -1);
    }
}

namespace {
// How many rows a column follows in one pass: the first screens of a grid (in display order) or of a burst of
// rows, so that a grid of 100,000 rows shows as quickly as one of a hundred.
constexpr size_t kAutoFitRows = 250;
} // namespace

void TDataGrid::FitColumnsLater(int first, int last) {
    if (!m_autoFit || !m_shownOnce)
        return;
    if (first < 0 || m_fitAll || size_t(last - first + 1) + m_fitRows.size() > kAutoFitRows) {
        m_fitAll = true;
        m_fitRows.clear();
    } else {
        for (int row = first; row <= last; ++row)
            m_fitRows.push_back(row);
    }
    if (m_fitQueued)
        return;
    m_fitQueued = true;
    QTimer::singleShot(0, this, [this] { FitColumnsNow(); });
}

void TDataGrid::FitColumnsNow() {
    m_fitQueued = false;
    const bool all = m_fitAll;
    std::vector<int> rows;
    rows.swap(m_fitRows);
    m_fitAll = false;
    if (!m_table || (!all && rows.empty()))
        return;
    for (int column : VisibleColumnsInOrder()) {
        if (ColumnWidthKept(column))
            continue;
        const int width = ContentWidth(column, all ? nullptr : &rows, kAutoFitRows);
        if (width > ColumnWidth(column))
            m_header->resizeSection(column, width);
    }
}

void TDataGrid::BestFitAll() {
    for (int column : VisibleColumnsInOrder())
        BestFit(column);
}

bool TDataGrid::ShowGroupPanel() const {
    return !m_groupPanel->isHidden();
}
void TDataGrid::SetShowGroupPanel(bool show) {
    m_groupPanel->setVisible(show);
}
bool TDataGrid::ShowFooter() const {
    return m_showFooter;
}

void TDataGrid::SetShowFooter(bool show) {
    m_showFooter = show;
    m_footer->setVisible(show);
    RecomputeSummaries();
}

bool TDataGrid::ShowHeader() const {
    return !m_header->isHidden();
}
void TDataGrid::SetShowHeader(bool show) {
    m_view->setHeaderHidden(!show);
}

bool TDataGrid::CanGroupByColumn(int column) const {
    return column >= 0 && column < ColumnCount() && m_columns[size_t(column)].AllowGroup;
}

// ---- Sorting

int TDataGrid::SortIndexOf(int column) const {
    for (int i = 0; i < int(m_sorted.size()); ++i)
        if (m_sorted[size_t(i)].first == column)
            return i;
    return -1;
}

Qt::SortOrder TDataGrid::SortOrderOf(int column) const {
    const int i = SortIndexOf(column);
    return i >= 0 ? m_sorted[size_t(i)].second : Qt::AscendingOrder;
}

void TDataGrid::SortByColumn(int column, Qt::SortOrder order, bool add) {
    if (column < 0 || column >= ColumnCount())
        return;
    const int i = SortIndexOf(column);
    if (add) {
        if (i >= 0)
            m_sorted[size_t(i)].second = order;
        else
            m_sorted.emplace_back(column, order);
    } else {
        // Grouped columns keep their own order entries.
        std::vector<std::pair<int, Qt::SortOrder>> kept;
        for (const auto& entry : m_sorted)
            if (GroupIndexOf(entry.first) >= 0 && entry.first != column)
                kept.push_back(entry);
        kept.emplace_back(column, order);
        m_sorted = std::move(kept);
    }
    ViewChanged();
    emit SortingChanged();
}

void TDataGrid::ClearSorting() {
    m_sorted.clear();
    ViewChanged();
    emit SortingChanged();
}

void TDataGrid::HeaderClicked(int column, Qt::KeyboardModifiers modifiers) {
    if (!(OptionsBehavior & edgoAutoSort))
        return;
    const bool add = modifiers & Qt::ShiftModifier;
    if (modifiers & Qt::ControlModifier) {
        // Ctrl+click takes the column out of the sorting.
        const int i = SortIndexOf(column);
        if (i >= 0) {
            m_sorted.erase(m_sorted.begin() + i);
            ViewChanged();
            emit SortingChanged();
        }
        return;
    }
    const int i = SortIndexOf(column);
    const Qt::SortOrder order =
        i >= 0 && m_sorted[size_t(i)].second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    SortByColumn(column, order, add);
}

// ---- Grouping

int TDataGrid::GroupIndexOf(int column) const {
    const auto it = std::find(m_grouped.begin(), m_grouped.end(), column);
    return it == m_grouped.end() ? -1 : int(it - m_grouped.begin());
}

void TDataGrid::GroupByColumn(int column, int position) {
    if (!CanGroupByColumn(column))
        return;
    const int current = GroupIndexOf(column);
    if (current >= 0)
        m_grouped.erase(m_grouped.begin() + current);
    if (position < 0 || position > int(m_grouped.size()))
        position = int(m_grouped.size());
    m_grouped.insert(m_grouped.begin() + position, column);
    m_view->setRootIsDecorated(true);
    m_groupPanel->Refresh();
    ViewChanged();
    emit GroupingChanged();
}

void TDataGrid::UngroupColumn(int column) {
    const int current = GroupIndexOf(column);
    if (current < 0)
        return;
    m_grouped.erase(m_grouped.begin() + current);
    m_view->setRootIsDecorated(!m_grouped.empty());
    m_groupPanel->Refresh();
    ViewChanged();
    emit GroupingChanged();
}

void TDataGrid::ClearGrouping() {
    m_grouped.clear();
    m_view->setRootIsDecorated(false);
    m_groupPanel->Refresh();
    ViewChanged();
    emit GroupingChanged();
}

void TDataGrid::ExpandAll() {
    m_view->expandAll();
}
void TDataGrid::CollapseAll() {
    m_view->collapseAll();
}

void TDataGrid::SetGroupSummaryItems(std::vector<TGroupSummaryItem> items) {
    m_groupSummaries = std::move(items);
    ViewChanged();
}

void TDataGrid::ViewChanged() {
    if (m_model)
        m_model->Rebuild();
    m_header->viewport()->update();
}

// ---- Filter

bool TDataGrid::FiltersInView() const {
    return Filter.Active && !Filter.AutoDataSetFilter && !m_criteria.Items.empty();
}

void TDataGrid::SetFilterCriteria(const TGridFilterNode& criteria) {
    m_criteria = criteria;
    m_criteria.IsList = true;
    CriteriaChanged();
}

void TDataGrid::SetColumnFilter(int column, const TGridFilterNode* entry) {
    if (column < 0 || column >= ColumnCount())
        return;
    const QString field = m_columns[size_t(column)].FieldName;
    auto& items = m_criteria.Items;
    items.erase(std::remove_if(
                    items.begin(), items.end(),
                    [&](const TGridFilterNode& n) { return n.EntryField().compare(field, Qt::CaseInsensitive) == 0; }),
                items.end());
    if (entry)
        items.push_back(*entry);
    CriteriaChanged();
}

void TDataGrid::ClearFilter() {
    m_criteria = TGridFilterNode::List({});
    CriteriaChanged();
}

bool TDataGrid::ColumnFiltered(int column) const {
    const QString field = m_columns[size_t(column)].FieldName;
    for (const TGridFilterNode& n : m_criteria.Items)
        if (n.EntryField().compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TDataGrid::GridFilterText() const {
    if (m_criteria.Items.empty())
        return {};
    TGridFilterNode root = m_criteria;
    QString text;
    for (const TGridFilterNode& item : root.Items) {
        if (!text.isEmpty())
            text += root.OrJoin ? QLatin1String(" OR ") : QLatin1String(" AND ");
        text += QLatin1Char('(') + GridNodeText(item) + QLatin1Char(')');
    }
    if (root.Negated)
        text = QLatin1String("NOT (") + text + QLatin1Char(')');
    return text;
}

void TDataGrid::CriteriaChanged() {
    ApplyFilterChange();
    m_filterBar->Refresh();
    m_header->viewport()->update();
    emit FilterChangedSignal();
}

void TDataGrid::ApplyFilterChange() {
    const QString text = GridFilterText();
    if (OnFilterChanged)
        OnFilterChanged(*this, text);
    if (Filter.AutoDataSetFilter && m_table) {
        m_table->SetFilter(text);
        TFilterOptions options = m_table->FilterOptions();
        options.setFlag(foCaseInsensitive, Filter.CaseInsensitive);
        m_table->SetFilterOptions(options);
        m_table->SetFiltered(!text.isEmpty());
        m_table->Refresh();
    } else {
        ViewChanged();
    }
}

int TDataGrid::CompareValues(const QVariant& a, const QVariant& b) const {
    if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Filter.CaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    const double x = NumericKey(a), y = NumericKey(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

bool TDataGrid::NodeMatches(const TGridFilterNode& node, int row) const {
    bool result;
    if (node.IsList) {
        result = !node.OrJoin;
        for (const TGridFilterNode& item : node.Items) {
            const bool m = NodeMatches(item, row);
            if (node.OrJoin && m) {
                result = true;
                break;
            }
            if (!node.OrJoin && !m) {
                result = false;
                break;
            }
        }
        if (node.Items.empty())
            result = true;
    } else {
        const TField* field = m_table->FindField(node.FieldName.section(QLatin1Char('.'), -1));
        const QVariant v = field ? m_table->RowValue(row, field->Index()) : QVariant();
        if (node.Operator == gfoIsNull) {
            result = !v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isEmpty());
        } else if (!v.isValid() || !node.Value.isValid()) {
            result = false;
        } else {
            const int c = CompareValues(v, node.Value);
            switch (node.Operator) {
            case gfoEqual:
                result = c == 0;
                break;
            case gfoGreater:
                result = c > 0;
                break;
            case gfoLess:
                result = c < 0;
                break;
            case gfoGreaterEqual:
                result = c >= 0;
                break;
            case gfoLessEqual:
                result = c <= 0;
                break;
            default:
                result = false;
            }
        }
    }
    return node.Negated ? !result : result;
}

bool TDataGrid::RowPassesViewFilter(int row) const {
    if (!FiltersInView() || !m_table)
        return true;
    return NodeMatches(m_criteria, row);
}

std::vector<std::pair<QString, QVariant>> TDataGrid::ColumnFilterValues(int column) const {
    std::vector<std::pair<QString, QVariant>> values;
    // The values of a masked column are its secrets.
    if (!m_table || !m_model || m_columns[size_t(column)].Masked)
        return values;
    const int field = m_columns[size_t(column)].Field;
    QSet<QString> seen;
    auto offer = [&](const QVariant& v, const QString& text) {
        if (!v.isValid() || seen.contains(text))
            return;
        seen.insert(text);
        values.emplace_back(text, v);
    };
    if (ColumnFiltered(column) && Filter.AutoDataSetFilter && m_table->Filtered()) {
        // The table's filter hides the column's other values: read every stored record.
        TField* f = m_table->Field(field);
        for (int i = 0; i < m_table->StoredRecordCount(); ++i) {
            const TStoredRecord& record = m_table->StoredRecord(i);
            if (record.Status == usDeleted)
                continue;
            const TkbmMemTable::RecordAccessScope scope(*m_table, TRecordView::Of(m_table->Layout(), record.Data));
            offer(f->Value(), f->DisplayText());
        }
    } else if (ColumnFiltered(column) || m_model->OrderedRows().empty()) {
        // The column's own filter hides the other values in the view: offer every row's.
        const int n = m_table->RecordCount();
        for (int r = 0; r < n; ++r)
            offer(m_table->RowValue(r, field), m_table->RowDisplayText(r, field));
    } else {
        for (int r : m_model->OrderedRows())
            offer(m_table->RowValue(r, field), m_table->RowDisplayText(r, field));
    }
    std::sort(values.begin(), values.end(),
              [this](const auto& a, const auto& b) { return CompareValues(a.second, b.second) < 0; });
    return values;
}

TGridFilterDropDown* TDataGrid::ShowFilterDropDown(int column) {
    auto* dropDown = new TGridFilterDropDown(this, column);
    const QPoint below = m_header->mapToGlobal(QPoint(m_header->sectionViewportPosition(column), m_header->height()));
    dropDown->move(below);
    dropDown->show();
    return dropDown;
}

void TDataGrid::CustomFilter(int column) {
    if (!m_table || m_columns[size_t(column)].Masked)
        return;
    const TDataGridColumn& col = m_columns[size_t(column)];
    const TFieldType type = m_table->Field(col.Field)->DataType();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CustomFilterDialog"));
    dialog.setWindowTitle(tr("Custom Filter"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(tr("Show rows where %1").arg(col.Caption), &dialog));
    static const char* const ops[] = {"equals",
                                      "does not equal",
                                      "is greater than",
                                      "is less than",
                                      "is greater than or equal to",
                                      "is less than or equal to",
                                      "is blank",
                                      "is not blank"};
    auto* grid = new QGridLayout;
    QComboBox* opBoxes[2];
    QLineEdit* values[2];
    for (int i = 0; i < 2; ++i) {
        opBoxes[i] = new QComboBox(&dialog);
        opBoxes[i]->setObjectName(QStringLiteral("cbOperator%1").arg(i + 1));
        if (i == 1)
            opBoxes[i]->addItem(QString());
        for (const char* op : ops)
            opBoxes[i]->addItem(tr(op));
        values[i] = new QLineEdit(&dialog);
        values[i]->setObjectName(QStringLiteral("edValue%1").arg(i + 1));
        grid->addWidget(opBoxes[i], i * 2, 0);
        grid->addWidget(values[i], i * 2, 1);
    }
    auto* andButton = new QRadioButton(tr("&And"), &dialog);
    andButton->setObjectName(QStringLiteral("rbAnd"));
    auto* orButton = new QRadioButton(tr("&Or"), &dialog);
    orButton->setObjectName(QStringLiteral("rbOr"));
    andButton->setChecked(true);
    auto* joins = new QHBoxLayout;
    joins->addWidget(andButton);
    joins->addWidget(orButton);
    joins->addStretch();
    grid->addLayout(joins, 1, 0, 1, 2);
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (Dialogs().ExecDialog(&dialog) != QDialog::Accepted)
        return;

    auto makeCondition = [&](int opIndex, const QString& text, bool* ok) -> TGridFilterNode {
        *ok = true;
        if (opIndex >= 6)
            return TGridFilterNode::Condition(col.FieldName, gfoIsNull, {}, opIndex == 7);
        QVariant value;
        if (IsNumericType(type)) {
            bool okNumber = false;
            double d = QLocale().toDouble(text, &okNumber);
            if (!okNumber)
                d = QLocale::c().toDouble(text, &okNumber);
            *ok = okNumber;
            value = type == ftFloat || type == ftCurrency || type == ftBCD || type == ftFMTBcd ? QVariant(d)
                                                                                               : QVariant(qint64(d));
            if (value.typeId() == QMetaType::LongLong)
                value = QVariant(int(d));
        } else if (IsTimeType(type)) {
            QDateTime dt = QLocale().toDateTime(text, QLocale::ShortFormat);
            if (!dt.isValid())
                dt = QDateTime(QLocale().toDate(text, QLocale::ShortFormat), QTime(0, 0));
            if (!dt.isValid())
                dt = QDateTime::fromString(text, Qt::ISODate);
            if (!dt.isValid()) {
                const QDate d = QDate::fromString(text, Qt::ISODate);
                dt = d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
            }
            *ok = dt.isValid();
            value = type == ftDate ? QVariant(dt.date()) : QVariant(dt);
        } else if (type == ftBoolean) {
            const QString t = text.trimmed().toLower();
            *ok = t == QLatin1String("true") || t == QLatin1String("false") || t == QLatin1String("1") ||
                  t == QLatin1String("0");
            value = t == QLatin1String("true") || t == QLatin1String("1");
        } else {
            value = text;
        }
        static const int opOf[] = {gfoEqual, gfoEqual, gfoGreater, gfoLess, gfoGreaterEqual, gfoLessEqual};
        return TGridFilterNode::Condition(col.FieldName, opOf[opIndex], value, opIndex == 1);
    };
    std::vector<TGridFilterNode> conditions;
    bool ok = true;
    conditions.push_back(makeCondition(opBoxes[0]->currentIndex(), values[0]->text(), &ok));
    if (ok && opBoxes[1]->currentIndex() > 0)
        conditions.push_back(makeCondition(opBoxes[1]->currentIndex() - 1, values[1]->text(), &ok));
    if (!ok) {
        ShowError(this, tr("Custom Filter"), tr("The value is not valid for the column %1.").arg(col.Caption));
        return;
    }
    const TGridFilterNode entry =
        conditions.size() == 1 ? conditions.front() : TGridFilterNode::List(conditions, orButton->isChecked());
    SetColumnFilter(column, &entry);
}

// ---- Footers

QVariant TDataGrid::Summary(int column, TSummaryType type, const std::vector<int>& rows) const {
    if (!m_table || type == cstNone)
        return {};
    const int field = m_columns[size_t(column)].Field;
    const TFieldType fieldType = m_table->Field(field)->DataType();
    if (type == cstCount) {
        int count = 0;
        for (int r : rows)
            if (m_table->RowValue(r, field).isValid())
                ++count;
        return count;
    }
    const bool numeric = IsNumericType(fieldType);
    if ((type == cstSum || type == cstAvg) && !numeric)
        return {};
    if ((type == cstMin || type == cstMax) && !numeric && !IsTimeType(fieldType))
        return {};
    QVariant best;
    double bestKey = 0;
    double sum = 0;
    int count = 0;
    for (int r : rows) {
        const QVariant v = m_table->RowValue(r, field);
        if (!v.isValid())
            continue;
        const double key = NumericKey(v);
        ++count;
        sum += key;
        if (!best.isValid() || (type == cstMin ? key < bestKey : key > bestKey)) {
            best = v;
            bestKey = key;
        }
    }
    switch (type) {
    case cstSum:
        return count ? QVariant(sum) : QVariant(0.0);
    case cstAvg:
        return count ? QVariant(sum / count) : QVariant();
    default:
        return best;
    }
}

QString TDataGrid::SummaryText(int column, TSummaryType type, const QVariant& value) const {
    if (type == cstNone)
        return {};
    const TFieldType fieldType = m_table ? m_table->Field(m_columns[size_t(column)].Field)->DataType() : ftUnknown;
    QString text;
    if (!value.isValid())
        text = QString();
    else if (value.typeId() == QMetaType::Double)
        text = (fieldType == ftFloat || fieldType == ftCurrency || fieldType == ftBCD || type == cstAvg)
                   ? QLocale().toString(value.toDouble(), 'f', 2)
                   : QLocale().toString(qint64(std::llround(value.toDouble())));
    else if (value.typeId() == QMetaType::QDateTime)
        text = QLocale().toString(value.toDateTime(), QLocale::ShortFormat);
    else if (value.typeId() == QMetaType::QDate)
        text = QLocale().toString(value.toDate(), QLocale::ShortFormat);
    else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        text = QLocale().toString(value.toLongLong());
    else
        text = value.toString();
    static const char* const labels[] = {"", "SUM=", "MIN=", "MAX=", "COUNT=", "AVG="};
    return QString::fromLatin1(labels[type]) + text;
}

void TDataGrid::SetFooterSummary(int column, TSummaryType type) {
    m_columns[size_t(column)].FooterSummary = type;
    RecomputeSummaries();
}

void TDataGrid::RecomputeSummariesLater() {
    if (m_summariesQueued || !m_showFooter)
        return;
    m_summariesQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_summariesQueued)
            RecomputeSummaries();
    });
}

void TDataGrid::RecomputeSummaries() {
    m_summariesQueued = false;
    m_footerValues.assign(m_columns.size(), QVariant());
    if (m_showFooter && m_model) {
        for (int c = 0; c < ColumnCount(); ++c)
            if (m_columns[size_t(c)].FooterSummary != cstNone)
                m_footerValues[size_t(c)] = Summary(c, m_columns[size_t(c)].FooterSummary, m_model->OrderedRows());
    }
    m_footer->update();
}

QVariant TDataGrid::FooterValue(int column) const {
    if (column < 0 || column >= int(m_footerValues.size()))
        return {};
    return m_footerValues[size_t(column)];
}

QString TDataGrid::FooterText(int column) const {
    if (column < 0 || column >= ColumnCount() || m_columns[size_t(column)].FooterSummary == cstNone)
        return {};
    return SummaryText(column, m_columns[size_t(column)].FooterSummary, FooterValue(column));
}

// ---- Selection

std::vector<TBookmark> TDataGrid::SelectedBookmarks() const {
    std::vector<TBookmark> bookmarks;
    if (!m_table || !m_view->selectionModel())
        return bookmarks;
    for (const QModelIndex& idx : m_view->selectionModel()->selectedRows()) {
        const int row = m_model->SourceRow(idx);
        if (row >= 0 && row < m_table->RecordCount())
            bookmarks.push_back(m_table->RowBookmark(row));
    }
    return bookmarks;
}

void TDataGrid::SelectBookmarks(const std::vector<TBookmark>& bookmarks) {
    if (!m_table || !m_view->selectionModel())
        return;
    QItemSelection selection;
    for (TBookmark b : bookmarks) {
        const QModelIndex idx = m_model->IndexOfSourceRow(m_table->RowOfBookmark(b));
        if (idx.isValid())
            selection.select(idx, m_model->index(idx.row(), m_model->columnCount() - 1, idx.parent()));
    }
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TDataGrid::GotoRow(int row) {
    const QModelIndex idx = m_model ? m_model->IndexOfSourceRow(row) : QModelIndex();
    if (!idx.isValid())
        return false;
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        m_view->expand(p);
    m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(idx);
    return true;
}

bool TDataGrid::DeleteSelectedRows() {
    if (!(OptionsDB & edgoCanDelete) || !m_table || !m_model)
        return false;
    std::vector<TBookmark> rows = SelectedBookmarks();
    if (rows.empty()) {
        const int current = m_model->SourceRow(m_view->currentIndex());
        if (current < 0)
            return false;
        rows.push_back(m_table->RowBookmark(current));
    }
    if ((OptionsDB & edgoConfirmDelete) &&
        !AskYesNo(this, tr("Confirm"), rows.size() > 1 ? tr("Delete all selected records?") : tr("Delete record?")))
        return false;
    m_view->selectionModel()->clearSelection();
    m_table->DisableControls();
    try {
        for (TBookmark bookmark : rows)
            if (m_table->GotoBookmark(bookmark))
                m_table->Delete();
    } catch (...) {
        m_table->EnableControls();
        throw;
    }
    m_table->EnableControls();
    return true;
}

QString TDataGrid::CellText(int row, int column) const {
    const TDataGridColumn& col = m_columns[size_t(column)];
    const TField* field = m_table->Field(col.Field);
    if (field->DataType() == ftBoolean)
        return {};
    QString text = m_table->RowDisplayText(row, col.Field);
    if (col.OnGetText)
        text = col.OnGetText(row, text);
    if (col.Masked && !text.isEmpty())
        text = QString(8, QLatin1Char('*'));
    return text;
}

// ---- Hit test and mouse

TGridHitInfo TDataGrid::HitTest(const QPoint& globalPos) const {
    TGridHitInfo info;
    if (!m_header->isHidden()) {
        const QPoint p = m_header->mapFromGlobal(globalPos);
        if (m_header->rect().contains(p)) {
            info.Column = m_header->logicalIndexAt(p.x());
            info.Area = ghtColumnHeader;
            if (info.Column >= 0) {
                const int right = m_header->sectionViewportPosition(info.Column) + m_header->sectionSize(info.Column);
                if (std::abs(p.x() - right) <= 3)
                    info.Area = ghtColumnHeaderEdge;
            }
            return info;
        }
    }
    if (!m_bandHeader->isHidden()) {
        const QPoint p = m_bandHeader->mapFromGlobal(globalPos);
        if (m_bandHeader->rect().contains(p)) {
            info.Area = ghtBandHeader;
            return info;
        }
    }
    if (!m_footer->isHidden()) {
        const QPoint p = m_footer->mapFromGlobal(globalPos);
        if (m_footer->rect().contains(p)) {
            info.Area = ghtGridFooter;
            info.Column = m_footer->ColumnAt(p.x());
            return info;
        }
    }
    if (!m_groupPanel->isHidden() && m_groupPanel->rect().contains(m_groupPanel->mapFromGlobal(globalPos))) {
        info.Area = ghtGroupPanel;
        return info;
    }
    if (!m_filterBar->isHidden() && m_filterBar->rect().contains(m_filterBar->mapFromGlobal(globalPos))) {
        info.Area = ghtFilterBar;
        return info;
    }
    const QPoint p = m_view->viewport()->mapFromGlobal(globalPos);
    if (!m_view->viewport()->rect().contains(p))
        return info;
    const QModelIndex idx = m_view->indexAt(p);
    if (!idx.isValid())
        return info;
    info.Column = m_header->logicalIndexAt(p.x());
    if (m_model->IsGroup(idx)) {
        info.Area = ghtGroupRow;
        for (int i = 0; i < int(m_groupSummaries.size()); ++i) {
            if (m_groupSummaries[size_t(i)].Column == info.Column) {
                info.Area = ghtGroupFooter;
                info.SummaryItem = i;
            }
        }
        return info;
    }
    info.Area = ghtCell;
    return info;
}

void TDataGrid::GridMouseDown(Qt::MouseButton button, const QPoint& globalPos) {
    if (button != Qt::RightButton || !PopupMenu || !PopupMenuAutoPopup)
        return;
    const TGridHitInfo hit = HitTest(globalPos);
    if (hit.Area == ghtCell || hit.Area == ghtNowhere || hit.Area == ghtGroupRow)
        PopupMenu->popup(globalPos);
}

void TDataGrid::GridMouseUp(Qt::MouseButton, const QPoint&) {}

bool TDataGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint global = mouse->globalPosition().toPoint();
            if (event->type() == QEvent::MouseButtonPress) {
                // A right click also makes the row under the mouse current, as a list does.
                if (watched == m_view->viewport()) {
                    const QModelIndex idx = m_view->indexAt(mouse->position().toPoint());
                    if (idx.isValid() && !m_view->selectionModel()->isSelected(idx))
                        m_view->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect |
                                                                           QItemSelectionModel::Rows);
                }
                GridMouseDown(Qt::RightButton, global);
            } else {
                GridMouseUp(Qt::RightButton, global);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Column chooser

bool TDataGrid::ColumnChooserVisible() const {
    return m_chooser && m_chooser->isVisible();
}

void TDataGrid::ShowColumnChooser(const QString& hint) {
    if (!m_chooser)
        m_chooser = new TGridColumnChooser(this);
    m_chooser->SetHint(hint);
    m_chooser->Refresh();
    m_chooser->move(mapToGlobal(QPoint(width() - m_chooser->width() - 20, 40)));
    m_chooser->show();
}

void TDataGrid::HideColumnChooser() {
    if (m_chooser)
        m_chooser->hide();
}

// ---- Layout

TGridLayoutValues TDataGrid::SaveLayoutValues() const {
    TGridLayoutValues layout;
    QVariantMap grid;
    QStringList grouped;
    for (int column : m_grouped)
        grouped << m_columns[size_t(column)].Name;
    QStringList sorted;
    for (const auto& [column, order] : m_sorted)
        sorted << m_columns[size_t(column)].Name +
                      (order == Qt::DescendingOrder ? QLatin1String(":D") : QLatin1String(":A"));
    grid[QStringLiteral("GroupedColumns")] = grouped.join(QLatin1Char(','));
    grid[QStringLiteral("SortedColumns")] = sorted.join(QLatin1Char(','));
    grid[QStringLiteral("ShowGroupPanel")] = ShowGroupPanel();
    grid[QStringLiteral("ShowFooter")] = ShowFooter();
    layout[QString()] = grid;
    for (int c = 0; c < ColumnCount(); ++c) {
        const TDataGridColumn& col = m_columns[size_t(c)];
        QVariantMap values;
        values[QStringLiteral("Caption")] = col.Caption;
        values[QStringLiteral("Width")] = ColumnWidth(c);
        values[QStringLiteral("Visible")] = ColumnVisible(c);
        values[QStringLiteral("Index")] = ColumnIndex(c);
        values[QStringLiteral("Alignment")] = int(col.Alignment & Qt::AlignHorizontal_Mask);
        values[QStringLiteral("SummaryFooterType")] = int(col.FooterSummary);
        values[QStringLiteral("BandIndex")] = col.BandIndex;
        values[QStringLiteral("RowIndex")] = col.RowIndex;
        values[QStringLiteral("StoredRowIndex")] = col.StoredRowIndex;
        layout[QStringLiteral("Columns\\") + col.Name] = values;
    }
    for (int band = 0; band < BandCount(); ++band) {
        QVariantMap values;
        values[QStringLiteral("Visible")] = m_bands[size_t(band)].Visible;
        values[QStringLiteral("Width")] = m_bands[size_t(band)].Width;
        values[QStringLiteral("Index")] = band;
        layout[QStringLiteral("Band\\Band") + QString::number(band)] = values;
    }
    return layout;
}

void TDataGrid::BeginLayoutRead() {
    ++m_layoutReading;
}

void TDataGrid::EndLayoutRead() {
    if (--m_layoutReading == 0)
        ViewChanged();
}

void TDataGrid::ReadGridLayout(const QVariantMap& values) {
    if (values.contains(QStringLiteral("GroupedColumns"))) {
        m_grouped.clear();
        for (const QString& name :
             values.value(QStringLiteral("GroupedColumns")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int c = ColumnByName(name);
            if (c >= 0 && GroupIndexOf(c) < 0)
                m_grouped.push_back(c);
        }
        m_view->setRootIsDecorated(!m_grouped.empty());
        m_groupPanel->Refresh();
    }
    if (values.contains(QStringLiteral("SortedColumns"))) {
        m_sorted.clear();
        for (const QString& entry :
             values.value(QStringLiteral("SortedColumns")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int c = ColumnByName(entry.section(QLatin1Char(':'), 0, 0));
            if (c >= 0 && SortIndexOf(c) < 0)
                m_sorted.emplace_back(c,
                                      entry.endsWith(QLatin1String(":D")) ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
    if (values.contains(QStringLiteral("ShowGroupPanel")))
        SetShowGroupPanel(values.value(QStringLiteral("ShowGroupPanel")).toBool());
    if (values.contains(QStringLiteral("ShowFooter")))
        SetShowFooter(values.value(QStringLiteral("ShowFooter")).toBool());
    if (m_layoutReading == 0)
        ViewChanged();
}

void TDataGrid::ReadColumnLayout(int column, const QVariantMap& values) {
    if (column < 0 || column >= ColumnCount())
        return;
    TDataGridColumn& col = m_columns[size_t(column)];
    if (values.contains(QStringLiteral("Caption")))
        SetColumnCaption(column, values.value(QStringLiteral("Caption")).toString());
    // A width of nothing (a layout written after its columns were gone) is no width at all.
    if (const int width = values.value(QStringLiteral("Width")).toInt(); width > 0) {
        SetColumnWidth(column, std::max(8, width));
        m_widthKept[size_t(column)] = true;
    }
    if (values.contains(QStringLiteral("Visible")))
        SetColumnVisible(column, values.value(QStringLiteral("Visible")).toBool());
    if (values.contains(QStringLiteral("Alignment")))
        col.Alignment = Qt::Alignment(values.value(QStringLiteral("Alignment")).toInt()) & Qt::AlignHorizontal_Mask;
    if (values.contains(QStringLiteral("SummaryFooterType"))) {
        const int type = values.value(QStringLiteral("SummaryFooterType")).toInt();
        col.FooterSummary = type >= cstNone && type <= cstAvg ? TSummaryType(type) : cstNone;
    }
}

void TDataGrid::AssignColumns(const TDataGrid& source) {
    for (int c = 0; c < ColumnCount(); ++c) {
        const int s = source.ColumnByName(m_columns[size_t(c)].Name);
        if (s < 0)
            continue;
        const TDataGridColumn& from = source.Column(s);
        m_columns[size_t(c)].Alignment = from.Alignment;
        m_columns[size_t(c)].Masked = from.Masked;
        m_columns[size_t(c)].FooterSummary = from.FooterSummary;
        SetColumnVisible(c, source.ColumnVisible(s));
    }
    for (int v = 0; v < source.ColumnCount(); ++v) {
        const int s = source.Header()->logicalIndex(v);
        const int c = s >= 0 ? ColumnByName(source.Column(s).Name) : -1;
        if (c >= 0)
            SetColumnIndex(c, std::min(v, ColumnCount() - 1));
    }
    RecomputeSummaries();
    m_view->viewport()->update();
}

// ---- Bands

int TDataGrid::AddBand(const QString& caption) {
    TGridBand band;
    band.Caption = caption;
    m_bands.push_back(band);
    m_bandHeader->show();
    m_bandHeader->update();
    return int(m_bands.size()) - 1;
}

void TDataGrid::ReorderBands(const std::vector<int>& order) {
    if (order.size() != m_bands.size())
        return;
    std::vector<TGridBand> bands;
    std::vector<int> newIndexOf(m_bands.size(), 0);
    for (int i = 0; i < int(order.size()); ++i) {
        bands.push_back(m_bands[size_t(order[size_t(i)])]);
        newIndexOf[size_t(order[size_t(i)])] = i;
    }
    m_bands = std::move(bands);
    for (TDataGridColumn& col : m_columns)
        if (col.BandIndex >= 0 && col.BandIndex < int(newIndexOf.size()))
            col.BandIndex = newIndexOf[size_t(col.BandIndex)];
    m_bandHeader->update();
}

void TDataGrid::SetColumnBand(int column, int band) {
    m_columns[size_t(column)].BandIndex = band;
    m_bandHeader->update();
}
