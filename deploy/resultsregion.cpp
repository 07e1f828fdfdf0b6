/*
 * Builds the results area: three tabs at the bottom for the detailed results grid, the live
 * results list and the multi-tasking list, each under a two-line header and with an export button
 * whose menu is set up again on each aboutToShow. The detailed grid is bound to the status table
 * of TResultTables, and a count link emits ResultCountChanged after every change to that table's
 * rows. Runs add lines through AddLiveResult and AddMultiTaskingResult, which append to the lists
 * and gather the scrolling into one queued call per list. Export commands run under RunGuarded so
 * their errors appear in an error box. The multi-tasking list loads and saves result list files
 * and shows their messages itself. ProcessingTarget tells the Processing menu which grid and table
 * the current tab offers.
 */
#include "deploy/resultsregion.h"

#include "core/log.h"
#include "deploy/machinesetting.h"
#include "deploy/regiongrid.h"
#include "deploy/resulttables.h"
#include "platform/widgets/advancedexportdialog.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/exportwriters.h"
#include "platform/widgets/imagelist.h"
#include "ui/actionimages.h"
#include "ui/qvydbgrid.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// A filter in the program's "Description|pattern" form, which the pickers convert with
// QtFileFilter.
const QString kResultDataFilter = QStringLiteral("Result Data|*.dat");
const QString kResultDataExt = QStringLiteral("dat");
const QString kNoData = QStringLiteral("NO DATA AVAILABLE");

QAction* AddItem(QMenu* menu, const char* name, const QString& text) {
    QAction* action = menu->addAction(text);
    // The object name lets the action be found by name like the region's other widgets.
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

QAction* AddNoDataLine(QMenu* menu, const char* name) {
    QAction* action = AddItem(menu, name, kNoData);
    // An inert line: shown, but nothing to choose.
    action->setEnabled(false);
    return action;
}

} // namespace

// FResults is held by reference, and the count link created at the end of this constructor
// registers with its status table.
TResultsRegion::TResultsRegion(TResultTables& results, QWidget* parent) : QWidget(parent), FResults(results) {
    setObjectName(QStringLiteral("ResultsRegion"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dxPageControlResult = new QTabWidget(this);
    dxPageControlResult->setObjectName(QStringLiteral("dxPageControlResult"));
    dxPageControlResult->setTabPosition(QTabWidget::South);
    layout->addWidget(dxPageControlResult);

    ImageListListViewStatus = new TImageList(QSize(16, 16), this);
    ImageListListViewStatus->setObjectName(QStringLiteral("ImageListListViewStatus"));
    // The order fixes the image indexes: 0 is the success icon and 1 the error icon, matching the
    // 0 success / 1 failure indexes of TResultListItem.
    ImageListListViewStatus->Add(ThemeIcon(QStringLiteral("dialog-ok-apply"), QStyle::SP_DialogApplyButton));
    ImageListListViewStatus->Add(ThemeIcon(QStringLiteral("dialog-error"), QStyle::SP_MessageBoxCritical));

    // ---- Detailed results
    tsDetailedResults = MakePage(QStringLiteral("tsDetailedResults"), QStringLiteral("Detailed Results"),
                                 lblTopDetailed, lblBottomDetailed);
    lblTopDetailed->setText(QStringLiteral("Detailed Results"));
    lblBottomDetailed->setText(QStringLiteral("Detailed results of shortcut actions."));
    grdStatus = new TQvyDbGrid(tsDetailedResults);
    grdStatus->setObjectName(QStringLiteral("grdStatus"));
    grdStatus->RegistryPath = QStringLiteral("..\\grdStatus");
    // OptionsDB is added to with |= below, while OptionsBehavior is set here in full.
    grdStatus->OptionsBehavior = edgoAutoSort | edgoMultiSelect | edgoStoreToRegistry;
    grdStatus->Filter.AutoDataSetFilter = true;
    // Result rows can be deleted with the grid's own Ctrl+Del, after its own question.
    grdStatus->OptionsDB |= edgoCanDelete | edgoConfirmDelete;
    // The row key is never shown; as a field the grid does not show, it cannot blank the group rows, which
    // the grid draws in its first column.
    FResults.StatusQueue().FieldByName(QStringLiteral("ID"))->SetVisible(false);
    grdStatus->SetDataSet(&FResults.StatusQueue());
    grdStatus->SetShowGroupPanel(true);
    // A run's rows arrive while the user watches: a status group opens as it appears, and opens or stays closed
    // from run to run as the user left it.
    grdStatus->SetNewGroupsOpen(true);
    {
        auto column = [this](const char* field) { return grdStatus->ColumnByFieldName(QString::fromLatin1(field)); };
        // Status is hidden but still grouped at level 0 and sorted ascending, so each status shows
        // only as a group row with its machines beneath it.
        grdStatus->SetColumnCaption(column("MachineName"), QStringLiteral("Machine"));
        grdStatus->SetColumnWidth(column("MachineName"), 185);
        grdStatus->SetColumnWidth(column("Status"), 354);
        grdStatus->SetColumnWidth(column("Descriptions"), 900);
        grdStatus->SetColumnVisible(column("Status"), false);
        grdStatus->GroupByColumn(column("Status"), 0);
        grdStatus->SortByColumn(column("Status"), Qt::AscendingOrder);
        grdStatus->SortByColumn(column("MachineName"), Qt::AscendingOrder, true);
    }
    FStatusDelegate = new TRegionGridDelegate(grdStatus);
    // Group rows then show just the status value. The delegate is parented to the grid and
    // replaces the view's default delegate.
    FStatusDelegate->PlainGroupText = true;
    grdStatus->View()->setItemDelegate(FStatusDelegate);
    tsDetailedResults->layout()->addWidget(grdStatus);

    // Which of these items are shown is decided again by PopupMenuExportResultPopup each time the
    // menu opens.
    PopupMenuExportResult = new QMenu(this);
    PopupMenuExportResult->setObjectName(QStringLiteral("PopupMenuExportResult"));
    mmnExportAsHTMLNormal = AddItem(PopupMenuExportResult, "mmnExportAsHTMLNormal", QStringLiteral("Export as HTML"));
    mmnExportAsExcelNormal =
        AddItem(PopupMenuExportResult, "mmnExportAsExcelNormal", QStringLiteral("Export as EXCEL"));
    mmnExportAsXmlNormal = AddItem(PopupMenuExportResult, "mmnExportAsXmlNormal", QStringLiteral("Export as XML"));
    // The separators are kept as members so the popup handler can show or hide them with the items
    // around them.
    mmnExportSeparator1 = PopupMenuExportResult->addSeparator();
    mmnExportAdvancedNormal =
        AddItem(PopupMenuExportResult, "mmnExportAdvancedNormal", QStringLiteral("&Export Advanced"));
    mmnExportSeparator2 = PopupMenuExportResult->addSeparator();
    mmnNoDataNormal = AddNoDataLine(PopupMenuExportResult, "mmnNoDataNormal");
    btnExportDetailed = new QPushButton(QStringLiteral("&Export Data"), tsDetailedResults);
    btnExportDetailed->setObjectName(QStringLiteral("btnExportDetailed"));
    btnExportDetailed->setMenu(PopupMenuExportResult);
    {
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(4, 4, 4, 4);
        bar->addStretch(1);
        bar->addWidget(btnExportDetailed);
        // The cast holds because MakePage gives every page a QVBoxLayout; the bar ends up at the
        // bottom, below the grid.
        static_cast<QVBoxLayout*>(tsDetailedResults->layout())->addLayout(bar);
    }

    // ---- Live results
    tsLiveResults = MakePage(QStringLiteral("tsLiveResults"), QStringLiteral("Live Results"), lblTop, lblBottom);
    lblTop->setText(QStringLiteral("Live Results of Program Actions"));
    lblBottom->setText(QStringLiteral("Shows live results of all program actions, please be patient!"));
    // Added to the layout before the list, so this zero-height grid sits between the header and
    // the list.
    grdEmptyLive = MakeEmptyGrid(tsLiveResults, QStringLiteral("grdEmptyLive"));
    // The third column, "Action", is made 2000 wide for long report texts.
    ListViewStatus = MakeList(tsLiveResults, QStringLiteral("ListViewStatus"), QStringLiteral("Action"), 2000);
    PopupMenuExportLiveResult = new QMenu(this);
    PopupMenuExportLiveResult->setObjectName(QStringLiteral("PopupMenuExportLiveResult"));
    mmnExportDataNormalLine =
        AddItem(PopupMenuExportLiveResult, "mmnExportDataNormalLine", QStringLiteral("&Export Advanced"));
    PopupMenuExportLiveResult->addSeparator();
    mmnNoDataLive = AddNoDataLine(PopupMenuExportLiveResult, "mmnNoDataLive");
    ListViewStatus->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListViewStatus, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // For an item view the position arrives in viewport coordinates, so it is mapped from the
        // viewport, not from the list itself.
        PopupMenuExportLiveResult->popup(ListViewStatus->viewport()->mapToGlobal(pos));
    });
    btnExportLive = new QPushButton(QStringLiteral("&Export Data"), tsLiveResults);
    btnExportLive->setObjectName(QStringLiteral("btnExportLive"));
    btnExportLive->setMenu(PopupMenuExportLiveResult);
    {
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(4, 4, 4, 4);
        bar->addStretch(1);
        bar->addWidget(btnExportLive);
        static_cast<QVBoxLayout*>(tsLiveResults->layout())->addLayout(bar);
    }

    // ---- Multi-tasking results
    tsMultiTaskingResults = MakePage(QStringLiteral("tsMultiTaskingResults"), QStringLiteral("Multi Tasking Results"),
                                     lblTopMultiTasking, lblBottomMultiTasking);
    lblTopMultiTasking->setText(QStringLiteral("Multi Tasking Results of all Program Actions"));
    lblBottomMultiTasking->setText(
        QStringLiteral("Shows live results of all program actions in multi tasking, please be patient!"));
    grdEmptyMultiTasking = MakeEmptyGrid(tsMultiTaskingResults, QStringLiteral("grdEmptyMultiTasking"));
    // Same columns as the live list, but the last one is "Status" and only 224 wide.
    ListViewMultiTasking =
        MakeList(tsMultiTaskingResults, QStringLiteral("ListViewMultiTasking"), QStringLiteral("Status"), 224);
    PopupMenuListViewMultiTaskingResults = new QMenu(this);
    PopupMenuListViewMultiTaskingResults->setObjectName(QStringLiteral("PopupMenuListViewMultiTaskingResults"));
    mmnLoadFromFileMultiTaskingResults = AddItem(
        PopupMenuListViewMultiTaskingResults, "mmnLoadFromFileMultiTaskingResults", QStringLiteral("&Load from File"));
    mmnSaveFromFileLiveMultiTaskingResults =
        AddItem(PopupMenuListViewMultiTaskingResults, "mmnSaveFromFileLiveMultiTaskingResults",
                QStringLiteral("&Save to File"));
    PopupMenuListViewMultiTaskingResults->addSeparator();
    mmnExportLiveMultiTaskingResults = AddItem(PopupMenuListViewMultiTaskingResults, "mmnExportLiveMultiTaskingResults",
                                               QStringLiteral("&Export Data"));
    PopupMenuListViewMultiTaskingResults->addSeparator();
    mmnClearLiveMultiTaskingResult =
        AddItem(PopupMenuListViewMultiTaskingResults, "mmnClearLiveMultiTaskingResult", QStringLiteral("&Clear"));
    ListViewMultiTasking->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListViewMultiTasking, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        PopupMenuListViewMultiTaskingResults->popup(ListViewMultiTasking->viewport()->mapToGlobal(pos));
    });
    PopupMenuExportMultiTaskingResult = new QMenu(this);
    PopupMenuExportMultiTaskingResult->setObjectName(QStringLiteral("PopupMenuExportMultiTaskingResult"));
    mmnExportDataMultiTaskingLine =
        AddItem(PopupMenuExportMultiTaskingResult, "mmnExportDataMultiTaskingLine", QStringLiteral("&Export Advanced"));
    PopupMenuExportMultiTaskingResult->addSeparator();
    mmnNoDataMultiTasking = AddNoDataLine(PopupMenuExportMultiTaskingResult, "mmnNoDataMultiTasking");
    btnExportMultiTasking = new QPushButton(QStringLiteral("&Export Data"), tsMultiTaskingResults);
    btnExportMultiTasking->setObjectName(QStringLiteral("btnExportMultiTasking"));
    btnExportMultiTasking->setMenu(PopupMenuExportMultiTaskingResult);
    // The placeholder text stays until SetComputerOfMultiTasking replaces it.
    lblComputerOfMultiTasking = new QLabel(QStringLiteral("<Report Count>"), tsMultiTaskingResults);
    lblComputerOfMultiTasking->setObjectName(QStringLiteral("lblComputerOfMultiTasking"));
    {
        QPalette palette = lblComputerOfMultiTasking->palette();
        palette.setColor(QPalette::WindowText, Qt::blue);
        lblComputerOfMultiTasking->setPalette(palette);
        auto* bar = new QHBoxLayout;
        bar->setContentsMargins(8, 4, 4, 4);
        bar->addWidget(lblComputerOfMultiTasking, 1);
        bar->addWidget(btnExportMultiTasking);
        static_cast<QVBoxLayout*>(tsMultiTaskingResults->layout())->addLayout(bar);
    }

    dxPageControlResult->addTab(tsDetailedResults, QStringLiteral("Detailed Results"));
    dxPageControlResult->addTab(tsLiveResults, QStringLiteral("Live Results"));
    dxPageControlResult->addTab(tsMultiTaskingResults, QStringLiteral("Multi Tasking Results"));

    // ---- Handlers
    auto guarded = [this](void (TResultsRegion::*command)()) {
        return [this, command] { RunGuarded(this, [this, command] { (this->*command)(); }); };
    };
    connect(PopupMenuExportResult, &QMenu::aboutToShow, this, &TResultsRegion::PopupMenuExportResultPopup);
    connect(mmnExportAsHTMLNormal, &QAction::triggered, this, guarded(&TResultsRegion::mmnExportAsHTMLNormalClick));
    connect(mmnExportAsExcelNormal, &QAction::triggered, this, guarded(&TResultsRegion::mmnExportAsExcelNormalClick));
    connect(mmnExportAsXmlNormal, &QAction::triggered, this, guarded(&TResultsRegion::mmnExportAsXmlNormalClick));
    connect(mmnExportAdvancedNormal, &QAction::triggered, this, guarded(&TResultsRegion::mmnExportAdvancedNormalClick));
    connect(PopupMenuExportLiveResult, &QMenu::aboutToShow, this, &TResultsRegion::PopupMenuExportLiveResultPopup);
    connect(mmnExportDataNormalLine, &QAction::triggered, this, guarded(&TResultsRegion::mmnExportDataNormalLineClick));
    connect(PopupMenuListViewMultiTaskingResults, &QMenu::aboutToShow, this,
            &TResultsRegion::PopupMenuListViewMultiTaskingResultsPopup);
    connect(mmnLoadFromFileMultiTaskingResults, &QAction::triggered, this,
            &TResultsRegion::mmnLoadFromFileMultiTaskingResultsClick);
    connect(mmnSaveFromFileLiveMultiTaskingResults, &QAction::triggered, this,
            &TResultsRegion::mmnSaveFromFileLiveMultiTaskingResultsClick);
    connect(mmnExportLiveMultiTaskingResults, &QAction::triggered, this,
            guarded(&TResultsRegion::mmnExportLiveMultiTaskingResultsClick));
    connect(mmnClearLiveMultiTaskingResult, &QAction::triggered, this,
            &TResultsRegion::mmnClearLiveMultiTaskingResultClick);
    connect(PopupMenuExportMultiTaskingResult, &QMenu::aboutToShow, this,
            &TResultsRegion::PopupMenuExportMultiTaskingResultPopup);
    connect(mmnExportDataMultiTaskingLine, &QAction::triggered, this,
            guarded(&TResultsRegion::mmnExportLiveMultiTaskingResultsClick));

    // Created last, once the status table is bound to the grid; after every insert, remove or
    // reset it emits the table's new record count.
    FCountLink = std::make_unique<TTableCountLink>(
        FResults.StatusQueue(), [this] { emit ResultCountChanged(FResults.StatusQueue().RecordCount()); });
}

TResultsRegion::~TResultsRegion() {
    // Runs before any member or child widget is destroyed, so the link leaves the status table
    // first and no later row change can call into a region being torn down.
    FCountLink.reset();
}

// Lays the page out top to bottom: a header frame holding the top and bottom labels (passed back
// through the references), then a sunken line. Callers add their grid or list and a button bar
// below.
QWidget* TResultsRegion::MakePage(const QString& name, const QString& title, QLabel*& top, QLabel*& bottom) {
    auto* page = new QWidget(dxPageControlResult);
    page->setObjectName(name);
    page->setWindowTitle(title);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QFrame(page);
    header->setObjectName(name + QStringLiteral("Header"));
    header->setAutoFillBackground(true);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(12, 6, 12, 6);
    headerLayout->setSpacing(2);
    top = new QLabel(header);
    bottom = new QLabel(header);
    bottom->setIndent(12);
    headerLayout->addWidget(top);
    headerLayout->addWidget(bottom);
    StyleDialogHeader(header, top);
    layout->addWidget(header);
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    return page;
}

QTreeWidget* TResultsRegion::MakeList(QWidget* page, const QString& name, const QString& lastCaption, int lastWidth) {
    auto* list = new QTreeWidget(page);
    list->setObjectName(name);
    list->setUniformRowHeights(true); // one line each: lets a list of thousands of lines lay out in constant time
    // Every result list has Domain and Computer columns, 130 and 150 wide; only the last caption
    // and width differ.
    SetUpResultListView(list, {QStringLiteral("Domain"), QStringLiteral("Computer"), lastCaption},
                        {130, 150, lastWidth});
    page->layout()->addWidget(list);
    return list;
}

TQvyDbGrid* TResultsRegion::MakeEmptyGrid(QWidget* page, const QString& name) {
    // The commands of the Processing menu look for a grid on the page; this one stays empty, so they stay off.
    auto* grid = new TQvyDbGrid(page);
    grid->setObjectName(name);
    grid->SetDataSet(&FResults.Empty());
    // A fixed height of zero keeps the grid in the layout where the menu finds it, while it takes
    // no space.
    grid->setFixedHeight(0);
    page->layout()->addWidget(grid);
    return grid;
}

// ---- Reports

void TResultsRegion::AddLine(QTreeWidget& list, const TResultListItem& item) {
    // Filled before it joins the list: the list then takes one insertion, not one change per column.
    auto* line = new QTreeWidgetItem;
    line->setText(0, item.Caption);
    for (int i = 0; i < item.SubItems.size(); ++i)
        line->setText(i + 1, item.SubItems[i]);
    // The image index is also stored under UserRole, because ListItems reads it back from there
    // when saving; the icon alone cannot be turned back into an index.
    line->setData(0, Qt::UserRole, item.ImageIndex);
    line->setIcon(0, ImageListListViewStatus->Icon(item.ImageIndex));
    list.addTopLevelItem(line);
}

void TResultsRegion::AddLiveResult(const QString& domain, const QString& machine, const QString& text, int imageIndex) {
    // The braces build a TResultListItem: caption domain, sub-items machine and text, then the
    // image index.
    AddLine(*ListViewStatus, {domain, {machine, text}, imageIndex});
    ScrollToBottomLater(ListViewStatus);
}

void TResultsRegion::AddMultiTaskingResult(const QString& domain, const QString& machine, const QString& text,
                                           int imageIndex) {
    AddLine(*ListViewMultiTasking, {domain, {machine, text}, imageIndex});
    ScrollToBottomLater(ListViewMultiTasking);
}

void TResultsRegion::ScrollToBottomLater(QTreeWidget* list) {
    // Scrolling lays out the whole list; once per burst of reports keeps a long run's cost linear.
    if (FScrollPending.contains(list))
        return;
    // The list is removed from the set before it scrolls, so a report that arrives after the
    // scroll queues a new one. For example, 500 reports within one pass of the event loop lead to
    // a single scroll.
    FScrollPending.insert(list);
    QTimer::singleShot(0, this, [this, list] {
        FScrollPending.remove(list);
        list->scrollToBottom();
    });
}

void TResultsRegion::ClearStatusRows() {
    // The grid follows the status table, so clearing the tables empties the detailed results, and
    // the count link reports the new count.
    FResults.Clear();
}

void TResultsRegion::ClearLiveResults() {
    ListViewStatus->clear();
}

void TResultsRegion::ClearMultiTaskingResults() {
    ListViewMultiTasking->clear();
}

void TResultsRegion::SetLiveHeader(const QString& top, const QString& bottom) {
    lblTop->setText(top);
    lblBottom->setText(bottom);
}

void TResultsRegion::SetMultiTaskingHeader(const QString& top, const QString& bottom) {
    lblTopMultiTasking->setText(top);
    lblBottomMultiTasking->setText(bottom);
}

void TResultsRegion::SetComputerOfMultiTasking(const QString& text) {
    lblComputerOfMultiTasking->setText(text);
}

void TResultsRegion::SetLiveTabVisible(bool visible) {
    // The tab is looked up by page rather than by a fixed index; setTabVisible hides the tab
    // without removing the page.
    dxPageControlResult->setTabVisible(dxPageControlResult->indexOf(tsLiveResults), visible);
}

void TResultsRegion::SetMultiTaskingTabVisible(bool visible) {
    dxPageControlResult->setTabVisible(dxPageControlResult->indexOf(tsMultiTaskingResults), visible);
}

QString TResultsRegion::ResultsText() const {
    return FResults.ResultsText();
}

TProcessingTarget TResultsRegion::ProcessingTarget() {
    TProcessingTarget target;
    // Page 1 is the results page, which selects the results filter and extension of the Processing
    // menu.
    target.PageIndex = 1;
    QWidget* page = dxPageControlResult->currentWidget();
    // Only the detailed tab offers load and save. The two list tabs point the menu at an empty
    // grid and the empty table, and their load and save functions stay unset.
    if (page == tsDetailedResults) {
        target.Grid = grdStatus;
        target.Table = &FResults.StatusQueue();
        target.LoadFromFile = [this](const QString& fileName, bool merge) { FResults.LoadFromFile(fileName, merge); };
        target.SaveToFile = [this](const QString& fileName) { FResults.SaveToFile(fileName); };
    } else {
        target.Grid = page == tsLiveResults ? grdEmptyLive : grdEmptyMultiTasking;
        target.Table = &FResults.Empty();
    }
    return target;
}

void TResultsRegion::AttachProcessingMenu(TProcessingMenu& menu) {
    // The menu is attached to the detailed grid only; the list tabs have no grid of their own with
    // rows.
    menu.AttachToGrid(grdStatus);
}

std::vector<TResultListItem> TResultsRegion::ListItems(const QTreeWidget& list) {
    std::vector<TResultListItem> items;
    items.reserve(size_t(list.topLevelItemCount()));
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        const QTreeWidgetItem* line = list.topLevelItem(i);
        TResultListItem item;
        item.Caption = line->text(0);
        // Every column after the first becomes a sub-item, so a saved line has as many sub-items
        // as the list has columns minus one.
        for (int c = 1; c < line->columnCount(); ++c)
            item.SubItems << line->text(c);
        // A line without stored data gives 0, the success image.
        item.ImageIndex = line->data(0, Qt::UserRole).toInt();
        items.push_back(std::move(item));
    }
    return items;
}

void TResultsRegion::SetListItems(QTreeWidget& list, const std::vector<TResultListItem>& items) {
    // Repainting is off while the list is emptied and refilled, and turned back on at the end.
    list.setUpdatesEnabled(false);
    list.clear();
    for (const TResultListItem& item : items)
        AddLine(list, item);
    list.setUpdatesEnabled(true);
}

// ---- Detailed results' export menu

void TResultsRegion::PopupMenuExportResultPopup() {
    // ResultExportMenuState decides from whether the status table has rows; the first separator is
    // shown in every state.
    const TResultExportMenuState state = ResultExportMenuState(FResults.StatusQueue().RecordCount() > 0);
    mmnExportAsHTMLNormal->setVisible(state.QuickExports);
    mmnExportAsExcelNormal->setVisible(state.QuickExports);
    mmnExportAsXmlNormal->setVisible(state.QuickExports);
    mmnExportSeparator1->setVisible(true);
    mmnExportAdvancedNormal->setVisible(state.ExportAdvanced);
    mmnExportSeparator2->setVisible(state.SecondSeparator);
    mmnNoDataNormal->setVisible(state.NoDataLine);
}

namespace {

// The detailed results as exported: the machine, the status the rows are grouped by (a hidden column of the
// grid, which an export must not lose) and the description.
std::vector<int> DetailedExportColumns(const TQvyDbGrid& grid) {
    // Exports always get these three columns in this order, whatever the grid currently shows or
    // hides.
    return {grid.ColumnByFieldName(QStringLiteral("MachineName")), grid.ColumnByFieldName(QStringLiteral("Status")),
            grid.ColumnByFieldName(QStringLiteral("Descriptions"))};
}

} // namespace

void TResultsRegion::QuickExport(int format, const QString& filter, const QString& defaultExt) {
    const QString fileName = PickSaveFile(this, filter, defaultExt);
    // A cancelled dialog ends the command quietly.
    if (fileName.isEmpty())
        return;
    const TGridExportSource source(*grdStatus, DetailedExportColumns(*grdStatus));
    QString error;
    // A failed export is raised as EMemTableError so that RunGuarded, which wraps this command,
    // shows its message.
    if (!ExportRows(TExportFormat(format), source, fileName, TExportSettings(), &error))
        throw EMemTableError(error);
}

void TResultsRegion::mmnExportAsHTMLNormalClick() {
    // Each quick export passes its format, the filter for the save dialog and the extension added
    // to a bare name.
    QuickExport(efHtml, QStringLiteral("HTML (*.html)|*.HTML"), QStringLiteral("html"));
}

void TResultsRegion::mmnExportAsExcelNormalClick() {
    QuickExport(efXls, QStringLiteral("XLS (*.xls)|*.XLS"), QStringLiteral("xls"));
}

void TResultsRegion::mmnExportAsXmlNormalClick() {
    QuickExport(efXml, QStringLiteral("XML (*.xml)|*.XML"), QStringLiteral("xml"));
}

void TResultsRegion::mmnExportAdvancedNormalClick() {
    // Uses the same three columns as the quick exports, but leaves file and format to the advanced
    // dialog.
    const TGridExportSource source(*grdStatus, DetailedExportColumns(*grdStatus));
    ShowAdvancedExport(this, source, TExportSettings());
}

// ---- Live list

void TResultsRegion::PopupMenuExportLiveResultPopup() {
    const bool lines = ListViewStatus->topLevelItemCount() > 0;
    // Exactly one of the two is shown: the export item when the list has lines, the no-data line
    // otherwise.
    mmnExportDataNormalLine->setVisible(lines);
    mmnNoDataLive->setVisible(!lines);
}

void TResultsRegion::ExportList(QTreeWidget& list) {
    // Exports straight from the list's model, so every column of the list is offered.
    const TModelExportSource source(*list.model());
    ShowAdvancedExport(this, source, TExportSettings());
}

void TResultsRegion::mmnExportDataNormalLineClick() {
    ExportList(*ListViewStatus);
}

// ---- Multi-tasking list

void TResultsRegion::PopupMenuListViewMultiTaskingResultsPopup() {
    // The visibility of all four items comes from the list's line count alone.
    const TListMenuState state = MultiTaskingListMenuState(ListViewMultiTasking->topLevelItemCount());
    mmnLoadFromFileMultiTaskingResults->setVisible(state.Load);
    mmnSaveFromFileLiveMultiTaskingResults->setVisible(state.Save);
    mmnExportLiveMultiTaskingResults->setVisible(state.Export);
    mmnClearLiveMultiTaskingResult->setVisible(state.Clear);
}

void TResultsRegion::PopupMenuExportMultiTaskingResultPopup() {
    // Same choice as the live list: either the export item or the no-data line.
    const bool lines = ListViewMultiTasking->topLevelItemCount() > 0;
    mmnExportDataMultiTaskingLine->setVisible(lines);
    mmnNoDataMultiTasking->setVisible(!lines);
}

void TResultsRegion::mmnLoadFromFileMultiTaskingResultsClick() {
    // The reader reports its own two problems; any other error of the command is passed over.
    try {
        const QString fileName = PickOpenFile(this, kResultDataFilter, kResultDataExt);
        if (!fileName.isEmpty())
            LoadResultListFile(*ListViewMultiTasking, fileName);
    } catch (...) {
        // Such an error is written to the log only; no message box is shown.
        LogErrorEntry(ExceptionText(), QStringLiteral("LoadResultListFile"));
    }
}

void TResultsRegion::mmnSaveFromFileLiveMultiTaskingResultsClick() {
    try {
        const QString fileName = PickSaveFile(this, kResultDataFilter, kResultDataExt);
        // Calls the member overload, which shows a refused or failed save itself.
        if (!fileName.isEmpty())
            SaveResultListFile(*ListViewMultiTasking, fileName);
    } catch (...) {
        LogErrorEntry(ExceptionText(), QStringLiteral("SaveResultListFile"));
    }
}

void TResultsRegion::mmnExportLiveMultiTaskingResultsClick() {
    ExportList(*ListViewMultiTasking);
}

void TResultsRegion::mmnClearLiveMultiTaskingResultClick() {
    ListViewMultiTasking->clear();
}

void TResultsRegion::SaveResultListFile(QTreeWidget& list, const QString& fileName) {
    // The :: prefix picks the file function over this member of the same name.
    const TResultListSaveResult result = ::SaveResultListFile(ListItems(list), fileName);
    // A list the file cannot hold, or a file that could not be written, is never passed over in silence.
    if (!result.Ok)
        Dialogs().MessageBox(list.window(), QMessageBox::Critical, ResultListErrorCaption(), result.Error,
                             QMessageBox::Ok, QMessageBox::Ok);
}

void TResultsRegion::LoadResultListFile(QTreeWidget& list, const QString& fileName) {
    const TResultListLoadResult result = ::LoadResultListFile(fileName);
    // Error is empty only for Loaded, so every failure, including a missing file, is shown before
    // the list is touched.
    if (!result.Error.isEmpty())
        Dialogs().MessageBox(list.window(), QMessageBox::Critical, ResultListErrorCaption(), result.Error,
                             QMessageBox::Ok, QMessageBox::Ok);
    if (result.ReplacesList())
        SetListItems(list, result.Items);
}

void TResultsRegion::Loaded() {
    // Finishing the grid's setup runs under RunGuarded, so a failure there is shown in an error
    // box rather than leaving this call.
    RunGuarded(this, [this] { grdStatus->Loaded(); });
}
