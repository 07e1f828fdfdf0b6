// Save and load of a 100,000-row machine table (the machine list's 25 fields) in the binary and the
// CSV table file, each beside one plain read and one plain write of the same file's bytes, and the peak
// memory of a binary load. Every save is forced to the disk before it replaces the file, so a save is
// measured against a plain write forced the same way (a passing file beside the target, written in one
// go, synced, renamed over the target, its folder synced), a load against a plain read. Targets, as
// ratios in the same run: binary load within 3 times the plain read and binary save within 1.5 times
// the plain write; CSV load within 8 times the plain read and CSV save within 3 times the plain write;
// the binary load's peak memory (the loaded table included) under 4 times the file's size. Each ratio
// is printed mean to mean and best to best: on a busy machine the fastest run is the least disturbed
// one.
#include "bench/benchsupport.h"
#include "tests/ui/tablefiles/machinetable.h"
#include "ui/tablefiles/binarystreamformat.h"
#include "ui/tablefiles/csvstreamformat.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

// Counting of the heap: every allocation of the program passes through these, so the peak of the
// bytes in use during one operation can be told.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);
extern "C" void* __libc_memalign(size_t, size_t);

namespace heapcount {
std::atomic<bool> g_on{false};
std::atomic<qint64> g_current{0};
std::atomic<qint64> g_peak{0};

inline void Added(void* p) {
    if (p && g_on.load(std::memory_order_relaxed)) {
        const qint64 now = g_current.fetch_add(qint64(malloc_usable_size(p)), std::memory_order_relaxed) +
                           qint64(malloc_usable_size(p));
        qint64 peak = g_peak.load(std::memory_order_relaxed);
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
}
inline void Removed(void* p) {
    if (p && g_on.load(std::memory_order_relaxed))
        g_current.fetch_sub(qint64(malloc_usable_size(p)), std::memory_order_relaxed);
}
/// Counts from now; blocks freed later that were allocated before only lower the count.
void Start() {
    g_current = 0;
    g_peak = 0;
    g_on = true;
}
/// The highest count since Start.
qint64 Stop() {
    g_on = false;
    return g_peak;
}
} // namespace heapcount

extern "C" {
void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    heapcount::Added(p);
    return p;
}
void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    heapcount::Added(p);
    return p;
}
void* realloc(void* old, size_t size) {
    heapcount::Removed(old);
    void* p = __libc_realloc(old, size);
    heapcount::Added(p ? p : (size ? old : nullptr));
    return p;
}
void free(void* p) {
    heapcount::Removed(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
    void* p = __libc_memalign(alignment, size);
    heapcount::Added(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    *out = memalign(alignment, size);
    return *out ? 0 : 12; // ENOMEM
}
}
#include <algorithm>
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
std::map<std::string, double> g_best;    // the fastest run of each operation, the least disturbed one
std::map<std::string, double> g_cpu;     // mean processor seconds per operation (the whole process)
qint64 g_binarySize = 0;
qint64 g_csvSize = 0;
qint64 g_peakBytes = -1;

template <typename F>
void Timed(benchmark::State& state, const char* name, F operation, const std::function<void()>& between = {}) {
    double total = 0;
    double best = 0;
    double cpu = 0;
    int count = 0;
    for (auto _ : state) {
        if (between) {
            state.PauseTiming();
            between();
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        const std::clock_t cpuStart = std::clock();
        operation();
        const double seconds = timer.nsecsElapsed() / 1e9;
        cpu += double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        total += seconds;
        best = count == 0 ? seconds : std::min(best, seconds);
        ++count;
    }
    g_seconds[name] = total / count;
    g_best[name] = best;
    g_cpu[name] = cpu / count;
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

qint64 PlainRead(const QString& path, const char* name, benchmark::State& state) {
    qint64 size = 0;
    Timed(state, name, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.constData());
    });
    state.counters["MB"] = double(size) / 1e6;
    return size;
}

// The bytes of Source written to Target as a save forces them to the disk, without the table: into a new
// file beside Target in one write, synced and closed, renamed over Target, and the folder synced.
void PlainWrite(const QString& source, const QString& target, const char* name, benchmark::State& state) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        benchsupport::Fail(name, file.errorString());
    const QByteArray bytes = file.readAll();
    const QByteArray targetName = QFile::encodeName(target);
    const QByteArray passing = targetName + ".writing";
    const QByteArray folder = QFile::encodeName(Shared().dir.path());
    const auto fail = [name](const char* step) {
        benchsupport::Fail(name, QLatin1StringView(step) + QStringLiteral(": ") +
                                     QString::fromLocal8Bit(std::strerror(errno)));
    };
    const auto write = [&] {
        const int fd = ::open(passing.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            fail("open");
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0)
                fail("write");
            done += n;
        }
        if (::fsync(fd) != 0 || ::close(fd) != 0)
            fail("sync");
        if (::rename(passing.constData(), targetName.constData()) != 0)
            fail("rename");
        const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0)
            fail("folder sync");
    };
    write(); // every timed write replaces a file, as every save does
    Timed(state, name, write);
    state.counters["MB"] = double(bytes.size()) / 1e6;
}

void BM_PlainWriteBinary(benchmark::State& state) {
    PlainWrite(Shared().binaryPath, Shared().dir.filePath("Plain.nml"), "plain write (binary file)", state);
}

void BM_PlainWriteCsv(benchmark::State& state) {
    PlainWrite(Shared().csvPath, Shared().dir.filePath("Plain.csv"), "plain write (CSV file)", state);
}

void BM_PlainReadBinary(benchmark::State& state) {
    g_binarySize = PlainRead(Shared().binaryPath, "plain read (binary file)", state);
}

void BM_PlainReadCsv(benchmark::State& state) {
    g_csvSize = PlainRead(Shared().csvPath, "plain read (CSV file)", state);
}

// The peak of the heap bytes that one binary load adds, the loaded table's rows included.
void BM_BinaryLoadPeakMemory(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        auto target = MachineTable();
        heapcount::Start();
        target->LoadFromFileViaFormat(f.binaryPath, &f.binary);
        g_peakBytes = heapcount::Stop();
        if (target->RecordCount() != kRows)
            state.SkipWithError("binary load lost rows");
    }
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

BENCHMARK(BM_PlainReadBinary)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainReadCsv)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PlainWriteBinary)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainWriteCsv)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BinarySave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CsvSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CsvLoad)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BinaryLoadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void PrintRatio(const char* operation, const char* plain, double target) {
    if (!g_seconds.count(operation) || !g_seconds.count(plain) || g_seconds[plain] <= 0)
        return;
    std::printf("  %-12s mean %7.1f ms  %5.2f x   best %7.1f ms  %5.2f x   processor %7.1f ms  %5.2f x   (target: at "
                "most %.1f x the %s)\n",
                operation, g_seconds[operation] * 1000, g_seconds[operation] / g_seconds[plain],
                g_best[operation] * 1000, g_best[operation] / g_best[plain], g_cpu[operation] * 1000,
                g_cpu[plain] > 0 ? g_cpu[operation] / g_cpu[plain] : 0.0, target,
                std::strncmp(plain, "plain write", 11) == 0 ? "plain write" : "plain read");
}

} // namespace

int main(int argc, char** argv) {
    const int result = benchsupport::RunBenchmarks(argc, argv);
    std::printf("\n%d rows, 25 fields; binary file %.1f MB, CSV file %.1f MB; a load to the plain read, a save to "
                "the forced plain write of the same file, mean to mean and best to best\n",
                kRows, double(g_binarySize) / 1e6, double(g_csvSize) / 1e6);
    std::printf("  load average %s\n", benchsupport::LoadAverage().c_str());
    for (const char* plain :
         {"plain read (binary file)", "plain read (CSV file)", "plain write (binary file)", "plain write (CSV file)"})
        if (g_seconds.count(plain))
            std::printf("  %-26s mean %7.1f ms   best %7.1f ms   processor %7.1f ms\n", plain, g_seconds[plain] * 1000,
                        g_best[plain] * 1000, g_cpu[plain] * 1000);
    PrintRatio("binary load", "plain read (binary file)", 3);
    PrintRatio("binary save", "plain write (binary file)", 1.5);
    PrintRatio("CSV load", "plain read (CSV file)", 8);
    PrintRatio("CSV save", "plain write (CSV file)", 3);
    if (g_peakBytes >= 0 && g_binarySize > 0)
        std::printf("  binary load peak memory %.1f MB, %.2f x the file's size (target: under 4)\n",
                    double(g_peakBytes) / 1e6, double(g_peakBytes) / double(g_binarySize));
    return result;
}
