/*
 * Tests the suggestion engine against a local catalog server, with real settings and a support
 * folder in a private home. Catalog records go in through saveCatalog or loadCatalog; the engine
 * turns them into rows for a library, and its tagger fetches specimens for the families in and
 * behind those rows and records them in a store on disk. The add and undo tests go further and
 * change a real library through the model. The server can hold its answers back, which lets a test
 * look at the engine in the middle of a run, and its log of requests shows what was really asked.
 */
#include "CatalogServer.h"
#include "LibraryFolderTest.h"

#include "catalog/GoogleFonts.h"
#include "model/SuggestionEngine.h"
#include "paths/AppPaths.h"
#include "records/Features.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>

using namespace modelfixtures;
using testsupport::CatalogServer;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

namespace {

// Shared by library rows and catalog records, whose default category is the same words, so both
// land in one cluster unless a test says otherwise.
const QString sansClass = QStringLiteral("Sans Serif");

// The default date matters: stored traits count only for the revision they were measured at, so
// two records with different dates stand for two revisions of one family.
GoogleFonts::Family record(const char* name, const char* category = "Sans Serif", std::int64_t popularity = 1,
                           const char* modified = "2024-01-01") {
    GoogleFonts::Family family;
    family.family = QString::fromUtf8(name);
    family.category = QString::fromUtf8(category);
    family.popularity = popularity;
    family.lastModified = QString::fromUtf8(modified);
    family.fonts = {QStringLiteral("400")};
    return family;
}

// Passing nullopt as the class gives a family that was not classified, which is different from
// leaving the argument out.
FamilySummary libraryFamily(std::int64_t id, const QString& name, std::optional<QString> familyClass = sansClass) {
    FamilySummary row = family(id, name);
    row.familyClass = std::move(familyClass);
    // No font lies at this path, so measuring such a family finds no shapes. A test that needs
    // shapes puts a fixture path here.
    row.repPath = QStringLiteral("/nowhere/") + name + QStringLiteral(".ttf");
    return row;
}

// The fonts the catalog service serves for the families of these tests.
const std::string basicFile = "KestovaFixBasic-Regular.ttf";

// A private suggestion engine over the test's settings and support folder,
// beside the catalog service on this machine; its pauses are recorded and
// taken at once.
class SuggestionEngineTest : public LibraryFolderTest {
protected:
    // The base set-up comes first because online writes into the settings it creates. TMPDIR then
    // points into a folder of this test alone, so that scratchLeft sees no leftovers of other
    // processes.
    void SetUp() override {
        LibraryFolderTest::SetUp();
        Features::setSuggestionsForTesting(true);
        savedTmp = qgetenv("TMPDIR");
        scratch.emplace();
        qputenv("TMPDIR", scratch->path().toUtf8());
        online();
    }
    // The engine goes first: it was built over the settings object, which the base class destroys.
    void TearDown() override {
        engine_.reset();
        LibraryFolderTest::TearDown();
        qputenv("TMPDIR", savedTmp);
    }

    // Both addresses are set, since the lists and the font files come from separate settings. It
    // also undoes offline, which changes only the catalog address.
    void online() {
        defaults().setValue(GoogleFonts::catalogOriginKey, server.origin());
        defaults().setValue(GoogleFonts::fileHostKey, CatalogServer::fileHost());
    }
    // Nothing answers at this address: every request fails in transport.
    void offline() { defaults().setValue(GoogleFonts::catalogOriginKey, QStringLiteral("https://127.0.0.1:9")); }

    QString folder() const { return AppPaths::supportFolder() + QStringLiteral("/suggestions"); }

    // Built on first use, so a test can fill the support folder or change settings beforehand.
    // Later calls return the same engine with its counters and caches.
    SuggestionEngine& engine() {
        if (!engine_) {
            engine_ = std::make_unique<SuggestionEngine>(defaults(), folder());
            // The replacement sleep finishes without suspending, so a run that would pause for
            // seconds ends at once. Calling onPause from here lets a test step in between two
            // families.
            engine_->setSleep([this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                pauses.push_back(pause);
                if (onPause) {
                    onPause();
                }
                co_return;
            });
        }
        return *engine_;
    }

    // A model without a library whose families the test sets.
    AppModel& bareModel(const FamilyList& families) {
        AppModel& made = makeModel();
        made.families.set(families);
        return made;
    }
    // Three sans families: For You has one cluster, "Sans Serif".
    AppModel& sansLibrary() {
        return bareModel({libraryFamily(1, QStringLiteral("Own One")), libraryFamily(2, QStringLiteral("Own Two")),
                          libraryFamily(3, QStringLiteral("Own Three"))});
    }

    // The file name is the one the server lists and may differ from the name of the fixture whose
    // bytes it sends.
    void serve(const char* family, const std::string& fixture, const std::string& fileName) {
        server.setFiles(family, {{fileName, testsupport::fixture(QString::fromStdString(fixture)).toStdString()}});
    }

    // Waits for the run to end. Tests that need to look at a run in progress call the engine's own
    // runTagger with collect instead.
    void runTagger(AppModel& model, std::optional<FamilySummary> seed = std::nullopt) {
        finish(engine().runTagger(model, std::move(seed)));
    }

    // One entry for each file list the server was asked for, in order and with repeats, so a
    // second request for a family shows up as a second name.
    QStringList listed() {
        QStringList names;
        for (const std::string& name : server.lists()) {
            names.append(QString::fromStdString(name));
        }
        return names;
    }

    // Matches the engine's scratch folders by prefix, so anything else in the temporary folder
    // does not count.
    QStringList scratchLeft() { return QDir(scratch->path()).entryList({"kestova-suggestion-*"}, QDir::Dirs); }

    CatalogServer server;
    std::optional<QTemporaryDir> scratch;
    QByteArray savedTmp;
    // Holds the lengths the engine asked for, not time that passed.
    std::vector<std::chrono::milliseconds> pauses;
    // May be empty; it runs after the pause has been recorded.
    std::function<void()> onPause;

private:
    std::unique_ptr<SuggestionEngine> engine_;
};

// ----- Catalog list -----

TEST_F(SuggestionEngineTest, SavingTheCatalogTakesOnlyANewListAndItsKnownTraits) {
    {
        // Traits measured at an earlier launch: Alpha at its current
        // revision, Beta at an older one.
        SuggestionStore earlier(folder());
        // The block closes this store before the engine is built, so the engine can know these
        // traits only from disk. Alpha carries the same default date as in the list below, while
        // Beta is stored with 2020-01-01.
        earlier.record(record("Alpha"), {sansClass, {QStringLiteral("Geometric")}}, std::nullopt);
        earlier.record(record("Beta", "Serif", 2, "2020-01-01"), {QStringLiteral("Serif"), {}}, std::nullopt);
    }
    SuggestionEngine& suggestions = engine();
    std::vector<SuggestionEngine::Field> fields;
    QObject::connect(&suggestions, &SuggestionEngine::changed, [&](SuggestionEngine::Field field) { fields.push_back(field); });

    // An empty list is ignored: it neither replaces the catalog nor creates the file.
    suggestions.saveCatalog({});
    EXPECT_TRUE(suggestions.catalog().empty());
    EXPECT_FALSE(QFileInfo::exists(suggestions.catalogListFile()));
    EXPECT_TRUE(fields.empty());

    const std::vector<GoogleFonts::Family> list{record("Alpha"), record("Beta", "Serif", 2)};
    suggestions.saveCatalog(list);
    EXPECT_EQ(suggestions.catalog(), list);
    // Only Alpha is left. Beta's stored date is 2020-01-01 and the list says 2024-01-01, so its
    // old traits are not taken over.
    ASSERT_EQ(suggestions.traits().size(), 1);
    EXPECT_EQ(suggestions.traits().value("Alpha").descriptors, texts({"Geometric"}));
    const std::optional<GoogleFonts::CachedCatalog> written = GoogleFonts::loadCachedCatalog(suggestions.catalogListFile());
    ASSERT_TRUE(written);
    EXPECT_EQ(written->families, list);

    // The same list again writes nothing and announces nothing.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        // Moving the file's time three days back makes a rewrite visible. Without it a second save
        // within the same second would leave the same timestamp in seconds.
        QFile file(suggestions.catalogListFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    // Drops the signals of the first save, so that the check below covers only the repeated one.
    fields.clear();
    suggestions.saveCatalog(list);
    EXPECT_EQ(QFileInfo(suggestions.catalogListFile()).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_TRUE(fields.empty());
}

TEST_F(SuggestionEngineTest, LoadingTriesTheNetworkFirstAndFallsBackToTheSavedList) {
    // Lora comes first but has popularity 2, and Inter has 1, so finding Inter at index 0 shows
    // that the list was ordered by popularity.
    server.setCatalog({R"({"family": "Lora", "category": "Serif", "popularity": 2, "fonts": {"400": {}}})",
                       R"({"family": "Inter", "category": "Sans Serif", "popularity": 1, "fonts": {"400": {}}})"});
    SuggestionEngine& suggestions = engine();
    finish(suggestions.loadCatalog());
    ASSERT_EQ(suggestions.catalog().size(), 2u);
    EXPECT_EQ(suggestions.catalog()[0].family, "Inter");
    EXPECT_FALSE(suggestions.loadingCatalog());
    EXPECT_TRUE(QFileInfo::exists(suggestions.catalogListFile()));
    EXPECT_EQ(server.metadataCount(), 1);

    // A filled catalog asks nothing.
    finish(suggestions.loadCatalog());
    EXPECT_EQ(server.metadataCount(), 1);
}

TEST_F(SuggestionEngineTest, OfflineTheSavedListServesAndWithoutItTheFetchSentenceShows) {
    offline();
    {
        // A separate engine in its own block, so that its failed load leaves no state in the
        // engine used further down. No saved list exists yet at this point.
        SuggestionEngine without(defaults(), folder());
        finish(without.loadCatalog());
        EXPECT_TRUE(without.catalog().empty());
        EXPECT_FALSE(without.loadingCatalog());
        // Only the form of the sentence is checked, because its words depend on how the transport
        // failed.
        ASSERT_TRUE(without.catalogProblem());
        EXPECT_FALSE(without.catalogProblem()->isEmpty());
        EXPECT_TRUE(without.catalogProblem()->endsWith('.'));
    }
    // A service that answers badly counts as a failed fetch too.
    online();
    server.setMetadataStatus(500);
    // Written straight to disk before the engine is made. The path has to be the one the engine
    // reads its saved list from, or the fallback finds nothing.
    GoogleFonts::saveCatalog({record("Saved")}, folder() + QStringLiteral("/catalog-list.json"));
    SuggestionEngine& suggestions = engine();
    finish(suggestions.loadCatalog());
    ASSERT_EQ(suggestions.catalog().size(), 1u);
    EXPECT_EQ(suggestions.catalog()[0].family, "Saved");
    // A fallback that worked leaves no problem to show, although the fetch itself failed.
    EXPECT_EQ(suggestions.catalogProblem(), std::nullopt);
    EXPECT_FALSE(suggestions.loadingCatalog());
}

TEST_F(SuggestionEngineTest, ASecondLoadWhileOneRunsReturnsAtOnce) {
    server.setCatalog({R"({"family": "Inter", "popularity": 1, "fonts": {"400": {}}})"});
    // Holds the metadata answer back, so the first load stays in flight until it is let go below.
    server.hold(true, false);
    SuggestionEngine& suggestions = engine();
    auto first = std::make_shared<Outcome<void>>();
    // collect starts the load without waiting; the shared outcome tells later when it is done.
    collect(suggestions.loadCatalog(), first);
    ASSERT_TRUE(spinUntil([&] { return server.metadataCount() == 1; }));
    EXPECT_TRUE(suggestions.loadingCatalog());
    // Has to end while the answer is still held. A second load that waited for the first would run
    // into the short limit.
    finish(suggestions.loadCatalog(), 2000ms);
    EXPECT_TRUE(suggestions.loadingCatalog());
    server.hold(false, false);
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    EXPECT_EQ(suggestions.catalog().size(), 1u);
    // Still one request: the second call neither joined the queue nor asked again.
    EXPECT_EQ(server.metadataCount(), 1);
}

// ----- Profile and shapes -----

TEST_F(SuggestionEngineTest, ASmallLibraryHasNoForYouProfileButEachClassedFamilyHasAMoreLikeOne) {
    const FamilySummary classed = libraryFamily(1, QStringLiteral("Own One"));
    const FamilySummary unclassed = libraryFamily(2, QStringLiteral("Own Two"), std::nullopt);
    AppModel& model = bareModel({classed, unclassed});
    SuggestionEngine& suggestions = engine();
    // One classed family out of two is too little for a For You profile, while sansLibrary with
    // three does get a cluster.
    EXPECT_TRUE(suggestions.profile(model, std::nullopt).isEmpty());
    // With a seed the profile is built from that one family, so the size of the library does not
    // matter, but its class does.
    const Suggestions::Profile moreLike = suggestions.profile(model, classed);
    ASSERT_FALSE(moreLike.isEmpty());
    EXPECT_EQ(moreLike.clusters[0].familyClass, sansClass);
    EXPECT_TRUE(suggestions.profile(model, unclassed).isEmpty());

    // The rows leave out what the library holds, in any case, and what was
    // hidden.
    suggestions.saveCatalog({record("OWN ONE"), record("Fresh"), record("Hidden")});
    suggestions.notForMe(QStringLiteral("Hidden"), {sansClass, std::nullopt});
    const std::vector<Suggestions::Row> rows = suggestions.rows(model, classed);
    // Three records go in and one comes out: OWN ONE matches the library's Own One, and Hidden was
    // dismissed.
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].families.size(), 1u);
    EXPECT_EQ(rows[0].families[0].family, "Fresh");
}

TEST_F(SuggestionEngineTest, TheSeedAndTheThreeHundredHeaviestAreMeasuredOnce) {
    FamilyList families;
    // Belonging to a collection gives a family more weight, so the heaviest three hundred are
    // exactly indexes 700 to 999.
    for (int i = 0; i < 1000; ++i) {
        FamilySummary row = libraryFamily(i + 1, QStringLiteral("Family %1").arg(i, 4, 10, QLatin1Char('0')));
        if (i >= 700) {
            row.collections = {QStringLiteral("Kept")};
        }
        families.push_back(row);
    }
    // One family with a real face: its shapes are measured.
    families[999].repPath = testsupport::fixture(QStringLiteral("suggest-geometric.ttf"));
    AppModel& model = bareModel(families);
    SuggestionEngine& suggestions = engine();

    // Index 5 lies outside the heaviest, so it is measured only because it is the seed.
    const FamilySummary seed = families[5];
    // 300 heaviest plus the seed make 301. Family 6, neither heavy nor seed, is left out.
    EXPECT_EQ(finish(suggestions.gatherLibraryShapes(model, seed)), 301);
    EXPECT_EQ(suggestions.shapes().size(), 301);
    EXPECT_TRUE(suggestions.shapes().contains(SuggestionEngine::shapeKey(seed)));
    EXPECT_TRUE(suggestions.shapes().contains(SuggestionEngine::shapeKey(families[700])));
    EXPECT_FALSE(suggestions.shapes().contains(SuggestionEngine::shapeKey(families[6])));
    EXPECT_TRUE(suggestions.shapes().value(SuggestionEngine::shapeKey(families[999])).contains("Geometric"));
    // A family whose file cannot be measured is still entered, with an empty set. That entry keeps
    // it from being tried again, which is why the next call returns 0.
    EXPECT_TRUE(suggestions.shapes().value(SuggestionEngine::shapeKey(families[700])).empty());

    EXPECT_EQ(finish(suggestions.gatherLibraryShapes(model, seed)), 0);

    // A family turned on gains weight and joins the heaviest.
    model.activeFamilies.set({families[6].id});
    // Family 6 now belongs to the heaviest three hundred. The others among them already have
    // entries, so just one is measured.
    EXPECT_EQ(finish(suggestions.gatherLibraryShapes(model, std::nullopt)), 1);
    EXPECT_TRUE(suggestions.shapes().contains(SuggestionEngine::shapeKey(families[6])));
    // The key is the path followed by a face number, so two faces in one file would not share an
    // entry.
    EXPECT_EQ(SuggestionEngine::shapeKey(families[6]), "/nowhere/Family 0006.ttf#0");
}

// ----- The background tagger -----

TEST_F(SuggestionEngineTest, TheTaggerDoesNothingWhenTheFeatureOrTheSettingIsOffOrARunIsActive) {
    AppModel& model = sansLibrary();
    engine().saveCatalog({record("Shown")});
    // The family exists on the server but has no files, so a run that got through would still
    // leave a request in the log.
    server.setFiles("Shown", {});

    // The two switches are tested one at a time: first the feature alone is off, then the feature
    // is on again and only the setting is off.
    Features::setSuggestionsForTesting(false);
    runTagger(model);
    AppPaths::setBackgroundSpecimens(false, defaults());
    Features::setSuggestionsForTesting(true);
    runTagger(model);
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_FALSE(engine().taggerRunning());
    EXPECT_TRUE(engine().store().file().entries.empty());

    AppPaths::setBackgroundSpecimens(true, defaults());
    // Holds the file lists this time, so the run stops inside its first family.
    server.hold(false, true);
    auto first = std::make_shared<Outcome<void>>();
    collect(engine().runTagger(model, std::nullopt), first);
    // Once the request has arrived, the run is known to be under way, and the state can be read
    // without a race.
    ASSERT_TRUE(spinUntil([&] { return listed().size() == 1; }));
    EXPECT_TRUE(engine().taggerRunning());
    EXPECT_EQ(engine().checking(), "Shown");
    // The second run must return while the first is still held. It also leaves the state of the
    // first alone, as the single request below shows.
    finish(engine().runTagger(model, std::nullopt), 2000ms);
    server.hold(false, false);
    ASSERT_TRUE(spinUntil([&] { return first->done; }));
    EXPECT_EQ(listed(), QStringList{"Shown"});
    EXPECT_FALSE(engine().taggerRunning());
    EXPECT_EQ(engine().checking(), std::nullopt);
}

TEST_F(SuggestionEngineTest, ShownFamiliesComeFirstThenBackgroundFamiliesByPopularity) {
    AppModel& model = sansLibrary();
    // Five sans families fill the one row; the sixth, a display family
    // without a class word and two of another class wait in the background.
    std::vector<GoogleFonts::Family> catalog;
    // Popularities 10 to 15, where a lower number ranks first. The display families get 4 and so
    // pass the leftover sans family in the background.
    for (int i = 0; i < 6; ++i) {
        catalog.push_back(record(qPrintable(QStringLiteral("Sans %1").arg(i)), "Sans Serif", 10 + i));
    }
    catalog.push_back(record("Poster", "Display", 4));
    catalog.push_back(record("Banner", "Display", 4));
    catalog.push_back(record("Bookish", "Serif", 1));
    engine().saveCatalog(catalog);
    const std::vector<Suggestions::Row> rows = engine().rows(model, std::nullopt);
    ASSERT_EQ(rows.size(), 1u);
    QStringList shown;
    for (const GoogleFonts::Family& family : rows[0].families) {
        shown.append(family.family);
    }
    // A row holds five families, so one of the six sans families stays out.
    ASSERT_EQ(shown.size(), 5);
    // Worked out from the row instead of written down, because the test does not depend on which
    // of the six is left out.
    QString waiting;
    for (const GoogleFonts::Family& family : catalog) {
        if (family.category == "Sans Serif" && !shown.contains(family.family)) {
            waiting = family.family;
        }
    }
    // Only the first shown family gets a font file, which gives one run both outcomes: a specimen
    // and a record without one.
    serve(qPrintable(shown[0]), "basic-regular.ttf", basicFile);

    runTagger(model);
    const QStringList order = listed();
    // Nine records less Bookish: five shown and three in the background.
    ASSERT_EQ(order.size(), 8) << order.join(", ").toStdString();
    EXPECT_EQ(order.mid(0, 5), shown);
    // The same popularity: the earlier in the catalog first; the serif
    // family cannot join a sans profile.
    EXPECT_THAT(order.mid(5), ElementsAre("Poster", "Banner", waiting));
    // Each family is followed by a pause, the last one too: 300 ms after a shown family and 1500
    // ms after a background one.
    EXPECT_THAT(pauses, ElementsAre(300ms, 300ms, 300ms, 300ms, 300ms, 1500ms, 1500ms, 1500ms));
    // Counts the background families only; the five shown ones do not use up the limit for a
    // launch.
    EXPECT_EQ(engine().taggedThisLaunch(), 3);

    // The family with a file has its specimen; the others were recorded
    // from their records, without one.
    const auto& entries = engine().store().file().entries;
    EXPECT_EQ(entries.size(), 8u);
    // The family's safe name in front keeps files of the same name from different families apart.
    EXPECT_EQ(entries.at(shown[0]).specimen, GoogleFonts::safeName(shown[0]) + "-" + QString::fromStdString(basicFile));
    EXPECT_EQ(entries.at("Poster").specimen, std::nullopt);
    // Built with popularity 1 while the catalog says 4, so the traits must not depend on
    // popularity.
    EXPECT_EQ(entries.at("Poster").traits, Suggestions::fallbackTraits(record("Poster", "Display")));
    EXPECT_EQ(engine().traits().value("Poster"), entries.at("Poster").traits);
    EXPECT_TRUE(engine().previewFont(shown[0], 30));
    // A family recorded without a specimen has nothing to draw with, so it gives no preview font.
    EXPECT_FALSE(engine().previewFont("Poster", 30));

    // Everything is up to date: the next run asks nothing.
    runTagger(model);
    // Still eight: families recorded without a file count as done as well.
    EXPECT_EQ(listed().size(), 8);
    EXPECT_FALSE(engine().store().file().entries.contains("Bookish"));
}

TEST_F(SuggestionEngineTest, SixtyBackgroundFamiliesALaunchWhileShownOnesGoOn) {
    AppModel& model = sansLibrary();
    std::vector<GoogleFonts::Family> catalog;
    for (int i = 0; i < 62; ++i) {
        // The popularity rises with the number, so the run goes from Poster 00 upwards and reaches
        // Poster 59 as its sixtieth.
        catalog.push_back(record(qPrintable(QStringLiteral("Poster %1").arg(i, 2, 10, QLatin1Char('0'))), "Display", i));
    }
    engine().saveCatalog(catalog);
    runTagger(model);
    EXPECT_EQ(listed().size(), 60);
    EXPECT_EQ(engine().taggedThisLaunch(), 60);
    // Two families are left over, Poster 60 and Poster 61. They are what the second run meets
    // after the shown family.
    EXPECT_FALSE(engine().store().file().entries.contains("Poster 60"));

    // A family the shelf shows is still processed; the next background one
    // ends the run.
    catalog.push_back(record("Shown Sans", "Sans Serif", 100));
    engine().saveCatalog(catalog);
    // The same engine runs again, so its count is already at 60 when this run starts.
    runTagger(model);
    // 60 from the first run and one new request. Popularity 100 would put the family last in the
    // background, so its request shows that it was taken as a shown one.
    EXPECT_EQ(listed().size(), 61);
    EXPECT_EQ(listed().last(), "Shown Sans");
    EXPECT_FALSE(engine().taggerRunning());
}

TEST_F(SuggestionEngineTest, OfflineARunEndsWithoutRecordingAndAFamilyWithoutFilesIsRecordedOnce) {
    AppModel& model = sansLibrary();
    engine().saveCatalog({record("No Files")});
    server.setFiles("No Files", {});
    offline();
    // The request fails in transport, which says nothing about the family, so no entry is written
    // and a later run can try it again.
    runTagger(model);
    EXPECT_TRUE(engine().store().file().entries.empty());
    EXPECT_TRUE(engine().traits().isEmpty());
    // No pause was taken, which shows that the run ended at the failure and did not go on to a
    // next family.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(engine().checking(), std::nullopt);
    EXPECT_FALSE(engine().taggerRunning());

    online();
    // Two runs, one request: an empty answer from the server is a result and is recorded, unlike a
    // failed request.
    runTagger(model);
    runTagger(model);
    EXPECT_EQ(listed(), QStringList{"No Files"});
    ASSERT_TRUE(engine().store().file().entries.contains("No Files"));
    EXPECT_EQ(engine().store().file().entries.at("No Files").specimen, std::nullopt);

    // A new revision of the family is tried again.
    engine().saveCatalog({record("No Files", "Sans Serif", 1, "2025-06-01")});
    runTagger(model);
    EXPECT_EQ(listed(), (QStringList{"No Files", "No Files"}));
}

TEST_F(SuggestionEngineTest, ADeletedSpecimenOfAShownFamilyIsDownloadedAgain) {
    AppModel& model = sansLibrary();
    engine().saveCatalog({record("Kept")});
    serve("Kept", "basic-regular.ttf", basicFile);
    // Asked before the download on purpose: the missing font must not be remembered, since the
    // same name and size has to work after the run.
    EXPECT_FALSE(engine().previewFont("Kept", 30));
    runTagger(model);
    const std::optional<QString> specimen = engine().store().specimenURL("Kept");
    ASSERT_TRUE(specimen);

    // The preview font is cached under the name and size.
    EXPECT_EQ(SuggestionEngine::previewFontKey("Kept", 30), "Kept@30.0");
    const std::optional<PreviewFont> font = engine().previewFont("Kept", 30);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->size, 30);
    // Comparing the face itself shows that the second call got the cached font and did not load
    // the file again.
    EXPECT_EQ(engine().previewFont("Kept", 30)->face, font->face);

    // Only the file goes; the store's entry for the current revision stays. The next run therefore
    // has to look for the file and not trust the entry alone.
    ASSERT_TRUE(QFile::remove(*specimen));
    runTagger(model);
    EXPECT_EQ(listed(), (QStringList{"Kept", "Kept"}));
    EXPECT_TRUE(engine().store().specimenURL("Kept"));
}

TEST_F(SuggestionEngineTest, TurningBackgroundSpecimensOffEndsTheRunBeforeTheNextFamily) {
    AppModel& model = sansLibrary();
    engine().saveCatalog({record("First", "Sans Serif", 1), record("Second", "Sans Serif", 2)});
    // Switches the setting off during the pause after the first family, the point between two
    // families where the run can notice it.
    onPause = [this] { AppPaths::setBackgroundSpecimens(false, defaults()); };
    runTagger(model);
    // Second was due next and was not asked for.
    EXPECT_EQ(listed().size(), 1);
    EXPECT_FALSE(engine().taggerRunning());
}

// ----- Not for me, Add and undo -----

TEST_F(SuggestionEngineTest, UndoBringsBackOnlyTheLastFamilyHidden) {
    SuggestionEngine& suggestions = engine();
    const Suggestions::Cluster sans{sansClass, std::nullopt};
    const Suggestions::Cluster serif{QStringLiteral("Serif"), std::nullopt};
    suggestions.notForMe("Alpha", sans);
    EXPECT_EQ(suggestions.message(), "Hid Alpha and will show fewer like it.");
    suggestions.notForMe("Beta", serif);
    EXPECT_EQ(suggestions.dismissed(), (QSet<QString>{"Alpha", "Beta"}));
    // The penalty is counted by cluster, so hiding one family from each of two clusters gives each
    // a 1.
    EXPECT_EQ(suggestions.penalties(), (Suggestions::Penalties{{"Sans Serif", 1}, {"Serif", 1}}));
    EXPECT_EQ(suggestions.lastDismissed(), (SuggestionEngine::Dismissal{"Beta", serif}));

    suggestions.undoNotForMe();
    EXPECT_EQ(suggestions.message(), "Brought Beta back.");
    // Only Beta returns, since the engine remembers a single dismissal. Alpha stays hidden
    // together with its penalty.
    EXPECT_EQ(suggestions.dismissed(), QSet<QString>{"Alpha"});
    // A penalty that falls back to zero leaves the map, so Serif is gone and not kept with a 0.
    EXPECT_EQ(suggestions.penalties(), (Suggestions::Penalties{{"Sans Serif", 1}}));
    EXPECT_EQ(suggestions.lastDismissed(), std::nullopt);

    // Nothing more to undo: nothing changes.
    suggestions.undoNotForMe();
    EXPECT_EQ(suggestions.message(), "Brought Beta back.");
    EXPECT_EQ(suggestions.dismissed(), QSet<QString>{"Alpha"});

    // The store keeps it for the next launch.
    SuggestionEngine next(defaults(), folder());
    EXPECT_EQ(next.store().dismissed(), QSet<QString>{"Alpha"});
    EXPECT_EQ(next.dismissed(), QSet<QString>{"Alpha"});
}

TEST_F(SuggestionEngineTest, UndoAfterBringingAllBackFindsNothingLeftButStillSaysSo) {
    SuggestionEngine& suggestions = engine();
    const Suggestions::Cluster sans{sansClass, QStringLiteral("Geometric")};
    suggestions.notForMe("Alpha", sans);
    // Clears the hidden families and the penalties but leaves the message and the last dismissal,
    // which is why an undo is still possible afterwards.
    suggestions.bringBackAll();
    EXPECT_TRUE(suggestions.dismissed().isEmpty());
    EXPECT_TRUE(suggestions.penalties().empty());
    EXPECT_EQ(suggestions.message(), "Hid Alpha and will show fewer like it.");
    ASSERT_TRUE(suggestions.lastDismissed());

    // With the file gone, its return below proves that the undo writes the store even though there
    // was nothing left to bring back.
    QFile::remove(suggestions.store().catalogURL());
    suggestions.undoNotForMe();
    EXPECT_EQ(suggestions.message(), "Brought Alpha back.");
    EXPECT_TRUE(suggestions.dismissed().isEmpty());
    // The penalty was already cleared, and the undo must not take it below zero or leave an entry
    // behind.
    EXPECT_TRUE(suggestions.penalties().empty());
    EXPECT_TRUE(QFileInfo::exists(suggestions.store().catalogURL()));
}

TEST_F(SuggestionEngineTest, AddFindsTheFamilyInAnotherCaseTurnsItOnAndUndoMovesItToTheTrash) {
    // A library that stays non-empty after the undo.
    place("monospaced.ttf", QStringLiteral("Mono.ttf"));
    AppModel& model = start();
    // The name differs only in case from the family name inside the font, Kestova Fix Basic.
    serve("KESTOVA fix basic", "basic-regular.ttf", basicFile);
    SuggestionEngine& suggestions = engine();
    // A dismissal beforehand, so the check after the add can show that adding clears it and leaves
    // only the add to undo.
    suggestions.notForMe("Other", {sansClass, std::nullopt});
    std::vector<QString> messages;
    // Keeps each message as it appears, because the one shown during the download is replaced by
    // the time the add ends.
    QObject::connect(&suggestions, &SuggestionEngine::changed, [&](SuggestionEngine::Field field) {
        if (field == SuggestionEngine::Field::message && suggestions.message()) {
            messages.push_back(*suggestions.message());
        }
    });

    finish(suggestions.add(record("KESTOVA fix basic"), model));
    // The messages use the name from the catalog record, not the spelling found in the font.
    EXPECT_THAT(messages, ElementsAre("Downloading KESTOVA fix basic",
                                      "Added KESTOVA fix basic to your library and turned it on."));
    EXPECT_EQ(suggestions.undoable(), "KESTOVA fix basic");
    EXPECT_EQ(suggestions.lastDismissed(), std::nullopt);
    EXPECT_TRUE(suggestions.adding().isEmpty());
    // The scratch folder used for the download must be gone once the add is over.
    EXPECT_TRUE(scratchLeft().isEmpty());
    const std::optional<FamilyID> id = idOf("Kestova Fix Basic");
    ASSERT_TRUE(id);
    // Waits instead of checking at once, since the model may show the family as on only after add
    // has finished.
    EXPECT_TRUE(spinUntil([&] { return model.activeFamilies().contains(*id); }));

    finish(suggestions.undoAdd(model));
    EXPECT_EQ(suggestions.message(), "Moved KESTOVA fix basic to the Trash.");
    EXPECT_EQ(suggestions.undoable(), std::nullopt);
    // The index follows the move to the Trash with a delay, so the family's absence is waited for
    // too.
    EXPECT_TRUE(spinUntil([&] { return !idOf("Kestova Fix Basic"); }));
}

TEST_F(SuggestionEngineTest, AnAddThatFailsOrFindsNoFamilySaysSo) {
    AppModel& model = start();
    SuggestionEngine& suggestions = engine();
    // An empty file list makes the add fail before anything reaches the library.
    server.setFiles("Empty", {});
    finish(suggestions.add(record("Empty"), model));
    const QString reason = GoogleFonts::Failure::noFiles("Empty").description();
    EXPECT_EQ(suggestions.message(), "Could not add Empty: " + reason);
    // The family's own failure leaves out the name, which the message has to include.
    EXPECT_EQ(suggestions.failures().value("Empty"), "Could not add: " + reason);
    EXPECT_EQ(suggestions.undoable(), std::nullopt);
    // The failure path has to clean up its scratch folder and its entry in adding just as success
    // does.
    EXPECT_TRUE(scratchLeft().isEmpty());
    EXPECT_TRUE(suggestions.adding().isEmpty());

    // Its next add clears the failure. The files hold a family of another
    // name: nothing is turned on, and the undo cannot find it.
    serve("Empty", "monospaced.ttf", "KestovaFixMono-Regular.ttf");
    // The same family again, now with a file whose font is called Kestova Fix Mono.
    finish(suggestions.add(record("Empty"), model));
    EXPECT_FALSE(suggestions.failures().contains("Empty"));
    // Without the words about turning it on: the import worked, but no family called Empty was
    // found to activate.
    EXPECT_EQ(suggestions.message(), "Added Empty to your library.");
    EXPECT_TRUE(idOf("Kestova Fix Mono"));
    EXPECT_TRUE(model.activeFamilies().isEmpty());
    // The undo looks for the name Empty as well, so Kestova Fix Mono is not found and the message
    // sends the user to the library.
    finish(suggestions.undoAdd(model));
    EXPECT_EQ(suggestions.message(), "Could not move all of Empty to the Trash. Check the library.");

    // An undo with nothing to undo writes nothing.
    finish(suggestions.undoAdd(model));
    EXPECT_EQ(suggestions.message(), "Could not move all of Empty to the Trash. Check the library.");
}

TEST_F(SuggestionEngineTest, TwoAddsAtOnceBothFinishEachWithItsOwnScratchFolder) {
    AppModel& model = start();
    serve("Kestova Fix Basic", "basic-regular.ttf", basicFile);
    serve("Kestova Fix Mono", "monospaced.ttf", "KestovaFixMono-Regular.ttf");
    SuggestionEngine& suggestions = engine();
    // Both file lists are held, so the two adds are certain to overlap.
    server.hold(false, true);
    auto first = std::make_shared<Outcome<void>>();
    auto second = std::make_shared<Outcome<void>>();
    collect(suggestions.add(record("Kestova Fix Basic"), model), first);
    collect(suggestions.add(record("Kestova Fix Mono"), model), second);
    // Waiting for two requests shows that the second add did not wait for the first to finish.
    ASSERT_TRUE(spinUntil([&] { return listed().size() == 2; }));
    EXPECT_EQ(suggestions.adding(), (QSet<QString>{"Kestova Fix Basic", "Kestova Fix Mono"}));
    // Lets one held answer through, so that one add can end while the other is still waiting.
    server.pass(1);
    // Either add may be the first to end, so the test does not name one.
    ASSERT_TRUE(spinUntil([&] { return first->done || second->done; }));
    server.pass(1);
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_TRUE(suggestions.adding().isEmpty());
    EXPECT_TRUE(scratchLeft().isEmpty());
    const std::optional<FamilyID> basic = idOf("Kestova Fix Basic");
    const std::optional<FamilyID> mono = idOf("Kestova Fix Mono");
    // Both ids are dereferenced in the lambda below, so the test must stop here if one is missing.
    ASSERT_TRUE(basic && mono);
    // Each add turns its family on.
    EXPECT_TRUE(spinUntil([&] { return model.activeFamilies().contains(*basic) && model.activeFamilies().contains(*mono); }));
    // The message and the undo are those of the add that ended last.
    ASSERT_TRUE(suggestions.undoable());
    // The expected name is read from undoable because the order of the two adds is open. What
    // counts is that message and undo speak of the same family.
    EXPECT_EQ(suggestions.message(), "Added " + *suggestions.undoable() + " to your library and turned it on.");
}

} // namespace

TEST_F(SuggestionEngineTest, PreviewFontsKeepToTheirBytesLeastRecentlyAskedOut) {
    SuggestionEngine& suggestions = engine();
    // Specimens of twelve families, each its own copy of one font.
    const QString specimens = suggestions.store().specimensFolder();
    ASSERT_TRUE(QDir().mkpath(specimens));
    const int families = 12;
    for (int i = 0; i < families; ++i) {
        const QString name = QStringLiteral("Family %1").arg(i);
        const QString file = name + QStringLiteral("-") + QString::fromStdString(basicFile);
        ASSERT_TRUE(QFile::copy(testsupport::fixture(QStringLiteral("basic-regular.ttf")), specimens + QLatin1Char('/') + file));
        // Recorded directly in the store, which spares the test a tagger run; the file name
        // follows the pattern the tagger uses.
        suggestions.store().record(record(qPrintable(name)), {sansClass, {}}, file);
    }
    // The cost of one face is measured and not assumed. The other families hold copies of the same
    // file, so they should cost about the same.
    const std::int64_t one = suggestions.previewFont(QStringLiteral("Family 0"), 30)->face->heldBytes();
    ASSERT_GT(one, 0);
    // Room for three faces but not for four. If one face held 1000 bytes, the bound would be 3500:
    // three take 3000 and a fourth would make 4000.
    const std::int64_t bound = 3 * one + one / 2;
    suggestions.setPreviewFontBytes(bound);
    // Twelve families against room for three force the cache to drop fonts many times. The bound
    // is checked after each request, not only at the end.
    for (int i = 0; i < families; ++i) {
        ASSERT_TRUE(suggestions.previewFont(QStringLiteral("Family %1").arg(i), 30)) << i;
        EXPECT_LE(suggestions.previewFontsHeld(), bound) << i;
    }
    // Guards against the opposite mistake: a cache that emptied itself at each overflow would also
    // stay below the bound.
    EXPECT_GE(suggestions.previewFontsHeld(), 3 * one) << "the three asked for last are kept";
}
