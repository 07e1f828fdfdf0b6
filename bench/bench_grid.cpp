// The data grid over a table of 100,000 rows: showing it, sorting, grouping by a column of 50 values,
// a filter drop-down's criterion (filtered in the view and through the table's filter), exporting to
// each format, and the memory the grid needs beyond the table's own.
//
// Targets: each view change under 200 ms; the grid's memory beyond the table's under the table's own;
// the .xls export under 2 s.
#include "bench/benchsupport.h"
#include "platform/data/memtable.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/exportwriters.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kRows = 100000;

// Resident memory of the process in bytes.
double ResidentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

std::unique_ptr<TkbmMemTable> MakeTable() {
    auto table = std::make_unique<TkbmMemTable>(QStringLiteral("tbStatusQueue"));
    table->AddField(QStringLiteral("MachineName"), ftString, 40);
    table->AddField(QStringLiteral("Site"), ftString, 30);
    table->AddField(QStringLiteral("Status"), ftString, 20);
    table->AddField(QStringLiteral("Description"), ftString, 120);
    table->AddField(QStringLiteral("Count"), ftInteger);
    table->AddField(QStringLiteral("Finished"), ftDateTime);
    table->AddField(QStringLiteral("Online"), ftBoolean);
    table->Open();
    table->ReserveRecords(kRows);
    table->DisableControls();
    static const char* const statuses[] = {"Done", "Failed", "Queued", "Running", "Skipped"};
    const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
    for (int i = 0; i < kRows; ++i) {
        table->Append();
        table->Field(0)->SetAsString(QStringLiteral("PC-%1").arg((i * 7919) % kRows, 6, 10, QLatin1Char('0')));
        table->Field(1)->SetAsString(QStringLiteral("Site %1").arg(i % 50));
        table->Field(2)->SetAsString(QString::fromLatin1(statuses[(i * 7) % 5]));
        table->Field(3)->SetAsString(QStringLiteral("Shortcut %1 placed on the desktop of the user").arg(i % 977));
        table->Field(4)->SetAsInteger((i * 37) % 1001);
        table->Field(5)->SetAsDateTime(start.addSecs(i * 17));
        table->Field(6)->SetAsBoolean(i % 3 == 0);
        table->Post();
    }
    table->EnableControls();
    return table;
}

void Paint(TDataGrid& grid) {
    grid.repaint();
    QApplication::processEvents();
}

struct Fixture {
    std::unique_ptr<TkbmMemTable> Table;
    std::unique_ptr<TDataGrid> Grid;
    double TableBytes = 0;
    double GridBytes = 0;

    Fixture() {
        {
            // Qt's own start-up (fonts, style, the window system) is no part of the grid's figure.
            auto tiny = std::make_unique<TkbmMemTable>();
            tiny->AddField(QStringLiteral("Name"), ftString, 10);
            tiny->Open();
            TDataGrid warmUp;
            warmUp.resize(1000, 700);
            warmUp.SetShowGroupPanel(true);
            warmUp.SetShowFooter(true);
            warmUp.SetDataSet(tiny.get());
            warmUp.show();
            warmUp.GroupByColumn(0);
            Paint(warmUp);
        }
        malloc_trim(0);
        const double before = ResidentBytes();
        Table = MakeTable();
        malloc_trim(0);
        const double withTable = ResidentBytes();
        Grid = std::make_unique<TDataGrid>();
        Grid->resize(1000, 700);
        Grid->SetShowGroupPanel(true);
        Grid->SetShowFooter(true);
        Grid->SetDataSet(Table.get());
        Grid->show();
        QApplication::processEvents();
        // The grid at its biggest: sorted, grouped and filtered in the view.
        Grid->SortByColumn(0, Qt::AscendingOrder);
        Grid->GroupByColumn(1);
        const TGridFilterNode node =
            TGridFilterNode::Condition(QStringLiteral("Status"), gfoEqual, QStringLiteral("Done"), true);
        Grid->SetColumnFilter(2, &node);
        Grid->ExpandAll();
        QApplication::processEvents();
        malloc_trim(0);
        GridBytes = ResidentBytes() - withTable;
        TableBytes = withTable - before;
        Grid->ClearFilter();
        Grid->ClearGrouping();
        Grid->ClearSorting();
        QApplication::processEvents();
    }
};

// Made by the first benchmark that needs it and freed by main while the application still exists: a grid
// left to the exit handlers would outlive the application its widgets belong to.
std::unique_ptr<Fixture> g_shared;

Fixture& Shared() {
    if (!g_shared)
        g_shared = std::make_unique<Fixture>();
    return *g_shared;
}

void BM_GridShow(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        TDataGrid grid;
        grid.resize(1000, 700);
        grid.SetDataSet(f.Table.get());
        grid.show();
        Paint(grid);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_GridShow)->Unit(benchmark::kMillisecond);

/// Sorts by Column, alternately ascending and descending, and paints the sorted view.
void SortAndPaint(benchmark::State& state, int column) {
    Fixture& f = Shared();
    bool descending = false;
    for (auto _ : state) {
        f.Grid->SortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        Paint(*f.Grid);
        descending = !descending;
    }
    f.Grid->ClearSorting();
}

void BM_GridSortText(benchmark::State& state) {
    SortAndPaint(state, 0);
}
BENCHMARK(BM_GridSortText)->Unit(benchmark::kMillisecond);

void BM_GridSortNumber(benchmark::State& state) {
    SortAndPaint(state, 4);
}
BENCHMARK(BM_GridSortNumber)->Unit(benchmark::kMillisecond);

void BM_GridGroupBy50Values(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        f.Grid->GroupByColumn(1);
        Paint(*f.Grid);
        state.PauseTiming();
        f.Grid->ClearGrouping();
        state.ResumeTiming();
    }
    state.counters["groups"] = 50;
}
BENCHMARK(BM_GridGroupBy50Values)->Unit(benchmark::kMillisecond);

void BM_GridUngroup(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        f.Grid->GroupByColumn(1);
        state.ResumeTiming();
        f.Grid->ClearGrouping();
        Paint(*f.Grid);
    }
}
BENCHMARK(BM_GridUngroup)->Unit(benchmark::kMillisecond);

/// Filters the status column to "Failed" and paints the filtered view; the filter is cleared untimed.
void FilterFailedAndPaint(benchmark::State& state, Fixture& f) {
    const TGridFilterNode node =
        TGridFilterNode::Condition(QStringLiteral("Status"), gfoEqual, QStringLiteral("Failed"));
    for (auto _ : state) {
        f.Grid->SetColumnFilter(2, &node);
        Paint(*f.Grid);
        state.PauseTiming();
        f.Grid->ClearFilter();
        state.ResumeTiming();
    }
}

void BM_GridFilterInView(benchmark::State& state) {
    Fixture& f = Shared();
    FilterFailedAndPaint(state, f);
    state.counters["shown"] = kRows / 5;
}
BENCHMARK(BM_GridFilterInView)->Unit(benchmark::kMillisecond);

void BM_GridFilterThroughTable(benchmark::State& state) {
    Fixture& f = Shared();
    f.Grid->Filter.AutoDataSetFilter = true;
    FilterFailedAndPaint(state, f);
    f.Grid->Filter.AutoDataSetFilter = false;
}
BENCHMARK(BM_GridFilterThroughTable)->Unit(benchmark::kMillisecond);

void BM_GridFilterWhileGrouped(benchmark::State& state) {
    Fixture& f = Shared();
    f.Grid->GroupByColumn(1);
    FilterFailedAndPaint(state, f);
    f.Grid->ClearGrouping();
}
BENCHMARK(BM_GridFilterWhileGrouped)->Unit(benchmark::kMillisecond);

void BM_GridMemory(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state)
        benchmark::DoNotOptimize(f.GridBytes);
    state.counters["table_MB"] = f.TableBytes / 1048576.0;
    state.counters["grid_MB"] = f.GridBytes / 1048576.0;
    state.counters["grid_per_table"] = f.TableBytes > 0 ? f.GridBytes / f.TableBytes : 0;
}
BENCHMARK(BM_GridMemory)->Iterations(1);

void BM_Export(benchmark::State& state) {
    Fixture& f = Shared();
    const auto format = TExportFormat(state.range(0));
    QTemporaryDir dir;
    // KARVELO_BENCH_OUT keeps the files for a look with their readers.
    const QString folder = qEnvironmentVariable("KARVELO_BENCH_OUT", dir.path());
    const QString file = QDir(folder).filePath(QStringLiteral("grid.") + ExportFormatExtension(format));
    for (auto _ : state) {
        TGridExportSource source(*f.Grid);
        QString error;
        if (!ExportRows(format, source, file, {}, &error))
            benchsupport::Fail("export", error);
    }
    state.SetLabel(ExportFormatName(format).toStdString());
    state.counters["file_MB"] = QFile(file).size() / 1048576.0;
}
BENCHMARK(BM_Export)->Arg(efText)->Arg(efCsv)->Arg(efHtml)->Arg(efXml)->Arg(efXls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Arg(efPdf)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchsupport::DrawOffscreenUnlessTold();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_shared.reset();
    return 0;
}
