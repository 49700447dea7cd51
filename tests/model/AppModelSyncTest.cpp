#include "LibraryFolderTest.h"

#include "fonts/FontRepair.h"
#include "model/SyncStatus.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <future>

namespace {

using namespace modelfixtures;
using namespace std::chrono_literals;

class AppModelSyncTest : public LibraryFolderTest {
protected:
    bool listsFamily(const char* name) { return familyNames().contains(QString::fromUtf8(name)); }

    // Turns the event loop for a while, letting the watcher and the tasks
    // run.
    static void spinFor(std::chrono::milliseconds span) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < span.count()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

    // Holds the worker's queue until the returned promise is kept, so syncs
    // handed in meanwhile wait behind it.
    std::shared_ptr<std::promise<void>> holdWorker() {
        auto release = std::make_shared<std::promise<void>>();
        auto held = std::make_shared<std::promise<void>>();
        std::shared_future<void> gate = release->get_future().share();
        auto job = [gate, held](Library&) {
            held->set_value();
            gate.wait();
        };
        // Nothing waits for this task; it ends when the gate opens.
        [](std::shared_ptr<LibraryWorker> worker, decltype(job) hold) -> QCoro::Task<void> {
            co_await worker->run(std::move(hold));
        }(model().worker, std::move(job));
        held->get_future().wait();
        return release;
    }
};

TEST_F(AppModelSyncTest, AFontCopiedIntoTheFolderAppearsThroughTheWatcher) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    ASSERT_EQ(familyNames(), QStringList{QStringLiteral("Kestova Fix Basic")});

    place("collection.ttc", QStringLiteral("New/Pair/collection.ttc"));
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Pair"); }));
    settle();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Picking up changes in the folder")));
    EXPECT_EQ(model.status(), QStringLiteral("2 families, 2 files"));
    EXPECT_FALSE(model.openFailure());

    // Deleting it takes it off the list the same way.
    QDir(root + QStringLiteral("/New")).removeRecursively();
    EXPECT_TRUE(spinUntil([&] { return !listsFamily("Kestova Fix Pair"); }));
}

// The status line counts up to every file read, a FIFO in the folder holds
// nothing up, and a font whose name is not UTF-8 text is a problem that
// says to rename it.
TEST_F(AppModelSyncTest, TheFirstSyncCountsEveryFileAndNamesWhatItCannotOpen) {
    for (int i = 0; i < 6; ++i)
        place("basic-regular.ttf", QStringLiteral("copy %1.ttf").arg(i));
    testsupport::makeFifo(root + QStringLiteral("/fifo.ttf"));
    const QByteArray latin = QFile::encodeName(root) + "/caf\xe9.ttf";
    ASSERT_TRUE(QFile::copy(testsupport::fixture("basic-regular.ttf"), root + QStringLiteral("/latin.tmp")));
    ASSERT_EQ(::rename((QFile::encodeName(root) + "/latin.tmp").constData(), latin.constData()), 0);

    const testsupport::HangGuard guard("a first sync beside a FIFO");
    AppModel& model = start();
    settle();
    EXPECT_TRUE(statuses.contains(SyncStatus::reading(0, 7))) << statuses.join(" | ").toStdString();
    EXPECT_TRUE(statuses.contains(SyncStatus::reading(7, 7))) << statuses.join(" | ").toStdString();
    EXPECT_EQ(model.problems(),
              (std::vector<LibraryProblem>{{root + QStringLiteral("/caf\\xE9.ttf"), LibraryProblem::fileNameReason()}}));
    EXPECT_EQ(familyNames(), QStringList{QStringLiteral("Kestova Fix Basic")});
}

// The start-up sync reads the folder before the watcher exists; a font that
// arrives in between is still picked up, without any later change.
TEST_F(AppModelSyncTest, AFontAddedBetweenTheStartUpSyncAndTheWatcherIsPickedUp) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = launch();
    const QString source = testsupport::fixture(QStringLiteral("collection.ttc"));
    const QString target = root + QStringLiteral("/New/collection.ttc");
    bool queued = false;
    QObject::connect(&model, &AppModel::changed, &model, [&](ModelProperty property) {
        if (property != ModelProperty::status || model.status() != QStringLiteral("Checking the library folder") ||
            queued) {
            return;
        }
        queued = true;
        // Posted now, run once the sync has handed its reading to the worker:
        // the copy then waits on the worker's queue behind that reading.
        QTimer::singleShot(0, &model, [&model, source, target] {
            auto copy = [source, target](Library&) {
                QDir().mkpath(QFileInfo(target).path());
                QFile::copy(source, target);
            };
            [](std::shared_ptr<LibraryWorker> worker, decltype(copy) job) -> QCoro::Task<void> {
                co_await worker->run(std::move(job));
            }(model.worker, std::move(copy));
        });
    });
    finish(model.openLibrary());
    ASSERT_TRUE(queued);
    ASSERT_TRUE(watching(model));
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Pair"); }));
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(AppModelSyncTest, ChangesDuringOneSyncFoldIntoExactlyOneMoreSync) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    const auto release = holdWorker();

    QCoro::Task<void> running = model.sync(QStringLiteral("Rescanning the library"), false);
    EXPECT_EQ(model.syncsRunning, 1);
    EXPECT_EQ(model.status(), QStringLiteral("Rescanning the library"));

    // Real changes reach the model through the watcher while the sync waits,
    // and so do ten more signals.
    const char* fixtures[] = {"monospaced.ttf", "collection.ttc", "cff-bold-italic.otf"};
    for (const char* name : fixtures) {
        place(name, QString::fromUtf8(name));
        spinFor(700ms);
    }
    for (int i = 0; i < 10; ++i) {
        finish(model.folderChanged());
    }
    EXPECT_TRUE(model.syncWanted);
    EXPECT_EQ(model.syncsRunning, 1) << "no change starts a sync of its own";
    statuses.clear();

    release->set_value();
    finish(std::move(running));
    settle();
    spinFor(1500ms);
    settle();

    EXPECT_EQ(statuses.count(QStringLiteral("Picking up changes in the folder")), 1) << statuses.join(" | ").toStdString();
    EXPECT_EQ(statuses.count(QStringLiteral("Rescanning the library")), 0);
    EXPECT_TRUE(listsFamily("Kestova Fix Serif"));
    EXPECT_EQ(model.status(), QStringLiteral("4 families, 4 files"));
    EXPECT_EQ(model.syncsRunning, 0);
    EXPECT_FALSE(model.syncWanted);
}

TEST_F(AppModelSyncTest, AFailedSyncStillStartsTheFoldedSync) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    const auto release = holdWorker();
    QCoro::Task<void> running = model.sync(QStringLiteral("Indexing imported fonts"), false);
    finish(model.folderChanged());
    // The folder goes away before the held sync reads it. The watcher's report
    // of that is folded in too before the sync goes on: one arriving late
    // would ask for yet another sync. The count is read once the watcher has
    // reported all it saw, so it rises for the removal, not for an earlier
    // change.
    ASSERT_TRUE(spinUntil([&] { return model.watcher->isIdle(); }));
    const std::uint64_t reported = model.watcher->deliveries();
    QFile::remove(root + QStringLiteral("/basic-regular.ttf"));
    ASSERT_TRUE(spinUntil([&] { return model.watcher->deliveries() > reported; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.syncWanted);
    release->set_value();
    EXPECT_THROW(finish(std::move(running)), Library::LibraryEmpty);
    EXPECT_FALSE(model.syncWanted);
    // The folded sync fails the same way, and is reported as a folder failure.
    EXPECT_TRUE(spinUntil([&] { return model.openFailure().has_value(); }));
    settle();
    EXPECT_TRUE(model.openFailure()->isEmpty);
    EXPECT_EQ(model.status(), QStringLiteral("Library folder is empty"));
    EXPECT_TRUE(model.recoveryTask.isHeld());
}

TEST_F(AppModelSyncTest, ChangesAreDroppedWhileALinkedLibraryRefreshRuns) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    model.linkTask = TaskHandle::start(&model, [](CancelToken) -> QCoro::Task<void> { co_return; });
    const QString before = model.status();
    finish(model.folderChanged());
    EXPECT_FALSE(model.syncWanted);
    EXPECT_EQ(model.syncsRunning, 0);
    EXPECT_EQ(model.status(), before);
}

TEST_F(AppModelSyncTest, ADeletedLibraryFolderIsPolledUntilItIsBack) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    place("monospaced.ttf", QStringLiteral("Mono/monospaced.ttf"));
    AppModel& model = start();
    ASSERT_EQ(model.families().size(), 2u);

    // Prepared beside it, so the folder comes back whole at once.
    const QString spare = QDir::homePath() + QStringLiteral("/Spare");
    QDir().mkpath(spare);
    QFile::copy(root + QStringLiteral("/basic-regular.ttf"), spare + QStringLiteral("/basic-regular.ttf"));
    QDir().mkpath(spare + QStringLiteral("/Mono"));
    QFile::copy(root + QStringLiteral("/Mono/monospaced.ttf"), spare + QStringLiteral("/Mono/monospaced.ttf"));

    ASSERT_TRUE(QDir(root).removeRecursively());
    EXPECT_TRUE(spinUntil([&] { return model.openFailure() && model.openFailure()->isMissing; }));
    settle();
    EXPECT_EQ(model.status(), QStringLiteral("Library folder not found"));
    EXPECT_EQ(model.openFailure()->message, QStringLiteral("~/Fonts"));
    EXPECT_EQ(model.families().size(), 2u) << "the list stays as it was";
    EXPECT_TRUE(model.recoveryTask.isHeld());

    // The poll keeps waiting while the folder is away.
    spinFor(3500ms);
    EXPECT_TRUE(model.recoveryTask.isHeld());
    EXPECT_FALSE(statuses.contains(QStringLiteral("The library folder is back")));

    // Found at a later poll; how soon depends on the machine's load.
    ASSERT_TRUE(QDir().rename(spare, root));
    EXPECT_TRUE(spinUntil([&] { return !model.recoveryTask.isHeld(); }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("The library folder is back")));
    EXPECT_FALSE(model.openFailure());
    EXPECT_EQ(model.status(), QStringLiteral("2 families, 2 files"));

    // The watcher was started again on the folder that came back.
    ASSERT_TRUE(watching(model));
    place("collection.ttc", QStringLiteral("collection.ttc"));
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Pair"); }));
}

TEST_F(AppModelSyncTest, ClearListEndsThePollAndEmptiesTheList) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    start();
    QFile::remove(root + QStringLiteral("/basic-regular.ttf"));
    AppModel& model = start();
    ASSERT_TRUE(model.openFailure());
    ASSERT_TRUE(model.openFailure()->isEmpty);
    ASSERT_TRUE(model.recoveryTask.isHeld());

    model.clearList();
    EXPECT_FALSE(model.openFailure());
    EXPECT_FALSE(model.recoveryTask.isHeld());
    EXPECT_TRUE(spinUntil([&] { return model.families().empty() && model.syncsRunning == 0; }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Clearing the list")));
    EXPECT_EQ(model.status(), QStringLiteral("0 families, 0 files"));
    EXPECT_FALSE(model.openFailure());
}

TEST_F(AppModelSyncTest, WatchedFoldersAreAddedReadWatchedAndRemoved) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    const QString watched = QDir::homePath() + QStringLiteral("/Watched");
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"), watched);
    AppModel& model = start();
    ASSERT_FALSE(listsFamily("Kestova Fix Mono"));

    model.setWatchedFolders({watched});
    EXPECT_EQ(model.extraRoots(), QStringList{watched});
    EXPECT_EQ(defaults().stringListValue(QStringLiteral("extraFolders")), QStringList{watched});
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Mono"); }));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Reading the watched folders")));
    settle();
    EXPECT_EQ(model.status(), QStringLiteral("2 families, 2 files"));

    // The new watcher covers the watched folder.
    ASSERT_TRUE(watching(model));
    place("collection.ttc", QStringLiteral("collection.ttc"), watched);
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Pair"); }));
    settle();

    model.setWatchedFolders({});
    EXPECT_TRUE(spinUntil([&] { return !listsFamily("Kestova Fix Mono") && model.syncsRunning == 0; }));
    EXPECT_FALSE(listsFamily("Kestova Fix Pair"));
    EXPECT_EQ(defaults().stringListValue(QStringLiteral("extraFolders")), QStringList{});
    EXPECT_TRUE(QFileInfo::exists(watched + QStringLiteral("/monospaced.ttf"))) << "the files are untouched";
}

TEST_F(AppModelSyncTest, UnreadableWatchedFoldersAreNamedAndPolled) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    const QString home = QDir::homePath();
    const QStringList folders{home + QStringLiteral("/Alpha"), home + QStringLiteral("/Beta"),
                              home + QStringLiteral("/Delta"), home + QStringLiteral("/Gamma")};
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"), folders[1]);
    AppModel& model = start();
    for (const QString& folder : folders) {
        if (!lock(folder)) {
            GTEST_SKIP() << "file permissions do not hold for this process";
        }
    }

    struct Case {
        int count;
        const char* suffix;
    };
    for (const Case& c : {Case{1, ". Could not open folder Alpha; its fonts stay on the list"},
                          Case{4, ". Could not open folders Alpha, Beta and 2 more; its fonts stay on the list"}}) {
        model.setWatchedFolders(folders.mid(0, c.count));
        EXPECT_TRUE(spinUntil([&] { return model.status().contains(QStringLiteral("Could not open")); }));
        settle();
        EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files") + QString::fromUtf8(c.suffix));
        EXPECT_EQ(model.lockedFolders, folders.mid(0, c.count));
        EXPECT_TRUE(model.extraRecoveryTask.isHeld());
    }

    // One comes back: the poll ends, the watcher is rebuilt, and the sync's
    // report starts a new poll for the three still locked.
    unlock(folders[1]);
    EXPECT_TRUE(spinUntil([&] { return statuses.contains(QStringLiteral("A watched folder is back")); }));
    EXPECT_TRUE(spinUntil([&] { return listsFamily("Kestova Fix Mono") && model.syncsRunning == 0; }));
    EXPECT_EQ(model.lockedFolders, (QStringList{folders[0], folders[2], folders[3]}));
    EXPECT_TRUE(model.extraRecoveryTask.isHeld());
    EXPECT_EQ(model.status(),
              QStringLiteral("2 families, 2 files. Could not open folders Alpha, Delta and 1 more; its fonts stay on the list"));

    // Changing the watched folders ends the poll.
    model.setWatchedFolders({});
    EXPECT_FALSE(model.extraRecoveryTask.isHeld());
}

TEST_F(AppModelSyncTest, AWatchedFolderBehindALinkIsNamedOnce) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    const QString home = QDir::homePath();
    QDir().mkpath(home + QStringLiteral("/Real"));
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/Real"), home + QStringLiteral("/Link")));
    const QString beta = home + QStringLiteral("/Link/Beta");
    AppModel& model = start();
    if (!lock(home + QStringLiteral("/Real/Beta"))) {
        GTEST_SKIP() << "file permissions do not hold for this process";
    }
    model.setWatchedFolders({beta});
    EXPECT_TRUE(spinUntil([&] { return model.status().contains(QStringLiteral("Could not open")); }));
    settle();
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files. Could not open folder Beta; its fonts stay on the list"));
    // Both forms still protect the folder's indexed files.
    EXPECT_EQ(model.lockedFolders, (QStringList{beta, home + QStringLiteral("/Real/Beta")}));
}

TEST_F(AppModelSyncTest, TheWatchLimitIsToldOnceInTheStatusLine) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    const QString told = QStringLiteral("Some folders are not watched for changes: the system's limit of watched folders "
                                        "is reached. Raise fs.inotify.max_user_watches to have them all watched.");
    model.watchLimitReached();
    EXPECT_EQ(model.status(), told);
    model.status.set(QStringLiteral("1 families, 1 files"));
    model.watchLimitReached();
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files")) << "told once";
}

TEST(SyncStatus, CountsAreGroupedTheSameWayInEveryLocale) {
    const QLocale saved;
    struct Case {
        QLocale locale;
        const char* expected;
    };
    for (const Case& c : {Case{QLocale::c(), "12,345 families, 1,234,567 files"},
                          Case{QLocale(QLocale::English, QLocale::UnitedStates), "12,345 families, 1,234,567 files"},
                          Case{QLocale(QLocale::German, QLocale::Germany), "12.345 families, 1.234.567 files"}}) {
        QLocale::setDefault(c.locale);
        EXPECT_EQ(SyncStatus::summary(12345, 1234567, {}), QString::fromUtf8(c.expected));
    }
    QLocale::setDefault(saved);
}

TEST_F(AppModelSyncTest, ANewFamilyReachesTheGlyphSearchAndVisionOnce) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    model.watcher.reset();
    model.glyphText.set(QStringLiteral("A"));
    ASSERT_TRUE(spinUntil([&model] { return model.glyphTask.isFinished(); }));
    ASSERT_TRUE(model.filter().glyphMatches);
    EXPECT_EQ(*model.filter().glyphMatches, FamilyIDSet{*idOf(QStringLiteral("Kestova Fix Basic"))});
    visionTold.clear();

    // The new family's characters are read and searched after the sync.
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"));
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    ASSERT_TRUE(spinUntil([&model] { return model.glyphTask.isFinished(); }));
    const std::optional<FamilyID> mono = idOf(QStringLiteral("Kestova Fix Mono"));
    ASSERT_TRUE(mono);
    EXPECT_TRUE(model.filter().glyphMatches->contains(*mono));
    ASSERT_EQ(visionTold.size(), 1u);
    EXPECT_EQ(visionTold[0], QStringList{QStringLiteral("Kestova Fix Mono")});

    // Syncs that add nothing tell vision nothing: one with no change, one
    // that only removes a file.
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/monospaced.ttf")));
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    EXPECT_FALSE(idOf(QStringLiteral("Kestova Fix Mono")));
    EXPECT_EQ(visionTold.size(), 1u);
}

// Where fontconfig, asked as another program asks it, finds the font of that
// PostScript name: the file behind our link; nothing when it has none.
std::optional<QString> servedFrom(const QString& postScriptName) {
    QProcess process;
    process.start(QStringLiteral("fc-list"), {QStringLiteral("--format=%{postscriptname}\\t%{file}\\n")});
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "fc-list did not run";
        return std::nullopt;
    }
    for (const QString& line : QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 2 && fields[0] == postScriptName) {
            return QFileInfo(fields[1]).canonicalFilePath();
        }
    }
    return std::nullopt;
}

// Repaired copies follow their files: a file that changes or goes takes its
// copy with it at the sync that sees it, except while the font is on for
// other programs through that copy; then the copy goes when the font is off.
TEST_F(AppModelSyncTest, RepairedCopiesGoWhenNoFileAndNoFontOnNeedsThem) {
    const QString gone = place("broken-names.ttf", QStringLiteral("KestovaFixGone.ttf"));
    const QString changing = place("broken-names-bare.ttf", QStringLiteral("KestovaFixChanging.ttf"));
    const QString changingOn = place("broken-names-typographic.ttf", QStringLiteral("KestovaFixChangingOn.ttf"));
    AppModel& model = start();
    const auto copyOf = [](const QString& fileName) -> std::optional<QString> {
        const QStringList copies =
            QDir(FontRepair::repairedFolder()).entryList({QStringLiteral("*-") + fileName}, QDir::Files);
        if (copies.size() != 1) {
            return std::nullopt;
        }
        return QFileInfo(FontRepair::repairedFolder() + QLatin1Char('/') + copies[0]).canonicalFilePath();
    };
    const auto familyNamed = [&](const QString& name) {
        const auto found = std::find_if(model.families().begin(), model.families().end(),
                                        [&](const FamilySummary& family) { return family.name == name; });
        EXPECT_NE(found, model.families().end()) << name.toStdString();
        return found == model.families().end() ? FamilyList{} : FamilyList{*found};
    };
    const auto setModified = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
    };
    const std::optional<QString> goneCopy = copyOf(QStringLiteral("KestovaFixGone.ttf"));
    const std::optional<QString> changingCopy = copyOf(QStringLiteral("KestovaFixChanging.ttf"));
    const std::optional<QString> changingOnCopy = copyOf(QStringLiteral("KestovaFixChangingOn.ttf"));
    ASSERT_TRUE(goneCopy && changingCopy && changingOnCopy);

    model.setActive(true, familyNamed(QStringLiteral("Kestova Fix Gone")));
    model.setActive(true, familyNamed(QStringLiteral("Kestova Fix Acme Sans")));
    ASSERT_TRUE(spinUntil([&] { return model.activations().size() == 2; }));
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixGone")), goneCopy);
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixChangingOn")), changingOnCopy);

    // New modification times: the sync reads both files again. The old copy
    // of the one that is off goes; the other still serves its font.
    setModified(changing);
    setModified(changingOn);
    ASSERT_TRUE(spinUntil([&] { return !QFileInfo::exists(*changingCopy); }));
    settle();
    EXPECT_TRUE(QFileInfo::exists(*changingOnCopy));
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixChangingOn")), changingOnCopy);
    const QStringList newCopies = QDir(FontRepair::repairedFolder()).entryList(QDir::Files);
    EXPECT_EQ(newCopies.filter(QStringLiteral("-KestovaFixChanging.ttf")).size(), 1) << newCopies.join(' ').toStdString();
    EXPECT_EQ(newCopies.filter(QStringLiteral("-KestovaFixChangingOn.ttf")).size(), 2) << "the new one beside it";

    // Off, the font needs its old copy no more.
    model.setActive(false, familyNamed(QStringLiteral("Kestova Fix Acme Sans")));
    ASSERT_TRUE(spinUntil([&] { return model.activations().size() == 1; }));
    EXPECT_FALSE(QFileInfo::exists(*changingOnCopy));
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixChangingOn")), std::nullopt);
    EXPECT_EQ(QDir(FontRepair::repairedFolder()).entryList({QStringLiteral("*-KestovaFixChangingOn.ttf")}).size(), 1);

    // The file of a font that is on goes: its copy still serves the font.
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(spinUntil([&] { return !listsFamily("Kestova Fix Gone"); }));
    settle();
    EXPECT_TRUE(QFileInfo::exists(*goneCopy));
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixGone")), goneCopy);

    // Turned off as missing, it needs no copy any more.
    model.findMissingActive();
    ASSERT_EQ(model.missingActive(), QStringList{gone});
    model.repairMoved();
    ASSERT_TRUE(spinUntil([&] { return model.activations().empty(); }));
    settle();
    EXPECT_FALSE(QFileInfo::exists(*goneCopy));
    EXPECT_EQ(servedFrom(QStringLiteral("KestovaFixGone")), std::nullopt);
    EXPECT_EQ(QDir(FontRepair::repairedFolder()).entryList(QDir::Files).size(), 2)
        << "the copies of the two files in the folder stay";
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(AppModelSyncTest, AnUnchangedLibraryOnlyRereadsItsProblems) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    AppModel& model = start();
    QFile broken(root + QStringLiteral("/broken.ttf"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a font");
    broken.close();
    model.watcher.reset();

    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    ASSERT_EQ(model.problems().size(), 1u);
    EXPECT_EQ(model.problems()[0].path, root + QStringLiteral("/broken.ttf"));

    // Nothing changed since: the families are not read again.
    Announcements announced(model);
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    EXPECT_EQ(announced.of(ModelProperty::families), 0);
    EXPECT_EQ(model.problems().size(), 1u);
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 2 files"));
}

} // namespace
