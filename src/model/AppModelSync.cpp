/*
 * Keeps the index and the list in step with the folders on disk. sync does the work: a job on the
 * worker compares the disk with the index, and the model then loads what changed. It is started by
 * an opening, by the watcher through folderChanged, by two loops that poll unreadable folders, and
 * by clearing the list. syncsRunning and syncWanted fold changes reported during a sync into one
 * later sync. sync throws on failure, and its callers decide what is shown.
 */
#include "model/AppModel.h"
#include "model/OffMainThread.h"

#include "model/LibraryJobs.h"
#include "model/ModelErrors.h"
#include "paths/AppPaths.h"
#include "model/SyncStatus.h"
#include "platform/Perf.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

using namespace std::chrono_literals;

namespace {

constexpr auto libraryPollInterval = 3s;
constexpr auto watchedPollInterval = 5s;

// Whether the folder's entries can be listed; an empty folder can.
bool canList(const QString& folder) {
    std::error_code error;
    // The overload with an error code reports a missing or forbidden folder without throwing.
    // Opening the iterator is test enough; no entry has to be read.
    std::filesystem::directory_iterator entries(QFile::encodeName(folder).toStdString(), error);
    return !error;
}

} // namespace

// Runs one comparison of disk and index, and throws what goes wrong in it. allowEmpty says whether
// a folder without fonts may empty the list; of the callers here only clearListTask passes true,
// so a folder that merely looks empty does not wipe the list.
QCoro::Task<void> AppModel::sync(QString statusText, bool allowEmpty) {
    if (!worker || !root()) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    status.set(statusText);
    // Raised before the first wait. Each way out with the model still alive must call endSync, or
    // the count stays up and folderChanged would only postpone from then on.
    syncsRunning += 1;
    Perf::Interval interval = Perf::begin("AppModel.sync");

    const QString libraryFolder = *root();
    const QStringList folders = allExtraRoots();
    // The counts reach the status line in the order the sync gives them,
    // ahead of the sync's own end; none arrives once the model is gone.
    SyncProgress progress = [self = QPointer<AppModel>(this)](std::int64_t read, std::int64_t total) {
        // Progress is called during the worker's job, but status belongs to the model's thread, so
        // the update is posted there. It is posted to the application object because the model may
        // be gone; self is looked at only when the call runs.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, read, total] {
                if (self) {
                    self->status.set(SyncStatus::reading(read, total));
                }
            },
            Qt::QueuedConnection);
    };
    auto job = [libraryFolder, folders, allowEmpty, progress = std::move(progress)](Library& library) {
        SyncReport report = library.sync(libraryFolder, folders, allowEmpty, progress);
        // Copies of files that changed or went are not needed any more.
        LibraryJobs::removeUnneededRepairs(library);
        // Taken from the report before the return statement moves the report away.
        std::vector<QString> named = SyncStatus::namedOnce(report.unreadableFolders);
        return std::make_pair(std::move(report), std::move(named));
    };
    SyncReport report;
    std::vector<QString> named;
    std::exception_ptr failure;
    try {
        std::tie(report, named) = co_await worker->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    Perf::end("AppModel.sync", interval);
    if (!alive) {
        co_return;
    }
    if (failure) {
        // The count is lowered before the throw, so the caller's handling of the failure already
        // sees this sync as ended.
        endSync();
        std::rethrow_exception(failure);
    }
    // The index now holds this folder's list.
    AppPaths::setIndexedFolder(libraryFolder, defaults());

    // Rebuilt after every successful comparison, so a folder that became readable drops out.
    // findMissingActive reads this list.
    lockedFolders.clear();
    for (const QString& folder : report.unreadableFolders) {
        lockedFolders.append(folder);
    }
    QStringList lockedWatched;
    // Only the folders in extraRoots() are polled for their return. Other locked folders remain in
    // lockedFolders without a poll.
    for (const QString& folder : extraRoots()) {
        if (lockedFolders.contains(folder)) {
            lockedWatched.append(folder);
        }
    }
    startWatchedFolderRecovery(lockedWatched);

    try {
        // When nothing changed and a list is shown, a full reload is spared and only the problems
        // are read. An empty list is loaded in any case, since the index may hold families the
        // model does not show yet.
        if (report.changedNothing() && !families().empty()) {
            auto readProblems = [](Library& library) { return library.unreadablePaths(); };
            std::vector<LibraryProblem> found = co_await worker->run(std::move(readProblems));
            if (alive && found != problems()) {
                problems.set(std::move(found));
            }
        } else {
            co_await reload();
            // The files may have changed, so glyph results found in the old list are searched
            // anew.
            if (alive && !glyphText().isEmpty()) {
                runGlyphSearch();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        endSync();
        std::rethrow_exception(failure);
    }

    status.set(withStatusNotice(SyncStatus::summary(families().size(), report.filesOnDisk, named)));

    if (!report.newFamilies.empty() && report.added >= 1) {
        QStringList names;
        for (const QString& name : report.newFamilies) {
            names.append(name);
        }
        vision->classifyNewFamilies(names);
    }
    endSync();
}

void AppModel::endSync() {
    syncsRunning = std::max(0, syncsRunning - 1);
    // With two syncs running, the first to end lowers the count from 2 to 1 and leaves syncWanted
    // alone; the last one starts the follow-up. Ten changes reported meanwhile still give one
    // sync.
    if (syncsRunning != 0 || !syncWanted) {
        return;
    }
    syncWanted = false;
    // Started after the ending sync has returned to its caller.
    QTimer::singleShot(0, this, [this] { detach(folderChanged()); });
}

QCoro::Task<void> AppModel::folderChanged() {
    if (linkTask.isHeld()) {
        // A linked-library refresh ends with a sync of its own.
        co_return;
    }
    // The running sync may already have passed the place that changed, so the report is kept for
    // endSync instead of dropped.
    if (syncsRunning != 0) {
        syncWanted = true;
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::exception_ptr failure;
    try {
        co_await sync(QStringLiteral("Picking up changes in the folder"), false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (!failure) {
        if (openFailure()) {
            openFailure.set(std::nullopt);
        }
        // Forgotten after a success, so the same error is alerted again if it comes back later.
        lastAlertedError.reset();
        co_return;
    }
    showOpenFailure(failure);
    if (isFolderFailure(failure)) {
        startRecovery();
    }
}

// Replaces the watcher with one for the present set of folders. changedSince should be a moment
// from before the last sync began, so changes made during that sync are not lost.
void AppModel::startWatching(FolderWatcher::Moment changedSince) {
    if (!root()) {
        return;
    }
    QStringList paths{*root()};
    paths += allExtraRoots();
    // The callback runs on the watcher's thread. The model outlives it: the
    // watcher is the model's, and its destructor waits for a running call.
    // A call posted to a model that is gone by then is dropped by Qt.
    AppModel* model = this;
    auto next = std::make_unique<FolderWatcher>(
        paths, FolderWatcher::defaultLatency,
        [model] {
            QMetaObject::invokeMethod(
                model, [model] { detach(model->folderChanged()); }, Qt::QueuedConnection);
        },
        [model] { QMetaObject::invokeMethod(model, [model] { model->watchLimitReached(); }, Qt::QueuedConnection); },
        changedSince);
    // The old watcher is destroyed only here, once the new one exists, so watching has no gap
    // between the two.
    watcher = std::move(next);
}

void AppModel::watchLimitReached() {
    // A new watcher is made after many syncs and may meet the same limit each time; the user is
    // told once.
    if (watchLimitTold) {
        return;
    }
    watchLimitTold = true;
    status.set(QStringLiteral("Some folders are not watched for changes: the system's limit of watched folders is "
                              "reached. Raise fs.inotify.max_user_watches to have them all watched."));
}

void AppModel::startRecovery() {
    // A held handle means a loop is already polling, and a second one would start syncs of its
    // own. The loop gives the handle back when it ends by itself.
    if (recoveryTask.isHeld() || !root()) {
        return;
    }
    recoveryTask = TaskHandle::start(
        this, [this, folder = *root()](CancelToken token) { return recoveryLoop(folder, token); });
}

// Waits until the library folder can be listed, then syncs. A failure of the folder keeps the loop
// going; success or any other failure ends it. The token is checked after every wait, since the
// handle may have been dropped meanwhile.
QCoro::Task<void> AppModel::recoveryLoop(QString folder, CancelToken token) {
    while (!token.isCancelled()) {
        co_await pollClock_.pause(libraryPollInterval);
        if (token.isCancelled()) {
            co_return;
        }
        // Named: g++ 12 destroys a capturing lambda written inside a
        // co_await expression twice.
        auto test = [folder] { return canList(folder); };
        // Listing a folder can block for long when its disk or network share does not answer, so
        // the test is kept off the main thread.
        const bool readable = co_await offMainThread(std::move(test));
        if (token.isCancelled()) {
            co_return;
        }
        if (!readable) {
            continue;
        }
        std::exception_ptr failure;
        const FolderWatcher::Moment syncBegan = FolderWatcher::now();
        try {
            co_await sync(QStringLiteral("The library folder is back"), false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (token.isCancelled()) {
            co_return;
        }
        if (!failure) {
            if (openFailure()) {
                openFailure.set(std::nullopt);
            }
            lastAlertedError.reset();
            findMissingActive();
            startWatching(syncBegan);
            // An empty handle lets startRecovery begin a new loop the next time the folder goes
            // away.
            recoveryTask = TaskHandle();
            co_return;
        }
        showOpenFailure(failure);
        if (!isFolderFailure(failure)) {
            recoveryTask = TaskHandle();
            co_return;
        }
    }
}

void AppModel::startWatchedFolderRecovery(const QStringList& folders) {
    if (extraRecoveryTask.isHeld() || folders.isEmpty()) {
        return;
    }
    extraRecoveryTask = TaskHandle::start(
        this, [this, folders](CancelToken token) { return watchedFolderLoop(folders, token); });
}

QCoro::Task<void> AppModel::watchedFolderLoop(QStringList folders, CancelToken token) {
    while (!token.isCancelled()) {
        co_await pollClock_.pause(watchedPollInterval);
        if (token.isCancelled()) {
            co_return;
        }
        auto test = [folders] {
            QStringList listable;
            for (const QString& folder : folders) {
                if (canList(folder)) {
                    listable.append(folder);
                }
            }
            return listable;
        };
        const QStringList back = co_await offMainThread(std::move(test));
        if (token.isCancelled()) {
            co_return;
        }
        if (back.isEmpty()) {
            continue;
        }
        // Released before the sync, because sync calls startWatchedFolderRecovery, which does
        // nothing while the handle is held. With two locked folders and one back, the sync can so
        // start a new loop for the other.
        extraRecoveryTask = TaskHandle();
        // The watcher is renewed before the sync, so it covers the folder that is back and notices
        // changes made while the sync reads.
        startWatching(FolderWatcher::now());
        try {
            co_await sync(QStringLiteral("A watched folder is back"), false);
        } catch (...) {
            // A folder still locked is named by the sync's status and polled again.
        }
        co_return;
    }
}

void AppModel::clearList() {
    if (openFailure()) {
        openFailure.set(std::nullopt);
    }
    // The polling loop would start a sync that does not allow an empty list, so its handle is
    // dropped before the clearing starts.
    recoveryTask.reset();
    detach(clearListTask());
}

QCoro::Task<void> AppModel::clearListTask() {
    QPointer<AppModel> alive(this);
    std::exception_ptr failure;
    const FolderWatcher::Moment syncBegan = FolderWatcher::now();
    try {
        co_await sync(QStringLiteral("Clearing the list"), true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (failure) {
        showOpenFailure(failure);
        co_return;
    }
    if (openFailure()) {
        openFailure.set(std::nullopt);
    }
    startWatching(syncBegan);
}

// Goes through the whole opening again, with new stores and a new worker. The old failure page and
// the ready state are taken back first; openLibrary sets them anew from what it finds.
void AppModel::reopenLibrary() {
    recoveryTask.reset();
    if (openFailure()) {
        openFailure.set(std::nullopt);
    }
    if (isReady()) {
        isReady.set(false);
    }
    status.set(QStringLiteral("Opening library"));
    detach(openLibrary());
}
