// Online-only files, fonts whose files moved, and the clean-up at quit.

#include "model/AppModel.h"

#include "fonts/FontReader.h"
#include "model/LibraryJobs.h"

bool AppModel::hasCloudFiles(const FamilySummary& family) const {
    const auto& online = onlinePaths();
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
