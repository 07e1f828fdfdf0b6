// A run that creates a Normal shortcut on 1,000 queued machines with thirty workers, once through the run control
// with every report applied to real views (the results region with its detailed-results grid and its live and
// multi-tasking lists, the failed-computer region, the status text pane, the progress bar), and once through the
// workers alone, whose reports are only counted. Target: the views cost the run under 20 % more time. Measured without
// network latency (the workers then keep every processor busy and the views compete with them) and with a
// latency of 2 ms on every call to a machine (a network's round trips); the summary prints both and the ratios.
// With BENCH_NO_GRIDS set the two grids are left without their tables, to tell their share of the cost.
#include "bench/benchworkers.h"
#include "deploy/failedcomputers.h"
#include "deploy/failedregion.h"
#include "deploy/fetchvariables.h"
#include "deploy/queuetable.h"
#include "deploy/resultsregion.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/shortcutthread.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvydbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMachines = benchsupport::kRunMachines;
constexpr int kWorkers = 30;
constexpr int kLatencyMs = 2;

// ---- The workers alone ----

/// Milliseconds of the run; Failures and Reports counted.
double RunWorkersAlone(int& failures, long& reports) {
    auto sink = std::make_shared<benchsupport::TBenchReports>();
    QElapsedTimer timer;
    timer.start();
    benchsupport::RunWorkers(benchsupport::WordRun(kWorkers), kMachines, kWorkers, sink);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    failures = sink->Failures;
    reports = sink->Reports;
    return ms;
}

// ---- Through the run control, onto real views ----

/// The main window's views of a run: the results and failed-computer regions over their tables, the status
/// text pane, the progress bar and the fetch-variables window.
class TBenchViews : public IRunViews {
public:
    explicit TBenchViews(TQueueTable& queue) : ResultsRegion(Results), FailedRegion(Failed, queue) {
        auto* layout = new QVBoxLayout(&Window);
        ResultsRegion.setParent(&Window);
        FailedRegion.setParent(&Window);
        Status = new TCustomDrawStatusPane(&Window);
        Progress = new QProgressBar(&Window);
        for (QWidget* w : std::initializer_list<QWidget*>{&ResultsRegion, &FailedRegion, Status, Progress})
            layout->addWidget(w);
        if (qEnvironmentVariableIsSet("BENCH_NO_GRIDS")) {
            ResultsRegion.grdStatus->SetDataSet(nullptr);
            FailedRegion.QvyDbGridFailedPC->SetDataSet(nullptr);
        }
        Window.resize(900, 900);
        Window.show();
    }
    ~TBenchViews() override {
        ResultsRegion.setParent(nullptr);
        FailedRegion.setParent(nullptr);
    }

    void SetStatusText(const QString& text) override { Status->SetCaptionTimed(text); }
    void ResetProgress(bool showPercent) override {
        Progress->setValue(0);
        Progress->setTextVisible(showPercent);
    }
    void SetProgress(int percent) override { Progress->setValue(percent); }
    void SetComputerOfMultiTasking(const QString& text) override { ResultsRegion.SetComputerOfMultiTasking(text); }
    void SetRunControlsEnabled(bool) override {}
    void SetFailedPanelEnabled(bool enabled) override { FailedRegion.SetFailedPanelEnabled(enabled); }
    void UpdateActions() override { FailedRegion.UpdateActions(); }
    void ClearResults() override { ResultsRegion.ClearStatusRows(); }
    void ClearFailed() override { FailedRegion.Clear(); }
    void ShowFetchVariables() override {
        Fetch.Clear();
        Fetch.show();
    }
    void PrepareResultPages(bool liveResults, const TRunActionTexts& texts) override {
        if (liveResults) {
            ResultsRegion.ClearLiveResults();
            ResultsRegion.SetLiveHeader(texts.LiveTop, texts.LiveBottom);
        } else {
            ResultsRegion.ClearMultiTaskingResults();
            ResultsRegion.SetMultiTaskingHeader(texts.MultiTaskingTop, texts.MultiTaskingBottom);
        }
        ResultsRegion.SetLiveTabVisible(liveResults);
        ResultsRegion.SetMultiTaskingTabVisible(!liveResults);
    }
    void ActivateResultsPage(bool live) override {
        ResultsRegion.dxPageControlResult->setCurrentWidget(live ? ResultsRegion.tsLiveResults
                                                                 : ResultsRegion.tsMultiTaskingResults);
    }
    void ClearMultiTasking() override { ResultsRegion.ClearMultiTaskingResults(); }
    void ShowDetailedResults() override {
        ResultsRegion.dxPageControlResult->setCurrentWidget(ResultsRegion.tsDetailedResults);
    }
    /// Where the run writes its workers' rows and lines.
    TRunResultViews ResultViews() { return {&Results, &ResultsRegion, &Failed, &Fetch}; }

    TResultTables Results;
    TFailedComputers Failed;
    QWidget Window;
    TResultsRegion ResultsRegion;
    TFailedRegion FailedRegion;
    TMachineFetchVariables Fetch;
    TCustomDrawStatusPane* Status = nullptr;
    QProgressBar* Progress = nullptr;
};

struct TControlled {
    TControlled() {
        Definitions.SetFolder(Folder.path());
        Definitions.AddDefinition(benchsupport::WordDefinition());
        Choice.SetAction(skNormal);
        Choice.Execute();
        for (int i = 0; i < kMachines; ++i)
            Queue.Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                         benchsupport::WorkstationName(i));
        Control.SetViews(&Views);
        Control.SetResultViews(Views.ResultViews());
        Control.SetQueue(&Queue);
        Control.SetDefinitions(&Definitions, &Choice);
        Control.SetWorkerLimit(kWorkers);
    }
    QTemporaryDir Folder;
    TShortcutDefinitions Definitions;
    TDefinitionChoice Choice{Definitions};
    TQueueTable Queue;
    TBenchViews Views{Queue};
    TRunControl Control;
};

/// Made at the first run, freed before the application object goes.
std::unique_ptr<TControlled> gControlled;

/// Milliseconds of the run; Failures and the rows shown counted.
double RunThroughControl(int& failures, long& rows) {
    if (!gControlled)
        gControlled = std::make_unique<TControlled>();
    TControlled& controlled = *gControlled;
    QElapsedTimer timer;
    timer.start();
    controlled.Control.StartCreateShortcutRun();
    while (controlled.Control.RunActive())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    failures = controlled.Views.Failed.Count();
    rows = controlled.Views.Results.StatusQueue().RecordCount() +
           controlled.Views.ResultsRegion.ListViewMultiTasking->topLevelItemCount();
    return ms;
}

std::map<std::pair<int, int>, double> gMs; // by (latency, through the control): the best run

/// Each iteration runs the workers alone and then the same run through the run control, so that both meet the
/// same load of the machine; the best of each is compared. The iteration's time is the controlled run's.
void BM_ThirtyWorkerRun(benchmark::State& state) {
    const int latency = int(state.range(0));
    simnet::TSimNetwork& net = benchsupport::RunNetwork();
    static bool warm = false;
    net.SetLatencyMs(0);
    if (!warm) { // the machines' registries are read from their files on first use
        int failures = 0;
        long reports = 0;
        RunWorkersAlone(failures, reports);
        warm = true;
    }
    net.SetLatencyMs(latency);
    double bestAlone = 1e300;
    double bestControlled = 1e300;
    for (auto _ : state) {
        int failures = 0;
        long reports = 0;
        long rows = 0;
        bestAlone = std::min(bestAlone, RunWorkersAlone(failures, reports));
        int controlledFailures = 0;
        const double ms = RunThroughControl(controlledFailures, rows);
        bestControlled = std::min(bestControlled, ms);
        state.SetIterationTime(ms / 1000.0);
        state.counters["reports"] = double(reports);
        state.counters["rows_shown"] = double(rows);
        if (failures || controlledFailures)
            state.SkipWithError(qPrintable(QStringLiteral("%1 machines failed").arg(failures + controlledFailures)));
    }
    net.SetLatencyMs(0);
    gMs[{latency, 0}] = bestAlone;
    gMs[{latency, 1}] = bestControlled;
    state.counters["alone_ms"] = bestAlone;
    state.counters["controlled_ms"] = bestControlled;
    state.counters["ratio"] = bestControlled / bestAlone;
}
BENCHMARK(BM_ThirtyWorkerRun)
    ->ArgName("latency_ms")
    ->Arg(0)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThirtyWorkerRun)
    ->ArgName("latency_ms")
    ->Arg(kLatencyMs)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintSummary() {
    std::printf("\nCreate a Normal shortcut on %d queued machines with %d workers (best of the iterations, the two "
                "runs taking turns)\n",
                kMachines, kWorkers);
    for (int latency : {0, kLatencyMs}) {
        const auto alone = gMs.find({latency, 0});
        const auto views = gMs.find({latency, 1});
        if (alone == gMs.end() || views == gMs.end())
            continue;
        const double ratio = views->second / alone->second;
        std::printf("  latency %d ms: workers alone %9.1f ms; run control with views %9.1f ms; ratio %.3f, views "
                    "cost %+.1f %% (target < +20 %%: %s)\n",
                    latency, alone->second, views->second, ratio, (ratio - 1.0) * 100.0,
                    ratio < 1.2 ? "met" : "MISSED");
    }
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gControlled.reset();
    PrintSummary();
    return 0;
}
