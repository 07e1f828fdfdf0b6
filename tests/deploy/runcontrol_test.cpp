// Run control over a generated network of forty workstations: runs with one, two and thirty workers, the
// multi-tasking suggestion and the refusals before a run, normal and hard stop with the workers held in the
// middle of their machine, edits of the queue during a run, and the late reports of abandoned workers.
#include "core/registry.h"
#include "core/sockets.h"
#include "deploy/failedcomputers.h"
#include "deploy/fetchvariables.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/shortcutthread.h"
#include "platform/widgets/dialogseam.h"
#include "tests/common/simnetfixture.h"
#include "tests/common/testsupport.h"
#include "tests/deploy/workerfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kMachines = 40;

QString Workstation(int i) {
    return QStringLiteral("WS%1").arg(i, 2, 10, QLatin1Char('0'));
}

QJsonObject Description() {
    QJsonArray machines{QJsonObject{{"name", "ADMINPC"},
                                    {"domain", "CORP"},
                                    {"os", "xp"},
                                    {"address", "10.7.0.1"},
                                    {"profiles", QJsonArray{"netadmin"}},
                                    {"loggedOn", "netadmin"}}};
    QJsonArray users{QJsonObject{{"name", "netadmin"}, {"password", "Adm1n!"}, {"admin", true}},
                     QJsonObject{{"name", "jsmith"}, {"password", "pw"}}};
    for (int i = 0; i < kMachines; ++i)
        machines.append(QJsonObject{{"name", Workstation(i)},
                                    {"domain", "CORP"},
                                    {"os", "xp"},
                                    {"address", QStringLiteral("10.7.1.%1").arg(i + 1)},
                                    {"profiles", QJsonArray{"jsmith"}},
                                    {"loggedOn", "jsmith"}});
    return QJsonObject{
        {"seed", 23},
        {"localMachine", "ADMINPC"},
        {"logon", QJsonObject{{"domain", "CORP"}, {"user", "netadmin"}, {"password", "Adm1n!"}}},
        {"providers", QJsonArray{QJsonObject{{"name", "Microsoft Windows Network"}, {"domains", QJsonArray{"CORP"}}}}},
        {"domains", QJsonArray{QJsonObject{{"name", "CORP"}, {"kind", "domain"}, {"users", users}}}},
        {"machines", machines}};
}

/// Records what the run control does to the views, in order, and keeps the tables and lists the run writes its
/// workers' rows and lines into (as the main window's). A test's views are never cleared: they show every run.
class TRecordingViews : public IRunViews {
public:
    explicit TRecordingViews(const TRunControl& control) : FControl(&control) {}

    QStringList Calls;       // every call but the reports, e.g. "Progress 40"
    QStringList StatusTexts; // texts the workers reported
    QStringList ComputerLabels;
    std::vector<int> Progress;
    size_t MostWorkers = 0;
    bool ControlsEnabled = true;

    TResultTables Results;
    TResultsRegion Lists{Results};
    TFailedComputers Failed;
    TMachineFetchVariables VariablesWindow;
    TRunResultViews ResultViews() { return {&Results, &Lists, &Failed, &VariablesWindow}; }

    /// Forgets every call and empties the tables and lists.
    void Reset() {
        Calls.clear();
        StatusTexts.clear();
        ComputerLabels.clear();
        Progress.clear();
        MostWorkers = 0;
        ControlsEnabled = true;
        Results.Clear();
        Lists.ClearLiveResults();
        Lists.ClearMultiTaskingResults();
        Failed.Clear();
        VariablesWindow.Clear();
    }

    /// "machine | status | description".
    QStringList StatusRows() { return TableRows(Results.StatusQueue(), {"MachineName", "Status", "Descriptions"}); }
    /// "machine | reason | action".
    QStringList FailedRows() { return TableRows(Failed.Table(), {"MachineName", "FailReason", "Action"}); }
    /// "machine | text".
    QStringList LiveLines() const { return ListLines(*Lists.ListViewStatus, false); }
    /// "machine | text #image".
    QStringList MultiTaskingLines() const { return ListLines(*Lists.ListViewMultiTasking, true); }
    /// "computer | variable".
    QStringList Variables() const {
        QStringList lines;
        for (int i = 0; i < VariablesWindow.LineCount(); ++i)
            lines.append(VariablesWindow.Line(i).value(1) + " | " + VariablesWindow.Line(i).value(2));
        return lines;
    }

    void SetStatusText(const QString& text) override { StatusTexts.append(text); }
    void ResetProgress(bool showPercent) override { Calls.append(QStringLiteral("ResetProgress %1").arg(showPercent)); }
    void SetProgress(int percent) override { Progress.push_back(percent); }
    void SetComputerOfMultiTasking(const QString& text) override { ComputerLabels.append(text); }
    void SetRunControlsEnabled(bool enabled) override {
        ControlsEnabled = enabled;
        Calls.append(QStringLiteral("RunControlsEnabled %1").arg(enabled));
    }
    void SetFailedPanelEnabled(bool enabled) override { Calls.append(QStringLiteral("FailedPanel %1").arg(enabled)); }
    void SetWaitingForStoppedMachines(bool waiting) override {
        Calls.append(QStringLiteral("WaitingForStoppedMachines %1").arg(waiting));
    }
    void UpdateActions() override {
        MostWorkers = std::max(MostWorkers, FControl->WorkerList().size());
        // The main window's rule: the run controls follow Busy.
        ControlsEnabled = !FControl->RunActive();
    }
    void ClearResults() override { Calls.append(QStringLiteral("ClearResults")); }
    void ClearFailed() override { Calls.append(QStringLiteral("ClearFailed")); }
    void ShowFetchVariables() override { Calls.append(QStringLiteral("ShowFetchVariables")); }
    void PrepareResultPages(bool liveResults, const TRunActionTexts& texts) override {
        Calls.append(QStringLiteral("PrepareResultPages %1 %2 / %3")
                         .arg(liveResults)
                         .arg(liveResults ? texts.LiveTop : texts.MultiTaskingTop,
                              liveResults ? texts.LiveBottom : texts.MultiTaskingBottom));
    }
    void ActivateResultsPage(bool liveResultsPage) override {
        Calls.append(liveResultsPage ? QStringLiteral("Page Live Results") : QStringLiteral("Page Multi Tasking"));
    }
    void ClearMultiTasking() override { Calls.append(QStringLiteral("ClearMultiTasking")); }
    void ShowDetailedResults() override { Calls.append(QStringLiteral("Page Detailed Results")); }

    /// The machines that got a status row, each once.
    QSet<QString> MachinesWithRows() {
        QSet<QString> machines;
        for (const QString& row : StatusRows())
            machines.insert(row.section(QStringLiteral(" | "), 0, 0));
        return machines;
    }

private:
    static QStringList TableRows(TkbmMemTable& table, std::initializer_list<const char*> fields) {
        std::vector<int> columns;
        for (const char* field : fields)
            columns.push_back(table.FieldByName(QString::fromLatin1(field))->Index());
        QStringList rows;
        for (int row = 0; row < table.RecordCount(); ++row) {
            QStringList values;
            for (int column : columns)
                values.append(table.RowValue(row, column).toString());
            rows.append(values.join(QStringLiteral(" | ")));
        }
        return rows;
    }
    static QStringList ListLines(const QTreeWidget& list, bool withImage) {
        QStringList lines;
        for (int i = 0; i < list.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list.topLevelItem(i);
            lines.append(item->text(1) + " | " + item->text(2) +
                         (withImage ? QStringLiteral(" #%1").arg(item->data(0, Qt::UserRole).toInt()) : QString()));
        }
        return lines;
    }

    const TRunControl* FControl;
};

/// Holds the workers at their first report until opened: every worker, or those the filter names.
class TGate {
public:
    void Hold(const TWorkerTag& tag) {
        std::unique_lock lock(FLock);
        if (FOpen || (FFilter && !FFilter(tag)))
            return;
        ++FArrived;
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return FOpen; });
    }
    void Open() {
        std::lock_guard lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    void HoldOnly(std::function<bool(const TWorkerTag&)> filter) {
        std::lock_guard lock(FLock);
        FFilter = std::move(filter);
    }
    bool WaitArrived(int count) {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FArrived >= count; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    int FArrived = 0;
    std::function<bool(const TWorkerTag&)> FFilter;
};

class RunControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(Description(), Generated->path()));
    }
    static void TearDownTestSuite() { Generated.reset(); }

    void SetUp() override {
        // One network for the suite (a copy per test costs seconds); each test creates a shortcut of its own name.
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Generated->path()));
        LinkName = QStringLiteral("Word%1").arg(++TestNumber);
        InitializeRegistryServices();
        ASSERT_TRUE(SocketStartup());

        Definitions.SetFolder(DefinitionFolder.path());
        TShortcutDefinitionRecord word;
        word.Kind = skNormal;
        word.ShortCutName = QStringLiteral("Word");
        word.TargetFileName = QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE");
        word.LinkName = LinkName;
        word.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
        word.ShowCmd = QStringLiteral("Normal");
        word.IconIndex = QStringLiteral("0");
        ASSERT_EQ(Definitions.AddDefinition(word), "");
        // Chosen as by the choice dialog, for the runs a test starts directly.
        Choice.SetAction(skNormal);
        Choice.Execute();

        Control.SetViews(&Views);
        Control.SetResultViews(Views.ResultViews());
        Control.SetQueue(&Queue);
        Control.SetDefinitions(&Definitions, &Choice);
        Control.SettingsSource = [this] { return Settings; };
        Control.ChooseDefinition = [this](const TChoicePrompt& prompt) {
            Prompts.append(prompt.BottomMessage + " / " + prompt.ExecuteCaption);
            if (ChooseOnPrompt)
                Choice.Execute();
            return Choice.ShortcutChosen;
        };
        Control.WorkerReportHook = [this](const TWorkerTag& tag) { Gate.Hold(tag); };
        Dialogs_ = std::make_unique<TScriptedDialogs>();
    }

    void TearDown() override {
        Gate.Open();
        // Abandoned workers end by themselves before the network goes.
        Control.WaitForAbandonedWorkers();
        testsupport::WaitUntil([&] { return !Control.RunActive(); });
        SocketCleanup();
    }

    void QueueMachines(int count) {
        for (int i = 0; i < count; ++i)
            Queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), Workstation(i));
    }
    bool WaitForRunEnd(int timeoutMs = 20000) {
        return testsupport::WaitUntil([&] { return !Control.RunActive(); }, timeoutMs);
    }
    bool ShortcutOn(int i) const {
        const QString native =
            testsupport::NativePath(*Net, QStringLiteral("\\\\%1\\C$\\Documents and Settings\\jsmith\\Desktop\\%2.lnk")
                                              .arg(Workstation(i), LinkName));
        return !native.isEmpty() && QFileInfo::exists(native);
    }

    static inline std::unique_ptr<QTemporaryDir> Generated;
    static inline int TestNumber = 0;
    QString LinkName;
    simnet::TSimNetwork* Net = nullptr;
    QTemporaryDir DefinitionFolder;
    TShortcutDefinitions Definitions;
    TDefinitionChoice Choice{Definitions};
    TQueueTable Queue;
    TRunSettings Settings;
    TGate Gate;
    bool ChooseOnPrompt = true;
    QStringList Prompts;
    std::unique_ptr<TScriptedDialogs> Dialogs_;
    // Declared last: destroyed first, while the network and the views are still there.
    TRunControl Control;
    TRecordingViews Views{Control};
};

// One machine and one thread, live results on: no suggestion, the choice dialog's texts, one worker, live
// lines, the "Successfull Processing" label, and the end on the detailed results.
TEST_F(RunControlTest, OneMachineOneWorker) {
    Gate.Open();
    QueueMachines(1);
    Control.SetWorkerLimit(1);
    int finished = 0;
    QObject::connect(&Control, &TRunControl::RunFinished, [&] { ++finished; });
    Control.mmnCreateShortCutClick();

    EXPECT_TRUE(Dialogs_->Asked.empty());
    EXPECT_EQ(Prompts, QStringList{"Select the shortcut you want to be created. / &Create"});
    ASSERT_TRUE(Control.RunActive());
    EXPECT_EQ(Control.RunAction(), RunActionCreateShortcut);
    EXPECT_EQ(Control.LocalComputerName(), QStringLiteral("ADMINPC"));
    EXPECT_EQ(Control.MachinesQueued(), 1);
    EXPECT_EQ(Views.StatusTexts.value(0), QStringLiteral("Creating Shortcut Action, please be patient!"));
    EXPECT_FALSE(Views.ControlsEnabled);
    ASSERT_TRUE(WaitForRunEnd());

    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Views.Calls,
              (QStringList{"ResetProgress 1", "RunControlsEnabled 0", "FailedPanel 0", "ClearResults", "ClearFailed",
                           "PrepareResultPages 1 Live Results of Shortcut actions / Shows live results "
                           "of all Shortcut actions, please be patient!",
                           "Page Live Results", "ResetProgress 1", "FailedPanel 1", "Page Detailed Results",
                           "ResetProgress 0"}));
    EXPECT_EQ(Views.ComputerLabels, (QStringList{"Successfull Processing: WS00 - 1 of 1", ""}));
    EXPECT_EQ(Views.Progress, std::vector<int>{100});
    EXPECT_TRUE(Views.ControlsEnabled);
    EXPECT_EQ(Views.MostWorkers, 1u);
    EXPECT_EQ(Views.StatusRows().last(), QStringLiteral("WS00 | Creating Shortcut | Word"));
    EXPECT_TRUE(Views.LiveLines().contains("WS00 | Pinging for 3000ms response time"));
    EXPECT_TRUE(Views.MultiTaskingLines().isEmpty());
    EXPECT_EQ(Views.StatusTexts.last(), QString()); // cleared by the end of the run
    EXPECT_TRUE(ShortcutOn(0));
    EXPECT_EQ(Control.MachinesQueued(), 0);
    EXPECT_EQ(Control.MachinesFinished(), 0);
    EXPECT_TRUE(Control.WorkerList().empty());
    EXPECT_EQ(Control.RunAction(), RunActionCreateShortcut); // kept after the run
}

// Two and thirty workers: never more than the limit at once, each completion starts the next machine, the
// progress climbs to exactly 100, each machine gets one multi-tasking line with the caption of its dispatch.
TEST_F(RunControlTest, SeveralWorkersShareTheQueue) {
    Gate.Open();
    struct TCase {
        int Machines;
        int Limit;
        std::vector<int> Progress;
    };
    const TCase cases[] = {{5, 2, {20, 40, 60, 80, 100}}, {kMachines, 30, {}}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Limit);
        Queue.Empty();
        QueueMachines(c.Machines);
        Views.Reset();
        Control.SetWorkerLimit(c.Limit);
        Control.StartCreateShortcutRun();
        EXPECT_EQ(Views.MostWorkers, size_t(std::min(c.Machines, c.Limit)));
        ASSERT_TRUE(WaitForRunEnd());

        EXPECT_TRUE(Views.Calls.contains("Page Multi Tasking"));
        EXPECT_TRUE(Views.Calls.contains("ClearMultiTasking"));
        EXPECT_EQ(Views.MostWorkers, size_t(std::min(c.Machines, c.Limit)));
        if (!c.Progress.empty()) {
            EXPECT_EQ(Views.Progress, c.Progress);
        }
        EXPECT_EQ(int(Views.Progress.size()), c.Machines);
        EXPECT_TRUE(std::is_sorted(Views.Progress.begin(), Views.Progress.end()));
        EXPECT_EQ(Views.Progress.back(), 100);
        EXPECT_EQ(Views.ComputerLabels.value(c.Machines - 1).section(" - ", 1),
                  QStringLiteral("%1 of %1").arg(c.Machines));
        EXPECT_TRUE(Views.LiveLines().isEmpty());
        EXPECT_TRUE(Views.FailedRows().isEmpty()) << Views.FailedRows().join('\n').toStdString();
        ASSERT_EQ(Views.MultiTaskingLines().size(), c.Machines);
        // The first dispatch's workers carry "Creating ShortCut", those started by completions "Creating Shortcut".
        for (int i = 0; i < c.Machines; ++i) {
            const QString caption =
                i < c.Limit ? QStringLiteral("Creating ShortCut") : QStringLiteral("Creating Shortcut");
            EXPECT_TRUE(Views.MultiTaskingLines().contains(Workstation(i) + " | " + caption + " - Finished #0"))
                << Workstation(i).toStdString();
            EXPECT_TRUE(ShortcutOn(i)) << Workstation(i).toStdString();
        }
    }
}

// A fetch run: the window is emptied and shown, every machine's variables arrive, and the workers get the
// definition chosen by the last create run.
TEST_F(RunControlTest, FetchVariablesRunKeepsTheLastChoice) {
    Gate.Open();
    QueueMachines(2);
    Control.SetWorkerLimit(2);
    Control.mmnCreateShortCutClick();
    ASSERT_TRUE(WaitForRunEnd());
    Views.Reset();

    Control.FetchVariablesMenuItemClick();
    ASSERT_TRUE(Control.RunActive());
    EXPECT_EQ(Control.RunAction(), RunActionFetchVariables);
    for (const auto& [number, worker] : Control.WorkerList()) {
        EXPECT_EQ(worker->ShortcutName, QStringLiteral("Word"));
        EXPECT_EQ(worker->SpecialFolderName, QStringLiteral("rsfDeskTop"));
        EXPECT_EQ(worker->RunCaption, QStringLiteral("Fetching Variables"));
    }
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Views.Calls.value(5), QStringLiteral("ShowFetchVariables"));
    EXPECT_TRUE(Views.Calls.contains("PrepareResultPages 1 Live Results of Fetching Variables / Shows live results of "
                                     "all Fetching Variables, please be patient!"));
    EXPECT_TRUE(Views.Variables().contains("WS00 | %windowsfolder%"));
    EXPECT_TRUE(Views.Variables().contains("WS01 | %windowsfolder%"));
    EXPECT_EQ(Views.MultiTaskingLines().size(), 2);
}

// The refusals before a run: an empty queue gives the warning and nothing else; a choice dialog closed without
// its execute button starts nothing and clears nothing; a command while a run is active does nothing.
TEST_F(RunControlTest, NothingStartsWithoutMachinesOrAChoice) {
    Control.mmnCreateShortCutClick();
    Control.FetchVariablesMenuItemClick();
    ASSERT_EQ(Dialogs_->Asked.size(), 2u);
    for (const auto& asked : Dialogs_->Asked) {
        EXPECT_EQ(asked.Icon, QMessageBox::Warning);
        EXPECT_EQ(asked.Text, TRunControl::EmptyQueueText());
    }
    EXPECT_EQ(
        TRunControl::EmptyQueueText(),
        QStringLiteral("Machine queue is empty!\r\rBefore you can execute registry merging\ryou need to scan your "
                       "network for available\rmachines, then drag/drop machines from the\rmachine list to left "
                       "over to machine queue.\r\rOperation aborted."));
    EXPECT_TRUE(Prompts.isEmpty());

    QueueMachines(1);
    ChooseOnPrompt = false;
    Control.mmnRemoveShortCutClick();
    EXPECT_EQ(Prompts, QStringList{"Select the shortcut you want to be removed. / &Remove"});
    EXPECT_FALSE(Control.RunActive());
    EXPECT_TRUE(Views.Calls.isEmpty());
    EXPECT_TRUE(Control.RunAction().isEmpty());
}

// Two machines and one thread: the suggestion; Yes asks for the settings' second page, and a thread count
// confirmed there is the one the run uses; No goes on with one worker.
TEST_F(RunControlTest, SuggestsMultiTaskingForSeveralMachinesOnOneThread) {
    Gate.Open();
    QueueMachines(2);
    Control.SetWorkerLimit(1);
    std::vector<int> pages;
    QObject::connect(&Control, &TRunControl::SettingsPageRequested, [&](int page) {
        pages.push_back(page);
        Control.SetWorkerLimit(2); // confirmed in the settings window
    });
    Dialogs_->QueueButton(QMessageBox::No);
    Control.mmnCreateShortCutClick();
    ASSERT_EQ(Dialogs_->Asked.size(), 1u);
    EXPECT_EQ(Dialogs_->Asked[0].Icon, QMessageBox::Information);
    EXPECT_EQ(Dialogs_->Asked[0].Text,
              QStringLiteral("Currently the program is set to one thread.\rTo speed up processing on multiple "
                             "computers\rwe recommend to enable multi tasking in settings.\r\rDo you want to enable "
                             "this feature now?"));
    EXPECT_TRUE(pages.empty());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Views.MostWorkers, 1u);

    Views.Reset();
    Dialogs_->QueueButton(QMessageBox::Yes);
    Control.mmnCreateShortCutClick();
    EXPECT_EQ(pages, std::vector<int>{1});
    EXPECT_EQ(Control.WorkerList().size(), 2u);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Dialogs_->Unanswered, 0);

    // Two threads now: no further question.
    Control.FetchVariablesMenuItemClick();
    EXPECT_EQ(Dialogs_->Asked.size(), 2u);
    ASSERT_TRUE(WaitForRunEnd());
}

// Live results off with one thread: the multi-tasking page is prepared, yet the live sub-page is active, and
// the workers fill neither list.
TEST_F(RunControlTest, LiveResultsOffWithOneThread) {
    Gate.Open();
    QueueMachines(1);
    Settings.LiveResults = false;
    Control.StartRemoveShortcutRun();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_TRUE(Views.Calls.contains("PrepareResultPages 0 Multi Tasking Results of all Shortcut actions / Shows "
                                     "live results of all Shortcut actions in multi tasking, please be patient!"));
    EXPECT_TRUE(Views.Calls.contains("Page Live Results"));
    EXPECT_FALSE(Views.Calls.contains("ClearMultiTasking"));
    EXPECT_TRUE(Views.LiveLines().isEmpty());
    EXPECT_TRUE(Views.MultiTaskingLines().isEmpty());
    EXPECT_FALSE(Views.StatusRows().isEmpty());
}

// Normal stop with three workers held and ten machines left: nothing further starts, the three carry their
// machines through, and the last completion ends the run.
TEST_F(RunControlTest, NormalStopLetsTheRunningWorkersFinish) {
    QueueMachines(13);
    Control.SetWorkerLimit(3);
    Control.StartCreateShortcutRun();
    ASSERT_TRUE(Gate.WaitArrived(3));
    EXPECT_EQ(Control.MachinesLeft(), 10);

    Control.TerminateProcessingThread(false);
    EXPECT_TRUE(Control.RunActive());
    EXPECT_EQ(Control.WorkerList().size(), 3u);
    for (const auto& [number, worker] : Control.WorkerList())
        EXPECT_TRUE(worker->Terminated());
    Gate.Open();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Views.MostWorkers, 3u);
    EXPECT_EQ(Views.MachinesWithRows(), (QSet<QString>{"WS00", "WS01", "WS02"}));
    EXPECT_EQ(Views.Progress.size(), 3u); // 7, 15, 23 of 13 machines
    EXPECT_EQ(Views.Progress.back(), 23);
    EXPECT_TRUE(ShortcutOn(2));
    EXPECT_FALSE(ShortcutOn(3));
}

// Hard stop with three workers in the middle of their machine: WS00 and WS02 held at their first report, WS01
// held after its shortcut's row, before its multi-tasking line. The run ends at once and its controls come back;
// what the workers reported before the stop is in the results at once, and the status line says that the
// stopped machines are finishing. A new run waits for them: the step each had under way finishes and its rows
// and lines land before the new run starts (WS01's multi-tasking line; WS00 and WS02, stopped before their
// action, a row and a failed-computer row that say so), while their status texts and completions change
// nothing of the new run; and the stopped workers write nothing more on their machines.
TEST_F(RunControlTest, HardStopEndsTheRunAtOnceAndTheStoppedMachinesReportTheirLastStep) {
    QueueMachines(6);
    Control.SetWorkerLimit(3);
    int finished = 0;
    QObject::connect(&Control, &TRunControl::RunFinished, [&] { ++finished; });
    Gate.HoldOnly([reports = std::map<int, int>()](const TWorkerTag& tag) mutable {
        const int report = ++reports[tag.WorkerNumber];
        return tag.RunId == 1 && report == (tag.WorkerNumber == 2 ? 3 : 1);
    });
    Control.StartCreateShortcutRun();
    ASSERT_TRUE(Gate.WaitArrived(3));
    ASSERT_TRUE(ShortcutOn(1));
    EXPECT_TRUE(Views.StatusRows().isEmpty()) << "the reports were applied before the stop";
    const std::uint64_t stoppedRun = Control.RunId();

    Control.TerminateProcessingThread(true);
    EXPECT_FALSE(Control.RunActive());
    EXPECT_TRUE(Control.WorkerList().empty());
    EXPECT_EQ(Control.AbandonedWorkers(), 3);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(Views.ControlsEnabled);
    EXPECT_EQ(Views.Calls.last(), QStringLiteral("ResetProgress 0"));
    EXPECT_EQ(Views.StatusRows(), QStringList{"WS01 | Creating Shortcut | Word"});
    EXPECT_EQ(Views.StatusTexts.last(), TRunControl::StoppedMachinesFinishingText());
    EXPECT_TRUE(Views.Progress.empty());
    const int textsAtStop = int(Views.StatusTexts.size());

    // A new run while the stopped workers are still held: it waits for them.
    QStringList rowsAtStart, failedAtStart, linesAtStart;
    QObject::connect(&Control, &TRunControl::RunStarted, [&] {
        rowsAtStart = Views.StatusRows();
        failedAtStart = Views.FailedRows();
        linesAtStart = Views.MultiTaskingLines();
    });
    Queue.Empty();
    Queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), Workstation(20));
    Control.SetWorkerLimit(1);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Gate.Open();
    });
    Control.StartCreateShortcutRun();
    opener.join();
    EXPECT_EQ(Control.AbandonedWorkers(), 0);
    EXPECT_NE(Control.RunId(), stoppedRun);

    const QString stopped = QStringLiteral("Processing Stopped by a Hard Stop");
    rowsAtStart.sort();
    EXPECT_EQ(rowsAtStart, (QStringList{"WS00 | " + stopped + " | Operation Aborted", "WS01 | Creating Shortcut | Word",
                                        "WS02 | " + stopped + " | Operation Aborted"}));
    failedAtStart.sort();
    EXPECT_EQ(failedAtStart,
              (QStringList{"WS00 | " + stopped + " | CREATESHORTCUT", "WS02 | " + stopped + " | CREATESHORTCUT"}));
    linesAtStart.sort();
    EXPECT_EQ(linesAtStart, (QStringList{"WS00 | " + stopped + " #1", "WS01 | Creating ShortCut - Finished #0",
                                         "WS02 | " + stopped + " #1"}));
    // Between the stop and the new run's own text the status line said nothing of the stopped machines.
    for (int i = textsAtStop; i < Views.StatusTexts.size(); ++i)
        EXPECT_FALSE(Views.StatusTexts[i].contains(QStringLiteral("WS0"))) << Views.StatusTexts[i].toStdString();

    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(Views.Progress, std::vector<int>{100});
    EXPECT_TRUE(Views.ComputerLabels.contains(QStringLiteral("Successfull Processing: WS20 - 1 of 1")));
    EXPECT_TRUE(ShortcutOn(20));
    // The workers stopped before their action left their machines as they were.
    EXPECT_FALSE(ShortcutOn(0));
    EXPECT_FALSE(ShortcutOn(2));
    EXPECT_TRUE(ShortcutOn(1));
}

// The program exits after a hard stop only when the abandoned workers have ended.
TEST_F(RunControlTest, WaitsForAbandonedWorkersBeforeExit) {
    QueueMachines(2);
    Control.SetWorkerLimit(2);
    Control.StartFetchVariablesRun();
    ASSERT_TRUE(Gate.WaitArrived(2));
    Control.TerminateProcessingThread(true);
    ASSERT_EQ(Control.AbandonedWorkers(), 2);
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Gate.Open();
    });
    Control.WaitForAbandonedWorkers();
    opener.join();
    EXPECT_EQ(Control.AbandonedWorkers(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The views took no command for as long as the wait lasted.
    EXPECT_EQ(Views.Calls.mid(Views.Calls.indexOf(QStringLiteral("WaitingForStoppedMachines 1"))),
              (QStringList{"WaitingForStoppedMachines 1", "WaitingForStoppedMachines 0"}));
    // Their rows are applied by the wait; their fetched variables and completions change nothing, and the
    // status line is cleared.
    EXPECT_EQ(Views.MachinesWithRows(), (QSet<QString>{"WS00", "WS01"}));
    testsupport::ProcessEventsFor(50);
    EXPECT_TRUE(Views.Variables().isEmpty());
    EXPECT_TRUE(Views.Progress.empty());
    EXPECT_EQ(Views.StatusTexts.last(), QString());
}

// Edits of the queue during a run change nothing of it: the run processes the machines queued at its start,
// counts against their number and never passes 100 %.
TEST_F(RunControlTest, QueueEditsDuringARunChangeNothingOfIt) {
    QueueMachines(5);
    Control.SetWorkerLimit(2);
    Control.StartCreateShortcutRun();
    ASSERT_TRUE(Gate.WaitArrived(2));

    // Delete three rows, including one not yet started, and queue four other machines.
    Queue.Table().First();
    std::vector<TBookmark> rows{Queue.Table().RowBookmark(0), Queue.Table().RowBookmark(2),
                                Queue.Table().RowBookmark(4)};
    Queue.DeleteRows(rows);
    for (int i = 30; i < 34; ++i)
        Queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), Workstation(i));
    ASSERT_EQ(Queue.Count(), 6);
    Gate.Open();
    ASSERT_TRUE(WaitForRunEnd());

    EXPECT_EQ(Views.MachinesWithRows(), (QSet<QString>{"WS00", "WS01", "WS02", "WS03", "WS04"}));
    EXPECT_EQ(Views.Progress, (std::vector<int>{20, 40, 60, 80, 100}));
    EXPECT_EQ(Views.ComputerLabels.value(4).section(" - ", 1), QStringLiteral("5 of 5"));
    EXPECT_EQ(Queue.Count(), 6);
}

} // namespace

namespace {

// The status pane shows one text: of the texts queued together only the last of the run is shown; a text of
// another run does not count.
TEST_F(RunControlTest, OnlyTheLastOfTheQueuedStatusTextsIsShown) {
    Gate.HoldOnly([held = 0](const TWorkerTag&) mutable { return held++ == 0; }); // the worker's first report
    QueueMachines(1);
    Control.StartCreateShortcutRun();
    ASSERT_TRUE(Gate.WaitArrived(1));
    const TWorkerTag tag{Control.RunId(), 1};
    Views.StatusTexts.clear();
    const auto statusText = [](const TWorkerTag& of, const QString& text) {
        TWorkerReport report;
        report.Kind = TWorkerReport::StatusText;
        report.Tag = of;
        report.Text = text;
        return report;
    };
    Control.Reports()->Report(statusText(tag, QStringLiteral("first")));
    Control.Reports()->Report(statusText(tag, QStringLiteral("second")));
    Control.Reports()->Report(statusText(TWorkerTag{Control.RunId() + 1, 1}, QStringLiteral("of no run")));
    testsupport::ProcessEventsFor(50);
    EXPECT_EQ(Views.StatusTexts, QStringList{"second"});
    Gate.Open();
    ASSERT_TRUE(WaitForRunEnd());
}

} // namespace

namespace {

constexpr int kSweepMachines = 64;
constexpr int kSweepWorkers = 30;
constexpr int kFolderFiles = 12;

QString SweepMachine(int i) {
    return QStringLiteral("HS%1").arg(i, 3, 10, QLatin1Char('0'));
}

QJsonObject SweepDescription() {
    QJsonArray machines{QJsonObject{{"name", "ADMINPC"}, {"domain", "CORP"}, {"os", "xp"}, {"address", "10.8.0.1"}}};
    for (int i = 0; i < kSweepMachines; ++i)
        machines.append(QJsonObject{{"name", SweepMachine(i)},
                                    {"domain", "CORP"},
                                    {"os", "xp"},
                                    {"address", QStringLiteral("10.8.%1.%2").arg(1 + i / 200).arg(1 + i % 200)},
                                    {"profiles", QJsonArray{"jsmith"}},
                                    {"loggedOn", "jsmith"}});
    QJsonArray users{QJsonObject{{"name", "netadmin"}, {"password", "Adm1n!"}, {"admin", true}},
                     QJsonObject{{"name", "jsmith"}, {"password", "pw"}}};
    return QJsonObject{
        {"seed", 29},
        {"localMachine", "ADMINPC"},
        {"logon", QJsonObject{{"domain", "CORP"}, {"user", "netadmin"}, {"password", "Adm1n!"}}},
        {"providers", QJsonArray{QJsonObject{{"name", "Microsoft Windows Network"}, {"domains", QJsonArray{"CORP"}}}}},
        {"domains", QJsonArray{QJsonObject{{"name", "CORP"}, {"kind", "domain"}, {"users", users}}}},
        {"machines", machines}};
}

/// Hard stops at many moments of runs over a network with a round-trip latency, thirty workers at a time, for
/// every kind of definition created and removed; after each stop, every machine whose desktop the run changed
/// must have its row, and a machine left with part of a folder its failed-computer row.
class HardStopSweepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Generated = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(testsupport::GenerateNetwork(SweepDescription(), Generated->path()));
    }
    static void TearDownTestSuite() { Generated.reset(); }

    void SetUp() override {
        ASSERT_TRUE(Net = testsupport::OpenSharedNetwork(Generated->path()));
        Net->SetLatencyMs(1);
        InitializeRegistryServices();
        ASSERT_TRUE(SocketStartup());
        for (int i = 0; i < kSweepMachines; ++i) {
            Desktops.append(testsupport::NativePath(
                *Net, QStringLiteral("\\\\%1\\C$\\Documents and Settings\\jsmith\\Desktop").arg(SweepMachine(i))));
            ASSERT_FALSE(Desktops.last().isEmpty());
            Queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"), SweepMachine(i));
        }
        Control.SetViews(&Views);
        Control.SetResultViews(Views.ResultViews());
        Control.SetQueue(&Queue);
        Control.SetWorkerLimit(kSweepWorkers);
        Control.SettingsSource = [] { return TRunSettings{}; };
        Dialogs_ = std::make_unique<TScriptedDialogs>();
    }

    void TearDown() override {
        Control.WaitForAbandonedWorkers();
        testsupport::WaitUntil([&] { return !Control.RunActive(); }, 20000);
        Net->SetLatencyMs(0);
        SocketCleanup();
    }

    /// A definition of the kind named Name, whose shortcut file, file or folder is written as Name on the
    /// desktop; it becomes the run's choice.
    void Define(TShortCutKind kind, const QString& name) {
        Definitions = std::make_unique<TShortcutDefinitions>();
        DefinitionFolders.push_back(std::make_unique<QTemporaryDir>());
        Definitions->SetFolder(DefinitionFolders.back()->path());
        TShortcutDefinitionRecord d;
        d.Kind = kind;
        d.ShortCutName = name;
        d.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
        if (kind == skNormal) {
            d.TargetFileName = QStringLiteral("C:\\Program Files\\Tools\\tool.exe");
            d.LinkName = name;
            d.ShowCmd = QStringLiteral("Normal");
            d.IconIndex = QStringLiteral("0");
        } else if (kind == skFileCopy) {
            d.SourceLinkFileName = Sources.filePath(name);
            testsupport::WriteFile(d.SourceLinkFileName, "L shortcut bytes");
        } else {
            d.SourceDirectory = Sources.filePath(name);
            for (int f = 0; f < kFolderFiles; ++f)
                testsupport::WriteFile(
                    d.SourceDirectory +
                        (f % 3 == 0 ? QStringLiteral("/sub/file%1.txt") : QStringLiteral("/file%1.txt")).arg(f),
                    "data");
        }
        ASSERT_EQ(Definitions->AddDefinition(d), "");
        Choice = std::make_unique<TDefinitionChoice>(*Definitions);
        Choice->SetAction(kind);
        Choice->Execute();
        Control.SetDefinitions(Definitions.get(), Choice.get());
    }

    /// The files of what the definition wrote on the machine's desktop: 1 for a shortcut or file, the files
    /// of the folder for a Directory Copy; -1 when nothing is there.
    int Written(int machine, TShortCutKind kind, const QString& name) const {
        const QDir desktop(Desktops[machine]);
        const QString entry = kind == skNormal ? name + QStringLiteral(".lnk") : name;
        const QStringList found = desktop.entryList({entry}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (found.isEmpty())
            return -1;
        if (kind != skDirectoryCopy)
            return 1;
        int files = 0;
        QDirIterator it(desktop.filePath(found.first()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next())
            ++files;
        return files;
    }

    static inline std::unique_ptr<QTemporaryDir> Generated;
    simnet::TSimNetwork* Net = nullptr;
    QStringList Desktops;
    QTemporaryDir Sources;
    std::vector<std::unique_ptr<QTemporaryDir>> DefinitionFolders;
    std::unique_ptr<TShortcutDefinitions> Definitions;
    std::unique_ptr<TDefinitionChoice> Choice;
    TQueueTable Queue;
    std::unique_ptr<TScriptedDialogs> Dialogs_;
    TRunControl Control;
    TRecordingViews Views{Control};
};

TEST_F(HardStopSweepTest, EveryMachineAHardStoppedRunChangedHasItsRow) {
    // Stops after this many machines were finished, spread over the run.
    const int stopPoints[] = {1, 11, 29, 47};
    const TShortCutKind kinds[] = {skNormal, skFileCopy, skDirectoryCopy};
    int number = 0;
    int changedWithRows = 0;
    for (const bool create : {true, false}) {
        for (const TShortCutKind kind : kinds) {
            for (const int stopAfter : stopPoints) {
                const QString name = QStringLiteral("Stop%1").arg(++number);
                SCOPED_TRACE(QStringLiteral("%1 %2 kind %3, stopped after %4 machines")
                                 .arg(create ? "create" : "remove", name)
                                 .arg(int(kind))
                                 .arg(stopAfter)
                                 .toStdString());
                Define(kind, name);
                const int whole = kind == skDirectoryCopy ? kFolderFiles : 1;
                if (!create) {
                    Control.StartCreateShortcutRun();
                    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Control.RunActive(); }, 30000));
                    for (int i = 0; i < kSweepMachines; ++i)
                        ASSERT_EQ(Written(i, kind, name), whole) << SweepMachine(i).toStdString();
                }
                Views.Reset();
                if (create)
                    Control.StartCreateShortcutRun();
                else
                    Control.StartRemoveShortcutRun();
                ASSERT_TRUE(testsupport::WaitUntil(
                    [&] { return int(Views.Progress.size()) >= stopAfter || !Control.RunActive(); }, 30000));
                Control.TerminateProcessingThread(true);
                EXPECT_FALSE(Control.RunActive());
                Control.WaitForAbandonedWorkers();

                QStringList unrecorded;
                const QStringList statusRows = Views.StatusRows();
                const QStringList failedRows = Views.FailedRows();
                for (int i = 0; i < kSweepMachines; ++i) {
                    const int written = Written(i, kind, name);
                    const bool changed = create ? written != -1 : written != whole;
                    if (!changed)
                        continue;
                    const QString machine = SweepMachine(i);
                    const bool row = std::any_of(statusRows.begin(), statusRows.end(), [&](const QString& r) {
                        return r.startsWith(machine + QStringLiteral(" | ")) && r.contains(QStringLiteral("Shortcut"));
                    });
                    // A machine left with part of the folder is one Re-Apply must find.
                    const bool partial = written != -1 && written != whole;
                    const bool failed = std::any_of(failedRows.begin(), failedRows.end(),
                                                    [&](const QString& r) { return r.startsWith(machine + " | "); });
                    if (!row || (partial && !failed))
                        unrecorded << QStringLiteral("%1 (%2 of %3 files)").arg(machine).arg(written).arg(whole);
                    else
                        ++changedWithRows;
                }
                EXPECT_TRUE(unrecorded.isEmpty()) << unrecorded.join(QStringLiteral(", ")).toStdString();
            }
        }
    }
    EXPECT_GT(changedWithRows, 0);
}

} // namespace
