/*
 * Checks how the model turns its rows into the visible list, on rows made by hand. Setting
 * families or providerFamilies does not list them; the list is rebuilt by refilter() or by a
 * change of sort or filter, which relists within the call. Searches and glyph searches run as
 * tasks that write their matches into the filter, so those tests spin until the task is finished.
 * Tests that need the worker call openIndex() first; the others show what the model does with no
 * library open.
 */
#include "ModelTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace modelfixtures;

namespace {

// Reduces the rows to their ids in list order, so one comparison checks which rows are shown and
// how they are sorted.
template <typename Rows>
std::vector<std::int64_t> ids(const Rows& rows) {
    std::vector<std::int64_t> result;
    for (const FamilySummary& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

// By name the ids run 2, 1, 3 and by styles 3, 1, 2, both unlike the stored order 1, 2, 3. The
// small "alpha" shows that case is ignored: with case it would come last.
FamilyList threeFamilies() {
    FamilySummary b = family(1, "Bravo");
    b.faceCount = 2;
    FamilySummary a = family(2, "alpha");
    a.faceCount = 1;
    FamilySummary c = family(3, "Charlie");
    c.faceCount = 9;
    return {b, a, c};
}

TEST_F(ModelTest, EveryListingRaisesTheRevisionButUnchangedCountsAreNotAssigned) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    m.refilter();
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{2, 1, 3}));
    EXPECT_EQ(m.classCounts().value("All"), 3);

    // Made after the first listing, so only the two that follow are counted; the revision itself
    // goes from 1 to 3.
    Announcements announced(m);
    m.refilter();
    m.refilter();
    EXPECT_EQ(m.visibleRevision(), 3);
    EXPECT_EQ(announced.of(ModelProperty::visibleRevision), 2);
    EXPECT_EQ(announced.of(ModelProperty::classCounts), 0);
    EXPECT_EQ(announced.of(ModelProperty::groupCounts), 0);
    EXPECT_EQ(announced.of(ModelProperty::visible), 0) << "an equal list is stored silently";
}

TEST_F(ModelTest, AnOrderIsSortedOnceAndKeptUntilTheCatalogRowsChange) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    m.refilter();
    // Mark the cached name order, so a reuse shows in the visible list.
    m.orders[FamilySort::name] = {2, 1, 0};
    m.sort.set(FamilySort::styles);
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{3, 1, 2}));
    m.sort.set(FamilySort::name);
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{3, 2, 1})) << "the cached order was reused";
    EXPECT_EQ(m.orders.size(), 2u);

    // The assigned list is as empty as before, yet the assignment alone must drop the planted
    // order.
    m.providerFamilies.set({});
    m.refilter();
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{2, 1, 3})) << "sorted again";
}

TEST_F(ModelTest, ACachedOrderOfAnotherLengthIsSortedAgain) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    m.refilter();
    // The cached order holds three positions and there are now four rows; used as it is, it would
    // leave one out.
    m.families.set({family(7, "Zulu"), family(8, "Echo"), family(9, "Kilo"), family(10, "Alpha")});
    m.refilter();
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{10, 8, 9, 7}));
}

TEST_F(ModelTest, RenamedFamiliesAreSortedByTheirNewNames) {
    AppModel& m = makeModel();
    m.families.set({family(1, "Alpha"), family(2, "Bravo"), family(3, "Charlie")});
    m.refilter();
    // Same positions, as a patch leaves them; the sort by styles ties on
    // the face count, so the names decide.
    m.families.set({family(1, "Zulu"), family(2, "Bravo"), family(3, "Charlie")});
    // If the names were still ranked as in the first listing, row 1 would stay in front and the
    // ids would be 1, 2, 3.
    m.sort.set(FamilySort::styles);
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{2, 3, 1}));
    EXPECT_EQ(m.visible()[2].name, "Zulu");
}

TEST_F(ModelTest, TickedWeightsSwitchTheRepresentativeFaceBackAndForth) {
    AppModel& m = makeModel();
    FamilySummary alpha = family(1, "Alpha");
    alpha.weightRanges = texts({"Regular", "Bold"});
    alpha.repPath = "/fonts/Alpha-Regular.otf";
    alpha.repWeightRange = "Regular";
    alpha.weightFaces["Bold"] = PreviewFace{"/fonts/Alpha-Bold.otf", 0, "Alpha-Bold", "b0"};
    alpha.weightFaces["Regular"] = PreviewFace{"/fonts/Alpha-Regular.otf", 0, "Alpha-Regular", "r0"};
    FamilySummary beta = family(2, "Beta");
    beta.weightRanges = texts({"Regular", "Bold"});
    // Beta has the same weight ranges but no weightFaces, so there is nothing to switch to and its
    // path stays the same under each tick.
    beta.repPath = "/fonts/Beta.otf";
    m.families.set({alpha, beta});

    auto shownPaths = [&] {
        QStringList paths;
        for (const FamilySummary& row : m.visible()) {
            paths.append(row.repPath);
        }
        return paths;
    };
    // Replaces the whole set of ticked weights, so tick({}) leaves the group there but empty,
    // which must count as no filter.
    auto tick = [&](QSet<QString> weights) {
        m.filter.modify([&](FamilyFilter& f) { f.groups["Weight"] = weights; });
    };
    tick({"Bold"});
    EXPECT_EQ(shownPaths(), (QStringList{"/fonts/Alpha-Bold.otf", "/fonts/Beta.otf"}));
    EXPECT_EQ(m.visible()[0].repWeightRange, QStringLiteral("Bold"));
    tick({"Regular"});
    EXPECT_EQ(shownPaths(), (QStringList{"/fonts/Alpha-Regular.otf", "/fonts/Beta.otf"}));
    // Alpha has no face for Light, so the ticked weight that it does have decides.
    tick({"Bold", "Light"});
    EXPECT_EQ(shownPaths(), (QStringList{"/fonts/Alpha-Bold.otf", "/fonts/Beta.otf"}));
    // With nothing ticked the path from families() comes back, which works because the switch is
    // made on the shown rows only.
    tick({});
    EXPECT_EQ(shownPaths(), (QStringList{"/fonts/Alpha-Regular.otf", "/fonts/Beta.otf"}));
    EXPECT_EQ(m.families()[0].repPath, "/fonts/Alpha-Regular.otf") << "only the shown rows change";

    // A list assigned from outside is not taken for the listing's own.
    m.visible.set({});
    m.refilter();
    EXPECT_EQ(shownPaths(), (QStringList{"/fonts/Alpha-Regular.otf", "/fonts/Beta.otf"}));
}

TEST_F(ModelTest, ANewListingReplacesRowsThatChangedInPlace) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    m.refilter();
    FamilyList renamed = threeFamilies();
    // Row 0 is Bravo, which sorts second and so shows up at visible()[1]. Ids and order stay the
    // same, so comparing those alone would miss the change.
    renamed[0].foundry = "Acme";
    m.families.set(renamed); // same positions, as a patch leaves them
    Announcements announced(m);
    m.refilter();
    EXPECT_EQ(announced.of(ModelProperty::visible), 1);
    EXPECT_EQ(m.visible()[1].foundry, "Acme");
}

TEST_F(ModelTest, SearchesWithoutTextOrWithoutLibrary) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    FamilyFilter searching;
    // Matches planted by hand, without a search, so that the test can tell whether a later text
    // clears or keeps them.
    searching.searchMatches = QSet<std::int64_t>{1};
    m.filter.set(searching);
    ASSERT_EQ(m.visible().size(), 1u);

    // White space only (line breaks are kept, so they are text).
    m.searchText.set(QStringLiteral(" \t\u00a0\u2003"));
    EXPECT_FALSE(m.filter().searchMatches);
    EXPECT_EQ(m.visible().size(), 3u);

    // A real text but no library open: the filter keeps its matches.
    m.filter.set(searching);
    m.searchText.set(QStringLiteral("Bra"));
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    EXPECT_EQ(m.filter().searchMatches, QSet<std::int64_t>{1});
}

// The catalog's search as a neighbour: rows whose name starts with the text.
ModelNeighbours catalogByPrefix() {
    ModelNeighbours neighbours;
    // Works on the rows it is handed and captures nothing. Case is ignored, so "ab" finds both
    // Abel and Abril Fatface.
    neighbours.searchCatalog = [](const QString& text, const FamilyList& rows) {
        FamilyIDSet found;
        for (const FamilySummary& row : rows) {
            if (row.name.startsWith(text, Qt::CaseInsensitive)) {
                found.insert(row.id);
            }
        }
        return found;
    };
    return neighbours;
}

// The ids are negative, so they cannot clash with the positive ones of the library rows when both
// stand in one match set.
FamilyList catalogRows() {
    FamilySummary a = family(-1, "Abel");
    FamilySummary b = family(-2, "Abril Fatface");
    FamilySummary c = family(-3, "Lato");
    // Goes through pointers so that the provider is set on a, b and c themselves and not on
    // copies.
    for (FamilySummary* row : {&a, &b, &c}) {
        row->provider = "Google Fonts";
    }
    return {a, b, c};
}

TEST_F(ModelTest, ALateSearchResultIsNeverApplied) {
    AppModel& m = makeModel(catalogByPrefix());
    openIndex();
    m.providerFamilies.set(catalogRows());

    // Hold the queue so both searches' jobs wait behind this one.
    std::atomic<bool> release{false};
    auto hold = m.worker->run([&release](Library&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::optional<FamilyIDSet>> seen;
    // Records each change of the filter as it happens: an old result that was soon overwritten
    // would be missed by looking only at the end.
    QObject::connect(&m, &AppModel::changed, [&](ModelProperty p) {
        if (p == ModelProperty::filter) {
            seen.push_back(m.filter().searchMatches);
        }
    });
    m.searchText.set("A");
    m.searchText.set("Ab");
    // Only Abril Fatface begins with "Abr", while "A" and "Ab" also match Abel. An old result
    // would therefore show as -1 and -2 together.
    m.searchText.set("Abr");
    release = true;
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    // Let the earlier searches' outcomes arrive too.
    bool drained = false;
    // An empty job queued behind the earlier ones: when it is done, theirs are done too. The
    // worker and the flag are parameters because the lambda object is gone before the coroutine
    // resumes.
    auto last = [](LibraryWorker& w, bool& done) -> QCoro::Task<void> {
        co_await w.run([](Library&) {});
        done = true;
    }(*m.worker, drained);
    ASSERT_TRUE(spinUntil([&] { return drained; }));
    // Gives an outcome that is still queued as an event its chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();

    ASSERT_EQ(seen.size(), 1u) << "only the newest search reached the filter";
    EXPECT_EQ(seen[0], (FamilyIDSet{-2}));
    EXPECT_EQ(m.filter().searchMatches, (FamilyIDSet{-2}));
}

TEST_F(ModelTest, AFailingLibrarySearchKeepsTheCatalogMatches) {
    AppModel& m = makeModel(catalogByPrefix());
    openIndex();
    // Takes away the table behind the library's text search, so that half fails while the
    // catalog's half still answers.
    m.worker->runSync([](Library& library) { library.database().exec("DROP TABLE family_search"); });
    FamilyList rows = threeFamilies();
    m.families.set(rows);
    m.providerFamilies.set(catalogRows());
    // The catalog rows have to be listed, or the matches could not be seen in the visible list.
    m.filter.modify([](FamilyFilter& f) { f.libraryOnly = false; });

    m.searchText.set("ab");
    ASSERT_TRUE(spinUntil([&] { return m.searchTask.isFinished(); }));
    EXPECT_EQ(m.filter().searchMatches, (FamilyIDSet{-1, -2}));
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{-1, -2}));
    EXPECT_EQ(m.status(), "Opening library") << "no message";
}

TEST_F(ModelTest, GlyphSearchOverAnEmptyIndexFindsNoFamily) {
    AppModel& m = makeModel();
    openIndex();
    // These rows are only in the model; the index is open but has no fonts, so there is no
    // coverage to read and no file to match.
    m.families.set(threeFamilies());
    std::vector<std::optional<QString>> statuses;
    QObject::connect(&m, &AppModel::changed, [&](ModelProperty p) {
        if (p == ModelProperty::glyphStatus) {
            statuses.push_back(m.glyphStatus());
        }
    });

    m.glyphText.set("Ж");
    ASSERT_TRUE(spinUntil([&] { return m.glyphTask.isFinished(); }));
    // An empty set, not nullopt: the search took place and its result hides all three rows.
    EXPECT_EQ(m.filter().glyphMatches, FamilyIDSet{});
    EXPECT_TRUE(m.visible().empty());
    EXPECT_TRUE(statuses.empty()) << "nothing to read, so no status";

    // A text with no character clears the matches at once.
    m.glyphText.set("  ");
    EXPECT_FALSE(m.filter().glyphMatches);
    EXPECT_EQ(m.visible().size(), 3u);
}

TEST_F(ModelTest, AFailingCoverageQueryShowsNoFamilyAndNoStatus) {
    AppModel& m = makeModel();
    openIndex();
    // A table of that name that the coverage queries cannot use.
    m.worker->runSync([](Library& library) { library.database().exec("CREATE TABLE glyph_coverage (x)"); });
    m.families.set(threeFamilies());
    m.glyphText.set("U+0041");
    ASSERT_TRUE(spinUntil([&] { return m.glyphTask.isFinished(); }));
    // A failed query counts as finding nothing; leaving the filter without matches would show
    // every family as if it had the character.
    EXPECT_EQ(m.filter().glyphMatches, FamilyIDSet{});
    EXPECT_FALSE(m.glyphStatus());
}

TEST_F(ModelTest, RereadActivationsMarksTheFamiliesWithARecordedFile) {
    AppModel& m = makeModel();
    openIndex();
    m.families.set(threeFamilies());
    // The files are assigned by hand, since activations are recorded by path and have to be led
    // back to families.
    m.familyPaths.set({{1, {"/f/b1.otf", "/f/b2.otf"}}, {2, {"/f/a.otf"}}, {3, {"/f/c.otf"}}});
    m.worker->runSync([](Library& library) {
        // Only the second of Bravo's two files is recorded, and one is enough to make the family
        // active. Charlie's has the session scope, which counts as well; alpha has none.
        library.recordActivation("/f/b2.otf", Activation::Scope::persistent);
        library.recordActivation("/f/c.otf", Activation::Scope::session);
    });
    // The activations have not been read yet, so the filter finds nobody. That the rows appear
    // later without a refilter() shows that rereading lists them again.
    m.filter.modify([](FamilyFilter& f) { f.groups["Library"] = {"Active"}; });
    EXPECT_TRUE(m.visible().empty());

    bool done = false;
    auto task = [](AppModel& m, bool& done) -> QCoro::Task<void> {
        co_await m.rereadActivations();
        done = true;
    }(m, done);
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(m.activations().size(), 2u);
    EXPECT_EQ(m.activations().at("/f/c.otf").scope, Activation::Scope::session);
    EXPECT_EQ(m.activeFamilies(), (FamilyIDSet{1, 3}));
    EXPECT_EQ(ids(m.visible()), (std::vector<std::int64_t>{1, 3})) << "listed again";
}

TEST_F(ModelTest, UpkeepWithoutALibraryDoesNothing) {
    AppModel& m = makeModel();
    m.families.set(threeFamilies());
    bool done = false;
    auto task = [](AppModel& m, bool& done) -> QCoro::Task<void> {
        // Parentheses make one element with the value 1; braces would make two. The vector is a
        // local of the coroutine, so it lives until the patch has returned.
        std::vector<FamilyID> one(1, 1);
        co_await m.patch(one);
        co_await m.rereadActivations();
        co_await m.reload();
        done = true;
    }(m, done);
    // Checked without spinning: with no library none of the three calls may suspend, so the
    // coroutine has run to its end when the call returns.
    EXPECT_TRUE(done) << "each returns at once";
    EXPECT_EQ(m.families().size(), 3u);
    // Still 0, so not even a listing took place.
    EXPECT_EQ(m.visibleRevision(), 0);
}

TEST_F(ModelTest, PatchWithNoIdsDoesNothing) {
    AppModel& m = makeModel();
    // With a library open, the empty list of ids is the only reason left to return early.
    openIndex();
    m.families.set(threeFamilies());
    Announcements announced(m);
    bool done = false;
    auto task = [](AppModel& m, bool& done) -> QCoro::Task<void> {
        std::vector<FamilyID> none;
        co_await m.patch(none);
        done = true;
    }(m, done);
    EXPECT_TRUE(done);
    // No property at all may be announced, which also rules out a needless listing.
    EXPECT_TRUE(announced.events.empty());
}

} // namespace
