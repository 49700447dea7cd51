#include "platform/FolderWatcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

namespace {

// A library of 10,000 folders (100 foundries of 100 families) with two font
// files each, made once.
const QString& libraryTree() {
    static const std::unique_ptr<QTemporaryDir> tree = [] {
        auto made = std::make_unique<QTemporaryDir>();
        for (int foundry = 0; foundry < 100; ++foundry) {
            for (int family = 0; family < 99; ++family) {
                const QString folder = made->path() + QStringLiteral("/Foundry %1/Family %2").arg(foundry).arg(family);
                QDir().mkpath(folder);
                for (const char* name : {"/Regular.otf", "/Bold.otf"}) {
                    QFile file(folder + QString::fromLatin1(name));
                    if (file.open(QIODevice::WriteOnly)) {
                        file.write("font");
                    }
                }
            }
        }
        return made;
    }();
    static const QString path = tree->path();
    return path;
}

// From creation until every folder is watched, on the watcher's own thread.
// With a moment to compare against, the walk also reads the change time of
// every folder and file; nothing changed after it, so it reads them all.
void firstWalk(benchmark::State& state, bool checkChanges) {
    const QString& root = libraryTree();
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // past the tree's own change times
    for (auto _ : state) {
        std::optional<FolderWatcher::Moment> since;
        if (checkChanges) {
            since = FolderWatcher::now();
        }
        FolderWatcher watcher(QStringList{root}, FolderWatcher::defaultLatency, [] {}, {}, since);
        while (!watcher.isWatching()) {
            std::this_thread::yield();
        }
        if (watcher.deliveries() != 0) {
            state.SkipWithError("the walk reported a change that was not made");
        }
    }
}

void BM_WatcherFirstWalk(benchmark::State& state) { firstWalk(state, false); }
void BM_WatcherFirstWalkComparingChangeTimes(benchmark::State& state) { firstWalk(state, true); }

} // namespace

BENCHMARK(BM_WatcherFirstWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatcherFirstWalkComparingChangeTimes)->Unit(benchmark::kMillisecond);
