// The failed-computer region as a user drives it: "&Re-Apply" and the panel during and after a run, the
// "Management" menu with its delete, clear, load and save commands, and Re-Apply handing the machines to
// the queue and the run to its owner.
#include "deploy/failedregion.h"
#include "deploy/processingmenu.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "deploy/regiongrid.h"
#include "platform/widgets/dialogseam.h"
#include "tests/deploy/deployfixtures.h"
#include "ui/qvydbgrid.h"
#include "ui/qvymsgdialog.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

using deploytest::TempFolder;

const QString kNet = QStringLiteral("Microsoft Windows Network");

// Region is declared after Dialogs, Failed and Queue, so the list and queue it is built over exist
// before it and outlive it; the lambdas below stand in for the owner's busy, scan and run-start
// hooks.
class FailedRegion : public ::testing::Test {
protected:
    FailedRegion() : Region(Failed, Queue) {
        Region.IsBusy = [this] { return Busy; };
        Region.IsScanRunning = [this] { return Scanning; };
        // The run is recorded before the throw, so Runs shows an attempted start even when
        // FailStart makes it fail.
        Region.StartRun = [this](TReApplyRun run) {
            Runs.push_back(run);
            if (FailStart)
                throw std::runtime_error("the run could not start");
        };
        Region.resize(600, 250);
        Region.show();
    }
    void AddThree() {
        Failed.AddFailedComputer(kNet, "LAB", "PC-02", "Remote Registry Service not running", "CREATESHORTCUT");
        Failed.AddFailedComputer(kNet, "LAB", "PC-03", "Host not found", "REMOVESHORTCUT");
        Failed.AddFailedComputer(kNet, "LAB", "PC-02", "Unable to create shortcut Notepad Link", "CREATESHORTCUT");
        QCoreApplication::processEvents(); // the grid shows the rows
    }
    // The popup handler is called first to refresh the four enabled states, which come back in
    // menu order: Delete Selected, Clear All, Load List, Save List.
    std::vector<bool> MenuStates() {
        Region.PopupMenuFailedPCPopup();
        return {Region.DeleteSelectedFailedPC->isEnabled(), Region.ClearAllFailedPC->isEnabled(),
                Region.LoadListFailedPC->isEnabled(), Region.SaveListFailedPC->isEnabled()};
    }
    // Column 3 of the queue table holds the machine name.
    QStringList QueuedMachines() {
        QStringList rows;
        for (int row = 0; row < Queue.Count(); ++row)
            rows << Queue.Table().RowValue(row, 3).toString();
        return rows;
    }

    TScriptedDialogs Dialogs;
    TFailedComputers Failed;
    TQueueTable Queue;
    TFailedRegion Region;
    bool Busy = false;
    bool Scanning = false;
    bool FailStart = false;
    std::vector<TReApplyRun> Runs;
};

TEST_F(FailedRegion, TextsAndColumns) {
    EXPECT_EQ(Region.lblFailedPC->text(), "Remote computers that failed during deployment process");
    EXPECT_EQ(Region.btnReApply->text(), "&Re-Apply");
    EXPECT_EQ(Region.btnManagementFailedPC->text(), "Management");
    EXPECT_EQ(Region.btnManagementFailedPC->menu(), Region.PopupMenuFailedPC);
    // The grid's right-click menu and the Management button share one menu object, so one set of
    // actions serves both.
    EXPECT_EQ(Region.QvyDbGridFailedPC->PopupMenu, Region.PopupMenuFailedPC);
    QStringList items;
    for (QAction* action : Region.PopupMenuFailedPC->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Separators are listed as a dash so their position is checked too.
    EXPECT_EQ(items, (QStringList{"Delete Selected", "Clear All", "-", "&Load List", "&Save List"}));
    EXPECT_EQ(Region.DeleteSelectedFailedPC->shortcut(), QKeySequence(QKeySequence::Delete));

    TQvyDbGrid* grid = Region.QvyDbGridFailedPC;
    QStringList shown;
    // Only four columns show; the Action field stays hidden even though Re-Apply reads it.
    for (int column : grid->VisibleColumnsInOrder())
        shown << grid->Column(column).Caption;
    EXPECT_EQ(shown, (QStringList{"Provider", "Domain", "Machine", "Fail Reason"}));

    // The reason is written in blue.
    AddThree();
    auto* delegate = qobject_cast<TRegionGridDelegate*>(grid->View()->itemDelegate());
    ASSERT_TRUE(delegate);
    const QModelIndex reason = grid->ViewModel()->index(0, grid->ColumnByFieldName("FailReason"));
    const QModelIndex machine = grid->ViewModel()->index(0, grid->ColumnByFieldName("MachineName"));
    // Only the FailReason column is painted blue; the Machine cell in the same row shows the
    // colour is per column.
    EXPECT_EQ(delegate->CellTextColor(reason), QColor(Qt::blue));
    EXPECT_NE(delegate->CellTextColor(machine), QColor(Qt::blue));
}

TEST_F(FailedRegion, ReApplyFollowsTheListTheRunAndBusy) {
    EXPECT_FALSE(Region.btnReApply->isEnabled());
    AddThree();
    EXPECT_TRUE(Region.btnReApply->isEnabled());

    // A run disables the panel; a worker's row shows in the disabled grid and Re-Apply stays off.
    Region.Clear();
    EXPECT_FALSE(Region.btnReApply->isEnabled());
    // Busy is set before the panel is disabled so that later updates read the busy hook as true.
    Busy = true;
    Region.SetFailedPanelEnabled(false);
    EXPECT_FALSE(Region.btnManagementFailedPC->isEnabled());
    EXPECT_FALSE(Region.lblFailedPC->isEnabled());
    EXPECT_FALSE(Region.QvyDbGridFailedPC->isEnabled());
    // A disabled grid paints its base with the Button colour; re-enabling restores the Base
    // colour.
    EXPECT_EQ(Region.QvyDbGridFailedPC->View()->palette().color(QPalette::Base),
              Region.palette().color(QPalette::Button));
    // A row arriving mid-run is counted, but UpdateActions keeps Re-Apply off while IsBusy returns
    // true.
    Failed.AddFailedComputer(kNet, "LAB", "PC-09", "Host not found", "CREATESHORTCUT");
    Region.UpdateActions();
    EXPECT_EQ(Failed.Count(), 1);
    EXPECT_FALSE(Region.btnReApply->isEnabled());

    // The run ends.
    Busy = false;
    // With Busy false and one row present, re-enabling the panel also turns Re-Apply back on.
    Region.SetFailedPanelEnabled(true);
    EXPECT_TRUE(Region.btnReApply->isEnabled());
    EXPECT_TRUE(Region.QvyDbGridFailedPC->isEnabled());
    EXPECT_EQ(Region.QvyDbGridFailedPC->View()->palette().color(QPalette::Base),
              Region.palette().color(QPalette::Base));

    // A scan makes the window busy as well.
    Busy = true;
    Region.UpdateActions();
    EXPECT_FALSE(Region.btnReApply->isEnabled());
    // The click on the disabled button starts nothing, so StartRun is never called.
    QTest::mouseClick(Region.btnReApply, Qt::LeftButton);
    EXPECT_TRUE(Runs.empty());
}

TEST_F(FailedRegion, ManagementMenuStatesDeleteAndClear) {
    // Delete Selected, Clear All, Load List, Save List.
    EXPECT_EQ(MenuStates(), (std::vector<bool>{false, false, true, false}));
    AddThree();
    EXPECT_EQ(MenuStates(), (std::vector<bool>{false, true, true, true}));
    // Selecting rows 0 and 2 is what enables Delete Selected.
    Region.QvyDbGridFailedPC->SelectBookmarks({Failed.Table().RowBookmark(0), Failed.Table().RowBookmark(2)});
    EXPECT_EQ(MenuStates(), (std::vector<bool>{true, true, true, true}));
    // A running scan disables Delete Selected only; the other three stay on.
    Scanning = true;
    EXPECT_EQ(MenuStates(), (std::vector<bool>{false, true, true, true}));
    Scanning = false;
    // States are refreshed with the scan off again, so the menu is in its non-scanning state when
    // Delete Selected is triggered.
    MenuStates();

    // The Yes answer confirms the "Delete Records" question; two of the three rows go, and the one
    // left keeps Re-Apply on.
    Dialogs.QueueDialog([](QDialog*) { return int(mrYes); });
    Region.DeleteSelectedFailedPC->trigger();
    EXPECT_EQ(Failed.Count(), 1);
    EXPECT_EQ(Dialogs.Asked.back().Caption, "Delete Records");
    EXPECT_TRUE(Region.btnReApply->isEnabled());

    // Answering No to "Clear Records" leaves the last row in place.
    Dialogs.QueueDialog([](QDialog*) { return int(mrNo); });
    Region.ClearAllFailedPC->trigger();
    EXPECT_EQ(Failed.Count(), 1);
    EXPECT_EQ(Dialogs.Asked.back().Caption, "Clear Records");

    // Deleting the last row disables Re-Apply.
    QCoreApplication::processEvents();
    // The remaining row is selected afresh after events are processed, and the states refreshed
    // before deleting it.
    Region.QvyDbGridFailedPC->SelectBookmarks({Failed.Table().RowBookmark(0)});
    MenuStates();
    Dialogs.QueueDialog([](QDialog*) { return int(mrYes); });
    Region.DeleteSelectedFailedPC->trigger();
    EXPECT_EQ(Failed.Count(), 0);
    EXPECT_FALSE(Region.btnReApply->isEnabled());
}

TEST_F(FailedRegion, ListFilesThroughTheMenu) {
    TempFolder folder;
    AddThree();
    // A new file is created only after the question; the name gets ".fcl".
    Dialogs.QueueFileName(folder.File("failed"));
    Dialogs.QueueButton(QMessageBox::No);
    Region.SaveListFailedPC->trigger();
    EXPECT_FALSE(QFile::exists(folder.File("failed.fcl")));
    Dialogs.QueueFileName(folder.File("failed"));
    Dialogs.QueueButton(QMessageBox::Yes);
    Region.SaveListFailedPC->trigger();
    EXPECT_EQ(folder.Read("failed.fcl"), deploytest::Fixture("FailedComputers.fcl"));
    // The question names the file and separates the notice with a carriage return.
    EXPECT_TRUE(Dialogs.Asked.back().Text.contains("failed.fcl\rThis file does not exist."));

    // Loading replaces the list without a question and enables Re-Apply; its first row's action is repeated.
    Region.Clear();
    EXPECT_FALSE(Region.btnReApply->isEnabled());
    // Only a file name is queued: loading asks nothing more, which the final Unanswered check
    // confirms.
    Dialogs.QueueFileName(folder.File("failed.fcl"));
    Region.LoadListFailedPC->trigger();
    EXPECT_EQ(Failed.Count(), 3);
    EXPECT_TRUE(Region.btnReApply->isEnabled());

    // A damaged file: an error box, and the list keeps its rows.
    testsupport::WriteFile(folder.File("short.fcl"), folder.Read("failed.fcl").chopped(30));
    Dialogs.QueueFileName(folder.File("short.fcl"));
    Dialogs.QueueButton(QMessageBox::Ok);
    Region.LoadListFailedPC->trigger();
    EXPECT_EQ(Failed.Count(), 3);
    EXPECT_EQ(Dialogs.Asked.back().Icon, QMessageBox::Critical);
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

TEST_F(FailedRegion, TheGridsFilterActsOnTheList) {
    AddThree();
    TQvyDbGrid* grid = Region.QvyDbGridFailedPC;
    const int machine = grid->ColumnByFieldName("MachineName");
    TGridFilterDropDown* dropDown = grid->ShowFilterDropDown(machine);
    ASSERT_EQ(dropDown->List()->item(5)->text(), "PC-03");
    // Choosing an entry from the column's drop-down sets a filter on the table itself, matched
    // case-insensitively through UPPER, so Count and the grid both see one row.
    dropDown->Choose(5);
    EXPECT_TRUE(Failed.Table().Filtered());
    EXPECT_EQ(Failed.Table().Filter(), "(UPPER(MachineName) = UPPER('PC-03'))");
    EXPECT_EQ(Failed.Count(), 1);
    EXPECT_EQ(grid->ViewModel()->OrderedRows().size(), 1u);

    // The list is saved whole while filtered.
    TempFolder folder;
    // SaveList ignores the filter and writes all three rows, as the reread count shows.
    Failed.SaveList(folder.File("failed.fcl"));
    TFailedComputers reread;
    reread.LoadList(folder.File("failed.fcl"));
    EXPECT_EQ(reread.Count(), 3);

    // Clearing the grid's filter clears the table's too.
    grid->ClearFilter();
    EXPECT_FALSE(Failed.Table().Filtered());
    EXPECT_EQ(Failed.Count(), 3);
}

TEST_F(FailedRegion, ReApplyQueuesEachMachineOnceAndStartsTheFirstRowsAction) {
    // PC-77 is queued beforehand; Re-Apply leaves only the failed machines, PC-02 once, and starts
    // the first row's action without any dialog.
    Queue.Append(kNet, "OLD", "PC-77");
    AddThree();
    QTest::mouseClick(Region.btnReApply, Qt::LeftButton);
    EXPECT_EQ(QueuedMachines(), (QStringList{"PC-02", "PC-03"}));
    EXPECT_EQ(Runs, std::vector<TReApplyRun>{TReApplyRun::CreateShortcut});
    EXPECT_TRUE(Dialogs.Asked.empty());

    // An action no run knows: the queue holds the machines and nothing starts.
    Region.Clear();
    // An unknown action fills the queue but never calls StartRun, so Runs keeps its single entry.
    Failed.AddFailedComputer(kNet, "LAB", "PC-05", "x", "SOMETHINGELSE");
    Region.btnReApplyClick();
    EXPECT_EQ(QueuedMachines(), QStringList{"PC-05"});
    EXPECT_EQ(Runs.size(), 1u);

    // A run that fails to start: the error box, and Re-Apply can be pressed again.
    Region.Clear();
    Failed.AddFailedComputer(kNet, "LAB", "PC-06", "x", "FETCHVARIABLES");
    // StartRun is still called with the FetchVariables run; its throw turns into the error box,
    // and the button stays enabled.
    FailStart = true;
    Dialogs.QueueButton(QMessageBox::Ok);
    Region.btnReApplyClick();
    EXPECT_EQ(Runs.back(), TReApplyRun::FetchVariables);
    EXPECT_EQ(Dialogs.Asked.back().Text, "Failed to assign failed computers to machine queue!");
    EXPECT_TRUE(Region.btnReApply->isEnabled());
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

// Re-Apply first waits for the machines of a hard stop to finish their step: the failed-computer rows they
// report meanwhile are queued with the others.
TEST_F(FailedRegion, ReApplyWaitsForTheStoppedMachinesRows) {
    Failed.AddFailedComputer(kNet, "LAB", "PC-02", "Host not found", "CREATESHORTCUT");
    int waited = 0;
    // The hook runs once before the queue is built, so the row it adds follows PC-02 in the queue.
    Region.WaitForStoppedMachines = [&] {
        ++waited;
        Failed.AddFailedComputer(kNet, "LAB", "PC-09", "Processing Stopped by a Hard Stop", "CREATESHORTCUT");
    };
    Region.btnReApplyClick();
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(QueuedMachines(), (QStringList{"PC-02", "PC-09"}));
    EXPECT_EQ(Runs, std::vector<TReApplyRun>{TReApplyRun::CreateShortcut});
}

} // namespace

namespace {

// Del belongs to the grid that has the focus: the queue's rows or the failed computers', never both.
TEST(QueueAndFailedRegions, DelDeletesInTheFocusedGridOnly) {
    TScriptedDialogs dialogs;
    TQueueTable queue;
    TFailedComputers failed;
    // Both regions share one queue and sit on one page, so Del has two possible targets.
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* queueRegion = new TQueueRegion(queue, &page);
    auto* failedRegion = new TFailedRegion(failed, queue, &page);
    layout->addWidget(queueRegion);
    layout->addWidget(failedRegion);
    // The processing menu is attached to the queue grid only and reports the queue region's
    // processing target as its active grid.
    TProcessingMenu menu(&page);
    menu.ActiveResultGrid = [queueRegion] { return queueRegion->ProcessingTarget(); };
    menu.AttachToGrid(queueRegion->grdServiceInstall);
    queue.Append(kNet, "LAB", "PC-01");
    queue.Append(kNet, "LAB", "PC-02");
    failed.AddFailedComputer(kNet, "LAB", "PC-02", "Host not found", "CREATESHORTCUT");
    page.show();
    // The page must be the active window for setFocus and key clicks to reach the views.
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    QCoreApplication::processEvents();
    // One row is selected in each grid and both sets of actions are refreshed, so either Delete
    // could fire.
    queueRegion->grdServiceInstall->SelectBookmarks({queue.Table().RowBookmark(0)});
    failedRegion->QvyDbGridFailedPC->SelectBookmarks({failed.Table().RowBookmark(0)});
    menu.UpdateActions();
    failedRegion->UpdateActions();

    QWidget* queueView = queueRegion->grdServiceInstall->View();
    queueView->setFocus();
    // One scripted Yes per key press; Unanswered at zero at the end shows both answers were used.
    dialogs.QueueDialog([](QDialog*) { return int(mrYes); });
    QTest::keyClick(queueView, Qt::Key_Delete);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(failed.Count(), 1);

    QWidget* failedView = failedRegion->QvyDbGridFailedPC->View();
    failedView->setFocus();
    dialogs.QueueDialog([](QDialog*) { return int(mrYes); });
    // Del in the failed grid removes its only row and leaves the queue's remaining row.
    QTest::keyClick(failedView, Qt::Key_Delete);
    EXPECT_EQ(failed.Count(), 0);
    EXPECT_EQ(queue.Count(), 1);
    EXPECT_EQ(dialogs.Unanswered, 0);
}

} // namespace
