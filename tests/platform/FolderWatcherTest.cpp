#include "platform/FolderWatcher.h"

#include "SpinUntil.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// The watcher calls back on a thread of its own; the tests only look.
using testsupport::pollUntil;

// Waits until no call has arrived for `quiet`; false when calls keep coming
// past the limit.
bool waitForQuiet(const std::atomic<int>& calls, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds limit = testsupport::waitLimit) {
    const auto deadline = Clock::now() + limit;
    int seen = calls.load();
    auto lastChange = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        const int now = calls.load();
        if (now != seen) {
            seen = now;
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange >= quiet) {
            return true;
        }
    }
    return false;
}

// Writes each file in turn, once the calls for the last have died down:
// the files no call followed, and a note when calls never stopped.
QStringList writesNotReported(const std::atomic<int>& calls, const QStringList& targets) {
    QStringList missed;
    for (const QString& target : targets) {
        const int before = calls.load();
        testsupport::writeFile(target, "font");
        if (!pollUntil([&] { return calls.load() > before; })) {
            missed.append(target);
        }
        if (!waitForQuiet(calls, 200ms)) {
            missed.append(QStringLiteral("calls never stopped after ") + target);
            break;
        }
    }
    return missed;
}

// Waits until the watcher's clock has passed the change times of `paths`, so
// that a moment read afterwards comes after every change made to them.
bool waitPastChanges(const QStringList& paths) {
    FolderWatcher::Moment latest = 0;
    for (const QString& path : paths) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
            return false;
        }
        latest = std::max(latest, FolderWatcher::Moment(info.st_ctim.tv_sec) * 1000000000 +
                                      info.st_ctim.tv_nsec);
    }
    return pollUntil([&] { return FolderWatcher::now() > latest; });
}

class FolderWatcherTest : public testsupport::IsolatedTest {
protected:
    QString folder(const QString& name) {
        const QString path = home().path(name);
        QDir().mkpath(path);
        return path;
    }
};

TEST_F(FolderWatcherTest, BurstOfFilesGivesAFewCallsNotOnePerFile) {
    const QString root = folder("library");
    auto calls = std::make_shared<std::atomic<int>>(0);
    FolderWatcher watcher(root, 0.3, [calls] { ++*calls; });
    ASSERT_TRUE(watcher.isRunning());
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

    for (int i = 0; i < 200; ++i) {
        writeFile(root + QStringLiteral("/font-%1.ttf").arg(i), QByteArray(64, 'x'));
    }
    ASSERT_TRUE(pollUntil([&] { return calls->load() >= 1; }));
    ASSERT_TRUE(waitForQuiet(*calls, 800ms));
    EXPECT_GE(calls->load(), 1);
    EXPECT_LE(calls->load(), 5) << "a burst must be coalesced to the latency";
}

TEST_F(FolderWatcherTest, ChangesFromBeforeCreationAreNeverReported) {
    const QString root = folder("library");
    for (int i = 0; i < 20; ++i) {
        writeFile(root + QStringLiteral("/old-%1.otf").arg(i), "old");
    }
    QFile::remove(root + "/old-3.otf");
    auto calls = std::make_shared<std::atomic<int>>(0);
    FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; });
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

    std::this_thread::sleep_for(400ms); // anything replayed would have arrived by now
    EXPECT_EQ(calls->load(), 0);

    writeFile(root + "/new.otf", "new");
    EXPECT_TRUE(pollUntil([&] { return calls->load() >= 1; }));
}

// A sync read the folders, then the watcher was made: what changed in
// between is reported once, by the time the watcher says it is watching.
TEST_F(FolderWatcherTest, ChangesSinceAGivenMomentAreReportedOnceTheWalkIsDone) {
    struct Case {
        const char* name;
        std::function<void(const QString& root)> change;
    };
    const Case cases[] = {
        {"a file added", [](const QString& root) { writeFile(root + "/New.otf", "new"); }},
        {"a file added deep down",
         [](const QString& root) { writeFile(root + "/Foundry/Family/New.otf", "new"); }},
        {"a file removed", [](const QString& root) { QFile::remove(root + "/Foundry/Old.otf"); }},
        {"a file rewritten in place",
         [](const QString& root) { writeFile(root + "/Foundry/Old.otf", "other bytes"); }},
        {"a file made unreadable",
         [](const QString& root) {
             QFile::setPermissions(root + "/Foundry/Old.otf", QFileDevice::WriteOwner);
         }},
        {"a folder made unreadable",
         [](const QString& root) {
             ::chmod(QFile::encodeName(root + "/Foundry/Family").constData(), 0);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = folder(QStringLiteral("library-%1").arg(n++));
        writeFile(root + "/Foundry/Old.otf", "old");
        QDir().mkpath(root + "/Foundry/Family");
        // Past the moment the set-up was stamped with, so only the change counts.
        ASSERT_TRUE(waitPastChanges({root, root + "/Foundry", root + "/Foundry/Old.otf",
                                     root + "/Foundry/Family"}));

        const FolderWatcher::Moment since = FolderWatcher::now();
        c.change(root);
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; }, {}, since);
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
        EXPECT_EQ(calls->load(), 1);
        EXPECT_EQ(watcher.deliveries(), 1u);
        ::chmod(QFile::encodeName(root + "/Foundry/Family").constData(), 0755);
    }
}

TEST_F(FolderWatcherTest, ChangesBeforeTheGivenMomentAreNotReported) {
    const QString root = folder("library");
    writeFile(root + "/Foundry/Old.otf", "old");
    writeFile(root + "/New.otf", "new");
    ASSERT_TRUE(waitPastChanges({root, root + "/Foundry", root + "/Foundry/Old.otf", root + "/New.otf"}));

    auto calls = std::make_shared<std::atomic<int>>(0);
    FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; }, {}, FolderWatcher::now());
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
    EXPECT_EQ(calls->load(), 0);

    writeFile(root + "/Later.otf", "later");
    EXPECT_TRUE(pollUntil([&] { return calls->load() >= 1; }));
}

TEST_F(FolderWatcherTest, EveryWatchedFolderAndFoldersMadeLaterAreWatched) {
    struct Case {
        const char* name;
        // Makes a folder (somehow) and returns where to write afterwards.
        std::function<QString(const QString& first, const QString& second,
                              const QString& outside)>
            prepare;
    };
    const Case cases[] = {
        {"a change in the second folder",
         [](const QString&, const QString& second, const QString&) { return second; }},
        {"a folder made inside",
         [](const QString& first, const QString&, const QString&) {
             QDir().mkpath(first + "/Foundry");
             return first + "/Foundry";
         }},
        {"a folder made with its parents in one go",
         [](const QString& first, const QString&, const QString&) {
             QDir().mkpath(first + "/a/b/c/d");
             return first + "/a/b/c/d";
         }},
        {"a folder moved in from outside",
         [](const QString& first, const QString&, const QString& outside) {
             QDir().mkpath(outside + "/Family/Sub");
             QDir().rename(outside + "/Family", first + "/Family");
             return first + "/Family/Sub";
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = folder(QStringLiteral("first-%1").arg(n));
        const QString second = folder(QStringLiteral("second-%1").arg(n));
        const QString outside = folder(QStringLiteral("outside-%1").arg(n));
        ++n;
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{first, second}, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

        const QString target = c.prepare(first, second, outside);
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        const int before = calls->load();
        writeFile(target + "/Inside.ttf", "font");
        EXPECT_TRUE(pollUntil([&] { return calls->load() > before; }));
    }
}

// A folder that cannot be read cannot be watched; once its owner makes it
// readable again, it and the folders inside are watched like any other.
TEST_F(FolderWatcherTest, AFolderLockedWhenTheWatcherWasMadeIsWatchedOnceUnlocked) {
    // A folder inside a watched one, or the watched folder itself.
    for (const char* lockedName : {"library-0/Locked", "library-1"}) {
        SCOPED_TRACE(lockedName);
        const QString root = folder(QString::fromUtf8(lockedName).section('/', 0, 0));
        const QString locked = folder(QString::fromUtf8(lockedName) + "/Deeper");
        const QByteArray lockedPath = QFile::encodeName(QFileInfo(locked).path());
        ASSERT_EQ(::chmod(lockedPath.constData(), 0), 0);
        if (DIR* opened = ::opendir(lockedPath.constData())) {
            ::closedir(opened);
            ::chmod(lockedPath.constData(), 0755);
            GTEST_SKIP() << "file permissions do not hold for this process";
        }
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

        ASSERT_EQ(::chmod(lockedPath.constData(), 0755), 0);
        EXPECT_TRUE(pollUntil([&] { return calls->load() > 0; }));
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        EXPECT_EQ(writesNotReported(*calls, {QFileInfo(locked).path() + "/Inside.ttf", locked + "/Inside.ttf"}),
                  QStringList{});
    }
}

// A watched folder's parent is looked at only for the folder's own name:
// what else changes beside it (in a home folder, say) is not reported, and
// neither is a folder that went away with the watched one's old contents.
TEST_F(FolderWatcherTest, ChangesBesideAWatchedFolderOrInTheOneItReplacedAreNotReported) {
    const QString root = folder("library");
    auto calls = std::make_shared<std::atomic<int>>(0);
    FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; });
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

    writeFile(home().path("beside.ttf"), "font");
    QDir().mkpath(home().path("library-other/Family"));
    QFile::remove(home().path("beside.ttf"));
    std::this_thread::sleep_for(400ms); // a report would have arrived by now
    EXPECT_EQ(calls->load(), 0);

    ASSERT_TRUE(QDir().rename(root, home().path("library-old")));
    ASSERT_TRUE(QDir().rename(home().path("library-other"), root));
    ASSERT_TRUE(pollUntil([&] { return calls->load() > 0; }));
    ASSERT_TRUE(waitForQuiet(*calls, 200ms));
    const int replaced = calls->load();
    writeFile(home().path("library-old/Old.ttf"), "font");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(calls->load(), replaced);

    writeFile(root + "/Family/New.ttf", "font");
    EXPECT_TRUE(pollUntil([&] { return calls->load() > replaced; }));
}

// The sync lists the fonts of a folder outside that a link inside a watched
// folder leads to: changes there are changes of the watched folder.
TEST_F(FolderWatcherTest, AFolderOutsideReachedThroughALinkIsWatched) {
    const auto link = [](const QString& target, const QString& at) {
        const QString temporary = at + ".new";
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(temporary).constData()) == 0 &&
               ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(at).constData()) == 0;
    };
    struct Case {
        const char* name;
        bool linkedBeforeWatching;
        // Where the link is made, below the watched folder.
        const char* at;
        // The folder outside is named as the watched one with more after
        // it: it is no part of it all the same.
        bool namedLikeTheWatchedFolder = false;
    };
    const Case cases[] = {
        {"linked before the watcher was made", true, "Shared"},
        {"linked in a subfolder before the watcher was made", true, "Foundry/Shared"},
        {"linked while the watcher runs", false, "Shared"},
        {"linked in a folder made while the watcher runs", false, "Later/Shared"},
        {"linked to a folder whose name begins with the watched folder's", true, "Shared", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = folder(QStringLiteral("library-%1").arg(n));
        const QString outside = folder((c.namedLikeTheWatchedFolder ? QStringLiteral("library-%1-beside/Family/Styles")
                                                                    : QStringLiteral("outside-%1/Family/Styles"))
                                           .arg(n));
        const QString at = root + "/" + c.at;
        // A link back to the watched folder, and links in the folder outside
        // to itself and to the folder above it: nothing is walked twice,
        // nothing hangs.
        ASSERT_TRUE(link(root, root + "/Again"));
        ASSERT_TRUE(link(outside, outside + "/Loop"));
        ASSERT_TRUE(link(QFileInfo(outside).path(), outside + "/Back"));
        ++n;
        if (c.linkedBeforeWatching) {
            QDir().mkpath(QFileInfo(at).path());
            ASSERT_TRUE(link(QFileInfo(outside).path(), at));
        }
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{root}, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
        if (!c.linkedBeforeWatching) {
            QDir().mkpath(QFileInfo(at).path());
            ASSERT_TRUE(link(QFileInfo(outside).path(), at));
        }
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        QDir().mkpath(outside + "/Made");
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        EXPECT_EQ(writesNotReported(*calls, {QFileInfo(outside).path() + "/New.ttf", outside + "/New.ttf",
                                             outside + "/Made/New.ttf"}),
                  QStringList{});
    }
}

// The watcher watches paths: when the folder a path names is replaced while
// it runs, the folder now there is watched, and the replacement is a change.
TEST_F(FolderWatcherTest, AWatchedFolderReplacedUnderItsPathIsWatchedAgain) {
    const auto link = [](const QString& target, const QString& at) {
        const QString temporary = at + ".new";
        return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(temporary).constData()) == 0 &&
               ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(at).constData()) == 0;
    };
    // How the second watched folder reaches `away`.
    enum class Way { Folder, Link, LinkWrittenWithASlash, ChainOfRelativeLinks, LoopOfLinks };
    struct Case {
        const char* name;
        Way way;
        std::function<bool(const QString& second, const QString& away, const QString& elsewhere)> replace;
    };
    const Case cases[] = {
        {"removed and made again", Way::Folder,
         [](const QString& second, const QString&, const QString&) {
             return QDir(second).removeRecursively() && QDir().mkpath(second + "/Family");
         }},
        {"moved away and another folder moved in", Way::Folder,
         [](const QString& second, const QString&, const QString& elsewhere) {
             return QDir().rename(second, second + ".old") && QDir().mkpath(elsewhere + "/Family") &&
                    QDir().rename(elsewhere, second);
         }},
        {"replaced by a link to another folder", Way::Folder,
         [link](const QString& second, const QString&, const QString& elsewhere) {
             return QDir(second).removeRecursively() && QDir().mkpath(elsewhere + "/Family") &&
                    link(elsewhere, second);
         }},
        {"a link pointed at another folder", Way::Link,
         [link](const QString& second, const QString&, const QString& elsewhere) {
             return QDir().mkpath(elsewhere + "/Family") && link(elsewhere, second);
         }},
        {"a link pointed at a folder made only afterwards", Way::Link,
         [link](const QString& second, const QString&, const QString& elsewhere) {
             return link(elsewhere, second) && QDir().mkpath(elsewhere + "/Family");
         }},
        {"the folder a link leads to removed and made again", Way::Link,
         [](const QString&, const QString& away, const QString&) {
             return QDir(away).removeRecursively() && QDir().mkpath(away + "/Family");
         }},
        {"the folder a link leads to moved away and another folder moved in", Way::Link,
         [](const QString&, const QString& away, const QString& elsewhere) {
             return QDir().rename(away, away + ".old") && QDir().mkpath(elsewhere + "/Family") &&
                    QDir().rename(elsewhere, away);
         }},
        {"the folder a link written with a trailing slash leads to removed and made again",
         Way::LinkWrittenWithASlash,
         [](const QString&, const QString& away, const QString&) {
             return QDir(away).removeRecursively() && QDir().mkpath(away + "/Family");
         }},
        {"the folder at the end of a chain of relative links removed and made again", Way::ChainOfRelativeLinks,
         [](const QString&, const QString& away, const QString&) {
             return QDir(away).removeRecursively() && QDir().mkpath(away + "/Family");
         }},
        {"a link in the middle of a chain pointed at another folder", Way::ChainOfRelativeLinks,
         [link](const QString& second, const QString&, const QString& elsewhere) {
             return QDir().mkpath(elsewhere + "/Family") && link(elsewhere, second + "-hop/next");
         }},
        {"a loop of links pointed at a folder", Way::LoopOfLinks,
         [link](const QString& second, const QString&, const QString& elsewhere) {
             return QDir().mkpath(elsewhere + "/Family") && link(elsewhere, second);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = folder(QStringLiteral("first-%1").arg(n));
        const QString second = home().path(QStringLiteral("second-%1").arg(n));
        const QString away = folder(QStringLiteral("away-%1").arg(n));
        const QString elsewhere = home().path(QStringLiteral("elsewhere-%1").arg(n));
        ++n;
        switch (c.way) {
        case Way::Folder:
            QDir().mkpath(second);
            break;
        case Way::Link:
            ASSERT_TRUE(link(away, second));
            break;
        case Way::LinkWrittenWithASlash:
            ASSERT_TRUE(link(away + "//", second));
            break;
        case Way::ChainOfRelativeLinks:
            // second -> second-hop/next -> ../away
            QDir().mkpath(second + "-hop");
            ASSERT_TRUE(link("../" + QFileInfo(away).fileName(), second + "-hop/next"));
            ASSERT_TRUE(link(QFileInfo(second).fileName() + "-hop/next", second));
            break;
        case Way::LoopOfLinks:
            // second -> second-loop -> second: no folder at all, and no end.
            ASSERT_TRUE(link(QFileInfo(second).fileName(), second + "-loop"));
            ASSERT_TRUE(link(QFileInfo(second).fileName() + "-loop", second));
            break;
        }
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{first, second}, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));

        const int beforeReplacing = calls->load();
        ASSERT_TRUE(c.replace(second, away, elsewhere));
        EXPECT_TRUE(pollUntil([&] { return calls->load() > beforeReplacing; }));
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        EXPECT_EQ(writesNotReported(*calls, {second + "/Inside.ttf", second + "/Family/Inside.ttf"}),
                  QStringList{});
    }
}

// Two watched folders that both lead through a link to one folder outside:
// when one of them is replaced by a folder without the link, the other
// still leads there, and changes there are still its changes.
TEST_F(FolderWatcherTest, AFolderTwoWatchedFoldersLinkToStaysWatchedWhenOneGoes) {
    const QString first = folder("first");
    const QString second = folder("second");
    const QString shared = folder("shared/Family");
    struct Round {
        QString replaced;
        // The links are made once the watcher runs, not before.
        bool linkedWhileWatching;
    };
    for (const Round& round : {Round{first, false}, Round{second, false}, Round{first, true}, Round{second, true}}) {
        const QString& replaced = round.replaced;
        SCOPED_TRACE(replaced.toStdString() + (round.linkedWhileWatching ? " linked while watching" : ""));
        QFile::remove(first + "/Shared");
        QFile::remove(second + "/Shared");
        if (!round.linkedWhileWatching) {
            ASSERT_TRUE(QFile::link(shared, first + "/Shared"));
            ASSERT_TRUE(QFile::link(shared, second + "/Shared"));
        }
        auto calls = std::make_shared<std::atomic<int>>(0);
        FolderWatcher watcher(QStringList{first, second}, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
        if (round.linkedWhileWatching) {
            ASSERT_TRUE(QFile::link(shared, first + "/Shared"));
            ASSERT_TRUE(QFile::link(shared, second + "/Shared"));
            ASSERT_TRUE(pollUntil([&] { return calls->load() > 0; }));
            ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        }

        const int beforeReplacing = calls->load();
        ASSERT_TRUE(QDir().rename(replaced, replaced + ".old"));
        ASSERT_TRUE(QDir().mkpath(replaced + "/Family"));
        ASSERT_TRUE(pollUntil([&] { return calls->load() > beforeReplacing; }));
        ASSERT_TRUE(waitForQuiet(*calls, 200ms));
        EXPECT_EQ(writesNotReported(*calls, {shared + "/New.ttf", replaced + "/Family/New.ttf"}), QStringList{});

        // Back as it was for the next round.
        ASSERT_TRUE(QDir(replaced).removeRecursively());
        ASSERT_TRUE(QDir().rename(replaced + ".old", replaced));
    }
}

// While a call runs nobody reads the kernel's queue; a burst larger than
// the queue loses events, the making of a new folder among them. The lost
// folder is watched all the same.
TEST_F(FolderWatcherTest, AFolderMadeInABurstThatOverflowsTheQueueIsWatched) {
    const QString root = folder("library");
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto held = std::make_shared<std::atomic<bool>>(true);
    auto inCall = std::make_shared<std::atomic<bool>>(false);
    FolderWatcher watcher(QStringList{root}, 0.0, [calls, held, inCall] {
        ++*calls;
        inCall->store(true);
        while (held->load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
    writeFile(root + "/first.ttf", "first");
    ASSERT_TRUE(pollUntil([&] { return inCall->load(); }));

    // Two events a file (made, closed): well past the 16384 the kernel
    // queues by default.
    const QByteArray burst = QFile::encodeName(root);
    for (int i = 0; i < 12000; ++i) {
        const int fd = ::open((burst + "/f" + QByteArray::number(i) + ".ttf").constData(),
                              O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    QDir().mkpath(root + "/late/deeper");
    held->store(false);
    ASSERT_TRUE(waitForQuiet(*calls, 300ms));

    EXPECT_EQ(writesNotReported(*calls, {root + "/late/Inside.ttf", root + "/late/deeper/Inside.ttf"}),
              QStringList{});
}

// Idle means every change so far has been reported: not while the report
// runs, nor while a later change waits out the latency.
TEST_F(FolderWatcherTest, IdleOnlyOnceEveryChangeIsReported) {
    const QString root = folder("library");
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // A latency far longer than the test: the second report never comes.
    FolderWatcher watcher(root, 600.0, [calls, release] {
        ++*calls;
        while (!release->load()) {
            std::this_thread::sleep_for(1ms);
        }
    });
    ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
    ASSERT_TRUE(pollUntil([&] { return watcher.isIdle(); })) << "nothing has changed yet";

    // Moved in whole: one event, so one report covers it.
    writeFile(home().path("one.ttf"), "1");
    ASSERT_TRUE(QFile::rename(home().path("one.ttf"), root + "/one.ttf"));
    EXPECT_FALSE(watcher.isIdle()) << "the change is queued or being read";
    ASSERT_TRUE(pollUntil([&] { return calls->load() == 1; }));
    EXPECT_FALSE(watcher.isIdle()) << "the report is still running";
    release->store(true);
    ASSERT_TRUE(pollUntil([&] { return watcher.isIdle(); }));
    EXPECT_EQ(watcher.deliveries(), 1u);

    writeFile(root + "/two.ttf", "2");
    // Looked at for a while: the change is read at once, then waits.
    EXPECT_FALSE(pollUntil([&] { return watcher.isIdle(); }, 1500ms));
    EXPECT_EQ(calls->load(), 1);
}

TEST_F(FolderWatcherTest, ReleasedWatcherIsSilent) {
    const QString root = folder("library");
    auto calls = std::make_shared<std::atomic<int>>(0);
    {
        FolderWatcher watcher(root, 0.05, [calls] { ++*calls; });
        ASSERT_TRUE(pollUntil([&] { return watcher.isWatching(); }));
        writeFile(root + "/one.ttf", "1");
        ASSERT_TRUE(pollUntil([&] { return calls->load() >= 1; }));
        writeFile(root + "/two.ttf", "2"); // may still be pending when the watcher goes
    }
    const int atRelease = calls->load();
    writeFile(root + "/three.ttf", "3");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(calls->load(), atRelease);
}

TEST_F(FolderWatcherTest, DestructionDuringACallbackThenSilence) {
    const QString root = folder("library");

    // From inside the callback itself.
    {
        auto calls = std::make_shared<std::atomic<int>>(0);
        auto owner = std::make_shared<std::unique_ptr<FolderWatcher>>();
        std::mutex ownerMutex;
        {
            std::lock_guard lock(ownerMutex);
            *owner = std::make_unique<FolderWatcher>(root, 0.0, [calls, owner, &ownerMutex] {
                ++*calls;
                std::lock_guard lock(ownerMutex);
                owner->reset();
            });
        }
        ASSERT_TRUE(pollUntil([&] {
            std::lock_guard lock(ownerMutex);
            return *owner && (*owner)->isWatching();
        }));
        writeFile(root + "/a.ttf", "a");
        ASSERT_TRUE(pollUntil([&] { return calls->load() >= 1; }));
        ASSERT_TRUE(pollUntil([&] {
            std::lock_guard lock(ownerMutex);
            return *owner == nullptr;
        }));
        for (int i = 0; i < 20; ++i) {
            writeFile(root + QStringLiteral("/after-%1.ttf").arg(i), "b");
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(calls->load(), 1);
    }

    // From another thread while a call is running: the destructor waits for it.
    {
        std::atomic<bool> inCall{false};
        std::atomic<bool> finished{false};
        std::atomic<int> callsAfter{0};
        std::atomic<bool> released{false};
        auto watcher = std::make_unique<FolderWatcher>(root, 0.0, [&] {
            if (released.load()) {
                ++callsAfter;
            }
            inCall.store(true);
            std::this_thread::sleep_for(200ms);
            finished.store(true);
        });
        ASSERT_TRUE(pollUntil([&] { return watcher->isWatching(); }));
        writeFile(root + "/c.ttf", "c");
        ASSERT_TRUE(pollUntil([&] { return inCall.load(); }));
        watcher.reset();
        released.store(true);
        EXPECT_TRUE(finished.load()) << "the destructor returned while the call still ran";
        writeFile(root + "/d.ttf", "d");
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(callsAfter.load(), 0);
    }
}

// The kernel's inotify limits can only be lowered safely inside a user
// namespace of our own, so these cases run in a forked child. Its exit code
// says which check failed.
int runInUserNamespace(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        if (::unshare(CLONE_NEWUSER) != 0) {
            ::_exit(77);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::atomic<int> warnings{0};

bool writeLimit(const char* name, const char* value) {
    const std::string path = std::string("/proc/sys/user/") + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, value, strlen(value)) == ssize_t(strlen(value));
    ::close(fd);
    return ok;
}

TEST_F(FolderWatcherTest, AtTheWatchLimitItKeepsWatchingWhatItCould) {
    const QString root = folder("library");
    for (int i = 0; i < 8; ++i) {
        QDir().mkpath(root + QStringLiteral("/family-%1/styles").arg(i));
    }
    const int result = runInUserNamespace([&] {
        if (!writeLimit("max_inotify_watches", "4")) {
            return 77;
        }
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString&) {
            if (type == QtWarningMsg) {
                ++warnings;
            }
        });
        std::atomic<int> calls{0};
        std::atomic<int> limits{0};
        FolderWatcher watcher(QStringList{root}, 0.0, [&] { ++calls; }, [&] { ++limits; });
        if (!watcher.isRunning()) {
            return 10;
        }
        const auto walked = Clock::now() + 5s;
        while (!watcher.isWatching() && Clock::now() < walked) {
            std::this_thread::sleep_for(5ms);
        }
        if (!watcher.hitWatchLimit() || limits.load() != 1) {
            return 11;
        }
        const auto deadline = Clock::now() + 5s;
        writeFile(root + "/top.ttf", "top");
        while (calls.load() == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (calls.load() == 0) {
            return 12;
        }
        // More folders past the limit: still running, still only one report.
        const int before = calls.load();
        QDir().mkpath(root + "/later/deeper");
        writeFile(root + "/another.ttf", "x");
        while (calls.load() == before && Clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        if (calls.load() == before) {
            return 13;
        }
        return warnings.load() == 1 && limits.load() == 1 ? 0 : 14;
    });
    if (result == 77) {
        GTEST_SKIP() << "no user namespace with adjustable inotify limits here";
    }
    EXPECT_EQ(result, 0) << "10: not running, 11: limit not noticed, 12: root not watched, "
                            "13: silent after the limit, 14: not reported exactly once";
}

// A link to the whole disk or to a folder that holds the watched one is not
// followed, as the sync's listing does not: walking it would spend the
// system's watches on folders that are not the library's.
TEST_F(FolderWatcherTest, LinksToTheDiskOrToAFolderAboveAreNotFollowed) {
    const QString above = home().path("above");
    const QString root = folder("above/library");
    for (int i = 0; i < 40; ++i) {
        QDir().mkpath(above + QStringLiteral("/sibling-%1").arg(i));
    }
    ASSERT_TRUE(QFile::link("/", root + "/Disk"));
    ASSERT_TRUE(QFile::link(above, root + "/Above"));
    const int result = runInUserNamespace([&] {
        if (!writeLimit("max_inotify_watches", "20")) {
            return 77;
        }
        FolderWatcher watcher(QStringList{root}, 0.0, [] {}, [] {});
        const auto walked = Clock::now() + 30s;
        while (!watcher.isWatching() && Clock::now() < walked) {
            std::this_thread::sleep_for(5ms);
        }
        if (!watcher.isWatching()) {
            return 10;
        }
        return watcher.hitWatchLimit() ? 11 : 0;
    });
    if (result == 77) {
        GTEST_SKIP() << "no user namespace with adjustable inotify limits here";
    }
    EXPECT_EQ(result, 0) << "10: the walk did not end, 11: a link above was followed";
}

TEST_F(FolderWatcherTest, WithoutInotifyTheWatcherIsInertAndGoesQuietly) {
    const QString root = folder("library");
    const int result = runInUserNamespace([&] {
        if (!writeLimit("max_inotify_instances", "0")) {
            return 77;
        }
        std::atomic<int> calls{0};
        {
            FolderWatcher watcher(root, 0.0, [&] { ++calls; });
            if (watcher.isRunning()) {
                return 10;
            }
            writeFile(root + "/x.ttf", "x");
            std::this_thread::sleep_for(100ms);
        }
        return calls.load() == 0 ? 0 : 11;
    });
    if (result == 77) {
        GTEST_SKIP() << "no user namespace with adjustable inotify limits here";
    }
    EXPECT_EQ(result, 0) << "10: claims to run, 11: called without inotify";
}

} // namespace
