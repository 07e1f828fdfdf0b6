#pragma once
// What every benchmark program shares: its main, which runs the selected benchmarks inside a Qt core
// application, and the way a benchmark stops when the data it measures cannot be made.
#include <QCoreApplication>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace benchsupport {

/// Stops the program: a benchmark without its data would print figures of nothing.
[[noreturn]] inline void Fail(const char* what, const QString& error) {
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error));
    std::exit(1);
}

/// The machine's load average over 1, 5 and 15 minutes ("?" when unknown): figures of wall time on a shared
/// machine mean little without it.
inline std::string LoadAverage() {
    double one = 0, five = 0, fifteen = 0;
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    const bool read = f && std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (f)
        std::fclose(f);
    if (!read)
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

/// Windows of a benchmark are drawn offscreen unless QT_QPA_PLATFORM names another platform.
inline void DrawOffscreenUnlessTold() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
