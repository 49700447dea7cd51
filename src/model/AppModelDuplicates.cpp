// The duplicate scan, the removal plan and the removal of duplicates.

#include "model/AppModel.h"

#include "duplicates/ByteCount.h"
#include "model/LibraryJobs.h"

#include <QPointer>

QCoro::Task<std::vector<DuplicateFinder::Group>> AppModel::duplicateRows() {
    const std::shared_ptr<LibraryWorker> library = worker;
    if (!library) {
        co_return std::vector<DuplicateFinder::Group>{};
    }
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

