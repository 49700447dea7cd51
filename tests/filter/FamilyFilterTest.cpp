/*
 * Checks which families a FamilyFilter shows, how its place and choices change, and how it is
 * saved, read back and pruned. Many tests are tables: a row holds an input and the expected
 * result, and a loop runs the rows and adds the row's name or value to the failure message. The
 * helpers family() and filter() build small inputs, and the current time is passed in as an
 * argument, so no result depends on the clock.
 */
#include "filter/FamilyFilter.h"

#include <gtest/gtest.h>

namespace {

using Place = FamilyFilter::Place;
using Extra = FamilyFilter::Extra;

constexpr double now = 1'767'623'400; // a fixed "now", seconds since 1970

// Sets only the id and a name made from it, such as "Family 3" for 3. The other fields keep their
// defaults, so a test has to state each field its expectation rests on.
FamilySummary family(std::int64_t id) {
    FamilySummary f;
    f.id = id;
    f.name = "Family " + QString::number(id);
    return f;
}

// groups maps a group key such as "Weight" to its chosen values. libraryOnly defaults to true, as
// in a default FamilyFilter, so rows that expect catalog families through no other choice pass
// false.
FamilyFilter filter(QSet<QString> classes, QHash<QString, QSet<QString>> groups = {}, bool libraryOnly = true) {
    FamilyFilter f;
    f.classes = std::move(classes);
    f.groups = std::move(groups);
    f.libraryOnly = libraryOnly;
    return f;
}

} // namespace

// title() and extra() have to be inverses for these pairs. Note that Extra::state goes by the
// title "Library".
TEST(FamilyFilter, ExtraTitles) {
    const std::pair<const char*, Extra> titles[] = {
        {"Foundry", Extra::foundry},       {"Weight", Extra::weight},   {"Width", Extra::width},
        {"Attributes", Extra::attributes}, {"Library", Extra::state},   {"Collections", Extra::collection},
        {"Providers", Extra::provider}};
    for (auto [title, extra] : titles) {
        EXPECT_EQ(FamilyFilter::title(extra), title);
        EXPECT_EQ(FamilyFilter::extra(title), extra);
    }
    // The lookup is exact: a lower-case "foundry" and the singular "Collection" find nothing.
    // "Use" is a tag group, as the Matching rows show, and so has no Extra either.
    for (const char* other : {"foundry", "Style", "Use", "", "Collection"}) {
        EXPECT_EQ(FamilyFilter::extra(other), std::nullopt) << other;
    }
}

// Runs four families through each filter. One has nearly every field filled in, one has only a
// time, one comes from a provider and one has no known time, so a row shows both what a filter
// lets through and what it holds back.
TEST(FamilyFilter, Matching) {
    FamilySummary serif = family(1);
    serif.familyClass = "Serif";
    serif.foundry = "Acme";
    serif.tags = {"Serif", "Text", "Legible"};
    serif.weightRanges = {"Regular", "Bold"};
    serif.widthRanges = {"Normal"};
    serif.hasItalic = true;
    serif.collections = {"Favorites"};
    serif.added = now - 100;

    FamilySummary plain = family(2);
    plain.added = now - FamilyFilter::recentSeconds; // exactly 30 days: no longer recent

    // The family with a provider and a negative id plays the catalog family, which stays hidden
    // while libraryOnly is true unless a provider is chosen as the place.
    FamilySummary catalog = family(-5);
    catalog.familyClass = "Sans Serif";
    catalog.provider = "Google Fonts";
    catalog.tags = {"Sans Serif"};

    FamilySummary undated = family(3);
    undated.added = 0;

    // Only the first family's id is in the set, so the "Active" row can show no other.
    const QSet<std::int64_t> active{1};

    // An unset searchMatches imposes nothing, while a set but empty one lets nothing through. The
    // two filters here keep these cases apart.
    FamilyFilter searched;
    searched.searchMatches = QSet<std::int64_t>{1};
    FamilyFilter searchedNothing;
    searchedNothing.searchMatches = QSet<std::int64_t>{};
    FamilyFilter glyphs;
    glyphs.glyphMatches = QSet<std::int64_t>{2, -5};
    // Without this the catalog family, id -5, would be hidden even though its glyphs match.
    glyphs.libraryOnly = false;

    struct Case {
        const char* name;
        FamilyFilter filter;
        // Expected for serif, plain, catalog, undated.
        std::array<bool, 4> shown;
    };
    // Values within one group are alternatives: Width {Condensed, Normal} shows the serif family
    // through Normal alone. Classes and groups must all agree: class Serif with Weight {Light}
    // hides it, because its weights are Regular and Bold. "No class yet" stands for an empty
    // class, which is why the plain and undated families appear in that row.
    const Case cases[] = {
        {"empty filter hides catalog families", FamilyFilter(), {true, true, false, true}},
        {"providers shown", filter({}, {}, false), {true, true, true, true}},
        {"search matches", searched, {true, false, false, false}},
        {"an empty search result shows nothing", searchedNothing, {false, false, false, false}},
        {"glyph matches", glyphs, {false, true, true, false}},
        {"no class yet or Script", filter({"No class yet", "Script"}), {false, true, false, true}},
        {"a class", filter({"Serif"}), {true, false, false, false}},
        {"class equality counts case", filter({"serif"}), {false, false, false, false}},
        {"foundry", filter({}, {{"Foundry", {"Acme", "Other"}}}), {true, false, false, false}},
        {"weight", filter({}, {{"Weight", {"Bold"}}}), {true, false, false, false}},
        {"width", filter({}, {{"Width", {"Condensed", "Normal"}}}), {true, false, false, false}},
        {"has italic", filter({}, {{"Attributes", {"Has italic"}}}), {true, false, false, false}},
        {"another attribute never matches", filter({}, {{"Attributes", {"Monospaced"}}}), {false, false, false, false}},
        {"active", filter({}, {{"Library", {"Active"}}}), {true, false, false, false}},
        {"recently added", filter({}, {{"Library", {"Recently Added"}}}), {true, false, false, false}},
        {"another state never matches", filter({}, {{"Library", {"Hidden"}}}), {false, false, false, false}},
        {"collection place shows catalog families too",
         filter({}, {{"Collections", {"Favorites"}}}), {true, false, false, false}},
        {"provider place whatever libraryOnly", filter({}, {{"Providers", {"Google Fonts"}}}),
         {false, false, true, false}},
        {"tag group", filter({}, {{"Use", {"Text", "Book"}}}), {true, false, false, false}},
        {"unknown key is a tag group", filter({}, {{"Mood", {"Legible"}}}), {true, false, false, false}},
        {"empty groups impose nothing", filter({}, {{"Use", {}}, {"Foundry", {}}}), {true, true, false, true}},
        {"classes and groups together", filter({"Serif"}, {{"Weight", {"Light"}}}), {false, false, false, false}},
        {"catalog family with class filter and providers shown", filter({"Sans Serif"}, {}, false),
         {false, false, true, false}},
    };
    // Same order as the columns of Case::shown, since the loop pairs the two by index.
    const FamilySummary* families[] = {&serif, &plain, &catalog, &undated};
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) {
            // The arguments false and nullopt mean that neither the classes nor any group is
            // ignored.
            EXPECT_EQ(c.filter.matches(*families[i], active, false, std::nullopt, now), c.shown[i])
                << c.name << " / " << families[i]->name.toStdString();
        }
    }
}

TEST(FamilyFilter, ChosenValuesMatchInEitherUnicodeForm) {
    // The family's values are stored composed; a chosen value may come
    // decomposed (a saved filter from another system).
    const QString composed = QStringLiteral("Caf\u00E9");
    // The composed text has 4 code units and this one 5, so a plain QString comparison finds them
    // different. matches() has to bring both to one form.
    const QString decomposed = QStringLiteral("Cafe\u0301");
    FamilySummary f = family(1);
    f.tags = {composed};
    f.weightRanges = {composed};
    f.widthRanges = {composed};
    f.collections = {composed};
    f.foundry = composed;
    f.provider = composed;
    // One filter per group, with libraryOnly off, so that the group under test alone decides.
    for (const char* group : {"Use", "Weight", "Width", "Collections", "Foundry", "Providers"}) {
        EXPECT_TRUE(filter({}, {{group, {decomposed}}}, false).matches(f, {}, false, std::nullopt, now)) << group;
    }
}

// The family fails twice: its class is Serif, not Script, and its foundry is Acme, not Other.
// Ignoring just one of the two still hides it, and ignoring both shows it. The empty "Use" group
// must not count against it.
TEST(FamilyFilter, IgnoringClassesOrAGroup) {
    FamilySummary f = family(1);
    f.familyClass = "Serif";
    f.foundry = "Acme";
    const FamilyFilter both = filter({"Script"}, {{"Foundry", {"Other"}}, {"Use", {}}});
    EXPECT_FALSE(both.matches(f, {}, true, std::nullopt, now));
    EXPECT_FALSE(both.matches(f, {}, false, QString("Foundry"), now));
    EXPECT_TRUE(both.matches(f, {}, true, QString("Foundry"), now));
}

// The limit is exclusive: an age of recentSeconds - 1 is recent and an age of recentSeconds is
// not. A time slightly in the future counts as recent, while zero and negative times do not.
TEST(FamilyFilter, RecentlyAdded) {
    const std::pair<double, bool> cases[] = {
        {now - 1, true}, {now - FamilyFilter::recentSeconds + 1, true}, {now - FamilyFilter::recentSeconds, false},
        {0, false},      {-10, false},                                   {now + 50, true}};
    for (auto [added, recent] : cases) {
        FamilySummary f = family(1);
        f.added = added;
        EXPECT_EQ(FamilyFilter::isRecentlyAdded(f, now), recent) << added;
    }
    // No time known is never recent, even a day after the epoch.
    EXPECT_FALSE(FamilyFilter::isRecentlyAdded(0.0, 86400.0));
}

TEST(FamilyFilter, Places) {
    FamilyFilter f = filter({}, {{"Providers", {"Google Fonts"}}, {"Collections", {"Favorites"}}, {"Use", {"Text"}}});
    // With both a provider and a collection chosen, the provider is reported as the place.
    EXPECT_EQ(f.place(), Place::provider("Google Fonts"));
    EXPECT_TRUE(f.showsProviderFamilies());
    // Setting the place the filter already reports is not a no-op: it clears the other place
    // groups and leaves tag groups such as "Use" alone.
    f.setPlace(f.place());
    // value() also gives an empty set for a missing key, so the next check has to ask for the key
    // itself.
    EXPECT_EQ(f.groups.value("Collections"), QSet<QString>{});
    EXPECT_TRUE(f.groups.contains("Collections")) << "the key stays, empty";
    EXPECT_EQ(f.groups.value("Use"), QSet<QString>{"Text"});

    // A QSet has no dependable order, so the answer "Active" must come from a fixed preference and
    // not from whichever value is met first.
    FamilyFilter scopes = filter({}, {{"Library", {"Recently Added", "Active"}}});
    EXPECT_EQ(scopes.place(), Place::scope("Active"));
    EXPECT_FALSE(scopes.showsProviderFamilies());
    scopes.libraryOnly = false;
    EXPECT_TRUE(scopes.showsProviderFamilies());

    FamilyFilter places;
    EXPECT_EQ(places.place(), Place::all());
    // Toggling a place selects it and replaces the earlier one; toggling the selected place goes
    // back to all. Toggling all while it is selected changes nothing.
    places.togglePlace(Place::collection("Work"));
    EXPECT_EQ(places.place(), Place::collection("Work"));
    places.togglePlace(Place::collection("Play"));
    EXPECT_EQ(places.place(), Place::collection("Play"));
    EXPECT_EQ(places.groups.value("Collections"), QSet<QString>{"Play"});
    places.togglePlace(Place::collection("Play"));
    EXPECT_EQ(places.place(), Place::all());
    places.togglePlace(Place::all());
    EXPECT_EQ(places.place(), Place::all());
    // The same word as a scope and as a collection makes two different places.
    EXPECT_NE(Place::scope("Work"), Place::collection("Work"));
}

// Each row toggles "Bold" in "Weight". An exclusive toggle leaves exactly {Bold}, or nothing if
// Bold was already the only value; an ordinary one adds or removes Bold and keeps the rest.
TEST(FamilyFilter, ToggleChoice) {
    struct Case {
        const char* name;
        QSet<QString> before;
        bool hasKey;
        bool exclusive;
        QSet<QString> after;
    };
    const Case cases[] = {
        {"exclusive on the only value empties", {"Bold"}, true, true, {}},
        {"exclusive keeps only the value", {"Bold", "Light"}, true, true, {"Bold"}},
        {"exclusive on another value", {"Light"}, true, true, {"Bold"}},
        {"add", {"Light"}, true, false, {"Light", "Bold"}},
        {"remove", {"Light", "Bold"}, true, false, {"Light"}},
        {"remove the last leaves an empty group", {"Bold"}, true, false, {}},
        {"no group yet", {}, false, false, {"Bold"}},
    };
    for (const auto& c : cases) {
        FamilyFilter f;
        // Without the key the group is absent, not empty, which tests that toggleChoice() creates
        // it.
        if (c.hasKey) {
            f.groups.insert("Weight", c.before);
        }
        f.toggleChoice("Weight", "Bold", c.exclusive);
        EXPECT_TRUE(f.groups.contains("Weight")) << c.name;
        EXPECT_EQ(f.groups.value("Weight"), c.after) << c.name;
    }
}

// Equality goes by what is stored, not by what is shown: an empty "Use" group filters nothing, yet
// differs from having no such group.
TEST(FamilyFilter, Equality) {
    EXPECT_EQ(filter({"A"}), filter({"A"}));
    EXPECT_NE(filter({}, {{"Use", {}}}), filter({}));
    FamilyFilter searched;
    searched.searchMatches = QSet<std::int64_t>{};
    EXPECT_NE(searched, FamilyFilter());
    EXPECT_NE(filter({}, {}, false), filter({}));
}

// The saved lists are sorted because sets have no fixed order. An empty group is not written, so
// the filter read back can differ from the one saved: "Tone" is gone in the first row.
TEST(FamilyFilter, PropertyListRoundTrip) {
    struct Case {
        const char* name;
        FamilyFilter filter;
        QVariantMap saved;
        FamilyFilter readBack;
    };
    const Case cases[] = {
        {"classes sorted, empty groups left out",
         filter({"Serif", "Sans Serif"}, {{"Use", {"Text", "Book"}}, {"Tone", {}}}, false),
         {{"classes", QStringList{"Sans Serif", "Serif"}},
          {"groups", QVariantMap{{"Use", QStringList{"Book", "Text"}}}},
          {"libraryOnly", false}},
         filter({"Serif", "Sans Serif"}, {{"Use", {"Text", "Book"}}}, false)},
        {"empty filter", FamilyFilter(),
         {{"classes", QStringList{}}, {"groups", QVariantMap{}}, {"libraryOnly", true}}, FamilyFilter()},
    };
    for (const auto& c : cases) {
        FamilyFilter withMatches = c.filter;
        // Search matches are a passing result, so the saved form must come out the same with them
        // set.
        withMatches.searchMatches = QSet<std::int64_t>{1};
        EXPECT_EQ(withMatches.propertyList(), c.saved) << c.name;
        EXPECT_EQ(FamilyFilter(c.saved), c.readBack) << c.name;
    }
}

// A part of the wrong type reads as its default. The fallback covers the whole part: one number
// among the classes drops "Serif" too, and a plain string under "Tone" also discards the valid
// "Use" group.
TEST(FamilyFilter, ReadingSavedForms) {
    // A list of variants instead of a QStringList, with a repeated value. Both list types have to
    // be readable.
    const QVariantList settingsList{QString("Serif"), QString("Serif"), QString("Script")};
    struct Case {
        const char* name;
        std::optional<QVariantMap> saved;
        FamilyFilter expected;
    };
    const Case cases[] = {
        {"nothing", std::nullopt, FamilyFilter()},
        {"empty dictionary", QVariantMap{}, FamilyFilter()},
        {"classes from a settings list, duplicates collapse", QVariantMap{{"classes", settingsList}},
         filter({"Serif", "Script"})},
        {"classes not text", QVariantMap{{"classes", QVariantList{1, QString("Serif")}}}, FamilyFilter()},
        {"libraryOnly not a Boolean", QVariantMap{{"libraryOnly", QString("false")}}, FamilyFilter()},
        {"libraryOnly false", QVariantMap{{"libraryOnly", false}}, filter({}, {}, false)},
        {"one group of another type discards all groups",
         QVariantMap{{"groups", QVariantMap{{"Use", QStringList{"Text"}}, {"Tone", QString("Casual")}}}},
         FamilyFilter()},
        {"groups not a dictionary", QVariantMap{{"groups", QStringList{"Use"}}}, FamilyFilter()},
        {"empty arrays dropped",
         QVariantMap{{"groups", QVariantMap{{"Use", QStringList{}}, {"Tone", QVariantList{QString("Casual")}}}}},
         filter({}, {{"Tone", {"Casual"}}})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FamilyFilter(c.saved), c.expected) << c.name;
    }
}

TEST(FamilyFilter, Pruned) {
    FamilyFilter f = filter({"Serif", "Fraktur", "No class yet"},
                            {{"Collections", {"Gone"}}, {"Library", {"Active"}}, {"Use", {"Text", "Old"}}});
    f.searchMatches = QSet<std::int64_t>{4};
    f.libraryOnly = false;
    // Tells pruned() which values still exist for a group. Keys it does not know get an empty
    // list, so the collection "Gone" is dropped.
    const auto choices = [](const QString& key) -> QStringList {
        if (key == "Use") {
            return {"Text", "Book"};
        }
        if (key == "Library") {
            return {"Active", "Recently Added"};
        }
        return {};
    };
    // Keeps the overlap of chosen and existing values: "Fraktur" and "Old" go, and "Sans Serif" is
    // not added merely because it exists. Search matches and libraryOnly pass through unchanged.
    const FamilyFilter pruned = f.pruned({"Serif", "Sans Serif", "No class yet"}, choices);
    EXPECT_EQ(pruned.classes, QSet<QString>({"Serif", "No class yet"}));
    EXPECT_EQ(pruned.groups.value("Use"), QSet<QString>{"Text"});
    EXPECT_EQ(pruned.groups.value("Collections"), QSet<QString>{});
    EXPECT_EQ(pruned.place(), Place::scope("Active"));
    EXPECT_EQ(pruned.searchMatches, f.searchMatches);
    EXPECT_FALSE(pruned.libraryOnly);

    // A deleted collection's place goes back to all.
    const FamilyFilter collection = filter({}, {{"Collections", {"Gone"}}});
    // The original filter has no "Providers" key, so finding one afterwards shows that going back
    // to all leaves an entry for that place group.
    const FamilyFilter back = collection.pruned({}, [](const QString&) { return QStringList{}; });
    EXPECT_EQ(back.place(), Place::all());
    EXPECT_TRUE(back.groups.contains("Providers"));
}
