/*
 * Brings a linked library's folder level with its remote collection. The entry point reduces the
 * saved manifest to the files still on disk, asks the lister for the link's kind for the remote
 * entries, and compares the two into files to add, change or remove. Paths and links are checked
 * before the first write. A small pool of threads fetches the bytes, while the calling thread
 * alone writes files, updates the manifest and reports progress, so those steps need no lock.
 * Deletions come after the last download, and a new entity tag is stored only once the steps
 * before it went through.
 */
#include "links/Refresh.h"

#include "fonts/FontReader.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "records/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace LibrarySource {

namespace {

// The most of a licence file read to name its licence.
constexpr std::int64_t licenseLimit = std::int64_t{4} << 20;

constexpr int maxFetches = 4;

// Makes the path absolute and tidies it by its text alone, without resolving symbolic links;
// resolving them would hide from the checks below the very links they look for.
QString standardized(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

void report(const ProgressHandler& progress, int done, int total, const QString& message) {
    if (progress) {
        progress(Progress{done, total, message});
    }
}

// Swallows a failed save because the callers have something more important to hand back: the error
// being rethrown, a cancellation, or the outcome of a refresh whose files are already in place.
void saveIgnoringFailure(const Manifest& manifest) {
    try {
        saveManifest(manifest);
    } catch (...) {
    }
}

// QFileInfo::exists follows a link and is false when the target is gone, so a dangling link is
// asked for separately; it still occupies the name.
bool existsOnDisk(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    if (!QDir().mkpath(QFileInfo(path).path())) {
        throw ::Failure(QStringLiteral("The folder ") + QFileInfo(path).path() +
                        QStringLiteral(" could not be created."));
    }
    // A link in the file's place is replaced, not written through: the
    // save would otherwise land in whatever it points to.
    if (const std::optional<QString> error = AtomicFile::save(path, bytes, AtomicFile::Mode::replaceLink)) {
        throw ::Failure(QStringLiteral("The file ") + path + QStringLiteral(" could not be written: ") + *error +
                        QLatin1Char('.'));
    }
}

// Fetches the entries on up to four threads; a new fetch starts only when the
// caller has written a finished one, so at most four files are in flight and
// they start in order.
class Downloads final {
public:
    // The entries and the fetch are kept by reference, so both must outlive this object, and the
    // fetch is called from several threads at once. The relay passes the caller's stop on to the
    // pool's own source, which finish can also trigger by itself.
    Downloads(const std::vector<Entry>& entries, const Fetch& fetch, std::stop_token outer)
        : entries_(entries), fetch_(fetch), relay_(outer, [this] { stop_.request_stop(); }) {
        const std::size_t threads = std::min<std::size_t>(maxFetches, entries.size());
        for (std::size_t i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { work(); });
        }
        // Queues one entry for each thread; the rest wait for the caller. With 6 entries, 0 to 3
        // start here, 4 and 5 after the first two writes, and later calls find nothing left to
        // start.
        for (std::size_t i = 0; i < threads; ++i) {
            startNext();
        }
    }

    ~Downloads() { finish(); }

    // The next finished fetch, in the order they finish; rethrows its error.
    std::pair<const Entry*, QByteArray> next() {
        // Blocks until a result is there, so it may be called no more often than entries were
        // started; one call too many would wait for good.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !done_.empty(); });
        Done finished = std::move(done_.front());
        done_.pop_front();
        if (finished.error) {
            std::rethrow_exception(finished.error);
        }
        return {&entries_[finished.index], std::move(finished.bytes)};
    }

    void startNext() {
        std::lock_guard lock(mutex_);
        if (started_ < entries_.size()) {
            queue_.push_back(started_++);
            changed_.notify_all();
        }
    }

    // Stops the fetches in flight and waits for every thread to end.
    void finish() {
        // The order matters: the stop request asks running fetches to give up, closing_ wakes the
        // threads that wait for work, and only then are the threads joined. A second call finds no
        // joinable thread, so the destructor may follow an explicit finish.
        stop_.request_stop();
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        for (std::thread& worker : workers_) {
            if (worker.joinable()) {
                worker.join();
            }
        }
    }

private:
    struct Done {
        std::size_t index = 0;
        QByteArray bytes;
        std::exception_ptr error;
    };

    void work() {
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
                if (closing_) {
                    return;
                }
                index = queue_.front();
                queue_.pop_front();
            }
            Done finished{index, {}, nullptr};
            // Whatever is thrown travels to the caller's thread inside the result; an exception
            // leaving a thread's function would end the program. The fetch runs without the lock,
            // so other threads can take work and deliver results meanwhile.
            try {
                if (stop_.stop_requested()) {
                    throw Cancelled();
                }
                finished.bytes = fetch_(entries_[index], stop_.get_token());
            } catch (...) {
                finished.error = std::current_exception();
            }
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(finished));
            changed_.notify_all();
        }
    }

    const std::vector<Entry>& entries_;
    const Fetch& fetch_;
    std::stop_source stop_;
    // Declared after stop_, because the callback can run during construction when the caller has
    // already asked for a stop, and it must be gone before stop_ is destroyed.
    std::stop_callback<std::function<void()>> relay_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::size_t> queue_;
    std::deque<Done> done_;
    std::size_t started_ = 0;
    bool closing_ = false;
    std::vector<std::thread> workers_;
};

} // namespace

std::optional<QString> safeFileURL(const QString& folder, const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        path.contains(QChar(0))) {
        return std::nullopt;
    }
    // Empty pieces are refused as well, so "a//b" and "a/" give nothing, just as "../x" and
    // "a/./b" do.
    const QStringList pieces = path.split(QLatin1Char('/'));
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..")) {
            return std::nullopt;
        }
    }
    const QString base = standardized(folder);
    const QString url = QDir::cleanPath(base + QLatin1Char('/') + pieces.join(QLatin1Char('/')));
    if (!url.startsWith(base + QLatin1Char('/'))) {
        return std::nullopt;
    }
    return url;
}

std::optional<QString> symbolicLinkOnTheWay(const QString& folder, const QString& path) {
    QString current = standardized(folder);
    if (QFileInfo(current).isSymLink()) {
        return current;
    }
    QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        // The last piece is the file itself and is not looked at here: a write replaces a link in
        // that place and a removal deletes the link, so neither reaches its target.
        pieces.removeLast();
    }
    for (const QString& piece : pieces) {
        current += QLatin1Char('/') + piece;
        const QFileInfo info(current);
        if (info.isSymLink()) {
            return current;
        }
        // Below a folder that does not exist there can be no link. This comes after the link test
        // because exists is also false for a dangling link.
        if (!info.exists()) {
            break;
        }
    }
    return std::nullopt;
}

Plan plan(const std::vector<Entry>& entries, const std::map<QString, QString>& onDisk) {
    // A name matches the same name on disk first; failing that, the name in
    // composed form: a server may write a name decomposed, and it is still
    // the same file. Two listed names that compose alike are two files, each
    // matched once, so neither is fetched again at every refresh.
    std::set<QString> listed;
    for (const Entry& entry : entries) {
        listed.insert(entry.path);
    }
    std::map<QString, std::vector<const QString*>> composed;
    for (const auto& [path, version] : onDisk) {
        // A disk name that is listed exactly is kept out of the composed candidates, so an entry
        // that merely looks alike cannot claim another entry's file.
        if (!listed.contains(path)) {
            composed[Text::nfc(path)].push_back(&path);
        }
    }
    Plan result;
    std::set<QString> matched;
    for (const Entry& entry : entries) {
        const QString* path = nullptr;
        if (const auto same = onDisk.find(entry.path); same != onDisk.end()) {
            path = &same->first;
        } else if (const auto alike = composed.find(Text::nfc(entry.path)); alike != composed.end()) {
            for (const QString* candidate : alike->second) {
                if (!matched.contains(*candidate)) {
                    path = candidate;
                    break;
                }
            }
        }
        if (!path) {
            result.added.push_back(entry);
            continue;
        }
        matched.insert(*path);
        if (onDisk.at(*path) != entry.version) {
            result.changed.push_back(entry);
        }
    }
    for (const auto& [path, version] : onDisk) {
        if (!matched.contains(path)) {
            result.removed.append(path);
        }
    }
    Text::sortByCodePoint(result.removed);
    return result;
}

std::optional<QString> licenseName(const QString& text) {
    const QString start = text.left(4000).toLower();
    // Tried in this order, and the first phrase found wins wherever it stands in the text. The
    // Open Font License also contains the phrase about permission granted free of charge, so its
    // own name has to come before the MIT ones. Phrases must be lower case, since the text is
    // lowered first.
    static const std::pair<const char*, const char*> phrases[] = {
        {"sil open font license", "SIL Open Font License"},
        {"apache license", "Apache License"},
        {"mit license", "MIT License"},
        {"permission is hereby granted, free of charge", "MIT License"},
        {"gnu general public license", "GNU General Public License"},
        {"creative commons", "Creative Commons"},
        {"ubuntu font licence", "Ubuntu Font Licence"},
    };
    for (const auto& [phrase, name] : phrases) {
        if (start.contains(QLatin1String(phrase))) {
            return QString::fromLatin1(name);
        }
    }
    return std::nullopt;
}

// Climbs from start and stops at the first folder that is missing or holds anything, hidden files
// included. For folder /lib and start /lib/a/b it can remove /lib/a/b and then /lib/a; /lib does
// not begin with "/lib/" and ends the loop. A folder that cannot be removed keeps its parent from
// being empty, which ends the climb too.
void pruneEmptyFolders(const QString& start, const QString& folder) {
    const QString root = standardized(folder) + QLatin1Char('/');
    QString dir = standardized(start);
    while (dir.startsWith(root)) {
        const QDir current(dir);
        if (!current.exists()) {
            break;
        }
        if (!current.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty()) {
            break;
        }
        QDir().rmdir(dir);
        dir = QFileInfo(dir).path();
    }
}

Outcome refresh(const Manifest& original, const std::optional<QString>& token, const Limits& limits,
                Transport& transport, const ProgressHandler& progress, std::stop_token stop) {
    const Link& link = original.link;
    if (!hasOwnFolder(link)) {
        throw Failure::badLink();
    }
    const QString folder = folderURL(link);
    // A folder moved to another disk and replaced by a link is not written
    // through: a refresh deletes files, and those would be the target's.
    if (QFileInfo(folder).isSymLink()) {
        throw Failure::symbolicLink(folder);
    }
    if (!QDir().mkpath(folder)) {
        throw ::Failure(QStringLiteral("The folder ") + folder + QStringLiteral(" could not be created."));
    }
    report(progress, 0, 0, QStringLiteral("Asking for the file list"));

    std::map<QString, QString> onDisk;
    for (const auto& [path, version] : original.files) {
        const std::optional<QString> url = safeFileURL(folder, path);
        if (url && existsOnDisk(*url)) {
            onDisk.emplace(path, version);
        }
    }
    // The tag goes along only while every recorded file is present. With a file missing, an answer
    // of not modified would end the refresh before that file was fetched again.
    const std::optional<QString> etag = onDisk.size() == original.files.size() ? original.etag : std::nullopt;

    Listed listed;
    switch (link.kind) {
    case Link::Kind::github: listed = listGitHub(link, token, etag, transport, stop); break;
    case Link::Kind::gcs: listed = listGCS(link, token, transport, stop); break;
    case Link::Kind::s3: listed = listS3(link, transport, stop); break;
    case Link::Kind::zip: listed = listZip(link, etag, limits, transport, stop); break;
    }

    if (listed.notModified) {
        Manifest manifest = original;
        manifest.lastRefresh = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
        saveManifest(manifest);
        return Outcome{manifest, 0, 0, 0, true};
    }
    // An incomplete list would make the files it leaves out look removed, and the refresh would
    // delete them.
    if (listed.truncated) {
        throw Failure::truncated();
    }
    std::int64_t fontCount = 0;
    std::int64_t fontBytes = 0;
    for (const Entry& entry : listed.entries) {
        if (entry.isFont) {
            ++fontCount;
            fontBytes += entry.size;
        }
    }
    if (fontCount == 0) {
        throw Failure::noFonts();
    }
    if (fontCount > limits.maxFontFiles) {
        throw Failure::tooMany(fontCount, limits.maxFontFiles);
    }
    if (fontBytes > limits.maxBytes) {
        throw Failure::tooBig(fontBytes, limits.maxBytes);
    }
    for (const Entry& entry : listed.entries) {
        if (!safeFileURL(folder, entry.path)) {
            throw Failure::unsafePath(entry.path);
        }
    }

    const Plan work = plan(listed.entries, onDisk);
    for (const Entry& entry : listed.entries) {
        if (const std::optional<QString> linked = symbolicLinkOnTheWay(folder, entry.path)) {
            throw Failure::symbolicLink(*linked);
        }
    }
    for (const QString& path : work.removed) {
        if (const std::optional<QString> linked = symbolicLinkOnTheWay(folder, path)) {
            throw Failure::symbolicLink(*linked);
        }
    }
    // From here the manifest describes what is on disk and is updated after each write, so it can
    // be saved at whatever point a failure comes. Without a tag the next refresh asks for the full
    // list and can fetch what is still missing.
    Manifest manifest = original;
    manifest.files = onDisk;
    manifest.etag.reset();

    std::vector<Entry> toFetch = work.added;
    toFetch.insert(toFetch.end(), work.changed.begin(), work.changed.end());
    const int total = int(toFetch.size());
    if (total > 0) {
        report(progress, 0, total, QStringLiteral("Downloading %1 files").arg(total));
    } else {
        report(progress, 0, 0, QStringLiteral("Nothing new"));
    }

    if (total > 0) {
        Downloads downloads(toFetch, listed.fetch, stop);
        try {
            // The way to each file is looked at again, because the disk can change while downloads
            // run. startNext comes after the write, so finished bytes do not pile up behind a slow
            // disk.
            for (int written = 1; written <= total; ++written) {
                auto [entry, bytes] = downloads.next();
                if (stop.stop_requested()) {
                    throw Cancelled();
                }
                const std::optional<QString> url = safeFileURL(folder, entry->path);
                if (!url) {
                    throw Failure::unsafePath(entry->path);
                }
                if (const std::optional<QString> linked = symbolicLinkOnTheWay(folder, entry->path)) {
                    throw Failure::symbolicLink(*linked);
                }
                writeAtomically(*url, bytes);
                manifest.files[entry->path] = entry->version;
                report(progress, written, total, QStringLiteral("Downloaded %1 of %2").arg(written).arg(total));
                downloads.startNext();
            }
        } catch (...) {
            downloads.finish();
            saveIgnoringFailure(manifest);
            throw;
        }
    }
    // Catches a stop that came after the last write, or with nothing to fetch, before the first
    // file is deleted.
    if (stop.stop_requested()) {
        saveIgnoringFailure(manifest);
        throw Cancelled();
    }

    for (const QString& path : work.removed) {
        const std::optional<QString> url = safeFileURL(folder, path);
        if (url && !symbolicLinkOnTheWay(folder, path)) {
            QFileInfo info(*url);
            // isDir follows links, so a link to a folder is told apart and removed as a link,
            // leaving what it points to alone.
            if (info.isDir() && !info.isSymLink()) {
                QDir(*url).removeRecursively();
            } else {
                QFile::remove(*url);
            }
            pruneEmptyFolders(QFileInfo(*url).path(), folder);
        }
        manifest.files.erase(path);
    }

    manifest.etag = listed.etag;
    manifest.lastRefresh = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    manifest.fontCount = 0;
    for (const auto& [path, version] : manifest.files) {
        if (isFontPath(path)) {
            ++manifest.fontCount;
        }
    }
    std::vector<QString> licences;
    for (const Entry& entry : listed.entries) {
        if (!entry.isFont) {
            licences.push_back(entry.path);
        }
    }
    // Shorter paths come first, so a licence near the top of the collection is tried before one
    // deep inside; equal lengths keep the listing's order. At most the first three are opened.
    std::stable_sort(licences.begin(), licences.end(),
                     [](const QString& a, const QString& b) { return a.size() < b.size(); });
    manifest.licenseFiles = QStringList(licences.begin(), licences.end());
    manifest.licenseName.reset();
    for (qsizetype i = 0; i < manifest.licenseFiles.size() && i < 3; ++i) {
        const std::optional<QString> url = safeFileURL(folder, manifest.licenseFiles[i]);
        if (!url || QFileInfo(*url).isSymLink() || symbolicLinkOnTheWay(folder, manifest.licenseFiles[i])) {
            continue;
        }
        const std::optional<QByteArray> read = RegularFile::read(*url, licenseLimit, RegularFile::Links::refuse);
        if (!read) {
            continue;
        }
        const QByteArray& bytes = *read;
        const QString text = QString::fromUtf8(bytes);
        if (text.toUtf8() != bytes) {
            continue;
        }
        if (std::optional<QString> name = licenseName(text)) {
            manifest.licenseName = name;
            break;
        }
    }

    const Outcome outcome{manifest, int(work.added.size()), int(work.changed.size()), int(work.removed.size()), false};
    saveIgnoringFailure(manifest);
    return outcome;
}

} // namespace LibrarySource
