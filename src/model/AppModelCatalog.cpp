/*
 * Keeps the Google Fonts catalog, the rows made from it and the preview files of those rows. At
 * start the cached catalog is put in use, and a load is requested only if Google is the provider
 * shown. A download then runs from the guard in loadGoogleCatalog through fetching and parsing to
 * the new catalog, and refreshProviderFamilies rebuilds the rows. Previews go through a queue with
 * a fixed number of downloads at once, a delayed pass that puts their paths into the rows, and a
 * trim of the folder. The coroutines test a QPointer after waiting, since the model may be gone by
 * then.
 */
#include "model/AppModel.h"
#include "model/OffMainThread.h"

#include "catalog/GoogleFonts.h"

#include <QPointer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>
#include <utility>

namespace {

// Names that differ only in case become one entry, so "Lato" and "lato" give a single key. The set
// must be looked up with lowercased names.
QSet<QString> lowercasedNames(const FamilyList& families) {
    QSet<QString> names;
    names.reserve(qsizetype(families.size()));
    for (const FamilySummary& family : families) {
        names.insert(family.name.toLower());
    }
    return names;
}

// What the parse of a catalog response gave: the list, or why it failed.
// The parse runs on a pool thread, so its failure comes back as a value.
struct ParsedCatalog {
    std::vector<GoogleFonts::Family> families;
    std::exception_ptr failure;
};

} // namespace

// Does its work once; later calls return at the flag.
void AppModel::startProviders() {
    if (providersStarted) {
        return;
    }
    providersStarted = true;
    const FamilyFilter::Place place = filter().place();
    // A place whose text is no known provider falls back to all families, so the filter does not
    // stay on a provider that cannot be resolved.
    if (place.kind == FamilyFilter::Place::Kind::provider && !fontProviderFromString(place.text)) {
        filter.modify([](FamilyFilter& value) { value.setPlace(FamilyFilter::Place::all()); });
    }
    // Taken whatever its age, so there is something to show at once. Only loadGoogleCatalog looks
    // at the age.
    if (std::optional<GoogleFonts::CachedCatalog> cached = GoogleFonts::loadCachedCatalog()) {
        applyGoogleCatalog(std::move(cached->families));
    }
    googlePreviews = GoogleFonts::previewFiles();
    if (shownProvider() == FontProvider::google) {
        loadGoogleCatalog(false);
    }
}

// Takes over a parsed or cached catalog and marks the load as done. The names are gathered first,
// because the catalog is moved from further down.
void AppModel::applyGoogleCatalog(std::vector<GoogleFonts::Family> catalog) {
    QSet<QString> names;
    names.reserve(qsizetype(catalog.size()));
    for (const GoogleFonts::Family& family : catalog) {
        names.insert(family.family.toLower());
    }
    googleNames = std::move(names);
    googleCatalog.set(std::move(catalog));
    googleLoad.set(ProviderLoad{ProviderLoad::State::loaded, {}});
}

// With force the age of the cache is ignored, but a load that is already running still turns the
// call away.
void AppModel::loadGoogleCatalog(bool force) {
    if (googleLoad().state == ProviderLoad::State::loading) {
        return;
    }
    // An empty catalog in memory goes straight to the download. Otherwise the cache file has to
    // exist and be younger than catalogMaxAge for the call to stop here.
    if (!force && !googleCatalog().empty()) {
        const std::optional<GoogleFonts::CachedCatalog> cached = GoogleFonts::loadCachedCatalog();
        if (cached && cached->age < GoogleFonts::catalogMaxAge) {
            return;
        }
    }
    // Set before the fetch starts, as this state is what keeps a second fetch from starting beside
    // it.
    googleLoad.set(ProviderLoad{ProviderLoad::State::loading, {}});
    fetchGoogleCatalog();
}

QCoro::Task<void> AppModel::fetchGoogleCatalog() {
    QPointer<AppModel> alive(this);
    const GoogleFonts::Endpoints endpoints = GoogleFonts::endpoints(defaults());
    ParsedCatalog parsed;
    try {
        // Named, not temporaries: g++ 12 may destroy temporaries of a
        // co_await expression twice.
        GoogleFonts::checkEndpoints(endpoints);
        const QUrl url = GoogleFonts::metadataURL(endpoints);
        QCoro::Task<QByteArray> fetching = GoogleFonts::fetch(url, GoogleFonts::catalogBytesMax);
        const QByteArray body = co_await fetching;
        // A full catalog takes a frame or two to read: off the main thread.
        auto parse = [body] {
            ParsedCatalog result;
            try {
                result.families = GoogleFonts::parseCatalog(body);
            } catch (...) {
                result.failure = std::current_exception();
            }
            return result;
        };
        QFuture<ParsedCatalog> parsing = offMainThread(std::move(parse));
        parsed = co_await parsing;
    } catch (...) {
        // A failed endpoint check or download lands in the same field as a failed parse, so one
        // test below handles them all.
        parsed.failure = std::current_exception();
    }
    // Up to here only locals were used after the waits; from here on members are touched.
    if (!alive) {
        co_return;
    }
    if (parsed.failure) {
        // With an older catalog in memory a failed refresh shows no error: the state goes back to
        // loaded and the old list stays. Only an empty catalog reports the failure.
        googleLoad.set(googleCatalog().empty() ? ProviderLoad::failed(describeError(parsed.failure))
                                               : ProviderLoad{ProviderLoad::State::loaded, {}});
        co_return;
    }
    // Saved before the next line moves the families away.
    GoogleFonts::saveCatalog(parsed.families);
    applyGoogleCatalog(std::move(parsed.families));
    QCoro::Task<void> refresh = refreshProviderFamilies();
    co_await refresh;
}

// Rebuilds the provider rows from the catalog, the library's family names, the tag edits and the
// known previews. Without a catalog it only clears rows left from before.
QCoro::Task<void> AppModel::refreshProviderFamilies() {
    QPointer<AppModel> alive(this);
    if (googleCatalog().empty()) {
        if (!providerFamilies().empty()) {
            providerFamilies.set({});
            recountSmartCollections();
        }
        co_return;
    }
    // The local shared pointer keeps the worker alive during the wait, even if the model lets go
    // of its own.
    if (const std::shared_ptr<LibraryWorker> library = worker) {
        try {
            auto job = [](Library& index) { return index.tagStore().file().edits; };
            auto reading = library->run(std::move(job));
            QMap<QString, TagFile::Edits> edits = co_await reading;
            if (!alive) {
                co_return;
            }
            providerEdits = std::move(edits);
        } catch (...) {
            // The edits read last time stay in use.
        }
        // Needed besides the test inside the try: a wait that ends in an exception skips that one.
        if (!alive) {
            co_return;
        }
    }
    // The catalog and the family names are read after the wait, so changes made meanwhile are
    // included.
    FamilyList rows =
        ProviderFamilies::summaries(googleCatalog(), lowercasedNames(families()), providerEdits, googlePreviews);
    // Equal rows end here, which spares the filter, the counts and a running search a needless
    // repeat.
    if (rows == providerFamilies()) {
        co_return;
    }
    providerFamilies.set(std::move(rows));
    refilter();
    recountSmartCollections();
    if (!searchText().trimmed().isEmpty()) {
        runSearch();
    }
}

std::vector<ProviderEntry> AppModel::googleFamiliesInLibrary() const {
    return ProviderFamilies::inLibrary(googleCatalog(), lowercasedNames(families()));
}

// Gives a copy of the catalog record, matched without regard to case, or nothing for a row of
// another kind.
std::optional<GoogleFonts::Family> AppModel::googleFamily(const FamilySummary& family) const {
    if (ProviderFamilies::fontProvider(family) != FontProvider::google) {
        return std::nullopt;
    }
    for (const GoogleFonts::Family& record : googleCatalog()) {
        if (record.family.compare(family.name, Qt::CaseInsensitive) == 0) {
            return record;
        }
    }
    return std::nullopt;
}

void AppModel::queueGooglePreview(const FamilySummary& family) {
    if (!ProviderFamilies::isGoogleFamily(family)) {
        return;
    }
    if (!family.repPath.isEmpty()) {
        // Shown again: the last to go when the folder is trimmed.
        previewsShown.insert(GoogleFonts::safeName(family.name));
        return;
    }
    // A name stays in this set while it waits, while it downloads and after a failure, so a row
    // that is shown repeatedly is queued once.
    if (previewsRequested.contains(family.name)) {
        return;
    }
    previewsRequested.insert(family.name);
    previewQueue.append(family.name);
    startGooglePreviews();
}

// Withdraws a preview that is still waiting. One whose download has begun has left the queue, so
// it is not found here and runs on. The name also leaves the requested set, so it can be queued
// again.
void AppModel::dequeueGooglePreview(const FamilySummary& family) {
    const qsizetype at = previewQueue.indexOf(family.name);
    if (at < 0) {
        return;
    }
    previewQueue.removeAt(at);
    previewsRequested.remove(family.name);
}

void AppModel::startGooglePreviews() {
    while (previewsRunning < previewDownloadsAtOnce) {
        if (previewQueue.isEmpty()) {
            return;
        }
        // Newest first: with A, B and C waiting, C is taken first, so the rows asked for last do
        // not wait behind older ones.
        const QString name = previewQueue.takeLast();
        // Counted before the call, because a QCoro task starts at once and lowers the count itself
        // when it ends.
        previewsRunning += 1;
        downloadGooglePreview(name);
    }
}

QCoro::Task<void> AppModel::downloadGooglePreview(QString name) {
    QPointer<AppModel> alive(this);
    const GoogleFonts::Endpoints endpoints = GoogleFonts::endpoints(defaults());
    std::optional<QString> path;
    const QString folder = GoogleFonts::safeName(name);
    // Marked for the length of the download, so that a trim running meanwhile keeps this folder.
    previewsLoading.insert(folder);
    try {
        const QString previews = GoogleFonts::previewsFolder();
        QCoro::Task<QString> downloading = GoogleFonts::downloadPreview(name, endpoints, previews);
        path = co_await downloading;
    } catch (...) {
        // Dropped without a word; the name stays requested, so it is not
        // tried again in this run.
    }
    if (!alive) {
        co_return;
    }
    previewsLoading.remove(folder);
    if (path) {
        googlePreviews.insert(folder, *path);
        previewsWritten.insert(folder);
        scheduleGooglePreviewApply();
        trimGooglePreviews();
    }
    // Reached after a failure as well. Without it a failed download would hold its slot and the
    // queue would in time stand still.
    previewsRunning -= 1;
    startGooglePreviews();
}

// Brings the preview folder down to its size limit, one run at a time. A call during a run only
// sets a flag, and the run then makes another pass, however many such calls came.
QCoro::Task<void> AppModel::trimGooglePreviews() {
    if (previewsTrimming) {
        previewsTrimAgain = true;
        co_return;
    }
    previewsTrimming = true;
    QPointer<AppModel> alive(this);
    do {
        previewsTrimAgain = false;
        const QString previews = GoogleFonts::previewsFolder();
        // Takes the names out of the member, so that previews shown while this pass waits are
        // collected for the next one.
        const QSet<QString> shown = std::exchange(previewsShown, {});
        QSet<QString> keep = shown;
        keep.unite(std::exchange(previewsWritten, {}));
        // Copied, not taken: these downloads are still running and remove their own names when
        // done.
        keep.unite(previewsLoading);
        const qint64 limit = previewsBytesLimit;
        // The job works on copies, so the pool thread reads no member of the model.
        QFuture<QStringList> trimming = offMainThread([previews, shown, keep, limit] {
            GoogleFonts::touchPreviews(previews, shown);
            return GoogleFonts::trimPreviews(previews, limit, keep);
        });
        const QStringList removed = co_await trimming;
        if (!alive) {
            co_return;
        }
        forgetGooglePreviews(removed);
    } while (previewsTrimAgain);
    previewsTrimming = false;
}

// Drops what the model remembers of removed preview folders: the stored paths, the requests and
// the paths in the rows.
void AppModel::forgetGooglePreviews(const QStringList& folders) {
    if (folders.isEmpty()) {
        return;
    }
    const QSet<QString> gone(folders.begin(), folders.end());
    for (const QString& folder : folders) {
        googlePreviews.remove(folder);
    }
    // Asked for again when shown again.
    for (auto it = previewsRequested.begin(); it != previewsRequested.end();) {
        // The set holds family names while the list holds folder names, so each name is converted
        // before the comparison.
        it = gone.contains(GoogleFonts::safeName(*it)) ? previewsRequested.erase(it) : std::next(it);
    }
    const QString previews = GoogleFonts::previewsFolder() + QLatin1Char('/');
    FamilyList rows = providerFamilies();
    bool changed = false;
    for (FamilySummary& row : rows) {
        const QString folder = GoogleFonts::safeName(row.name);
        // The closing slash keeps a removed folder "Open" from matching a path in "OpenSans". A
        // path outside the preview folder stays as it is.
        if (gone.contains(folder) && row.repPath.startsWith(previews + folder + QLatin1Char('/'))) {
            row.repPath.clear();
            changed = true;
        }
    }
    if (changed) {
        providerFamilies.set(std::move(rows));
        refilter();
    }
}

// Gathers previews that finish close together into one change of the rows. If three finish at 0,
// 100 and 250 ms, the first starts the wait and all are applied after 300 ms.
void AppModel::scheduleGooglePreviewApply() {
    if (previewApplyTask.isHeld()) {
        return;
    }
    previewApplyTask = TaskHandle::start(this, [this](CancelToken token) -> QCoro::Task<void> {
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(std::chrono::milliseconds(300));
        auto waiting = qCoro(wait).waitForTimeout();
        co_await waiting;
        if (!token.isCancelled()) {
            applyGooglePreviews();
        }
    });
}

void AppModel::applyGooglePreviews() {
    // Emptied so that the next finished preview can schedule a new pass; a held handle would turn
    // it away.
    previewApplyTask = TaskHandle();
    FamilyList rows = providerFamilies();
    bool changed = false;
    for (FamilySummary& row : rows) {
        // A row that already has a path keeps it; only Google rows without one are filled.
        if (ProviderFamilies::fontProvider(row) != FontProvider::google || !row.repPath.isEmpty()) {
            continue;
        }
        const auto found = googlePreviews.constFind(GoogleFonts::safeName(row.name));
        if (found != googlePreviews.constEnd()) {
            row.repPath = *found;
            changed = true;
        }
    }
    if (changed) {
        providerFamilies.set(std::move(rows));
        refilter();
    }
}

// Puts the tags from the catalog record first and those from the user's edits after them, then
// lets ProviderFamilies::details make the result of both. A family without edits passes an empty
// optional.
std::vector<TagDetail> AppModel::providerTagDetails(const FamilySummary& family) const {
    std::vector<TagRow> rows;
    if (ProviderFamilies::fontProvider(family)) {
        for (const GoogleFonts::Family& record : googleCatalog()) {
            if (record.family == family.name) {
                rows = ProviderFamilies::tagRows(record);
                break;
            }
        }
    }
    const auto edits = providerEdits.constFind(family.name);
    const std::vector<TagRow> edited = ProviderFamilies::editRows(
        edits == providerEdits.constEnd() ? std::nullopt : std::optional<TagFile::Edits>(*edits));
    rows.insert(rows.end(), edited.begin(), edited.end());
    return ProviderFamilies::details(rows);
}
