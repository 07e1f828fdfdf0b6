// Opening a generated network of 5,000 machines, and finding a machine by name and by address.
// Targets: the open under 0.3 s, a lookup under 1 microsecond.
#include "bench/benchnetwork.h"

#include <memory>
#include <vector>

namespace {

// Times loading the generated 5,000-machine network from its folder, and finding a machine in an
// already loaded network by name or by address. The network is generated once, and loaded once for
// the lookups, through function-local statics that both lookup benchmarks share; the open
// benchmark instead loads a fresh copy in each iteration.
constexpr int kMachines = 5000;

const benchsupport::TGeneratedNetwork& Generated() {
    static const benchsupport::TGeneratedNetwork network(netgen::LargeNetworkDescription(kMachines));
    return network;
}

simnet::TSimNetwork& Network() {
    // Loaded on first use and kept until the program ends, so the lookup loops time only
    // FindMachine.
    static std::unique_ptr<simnet::TSimNetwork> net = simnet::TSimNetwork::Load(Generated().Path());
    return *net;
}

void BM_OpenNetwork5000(benchmark::State& state) {
    const QString folder = Generated().Path();
    for (auto _ : state) {
        auto net = simnet::TSimNetwork::Load(folder);
        // A failed load or a wrong machine count flags the benchmark as failed instead of timing
        // an incomplete network.
        if (!net || net->Machines().size() != std::size_t(kMachines))
            state.SkipWithError("the network did not open");
        benchmark::DoNotOptimize(net.get());
    }
    state.counters["machines"] = kMachines;
}
BENCHMARK(BM_OpenNetwork5000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_FindMachineByName(benchmark::State& state) {
    simnet::TSimNetwork& net = Network();
    std::vector<QString> names;
    // Takes every seventh index, 715 names in all, padded to five digits: odd indexes get the
    // "\\WS" form and even ones the lower-case form, so 7 gives "\\WS00007" and 14 gives
    // "ws00014".
    for (int i = 0; i < kMachines; i += 7) // every form a caller uses: "\\NAME", "name"
        names.push_back((i % 2 ? QStringLiteral("\\\\WS%1") : QStringLiteral("ws%1")).arg(i, 5, 10, QLatin1Char('0')));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(net.FindMachine(names[i]));
        // Wraps round so that the lookups cycle through the same list however many iterations run.
        if (++i == names.size())
            i = 0;
    }
}
BENCHMARK(BM_FindMachineByName)->Unit(benchmark::kNanosecond);

void BM_FindMachineByAddress(benchmark::State& state) {
    simnet::TSimNetwork& net = Network();
    std::vector<QString> addresses;
    for (simnet::TSimMachine* m : net.Machines())
        addresses.push_back(m->AddressText);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(net.FindMachine(addresses[i]));
        if (++i == addresses.size())
            i = 0;
    }
}
BENCHMARK(BM_FindMachineByAddress)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv) {
    return benchsupport::RunBenchmarks(argc, argv);
}
