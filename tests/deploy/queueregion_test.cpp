// The queue region as a user drives it: the hint over the empty grid, machines dropped from the machine tree
// (on the grid and on the hint), the Processing menu's enabled states and its delete, load, merge and save
// commands, and the address-range window.
#include "deploy/addiptoqueue.h"
#include "deploy/processingmenu.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "inventory/machinetreeframe.h"
#include "platform/widgets/dialogseam.h"
#include "tests/deploy/deployfixtures.h"
#include "tests/inventory/machinetree.h"
#include "ui/pdoxmaskvalidator.h"
#include "ui/qvydbgrid.h"
#include "ui/qvymsgdialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

using deploytest::TempFolder;

// Provider name given to every appended row and used as the first segment of each tree path; the
// range test expects it in column 1 of an added row.
const QString kNet = QStringLiteral("Microsoft Windows Network");

// Turns each record into "domain;machine" from columns 2 and 3, in table order, so one comparison
// checks both contents and order. For example, Append(kNet, "CORP", "PC1") yields "CORP;PC1".
QStringList Machines(TQueueTable& queue) {
    QStringList rows;
    for (int row = 0; row < queue.Table().RecordCount(); ++row)
        rows << queue.Table().RowValue(row, 2).toString() + u';' + queue.Table().RowValue(row, 3).toString();
    return rows;
}

/// Answers the program's own Yes/No box.
void Answer(TScriptedDialogs& dialogs, int result) {
    // The scripted result is queued, so it must be set before the action that opens the box; tests
    // that expect a box check Dialogs.Asked afterwards.
    dialogs.QueueDialog([result](QDialog*) { return result; });
}

// Fixture shared by every test below. Members are built in declaration order, so Dialogs and Queue
// exist before Region's constructor receives Queue. Region is shown so the grid and its hint get
// real geometry.
class QueueRegion : public ::testing::Test {
protected:
    // Sizing before show() gives the grid a non-empty rect; the hint test later resizes again and
    // measures the hint against it.
    QueueRegion() : Region(Queue) {
        Region.resize(500, 300);
        Region.show();
    }

    // A machine tree with two domains; RED was not confirmed by the last scan.
    void BuildTree() {
        // One machine-table record: the flags go into mfDataContentFlag, and domain and machine
        // become the tree path below kNet.
        struct Row {
            const char* Domain;
            const char* Machine;
            TDataContentFlags Flags;
        };
        // HOME/PC1 shares its machine name with CORP/PC1, and RED carries dcDisconnected; the drop
        // tests rely on both.
        for (const Row& r : {Row{"CORP", "PC1", dcBasic}, Row{"CORP", "PC2", dcBasic},
                             Row{"CORP", "RED", dcBasic | dcDisconnected}, Row{"HOME", "PC1", dcBasic}}) {
            // Each record is appended, filled and posted on its own. RebuildTree runs once after
            // all four, so the paths Select looks up exist only after it.
            TkbmMemTable& t = *Frame.tbMachineData;
            t.Append();
            t.Field(mfDataContentFlag)->SetAsLargeInt(r.Flags);
            t.Field(mfProviderName)->SetAsString(kNet);
            t.Field(mfDomainName)->SetAsString(QString::fromLatin1(r.Domain));
            t.Field(mfMachineName)->SetAsString(QString::fromLatin1(r.Machine));
            t.Post();
        }
        Frame.RebuildTree();
    }
    // Clears the tree's selection, then adds whole rows in the given order; the drop test expects
    // queue order to follow this order, not tree order. An ASSERT_TRUE failure here only leaves
    // this helper, and the calling test goes on.
    void Select(std::initializer_list<const char*> paths) {
        Frame.tlMachineList->clearSelection();
        for (const char* path : paths) {
            QTreeWidgetItem* node = machinetree::Node(Frame, QString::fromLatin1(path));
            ASSERT_TRUE(node) << path;
            Frame.tlMachineList->selectionModel()->select(Frame.tlMachineList->indexFromItem(node),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    // Drags the tree's selection over a widget and drops it there; answers whether the drag was accepted.
    bool DragAndDrop(QWidget* target) {
        // MachineDragData yields null when nothing is selected, which makes this return false. The
        // unique_ptr owns the data, and both events only borrow it.
        std::unique_ptr<QMimeData> data(Frame.MachineDragData());
        if (!data)
            return false;
        const QPoint at(5, 5);
        // The drop is sent only when the enter event was accepted. The answer is the drop's own
        // accepted flag, so a refused drop also reads as false.
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
    // Drags over the grid go to the view's viewport, since Qt scroll areas receive drag events
    // there.
    QWidget* GridViewport() { return Region.grdServiceInstall->View()->viewport(); }

    // Records each box the program shows (Asked) and the scripted answers left over (Unanswered).
    TScriptedDialogs Dialogs;
    // The queue model shared by Region and, through Machines(), by the checks.
    TQueueTable Queue;
    TQueueRegion Region;
    // Machine tree whose selection is the source of every drag.
    TEnumTreeListDataFrame Frame;
};

// While the queue is empty, HintPanel() is non-null, and the test expects it to become null once a
// row exists.
TEST_F(QueueRegion, TheHintShowsExactlyWhileTheQueueIsEmpty) {
    // Records every QueueCountChanged emission together with its count argument.
    QSignalSpy counts(&Region, &TQueueRegion::QueueCountChanged);
    ASSERT_TRUE(Region.HintPanel());
    EXPECT_EQ(Region.HintPanel()->Text(), "Drag 'n Drop Machines from Machine Tree");
    EXPECT_EQ(Region.HintPanel()->parentWidget(), Region.grdServiceInstall);
    EXPECT_FALSE(Region.ExecuteEnabled());

    // The first row removes the hint and enables Execute.
    Queue.Append(kNet, "CORP", "PC1");
    EXPECT_FALSE(Region.HintPanel());
    EXPECT_TRUE(Region.ExecuteEnabled());
    EXPECT_EQ(Region.QueuedText(), "Queued: 1");

    // Deleting the last machine brings the hint back, centred over the grid, also after the grid was sized.
    Queue.DeleteRows({Queue.Table().RowBookmark(0)});
    ASSERT_TRUE(Region.HintPanel());
    EXPECT_EQ(Region.QueuedText(), "Queued: 0");
    // The resize happens after the hint came back. processEvents delivers the resize before the
    // geometry is read, and a 1-pixel tolerance absorbs integer rounding of the two centres.
    Region.resize(700, 420);
    QCoreApplication::processEvents();
    const QRect hint = Region.HintPanel()->geometry();
    const QRect grid = Region.grdServiceInstall->rect();
    EXPECT_LE(std::abs(hint.center().x() - grid.center().x()), 1);
    EXPECT_LE(std::abs(hint.center().y() - grid.center().y()), 1);

    // Only the last two emissions are checked, 1 then 0, so any extra earlier emission still
    // passes.
    ASSERT_GE(counts.size(), 2);
    EXPECT_EQ(counts.at(counts.size() - 2).at(0).toInt(), 1);
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
}

// Three machines are selected, but the queue expects only PC2 then PC1, in selection order,
// because RED is flagged disconnected.
TEST_F(QueueRegion, MachinesDroppedFromTheTreeAreQueuedOnce) {
    BuildTree();
    // A drop on the hint acts as a drop on the grid; the unconfirmed machine stays behind.
    Select({"Microsoft Windows Network/CORP/PC2", "Microsoft Windows Network/CORP/PC1",
            "Microsoft Windows Network/CORP/RED"});
    ASSERT_TRUE(Region.HintPanel());
    EXPECT_TRUE(DragAndDrop(Region.HintPanel()));
    EXPECT_EQ(Machines(Queue), (QStringList{"CORP;PC2", "CORP;PC1"}));
    EXPECT_FALSE(Region.HintPanel());

    // Dropped again on the grid together with the same name of another domain: only that one is new.
    Select({"Microsoft Windows Network/CORP/PC1", "Microsoft Windows Network/HOME/PC1"});
    EXPECT_TRUE(DragAndDrop(GridViewport()));
    EXPECT_EQ(Machines(Queue), (QStringList{"CORP;PC2", "CORP;PC1", "HOME;PC1"}));
    EXPECT_EQ(Dialogs.Asked.size(), 0u);
}

// Plain text naming a machine is refused at drag enter. The drop is still sent directly to show
// that even a forced drop queues nothing.
TEST_F(QueueRegion, DragsThatAreNotMachinesOfTheTreeAreRefused) {
    BuildTree();
    QMimeData text;
    text.setText(QStringLiteral("CORP\\PC1"));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(GridViewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(GridViewport(), &drop);
    EXPECT_EQ(Queue.Count(), 0);

    // Nothing selected in the tree: nothing to drag.
    Frame.tlMachineList->clearSelection();
    EXPECT_FALSE(DragAndDrop(GridViewport()));
}

// Adds the Processing menu on top of the region fixture. Menu is declared after Region, so its
// parent exists when it is built.
class ProcessingMenu : public QueueRegion {
protected:
    ProcessingMenu() : Menu(&Region) {
        // Both callbacks are read when UpdateActions runs, so changing Scanning affects the next
        // States() call.
        Menu.ActiveResultGrid = [this] { return Region.ProcessingTarget(); };
        Menu.IsScanRunning = [this] { return Scanning; };
        Menu.AttachToGrid(Region.grdServiceInstall);
    }
    // Recomputes the enabled flags, then returns them in the order delete, load, merge, save.
    std::vector<bool> States() {
        Menu.UpdateActions();
        return {Menu.aiProcessingDelete->isEnabled(), Menu.aiProcessingLoadFromFile->isEnabled(),
                Menu.aiProcessingMergeFromFile->isEnabled(), Menu.aiProcessingSaveToFile->isEnabled()};
    }

    TProcessingMenu Menu;
    bool Scanning = false;
};

// Visible separators are written as "-" and hidden ones as "(-)"; the separator after Delete is
// expected to be hidden.
TEST_F(ProcessingMenu, ItemsAndEnabledStates) {
    QStringList texts;
    for (QAction* action : Menu.ProcessingPopupMenu->actions())
        texts << (action->isSeparator() ? QString(action->isVisible() ? "-" : "(-)") : action->text());
    EXPECT_EQ(texts, (QStringList{"Delete", "(-)", "&Load From File", "&Merge From File", "&Save To File", "-",
                                  "Add IP's Address Range to Machine Queue"}));
    EXPECT_EQ(Menu.aiProcessingDelete->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_EQ(Menu.aiProcessingMergeFromFile->statusTip(), "Merge Data From File");
    EXPECT_EQ(Region.grdServiceInstall->PopupMenu, Menu.ProcessingPopupMenu);

    // Delete, load, merge, save.
    EXPECT_EQ(States(), (std::vector<bool>{false, true, false, false}));
    Queue.Append(kNet, "CORP", "PC1");
    Queue.Append(kNet, "CORP", "PC2");
    EXPECT_EQ(States(), (std::vector<bool>{false, true, true, true}));
    QCoreApplication::processEvents(); // the grid shows the new rows
    // Selects the second row by its bookmark; this needs the rows shown first.
    Region.grdServiceInstall->SelectBookmarks({Queue.Table().RowBookmark(1)});
    EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true}));
    Scanning = true;
    EXPECT_EQ(States(), (std::vector<bool>{false, false, false, true}));
}

TEST_F(ProcessingMenu, DeleteAsksAndRemovesTheSelectedRows) {
    for (const char* name : {"PC1", "PC2", "PC3"})
        Queue.Append(kNet, "CORP", name);
    QCoreApplication::processEvents();
    // Selects PC3 and PC1 out of table order, so a Yes must leave only PC2.
    Region.grdServiceInstall->SelectBookmarks({Queue.Table().RowBookmark(2), Queue.Table().RowBookmark(0)});

    // No leaves all three rows, and exactly one box is shown, captioned "Delete Records".
    Answer(Dialogs, mrNo);
    Menu.aiProcessingDelete->trigger();
    EXPECT_EQ(Queue.Count(), 3);
    ASSERT_EQ(Dialogs.Asked.size(), 1u);
    EXPECT_EQ(Dialogs.Asked[0].Caption, "Delete Records");

    Answer(Dialogs, mrYes);
    Menu.aiProcessingDelete->trigger();
    EXPECT_EQ(Machines(Queue), QStringList{"CORP;PC2"});
    // A confirmed delete also clears the grid's selection.
    EXPECT_TRUE(Region.grdServiceInstall->SelectedBookmarks().empty());

    // The last row too: the hint and "Queued: 0" come back.
    QCoreApplication::processEvents();
    Region.grdServiceInstall->SelectBookmarks({Queue.Table().RowBookmark(0)});
    Answer(Dialogs, mrYes);
    Menu.aiProcessingDelete->trigger();
    EXPECT_EQ(Queue.Count(), 0);
    EXPECT_TRUE(Region.HintPanel());
}

// The three rows are the same ones the queue-table save test compares with the Queue.mdf fixture.
TEST_F(ProcessingMenu, FilesAreSavedLoadedAndMerged) {
    TempFolder folder;
    Queue.Append(kNet, "LAB", "PC-01");
    Queue.Append(kNet, "LAB", "PC-02");
    Queue.Append(kNet, "OFFICE", "PC-01");

    // A name without an extension gets ".mdf"; the file is the queue file byte for byte.
    Dialogs.QueueFileName(folder.File("queue"));
    Menu.aiProcessingSaveToFile->trigger();
    EXPECT_EQ(folder.Read("queue.mdf"), deploytest::Fixture("Queue.mdf"));

    // A cancelled picker changes nothing; merging appends without asking and without a duplicate test.
    Dialogs.QueueFileName(QString());
    Menu.aiProcessingMergeFromFile->trigger();
    EXPECT_EQ(Queue.Count(), 3);
    // The file holds three rows and the queue already has the same three, so merging gives 3 + 3 =
    // 6.
    Dialogs.QueueFileName(folder.File("queue.mdf"));
    Menu.aiProcessingMergeFromFile->trigger();
    EXPECT_EQ(Queue.Count(), 6);

    // Loading over rows asks first; No keeps them, Yes replaces them.
    Dialogs.QueueFileName(folder.File("queue.mdf"));
    Answer(Dialogs, mrNo);
    Menu.aiProcessingLoadFromFile->trigger();
    EXPECT_EQ(Queue.Count(), 6);
    Dialogs.QueueFileName(folder.File("queue.mdf"));
    Answer(Dialogs, mrYes);
    Menu.aiProcessingLoadFromFile->trigger();
    EXPECT_EQ(Machines(Queue), (QStringList{"LAB;PC-01", "LAB;PC-02", "OFFICE;PC-01"}));
    // Copied so that later scripting cannot change what is checked.
    const auto asked = Dialogs.Asked;
    ASSERT_GE(asked.size(), 2u);
    EXPECT_EQ(asked[asked.size() - 1].Caption, "Load Data From File");

    // A damaged file is refused in an error box and the queue keeps its rows, although the load was confirmed.
    testsupport::WriteFile(folder.File("short.mdf"), folder.Read("queue.mdf").chopped(20));
    Dialogs.QueueFileName(folder.File("short.mdf"));
    Answer(Dialogs, mrYes);
    Dialogs.QueueButton(QMessageBox::Ok);
    Menu.aiProcessingLoadFromFile->trigger();
    EXPECT_EQ(Queue.Count(), 3);
    EXPECT_EQ(Dialogs.Asked.back().Kind, "message");
    EXPECT_EQ(Dialogs.Asked.back().Icon, QMessageBox::Critical);
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

// The address-range window exists before the menu opens it; its defaults are checked first.
TEST_F(ProcessingMenu, TheAddressRangeWindowQueuesARange) {
    QSignalSpy added(&Region, &TQueueRegion::AddressRangeAdded);
    // Connects the menu's command to the region's handler, which shows the window as a scripted
    // dialog.
    Menu.OnAddAddressRange = [this] { Region.AddIPsAddressRangetoMachineQueue1Click(); };
    TMachineAddIPToQueue* window = Region.MachineAddIPToQueue;
    EXPECT_EQ(window->windowTitle(), "Add IP's Address Range to Queue");
    EXPECT_EQ(window->edDomain->text(), "DEFAULT");
    EXPECT_EQ(window->cbEmptyMachineQueue->text(), "&Empty Machine Queue before Add");
    EXPECT_TRUE(window->btAddIPRange->isDefault());

    // The script fills in the edits, clears the domain and clicks the button. A cleared domain is
    // expected to give "DOMAIN". From .254 the range carries into the third octet: .254, .255,
    // 1.0, 1.1, four rows.
    Dialogs.QueueDialog([](QDialog* dialog) {
        auto* w = static_cast<TMachineAddIPToQueue*>(dialog);
        w->edIPFrom->setText("10.0.0.254");
        w->edIPTo->setText("10.0.1.1");
        w->edDomain->clear();
        QTest::mouseClick(w->btAddIPRange, Qt::LeftButton);
        return w->result();
    });
    Menu.AddIPsAddressRangetoMachineQueue1->trigger();
    EXPECT_EQ(Machines(Queue),
              (QStringList{"DOMAIN;10.0.0.254", "DOMAIN;10.0.0.255", "DOMAIN;10.0.1.0", "DOMAIN;10.0.1.1"}));
    EXPECT_EQ(Queue.Table().RowValue(0, 1).toString(), kNet);
    EXPECT_EQ(added.size(), 1);
    // The last entry asked for is the window itself, shown as a dialog rather than a message.
    EXPECT_EQ(Dialogs.Asked.back().Kind, "dialog");

    // The window keeps its texts; the same range again gives duplicates.
    EXPECT_EQ(window->edIPFrom->text(), "10.0.0.254");
    window->btAddIPRangeClick();
    EXPECT_EQ(Queue.Count(), 8);
    EXPECT_EQ(window->result(), QDialog::Accepted);
}

// "Empty Machine Queue before Add" is checked, yet the queue must keep PC1 for every refused
// range.
TEST_F(ProcessingMenu, RefusedRangesSayWhyAndKeepTheQueue) {
    Queue.Append(kNet, "CORP", "PC1");
    TMachineAddIPToQueue* window = Region.MachineAddIPToQueue;
    window->cbEmptyMachineQueue->setChecked(true);
    struct Case {
        const char* From;
        const char* To;
        const char* Message;
    };
    const Case cases[] = {
        {"", "10.0.0.1", "Not a valid Range!"},
        {"10.0.0.1", "", "Not a valid Range!"},
        {"10.0.0.9", "10.0.0.1", "Not a valid Range!\rThe range ends before it starts: 10.0.0.9 lies above 10.0.0.1."},
        {"255.255.255.255", "255.255.255.255", "255.255.255.255 is the broadcast address and cannot be queued."},
    };
    // Setting the result to Rejected first means a Rejected result afterwards shows that the click
    // did not accept the window. Each case must end in exactly the expected critical text.
    for (const Case& c : cases) {
        window->setResult(QDialog::Rejected);
        window->edIPFrom->setText(c.From);
        window->edIPTo->setText(c.To);
        window->btAddIPRangeClick();
        EXPECT_EQ(Dialogs.Asked.back().Text, c.Message) << c.From << " " << c.To;
        EXPECT_EQ(Dialogs.Asked.back().Icon, QMessageBox::Critical);
        EXPECT_EQ(window->result(), QDialog::Rejected);
        EXPECT_EQ(Machines(Queue), QStringList{"CORP;PC1"});
    }
}

// One of the two addresses is missing its fourth octet in each case; the scripted handler records
// the message text.
TEST_F(ProcessingMenu, AnAddressThatDoesNotFillItsPictureIsRefusedByTheClickItself) {
    Queue.Append(kNet, "CORP", "PC1");
    TMachineAddIPToQueue* window = Region.MachineAddIPToQueue;
    window->cbEmptyMachineQueue->setChecked(true);
    const std::pair<const char*, const char*> cases[] = {{"10.0.0", "10.0.0.9"}, {"10.0.0.1", "10.0.1"}};
    for (const auto& [from, to] : cases) {
        SCOPED_TRACE(std::string(from) + " " + to);
        // Counts are taken before the click, so each case must add exactly one box and use exactly
        // its own scripted answer.
        const size_t asked = Dialogs.Asked.size();
        const int unanswered = Dialogs.Unanswered;
        QStringList messages;
        Dialogs.QueueDialog([&messages](QDialog* d) {
            messages << static_cast<TQvyMsgDialog*>(d)->MessageLabel()->text();
            return int(mrOk);
        });
        // The window is shown and activated so focus changes really happen; focus starts in
        // edIPTo.
        window->show();
        window->activateWindow();
        window->edIPFrom->setText(from);
        window->edIPTo->setText(to);
        window->edIPTo->setFocus();
        window->setResult(QDialog::Rejected);
        // The click moves the focus to the button, so the edit's own exit check follows it; one message says why.
        QTest::mouseClick(window->btAddIPRange, Qt::LeftButton);
        // Lets any queued focus or validation events run before the checks.
        QTest::qWait(20);
        EXPECT_EQ(messages, QStringList{"Entry does not match mask"});
        EXPECT_EQ(Dialogs.Asked.size(), asked + 1);
        EXPECT_EQ(Dialogs.Unanswered, unanswered);
        EXPECT_EQ(Machines(Queue), QStringList{"CORP;PC1"});
        EXPECT_EQ(window->result(), QDialog::Rejected);
        window->hide();
    }
}

// In the mask, # is a required digit and [#] an optional one, so each octet takes one to three
// digits.
TEST_F(ProcessingMenu, TheAddressEditsTakeOnlyDottedOctets) {
    TMachineAddIPToQueue* window = Region.MachineAddIPToQueue;
    EXPECT_EQ(window->ValidatorIPFrom->PictureMask(), "#[#][#].#[#][#].#[#][#].#[#][#]");
    EXPECT_FALSE(window->ValidatorIPTo->AllowInvalidExit());
    EXPECT_FALSE(window->ValidatorIPTo->AutoFill());
    window->show();
    window->edIPFrom->clear();
    QTest::keyClicks(window->edIPFrom, "10a.0.x0.1234");
    EXPECT_EQ(window->edIPFrom->text(), "10.0.0.123");
    window->hide();
}

} // namespace
