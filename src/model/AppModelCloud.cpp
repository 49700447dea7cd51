// Online-only files, fonts whose files moved, and the clean-up at quit.

#include "model/AppModel.h"

#include "fonts/FontReader.h"
#include "model/LibraryJobs.h"
#include "model/OffMainThread.h"

#include <QFuture>
#include <QPointer>

#include <qcoro/qcorofuture.h>


namespace {

// Runs the downloads on a thread of their own and gives their result.
QFuture<QStringList> downloadElsewhere(QStringList paths, std::chrono::milliseconds wait) {
    // The paths are moved into the job, so the thread owns its list and does not depend on the
    // caller's.
    return onThreadOfItsOwn([paths = std::move(paths), wait] { return CloudState::download(paths, wait); });
}

} // namespace

// One online-only file is enough for true. A family without known paths counts as having none.
bool AppModel::hasCloudFiles(const FamilySummary& family) const {
    const auto& online = onlinePaths();
    // The common case of no online-only files ends here, before any lookup.
    if (online.isEmpty()) {
        return false;
    }
    const auto& paths = familyPaths();
    const auto found = paths.find(family.id);
    if (found == paths.end()) {
        return false;
    }
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](const QString& path) { return online.contains(path); });
}

// Keeps the order of the input, and also its repeats.
QStringList AppModel::cloudPaths(const QStringList& paths) const {
    const auto& online = onlinePaths();
    QStringList result;
    for (const QString& path : paths) {
        if (online.contains(path)) {
            result.append(path);
        }
    }
    return result;
}

// Joins the files of all families into one request, so there is one message and one wait, not one
// per family.
void AppModel::downloadFromCloud(const FamilyList& families) {
    QStringList all;
    const auto& paths = familyPaths();
    for (const FamilySummary& family : families) {
        const auto found = paths.find(family.id);
        if (found != paths.end()) {
            all += found->second;
        }
    }
    downloadCloudFiles(all);
}

// Files that are already local are left out first; if none remain, nothing is shown or started.
void AppModel::downloadCloudFiles(const QStringList& paths) {
    const QStringList online = cloudPaths(paths);
    if (online.isEmpty()) {
        return;
    }
    const qsizetype n = online.size();
    showToast(QStringLiteral("Downloading ") + QString::number(n) + (n == 1 ? QStringLiteral(" font") : QStringLiteral(" fonts"))
              + QStringLiteral(" from the cloud"));
    // The wait time is copied when the task starts, so a later change of cloudWait does not affect
    // this download.
    TaskHandle::start(this, [this, online, n, wait = cloudWait](CancelToken) -> QCoro::Task<void> {
        QPointer<AppModel> alive(this);
        // Off the main thread and outside the worker's queue: the wait for a
        // download must hold up neither.
        const QStringList local = co_await downloadElsewhere(online, wait);
        if (!alive) {
            co_return;
        }
        const qsizetype got = local.size();
        // The result lists the files that arrived. If 10 were asked for and 7 came back, the
        // message says "3 of 10".
        if (got < n) {
            errorMessage.set(QString::number(n - got) + QStringLiteral(" of ") + QString::number(n)
                             + QStringLiteral(" fonts could not be downloaded. Check that you are online and that "
                                              "the folder is still shared with this computer."));
        } else {
            showToast(QStringLiteral("Downloaded ") + QString::number(got)
                      + (got == 1 ? QStringLiteral(" font") : QStringLiteral(" fonts")));
        }
        // Done after a partial failure too, because some of the files may have become local.
        co_await folderChanged();
    });
}

void AppModel::repairMoved() {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library) {
        return;
    }
    // The missing fonts and the activations are copied here, on the model's side, so the job on
    // the worker reads neither from the model.
    TaskHandle::start(this, [this, library, missing = missingActive(),
                             before = activations()](CancelToken) -> QCoro::Task<void> {
        QPointer<AppModel> alive(this);
        LibraryJobs::RepairOutcome outcome;
        auto job = [missing, before](Library& index) { return LibraryJobs::repairMoved(index, missing, before); };
        try {
            outcome = co_await library->run(std::move(job));
        } catch (...) {
            // The job catches every error per path.
        }
        if (!alive) {
            co_return;
        }
        status.set(QStringLiteral("Repaired ") + QString::number(outcome.moved)
                   + QStringLiteral(" moved fonts and turned off ") + QString::number(outcome.turnedOff)
                   + QStringLiteral(" missing ones"));
        // The counts go to the status line in any case; failures are shown besides, at most five
        // of them.
        if (!outcome.failures.isEmpty()) {
            errorMessage.set(outcome.failures.mid(0, 5).join(QLatin1Char('\n')));
        }
        // Comes before findMissingActive, which would otherwise judge by the activations from
        // before the repair.
        co_await rereadActivations();
        if (!alive) {
            co_return;
        }
        findMissingActive();
    });
}

// Uses the synchronous call, so the fonts turned on for this session are dealt with before
// quitting goes on. Without a worker there is nothing to do.
void AppModel::prepareToQuit() {
    if (!worker) {
        return;
    }
    try {
        worker->runSync([](Library& index) { LibraryJobs::turnOffSessionFonts(index); });
    } catch (...) {
        // Nothing may keep the program from quitting.
    }
}
