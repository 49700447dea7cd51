/*
 * Times a detail pane from being given a family to having a picture in each sample it made. Every
 * run builds a scratch font folder, syncs a library over it on a worker and opens a pane on the
 * resulting model. Each iteration goes to a third family and empties the shared preview cache with
 * the clock stopped, then selects the measured family with the clock running.
 */
#include "browser/FamilyDetailView.h"
#include "library/Library.h"
#include "model/AppModel.h"
#include "model/LibraryWorker.h"
#include "platform/UserDefaults.h"
#include "previews/PreviewCache.h"
#include "previews/PreviewQueue.h"
#include "store/TagStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <memory>

// Selecting a family in the detail pane until the samples of its style rows
// in view are drawn: a family of 72 styles beside one of two, each time with
// nothing cached. The pane makes samples only near the view, so the two
// should cost about the same.

namespace {

// Members are destroyed in reverse order: the view goes before the model it was made from, and the
// folder goes last, after all that was opened on files inside it.
struct DetailBench {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    AppModel model{defaults};
    std::unique_ptr<FamilyDetailView> view;

    DetailBench() {
        const QString fonts = dir.filePath(QStringLiteral("Fonts"));
        QDir().mkpath(fonts);
        for (const char* name : {"many-faces.ttc", "collection.ttc", "basic-regular.ttf"}) {
            QFile::copy(QStringLiteral(KESTOVA_FIXTURES_DIR "/") + QLatin1String(name),
                        fonts + QLatin1Char('/') + QLatin1String(name));
        }
        auto tags = std::make_unique<TagStore>(dir.filePath(QStringLiteral("tags.json")), std::nullopt, std::nullopt);
        auto library = std::make_unique<Library>(dir.filePath(QStringLiteral("library.sqlite")), std::move(tags));
        model.worker = LibraryWorker::make(std::move(library));
        model.root.set(fonts);
        // The sync must have ended before the reload, as family() finds only the rows that the
        // model holds by then.
        QCoro::waitFor(model.worker->run([fonts](Library& library) { library.sync(fonts, {}, true); }));
        QCoro::waitFor(model.reload());
        view = std::make_unique<FamilyDetailView>(model);
        // The size decides how many style rows are in view, and so how many samples a selection
        // makes.
        view->resize(360, 860);
        view->show();
    }

    FamilySummary family(const QString& name) const {
        for (const FamilySummary& row : model.families()) {
            if (row.name == name)
                return row;
        }
        return {};
    }

    // Shows a family and turns the event loop until its samples are drawn.
    void select(const FamilySummary& family) {
        view->setFamily(family);
        // The first sample must exist, but later entries may be null, as rows away from the view
        // need not have one. A family of 72 styles thus counts as drawn once the samples made so
        // far have pictures.
        const auto drawn = [&] {
            if (view->loader().isLoading())
                return false;
            const QList<PreviewView*> samples = view->samples();
            if (samples.isEmpty() || !samples.front())
                return false;
            for (PreviewView* sample : samples) {
                if (sample && !sample->loader().picture())
                    return false;
            }
            return true;
        };
        while (!drawn())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
};

void BM_SelectFamilyUntilSamplesDrawn(benchmark::State& state) {
    DetailBench bench;
    const FamilySummary target =
        bench.family(state.range(0) == 72 ? QStringLiteral("Kestova Fix Many") : QStringLiteral("Kestova Fix Pair"));
    const FamilySummary other = bench.family(QStringLiteral("Kestova Fix Basic"));
    // Catches a family that was not found as well as one with another number of faces than the
    // argument asks for.
    if (target.faceCount != state.range(0)) {
        state.SkipWithError("the fixture family is missing");
        return;
    }
    int made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.select(other);
        // Previews still being made for the other family must end before the cache is cleared, or
        // they could put entries back into it.
        PreviewQueue::shared().waitForDone();
        PreviewCache::shared().clear();
        const int before = bench.view->samplesMade();
        state.ResumeTiming();
        bench.select(target);
        // samplesMade() is a running total, so the difference counts this selection alone. The
        // counter divides the sum by the iterations: 36 samples over 3 iterations show as 12.
        made += bench.view->samplesMade() - before;
    }
    // Samples made per selection of the family.
    state.counters["samples"] = benchmark::Counter(double(made), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SelectFamilyUntilSamplesDrawn)->Arg(2)->Arg(72)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
