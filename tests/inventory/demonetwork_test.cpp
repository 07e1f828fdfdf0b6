// A scan of the demo network that ships with the program, with every information bit: every kind of node
// shows, and every item of information is filled for some machine. With KARVELO_RENDER_DIR set the tree is
// also drawn into machine-tree.png there, to be looked at.
#include "core/registry.h"
#include "core/startup.h"
#include "inventory/machineframe.h"
#include "platform/win/com.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QSet>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

TEST(DemoNetwork, ScanShowsEveryNodeKindAndEveryItem) {
    // QTemporaryDir removes the directory it holds the demo network in once the test returns.
    QTemporaryDir dir;
    ASSERT_TRUE(testsupport::OpenDemoNetwork(dir.path()));
    TLibraryServicesScope services;
    InitializeRegistryServices();
    // COM is set up on this thread before the frame exists, and the inner block destroys the frame
    // before CoUninitialize runs.
    CoInitialize();
    {
        TEnumTreeListFrame frame;
        frame.resize(520, 720);
        frame.LoadAll(dcAllInformation);
        // LoadAll starts the scan and returns, but the checks below need a finished tree, so
        // IsScanRunning is polled with a limit of 20000.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !frame.IsScanRunning(); }, 20000));

        QSet<int> kinds;
        QSet<QString> filledItems;
        for (QTreeWidgetItemIterator it(frame.tlMachineList); *it; ++it) {
            kinds.insert(TEnumTreeListDataFrame::NodeKind(*it));
            // A detail row counts as filled only when its second column has text that does not
            // begin with '<'. The first column, the item's label, is what gets recorded.
            if (TEnumTreeListDataFrame::NodeKind(*it) == nkDetail && !(*it)->text(1).isEmpty() &&
                !(*it)->text(1).startsWith(u'<'))
                filledItems.insert((*it)->text(0));
        }
        // This is set equality, so a kind missing from the tree fails, and so does any kind not in
        // this list.
        EXPECT_EQ(kinds, (QSet<int>{nkProvider, nkDomain, nkMachine, nkDisconnectedMachine, nkDetail, nkAppsHeading}));
        // Each detail field's display label must appear among the filled rows. On failure the
        // label is printed to name the field that stayed empty.
        for (const TDetailField& d : MachineDetailFields())
            EXPECT_TRUE(filledItems.contains(frame.tbMachineData->Field(d.Field)->DisplayLabel()))
                << frame.tbMachineData->Field(d.Field)->DisplayLabel().toStdString();
        EXPECT_TRUE(filledItems.contains(QStringLiteral("Scan Date")));
        // Descriptions are shown beside the machines' names.
        QTreeWidgetItem* domain = nullptr;
        QTreeWidgetItem* machine = nullptr;
        ASSERT_TRUE(frame.FindNodeAtLevel(QStringLiteral("CORP"), 1, domain));
        ASSERT_TRUE(TEnumTreeListDataFrame::FindChildNode(domain, QStringLiteral("PC-XP01"), machine));
        // Column 1 of a machine node carries its description.
        EXPECT_FALSE(machine->text(1).isEmpty());

        const QString renderDir = qEnvironmentVariable("KARVELO_RENDER_DIR");
        if (!renderDir.isEmpty()) {
            frame.tlMachineList->expandAll();
            // The whole tree is opened, then the node of the machine whose ID is in table row 0 is
            // folded again. The first picture shows that machine folded and the rest with their
            // details.
            frame.tlMachineList->collapseItem(frame.MachineNodeOfId(frame.tbMachineData->RowValue(0, mfID).toInt()));
            frame.show();
            // Pending events run for 50 so the tree is laid out and painted before grab.
            testsupport::ProcessEventsFor(50);
            frame.grab().save(QDir(renderDir).filePath(QStringLiteral("machine-tree.png")));
            // The second picture opens only provider and domain nodes, so the machines show as a
            // plain list.
            frame.tlMachineList->collapseAll();
            for (QTreeWidgetItemIterator it(frame.tlMachineList); *it; ++it) {
                if (TEnumTreeListDataFrame::NodeKind(*it) == nkProvider ||
                    TEnumTreeListDataFrame::NodeKind(*it) == nkDomain)
                    (*it)->setExpanded(true);
            }
            testsupport::ProcessEventsFor(50);
            frame.grab().save(QDir(renderDir).filePath(QStringLiteral("machine-list.png")));
        }
    }
    CoUninitialize();
}
