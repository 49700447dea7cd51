// Reading speed of real font folders: FontReader::readFile over every file
// on all cores, and FontReader::fileHash alone on one core. Prints one
// "key=value" line per figure; scripts/bench-fonts sets the corpus up and
// compares the figures with fc-scan and openssl.
//
//   kestova_fontbench [--threads N] [--repeat R] [--list FILE] FOLDER...

#include "fonts/FontReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The two vectors run in parallel: entries[i] belongs to paths[i]. bytes is the sum of the listed
// sizes.
struct Corpus {
    std::vector<QString> paths;
    std::vector<FontReader::DiskEntry> entries;
    std::int64_t bytes = 0;
};

// Sorting by path gives the same order of files on every run, whatever order the listings come in.
// Nothing removes duplicates, so a folder named twice has its files read and counted twice.
Corpus listCorpus(const QStringList& folders) {
    std::vector<std::pair<QString, FontReader::DiskEntry>> all;
    for (const QString& folder : folders) {
        const FontReader::Listing listing = FontReader::listFolder(folder);
        for (auto it = listing.files.begin(); it != listing.files.end(); ++it) {
            all.emplace_back(it.key(), it.value());
        }
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Corpus corpus;
    for (auto& [path, entry] : all) {
        corpus.bytes += entry.size;
        corpus.paths.push_back(path);
        corpus.entries.push_back(entry);
    }
    return corpus;
}

// Reads every file with `threads` workers taking the next file in turn;
// returns the seconds taken and the faces read.
std::pair<double, std::size_t> readAll(const Corpus& corpus, unsigned threads) {
    // One slot for each file, made before the workers start. A worker writes only the slots of the
    // files it took, so the vector needs no lock.
    std::vector<std::size_t> faces(corpus.paths.size());
    std::atomic<std::size_t> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // next++ hands out each index once. With 3 files and 2 workers, indexes 0, 1 and 2 are
            // read, then each worker draws a number past the end and stops. A large file holds up
            // only the worker that took it.
            for (std::size_t i = next++; i < corpus.paths.size(); i = next++) {
                faces[i] = FontReader::readFile(corpus.paths[i], corpus.entries[i]).faces.size();
            }
        });
    }
    // The joins come before the clock is read and the slots are summed: only then is every file
    // read and every count visible to this thread.
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = secondsSince(start);
    std::size_t total = 0;
    for (std::size_t count : faces) {
        total += count;
    }
    return {seconds, total};
}

// An empty hash marks a file that could not be read. Such files are counted during the run and
// reported after the clock has been read, so the message costs no measured time.
double hashAll(const Corpus& corpus) {
    const auto start = Clock::now();
    std::size_t unreadable = 0;
    for (const QString& path : corpus.paths) {
        if (FontReader::fileHash(path).isEmpty()) {
            ++unreadable;
        }
    }
    const double seconds = secondsSince(start);
    if (unreadable > 0) {
        std::fprintf(stderr, "%zu files could not be hashed\n", unreadable);
    }
    return seconds;
}

} // namespace

// Returns 2 when no folder is given, 1 when the folders hold no font files, and 0 once the figures
// are printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    int repeat = 3;
    QString listFile;
    QStringList folders;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--threads") && i + 1 < args.size()) {
            // Text that is not a number converts to 0, which is raised to 1, so there is at least
            // one worker. The same holds for the rounds below.
            threads = std::max(1U, args[++i].toUInt());
        } else if (args[i] == QLatin1String("--repeat") && i + 1 < args.size()) {
            repeat = std::max(1, args[++i].toInt());
        } else if (args[i] == QLatin1String("--list") && i + 1 < args.size()) {
            listFile = args[++i];
        } else {
            // An option given last, without its value, also ends up here and is taken as a folder.
            folders.append(args[i]);
        }
    }
    if (folders.isEmpty()) {
        std::fprintf(stderr,
                     "usage: kestova_fontbench [--threads N] [--repeat R] [--list FILE] FOLDER...\n");
        return 2;
    }

    const Corpus corpus = listCorpus(folders);
    std::printf("files=%zu\nbytes=%lld\nthreads=%u\n", corpus.paths.size(),
                static_cast<long long>(corpus.bytes), threads);
    if (!listFile.isEmpty()) {
        // The same files, NUL-separated, for the tools we compare with.
        QFile out(listFile);
        if (out.open(QIODevice::WriteOnly)) {
            for (const QString& path : corpus.paths) {
                out.write(QFile::encodeName(path));
                // The length is given because "\0" taken as a C string would be empty. A path
                // cannot contain a NUL, so names with spaces or line breaks stay whole.
                out.write("\0", 1);
            }
        }
    }
    // Leaves before the rounds, as there is nothing to time. The counts are printed and the list
    // file written by then.
    if (corpus.paths.empty()) {
        return 1;
    }

    double bestRead = 0;
    std::size_t faces = 0;
    double bestHash = 0;
    for (int round = 0; round < repeat; ++round) {
        const auto [seconds, count] = readAll(corpus, threads);
        // Keeps the fastest round, the one least disturbed by other load. Round 0 sets the value
        // outright, since the initial 0 would win every comparison.
        bestRead = round == 0 ? seconds : std::min(bestRead, seconds);
        faces = count;
        const double hashSeconds = hashAll(corpus);
        bestHash = round == 0 ? hashSeconds : std::min(bestHash, hashSeconds);
    }
    std::printf("faces=%zu\n", faces);
    std::printf("read_seconds=%.3f\nread_files_per_second=%.1f\n", bestRead,
                static_cast<double>(corpus.paths.size()) / bestRead);
    // Megabytes are decimal: 250,000,000 bytes hashed in 0.5 seconds print as 500.0.
    std::printf("hash_seconds=%.3f\nhash_mb_per_second=%.1f\n", bestHash,
                static_cast<double>(corpus.bytes) / 1e6 / bestHash);
    return 0;
}
