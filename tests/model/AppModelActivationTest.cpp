// Turning families on and off through the model, with the real index, real
// font files and the test's own fontconfig set-up.

#include "LibraryModelTest.h"

#include "fonts/FontReader.h"
#include "fonts/FontRepair.h"
#include "platform/FontRegistry.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace {

using Activation::Scope;
using modelfixtures::LibraryModelTest;

using testsupport::basicName;
// The PostScript name that font programs list for monospaced.ttf, whose family name is "Kestova
// Fix Mono". Tests look a family up in the index by its family name but check what other programs
// see by this name, so the two must not be mixed up.
const QString monoName = QStringLiteral("KestovaFixMono-Regular");

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own. Most
// tests follow one order: put a font file in the folder, index it, look the family up, switch it,
// then settle before reading the system's font list or the stored records. Switching is queued
// work, so a check made before settling could still see the old state.
class ActivationModelTest : public LibraryModelTest {};

// Works on hand-set maps alone: no file exists and no index is read. A family's state comes from
// joining its paths in familyPaths with the records in activations.
TEST_F(ActivationModelTest, FamilyStateFollowsTheRecordsOfItsFiles) {
    FamilySummary width = modelfixtures::family(1, QStringLiteral("Width"));
    FamilySummary catalog = modelfixtures::family(-5, QStringLiteral("Catalog"));
    FamilySummary pathless = modelfixtures::family(2, QStringLiteral("Pathless"));
    // Width has three files. Catalog, with a negative id, is given one of the same paths on
    // purpose: its state must stay off even when that path has a record. Pathless has no entry, so
    // it covers the family with no files at all.
    model().familyPaths.set({{1, {"/f/a.ttf", "/f/b.ttf", "/f/c.ttf"}}, {-5, {"/f/a.ttf"}}});
    using State = AppModel::ActiveState;
    struct Case {
        std::map<QString, Library::ActivationRecord> records;
        State state;
        bool untilQuit;
    };
    // With Width's three files, no record gives off, one of three gives partial, and three of
    // three gives on. The third case mixes scopes: b is persistent and c is session, and that
    // single session record is enough to make the family count as on until quit, though it is only
    // partly on.
    const Case cases[] = {
        {{}, State::off, false},
        {{{"/f/b.ttf", {Scope::persistent, ""}}}, State::partial, false},
        {{{"/f/b.ttf", {Scope::persistent, ""}}, {"/f/c.ttf", {Scope::session, ""}}}, State::partial, true},
        {{{"/f/a.ttf", {Scope::persistent, ""}}, {"/f/b.ttf", {Scope::persistent, ""}}, {"/f/c.ttf", {Scope::persistent, ""}}},
         State::on, false},
    };
    for (const Case& c : cases) {
        model().activations.set(c.records);
        EXPECT_EQ(model().activeState(width), c.state);
        EXPECT_EQ(model().isOnUntilQuit(width), c.untilQuit);
        // The last case is the telling one, since /f/a.ttf then has a record and Catalog lists
        // just that path. Pathless guards the empty case: "all of its files are on" is true of
        // zero files, yet the answer must be off.
        EXPECT_EQ(model().activeState(catalog), State::off);
        EXPECT_EQ(model().activeState(pathless), State::off);
    }
}

TEST_F(ActivationModelTest, TurningFamiliesOnAndOffReachesOtherProgramsAndReports) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    const FamilySummary mono = family(QStringLiteral("Kestova Fix Mono"));

    struct Step {
        const char* name;
        bool on;
        FamilyList families;
        bool untilQuit;
        QStringList listed;
        std::optional<QString> toast;
    };
    // The steps build on each other and cannot be reordered freely. The fourth runs while both
    // families are already on until quit, so it checks that a second request changes the scope of
    // a font that is on, without turning it off first. Toasts are expected only where two families
    // are switched; a single family changes silently.
    const Step steps[] = {
        {"one family on", true, {basic}, false, {basicName}, std::nullopt},
        {"one family off", false, {basic}, false, {}, std::nullopt},
        {"two families on until quit", true, {basic, mono}, true, {basicName, monoName},
         QStringLiteral("2 families are on until Kestova quits.")},
        {"two families on for good", true, {basic, mono}, false, {basicName, monoName},
         QStringLiteral("2 families are on. Other apps can use them now.")},
        {"two families off", false, {basic, mono}, false, {}, QStringLiteral("2 families are off.")},
    };
    for (const Step& step : steps) {
        // A toast stays up for seconds, so one left from the step before would fail a step that
        // expects none, or pass for the toast a step should have shown itself.
        model().toast.set(std::nullopt);
        model().setActive(step.on, step.families, step.untilQuit);
        settle();
        const QStringList fcNames = testsupport::fcList();
        // Both names are checked in each step, including the one not being switched: while Basic
        // alone goes on, Mono must stay unlisted.
        for (const QString& name : {basicName, monoName}) {
            EXPECT_EQ(fcNames.contains(name), step.listed.contains(name)) << step.name << ": " << name.toStdString();
        }
        EXPECT_EQ(model().toast(), step.toast) << step.name;
        EXPECT_EQ(model().errorMessage(), std::nullopt) << step.name;
        EXPECT_EQ(model().activeState(basic),
                  step.on ? AppModel::ActiveState::on : AppModel::ActiveState::off) << step.name;
        // False is expected after the "for good" step although the step before it left the family
        // on until quit, so the session scope must not linger.
        EXPECT_EQ(model().isOnUntilQuit(basic), step.on && step.untilQuit) << step.name;
        EXPECT_EQ(model().activeFamilies().contains(basic.id), step.on) << step.name;
    }
}

// The second copy is added only after the first is on, and outside the library folder, so it has
// no record here. Turning the family off removes the model's own activation but cannot touch that
// copy.
TEST_F(ActivationModelTest, TurningOffWhileAnotherCopyIsInstalledSaysSo) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    model().setActive(true, {basic});
    settle();
    // Another copy, installed in the user's fonts folder by someone else.
    put(QStringLiteral("basic-regular.ttf"), home().userFontsDir() + QStringLiteral("/Other/Basic.ttf"));

    model().setActive(false, {basic});
    settle();
    EXPECT_EQ(model().toast(),
              QStringLiteral("Kestova Fix Basic is off here, but another copy is still installed on this computer."));
    // The state follows the model's records, not what the system lists, which is why the family is
    // off here while the toast warns about the other copy.
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::off);
}

// A request can succeed here and still have no effect for other programs. The reject rule matches
// on the family name and is in place before the font is turned on, so the check made after turning
// on finds the name absent.
TEST_F(ActivationModelTest, TurningOnAFontTheSystemDoesNotListSaysSo) {
    // The font configuration rejects the family, so no program is offered it.
    testsupport::writeFile(home().configHome() + QStringLiteral("/fontconfig/conf.d/40-reject.conf"),
                           "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                           "<fontconfig><selectfont><rejectfont><pattern><patelt name=\"family\">"
                           "<string>Kestova Fix Basic</string></patelt></pattern></rejectfont></selectfont>"
                           "</fontconfig>\n");
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    model().setActive(true, {basic});
    settle();
    EXPECT_EQ(model().errorMessage(), QStringLiteral("Kestova Fix Basic was turned on, but the system does not list it "
                                                     "yet. Try turning it off and on again."));
    // The alert takes the place of a success message; showing both would tell the user two
    // different things.
    EXPECT_EQ(model().toast(), std::nullopt);
    // It is not a failure: the record stays.
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::on);
}

TEST_F(ActivationModelTest, TurningOffRightAfterTurningOnEndsOff) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    // The second request is made before the first one's job has run.
    model().setActive(true, {basic});
    // There is no settle between the two requests, so both are pending together. They must take
    // effect in the order they were made, and the later one must not be dropped because the font
    // does not look on yet.
    model().setActive(false, {basic});
    settle();
    EXPECT_FALSE(testsupport::fcList().contains(basicName));
    // The font list and the stored records are checked apart: a leftover record would have the
    // family count as on again even though no program is offered it.
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::off);
}

// Seven files that are not fonts fail together. The alert has to stay short enough to read, and
// nothing may be recorded for a file that was refused.
TEST_F(ActivationModelTest, FailuresGoToTheAlertFiveLinesAtMostWithoutAReport) {
    QStringList paths;
    for (int i = 1; i <= 7; ++i) {
        paths.append(put(QStringLiteral("garbage-random.otf"), QStringLiteral("Bad%1.otf").arg(i)));
    }
    model().setFileActive(true, paths, false, QStringLiteral("7 families"), true);
    settle();
    // Fatal on purpose: the next line reads the value inside the optional, and the loop further
    // down indexes five lines, so both must be known to exist first.
    ASSERT_TRUE(model().errorMessage().has_value());
    const QStringList lines = model().errorMessage()->split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(lines[i].contains(QStringLiteral("Bad%1.otf").arg(i + 1))) << lines[i].toStdString();
    }
    EXPECT_EQ(model().toast(), std::nullopt);
    EXPECT_TRUE(storedRecords().empty());
}

TEST_F(ActivationModelTest, TurningOnReadsTheFilesFromTheIndexAndNamesAFamilyWithoutFiles) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    // The folder holds one family, so an id 100 above it belongs to nothing in the index.
    const FamilySummary ghost = modelfixtures::family(basic.id + 100, QStringLiteral("Ghost Sans"));

    struct Case {
        const char* name;
        FamilyList families;
        std::optional<QString> alert;
        bool turnedOn;
        bool basicListed;
    };
    // The returned flag and the effect can differ. In the third case Basic is turned on and
    // recorded, yet the result is false because Ghost Sans had no files: one family without files
    // makes the whole answer false but does not stop the others.
    const Case cases[] = {
        // The model's copy of the family's files lags behind the index.
        {"files the model has not read yet", {basic}, std::nullopt, true, true},
        {"a family the index does not hold", {ghost}, QStringLiteral("Ghost Sans could not be turned on: its files are "
                                                                     "not in the library yet."), false, false},
        {"one of two without files", {basic, ghost}, QStringLiteral("Ghost Sans could not be turned on: its files "
                                                                    "are not in the library yet."), false, true},
    };
    for (const Case& c : cases) {
        // Each case starts with Basic off, or the third would find it already on and prove
        // nothing. The alert and toast are cleared only after this has settled, so that nothing
        // the switch-off reports is counted against the case.
        model().setActive(false, {basic});
        settle();
        model().errorMessage.set(std::nullopt);
        model().toast.set(std::nullopt);
        // Emptying the model's own map leaves the index as the one place the file paths can come
        // from.
        model().familyPaths.set({});
        EXPECT_EQ(QCoro::waitFor(model().turnOnFamilies(c.families, false)), c.turnedOn) << c.name;
        EXPECT_EQ(model().errorMessage(), c.alert) << c.name;
        EXPECT_EQ(model().toast(), std::nullopt) << c.name;
        EXPECT_EQ(testsupport::fcList().contains(basicName), c.basicListed) << c.name;
        // Basic is a single file, so one record means it is on and none means it is off; Ghost
        // Sans must add no record of its own.
        EXPECT_EQ(storedRecords().size(), c.basicListed ? 1u : 0u) << c.name;
    }
}

TEST_F(ActivationModelTest, WithoutALibraryNothingHappens) {
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    // Dropping the worker puts the model in the state it has with no library open. Both ways of
    // switching, by file and by family, must then return without a crash, an alert or a toast.
    model().worker.reset();
    model().setFileActive(true, {file}, false, QStringLiteral("Basic"));
    model().setActive(true, {modelfixtures::family(1, QStringLiteral("Basic"))});
    // Gives anything the calls might have posted up to 50 ms to run, so the checks below do not
    // pass merely because the work had not started.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(FontRegistry::availablePostScriptNames().contains(basicName));
    EXPECT_EQ(model().toast(), std::nullopt);
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(ActivationModelTest, QuitTurnsOffSessionFontsAndKeepsPersistentOnes) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    // A collection is one file holding two faces, Regular and Bold. It gets one record, keyed by
    // its path, but puts two names in the font list.
    const QString pair = put(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    indexFolder();
    model().setActive(true, {family(QStringLiteral("Kestova Fix Basic")), family(QStringLiteral("Kestova Fix Mono"))},
                      true);
    model().setActive(true, {family(QStringLiteral("Kestova Fix Pair"))}, false);
    settle();
    // Three files make three records: Basic and Mono for the session, Pair persistent. Without
    // this check the single record expected after quitting could also come from a switch that
    // never worked.
    ASSERT_EQ(storedRecords().size(), 3u);

    // Nothing settles after this call, so turning the session fonts off must be complete when it
    // returns; at a real quit no event loop is left to finish the work.
    model().prepareToQuit();
    const QStringList names = testsupport::fcList();
    EXPECT_FALSE(names.contains(basicName));
    EXPECT_FALSE(names.contains(monoName));
    EXPECT_TRUE(names.contains(QStringLiteral("KestovaFixPair-Regular")));
    EXPECT_TRUE(names.contains(QStringLiteral("KestovaFixPair-Bold")));
    const auto records = storedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, pair);
}

TEST_F(ActivationModelTest, ALibraryInTheUserFontsFolderIsSwitchedForOtherPrograms) {
    // The library folder is the user's fonts folder, which fontconfig reads
    // by itself: every font in it is on for other programs from the start.
    folder = home().userFontsDir();
    // The fixture's folder and the model's root must name the same place, or files would be put in
    // one folder and indexed from another.
    model().root.set(folder);
    const QString basicFile = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    ASSERT_TRUE(testsupport::fcList().contains(basicName));

    struct Step {
        const char* name;
        bool on;
        bool untilQuit;
    };
    // Turning a font off cannot be done here by taking a link away, because fontconfig finds the
    // file itself; it has to be hidden. The last step then checks that the hiding is undone and
    // that the session scope is recorded as usual.
    const Step steps[] = {
        {"on", true, false},
        {"off", false, false},
        {"on until quit", true, true},
    };
    for (const Step& step : steps) {
        model().toast.set(std::nullopt);
        model().setActive(step.on, {basic}, step.untilQuit);
        settle();
        const QStringList listed = testsupport::fcList();
        EXPECT_EQ(listed.contains(basicName), step.on) << step.name;
        EXPECT_TRUE(listed.contains(monoName)) << step.name << ": only the family switched changes";
        // The library's own file lies in the user's fonts folder, so it must not be taken for a
        // copy that someone else installed.
        EXPECT_EQ(model().toast(), std::nullopt) << step.name << ": no other copy is installed";
        EXPECT_EQ(model().errorMessage(), std::nullopt) << step.name;
        EXPECT_EQ(model().activeState(basic), step.on ? AppModel::ActiveState::on : AppModel::ActiveState::off)
            << step.name;
        EXPECT_EQ(model().isOnUntilQuit(basic), step.untilQuit) << step.name;
    }
    // The next start finds the family left alone on for other programs, and
    // its switch says so.
    const FamilySummary mono = family(QStringLiteral("Kestova Fix Mono"));
    // No record exists for Mono yet, so its switch says off although other programs can use it.
    // Adopting the registrations is what closes that gap, by giving such files a record.
    EXPECT_EQ(model().activeState(mono), AppModel::ActiveState::off);
    QCoro::waitFor(model().adoptRegistrations());
    EXPECT_EQ(model().activeState(mono), AppModel::ActiveState::on);
    EXPECT_TRUE(model().isOnUntilQuit(basic)) << "a recorded file keeps its record";

    // Quitting turns the font on until quit off for other programs too.
    model().prepareToQuit();
    const QStringList listed = testsupport::fcList();
    EXPECT_FALSE(listed.contains(basicName));
    EXPECT_TRUE(listed.contains(monoName));
    EXPECT_EQ(storedRecords().size(), 1u) << "the family left on stays on";
    EXPECT_TRUE(QFileInfo::exists(basicFile)) << "the library file itself stays";
}

TEST_F(ActivationModelTest, ASecondToastReplacesTheFirstAndKeepsItsOwnTime) {
    QStringList announced;
    QObject::connect(&model(), &AppModel::announcementRequested,
                     [&announced](const QString& text) { announced.append(text); });
    QElapsedTimer clock;
    clock.start();
    model().showToast(QStringLiteral("First"));
    spinUntil([&] { return clock.elapsed() >= 1000; });
    model().showToast(QStringLiteral("Second"));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    EXPECT_EQ(model().toast(), QStringLiteral("Second"));
    // It goes at the end of its own 3.5 seconds, not at the end of the
    // first toast's, 2.5 seconds on. Timers never end early by more than
    // a coarse timer's 5 %, and a loaded machine only makes them later.
    EXPECT_TRUE(spinUntil([&] { return !model().toast().has_value(); }));
    // The margin follows from the timer: 5 % of 3500 ms is 175 ms, so the earliest end is 3325 ms,
    // and 3300 lies just below. Had the second toast inherited the first one's timer, it would go
    // after about 2500 ms and fail here.
    EXPECT_GE(sinceSecond.elapsed(), 3300);
    EXPECT_EQ(announced, (QStringList{"First", "Second"}));
}

TEST_F(ActivationModelTest, CloudFilesOfAFamily) {
    const FamilySummary some = modelfixtures::family(1, QStringLiteral("Some"));
    const FamilySummary none = modelfixtures::family(2, QStringLiteral("None"));
    const FamilySummary pathless = modelfixtures::family(3, QStringLiteral("Pathless"));
    model().familyPaths.set({{1, {"/f/a.ttf", "/f/b.ttf"}}, {2, {"/f/c.ttf"}}});
    EXPECT_FALSE(model().hasCloudFiles(some));
    // Only b belongs to a listed family, and x to none. One online-only file is enough for Some to
    // count as having cloud files.
    model().onlinePaths.set({"/f/b.ttf", "/f/x.ttf"});
    EXPECT_TRUE(model().hasCloudFiles(some));
    EXPECT_FALSE(model().hasCloudFiles(none));
    EXPECT_FALSE(model().hasCloudFiles(pathless));
    // The result is a filter of the list passed in, keeping its order and its repeats: a is
    // dropped for not being online-only, and x comes back twice because it was asked for twice.
    EXPECT_EQ(model().cloudPaths({"/f/x.ttf", "/f/a.ttf", "/f/b.ttf", "/f/x.ttf"}),
              (QStringList{"/f/x.ttf", "/f/b.ttf", "/f/x.ttf"}));
}

TEST_F(ActivationModelTest, SpaceTurnsTheSelectionOnUnlessAllOfItIsOn) {
    const QString condensed = put(QStringLiteral("width-condensed.ttf"), QStringLiteral("Width/Condensed.ttf"));
    put(QStringLiteral("width-expanded.ttf"), QStringLiteral("Width/Expanded.ttf"));
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary width = family(QStringLiteral("Kestova Fix Width"));
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    // One of the family's two files is turned on directly, which is the only way to get a
    // partly-on family; switching by family turns on all of its files.
    model().setFileActive(true, {condensed});
    settle();
    ASSERT_EQ(model().activeState(width), AppModel::ActiveState::partial);

    // A partly-on family in the selection: everything turns on, for good.
    model().selection.set({width.id, basic.id});
    model().toggleSelectedFamilies();
    settle();
    EXPECT_EQ(model().activeState(width), AppModel::ActiveState::on);
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::on);
    EXPECT_FALSE(model().isOnUntilQuit(width));
    EXPECT_EQ(model().toast(), QStringLiteral("2 families are on. Other apps can use them now."));

    // All of it on: everything turns off.
    model().toggleSelectedFamilies();
    settle();
    EXPECT_EQ(model().activeState(width), AppModel::ActiveState::off);
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::off);
    EXPECT_EQ(model().toast(), QStringLiteral("2 families are off."));
    EXPECT_FALSE(testsupport::fcList().contains(basicName));
}

TEST_F(ActivationModelTest, SpaceOnACatalogFamilyExplainsAndStillTurnsTheLibraryFamily) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    FamilySummary catalog = modelfixtures::family(-7, QStringLiteral("Catalog Sans"));
    catalog.provider = QStringLiteral("Google Fonts");
    model().providerFamilies.set({catalog});
    model().selection.set({basic.id, catalog.id});
    // Shows that both rows are really selected. If the catalog row were not found, the toggle
    // would see Basic alone and the explanation would have no cause.
    ASSERT_EQ(model().selectedFamilies().size(), 2u);

    model().toggleSelectedFamilies();
    settle();
    EXPECT_EQ(model().toast(), QStringLiteral("Space only works on fonts already in your library. Use a row's switch "
                                              "to add it from Google Fonts."));
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::on);
    EXPECT_TRUE(testsupport::fcList().contains(basicName));
}

// A font file that is on, replaced by a folder of its name: the link that
// turned it on now leads every program to the fonts in that folder, none of
// which the user turned on. The file counts as gone, and repairing turns it
// off.
TEST_F(ActivationModelTest, AnActiveFontFileReplacedByAFolderIsMissing) {
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    model().setActive(true, {family(QStringLiteral("Kestova Fix Basic"))});
    settle();
    ASSERT_TRUE(testsupport::fcList().contains(basicName));

    // The file has to go first, since a file and a folder cannot share the name Basic.ttf.
    ASSERT_TRUE(QFile::remove(file));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Basic.ttf/Mono.ttf"));
    QCoro::waitFor(model().sync(QStringLiteral("Checking"), false));
    model().findMissingActive();
    // Asking only whether the path exists would miss this, because a folder of that name does
    // exist; the path must still lead to a file.
    ASSERT_EQ(model().missingActive(), QStringList{file});

    model().repairMoved();
    ASSERT_TRUE(spinUntil([&] { return model().missingActive().isEmpty(); }));
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_FALSE(testsupport::fcList().contains(monoName));
}

// Two recorded files vanish in different ways: Basic is renamed into another folder and Mono is
// deleted. The sync must run before the search, so that the index knows the new path whose content
// can be matched.
TEST_F(ActivationModelTest, AMovedActiveFontIsFoundByItsContentAndHandedOver) {
    const QString old = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Old/Basic.ttf"));
    const QString gone = put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    model().setActive(true, {family(QStringLiteral("Kestova Fix Basic"))}, true);
    model().setActive(true, {family(QStringLiteral("Kestova Fix Mono"))});
    settle();

    const QString moved = folder + QStringLiteral("/New/Basic.ttf");
    QDir().mkpath(folder + QStringLiteral("/New"));
    ASSERT_TRUE(QFile::rename(old, moved));
    ASSERT_TRUE(QFile::remove(gone));
    QCoro::waitFor(model().sync(QStringLiteral("Checking"), false));
    model().findMissingActive();
    ASSERT_EQ(QSet<QString>(model().missingActive().begin(), model().missingActive().end()),
              (QSet<QString>{old, gone}));

    model().repairMoved();
    ASSERT_TRUE(spinUntil([&] { return model().missingActive().isEmpty(); }));
    EXPECT_EQ(model().status(), QStringLiteral("Repaired 1 moved fonts and turned off 1 missing ones"));
    const auto records = storedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, moved);
    // The new record takes over the old one's scope. Basic was on until quit, and a repair that
    // wrote a persistent record would leave it on after quitting.
    EXPECT_EQ(records.begin()->second.scope, Scope::session);
    const QStringList names = testsupport::fcList();
    EXPECT_TRUE(names.contains(basicName));
    EXPECT_FALSE(names.contains(monoName));
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

TEST_F(ActivationModelTest, ARepairThatCannotBeRecordedSaysWhyAndKeepsTheRecord) {
    // The database refuses one step of the repair for real: writing the
    // record of the copy found again, or forgetting the old record.
    struct Case {
        const char* name;
        const char* trigger;
        const char* status;
        const char* alert;
    };
    const Case cases[] = {
        {"recording refused", "BEFORE INSERT ON activations", "Repaired 0 moved fonts and turned off 0 missing ones",
         "the disk is full in: INSERT OR REPLACE INTO activations(path, scope, hash, time) VALUES(?,?,?,?)"},
        // The hand-over is done and counted; only the old record stays.
        {"forgetting refused", "BEFORE DELETE ON activations", "Repaired 1 moved fonts and turned off 0 missing ones",
         "the disk is full in: DELETE FROM activations WHERE path = ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString old = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Old/Basic.ttf"));
        indexFolder();
        model().setActive(true, {family(QStringLiteral("Kestova Fix Basic"))});
        settle();
        const QString moved = folder + QStringLiteral("/New/Basic.ttf");
        QDir().mkpath(folder + QStringLiteral("/New"));
        ASSERT_TRUE(QFile::rename(old, moved));
        QCoro::waitFor(model().sync(QStringLiteral("Checking"), false));
        model().findMissingActive();
        ASSERT_EQ(model().missingActive(), QStringList{old});
        // The trigger makes SQLite abort the matching statement with this message, so the model
        // meets a real database error at one chosen step while every other statement still works.
        const std::string trigger = std::string("CREATE TRIGGER refuse ") + c.trigger +
                                    " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END";
        // Added only now, because turning the font on above has to insert a record itself. It runs
        // through the worker, like the rest of the access to the library's database.
        model().worker->runSync([&](Library& library) { library.database().exec(trigger); });
        model().errorMessage.set(std::nullopt);

        model().repairMoved();
        // Waiting for the missing list to empty, as the other repair tests do, would never end
        // here: the old record stays in both cases.
        ASSERT_TRUE(spinUntil([&] { return model().status().startsWith(QStringLiteral("Repaired")); }));
        settle();
        EXPECT_EQ(model().status(), QString::fromLatin1(c.status));
        EXPECT_EQ(model().errorMessage(), QString::fromLatin1(c.alert));
        // The old record stays, so the banner still offers the repair.
        EXPECT_TRUE(storedRecords().count(old));
        EXPECT_EQ(model().missingActive(), QStringList{old});

        // Undone for the next case: the records, the registrations and the files.
        model().worker->runSync([](Library& library) { library.database().exec("DROP TRIGGER refuse"); });
        for (const auto& [path, record] : storedRecords()) {
            model().setFileActive(false, {path});
        }
        settle();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
}

TEST_F(ActivationModelTest, AFileThatNeverArrivesFromTheCloudIsReported) {
    // The file's placeholder is there; the file never comes.
    model().cloudWait = std::chrono::milliseconds(0);
    const QString here = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Here.ttf"));
    const QString away = folder + QStringLiteral("/Away.ttf");
    testsupport::writeFile(CloudState::placeholderPath(away), "placeholder");
    // Here.ttf is marked online-only although its file is already present, so it counts as
    // downloaded and the alert can say 1 of 2.
    model().onlinePaths.set({here, away});

    struct Case {
        const char* name;
        std::function<void()> ask;
        QString alert;
    };
    const Case cases[] = {
        {"downloading two files, one of them never there", [&] { model().downloadCloudFiles({here, away}); },
         QStringLiteral("1 of 2 fonts could not be downloaded. Check that you are online and that the folder is still "
                        "shared with this computer.")},
        {"turning the file on", [&] { model().setFileActive(true, {away}); },
         QStringLiteral("Could not download Away.ttf from the cloud. Check that you are online.")},
    };
    for (const Case& c : cases) {
        model().errorMessage.set(std::nullopt);
        c.ask();
        ASSERT_TRUE(spinUntil([&] { return model().errorMessage().has_value(); })) << c.name;
        EXPECT_EQ(model().errorMessage(), c.alert) << c.name;
    }
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_FALSE(QFileInfo::exists(away));
}

TEST_F(ActivationModelTest, DownloadingAnOnlineOnlyFileWaitsForItAndSyncs) {
    const QString path = folder + QStringLiteral("/Basic.ttf");
    testsupport::writeFile(CloudState::placeholderPath(path), "placeholder");
    model().onlinePaths.set({path});
    // A path the index does not know as online-only is not downloaded.
    model().downloadCloudFiles({folder + QStringLiteral("/Elsewhere.ttf")});
    EXPECT_EQ(model().toast(), std::nullopt);

    model().downloadCloudFiles({path});
    EXPECT_EQ(model().toast(), QStringLiteral("Downloading 1 font from the cloud"));
    // The cloud service brings the file a moment later.
    spinUntil([] { return false; }, std::chrono::milliseconds(300));
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    // The placeholder is removed after the real file is in place, so at no moment are both
    // missing.
    QFile::remove(CloudState::placeholderPath(path));
    ASSERT_TRUE(spinUntil([&] { return model().toast() == QStringLiteral("Downloaded 1 font"); },
                          std::chrono::milliseconds(5000)));
    // The sync that follows lists the downloaded family.
    EXPECT_TRUE(spinUntil([&] {
        for (const FamilySummary& row : model().families()) {
            if (row.name == QStringLiteral("Kestova Fix Basic")) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}


// The rules file can change behind the program's back, so the switches must be read from what it
// says now and not from memory. Each part changes the file by hand and then toggles the other
// family, because it is the next toggle that brings the states up to date.
TEST_F(ActivationModelTest, SwitchesFollowARulesFileEditedOrDeletedByHand) {
    folder = home().userFontsDir();
    model().root.set(folder);
    ASSERT_EQ(FontRegistry::prepareSession(), std::nullopt); // as the program does at start
    const QString basicFile = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    const FamilySummary basic = family(QStringLiteral("Kestova Fix Basic"));
    const FamilySummary mono = family(QStringLiteral("Kestova Fix Mono"));
    model().setActive(true, {basic, mono});
    settle();
    // Turning Basic off after both were on leaves a rule that hides it in the rules file. That
    // rule is what the deletion below takes away.
    model().setActive(false, {basic});
    settle();
    ASSERT_FALSE(testsupport::fcList().contains(basicName));
    const QString conf = FontRegistry::sessionConfigFile();
    const QString dirLine = QStringLiteral("<dir>%1</dir>").arg(*FontRegistry::linkFolder(FontRegistry::Scope::session));

    // Deleted by hand: Basic is on for other programs again. The next toggle
    // shows it on, and the file it writes names the session folder.
    ASSERT_TRUE(QFile::remove(conf));
    model().setActive(false, {mono});
    settle();
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::on);
    EXPECT_EQ(model().activeState(mono), AppModel::ActiveState::off);
    // The file is written anew from nothing, so it must again name the folder of session links;
    // without that line, fonts turned on until quit would not reach other programs.
    EXPECT_TRUE(QString::fromUtf8(testsupport::readFile(conf)).contains(dirLine));
    QStringList listed = testsupport::fcList();
    EXPECT_TRUE(listed.contains(basicName));
    EXPECT_FALSE(listed.contains(monoName));

    // Edited by hand to hide Basic, on here: the next toggle shows it off.
    model().setActive(true, {basic});
    settle();
    ASSERT_EQ(model().activeState(basic), AppModel::ActiveState::on);
    QString text = QString::fromUtf8(testsupport::readFile(conf));
    // Adds Basic's path to the list of hidden files, relying on the tag being followed directly by
    // a line break. If the written layout changes, nothing is replaced, Basic stays on and the
    // check after the next toggle fails.
    text.replace(QStringLiteral("<rejectfont>\n"),
                 QStringLiteral("<rejectfont>\n      <glob>%1</glob>\n").arg(basicFile));
    testsupport::writeFile(conf, text.toUtf8());
    model().setActive(true, {mono});
    settle();
    EXPECT_EQ(model().activeState(basic), AppModel::ActiveState::off);
    EXPECT_EQ(model().activeState(mono), AppModel::ActiveState::on);
    listed = testsupport::fcList();
    EXPECT_FALSE(listed.contains(basicName));
    EXPECT_TRUE(listed.contains(monoName));
}

} // namespace
