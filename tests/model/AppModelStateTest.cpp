/*
 * Checks the model's values without opening a library: what a new model takes from the saved
 * settings, and what an assignment announces, saves and works out again. Two tables carry most of
 * the cases, and each row brings small functions that run against a model of its own. A property
 * is read by calling it, replaced with set() and changed in place with modify(). The later tests
 * replace the functions in ModelNeighbours or fill plain fields by hand to check recounts,
 * observation, the merged list with its index, and the order cache.
 */
#include "ModelTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace modelfixtures;

namespace {

using Saved = std::vector<std::pair<QString, QVariant>>;

// One row of the start table: the settings to save, and a check that gets both the new model and
// the settings, so that it can also see what creation wrote back.
struct StartCase {
    const char* what;
    Saved saved;
    std::function<void(AppModel&, UserDefaults&)> check;
};

// Names the case in test lists and failures.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.what; }

// Joins the model fixture with a row of the start table as its parameter.
class AppModelStartValues : public ModelTest, public ::testing::WithParamInterface<StartCase> {};

// The settings are written before makeModel(), because the model reads them while it is being
// made; values saved later would not reach it.
TEST_P(AppModelStartValues, ReadTheSavedSettingsWithTheirDefaults) {
    const StartCase& c = GetParam();
    for (const auto& [key, value] : c.saved) {
        defaults().setValue(key, value);
    }
    AppModel& m = makeModel();
    SCOPED_TRACE(c.what);
    c.check(m, defaults());
}

// Short checks shared by many rows. A failure is reported at this line, so the trace set in the
// test is what names the row.
void expectSize(AppModel& m, double size) { EXPECT_EQ(m.previewSize(), size); }
void expectText(AppModel& m, const char* text) { EXPECT_EQ(m.previewText(), QString::fromUtf8(text)); }

// A saved value that cannot be used gives the default and is not moved to the nearest good one.
// The sizes 12 and 200 are taken, while 11.5, 200.5 and the text "60" all give 48. Titles must
// match exactly, so "grid" gives rows and "Grid" gives the grid.
INSTANTIATE_TEST_SUITE_P(
    Table, AppModelStartValues,
    ::testing::Values(
        StartCase{"nothing saved",
                  {},
                  [](AppModel& m, UserDefaults& d) {
                      EXPECT_EQ(m.previewSize(), 48);
                      EXPECT_EQ(m.previewText(), "AaBbCcDdEeFfGg");
                      EXPECT_EQ(m.previewScaling(), PreviewScaling::trueSize);
                      EXPECT_EQ(m.viewMode(), AppModel::ViewMode::rows);
                      EXPECT_EQ(m.rowDensity(), RowDensity::comfortable);
                      EXPECT_EQ(m.sort(), FamilySort::name);
                      EXPECT_FALSE(m.showDetail());
                      EXPECT_EQ(m.filter(), FamilyFilter());
                      EXPECT_EQ(m.searchText(), "");
                      EXPECT_EQ(m.glyphText(), "");
                      // A model that is made and never started.
                      EXPECT_EQ(m.status(), "Opening library");
                      EXPECT_FALSE(m.isReady());
                      EXPECT_FALSE(m.worker);
                      EXPECT_FALSE(m.root());
                      // The mark for the one-time scaling reset is written even when there was
                      // nothing to reset, so a scaling chosen later is not thrown away at the next
                      // start.
                      EXPECT_EQ(d.boolValue("previewScalingTrue"), true);
                      // Nothing else is written back at creation.
                      EXPECT_FALSE(d.contains("previewSize"));
                      EXPECT_FALSE(d.contains("savedFilter"));
                  }},
        StartCase{"preview size just below the range", {{"previewSize", 11.5}},
                  [](AppModel& m, UserDefaults&) { expectSize(m, 48); }},
        StartCase{"preview size just above the range", {{"previewSize", 200.5}},
                  [](AppModel& m, UserDefaults&) { expectSize(m, 48); }},
        StartCase{"preview size at the low end", {{"previewSize", 12}},
                  [](AppModel& m, UserDefaults&) { expectSize(m, 12); }},
        StartCase{"preview size at the high end", {{"previewSize", 200.0}},
                  [](AppModel& m, UserDefaults&) { expectSize(m, 200); }},
        StartCase{"preview size stored as text", {{"previewSize", "60"}},
                  [](AppModel& m, UserDefaults&) { expectSize(m, 48); }},
        StartCase{"older default Hamburg", {{"previewText", "Hamburg"}},
                  [](AppModel& m, UserDefaults&) { expectText(m, "AaBbCcDdEeFfGg"); }},
        StartCase{"older default Hamburgefonstiv", {{"previewText", "Hamburgefonstiv"}},
                  [](AppModel& m, UserDefaults& d) {
                      // The older sample texts are swapped for the present one as they are read,
                      // and only when the whole text matches: "Hamburger" in a later row is kept.
                      expectText(m, "AaBbCcDdEeFfGg");
                      EXPECT_EQ(d.stringValue("previewText"), "Hamburgefonstiv") << "not rewritten";
                  }},
        StartCase{"older default alphabet",
                  {{"previewText", "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz"}},
                  [](AppModel& m, UserDefaults&) { expectText(m, "AaBbCcDdEeFfGg"); }},
        StartCase{"empty sample text", {{"previewText", ""}},
                  [](AppModel& m, UserDefaults&) { expectText(m, "AaBbCcDdEeFfGg"); }},
        StartCase{"a text that only begins like an old default", {{"previewText", "Hamburger"}},
                  [](AppModel& m, UserDefaults&) { expectText(m, "Hamburger"); }},
        StartCase{"view mode in another letter case", {{"viewMode", "grid"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.viewMode(), AppModel::ViewMode::rows); }},
        StartCase{"view mode Grid", {{"viewMode", "Grid"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.viewMode(), AppModel::ViewMode::grid); }},
        StartCase{"view mode List", {{"viewMode", "List"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.viewMode(), AppModel::ViewMode::list); }},
        StartCase{"unknown row density", {{"rowDensity", "roomy"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.rowDensity(), RowDensity::comfortable); }},
        StartCase{"row density Roomy", {{"rowDensity", "Roomy"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.rowDensity(), RowDensity::roomy); }},
        StartCase{"unknown sort", {{"familySort", "foundry"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.sort(), FamilySort::name); }},
        StartCase{"sort by foundry", {{"familySort", "Foundry"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.sort(), FamilySort::foundry); }},
        StartCase{"a scaling saved before the one-time reset", {{"previewScaling", "Fit width"}},
                  [](AppModel& m, UserDefaults& d) {
                      // With no previewScalingTrue mark, the saved scaling is dropped and its key
                      // removed, and then the mark is set. This happens once, because the next
                      // start finds the mark.
                      EXPECT_EQ(m.previewScaling(), PreviewScaling::trueSize);
                      EXPECT_EQ(d.boolValue("previewScalingTrue"), true);
                      EXPECT_FALSE(d.contains("previewScaling"));
                  }},
        StartCase{"a scaling saved after the reset",
                  {{"previewScaling", "Fit width"}, {"previewScalingTrue", true}},
                  [](AppModel& m, UserDefaults& d) {
                      // The same saved title as in the row before, but the mark is present, so it
                      // is taken and stays saved.
                      EXPECT_EQ(m.previewScaling(), PreviewScaling::fitWidth);
                      EXPECT_EQ(d.stringValue("previewScaling"), "Fit width");
                  }},
        StartCase{"a saved filter that showed catalog families",
                  {{"savedFilter", QVariantMap{{"classes", QStringList{"Serif"}}, {"libraryOnly", false}}}},
                  [](AppModel& m, UserDefaults&) {
                      EXPECT_EQ(m.filter().classes, QSet<QString>{"Serif"});
                      // Restoring turns this on whatever was saved, while the classes beside it
                      // are kept.
                      EXPECT_TRUE(m.filter().libraryOnly);
                      // Search matches belong to a running search, so a restored filter begins
                      // without them.
                      EXPECT_FALSE(m.filter().searchMatches);
                  }},
        StartCase{"a saved filter that is not a dictionary", {{"savedFilter", "Serif"}},
                  [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.filter(), FamilyFilter()); }},
        StartCase{"texts, details and folders",
                  {{"searchText", " sans "}, {"glyphText", "ß"}, {"showDetail", true},
                   {"libraryRoot", "/fonts"}, {"extraFolders", QStringList{"/more", "/fonts/inner"}}},
                  [](AppModel& m, UserDefaults&) {
                      // The spaces around the text are part of what the user typed and are kept.
                      EXPECT_EQ(m.searchText(), " sans ");
                      EXPECT_EQ(m.glyphText(), "ß");
                      EXPECT_TRUE(m.showDetail());
                      EXPECT_EQ(m.root(), QStringLiteral("/fonts"));
                      // "/fonts/inner" lies inside the library folder "/fonts" and is dropped,
                      // since the library already covers it; "/more" lies outside and stays.
                      EXPECT_EQ(m.extraRoots(), QStringList{"/more"});
                      EXPECT_FALSE(m.searchTask.isHeld()) << "no search starts before start-up";
                  }}));

// ----- Announcements and effects -----

struct EffectCase {
    const char* what;
    // Runs before the counting begins, to set up the state; null when a new model will do.
    std::function<void(AppModel&)> arrange;
    // The change under test, and the only part whose announcements count.
    std::function<void(AppModel&)> act;
    // The one property that is counted. It need not be the one assigned: the sort rows set the
    // sort and count visibleRevision, which tells whether the list was made again.
    ModelProperty property;
    // The exact number expected, so one announcement too many fails as well.
    int announced;
    // Looks at the saved settings and other results of the change; null when the count says
    // enough.
    std::function<void(AppModel&, UserDefaults&)> check;
};

// Names the case in test lists and failures.
void PrintTo(const EffectCase& c, std::ostream* out) { *out << c.what; }

// Joins the model fixture with a row of the assignment table as its parameter.
class AppModelAssignment : public ModelTest, public ::testing::WithParamInterface<EffectCase> {};

// Runs one row in a fixed order: arrange, begin counting, act, compare the count, then check the
// results.
TEST_P(AppModelAssignment, AnnouncesOnlyRealChangesAndAlwaysRunsTheEffect) {
    const EffectCase& c = GetParam();
    AppModel& m = makeModel();
    if (c.arrange) {
        c.arrange(m);
    }
    // Made after arrange, because the assignments there would otherwise be counted too.
    Announcements announced(m);
    c.act(m);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(announced.of(c.property), c.announced);
    if (c.check) {
        c.check(m, defaults());
    }
}

// Two calls with the same colour give collections equal in every field, and different colours
// change that field alone. The id "F00D" comes back in the prompt test at the end.
CollectionFile::Collection favourites(std::optional<QString> color) {
    return {"F00D", "Favorites", {"Alpha"}, std::move(color), std::nullopt};
}

// Announcing and saving are separate. An equal focus, view mode or sort is saved again in silence,
// while an equal filter or search text does nothing at all. modify() announces even when the value
// ends up the same, as with an id that was already selected, because it does not compare.
INSTANTIATE_TEST_SUITE_P(
    Table, AppModelAssignment,
    ::testing::Values(
        EffectCase{"a selection with the same members", [](AppModel& m) { m.selection.set({1, 2}); },
                   [](AppModel& m) { m.selection.set({2, 1}); }, ModelProperty::selection, 0, nullptr},
        EffectCase{"inserting an id that is already selected", [](AppModel& m) { m.selection.set({1}); },
                   [](AppModel& m) { m.selection.modify([](FamilyIDSet& s) { s.insert(1); }); },
                   ModelProperty::selection, 1, nullptr},
        EffectCase{"no focus removes the saved focus", [](AppModel& m) { m.focusedID.set(7); },
                   [](AppModel& m) { m.focusedID.set(std::nullopt); }, ModelProperty::focusedID, 1,
                   [](AppModel&, UserDefaults& d) { EXPECT_FALSE(d.contains("focusedFamily")); }},
        EffectCase{"the same focus is saved again, silently",
                   [](AppModel& m) {
                       m.focusedID.set(7);
                       // The saved value is removed so that finding it again proves that the
                       // second, equal assignment wrote it.
                       m.defaults().remove("focusedFamily");
                   },
                   [](AppModel& m) { m.focusedID.set(7); }, ModelProperty::focusedID, 0,
                   [](AppModel&, UserDefaults& d) {
                       // The stored type matters as well as the number: at start-up a focus saved
                       // as text is not restored.
                       EXPECT_EQ(d.value("focusedFamily").typeId(), QMetaType::LongLong);
                       EXPECT_EQ(d.value("focusedFamily").toLongLong(), 7);
                   }},
        EffectCase{"toggling the details twice saves twice and ends where it began", nullptr,
                   [](AppModel& m) {
                       m.showDetail.modify([](bool& on) { on = !on; });
                       // Checked between the two changes to show that each is saved at once and
                       // not just the last.
                       EXPECT_EQ(m.defaults().boolValue("showDetail"), true);
                       m.showDetail.modify([](bool& on) { on = !on; });
                   },
                   ModelProperty::showDetail, 2,
                   [](AppModel&, UserDefaults& d) { EXPECT_EQ(d.boolValue("showDetail"), false); }},
        EffectCase{"no prompt over no prompt is still announced", nullptr,
                   [](AppModel& m) { m.collectionPrompt.set(std::nullopt); }, ModelProperty::collectionPrompt, 1,
                   nullptr},
        EffectCase{"a collection equal in every field", [](AppModel& m) { m.collectionToDelete.set(favourites("red")); },
                   [](AppModel& m) { m.collectionToDelete.set(favourites("red")); },
                   ModelProperty::collectionToDelete, 0, nullptr},
        EffectCase{"a collection that differs only in its colour",
                   [](AppModel& m) { m.collectionToDelete.set(favourites("red")); },
                   [](AppModel& m) { m.collectionToDelete.set(favourites("blue")); },
                   ModelProperty::collectionToDelete, 1, nullptr},
        EffectCase{"a preview size out of range is stored and saved as it is", nullptr,
                   [](AppModel& m) { m.previewSize.set(300); }, ModelProperty::previewSize, 1,
                   [](AppModel& m, UserDefaults& d) {
                       // The limits of 12 and 200 hold when settings are read, not on assignment,
                       // so 300 is kept and saved as it is.
                       EXPECT_EQ(m.previewSize(), 300);
                       EXPECT_EQ(d.doubleValue("previewSize"), 300);
                   }},
        EffectCase{"the same view mode is saved again, silently", nullptr,
                   [](AppModel& m) { m.viewMode.set(AppModel::ViewMode::rows); }, ModelProperty::viewMode, 0,
                   [](AppModel&, UserDefaults& d) { EXPECT_EQ(d.stringValue("viewMode"), "Rows"); }},
        EffectCase{"scaling and density save their titles", nullptr,
                   [](AppModel& m) {
                       // Three properties change here, but the row counts previewScaling alone,
                       // which gives 1.
                       m.previewScaling.set(PreviewScaling::xHeight);
                       m.rowDensity.set(RowDensity::compact);
                       m.previewText.set("Quick");
                   },
                   ModelProperty::previewScaling, 1,
                   [](AppModel&, UserDefaults& d) {
                       // The settings hold the title and not the enumerator's name. Changing a
                       // title would make values saved earlier unknown, and unknown titles fall
                       // back to the default at the next start.
                       EXPECT_EQ(d.stringValue("previewScaling"), "Match x-height");
                       EXPECT_EQ(d.stringValue("rowDensity"), "Compact");
                       EXPECT_EQ(d.stringValue("previewText"), "Quick");
                   }},
        EffectCase{"the same sort is saved again and lists nothing", nullptr,
                   [](AppModel& m) { m.sort.set(FamilySort::name); }, ModelProperty::visibleRevision, 0,
                   [](AppModel& m, UserDefaults& d) {
                       EXPECT_EQ(d.stringValue("familySort"), "Name");
                       // The revision goes up by one each time the list is made again, so 0 means
                       // that the equal sort left the list alone.
                       EXPECT_EQ(m.visibleRevision(), 0);
                   }},
        EffectCase{"another sort lists again", nullptr, [](AppModel& m) { m.sort.set(FamilySort::styles); },
                   ModelProperty::visibleRevision, 1,
                   [](AppModel& m, UserDefaults& d) {
                       // The title differs from the enumerator, styles, so neither can be worked
                       // out from the other.
                       EXPECT_EQ(d.stringValue("familySort"), "Most Styles");
                       EXPECT_EQ(m.visibleRevision(), 1);
                   }},
        EffectCase{"an equal filter neither lists nor saves", nullptr,
                   [](AppModel& m) { m.filter.set(FamilyFilter()); }, ModelProperty::visibleRevision, 0,
                   [](AppModel&, UserDefaults& d) { EXPECT_FALSE(d.contains("savedFilter")); }},
        EffectCase{"new search matches list once and are not saved", nullptr,
                   [](AppModel& m) {
                       // Works on a copy and assigns it once, so that a single set() is measured.
                       FamilyFilter next = m.filter();
                       // Matches take part in comparing filters, so the list is made again. They
                       // are not part of the saved form, so nothing is written.
                       next.searchMatches = QSet<std::int64_t>{3};
                       m.filter.set(next);
                   },
                   ModelProperty::visibleRevision, 1,
                   [](AppModel&, UserDefaults& d) { EXPECT_FALSE(d.contains("savedFilter")); }},
        EffectCase{"ticking a class lists and saves", nullptr,
                   [](AppModel& m) { m.filter.modify([](FamilyFilter& f) { f.classes.insert("Serif"); }); },
                   ModelProperty::visibleRevision, 1,
                   [](AppModel&, UserDefaults& d) {
                       const QVariantMap saved = d.value("savedFilter").toMap();
                       EXPECT_EQ(saved.value("classes").toStringList(), QStringList{"Serif"});
                       // The whole filter is saved, including the parts still at their default,
                       // not just the class that was ticked.
                       EXPECT_EQ(saved.value("libraryOnly").toBool(), true);
                   }},
        EffectCase{"the same search text writes nothing and searches nothing", nullptr,
                   [](AppModel& m) { m.searchText.set(""); }, ModelProperty::searchText, 0,
                   [](AppModel& m, UserDefaults& d) {
                       // An equal text returns early: no key appears in the settings and no search
                       // task begins.
                       EXPECT_FALSE(d.contains("searchText"));
                       EXPECT_FALSE(m.searchTask.isHeld());
                   }},
        EffectCase{"a search text in another normal form is the same text", [](AppModel& m) { m.searchText.set("Caf\u00e9"); },
                   [](AppModel& m) {
                       // Removing the key first makes a write visible: if the next assignment
                       // counted as a change, the key would be back.
                       m.defaults().remove("searchText");
                       // Here the accent is a separate combining character, while arrange used the
                       // single letter. The two texts differ in code points but are equal in
                       // Unicode's canonical sense, so this is no change.
                       m.searchText.set(QStringLiteral("Cafe\u0301"));
                   },
                   ModelProperty::searchText, 0,
                   [](AppModel&, UserDefaults& d) { EXPECT_FALSE(d.contains("searchText")) << "no write, no search"; }},
        EffectCase{"a changed search text is saved untrimmed and searched", nullptr,
                   [](AppModel& m) { m.searchText.set(" Sans "); }, ModelProperty::searchText, 1,
                   [](AppModel& m, UserDefaults& d) {
                       // Saved with its spaces, which is also how a new model reads it back.
                       EXPECT_EQ(d.stringValue("searchText"), " Sans ");
                       // A held task shows that a search was started; the row does not wait for
                       // its result.
                       EXPECT_TRUE(m.searchTask.isHeld());
                   }},
        EffectCase{"a changed glyph text is saved and searched", nullptr,
                   [](AppModel& m) { m.glyphText.set("é"); }, ModelProperty::glyphText, 1,
                   [](AppModel& m, UserDefaults& d) {
                       EXPECT_EQ(d.stringValue("glyphText"), "é");
                       // The glyph search has a task of its own, apart from the one for the search
                       // text.
                       EXPECT_TRUE(m.glyphTask.isHeld());
                   }},
        EffectCase{"an equal set of active families recounts nothing",
                   [](AppModel& m) {
                       m.activeFamilies.set({4});
                       // A count put in by hand as a marker. A recount with no smart collections
                       // would empty it, so a surviving 3 proves that none ran.
                       m.smartCounts.set({{"smart-1", 3}});
                   },
                   [](AppModel& m) { m.activeFamilies.set({4}); }, ModelProperty::smartCounts, 0,
                   [](AppModel& m, UserDefaults&) { EXPECT_EQ(m.smartCounts().value("smart-1"), 3); }},
        EffectCase{"one more active family recounts",
                   [](AppModel& m) {
                       m.activeFamilies.set({4});
                       // The same marker as in the row above, but here it has to disappear,
                       // because the set of active families really changes.
                       m.smartCounts.set({{"smart-1", 3}});
                   },
                   [](AppModel& m) { m.activeFamilies.modify([](FamilyIDSet& s) { s.insert(5); }); },
                   ModelProperty::smartCounts, 1,
                   // With no smart collections the recount empties the counts.
                   [](AppModel& m, UserDefaults&) { EXPECT_TRUE(m.smartCounts().isEmpty()); }},
        EffectCase{"an equal family list is stored silently and still recounts",
                   [](AppModel& m) {
                       m.families.set({family(1, "A")});
                       // The marker shows that the effect runs for an equal list too: families
                       // recounts on every assignment, unlike activeFamilies, which does so only
                       // on a change.
                       m.smartCounts.set({{"smart-1", 3}});
                   },
                   [](AppModel& m) { m.families.set({family(1, "A")}); }, ModelProperty::families, 0,
                   [](AppModel& m, UserDefaults&) { EXPECT_TRUE(m.smartCounts().isEmpty()); }},
        EffectCase{"the same status is stored silently", [](AppModel& m) { m.status.set("Ready"); },
                   [](AppModel& m) { m.status.set(QStringLiteral("Ready")); }, ModelProperty::status, 0, nullptr}));

// Replaces the counting function to look at the tokens it is given: a new count must cancel the
// one before, or a slow old count could overwrite newer numbers.
TEST_F(ModelTest, ARecountCancelsTheCountItReplaces) {
    std::vector<CancelToken> tokens;
    ModelNeighbours neighbours;
    neighbours.countSmartCollections = [&tokens](AppModel& m, CancelToken token) -> QCoro::Task<void> {
        // Keeps a copy of the token, which must still learn of a cancel that comes after this
        // function has returned.
        tokens.push_back(token);
        // Writes the number of calls so far as the count, so the final value tells which call
        // wrote last.
        m.smartCounts.set({{"smart-1", static_cast<int>(tokens.size())}});
        co_return;
    };
    AppModel& m = makeModel(neighbours);
    // At least one smart collection is needed, because with none the recount just empties the
    // counts.
    SmartCollection smart;
    smart.id = "smart-1";
    smart.name = "Serifs";
    m.smartCollections.set({smart});
    // The first of two counts; the change of active families below starts the second. Assigning
    // the smart collections starts none, or there would be three tokens.
    m.recountSmartCollections();
    m.activeFamilies.set({1});
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_TRUE(tokens[0].isCancelled());
    EXPECT_FALSE(tokens[1].isCancelled());
    // The value 2 was written by the second call, the one whose token is still good.
    EXPECT_EQ(m.smartCounts().value("smart-1"), 2);
}

TEST_F(ModelTest, AnAbandonedInPlaceChangeIsAnnouncedButRunsNoEffect) {
    AppModel& m = makeModel();
    Announcements announced(m);
    // The exception has to pass through modify() to the caller. Readers are still told, since the
    // value may have been touched, but the work that follows a finished change is left out.
    EXPECT_THROW(m.filter.modify([](FamilyFilter& f) {
        f.classes.insert("Serif");
        throw std::runtime_error("the sheet was closed");
    }),
                 std::runtime_error);
    EXPECT_EQ(announced.of(ModelProperty::filter), 1);
    EXPECT_EQ(m.visibleRevision(), 0) << "no refilter";
    EXPECT_FALSE(defaults().contains("savedFilter"));
}

// Reading a property inside a tracked function notes it as used, which is how a reader learns what
// to watch for changes.
TEST_F(ModelTest, ReadsRegisterTheReader) {
    AppModel& m = makeModel();
    // Only reads made while this function runs are collected; the values themselves do not matter
    // here.
    const std::set<ModelProperty> read = ObservationTracker::track([&] {
        (void)m.status();
        (void)m.filter();
        (void)m.allExtraRoots();
    });
    // Three reads give four properties, because allExtraRoots() is put together from the extra
    // folders and the linked libraries. A reader has to hear of a change in either.
    EXPECT_EQ(read, (std::set<ModelProperty>{ModelProperty::filter, ModelProperty::status,
                                             ModelProperty::extraRoots, ModelProperty::linkedLibraries}));
}

// ----- The merged list and its index -----

TEST_F(ModelTest, ListedMarksCatalogNamesAndRebuildsOnEveryAssignment) {
    // No library, catalog or collection store is opened, so the merged list depends only on what
    // is assigned below.
    AppModel& m = makeModel();
    FamilySummary roboto = family(1, "Roboto");
    FamilySummary own = family(2, "Own Sans");
    FamilySummary catalogRow = family(-5, "Lobster");
    catalogRow.provider = "Google Fonts";
    // A collection the row claims to be in. The merged list must not pass it on, because the
    // membership of catalog rows comes from the store.
    catalogRow.collections = texts({"Stale"});
    m.families.set({roboto, own});
    m.providerFamilies.set({catalogRow});
    EXPECT_FALSE(m.listed()[0].provider) << "no catalog loaded: library rows keep their provider";

    // The names are in small letters while the family is called "Roboto", so the match has to
    // ignore case. This is a plain field, and the next assignment of families brings it into the
    // merged list.
    m.googleNames = {"roboto", "lobster"};
    Announcements announced(m);
    m.families.set({roboto, own}); // equal: silent, but listed is rebuilt
    EXPECT_EQ(announced.of(ModelProperty::families), 0);
    ASSERT_EQ(m.listed().size(), 3u);
    EXPECT_EQ(m.listed()[0].provider, QStringLiteral("Google Fonts"));
    EXPECT_FALSE(m.listed()[1].provider);
    // The mark goes on the merged copy alone; the list of library families stays as it was
    // assigned.
    EXPECT_FALSE(m.families()[0].provider) << "the library's own row is unchanged";
    EXPECT_TRUE(m.listed()[2].collections.empty()) << "no collection store: no collections";
    // The index gives the position in the merged list, where the library rows come first: Roboto
    // at 0, Own Sans at 1 and the catalog row at 2.
    EXPECT_EQ(m.familyIndex.at(-5), 2);
}

TEST_F(ModelTest, CatalogRowsTakeTheirCollectionsFromTheStore) {
    AppModel& m = makeModel();
    m.collectionStore = std::make_shared<CollectionStore>(home().path("data/collections.json"), std::nullopt,
                                                          std::nullopt);
    // The collections are made before the rows are assigned, because the merged list takes them up
    // while it is being built. "Own Sans" is put in as well, to show that a library row is not
    // filled in from here.
    m.collectionStore->create("A", {"Lobster", "Own Sans"});
    m.collectionStore->create("B", {"Lobster"});
    FamilySummary catalogRow = family(-5, "Lobster");
    catalogRow.collections = texts({"Stale"});
    FamilySummary own = family(2, "Own Sans");
    m.families.set({own});
    m.providerFamilies.set({catalogRow, family(-6, "Pacifico")});
    ASSERT_EQ(m.listed().size(), 3u);
    // The merged list is Own Sans, Lobster, Pacifico. Lobster is in both collections, and they
    // replace the stale one it came with.
    EXPECT_EQ(m.listed()[1].collections, texts({"A", "B"}));
    EXPECT_TRUE(m.listed()[2].collections.empty());
    EXPECT_TRUE(m.listed()[0].collections.empty()) << "library rows keep the collections they were given";
}

TEST_F(ModelTest, TheFirstRowOfAnIdWinsInTheIndex) {
    AppModel& m = makeModel();
    // The id 3 stands at positions 0 and 2. The index must keep 0, so a later row with the same id
    // cannot take the place of the first.
    m.families.set({family(3, "A"), family(4, "B"), family(3, "C")});
    EXPECT_EQ(m.familyIndex.at(3), 0);
    EXPECT_EQ(m.familyIndex.at(4), 1);
}

TEST_F(ModelTest, AssigningCatalogRowsEmptiesTheOrderCacheEvenWhenEqual) {
    AppModel& m = makeModel();
    m.families.set({family(1, "B"), family(2, "A")});
    // Listing with the current sort, which is by name, puts that order in the cache; without this
    // call there would be nothing to lose below.
    m.refilter();
    ASSERT_TRUE(m.orders.count(FamilySort::name));
    m.families.set({family(1, "B"), family(2, "A")});
    EXPECT_TRUE(m.orders.count(FamilySort::name)) << "assigning families keeps the cache";
    // The catalog list was already empty, so the value is equal, and the cache is emptied all the
    // same.
    m.providerFamilies.set({});
    EXPECT_TRUE(m.orders.empty());
}

TEST_F(ModelTest, ExtraRootsAreTheWatchedFoldersThenTheLinkedLibraries) {
    // Saved before the model is made, since the extra folders are read at creation.
    defaults().setValue("extraFolders", QStringList{"/a", "/b"});
    ModelNeighbours neighbours;
    LibrarySource::Manifest first;
    first.link.location = "owner/one";
    LibrarySource::Manifest second;
    second.link.location = "owner/two";
    // The manifests are captured by value, so the function does not depend on the two local
    // variables.
    neighbours.loadManifests = [=] { return std::vector<LibrarySource::Manifest>{first, second}; };
    // Turns a manifest into the folder where its library is linked; "owner/one" becomes
    // "/links/owner/one".
    neighbours.linkFolder = [](const LibrarySource::Manifest& manifest) {
        return QStringLiteral("/links/") + manifest.link.location;
    };
    AppModel& m = makeModel(neighbours);
    EXPECT_EQ(m.allExtraRoots(), (QStringList{"/a", "/b", "/links/owner/one", "/links/owner/two"}));

    // With the linked libraries gone, the watched folders are what remains, in their old order.
    m.linkedLibraries.set({});
    EXPECT_EQ(m.allExtraRoots(), m.extraRoots());
}

// A plain test without the fixture, because these values need no model.
TEST(AppModelValues, OpenFailureAndPromptsAndNames) {
    // The full disk is recognised by words inside the message, whatever their case and whatever
    // stands before them.
    AppModel::OpenFailure full{"SQLite says: Database or Disk Is Full", false, false, false};
    EXPECT_TRUE(full.isDiskFull());
    EXPECT_FALSE(full.hasKnownCause());
    AppModel::OpenFailure missing{"~/Fonts", false, true, false};
    EXPECT_FALSE(missing.isDiskFull());
    EXPECT_TRUE(missing.hasKnownCause());
    // The message is the same and a different flag is set, so equality has to look at the flags
    // too.
    EXPECT_NE(missing, (AppModel::OpenFailure{"~/Fonts", true, false, false}));

    AppModel::CollectionPrompt fresh{AppModel::CollectionPrompt::Kind::newCollection, {"Alpha"}, std::nullopt};
    EXPECT_EQ(fresh.id(), "new");
    AppModel::CollectionPrompt rename{AppModel::CollectionPrompt::Kind::rename, {}, favourites(std::nullopt)};
    // The id of the collection is part of the prompt's id, so prompts to rename two different
    // collections are told apart, while a new collection is just "new".
    EXPECT_EQ(rename.id(), "rename-F00D");

    // Each mode must come back from its own title, because the settings store that title and a
    // mode that failed here would be lost at the next start.
    for (AppModel::ViewMode mode : allViewModes()) {
        EXPECT_EQ(viewModeFromString(toString(mode)), mode);
    }
    EXPECT_EQ(AppModel::tagNames(), (QStringList{"Serif", "Sans Serif", "Handwritten", "Script"}));
    // Comparing addresses shows that both calls return the same list and not a new one each time.
    EXPECT_EQ(&AppModel::tagNames(), &AppModel::tagNames());
}

} // namespace
