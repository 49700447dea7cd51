#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A library of the given size with realistic spread: names with numbers in
// them, a few hundred foundries, several weights, tags and collections.
FamilyList syntheticLibrary(int count) {
    static const char* words[] = {"Sans", "Serif", "Grotesk", "Mono", "Display", "Text", "Neue", "Old Style",
                                  "Slab", "Script", "Rounded", "Condensed", "Book", "Pro", "Std", "Variable"};
    static const char* weights[] = {"Light", "Regular", "Bold", "Black"};
    static const char* tags[] = {"Serif", "Sans Serif", "Text", "Headline", "Casual", "Legible", "Geometric",
                                 "Monospaced", "Variable", "Screen"};
    std::mt19937 random(42);
    FamilyList families;
    families.reserve(count);
    for (int i = 0; i < count; ++i) {
        FamilySummary row;
        row.id = i + 1;
        row.name = QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(words[random() % 16]), QString::fromUtf8(words[random() % 16]))
                       .arg(random() % 200);
        row.foundry = i % 17 == 0 ? QStringLiteral("Unknown") : QStringLiteral("Foundry %1").arg(random() % 300);
        row.faceCount = 1 + random() % 18;
        row.familyClass = i % 9 == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(tags[random() % 2]));
        for (int w = 0; w < 4; ++w) {
            if (random() % 2) {
                row.weightRanges.insert(QString::fromUtf8(weights[w]));
            }
        }
        row.widthRanges.insert(QStringLiteral("Normal"));
        for (int t = 0; t < 3; ++t) {
            row.tags.insert(QString::fromUtf8(tags[random() % 10]));
        }
        row.hasItalic = random() % 3 == 0;
        row.added = 1'700'000'000.0 + static_cast<double>(random() % 50'000'000);
        if (i % 50 == 0) {
            row.collections.insert(QStringLiteral("Favorites"));
        }
        families.push_back(std::move(row));
    }
    return families;
}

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
