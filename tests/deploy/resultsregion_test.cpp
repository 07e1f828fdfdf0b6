// The results region as a user drives it: the result counter and the status groups, the export menus with
// their quick and advanced exports read back by their readers, the multi-tasking list's result list files
// through its menu, and the Processing menu on each sub-page.
#include "deploy/processingmenu.h"
#include "deploy/regiongrid.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "platform/widgets/advancedexportdialog.h"
#include "platform/widgets/dialogseam.h"
#include "tests/deploy/deployfixtures.h"
#include "ui/qvydbgrid.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

using deploytest::TempFolder;

// Lists the menu's actions in their order, keeping only the visible ones, with a separator as "-"
// and any other action as its text. A popup handler that hides or shows items therefore changes
// the list, and the menu tests compare the list before and after adding data.
QStringList VisibleItems(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions())
        if (action->isVisible())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return items;
}

// Each item that TResultsRegion::ListItems reads back becomes "caption|sub-items|image", with the
// sub-items joined by '|'. An empty sub-item leaves two bars in a row, as the "Host not found||1"
// line expects.
QStringList Lines(const QTreeWidget& list) {
    QStringList lines;
    for (const TResultListItem& item : TResultsRegion::ListItems(list))
        lines << QStringLiteral("%1|%2|%3").arg(item.Caption, item.SubItems.join(u'|')).arg(item.ImageIndex);
    return lines;
}

// The cells of the first worksheet, read by xlrd.
QJsonArray XlsCells(const QString& file) {
    // The script opens the workbook named by its first argument and takes the sheet at index 0. It
    // prints every row as a list of its cell values turned to strings, all in one JSON array.
    const char* script = R"(
import json, sys, xlrd
sheet = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([[str(c.value) for c in sheet.row(r)] for r in range(sheet.nrows)]))
)";
    QProcess process;
    // The script goes in by -c, so the file path that follows becomes sys.argv[1].
    process.start("/usr/bin/python3", {"-c", script, file});
    // These checks do not stop the test. If the process times out or fails, the output is empty or
    // not an array, fromJson then yields an empty array, and the caller's size assertion fails.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

// Every text of an XML file, in document order.
QStringList XmlTexts(const QByteArray& xml) {
    // Collects, in document order, every character run that is not only whitespace, together with
    // the attribute values of each element.
    QStringList texts;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isCharacters() && !reader.isWhitespace())
            texts << reader.text().toString();
        // Only a start element has attributes, so an element's attribute values come right where
        // that element opens.
        for (const QXmlStreamAttribute& attribute : reader.attributes())
            texts << attribute.value().toString();
    }
    // A malformed file fails the check, but the texts read before the error are still returned.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return texts;
}

class ResultsRegion : public ::testing::Test {
protected:
    // Members are built in declaration order, so Dialogs and Results exist before the region that
    // takes Results. They are destroyed in reverse, with the region first.
    ResultsRegion() : Region(Results) {
        // The region is shown at a fixed size before any test reads column widths, tab visibility
        // or group expansion.
        Region.resize(700, 400);
        Region.show();
    }
    // Adds three rows over two machines and two statuses: "Create ShortCut" twice and "Ping" once.
    // Grouping therefore gives two groups, with two rows under the first.
    void AddRows() {
        Results.AddStatusRow("PC-02", "Create ShortCut", "Notepad Link");
        Results.AddStatusRow("PC-01", "Ping", "Operation Aborted");
        Results.AddStatusRow("PC-01", "Create ShortCut", "Notepad Link");
        // Processes pending events so the grid reflects the new rows before a test reads it.
        QCoreApplication::processEvents();
    }

    // Tests queue answers on it for file names, buttons and whole dialogs, then read back what was
    // asked in Asked and check Unanswered.
    TScriptedDialogs Dialogs;
    TResultTables Results;
    TResultsRegion Region;
};

TEST_F(ResultsRegion, PagesHeadersAndListColumns) {
    QTabWidget* pages = Region.dxPageControlResult;
    EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->tabText(0), "Detailed Results");
    EXPECT_EQ(pages->tabText(1), "Live Results");
    EXPECT_EQ(pages->tabText(2), "Multi Tasking Results");
    EXPECT_EQ(Region.lblTopDetailed->text(), "Detailed Results");
    EXPECT_EQ(Region.lblBottomDetailed->text(), "Detailed results of shortcut actions.");
    EXPECT_EQ(Region.lblTop->text(), "Live Results of Program Actions");
    EXPECT_EQ(Region.lblBottomMultiTasking->text(),
              "Shows live results of all program actions in multi tasking, please be patient!");
    EXPECT_EQ(Region.lblComputerOfMultiTasking->text(), "<Report Count>");
    for (QPushButton* button : {Region.btnExportDetailed, Region.btnExportLive, Region.btnExportMultiTasking})
        EXPECT_EQ(button->text(), "&Export Data");

    QTreeWidget* live = Region.ListViewStatus;
    QTreeWidget* multi = Region.ListViewMultiTasking;
    EXPECT_EQ(live->headerItem()->text(2), "Action");
    EXPECT_EQ(multi->headerItem()->text(2), "Status");
    // The multi-tasking list has fixed widths for its three columns, while the live list's status
    // column at 2000 runs far past the 700-pixel region.
    EXPECT_EQ((std::vector<int>{multi->columnWidth(0), multi->columnWidth(1), multi->columnWidth(2)}),
              (std::vector<int>{130, 150, 224}));
    EXPECT_EQ(live->columnWidth(2), 2000);

    // What run control changes at a run's start.
    Region.SetLiveHeader("Live Results of Shortcut actions", "Shows live results of all Shortcut actions");
    EXPECT_EQ(Region.lblTop->text(), "Live Results of Shortcut actions");
    Region.SetLiveTabVisible(false);
    EXPECT_FALSE(pages->isTabVisible(1));
    Region.SetComputerOfMultiTasking("Successfull Processing: PC-01 - 1 of 2");
    EXPECT_EQ(Region.lblComputerOfMultiTasking->text(), "Successfull Processing: PC-01 - 1 of 2");
}

TEST_F(ResultsRegion, CounterAndPlainStatusGroups) {
    // The spy is created before any row is added, so it records every count the region emits, and
    // last() holds the latest one.
    QSignalSpy counts(&Region, &TResultsRegion::ResultCountChanged);
    AddRows();
    EXPECT_EQ(Region.ResultsText(), "Results: 3");
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.last().at(0).toInt(), 3);

    // Grouped by status; a group row shows only the status text.
    TQvyDbGrid* grid = Region.grdStatus;
    // Only the Status column groups the rows. It is also hidden, so the status appears only on the
    // group rows.
    EXPECT_EQ(grid->GroupedColumns(), std::vector<int>{grid->ColumnByFieldName("Status")});
    EXPECT_FALSE(grid->ColumnVisible(grid->ColumnByFieldName("Status")));
    EXPECT_EQ(grid->Column(grid->ColumnByFieldName("MachineName")).Caption, "Machine");
    auto* delegate = qobject_cast<TRegionGridDelegate*>(grid->View()->itemDelegate());
    ASSERT_TRUE(delegate);
    TDataGridViewModel* model = grid->ViewModel();
    // Two statuses give two top-level group rows. The delegate's text for each is the bare status,
    // and "Create ShortCut" is expected before "Ping".
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(delegate->CellText(model->index(0, 0)), "Create ShortCut");
    EXPECT_EQ(delegate->CellText(model->index(1, 0)), "Ping");

    Region.ClearStatusRows();
    EXPECT_EQ(Region.ResultsText(), "Results: 0");
    EXPECT_EQ(counts.last().at(0).toInt(), 0);
}

TEST_F(ResultsRegion, StatusGroupsOpenAsTheyAppearAndStayAsTheUserLeftThemFromRunToRun) {
    TQvyDbGrid* grid = Region.grdStatus;
    TDataGridViewModel* model = grid->ViewModel();
    // Scans the top-level rows for the group whose value is the status. If the status has no group
    // it returns an invalid index, which open() reports as a failure naming that status.
    auto group = [&](const QString& status) {
        for (int g = 0; g < model->rowCount(); ++g)
            if (model->GroupValue(model->index(g, 0)) == status)
                return model->index(g, 0);
        return QModelIndex();
    };
    auto open = [&](const QString& status) {
        const QModelIndex index = group(status);
        EXPECT_TRUE(index.isValid()) << status.toStdString();
        return grid->View()->isExpanded(index);
    };
    AddRows();
    EXPECT_TRUE(open("Ping"));
    EXPECT_TRUE(open("Create ShortCut"));
    // The user closes "Create ShortCut" once. Each of the two runs that follow clears all rows and
    // adds them again, and that group must come back closed.
    grid->View()->collapse(group("Create ShortCut"));

    for (int run = 0; run < 2; ++run) {
        // A run empties the results when it starts, and its rows arrive one by one.
        Region.ClearStatusRows();
        QCoreApplication::processEvents();
        AddRows();
        if (run == 1)
            Results.AddStatusRow("PC-03", "Access Denied", "Host not found");
        QCoreApplication::processEvents();
        EXPECT_TRUE(open("Ping")) << "run " << run;
        EXPECT_FALSE(open("Create ShortCut")) << "run " << run;
        if (run == 1) {
            EXPECT_TRUE(open("Access Denied")) << "a status new in this run";
        }
    }

    // The user turns them round; the next run keeps that.
    grid->View()->collapse(group("Ping"));
    grid->View()->expand(group("Create ShortCut"));
    Region.ClearStatusRows();
    QCoreApplication::processEvents();
    AddRows();
    EXPECT_FALSE(open("Ping"));
    EXPECT_TRUE(open("Create ShortCut"));
}

TEST_F(ResultsRegion, DetailedExportsAreReadBack) {
    Region.PopupMenuExportResultPopup();
    // With no rows the menu shows only a separator and "NO DATA AVAILABLE".
    EXPECT_EQ(VisibleItems(Region.PopupMenuExportResult), (QStringList{"-", "NO DATA AVAILABLE"}));
    AddRows();
    Region.PopupMenuExportResultPopup();
    EXPECT_EQ(VisibleItems(Region.PopupMenuExportResult),
              (QStringList{"Export as HTML", "Export as EXCEL", "Export as XML", "-", "&Export Advanced", "-"}));

    TempFolder folder;
    // An empty file name answers the save dialog as a cancel. Nothing may then be written to the
    // folder.
    Dialogs.QueueFileName(QString());
    Region.mmnExportAsHTMLNormal->trigger();
    EXPECT_TRUE(QDir(folder.Path()).isEmpty());

    // The status the rows are grouped by is exported with them.
    Dialogs.QueueFileName(folder.File("results"));
    Region.mmnExportAsExcelNormal->trigger();
    const QJsonArray cells = XlsCells(folder.File("results.xls"));
    // One header row plus the three data rows. Status is a column of its own even though the grid
    // hides it.
    ASSERT_EQ(cells.size(), 4);
    EXPECT_EQ(cells[0].toArray().toVariantList(), (QVariantList{"Machine", "Status", "Descriptions"}));
    QStringList rows;
    // Builds "machine/status" pairs and sorts them, so the check does not depend on the order the
    // sheet holds its rows in.
    for (int r = 1; r < cells.size(); ++r)
        rows << cells[r].toArray().toVariantList().first().toString() + u'/' +
                    cells[r].toArray().toVariantList().at(1).toString();
    rows.sort();
    EXPECT_EQ(rows, (QStringList{"PC-01/Create ShortCut", "PC-01/Ping", "PC-02/Create ShortCut"}));

    Dialogs.QueueFileName(folder.File("results"));
    Region.mmnExportAsXmlNormal->trigger();
    const QStringList texts = XmlTexts(folder.Read("results.xml"));
    EXPECT_TRUE(texts.contains("Ping") && texts.contains("Operation Aborted")) << texts.join(',').toStdString();

    Dialogs.QueueFileName(folder.File("results"));
    Region.mmnExportAsHTMLNormal->trigger();
    const QString html = QString::fromUtf8(folder.Read("results.html"));
    EXPECT_TRUE(html.contains("Notepad Link") && html.contains("Create ShortCut"));
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

TEST_F(ResultsRegion, ListExportsGoThroughTheAdvancedDialog) {
    Region.PopupMenuExportLiveResultPopup();
    EXPECT_EQ(VisibleItems(Region.PopupMenuExportLiveResult), (QStringList{"-", "NO DATA AVAILABLE"}));
    Region.AddLiveResult("LAB", "PC-01", "Pinging machine", 0);
    Region.AddLiveResult("LAB", "PC-01", "Unable to create shortcut", 1);
    Region.PopupMenuExportLiveResultPopup();
    // A list page offers only the advanced export, not the quick HTML, Excel and XML items.
    EXPECT_EQ(VisibleItems(Region.PopupMenuExportLiveResult), (QStringList{"&Export Advanced", "-"}));

    TempFolder folder;
    // Receives the dialog the region opens. Anything other than the advanced export dialog is
    // rejected, so no file is written and the test fails. Otherwise the handler picks CSV and a
    // path, accepts, and returns the result the way exec would.
    Dialogs.QueueDialog([&](QDialog* dialog) {
        auto* exporter = qobject_cast<TAdvancedExportDialog*>(dialog);
        EXPECT_TRUE(exporter);
        if (!exporter)
            return int(QDialog::Rejected);
        exporter->SetFormat(efCsv);
        exporter->SetFileName(folder.File("live.csv"));
        exporter->accept();
        return exporter->result();
    });
    Region.mmnExportDataNormalLine->trigger();
    // Splitting on an optional CR before LF, with empty parts dropped, accepts either line ending.
    // The three lines are a header with ';' separators and the two live lines.
    const QStringList lines =
        QString::fromUtf8(folder.Read("live.csv")).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("Domain") && lines[0].contains(';'));
    EXPECT_TRUE(lines[2].contains("Unable to create shortcut"));
}

TEST_F(ResultsRegion, MultiTaskingListFilesThroughItsMenu) {
    QMenu* menu = Region.PopupMenuListViewMultiTaskingResults;
    Region.PopupMenuListViewMultiTaskingResultsPopup();
    // With an empty list only Load and the separators show. Save, Export and Clear appear once a
    // line exists.
    EXPECT_EQ(VisibleItems(menu), (QStringList{"&Load from File", "-", "-"}));
    Region.AddMultiTaskingResult("LAB", "PC1", "Finished", 0);
    Region.PopupMenuListViewMultiTaskingResultsPopup();
    EXPECT_EQ(VisibleItems(menu),
              (QStringList{"&Load from File", "&Save to File", "-", "&Export Data", "-", "&Clear"}));

    // Saved as the result list file byte for byte; a name without an extension gets ".dat".
    TempFolder folder;
    Dialogs.QueueFileName(folder.File("one"));
    Region.mmnSaveFromFileLiveMultiTaskingResults->trigger();
    EXPECT_EQ(folder.Read("one.dat"), deploytest::Fixture("OneLine.dat"));

    // A load replaces the lines with their pictures.
    Dialogs.QueueFileName(deploytest::FixturePath("TwoLines.dat"));
    Region.mmnLoadFromFileMultiTaskingResults->trigger();
    EXPECT_EQ(Lines(*Region.ListViewMultiTasking),
              (QStringList{"LAB|PC1|Creating ShortCut - Finished|0",
                           QString::fromUtf8("B\u00fcro|PC-\u00c4|Host not found||1")}));
    EXPECT_FALSE(Region.ListViewMultiTasking->topLevelItem(1)->icon(0).isNull());

    // Not a list file: the bare name in an "I/O Error" box, and the lines stay.
    Dialogs.QueueFileName(deploytest::FixturePath("NotAList.dat"));
    Dialogs.QueueButton(QMessageBox::Ok);
    Region.mmnLoadFromFileMultiTaskingResults->trigger();
    EXPECT_EQ(Dialogs.Asked.back().Caption, "I/O Error");
    EXPECT_EQ(Dialogs.Asked.back().Text, "\"NotAList.dat\" is not a ListView file!");
    EXPECT_EQ(Region.ListViewMultiTasking->topLevelItemCount(), 2);

    // A damaged file: why, in an "I/O Error" box, and the lines stay.
    testsupport::WriteFile(folder.File("short.dat"), QByteArray("LVF\x01", 4));
    Dialogs.QueueFileName(folder.File("short.dat"));
    Dialogs.QueueButton(QMessageBox::Ok);
    const size_t asked = Dialogs.Asked.size();
    Region.mmnLoadFromFileMultiTaskingResults->trigger();
    // The load is expected to add two entries to Asked, the file request and then the error box. A
    // load that fails silently leaves one, and the message "no message" shows.
    ASSERT_EQ(Dialogs.Asked.size(), asked + 2) << "no message";
    EXPECT_EQ(Dialogs.Asked.back().Caption, "I/O Error");
    EXPECT_EQ(Dialogs.Asked.back().Icon, QMessageBox::Critical);
    EXPECT_TRUE(Dialogs.Asked.back().Text.contains("short.dat")) << Dialogs.Asked.back().Text.toStdString();
    EXPECT_EQ(Region.ListViewMultiTasking->topLevelItemCount(), 2);

    // A text the file cannot hold is refused with a message, and nothing is written.
    Region.AddMultiTaskingResult("LAB", "PC3", QString(70000, u'x'), 1);
    Dialogs.QueueFileName(folder.File("long.dat"));
    Dialogs.QueueButton(QMessageBox::Ok);
    Region.mmnSaveFromFileLiveMultiTaskingResults->trigger();
    EXPECT_EQ(Dialogs.Asked.back().Caption, "I/O Error");
    EXPECT_FALSE(QFile::exists(folder.File("long.dat")));

    Region.mmnClearLiveMultiTaskingResult->trigger();
    EXPECT_EQ(Region.ListViewMultiTasking->topLevelItemCount(), 0);
    Region.PopupMenuExportMultiTaskingResultPopup();
    // After Clear, the export menu falls back to "NO DATA AVAILABLE", the same as before any line
    // was added.
    EXPECT_EQ(VisibleItems(Region.PopupMenuExportMultiTaskingResult), (QStringList{"-", "NO DATA AVAILABLE"}));
    EXPECT_EQ(Dialogs.Unanswered, 0);
}

TEST_F(ResultsRegion, TheProcessingMenuWorksOnTheDetailedResultsOnly) {
    TProcessingMenu menu(&Region);
    // The menu asks the region for its target each time, so the target follows the current
    // sub-page.
    menu.ActiveResultGrid = [this] { return Region.ProcessingTarget(); };
    Region.AttachProcessingMenu(menu);
    // Attaching makes the processing popup the status grid's context menu.
    EXPECT_EQ(Region.grdStatus->PopupMenu, menu.ProcessingPopupMenu);
    Results.AddStatusRow("PC-01", "Ping", "Operation Aborted");
    Results.AddStatusRow("PC-02", "Create ShortCut", "Notepad Link");

    // The detailed results save as a ".sti" file.
    TempFolder folder;
    Region.dxPageControlResult->setCurrentWidget(Region.tsDetailedResults);
    // UpdateActions is called after each page change, before any enabled state is read.
    menu.UpdateActions();
    EXPECT_TRUE(menu.aiProcessingSaveToFile->isEnabled());
    Dialogs.QueueFileName(folder.File("r"));
    menu.aiProcessingSaveToFile->trigger();
    // The name without an extension gets ".sti", and the file must match the fixture byte for
    // byte.
    EXPECT_EQ(folder.Read("r.sti"), deploytest::Fixture("Results.sti"));

    // A list page offers its empty grid: the file commands stay off.
    for (QWidget* page : {Region.tsLiveResults, Region.tsMultiTaskingResults}) {
        Region.dxPageControlResult->setCurrentWidget(page);
        menu.UpdateActions();
        // On both list pages the target is the tables' Empty() table. With it, delete, load, merge
        // and save are all disabled.
        EXPECT_EQ(Region.ProcessingTarget().Table, &Results.Empty());
        for (QAction* action : {menu.aiProcessingDelete, menu.aiProcessingLoadFromFile, menu.aiProcessingMergeFromFile,
                                menu.aiProcessingSaveToFile})
            EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
}

} // namespace
