// Importing files and drops into the library folder, and taking an add back.

#include "model/AppModel.h"

#include "paths/AppPaths.h"
#include "library/LibraryDrop.h"
#include "model/LibraryJobs.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

void AppModel::chooseFilesToImport() {
    if (!importChooser) {
        return;
    }
    const QStringList chosen = importChooser->chooseItems(
        ImportPanel{QStringLiteral("Import Fonts"), QStringLiteral("Import"),
                    QStringLiteral("Choose font files or folders to add to your library."), {}, {}});
    if (!chosen.isEmpty()) {
        importDropped(chosen);
    }
}

// With a library folder the paths are imported into it. Without one, the drop can choose the
// library folder instead, and nothing is copied here.
void AppModel::importDropped(const QStringList& paths) {
    if (root()) {
        // importFiles takes the list by value, so the coroutine does not depend on what this
        // lambda captured.
        TaskHandle::start(this, [this, paths](CancelToken) { return importFiles(paths); });
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    const LibraryDrop::Decision decision = LibraryDrop::decide(urls, QDir::homePath());
    switch (decision.kind) {
    case LibraryDrop::Decision::Kind::useFolder:
        // The explanation comes first, because useLibraryFolder may restart the app.
        explainScannedFolders({decision.folder});
        useLibraryFolder(decision.folder);
        break;
    case LibraryDrop::Decision::Kind::needFolder:
        showToast(decision.message);
        break;
    case LibraryDrop::Decision::Kind::ignore:
        break;
    }
}

QCoro::Task<void> AppModel::importFiles(QStringList paths) {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library || !root()) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    // The folder and the name setting are read here, before the first await, so the job works with
    // fixed copies even if they change meanwhile.
    const QString folder = *root();
    const bool skipByName = AppPaths::skipDuplicatesByName(defaults());
    status.set(QStringLiteral("Importing ") + QString::number(paths.size()) + QStringLiteral(" items"));

    Importer::Result result;
    auto job = [paths, folder, skipByName](Library& index) {
        return LibraryJobs::importFiles(index, paths, folder, skipByName);
    };
    // The error is kept so it can be handled after the catch block, together with the check that
    // the model still exists.
    std::exception_ptr failure;
    try {
        result = co_await library->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive) {
        errorMessage.set(QStringLiteral("Import failed: ") + describeError(failure));
    }
    // Only a successful import with the model still there goes on. A failure has been reported
    // above if there was a model left to show it.
    if (failure || !alive) {
        co_return;
    }
    try {
        co_await sync(QStringLiteral("Indexing imported fonts"), false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && alive) {
        errorMessage.set(QStringLiteral("Import failed: ") + describeError(failure));
    }
    if (failure || !alive) {
        co_return;
    }
    // Set after the sync, so the import's own summary is what the status says at the end.
    status.set(result.summary());
    if (!result.unreadable.isEmpty()) {
        QString message = QStringLiteral("Some fonts were not imported:\n") + result.unreadable.mid(0, 6).join(QLatin1Char('\n'));
        // With eight unreadable fonts, six are listed, followed by "and 2 more"; with six or fewer
        // there is no such line.
        if (result.unreadable.size() > 6) {
            message += QStringLiteral("\nand ") + QString::number(result.unreadable.size() - 6) + QStringLiteral(" more");
        }
        errorMessage.set(message);
    }
}

// Gives true only if the family was found with known paths, every file was undone and the model
// still exists. The name is matched without regard to case, and the first match wins.
QCoro::Task<bool> AppModel::undoAdd(QString familyName) {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library || !root()) {
        co_return false;
    }
    const QString folder = *root();
    const FamilyList& all = families();
    const auto family = std::find_if(all.begin(), all.end(), [&](const FamilySummary& candidate) {
        return candidate.name.compare(familyName, Qt::CaseInsensitive) == 0;
    });
    if (family == all.end()) {
        co_return false;
    }
    const auto found = familyPaths().find(family->id);
    if (found == familyPaths().end() || found->second.isEmpty()) {
        co_return false;
    }
    // Copied out of the model's map, which may change while the coroutine waits.
    const QStringList paths = found->second;
    QPointer<AppModel> alive(this);

    // Starts at the number of files, which is at least one after the check above, so a job that
    // throws can never look like a success.
    int failed = int(paths.size());
    auto job = [paths, folder](Library& index) { return LibraryJobs::undoAdd(index, paths, folder); };
    try {
        failed = co_await library->run(std::move(job));
    } catch (...) {
        // Every file counts as failed.
    }
    if (!alive) {
        co_return false;
    }
    try {
        // Runs even when some files failed, so the list follows what is on disk. Its own failure
        // does not change the result.
        co_await sync(QStringLiteral("Checking the library after undoing an add"), false);
    } catch (...) {
        // The sync's own report says what went wrong.
    }
    co_return failed == 0;
}
