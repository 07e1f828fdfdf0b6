// A whole-network scan of a generated network of 5,000 machines, with the default option mask and with every
// information bit, from the start of the scan to the end of the tree it fills, and the longest time the
// user-interface thread is kept from its events meanwhile (measured by a 1 ms timer in that thread), next to the
// same measure on this machine while the program does nothing in that thread (its floor).
// Targets: under 5 s with the default mask; no stall of the user-interface thread over 50 ms.
#include "bench/benchnetwork.h"
#include "bench/stallmeter.h"
#include "core/registry.h"
#include "core/startup.h"
#include "inventory/machineframe.h"
#include "platform/win/com.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTreeWidgetItemIterator>
#include <memory>

namespace {

constexpr int kMachines = 5000;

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
    benchsupport::TStallMeter meter;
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
    benchsupport::SetStallCounters(state, meter, seconds);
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
    benchsupport::DrawOffscreenUnlessTold();
    benchsupport::TTracingApplication app(argc, argv);
    TLibraryServicesScope services;
    CoInitialize();
    benchsupport::RunWithMachineFloor(argc, argv);
    CoUninitialize();
    return 0;
}
