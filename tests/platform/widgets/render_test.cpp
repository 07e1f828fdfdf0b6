// Renders the grid and the export dialog to PNG files for a look without a display: set
// KARVELO_RENDER_DIR to a folder and run the Render tests.
#include "platform/widgets/advancedexportdialog.h"
#include "platform/widgets/datagrid.h"
#include "tests/platform/widgets/gridfixture.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Empty when unset, which makes the test skip instead of writing files.
QString RenderDir() {
    return qEnvironmentVariable("KARVELO_RENDER_DIR");
}
} // namespace

TEST(Render, GroupedGridWithFootersAndFilterBar) {
    if (RenderDir().isEmpty())
        GTEST_SKIP() << "KARVELO_RENDER_DIR is not set";
    // 300 rows over five cycling statuses give five Status groups of 60 rows each.
    auto table = gridtest::MachineTable(300);
    TDataGrid grid;
    grid.resize(860, 480);
    grid.SetDataSet(table.get());
    grid.SetShowGroupPanel(true);
    grid.SetShowFooter(true);
    grid.GroupByColumn(grid.ColumnByFieldName("Status"));
    grid.SortByColumn(grid.ColumnByFieldName("Count"), Qt::DescendingOrder);
    grid.SortByColumn(grid.ColumnByFieldName("MachineName"), Qt::AscendingOrder, true);
    // Filters on Online with the null operator; in the fixture, every row with i % 3 == 2 has no
    // Online value.
    const TGridFilterNode online = TGridFilterNode::Condition("Online", gfoIsNull, {}, true);
    grid.SetColumnFilter(grid.ColumnByFieldName("Online"), &online);
    grid.SetFooterSummary(grid.ColumnByFieldName("MachineName"), cstCount);
    grid.SetFooterSummary(grid.ColumnByFieldName("Count"), cstSum);
    grid.SetFooterSummary(grid.ColumnByFieldName("Amount"), cstAvg);
    grid.SetFooterSummary(grid.ColumnByFieldName("LastSeen"), cstMax);
    // Draws the Password column's values masked, so the picture shows no plain text there.
    grid.SetColumnMasked(grid.ColumnByFieldName("Password"), true);
    grid.show();
    grid.BestFitAll();
    // Expands the group at row 1 of the view model so the picture shows one group's records under
    // its header; qWait lets the grid paint before grab.
    grid.View()->expand(grid.ViewModel()->index(1, 0));
    QTest::qWait(50);
    ASSERT_TRUE(grid.grab().save(QDir(RenderDir()).filePath("datagrid.png")));

    // With bands over the columns.
    grid.AddBand("Machine");
    grid.AddBand("Figures");
    for (const char* field : {"Count", "Amount", "LastSeen"})
        grid.SetColumnBand(grid.ColumnByFieldName(field), 1);
    QTest::qWait(20);
    ASSERT_TRUE(grid.grab().save(QDir(RenderDir()).filePath("datagrid-bands.png")));

    TGridExportSource source(grid);
    TAdvancedExportDialog dialog(source, {});
    // These only fill in the dialog's fields for the picture; no export is run.
    dialog.SetFileName("C:/Results/results.xls");
    dialog.SetFormat(efXls);
    dialog.show();
    QTest::qWait(50);
    ASSERT_TRUE(dialog.grab().save(QDir(RenderDir()).filePath("advancedexport.png")));
}
