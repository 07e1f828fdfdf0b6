/*
 * Tests `TDataGrid` bound to a 300-row machine table from the shared grid fixture. Each test reads
 * results back through the grid's view model, the table's own rows, or simulated mouse and key
 * input. The view model is a tree in which group rows hold either data rows or further groups.
 * Source rows are reached through `SourceRowRole` and `IndexOfSourceRow`. The tests cover columns
 * and masking, multi-column sorting, grouping and the group panel, value and custom filters,
 * footer and group summaries, bookmarks, deletion, incremental search, live updates, column widths
 * and layout save and restore. Several checks call `processEvents` first, because the grid applies
 * some updates only after the event loop runs.
 */
#include "platform/widgets/datagrid.h"

#include "platform/widgets/dialogseam.h"
#include "tests/platform/widgets/gridfixture.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace gridtest;

namespace {

// Each test gets a freshly shown 900 by 500 grid over a new 300-row table, so sorting, grouping
// and filtering never carry over between tests.
class DataGrid : public ::testing::Test {
protected:
    void SetUp() override {
        Table = MachineTable(300);
        Grid.resize(900, 500);
        Grid.SetDataSet(Table.get());
        Grid.show();
    }
    // Maps a field name to its grid column index, so tests do not depend on column order.
    int Col(const char* field) const { return Grid.ColumnByFieldName(QString::fromLatin1(field)); }
    // The table rows the view shows, in display order, reading the view's own indexes.
    std::vector<int> ShownRows() {
        std::vector<int> rows;
        TDataGridViewModel* model = Grid.ViewModel();
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex idx = model->index(r, 0, parent);
                if (model->IsGroup(idx))
                    walk(idx);
                else
                    rows.push_back(idx.data(TDataGridViewModel::SourceRowRole).toInt());
            }
        };
        walk({});
        return rows;
    }
    // Finds the view row of a table row, then reads the cell in the requested column under the
    // same parent, so it also works when the row sits inside a group.
    QString ShownText(int row, const char* field) {
        const QModelIndex idx = Grid.ViewModel()->IndexOfSourceRow(row);
        return Grid.ViewModel()->index(idx.row(), Col(field), idx.parent()).data().toString();
    }

    // `Table` is declared before `Grid`, so members are destroyed in reverse order: the grid goes
    // first, while the table it is bound to still exists.
    std::unique_ptr<TkbmMemTable> Table;
    TDataGrid Grid;
};

} // namespace

TEST_F(DataGrid, ColumnsShowTheVisibleFieldsAsAUserSeesThem) {
    // The table has eight fields, one of them hidden, so the grid shows seven columns.
    ASSERT_EQ(Grid.ColumnCount(), 7); // the hidden field has no column
    EXPECT_EQ(Grid.Column(0).Caption, "Machine");
    EXPECT_EQ(Grid.Column(Col("LastSeen")).Caption, "Last seen");
    EXPECT_EQ(Grid.ViewModel()->headerData(0, Qt::Horizontal).toString(), "Machine");
    EXPECT_EQ(Grid.Column(Col("Count")).Alignment, Qt::AlignRight);

    TDataGridViewModel* model = Grid.ViewModel();
    // The fixture's Online value cycles by row: row 0 is true, row 1 false and row 2 null. These
    // map to checked, unchecked and partly checked, and the cell shows no text.
    const int online = Col("Online");
    EXPECT_EQ(model->index(0, online).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model->index(1, online).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(model->index(2, online).data(Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_TRUE(model->index(0, online).data().toString().isEmpty());

    const int password = Col("Password");
    EXPECT_EQ(model->index(5, password).data().toString(), "secret5");
    // Masking changes both the model's display text and `CellText` to asterisks; before that the
    // raw value is shown.
    Grid.SetColumnMasked(password, true);
    EXPECT_EQ(model->index(5, password).data().toString(), "********");
    EXPECT_EQ(Grid.CellText(5, password), "********");

    // `OnGetText` gets the row and the default text, and whatever it returns is what the model
    // displays, here the status with row 3's number appended.
    Grid.Column(Col("Status")).OnGetText = [](int row, const QString& text) { return text + QString::number(row); };
    EXPECT_EQ(model->index(3, Col("Status")).data().toString(), StatusOf(3) + "3");
}

TEST_F(DataGrid, HeaderClicksSortOneColumnAndShiftClicksAddMore) {
    const int status = Col("Status");
    const int count = Col("Count");
    // A plain click sorts by that column alone; a second plain click on the same column reverses
    // it.
    Grid.HeaderClicked(count, Qt::NoModifier);
    std::vector<int> rows = ShownRows();
    ASSERT_EQ(rows.size(), 300u);
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_LE(CountOf(rows[i - 1]), CountOf(rows[i]));
    Grid.HeaderClicked(count, Qt::NoModifier); // second click: descending
    rows = ShownRows();
    for (size_t i = 1; i < rows.size(); ++i)
        ASSERT_GE(CountOf(rows[i - 1]), CountOf(rows[i]));

    // Status first, then Count (descending kept) within each status.
    Grid.HeaderClicked(status, Qt::NoModifier);
    // With Shift, Count is added after Status instead of replacing it. Two shift-clicks leave it
    // second in the sort with descending order, as the next checks assert.
    Grid.HeaderClicked(count, Qt::ShiftModifier);
    Grid.HeaderClicked(count, Qt::ShiftModifier);
    ASSERT_EQ(Grid.SortedColumns().size(), 2u);
    EXPECT_EQ(Grid.SortIndexOf(status), 0);
    EXPECT_EQ(Grid.SortOrderOf(count), Qt::DescendingOrder);
    rows = ShownRows();
    for (size_t i = 1; i < rows.size(); ++i) {
        const int c = QString::compare(StatusOf(rows[i - 1]), StatusOf(rows[i]));
        ASSERT_LE(c, 0);
        if (c == 0) {
            ASSERT_GE(CountOf(rows[i - 1]), CountOf(rows[i]));
        }
    }
    // The view shows what the order says.
    EXPECT_EQ(Grid.ViewModel()->index(0, 0).data().toString(), NameOf(rows[0]));

    // A real click on the header sorts too.
    Grid.ClearSorting();
    TDataGridHeader* header = Grid.Header();
    // The point lies 10 pixels inside the Count section, so the click lands on that header section
    // and not on a neighbouring edge.
    const QPoint center(header->sectionViewportPosition(count) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, center);
    EXPECT_EQ(Grid.SortIndexOf(count), 0);
}

TEST_F(DataGrid, GroupingShowsOneRowPerValueWithItsCountAndKeepsTheRowsInside) {
    const int status = Col("Status");
    Grid.SetShowGroupPanel(true);
    Grid.GroupByColumn(status);
    TDataGridViewModel* model = Grid.ViewModel();
    // The fixture has five status values, so grouping by Status leaves five top-level rows whose
    // counts add up to 300.
    ASSERT_EQ(model->rowCount(), 5);
    int total = 0;
    for (int g = 0; g < 5; ++g) {
        const QModelIndex group = model->index(g, 0);
        ASSERT_TRUE(model->IsGroup(group));
        const int n = model->rowCount(group);
        total += n;
        EXPECT_EQ(group.data().toString(), QStringLiteral("Status: %1 (%2)").arg(kStatuses[g]).arg(n));
        for (int r = 0; r < n; ++r)
            ASSERT_EQ(StatusOf(model->index(r, 0, group).data(TDataGridViewModel::SourceRowRole).toInt()),
                      kStatuses[g]);
    }
    EXPECT_EQ(total, 300);

    // A second level, then sorting inside the groups.
    Grid.GroupByColumn(Col("Online"));
    const QModelIndex done = model->index(0, 0);
    // Within the first status group, the Online values null, false and true give three sub-groups.
    EXPECT_EQ(model->rowCount(done), 3); // null, false, true
    Grid.SortByColumn(Col("Count"), Qt::DescendingOrder);
    EXPECT_EQ(Grid.GroupedColumns().size(), 2u);

    // Open groups stay open across a re-sort.
    Grid.View()->expand(model->index(1, 0));
    Grid.SortByColumn(Col("Count"), Qt::AscendingOrder);
    EXPECT_TRUE(Grid.View()->isExpanded(model->index(1, 0)));

    Grid.UngroupColumn(Col("Online"));
    Grid.UngroupColumn(status);
    // With both levels ungrouped, the top level holds all 300 data rows again.
    EXPECT_EQ(model->rowCount(), 300);
    EXPECT_FALSE(model->IsGroup(model->index(0, 0)));
}

TEST_F(DataGrid, GroupCaptionsStandInTheLeftmostColumnShown) {
    Grid.GroupByColumn(Col("Status"));
    TDataGridViewModel* model = Grid.ViewModel();
    const QString caption = model->index(0, 0).data().toString();
    ASSERT_TRUE(caption.startsWith(QStringLiteral("Status: ")));
    // The group caption spans from column 0 while that column is shown.
    EXPECT_TRUE(Grid.View()->isFirstColumnSpanned(0, QModelIndex()));

    // With the first column hidden, a spanned row would be drawn blank: the caption moves to the next column.
    Grid.SetColumnVisible(Col("MachineName"), false);
    // Hiding the first column is applied through the event loop. After that the caption is read
    // from the first visible column, Status, and the row is no longer spanned; showing the column
    // again restores both.
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.FirstShownColumn(), Col("Status"));
    EXPECT_EQ(model->index(0, Col("Status")).data().toString(), caption);
    EXPECT_FALSE(Grid.View()->isFirstColumnSpanned(0, QModelIndex()));

    Grid.SetColumnVisible(Col("MachineName"), true);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->index(0, 0).data().toString(), caption);
    EXPECT_TRUE(Grid.View()->isFirstColumnSpanned(0, QModelIndex()));
}

TEST_F(DataGrid, ColumnsDroppedOnTheGroupPanelGroupAndDraggedOutUngroup) {
    Grid.SetShowGroupPanel(true);
    TGridGroupPanel* panel = Grid.GroupPanel();
    // Sends a drag-enter and then a drop carrying `kGridColumnMime` with a "source:column"
    // payload. It returns whether the target accepted the drop.
    auto drop = [&](QWidget* target, const QByteArray& payload, QPoint at) {
        QMimeData mime;
        mime.setData(kGridColumnMime, payload);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent dropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropEvent);
        return dropEvent.isAccepted();
    };
    EXPECT_TRUE(drop(panel, "header:" + QByteArray::number(Col("Status")), QPoint(10, 10)));
    // Dropped at x=2, left of where Status was placed at x=10, Online becomes the first grouping
    // level; its three values then give three top-level groups.
    EXPECT_TRUE(drop(panel, "header:" + QByteArray::number(Col("Online")), QPoint(2, 10))); // before Status
    ASSERT_EQ(Grid.GroupedColumns(), (std::vector<int>{Col("Online"), Col("Status")}));
    EXPECT_EQ(Grid.ViewModel()->rowCount(), 3);
    // A click on a grouped column in the panel reverses its groups.
    QTest::qWait(10);
    // (14, 12) lies on the first panel entry, Online. The click reverses that column's order, so
    // the first group's value becomes true.
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(14, 12));
    EXPECT_EQ(Grid.SortOrderOf(Col("Online")), Qt::DescendingOrder);
    EXPECT_EQ(Grid.ViewModel()->GroupValue(Grid.ViewModel()->index(0, 0)), QVariant(true));
    // Back onto the header: no longer grouped.
    drop(Grid.Header()->viewport(), "panel:" + QByteArray::number(Col("Online")), QPoint(5, 5));
    EXPECT_EQ(Grid.GroupedColumns(), (std::vector<int>{Col("Status")}));
}

TEST_F(DataGrid, FilterDropDownListsTheValuesAndFiltersTheRows) {
    const int status = Col("Status");
    TGridFilterDropDown* dropDown = Grid.ShowFilterDropDown(status);
    QListWidget* list = dropDown->List();
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    // The list starts with four fixed entries: index 1 is the custom filter, 2 blanks and 3
    // non-blanks. Sorted distinct values follow, so item 5 is "Failed".
    EXPECT_EQ(texts, QStringList({"(All)", "(Custom...)", "(Blanks)", "(NonBlanks)", "Done", "Failed", "Queued",
                                  "Running", "Skipped"}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(5)).center());
    EXPECT_TRUE(Grid.ColumnFiltered(status));
    std::vector<int> rows = ShownRows();
    // The five statuses share 300 rows evenly, so filtering by one leaves 60.
    EXPECT_EQ(rows.size(), 60u);
    for (int r : rows)
        ASSERT_EQ(StatusOf(r), "Failed");
    EXPECT_TRUE(Grid.FilterBar()->isVisibleTo(&Grid));
    EXPECT_EQ(Grid.FilterBar()->Text(), "(Status = 'Failed')");
    // The values offered for a column ignore that column's own filter, so all five statuses are
    // still listed.
    EXPECT_EQ(Grid.ColumnFilterValues(status).size(), 5u); // the filtered column still offers every value

    // A second column narrows further; (Blanks) and (NonBlanks) work on nulls.
    TGridFilterDropDown* online = Grid.ShowFilterDropDown(Col("Online"));
    // Choice 2 is (Blanks); with the Online values repeating every three rows, only rows where r %
    // 3 == 2 remain.
    online->Choose(2);
    for (int r : ShownRows())
        ASSERT_EQ(r % 3, 2);
    EXPECT_EQ(Grid.FilterBar()->Text(), "(Status = 'Failed') AND (Online Is Null)");
    Grid.ShowFilterDropDown(Col("Online"))->Choose(3);
    // Choice 3 (NonBlanks) keeps the true and false rows among the 60 Failed ones: two of every
    // three, so 40.
    EXPECT_EQ(ShownRows().size(), 40u);

    QTest::mouseClick(Grid.FilterBar()->ClearButton(), Qt::LeftButton);
    EXPECT_EQ(ShownRows().size(), 300u);
    EXPECT_FALSE(Grid.FilterBar()->isVisibleTo(&Grid));
}

TEST_F(DataGrid, AMaskedColumnOffersNoValuesToFilterBy) {
    const int password = Col("Password");
    Grid.SetColumnMasked(password, true);
    // A masked column offers no distinct values, so its real contents never appear in the list.
    EXPECT_TRUE(Grid.ColumnFilterValues(password).empty());
    TScriptedDialogs dialogs;
    TGridFilterDropDown* dropDown = Grid.ShowFilterDropDown(password);
    QListWidget* list = dropDown->List();
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            shown << list->item(i)->text();
    // No value, and no custom condition whose typed value the filter bar would show.
    EXPECT_EQ(shown.join(u'|').toStdString(), "(All)|(Blanks)|(NonBlanks)");
    dropDown->Choose(1);
    EXPECT_TRUE(dialogs.Asked.empty());
    EXPECT_FALSE(Grid.ColumnFiltered(password));
    // Blank or not blank still filters.
    Grid.ShowFilterDropDown(password)->Choose(3);
    EXPECT_EQ(Grid.GridFilterText(), "(NOT (Password Is Null))");
    // NonBlanks still builds a condition; all 300 rows remain, so no Password in the fixture is
    // null.
    EXPECT_EQ(ShownRows().size(), 300u);

    // Unmasked, the same column lists its values again.
    Grid.SetColumnMasked(password, false);
    // Unmasked, every row has a different password, so 300 values are listed again.
    EXPECT_EQ(Grid.ColumnFilterValues(password).size(), 300u);
}

TEST_F(DataGrid, CustomFilterAsksThroughTheSeamAndTakesTheUsersLocaleNumbers) {
    TScriptedDialogs dialogs;
    dialogs.QueueDialog([](QDialog* d) {
        // The dialog is filled through its child widgets; the two conditions are joined with AND,
        // as the filter text below shows.
        d->findChild<QComboBox*>("cbOperator1")->setCurrentIndex(4); // >=
        d->findChild<QLineEdit*>("edValue1")->setText("95");
        d->findChild<QComboBox*>("cbOperator2")->setCurrentIndex(6); // <=
        d->findChild<QLineEdit*>("edValue2")->setText("97");
        return int(QDialog::Accepted);
    });
    Grid.ShowFilterDropDown(Col("Count"))->Choose(1);
    EXPECT_EQ(Grid.GridFilterText(), "((Count >= 95) AND (Count <= 97))");
    const std::vector<int> rows = ShownRows();
    EXPECT_FALSE(rows.empty());
    for (int r : rows)
        ASSERT_TRUE(CountOf(r) >= 95 && CountOf(r) <= 97);

    dialogs.QueueDialog([](QDialog* d) {
        d->findChild<QLineEdit*>("edValue1")->setText("not a number");
        return int(QDialog::Accepted);
    });
    Grid.CustomFilter(Col("Count"));
    // The seam records each request in order. Two custom-filter dialogs come first, then a message
    // for the number that cannot be parsed. The previous filter stays in place.
    ASSERT_EQ(dialogs.Asked.size(), 3u);
    EXPECT_EQ(dialogs.Asked[2].Kind, "message");
    EXPECT_EQ(Grid.GridFilterText(), "((Count >= 95) AND (Count <= 97))"); // unchanged
}

TEST_F(DataGrid, FooterSummariesFollowTheFieldType) {
    Grid.SetShowFooter(true);
    struct Case {
        const char* Field;
        TSummaryType Type;
        QVariant Expected;
    };
    double amountSum = 0;
    int countMax = 0;
    // The expected sum, average and maximum are computed from the same fixture functions the table
    // was filled from.
    for (int i = 0; i < 300; ++i) {
        amountSum += AmountOf(i);
        countMax = std::max(countMax, CountOf(i));
    }
    const Case cases[] = {
        {"Amount", cstSum, amountSum},  {"Amount", cstAvg, amountSum / 300}, {"Count", cstMax, countMax},
        {"Count", cstMin, 0},           {"LastSeen", cstMax, WhenOf(59)},    {"LastSeen", cstMin, WhenOf(0)},
        {"Online", cstCount, 200},                                      // nulls are not counted
        {"Status", cstCount, 300},      {"Status", cstSum, QVariant()}, // no sum of texts
        {"Status", cstMax, QVariant()},
    };
    for (const Case& c : cases) {
        Grid.SetFooterSummary(Col(c.Field), c.Type);
        // Streaming field and type into the assertion names the failing case.
        EXPECT_EQ(Grid.FooterValue(Col(c.Field)), c.Expected) << c.Field << " " << c.Type;
    }
    Grid.SetFooterSummary(Col("Count"), cstCount);
    EXPECT_EQ(Grid.FooterText(Col("Count")), "COUNT=300");
    // Summaries follow the filter.
    const TGridFilterNode failed = TGridFilterNode::Condition("Status", gfoEqual, QString("Failed"));
    Grid.SetColumnFilter(Col("Status"), &failed);
    // The footer counts only rows that pass the filter: 60 Failed rows.
    EXPECT_EQ(Grid.FooterValue(Col("Count")), 60);
    // Group rows show their group's summary.
    Grid.ClearFilter();
    Grid.GroupByColumn(Col("Status"));
    Grid.SetGroupSummaryItems({{Col("Count"), cstCount}});
    // The group summary is shown in the Count column of each group row; the first status group has
    // 60 rows.
    EXPECT_EQ(Grid.ViewModel()->index(0, Col("Count")).data().toString(), "COUNT=60");
}

TEST_F(DataGrid, SelectionIsReadAsBookmarksAndSurvivesResorting) {
    QItemSelectionModel* selection = Grid.View()->selectionModel();
    TDataGridViewModel* model = Grid.ViewModel();
    selection->select(model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selection->select(model->index(10, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Bookmarks identify table rows, not view positions. After the sort they still map back to
    // rows 3 and 10 through `RowOfBookmark`.
    std::vector<TBookmark> marks = Grid.SelectedBookmarks();
    ASSERT_EQ(marks.size(), 2u);
    Grid.SortByColumn(Col("Count"), Qt::DescendingOrder);
    std::vector<TBookmark> after = Grid.SelectedBookmarks();
    ASSERT_EQ(after.size(), 2u);
    std::vector<int> rows;
    for (TBookmark b : after)
        rows.push_back(Table->RowOfBookmark(b));
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<int>{3, 10}));
}

TEST_F(DataGrid, CtrlDelDeletesRowsOnlyWhereTheGridAllowsIt) {
    const struct {
        int Options;
        bool Asks;
        int Left;
    } cases[] = {{0, false, 300}, {edgoCanDelete, false, 299}, {edgoCanDelete | edgoConfirmDelete, true, 299}};
    for (const auto& c : cases) {
        // Each case rebinds to a fresh 300-row table, so a deletion in one case does not affect
        // the next.
        Table = MachineTable(300);
        Grid.SetDataSet(Table.get());
        Grid.OptionsDB = c.Options;
        TScriptedDialogs dialogs;
        dialogs.QueueButton(QMessageBox::Yes);
        // No row selected: the focused one goes.
        Grid.View()->selectionModel()->setCurrentIndex(Grid.ViewModel()->IndexOfSourceRow(7),
                                                       QItemSelectionModel::NoUpdate);
        Grid.View()->selectionModel()->clearSelection();
        QTest::keyClick(Grid.View(), Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(dialogs.Asked.size(), c.Asks ? 1u : 0u) << c.Options;
        EXPECT_EQ(Table->RecordCount(), c.Left) << c.Options;
        if (c.Left < 300) {
            EXPECT_EQ(Table->FindRow("MachineName", NameOf(7)), -1) << c.Options;
        }
    }
}

TEST_F(DataGrid, TypingSearchesTheCurrentColumn) {
    Grid.SortByColumn(0, Qt::DescendingOrder);
    Grid.View()->setCurrentIndex(Grid.ViewModel()->index(0, 0));
    Grid.View()->setFocus();
    // The search ignores case and looks in the current column in display order. With names sorted
    // descending, "pc012" first matches PC0129.
    QTest::keyClicks(Grid.View(), "pc012");
    EXPECT_EQ(Grid.ViewModel()->SourceRow(Grid.View()->currentIndex()), 129); // PC0129 comes first descending
    // The extra key extends the search text to "pc0120", which only row 120 matches.
    QTest::keyClicks(Grid.View(), "0");
    EXPECT_EQ(Grid.ViewModel()->SourceRow(Grid.View()->currentIndex()), 120);
    // Inside a closed group the match is opened.
    Grid.GroupByColumn(Col("Status"));
    // Waiting longer than the keyboard input interval starts a new search text, instead of
    // appending to the earlier one.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClicks(Grid.View(), "PC0007");
    const QModelIndex current = Grid.View()->currentIndex();
    EXPECT_EQ(Grid.ViewModel()->SourceRow(current), 7);
    EXPECT_TRUE(Grid.View()->isExpanded(current.parent()));
}

TEST_F(DataGrid, AChangedRowUpdatesOnlyThatRowUnlessTheOrderDependsOnIt) {
    QSignalSpy changed(Grid.ViewModel(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(Grid.ViewModel(), &QAbstractItemModel::modelReset);
    // The grid is not sorted by Count, so the edit only triggers one `dataChanged` for view row 42
    // and no model reset.
    Table->MoveToRow(42);
    Table->Edit();
    Table->FieldByName("Count")->SetAsInteger(1000);
    Table->Post();
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 42);
    EXPECT_EQ(reset.size(), 0);
    // The footer follows once the event loop runs.
    Grid.SetShowFooter(true);
    Grid.SetFooterSummary(Col("Count"), cstMax);
    Table->Edit();
    Table->FieldByName("Count")->SetAsInteger(1001);
    Table->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid.FooterValue(Col("Count")), 1001);

    // Sorted by the changed column: the row moves once the event loop runs.
    Grid.SortByColumn(Col("Count"), Qt::DescendingOrder);
    Table->MoveToRow(7);
    Table->Edit();
    Table->FieldByName("Count")->SetAsInteger(2000);
    Table->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownRows()[0], 7);
    EXPECT_EQ(ShownRows()[1], 42);

    // Appended rows appear, in order.
    Table->Append();
    Table->FieldByName("MachineName")->SetAsString("NEW");
    Table->FieldByName("Count")->SetAsInteger(1500);
    Table->Post();
    QCoreApplication::processEvents();
    EXPECT_EQ(ShownRows()[1], 300);
    EXPECT_EQ(ShownText(300, "MachineName"), "NEW");
}

TEST_F(DataGrid, BestFitColumnChooserAndHiddenColumns) {
    const int name = Col("MachineName");
    // Narrowing to 10 first means `BestFit` must widen the column to fit its longest name, without
    // adding more than 120 pixels of padding.
    Grid.SetColumnWidth(name, 10);
    Grid.BestFit(name);
    const int wide = Grid.View()->fontMetrics().horizontalAdvance("PC0299");
    EXPECT_GE(Grid.ColumnWidth(name), wide);
    EXPECT_LT(Grid.ColumnWidth(name), wide + 120);

    Grid.SetColumnVisible(Col("Password"), false);
    // The chooser lists only hidden columns, so after hiding Password it holds that one entry.
    Grid.ShowColumnChooser("Drag-and-drop columns|To remove/add any column, drag-and-drop to/from grid");
    ASSERT_TRUE(Grid.ColumnChooserVisible());
    QListWidget* list = Grid.ColumnChooser()->List();
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Password");
    // An entry dragged from the chooser carries its column; dropped on the header it shows there.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData({list->model()->index(0, 0)}));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->data(kGridColumnMime), "chooser:" + QByteArray::number(Col("Password")));
    // A double-click on an entry shows its column again and takes it out of the chooser's list.
    emit list->itemDoubleClicked(list->item(0));
    EXPECT_TRUE(Grid.ColumnVisible(Col("Password")));
    EXPECT_EQ(list->count(), 0);
    Grid.HideColumnChooser();
    EXPECT_FALSE(Grid.ColumnChooserVisible());
    const std::vector<int> order = Grid.VisibleColumnsInOrder();
    EXPECT_EQ(order.size(), 7u);
}

TEST_F(DataGrid, LayoutValuesRoundTrip) {
    Grid.GroupByColumn(Col("Status"));
    Grid.SortByColumn(Col("Count"), Qt::DescendingOrder);
    Grid.SetColumnWidth(Col("Amount"), 123);
    Grid.SetColumnVisible(Col("Password"), false);
    Grid.SetFooterSummary(Col("Count"), cstSum);
    // The layout is keyed by strings: the empty key holds grid-level values and "Columns\" plus a
    // column name holds that column's values. The loop below reads them back the same way, between
    // `BeginLayoutRead` and `EndLayoutRead`.
    const TGridLayoutValues layout = Grid.SaveLayoutValues();

    TDataGrid other;
    other.SetDataSet(Table.get());
    other.BeginLayoutRead();
    other.ReadGridLayout(layout.value(QString()));
    for (int c = 0; c < other.ColumnCount(); ++c)
        other.ReadColumnLayout(c, layout.value("Columns\\" + other.Column(c).Name));
    other.EndLayoutRead();
    EXPECT_EQ(other.GroupedColumns(), Grid.GroupedColumns());
    EXPECT_EQ(other.SortedColumns(), Grid.SortedColumns());
    EXPECT_EQ(other.ColumnWidth(Col("Amount")), 123);
    EXPECT_FALSE(other.ColumnVisible(Col("Password")));
    EXPECT_EQ(other.Column(Col("Count")).FooterSummary, cstSum);
    // The restored grouping by Status shows five group rows.
    EXPECT_EQ(other.ViewModel()->rowCount(), 5);
}

TEST(DataGridColumnWidths, ColumnsGrowToTheirTextsUnlessTheUserOrAStoredLayoutSizedThem) {
    TkbmMemTable table("Queue");
    table.AddField("ProviderName", ftString, 60);
    table.AddField("DomainName", ftString, 60);
    table.AddField("FailReason", ftString, 120);
    table.Open();
    const auto append = [&](const QString& provider, const QString& domain, const QString& reason) {
        table.Append();
        table.FieldByName("ProviderName")->SetAsString(provider);
        table.FieldByName("DomainName")->SetAsString(domain);
        table.FieldByName("FailReason")->SetAsString(reason);
        table.Post();
    };
    append("Microsoft Windows Network", "CORP", "Access is denied.");
    TDataGrid grid;
    grid.resize(700, 300);
    grid.SetDataSet(&table);
    const int provider = grid.ColumnByFieldName("ProviderName");
    const int domain = grid.ColumnByFieldName("DomainName");
    const int reason = grid.ColumnByFieldName("FailReason");
    for (int column : {provider, domain, reason})
        grid.SetColumnWidth(column, 60);            // as designed, too narrow
    // A stored width of 50 is kept through every later fit. A stored width of 0 counts as no
    // width, so that column still fits to its texts.
    grid.ReadColumnLayout(domain, {{"Width", 50}}); // a stored layout's width
    grid.ReadColumnLayout(reason, {{"Width", 0}});  // written after its columns were gone: no width
    const QFontMetrics fm = grid.View()->fontMetrics();
    const auto fits = [&](int column, const QString& text) {
        // A column fits a text when its width is at least the text's advance plus 8 pixels.
        return grid.ColumnWidth(column) >= fm.horizontalAdvance(text) + 8;
    };

    // The first showing fits the rows there are.
    grid.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fits(provider, "Microsoft Windows Network"));
    EXPECT_TRUE(fits(reason, "Access is denied."));
    EXPECT_FALSE(grid.ColumnWidthKept(reason));
    EXPECT_EQ(grid.ColumnWidth(domain), 50);

    // The user narrows a column by its edge: it keeps that width.
    QHeaderView* header = grid.Header();
    const int edge = header->sectionViewportPosition(provider) + header->sectionSize(provider) - 1;
    const int y = header->height() / 2;
    // Pressing on the section's last pixel and dragging 40 to the left resizes the column by hand,
    // which marks its width as kept.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge - 40, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(edge - 40, y));
    const int narrowed = grid.ColumnWidth(provider);
    ASSERT_TRUE(grid.ColumnWidthKept(provider));
    ASSERT_LT(narrowed, fm.horizontalAdvance("Microsoft Windows Network"));

    // Later rows widen the other columns, never narrow them, and leave the kept ones alone.
    const int reasonBefore = grid.ColumnWidth(reason);
    append("Microsoft Windows Network (a longer provider name)", "A DOMAIN WITH A LONG NAME",
           "Cannot Connect to Remote Registry, the service would not start");
    QCoreApplication::processEvents();
    EXPECT_TRUE(fits(reason, "Cannot Connect to Remote Registry, the service would not start"));
    EXPECT_EQ(grid.ColumnWidth(provider), narrowed);
    EXPECT_EQ(grid.ColumnWidth(domain), 50);
    // Shortening the first row's reason must not narrow the column. It stays wider than before the
    // longer row was appended.
    table.First();
    table.Edit();
    table.FieldByName("FailReason")->SetAsString("Short");
    table.Post();
    QCoreApplication::processEvents();
    EXPECT_GT(grid.ColumnWidth(reason), reasonBefore);
    EXPECT_TRUE(fits(reason, "Cannot Connect to Remote Registry, the service would not start"));

    // A column shown late follows its texts when it appears.
    grid.SetColumnVisible(reason, false);
    // A width set while the column is hidden is replaced by a fit once the column is shown again.
    grid.SetColumnWidth(reason, 30);
    grid.SetColumnVisible(reason, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fits(reason, "Cannot Connect to Remote Registry, the service would not start"));

    // Switched off, the widths stay as set.
    grid.SetAutoFitColumns(false);
    grid.SetColumnWidth(reason, 40);
    append("x", "y", "Another long reason that would not fit in forty pixels");
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.ColumnWidth(reason), 40);
}
