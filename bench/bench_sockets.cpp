// Reverse lookups over a whole /16 and pings from thirty threads at once, against a generated network of
// 5,000 machines (10.0.0.0 .. 10.0.19.135; the rest of 10.0.0.0/16 is unknown to it).
// Targets: every address of the /16 looked up in under 0.5 s; each ping's own cost beyond the simulated
// round-trip time under 50 microseconds.
//
// The simulated echo reports the machine's ping time without waiting for it (the default): the time a ping
// takes there is its own cost. BM_Ping10000On30ThreadsWaiting lets each echo wait its round trip (and an
// unanswered one its time-out) as on a real network, and compares it with the same waits made by plain
// sleeps on as many threads: the difference is the pings' own cost; the sleeps' excess over the times
// asked for is this computer's timer oversleep, shown apart.
#include "bench/benchnetwork.h"
#include "core/sockets.h"
#include "platform/win/icmp.h"
#include "platform/win/winsock.h"

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr int kMachines = 5000;
constexpr int kPings = 10000;
constexpr int kThreads = 30;
constexpr DWORD kTimeoutMs = 50;

void OpenNetwork() {
    static const bool opened = [] {
        static const benchsupport::TGeneratedNetwork network(netgen::LargeNetworkDescription(kMachines));
        network.OpenShared();
        return SocketStartup();
    }();
    (void)opened;
}

void BM_ReverseLookupSlash16(benchmark::State& state) {
    OpenNetwork();
    int known = 0;
    QElapsedTimer timer;
    timer.start();
    for (auto _ : state) {
        known = 0;
        TIPRangeCursor cursor;
        if (!FirstIPInRange(QStringLiteral("10.0.0.0"), QStringLiteral("10.0.255.255"), cursor))
            state.SkipWithError("the range did not start");
        int addresses = 0;
        do {
            ++addresses;
            if (const hostent* entry = gethostbyaddr(&cursor.Current, 4, AF_INET)) {
                benchmark::DoNotOptimize(entry->h_name.size());
                ++known;
            }
        } while (NextIPInRange(cursor));
        if (addresses != 65536)
            state.SkipWithError("the walk missed addresses");
    }
    state.counters["addresses"] = 65536;
    state.counters["known"] = known;
    state.counters["us_per_lookup"] = double(timer.nsecsElapsed()) * 1e-3 / (65536.0 * double(state.iterations()));
}
BENCHMARK(BM_ReverseLookupSlash16)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Hosts of the pings: machines by address and by name, offline ones among them (every tenth), and
// addresses the network does not know.
std::vector<QString> PingTargets() {
    std::vector<QString> targets;
    for (int i = 0; i < kPings; ++i) {
        const int m = (i * 7919) % (kMachines + kMachines / 10);
        if (m >= kMachines)
            targets.push_back(QStringLiteral("10.0.200.%1").arg(m % 256));
        else if (i % 2)
            targets.push_back(QStringLiteral("10.0.%1.%2").arg(m / 256).arg(m % 256));
        else
            targets.push_back(QStringLiteral("WS%1").arg(m, 5, 10, QLatin1Char('0')));
    }
    return targets;
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct TPingRun {
    double WallSeconds = 0;
    double CpuSeconds = 0;    // of the whole process: what the pings cost the computer
    double ThreadSeconds = 0; // summed over the threads
    double WaitedSeconds = 0; // simulated round trips and time-outs, summed over the threads
    int Answered = 0;
};

// Each thread takes the next target until none is left. Ping false: the same waits by plain sleeps, the
// baseline of what this computer's timers add to them.
TPingRun RunPings(const std::vector<QString>& targets, bool waiting, std::vector<DWORD>* waits = nullptr,
                  bool ping = true) {
    SetIcmpSimulatedDelay(waiting);
    std::atomic<std::size_t> next{0};
    std::atomic<long long> threadNs{0};
    std::atomic<long long> waitedMs{0};
    std::atomic<int> answered{0};
    const double cpuStart = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            const auto start = std::chrono::steady_clock::now();
            long long waited = 0;
            for (std::size_t i = next++; i < targets.size(); i = next++) {
                DWORD wait = kTimeoutMs;
                if (!ping) {
                    wait = (*waits)[i];
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                } else if (DWORD roundTrip = 0; PingHostRtt(targets[i], roundTrip, kTimeoutMs)) {
                    ++answered;
                    wait = roundTrip;
                }
                if (ping && waits)
                    (*waits)[i] = wait;
                waited += wait;
            }
            threadNs +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
            waitedMs += waited;
        });
    }
    for (auto& t : threads)
        t.join();
    SetIcmpSimulatedDelay(false);
    return {double(wall.nsecsElapsed()) * 1e-9, ProcessCpuSeconds() - cpuStart, double(threadNs.load()) * 1e-9,
            double(waitedMs.load()) * 1e-3, answered.load()};
}

void BM_Ping10000On30Threads(benchmark::State& state) {
    OpenNetwork();
    const std::vector<QString> targets = PingTargets();
    TPingRun run;
    for (auto _ : state) {
        run = RunPings(targets, false);
        state.SetIterationTime(run.WallSeconds);
    }
    state.counters["answered"] = run.Answered;
    // The processor time of one ping, and the time one of the thirty threads spends on it (thirty threads
    // share this computer's cores, so this includes waiting for one).
    state.counters["cpu_us_per_ping"] = run.CpuSeconds / kPings * 1e6;
    state.counters["thread_us_per_ping"] = run.ThreadSeconds / kPings * 1e6;
}
BENCHMARK(BM_Ping10000On30Threads)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void BM_Ping10000On30ThreadsWaiting(benchmark::State& state) {
    OpenNetwork();
    const std::vector<QString> targets = PingTargets();
    std::vector<DWORD> waits(targets.size());
    TPingRun run;
    TPingRun sleeps;
    for (auto _ : state) {
        run = RunPings(targets, true, &waits);
        state.SetIterationTime(run.WallSeconds);
        sleeps = RunPings(targets, false, &waits, false);
    }
    state.counters["answered"] = run.Answered;
    state.counters["cpu_us_per_ping_beyond_sleeps"] = (run.CpuSeconds - sleeps.CpuSeconds) / kPings * 1e6;
    state.counters["thread_us_per_ping_beyond_sleeps"] = (run.ThreadSeconds - sleeps.ThreadSeconds) / kPings * 1e6;
    state.counters["timer_oversleep_us_per_ping"] = (sleeps.ThreadSeconds - sleeps.WaitedSeconds) / kPings * 1e6;
}
BENCHMARK(BM_Ping10000On30ThreadsWaiting)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunBenchmarks(argc, argv);
}
