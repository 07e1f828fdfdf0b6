// The main window while a scan or a machine's refresh writes the machine table from its own thread: the window's
// idle moments (the action state, the status line) and its filter page leave the table to that thread.
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "deploy/scanoptions.h"
#include "inventory/disconnectedmachines.h"
#include "inventory/machineframe.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/inspector.h"
#include "platform/win/com.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/mainformfixture.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QAction>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace {

/// The main window over a copy of the demo network (the shared fixture of the main window's tests).
class MainFormScans : public MainFormTest {};

} // namespace

TEST_F(MainFormScans, TheWindowLeavesTheMachineTableAloneWhileAScanWritesIt) {
    // The scan is held in mid-run, rows written and the table's lock in its hands, while the window's event loop
    // has its idle moments (the action state, the status line). Unfiltered, and with a machine filter that no
    // machine passes, whose pass over the rows is the scan's business then too.
    struct Case {
        const char* Name;
        const char* MachineFilter; // null: no filter
        bool ExpandAllWhileHeld;   // the table has rows that show
    };
    const Case cases[] = {
        {"unfiltered", nullptr, true},
        {"filtered", "NO-SUCH-MACHINE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Create();
        ShowAndStart();
        QTreeWidgetItem* machineRow = nullptr;
        for (QTreeWidgetItem* row : Form->FilterPage->FilterInspector()->Rows())
            if (TInspector::Hint(row) == QStringLiteral("MachineName"))
                machineRow = row;
        ASSERT_TRUE(machineRow);
        if (c.MachineFilter) {
            Form->FilterPage->FilterValueChanged(machineRow, QString::fromLatin1(c.MachineFilter));
            ASSERT_TRUE(Machines().Filtered());
        }
        std::mutex mutex;
        std::condition_variable changed;
        int reached = 0;
        bool release = false;
        TBaseDataSetThread::BeforeMachineHook = [&](const QString&) {
            std::unique_lock lock(mutex);
            if (++reached == 4)
                changed.wait(lock, [&] { return release; });
        };
        TkbmMemTable::SetLockCheck(true);
        const auto cleanUp = qScopeGuard([&] {
            {
                std::lock_guard lock(mutex);
                release = true;
            }
            changed.notify_all();
            if (Form)
                testsupport::WaitUntil([&] { return !Form->Scanning(); }, 20000);
            TBaseDataSetThread::BeforeMachineHook = nullptr;
            TkbmMemTable::SetLockCheck(false);
        });

        Form->Action(QStringLiteral("aiActionRefreshAll"))->trigger();
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                std::lock_guard lock(mutex);
                return reached >= 4;
            },
            20000));
        RunLoopFor(50);
        EXPECT_TRUE(Form->Scanning());
        EXPECT_EQ(Enabled("aiExpandAll"), c.ExpandAllWhileHeld);
        // The filter page, when reached, offers no values of rows that the scan holds.
        QStringList values;
        Form->FilterPage->FillFilterPickList(machineRow, values);
        EXPECT_EQ(values.join(u'|'), TMachineFilters::AllEntry);
        EXPECT_EQ(Machines().AccessesOutsideLock(), 0);

        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !Form->Scanning(); }, 20000));
        RunLoopFor(50);
        EXPECT_EQ(Machines().AccessesOutsideLock(), 0);
        EXPECT_EQ(Form->EnumStatusPane->Caption(), MainFormTexts::MachineCount(Machines().RecordCount()));
        EXPECT_EQ(Enabled("aiExpandAll"), c.ExpandAllWhileHeld);
        CloseAndFree();
    }
}

TEST_F(MainFormScans, TheWindowLeavesTheMachineTableAloneWhileARefreshWritesARow) {
    Create();
    ShowAndStart();
    AddMachines({QStringLiteral("PC-XP01")});
    // The refresh of the disconnected machines writes the row from its own thread under the table's lock; it is
    // held in the table's after-post event, the lock in its hands, while the window has its idle moments.
    TkbmMemTable& table = Machines();
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    const auto countPosted = table.AfterPost;
    table.AfterPost = [&, countPosted](TkbmMemTable& t) {
        countPosted(t);
        std::unique_lock lock(mutex);
        if (TThread::IsMainThread() || held)
            return;
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    TkbmMemTable::SetLockCheck(true);
    TMachineDisconnectedMachinesForm refresh(Form);
    const auto cleanUp = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        testsupport::WaitUntil([&] { return !refresh.ProcessThread; }, 20000);
        table.AfterPost = countPosted;
        TkbmMemTable::SetLockCheck(false);
    });
    refresh.SetFrame(Form->EnumTreeListFrame1);
    refresh.show();
    refresh.StartRefresh(false);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return held;
        },
        20000));
    RunLoopFor(50);
    EXPECT_TRUE(Enabled("aiExpandAll"));
    EXPECT_EQ(table.AccessesOutsideLock(), 0);
}
