// Dropping 5,000 machines of the machine tree (a whole provider selected) on the main window's machine queue: the
// time from the drop to the last machine queued, and the longest time the user-interface thread is kept from its
// events meanwhile, next to the same measure on this machine while that thread has nothing to do (its floor).
// Target: no stall of the user-interface thread over 100 ms.
#include "bench/benchnetwork.h"
#include "bench/stallmeter.h"
#include "core/registry.h"
#include "core/startup.h"
#include "deploy/mainform.h"
#include "deploy/queueregion.h"
#include "deploy/queuetable.h"
#include "inventory/machineframe.h"
#include "platform/win/com.h"
#include "ui/qvydbgrid.h"
#include "ui/tsavedform.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTreeView>
#include <cstdio>
#include <memory>

namespace {

// Rows appended to the machine table in each iteration. The poll treats the drop as finished once
// the queue holds this many machines.
constexpr int kMachines = 5000;
// The machines are spread over DOM0 to DOM9 by i % kDomains, so machine 23 lands in DOM3 and each
// domain gets 500 machines.
constexpr int kDomains = 10;

// The static locals make the generated network, the library services, the registry services and
// COM start once per process, however often this is called. The TLibraryServicesScope inside the
// lambda is itself static, so the services stay up until exit.
void OpenNetwork() {
    static const benchsupport::TGeneratedNetwork generated(benchsupport::RunNetworkDescription(2));
    static const bool opened = [] {
        generated.OpenShared();
        static TLibraryServicesScope services;
        InitializeRegistryServices();
        CoInitialize();
        return true;
    }();
    Q_UNUSED(opened);
}

// Each iteration builds a new main window over a new temporary program folder, so saved window
// state from an earlier iteration is not picked up.
void BM_DropOnQueue(benchmark::State& state) {
    OpenNetwork();
    benchsupport::TStallMeter meter;
    double seconds = 0;
    int queued = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        TSavedForm::SetProgramFolder(folder.path());
        // The registry path is set before the windows are created, in the same order main uses.
        RegIni_Path = QStringLiteral("Software\\Sorvanto 2.x");
        std::unique_ptr<TMainForm> form(CreateProgramWindows(folder.path()));
        form->show();
        // Processes events in 5 ms slices until the window reports its startup done, so the drop
        // does not race its initial loading.
        while (!form->StartupDone())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        TEnumTreeListFrame* frame = form->EnumTreeListFrame1;
        TkbmMemTable& machines = *frame->tbMachineData;
        // The 5,000 appends sit between DisableControls and EnableControls, and the tree is then
        // rebuilt once with RebuildTree.
        machines.DisableControls();
        for (int i = 0; i < kMachines; ++i) {
            machines.Append();
            machines.Field(mfDataContentFlag)->SetAsLargeInt(qint64(dcBasic | dcDescription));
            machines.Field(mfProviderName)->SetAsString(QStringLiteral("Microsoft Windows Network"));
            machines.Field(mfDomainName)->SetAsString(QStringLiteral("DOM%1").arg(i % kDomains));
            machines.Field(mfMachineName)->SetAsString(benchsupport::WorkstationName(i));
            machines.Field(mfDescription)->SetAsString(QStringLiteral("Workstation"));
            machines.Post();
        }
        machines.EnableControls();
        frame->RebuildTree();
        // Every row has the same provider, so selecting the first top-level item selects all 5,000
        // machines for the drag.
        frame->tlMachineList->topLevelItem(0)->setSelected(true);
        std::unique_ptr<QMimeData> data(frame->MachineDragData());
        // If the frame yields no drag data, the iteration is skipped with an error.
        if (!data) {
            state.SkipWithError("no machines to drag");
            return;
        }
        QWidget* target = form->QueueRegion->grdServiceInstall->View()->viewport();
        TQueueTable& queue = *form->QueueTable();

        QElapsedTimer timer;
        double dropMs = 0;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        // Runs every 1 ms. It records the drop time the first time the queue reaches kMachines,
        // then ends the loop 300 ms later. It also ends the loop after 60 s whatever the queue
        // holds.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dropMs == 0 && queue.Count() >= kMachines)
                dropMs = double(timer.nsecsElapsed()) / 1e6;
            if (dropMs > 0 && double(timer.nsecsElapsed()) / 1e6 > dropMs + 300)
                loop.quit(); // what the window does after the last machine is measured as well
            if (timer.elapsed() > 60000)
                loop.quit();
        });
        // The meter starts before the 50 ms delay, so its record begins while the user-interface
        // thread is still idle.
        meter.Start();
        // The drag-enter and drop are sent synchronously to the grid's viewport from inside the
        // running loop. The timer and the poll start just before them, so the elapsed time begins
        // at the drop.
        QTimer::singleShot(50, [&] {
            timer.start();
            poll.start();
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &enter);
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &drop);
            // An unaccepted event is only reported on stderr. The iteration still runs to the end
            // of the loop.
            if (!enter.isAccepted() || !drop.isAccepted())
                std::fprintf(stderr, "drop not accepted (%d %d)\n", enter.isAccepted(), drop.isAccepted());
        });
        loop.exec();
        meter.Stop();
        poll.stop();
        // This span runs from the drop to the end of the loop, including the 300 ms tail, and it
        // is what the stall counters are set against.
        seconds = double(timer.nsecsElapsed()) / 1e9;
        queued = queue.Count();
        // The iteration's reported time is the drop-to-last-queued time, not the whole span.
        state.SetIterationTime(dropMs / 1000.0);
        form->hide();
    }
    state.counters["machines_queued"] = queued;
    benchsupport::SetStallCounters(state, meter, seconds);
}

BENCHMARK(BM_DropOnQueue)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Called before the application object is constructed.
    benchsupport::DrawOffscreenUnlessTold();
    benchsupport::TTracingApplication app(argc, argv);
    benchsupport::RunWithMachineFloor(argc, argv);
    return 0;
}
