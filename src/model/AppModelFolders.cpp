#include "model/AppModel.h"

#include "library/AppPaths.h"

#include <QFileInfo>

namespace {

void detach(QCoro::Task<void> task) {
    (void)task;
}

} // namespace

void AppModel::setWatchedFolders(const QStringList& folders) {
    extraRecoveryTask.reset();
    extraRoots.set(folders);
    AppPaths::setExtraFolders(folders, defaults());
    startWatching();
    detach(syncWatchedFolders());
}

QCoro::Task<void> AppModel::syncWatchedFolders() {
    try {
        co_await sync(QStringLiteral("Reading the watched folders"), false);
    } catch (...) {
        // A folder that cannot be listed is named by the status and polled.
    }
}

void AppModel::revealLibraryFolder() {
    if (root()) {
        desktop->revealInFileManager(*root());
    }
}

void AppModel::openPrivacySettings() {
    if (root()) {
        desktop->openInFileManager(QFileInfo(*root()).absolutePath());
    }
}
