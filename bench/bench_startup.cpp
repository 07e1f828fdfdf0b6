// The program's start with a machine list of 5,000 machines beside it: from the creation of the windows to the
// first moment the event loop waits with the start-up done (the machine list loaded, the filter rows, the
// live-update settings, the shortcut definitions and the queue count), and to the moment the tree shows every
// machine. The list comes from a scan of a generated network of 5,000 machines with the default option mask.
// Target: first idle under 1 s.
#include "bench/benchnetwork.h"
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "inventory/machineframe.h"
#include "platform/win/com.h"
#include "ui/actionimages.h"
#include "ui/qvybaseform.h"
#include "ui/tsavedform.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int kMachines = 5000;

const benchsupport::TGeneratedNetwork& Network() {
    static const benchsupport::TGeneratedNetwork network(netgen::LargeNetworkDescription(kMachines));
    return network;
}

/// The program folder with "Machines.nml" from a scan of the whole network.
const QTemporaryDir& ProgramFolder() {
    static QTemporaryDir folder;
    static const bool made = [] {
        TEnumTreeListFrame frame;
        QEventLoop loop;
        QObject::connect(&frame, &TEnumTreeListFrame::OnThreadTerminate, &loop, &QEventLoop::quit);
        frame.LoadAll(dcBasic);
        loop.exec();
        frame.tbMachineData->SaveToFile(folder.filePath(QStringLiteral("Machines.nml")));
        if (frame.tbMachineData->RecordCount() < kMachines / 2)
            benchsupport::Fail("the scan found too few machines", QString::number(frame.tbMachineData->RecordCount()));
        return true;
    }();
    Q_UNUSED(made);
    return folder;
}

void BM_StartToFirstIdle(benchmark::State& state) {
    Network().OpenShared();
    TLibraryServicesScope services;
    InitializeRegistryServices();
    CoInitialize();
    RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
    const QTemporaryDir& folder = ProgramFolder();
    TSavedForm::SetProgramFolder(folder.path());
    double treeMs = 0;
    int machines = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TMainForm* form = CreateProgramWindows(folder.path());
        form->show();
        QEventLoop loop;
        double firstIdle = 0;
        const auto idle =
            QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
                if (form->StartupDone() && firstIdle == 0) {
                    firstIdle = double(clock.nsecsElapsed()) / 1e6;
                    loop.quit();
                }
            });
        loop.exec();
        QObject::disconnect(idle);
        state.SetIterationTime(firstIdle / 1e3);
        // The tree, built in slices after the load, shows every machine.
        TEnumTreeListFrame* frame = form->EnumTreeListFrame1;
        machines = frame->tbMachineData->RecordCount();
        const qint32 lastId = frame->tbMachineData->RowValue(machines - 1, mfID).toInt();
        while (!frame->MachineNodeOfId(lastId))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        treeMs = double(clock.nsecsElapsed()) / 1e6;
        form->hide();
        delete form;
    }
    CoUninitialize();
    state.counters["machines"] = machines;
    state.counters["tree_complete_ms"] = treeMs;
    state.counters["target_ms"] = 1000;
}
BENCHMARK(BM_StartToFirstIdle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Karvelo"));
    UseProgramIconTheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
