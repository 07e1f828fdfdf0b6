// The registry of a generated network: 1,000 GetShellFolderValue calls spread over 30 threads (the desktop
// folder of each machine's interactive user), and the first remote registry connection to a machine.
// Targets: under 1 ms per call, the first connection under 5 ms.
#include "bench/benchnetwork.h"
#include "core/profiles.h"
#include "core/registry.h"
#include "platform/win/registry.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// The workstations are WS000 to WS059. With 1,000 calls spread by i % 60, WS000 to WS039 get 17
// calls each and WS040 to WS059 get 16.
constexpr int kMachines = 60;
constexpr int kCalls = 1000;
// All threads take call indexes from one shared atomic counter.
constexpr int kThreads = 30;

const QString kShellFolders = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// One domain of workstations of every system kind, each with its user logged on.
QJsonObject Description() {
    // Indexed by i % 6, so "xp" covers a third of the workstations; for example WS007 has 7 % 6 =
    // 1, which is xp.
    static const char* systems[] = {"xp", "xp", "vista", "2000", "nt4", "2003"};
    // One administrator account plus user0 to user19, all in the CORP domain.
    QJsonArray users{QJsonObject{{"name", "netadmin"}, {"password", "Adm1n!"}, {"admin", true}}};
    for (int u = 0; u < 20; ++u)
        users.append(
            QJsonObject{{"name", QStringLiteral("user%1").arg(u)}, {"password", QStringLiteral("pw%1").arg(u)}});
    // ADMINPC and DC1 are outside the workstation list, so no call or connection is timed against
    // them.
    QJsonArray machines{
        QJsonObject{{"name", "ADMINPC"}, {"domain", "CORP"}, {"os", "xp"}, {"address", "10.0.0.1"}},
        QJsonObject{{"name", "DC1"}, {"domain", "CORP"}, {"role", "dc"}, {"os", "2003"}, {"address", "10.0.0.2"}}};
    // Workstation i has user i % 20 as both its profile and its logged-on user, at address
    // 10.0.1.(i+1). For example, WS045 has user5 at 10.0.1.46.
    for (int i = 0; i < kMachines; ++i) {
        const QString user = QStringLiteral("user%1").arg(i % 20);
        machines.append(QJsonObject{{"name", QStringLiteral("WS%1").arg(i, 3, 10, QLatin1Char('0'))},
                                    {"domain", "CORP"},
                                    {"os", systems[i % 6]},
                                    {"address", QStringLiteral("10.0.1.%1").arg(i + 1)},
                                    {"profiles", QJsonArray{user}},
                                    {"loggedOn", user}});
    }
    // The program runs as ADMINPC, logged on as netadmin of CORP.
    return QJsonObject{
        {"seed", 3},
        {"localMachine", "ADMINPC"},
        {"logon", QJsonObject{{"domain", "CORP"}, {"user", "netadmin"}, {"password", "Adm1n!"}}},
        {"providers", QJsonArray{QJsonObject{{"name", "Microsoft Windows Network"}, {"domains", QJsonArray{"CORP"}}}}},
        {"domains", QJsonArray{QJsonObject{{"name", "CORP"}, {"kind", "domain"}, {"users", users}}}},
        {"machines", machines}};
}

// A fresh copy of the network, none of its registries read yet.
simnet::TSimNetwork* OpenFreshNetwork() {
    // The description is generated once. Each call opens the network again and reinitializes the
    // registry services on it.
    static const benchsupport::TGeneratedNetwork network(Description());
    simnet::TSimNetwork* net = network.OpenShared();
    InitializeRegistryServices();
    return net;
}

// Uses the same zero-padded format as Description, so these names match the generated machines.
QStringList Workstations() {
    QStringList names;
    for (int i = 0; i < kMachines; ++i)
        names.append(QStringLiteral("WS%1").arg(i, 3, 10, QLatin1Char('0')));
    return names;
}

void BM_GetShellFolderValue_1000Calls30Threads(benchmark::State& state) {
    OpenFreshNetwork();
    const QStringList machines = Workstations();
    // One call per machine first: the measured calls find the hives read, as a running program does.
    for (const QString& m : machines) {
        QString path;
        if (GetShellFolderValue(m, HKEY_USERS, kShellFolders, QStringLiteral("Desktop"), QString(), path) != sfrFound)
            state.SkipWithError(qPrintable(QStringLiteral("no desktop folder on ") + m));
    }
    double totalCallNs = 0;
    double totalWallNs = 0;
    std::int64_t batches = 0;
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<int> failures{0};
        std::atomic<std::int64_t> callNs{0};
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // Each thread claims the next index with a post-increment until it reaches kCalls, so
            // every index from 0 to 999 is called exactly once per iteration, whatever the thread
            // timing.
            threads.emplace_back([&] {
                QElapsedTimer timer;
                for (int i = next++; i < kCalls; i = next++) {
                    QString path;
                    timer.start();
                    const int result = GetShellFolderValue(machines[i % machines.size()], HKEY_USERS, kShellFolders,
                                                           QStringLiteral("Desktop"), QString(), path);
                    // This sums every call's own duration across all threads. With 30 threads
                    // overlapping, the total can be far above the wall time.
                    callNs += timer.nsecsElapsed();
                    if (result != sfrFound)
                        ++failures;
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        const qint64 wallNs = wall.nsecsElapsed();
        // Manual time is the wall time for the whole batch of 1,000 calls.
        state.SetIterationTime(double(wallNs) / 1e9);
        if (failures > 0)
            state.SkipWithError("a call did not find the folder");
        totalCallNs += double(callNs.load());
        totalWallNs += double(wallNs);
        ++batches;
    }
    // Both figures are averaged over all calls in all iterations; with 5 iterations that is 5,000
    // calls. Wall time per call falls below a call's own time as far as the threads overlap.
    const double perCallMs = totalCallNs / double(batches * kCalls) / 1e6;
    const double wallPerCallMs = totalWallNs / double(batches * kCalls) / 1e6;
    state.counters["calls"] = kCalls;
    state.counters["threads"] = kThreads;
    state.counters["ms_per_call"] = perCallMs;
    state.counters["wall_ms_per_call"] = wallPerCallMs;
    std::printf("GetShellFolderValue: %d calls over %d threads: %.3f ms per call (each call's own time), "
                "%.3f ms of wall time per call; target under 1 ms per call\n",
                kCalls, kThreads, perCallMs, wallPerCallMs);
}
BENCHMARK(BM_GetShellFolderValue_1000Calls30Threads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The first connection to each machine reads its registry file; every iteration takes the next machine of a
// fresh network.
void FirstConnection(benchmark::State& state, HKEY root, const char* what) {
    const QStringList machines = Workstations();
    int index = 0;
    double totalNs = 0;
    double worstNs = 0;
    std::int64_t count = 0;
    // A fresh network means no registry file has been read yet, so the first
    // ConnectMachineRegistry to each machine is a first connection.
    OpenFreshNetwork();
    for (auto _ : state) {
        // After every workstation has been used once, the network is reopened outside the timing,
        // so the next connection is again a first one.
        if (index == machines.size()) {
            state.PauseTiming();
            OpenFreshNetwork();
            index = 0;
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        HKEY key = nullptr;
        // Only the connection is timed. RegCloseKey and the bookkeeping follow after the elapsed
        // time is taken.
        const LONG rc = ConnectMachineRegistry(machines[index++], root, key);
        const double ns = double(timer.nsecsElapsed());
        if (rc != ERROR_SUCCESS)
            state.SkipWithError("the connection failed");
        RegCloseKey(key);
        totalNs += ns;
        worstNs = std::max(worstNs, ns);
        ++count;
    }
    // Averaged over the iterations run; the worst single connection is reported beside it.
    state.counters["ms_per_first_connection"] = totalNs / double(count) / 1e6;
    state.counters["worst_ms"] = worstNs / 1e6;
    std::printf("First connection to %s: %.3f ms on average, %.3f ms at worst over %lld machines; target under 5 ms\n",
                what, totalNs / double(count) / 1e6, worstNs / 1e6, static_cast<long long>(count));
}

void BM_FirstRemoteConnection_LocalMachine(benchmark::State& state) {
    FirstConnection(state, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE");
}
// With kMachines iterations, each of the 60 workstations is connected exactly once.
BENCHMARK(BM_FirstRemoteConnection_LocalMachine)->Unit(benchmark::kMillisecond)->Iterations(kMachines);

void BM_FirstRemoteConnection_Users(benchmark::State& state) {
    FirstConnection(state, HKEY_USERS, "HKEY_USERS (the logged-on user's hives)");
}
// This benchmark calls FirstConnection, which opens its own fresh network, so the hives read by
// the HKEY_LOCAL_MACHINE run do not carry over.
BENCHMARK(BM_FirstRemoteConnection_Users)->Unit(benchmark::kMillisecond)->Iterations(kMachines);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunBenchmarks(argc, argv);
}
