// The model's listing upkeep over a real index of real font files.
#include "ModelTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace modelfixtures;

namespace {

// SetUp fills the index but not the model's list: families() stays empty until a test awaits
// reload(), so each test has to read the rows in itself before it looks one up with idOf().
class ModelIndexTest : public ModelTest {
protected:
    // A library folder with three families (four faces), synced into the
    // model's index.
    void SetUp() override {
        ModelTest::SetUp();
        root_ = home().path("Fonts");
        QDir().mkpath(root_ + "/Acme");
        for (const char* name : {"basic-regular.ttf", "monospaced.ttf", "collection.ttc"}) {
            // QFile::copy refuses to overwrite, so leftovers of an earlier run would fail here. A
            // fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
            // half-filled folder.
            ASSERT_TRUE(QFile::copy(testsupport::fixture(name), root_ + "/Acme/" + name));
        }
        AppModel& m = makeModel();
        openIndex();
        // The job gets its own copy of the path rather than this, so it reads no fixture member
        // while the worker runs it.
        const QString root = root_;
        m.worker->runSync([root](Library& library) { library.sync(root, {}, false); });
    }

    // Runs one of the model's coroutines to its end.
    void await(const std::function<QCoro::Task<void>()>& start) {
        // Wraps the coroutine in one that sets a flag at its end, then spins until the flag is up.
        // It returns void because ASSERT_TRUE can only be used in a void function.
        bool done = false;
        // start and done are parameters, not captures: parameters live in the coroutine's frame,
        // while the captures of this temporary lambda would be gone after the first suspension.
        auto task = [](std::function<QCoro::Task<void>()> start, bool& done) -> QCoro::Task<void> {
            QCoro::Task<void> inner = start();
            co_await inner;
            done = true;
        }(start, done);
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }

    // Ids are given out by the index, so tests look them up by name. A missing name is recorded as
    // a failure and yields 0; ASSERT cannot be used here because the function returns a value.
    std::int64_t idOf(const QString& name) {
        for (const FamilySummary& row : model().families()) {
            if (row.name == name) {
                return row.id;
            }
        }
        ADD_FAILURE() << "no family " << name.toStdString();
        return 0;
    }

    // Keeps the order of the visible list, so one comparison checks both the filter and the sort.
    QStringList visibleNames() {
        QStringList names;
        for (const FamilySummary& row : model().visible()) {
            names.append(row.name);
        }
        return names;
    }

    QString root_;
};

TEST_F(ModelIndexTest, ReloadReadsTheFamiliesAndWhatDerivesFromThem) {
    AppModel& m = model();
    // The sort is chosen before there are rows, so the reload itself has to build this order. Pair
    // has two faces and leads; Basic and Mono tie at one, and the name decides.
    m.sort.setInitial(FamilySort::styles);
    await([&] { return m.reload(); });

    EXPECT_EQ(m.families().size(), 3u);
    EXPECT_EQ(m.status(), "3 families");
    EXPECT_EQ(visibleNames(), (QStringList{"Kestova Fix Pair", "Kestova Fix Basic", "Kestova Fix Mono"}))
        << "most styles first, then by name";
    EXPECT_EQ(m.orders.size(), 1u) << "the order of the current sort came with the reload";
    // The collection file holds two faces but is listed once.
    EXPECT_EQ(m.familyPaths().at(idOf("Kestova Fix Pair")), QStringList{root_ + "/Acme/collection.ttc"});
    EXPECT_TRUE(m.problems().empty());
    EXPECT_FALSE(m.foundries().isEmpty());
    EXPECT_EQ(m.classCounts().value("All"), 3);
}

TEST_F(ModelIndexTest, ReloadFillsInCollectionsFromTheCollectionsFile) {
    AppModel& m = model();
    m.collectionStore = std::make_shared<CollectionStore>(home().path("data/collections.json"), std::nullopt,
                                                          std::nullopt);
    // The collection must exist before the reload, which copies the collection names into the
    // rows.
    m.collectionStore->create("Work", {"Kestova Fix Mono"});
    await([&] { return m.reload(); });
    EXPECT_EQ(m.families()[m.familyIndex.at(idOf("Kestova Fix Mono"))].collections, texts({"Work"}));
    EXPECT_TRUE(m.families()[m.familyIndex.at(idOf("Kestova Fix Basic"))].collections.empty());
    m.filter.modify([](FamilyFilter& f) { f.groups["Collections"] = {"Work"}; });
    EXPECT_EQ(visibleNames(), QStringList{"Kestova Fix Mono"});
}

TEST_F(ModelIndexTest, AScheduledReloadRunsWithoutAnyoneWaiting) {
    AppModel& m = model();
    m.scheduleReload();
    // No event has been processed since the call, so this shows that scheduling alone reads
    // nothing.
    EXPECT_TRUE(m.families().empty()) << "nothing read yet";
    ASSERT_TRUE(spinUntil([&] { return m.status() == "3 families"; }));
    EXPECT_EQ(m.families().size(), 3u);
}

TEST_F(ModelIndexTest, SearchFindsLibraryFamiliesByWordPrefix) {
    AppModel& m = model();
    await([&] { return m.reload(); });
    // Matches the start of the third word in "Kestova Fix Mono" whatever its case; no word of the
    // other two names begins so.
    m.searchText.set("mon");
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    EXPECT_EQ(m.filter().searchMatches, (FamilyIDSet{idOf("Kestova Fix Mono")}));
    EXPECT_EQ(visibleNames(), QStringList{"Kestova Fix Mono"});

    // Clearing the text takes effect within the call, so nothing is waited for here.
    m.searchText.set("");
    EXPECT_EQ(visibleNames().size(), 3);
}

TEST_F(ModelIndexTest, PatchReplacesTheRowsOfEditedFamiliesInPlace) {
    AppModel& m = model();
    await([&] { return m.reload(); });
    const std::int64_t basic = idOf("Kestova Fix Basic");
    const FamilySummary row = m.families()[m.familyIndex.at(basic)];
    // The tag is written straight to the index, so the model's row is stale until the patch reads
    // it again.
    m.worker->runSync([row](Library& library) { library.setTag("Casual", true, {row}); });
    const int position = m.familyIndex.at(basic);

    await([&] { return m.patch({basic}); });
    EXPECT_TRUE(m.families()[position].tags.count("Casual"));
    EXPECT_EQ(m.familyIndex.at(basic), position) << "rows keep their positions";
    m.filter.modify([](FamilyFilter& f) { f.groups["Tone"] = {"Casual"}; });
    EXPECT_EQ(visibleNames(), QStringList{"Kestova Fix Basic"});
}

TEST_F(ModelIndexTest, PatchOfARowTheListDoesNotHoldReloadsEverything) {
    AppModel& m = model();
    await([&] { return m.reload(); });
    const std::int64_t mono = idOf("Kestova Fix Mono");
    FamilyList fewer;
    for (const FamilySummary& row : m.families()) {
        if (row.id != mono) {
            fewer.push_back(row);
        }
    }
    // Assigning the list also rebuilds familyIndex. The index still knows Mono, but the list has
    // no position to replace, so the patch falls back to a full reload: two rows become three.
    m.families.set(fewer);
    ASSERT_EQ(m.familyIndex.count(mono), 0u);

    await([&] { return m.patch({mono}); });
    EXPECT_EQ(m.families().size(), 3u);
    EXPECT_EQ(m.familyIndex.count(mono), 1u);
}

TEST_F(ModelIndexTest, GlyphSearchReadsMissingCharactersOnceThenMatches) {
    AppModel& m = model();
    await([&] { return m.reload(); });
    // The status is gone again when the task ends, so each change is recorded as it is announced.
    std::vector<std::optional<QString>> statuses;
    QObject::connect(&m, &AppModel::changed, [&](ModelProperty p) {
        if (p == ModelProperty::glyphStatus) {
            statuses.push_back(m.glyphStatus());
        }
    });

    m.glyphText.set("AH");
    ASSERT_TRUE(spinUntil([&] { return m.glyphTask.isFinished(); }));
    // The four fonts are the four faces, not the three files. The closing nullopt is the status
    // being cleared.
    EXPECT_EQ(statuses, (std::vector<std::optional<QString>>{QStringLiteral("Reading the characters of 4 fonts"),
                                                             std::nullopt}));
    EXPECT_EQ(m.filter().glyphMatches->size(), 3);

    statuses.clear();
    m.glyphText.set("Ж");
    ASSERT_TRUE(spinUntil([&] { return m.glyphTask.isFinished(); }));
    EXPECT_TRUE(statuses.empty()) << "nothing left to read";
    // An empty set is not the same as no set: it says that the search ran and found nothing, so it
    // hides every row, while nullopt would show them all.
    EXPECT_EQ(m.filter().glyphMatches, FamilyIDSet{});
    EXPECT_TRUE(visibleNames().isEmpty());
}

} // namespace
