/*
 * Handles the choice of the library folder and of the extra watched folders. Panels, drops and the
 * sample fonts lead to useLibraryFolder, which saves the choice and then either opens the library
 * in place or restarts the app. Changes to the watched folders go through setWatchedFolders, which
 * updates the model, the settings and the watcher before a sync. Both panel actions do nothing
 * without a folder chooser.
 */
#include "model/AppModel.h"

#include "paths/AppPaths.h"
#include "library/LibraryDrop.h"
#include "library/SampleFonts.h"
#include "platform/FontRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

// A folder's absolute path without "." or ".." steps or a trailing slash.
QString standardized(const QString& folder) {
    // This works on the text of the path and does not resolve symbolic links, so a link to a
    // folder counts as a different folder.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

QString lastComponent(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).fileName();
}

} // namespace

void AppModel::chooseLibraryFolder() {
    if (!folderChooser) {
        return;
    }
    FolderPanel panel;
    panel.title = QStringLiteral("Choose Fonts Folder");
    panel.prompt = QStringLiteral("Choose");
    panel.message =
        QStringLiteral("Pick the folder that holds your fonts, or make a new one. Fonts you import are copied into it.");
    // Starts in the parent of the current library folder, so that folder itself can be seen and
    // picked among its neighbours.
    panel.directory = root() ? QFileInfo(*root()).absolutePath() : QDir::homePath();
    panel.canCreateFolders = true;
    panel.allowsMultipleSelection = false;
    const QStringList chosen = folderChooser->chooseFolders(panel);
    if (chosen.isEmpty()) {
        return;
    }
    // Checked before anything is saved, so a refused choice leaves the current library as it was.
    if (LibraryDrop::isTooBroad(chosen.front(), QDir::homePath())) {
        showToast(LibraryDrop::tooBroadChoiceMessage);
        return;
    }
    explainScannedFolders({chosen.front()});
    useLibraryFolder(chosen.front());
}

void AppModel::explainScannedFolders(const QStringList& folders) {
    QStringList scanned;
    for (const QString& folder : folders) {
        // Only the folders that overlap the ones the system scans are named; if none do, no
        // message appears.
        if (FontRegistry::overlapsScannedFolders(folder)) {
            scanned.append(lastComponent(folder));
        }
    }
    if (scanned.isEmpty() || !folderChooser) {
        return;
    }
    folderChooser->explain(
        QStringLiteral("Other apps already see these fonts"),
        QStringLiteral("Other apps find the fonts in %1 by themselves, because the system reads fonts from there. "
                       "Kestova turns these fonts off and on with font configuration rules of its own; the "
                       "files stay where they are.")
            .arg(scanned.join(QStringLiteral(", "))));
}

void AppModel::useLibraryFolder(const QString& folder) {
    const QString chosen = standardized(folder);
    // With no library folder yet, or one that failed to open, the new folder can be opened in this
    // process. Otherwise a library is already in use and the app restarts to change it.
    const bool openAtOnce = needsLibraryFolder() || openFailure().has_value();
    // Both sides are normalised, so "/fonts/" and "/fonts/a/.." are the same choice and nothing
    // restarts. After a failed open this test is skipped, so picking the same folder again retries
    // it.
    if (!openAtOnce && root() && standardized(*root()) == chosen) {
        return;
    }
    // Saved before the branch, because a restarted instance learns the folder from this setting
    // alone.
    defaults().setValue(AppPaths::libraryRootKey, chosen);
    if (!openAtOnce) {
        relaunch();
        return;
    }
    // The root must be in place before the library is reopened on it.
    root.set(chosen);
    if (needsLibraryFolder()) {
        needsLibraryFolder.set(false);
    }
    reopenLibrary();
}

void AppModel::useSampleFonts() {
    const std::optional<QString> samples = SampleFonts::folder();
    if (!samples) {
        return;
    }
    QString installed;
    try {
        installed = SampleFonts::install(*samples, AppPaths::supportFolder());
    } catch (const Failure& failure) {
        showToast(QStringLiteral("Kestova could not copy the sample fonts: ") + failure.description());
        return;
    }
    // From here the installed copy is treated like a folder the user picked, including the
    // possible restart.
    useLibraryFolder(installed);
}

void AppModel::relaunch() {
    // The new instance reads the library folder from the settings file.
    defaults().sync();
    // This instance lets go of its fonts before the next one starts, so the
    // two never turn the same files off and on at once.
    prepareToQuit();
    // Our own executable with an argument list: no shell reads the path.
    if (!QProcess::startDetached(desktop->executable(), QStringList{})) {
        errorMessage.set(QStringLiteral("The new folder is saved. Quit and reopen Kestova to open it."));
        // The fonts on until quit went off above; the switches show it.
        detach(rereadActivations());
        return;
    }
    // Reached only once the new instance has started, so a failed start leaves this one running.
    desktop->terminate();
}

void AppModel::addWatchedFolder() {
    if (!folderChooser) {
        return;
    }
    FolderPanel panel;
    panel.title = QStringLiteral("Watch Another Folder");
    panel.prompt = QStringLiteral("Watch");
    panel.message = QStringLiteral(
        "Fonts in this folder and its subfolders appear in Kestova. Kestova reads it and never changes it.");
    panel.directory = QDir::homePath();
    panel.canCreateFolders = false;
    panel.allowsMultipleSelection = true;
    const QStringList chosen = folderChooser->chooseFolders(panel);
    if (chosen.isEmpty()) {
        return;
    }

    const QStringList current = extraRoots();
    // The current folders go in with the chosen ones, because the result replaces the whole list.
    // Comparing it with the current list then shows what is really new.
    const QStringList result = AppPaths::normalizedExtraFolders(current + chosen, root());
    QStringList added;
    for (const QString& folder : result) {
        if (!current.contains(folder)) {
            added.append(folder);
        }
    }
    if (added.isEmpty()) {
        showToast(QStringLiteral("That folder is already part of the library or watched."));
        return;
    }
    explainScannedFolders(added);
    setWatchedFolders(result);
    // One new folder is named, as in "Watching Type"; three give "Watching 3 folders".
    showToast(QStringLiteral("Watching ") + (added.size() == 1 ? lastComponent(added.front())
                                                                : QString::number(added.size()) +
                                                                      QStringLiteral(" folders")));
}

void AppModel::stopWatching(const QString& folder) {
    QStringList remaining;
    for (const QString& watched : extraRoots()) {
        // Matches the exact text of the path, so the caller must pass the folder as it is stored
        // in extraRoots.
        if (watched != folder) {
            remaining.append(watched);
        }
    }
    setWatchedFolders(remaining);
    showToast(QStringLiteral("Stopped watching ") + lastComponent(folder) +
              QStringLiteral(". Its fonts left the list; the files are untouched."));
}

// Replaces the whole list, so callers pass every folder to keep. The model is updated first, so
// the watcher and the sync start with the new list in place. The sync is detached, and callers do
// not learn when it ends.
void AppModel::setWatchedFolders(const QStringList& folders) {
    extraRecoveryTask.reset();
    extraRoots.set(folders);
    AppPaths::setExtraFolders(folders, defaults());
    startWatching(FolderWatcher::now());
    detach(syncWatchedFolders());
}

QCoro::Task<void> AppModel::syncWatchedFolders() {
    // Nothing awaits this task, so errors have to end here.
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
        // Opens the folder that contains the library folder, not the library folder itself.
        desktop->openInFileManager(QFileInfo(*root()).absolutePath());
    }
}
