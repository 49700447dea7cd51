/*
 * Checks the sidebar's side of the model: which choices a group offers, how a click changes the
 * chosen classes, and how the filter is described, tested for content and reset. Families,
 * foundries and search results are set by hand, so no font is indexed. Most tests walk a table of
 * cases, put the whole starting state into the model for each row and compare what the model
 * answers. Changes made through the model are also looked up in the saved settings, because the
 * filter has to survive a restart.
 */
#include "ModelTest.h"

#include <functional>

using namespace modelfixtures;

namespace {

// Each test starts with a fresh model, which SetUp has to make before anything here calls model().
class SidebarTest : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        makeModel();
    }

    // Sets the filter's classes and groups in one assignment.
    void setFilter(QSet<QString> classes, QHash<QString, QSet<QString>> groups) {
        // Starts from a copy of the current filter, so search matches, glyph matches and
        // libraryOnly keep their values. A single set means that observers see one change, not a
        // state with new classes and old groups.
        FamilyFilter next = model().filter();
        next.classes = std::move(classes);
        next.groups = std::move(groups);
        model().filter.set(next);
    }
};

} // namespace

TEST_F(SidebarTest, ChoicesOfEachGroup) {
    model().collectionStore = std::make_shared<CollectionStore>(home().path("data/collections.json"), std::nullopt,
                                                                std::nullopt);
    // Created out of order on purpose: by code points Zebra would come before apple, since
    // capitals sort first, while the expected list ignores case.
    model().collectionStore->create("Zebra", {});
    model().collectionStore->create("apple", {});
    // The store was changed behind the model's back, so the collections have to be reread before
    // choices can list them.
    model().families.set(model().reloadCollections({}));
    model().foundries.set({"Adobe", "Unknown"});

    // The last three rows are keys that name no group. They give an empty list, and "tone" shows
    // that the lookup is case-sensitive.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"Class", {"Serif", "Sans Serif", "Handwritten", "Script"}},
        {"Tone", {"Legible", "Casual", "Professional", "Serious", "Serene", "Sophisticated"}},
        {"Format", {"Monospaced", "Variable", "All Caps"}},
        {"Foundry", {"Adobe", "Unknown"}},
        {"Weight", {"Light", "Regular", "Bold", "Black"}},
        {"Width", {"Condensed", "Normal", "Extended"}},
        {"Attributes", {"Has italic"}},
        {"Library", {"Active", "Recently Added"}},
        {"Collections", {"apple", "Zebra"}},
        {"Providers", {"Google Fonts"}},
        {"tone", {}},
        {"Elsewhere", {}},
        {"", {}},
    };
    for (const auto& [key, values] : cases) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(model().choices(key), values);
    }
}

// A plain click leaves the clicked class as the only one, or clears it if it was the only one
// already. An additive click adds or removes that class alone.
TEST_F(SidebarTest, ToggleChoiceOfClasses) {
    struct Case {
        const char* what;
        QSet<QString> before;
        // No name stands for clearing the classes, and then additive makes no difference.
        std::optional<QString> name;
        bool additive;
        QSet<QString> after;
    };
    const std::vector<Case> cases = {
        {"no name empties", {"Serif", "Script"}, std::nullopt, true, {}},
        {"exclusive on the one name empties", {"Serif"}, "Serif", false, {}},
        {"exclusive on two keeps one", {"Serif", "Script"}, "Serif", false, {"Serif"}},
        {"exclusive from nothing", {}, "Script", false, {"Script"}},
        {"additive adds", {"Serif"}, "Script", true, {"Serif", "Script"}},
        {"additive removes", {"Serif", "Script"}, "Serif", true, {"Script"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The weight is there to show that toggling a class leaves the other groups alone.
        setFilter(c.before, {{"Weight", {"Bold"}}});
        model().toggleChoice(c.name, c.additive);
        EXPECT_EQ(model().filter().classes, c.after);
        EXPECT_EQ(model().filter().groups.value("Weight"), QSet<QString>({"Bold"}));
        // The change is saved with the filter.
        EXPECT_EQ(FamilyFilter(defaults().value("savedFilter").toMap()).classes, c.after);
    }
}

// The conditions come out as classes first, then group values by key, then the glyph text. Sets
// and hashes have no order of their own, so without fixed sorting the list could change from run
// to run.
TEST_F(SidebarTest, ActiveConditions) {
    struct Case {
        const char* what;
        QSet<QString> classes;
        QHash<QString, QSet<QString>> groups;
        QString glyphText;
        QStringList conditions;
    };
    // In the first row Google Fonts adds no condition while Favorites does, and Collections sorts
    // before Weight. In the second, Slab is not in the vocabulary and drops out, but "No class
    // yet" is kept and goes last.
    const std::vector<Case> cases = {
        {"the example",
         {"No class yet"},
         {{"Providers", {"Google Fonts"}}, {"Weight", {"Bold"}}, {"Collections", {"Favorites"}}},
         "",
         {"No class yet", "Favorites", "Bold"}},
        {"classes in vocabulary order, unknown ones left out",
         {"Script", "No class yet", "Serif", "Slab"},
         {},
         "",
         {"Serif", "Script", "No class yet"}},
        {"keys and values in code-point order, empty groups add nothing",
         {},
         {{"Weight", {"Regular", "Bold"}}, {"Library", {"Active"}}, {"Tone", {}}, {"Style", {"Swiss", "Clean"}}},
         "",
         {"Active", "Clean", "Swiss", "Bold", "Regular"}},
        {"glyphs, visible or as code points", {}, {}, "a U+0020 \u00e9 U+E000", {"Has a U+0020 \u00e9 U+E000"}},
        {"glyph text of spaces only", {}, {}, "   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFilter(c.classes, c.groups);
        // Set in every case, also to an empty string, so that no glyph text carries over from the
        // row before.
        model().glyphText.set(c.glyphText);
        EXPECT_EQ(model().activeConditions(), c.conditions);
    }
}

TEST_F(SidebarTest, HasFilterConditions) {
    struct Case {
        const char* what;
        QSet<QString> classes;
        QHash<QString, QSet<QString>> groups;
        QString glyphText;
        bool expected;
    };
    // Places do not count here, although activeConditions lists a collection such as Favorites.
    // Glyph text counts as soon as it is not empty, so a single space is enough, while
    // activeConditions shows nothing for spaces.
    const std::vector<Case> cases = {
        {"nothing", {}, {}, "", false},
        {"only places", {}, {{"Collections", {"Favorites"}}, {"Library", {"Active"}}, {"Providers", {"Google Fonts"}}},
         "", false},
        {"empty tag group", {}, {{"Tone", {}}}, "", false},
        {"a class", {"Serif"}, {}, "", true},
        {"a weight", {}, {{"Weight", {"Bold"}}}, "", true},
        {"glyph text of one space", {}, {}, " ", true},
    };
    // Search text stays set for every row, so the rows expecting false also show that a search is
    // no filter condition.
    model().searchText.set("Basic");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFilter(c.classes, c.groups);
        model().glyphText.set(c.glyphText);
        EXPECT_EQ(model().hasFilterConditions(), c.expected);
    }
}

// A reset clears what narrows the list, the classes, tag groups and glyph search, and keeps where
// the user is and what was searched for.
TEST_F(SidebarTest, ResetFilterKeepsPlaceAndSearch) {
    FamilyFilter start;
    start.classes = {"Serif"};
    // The empty Library group is kept in memory by the reset but is absent from the saved filter,
    // which is why the two expected group maps below differ.
    start.groups = {{"Collections", {"Favorites"}}, {"Weight", {"Bold"}}, {"Tone", {"Casual"}}, {"Library", {}}};
    start.searchMatches = FamilyIDSet{1, 2};
    start.libraryOnly = false;
    model().filter.set(start);
    model().searchText.set("Bas");
    model().glyphText.set("abc");
    // Status and glyph matches are set by hand after the glyph text, so both are certainly present
    // when the reset runs.
    model().glyphStatus.set("Reading the characters of 3 fonts");
    model().filter.modify([](FamilyFilter& f) { f.glyphMatches = FamilyIDSet{1}; });

    model().resetFilter();

    const FamilyFilter& after = model().filter();
    EXPECT_TRUE(after.classes.isEmpty());
    EXPECT_EQ(after.groups, (QHash<QString, QSet<QString>>{{"Collections", {"Favorites"}}, {"Library", {}}}));
    // The search text stays, so its results have to stay too; otherwise the list would show more
    // than the text asks for.
    EXPECT_EQ(after.searchMatches, std::optional<FamilyIDSet>(FamilyIDSet{1, 2}));
    EXPECT_FALSE(after.glyphMatches.has_value());
    EXPECT_FALSE(after.libraryOnly);
    EXPECT_EQ(model().searchText(), "Bas");
    EXPECT_EQ(model().glyphText(), "");
    EXPECT_FALSE(model().glyphStatus().has_value());
    // The emptied glyph text has to reach the settings as well, or it would come back at the next
    // start.
    EXPECT_EQ(defaults().value("glyphText").toString(), "");
    EXPECT_FALSE(model().hasFilterConditions());
    const FamilyFilter saved(defaults().value("savedFilter").toMap());
    EXPECT_TRUE(saved.classes.isEmpty());
    EXPECT_EQ(saved.groups, (QHash<QString, QSet<QString>>{{"Collections", {"Favorites"}}}));
}

TEST_F(SidebarTest, SearchMatchCountAndGlyphQuery) {
    model().families.set({family(1, "Alpha"), family(2, "Beta")});
    // The negative id keeps this provider row apart from the library families 1 and 2.
    FamilySummary catalog = family(-5, "Gamma");
    catalog.provider = "Google Fonts";
    model().providerFamilies.set({catalog});

    // No value means that no search is on, which differs from the zero below, where a search ran
    // and found nothing.
    EXPECT_EQ(model().searchMatchCount(), std::nullopt);
    // Three ids match but the count is 1: 99 belongs to no row, and the library family 2 and the
    // provider row -5 are not counted together.
    model().filter.modify([](FamilyFilter& f) { f.searchMatches = FamilyIDSet{2, -5, 99}; });
    EXPECT_EQ(model().searchMatchCount(), std::optional<int>(1));
    model().filter.modify([](FamilyFilter& f) { f.searchMatches = FamilyIDSet{}; });
    EXPECT_EQ(model().searchMatchCount(), std::optional<int>(0));

    // Blanks separate and are not searched for, U+263A is read as one code point rather than six
    // characters, and the second a is dropped, which leaves three entries.
    model().glyphText.set("ab U+263A a");
    EXPECT_EQ(model().glyphQuery(), (std::vector<std::uint32_t>{'a', 'b', 0x263A}));
    model().glyphText.set(" \t ");
    EXPECT_TRUE(model().glyphQuery().empty());
}
