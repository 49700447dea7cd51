// Import from other font managers: the panel, the task on the main thread
// and its one job on the library worker.

#include "model/AppModel.h"

#include "import/LibraryImport.h"
#include "paths/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

// Does nothing without a chooser or when the panel returns no items. Otherwise the work goes on in
// importSets(), and this call returns at once.
void AppModel::importFromOtherManager() {
    if (!importChooser)
        return;
    ImportPanel panel{QStringLiteral("Import from Another Font Manager"), QStringLiteral("Import"),
                      QStringLiteral("Choose Font Book collections, a FontExplorer X backup, a Suitcase set export "
                                     "or vault, or a folder of sets."),
                      {},
                      // The formats the import reads; a folder of sets is a
                      // folder, shown whatever the filter.
                      {QStringLiteral("Font manager exports (*.collection *.library *.fexbackup *.fexconfig *.backup "
                                      "*.zip *.plist *.xml *.txt)"),
                       QStringLiteral("All files (*)")}};
    // Where macOS keeps Font Book's collections. The panel starts there only if the folder exists.
    const QString collections = QDir::home().filePath(QStringLiteral("Library/FontCollections"));
    if (QFileInfo(collections).isDir())
        panel.directory = collections;
    const QStringList chosen = importChooser->chooseItems(panel);
    if (chosen.isEmpty())
        return;
    TaskHandle::start(this, [this, chosen](CancelToken) { return importSets(chosen); });
}

// The paths come by value, so the coroutine's own frame holds them across the waits. Without a
// worker, a library folder or a collection store it ends with no message.
QCoro::Task<void> AppModel::importSets(QStringList paths) {
    // Worker and store are held by shared pointers, since the model may be destroyed during the
    // import while the job still uses the store.
    const std::shared_ptr<LibraryWorker> library = worker;
    const std::shared_ptr<CollectionStore> store = collectionStore;
    if (!library || !root() || !store)
        co_return;
    QPointer<AppModel> alive(this);
    const QString folder = *root();
    const bool skipByName = AppPaths::skipDuplicatesByName(defaults());
    // One item is shown by name, several by count, as in "Reading 3 items". cleanPath() drops a
    // trailing slash, without which fileName() of "/a/Sets/" would be empty.
    status.set(QStringLiteral("Reading ") + (paths.size() == 1 ? QFileInfo(QDir::cleanPath(paths.front())).fileName()
                                                                : QString::number(paths.size()) +
                                                                      QStringLiteral(" items")));

    // One awaited call per try block, the job made before it: the
    // compiler's coroutines mishandle temporaries inside a co_await.
    LibraryImport::Outcome outcome;
    // Holds what either step throws, so that import and indexing report failure in one place,
    // after the check that the model is still there.
    std::exception_ptr failure;
    auto job = [paths, folder, skipByName, store](Library& index) {
        return runSetImport(paths, index, folder, skipByName, *store);
    };
    try {
        outcome = co_await library->run(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    // Only an import that went through is indexed, and sync() is a member, so the model must still
    // exist.
    if (!failure && alive) {
        try {
            co_await sync(QStringLiteral("Indexing imported fonts"), false);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!alive)
        co_return;
    if (failure) {
        status.set(QStringLiteral("Nothing was imported"));
        errorMessage.set(describeError(failure));
        co_return;
    }
    // The job worked on the collection store, so each family's collections are read again before
    // the list is filtered.
    families.set(reloadCollections(families()));
    refilter();
    const QString summary = outcome.summary();
    status.set(summary);
    showToast(summary);
    // Report lines can come with a successful import. They go to the error message, while the
    // summary goes to the status and the toast.
    const QStringList lines = LibraryImport::reportLines(outcome);
    if (!lines.isEmpty())
        errorMessage.set(lines.join(u'\n'));
}

// Runs on the library worker and uses no model state. It makes a plan for each path, gathers what
// the library already holds, then runs all plans together.
LibraryImport::Outcome AppModel::runSetImport(const QStringList& paths, Library& library,
                                              const QString& libraryFolder, bool skipByName,
                                              CollectionStore& store) {
    std::vector<LibraryImport::Plan> plans;
    QStringList problems;
    for (const QString& path : paths) {
        // Each path has its own try, so one bad item does not stop the rest: of three paths with
        // one unreadable, two plans go on and one problem ends up in the notes. Only when no plan
        // is left does the import throw, with all problems joined.
        try {
            plans.push_back(LibraryImport::plan(QUrl::fromLocalFile(path)));
        } catch (...) {
            problems << describeError(std::current_exception());
        }
    }
    if (plans.empty())
        throw LibraryImport::Problem::unreadable(QStringLiteral("The selection"), problems.join(u' '));

    QSet<QString> hashes;
    // No value means names are not compared at all, which differs from an empty set, where they
    // are compared but the library has none.
    std::optional<QSet<QString>> names;
    LibraryImport::FontIndex index;
    try {
        for (const QString& hash : library.hashes())
            hashes.insert(hash);
        if (skipByName) {
            names.emplace();
            for (const QString& name : library.postScriptNames())
                names->insert(name);
        }
        index = LibraryImport::libraryFontIndex(library);
    } catch (...) {
        // The plans may have scratch files by now, and run() is not reached on this path, so they
        // are removed before the error is passed on.
        LibraryImport::removeScratch(plans);
        throw;
    }
    LibraryImport::Outcome outcome =
        LibraryImport::run(plans, libraryFolder, hashes, names, std::move(index), store);
    outcome.notes << problems;
    return outcome;
}
