// The failed computers: their ".fcl" files, the enabled states of the panel, and Re-Apply's queue.
#include "deploy/failedcomputers.h"
#include "deploy/queuetable.h"
#include "tests/deploy/deployfixtures.h"

#include <gtest/gtest.h>

namespace {

using deploytest::TempFolder;

const QString kNet = QStringLiteral("Microsoft Windows Network");

// PC-02 appears twice with the same action, so the saved file must keep duplicate rows and their
// order to match the fixture byte for byte.
TEST(FailedComputers, SavesAndLoadsTheListFile) {
    TempFolder folder;
    TFailedComputers failed;
    failed.AddFailedComputer(kNet, "LAB", "PC-02", "Remote Registry Service not running", "CREATESHORTCUT");
    failed.AddFailedComputer(kNet, "LAB", "PC-03", "Host not found", "REMOVESHORTCUT");
    failed.AddFailedComputer(kNet, "LAB", "PC-02", "Unable to create shortcut Notepad Link", "CREATESHORTCUT");
    failed.SaveList(folder.File("f.fcl"));
    EXPECT_EQ(folder.Read("f.fcl"), deploytest::Fixture("FailedComputers.fcl"));

    // A load replaces the list; a damaged file leaves it as it was.
    TFailedComputers other;
    // A count of 3 after loading shows this row is dropped: a load replaces the list instead of
    // appending to it.
    other.AddFailedComputer(kNet, "HOME", "PC-09", "x", "FETCHVARIABLES");
    other.LoadList(folder.File("f.fcl"));
    EXPECT_EQ(other.Count(), 3);
    // Column 4 holds the reason; row 1 being PC-03's shows the file keeps the order the rows were
    // added in.
    EXPECT_EQ(other.Table().RowValue(1, 4).toString(), "Host not found");
    const QByteArray whole = folder.Read("f.fcl");
    // Cutting 30 bytes off the end damages the file; the load throws EMemTableError and the three
    // rows loaded before survive.
    testsupport::WriteFile(folder.File("short.fcl"), whole.left(whole.size() - 30));
    EXPECT_THROW(other.LoadList(folder.File("short.fcl")), EMemTableError);
    EXPECT_EQ(other.Count(), 3);
}

TEST(FailedComputers, ReApplyQueuesEachFailedMachineOnceAndRepeatsTheFirstAction) {
    TFailedComputers failed;
    failed.LoadList(deploytest::FixturePath("FailedComputers.fcl"));
    TQueueTable queue;
    queue.Append(kNet, "OLD", "PC-77");

    // PC-77 is gone afterwards, PC-02's two rows give one entry, and the action comes from the
    // first row although PC-03 failed on REMOVESHORTCUT.
    const TReApplyResult result = failed.BuildReApplyQueue(queue);
    ASSERT_TRUE(result.Ok);
    EXPECT_EQ(result.Action, "CREATESHORTCUT");
    EXPECT_EQ(result.Run, TReApplyRun::CreateShortcut);
    EXPECT_EQ(result.Queued, 2);
    ASSERT_EQ(queue.Count(), 2);
    // Queue column 3 holds the machine and column 1 the provider; machines keep their first-seen
    // order.
    EXPECT_EQ(queue.Table().RowValue(0, 3).toString(), "PC-02");
    EXPECT_EQ(queue.Table().RowValue(1, 3).toString(), "PC-03");
    EXPECT_EQ(queue.Table().RowValue(0, 1).toString(), kNet);
    // The failed list stays until the repeated run starts.
    EXPECT_EQ(failed.Count(), 3);
}

TEST(FailedComputers, ActionKeywords) {
    EXPECT_EQ(ReApplyRunOf("CREATESHORTCUT"), TReApplyRun::CreateShortcut);
    EXPECT_EQ(ReApplyRunOf("REMOVESHORTCUT"), TReApplyRun::RemoveShortcut);
    EXPECT_EQ(ReApplyRunOf("FETCHVARIABLES"), TReApplyRun::FetchVariables);
    // Keyword matching is case-sensitive: lowercase text maps to None.
    EXPECT_EQ(ReApplyRunOf("createshortcut"), TReApplyRun::None);

    // An unknown action still fills the queue, and starts nothing.
    TFailedComputers failed;
    failed.AddFailedComputer(kNet, "LAB", "PC-01", "x", "SOMETHING");
    TQueueTable queue;
    const TReApplyResult result = failed.BuildReApplyQueue(queue);
    EXPECT_TRUE(result.Ok);
    EXPECT_EQ(result.Run, TReApplyRun::None);
    EXPECT_EQ(queue.Count(), 1);
}

TEST(FailedComputers, EnabledStates) {
    TFailedComputers failed;
    EXPECT_FALSE(failed.ReApplyEnabled(false));
    // An empty list offers only Load List.
    TFailedMenuState menu = failed.MenuState(false, 0);
    EXPECT_TRUE(menu.LoadList);
    EXPECT_FALSE(menu.DeleteSelected || menu.ClearAll || menu.SaveList);

    failed.AddFailedComputer(kNet, "LAB", "PC-01", "x", "CREATESHORTCUT");
    failed.AddFailedComputer(kNet, "LAB", "PC-02", "x", "CREATESHORTCUT");
    EXPECT_TRUE(failed.ReApplyEnabled(false));
    // A true argument keeps Re-Apply off even with rows in the list.
    EXPECT_FALSE(failed.ReApplyEnabled(true));
    menu = failed.MenuState(false, 1);
    EXPECT_TRUE(menu.DeleteSelected && menu.ClearAll && menu.SaveList);
    EXPECT_FALSE(failed.MenuState(true, 1).DeleteSelected);

    // Deleting all rows disables Re-Apply.
    failed.DeleteRows({failed.Table().RowBookmark(0), failed.Table().RowBookmark(1)});
    EXPECT_FALSE(failed.ReApplyEnabled(false));
}

} // namespace
