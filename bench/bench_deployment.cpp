// A run that creates a Normal shortcut on the desktops of 1,000 machines of a generated network, with one
// worker and with thirty. Without latency: the cost of a machine (target: under 2 ms). With a latency of
// 2 ms on every call to a machine: the one-worker time per machine (target: at most 100 ms) and the
// thirty-worker run against the ideal, the one-worker time divided by thirty (target: within 1.5 times the
// ideal). The one-worker run with latency is measured on the first 50 machines and scaled to 1,000, since it
// alone would take minutes. Beside each time: the round trips per machine, every call that addresses a
// machine (target for a Normal create: at most 40).
//
// Two single-machine runs at 2 ms with one worker complete the figures: a Normal create with every check
// on and alternate credentials for the domain (target: at most 40 round trips), and the fetch of a machine's
// variables (target: at most 60 round trips). The summary prints the figures and the ratio.
#include "bench/benchworkers.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutthread.h"
#include "deploy/workerreports.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr int kMachines = benchsupport::kRunMachines;
constexpr int kLatencyMs = 2;
constexpr int kOneWorkerLatencySample = 50;

/// One run over the first Count machines with at most Threads workers at a time; its milliseconds, and the
/// processor time the whole process spent in it.
double RunOnce(int count, int threads, benchmark::State& state, double* cpuMs = nullptr,
               const TRunSnapshot* given = nullptr) {
    const TRunSnapshot run = given ? *given : benchsupport::WordRun(threads);
    auto reports = std::make_shared<benchsupport::TBenchReports>();
    QElapsedTimer timer;
    timer.start();
    const std::clock_t cpuStart = std::clock();
    benchsupport::RunWorkers(run, count, threads, reports);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (cpuMs)
        *cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
    if (reports->Failures)
        state.SkipWithError(qPrintable(
            QStringLiteral("%1 machines failed, first %2").arg(reports->Failures).arg(reports->FirstFailure)));
    return ms;
}

std::map<std::string, double> gRunMs;  // by "threads/latency": the run's time for 1,000 machines
std::map<std::string, double> gCpuMs;  // by "threads/latency": processor time per machine
std::map<std::string, double> gTrips;  // by "threads/latency" or single run: round trips per machine
std::map<std::string, double> gSingle; // by single run: milliseconds per machine

/// Round trips of the whole network per machine worked on (those to other machines, such as a domain
/// controller, count for the machine whose work made them).
double TripsPerMachine(simnet::TSimNetwork& net, int count) {
    return double(net.RoundTrips()) / count;
}

void BM_CreateShortcutRun(benchmark::State& state) {
    const int threads = int(state.range(0));
    const int latency = int(state.range(1));
    simnet::TSimNetwork& net = benchsupport::RunNetwork();
    static bool warm = false;
    net.SetLatencyMs(0);
    if (!warm) { // the machines' registries are read from their files on first use
        RunOnce(kMachines, 30, state);
        warm = true;
    }
    net.SetLatencyMs(latency);
    const int count = threads == 1 && latency > 0 ? kOneWorkerLatencySample : kMachines;
    double ms = 0;
    double cpuMs = 0;
    double trips = 0;
    for (auto _ : state) {
        net.ResetRoundTrips();
        ms = RunOnce(count, threads, state, &cpuMs);
        trips = TripsPerMachine(net, count);
        state.SetIterationTime(ms / 1000.0);
    }
    net.SetLatencyMs(0);
    const double perMachine = ms / count;
    state.counters["ms_per_machine"] = perMachine;
    state.counters["cpu_ms_per_machine"] = cpuMs / count;
    state.counters["round_trips_per_machine"] = trips;
    state.counters["machines"] = count;
    const std::string key = std::to_string(threads) + "/" + std::to_string(latency);
    gRunMs[key] = perMachine * kMachines;
    gCpuMs[key] = cpuMs / count;
    gTrips[key] = trips;
}
BENCHMARK(BM_CreateShortcutRun)
    ->ArgNames({"workers", "latency_ms"})
    ->Args({1, 0})
    ->Args({30, 0})
    ->Args({1, kLatencyMs})
    ->Args({30, kLatencyMs})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kSingleMachines = 20;

/// One worker at 2 ms latency, machine after machine: a Normal create with every check on and alternate
/// credentials for the domain (0), or the fetch of the variables (1).
void BM_OneMachine(benchmark::State& state) {
    const bool fetch = state.range(0) == 1;
    simnet::TSimNetwork& net = benchsupport::RunNetwork();
    TRunSnapshot run = benchsupport::WordRun(1);
    run.AlwaysPing = true;
    run.UseAltCredentials = true;
    run.SkipAdminAssureRights = true;
    run.CheckForRRSRunning = true;
    run.CheckForAdminPrivilege = true;
    run.EnableWorkDomainCheck = true;
    run.AltCredentials = {TAltCredentialRow{QStringLiteral("CORP"), QStringLiteral("netadmin"),
                                            QString::fromLatin1(QByteArray("Adm1n!").toBase64())}};
    if (fetch)
        run.RunAction = RunActionFetchVariables;
    net.SetLatencyMs(kLatencyMs);
    double ms = 0;
    double trips = 0;
    for (auto _ : state) {
        net.ResetRoundTrips();
        ms = RunOnce(kSingleMachines, 1, state, nullptr, &run);
        trips = TripsPerMachine(net, kSingleMachines);
        state.SetIterationTime(ms / 1000.0);
    }
    net.SetLatencyMs(0);
    state.counters["ms_per_machine"] = ms / kSingleMachines;
    state.counters["round_trips_per_machine"] = trips;
    const std::string key = fetch ? "fetch" : "checked";
    gSingle[key] = ms / kSingleMachines;
    gTrips[key] = trips;
}
BENCHMARK(BM_OneMachine)
    ->ArgName("fetch")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void PrintSummary() {
    auto figure = [](const char* key) {
        auto it = gRunMs.find(key);
        return it == gRunMs.end() ? -1.0 : it->second;
    };
    std::printf("\nCreate a Normal shortcut on %d machines (load average %s)\n", kMachines,
                benchsupport::LoadAverage().c_str());
    const double one = figure("1/0");
    const double thirty = figure("30/0");
    if (one >= 0)
        std::printf("  no latency, 1 worker:   %9.1f ms, %.3f ms per machine (target < 2 ms), processor %.3f ms per "
                    "machine, %.1f round trips per machine (target <= 40)\n",
                    one, one / kMachines, gCpuMs["1/0"], gTrips["1/0"]);
    if (thirty >= 0)
        std::printf(
            "  no latency, 30 workers: %9.1f ms, %.3f ms per machine, processor %.3f ms per machine, %.1f round "
            "trips per machine\n",
            thirty, thirty / kMachines, gCpuMs["30/0"], gTrips["30/0"]);
    const double slow = figure("1/2");
    const double fast = figure("30/2");
    if (slow >= 0)
        std::printf(
            "  %d ms latency, 1 worker:   %9.1f ms, %.1f ms per machine (target <= 100 ms), %.1f round trips per "
            "machine (measured on %d machines, scaled)\n",
            kLatencyMs, slow, slow / kMachines, gTrips["1/2"], kOneWorkerLatencySample);
    if (slow >= 0 && fast >= 0) {
        const double ideal = slow / 30.0;
        std::printf(
            "  %d ms latency, 30 workers: %9.1f ms; ideal %.1f ms; ratio %.2f (target <= 1.5), %.1f round trips "
            "per machine\n",
            kLatencyMs, fast, ideal, fast / ideal, gTrips["30/2"]);
    }
    if (gSingle.count("checked"))
        std::printf("\nOne machine at a time, %d ms latency, 1 worker (%d machines)\n"
                    "  Normal create, every check on, alternate credentials: %.1f ms per machine, %.1f round trips "
                    "per machine (target <= 40)\n",
                    kLatencyMs, kSingleMachines, gSingle["checked"], gTrips["checked"]);
    if (gSingle.count("fetch"))
        std::printf("  fetch the variables of a machine:                      %.1f ms per machine, %.1f round trips "
                    "per machine (target <= 60)\n",
                    gSingle["fetch"], gTrips["fetch"]);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
