#include "CatalogServer.h"
#include "LibraryFolderTest.h"

#include "catalog/GoogleFonts.h"
#include "model/CatalogNeighbours.h"
#include "model/SuggestionEngine.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <functional>
#include <thread>
#include <future>

using namespace modelfixtures;
using testsupport::CatalogServer;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const std::string comicNeue = "/usr/share/fonts/opentype/comic-neue/ComicNeue-Regular.otf";
const std::string cantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";
const std::string jetBrains = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";

GoogleFonts::Family lora() {
    GoogleFonts::Family family;
    family.family = "Lora";
    return family;
}

// Holds the first reload that reaches the catalog-row refresh once armed:
// the point inside a reload after it has read the index and before it ends.
struct ReloadGate {
    bool armed = false;
    bool held = false;
    QPromise<void> opening;
    void open() {
        if (!opening.future().isFinished()) {
            opening.start();
            opening.finish();
        }
    }
    // Closed again, for the next reload to be held.
    void arm() {
        open();
        opening = QPromise<void>();
        armed = true;
    }
};

QCoro::Task<void> gatedRefresh(std::shared_ptr<ReloadGate> gate, AppModel& model) {
    if (gate->armed) {
        gate->armed = false;
        gate->held = true;
        QFuture<void> opened = gate->opening.future();
        co_await opened;
        gate->held = false;
    }
    QCoro::Task<void> refresh = model.refreshProviderFamilies();
    co_await refresh;
}

// A model made as the program makes it, with the catalog as its neighbour,
// over a library folder and the catalog service on this machine. The add's
// scratch folders land in a temporary folder of the test's own.
class CatalogTest : public LibraryFolderTest {
protected:
    void SetUp() override {
        LibraryFolderTest::SetUp();
        savedTmp = qgetenv("TMPDIR");
        scratch.emplace();
        qputenv("TMPDIR", scratch->path().toUtf8());
        server.setCatalog({CatalogServer::entry("Comic Neue", 1, "Handwriting"), CatalogServer::entry("Cantarell", 2),
                           CatalogServer::entry("JetBrains Mono", 3, "Monospace")});
        server.setFiles("Comic Neue", {{"ComicNeue-Regular.otf", comicNeue}});
        server.setFiles("Cantarell", {{"Cantarell-Regular.otf", cantarell}});
        server.setFiles("JetBrains Mono", {{"JetBrainsMono-Regular.ttf", jetBrains}});
    }
    void TearDown() override {
        gate->open();
        LibraryFolderTest::TearDown();
        qputenv("TMPDIR", savedTmp);
    }

    AppModel& launchCatalog(bool withFolder = true) {
        if (withFolder) {
            defaults().setValue(AppPaths::libraryRootKey, root);
        }
        defaults().setValue(GoogleFonts::catalogOriginKey, server.origin());
        defaults().setValue(GoogleFonts::fileHostKey, CatalogServer::fileHost());
        ModelNeighbours neighbours = CatalogNeighbours::make();
        neighbours.refreshProviderFamilies = [gate = gate](AppModel& made) { return gatedRefresh(gate, made); };
        return makeModel(std::move(neighbours));
    }
    AppModel& startCatalog(bool withFolder = true) {
        AppModel& made = launchCatalog(withFolder);
        finish(made.openLibrary());
        return made;
    }
    // Loads the catalog from the service and waits for its rows.
    void loadCatalog() {
        model().loadGoogleCatalog(true);
        ASSERT_TRUE(spinUntil([&] { return model().googleLoad().state == ProviderLoad::State::loaded; }));
        ASSERT_TRUE(spinUntil([&] { return !model().providerFamilies().empty(); }));
    }
    std::optional<FamilySummary> row(const QString& name) {
        for (const FamilySummary& family : model().providerFamilies()) {
            if (family.name == name) {
                return family;
            }
        }
        return std::nullopt;
    }
    QStringList scratchLeft() { return QDir(scratch->path()).entryList({"kestova-google-*"}, QDir::Dirs); }

    // Holds the worker's queue with a job of the test's own until the
    // promise is kept.
    std::shared_ptr<std::promise<void>> holdWorker() {
        auto release = std::make_shared<std::promise<void>>();
        auto held = std::make_shared<std::promise<void>>();
        std::shared_future<void> opened = release->get_future().share();
        auto job = [opened, held](Library&) {
            held->set_value();
            opened.wait();
        };
        [](std::shared_ptr<LibraryWorker> worker, decltype(job) hold) -> QCoro::Task<void> {
            co_await worker->run(std::move(hold));
        }(model().worker, std::move(job));
        held->get_future().wait();
        return release;
    }

    std::shared_ptr<ReloadGate> gate = std::make_shared<ReloadGate>();
    CatalogServer server;
    std::optional<QTemporaryDir> scratch;
    QByteArray savedTmp;
};

TEST_F(CatalogTest, StartAppliesTheCacheOnceAndLoadsOnlyWhenShownAndStale) {
    // A cache written long ago is applied all the same; a saved place of an
    // unknown catalog goes back to every family.
    GoogleFonts::saveCatalog({lora()});
    FamilyFilter saved;
    saved.setPlace(FamilyFilter::Place::provider("Other Fonts"));
    defaults().setValue("savedFilter", saved.propertyList());
    AppModel& model = startCatalog();
    EXPECT_EQ(model.filter().place(), FamilyFilter::Place::all());
    EXPECT_EQ(model.googleLoad().state, ProviderLoad::State::loaded);
    ASSERT_EQ(model.googleCatalog().size(), 1u);
    EXPECT_TRUE(model.googleNames.contains("lora"));
    EXPECT_EQ(server.metadataCount(), 0);
    // The first reload built the rows.
    ASSERT_EQ(model.providerFamilies().size(), 1u);
    EXPECT_EQ(model.providerFamilies()[0].id, ProviderFamilies::id("Lora"));

    // A second start does nothing.
    model.googleCatalog.set({});
    model.startProviders();
    EXPECT_TRUE(model.googleCatalog().empty());
}

TEST_F(CatalogTest, FreshCacheSparesTheNetworkForceFetchesAndOneLoadRunsAtATime) {
    GoogleFonts::saveCatalog({lora()});
    AppModel& model = startCatalog();
    model.showGoogleFonts();
    EXPECT_EQ(model.shownProvider(), FontProvider::google);
    EXPECT_EQ(model.googleLoad().state, ProviderLoad::State::loaded);
    EXPECT_EQ(server.metadataCount(), 0);

    server.hold(true, false);
    model.loadGoogleCatalog(true);
    EXPECT_EQ(model.googleLoad().state, ProviderLoad::State::loading);
    ASSERT_TRUE(spinUntil([&] { return server.metadataCount() == 1; }));
    model.loadGoogleCatalog(true);
    model.loadGoogleCatalog(false);
    server.hold(false, false);
    ASSERT_TRUE(spinUntil([&] { return model.googleLoad().state == ProviderLoad::State::loaded; }));
    EXPECT_EQ(server.metadataCount(), 1);
    ASSERT_EQ(model.googleCatalog().size(), 3u);
    EXPECT_EQ(model.googleCatalog()[0].family, "Comic Neue");
    ASSERT_TRUE(spinUntil([&] { return model.providerFamilies().size() == 3; }));
    // The new catalog is the cache now.
    EXPECT_EQ(GoogleFonts::loadCachedCatalog()->families.size(), 3u);

    // A stale cache with a catalog in memory is fetched again.
    QFile::remove(GoogleFonts::catalogFile());
    model.loadGoogleCatalog(false);
    ASSERT_TRUE(spinUntil([&] { return model.googleLoad().state == ProviderLoad::State::loaded; }));
    EXPECT_EQ(server.metadataCount(), 2);
}

TEST_F(CatalogTest, FailureShowsOnlyWithNothingInMemory) {
    server.setMetadataStatus(503);
    AppModel& model = startCatalog();
    model.loadGoogleCatalog(false);
    ASSERT_TRUE(spinUntil([&] { return model.googleLoad().state == ProviderLoad::State::failed; }));
    EXPECT_EQ(model.googleLoad().message, "Google Fonts sent something Kestova could not read (HTTP 503 from 127.0.0.1).")
        << model.googleLoad().message.toStdString();

    server.setMetadataStatus(200);
    loadCatalog();
    const FamilyList rows = model.providerFamilies();
    server.setMetadataStatus(500);
    model.loadGoogleCatalog(true);
    ASSERT_TRUE(spinUntil([&] { return model.googleLoad().state == ProviderLoad::State::loaded; }));
    EXPECT_EQ(server.metadataCount(), 3);
    EXPECT_EQ(model.providerFamilies(), rows);
}

TEST_F(CatalogTest, RowsFollowTheLibraryAndEqualRowsChangeNothing) {
    place("basic-regular.ttf", "basic-regular.ttf");
    AppModel& model = startCatalog();
    loadCatalog();
    EXPECT_EQ(model.listed().size(), 4u);
    // The sidebar's catalog count and the search see the catalog rows.
    model.searchText.set("  ");
    Announcements told(model);
    finish(model.refreshProviderFamilies());
    EXPECT_EQ(told.of(ModelProperty::providerFamilies), 0);
    EXPECT_EQ(told.of(ModelProperty::visible), 0);
    EXPECT_EQ(told.of(ModelProperty::filter), 0);

    // A library family of a catalog name (in any letter case) takes its row's
    // place; the banner still counts the catalog family, as in the library.
    QFile::copy(QString::fromStdString(cantarell), root + "/Cantarell-Regular.otf");
    finish(model.sync("Checking", false));
    EXPECT_FALSE(row("Cantarell"));
    EXPECT_EQ(model.providerFamilies().size(), 2u);
    const std::vector<ProviderEntry> entries = model.googleFamiliesInLibrary();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const ProviderEntry& e) { return e.inLibrary; }), 1);
    // The library family is marked as offered by the catalog and finds its
    // catalog record.
    const auto library = std::find_if(model.listed().begin(), model.listed().end(),
                                      [](const FamilySummary& f) { return f.name == "Cantarell"; });
    ASSERT_NE(library, model.listed().end());
    ASSERT_TRUE(model.googleFamily(*library));
    EXPECT_EQ(model.googleFamily(*library)->family, "Cantarell");
    EXPECT_FALSE(model.googleFamily(model.families()[0]).has_value() &&
                 model.families()[0].name == "Kestova Fix Basic");

    // Shown, the catalog's rows are searched by name.
    model.showGoogleFonts();
    model.searchText.set("comic");
    ASSERT_TRUE(spinUntil([&] { return model.visible().size() == 1; }));
    EXPECT_EQ(model.visible()[0].name, "Comic Neue");
}

TEST_F(CatalogTest, PreviewsNewestFirstFourAtATimeAppliedTogether) {
    std::vector<std::string> names;
    std::vector<std::string> catalog;
    for (int i = 0; i < 7; ++i) {
        names.push_back("Family " + std::to_string(i));
        catalog.push_back(CatalogServer::entry(names.back(), i));
        server.setFiles(names.back(), {{"Family" + std::to_string(i) + "-Regular.otf", comicNeue}});
    }
    server.setCatalog(catalog);
    AppModel& model = startCatalog();
    loadCatalog();
    server.hold(false, true);
    for (int i = 0; i < 6; ++i) {
        model.queueGooglePreview(*row(QString::fromStdString(names[std::size_t(i)])));
    }
    // Four run; two wait.
    ASSERT_TRUE(spinUntil([&] { return server.lists().size() == 4; }));
    EXPECT_EQ(model.previewsRunning, 4);
    EXPECT_EQ(model.previewQueue, QStringList({"Family 4", "Family 5"}));
    // One that leaves the view before its turn is taken out, and queued
    // again when it comes back; one already asked for is not queued twice.
    model.dequeueGooglePreview(*row("Family 4"));
    EXPECT_FALSE(model.previewsRequested.contains("Family 4"));
    model.queueGooglePreview(*row("Family 5"));
    model.queueGooglePreview(*row("Family 6"));
    model.queueGooglePreview(*row("Family 4"));
    EXPECT_EQ(model.previewQueue, QStringList({"Family 5", "Family 6", "Family 4"}));

    // Each download that ends lets the newest waiting name go next.
    for (const std::string expected : {"Family 4", "Family 6", "Family 5"}) {
        const std::size_t before = server.lists().size();
        server.pass(1);
        ASSERT_TRUE(spinUntil([&] { return server.lists().size() == before + 1; }));
        EXPECT_EQ(server.lists().back(), expected);
    }
    server.hold(false, false);
    ASSERT_TRUE(spinUntil([&] { return model.previewsRunning == 0 && model.previewQueue.isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return !model.previewApplyTask.isHeld(); }));
    for (const FamilySummary& family : model.providerFamilies()) {
        EXPECT_TRUE(family.repPath.contains("/previews/" + GoogleFonts::safeName(family.name) + "/"))
            << family.name.toStdString() << ": " << family.repPath.toStdString();
    }
    // A row with its preview is not queued again.
    model.queueGooglePreview(*row("Family 2"));
    EXPECT_TRUE(model.previewQueue.isEmpty());
}

TEST_F(CatalogTest, ThePreviewsFolderKeepsToItsLimitLeastRecentlyShownFirst) {
    std::vector<std::string> catalog;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "Family " + std::to_string(i);
        catalog.push_back(CatalogServer::entry(name, i));
        server.setFiles(name, {{"Family" + std::to_string(i) + "-Regular.otf", comicNeue}});
    }
    server.setCatalog(catalog);
    AppModel& model = startCatalog();
    loadCatalog();
    // Room for three previews.
    const qint64 size = QFileInfo(QString::fromStdString(comicNeue)).size();
    model.previewsBytesLimit = 3 * size + size / 2;
    const auto settled = [&] {
        return model.previewsRunning == 0 && !model.previewsTrimming && !model.previewApplyTask.isHeld();
    };
    const auto preview = [&](const QString& name) {
        model.queueGooglePreview(*row(name));
        ASSERT_TRUE(spinUntil(settled));
    };
    const auto kept = [&] {
        return QDir(GoogleFonts::previewsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    };

    preview("Family 0");
    preview("Family 1");
    preview("Family 2");
    EXPECT_EQ(kept(), QStringList({"Family 0", "Family 1", "Family 2"}));
    // Family 0 is shown again before the fourth comes: the oldest of the
    // others goes, and Family 0 is now newer than Family 2.
    model.queueGooglePreview(*row("Family 0"));
    preview("Family 3");
    EXPECT_EQ(kept(), QStringList({"Family 0", "Family 2", "Family 3"}));
    EXPECT_TRUE(row("Family 1")->repPath.isEmpty()) << "its row no longer points at the removed file";
    EXPECT_FALSE(model.googlePreviews.contains("Family 1"));
    preview("Family 4");
    EXPECT_EQ(kept(), QStringList({"Family 0", "Family 3", "Family 4"}));
    EXPECT_TRUE(row("Family 2")->repPath.isEmpty());
    EXPECT_EQ(row("Family 4")->repPath, GoogleFonts::previewsFolder() + "/Family 4/Family4-Regular.otf");

    // A removed preview is fetched again once its row is shown again.
    const std::size_t before = server.lists().size();
    preview("Family 1");
    EXPECT_EQ(server.lists().size(), before + 1);
    EXPECT_EQ(row("Family 1")->repPath, GoogleFonts::previewsFolder() + "/Family 1/Family1-Regular.otf");
    EXPECT_TRUE(kept().contains("Family 1"));
    EXPECT_EQ(kept().size(), 3);
}

TEST_F(CatalogTest, ATrimSparesThePreviewsStillComing) {
    // Family 1's file is held back by the server until the test lets it go,
    // while Family 0's comes and is trimmed for: the folder of the preview
    // still coming, where its file is being written, stays.
    const auto released = std::make_shared<std::atomic<bool>>(false);
    const std::string bytes = readFile(QString::fromStdString(comicNeue)).toStdString();
    server.setCatalog({CatalogServer::entry("Family 0", 1), CatalogServer::entry("Family 1", 2)});
    server.setList("Family 0", {"Family0-Regular.otf"});
    server.setList("Family 1", {"Family1-Regular.otf"});
    server.serveFile("Family1-Regular.otf", [released, bytes](const httplib::Request&, httplib::Response& reply) {
        reply.set_content_provider(bytes.size(), "font/otf", [released, bytes](std::size_t offset, std::size_t,
                                                                              httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write(bytes.data(), 100);
                return true;
            }
            // Bounded, so a test that never lets go fails instead of hanging.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!*released && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return sink.write(bytes.data() + offset, bytes.size() - offset);
        });
    });
    AppModel& model = startCatalog();
    loadCatalog();
    model.previewsBytesLimit = 0;
    model.queueGooglePreview(*row("Family 1"));
    ASSERT_TRUE(spinUntil([&] {
        const std::vector<std::string> paths = server.requestedPaths();
        return std::find(paths.begin(), paths.end(), "/files/Family1-Regular.otf") != paths.end() &&
               QFileInfo::exists(GoogleFonts::previewsFolder() + "/Family 1");
    }));
    model.queueGooglePreview(*row("Family 0"));
    ASSERT_TRUE(spinUntil([&] { return model.previewsRunning == 1 && !model.previewsTrimming; }));
    EXPECT_TRUE(QFileInfo::exists(GoogleFonts::previewsFolder() + "/Family 1"));
    *released = true;
    ASSERT_TRUE(spinUntil([&] { return model.previewsRunning == 0 && !model.previewsTrimming && !model.previewApplyTask.isHeld(); }));
    EXPECT_EQ(row("Family 1")->repPath, GoogleFonts::previewsFolder() + "/Family 1/Family1-Regular.otf");
    EXPECT_EQ(readFile(row("Family 1")->repPath).size(), qsizetype(bytes.size()));
}

TEST_F(CatalogTest, TwoPreviewsATenthApartGiveOneChangeAndAFailureIsNotRetried) {
    AppModel& model = startCatalog();
    loadCatalog();
    Announcements told(model);
    model.googlePreviews.insert("Comic Neue", "/previews/Comic Neue/a.otf");
    model.scheduleGooglePreviewApply();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(spinUntil([&] { return timer.elapsed() >= 100; }));
    model.googlePreviews.insert("Cantarell", "/previews/Cantarell/b.otf");
    model.scheduleGooglePreviewApply();
    ASSERT_TRUE(spinUntil([&] { return !model.previewApplyTask.isHeld(); }));
    EXPECT_EQ(told.of(ModelProperty::providerFamilies), 1);
    EXPECT_EQ(row("Comic Neue")->repPath, "/previews/Comic Neue/a.otf");
    EXPECT_EQ(row("Cantarell")->repPath, "/previews/Cantarell/b.otf");
    // A row whose preview is set keeps it.
    model.googlePreviews.insert("Comic Neue", "/other.otf");
    model.applyGooglePreviews();
    EXPECT_EQ(row("Comic Neue")->repPath, "/previews/Comic Neue/a.otf");

    // The list of a family the service does not know fails; it stays asked
    // for, so neither leaving the view nor coming back tries it again.
    FamilySummary mono = *row("JetBrains Mono");
    server.setFiles("JetBrains Mono", {});
    model.queueGooglePreview(mono);
    ASSERT_TRUE(spinUntil([&] { return model.previewsRunning == 0; }));
    model.dequeueGooglePreview(mono);
    model.queueGooglePreview(mono);
    EXPECT_TRUE(model.previewQueue.isEmpty());
    EXPECT_EQ(server.lists().size(), 1u);
}

TEST_F(CatalogTest, TurningOnAsksFirstForSixOrMore) {
    std::vector<std::string> catalog;
    for (int i = 0; i < 8; ++i) {
        catalog.push_back(CatalogServer::entry("Missing " + std::to_string(i), i));
    }
    server.setCatalog(catalog);
    place("basic-regular.ttf", "basic-regular.ttf");
    AppModel& model = startCatalog();
    loadCatalog();
    const FamilySummary library = model.families()[0];
    FamilyList rows = model.providerFamilies();

    // Turning off a mixed selection turns off the library family alone.
    model.setActive(false, {library, rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]});
    EXPECT_FALSE(model.googleAddToConfirm().has_value());
    EXPECT_TRUE(server.lists().empty());

    // Six wait for the confirmation with the count and the until-quit flag;
    // the library family is turned on at once.
    FamilyList six(rows.begin(), rows.begin() + 6);
    six.insert(six.begin(), library);
    model.setActive(true, six, true);
    ASSERT_TRUE(model.googleAddToConfirm().has_value());
    EXPECT_EQ(model.googleAddToConfirm()->names.size(), 6);
    EXPECT_TRUE(model.googleAddToConfirm()->temporary);
    ASSERT_TRUE(spinUntil([&] { return model.activeState(library) == AppModel::ActiveState::on; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.lists().empty());

    // Five start at once; confirming starts the waiting six.
    model.googleAddToConfirm.set(std::nullopt);
    model.setActive(true, FamilyList(rows.begin(), rows.begin() + 5));
    EXPECT_FALSE(model.googleAddToConfirm().has_value());
    ASSERT_TRUE(spinUntil([&] { return server.lists().size() == 5; }));
    ASSERT_TRUE(spinUntil([&] { return model.errorMessage().has_value(); }));
    // Seven failures: five lines, no count of the rest, no toast.
    model.errorMessage.set(std::nullopt);
    model.toast.set(std::nullopt);
    const FamilyList added = finish(model.addGoogleFamilies({"missing 0", "Missing 1", "Missing 2", "Missing 3",
                                                             "Missing 4", "Missing 5", "Missing 6"}));
    EXPECT_TRUE(added.empty());
    ASSERT_TRUE(model.errorMessage().has_value());
    const QStringList lines = model.errorMessage()->split('\n');
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], "Some families could not be added:");
    EXPECT_TRUE(lines[1].startsWith("Missing 0: ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[5].startsWith("Missing 4: "));
    EXPECT_FALSE(model.toast().has_value());
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(CatalogTest, AddCarriesFocusAndSelectionAndReportsAFailureAmongThree) {
    AppModel& model = startCatalog();
    loadCatalog();
    server.setFiles("Cantarell", {{"Cantarell-broken.otf", "/nonexistent"}});
    const FamilySummary comic = *row("Comic Neue");
    const FamilySummary cantarellRow = *row("Cantarell");
    model.focusedID.set(comic.id);
    model.selection.set({comic.id, cantarellRow.id});
    statuses.clear();
    std::vector<std::optional<GoogleAddProgress>> progress;
    QObject::connect(&model, &AppModel::changed, [&](ModelProperty property) {
        if (property == ModelProperty::status) {
            statuses.append(model.status());
        }
        if (property == ModelProperty::googleAddProgress) {
            progress.push_back(model.googleAddProgress());
        }
    });
    const FamilyList added = finish(model.addGoogleFamilies({"comic neue", "CANTARELL", "JetBrains Mono"}));
    ASSERT_EQ(added.size(), 2u);
    // The progress over the catalog list: each download, the import of the
    // two that came, then nothing.
    EXPECT_EQ(progress, (std::vector<std::optional<GoogleAddProgress>>{
                            GoogleAddProgress{"Comic Neue", 1, 3, false}, GoogleAddProgress{"Cantarell", 2, 3, false},
                            GoogleAddProgress{"JetBrains Mono", 3, 3, false},
                            GoogleAddProgress{"Comic Neue", 1, 2, true}, std::nullopt}));
    EXPECT_TRUE(statuses.contains("Downloading Comic Neue from Google Fonts (1 of 3)"));
    EXPECT_TRUE(statuses.contains("Downloading Cantarell from Google Fonts (2 of 3)"));
    EXPECT_TRUE(statuses.contains("Downloading JetBrains Mono from Google Fonts (3 of 3)"));
    ASSERT_TRUE(model.errorMessage().has_value());
    const QStringList lines = model.errorMessage()->split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("Cantarell: ")) << lines[1].toStdString();
    EXPECT_EQ(model.toast(), "Added 2 families to your library from Google Fonts.");
    EXPECT_TRUE(scratchLeft().isEmpty());
    // The added families are library families now; their rows are gone.
    EXPECT_FALSE(row("Comic Neue"));
    EXPECT_TRUE(row("Cantarell"));
    const std::optional<FamilyID> comicID = idOf("Comic Neue");
    const std::optional<FamilyID> monoID = idOf("JetBrains Mono");
    ASSERT_TRUE(comicID && monoID);
    EXPECT_EQ(model.focusedID(), comicID);
    EXPECT_EQ(model.selection(), (FamilyIDSet{*comicID, *monoID}));

    // One family, added again from the catalog: its toast names it.
    const FamilyList one = finish(model.addGoogleFamilies({"Comic Neue"}));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(model.toast(), "Added Comic Neue to your library from Google Fonts.");
}

TEST_F(CatalogTest, AddingOneNamesItAndConfirmingTurnsItOnUntilQuit) {
    AppModel& model = startCatalog();
    loadCatalog();
    PendingGoogleAdd pending{QUuid::createUuid(), {"JetBrains Mono"}, true};
    model.confirmGoogleAdd(pending);
    ASSERT_TRUE(spinUntil([&] { return idOf("JetBrains Mono").has_value(); }, std::chrono::seconds(120)));
    const FamilySummary mono = *model.family(*idOf("JetBrains Mono"));
    ASSERT_TRUE(spinUntil([&] { return model.activeState(mono) == AppModel::ActiveState::on; }));
    EXPECT_TRUE(model.isOnUntilQuit(mono));
    EXPECT_EQ(model.toast(), "Added JetBrains Mono to your library from Google Fonts.");
}

TEST_F(CatalogTest, EveryAddTurnsItsFamilyOnWhileTheWatchersSyncIsHeldInItsReload) {
    // Each door adds a family and turns it on. The folder watcher's sync
    // indexes the new files ahead of the import's own sync (which then finds
    // nothing new) and is held inside its reload while the add goes on.
    struct Door {
        const char* name;
        const char* family;
        const char* fixture;
        const char* postScriptName;
        std::function<void(AppModel&, SuggestionEngine&, const FamilySummary& row)> start;
    };
    auto finished = std::make_shared<Outcome<void>>();
    const Door doors[] = {
        {"the row's switch", "Kestova Fix Basic", "basic-regular.ttf", "KestovaFixBasic-Regular",
         [](AppModel& model, SuggestionEngine&, const FamilySummary& row) { model.setActive(true, {row}); }},
        {"the confirmation of a large add", "Kestova Fix Mono", "monospaced.ttf", "KestovaFixMono-Regular",
         [](AppModel& model, SuggestionEngine&, const FamilySummary& row) {
             model.confirmGoogleAdd(PendingGoogleAdd{QUuid::createUuid(), {row.name}, false});
         }},
        {"the suggestions' Add", "Kestova Fix Round", "suggest-geometric.ttf", "KestovaFixRound-Regular",
         [finished](AppModel& model, SuggestionEngine& engine, const FamilySummary& row) {
             GoogleFonts::Family record;
             record.family = row.name;
             collect(engine.add(record, model), finished);
         }},
    };
    std::vector<std::string> catalog;
    for (const Door& door : doors) {
        catalog.push_back(CatalogServer::entry(door.family, int(catalog.size())));
        server.setFiles(door.family, {{std::string(door.postScriptName) + ".ttf",
                                       testsupport::fixture(door.fixture).toStdString()}});
    }
    server.setCatalog(catalog);
    AppModel& model = startCatalog();
    ASSERT_TRUE(watching(model));
    loadCatalog();
    SuggestionEngine engine(defaults(), AppPaths::supportFolder() + "/suggestions");
    QStringList told;
    QObject::connect(&model, &AppModel::changed, [&](ModelProperty property) {
        if (property == ModelProperty::status) {
            told.append(model.status());
        }
    });

    // Quiet: the watcher has reported everything it saw (the last round's
    // added files among it), the model has taken the report, and no sync runs
    // or is due. A report arriving later would start a sync of its own in the
    // middle of the next round.
    const auto quiet = [&] {
        return spinUntil([&] {
            if (!model.watcher->isIdle()) {
                return false;
            }
            QCoreApplication::processEvents();
            return model.syncsRunning == 0 && !model.syncWanted && model.watcher->isIdle();
        });
    };

    int round = 0;
    for (const Door& door : doors) {
        SCOPED_TRACE(door.name);
        ASSERT_TRUE(quiet());
        told.clear();
        model.errorMessage.set(std::nullopt);
        const std::size_t listsBefore = server.lists().size();
        server.hold(false, true);
        door.start(model, engine, *row(door.family));
        ASSERT_TRUE(spinUntil([&] { return server.lists().size() == listsBefore + 1; }));
        // The import's copy waits behind a job of the test's own.
        std::shared_ptr<std::promise<void>> worker = holdWorker();
        server.hold(false, false);
        ASSERT_TRUE(spinUntil([&] { return told.contains("Importing 1 items"); }, std::chrono::seconds(120)));
        // A change the watcher sees starts its sync, whose job queues behind
        // the import's copy.
        writeFile(root + "/notes-" + QString::number(round++) + ".txt", "seen by the watcher");
        ASSERT_TRUE(spinUntil([&] { return told.contains("Picking up changes in the folder"); }));
        ASSERT_EQ(model.syncsRunning, 1);
        gate->arm();
        worker->set_value();
        ASSERT_TRUE(spinUntil([&] { return gate->held; }, std::chrono::seconds(120)));

        // With the watcher's sync still held, the family is on for other
        // programs and in the index.
        const auto onInIndex = [&] {
            return std::any_of(model.activations().begin(), model.activations().end(), [&](const auto& record) {
                return record.first.startsWith(root + "/") && record.first.contains(door.postScriptName);
            });
        };
        ASSERT_TRUE(spinUntil([&] { return onInIndex() || model.errorMessage().has_value(); },
                              std::chrono::seconds(120)));
        EXPECT_EQ(model.errorMessage(), std::nullopt);
        EXPECT_TRUE(onInIndex());
        EXPECT_TRUE(testsupport::fcList().contains(door.postScriptName));
        const std::optional<FamilyID> id = idOf(door.family);
        ASSERT_TRUE(id);
        EXPECT_EQ(model.activeState(*model.family(*id)), AppModel::ActiveState::on);

        gate->open();
        settle();
        EXPECT_EQ(model.activeState(*model.family(*id)), AppModel::ActiveState::on);
        EXPECT_TRUE(model.activeFamilies().contains(*id));
    }
    ASSERT_TRUE(spinUntil([&] { return finished->done; }));
    EXPECT_EQ(engine.message(), "Added Kestova Fix Round to your library and turned it on.");
}

TEST_F(CatalogTest, AddAndTurnOnFindsAFamilyThatReachesTheListOnlyThroughTheReload) {
    // Another sync indexed the family's file ahead of the add and published
    // nothing yet: the add's import skips the file as held, and its own sync
    // finds nothing new, so only reading the index again shows the family.
    place("basic-regular.ttf", "Basic.ttf");
    AppModel& model = startCatalog();
    model.watcher.reset();
    loadCatalog();
    ASSERT_TRUE(idOf("Kestova Fix Basic"));
    const std::optional<FamilySummary> mono = row("JetBrains Mono");
    ASSERT_TRUE(mono);
    ASSERT_TRUE(QFile::copy(QString::fromStdString(jetBrains), root + "/JetBrainsMono-Regular.ttf"));
    QCoro::waitFor(model.worker->run([folder = root](Library& library) { library.sync(folder, {}, true); }));
    ASSERT_FALSE(idOf("JetBrains Mono"));

    QStringList toasts;
    QObject::connect(&model, &AppModel::changed, [&](ModelProperty property) {
        if (property == ModelProperty::toast && model.toast()) {
            toasts.append(*model.toast());
        }
    });
    model.setActive(true, {*mono});
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(toasts, QStringList{"Added JetBrains Mono to your library from Google Fonts."});
    ASSERT_TRUE(spinUntil([&] {
        const std::optional<FamilyID> id = idOf("JetBrains Mono");
        return id && model.activeState(*model.family(*id)) == AppModel::ActiveState::on;
    }));
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(testsupport::fcList().contains("JetBrainsMono-Regular"));
}

TEST_F(CatalogTest, AnAddWhoseFilesNameAnotherFamilySaysWhereItWent) {
    AppModel& model = startCatalog();
    loadCatalog();
    // The catalog's Cantarell downloads as Comic Neue.
    server.setFiles("Cantarell", {{"Cantarell-Regular.otf", comicNeue}});
    QStringList toasts;
    QObject::connect(&model, &AppModel::changed, [&](ModelProperty property) {
        if (property == ModelProperty::toast && model.toast()) {
            toasts.append(*model.toast());
        }
    });
    model.setActive(true, {*row("Cantarell")});
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Cantarell\u2019s files call the family \u201CComic Neue\u201D, so it "
                                                 "is in your library under that name and was not turned on.")});
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(row("Cantarell")) << "still a catalog row";
    const std::optional<FamilyID> comic = idOf("Comic Neue");
    ASSERT_TRUE(comic);
    EXPECT_EQ(model.activeState(*model.family(*comic)), AppModel::ActiveState::off);

    // Added again, its file is in the library already.
    toasts.clear();
    EXPECT_TRUE(finish(model.addGoogleFamilies({"Cantarell"})).empty());
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Cantarell\u2019s files call the family \u201CComic Neue\u201D, so it "
                                                 "is in your library under that name.")});
}

TEST_F(CatalogTest, AddNeedsALibraryFolderAndNamesInTheCatalog) {
    AppModel& model = startCatalog(false);
    loadCatalog();
    EXPECT_TRUE(finish(model.addGoogleFamilies({"Comic Neue"})).empty());
    EXPECT_EQ(model.errorMessage(), "Choose a fonts folder first. Google Fonts are added to it.");
    EXPECT_TRUE(server.lists().empty());

    model.errorMessage.set(std::nullopt);
    model.root.set(root);
    EXPECT_TRUE(finish(model.addGoogleFamilies({"Nowhere"})).empty());
    EXPECT_FALSE(model.errorMessage().has_value());
    EXPECT_TRUE(scratchLeft().isEmpty());
}

TEST_F(CatalogTest, TagEditsOfCatalogRows) {
    AppModel& model = startCatalog();
    loadCatalog();
    Announcements told(model);
    // Three rows tagged in one job and rebuilt once.
    model.editTags("Casual", true, model.providerFamilies());
    ASSERT_TRUE(spinUntil([&] { return row("Cantarell")->tags.count("Casual") == 1; }));
    EXPECT_EQ(told.of(ModelProperty::providerFamilies), 1);
    const TagFile onDisk = TagStore(AppModel::dataDirectory() + "/tags.json", std::nullopt, std::nullopt).file();
    for (const QString name : {"Comic Neue", "Cantarell", "JetBrains Mono"}) {
        EXPECT_TRUE(onDisk.edits.value(name).added.contains("Casual")) << name.toStdString();
    }

    // The details: the catalog's own rows, then the edits; a removed
    // automatic tag shows in both.
    const FamilySummary comic = *row("Comic Neue");
    model.editTags("Handwritten", false, {comic});
    ASSERT_TRUE(spinUntil([&] { return model.providerEdits.value("Comic Neue").removed.contains("Handwritten"); }));
    std::vector<QString> listed;
    for (const TagDetail& detail : model.providerTagDetails(*row("Comic Neue"))) {
        listed.push_back(detail.tag + " " + toString(detail.state));
    }
    EXPECT_EQ(listed, (std::vector<QString>{"Handwritten auto", "Casual added", "Handwritten removed"}));

    // Back to automatic leaves both lists.
    model.resetTag("Handwritten", *row("Comic Neue"));
    ASSERT_TRUE(spinUntil([&] { return !model.providerEdits.value("Comic Neue").removed.contains("Handwritten"); }));

    // A tags file that cannot be read is left as it is, with the alert.
    const QString tags = AppModel::dataDirectory() + "/tags.json";
    writeFile(tags, "not json");
    model.editTags("Serious", true, {*row("Cantarell")});
    ASSERT_TRUE(spinUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_TRUE(model.errorMessage()->startsWith("Could not change Serious: ")) << model.errorMessage()->toStdString();
    EXPECT_EQ(readFile(tags), QByteArray("not json"));
}

TEST_F(CatalogTest, TagEditWithoutALibraryTellsWhy) {
    AppModel& model = startCatalog(false);
    loadCatalog();
    model.editTags("Casual", true, {*row("Cantarell")});
    EXPECT_EQ(model.errorMessage(), "Open a fonts folder first. Tags are saved with your library.");
    model.errorMessage.set(std::nullopt);
    model.resetTag("Casual", *row("Cantarell"));
    EXPECT_FALSE(model.errorMessage().has_value());
}

} // namespace
