#pragma once
// The data grid: a tree view over a table of the table engine, with sorting by header clicks (several
// columns with Shift), grouping (a group panel above the rows that columns are dragged into), filter
// drop-downs on the column headers that build filter criteria, a filter bar, footers with summaries,
// a column chooser, incremental search, Best Fit, check-box and masked columns, and bookmarks for the
// selection.
//
// Rows are never copied: the view model keeps the table's row numbers in display order and asks the
// table for each value it shows. Sorting, grouping and the in-view filter work on those row numbers;
// a change of one table row updates that one row (and re-sorts later, once, when the grid is sorted,
// grouped or filtered in the view).
//
// This header brings in the grid's parts: the view model (datagridviewmodel.h), columns and layout
// (datagridcolumns.h), the filter (datagridfilter.h), footers (datagridfooter.h), hit test and
// pop-ups (datagridmenus.h).
#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/widgets/datagridcolumns.h"
#include "platform/widgets/datagridfilter.h"
#include "platform/widgets/datagridfooter.h"
#include "platform/widgets/datagridmenus.h"
#include "platform/widgets/datagridviewmodel.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QToolButton;
class TDataGrid;

/// edgoCanDelete: Ctrl+Del deletes the selected rows (or the focused one); edgoConfirmDelete: after a
/// question.
enum TGridOptionDB : int { edgoPartialLoad = 1, edgoCanDelete = 2, edgoConfirmDelete = 4 };
enum TGridOptionBehavior : int { edgoAutoSort = 1, edgoStoreToRegistry = 2, edgoMultiSelect = 4 };

/// The rows. Incremental search types into the current column.
class TDataGridView : public QTreeView {
    Q_OBJECT
public:
    explicit TDataGridView(TDataGrid* grid);
    void keyboardSearch(const QString& search) override;
    const QString& SearchText() const { return m_search; }

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& options, const QModelIndex& index) const override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TDataGrid* m_grid;
    QString m_search;
    QElapsedTimer m_searchTimer;
};

class TDataGrid : public QWidget {
    Q_OBJECT
public:
    explicit TDataGrid(QWidget* parent = nullptr);
    ~TDataGrid() override;

    /// Binds the grid to a table (nullptr unbinds); one column per visible field.
    void SetDataSet(TkbmMemTable* table);
    TkbmMemTable* DataSet() const { return m_table; }

    // ---- Columns ----
    int ColumnCount() const { return int(m_columns.size()); }
    // The column shown leftmost (group rows write their caption there); -1 when none is shown.
    int FirstShownColumn() const;
    TDataGridColumn& Column(int column) { return m_columns[size_t(column)]; }
    const TDataGridColumn& Column(int column) const { return m_columns[size_t(column)]; }
    /// Column of a field name (case-insensitive), -1 when none.
    int ColumnByFieldName(const QString& fieldName) const;
    int ColumnByName(const QString& name) const;
    void SetColumnCaption(int column, const QString& caption);
    int ColumnWidth(int column) const;
    void SetColumnWidth(int column, int width);
    bool ColumnVisible(int column) const;
    void SetColumnVisible(int column, bool visible);
    /// Display position among all columns.
    int ColumnIndex(int column) const;
    void SetColumnIndex(int column, int index);
    void SetColumnAlignment(int column, Qt::Alignment alignment);
    void SetColumnMasked(int column, bool masked);
    /// Columns in display order, visible ones only.
    std::vector<int> VisibleColumnsInOrder() const;
    void BestFit(int column);
    void BestFitAll();
    /// Widens the columns to their texts (on by default), never narrowing them: over the first screens of rows
    /// when the grid is first shown, then over the rows that arrive or change. A column whose width the user dragged,
    /// or that a stored layout gave, keeps its width.
    bool AutoFitColumns() const { return m_autoFit; }
    void SetAutoFitColumns(bool on);
    /// Whether a column keeps its width (the user's or a stored layout's) instead of following its texts.
    bool ColumnWidthKept(int column) const;

    // ---- Options ----
    int OptionsDB = 0;
    int OptionsBehavior = edgoAutoSort | edgoMultiSelect;
    bool ShowGroupPanel() const;
    void SetShowGroupPanel(bool show);
    bool ShowFooter() const;
    void SetShowFooter(bool show);
    bool ShowHeader() const;
    void SetShowHeader(bool show);
    bool CanGroupByColumn(int column) const;

    // ---- Sorting ----
    /// Sorts by one column (clearing others) or, with add, adds it after the sorted columns; a column
    /// already sorted changes its order.
    void SortByColumn(int column, Qt::SortOrder order, bool add = false);
    void ClearSorting();
    const std::vector<std::pair<int, Qt::SortOrder>>& SortedColumns() const { return m_sorted; }
    /// -1 when the column does not sort.
    int SortIndexOf(int column) const;
    Qt::SortOrder SortOrderOf(int column) const;
    /// A header click: without Shift sorts by this column alone, with Shift adds or reverses it.
    void HeaderClicked(int column, Qt::KeyboardModifiers modifiers);

    // ---- Grouping ----
    const std::vector<int>& GroupedColumns() const { return m_grouped; }
    /// Puts a column at a place among the grouped columns (-1: at the end).
    void GroupByColumn(int column, int position = -1);
    void UngroupColumn(int column);
    void ClearGrouping();
    int GroupIndexOf(int column) const;
    void ExpandAll();
    void CollapseAll();
    /// Whether a group shown for the first time opens (off by default). A group the user closed stays closed
    /// either way, and one the user opened stays open, also when its rows go and come back.
    bool NewGroupsOpen() const { return m_newGroupsOpen; }
    void SetNewGroupsOpen(bool open) { m_newGroupsOpen = open; }
    std::vector<TGroupSummaryItem>& GroupSummaryItems() { return m_groupSummaries; }
    void SetGroupSummaryItems(std::vector<TGroupSummaryItem> items);

    // ---- Filter ----
    struct TFilterSettings {
        bool Active = true;
        /// The grid's criteria filter its data set (ApplyFilterChange sets the table's filter) instead
        /// of the grid filtering its rows itself.
        bool AutoDataSetFilter = false;
        bool CaseInsensitive = true;
    } Filter;
    /// The root list (joined by AND): one entry per filtered column.
    const TGridFilterNode& FilterCriteria() const { return m_criteria; }
    void SetFilterCriteria(const TGridFilterNode& criteria);
    /// Replaces the entry of a column (an invalid node removes it).
    void SetColumnFilter(int column, const TGridFilterNode* entry);
    void ClearFilter();
    bool ColumnFiltered(int column) const;
    /// The text the grid itself gives its criteria (shown in the filter bar).
    QString GridFilterText() const;
    /// Distinct display values of a column over the rows the other columns' filters let through,
    /// sorted; with their typed values. None for a masked column.
    std::vector<std::pair<QString, QVariant>> ColumnFilterValues(int column) const;
    /// Opens the filter drop-down of a column under its header.
    TGridFilterDropDown* ShowFilterDropDown(int column);
    /// Asks for a custom condition on a column (a dialog through the dialog seam); a masked column takes
    /// none.
    virtual void CustomFilter(int column);
    /// Fired after each change of the criteria (grid, text of the grid).
    std::function<void(TDataGrid&, const QString&)> OnFilterChanged;

    // ---- Footers ----
    QVariant FooterValue(int column) const;
    QString FooterText(int column) const;
    void SetFooterSummary(int column, TSummaryType type);
    /// Summary of a column over some rows of the table.
    QVariant Summary(int column, TSummaryType type, const std::vector<int>& rows) const;
    QString SummaryText(int column, TSummaryType type, const QVariant& value) const;
    void RecomputeSummaries();

    // ---- Selection and rows ----
    std::vector<TBookmark> SelectedBookmarks() const;
    void SelectBookmarks(const std::vector<TBookmark>& bookmarks);
    /// Moves to a table row (expanding its group).
    bool GotoRow(int row);
    /// The grid's own delete (Ctrl+Del, with edgoCanDelete): the selected rows, or the focused one when none is
    /// selected, after "Delete record?" or "Delete all selected records?" with edgoConfirmDelete. Answers
    /// whether rows were deleted.
    bool DeleteSelectedRows();
    /// Display text of a cell as the grid shows it (OnGetText and masks applied).
    QString CellText(int row, int column) const;

    // ---- Hit test and menus ----
    TGridHitInfo HitTest(const QPoint& globalPos) const;
    QMenu* PopupMenu = nullptr;
    bool PopupMenuAutoPopup = true;

    // ---- Column chooser ----
    bool ColumnChooserVisible() const;
    void ShowColumnChooser(const QString& hint = {});
    void HideColumnChooser();
    TGridColumnChooser* ColumnChooser() const { return m_chooser; }

    /// Copies the column settings of another grid over the same fields (matched by column name):
    /// visibility, position, alignment, masks, footer summaries.
    virtual void AssignColumns(const TDataGrid& source);

    // ---- Layout (the grid's own writer and reader) ----
    TGridLayoutValues SaveLayoutValues() const;
    /// Reads grid-level values (sorting, grouping, footer, panel).
    void ReadGridLayout(const QVariantMap& values);
    /// Reads a column's own values (Width, Visible, Caption, Alignment, Summary, SortOrder).
    void ReadColumnLayout(int column, const QVariantMap& values);

    // ---- Bands ----
    int BandCount() const { return int(m_bands.size()); }
    /// Bands in their order (index).
    TGridBand& Band(int index) { return m_bands[size_t(index)]; }
    const TGridBand& Band(int index) const { return m_bands[size_t(index)]; }
    int AddBand(const QString& caption);
    /// Puts the bands in a new order: order[i] is the current index of the band that gets index i.
    /// Columns stay in their bands.
    void ReorderBands(const std::vector<int>& order);
    void SetColumnBand(int column, int band);
    TGridBandHeader* BandHeader() const { return m_bandHeader; }
    void BeginLayoutRead();
    void EndLayoutRead();

    // ---- Parts ----
    TDataGridView* View() const { return m_view; }
    TDataGridHeader* Header() const { return m_header; }
    TDataGridViewModel* ViewModel() const { return m_model; }
    TMemTableModel* SourceModel() const { return m_source; }
    TGridGroupPanel* GroupPanel() const { return m_groupPanel; }
    TGridFooter* Footer() const { return m_footer; }
    TGridFilterBar* FilterBar() const { return m_filterBar; }

    /// Whether a table row passes the grid's own (in-view) filter.
    bool RowPassesViewFilter(int row) const;
    bool FiltersInView() const;

signals:
    void SortingChanged();
    void GroupingChanged();
    void FilterChangedSignal();
    void ColumnsChanged();

protected:
    /// Called whenever the criteria change. The grid filters its rows itself, or, with
    /// Filter.AutoDataSetFilter, sets the data set's filter to the grid's text.
    virtual void ApplyFilterChange();
    /// Right-button presses and releases anywhere in the grid (global position).
    virtual void GridMouseDown(Qt::MouseButton button, const QPoint& globalPos);
    virtual void GridMouseUp(Qt::MouseButton button, const QPoint& globalPos);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    /// Re-sorts, re-groups and re-filters the rows shown.
    void ViewChanged();

private:
    friend class TDataGridViewModel;
    friend class TDataGridHeader;
    void BuildColumns();
    void CriteriaChanged();
    /// Once the event loop runs: a burst of row changes recomputes the footers once.
    void RecomputeSummariesLater();
    bool NodeMatches(const TGridFilterNode& node, int row) const;
    /// The width that shows a column's caption and the texts of the first maxRows of some table rows (none given:
    /// the rows in display order).
    int ContentWidth(int column, const std::vector<int>* rows, size_t maxRows) const;
    /// Table rows first..last (-1: all) arrived or changed: the columns follow them once the event loop runs.
    void FitColumnsLater(int first, int last);
    void FitColumnsNow();
    int CompareValues(const QVariant& a, const QVariant& b) const;

    TkbmMemTable* m_table = nullptr;
    TMemTableModel* m_source = nullptr;
    TDataGridViewModel* m_model = nullptr;
    TDataGridView* m_view;
    TDataGridHeader* m_header;
    TGridGroupPanel* m_groupPanel;
    TGridFooter* m_footer;
    TGridBandHeader* m_bandHeader;
    std::vector<TGridBand> m_bands;
    TGridFilterBar* m_filterBar;
    QPointer<TGridColumnChooser> m_chooser;
    std::vector<TDataGridColumn> m_columns;
    std::vector<std::pair<int, Qt::SortOrder>> m_sorted;
    std::vector<int> m_grouped;
    std::vector<TGroupSummaryItem> m_groupSummaries;
    bool m_newGroupsOpen = false;
    TGridFilterNode m_criteria;
    std::vector<QVariant> m_footerValues;
    bool m_showFooter = false;
    bool m_summariesQueued = false;
    int m_layoutReading = 0;
    bool m_autoFit = true;
    bool m_fitQueued = false;
    bool m_fitAll = false;
    bool m_shownOnce = false;
    /// Set while the user presses the header: the sizes it changes then are the user's.
    bool m_userSizing = false;
    std::vector<int> m_fitRows;
    std::vector<bool> m_widthKept;
};
