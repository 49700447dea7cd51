#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>

// Notices that something changed inside a set of folders and says so, nothing
// more: it does not say what changed. The folders are watched recursively with
// inotify on a thread of the watcher's own; folders made later are watched as
// they appear. A link inside leads to a folder that is watched too, where the
// sync's listing follows it: to a folder outside every watched folder that
// holds none of them. The folders are watched by their paths: a folder removed and
// made again, or another put in its place (moved in, or reached through a
// link pointed elsewhere), is watched from then on, and the replacement
// counts as a change. For a watched folder that is a link, the same holds
// for the folder the link leads to. Events are coalesced: the first change after a quiet spell is
// reported at once, further ones at most once per latency interval.
//
// A watcher runs from its creation to its destruction. Creating one returns at
// once: the walk that adds a watch to every folder runs on the watcher's
// thread (a tree of ten thousand folders takes seconds on a cold disk), and a
// folder is watched from the moment the walk reaches it. It never fails: when
// inotify is unavailable it simply never calls `onChange`. When the kernel's
// limit of watches is reached, the folders already watched stay watched, the
// shortfall is logged once and `onWatchLimit` is called once, on the
// watcher's thread.
//
// A change made before a folder's watch is in place is not seen by inotify.
// A caller that read the folders before creating the watcher (a sync) passes
// the moment that reading began as `changedSince`: the first walk then looks
// at the change times of the folders and files it meets, and when any is at
// or after that moment, `onChange` is called once the walk is done (before
// `isWatching` turns true). Without it, nothing from before is reported.
class FolderWatcher final {
public:
    static constexpr double defaultLatency = 0.5;

    // A moment on the clock the file system stamps change times with, in
    // nanoseconds since the epoch. The kernel stamps files with its coarse
    // clock, which runs behind the precise one by up to a tick; reading the
    // same coarse clock keeps a change made after this moment from ever
    // carrying an earlier stamp.
    using Moment = std::int64_t;
    static Moment now();

    FolderWatcher(const QStringList& paths, double latency, std::function<void()> onChange,
                  std::function<void()> onWatchLimit = {},
                  std::optional<Moment> changedSince = std::nullopt);
    FolderWatcher(const QStringList& paths, std::function<void()> onChange);
    FolderWatcher(const QString& path, double latency, std::function<void()> onChange);
    FolderWatcher(const QString& path, std::function<void()> onChange);

    // Stops the thread; no call of `onChange` starts after this returns, and a
    // call running on another thread is waited for. May be called from inside
    // `onChange`: that call then finishes and no other follows.
    ~FolderWatcher();

    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // False for a watcher whose inotify instance could not be made.
    bool isRunning() const;
    // True once the first walk has watched every folder it could.
    bool isWatching() const;
    // How many times `onChange` has returned. A change made after a count was
    // read while the watcher was idle has been reported once the count is
    // higher; one read while a report was under way may rise for that report.
    std::uint64_t deliveries() const;
    // True when every change the kernel has queued so far has been reported:
    // nothing waits to be read or for the latency interval, and onChange has
    // returned for the last report. A change made before a call that gives
    // true has been reported. Always true for an inert watcher.
    bool isIdle() const;
    // True once some folder could not be watched because the kernel's limit
    // of watches was reached.
    bool hitWatchLimit() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};
