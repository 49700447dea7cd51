// Carrying plans out on a real library: real SQLite, real fixture fonts and
// a real collections file.

#include "import/LibraryImport.h"

#include "library/Importer.h"
#include "library/Library.h"
#include "store/CollectionStore.h"
#include "store/TagStore.h"

#include "ImportTestSupport.h"
#include "QtPrinters.h"
#include "OpenGate.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QDirIterator>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

namespace {

using namespace LibraryImport;
using importtests::ImportTest;

// Family names as the library reads them from two fixtures: basic-regular.ttf gives the first and
// cff-bold-italic.otf the second. serifName is the PostScript name of that second font, so a test
// can ask for it without listing a file.
const QString basicFamily = QStringLiteral("Kestova Fix Basic");
const QString serifFamily = QStringLiteral("Kestova Fix Serif");
const QString serifName = QStringLiteral("KestovaFixSerif-BoldItalic");

// Every test gets a fresh library folder, database and collections file below home(). A test hands
// plans to runPlans, then checks the returned Outcome against what is really on disk and in the
// saved collections.
class RunTest : public ImportTest {
protected:
    void SetUp() override {
        ImportTest::SetUp();
        root = home().path(QStringLiteral("Library Fonts"));
        QDir().mkpath(root);
        library = std::make_unique<Library>(
            home().path(QStringLiteral("data/library.sqlite")),
            std::make_unique<TagStore>(home().path(QStringLiteral("data/tags.json")), std::nullopt, std::nullopt));
        store = std::make_unique<CollectionStore>(home().path(QStringLiteral("data/collections.json")), std::nullopt,
                                                  std::nullopt);
    }
    void TearDown() override {
        // The library goes before the base class tears down, so that its SQLite database is no
        // longer open during that step.
        library.reset();
        ImportTest::TearDown();
    }

    // Hashes and the font index are taken from the library at the moment of the call, so whatever
    // a test synced beforehand counts as already present. The plans go into one run together,
    // which lets one plan supply a font that another only names.
    Outcome runPlans(const std::vector<Plan>& plans) {
        QSet<QString> hashes;
        for (const QString& hash : library->hashes())
            hashes.insert(hash);
        return run(plans, root, hashes, std::nullopt, libraryFontIndex(*library), *store);
    }

    QStringList familiesOf(const QString& name) {
        // Loading again makes the check see what the run saved to the file, not just what the
        // store held in memory. The name must match exactly, letter case included. An unknown name
        // fails the test but lets it go on with an empty list.
        store->load();
        for (const auto& collection : store->sortedCollections())
            if (collection.name == name)
                return collection.families;
        ADD_FAILURE() << "no collection " << name.toStdString();
        return {};
    }

    int fontFilesInLibrary() {
        int count = 0;
        // Subfolders are searched because imported fonts land in folders below root. Without the
        // flag for following links, the iterator does not descend into linked folders.
        QDirIterator it(root, {"*.ttf", "*.otf"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        return count;
    }

    // Builds a plan by hand, without going through plan(), and leaves its scratch folder and notes
    // unset. Loose files are imported but belong to no set.
    static Plan planOf(std::vector<FontSet> sets, QList<QUrl> loose = {}) {
        Plan plan;
        plan.sets = std::move(sets);
        plan.looseFiles = std::move(loose);
        return plan;
    }

    QString root;
    std::unique_ptr<Library> library;
    std::unique_ptr<CollectionStore> store;
};

TEST_F(RunTest, NamesMatchedByAnotherItemsFileAndFilesCopiedOnce) {
    const QString serif = copyFixture("cff-bold-italic.otf", "Downloads/Serif.otf");
    const QString basic = copyFixture("basic-regular.ttf", "Downloads/Basic.ttf");
    // The first item names the serif font only by PostScript name; the
    // second brings its file. The basic file is listed by two sets.
    const Plan byName = planOf({FontSet{"Work", {url(basic)}, {}, {serifName}}});
    // The serif file is loose here, so it must not turn up in Sans. It has to be imported before
    // the names in the first plan are resolved, or Work would lack it.
    const Plan byFile = planOf({FontSet{"Sans", {url(basic)}, {}, {}}}, {url(serif)});
    const Outcome outcome = runPlans({byName, byFile});

    // Three file entries across both plans, but only two different fonts: the basic file is copied
    // once although both sets list it.
    EXPECT_EQ(outcome.imported.copied.size(), 2);
    EXPECT_EQ(fontFilesInLibrary(), 2);
    EXPECT_TRUE(outcome.missing.isEmpty());
    // Each entry holds the collection's name, the number of families the run brought to it, and
    // whether the run created it. Work counts 2, one from its file and one from its PostScript
    // name.
    EXPECT_EQ(outcome.collections, (std::vector<Outcome::Made>{{"Work", 2, true}, {"Sans", 1, true}}));
    EXPECT_EQ(familiesOf("Work"), (QStringList{basicFamily, serifFamily}));
    EXPECT_EQ(familiesOf("Sans"), QStringList{basicFamily});
    EXPECT_EQ(outcome.summary(), "Imported 2 fonts, made 2 collections");
}

// A set export written on a system whose file names are in capitals.
TEST_F(RunTest, ASetListingAFileInCapitalsImportsIt) {
    const QString futura = copyFixture("basic-regular.ttf", "Old Disk/FUTURA.TTF");
    const QString exported = write("Sets.txt", ("Set: Headlines\n" + futura + "\n").toUtf8());
    const Outcome outcome = runPlans({plan(url(exported))});
    EXPECT_EQ(outcome.imported.copied.size(), 1);
    EXPECT_TRUE(outcome.missing.isEmpty()) << outcome.missing.join("; ").toStdString();
    // The copy keeps the capitals of the original file name, extension included.
    EXPECT_EQ(QFileInfo(outcome.imported.copied.value(0)).fileName(), "FUTURA.TTF");
    EXPECT_EQ(familiesOf("Headlines"), QStringList{basicFamily});
}

// The fonts a plan names become a FIFO, links to endless devices and a
// socket after it was made: each is reported, nothing is copied for them,
// and the run ends.
TEST_F(RunTest, FontsSwappedForSpecialFilesAfterPlanningAreReported) {
    const QString good = copyFixture("basic-regular.ttf", "Downloads/Good.ttf");
    QStringList swapped;
    // The order matters, since the swaps below go by index: 0 becomes the FIFO, 1 and 2 the device
    // links, 3 the socket.
    for (const char* name : {"Fifo.ttf", "Zero.otf", "Random.ttf", "Socket.ttf"})
        swapped << copyFixture("cff-bold-italic.otf", QStringLiteral("Downloads/") + name);
    const QString folder = QFileInfo(good).absolutePath();
    const Plan plan = LibraryImport::plan(url(folder));
    ASSERT_EQ(plan.sets.size(), 1u);
    // Good.ttf and the four files about to be swapped. All must be in the plan as ordinary fonts
    // first, or the run would never meet the special files.
    ASSERT_EQ(plan.sets[0].files.size(), 5);

    testsupport::makeFifo(swapped[0]);
    testsupport::makeLink(swapped[1], "/dev/zero");
    testsupport::makeLink(swapped[2], "/dev/urandom");
    // Kept as a named object so that the socket lives until the test ends, and so through the
    // whole run.
    const testsupport::SocketFile socket(swapped[3]);
    Outcome outcome;
    {
        // Opening a FIFO with no writer blocks, and reading /dev/zero never reaches an end, so a
        // run that tried either would hang. The guard covers only the run itself.
        const testsupport::HangGuard guard("importing special files");
        outcome = runPlans({plan});
    }
    EXPECT_EQ(outcome.imported.copied.size(), 1);
    EXPECT_EQ(fontFilesInLibrary(), 1);
    // Found, but no regular file any more: named among the missing.
    EXPECT_EQ(outcome.missing, (QStringList{"Fifo.ttf (not a font file)", "Random.ttf (not a font file)",
                                            "Socket.ttf (not a font file)", "Zero.otf (not a font file)"}));
}

// A folder of the library that the copies go to is a link to a folder
// elsewhere, put there beforehand or while the first font is copied: no font
// lands outside the library, and each one held back is named with the
// reason.
TEST_F(RunTest, NoCopyGoesThroughALinkOnTheWayToItsFolder) {
    const QString outside = home().path(QStringLiteral("Elsewhere"));
    const QString plain = copyFixture("untitled-plain.ttf", "Downloads/Plain.ttf");
    const QString version = copyFixture("untitled-plain-v2.ttf", "Downloads/Plain v2.ttf");
    const std::optional<QString> family = Importer::destinationFolder(plain, root);
    ASSERT_TRUE(family);
    // Both fonts must go to the same folder. Otherwise swapping that folder after the first copy
    // would say nothing about the second.
    ASSERT_EQ(Importer::destinationFolder(version, root), family);
    const QString foundry = QFileInfo(*family).path();
    // The message names the family's own folder in every case, even when the link sits one level
    // higher at the foundry folder.
    const QString linked = QStringLiteral(" (its folder ") + *family +
                           QStringLiteral(" in the library is a link or was replaced while the font was copied)");
    // How often the second font is opened up to its copy, the last time.
    int opensToCopy = 0;
    {
        // A trial import into a separate library counts the openings, so root stays untouched. The
        // import needs its own thread because this one has to let each opening through. The flag
        // is atomic because both threads use it, and it is set only once the import has returned.
        testsupport::OpenGate counter(version);
        std::atomic<bool> done = false;
        std::thread importer([&] {
            Importer::importFiles({plain, version}, home().path(QStringLiteral("Scratch Library")), {}, std::nullopt);
            done = true;
        });
        opensToCopy = counter.passUntil([&] { return done.load(); });
        importer.join();
    }
    enum class When { before, afterFirstCopy, asSecondIsCopied };
    const struct {
        const char* name;
        When when;
        bool foundryLevel; // else the family's own folder
        QStringList copied;
        QStringList refused;
    } cases[] = {
        {"the foundry folder beforehand", When::before, true, {}, {"Plain.ttf" + linked, "Plain v2.ttf" + linked}},
        {"the family folder beforehand", When::before, false, {}, {"Plain.ttf" + linked, "Plain v2.ttf" + linked}},
        {"the family folder after the first copy", When::afterFirstCopy, false, {"Plain.ttf"},
         {"Plain v2.ttf" + linked}},
        {"the family folder as the second is copied", When::asSecondIsCopied, false, {"Plain.ttf"},
         {"Plain v2.ttf" + linked}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave links and moved folders behind, so each case starts from nothing.
        // Only the cases with a link made beforehand recreate part of root here; in the others the
        // run has to create it.
        QDir(root).removeRecursively();
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        const QString swapped = c.foundryLevel ? foundry : *family;
        if (c.when == When::before) {
            // A link can only be made in a folder that exists, so the parent is created first, and
            // the swapped folder itself must not be there yet.
            QDir().mkpath(QFileInfo(swapped).path());
            ASSERT_TRUE(QFile::link(outside, swapped));
        }
        Outcome outcome;
        {
            // The run is held as it first opens the second font, or as it
            // opens it to copy it.
            testsupport::OpenGate gate(version);
            // With fewer than two openings, the first opening and the one for copying would be the
            // same moment, and the last two cases could not be told apart. The skip ends the whole
            // test, and it comes before the thread starts, so nothing is left to join.
            if (c.when != When::before && (!gate.isReady() || opensToCopy < 2)) {
                GTEST_SKIP() << "this process may not watch the opening of files";
            }
            std::thread importer([&] { outcome = runPlans({planOf({}, {url(plain), url(version)})}); });
            const testsupport::HangGuard guard(c.name);
            // The number of openings to let through before holding one. If the trial counted 3,
            // the last case passes 2 and holds the third, the one made for copying; the other
            // cases hold the very first.
            const int passed = c.when == When::asSecondIsCopied ? opensToCopy - 1 : 0;
            if (gate.awaitOpener(passed) && c.when != When::before) {
                // Shows that the first copy was finished before the swap. The folder is then
                // renamed, not deleted, so that a link can take its place while the run is held.
                EXPECT_TRUE(QFileInfo::exists(*family + QStringLiteral("/Plain.ttf")));
                EXPECT_TRUE(QFile::rename(*family, *family + QStringLiteral(" moved")));
                EXPECT_TRUE(QFile::link(outside, *family));
            }
            // Release must come before join: an importer still held at the gate would never
            // finish. The outcome is written by that thread, so it is read only after the join.
            gate.release();
            importer.join();
        }
        QStringList copied;
        for (const QString& path : outcome.imported.copied)
            copied << QFileInfo(path).fileName();
        EXPECT_EQ(copied, c.copied);
        EXPECT_EQ(outcome.imported.unreadable, c.refused);
        // Hidden and system entries count too, so a leftover temporary file or a broken link would
        // also fail the check.
        EXPECT_TRUE(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << "written outside: " << QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(", ").toStdString();
        EXPECT_TRUE(QFileInfo(swapped).isSymLink()) << "the link is left as it is";
    }
}

TEST_F(RunTest, ExistingCollectionsAreExtendedIgnoringCase) {
    store->create("serif", {});
    store->create("Empty", {"Old Family"});
    const QString basic = copyFixture("basic-regular.ttf", "Downloads/Basic.ttf");
    // A file already in the library is skipped and still counts.
    library->sync(QFileInfo(basic).absolutePath(), {}, true);
    // The padded " Serif " is trimmed and matches "serif" whatever the case, and the stored
    // spelling stays. The set with a blank name makes no collection, yet its font name is still
    // looked up and reported missing.
    const Outcome outcome = runPlans({planOf({FontSet{" Serif ", {url(basic)}, {"Cafe\u0301"}, {}},
                                              FontSet{"EMPTY", {}, {}, {}},
                                              FontSet{"  ", {}, {}, {"Nowhere-Regular"}}})});
    EXPECT_EQ(outcome.imported.duplicates, QStringList{"Basic.ttf"});
    EXPECT_EQ(outcome.collections,
              (std::vector<Outcome::Made>{{"serif", 2, false}, {"Empty", 0, false}}));
    // The family given as e plus a combining accent is stored with the single character é. The
    // file skipped as a duplicate still adds its family, which gives the count of 2.
    EXPECT_EQ(familiesOf("serif"), (QStringList{QStringLiteral("Café"), basicFamily}));
    EXPECT_EQ(familiesOf("Empty"), QStringList{"Old Family"});
    EXPECT_EQ(outcome.missing, QStringList{"Nowhere-Regular"});
    // Empty received no family, but it was matched, so it is counted among the two existing
    // collections.
    EXPECT_EQ(outcome.summary(),
              "Imported 0 fonts, skipped 1 already in the library, made 0 collections, added to 2 existing, "
              "1 font was not found");
}

// A collection file from a disk that keeps its names decomposed: its name
// is the same name as the collection's, whatever the letter case.
TEST_F(RunTest, ASetNamedInTheOtherNormalFormExtendsItsCollection) {
    // The stored name uses the single character U+00E9, while the file name below uses a capital E
    // followed by U+0301. Both normal form and letter case have to be evened out for them to
    // match.
    store->create(QStringLiteral("Caf\u00E9"), {"Old Family"});
    const QString file = write(QStringLiteral("Old Mac/CAFE\u0301.collection"),
                               importtests::collection({}, {{QStringLiteral("New Family"), std::nullopt, std::nullopt}}));
    const Outcome outcome = runPlans({plan(url(file))});
    EXPECT_EQ(outcome.collections, (std::vector<Outcome::Made>{{QStringLiteral("Caf\u00E9"), 1, false}}));
    EXPECT_EQ(familiesOf(QStringLiteral("Caf\u00E9")), (QStringList{"New Family", "Old Family"}));
}

// A smart collection may already carry a set's name: that set is left out
// with a note, and the sets after it still become collections.
TEST_F(RunTest, ASetNamedLikeASmartCollectionIsLeftOutAndTheRestGoIn) {
    FamilyFilter filter;
    filter.classes = {"Serif"};
    store->addSmartCollection("Work", filter, "");
    const Outcome outcome = runPlans({planOf({FontSet{"WORK", {}, {"Sans"}, {"Nowhere-Regular"}},
                                              FontSet{"Display", {}, {"Sans"}, {}}})});
    EXPECT_EQ(outcome.collections, (std::vector<Outcome::Made>{{"Display", 1, true}}));
    EXPECT_EQ(outcome.notes, QStringList{"WORK was not made a collection: a smart collection has that name. Rename "
                                         "the smart collection, then import again."});
    // The names in the set that was left out are still looked up, so a font missing from it is
    // reported all the same.
    EXPECT_EQ(outcome.missing, QStringList{"Nowhere-Regular"});
    EXPECT_EQ(familiesOf("Display"), QStringList{"Sans"});
    EXPECT_EQ(store->sortedSmartCollections().size(), 1u);
}

TEST_F(RunTest, MissingFilesAndNamesAreReportedAndScratchRemoved) {
    const QString scratch = tmp + "/kestova-import-test";
    QDir().mkpath(scratch);
    // Three entries but two different files: /gone/A.otf is listed twice and reported once, while
    // /other/A.otf is another file that happens to share the name. That is why A.otf appears
    // exactly twice among the missing, ahead of the font names.
    Plan plan = planOf({FontSet{"Names", {url("/gone/A.otf"), url("/gone/A.otf"), url("/other/A.otf")}, {},
                                {"One-Regular", "Two-Bold", "Three-Italic"}}});
    plan.scratch = url(scratch);
    plan.notes << "A note.";
    const Outcome outcome = runPlans({plan});
    EXPECT_EQ(outcome.missing, (QStringList{"A.otf", "A.otf", "One-Regular", "Two-Bold", "Three-Italic"}));
    // The collection is made even though nothing for it was found, with a count of 0.
    EXPECT_EQ(outcome.collections, (std::vector<Outcome::Made>{{"Names", 0, true}}));
    EXPECT_EQ(outcome.notes, QStringList{"A note."});
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST_F(RunTest, AStoreThatCannotBeReadFailsTheRunAndRemovesScratch) {
    testsupport::writeFile(home().path("data/collections.json"), "{ not json");
    // A new store object is opened on the broken file, so that the run cannot work from anything
    // an earlier one had loaded.
    store = std::make_unique<CollectionStore>(home().path("data/collections.json"), std::nullopt, std::nullopt);
    const QString scratch = tmp + "/kestova-import-test";
    QDir().mkpath(scratch);
    Plan plan = planOf({FontSet{"Work", {}, {"Family"}, {}}});
    plan.scratch = url(scratch);
    // The scratch folder has to go on this path too, so its removal cannot depend on the run
    // reaching its normal end.
    EXPECT_THROW(runPlans({plan}), Failure);
    EXPECT_FALSE(QFileInfo::exists(scratch));
}

TEST(ImportReport, SummaryAndAlertLines) {
    Outcome outcome;
    // Imported fonts and made collections are stated even at zero; the other parts of the summary
    // appear only when there is something to count.
    EXPECT_EQ(outcome.summary(), "Imported 0 fonts, made 0 collections");
    EXPECT_TRUE(reportLines(outcome).isEmpty());

    outcome.imported.copied = QStringList{"/l/a.otf"};
    // One collection is new and two existed before, so the summary says 1 made and 2 added to,
    // with C counted despite its 0 families.
    outcome.collections = {{"A", 1, true}, {"B", 2, false}, {"C", 0, false}};
    outcome.missing = QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
    outcome.imported.unreadable = QStringList{"1 (x)", "2 (x)", "3 (x)", "4 (x)", "5 (x)"};
    outcome.notes = QStringList{"A note."};
    // The summary spells out two failures and counts the rest: of five, "and 3 more". Missing
    // fonts appear here only as a number.
    EXPECT_EQ(outcome.summary(), "Imported 1 font, 5 failed: 1 (x); 2 (x); and 3 more, made 1 collection, "
                                 "added to 2 existing, 9 fonts were not found");
    EXPECT_EQ(reportLines(outcome),
              (QStringList{"A note.", "Some fonts were not imported: 1 (x); 2 (x); 3 (x); 4 (x)",
                           "These fonts were not on this computer: A, B, C, D, E, F, and 3 more."}));

    // The limit for naming missing fonts lies between six and seven: six are listed in full, and a
    // seventh turns into "and 1 more".
    const struct {
        QStringList missing;
        QString line;
    } missingLines[] = {
        {{"A"}, "These fonts were not on this computer: A."},
        {{"1", "2", "3", "4", "5", "6"}, "These fonts were not on this computer: 1, 2, 3, 4, 5, 6."},
        {{"1", "2", "3", "4", "5", "6", "7"}, "These fonts were not on this computer: 1, 2, 3, 4, 5, 6, and 1 more."},
    };
    for (const auto& c : missingLines) {
        Outcome only;
        only.missing = c.missing;
        EXPECT_EQ(reportLines(only), QStringList{c.line});
    }
}

} // namespace
