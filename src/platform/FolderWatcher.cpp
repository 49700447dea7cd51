#include "platform/FolderWatcher.h"

#include "platform/FileDescriptor.h"

#include <QFile>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Everything that can mean a font file appeared, changed, went or became
// unreadable.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                               IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR;

bool isLinkEntry(const std::string& parent, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) {
        return entry->d_type == DT_LNK;
    }
    struct stat info {};
    const std::string path = parent + "/" + entry->d_name;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isDirectoryEntry(const std::string& parent, const dirent* entry) {
    if (entry->d_type == DT_DIR) {
        return true;
    }
    if (entry->d_type != DT_UNKNOWN) {
        return false;
    }
    struct stat info {};
    const std::string path = parent + "/" + entry->d_name;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What a watched folder's parent is watched for: its entry of that name
// made, removed or replaced (a folder moved over it, a link made anew), or
// its permissions changed (one that could not be read when met has no
// watch until then).
constexpr uint32_t parentMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_MASK_ADD;

FolderWatcher::Moment momentOf(const timespec& time) {
    return FolderWatcher::Moment(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

struct FolderWatcher::State {
    FileDescriptor inotify;
    FileDescriptor wake;
    std::chrono::nanoseconds latency{};
    std::function<void()> onChange;
    std::function<void()> onWatchLimit;
    std::vector<std::string> roots;
    // A watch stays with the folder it was put on, not with its path: when
    // a watched folder is removed and made again, moved away and another
    // moved in, or reached through a link pointed elsewhere, its path names
    // a folder nothing watches. Each one's parent is watched for its name,
    // and the folder the path names then is watched from there on. Which
    // folder that is shows in its watch descriptor, which the kernel gives
    // anew to a folder it does not watch yet (a folder made again may well
    // get the inode number of the one removed).
    std::vector<int> rootWatches; // -1 while a root is not there
    // A root that is a link leads to a folder of another name in another
    // folder, which may go and come back while the link stays: the parent
    // of every link on the way is watched for the name the way takes there,
    // as well as the root's own parent.
    struct Entry {
        std::size_t root;
        std::string name;
        bool operator==(const Entry&) const = default;
    };
    std::unordered_map<int, std::vector<Entry>> parentWatches; // watch descriptor -> entries looked for in it
    std::optional<FolderWatcher::Moment> changedSince; // looked at during the first walk only
    bool changedBeforeWatch = false;
    std::unordered_map<int, std::string> folders; // watch descriptor -> folder path
    // The watches of folders outside reached through a link: another root
    // may lead to the same folder, under a path of its own.
    std::unordered_set<int> linked;

    std::mutex callMutex; // held while onChange runs
    std::atomic<bool> stopped{false};
    std::atomic<bool> limitHit{false};
    std::atomic<bool> watching{false};
    std::atomic<std::uint64_t> delivered{0};
    // Set while the thread waits with every event it read reported; cleared
    // as soon as it wakes, before it reads anything.
    std::atomic<bool> idle{false};
    std::thread thread;

    // Whether the link at `path` leads to a folder that the folders' own
    // listing in the sync walks, and so is watched too: one outside every
    // watched folder that holds none of them (not "/", not an ancestor).
    bool isLinkToOutsideFolder(const std::string& path) const {
        const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
        struct stat info {};
        if (!real || ::stat(real.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return false;
        }
        const std::string target = real.get();
        const auto within = [](const std::string& inner, const std::string& outer) {
            return inner == outer || outer == "/" ||
                   (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                    inner[outer.size()] == '/');
        };
        for (const std::string& root : roots) {
            const std::unique_ptr<char, decltype(&::free)> realRoot(::realpath(root.c_str(), nullptr), &::free);
            const std::string rootForm = realRoot ? std::string(realRoot.get()) : root;
            if (within(target, rootForm) || within(rootForm, target)) {
                return false;
            }
        }
        return true;
    }

    // Watches `top` and every folder below it that is not yet watched.
    // Symbolic links below a root are followed where the folders' own
    // listing in the sync follows them: to folders outside every root.
    void watchTree(const std::string& top, bool followTop) {
        std::vector<std::pair<std::string, bool>> pending{{top, followTop}};
        std::unordered_set<int> walked; // a folder reached again through a link is not walked twice
        while (!pending.empty() && !stopped.load()) {
            const auto [folder, follow] = std::move(pending.back());
            pending.pop_back();
            uint32_t mask = watchMask;
            if (!follow) {
                mask |= IN_DONT_FOLLOW;
            }
            const int wd = ::inotify_add_watch(inotify.get(), folder.c_str(), mask);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM) {
                    reportLimit();
                    return;
                }
                continue; // gone already, unreadable, not a folder: nothing to watch
            }
            if (!walked.insert(wd).second) {
                continue;
            }
            folders[wd] = folder; // a moved folder keeps its descriptor; the path is renewed
            if (follow && std::find(roots.begin(), roots.end(), folder) == roots.end()) {
                linked.insert(wd);
            }
            std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
            if (!dir) {
                continue;
            }
            noteChangedSince(::dirfd(dir.get()), nullptr);
            while (const dirent* entry = ::readdir(dir.get())) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..") {
                    continue;
                }
                // Folders too, from here: one made unreadable cannot be
                // opened to look at itself.
                noteChangedSince(::dirfd(dir.get()), entry->d_name);
                if (isDirectoryEntry(folder, entry)) {
                    pending.emplace_back(folder + "/" + name, false);
                } else if (isLinkEntry(folder, entry) && isLinkToOutsideFolder(folder + "/" + name)) {
                    pending.emplace_back(folder + "/" + name, true);
                }
            }
        }
    }

    // The watch of the folder the root's path names now; -1 when there is none.
    int watchRoot(std::size_t index) {
        const int wd = ::inotify_add_watch(inotify.get(), roots[index].c_str(), watchMask);
        if (wd < 0 && (errno == ENOSPC || errno == ENOMEM)) {
            reportLimit();
        }
        return wd;
    }

    // Watches the parent of the root's path for its name and, while the
    // path is a link, the parent of the link's target for the target's
    // name, and so on along a chain of links (a target need not exist).
    // The watches of a former way (a link since pointed elsewhere) go.
    void watchParents(std::size_t index) {
        std::vector<int> now;
        std::string path = roots[index];
        for (int hop = 0; hop < 40; ++hop) { // the kernel's own bound on a chain of links
            while (path.size() > 1 && path.back() == '/') {
                path.pop_back();
            }
            const std::size_t slash = path.rfind('/');
            if (slash == std::string::npos || path.size() <= 1) {
                break; // "/" or a relative path: no parent to watch
            }
            const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
            const Entry entry{index, path.substr(slash + 1)};
            const int wd = ::inotify_add_watch(inotify.get(), parent.c_str(), parentMask);
            if (wd >= 0) {
                std::vector<Entry>& entries = parentWatches[wd];
                if (std::find(entries.begin(), entries.end(), entry) == entries.end()) {
                    entries.push_back(entry);
                }
                now.push_back(wd);
            }
            char target[PATH_MAX];
            const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
            if (length <= 0) {
                break; // not a link (or gone): the way ends here
            }
            const std::string next(target, std::size_t(length));
            path = next.front() == '/' ? next : parent + "/" + next;
        }
        for (auto it = parentWatches.begin(); it != parentWatches.end();) {
            if (std::find(now.begin(), now.end(), it->first) != now.end()) {
                ++it;
                continue;
            }
            std::erase_if(it->second, [index](const Entry& entry) { return entry.root == index; });
            if (!it->second.empty()) {
                ++it;
                continue;
            }
            if (folders.count(it->first) == 0) {
                ::inotify_rm_watch(inotify.get(), it->first);
            }
            it = parentWatches.erase(it);
        }
    }

    // Watches the folder the root's path names now when it is another than
    // the one watched; true when it changed (also when it went).
    bool rewatchRoot(std::size_t index) {
        watchParents(index); // a link on the way may lead elsewhere now
        const int now = watchRoot(index);
        if (now == rootWatches[index]) {
            return false;
        }
        rootWatches[index] = now;
        // The watches of the folder that was there stay with it wherever it
        // went: its changes are no longer this root's.
        const std::string& root = roots[index];
        bool linkedGone = false;
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string& path = it->second;
            if (it->first != now &&
                (path == root ||
                 (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/'))) {
                if (parentWatches.count(it->first) == 0) {
                    ::inotify_rm_watch(inotify.get(), it->first);
                }
                linkedGone = linked.erase(it->first) > 0 || linkedGone;
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
        if (now >= 0) {
            watchTree(root, true);
        }
        if (linkedGone) {
            // A folder outside that went with this root's watches may be
            // one another root leads to as well: the other roots' trees are
            // walked again, and it is watched again from there.
            for (std::size_t other = 0; other < roots.size(); ++other) {
                if (other != index && rootWatches[other] >= 0) {
                    watchTree(roots[other], true);
                }
            }
        }
        return true;
    }

    // Marks a change when the folder (`name` null) or the entry `name` in it
    // changed at or after `changedSince`. The change time moves with every
    // kind of change: entries added, removed or renamed in a folder, a
    // file's contents and its permissions.
    void noteChangedSince(int folderDescriptor, const char* name) {
        if (!changedSince || changedBeforeWatch) {
            return;
        }
        struct stat info {};
        const int result = name ? ::fstatat(folderDescriptor, name, &info, AT_SYMLINK_NOFOLLOW)
                                : ::fstat(folderDescriptor, &info);
        if (result == 0 && momentOf(info.st_ctim) >= *changedSince) {
            changedBeforeWatch = true;
        }
    }

    void reportLimit() {
        if (limitHit.exchange(true)) {
            return;
        }
        qWarning("Folder watcher: the system's limit of inotify watches is reached; "
                 "changes in some folders will not be noticed until the limit "
                 "(fs.inotify.max_user_watches) is raised.");
        if (!onWatchLimit) {
            return;
        }
        std::lock_guard lock(callMutex);
        if (stopped.load()) {
            return;
        }
        try {
            onWatchLimit();
        } catch (...) {
            qWarning("Folder watcher: the watch-limit handler failed");
        }
    }

    // Reads every queued event; true when any of them reports a change.
    bool drainEvents() {
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        bool changed = false;
        for (;;) {
            const ssize_t length = ::read(inotify.get(), buffer, sizeof buffer);
            if (length <= 0) {
                return changed; // EAGAIN: the queue is empty
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    // Events were lost, new folders among them perhaps.
                    for (std::size_t i = 0; i < roots.size(); ++i) {
                        if (!rewatchRoot(i)) {
                            watchTree(roots[i], true);
                        }
                    }
                    changed = true;
                    continue;
                }
                if (event->mask & IN_IGNORED) {
                    folders.erase(event->wd);
                    linked.erase(event->wd);
                    parentWatches.erase(event->wd);
                    continue;
                }
                if (const auto parent = parentWatches.find(event->wd);
                    parent != parentWatches.end() && event->len > 0) {
                    const std::string name = event->name;
                    std::vector<std::size_t> named;
                    for (const Entry& entry : parent->second) {
                        if (entry.name == name &&
                            std::find(named.begin(), named.end(), entry.root) == named.end()) {
                            named.push_back(entry.root);
                        }
                    }
                    // Copied first: rewatching changes what is looked for.
                    for (const std::size_t index : named) {
                        if (rewatchRoot(index)) {
                            changed = true;
                        }
                    }
                }
                if (folders.count(event->wd) == 0) {
                    continue; // the other entries of a watched folder's parent
                }
                changed = true;
                if ((event->mask & IN_ATTRIB) && (event->mask & IN_ISDIR) && event->len > 0) {
                    // A folder that could not be read when it was met has no
                    // watch; once readable (its permissions changed) it and
                    // what it holds are watched. One watched already is not
                    // walked again.
                    const auto parent = folders.find(event->wd);
                    if (parent != folders.end()) {
                        const std::string path = parent->second + "/" + event->name;
                        const int wd = ::inotify_add_watch(inotify.get(), path.c_str(),
                                                           watchMask | IN_DONT_FOLLOW | IN_MASK_CREATE);
                        if (wd >= 0) {
                            watchTree(path, false);
                        }
                    }
                }
                if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len > 0) {
                    const auto parent = folders.find(event->wd);
                    if (parent != folders.end()) {
                        const std::string path = parent->second + "/" + event->name;
                        if (event->mask & IN_ISDIR) {
                            watchTree(path, false);
                        } else if (struct stat info {}; ::lstat(path.c_str(), &info) == 0 &&
                                                        S_ISLNK(info.st_mode) && isLinkToOutsideFolder(path)) {
                            watchTree(path, true);
                        }
                    }
                }
            }
        }
    }

    // Calls onChange unless the watcher is being destroyed.
    void deliver() {
        std::lock_guard lock(callMutex);
        if (stopped.load()) {
            return;
        }
        try {
            onChange();
        } catch (...) {
            // Nothing may leave this thread; the next change calls again.
            qWarning("Folder watcher: the change handler failed");
        }
        delivered.fetch_add(1);
    }

    static void run(std::shared_ptr<State> self) {
        ::pthread_setname_np(::pthread_self(), "font-mgr.watch");
        // Events of folders already watched queue up meanwhile and are read
        // below, so nothing after a folder's watch is lost.
        for (std::size_t i = 0; i < self->roots.size(); ++i) {
            self->watchParents(i);
            self->rootWatches[i] = self->watchRoot(i);
            self->watchTree(self->roots[i], true);
        }
        self->changedSince.reset(); // from here on the watches see every change
        Clock::time_point lastDelivery{};
        bool deliveredBefore = false;
        if (self->changedBeforeWatch) {
            self->deliver();
            lastDelivery = Clock::now();
            deliveredBefore = true;
        }
        self->watching.store(true);
        bool pending = false;
        Clock::time_point deadline{};
        while (!self->stopped.load()) {
            int timeout = -1;
            if (pending) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                timeout = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
            } else {
                self->idle.store(true);
            }
            pollfd fds[2] = {{self->inotify.get(), POLLIN, 0}, {self->wake.get(), POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            self->idle.store(false);
            if (self->stopped.load()) {
                break;
            }
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready > 0 && (fds[0].revents & POLLIN) && self->drainEvents() && !pending) {
                const Clock::time_point now = Clock::now();
                if (!deliveredBefore || now - lastDelivery >= self->latency) {
                    deadline = now; // the first change after a quiet spell goes out at once
                } else {
                    deadline = lastDelivery + self->latency;
                }
                pending = true;
            }
            if (pending && Clock::now() >= deadline) {
                pending = false;
                lastDelivery = Clock::now();
                deliveredBefore = true;
                self->deliver();
            }
        }
    }
};

FolderWatcher::FolderWatcher(const QStringList& paths, double latency,
                             std::function<void()> onChange, std::function<void()> onWatchLimit,
                             std::optional<Moment> changedSince)
    : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.changedSince = changedSince;
    state.onChange = std::move(onChange);
    state.onWatchLimit = std::move(onWatchLimit);
    state.latency = std::chrono::nanoseconds(
        std::chrono::nanoseconds::rep(std::max(0.0, latency) * 1e9));
    state.inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    state.wake.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (state.inotify.get() < 0 || state.wake.get() < 0) {
        return; // inert: never calls onChange
    }
    for (const QString& path : paths) {
        std::string root = QFile::encodeName(path).toStdString();
        while (root.size() > 1 && root.back() == '/') {
            root.pop_back();
        }
        state.roots.push_back(root);
    }
    state.rootWatches.assign(state.roots.size(), -1);
    state.thread = std::thread(&State::run, state_);
}

FolderWatcher::FolderWatcher(const QStringList& paths, std::function<void()> onChange)
    : FolderWatcher(paths, defaultLatency, std::move(onChange)) {}

FolderWatcher::FolderWatcher(const QString& path, double latency,
                             std::function<void()> onChange)
    : FolderWatcher(QStringList{path}, latency, std::move(onChange)) {}

FolderWatcher::FolderWatcher(const QString& path, std::function<void()> onChange)
    : FolderWatcher(QStringList{path}, defaultLatency, std::move(onChange)) {}

FolderWatcher::~FolderWatcher() {
    State& state = *state_;
    if (!state.thread.joinable()) {
        return; // inert
    }
    const bool onOwnThread = state.thread.get_id() == std::this_thread::get_id();
    if (onOwnThread) {
        // Called from inside onChange: the running call finishes, then the
        // thread sees the flag and ends; it holds the state until then.
        state.stopped.store(true);
        state.thread.detach();
    } else {
        {
            std::lock_guard lock(state.callMutex); // waits for a running call
            state.stopped.store(true);
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state.wake.get(), &one, sizeof one);
        state.thread.join();
    }
}

FolderWatcher::Moment FolderWatcher::now() {
    timespec time{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &time);
    return momentOf(time);
}

bool FolderWatcher::isRunning() const { return state_->thread.joinable(); }

bool FolderWatcher::hitWatchLimit() const { return state_->limitHit.load(); }

bool FolderWatcher::isWatching() const { return state_->watching.load(); }

std::uint64_t FolderWatcher::deliveries() const { return state_->delivered.load(); }

bool FolderWatcher::isIdle() const {
    if (!isRunning()) {
        return true;
    }
    // The queue first, then the flag: an event read after the queue was
    // looked at was read by a thread that is not idle until it has reported
    // it.
    int queued = 0;
    if (::ioctl(state_->inotify.get(), FIONREAD, &queued) != 0) {
        return false;
    }
    return queued == 0 && state_->idle.load();
}
