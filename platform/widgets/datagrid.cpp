/*
 * Builds the data grid widget and its row view. TDataGrid stacks a group panel, band header, tree
 * view, footer and filter bar in one vertical layout, routes their events through its own event
 * filter, and binds a table as a TMemTableModel wrapped in a TDataGridViewModel. Sorting, grouping
 * and group summaries only edit the grid's state (m_sorted, m_grouped, m_groupSummaries) and then
 * call ViewChanged, which rebuilds the view model. TDataGridView paints grid lines, repaints the
 * footer and band header on horizontal scrolls, and handles Ctrl+Del and incremental search over
 * the view model's display order. Selection is read and set as table bookmarks, which the view
 * model maps to view indexes.
 */
#include "platform/widgets/datagrid.h"

#include "platform/widgets/dialogseam.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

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

// A group row is first filled with a slightly darkened alternate-base colour, then painted
// normally on top of it.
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
    // Every row gets a bottom line, but only data rows get vertical lines, so a group caption is
    // not crossed by column lines.
    if (!(m_grid->ViewModel() && m_grid->ViewModel()->IsGroup(index))) {
        QHeaderView* h = header();
        for (int v = 0; v < h->count(); ++v) {
            const int logical = h->logicalIndex(v);
            if (h->isSectionHidden(logical))
                continue;
            // sectionViewportPosition already includes the horizontal scroll, and the -1 puts the
            // line on the section's last pixel.
            const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) - 1;
            painter->drawLine(x, options.rect.top(), x, options.rect.bottom());
        }
    }
    painter->restore();
}

// The footer and band header are separate widgets laid out by the header's sections, so they must
// repaint when the view scrolls sideways; a vertical scroll leaves them unchanged.
void TDataGridView::scrollContentsBy(int dx, int dy) {
    QTreeView::scrollContentsBy(dx, dy);
    if (dx) {
        m_grid->Footer()->update();
        m_grid->BandHeader()->update();
    }
}

void TDataGridView::keyPressEvent(QKeyEvent* event) {
    // Only Ctrl exactly, with no other modifier, and only with edgoCanDelete; any other key goes
    // to the tree view.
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
    // Keys typed within the keyboard input interval add to the text, and a longer pause starts new
    // text. For example, "a" then "b" in quick succession searches for "ab".
    if (!m_searchTimer.isValid() || m_searchTimer.elapsed() > QApplication::keyboardInputInterval())
        m_search.clear();
    m_searchTimer.restart();
    m_search += search;
    TDataGridViewModel* model = m_grid->ViewModel();
    // The search uses the current column, or the leftmost visible column when there is none or it
    // is hidden.
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || header()->isSectionHidden(column)) {
        const std::vector<int> visible = m_grid->VisibleColumnsInOrder();
        if (visible.empty())
            return;
        column = visible.front();
    }
    // The search walks the table rows in display order, starting at the current row and wrapping
    // around. With five rows and the current one at position 3, it tries positions 3, 4, 0, 1 and
    // 2.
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
            // The table row is mapped back to a view index in the search column, and its enclosing
            // groups are expanded so it can be shown.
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
    // The root criteria is a list whose entries are joined by AND.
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
    // The grid filters the events of these parts, which include both viewports as well as their
    // widgets.
    for (QWidget* w :
         {static_cast<QWidget*>(m_header), m_header->viewport(), m_view->viewport(), static_cast<QWidget*>(m_footer),
          static_cast<QWidget*>(m_groupPanel), static_cast<QWidget*>(m_filterBar)})
        w->installEventFilter(this);
    connect(m_header, &QHeaderView::sectionResized, m_footer, qOverload<>(&QWidget::update));
    // Only resizes made while the user is sizing mark a column as keeping its width; programmatic
    // resizes leave the flag alone.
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
    // The QPointer is null if the chooser was already destroyed, so this deletes it only while it
    // still exists.
    if (m_chooser)
        delete m_chooser.data();
    // The parts ask the grid for columns: they go while the grid is still whole.
    for (QWidget* w :
         {static_cast<QWidget*>(m_header), m_header->viewport(), m_view->viewport(), static_cast<QWidget*>(m_footer),
          static_cast<QWidget*>(m_groupPanel), static_cast<QWidget*>(m_filterBar)})
        w->removeEventFilter(this);
    // The view goes before the models it displays, and the view model before the source model it
    // wraps.
    delete m_view;
    delete m_model;
    delete m_source;
    delete m_footer;
    delete m_groupPanel;
    delete m_filterBar;
    delete m_bandHeader;
}

void TDataGrid::SetDataSet(TkbmMemTable* table) {
    // Binding the same table again is a no-op once a model exists.
    if (m_table == table && m_model)
        return;
    m_table = table;
    // Sort, group, summary and filter entries hold column numbers of the old columns, so they are
    // reset.
    m_sorted.clear();
    m_grouped.clear();
    m_groupSummaries.clear();
    m_criteria = TGridFilterNode::List({});
    QAbstractItemModel* oldModel = m_model;
    TMemTableModel* oldSource = m_source;
    m_source = new TMemTableModel(table, this);
    BuildColumns();
    // Inserted or changed rows widen columns for just that range; a reset passes -1, -1, meaning
    // all rows.
    connect(m_source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FitColumnsLater(first, last); });
    connect(m_source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                FitColumnsLater(topLeft.row(), bottomRight.row());
            });
    connect(m_source, &QAbstractItemModel::modelReset, this, [this] { FitColumnsLater(-1, -1); });
    m_model = new TDataGridViewModel(this, m_source);
    m_view->setModel(m_model);
    // The old models are deleted only after the view holds the new model, so the view never points
    // at a freed one.
    delete oldModel;
    delete oldSource;
    for (int column = 0; column < ColumnCount(); ++column) {
        const TField* field = table->Field(m_columns[size_t(column)].Field);
        // The width is the larger of two values: the DisplayWidth in '0' characters (capped at 40,
        // or 12 when unset) plus 8, and the caption plus 40. For example, DisplayWidth 10 with a 7
        // px '0' gives 78, and a 50 px caption gives 90, so the width is 90.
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

bool TDataGrid::ShowGroupPanel() const {
    // isHidden reflects only an explicit hide, so the answer is correct even before the grid
    // itself is shown.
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
    // Summaries are recomputed because whether the footer is shown changes whether they are
    // needed.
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
    // Answers the column's position in the sort sequence, where 0 means the primary sort.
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
    // An ascending column turns descending; a descending or unsorted one turns ascending.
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
    // A column already grouped is removed first, so the position counts the remaining columns. For
    // example, {3,5,8} with GroupByColumn(3,2) gives {5,8,3}.
    if (current >= 0)
        m_grouped.erase(m_grouped.begin() + current);
    // A negative or too-large position appends the column.
    if (position < 0 || position > int(m_grouped.size()))
        position = int(m_grouped.size());
    m_grouped.insert(m_grouped.begin() + position, column);
    // Root decoration shows the expand arrows of group rows.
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

// ---- Selection

std::vector<TBookmark> TDataGrid::SelectedBookmarks() const {
    std::vector<TBookmark> bookmarks;
    if (!m_table || !m_view->selectionModel())
        return bookmarks;
    // selectedRows yields one index per selected row. Rows without a table row (negative) or past
    // RecordCount are skipped.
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
        // Bookmarks whose row has no valid view index are skipped. Each selected range spans the
        // first to the last column.
        const QModelIndex idx = m_model->IndexOfSourceRow(m_table->RowOfBookmark(b));
        if (idx.isValid())
            selection.select(idx, m_model->index(idx.row(), m_model->columnCount() - 1, idx.parent()));
    }
    // ClearAndSelect replaces the old selection, so an empty list clears it.
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

bool TDataGrid::GotoRow(int row) {
    // Answers false without a model or when the row has no view index.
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
        // With nothing selected, the focused row is deleted; a focus on no table row deletes
        // nothing.
        const int current = m_model->SourceRow(m_view->currentIndex());
        if (current < 0)
            return false;
        rows.push_back(m_table->RowBookmark(current));
    }
    if ((OptionsDB & edgoConfirmDelete) &&
        !AskYesNo(this, tr("Confirm"), rows.size() > 1 ? tr("Delete all selected records?") : tr("Delete record?")))
        return false;
    // Deletion goes through bookmarks taken beforehand rather than row numbers, and a bookmark
    // that GotoBookmark cannot reach is skipped.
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
    // Boolean fields give empty text.
    if (field->DataType() == ftBoolean)
        return {};
    QString text = m_table->RowDisplayText(row, col.Field);
    // OnGetText sees the table's display text and may replace it; masking is applied after it.
    if (col.OnGetText)
        text = col.OnGetText(row, text);
    // Any non-empty text becomes exactly eight asterisks, so its length is not shown, while empty
    // text stays empty.
    if (col.Masked && !text.isEmpty())
        text = QString(8, QLatin1Char('*'));
    return text;
}
