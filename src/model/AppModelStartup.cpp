/*
 * Opens the font library and takes the model from no list to a synced, watched one. openLibrary
 * builds the stores and the index, hands the index to a worker, shows the list it already holds,
 * and only then compares it with the disk. Work on the index runs as jobs on that worker, and
 * after such a wait the model's existence is checked before its members are used. Failures end in
 * showOpenFailure, which picks a full page or an alert. The lookups at the end turn family ids
 * into rows through familyIndex.
 */
#include "model/AppModel.h"

#include "paths/AppPaths.h"
#include "model/ModelErrors.h"
#include "platform/FontRegistry.h"
#include "store/DataMirror.h"
#include "store/RollingBackup.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

const QString focusedFamilyKey = QStringLiteral("focusedFamily");
const QString noClassYet = QStringLiteral("No class yet");

// The path with the home folder written as "~".
QString abbreviatingHome(const QString& path) {
    // The slash belongs to the test, so a sibling with a longer name stays whole. With the home
    // folder /home/me, /home/me/Fonts becomes ~/Fonts, while /home/media/Fonts is returned
    // unchanged.
    const QString home = QDir::homePath();
    if (path == home) {
        return QStringLiteral("~");
    }
    if (path.startsWith(home + QLatin1Char('/'))) {
        return QStringLiteral("~") + path.mid(home.size());
    }
    return path;
}

// The saved focus, when it is stored as a whole number.
std::optional<FamilyID> savedFocus(const UserDefaults& defaults) {
    const QVariant value = defaults.value(focusedFamilyKey);
    // A missing value or one of another type, even a string such as "12", gives no focus instead
    // of a converted number.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double: {
        // JSON keeps every number as a double; only whole ones are ids.
        const double number = value.toDouble();
        // The cast drops the fraction, so comparing back finds whole numbers: 12.0 gives 12 and
        // passes, 12.5 also gives 12 but differs and is refused.
        if (number == static_cast<double>(static_cast<FamilyID>(number))) {
            return static_cast<FamilyID>(number);
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

} // namespace

QString AppModel::dataDirectory() {
    return AppPaths::dataFolder();
}

QString AppModel::rulesRemovedText(int count, const QString& folder) {
    // The folder is filled in last in both texts. A folder name that itself contains something
    // like %1 is therefore not taken for a placeholder. The caller asks for a text only when the
    // count is above zero.
    return count == 1
               ? QStringLiteral("Kestova removed its rule that hid a font in %1, the previous library folder, so "
                                "other apps see it again.")
                     .arg(folder)
               : QStringLiteral("Kestova removed its rules that hid %1 fonts in %2, the previous library folder, so "
                                "other apps see them again.")
                     .arg(count)
                     .arg(folder);
}

QCoro::Task<void> AppModel::openLibrary() {
    // The model can be destroyed while this coroutine waits. The pointer is then null, and the
    // coroutine must leave without touching a member.
    QPointer<AppModel> alive(this);
    // Programs started from now on read the configuration that names the
    // session folder, so a font turned on until quit reaches them too.
    if (const std::optional<QString> problem = FontRegistry::prepareSession()) {
        qWarning("%s", qPrintable(*problem));
    }
    if (neighbours_.startProviders) {
        neighbours_.startProviders(*this);
    }
    // Without a folder there is nothing to index, so no worker is made here. The model still
    // becomes ready, because the window has to show the request to choose a folder.
    if (!root()) {
        needsLibraryFolder.set(true);
        status.set(withStatusNotice(QStringLiteral("Choose a fonts folder")));
        isReady.set(true);
        co_return;
    }
    needsLibraryFolder.set(false);

    const QString libraryFolder = *root();
    // The mirror never brings back a library folder that is gone, so the sync
    // can still report the folder missing rather than empty.
    const std::optional<QString> mirror = DataMirror::directory(libraryFolder);
    const QString data = dataDirectory();
    // The tag store is moved into the library below, so from then on it is reached through jobs on
    // the worker. The collection store stays with the model.
    auto tagStore = std::make_unique<TagStore>(QDir(data).filePath(QStringLiteral("tags.json")),
                                               RollingBackup::directory(), mirror);
    collectionStore = std::make_shared<CollectionStore>(QDir(data).filePath(QStringLiteral("collections.json")),
                                                        RollingBackup::directory(), mirror);
    collectionStore->ensureFavorites();

    std::unique_ptr<Library> library;
    try {
        // If this throws, worker keeps the value it had before: nothing on a first opening, the
        // earlier worker on a reopening. The collection store has already been replaced by then.
        library = std::make_unique<Library>(AppPaths::databaseURL(), std::move(tagStore));
    } catch (...) {
        showOpenFailure(std::current_exception());
        co_return;
    }
    // The worker takes over the index here. Later steps reach it by passing a job to run, not by a
    // pointer of their own.
    worker = LibraryWorker::make(std::move(library));

    std::exception_ptr reloadError;
    try {
        // A folder the index was not made from is a new library: it starts
        // from an empty list, not from the last folder's.
        if (AppPaths::isNewLibrary(libraryFolder, defaults())) {
            // The rules that hid fonts of the last folder go with it: nothing
            // here lists those fonts any more, so nothing could turn them on.
            const std::optional<QString> previous = AppPaths::indexedFolder(defaults());
            // The folders in use now are passed along with the previous one because they can lie
            // inside it, as when /fonts was the library before and /fonts/work is the library now.
            const QStringList kept = QStringList{libraryFolder} + AppPaths::extraFolders(libraryFolder, defaults());
            // Everything the job needs is captured by value, since it runs on the worker while
            // this coroutine is suspended. With no previous folder on record the index is still
            // cleared, and an empty result stands for the rules.
            auto forget = [libraryFolder, previous, kept](Library& index) {
                index.forgetFiles(libraryFolder);
                return previous ? FontRegistry::removeRulesUnder(*previous, kept) : FontRegistry::RulesRemoved{};
            };
            const FontRegistry::RulesRemoved removed = co_await worker->run(std::move(forget));
            if (!alive) {
                co_return;
            }
            if (removed.error) {
                errorMessage.set(*removed.error);
            } else if (removed.count > 0) {
                showToast(rulesRemovedText(removed.count, *previous));
            }
        }
        co_await reload();
    } catch (...) {
        // Kept instead of shown at once: the model may be gone by now, and that check has to come
        // first.
        reloadError = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (reloadError) {
        showOpenFailure(reloadError);
        co_return;
    }

    // The saved filter keeps only the classes and choices that still exist.
    QSet<QString> knownClasses(tagNames().begin(), tagNames().end());
    // This choice stands for families without a class and is no tag of its own. It is added by
    // hand so that pruning does not drop it from a saved filter.
    knownClasses.insert(noClassYet);
    filter.set(filter().pruned(knownClasses, [this](const QString& group) { return choices(group); }));

    if (!searchText().isEmpty()) {
        runSearch();
    }
    if (!glyphText().isEmpty()) {
        runGlyphSearch();
    }

    // The saved focus is used only when nothing is focused or selected, so reopening does not
    // replace a present choice. An id that is no longer in the list hides the detail pane instead.
    if (!focusedID() && selection().empty()) {
        const std::optional<FamilyID> saved = savedFocus(defaults());
        if (saved && family(*saved)) {
            focusedID.set(*saved);
            selection.set(FamilyIDSet{*saved});
        } else {
            showDetail.set(false);
        }
    }

    // A list from an earlier run can be used before the disk is checked. With an empty index the
    // model stays not ready until the sync ends; then either the success path or showOpenFailure
    // makes it ready.
    isReady.set(!families().empty());
    clearSessionActivations();

    std::exception_ptr syncError;
    // Taken before the sync starts and given to the watcher afterwards. A file that changes while
    // the sync is reading would otherwise fall between the two.
    const FolderWatcher::Moment syncBegan = FolderWatcher::now();
    try {
        co_await sync(QStringLiteral("Checking the library folder"), false);
    } catch (...) {
        syncError = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (!syncError) {
        if (openFailure()) {
            openFailure.set(std::nullopt);
        }
        isReady.set(true);
        // Adoption comes before the search for missing files, because that search goes through the
        // activation records, which adoption may have extended.
        co_await adoptRegistrations();
        if (!alive) {
            co_return;
        }
        findMissingActive();
        attachVision();
        startWatching(syncBegan);
        co_return;
    }

    // A failed sync does not end the opening. The list from the index may still be on screen, so
    // registrations, vision and the watcher are set up here as well.
    const bool folderFailure = isFolderFailure(syncError);
    showOpenFailure(syncError);
    co_await adoptRegistrations();
    if (!alive) {
        co_return;
    }
    attachVision();
    startWatching(syncBegan);
    // Polling helps only when the folder itself is the trouble. Other failures would not go away
    // by waiting for it.
    if (folderFailure) {
        startRecovery();
    }
}

// Fonts turned on until quit can still have a record from the last run, and this turns them off
// again. It needs the records that reload has read, so it must run after it. Persistent
// activations are left alone.
void AppModel::clearSessionActivations() {
    QStringList paths;
    for (const auto& [path, record] : activations()) {
        if (record.scope == Activation::Scope::session) {
            paths.append(path);
        }
    }
    if (paths.isEmpty() || !worker) {
        return;
    }
    // Started, not awaited; no label, so no report.
    setFileActive(false, paths);
}

void AppModel::attachVision() {
    // openLibrary arrives here on success, on failure and again after a reopening, but vision must
    // be attached once in the model's life.
    if (visionAttached) {
        return;
    }
    visionAttached = true;
    vision->attach(*this);
}

// Shows a failure as a page or as an alert. The page is used when there is no list to show or the
// folder is the cause. With families on screen and another cause, the list stays and an alert
// appears. Either way the model ends up ready, so the window does not wait for ever.
void AppModel::showOpenFailure(const std::exception_ptr& error) {
    status.set(QStringLiteral("Library failed to open"));

    const LibraryErrors::Kind kind = LibraryErrors::kind(error);
    const bool unreadable = kind == LibraryErrors::Kind::unreadable || kind == LibraryErrors::Kind::missing;
    const bool empty = kind == LibraryErrors::Kind::empty;
    const bool folderFailure = unreadable || empty;
    const QString text = LibraryErrors::text(error);

    OpenFailure failure;
    // For a folder failure the message is just the path, and the flags carry the cause. If
    // /home/me/Fonts is missing, the message is ~/Fonts, isMissing is set and the status reads
    // "Library folder not found".
    failure.message = folderFailure ? abbreviatingHome(root().value_or(QString())) : text;
    failure.isMissing = kind == LibraryErrors::Kind::missing;
    failure.isAccess = kind == LibraryErrors::Kind::unreadable;
    failure.isEmpty = empty;

    if (families().empty() || folderFailure) {
        // The recovery loop can come here every few seconds with the same failure, so an equal one
        // is not set again.
        if (openFailure() != failure) {
            openFailure.set(failure);
        }
        if (folderFailure) {
            status.set(empty                ? QStringLiteral("Library folder is empty")
                       : failure.isMissing ? QStringLiteral("Library folder not found")
                                           : QStringLiteral("Library folder not readable"));
        }
    } else {
        if (openFailure() && openFailure()->hasKnownCause()) {
            openFailure.set(std::nullopt);
        }
        // The same text is alerted once in a row. A later successful sync from folderChanged or
        // recoveryLoop clears the memory, so a failure that returns after that is told again.
        if (lastAlertedError != text) {
            lastAlertedError = text;
            errorMessage.set(QStringLiteral("The library could not open: ") + text);
        }
    }
    isReady.set(true);
}

bool AppModel::isFolderFailure(const std::exception_ptr& error) {
    return LibraryErrors::kind(error) != LibraryErrors::Kind::other;
}

// Records library files as persistently on when other programs already get them without a record
// here. The job does the search on the worker and returns how many it added; the model reads the
// activations again only if there were some.
QCoro::Task<void> AppModel::adoptRegistrations() {
    if (!worker || !root()) {
        co_return;
    }
    // Into an empty record every file served by itself is adopted; later on
    // only files that fontconfig reads by itself, which are on for other
    // programs until a rule of ours hides them, so their switches say so.
    const bool adoptAll = activations().empty();
    QPointer<AppModel> alive(this);
    // With the slash at the end, a library at /fonts/work does not claim files of /fonts/workshop.
    const QString prefix = *root() + QLatin1Char('/');
    auto job = [prefix, adoptAll](Library& library) {
        const QSet<QString> available = FontRegistry::availablePostScriptNames();
        const std::map<QString, Library::ActivationRecord> recorded = library.activations();
        QStringList kept;
        QSet<QString> seen;
        for (const auto& [name, path] : library.pathsByPostScriptName()) {
            // One file can hold several fonts and so appear under several PostScript names; seen
            // keeps it from being recorded twice.
            if (!available.contains(name) || seen.contains(path) || recorded.count(path) != 0 ||
                (!adoptAll && !FontRegistry::isScanned(path))) {
                continue;
            }
            const std::optional<QString> served = FontRegistry::fileServing(name);
            // Being available under this name is not enough, because another file may provide it.
            // If the name is served from /usr/share/fonts/A.ttf, the library's own A.ttf is not
            // adopted.
            if (served && served->startsWith(prefix) && *served == path) {
                seen.insert(path);
                kept.append(path);
            }
        }
        for (const QString& path : kept) {
            library.recordActivation(path, Activation::Scope::persistent);
        }
        return static_cast<std::int64_t>(kept.size());
    };
    std::int64_t adopted = 0;
    try {
        adopted = co_await worker->run(std::move(job));
    } catch (...) {
        // Nothing is reported: the files simply show as off.
        co_return;
    }
    if (!alive) {
        co_return;
    }
    if (adopted > 0) {
        co_await rereadActivations();
    }
}

void AppModel::findMissingActive() {
    // Files under a folder the last sync could not read are not called missing, since their
    // absence cannot be told from the lock. This relies on lockedFolders, so a sync has to come
    // first.
    QStringList lockedPrefixes;
    for (const QString& folder : lockedFolders) {
        lockedPrefixes.append(folder + QLatin1Char('/'));
    }
    QStringList missing;
    for (const auto& [path, record] : activations()) {
        (void)record;
        // A folder now in the file's place is no font file: the link that
        // turned the file on would lead other programs to every font in it.
        if (QFileInfo(path).isFile()) {
            continue;
        }
        const bool underLocked = std::any_of(lockedPrefixes.begin(), lockedPrefixes.end(),
                                             [&path](const QString& prefix) { return path.startsWith(prefix); });
        if (!underLocked) {
            missing.append(path);
        }
    }
    Text::sortByCodePoint(missing);
    missingActive.set(std::move(missing));
}

// familyIndex maps an id to a position in listed(). The position is checked against the rows, so
// an index that is out of step with the list gives no family instead of a read past the end.
std::optional<FamilySummary> AppModel::family(FamilyID id) const {
    const FamilyList& rows = listed();
    const auto found = familyIndex.find(id);
    if (found == familyIndex.end() || found->second < 0 || std::size_t(found->second) >= rows.size()) {
        return std::nullopt;
    }
    return rows[std::size_t(found->second)];
}

// Empty both when nothing is focused and when the focused family is not in the list at present.
std::optional<FamilySummary> AppModel::focusedFamily() const {
    const std::optional<FamilyID> id = focusedID();
    const FamilyList& rows = listed();
    if (!id) {
        return std::nullopt;
    }
    const auto found = familyIndex.find(*id);
    if (found == familyIndex.end() || std::size_t(found->second) >= rows.size()) {
        return std::nullopt;
    }
    return rows[std::size_t(found->second)];
}

FamilyList AppModel::selectedFamilies() const {
    const FamilyList& rows = listed();
    std::vector<int> positions;
    for (const FamilyID id : selection()) {
        const auto found = familyIndex.find(id);
        if (found != familyIndex.end() && std::size_t(found->second) < rows.size()) {
            positions.push_back(found->second);
        }
    }
    // The selection has its own order, so positions are sorted to give the order on screen: rows
    // 7, 2 and 5 come back as 2, 5 and 7. Selected ids that are not listed were left out above.
    std::sort(positions.begin(), positions.end());
    FamilyList chosen;
    chosen.reserve(positions.size());
    for (const int position : positions) {
        chosen.push_back(rows[std::size_t(position)]);
    }
    return chosen;
}
