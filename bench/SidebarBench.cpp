#include "SyntheticLibrary.h"

#include "browser/SidebarView.h"
#include "model/AppModel.h"
#include "platform/UserDefaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <set>

namespace {

// A model of the given size with 20 collections of its families and five
// smart collections, and a sidebar over it with every section open and the
// whole foundry list shown.
struct BenchSidebar {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppModel model{defaults};
    std::unique_ptr<SidebarView> sidebar;

    explicit BenchSidebar(int count) {
        model.collectionStore =
            std::make_shared<CollectionStore>(dir.filePath(QStringLiteral("collections.json")), std::nullopt, std::nullopt);
        std::vector<FamilySummary> families = bench::syntheticLibrary(count);
        for (int c = 0; c < 20; ++c) {
            QStringList names;
            for (std::size_t i = std::size_t(c); i < families.size(); i += 20) {
                names.append(families[i].name);
            }
            model.collectionStore->create(QStringLiteral("Collection %1").arg(c), names);
        }
        const char* classes[] = {"Serif", "Sans Serif"};
        for (int s = 0; s < 5; ++s) {
            FamilyFilter filter;
            filter.classes = {QString::fromUtf8(classes[s % 2])};
            filter.groups[QStringLiteral("Weight")] = {QStringLiteral("Bold")};
            model.collectionStore->addSmartCollection(QStringLiteral("Smart %1").arg(s), filter, QString());
        }
        std::set<QString> foundries;
        for (const FamilySummary& family : families) {
            foundries.insert(family.foundry);
        }
        model.foundries.set(QStringList(foundries.begin(), foundries.end()));
        model.families.set(model.reloadCollections(std::move(families)));
        model.refilter();
        sidebar = std::make_unique<SidebarView>(model);
        sidebar->resize(260, 4000);
        const QStringList ids = sidebar->filterOrder();
        sidebar->openFilters.set(QSet<QString>(ids.begin(), ids.end()));
        sidebar->showAllFoundries.set(true);
        sidebar->refreshNow();
    }
};

FamilyFilter weightFilter(const char* weight) {
    FamilyFilter filter;
    filter.groups[QStringLiteral("Weight")] = {QString::fromUtf8(weight)};
    return filter;
}

// A filter change as the user makes it: the model refilters and counts, then
// the sidebar reads the new counts into its rows.
void BM_SidebarCountsAfterFilterChange(benchmark::State& state) {
    BenchSidebar bench(static_cast<int>(state.range(0)));
    const FamilyFilter filters[] = {weightFilter("Bold"), weightFilter("Light")};
    int turn = 0;
    for (auto _ : state) {
        bench.model.filter.set(filters[turn++ % 2]);
        bench.sidebar->refreshNow();
    }
}
BENCHMARK(BM_SidebarCountsAfterFilterChange)->Arg(20'000)->Unit(benchmark::kMillisecond);

// The sidebar's part alone: reading the model into the rows.
void BM_SidebarRefresh(benchmark::State& state) {
    BenchSidebar bench(static_cast<int>(state.range(0)));
    const FamilyFilter filters[] = {weightFilter("Bold"), weightFilter("Light")};
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.model.filter.set(filters[turn++ % 2]);
        state.ResumeTiming();
        bench.sidebar->refreshNow();
    }
}
BENCHMARK(BM_SidebarRefresh)->Arg(20'000)->Unit(benchmark::kMillisecond);

// A recount of five smart collections without a search.
void BM_SmartRecount(benchmark::State& state) {
    BenchSidebar bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bench.model.recountSmartCollections();
    }
}
BENCHMARK(BM_SmartRecount)->Arg(20'000)->Unit(benchmark::kMillisecond);

} // namespace
