// A run that creates a Normal shortcut on 1,000 queued machines with thirty workers, started from the main
// window's "&Create ShortCut on Selected Machines" with every report applied to the window's views (result
// rows, multi-tasking lines, failed computers, status line), against the same run driven by the workers alone
// with their reports dropped. Target: the views cost the run under 20 % more time. The summary prints both
// figures and the ratio.
#include "bench/benchworkers.h"
#include "core/registry.h"
#include "core/sockets.h"
#include "core/startup.h"
#include "deploy/failedcomputers.h"
#include "deploy/machinesetting.h"
#include "deploy/mainform.h"
#include "deploy/queuetable.h"
#include "deploy/resulttables.h"
#include "deploy/runcontrol.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutdefinitions.h"
#include "deploy/shortcutthread.h"
#include "deploy/workerreports.h"
#include "platform/win/com.h"
#include "ui/actionimages.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMachines = 1000;
constexpr int kWorkers = 30;

/// The network, opened once (a run overwrites the shortcuts of the one before), with the services started.
void OpenNetwork() {
    static const benchsupport::TGeneratedNetwork generated(benchsupport::RunNetworkDescription(kMachines));
    static const bool opened = [] {
        generated.OpenShared();
        static TLibraryServicesScope services;
        InitializeRegistryServices();
        SocketStartup();
        CoInitialize();
        return true;
    }();
    Q_UNUSED(opened);
}

double WorkersAloneMs(benchmark::State& state) {
    auto reports = std::make_shared<benchsupport::TBenchReports>();
    QElapsedTimer timer;
    timer.start();
    benchsupport::RunWorkers(benchsupport::WordRun(kWorkers), kMachines, kWorkers, reports);
    if (reports->Failures)
        state.SkipWithError("machines failed in the run of the workers alone");
    return double(timer.nsecsElapsed()) / 1e6;
}

double ThroughWindowMs(benchmark::State& state) {
    QTemporaryDir folder;
    TSavedForm::SetProgramFolder(folder.path());
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    std::unique_ptr<TMainForm> form(CreateProgramWindows(folder.path()));
    form->MachineSetting->findChild<QSpinBox*>(QStringLiteral("seMultiThreads"))->setValue(kWorkers);
    form->MachineSetting->btnOkClick();
    form->show();
    while (!form->StartupDone())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < kMachines; ++i)
        form->QueueTable()->Append(QStringLiteral("Microsoft Windows Network"), QStringLiteral("CORP"),
                                   benchsupport::WorkstationName(i));
    const TShortcutDefinitionRecord word = benchsupport::WordDefinition();
    form->ShortcutDefinitions()->AddDefinition(word);
    TMainForm* window = form.get();
    form->ChooseDefinition = [window, word](const TChoicePrompt&) {
        window->DefinitionChoice()->SelectName(skNormal, word.ShortCutName);
        window->DefinitionChoice()->Execute();
        return true;
    };
    QElapsedTimer timer;
    timer.start();
    form->RunControl->mmnCreateShortCutClick();
    QEventLoop loop;
    QObject::connect(form->RunControl, &TRunControl::RunFinished, &loop, &QEventLoop::quit);
    if (form->RunActive())
        loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const int rows = form->ResultTables()->StatusQueue().RecordCount();
    if (rows < kMachines || form->FailedComputers()->Count() > 0)
        state.SkipWithError("machines failed in the run through the window");
    form->hide();
    return ms;
}

std::vector<double> gAloneMs;
std::vector<double> gWindowMs;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_WorkersAlone(benchmark::State& state) {
    OpenNetwork();
    WorkersAloneMs(state); // the machines' registries are read from their files on first use
    for (auto _ : state) {
        gAloneMs.push_back(WorkersAloneMs(state));
        state.SetIterationTime(gAloneMs.back() / 1000.0);
    }
}
BENCHMARK(BM_WorkersAlone)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ThroughMainWindow(benchmark::State& state) {
    OpenNetwork();
    for (auto _ : state) {
        gWindowMs.push_back(ThroughWindowMs(state));
        state.SetIterationTime(gWindowMs.back() / 1000.0);
    }
}
BENCHMARK(BM_ThroughMainWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    UseProgramIconTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double alone = Median(gAloneMs);
    const double window = Median(gWindowMs);
    if (alone > 0 && window > 0)
        std::printf("\n%d machines, %d workers (median of %zu runs each): workers alone %.0f ms, through the main "
                    "window %.0f ms, ratio %.2f (target under 1.20)\n",
                    kMachines, kWorkers, gAloneMs.size(), alone, window, window / alone);
    // Removing the generated network at exit takes a while; the figures are out before it.
    std::fflush(stdout);
    return 0;
}
