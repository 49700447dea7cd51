// The duplicate scan, the removal plan and the removal of duplicates.

#include "model/AppModel.h"

#include "duplicates/ByteCount.h"
#include "model/LibraryJobs.h"

#include <QPointer>

QCoro::Task<std::vector<DuplicateFinder::Group>> AppModel::duplicateRows() {
    // This copy of the pointer keeps the worker alive while the coroutine is suspended, even if
    // the model lets go of its own.
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library) {
        co_return std::vector<DuplicateFinder::Group>{};
    }
    // Read before the job is handed over, so the job carries its own copy and does not touch the
    // model.
    const std::optional<QString> folder = root();
    auto job = [folder](Library& index) { return LibraryJobs::duplicateGroups(index, folder); };
    try {
        co_return co_await library->run(std::move(job));
    } catch (...) {
        // The window only shows what it finds; a failed scan finds nothing.
    }
    co_return std::vector<DuplicateFinder::Group>{};
}

namespace {

// Every path of every group's files, each once, in group order.
QStringList groupPaths(const std::vector<DuplicateFinder::Group>& groups) {
    QStringList paths;
    QSet<QString> seen;
    for (const DuplicateFinder::Group& group : groups) {
        for (const DuplicateFinder::File& file : group.files) {
            if (!seen.contains(file.path)) {
                seen.insert(file.path);
                paths.append(file.path);
            }
        }
    }
    return paths;
}

} // namespace

DuplicateFinder::Plan AppModel::planDuplicates(const std::vector<DuplicateFinder::Group>& groups,
                                               const DuplicateFinder::Keeps& keeps) const {
    return DuplicateFinder::plan(groups, keeps, DuplicateFinder::outsidePaths(groupPaths(groups), root()));
}

// The arguments are taken by value because the coroutine outlives the call that started it. The
// result is empty when there is no worker or library folder, or when the model is gone after an
// await; otherwise it is the text for the user.
QCoro::Task<QString> AppModel::removeDuplicates(std::vector<DuplicateFinder::Group> groups,
                                                DuplicateFinder::Keeps keeps, DuplicateFinder::Plan plan) {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library || !root()) {
        co_return QString();
    }
    if (plan.removals.isEmpty()) {
        co_return QStringLiteral("Nothing to remove.");
    }
    QPointer<AppModel> alive(this);

    LibraryJobs::Removal removal;
    removal.libraryFolder = *root();
    removal.removals = plan.removals;
    const QSet<QString> removing(plan.removals.begin(), plan.removals.end());
    const QStringList paths = groupPaths(groups);
    removal.outside = DuplicateFinder::outsidePaths(paths, removal.libraryFolder);
    for (const QString& path : paths) {
        // What is neither removed nor outside the library folder stays. With paths A, B and C, A
        // being removed and C outside, only B is listed.
        if (!removing.contains(path) && !removal.outside.contains(path)) {
            removal.staying.append(path);
        }
    }
    std::sort(removal.staying.begin(), removal.staying.end(), DuplicateFinder::plainLess);
    for (const DuplicateFinder::Group& group : groups) {
        for (const DuplicateFinder::File& file : group.files) {
            // A file can be in several groups; the size from the first one is kept.
            if (!removal.sizes.contains(file.path)) {
                removal.sizes.insert(file.path, file.size);
            }
        }
    }
    // Moved only now, because the loops above and the path list still read the groups.
    removal.groups = std::move(groups);
    removal.keeps = std::move(keeps);

    // Stands if the job throws. The summary then reads "Moved 0 duplicates to the Trash. Could not
    // move 1: The library was not ready."
    LibraryJobs::RemovalOutcome outcome{0, 0, {QStringLiteral("The library was not ready.")}};
    auto job = [removal = std::move(removal)](Library& index) { return LibraryJobs::removeDuplicates(index, removal); };
    try {
        outcome = co_await library->run(std::move(job));
    } catch (...) {
        // Counted as nothing moved, with the one line above.
    }
    // The model may have been destroyed during the await, and the steps below use its members.
    if (!alive) {
        co_return QString();
    }
    try {
        // Runs after a failed removal too, since some files may have moved before it failed.
        co_await sync(QStringLiteral("Checking the library after removing duplicates"), false);
    } catch (...) {
        // The sync's own report says what went wrong.
    }
    if (!alive) {
        co_return QString();
    }

    QString summary = QStringLiteral("Moved ") + QString::number(outcome.moved) + QStringLiteral(" duplicate")
        + (outcome.moved == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" to the Trash");
    if (outcome.moved > 0) {
        summary += QStringLiteral(", ") + ByteCount::fileStyle(outcome.bytes) + QStringLiteral(" once emptied");
    }
    if (!outcome.failures.isEmpty()) {
        // The count covers every failure, but only the first three are spelled out: five failures
        // give "Could not move 5:" and three reasons.
        summary += QStringLiteral(". Could not move ") + QString::number(outcome.failures.size()) + QStringLiteral(": ")
            + outcome.failures.mid(0, 3).join(QStringLiteral("; "));
    }
    showToast(summary);
    co_return summary;
}
