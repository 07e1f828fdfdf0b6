#pragma once
// The deployment workers run on their own, as the run benchmarks measure them (a program using this links
// deploy): the shortcut definition they create and a dispatcher that keeps a number of workers busy.
#include "bench/benchnetwork.h"
#include "core/registry.h"
#include "core/sockets.h"
#include "deploy/runsnapshot.h"
#include "deploy/shortcutthread.h"
#include "deploy/workerreports.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace benchsupport {

/// How many workstations the run network of the run benchmarks has.
constexpr int kRunMachines = 1000;

/// The run network (RunNetworkDescription of kRunMachines), generated and opened once for the program with the
/// registry and socket services the workers use; every run deploys to it and overwrites the shortcuts of the
/// run before.
inline simnet::TSimNetwork& RunNetwork() {
    static const TGeneratedNetwork generated(RunNetworkDescription(kRunMachines));
    static simnet::TSimNetwork* net = [] {
        simnet::TSimNetwork* n = generated.OpenShared();
        InitializeRegistryServices();
        SocketStartup();
        return n;
    }();
    return *net;
}

/// The Normal definition every run benchmark creates: a "Word" shortcut on the desktop.
inline TShortcutDefinitionRecord WordDefinition() {
    TShortcutDefinitionRecord word;
    word.Kind = skNormal;
    word.ShortCutName = QStringLiteral("Word");
    word.TargetFileName = QStringLiteral("C:\\Program Files\\Microsoft Office\\OFFICE11\\WINWORD.EXE");
    word.LinkName = QStringLiteral("Word");
    word.ShellSpecialFolder = QStringLiteral("rsfDeskTop");
    word.Description = QStringLiteral("Write a letter");
    word.ShowCmd = QStringLiteral("Normal");
    word.IconIndex = QStringLiteral("0");
    return word;
}

/// The snapshot of a create run of WordDefinition() from ADMINPC.
inline TRunSnapshot WordRun(int threads) {
    TRunSnapshot run;
    run.ThreadCount = threads;
    run.LiveResults = true;
    run.RunAction = RunActionCreateShortcut;
    run.ShortcutKind = skNormal;
    run.Normal = WordDefinition();
    run.LocalComputerName = QStringLiteral("ADMINPC");
    return run;
}

/// Reports counted, failures kept with the first reason, completions handed to the dispatcher.
class TBenchReports : public IWorkerReports {
public:
    void Report(TWorkerReport report) override {
        switch (report.Kind) {
        case TWorkerReport::FailedComputer: {
            std::lock_guard lock(Mutex);
            if (Failures++ == 0)
                FirstFailure = report.Machine + QStringLiteral(": ") + report.Reason;
            break;
        }
        case TWorkerReport::Finished: {
            std::lock_guard lock(Mutex);
            Done.push_back(report.Tag.WorkerNumber);
            Changed.notify_one();
            break;
        }
        default:
            Count();
        }
    }

    std::mutex Mutex;
    std::condition_variable Changed;
    std::vector<int> Done; // worker numbers not yet reaped
    int Failures = 0;
    QString FirstFailure;
    long Reports = 0;

private:
    void Count() {
        std::lock_guard lock(Mutex);
        ++Reports;
    }
};

/// Runs `run` on the first `count` workstations of the run network with at most `threads` workers at a time,
/// each finished worker replaced by the next machine; returns when every worker has ended.
inline void RunWorkers(const TRunSnapshot& run, int count, int threads, const std::shared_ptr<TBenchReports>& reports) {
    std::map<int, std::unique_ptr<TShortCutThread>> running;
    const DeploymentVariableBlock empty;
    int next = 0;
    while (next < count || !running.empty()) {
        while (int(running.size()) < threads && next < count) {
            auto worker = std::make_unique<TShortCutThread>(
                WorkstationName(next), QStringLiteral("CORP"), run, reports, TWorkerTag{1, next + 1}, empty,
                QStringLiteral("Creating ShortCut"), QStringLiteral("Word"), QStringLiteral("rsfDeskTop"));
            worker->Start();
            running.emplace(next + 1, std::move(worker));
            ++next;
        }
        std::vector<int> done;
        {
            std::unique_lock lock(reports->Mutex);
            reports->Changed.wait(lock, [&] { return !reports->Done.empty(); });
            done.swap(reports->Done);
        }
        for (int number : done) {
            running.at(number)->WaitFor();
            running.erase(number);
        }
    }
}

} // namespace benchsupport
