/*
 * Checks which families a filter leaves visible and how many families each sidebar choice is
 * credited with. The table cases share one five-family library: a case supplies a filter,
 * FamilySorting puts the families in name order, FamilyListing::compute takes both, and the
 * visible ids and counts are compared with the expected ones. A group's counts set aside that
 * group's own condition while the other conditions still hold. The remaining tests cover empty
 * input, an order chosen by the caller, the tag groups and Unicode forms. Time and active ids are
 * passed in, so the outcome does not depend on the day of the run.
 */
#include "model/FamilyListing.h"
#include "model/FamilySort.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using modelfixtures::family;
using modelfixtures::texts;

namespace {

// A fixed time in seconds, handed to compute so that "Recently Added" does not move with the real
// clock.
constexpr double now = 1'800'000'000;
constexpr double day = 86'400;

// Four library families and one catalog family, with one active family
// and one collection name the sidebar does not know.
std::vector<FamilySummary> library() {
    // Alpha was added one day before now, which makes it the one family counted as Recently Added.
    // "Ghost" is not among the collection names given to Choices::make, so no count may appear for
    // it.
    FamilySummary alpha = family(1, "Alpha");
    alpha.familyClass = "Serif";
    alpha.foundry = "Acme";
    alpha.weightRanges = texts({"Regular", "Bold"});
    alpha.tags = texts({"Serif", "Text"});
    alpha.hasItalic = true;
    alpha.added = now - day;
    alpha.collections = texts({"Favorites", "Ghost"});

    // Beta's id is the one in activeIDs, so Beta alone makes up the Active count of 1.
    FamilySummary beta = family(2, "Beta");
    beta.familyClass = "Sans Serif";
    beta.foundry = "Acme";
    beta.weightRanges = texts({"Bold"});
    beta.tags = texts({"Sans Serif", "Headline"});

    // Gamma sets neither class nor foundry and is expected under "No class yet" and "Unknown". Its
    // date lies 40 days back, too old for Recently Added.
    FamilySummary gamma = family(3, "Gamma");
    gamma.weightRanges = texts({"Light"});
    gamma.tags = texts({"Casual"});
    gamma.added = now - 40 * day;

    // Delta sets no weight and is expected under Regular, next to Alpha. The other three library
    // families set no width and are expected under Normal, hence Normal 3 and Condensed 1.
    FamilySummary delta = family(4, "Delta");
    delta.familyClass = "Serif";
    delta.foundry = "Bolt";
    delta.widthRanges = texts({"Condensed"});
    delta.tags = texts({"Serif", "Text", "Monospaced"});

    // Stays hidden under the default filter, so it adds to no count until a case turns libraryOnly
    // off or picks its provider.
    FamilySummary catalog = family(-1, "Catalog");
    catalog.familyClass = "Sans Serif";
    catalog.provider = "Google Fonts";

    // The listing speaks of positions in this vector: Alpha 0, Beta 1, Gamma 2, Delta 3, Catalog
    // 4. By name the ids run 1, 2, -1, 4, 3.
    return {alpha, beta, gamma, delta, catalog};
}

const FamilyIDSet activeIDs{2};

using Counts = std::map<QString, int>;
using GroupCounts = std::map<QString, Counts>;

// Copies the counts into an ordered map so that a whole result is compared at once. A count of 0
// is still an entry: a class that no family has must be absent, while "All" is expected even at 0.
Counts plain(const ChoiceCounts& counts) {
    Counts result;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        result[it.key()] = it.value();
    }
    return result;
}

struct ListingCase {
    const char* what;
    FamilyFilter filter;
    std::vector<std::int64_t> visible; // in name order
    // Compared as a whole, so an unexpected extra class fails the case too.
    Counts classCounts;
    GroupCounts groups; // only the keys listed are checked
};

// Names the case in test lists and failures.
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.what; }

// Taking the filter by value lets calls be nested to combine conditions. The lookup creates the
// group even when no values follow, which is what the empty group case relies on.
FamilyFilter withGroup(FamilyFilter filter, const QString& key, std::initializer_list<const char*> values) {
    QSet<QString>& set = filter.groups[key];
    for (const char* value : values) {
        set.insert(QString::fromUtf8(value));
    }
    return filter;
}

FamilyFilter withClasses(std::initializer_list<const char*> classes) {
    FamilyFilter filter;
    for (const char* name : classes) {
        filter.classes.insert(QString::fromUtf8(name));
    }
    return filter;
}

// Once a set is assigned, even an empty one, only its ids can show. A filter without one is not
// limited, so searching({}) shows nothing while FamilyFilter() shows all four library families.
FamilyFilter searching(QSet<std::int64_t> ids) {
    FamilyFilter filter;
    filter.searchMatches = std::move(ids);
    return filter;
}

FamilyFilter showingCatalog() {
    FamilyFilter filter;
    filter.libraryOnly = false;
    return filter;
}

class FamilyListingCounts : public ::testing::TestWithParam<ListingCase> {};

TEST_P(FamilyListingCounts, CountWhatEachChoiceAloneWouldShow) {
    const ListingCase& c = GetParam();
    const std::vector<FamilySummary> families = library();
    const FamilyListing listing =
        FamilyListing::compute(families, FamilySorting::order(FamilySort::name, families), c.filter, activeIDs,
                               FamilyListing::Choices::make(texts({"Favorites"})), now);

    // Positions are turned into ids here, because the table names families by id.
    std::vector<std::int64_t> shown;
    for (int index : listing.visible) {
        shown.push_back(families[index].id);
    }
    EXPECT_EQ(shown, c.visible) << c.what;
    EXPECT_EQ(plain(listing.classCounts), c.classCounts) << c.what;
    for (const auto& [key, counts] : c.groups) {
        // The key is required first: value() gives an empty result for a missing key, which would
        // pass for an expected empty group.
        ASSERT_TRUE(listing.groupCounts.contains(key)) << c.what << ": " << key.toStdString();
        EXPECT_EQ(plain(listing.groupCounts.value(key)), counts) << c.what << ": " << key.toStdString();
    }
}

// Worked through for Serif and Bold ticked together: only Alpha passes both. The weight counts set
// aside Bold and see Alpha and Delta, giving Regular 2 and Bold 1. The class counts set aside
// Serif and see Alpha and Beta, giving Serif 1, Sans Serif 1 and All 2. Gamma fails both
// conditions, so setting one aside never lets it in. The foundry counts have no condition of their
// own to set aside, which leaves Alpha's Acme.
INSTANTIATE_TEST_SUITE_P(
    Table, FamilyListingCounts,
    ::testing::Values(
        ListingCase{"empty filter: every library family, every value it has",
                    FamilyFilter(),
                    {1, 2, 4, 3},
                    {{"Serif", 2}, {"Sans Serif", 1}, {"No class yet", 1}, {"All", 4}},
                    {{"Foundry", {{"Acme", 2}, {"Unknown", 1}, {"Bolt", 1}}},
                     {"Weight", {{"Regular", 2}, {"Bold", 2}, {"Light", 1}}},
                     {"Width", {{"Normal", 3}, {"Condensed", 1}}},
                     {"Attributes", {{"Has italic", 1}}},
                     {"Library", {{"Active", 1}, {"Recently Added", 1}}},
                     {"Collections", {{"Favorites", 1}}},
                     {"Providers", {}},
                     {"Use", {{"Text", 2}, {"Headline", 1}}},
                     {"Tone", {{"Casual", 1}}},
                     {"Format", {{"Monospaced", 1}}},
                     {"Style", {}}}},
        ListingCase{"Bold ticked: the weight group keeps its counts, the others shrink",
                    withGroup(FamilyFilter(), "Weight", {"Bold"}),
                    {1, 2},
                    {{"Serif", 1}, {"Sans Serif", 1}, {"All", 2}},
                    {{"Weight", {{"Regular", 2}, {"Bold", 2}, {"Light", 1}}},
                     {"Foundry", {{"Acme", 2}}},
                     {"Use", {{"Text", 1}, {"Headline", 1}}}}},
        ListingCase{"a family failing only the class test counts in the classes, in no group",
                    withClasses({"Serif"}),
                    {1, 4},
                    {{"Serif", 2}, {"Sans Serif", 1}, {"No class yet", 1}, {"All", 4}},
                    {{"Foundry", {{"Acme", 1}, {"Bolt", 1}}}, {"Weight", {{"Regular", 2}, {"Bold", 1}}}}},
        ListingCase{"a family failing two conditions counts nowhere",
                    withGroup(withClasses({"Serif"}), "Weight", {"Bold"}),
                    {1},
                    {{"Serif", 1}, {"Sans Serif", 1}, {"All", 2}},
                    {{"Weight", {{"Regular", 2}, {"Bold", 1}}}, {"Foundry", {{"Acme", 1}}}}},
        ListingCase{"\"No class yet\" and a class are alternatives",
                    withClasses({"No class yet", "Sans Serif"}),
                    {2, 3},
                    {{"Serif", 2}, {"Sans Serif", 1}, {"No class yet", 1}, {"All", 4}},
                    {}},
        ListingCase{"families the search excludes count nowhere, not even in All",
                    searching({1, 3}),
                    {1, 3},
                    {{"Serif", 1}, {"No class yet", 1}, {"All", 2}},
                    {{"Foundry", {{"Acme", 1}, {"Unknown", 1}}}}},
        ListingCase{"an empty search result shows nothing",
                    searching({}),
                    {},
                    {{"All", 0}},
                    {{"Foundry", {}}}},
        ListingCase{"the Active scope: the state group counts the recent family it hides",
                    withGroup(FamilyFilter(), "Library", {"Active"}),
                    {2},
                    {{"Sans Serif", 1}, {"All", 1}},
                    {{"Library", {{"Active", 1}, {"Recently Added", 1}}}}},
        ListingCase{"the provider place shows catalog families whatever libraryOnly says",
                    withGroup(FamilyFilter(), "Providers", {"Google Fonts"}),
                    {-1},
                    {{"Sans Serif", 1}, {"All", 1}},
                    {{"Providers", {{"Google Fonts", 1}}}, {"Weight", {{"Regular", 1}}}}},
        ListingCase{"libraryOnly off lists the catalog family beside the library's",
                    showingCatalog(),
                    {1, 2, -1, 4, 3},
                    {{"Serif", 2}, {"Sans Serif", 2}, {"No class yet", 1}, {"All", 5}},
                    {{"Providers", {{"Google Fonts", 1}}}}},
        ListingCase{"a group that is neither a tag group nor a sidebar group hides all and counts nothing",
                    withGroup(FamilyFilter(), "Mood", {"Calm"}),
                    {},
                    {{"All", 0}},
                    {{"Foundry", {}}, {"Weight", {}}}},
        ListingCase{"an attribute other than \"Has italic\" never matches",
                    withGroup(FamilyFilter(), "Attributes", {"Italic"}),
                    {},
                    {{"All", 0}},
                    {{"Attributes", {{"Has italic", 1}}}}},
        ListingCase{"an empty group tests nothing",
                    withGroup(FamilyFilter(), "Weight", {}),
                    {1, 2, 4, 3},
                    {{"Serif", 2}, {"Sans Serif", 1}, {"No class yet", 1}, {"All", 4}},
                    {}}));

TEST(FamilyListing, NoFamiliesGiveAnEmptyMapUnderEveryCountedKey) {
    // With no family to count, the keys must still be there, so a reader of the listing finds an
    // empty map and not a missing group.
    const FamilyListing listing =
        FamilyListing::compute({}, {}, FamilyFilter(), {}, FamilyListing::Choices::make(), now);
    EXPECT_TRUE(listing.visible.empty());
    EXPECT_EQ(plain(listing.classCounts), (Counts{{"All", 0}}));
    QStringList keys = listing.groupCounts.keys();
    // Sorted so that the comparison does not depend on the order in which the container gives its
    // keys.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"Attributes", "Collections", "Format", "Foundry", "Library", "Providers", "Style",
                                 "Tone", "Use", "Weight", "Width"}));
    for (const ChoiceCounts& counts : listing.groupCounts) {
        EXPECT_TRUE(counts.isEmpty());
    }
}

TEST(FamilyListing, VisibleFollowsTheGivenOrder) {
    const std::vector<FamilySummary> families = library();
    // The second argument holds positions, not ids. Position 4 is the catalog family, which the
    // default filter drops; the others keep the given sequence.
    const FamilyListing listing =
        FamilyListing::compute(families, {3, 0, 4, 1, 2}, FamilyFilter(), {}, FamilyListing::Choices::make(), now);
    EXPECT_EQ(listing.visible, (std::vector<int>{3, 0, 1, 2}));
}

TEST(FamilyListing, ChoicesHoldTheTagGroupsButNotTheClasses) {
    const FamilyListing::Choices choices = FamilyListing::Choices::make(texts({"Work"}));
    QStringList titles;
    for (const auto& [title, tags] : choices.tagsByGroup) {
        titles.append(title);
    }
    // The groups are compared as a sorted list, so a class group among them would show up as a
    // fifth title.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Format", "Style", "Tone", "Use"}));
    EXPECT_TRUE(choices.tagsByGroup.at("Format").count("Monospaced"));
    EXPECT_EQ(choices.collectionNames, texts({"Work"}));
}

// Values typed or saved in decomposed form still find the composed texts the
// families hold.
TEST(FamilyListing, DecomposedValuesMatchComposedFamilyTexts) {
    // The composed form is the single code point U+00E9, the other is an e followed by the
    // combining accent U+0301. QString compares code units, so the two are unequal unless one is
    // normalized.
    const QString composed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    FamilySummary cafe = family(1, "Cafe Sans");
    cafe.foundry = composed;
    cafe.tags = texts({"Text"});
    cafe.tags.insert(composed);
    cafe.weightRanges.insert(composed);
    cafe.collections.insert(composed);
    cafe.provider = composed;
    FamilySummary other = family(-2, "Other");
    other.tags = texts({"Text"});
    const std::vector<FamilySummary> families{cafe, other};

    for (const char* key : {"Foundry", "Use", "Weight", "Collections", "Providers"}) {
        // With libraryOnly off, the second family can drop out only because it lacks the wanted
        // value.
        FamilyFilter filter = showingCatalog();
        filter.groups[QString::fromUtf8(key)] = {decomposed};
        const FamilyListing listing =
            FamilyListing::compute(families, {0, 1}, filter, {}, FamilyListing::Choices::make({composed}), now);
        EXPECT_EQ(listing.visible, (std::vector<int>{0})) << key;
    }
}

} // namespace
