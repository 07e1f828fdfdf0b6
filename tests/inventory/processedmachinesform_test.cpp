// The processed-machines window and its thread protocol, driven by a small dialog whose thread marks rows
// of its own table; and the fetched-machines view over a machine table.
#include "inventory/fetchedmachines.h"
#include "inventory/machinetable.h"
#include "inventory/processedmachinesform.h"
#include "tests/inventory/procdialogsupport.h"

#include "core/lists.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/dialogseam.h"
#include "platform/widgets/exportwriters.h"
#include "tests/common/testsupport.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvymsgdialog.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// A thread that marks each row of its dialog "done", reporting as the machine dialogs do.
class TMarkThread : public TBaseProcessThread {
public:
    // Takes a copy of the names, a pointer to the form's own table and the per-name hook. The
    // form's destructor calls FinishThreadNow before its Table member is destroyed, and the edits
    // posted by Execute write to that table.
    TMarkThread(QObject* dialog, QStringList names, TkbmMemTable* table, std::function<void(int)> before)
        : TBaseProcessThread(dialog), Names(std::move(names)), Table(table), Before(std::move(before)) {}
    // Stops and waits here, in the derived destructor, while Names, Table and Before still exist.
    // The base destructor runs only after these members are destroyed.
    ~TMarkThread() override {
        Terminate();
        WaitFor();
    }
    QStringList Names;
    TkbmMemTable* Table;
    std::function<void(int)> Before;

protected:
    // Handles one name per pass, in list order: the hook may block, the name is reported as in
    // hand, the row edit is posted and then the progress follows. Terminated is checked only at
    // the top of each pass, so a stop asked for mid-name still finishes that name. The cancel and
    // close tests depend on this.
    void Execute() override {
        for (int i = 0; i < Names.size() && !Terminated(); ++i) {
            // The hook runs before anything is reported for index i. With a gate at index 2, ALPHA
            // and BRAVO are fully reported and CHARLIE is not yet named, so the status still shows
            // BRAVO.
            if (Before)
                Before(i);
            PostProcessing(Names[i]);
            // Copies the name and the table pointer into the closure so the posted call does not
            // capture `this`. The closure runs later on the dialog's side.
            const QString name = Names[i];
            TkbmMemTable* table = Table;
            PostToDialog([table, name] {
                // Only the first row found with that name is marked. A name that is not in the
                // table changes nothing.
                if (table->Locate(QStringLiteral("MachineName"), name)) {
                    table->Edit();
                    table->FieldByName(QStringLiteral("Result"))->SetAsString(QStringLiteral("done"));
                    table->Post();
                }
            });
            // Four names give Percent(4, 2) after the second name, and the first test expects that
            // value to be 50.
            PostProgress(Percent(int(Names.size()), i + 1));
        }
        // Runs whether the loop ran out of names or stopped on Terminated.
        TBaseProcessThread::Execute();
    }
};

// A processed-machines form over its own two-column table, with one row per name. Result stays
// empty until the thread marks that row "done".
class TMarkForm : public TBaseProcessedMachinesForm {
public:
    explicit TMarkForm(QStringList names) : Names(std::move(names)) {
        setWindowTitle(QStringLiteral("Marks"));
        // The display label "Machine" becomes the first header in every export. Result has no
        // label, so its field name "Result" is used as the header.
        Table.AddField(QStringLiteral("MachineName"), ftString, 60)->SetDisplayLabel(QStringLiteral("Machine"));
        Table.AddField(QStringLiteral("Result"), ftString, 60);
        Table.Open();
        for (const QString& name : Names) {
            Table.Append();
            Table.Field(0)->SetAsString(name);
            Table.Post();
        }
        dxDBGrid1->SetDataSet(&Table);
        // This count is the source of the "4 Records" caption the first test checks once the run
        // is idle.
        SetRecordCount(Table.RecordCount());
    }
    // Finishes the thread before the grid lets go of the table, so no posted edit is left pending
    // against a table the grid still shows.
    ~TMarkForm() override {
        FinishThreadNow();
        dxDBGrid1->SetDataSet(nullptr);
    }
    // Each call builds a new thread with a copy of the current Names and Before. Changing Before
    // therefore affects only the next start, and Starts counts one per showing.
    void StartProcess(QObject*) override {
        ++Starts;
        RunProcessThread(new TMarkThread(this, Names, &Table, Before));
    }
    // Reads column 1 (Result) for each row in table order. An unmarked row gives "".
    QStringList Results() {
        QStringList out;
        for (int row = 0; row < Table.RecordCount(); ++row)
            out << Table.RowValue(row, 1).toString();
        return out;
    }
    TkbmMemTable Table;
    QStringList Names;
    std::function<void(int)> Before;
    int Starts = 0;
};

// Holds the thread before a chosen machine until the test lets it go on.
struct TGate {
    explicit TGate(int at) : At(at) {}
    // The closure keeps `this`, so the gate must still exist whenever a thread may call the hook.
    // Only the call with index At blocks. A thread that stops before At never waits.
    std::function<void(int)> Hook() {
        return [this](int i) {
            if (i == At) {
                // Signals first and then blocks on Go. While the test has not released Go, the
                // thread sits before machine At with the earlier machines fully reported.
                Reached.release();
                Go.acquire();
            }
        };
    }
    // Polls without acquiring, so Reached stays available and a second call also returns true.
    bool WaitReached() {
        return testsupport::WaitUntil([this] { return Reached.available() > 0; });
    }
    int At;
    QSemaphore Reached;
    QSemaphore Go;
};

class ProcessedMachinesForm : public procdialogs::DialogTest {};

} // namespace

// With gate 2 and four names, the thread blocks after finishing ALPHA and BRAVO, halfway through
// the list.
TEST_F(ProcessedMachinesForm, ShowingRunsTheThreadOnceAndEndsIdle) {
    TMarkForm form({"ALPHA", "BRAVO", "CHARLIE", "DELTA"});
    TGate gate(2);
    form.Before = gate.Hook();
    form.show();
    ASSERT_TRUE(gate.WaitReached());
    // Mid-run: two machines done, the second one's text and the progress shown, busy.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.RzProgressBar->value() == 50; }));
    // BRAVO and not CHARLIE, because the hook blocks before CHARLIE's PostProcessing.
    EXPECT_EQ(form.StatusPane->Caption(), QStringLiteral("Processing: <RED>\\\\BRAVO</RED>"));
    EXPECT_TRUE(form.RzProgressBar->isTextVisible());
    EXPECT_TRUE(form.StatusCancelPane->ShowButton());
    EXPECT_TRUE(form.Busy());
    EXPECT_FALSE(form.mniSaveAs->isEnabled());
    EXPECT_FALSE(form.mniPrint->isEnabled());
    EXPECT_FALSE(form.mniPrintSetup->isEnabled());
    EXPECT_EQ(form.Results(), (QStringList{"done", "done", "", ""}));

    // Lets the thread mark CHARLIE and DELTA and end.
    gate.Go.release();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    EXPECT_EQ(form.Starts, 1);
    EXPECT_EQ(form.Results(), (QStringList{"done", "done", "done", "done"}));
    // Gives the end-of-run reset time to reach the bar, the panes and the menu items before the
    // idle state is checked.
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(form.RzProgressBar->value(), 0);
    EXPECT_FALSE(form.RzProgressBar->isTextVisible());
    EXPECT_TRUE(form.StatusPane->Caption().isEmpty());
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    EXPECT_EQ(form.StatusCancelPane->Caption(), QStringLiteral("4 Records"));
    EXPECT_TRUE(form.mniSaveAs->isEnabled());
    EXPECT_TRUE(form.mniPrint->isEnabled());

    // Hiding and showing again is a new showing: one more start.
    form.Before = nullptr;
    form.hide();
    form.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return form.Starts == 2; }));
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    testsupport::ProcessEventsFor(20);
    EXPECT_EQ(form.Starts, 2);
}

// Only the low word sets the bar. For example, 0x10000 | 30 shows 30, and 0x10000 alone gives 0.
// In these cases the text is visible only when the value is not zero.
TEST_F(ProcessedMachinesForm, ProgressMessageSetsTheBarFromTheLowWordOfLParam) {
    // An empty list, so no thread runs. Only the message handling is tested.
    TMarkForm form({});
    const struct {
        LPARAM LParam;
        int Value;
        bool TextShown;
    } cases[] = {{57, 57, true}, {0, 0, false}, {100, 100, true}, {0x10000 | 30, 30, true}, {0x10000, 0, false}};
    for (const auto& c : cases) {
        SendMessage(&form, WM_WORKER_PROGRESS, 0, c.LParam);
        EXPECT_EQ(form.RzProgressBar->value(), c.Value) << c.LParam;
        EXPECT_EQ(form.RzProgressBar->isTextVisible(), c.TextShown) << c.LParam;
    }
}

// Gate 1 holds the thread before BRAVO. After the cancel, BRAVO is still finished because
// Terminated is only checked at the next pass, so the result is done, done, "", "".
TEST_F(ProcessedMachinesForm, CancelPaneStopsAfterTheMachineInHand) {
    TMarkForm form({"ALPHA", "BRAVO", "CHARLIE", "DELTA"});
    TGate gate(1);
    form.Before = gate.Hook();
    form.show();
    ASSERT_TRUE(gate.WaitReached());
    form.StatusCancelPaneButtonClick();
    // The click does not wait for the thread. Its ProcessThread pointer is still set while the
    // gate holds.
    EXPECT_TRUE(form.ProcessThread); // no wait: the thread is still there
    gate.Go.release();
    ASSERT_TRUE(procdialogs::WaitIdle(form));
    EXPECT_EQ(form.Results(), (QStringList{"done", "done", "", ""}));
    EXPECT_FALSE(form.StatusCancelPane->ShowButton());
    EXPECT_FALSE(form.Busy());
}

TEST_F(ProcessedMachinesForm, ClosingWhileRunningAsksAndStopsOnlyOnYes) {
    TMarkForm form({"ALPHA", "BRAVO", "CHARLIE"});
    TGate gate(1);
    form.Before = gate.Hook();
    form.show();
    ASSERT_TRUE(gate.WaitReached());

    QString asked;
    // Reads the question from the message dialog's label and answers No, so the window stays open
    // and the thread keeps running.
    Scripted().QueueDialog([&](QDialog* d) {
        asked = static_cast<TQvyMsgDialog*>(d)->MessageLabel()->text();
        return int(mrNo);
    });
    form.btClose->click();
    EXPECT_EQ(asked, QStringLiteral("Stop process?"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.ProcessThread && !form.ProcessThread->Finished());

    // Escape asks the same; Yes stops the thread (after the machine in hand), waits and closes.
    // The thread goes on only once the stop has been asked for, while the window waits for it.
    Scripted().QueueDialog([&](QDialog*) {
        // The timer can only fire while events are being processed. The test passes only if the
        // window's wait for the thread after Yes keeps events running.
        QTimer::singleShot(30, [&] { gate.Go.release(); });
        return int(mrYes);
    });
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ProcessThread, nullptr);
    // Three names with the gate at 1: BRAVO, the machine in hand, finishes, and CHARLIE is never
    // reached.
    EXPECT_EQ(form.Results(), (QStringList{"done", "done", ""}));
    // Both queued answers were used, one for the button and one for Escape.
    EXPECT_EQ(Scripted().Unanswered, 0);
}

TEST_F(ProcessedMachinesForm, AThreadThatEndsWhileTheQuestionIsOpenKeepsTheWindowOpen) {
    TMarkForm form({"ALPHA", "BRAVO"});
    TGate gate(1);
    form.Before = gate.Hook();
    form.show();
    ASSERT_TRUE(gate.WaitReached());
    // The thread ends while the question is open. The handler waits for ProcessThread to clear
    // before answering Yes, and the close is then dropped.
    Scripted().QueueDialog([&](QDialog*) {
        gate.Go.release();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return form.ProcessThread == nullptr; }));
        return int(mrYes);
    });
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Results(), (QStringList{"done", "done"}));
    // Without a thread the window closes without asking.
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(Scripted().Asked.size(), 1u);
}

// The cases give types 1 to 4 as txt, html, xml and xls. Only the last suffix of the file part is
// replaced or added, so "a.b" in the folder is left alone. A name already ending in the type's
// extension is kept, and the uppercase HTML is replaced by txt.
TEST_F(ProcessedMachinesForm, FileNameTakesTheExtensionOfTheChosenType) {
    const struct {
        const char* Name;
        int Type;
        const char* Expected;
    } cases[] = {{"/tmp/list.txt", 3, "/tmp/list.xml"},
                 {"/tmp/list", 4, "/tmp/list.xls"},
                 {"/tmp/a.b/list", 2, "/tmp/a.b/list.html"},
                 {"/tmp/list.xls.txt", 1, "/tmp/list.xls.txt"},
                 {"/tmp/list.HTML", 1, "/tmp/list.txt"}};
    for (const auto& c : cases)
        EXPECT_EQ(TBaseProcessedMachinesForm::FileNameForType(c.Name, c.Type), QString::fromLatin1(c.Expected))
            << c.Name;
}

TEST_F(ProcessedMachinesForm, ExportsReadBackWithTheirReaders) {
    // A quote, non-ASCII letters and a semicolon in the names, plus a tab put into the first row's
    // Result. These test how each writer quotes and encodes.
    TMarkForm form({"PC \"one\"", "PC-Ωμέγα", "PC;three"});
    form.Table.First();
    form.Table.Edit();
    form.Table.Field(1)->SetAsString(QStringLiteral("a\tb"));
    form.Table.Post();
    QTemporaryDir dir;

    const QString text = dir.filePath("list.txt");
    ASSERT_TRUE(form.ExportGrid(text, 1));
    const QString written = QString::fromUtf8(testsupport::ReadFile(text));
    // Accepts LF or CRLF line ends. The four lines are the header plus the three rows.
    const QStringList lines = written.split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("\"Machine\"\t\"Result\""));
    // Every field is quoted and fields are joined by tabs; an empty Result gives "".
    EXPECT_EQ(lines[3], QStringLiteral("\"PC;three\"\t\"\""));

    const QString html = dir.filePath("list.html");
    ASSERT_TRUE(form.ExportGrid(html, 2));
    // The HTML, XML and XLS files are read back with their own readers, and the tab inside "a\tb"
    // must come back intact.
    EXPECT_EQ(
        procdialogs::HtmlRows(html),
        (std::vector<QStringList>{{"Machine", "Result"}, {"PC \"one\"", "a\tb"}, {"PC-Ωμέγα", ""}, {"PC;three", ""}}));

    const QString xml = dir.filePath("list.xml");
    ASSERT_TRUE(form.ExportGrid(xml, 3));
    EXPECT_EQ(
        procdialogs::XmlRows(xml),
        (std::vector<QStringList>{{"Machine", "Result"}, {"PC \"one\"", "a\tb"}, {"PC-Ωμέγα", ""}, {"PC;three", ""}}));

    const QString xls = dir.filePath("list.xls");
    ASSERT_TRUE(form.ExportGrid(xls, 4));
    EXPECT_EQ(
        procdialogs::XlsRows(xls),
        (std::vector<QStringList>{{"Machine", "Result"}, {"PC \"one\"", "a\tb"}, {"PC-Ωμέγα", ""}, {"PC;three", ""}}));
}

TEST_F(ProcessedMachinesForm, SaveAsWritesTheChosenTypeUnderItsExtension) {
    TMarkForm form({"ALPHA", "BRAVO"});
    QTemporaryDir dir;
    // Picks the third of the four filters but types a .txt name. The file must be written under
    // the filter's extension, not the typed one.
    Scripted().QueueDialog([&](QDialog* d) {
        auto* save = qobject_cast<QFileDialog*>(d);
        EXPECT_TRUE(save);
        EXPECT_EQ(save->nameFilters().size(), 4);
        save->selectNameFilter(save->nameFilters().value(2)); // "XML Document"
        save->selectFile(dir.filePath("machines.txt"));
        return int(QDialog::Accepted);
    });
    form.mniSaveAs->trigger();
    EXPECT_FALSE(QFile::exists(dir.filePath("machines.txt")));
    ASSERT_TRUE(QFile::exists(dir.filePath("machines.xml")));
    // Three rows: the header and the two machines.
    EXPECT_EQ(procdialogs::XmlRows(dir.filePath("machines.xml")).size(), 3u);

    // A file that cannot be written: the standard error box, the dialog stays usable.
    Scripted().QueueDialog([&](QDialog* d) {
        auto* save = static_cast<QFileDialog*>(d);
        save->selectNameFilter(save->nameFilters().value(0));
        save->selectFile(dir.filePath("missing/folder/machines.txt"));
        return int(QDialog::Accepted);
    });
    form.mniSaveAs->trigger();
    ASSERT_EQ(Scripted().Asked.size(), 3u);
    EXPECT_EQ(Scripted().Asked[2].Kind, QStringLiteral("message"));
    EXPECT_EQ(Scripted().Asked[2].Icon, QMessageBox::Critical);
}

TEST_F(ProcessedMachinesForm, PrintWritesTheRowsAfterThePrintDialog) {
    TMarkForm form({"ALPHA", "BRAVO"});
    QTemporaryDir dir;
    const QString pdf = dir.filePath("print.pdf");
    // Checks that the printer is offered in landscape, then sends the output to a PDF file so the
    // printed text can be read back.
    Scripted().QueueDialog([&](QDialog* d) {
        auto* print = qobject_cast<QPrintDialog*>(d);
        EXPECT_TRUE(print);
        EXPECT_EQ(print->printer()->pageLayout().orientation(), QPageLayout::Landscape);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(QDialog::Accepted);
    });
    form.mniPrint->trigger();
    QProcess text;
    // Uses the external pdftotext tool, which writes the PDF's text to stdout when given "-".
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(10000));
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(printed.contains("ALPHA") && printed.contains("BRAVO")) << printed.toStdString();

    // Cancelled print dialog: nothing printed, no error.
    Scripted().QueueDialog([](QDialog*) { return int(QDialog::Rejected); });
    form.mniPrint->trigger();
    // Two entries, both print dialogs. A rejected dialog adds no message.
    EXPECT_EQ(Scripted().Asked.size(), 2u);
}

// ---- Fetched machines ----

namespace {

// An invalid `updated` leaves the last-update field unset, which models a machine never written by
// a scan.
void AddMachine(TkbmMemTable& table, const char* provider, const char* domain, const char* machine,
                const QDateTime& updated, const char* description = "") {
    table.Append();
    table.Field(mfProviderName)->SetAsString(QString::fromLatin1(provider));
    table.Field(mfDomainName)->SetAsString(QString::fromLatin1(domain));
    table.Field(mfMachineName)->SetAsString(QString::fromLatin1(machine));
    table.Field(mfDescription)->SetAsString(QString::fromLatin1(description));
    if (updated.isValid())
        table.Field(mfLastUpdateDateTime)->SetAsDateTime(updated);
    table.Post();
}

} // namespace

// The start time is 10:00 on the chosen day. PC-OLD (9:59:59) and PC-NEVER (no time) are left out,
// while PC-B, written exactly at 10:00, is listed. The row order puts pc-a before PC-B, which a
// plain case-sensitive comparison of the names would reverse.
TEST_F(ProcessedMachinesForm, FetchedMachinesListsTheRowsWrittenSinceTheScanBegan) {
    TkbmMemTable machines;
    SetupMachineTable(machines);
    const QDate day(2026, 3, 9);
    AddMachine(machines, "Microsoft Windows Network", "CORP", "PC-OLD", QDateTime(day, QTime(9, 59, 59)));
    AddMachine(machines, "Microsoft Windows Network", "CORP", "PC-B", QDateTime(day, QTime(10, 0)), "second");
    AddMachine(machines, "Microsoft Windows Network", "CORP", "pc-a", QDateTime(day, QTime(10, 30)), "first");
    AddMachine(machines, "Microsoft Windows Network", "ALPHA", "PC-Z", QDateTime(day, QTime(11, 0)));
    AddMachine(machines, "Bravo Network", "ZULU", "PC-Q", QDateTime(day.addDays(1), QTime(8, 0)));
    AddMachine(machines, "Microsoft Windows Network", "CORP", "PC-NEVER", QDateTime());

    std::vector<QStringList> rows;
    QString records;
    QString title;
    Scripted().QueueDialog([&](QDialog* d) {
        auto* form = static_cast<TMachineFetchedMachinesForm*>(d);
        // The view may fill after it is shown, so the handler waits until the record count leaves
        // "0 Records".
        EXPECT_TRUE(testsupport::WaitUntil([&] { return form->StatusCancelPane->Caption() != "0 Records"; }));
        title = form->windowTitle();
        records = form->StatusCancelPane->Caption();
        // Reads the grid through the export source, which gives the same cell texts an export
        // would see.
        TGridExportSource source(*form->dxDBGrid1);
        for (int r = 0; r < source.RowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < source.ColumnCount(); ++c)
                row << source.Text(r, c);
            rows.push_back(row);
        }
        // Escape closes the view, and its result is what Execute returns, which here is false.
        QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible());
        return form->result();
    });
    EXPECT_FALSE(TMachineFetchedMachinesForm::Execute(nullptr, &machines, QDateTime(day, QTime(10, 0))));
    EXPECT_EQ(title, QStringLiteral("Fetched Machines"));
    EXPECT_EQ(records, QStringLiteral("4 Records"));
    EXPECT_EQ(rows, (std::vector<QStringList>{{"Bravo Network", "ZULU", "PC-Q", ""},
                                              {"Microsoft Windows Network", "ALPHA", "PC-Z", ""},
                                              {"Microsoft Windows Network", "CORP", "pc-a", "first"},
                                              {"Microsoft Windows Network", "CORP", "PC-B", "second"}}));
}
