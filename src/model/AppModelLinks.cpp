/*
 * Adds, refreshes and removes linked font libraries, one link task at a time. Adding and
 * refreshing both go through startLinkTask to runLinkTask, which refreshes each library on a
 * separate thread and merges the outcome into linkedLibraries on the model's side. It then
 * restarts the watcher, syncs, and hands over to showAddedLink to select what is new. linkTask
 * doubles as the busy flag: while it is held, adding, refreshing and removing return at once. A
 * library is identified throughout by its folder name, which is also the key for its token.
 */
#include "model/AppModel.h"

#include "links/Refresh.h"
#include "links/TokenStore.h"
#include "model/OffMainThread.h"
#include "records/Text.h"

#include <QDir>
#include <QFuture>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <stop_token>

namespace {

// The outcome of one refresh, or the error it ended with.
struct RefreshResult {
    std::optional<LibrarySource::Outcome> outcome;
    std::exception_ptr error;
};

// Runs one refresh on a thread of its own; the model awaits it on the main
// thread. Progress goes through the handler, which queues it to the model.
QFuture<RefreshResult> refreshElsewhere(LibrarySource::Manifest manifest, std::optional<QString> token,
                                        LibrarySource::ProgressHandler progress, std::stop_token stop) {
    // Everything is moved or copied into the lambda, so the thread shares no data with the caller
    // except through the progress handler and the stop token.
    return onThreadOfItsOwn([manifest = std::move(manifest), token = std::move(token), progress = std::move(progress),
                             stop]() mutable {
        RefreshResult result;
        try {
            LibrarySource::Live live;
            result.outcome = LibrarySource::refresh(manifest, token, LibrarySource::Limits{}, live, progress, stop);
        } catch (...) {
            // Carried back as a value, so the awaiting side can sort errors by type.
            result.error = std::current_exception();
        }
        return result;
    });
}

bool sameFolder(const LibrarySource::Manifest& a, const LibrarySource::Link& b) {
    return LibrarySource::folderName(a.link) == LibrarySource::folderName(b);
}

void sortByName(std::vector<LibrarySource::Manifest>& manifests) {
    // Ignores case, and stable sorting keeps libraries with equal names in their previous order.
    std::stable_sort(manifests.begin(), manifests.end(),
                     [](const LibrarySource::Manifest& a, const LibrarySource::Manifest& b) {
                         return Text::codePointLess(a.link.displayName().toLower(), b.link.displayName().toLower());
                     });
}

} // namespace

TokenStore& AppModel::tokens() {
    // The keychain store is created on first use, so a store given through setTokens before that
    // is used instead. Passing null there brings the keychain back on the next call.
    if (!tokens_) {
        tokens_ = std::make_unique<KeychainTokens>();
    }
    return *tokens_;
}

void AppModel::setTokens(std::unique_ptr<TokenStore> store) {
    // Destroys the previous store, so a reference from an earlier tokens() call must not be kept
    // across this.
    tokens_ = std::move(store);
}

void AppModel::addLink(const QString& text, const QString& token) {
    if (linkTask.isHeld()) {
        return;
    }
    const std::optional<LibrarySource::Link> link = LibrarySource::Link::parse(text);
    if (!link) {
        showToast(LibrarySource::Failure::badLink().description());
        return;
    }
    const QString key = LibrarySource::folderName(*link);
    const auto& known = linkedLibraries();
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const LibrarySource::Manifest& m) { return sameFolder(m, *link); });
    // A library that is already known keeps its manifest, so adding it again acts as a refresh. An
    // empty token leaves usesToken as it was.
    LibrarySource::Manifest manifest = found != known.end() ? *found : LibrarySource::Manifest(*link);
    const QString trimmed = token.trimmed();
    if (!trimmed.isEmpty()) {
        // The token must be stored before the task starts, because runLinkTask reads it back under
        // the same key. If it cannot be saved, nothing is added.
        if (!tokens().save(trimmed, key)) {
            showToast(QStringLiteral("Kestova could not save the token to the keyring."));
            return;
        }
        manifest.usesToken = true;
    }
    // The key is passed on only for a new library. It tells runLinkTask which entry to take back
    // if the first refresh leaves nothing on disk.
    startLinkTask({manifest}, found == known.end() ? std::optional<QString>(key) : std::nullopt);
}

void AppModel::refreshLinks(const std::optional<LibrarySource::Manifest>& manifest) {
    if (linkTask.isHeld()) {
        return;
    }
    // A copy, so linkedLibraries can be changed while the task works through it. Without a
    // manifest, all linked libraries are refreshed.
    const std::vector<LibrarySource::Manifest> list =
        manifest ? std::vector<LibrarySource::Manifest>{*manifest} : linkedLibraries();
    if (list.empty()) {
        return;
    }
    startLinkTask(list, std::nullopt);
}

void AppModel::stopLinkTask() {
    if (linkTask.isHeld()) {
        linkTask.cancel();
        // This is the signal the refresh thread receives; the task body ignores its CancelToken.
        linkStop_.request_stop();
    }
}

void AppModel::removeLink(const LibrarySource::Manifest& manifest) {
    if (linkTask.isHeld()) {
        return;
    }
    LibrarySource::remove(manifest.link, tokens());
    linkedLibraries.modify([&](std::vector<LibrarySource::Manifest>& list) {
        std::erase_if(list, [&](const LibrarySource::Manifest& m) { return sameFolder(m, manifest.link); });
    });
    startWatching(FolderWatcher::now());
    showToast(QStringLiteral("Removed ") + manifest.link.displayName() + QStringLiteral(". Its fonts left the list."));
    QPointer<AppModel> alive(this);
    // Kept apart from linkTask, so this sync does not block other link actions.
    removalSync_ = TaskHandle::start(this, [alive](CancelToken) -> QCoro::Task<void> {
        if (alive) {
            co_await alive->sync(QStringLiteral("Reading the watched folders"), false);
        }
    });
}

void AppModel::startLinkTask(std::vector<LibrarySource::Manifest> manifests, std::optional<QString> addedFolder) {
    linkProgress.set(QStringLiteral("Starting"));
    // A stop source cannot be reset once stopped, so each task gets a new one. Without it, the
    // refresh after a stop would begin already stopped. It has to be in place before the task
    // starts, because runLinkTask takes its token first thing.
    linkStop_ = std::stop_source();
    linkTask = TaskHandle::start(this, [this, manifests = std::move(manifests),
                                        addedFolder = std::move(addedFolder)](CancelToken) -> QCoro::Task<void> {
        co_await runLinkTask(manifests, addedFolder);
    });
}

void AppModel::reportLinkProgress(const LibrarySource::Progress& progress, const LibrarySource::Manifest& manifest) {
    QPointer<AppModel> alive(this);
    const QString text = manifest.link.displayName() + QStringLiteral(": ") + progress.message;
    // The queued call runs the lambda in the model's thread, even though the refresh reports from
    // its own. The text is built beforehand and copied in.
    QMetaObject::invokeMethod(
        this,
        [alive, text] {
            // A report queued before its refresh ended lands before the task
            // resumes, so it never outlives the end steps.
            if (alive && alive->linkTask.isHeld()) {
                alive->linkProgress.set(text);
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> AppModel::runLinkTask(std::vector<LibrarySource::Manifest> manifests,
                                        std::optional<QString> addedFolder) {
    QPointer<AppModel> alive(this);
    QStringList lines;
    const std::stop_token stop = linkStop_.get_token();
    for (const LibrarySource::Manifest& manifest : manifests) {
        if (!alive) {
            co_return;
        }
        std::optional<QString> token;
        if (manifest.usesToken) {
            // Stays empty for a library without a token, and the refresh then runs without one.
            token = tokens().read(LibrarySource::folderName(manifest.link));
        }
        LibrarySource::ProgressHandler progress = [alive, manifest](const LibrarySource::Progress& p) {
            if (alive) {
                alive->reportLinkProgress(p, manifest);
            }
        };
        const RefreshResult result = co_await refreshElsewhere(manifest, token, std::move(progress), stop);
        // Each await can outlive the model, so this is checked before members are used again.
        if (!alive) {
            co_return;
        }
        if (result.outcome) {
            const LibrarySource::Outcome& outcome = *result.outcome;
            // A known library is replaced where it stands; a new one is appended and the list
            // sorted.
            linkedLibraries.modify([&](std::vector<LibrarySource::Manifest>& list) {
                const auto found = std::find_if(list.begin(), list.end(), [&](const LibrarySource::Manifest& m) {
                    return sameFolder(m, manifest.link);
                });
                if (found != list.end()) {
                    *found = outcome.manifest;
                } else {
                    list.push_back(outcome.manifest);
                    sortByName(list);
                }
            });
            const QString name = manifest.link.displayName();
            // The numbers are filled in before the name is joined on, so a "%1" inside a name
            // stays as it is. A typical line is "Name: 2 added, 0 updated, 1 removed."
            lines.append(outcome.unchanged ? name + QStringLiteral(" is up to date.")
                                           : name + QStringLiteral(": %1 added, %2 updated, %3 removed.")
                                                        .arg(outcome.added)
                                                        .arg(outcome.changed)
                                                        .arg(outcome.removed));
            continue;
        }
        bool stopped = false;
        // Refreshing again finishes what a failure left, except where the
        // folder itself is refused.
        bool refreshFinishes = true;
        QString description;
        try {
            // Rethrown to tell the kinds of error apart. Past the continue above there is no
            // outcome, so the error is set.
            std::rethrow_exception(result.error);
        } catch (const LibrarySource::Cancelled&) {
            // A cancellation counts as the user's stop only if one was requested; otherwise it is
            // handled below like other failures.
            stopped = stop.stop_requested();
            description = QStringLiteral("Stopped.");
        } catch (const LibrarySource::Failure& failure) {
            refreshFinishes = failure.kind() != LibrarySource::Failure::Kind::symbolicLink;
            description = failure.description();
        } catch (...) {
            description = describeError(std::current_exception());
        }
        if (stopped) {
            lines.append(QStringLiteral("Stopped. Run Refresh to finish."));
            if (addedFolder) {
                // An interrupted add may have left a manifest behind, so the list is read again
                // from disk.
                linkedLibraries.set(LibrarySource::loadManifests());
            }
            // The libraries not yet reached are left alone, but the end steps below still run.
            // Stopping in the second of three keeps the first one's line in the summary.
            break;
        }
        const std::vector<LibrarySource::Manifest> onDisk = LibrarySource::loadManifests();
        // Counts only a manifest that lists at least one file.
        const bool somethingOnDisk = std::any_of(onDisk.begin(), onDisk.end(), [&](const LibrarySource::Manifest& m) {
            return sameFolder(m, manifest.link) && !m.files.empty();
        });
        // Only a newly added library is taken back or listed here. With no files on disk the add
        // is undone; with some, it stays in the list so a refresh can complete it. A known library
        // that fails to refresh keeps its entry.
        if (addedFolder && *addedFolder == LibrarySource::folderName(manifest.link)) {
            if (!somethingOnDisk) {
                LibrarySource::remove(manifest.link, tokens());
            } else {
                linkedLibraries.set(onDisk);
            }
        }
        lines.append(somethingOnDisk && refreshFinishes ? description + QStringLiteral(" Run Refresh to finish.")
                                                        : description);
    }

    if (!alive) {
        co_return;
    }
    linkProgress.set(std::nullopt);
    // Letting go of the handle ends the busy state before the sync, so another link action can
    // start while the sync runs.
    linkTask = TaskHandle();
    startWatching(FolderWatcher::now());
    // Has to be collected before the sync, since new families are found later by comparing with
    // this set.
    FamilyIDSet before;
    for (const FamilySummary& family : families()) {
        before.insert(family.id);
    }
    try {
        co_await sync(QStringLiteral("Reading the linked libraries"), false);
    } catch (...) {
        // The link task reports its own outcome; a failed sync shows elsewhere.
    }
    if (!alive) {
        co_return;
    }
    showAddedLink(before, manifests, lines.join(QLatin1Char(' ')));
}

// Selects the families that appeared since the set was taken and have a file in one of the
// refreshed link folders. If there are none, as after a refresh without new fonts, only the
// summary is shown.
void AppModel::showAddedLink(const FamilyIDSet& before, const std::vector<LibrarySource::Manifest>& manifests,
                             const QString& summary) {
    QStringList prefixes;
    for (const LibrarySource::Manifest& manifest : manifests) {
        // The closing slash keeps a folder "abc" from matching files in "abcd".
        prefixes.append(QDir::cleanPath(LibrarySource::folderURL(manifest.link)) + QLatin1Char('/'));
    }
    const auto& paths = familyPaths();
    std::vector<FamilyID> added;
    for (const FamilySummary& family : families()) {
        if (before.contains(family.id)) {
            continue;
        }
        const auto found = paths.find(family.id);
        if (found == paths.end()) {
            continue;
        }
        const bool inLink = std::any_of(found->second.begin(), found->second.end(), [&](const QString& path) {
            return std::any_of(prefixes.begin(), prefixes.end(),
                               [&](const QString& prefix) { return path.startsWith(prefix); });
        });
        // An id is added once, even if it comes up again in the list, so the count in the message
        // is right.
        if (inLink && std::find(added.begin(), added.end(), family.id) == added.end()) {
            added.push_back(family.id);
        }
    }
    if (added.empty()) {
        showToast(summary);
        return;
    }
    // A search or filter left in place could hide the families that are about to be selected.
    if (!searchText().isEmpty()) {
        searchText.set(QString());
    }
    if (!(filter() == FamilyFilter())) {
        filter.set(FamilyFilter());
    }
    selection.set(FamilyIDSet(added.begin(), added.end()));
    // One new family gets the focus; with several, none does, and the view is only asked to reveal
    // the first.
    focusedID.set(added.size() == 1 ? std::optional<FamilyID>(added.front()) : std::nullopt);
    revealFamilyID.set(added.front());
    const qsizetype n = qsizetype(added.size());
    showToast(QStringLiteral("Added ") + QString::number(n) +
              (n == 1 ? QStringLiteral(" family. ") : QStringLiteral(" families. ")) + summary);
}
