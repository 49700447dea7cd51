/*
 * Reads the faces and tags of one family as coroutines that hand a job to the library worker.
 * Negative ids never reach the library: they have no faces here, and their tags come from a
 * neighbour hook if one is set.
 */
#include "model/AppModel.h"

// These reads only feed a view: any failure gives an empty list and is not
// reported.

QCoro::Task<std::vector<FaceDetail>> AppModel::faces(FamilySummary family) {
    if (family.id < 0 || !worker) {
        co_return std::vector<FaceDetail>{};
    }
    auto job = [id = family.id](Library& library) { return library.faces(id); };
    try {
        // Awaiting inside the try is what lets a failure in the job reach the catch below.
        co_return co_await worker->run(std::move(job));
    } catch (...) {
        co_return std::vector<FaceDetail>{};
    }
}

QCoro::Task<std::vector<TagDetail>> AppModel::tagRows(FamilySummary family) {
    if (family.id < 0) {
        if (neighbours_.providerTagDetails) {
            co_return neighbours_.providerTagDetails(*this, family);
        }
        co_return std::vector<TagDetail>{};
    }
    if (!worker) {
        co_return std::vector<TagDetail>{};
    }
    auto job = [id = family.id](Library& library) { return library.tags(id); };
    try {
        co_return co_await worker->run(std::move(job));
    } catch (...) {
        co_return std::vector<TagDetail>{};
    }
}
