// A run that creates a Normal shortcut on 1,000 queued machines with thirty workers, once through the run control
// with every report applied to real views (the results region with its detailed-results grid and its live and
// multi-tasking lists, the failed-computer region, the status text pane, the progress bar), and once through the
// workers alone, whose reports are only counted. Target: the views cost the run under 20 % more time. Measured without
// network latency (the workers then keep every processor busy and the views compete with them) and with a
// latency of 2 ms on every call to a machine (a network's round trips); the summary prints both and the ratios.
// With BENCH_NO_GRIDS set the two grids are left without their tables, to tell their share of the cost.
//
// BM_HardStopInPing: sixty switched-off machines queued, thirty workers inside their ping (3 s time-out, the echo
// waiting as on a real network) when the run is hard-stopped; then the wait for the stopped workers that a new
// run, Re-Apply and the exit make. Measured: the time from the stop until the wait ends, the longest time the
// user-interface thread went without handling an event during the wait (a 1 ms timer), and the rows (detailed
// results and multi-tasking lines) applied before the stop, during the wait and after it. Targets: the wait ends
// within about 1 s of the stop, and events are handled at least every 100 ms. BM_HardStopMidMachine makes the same
// measurement on sixty machines that answer, with a latency of 20 ms on every call to a machine, stopped 150 ms into
// their work: the wait then lasts as long as the step under way (a step that changes the machine finishes), and
// only the target for the events applies.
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
#include "platform/win/icmp.h"
#include "ui/customstatuspanelqvy.h"
#include "ui/qvydbgrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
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
    void SetWaitingForStoppedMachines(bool waiting) override { Window.setEnabled(!waiting); }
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

/// The run control over real views, its queue holding Count workstations of the run network from First on.
struct TControlled {
    explicit TControlled(int first = 0, int count = kMachines) {
        Definitions.SetFolder(Folder.path());
        Definitions.AddDefinition(benchsupport::WordDefinition());
        Choice.SetAction(skNormal);
        Choice.Execute();
        for (int i = first; i < first + count; ++i)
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

// ---- The wait after a hard stop ----

constexpr int kStoppedMachines = 60;
constexpr int kOffFirst = 900;  // WS0900 .. WS0959: switched off for BM_HardStopInPing only
constexpr int kBusyFirst = 800; // WS0800 .. WS0859: at work when BM_HardStopMidMachine stops them
constexpr int kBusyLatencyMs = 20;
constexpr int kWaitTargetMs = 1000;
constexpr int kGapTargetMs = 100;

struct THardStopFigures {
    double StopToEndMs = 0;  // from the hard stop until the wait ended
    double LongestGapMs = 0; // the longest time without an event handled, during the wait
    int Abandoned = 0;
    long RowsBeforeStop = 0;
    long RowsDuringWait = 0; // applied by the stop itself and during the wait
    long RowsAfterWait = 0;
};
/// By measurement: "ping" and "mid-machine".
std::map<std::string, std::vector<THardStopFigures>> gHardStops;

/// Made at the first hard stop of each measurement, freed before the application object goes.
std::unique_ptr<TControlled> gOff;
std::unique_ptr<TControlled> gBusy;

long RowsShown(TControlled& controlled) {
    return controlled.Views.Results.StatusQueue().RecordCount() +
           controlled.Views.ResultsRegion.ListViewMultiTasking->topLevelItemCount();
}

void ProcessEventsFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void SwitchMachines(simnet::TSimNetwork& net, int first, bool online) {
    for (int i = first; i < first + kStoppedMachines; ++i)
        net.FindMachine(benchsupport::WorkstationName(i))->Online = online;
}

/// Starts a run, hard-stops it StopAfterMs after every worker of its first dispatch has made its first report,
/// and waits for the stopped workers as a new run would.
THardStopFigures HardStopAndWait(TControlled& controlled, int stopAfterMs) {
    THardStopFigures figures;
    std::atomic<int> reported{0};
    controlled.Control.WorkerReportHook = [&reported](const TWorkerTag&) { ++reported; };
    controlled.Control.StartCreateShortcutRun();
    QElapsedTimer started;
    started.start();
    while (reported.load() < kWorkers && started.elapsed() < 5000)
        ProcessEventsFor(5);
    ProcessEventsFor(stopAfterMs);
    figures.RowsBeforeStop = RowsShown(controlled);

    QElapsedTimer sinceStop;
    sinceStop.start();
    controlled.Control.TerminateProcessingThread(true);
    figures.Abandoned = controlled.Control.AbandonedWorkers();
    std::vector<qint64> ticks;
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticks.push_back(sinceStop.nsecsElapsed()); });
    ticker.start();
    const qint64 waitStart = sinceStop.nsecsElapsed();
    controlled.Control.WaitForAbandonedWorkers();
    const qint64 waitEnd = sinceStop.nsecsElapsed();
    ticker.stop();
    const long rowsAtEnd = RowsShown(controlled);
    ProcessEventsFor(200);

    figures.StopToEndMs = double(waitEnd) / 1e6;
    qint64 last = waitStart;
    qint64 longest = 0;
    for (const qint64 tick : ticks) {
        longest = std::max(longest, tick - last);
        last = tick;
    }
    longest = std::max(longest, waitEnd - last);
    figures.LongestGapMs = double(longest) / 1e6;
    figures.RowsDuringWait = rowsAtEnd - figures.RowsBeforeStop;
    figures.RowsAfterWait = RowsShown(controlled) - rowsAtEnd;
    controlled.Control.WorkerReportHook = nullptr;
    return figures;
}

void RecordHardStop(benchmark::State& state, const std::string& measurement, const THardStopFigures& figures) {
    gHardStops[measurement].push_back(figures);
    state.SetIterationTime(figures.StopToEndMs / 1000.0);
    state.counters["stop_to_wait_end_ms"] = figures.StopToEndMs;
    state.counters["longest_gap_ms"] = figures.LongestGapMs;
    state.counters["rows_during_wait"] = double(figures.RowsDuringWait);
    state.counters["rows_after_wait"] = double(figures.RowsAfterWait);
    if (figures.Abandoned == 0)
        state.SkipWithError("no worker was running at the stop");
}

/// Each iteration: a run over the sixty switched-off machines, hard-stopped while its thirty workers wait in their
/// ping, and the wait for them. The iteration's time is the time from the stop until the wait ended.
void BM_HardStopInPing(benchmark::State& state) {
    simnet::TSimNetwork& net = benchsupport::RunNetwork();
    net.SetLatencyMs(0);
    SwitchMachines(net, kOffFirst, false);
    SetIcmpSimulatedDelay(true);
    if (!gOff)
        gOff = std::make_unique<TControlled>(kOffFirst, kStoppedMachines);
    for (auto _ : state)
        RecordHardStop(state, "ping", HardStopAndWait(*gOff, 300));
    SetIcmpSimulatedDelay(false);
    SwitchMachines(net, kOffFirst, true);
}
BENCHMARK(BM_HardStopInPing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Each iteration: a run over sixty machines that answer, each call to a machine taking 20 ms, hard-stopped 150 ms
/// into the work of its first thirty, and the wait for them.
void BM_HardStopMidMachine(benchmark::State& state) {
    simnet::TSimNetwork& net = benchsupport::RunNetwork();
    net.SetLatencyMs(kBusyLatencyMs);
    if (!gBusy)
        gBusy = std::make_unique<TControlled>(kBusyFirst, kStoppedMachines);
    for (auto _ : state)
        RecordHardStop(state, "mid-machine", HardStopAndWait(*gBusy, 150));
    net.SetLatencyMs(0);
}
BENCHMARK(BM_HardStopMidMachine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintHardStops(const std::string& measurement, const char* title, bool waitTarget) {
    const auto found = gHardStops.find(measurement);
    if (found == gHardStops.end())
        return;
    std::printf("\n%s\n", title);
    double worstWait = 0;
    double worstGap = 0;
    for (const THardStopFigures& f : found->second) {
        std::printf("  %d workers stopped; the wait ended %7.1f ms after the stop; longest gap between events %7.1f "
                    "ms; rows before the stop %ld, applied by the stop and during the wait %ld, after it %ld\n",
                    f.Abandoned, f.StopToEndMs, f.LongestGapMs, f.RowsBeforeStop, f.RowsDuringWait, f.RowsAfterWait);
        worstWait = std::max(worstWait, f.StopToEndMs);
        worstGap = std::max(worstGap, f.LongestGapMs);
    }
    if (waitTarget)
        std::printf("  worst: wait %.1f ms (target <= ~%d ms: %s), gap %.1f ms (target <= ~%d ms: %s)\n", worstWait,
                    kWaitTargetMs, worstWait <= kWaitTargetMs ? "met" : "MISSED", worstGap, kGapTargetMs,
                    worstGap <= kGapTargetMs ? "met" : "MISSED");
    else
        std::printf("  worst: wait %.1f ms (the step under way), gap %.1f ms (target <= ~%d ms: %s)\n", worstWait,
                    worstGap, kGapTargetMs, worstGap <= kGapTargetMs ? "met" : "MISSED");
}

void PrintSummary() {
    if (!gMs.empty())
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
    PrintHardStops("ping",
                   "Hard stop of the workers inside the ping of 60 switched-off machines (3000 ms time-out, simulated "
                   "echo delay on), then the wait for them",
                   true);
    PrintHardStops("mid-machine",
                   "Hard stop of the workers 150 ms into their work on 60 machines (20 ms on every call to a machine), "
                   "then the wait for them",
                   false);
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gControlled.reset();
    gOff.reset();
    gBusy.reset();
    PrintSummary();
    return 0;
}
