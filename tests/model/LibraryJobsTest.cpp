/*
 * Runs the library's file jobs against real font files, a real index and real font registration:
 * turning fonts on and off, repairing moved files, importing, undoing an import and removing
 * duplicates. Most tests follow one path: put copies a fixture, index makes the library aware of
 * it, a job runs, and then the disk, the activation records and the registry are each examined.
 * The three are checked apart because a job has to keep them in step, also when it fails halfway.
 * RemovalTest adds a pair of identical files and builds the removal request from a scan.
 */
#include "model/LibraryJobs.h"

#include "fonts/FontRepair.h"
#include "platform/FontRegistry.h"

#include "TestHome.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

namespace {

using Activation::Scope;
using testsupport::fixture;

using testsupport::basicName;

// A real index over a library folder in the test's private home, with the
// user's fonts seen only through the test's own fontconfig set-up.
class JobsTest : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        // The base set-up comes first because the paths below are taken from home().
        IsolatedTest::SetUp();
        root = home().path(QStringLiteral("Fonts"));
        QDir().mkpath(root);
        library = std::make_unique<Library>(
            home().path(QStringLiteral("data/library.sqlite")),
            std::make_unique<TagStore>(home().path(QStringLiteral("data/tags.json")), std::nullopt, std::nullopt));
    }
    void TearDown() override {
        // The library is released before the base class takes down the home that holds its
        // database and tag file.
        library.reset();
        IsolatedTest::TearDown();
    }

    // A copy of a fixture font at a path relative to the library folder (or
    // an absolute path).
    QString put(const QString& fixtureName, const QString& relative) {
        // An absolute path is used as it is, which lets a test place files outside the library
        // folder.
        const QString target = QDir::isAbsolutePath(relative) ? relative : root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so an earlier file at this path has to go first. Tests
        // use this to replace a font in place.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(fixture(fixtureName), target)) << relative.toStdString();
        // The copy takes over the fixture's permissions, which may be read-only; the tests need to
        // be able to change it.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    void index(const QStringList& extraFolders = {}) { library->sync(root, extraFolders, true); }

    // Every font of the file is offered to other programs now.
    static bool listed(const QString& file) {
        // This looks at font names, not at paths. If two files hold the same font and one is on,
        // both count as listed, so tests that care which file is registered ask registeredFile as
        // well.
        const QStringList names = FontRegistry::postScriptNamesIn(FontRepair::usableURL(file));
        const QSet<QString> available = FontRegistry::availablePostScriptNames();
        // all_of is true for an empty list, so a file that yields no names has to be ruled out
        // separately.
        return !names.isEmpty()
            && std::all_of(names.begin(), names.end(), [&](const QString& name) { return available.contains(name); });
    }

    // Gives no value when the path has no activation record, which is how the tests see that a
    // record is gone.
    std::optional<Scope> recordedScope(const QString& path) {
        const auto records = library->activations();
        const auto found = records.find(path);
        return found == records.end() ? std::nullopt : std::optional<Scope>(found->second.scope);
    }

    // The file of that name in the test's Trash.
    QString trashed(const QString& name) { return home().dataHome() + QStringLiteral("/Trash/files/") + name; }

    QString root;
    std::unique_ptr<Library> library;
};

TEST_F(JobsTest, TurnsFilesOnAndOffInTheRequestedScope) {
    // Both rounds use the same path, so the second one also shows that the first left nothing
    // behind.
    for (const Scope scope : {Scope::persistent, Scope::session}) {
        const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
        index();
        EXPECT_EQ(LibraryJobs::setActive(*library, {file}, true, scope), QStringList{});
        EXPECT_TRUE(listed(file));
        EXPECT_EQ(recordedScope(file), scope);

        // Off acts in the recorded scope, whatever the request says.
        const Scope other = scope == Scope::persistent ? Scope::session : Scope::persistent;
        // For a session font the request says persistent, and the other way round. The empty
        // result and the missing record show that the differing scope neither fails nor leaves the
        // font on.
        EXPECT_EQ(LibraryJobs::setActive(*library, {file}, false, other), QStringList{});
        EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
        EXPECT_EQ(recordedScope(file), std::nullopt);
    }
}

TEST_F(JobsTest, TurningOffAFileWithoutARecordLeavesItAlone) {
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    // Registered by someone else, never recorded by us.
    Activation::turnOn(file, Scope::persistent);
    // Without a record there is nothing to turn off, and that is not reported as a failure.
    EXPECT_EQ(LibraryJobs::setActive(*library, {file}, false, Scope::persistent), QStringList{});
    EXPECT_TRUE(listed(file));
}

TEST_F(JobsTest, AFileThatCannotBeRegisteredKeepsNoRecord) {
    const QString good = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString bad = put(QStringLiteral("garbage-random.otf"), QStringLiteral("Garbage.otf"));
    // The bad file stands first, so the good one is only turned on if the job carries on after a
    // failure. Neither file was indexed, so activation does not depend on the index.
    const QStringList failures = LibraryJobs::setActive(*library, {bad, good}, true, Scope::persistent);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("Garbage.otf"))) << failures[0].toStdString();
    EXPECT_EQ(recordedScope(bad), std::nullopt);
    EXPECT_EQ(recordedScope(good), Scope::persistent);
    EXPECT_TRUE(listed(good));
}

TEST_F(JobsTest, ChangingScopeMovesTheRegistration) {
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    index();
    ASSERT_EQ(LibraryJobs::setActive(*library, {file}, true, Scope::session), QStringList{});
    EXPECT_EQ(LibraryJobs::setActive(*library, {file}, true, Scope::persistent), QStringList{});
    EXPECT_EQ(recordedScope(file), Scope::persistent);
    // The registry is asked per scope, since listed would be true with the font left on in the old
    // scope, or in both.
    EXPECT_EQ(FontRegistry::registeredFile(file, FontRegistry::Scope::session), std::nullopt);
    EXPECT_TRUE(FontRegistry::registeredFile(file, FontRegistry::Scope::persistent).has_value());
    EXPECT_TRUE(listed(file));
}

TEST_F(JobsTest, AScopeChangeWhoseRecordCannotBeForgottenKeepsTheOldRegistration) {
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    index();
    ASSERT_EQ(LibraryJobs::setActive(*library, {file}, true, Scope::session), QStringList{});
    // The database now refuses to delete activation records.
    library->database().exec(
        "CREATE TRIGGER keep_activations BEFORE DELETE ON activations BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const QStringList failures = LibraryJobs::setActive(*library, {file}, true, Scope::persistent);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains(QStringLiteral("refused"))) << failures[0].toStdString();
    // The record still says session, and the file is on there.
    EXPECT_EQ(recordedScope(file), Scope::session);
    EXPECT_TRUE(FontRegistry::registeredFile(file, FontRegistry::Scope::session).has_value());
    EXPECT_EQ(FontRegistry::registeredFile(file, FontRegistry::Scope::persistent), std::nullopt);
    EXPECT_TRUE(listed(file));
}

TEST_F(JobsTest, QuitTurnsOffSessionFontsOnly) {
    const QString one = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString two = put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    const QString kept = put(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    index();
    ASSERT_EQ(LibraryJobs::setActive(*library, {one, two}, true, Scope::session), QStringList{});
    ASSERT_EQ(LibraryJobs::setActive(*library, {kept}, true, Scope::persistent), QStringList{});

    // The two single fonts were turned on for the session and the collection permanently, so only
    // the collection may keep its record and registration.
    LibraryJobs::turnOffSessionFonts(*library);
    EXPECT_FALSE(listed(one));
    EXPECT_FALSE(listed(two));
    EXPECT_TRUE(listed(kept));
    const auto records = library->activations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, kept);
}

TEST_F(JobsTest, RepairHandsAMovedFontToItsNewPathAndTurnsOffAVanishedOne) {
    const QString moving = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Old/Basic.ttf"));
    const QString vanishing = put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    index();
    ASSERT_EQ(LibraryJobs::setActive(*library, {moving}, true, Scope::session), QStringList{});
    ASSERT_EQ(LibraryJobs::setActive(*library, {vanishing}, true, Scope::persistent), QStringList{});
    // Taken before the files change, because the repair needs to know which paths were on and in
    // which scope, whatever the next index() does to the records.
    const auto before = library->activations();

    const QString moved = root + QStringLiteral("/New/Basic.ttf");
    QDir().mkpath(root + QStringLiteral("/New"));
    ASSERT_TRUE(QFile::rename(moving, moved));
    ASSERT_TRUE(QFile::remove(vanishing));
    // Indexing again lets the library learn of New/Basic.ttf, the path the activation is to be
    // handed to.
    index();

    // The third path never had a record. It adds to neither count: one font is handed over and one
    // is turned off.
    const LibraryJobs::RepairOutcome outcome = LibraryJobs::repairMoved(
        *library, {moving, vanishing, root + QStringLiteral("/Unrecorded.ttf")}, before);
    EXPECT_EQ(outcome, (LibraryJobs::RepairOutcome{1, 1, {}}));
    const auto records = library->activations();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, moved);
    EXPECT_EQ(records.begin()->second.scope, Scope::session);
    EXPECT_TRUE(listed(moved));
    // The old path is checked in the registry itself, because the moved copy carries the same font
    // name and makes a check by name useless.
    EXPECT_EQ(FontRegistry::registeredFile(moving, FontRegistry::Scope::session), std::nullopt);
    EXPECT_EQ(FontRegistry::registeredFile(vanishing, FontRegistry::Scope::persistent), std::nullopt);
}

TEST_F(JobsTest, ImportCopiesEqualFilesOnce) {
    const QString outside = home().path(QStringLiteral("Downloads"));
    const QString first = put(QStringLiteral("basic-regular.ttf"), outside + QStringLiteral("/Basic.ttf"));
    const QString second = put(QStringLiteral("basic-regular.ttf"), outside + QStringLiteral("/Basic copy.ttf"));
    // Nothing is indexed yet, so the second file can only be recognised by comparing it with the
    // first one of the same call. It is reported under its own file name.
    const Importer::Result result = LibraryJobs::importFiles(*library, {first, second}, root, true);
    EXPECT_EQ(result.copied.size(), 1);
    EXPECT_EQ(result.duplicates, QStringList{QStringLiteral("Basic copy.ttf")});
    EXPECT_TRUE(result.unreadable.isEmpty());

    // Once indexed, the library's own copy makes a third import a duplicate.
    index();
    EXPECT_EQ(LibraryJobs::importFiles(*library, {first}, root, false).duplicates, QStringList{"Basic.ttf"});
}

TEST_F(JobsTest, UndoAddTrashesOnlyTheLibraryFolderFiles) {
    const QString watched = home().path(QStringLiteral("Watched"));
    const QString inside = put(QStringLiteral("collection.ttc"), QStringLiteral("Fam/Sub/Pair.ttc"));
    const QString other = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Fam/Basic.ttf"));
    const QString theirs = put(QStringLiteral("monospaced.ttf"), watched + QStringLiteral("/Mono.ttf"));
    index({watched});
    // One file inside the library folder and one outside are on, so the test can tell that only
    // the inside one is turned off.
    ASSERT_EQ(LibraryJobs::setActive(*library, {inside, theirs}, true, Scope::persistent), QStringList{});

    // The result is 1 although two files go to the Trash, so it must not be read as the number of
    // files trashed.
    EXPECT_EQ(LibraryJobs::undoAdd(*library, {inside, other, theirs}, root), 1);
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Pair.ttc"))));
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Basic.ttf"))));
    EXPECT_FALSE(listed(trashed(QStringLiteral("Pair.ttc"))));
    // The emptied folders inside the library folder went too.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Fam")));
    // Removing emptied folders has to stop at the library folder itself, even when nothing is left
    // in it.
    EXPECT_TRUE(QFileInfo::exists(root));
    // The watched folder's file is untouched and stays on.
    EXPECT_TRUE(QFileInfo::exists(theirs));
    EXPECT_TRUE(listed(theirs));
    EXPECT_EQ(recordedScope(theirs), Scope::persistent);
    EXPECT_EQ(recordedScope(inside), std::nullopt);
}

// Adds two identical files in separate folders, so that a scan finds one group and each copy has a
// folder that becomes empty when the copy goes. Tests scan, choose which copy to keep, build the
// request with removal and hand it to LibraryJobs::removeDuplicates.
class RemovalTest : public JobsTest {
protected:
    // Two byte-identical copies inside the library folder.
    void SetUp() override {
        JobsTest::SetUp();
        a = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
        b = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("B/Basic.ttf"));
        index();
    }

    // The removal of the plan for the scanned groups with the given keeps.
    LibraryJobs::Removal removal(const std::vector<DuplicateFinder::Group>& groups,
                                 const DuplicateFinder::Keeps& keeps) {
        // The request is built from what the scan reported: sizes and faces come from the groups
        // and are not read again from disk. A test can therefore change a file after the scan and
        // still ask for the old plan.
        QStringList paths;
        LibraryJobs::Removal r;
        r.groups = groups;
        r.keeps = keeps;
        for (const DuplicateFinder::Group& group : groups) {
            for (const DuplicateFinder::File& file : group.files) {
                paths.append(file.path);
                r.sizes.insert(file.path, file.size);
            }
        }
        // A path that occurs in more than one group is wanted only once.
        paths.removeDuplicates();
        r.outside = DuplicateFinder::outsidePaths(paths, root);
        // The plan takes the outside files as input, so they are worked out before it.
        r.removals = DuplicateFinder::plan(groups, keeps, r.outside).removals;
        for (const QString& path : paths) {
            // What is neither removed nor outside the library folder stays. With a kept, b is the
            // removal and a the one staying path.
            if (!r.removals.contains(path) && !r.outside.contains(path)) {
                r.staying.append(path);
            }
        }
        r.staying.sort();
        r.libraryFolder = root;
        return r;
    }

    QString a;
    QString b;
};

TEST_F(RemovalTest, ScanFindsTheCopiesAndSuggestsTheActiveOne) {
    ASSERT_EQ(LibraryJobs::setActive(*library, {b}, true, Scope::persistent), QStringList{});
    // The group's id joins the paths with a line feed, a before b, whichever copy is on. The file
    // list differs: the active copy stands first, so files[0] is b.
    const auto groups = LibraryJobs::duplicateGroups(*library, root);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].isExactCopy);
    EXPECT_EQ(groups[0].id, a + QLatin1Char('\n') + b);
    EXPECT_EQ(groups[0].suggestedKeep, b);
    EXPECT_TRUE(groups[0].files[0].isActive);
    EXPECT_EQ(groups[0].files[0].faces, QSet<QString>{basicName});
    EXPECT_EQ(groups[0].files[0].size, QFileInfo(b).size());
}

TEST_F(RemovalTest, AnActiveCopyHandsItsActivationToTheCopyThatStays) {
    ASSERT_EQ(LibraryJobs::setActive(*library, {b}, true, Scope::session), QStringList{});
    const auto groups = LibraryJobs::duplicateGroups(*library, root);
    ASSERT_EQ(groups.size(), 1u);
    // Keeps a, against the scan's suggestion of b, so that the copy being removed is the active
    // one.
    const LibraryJobs::Removal r = removal(groups, {{groups[0].id, a}});
    ASSERT_EQ(r.removals, QStringList{b});

    const LibraryJobs::RemovalOutcome outcome = LibraryJobs::removeDuplicates(*library, r);
    // One file was moved, and the bytes reported equal the size of one copy. The size is read from
    // a because b is gone by now and both had the same content.
    EXPECT_EQ(outcome, (LibraryJobs::RemovalOutcome{1, QFileInfo(a).size(), {}}));
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/B")));
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Basic.ttf"))));
    // The hand-over keeps the scope: b was on for the session, so a is too, and not permanently.
    EXPECT_EQ(recordedScope(a), Scope::session);
    EXPECT_EQ(recordedScope(b), std::nullopt);
    EXPECT_TRUE(listed(a));
    // Asked by path, since a now offers the same font name and would hide a registration of b that
    // was left behind.
    EXPECT_EQ(FontRegistry::registeredFile(b, FontRegistry::Scope::session), std::nullopt);
}

TEST_F(RemovalTest, AnActiveCopyWhoseKeeperIsAlreadyOnIsOnlyTurnedOff) {
    ASSERT_EQ(LibraryJobs::setActive(*library, {a, b}, true, Scope::persistent), QStringList{});
    const auto groups = LibraryJobs::duplicateGroups(*library, root);
    const LibraryJobs::Removal r = removal(groups, {{groups[0].id, a}});
    EXPECT_EQ(LibraryJobs::removeDuplicates(*library, r).moved, 1);
    // Both copies had a record before. The one left must be a's, and turning b off must not take
    // down the font that a provides under the same name.
    EXPECT_EQ(library->activations().size(), 1u);
    EXPECT_EQ(recordedScope(a), Scope::persistent);
    EXPECT_EQ(FontRegistry::registeredFile(b, FontRegistry::Scope::persistent), std::nullopt);
    EXPECT_TRUE(listed(a));
}

TEST_F(RemovalTest, PlannedFilesThatChangedSinceTheScanStay) {
    // Scanned once, before any change, so each case below works with the same outdated groups.
    const auto groups = LibraryJobs::duplicateGroups(*library, root);
    ASSERT_EQ(groups.size(), 1u);
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    // The first three cases change the file to be removed, the last two the copy meant to stay. If
    // the staying copy is deleted or is merely a link to the planned file, trashing the planned
    // file would lose the last real copy of the font.
    const Case cases[] = {
        {"the planned file was rewritten with other fonts",
         [&] { put(QStringLiteral("monospaced.ttf"), QStringLiteral("B/Basic.ttf")); }},
        {"the planned file was deleted", [&] { QFile::remove(b); }},
        {"the planned file gained a face without a PostScript name",
         [&] { put(QStringLiteral("collection-unnamed.ttc"), QStringLiteral("B/Basic.ttf")); }},
        {"the staying copy was deleted", [&] { QFile::remove(a); }},
        {"the staying copy became a link to the planned file",
         [&] {
             QFile::remove(a);
             QFile::link(b, a);
         }},
    };
    for (const Case& c : cases) {
        // Restores both copies before each case, so that the changes do not add up. put removes
        // what is at the path first, whatever the previous case left there.
        put(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
        put(QStringLiteral("basic-regular.ttf"), QStringLiteral("B/Basic.ttf"));
        c.change();
        const LibraryJobs::Removal r = removal(groups, {{groups[0].id, a}});
        // The plan still names b, so a refusal below comes from removeDuplicates looking at the
        // disk again and not from an empty plan.
        ASSERT_EQ(r.removals, QStringList{b});
        EXPECT_EQ(LibraryJobs::removeDuplicates(*library, r),
                  (LibraryJobs::RemovalOutcome{0, 0, {"Basic.ttf: " + LibraryJobs::changedSinceScan()}}))
            << c.name;
        // The outcome alone could claim that nothing was moved; the Trash has to be empty of the
        // file as well.
        EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("Basic.ttf")))) << c.name;
    }
}

TEST_F(RemovalTest, AnActiveFileNoScannedCopyCanTakeOverStays) {
    ASSERT_EQ(LibraryJobs::setActive(*library, {b}, true, Scope::persistent), QStringList{});
    auto groups = LibraryJobs::duplicateGroups(*library, root);
    ASSERT_EQ(groups.size(), 1u);
    LibraryJobs::Removal r = removal(groups, {{groups[0].id, a}});
    // At the scan the copy that stays held other fonts; it holds the same
    // font on disk now, but no scanned file can take the activation over.
    for (DuplicateFinder::Group& group : r.groups) {
        for (DuplicateFinder::File& file : group.files) {
            if (file.path == a) {
                file.faces = {QStringLiteral("KestovaFixMono-Regular")};
            }
        }
    }
    // Because b is on, its font must pass to a scanned file with the same faces. The altered scan
    // data offers none, so b stays, still on and with its record, and the failure gives the
    // reason.
    EXPECT_EQ(LibraryJobs::removeDuplicates(*library, r),
              (LibraryJobs::RemovalOutcome{0, 0, {"Basic.ttf: " + LibraryJobs::noFileHoldsTheFont()}}));
    EXPECT_TRUE(QFileInfo::exists(b));
    EXPECT_EQ(recordedScope(b), Scope::persistent);
    EXPECT_TRUE(listed(b));
}

TEST_F(RemovalTest, APlannedFileOutsideTheLibraryFolderNowStays) {
    const auto groups = LibraryJobs::duplicateGroups(*library, root);
    LibraryJobs::Removal r = removal(groups, {{groups[0].id, a}});
    // Added after the plan was made, so b is now both planned for removal and marked as outside.
    // Being outside wins, although nothing on disk has changed.
    r.outside.insert(b);
    EXPECT_EQ(LibraryJobs::removeDuplicates(*library, r).failures,
              QStringList{"Basic.ttf: " + LibraryJobs::changedSinceScan()});
    EXPECT_TRUE(QFileInfo::exists(b));
}

} // namespace
