#pragma once
// How long the user-interface thread is kept from its events, for the benchmarks whose target is a responsive
// window: a 1 ms timer in that thread notes every gap between two of its ticks, a tracing application notes the
// longest single event the thread handled, and the machine's floor is the same measure while that thread has
// nothing to do (so that a stall the program shows can be told apart from one the machine causes).
// KARVELO_BENCH_TRACE=1 prints each stall and each long event as it happens.
#include "bench/benchsupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace benchsupport {

/// Processor time of the calling thread.
inline double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

/// The part of it spent in the kernel (page faults, system calls).
inline double ThreadKernelMs() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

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
    int CountOver(double ms) const {
        return int(std::count_if(FGaps.begin(), FGaps.end(), [ms](double g) { return g > ms; }));
    }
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

inline void SetStallCounters(benchmark::State& state, const TStallMeter& meter, double seconds) {
    state.counters["longest_ui_stall_ms"] = meter.LongestMs();
    state.counters["ui_stall_p999_ms"] = meter.Percentile999();
    state.counters["stalls_over_50ms_per_min"] = meter.CountOver(50) * 60.0 / seconds;
    state.counters["longest_ui_event_ms"] = TStallMeter::LongestEventMs();
}

/// The machine's own floor (range(0): seconds): the meter while the user-interface thread has nothing to do and
/// one other thread of the process keeps a processor busy with allocations, as a scan thread does. A stall a
/// benchmark shows that this shows as well is the machine's, not the program's.
inline void MachineFloor(benchmark::State& state) {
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

/// Runs the benchmarks the command line selects, with the machine's floor over 5 seconds (BM_MachineFloor) after
/// the program's own, and prints the load average after them. Called from main once the tracing application
/// exists.
inline void RunWithMachineFloor(int argc, char** argv) {
    benchmark::RegisterBenchmark("BM_MachineFloor", MachineFloor)
        ->ArgName("seconds")
        ->Arg(5)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average %s\n", LoadAverage().c_str());
    std::fflush(stdout);
}

/// Notes the longest event the user-interface thread handles; with KARVELO_BENCH_TRACE set it also prints every
/// event that took over 10 ms with the processor time the thread had meanwhile, so that a stall can be told apart
/// from waiting for a processor.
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

} // namespace benchsupport
