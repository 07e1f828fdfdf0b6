// A whole-network scan of a generated network of 5,000 machines, with the default option mask and with every
// information bit, from the start of the scan to the end of the tree it fills, and the longest time the
// user-interface thread is kept from its events meanwhile (measured by a 1 ms timer in that thread).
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
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kMachines = 5000;

// Processor time of the calling thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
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

void BM_WholeNetworkScan(benchmark::State& state) {
    const auto mask = TDataContentFlags(state.range(0));
    const benchsupport::TGeneratedNetwork& network = Network();
    double longestStallMs = 0;
    double longestBusyMs = 0;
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
        QElapsedTimer sinceTick;
        QElapsedTimer scan;
        double stall = 0;
        double busiest = 0;
        double cpuAtTick = ThreadCpuMs();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
            const double cpu = ThreadCpuMs();
            const double busy = cpu - cpuAtTick;
            cpuAtTick = cpu;
            if ((gap > stall || busy > 10) && qEnvironmentVariableIsSet("KARVELO_BENCH_TRACE"))
                std::fprintf(stderr, "stall %.1f ms (%.1f ms working) at %.0f ms\n", gap, busy,
                             double(scan.nsecsElapsed()) / 1e6);
            stall = std::max(stall, gap);
            busiest = std::max(busiest, busy);
            sinceTick.restart();
        });

        sinceTick.start();
        scan.start();
        ticker.start();
        frame.LoadAll(mask);
        loop.exec();
        const double seconds = double(scan.nsecsElapsed()) / 1e9;
        ticker.stop();
        state.SetIterationTime(seconds);
        longestStallMs = std::max(longestStallMs, stall);
        longestBusyMs = std::max(longestBusyMs, busiest);
        rows = frame.tbMachineData->RecordCount();
        nodes = 0;
        for (QTreeWidgetItemIterator it(frame.tlMachineList); *it; ++it)
            ++nodes;
    }
    state.counters["machines"] = rows;
    state.counters["tree_nodes"] = nodes;
    state.counters["longest_ui_stall_ms"] = longestStallMs;
    // The processor time the user-interface thread spent within that longest gap's worst case: what the program
    // itself kept it busy with, apart from waiting for a processor on a loaded machine.
    state.counters["longest_ui_busy_ms"] = longestBusyMs;
}

BENCHMARK(BM_WholeNetworkScan)
    ->ArgName("mask")
    ->Arg(dcBasic)
    ->Arg(dcAllInformation)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TLibraryServicesScope services;
    CoInitialize();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CoUninitialize();
    return 0;
}
