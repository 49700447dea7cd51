/*
 * Runs the app model against a real folder of fixture fonts and checks what start-up leaves
 * behind: status text, failure banner, worker, watcher, activations and data files. A test first
 * places fonts, saved settings or damage on disk, then calls start(), which returns once the
 * opening is over, or launch(), which returns a model that has opened nothing yet. Starting again
 * within a test plays a second run of the app, because the folder, the index and the saved
 * settings carry over. finish() runs a task to its result, while spinUntil() waits for work that a
 * call only set going.
 */
#include "LibraryFolderTest.h"

#include "platform/FontRegistry.h"
#include "store/DataMirror.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace {

using namespace modelfixtures;

// Adds nothing to its base; the separate name gives these tests a suite of their own.
class AppModelStartupTest : public LibraryFolderTest {};

// Opens the library by hand instead of through start(), so that the state before the opening can
// be checked as well as the state after it.
TEST_F(AppModelStartupTest, OpensTheLibraryFolderAndReachesReadyWithItsFamilies) {
    place("basic-regular.ttf", QStringLiteral("Basic/basic-regular.ttf"));
    // This one file holds two faces, Regular and Bold, but they share a family. It therefore adds
    // one family and one file to the "3 families, 3 files" expected below.
    place("collection.ttc", QStringLiteral("Pair/collection.ttc"));
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"));

    AppModel& model = launch();
    EXPECT_EQ(model.status(), QStringLiteral("Opening library"));
    EXPECT_FALSE(model.isReady());
    EXPECT_FALSE(model.worker) << "making the model opens nothing";
    // The index must be absent here, or finding it after the opening would not prove that
    // openLibrary() made it.
    EXPECT_FALSE(QFileInfo::exists(AppPaths::databaseURL()));

    finish(model.openLibrary());

    EXPECT_TRUE(model.isReady());
    EXPECT_FALSE(model.needsLibraryFolder());
    EXPECT_FALSE(model.openFailure());
    EXPECT_EQ(providersStarted, 1);
    // The names are expected in alphabetical order, not in the order of placing: the Pair
    // collection was placed second and comes last.
    EXPECT_EQ(familyNames(), (QStringList{QStringLiteral("Kestova Fix Basic"), QStringLiteral("Kestova Fix Mono"),
                                          QStringLiteral("Kestova Fix Pair")}));
    EXPECT_EQ(model.status(), QStringLiteral("3 families, 3 files"));
    // This text is already replaced by the time the opening ends, so it can only be found in the
    // recorded list of statuses, not in status().
    EXPECT_TRUE(statuses.contains(QStringLiteral("Checking the library folder")));
    EXPECT_TRUE(model.worker);
    EXPECT_TRUE(model.watcher);
    EXPECT_FALSE(model.recoveryTask.isHeld());

    // The data files and the index are where they belong.
    EXPECT_TRUE(QFileInfo::exists(AppPaths::databaseURL()));
    // An assertion rather than an expectation, since the loop below goes through the pointer.
    ASSERT_TRUE(model.collectionStore);
    // No test code creates a collection, so finding "Favorites" shows that a new store brings it
    // along. The search goes by name and does not depend on its position.
    bool hasFavorites = false;
    for (const auto& collection : model.collectionStore->sortedCollections()) {
        hasFavorites = hasFavorites || collection.name == QStringLiteral("Favorites");
    }
    EXPECT_TRUE(hasFavorites);
    EXPECT_TRUE(QFileInfo::exists(QDir(AppModel::dataDirectory()).filePath(QStringLiteral("collections.json"))));
    // The collections are kept twice: once in the data directory and once in the mirror, whose
    // place is worked out from the library folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(DataMirror::directory(root)).filePath(QStringLiteral("collections.json"))));

    // Vision is attached once and hears of the new families.
    EXPECT_EQ(visionAttached, 1);
    // One notice carries all three families; a notice for each family would make this size 3.
    ASSERT_EQ(visionTold.size(), 1u);
    EXPECT_EQ(visionTold[0].size(), 3);
}

TEST_F(AppModelStartupTest, OneFamilyIsStillCountedInThePlural) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // A single font keeps the expected status at its smallest count, where a singular form would
    // show.
    AppModel& model = start();
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files"));

    // A second start finds the index filled: the reload shows the count
    // before the sync runs.
    model.reopenLibrary();
    EXPECT_EQ(model.status(), QStringLiteral("Opening library"));
    EXPECT_FALSE(model.isReady());
    // reopenLibrary() only sets the work going. Readiness alone would not show that the sync is
    // over, so the wait also asks for no running sync.
    EXPECT_TRUE(spinUntil([&] { return model.isReady() && model.syncsRunning == 0; }));
    settle();
    // The count without files comes from the reload of the index, and the sync then replaces it
    // with the longer text, so it is looked up among the recorded statuses.
    EXPECT_TRUE(statuses.contains(QStringLiteral("1 families")));
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files"));
    EXPECT_EQ(visionAttached, 1) << "attached once per model";
}

TEST_F(AppModelStartupTest, AnUnreadableSettingsFileIsNamedOnceInTheStatus) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // The doubled comma makes this invalid JSON. Everything else is well formed, so the comma is
    // the one thing that can make the reading fail.
    const QByteArray typo = R"({"libraryRoot": "/elsewhere",, "welcomeSeen": true})";
    testsupport::writeFile(defaultsPath(), typo);
    // The file was written without the settings object knowing. Opening the settings again is what
    // reads it and sets the unreadable copy aside.
    reopenDefaults();
    const std::optional<QString> aside = defaults().setAsideCopy();
    ASSERT_TRUE(aside.has_value());
    // The copy must match byte for byte, so that a user can mend the typing mistake and lose
    // nothing.
    EXPECT_EQ(testsupport::readFile(*aside), typo);

    AppModel& model = start();
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files. The settings file could not be read; it was kept as ") +
                                  *aside + QStringLiteral(" and the settings started afresh"));
    EXPECT_EQ(testsupport::readFile(*aside), typo) << "the bytes survive the settings written since";

    // Another sync composes the status anew. The notice was used up by the first one, so just the
    // counts are left.
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    EXPECT_EQ(model.status(), QStringLiteral("1 families, 1 files")) << "said once";
}

TEST_F(AppModelStartupTest, WithoutALibraryFolderNothingIsOpened) {
    // The argument false starts the model with no library folder chosen.
    AppModel& model = start(false);
    EXPECT_EQ(providersStarted, 1) << "the catalog starts without a library too";
    EXPECT_TRUE(model.needsLibraryFolder());
    // Ready means that start-up is over, not that a library is open, so it holds together with
    // needsLibraryFolder().
    EXPECT_TRUE(model.isReady());
    EXPECT_EQ(model.status(), QStringLiteral("Choose a fonts folder"));
    EXPECT_FALSE(model.worker);
    EXPECT_FALSE(model.watcher);
    EXPECT_FALSE(model.collectionStore);
    EXPECT_FALSE(QFileInfo::exists(AppPaths::databaseURL()));

    // Without a library every sync returns at once and changes nothing.
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    EXPECT_EQ(model.status(), QStringLiteral("Choose a fonts folder"));
    EXPECT_EQ(model.syncsRunning, 0);
    // The id is positive, as library families have it. With no library open the read must still
    // come to an end, and it gives an empty list.
    EXPECT_TRUE(finish(model.faces(family(1, QStringLiteral("Any")))).empty());
}

// The library folder fails in one of its three ways while the index still
// lists its families from an earlier run.
TEST_F(AppModelStartupTest, AFailingLibraryFolderShowsTheBannerAndStartsThePoll) {
    // One way to break the folder, with the banner and status it must lead to. In each row exactly
    // one of the three flags is true.
    struct Case {
        const char* name;
        std::function<bool()> breakFolder; // false: cannot be made here
        bool missing;
        bool access;
        bool empty;
        const char* status;
    };
    const std::vector<Case> cases{
        {"deleted",
         [this] { return QDir(root).removeRecursively(); },
         true, false, false, "Library folder not found"},
        {"emptied",
         [this] {
             // Both fonts go but the root folder stays, which is what separates "empty" from "not
             // found". The result reports on the second removal.
             QDir(root + QStringLiteral("/Basic")).removeRecursively();
             return QFile::remove(root + QStringLiteral("/monospaced.ttf"));
         },
         false, false, true, "Library folder is empty"},
        {"unreadable", [this] { return lock(root); }, false, true, false,
         "Library folder not readable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have deleted or emptied the folder, so each row builds it again with
        // the same two fonts.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        place("basic-regular.ttf", QStringLiteral("Basic/basic-regular.ttf"));
        place("monospaced.ttf", QStringLiteral("monospaced.ttf"));
        // This run sees a whole folder and fills the index. The start after the break can list two
        // families only because they were recorded here.
        start();
        ASSERT_EQ(model().families().size(), 2u);

        // Permission bits do not bind a process that runs as root, so the unreadable folder cannot
        // be made there and the row is skipped. The lock is undone here because continue passes
        // over the unlock() at the end of the loop.
        if (!c.breakFolder()) {
            unlock(root);
            std::cout << "skipped " << c.name << ": file permissions do not hold for this process\n";
            continue;
        }
        // From here on the local reference hides the fixture's model() accessor used above, and it
        // refers to the second run.
        AppModel& model = start();
        EXPECT_EQ(model.families().size(), 2u) << "the indexed families stay on the list";
        EXPECT_TRUE(model.isReady());
        ASSERT_TRUE(model.openFailure());
        // For a folder failure the message is just the folder, with the home directory shortened
        // to ~. The flags tell the cause and the status carries the words.
        EXPECT_EQ(model.openFailure()->message, QStringLiteral("~/Fonts"));
        EXPECT_EQ(model.openFailure()->isMissing, c.missing);
        EXPECT_EQ(model.openFailure()->isAccess, c.access);
        EXPECT_EQ(model.openFailure()->isEmpty, c.empty);
        EXPECT_EQ(model.status(), QString::fromUtf8(c.status));
        // A held recovery task is the poll that waits for the folder to come back; the successful
        // start in the first test leaves it unheld.
        EXPECT_TRUE(model.recoveryTask.isHeld());
        EXPECT_TRUE(model.watcher) << "watching starts after a failed sync too";
        // Two models have started in this row and the count is still 1, so it covers the latest
        // start alone.
        EXPECT_EQ(visionAttached, 1);
        // Nothing was activated, so a folder that is gone must not produce a list of lost active
        // files.
        EXPECT_TRUE(model.missingActive().isEmpty());
        // The permissions must be back before the next row, which deletes the folder and fills it
        // again.
        unlock(root);
    }
}

// The folder is in order here and the index is not, so start-up ends with the general status and
// the index's own message instead of a folder banner.
TEST_F(AppModelStartupTest, AnIndexThatCannotOpenStopsTheStartUp) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // A folder where the database file should be.
    QDir().mkpath(AppPaths::databaseURL());

    AppModel& model = start();
    EXPECT_EQ(model.status(), QStringLiteral("Library failed to open"));
    ASSERT_TRUE(model.openFailure());
    EXPECT_FALSE(model.openFailure()->message.isEmpty());
    EXPECT_NE(model.openFailure()->message, QStringLiteral("~/Fonts")) << "the index's own sentence";
    // None of the three folder causes applies, which is how this banner differs from those in the
    // folder test.
    EXPECT_FALSE(model.openFailure()->hasKnownCause());
    EXPECT_TRUE(model.isReady());
    // Start-up stops at the index, so what comes after it is absent: no worker, no watcher, no
    // vision and no poll. The collection store does not depend on the index and is there.
    EXPECT_FALSE(model.worker);
    EXPECT_FALSE(model.watcher);
    EXPECT_TRUE(model.collectionStore) << "the collection store stays";
    EXPECT_EQ(visionAttached, 0);
    EXPECT_FALSE(model.recoveryTask.isHeld());
}

// Calls showOpenFailure() directly with made-up errors, so that the choice between banner and
// alert can be checked without breaking a real library.
TEST_F(AppModelStartupTest, OtherFailuresGoToTheAlertOnceOrToTheBannerWhenTheListIsEmpty) {
    AppModel& model = launch();
    // showOpenFailure() takes an exception pointer, so the text is wrapped in a Failure and never
    // thrown here.
    const auto failure = [](const char* text) { return std::make_exception_ptr(Failure(QString::fromUtf8(text))); };

    // Nothing listed: the banner carries the sentence, with no known cause.
    model.showOpenFailure(failure("The disk is full."));
    ASSERT_TRUE(model.openFailure());
    EXPECT_EQ(model.openFailure()->message, QStringLiteral("The disk is full."));
    // A full disk is recognised, but it is not one of the folder causes, so hasKnownCause() stays
    // false.
    EXPECT_TRUE(model.openFailure()->isDiskFull());
    EXPECT_FALSE(model.openFailure()->hasKnownCause());
    EXPECT_EQ(model.status(), QStringLiteral("Library failed to open"));
    // The banner already shows the sentence, so the alert must stay empty or the user would read
    // it twice.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(model.isReady());

    // With families listed, a folder banner shown earlier goes and the
    // alert shows the sentence, but not twice in a row.
    model.families.set({family(1, QStringLiteral("Alpha"))});
    // One flag is set, so hasKnownCause() is true. That makes it the kind of banner which the next
    // failure takes away.
    model.openFailure.set(AppModel::OpenFailure{QStringLiteral("~/Fonts"), false, true, false});
    model.showOpenFailure(failure("Broken."));
    EXPECT_FALSE(model.openFailure());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The library could not open: Broken."));
    // Emptying the alert plays the user closing it. The model still remembers the last sentence,
    // so a second "Broken." shows nothing, while "Broken again." differs and is shown.
    model.errorMessage.set(std::nullopt);
    model.showOpenFailure(failure("Broken."));
    EXPECT_FALSE(model.errorMessage());
    model.showOpenFailure(failure("Broken again."));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("The library could not open: Broken again."));

    // A banner without a known cause stays.
    const AppModel::OpenFailure unknown{QStringLiteral("Odd."), false, false, false};
    // The list still holds Alpha, so the one change from the case above is the banner: with all
    // three flags false it has no known cause and must survive.
    model.openFailure.set(unknown);
    model.showOpenFailure(failure("Other."));
    EXPECT_EQ(model.openFailure(), unknown);

    // The type of the exception decides, not its text: the library's empty and unreadable errors
    // count as folder failures, a plain Failure does not.
    EXPECT_TRUE(AppModel::isFolderFailure(std::make_exception_ptr(Library::LibraryEmpty(root, 3))));
    EXPECT_TRUE(AppModel::isFolderFailure(std::make_exception_ptr(Library::LibraryUnreadable(root, "x", false))));
    EXPECT_FALSE(AppModel::isFolderFailure(failure("Other.")));
}

TEST_F(AppModelStartupTest, RestoresTheSavedFocusOnlyWhenItsFamilyIsListed) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"));
    start();
    // The index hands out the ids, so the test asks for the one it needs instead of assuming a
    // number.
    const std::optional<FamilyID> mono = idOf(QStringLiteral("Kestova Fix Mono"));
    ASSERT_TRUE(mono);

    // Saved as a 64-bit integer, the type the model itself writes for the focus.
    defaults().setValue(QStringLiteral("focusedFamily"), QVariant::fromValue<qint64>(*mono));
    defaults().setValue(QStringLiteral("showDetail"), true);
    AppModel& restored = start();
    EXPECT_EQ(restored.focusedID(), mono);
    // Only the focus was saved; the selection is made from it and holds that one family.
    EXPECT_EQ(restored.selection(), FamilyIDSet{*mono});
    EXPECT_TRUE(restored.showDetail());
    ASSERT_TRUE(restored.focusedFamily());
    EXPECT_EQ(restored.focusedFamily()->name, QStringLiteral("Kestova Fix Mono"));

    // Two values that must not restore a focus: an id 1000 above a listed one, which no family
    // here has, and a text where a number belongs.
    for (const QVariant& saved : {QVariant::fromValue<qint64>(*mono + 1000), QVariant(QStringLiteral("2"))}) {
        defaults().setValue(QStringLiteral("focusedFamily"), saved);
        // The pass before ended with this setting turned off, so it must be turned on again, or
        // the check for false would prove nothing.
        defaults().setValue(QStringLiteral("showDetail"), true);
        AppModel& unrestored = start();
        EXPECT_FALSE(unrestored.focusedID());
        EXPECT_TRUE(unrestored.selection().empty());
        EXPECT_FALSE(unrestored.showDetail());
        // The details are closed in the saved settings too, not just in the model, so the next
        // start does not open them with nothing to show.
        EXPECT_EQ(defaults().boolValue(QStringLiteral("showDetail")), false);
    }
}

// Fonts may already be registered with the system before the app has any record of them. The first
// start takes over those that belong to the library.
TEST_F(AppModelStartupTest, AdoptsRegistrationsOfLibraryFilesWhenNothingIsRecorded) {
    const QString inside = place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    place("monospaced.ttf", QStringLiteral("monospaced.ttf"));
    // A copy outside the library folder is registered under another name of
    // the same font; it is not the indexed file.
    const QString outside = home().path(QStringLiteral("Elsewhere/monospaced.ttf"));
    QFile::copy(testsupport::fixture(QStringLiteral("monospaced.ttf")), outside);
    ASSERT_TRUE(FontRegistry::registerFile(inside, FontRegistry::Scope::persistent).succeeded());
    ASSERT_TRUE(FontRegistry::registerFile(outside, FontRegistry::Scope::persistent).succeeded());

    AppModel& model = start();
    // Two files are registered but one is adopted. The match goes by path, so the copy outside
    // does not count although the index lists the same font.
    ASSERT_EQ(model.activations().size(), 1u);
    EXPECT_EQ(model.activations().begin()->first, inside);
    EXPECT_EQ(model.activations().begin()->second.scope, Activation::Scope::persistent);
    EXPECT_EQ(model.activeFamilies().size(), 1u);

    // With a record in place, adoption leaves everything alone.
    const QString mono = root + QStringLiteral("/monospaced.ttf");
    // The outside copy holds the same font as the library's own file, so it is taken off before
    // that one is registered.
    FontRegistry::unregisterFile(outside, FontRegistry::Scope::persistent);
    ASSERT_TRUE(FontRegistry::registerFile(mono, FontRegistry::Scope::persistent).succeeded());
    AppModel& again = start();
    // The first start recorded an activation, so nothing more is adopted: the count stays 1
    // although the system now has both library files registered.
    EXPECT_EQ(again.activations().size(), 1u);
    EXPECT_FALSE(again.activations().count(mono));
}

TEST_F(AppModelStartupTest, MissingActiveFilesSkipLockedFoldersAndAreSorted) {
    // The library is not opened, so no start-up step changes the activations and locked folders
    // that are set by hand below.
    AppModel& model = launch();
    const QString present = place("basic-regular.ttf", QStringLiteral("here.ttf"));
    std::map<QString, Library::ActivationRecord> records;
    // One path for each case. here.ttf exists and is not missing. Locked/gone.ttf lies in a locked
    // folder, where absent and unreadable look alike, so it is left out. Lockedness.ttf merely
    // begins with the same letters as that folder, so comparing prefixes without the slash would
    // lose it.
    for (const QString& path : {present, root + QStringLiteral("/zeta.ttf"), root + QStringLiteral("/Alpha.ttf"),
                                root + QStringLiteral("/Locked/gone.ttf"), root + QStringLiteral("/Lockedness.ttf")}) {
        records[path] = Library::ActivationRecord{};
    }
    model.activations.set(records);
    model.lockedFolders = {root + QStringLiteral("/Locked")};
    model.findMissingActive();
    EXPECT_EQ(model.missingActive(), (QStringList{root + QStringLiteral("/Alpha.ttf"),
                                                  root + QStringLiteral("/Lockedness.ttf"),
                                                  root + QStringLiteral("/zeta.ttf")}));
}

// Rows and selection are set by hand, which needs no index: the lookups work on the list alone.
TEST_F(AppModelStartupTest, LookupsFollowTheListAndSkipUnlistedIDs) {
    AppModel& model = launch();
    model.families.set({family(10, QStringLiteral("Alpha")), family(20, QStringLiteral("Beta")),
                        family(30, QStringLiteral("Gamma"))});
    // Id 99 is not in the list and must drop out without an error. The ids are given out of order,
    // while the names are expected in list order.
    model.selection.set(FamilyIDSet{30, 99, 10});
    QStringList names;
    for (const FamilySummary& row : model.selectedFamilies()) {
        names.append(row.name);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
    ASSERT_TRUE(model.family(20));
    EXPECT_EQ(model.family(20)->name, QStringLiteral("Beta"));
    EXPECT_FALSE(model.family(99));
    EXPECT_FALSE(model.focusedFamily());
    // The model accepts a focus on an unlisted id; it is the lookup of the family that then comes
    // back empty.
    model.focusedID.set(99);
    EXPECT_FALSE(model.focusedFamily());
    model.selection.set({});
    EXPECT_TRUE(model.selectedFamilies().empty());
}

TEST_F(AppModelStartupTest, DetailReadsGiveFacesAndTagRowsOrNothing) {
    place("collection.ttc", QStringLiteral("collection.ttc"));
    AppModel& model = start();
    const std::optional<FamilyID> pair = idOf(QStringLiteral("Kestova Fix Pair"));
    ASSERT_TRUE(pair);
    // A copy, because the family leaves the list further down while this row is still used for
    // reading.
    const FamilySummary row = *model.family(*pair);

    const std::vector<FaceDetail> faces = finish(model.faces(row));
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].style, QStringLiteral("Regular"));
    EXPECT_EQ(faces[1].style, QStringLiteral("Bold"));
    EXPECT_FALSE(finish(model.tagRows(row)).empty());

    // A catalog family has no faces here and gets the catalog's tag rows.
    const FamilySummary catalog = family(-5, QStringLiteral("Catalog Sans"));
    EXPECT_TRUE(finish(model.faces(catalog)).empty());
    const std::vector<TagDetail> catalogTags = finish(model.tagRows(catalog));
    ASSERT_EQ(catalogTags.size(), 1u);
    // The expected tag is the word Catalog in front of the family name. The name given here begins
    // with Catalog itself, which is why the word stands twice.
    EXPECT_EQ(catalogTags[0].tag, QStringLiteral("Catalog Catalog Sans"));

    // A family gone from the index reads as empty, not as an error.
    QFile::remove(root + QStringLiteral("/collection.ttc"));
    // Another font has to take its place. A sync of an empty folder counts as a failure and keeps
    // the indexed families, so the pair would stay on the list.
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    finish(model.sync(QStringLiteral("Rescanning the library"), false));
    EXPECT_FALSE(model.family(*pair));
    // The row copied earlier still carries the old id, as a detail view would if it asked just
    // after the family went away.
    EXPECT_TRUE(finish(model.faces(row)).empty());
    EXPECT_TRUE(finish(model.tagRows(row)).empty());
}

TEST_F(AppModelStartupTest, TheSavedFilterKeepsOnlyWhatStillExists) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    // Each list pairs a value that exists with one that does not: Serif is a known class and
    // Favorites a collection every new store here has, while "Gothic Revival" and "Gone" match
    // nothing.
    defaults().setValue(QStringLiteral("savedFilter"),
                        QVariantMap{{QStringLiteral("classes"), QStringList{QStringLiteral("Serif"), QStringLiteral("Gothic Revival")}},
                                    {QStringLiteral("groups"),
                                     QVariantMap{{QStringLiteral("Collections"),
                                                  QStringList{QStringLiteral("Favorites"), QStringLiteral("Gone")}}}},
                                    {QStringLiteral("libraryOnly"), false}});
    AppModel& model = start();
    EXPECT_EQ(model.filter().classes, QSet<QString>{QStringLiteral("Serif")});
    EXPECT_EQ(model.filter().groups.value(QStringLiteral("Collections")), QSet<QString>{QStringLiteral("Favorites")});
    // Saved as false and read as true: this part of the filter is not restored.
    EXPECT_TRUE(model.filter().libraryOnly);
    // The reduced filter is also written back, so the unknown class is gone from the settings and
    // not merely ignored.
    const QVariantMap saved = defaults().value(QStringLiteral("savedFilter")).toMap();
    EXPECT_EQ(saved.value(QStringLiteral("classes")).toStringList(), QStringList{QStringLiteral("Serif")});
}

TEST_F(AppModelStartupTest, FontsLeftOnUntilQuitByAnEarlierRunGoOff) {
    const QString basic = place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    const QString mono = place("monospaced.ttf", QStringLiteral("monospaced.ttf"));
    AppModel& earlier = start();
    // The last argument sets how long the font stays on: true gives a session registration, which
    // ends with the run, and false a persistent one.
    earlier.setFileActive(true, {basic}, true);
    earlier.setFileActive(true, {mono}, false);
    // setFileActive() is not awaited, so the test waits until both activations are recorded before
    // it goes on.
    ASSERT_TRUE(spinUntil([&] { return earlier.activations().size() == 2; }));
    ASSERT_TRUE(FontRegistry::registeredFile(basic, FontRegistry::Scope::session));

    // The earlier run ended without its clean-up.
    AppModel& model = start();
    // The start-up clean-up may still be at work when start() returns. It is done when the session
    // font has left the records and the persistent one remains.
    EXPECT_TRUE(spinUntil([&] { return model.activations().size() == 1; }));
    EXPECT_EQ(model.activations().begin()->first, mono);
    // The record alone is not enough: the font must also be off in the system's registry.
    EXPECT_FALSE(FontRegistry::registeredFile(basic, FontRegistry::Scope::session));
    EXPECT_TRUE(FontRegistry::registeredFile(mono, FontRegistry::Scope::persistent));
    // Clearing up after an earlier run happens quietly, with neither an alert nor a toast.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.toast());
}

} // namespace

// Puts a good index in place, spoils it in one of four ways and starts the app on it. The status
// is the same each time; the message must name the file and the kind of damage, and the
// collections must come through unchanged.
TEST_F(AppModelStartupTest, AnIndexTheWorldSpoiledStopsTheStartUpWithItsSentenceAndKeepsEveryFile) {
    place("basic-regular.ttf", QStringLiteral("basic-regular.ttf"));
    ASSERT_FALSE(start().families().empty());
    reopenDefaults();
    const QString database = AppPaths::databaseURL();
    const QString collections = QDir(AppPaths::dataFolder()).filePath(QStringLiteral("collections.json"));
    // The check for a regular file comes first because opening a FIFO to read would wait for a
    // writer. For a FIFO the result is empty both before and after the start.
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray good = bytesOf(database);
    const QByteArray kept = bytesOf(collections);
    // Empty contents would make every later comparison of bytes pass without meaning anything.
    ASSERT_FALSE(good.isEmpty());
    ASSERT_FALSE(kept.isEmpty());

    struct Case {
        const char* name;
        std::function<void()> spoil;
        // A part of the sentence that the banner must contain.
        QString says;
        // Found as the index opens, before anything is written; else when
        // the list is read, after the open wrote its tags.
        bool atOpen = true;
    };
    const std::vector<Case> cases = {
        {"made by a newer version",
         [&] { SQLiteDatabase(database).exec("PRAGMA user_version = 7"); },
         QStringLiteral("was made by a newer version of Kestova")},
        {"cut short", [&] { ASSERT_TRUE(QFile::resize(database, 4096)); }, QStringLiteral("is damaged")},
        // Found only when the list is read, after the open.
        {"damaged in the family table",
         [&] {
             std::int64_t page = 0;
             std::int64_t size = 0;
             {
                 // The inner block closes the database before its file is written to directly, so
                 // that SQLite does not hold it open meanwhile.
                 SQLiteDatabase db(database);
                 page = db.scalarInt("SELECT rootpage FROM sqlite_master WHERE name = 'families'").value_or(0);
                 size = db.scalarInt("PRAGMA page_size").value_or(0);
             }
             // Page 1 holds the file header and the schema, and damage there would be found at the
             // opening. The check also stops the row when the query gave nothing and left 0.
             ASSERT_GT(page, 1);
             QFile file(database);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // SQLite numbers pages from 1, so page N begins at byte (N - 1) * size. With pages of
             // 4096 bytes, page 3 begins at 8192.
             ASSERT_TRUE(file.seek((page - 1) * size));
             // Fills the whole page with 0xff, which is no valid page type, so the damage shows as
             // soon as the table is read.
             ASSERT_EQ(file.write(QByteArray(int(size), '\xff')), size);
         },
         QStringLiteral("is damaged"), false},
        {"a FIFO that may only be read",
         [&] {
             testsupport::makeFifo(database);
             // With mode 0444 an ordinary process can open the FIFO only for reading, and such an
             // open would wait for a writer that does not come.
             ASSERT_EQ(::chmod(QFile::encodeName(database).constData(), 0444), 0);
         },
         QStringLiteral("is a FIFO, not a file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that each row gets a new ordinary file whatever the row before left at
        // this path.
        QFile::remove(database);
        testsupport::writeFile(database, good);
        c.spoil();
        // Taken after the spoiling: the spoiled bytes are what the start must leave alone.
        const QByteArray before = bytesOf(database);
        // Made before start() and kept to the end of the row, so a start that blocks falls within
        // its life.
        const testsupport::HangGuard guard(c.name);
        AppModel& model = start();
        EXPECT_EQ(model.status(), QStringLiteral("Library failed to open"));
        ASSERT_TRUE(model.openFailure());
        EXPECT_TRUE(model.openFailure()->message.contains(c.says)) << model.openFailure()->message.toStdString();
        EXPECT_TRUE(model.openFailure()->message.contains(database)) << model.openFailure()->message.toStdString();
        // A worker exists only if the index opened, which here is the row with the damaged family
        // table; its fault shows later, when the list is read.
        EXPECT_EQ(bool(model.worker), !c.atOpen);
        reopenDefaults();
        if (c.atOpen) {
            EXPECT_EQ(bytesOf(database), before) << "the index is left as it was";
        }
        EXPECT_EQ(bytesOf(collections), kept) << "the collections are left as they were";
    }
}
