// A whole-network scan of a generated network of 5,000 machines, with the default option mask and with every
// information bit, from the start of the scan to the end of the tree it fills, and the longest time the
// user-interface thread is kept from its events meanwhile (measured by a 1 ms timer in that thread), next to the
// same measure on this machine while the program does nothing in that thread (its floor).
// Targets: under 5 s with the default mask; no stall of the user-interface thread over 50 ms.
#include "bench/benchnetwork.h"
#include "core/registry.h"
#include "core/startup.h"
#include "inventory/machineframe.h"
#include "platform/win/com.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kMachines = 5000;

// Processor time of the calling thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The part of it spent in the kernel (page faults, system calls).
double ThreadKernelMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

// The generated large network, with every domain trusting the program's domain and its administrators made
// administrators everywhere, so that each machine that is switched on answers every question.
QJsonObject Description() {
    QJsonObject d = netgen::LargeNetworkDescription(kMachines);
    QJsonArray domains;
    for (const QJsonValue& v : d.value(QStringLiteral("domains")).toArray()) {
        QJsonObject domain = v.toObject();
        domain.insert(QStringLiteral("trusts"), QJsonArray{QStringLiteral("DOM0")});
        domains.append(domain);
    }
    d.insert(QStringLiteral("domains"), domains);
    QJsonArray machines;
    for (const QJsonValue& v : d.value(QStringLiteral("machines")).toArray()) {
        QJsonObject machine = v.toObject();
        machine.insert(QStringLiteral("admins"), QJsonArray{QStringLiteral("DOM0\\Domain Admins")});
        machines.append(machine);
    }
    d.insert(QStringLiteral("machines"), machines);
    return d;
}

const benchsupport::TGeneratedNetwork& Network() {
    static const benchsupport::TGeneratedNetwork network(Description());
    return network;
}

// What keeps the user-interface thread from its events: a 1 ms timer in that thread notes every gap between two
// of its ticks, and the tracing application (below) the longest single event the thread handled meanwhile.
class TStallMeter {
public:
    TStallMeter() {
        FTicker.setInterval(1);
        FTicker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&FTicker, &QTimer::timeout, [this] { Tick(); });
    }

    void Start() {
        FGaps.clear();
        LongestEventMs() = 0;
        FCpuAtTick = ThreadCpuMs();
        FSinceTick.start();
        FSinceStart.start();
        FTicker.start();
    }
    void Stop() { FTicker.stop(); }

    double LongestMs() const { return FGaps.empty() ? 0 : *std::max_element(FGaps.begin(), FGaps.end()); }
    int CountOver(double ms) const { return int(std::count_if(FGaps.begin(), FGaps.end(), [ms](double g) { return g > ms; })); }
    /// The gap that 999 of 1000 gaps do not exceed.
    double Percentile999() const {
        if (FGaps.empty())
            return 0;
        std::vector<double> sorted = FGaps;
        const size_t at = std::min(sorted.size() - 1, size_t(double(sorted.size()) * 0.999));
        std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(at), sorted.end());
        return sorted[at];
    }
    /// The longest time one event kept the thread (what the program itself did, and whatever the machine took
    /// from the thread while it did it).
    static double& LongestEventMs() {
        static double longest = 0;
        return longest;
    }

private:
    void Tick() {
        const double gap = double(FSinceTick.nsecsElapsed()) / 1e6;
        FSinceTick.restart();
        const double cpu = ThreadCpuMs();
        if (gap > 20 && qEnvironmentVariableIsSet("KARVELO_BENCH_TRACE"))
            std::fprintf(stderr, "stall %.1f ms (%.1f ms working) at %.0f ms\n", gap, cpu - FCpuAtTick,
                         double(FSinceStart.nsecsElapsed()) / 1e6);
        FCpuAtTick = cpu;
        FGaps.push_back(gap);
    }

    QTimer FTicker;
    QElapsedTimer FSinceTick;
    QElapsedTimer FSinceStart;
    double FCpuAtTick = 0;
    std::vector<double> FGaps;
};

void SetStallCounters(benchmark::State& state, const TStallMeter& meter, double seconds) {
    state.counters["longest_ui_stall_ms"] = meter.LongestMs();
    state.counters["ui_stall_p999_ms"] = meter.Percentile999();
    state.counters["stalls_over_50ms_per_min"] = meter.CountOver(50) * 60.0 / seconds;
    state.counters["longest_ui_event_ms"] = TStallMeter::LongestEventMs();
}

void BM_WholeNetworkScan(benchmark::State& state) {
    const auto mask = TDataContentFlags(state.range(0));
    const benchsupport::TGeneratedNetwork& network = Network();
    TStallMeter meter;
    double seconds = 0;
    int rows = 0;
    int nodes = 0;
    for (auto _ : state) {
        network.OpenShared();
        InitializeRegistryServices();
        TEnumTreeListFrame frame;
        frame.resize(400, 600);
        frame.show();

        QEventLoop loop;
        QObject::connect(&frame, &TEnumTreeListFrame::OnThreadTerminate, &loop, &QEventLoop::quit);
        QElapsedTimer scan;
        scan.start();
        meter.Start();
        frame.LoadAll(mask);
        loop.exec();
        seconds = double(scan.nsecsElapsed()) / 1e9;
        meter.Stop();
        state.SetIterationTime(seconds);
        rows = frame.tbMachineData->RecordCount();
        nodes = 0;
        for (QTreeWidgetItemIterator it(frame.tlMachineList); *it; ++it)
            ++nodes;
    }
    state.counters["machines"] = rows;
    state.counters["tree_nodes"] = nodes;
    SetStallCounters(state, meter, seconds);
}

BENCHMARK(BM_WholeNetworkScan)
    ->ArgName("mask")
    ->Arg(dcBasic)
    ->Arg(dcAllInformation)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The machine's own floor: the same meter while the user-interface thread has nothing to do and one other thread
// of the process keeps a processor busy with allocations, as a scan thread does. A stall the scans show that this
// shows as well is the machine's, not the program's.
void BM_MachineFloor(benchmark::State& state) {
    const double seconds = double(state.range(0));
    TStallMeter meter;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::unique_ptr<QThread> busy(QThread::create([&stop] {
            std::vector<QString> kept;
            while (!stop.load()) {
                for (int i = 0; i < 1000; ++i)
                    kept.push_back(QString(200, QLatin1Char('x')));
                if (kept.size() > 100000)
                    kept.clear();
            }
        }));
        busy->start();
        QEventLoop loop;
        QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
        meter.Start();
        loop.exec();
        meter.Stop();
        stop.store(true);
        busy->wait();
        state.SetIterationTime(seconds);
    }
    SetStallCounters(state, meter, seconds);
}

BENCHMARK(BM_MachineFloor)
    ->ArgName("seconds")
    ->Arg(5)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Notes the longest event the user-interface thread handles; with KARVELO_BENCH_TRACE set it also prints every
// event that took over 10 ms with the processor time the thread had meanwhile, so that a stall can be told apart
// from waiting for a processor.
class TTracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const double cpuBefore = FTrace ? ThreadCpuMs() : 0;
        const double kernelBefore = FTrace ? ThreadKernelMs() : 0;
        const int type = event->type(); // the event may be gone afterwards
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        TStallMeter::LongestEventMs() = std::max(TStallMeter::LongestEventMs(), ms);
        if (FTrace && ms > 10)
            std::fprintf(stderr, "  event %d: %.1f ms (%.1f ms working, %.1f ms of it in the kernel)\n", type, ms,
                         ThreadCpuMs() - cpuBefore, ThreadKernelMs() - kernelBefore);
        return result;
    }

private:
    const bool FTrace = qEnvironmentVariableIsSet("KARVELO_BENCH_TRACE");
};

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    TTracingApplication app(argc, argv);
    TLibraryServicesScope services;
    CoInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average %s\n", benchsupport::LoadAverage().c_str());
    CoUninitialize();
    return 0;
}
