#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include "SyntheticLibrary.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using bench::syntheticLibrary;

struct BenchModel {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppModel model{defaults};

    explicit BenchModel(int count) {
        model.families.set(syntheticLibrary(count));
    }
};

// Filters that the user switches between, so every listing differs from the
// one before.
FamilyFilter weightFilter(const char* weight) {
    FamilyFilter filter;
    filter.groups[QStringLiteral("Weight")] = {QString::fromUtf8(weight)};
    return filter;
}

// A refilter in a sort that is not cached yet: sort plus one listing pass.
void BM_ComputeListingWithSort(benchmark::State& state) {
    BenchModel bench(static_cast<int>(state.range(0)));
    const FamilyFilter filters[] = {weightFilter("Bold"), weightFilter("Light")};
    int turn = 0;
    for (auto _ : state) {
        bench.model.filter.setInitial(filters[turn++ % 2]);
        bench.model.orders.clear();
        bench.model.computeListing();
        benchmark::DoNotOptimize(bench.model.visible().size());
    }
}
BENCHMARK(BM_ComputeListingWithSort)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The common refilter: the order is cached, the filter changes.
void BM_ComputeListingCached(benchmark::State& state) {
    BenchModel bench(static_cast<int>(state.range(0)));
    const FamilyFilter filters[] = {weightFilter("Bold"), weightFilter("Light")};
    int turn = 0;
    for (auto _ : state) {
        bench.model.filter.setInitial(filters[turn++ % 2]);
        bench.model.computeListing();
        benchmark::DoNotOptimize(bench.model.visible().size());
    }
}
BENCHMARK(BM_ComputeListingCached)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The parts on their own: the pass over the families, and the sort.
void BM_FamilyListingCompute(benchmark::State& state) {
    const FamilyList families = syntheticLibrary(static_cast<int>(state.range(0)));
    const std::vector<int> order = FamilySorting::order(FamilySort::name, families);
    const FamilyFilter filter = weightFilter("Bold");
    const FamilyListing::Choices choices = FamilyListing::Choices::make();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FamilyListing::compute(families, order, filter, {}, choices, 1.8e9));
    }
}
BENCHMARK(BM_FamilyListingCompute)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The pass alone, on an index made once, as the model keeps it.
void BM_FamilyListingPass(benchmark::State& state) {
    const FamilyList families = syntheticLibrary(static_cast<int>(state.range(0)));
    const FamilyListing::Index index(families);
    const std::vector<int> order = FamilySorting::order(FamilySort::name, families);
    const FamilyFilter filter = weightFilter("Bold");
    const FamilyListing::Choices choices = FamilyListing::Choices::make();
    for (auto _ : state) {
        benchmark::DoNotOptimize(FamilyListing::computeIndexed(index, order, filter, {}, choices, 1.8e9));
    }
}
BENCHMARK(BM_FamilyListingPass)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_FamilySortOrder(benchmark::State& state) {
    const FamilyList families = syntheticLibrary(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(FamilySorting::order(FamilySort::foundry, families));
    }
}
BENCHMARK(BM_FamilySortOrder)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
