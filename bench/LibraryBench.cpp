// The library index on a real corpus, each measurement beside the plain tool
// it is held against:
//   first sync (empty index)        vs  fc-scan over the same files, in turns
//                                       within each iteration, both with the
//                                       files' pages dropped from the page
//                                       cache (/0, cold) or both with them
//                                       read just before (/1, warm)
//   resident memory after a first sync (VmRSS, VmHWM; run it alone)
//   the family rebuild alone, of every family (no comparison)
//   warm sync (nothing changed)     vs  find -printf '%s %T@' over the tree
//   Library::families               vs  a raw SELECT of the same columns
//   Library::search
// The corpus is the folder named by KESTOVA_BENCH_CORPUS (default: Debian's
// Noto fonts); scripts/bench-library installs it and prints the ratios.

#include "fonts/FontReader.h"
#include "library/Library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

QString corpus() {
    const QByteArray folder = qgetenv("KESTOVA_BENCH_CORPUS");
    return folder.isEmpty() ? QStringLiteral("/usr/share/fonts/truetype/noto") : QString::fromLocal8Bit(folder);
}

// A library index in a temporary folder of its own.
struct Scratch {
    QTemporaryDir dir;
    std::unique_ptr<Library> library;

    void open() {
        library.reset();
        for (const char* name : {"library.sqlite", "library.sqlite-wal", "library.sqlite-shm"}) {
            QFile::remove(dir.filePath(QString::fromLatin1(name)));
        }
        library = std::make_unique<Library>(dir.filePath(QStringLiteral("library.sqlite")),
                                            std::make_unique<TagStore>(dir.filePath(QStringLiteral("tags.json")),
                                                                       std::nullopt, std::nullopt));
    }
};

// Runs a program with its output thrown away and waits for it.
bool runQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return false;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The font files of the corpus, as the sync lists them.
const std::vector<std::string>& corpusFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> paths;
        const FontReader::Listing listing = FontReader::listFolder(corpus());
        for (auto it = listing.files.cbegin(); it != listing.files.cend(); ++it) {
            paths.push_back(QFile::encodeName(it.key()).toStdString());
        }
        return paths;
    }();
    return files;
}

// Puts the corpus in a page-cache state: cold drops the files' pages (clean
// pages go without any privilege), so they are read from the disk again;
// warm reads every file whole, so they are in memory.
void preparePageCache(bool warm) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : corpusFiles()) {
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        if (warm) {
            while (::read(descriptor, buffer.data(), buffer.size()) > 0) {
            }
        } else {
            ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
        }
        ::close(descriptor);
    }
}

// Reads every byte of the corpus on all cores, each file in large reads:
// what any reader that hashes every file cannot do without.
void readEveryByte() {
    const std::vector<std::string>& files = corpusFiles();
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        std::vector<char> buffer(1 << 20);
        for (std::size_t i = next++; i < files.size(); i = next++) {
            const int descriptor = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (descriptor < 0) {
                continue;
            }
            while (::read(descriptor, buffer.data(), buffer.size()) > 0) {
            }
            ::close(descriptor);
        }
    };
    std::vector<std::jthread> threads;
    for (unsigned t = 0; t < std::max(1U, std::thread::hardware_concurrency()); ++t) {
        threads.emplace_back(work);
    }
}

// User and system time of every thread of the process so far.
double processCPUSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Page faults of the process so far that took no disk read: each costs a
// trap (dear on a virtual machine) and a cleared page.
long pageFaults() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A first sync into an empty index beside fc-scan over the same files, both
// cold (/0) or both warm (/1). The two take turns within each iteration, the
// one that goes first alternating, so a machine whose load changes from one
// second to the next weighs on both alike; the sync's own time is the
// benchmark's time, and the counters give the medians of both and of their
// ratio (sync time / fc-scan time) over the iterations, and the processor
// time the sync took on all its threads (sync_cpu_ms), which a loaded
// machine changes less than the time on the clock, and its page faults
// (sync_faults). A third turn reads every byte of the files on all cores in
// the same page-cache state: the least time any sync that hashes whole
// files can take (read_ms, and read_ratio = read time / fc-scan time).
void BM_FirstSyncBesideFcScan(benchmark::State& state) {
    const bool warm = state.range(0) != 0;
    std::vector<std::string> arguments{"fc-scan", "--format", "%{family}\n"};
    arguments.insert(arguments.end(), corpusFiles().begin(), corpusFiles().end());
    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [](Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    Scratch scratch;
    SyncReport report;
    std::vector<double> syncs;
    std::vector<double> scans;
    std::vector<double> ratios;
    std::vector<double> reads;
    std::vector<double> readRatios;
    std::vector<double> syncCPU;
    std::vector<double> faults;
    for (auto _ : state) {
        double sync = 0;
        double scan = 0;
        const auto runSync = [&] {
            scratch.open();
            preparePageCache(warm);
            const double cpuBefore = processCPUSeconds();
            const long faultsBefore = pageFaults();
            const auto start = Clock::now();
            report = scratch.library->sync(corpus(), {}, false);
            sync = secondsSince(start);
            faults.push_back(double(pageFaults() - faultsBefore));
            syncCPU.push_back(processCPUSeconds() - cpuBefore);
        };
        const auto runScan = [&] {
            preparePageCache(warm);
            const auto start = Clock::now();
            const bool ran = runQuietly(arguments);
            scan = secondsSince(start);
            return ran;
        };
        bool scanned = true;
        if (syncs.size() % 2 == 0) {
            runSync();
            scanned = runScan();
        } else {
            scanned = runScan();
            runSync();
        }
        preparePageCache(warm);
        const auto readStart = Clock::now();
        readEveryByte();
        const double read = secondsSince(readStart);
        if (!scanned) {
            state.SkipWithError("fc-scan failed");
            break;
        }
        state.SetIterationTime(sync);
        syncs.push_back(sync);
        scans.push_back(scan);
        ratios.push_back(sync / scan);
        reads.push_back(read);
        readRatios.push_back(read / scan);
    }
    if (syncs.empty()) {
        return;
    }
    state.counters["files"] = double(report.filesOnDisk);
    state.counters["families"] = double(report.changedFamilies);
    state.counters["sync_ms"] = median(syncs) * 1000;
    state.counters["fcscan_ms"] = median(scans) * 1000;
    state.counters["ratio"] = median(ratios);
    state.counters["sync_cpu_ms"] = median(syncCPU) * 1000;
    state.counters["read_ms"] = median(reads) * 1000;
    state.counters["read_ratio"] = median(readRatios);
    state.counters["sync_faults"] = median(faults);
}
BENCHMARK(BM_FirstSyncBesideFcScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// A status line of /proc/self/status, in megabytes.
double statusMegabytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').front().toDouble() / 1024.0;
        }
    }
    return 0;
}

// What stays resident once a first sync of the whole corpus has ended, as
// the program holds it: the index open, the sync's own memory let go. The
// process's other benchmarks count too, so run it alone
// (--benchmark_filter=BM_FirstSyncResidentMemory).
void BM_FirstSyncResidentMemory(benchmark::State& state) {
    Scratch scratch;
    SyncReport report;
    for (auto _ : state) {
        scratch.open();
        report = scratch.library->sync(corpus(), {}, false);
    }
    state.counters["files"] = double(report.filesOnDisk);
    state.counters["rss_mb"] = statusMegabytes("VmRSS");
    state.counters["peak_mb"] = statusMegabytes("VmHWM");
}
BENCHMARK(BM_FirstSyncResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_LibrarySyncWarm(benchmark::State& state) {
    Scratch scratch;
    scratch.open();
    scratch.library->sync(corpus(), {}, false);
    for (auto _ : state) {
        const SyncReport report = scratch.library->sync(corpus(), {}, false);
        benchmark::DoNotOptimize(report.filesOnDisk);
    }
}
BENCHMARK(BM_LibrarySyncWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindListing(benchmark::State& state) {
    const std::string folder = corpus().toStdString();
    for (auto _ : state) {
        if (!runQuietly({"find", folder, "-printf", "%s %T@\n"})) {
            state.SkipWithError("find failed");
            break;
        }
    }
}
BENCHMARK(BM_FindListing)->Unit(benchmark::kMillisecond)->UseRealTime();

// One index shared by the query benchmarks.
Library& syncedLibrary() {
    static Scratch scratch = [] {
        Scratch made;
        made.open();
        made.library->sync(corpus(), {}, false);
        return made;
    }();
    return *scratch.library;
}

// The family rebuild alone, of every family of the synced corpus: the part
// of a first sync that follows the reading of the files.
void BM_RebuildEveryFamily(benchmark::State& state) {
    Library& library = syncedLibrary();
    const TextSet names = library.familyNames();
    for (auto _ : state) {
        library.rebuildFamilies(names, corpus());
    }
    state.counters["families"] = double(names.size());
}
BENCHMARK(BM_RebuildEveryFamily)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_LibraryFamilies(benchmark::State& state) {
    Library& library = syncedLibrary();
    std::size_t count = 0;
    for (auto _ : state) {
        count = library.families().size();
        benchmark::DoNotOptimize(count);
    }
    state.counters["families"] = double(count);
}
BENCHMARK(BM_LibraryFamilies)->Unit(benchmark::kMillisecond);

// The columns Library::families reads, fetched without any folding.
void BM_RawFamilySelect(benchmark::State& state) {
    SQLiteDatabase& database = syncedLibrary().database();
    for (auto _ : state) {
        std::size_t rows = 0;
        database.query("SELECT families.id, families.name, families.foundry, faces.path, faces.face_index,\n"
                       "       faces.postscript_name, faces.hash, faces.glyph_count, faces.shape_ratio, faces.weight,\n"
                       "       faces.italic, faces.added, faces.width, faces.axis_width_min, faces.axis_width_max,\n"
                       "       faces.style, faces.os2_weight, families.rep_face_id = faces.id\n"
                       "FROM families JOIN faces ON faces.family_id = families.id",
                       {}, [&](const SQLRow& row) {
                           benchmark::DoNotOptimize(row.int64(0));
                           benchmark::DoNotOptimize(row.text(1));
                           benchmark::DoNotOptimize(row.text(2));
                           benchmark::DoNotOptimize(row.text(3));
                           benchmark::DoNotOptimize(row.int64(4));
                           benchmark::DoNotOptimize(row.text(5));
                           benchmark::DoNotOptimize(row.text(6));
                           benchmark::DoNotOptimize(row.int64(7));
                           benchmark::DoNotOptimize(row.optionalDouble(8));
                           benchmark::DoNotOptimize(row.double_(9));
                           benchmark::DoNotOptimize(row.int64(10));
                           benchmark::DoNotOptimize(row.double_(11));
                           benchmark::DoNotOptimize(row.double_(12));
                           benchmark::DoNotOptimize(row.optionalDouble(13));
                           benchmark::DoNotOptimize(row.optionalDouble(14));
                           benchmark::DoNotOptimize(row.text(15));
                           benchmark::DoNotOptimize(row.int64(16));
                           benchmark::DoNotOptimize(row.int64(17));
                           ++rows;
                       });
        database.query("SELECT family_id, tag, source, state FROM family_tags", {}, [&](const SQLRow& row) {
            benchmark::DoNotOptimize(row.int64(0));
            benchmark::DoNotOptimize(row.text(1));
            benchmark::DoNotOptimize(row.text(2));
            benchmark::DoNotOptimize(row.text(3));
        });
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_RawFamilySelect)->Unit(benchmark::kMillisecond);

void BM_LibrarySearch(benchmark::State& state) {
    Library& library = syncedLibrary();
    std::size_t found = 0;
    for (auto _ : state) {
        found = library.search(QStringLiteral("noto sans")).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_LibrarySearch)->Unit(benchmark::kMicrosecond);

} // namespace
