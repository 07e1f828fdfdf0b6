/*
 * Builds the failed-computers panel: a caption, the Re-Apply button, a Management button and a
 * grid over the TFailedComputers table, with one menu serving as both the button's menu and the
 * grid's popup. The menu's enabled states come from TFailedComputers::MenuState each time it
 * opens. UpdateActions keeps Re-Apply and the Delete shortcut current whenever the table's count
 * changes and whenever the event loop is about to wait. Menu commands run inside RunGuarded, while
 * Re-Apply logs its own error and shows one fixed message. IsScanRunning, WaitForStoppedMachines
 * and StartRun are callbacks the owner may leave unset; each is tested before use.
 */
#include "deploy/failedregion.h"

#include "core/log.h"
#include "deploy/queuetable.h"
#include "deploy/regiongrid.h"
#include "platform/widgets/dialogseam.h"
#include "ui/qvydbgrid.h"
#include "ui/qvymsgdialog.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kFailedFilter = QStringLiteral("Failed Computers List|*.fcl");
const QString kFailedExt = QStringLiteral("fcl");
} // namespace

// TFailedComputers cannot be copied, so FFailed refers to the caller's list, which must outlive
// the region.
TFailedRegion::TFailedRegion(TFailedComputers& failed, TQueueTable& queue, QWidget* parent)
    : QWidget(parent), FFailed(failed), FQueue(queue) {
    setObjectName(QStringLiteral("FailedRegion"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 2, 2);
    lblFailedPC = new QLabel(QStringLiteral("Remote computers that failed during deployment process"), this);
    lblFailedPC->setObjectName(QStringLiteral("lblFailedPC"));
    lblFailedPC->setWordWrap(true); // a narrow window breaks the caption instead of cutting it off
    btnReApply = new QPushButton(QStringLiteral("&Re-Apply"), this);
    btnReApply->setObjectName(QStringLiteral("btnReApply"));
    // Starts disabled; UpdateActions and SetFailedPanelEnabled turn it on once there are rows.
    btnReApply->setEnabled(false);
    btnManagementFailedPC = new QPushButton(QStringLiteral("Management"), this);
    btnManagementFailedPC->setObjectName(QStringLiteral("btnManagementFailedPC"));
    bar->addWidget(lblFailedPC, 1);
    bar->addWidget(btnReApply);
    bar->addWidget(btnManagementFailedPC);
    layout->addLayout(bar);

    QvyDbGridFailedPC = new TQvyDbGrid(this);
    QvyDbGridFailedPC->setObjectName(QStringLiteral("QvyDbGridFailedPC"));
    QvyDbGridFailedPC->RegistryPath = QStringLiteral("..\\QvyDbGridFailedPC");
    QvyDbGridFailedPC->OptionsBehavior = edgoAutoSort | edgoMultiSelect | edgoStoreToRegistry;
    QvyDbGridFailedPC->Filter.AutoDataSetFilter = true;
    // The row key is never shown (a hidden first column would blank the group rows).
    FFailed.Table().FieldByName(QStringLiteral("ID"))->SetVisible(false);
    QvyDbGridFailedPC->SetDataSet(&FFailed.Table());
    QvyDbGridFailedPC->SetShowGroupPanel(true);
    TQvyDbGrid* grid = QvyDbGridFailedPC;
    // Looks a column up by its table field name, so the settings below follow fields rather than
    // column positions.
    auto column = [grid](const char* field) { return grid->ColumnByFieldName(QString::fromLatin1(field)); };
    grid->SetColumnCaption(column("FailReason"), QStringLiteral("Fail Reason"));
    grid->SetColumnAlignment(column("Action"), Qt::AlignHCenter);
    // The Action column is hidden but still in the table, where BuildReApplyQueue reads it.
    grid->SetColumnVisible(column("Action"), false);
    grid->SetColumnWidth(column("ProviderName"), 160);
    grid->SetColumnWidth(column("DomainName"), 110);
    grid->SetColumnWidth(column("MachineName"), 110);
    grid->SetColumnWidth(column("FailReason"), 400);
    grid->SortByColumn(column("ProviderName"), Qt::AscendingOrder);
    // The delegate colours FailReason text blue; its group-row colour is set by ColourGrid.
    FDelegate = new TRegionGridDelegate(grid);
    FDelegate->TextColors.insert(column("FailReason"), QColor(Qt::blue));
    grid->View()->setItemDelegate(FDelegate);
    layout->addWidget(grid, 1);

    PopupMenuFailedPC = new QMenu(this);
    PopupMenuFailedPC->setObjectName(QStringLiteral("PopupMenuFailedPC"));
    auto add = [this](const char* name, const QString& text) {
        QAction* action = PopupMenuFailedPC->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    DeleteSelectedFailedPC = add("DeleteSelectedFailedPC", QStringLiteral("Delete Selected"));
    DeleteSelectedFailedPC->setShortcut(QKeySequence::Delete);
    // The Delete key is added to the grid and limited to it and its children, so it fires without
    // the menu being open; its enabled state is therefore kept by UpdateActions as well as by the
    // popup.
    DeleteSelectedFailedPC->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid->addAction(DeleteSelectedFailedPC);
    ClearAllFailedPC = add("ClearAllFailedPC", QStringLiteral("Clear All"));
    PopupMenuFailedPC->addSeparator();
    LoadListFailedPC = add("LoadListFailedPC", QStringLiteral("&Load List"));
    SaveListFailedPC = add("SaveListFailedPC", QStringLiteral("&Save List"));
    grid->PopupMenu = PopupMenuFailedPC;
    btnManagementFailedPC->setMenu(PopupMenuFailedPC);

    connect(PopupMenuFailedPC, &QMenu::aboutToShow, this, &TFailedRegion::PopupMenuFailedPCPopup);
    // Wraps a member command in RunGuarded, so an exception it raises, for example from LoadList
    // or SaveList, goes to RunGuarded instead of out of the signal.
    auto guarded = [this](void (TFailedRegion::*command)()) {
        return [this, command] { RunGuarded(this, [this, command] { (this->*command)(); }); };
    };
    connect(DeleteSelectedFailedPC, &QAction::triggered, this, guarded(&TFailedRegion::DeleteSelectedFailedPCClick));
    connect(ClearAllFailedPC, &QAction::triggered, this, guarded(&TFailedRegion::ClearAllFailedPCClick));
    connect(LoadListFailedPC, &QAction::triggered, this, guarded(&TFailedRegion::LoadListFailedPCClick));
    connect(SaveListFailedPC, &QAction::triggered, this, guarded(&TFailedRegion::SaveListFailedPCClick));
    connect(btnReApply, &QPushButton::clicked, this, &TFailedRegion::btnReApplyClick);

    FCountLink = std::make_unique<TTableCountLink>(FFailed.Table(), [this] { UpdateActions(); });
    // The dispatcher is tested because none may exist yet. aboutToBlock also catches changes that
    // leave the row count alone, such as a new selection or a change in Busy.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TFailedRegion::UpdateActions);
    ColourGrid(true);
}

TFailedRegion::~TFailedRegion() {
    // Dropping the link first stops table changes from calling UpdateActions while the region's
    // child widgets are being destroyed.
    FCountLink.reset();
}

void TFailedRegion::Clear() {
    FFailed.Clear();
}

void TFailedRegion::ColourGrid(bool enabled) {
    // Uses the region's own palette: Base while enabled and Button while disabled, so a disabled
    // grid looks greyed.
    const QColor colour = palette().color(enabled ? QPalette::Base : QPalette::Button);
    QPalette palette = QvyDbGridFailedPC->View()->palette();
    palette.setColor(QPalette::Base, colour);
    // The Disabled group is set too, because SetFailedPanelEnabled disables the grid after
    // colouring it, and Qt would otherwise paint the grid with its disabled Base.
    palette.setColor(QPalette::Disabled, QPalette::Base, colour);
    QvyDbGridFailedPC->View()->setPalette(palette);
    FDelegate->GroupRowColor = colour;
    QvyDbGridFailedPC->View()->viewport()->update();
}

void TFailedRegion::SetFailedPanelEnabled(bool value) {
    FPanelEnabled = value;
    btnManagementFailedPC->setEnabled(value);
    lblFailedPC->setEnabled(value);
    ColourGrid(value);
    QvyDbGridFailedPC->setEnabled(value);
    // Here Re-Apply follows only the panel and the row count; when the panel is enabled,
    // UpdateActions then also checks Busy. While the panel is disabled, FPanelEnabled keeps
    // UpdateActions from turning anything back on.
    btnReApply->setEnabled(value && FFailed.Count() > 0);
    if (value)
        UpdateActions();
}

void TFailedRegion::UpdateActions() {
    // This runs on each idle of the event loop, so the states are written only when they change.
    const bool enabled = FPanelEnabled && FFailed.ReApplyEnabled(Busy());
    if (btnReApply->isEnabled() != enabled)
        btnReApply->setEnabled(enabled);
    // Del deletes exactly when "Delete Selected" would.
    const bool scanning = IsScanRunning && IsScanRunning();
    const bool canDelete =
        FPanelEnabled && FFailed.MenuState(scanning, int(QvyDbGridFailedPC->SelectedBookmarks().size())).DeleteSelected;
    if (DeleteSelectedFailedPC->isEnabled() != canDelete)
        DeleteSelectedFailedPC->setEnabled(canDelete);
}

void TFailedRegion::PopupMenuFailedPCPopup() {
    const bool scanning = IsScanRunning && IsScanRunning();
    const TFailedMenuState state = FFailed.MenuState(scanning, int(QvyDbGridFailedPC->SelectedBookmarks().size()));
    DeleteSelectedFailedPC->setEnabled(state.DeleteSelected);
    ClearAllFailedPC->setEnabled(state.ClearAll);
    LoadListFailedPC->setEnabled(state.LoadList);
    SaveListFailedPC->setEnabled(state.SaveList);
}

void TFailedRegion::DeleteSelectedFailedPCClick() {
    if (QvyDbGridFailedPC->SelectedBookmarks().empty())
        return;
    if (!ShowConfirmation(DeleteQuestion(), QStringLiteral("Delete Records")))
        return;
    // The selection is copied and then cleared before the rows go, so the grid holds no selection
    // of deleted rows.
    const std::vector<TBookmark> rows = QvyDbGridFailedPC->SelectedBookmarks();
    QvyDbGridFailedPC->SelectBookmarks({});
    FFailed.DeleteRows(rows);
}

void TFailedRegion::ClearAllFailedPCClick() {
    if (!ShowConfirmation(ClearQuestion(), QStringLiteral("Clear Records")))
        return;
    FFailed.Clear();
}

void TFailedRegion::LoadListFailedPCClick() {
    // An empty name means the dialog was cancelled; LoadList may throw, and the exception reaches
    // RunGuarded.
    const QString fileName = PickOpenFile(this, kFailedFilter, kFailedExt);
    if (fileName.isEmpty())
        return;
    FFailed.LoadList(fileName);
}

void TFailedRegion::SaveListFailedPCClick() {
    const QString fileName = PickSaveFile(this, kFailedFilter, kFailedExt);
    if (fileName.isEmpty())
        return;
    // The list's own dialog asks before it creates a new file.
    if (!QFileInfo::exists(fileName) &&
        !AskYesNo(this, QStringLiteral("Save As"),
                  QStringLiteral("%1\rThis file does not exist.\rDo you want to create it?")
                      .arg(QFileInfo(fileName).fileName())))
        return;
    // SaveList may throw EMemTableError, which reaches RunGuarded.
    FFailed.SaveList(fileName);
}

void TFailedRegion::btnReApplyClick() {
    // Not wrapped in RunGuarded, because ReApplyFailedComputers handles its own errors.
    ReApplyFailedComputers();
}

void TFailedRegion::ReApplyFailedComputers() {
    if (Busy())
        return;
    // The wait comes before the empty check, so the count is read only after stopped machines have
    // been waited for.
    if (WaitForStoppedMachines)
        WaitForStoppedMachines();
    if (FFailed.Count() == 0)
        return;
    bool failed = false;
    try {
        const TReApplyResult result = FFailed.BuildReApplyQueue(FQueue);
        failed = !result.Ok;
        // A queue is built even when the Action names no run; in that case nothing is started and
        // no error is shown.
        if (result.Ok && result.Run != TReApplyRun::None && StartRun)
            StartRun(result.Run);
    } catch (...) {
        // The message names no reason: the log keeps it.
        LogErrorEntry(ExceptionText(), QStringLiteral("TFailedRegion.ReApplyFailedComputers"));
        failed = true;
    }
    if (failed) {
        ShowError(this, QStringLiteral("Error"), TFailedComputers::ReApplyErrorText());
        // After an error, Re-Apply is left enabled so it can be pressed again.
        btnReApply->setEnabled(true);
    }
}

void TFailedRegion::Loaded() {
    // The grid's own Loaded step runs inside RunGuarded.
    RunGuarded(this, [this] { QvyDbGridFailedPC->Loaded(); });
}
