// Save and load of a 100,000-row machine table (the machine list's 25 fields) in the binary and the
// CSV table file, and the time to read the binary file's bytes with one plain read. Targets: every
// save and load under 0.5 s; the binary load within 5 times the plain read.
#include "bench/benchsupport.h"
#include "tests/ui/tablefiles/machinetable.h"
#include "ui/tablefiles/binarystreamformat.h"
#include "ui/tablefiles/csvstreamformat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr int kRows = 100000;

using tablefiles_test::MachineTable;

// Every machine fully scanned, as after a scan of a large network.
std::unique_ptr<TkbmMemTable> FilledMachineTable() {
    auto table = MachineTable();
    const auto set = [&](const char* name, const QVariant& value) { table->FieldByName(name)->SetValue(value); };
    table->DisableControls();
    for (int i = 0; i < kRows; ++i) {
        table->Append();
        set("Node", i);
        set("DataContentFlag", 0x3FFFF);
        set("ProviderName", "Microsoft Windows Network");
        set("DomainName", QStringLiteral("DOMAIN%1").arg(i % 40));
        set("MachineName", QStringLiteral("WKS-%1").arg(i, 6, 10, QLatin1Char('0')));
        set("Description", QStringLiteral("Workstation of user %1, floor %2").arg(i).arg(i % 9));
        set("IPAddress", QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255));
        set("TimeOfDay", 45000.5 + i / 86400.0);
        set("ProductID", "55274-640-1234567-23");
        set("OSVersion", "5.1");
        set("ServicePack", "Service Pack 3");
        set("InstallDate", 39000.25);
        set("BuildNumber", 2600);
        set("OSType", "Workstation");
        set("BIOSSerialNumber", QStringLiteral("CZC%1").arg(i, 7, 10, QLatin1Char('0')));
        set("MonitorType", "Plug and Play Monitor");
        set("PhysicalMemory", 2096624);
        set("MACAddress", QStringLiteral("00-11-22-%1-%2-%3")
                              .arg((i >> 16) & 255, 2, 16, QLatin1Char('0'))
                              .arg((i >> 8) & 255, 2, 16, QLatin1Char('0'))
                              .arg(i & 255, 2, 16, QLatin1Char('0')));
        set("ComputerSystemProductName", "Contoso PC 100");
        set("Processor", "x86 Family 6 Model 15 Stepping 11");
        set("CurrentUsers", QStringLiteral("user%1").arg(i));
        set("ScanDate", 45000.0);
        set("InstalledApps", "Adobe Reader 9.1\r\nMicrosoft Office Professional Edition 2003\r\n"
                             "Mozilla Firefox (3.5.7)\r\nWinZip 12.0\r\nJava(TM) 6 Update 17");
        set("LastUpdateDateTime", 45000.75);
        table->Post();
    }
    table->EnableControls();
    return table;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<TkbmMemTable> table = FilledMachineTable();
    QString binaryPath = dir.filePath("Machines.nml");
    QString csvPath = dir.filePath("Machines.csv");
    TkbmBinaryStreamFormat binary;
    TkbmCSVStreamFormat csv;
    Fixture() {
        binary.sfNonVisible = sfSaveNonVisible;
        binary.sfDef = sfSaveDef;
        binary.sfIndexDef = sfSaveIndexDef;
        table->SaveToFileViaFormat(binaryPath, &binary);
        table->SaveToFileViaFormat(csvPath, &csv);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

std::map<std::string, double> g_seconds; // mean seconds per operation

template <typename F>
void Timed(benchmark::State& state, const char* name, F operation, const std::function<void()>& between = {}) {
    double total = 0;
    int count = 0;
    for (auto _ : state) {
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        operation();
        total += timer.nsecsElapsed() / 1e9;
        ++count;
    }
    g_seconds[name] = total / count;
}

void BM_BinarySave(benchmark::State& state) {
    Fixture& f = Shared();
    Timed(state, "binary save", [&] { f.table->SaveToFileViaFormat(f.binaryPath, &f.binary); });
}

void BM_BinaryLoad(benchmark::State& state) {
    Fixture& f = Shared();
    auto target = MachineTable();
    Timed(
        state, "binary load", [&] { target->LoadFromFileViaFormat(f.binaryPath, &f.binary); },
        [&] { target->EmptyTable(); });
    if (target->RecordCount() != kRows)
        state.SkipWithError("binary load lost rows");
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& f = Shared();
    qint64 size = 0;
    Timed(state, "plain read", [&] {
        QFile file(f.binaryPath);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    });
    state.counters["MB"] = double(size) / 1e6;
}

void BM_CsvSave(benchmark::State& state) {
    Fixture& f = Shared();
    Timed(state, "CSV save", [&] { f.table->SaveToFileViaFormat(f.csvPath, &f.csv); });
}

void BM_CsvLoad(benchmark::State& state) {
    Fixture& f = Shared();
    TkbmMemTable target;
    Timed(state, "CSV load", [&] { target.LoadFromFileViaFormat(f.csvPath, &f.csv); });
    if (target.RecordCount() != kRows)
        state.SkipWithError("CSV load lost rows");
}

BENCHMARK(BM_BinarySave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CsvSave)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CsvLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    const int result = benchsupport::RunBenchmarks(argc, argv);
    std::printf("\n%d rows, 25 fields (target: each save and load under 0.5 s)\n", kRows);
    for (const auto& [name, seconds] : g_seconds)
        std::printf("  %-12s %8.1f ms\n", name.c_str(), seconds * 1000);
    if (g_seconds.count("binary load") && g_seconds.count("plain read") && g_seconds["plain read"] > 0)
        std::printf("  binary load / plain read: %.2f (target: at most 5)\n",
                    g_seconds["binary load"] / g_seconds["plain read"]);
    return result;
}
