#pragma once
// What every benchmark program shares: its main, which runs the selected benchmarks inside a Qt core
// application, and the way a benchmark stops when the data it measures cannot be made.
#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

namespace benchsupport {

/// Stops the program: a benchmark without its data would print figures of nothing.
[[noreturn]] inline void Fail(const char* what, const QString& error) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error));
    std::exit(1);
}

/// The body of every benchmark program's main: the benchmarks the command line selects, run and reported.
inline int RunBenchmarks(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
