/*
 * Builds the Processing popup and its actions, and runs each action against whatever grid
 * ActiveResultGrid reports at that moment. The enabled states are recomputed when the menu opens
 * and each time the event loop is about to block. They depend on the target's row count, its
 * selection and whether a scan runs. File loads and saves run between two ResetProgress calls, and
 * every handler runs through RunGuarded with the owner.
 */
#include "deploy/processingmenu.h"

#include "deploy/queuetable.h"
#include "deploy/regiongrid.h"
#include "deploy/tablefilesettings.h"
#include "ui/qvydbgrid.h"
#include "ui/qvymsgdialog.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMenu>

TProcessingMenu::TProcessingMenu(QWidget* owner) : QObject(owner), FOwner(owner) {
    ProcessingPopupMenu = new QMenu(owner);
    ProcessingPopupMenu->setObjectName(QStringLiteral("ProcessingPopupMenu"));
    // An action without a hint uses its text with the '&' removed as its tooltip. So "Delete"
    // shows "Delete", while "&Load From File" shows its hint "Load Data From File".
    auto add = [this](const char* name, const QString& text, const QString& hint) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setStatusTip(hint);
        action->setToolTip(hint.isEmpty() ? QString(text).remove(QLatin1Char('&')) : hint);
        ProcessingPopupMenu->addAction(action);
        return action;
    };
    aiProcessingDelete = add("aiProcessingDelete", QStringLiteral("Delete"), QString());
    aiProcessingDelete->setShortcut(QKeySequence::Delete);
    // With this context, Del fires only while the focus is inside a widget that holds the action.
    // AttachToGrid adds the action to each grid for this reason.
    aiProcessingDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ProcessingPopupMenu->addSeparator()->setVisible(false);
    aiProcessingLoadFromFile =
        add("aiProcessingLoadFromFile", QStringLiteral("&Load From File"), QStringLiteral("Load Data From File"));
    aiProcessingMergeFromFile =
        add("aiProcessingMergeFromFile", QStringLiteral("&Merge From File"), QStringLiteral("Merge Data From File"));
    aiProcessingSaveToFile =
        add("aiProcessingSaveToFile", QStringLiteral("&Save To File"), QStringLiteral("Save Data To File"));
    ProcessingPopupMenu->addSeparator();
    AddIPsAddressRangetoMachineQueue1 =
        add("AddIPsAddressRangetoMachineQueue1", QStringLiteral("Add IP's Address Range to Machine Queue"), QString());

    connect(ProcessingPopupMenu, &QMenu::aboutToShow, this, &TProcessingMenu::UpdateActions);
    // The states follow the grids on every idle pass, so that Del works exactly when "Delete" would.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TProcessingMenu::UpdateActions);
    connect(aiProcessingDelete, &QAction::triggered, this,
            [this] { RunGuarded(FOwner, [this] { aiProcessingDeleteExecute(); }); });
    connect(aiProcessingLoadFromFile, &QAction::triggered, this,
            [this] { RunGuarded(FOwner, [this] { aiProcessingLoadFromFileExecute(false); }); });
    connect(aiProcessingMergeFromFile, &QAction::triggered, this,
            [this] { RunGuarded(FOwner, [this] { aiProcessingLoadFromFileExecute(true); }); });
    connect(aiProcessingSaveToFile, &QAction::triggered, this,
            [this] { RunGuarded(FOwner, [this] { aiProcessingSaveToFileExecute(); }); });
    connect(AddIPsAddressRangetoMachineQueue1, &QAction::triggered, this, [this] {
        // With no handler set, the address-range item does nothing.
        if (OnAddAddressRange)
            RunGuarded(FOwner, OnAddAddressRange);
    });
}

TProcessingMenu::~TProcessingMenu() = default;

void TProcessingMenu::AttachToGrid(TQvyDbGrid* grid) {
    grid->PopupMenu = ProcessingPopupMenu;
    grid->addAction(aiProcessingDelete);
}

TProcessingTarget TProcessingMenu::Target() const {
    return ActiveResultGrid ? ActiveResultGrid() : TProcessingTarget();
}

void TProcessingMenu::UpdateActions() {
    // A call that arrives while an update is running returns at once.
    if (FUpdating)
        return;
    FUpdating = true;
    const TProcessingTarget target = Target();
    const bool scanning = IsScanRunning && IsScanRunning();
    const bool empty = !target.Table || target.Table->RecordCount() == 0;
    const int selected = target.Grid ? int(target.Grid->SelectedBookmarks().size()) : 0;
    const TProcessingMenuState state = ProcessingMenuState(empty, scanning, selected);
    // All three file commands depend on LoadFromFile being set, even Save. A list page's empty
    // grid leaves it unset, so its file commands stay off.
    const bool files = bool(target.LoadFromFile);
    auto set = [](QAction* action, bool enabled) {
        // The state is changed only when it differs, since this runs on every idle pass.
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    };
    set(aiProcessingDelete, state.Delete && target.Grid);
    set(aiProcessingLoadFromFile, state.Load && files);
    set(aiProcessingMergeFromFile, state.Merge && files);
    set(aiProcessingSaveToFile, state.Save && files);
    FUpdating = false;
}

void TProcessingMenu::aiProcessingDeleteExecute() {
    const TProcessingTarget target = Target();
    // The selection is checked before asking, so an empty selection brings no question.
    if (!target.Grid || !target.Table || target.Grid->SelectedBookmarks().empty())
        return;
    if (!ShowConfirmation(DeleteQuestion(), QStringLiteral("Delete Records")))
        return;
    // The selection is read again after the modal question, because events ran while it was open
    // and may have changed it.
    const std::vector<TBookmark> rows = target.Grid->SelectedBookmarks();
    if (rows.empty())
        return;
    // The selection is cleared before the rows go, so the grid does not keep selecting the deleted
    // rows.
    target.Grid->SelectBookmarks({});
    DeleteTableRows(*target.Table, rows);
}

void TProcessingMenu::aiProcessingLoadFromFileExecute(bool merge) {
    const TProcessingTarget target = Target();
    if (!target.Table || !target.LoadFromFile)
        return;
    const QString fileName =
        PickOpenFile(FOwner, ProcessingFileFilter(target.PageIndex), ProcessingDefaultExt(target.PageIndex));
    if (fileName.isEmpty())
        return;
    // A merge never asks. A load asks only when the table already holds rows, because it replaces
    // them.
    if (!merge && target.Table->RecordCount() != 0 &&
        !ShowConfirmation(LoadQuestion(), QStringLiteral("Load Data From File")))
        return;
    WithProgress([&] { target.LoadFromFile(fileName, merge); });
}

void TProcessingMenu::WithProgress(const std::function<void()>& operation) {
    if (ResetProgress)
        ResetProgress(true);
    try {
        operation();
    } catch (...) {
        if (ResetProgress)
            ResetProgress(false);
        throw;
    }
    if (ResetProgress)
        ResetProgress(false);
}

void TProcessingMenu::aiProcessingSaveToFileExecute() {
    const TProcessingTarget target = Target();
    if (!target.Table || !target.SaveToFile)
        return;
    const QString fileName =
        PickSaveFile(FOwner, ProcessingFileFilter(target.PageIndex), ProcessingDefaultExt(target.PageIndex));
    if (fileName.isEmpty())
        return;
    // Cancelling the file picker returns before the progress bar is touched, as it does for a
    // load.
    WithProgress([&] { target.SaveToFile(fileName); });
}
