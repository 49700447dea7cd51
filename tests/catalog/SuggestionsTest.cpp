/*
 * Pins down how font suggestions are built, stage by stage. Traits, a class with a set of
 * descriptors, are gathered from a library summary, a catalog record or a font file; a profile
 * weighs them into clusters and descriptor shares; the clusters are then matched against the
 * catalog to give rows, with a sentence explaining each. Each stage gets hand-built input instead
 * of the output of the stage before it, so a failure points at one stage. Time is passed in as an
 * argument, which keeps scores independent of the clock. The tests share the constants and helpers
 * at the top and can run in any order.
 */
#include "catalog/Suggestions.h"

#include "fonts/FontReader.h"
#include "platform/FontFace.h"

#include "TestHome.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTimeZone>

#include <gmock/gmock.h>

using GoogleFonts::Family;
using Suggestions::Cluster;
using Suggestions::Member;
using Suggestions::Traits;
using testing::ElementsAre;

namespace {

const QString sans = QStringLiteral("Sans Serif");
const QString serif = QStringLiteral("Serif");

// Descriptors go into a set, so the order in which a test lists them does not matter. A family
// without a class is written with std::nullopt, not with an empty string.
Traits traitsOf(std::optional<QString> familyClass, std::initializer_list<const char*> descriptors) {
    Traits traits{std::move(familyClass), {}};
    for (const char* descriptor : descriptors) {
        traits.descriptors.insert(QString::fromUtf8(descriptor));
    }
    return traits;
}

// A record made with the defaults has an empty date, which earns no freshness, so such records
// differ in score only by their other terms.
Family record(const char* name, const char* category = "", std::int64_t popularity = 1, const char* modified = "") {
    Family family;
    family.family = QString::fromUtf8(name);
    family.category = QString::fromUtf8(category);
    family.popularity = popularity;
    family.lastModified = QString::fromUtf8(modified);
    return family;
}

QStringList namesOf(const Suggestions::Row& row) {
    QStringList names;
    for (const Family& family : row.families) {
        names.append(family.family);
    }
    return names;
}

// Midnight UTC of an ISO date. Naming the zone keeps the day differences the same on machines in
// other time zones.
double secondsOf(const char* date) {
    return double(QDateTime(QDate::fromString(QString::fromUtf8(date), Qt::ISODate), QTime(0, 0), QTimeZone::utc())
                      .toSecsSinceEpoch());
}

std::optional<FontFace::Face> open100(const char* fixture) {
    return FontReader::font(testsupport::fixture(QString::fromUtf8(fixture)), 0, 100);
}

} // namespace

TEST(SuggestionValues, KeysRanksAndTraitsJson) {
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside the initializer would split the macro's arguments.
    EXPECT_EQ((Cluster{sans, QStringLiteral("Geometric")}).key(), QStringLiteral("Sans Serif|Geometric"));
    EXPECT_EQ((Cluster{sans, std::nullopt}).key(), QStringLiteral("Sans Serif"));
    EXPECT_EQ(Suggestions::descriptorRank(QStringLiteral("Geometric")), 0);
    EXPECT_EQ(Suggestions::descriptorRank(QStringLiteral("All Caps")), 6);
    // A descriptor without a rank of its own and a missing descriptor share 7, one past All Caps
    // at 6, so both sort behind the ranked ones.
    EXPECT_EQ(Suggestions::descriptorRank(QStringLiteral("Warm")), 7);
    EXPECT_EQ(Suggestions::descriptorRank(std::nullopt), 7);

    const Traits traits = traitsOf(sans, {"Geometric", "Tall x-height"});
    EXPECT_EQ(Traits::fromJson(traits.toJson()), traits);
    // A missing class is left out when writing, while an explicit null is also accepted when
    // reading, as the next parse shows.
    EXPECT_FALSE(traitsOf(std::nullopt, {}).toJson().contains(QStringLiteral("familyClass")));
    const auto parse = [](const char* json) { return Traits::fromJson(QJsonDocument::fromJson(json).object()); };
    EXPECT_EQ(parse(R"({"descriptors": ["B", "A"], "familyClass": null})"), traitsOf(std::nullopt, {"A", "B"}));
    // The descriptors array is required even when the class is valid. A class of the wrong type or
    // a single element that is not a string refuses the whole object; nothing is salvaged from the
    // rest.
    EXPECT_EQ(parse(R"({"familyClass": "Serif"})"), std::nullopt);
    EXPECT_EQ(parse(R"({"familyClass": 3, "descriptors": []})"), std::nullopt);
    EXPECT_EQ(parse(R"({"descriptors": [1]})"), std::nullopt);
}

TEST(SuggestionTraits, LibraryFamiliesAndTheirWeight) {
    FamilySummary family;
    family.familyClass = sans;
    family.tags = {QStringLiteral("Geometric"), QStringLiteral("Warm"), QStringLiteral("All Caps")};
    family.widthRanges = {QStringLiteral("Condensed"), QStringLiteral("Normal")};
    // Tags, width ranges and the shape descriptors passed in merge into one set. Warm and Normal
    // are dropped on the way, so not every tag or width becomes a descriptor.
    EXPECT_EQ(Suggestions::traits(family, {QStringLiteral("Tall x-height")}),
              traitsOf(sans, {"All Caps", "Condensed", "Geometric", "Tall x-height"}));

    const double now = 1'700'000'000;
    // The weight is a sum: 1 for any family, 2 more when active, 1 more when added recently and 1
    // more when in a collection. The fourth case has them all, 1 + 2 + 1 + 1 = 5; the last was
    // added 400 days ago, too long to count, and keeps 1 + 1 = 2.
    const struct {
        bool active;
        double added;
        bool collected;
        double weight;
    } cases[] = {
        {false, 0, false, 1}, {true, 0, false, 3}, {false, now - 86400, false, 2}, {true, now - 86400, true, 5},
        {false, now - 400 * 86400.0, true, 2},
    };
    for (const auto& c : cases) {
        FamilySummary f;
        f.added = c.added;
        if (c.collected) {
            f.collections = {QStringLiteral("Favorites")};
        }
        EXPECT_EQ(Suggestions::weight(f, c.active, now), c.weight);
    }
}

TEST(SuggestionTraits, FallbackFromTheCatalogRecord) {
    // A class word in the name beats the category: Fira Sans is filed under Serif yet comes out as
    // sans. Monospace yields a descriptor and no class, so Space Mono stays classless while Mono
    // Sans takes its class from its name. Display says nothing about the class.
    const struct {
        Family record;
        Traits traits;
    } cases[] = {
        {record("Lora", "Serif"), traitsOf(serif, {})},
        {record("Fira Sans", "Serif"), traitsOf(sans, {})},
        {record("Inter", "Sans Serif"), traitsOf(sans, {})},
        {record("Caveat", "Handwriting"), traitsOf(QStringLiteral("Handwritten"), {})},
        {record("Space Mono", "Monospace"), traitsOf(std::nullopt, {"Monospaced"})},
        {record("Mono Sans", "Monospace"), traitsOf(sans, {"Monospaced"})},
        {record("Lobster", "Display"), traitsOf(std::nullopt, {})},
        {record("Serif Display", "Display"), traitsOf(serif, {})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Suggestions::fallbackTraits(c.record), c.traits) << c.record.family.toStdString();
    }
}

TEST(SuggestionProfile, ClustersScoresPenaltiesAndShares) {
    // One family feeds several clusters: one for each descriptor, and one for its class alone.
    // Both descriptor clusters carry the same weight here, so Geometric comes first by its lower
    // rank.
    const std::vector<Member> seed{{QStringLiteral("Seed"), traitsOf(sans, {"Tall x-height", "Geometric"}), 3}};
    Suggestions::Profile profile = Suggestions::profile(seed, {}, 3, 1);
    EXPECT_THAT(profile.clusters, ElementsAre(Cluster{sans, QStringLiteral("Geometric")},
                                              Cluster{sans, QStringLiteral("Tall x-height")}, Cluster{sans, std::nullopt}));
    // Penalties are looked up by the cluster's key. One point is enough to put Geometric behind
    // its equal, but not behind the class-only cluster.
    profile = Suggestions::profile(seed, {{QStringLiteral("Sans Serif|Geometric"), 1}}, 3, 1);
    EXPECT_THAT(profile.clusters, ElementsAre(Cluster{sans, QStringLiteral("Tall x-height")},
                                              Cluster{sans, QStringLiteral("Geometric")}, Cluster{sans, std::nullopt}));
    // The third argument caps the number of clusters; the fourth is the number of families a
    // cluster needs.
    EXPECT_EQ(Suggestions::profile(seed, {}, 1, 1).clusters.size(), 1u);
    EXPECT_TRUE(Suggestions::profile(seed, {}, 0, 1).isEmpty());

    // Two heavy serif families do not make a cluster when three are needed;
    // the descriptors of classless families still count in the shares.
    const std::vector<Member> library{
        {QStringLiteral("A"), traitsOf(serif, {"Condensed"}), 5},
        {QStringLiteral("B"), traitsOf(serif, {"Condensed"}), 5},
        {QStringLiteral("C"), traitsOf(sans, {"Warm"}), 1},
        {QStringLiteral("D"), traitsOf(sans, {}), 1},
        {QStringLiteral("E"), traitsOf(sans, {}), 1},
        {QStringLiteral("F"), traitsOf(std::nullopt, {"Condensed", "Monospaced"}), 2},
    };
    // Families are counted for the minimum, not weight: serif has weight 10 from two families and
    // fails, sans has weight 3 from three and passes. Sans with Warm has a single family and fails
    // too.
    profile = Suggestions::profile(library, {}, 3, 3);
    EXPECT_THAT(profile.clusters, ElementsAre(Cluster{sans, std::nullopt}));
    // Each share is the weight of the families with that descriptor over the total weight, 5 + 5 +
    // 1 + 1 + 1 + 2 = 15. Condensed gets 5 + 5 + 2 = 12 of it, the last 2 from the classless F.
    EXPECT_EQ(profile.descriptorShare,
              (std::map<QString, double, Text::CodePointLess>{{QStringLiteral("Condensed"), 12.0 / 15},
                                                              {QStringLiteral("Monospaced"), 2.0 / 15},
                                                              {QStringLiteral("Warm"), 1.0 / 15}}));

    // Without a class there is no cluster, even at a minimum of one family. The profile counts as
    // empty although it holds two shares, so isEmpty does not speak for the shares.
    const Suggestions::Profile classless = Suggestions::profile({library.back()}, {}, 3, 1);
    EXPECT_TRUE(classless.isEmpty());
    EXPECT_EQ(classless.descriptorShare.size(), 2u);
    EXPECT_EQ(Suggestions::profile({}, {}, 3, 3), Suggestions::Profile{});
}

TEST(SuggestionRows, ScoreTermsAndSentences) {
    const double day0 = secondsOf("2024-01-01");
    // 73 days are a fifth of 365, which leaves 0.8. The cases below hold the ends: a date after
    // now stays at 1, one two years old stops at 0 instead of going negative, and an invalid or
    // empty date also gives 0.
    EXPECT_DOUBLE_EQ(Suggestions::freshness(QStringLiteral("2024-01-01"), day0 + 73 * 86400.0), 0.8);
    EXPECT_EQ(Suggestions::freshness(QStringLiteral("2024-01-01"), day0), 1);
    EXPECT_EQ(Suggestions::freshness(QStringLiteral("2024-06-01"), day0), 1);
    EXPECT_EQ(Suggestions::freshness(QStringLiteral("2022-01-01"), day0), 0);
    EXPECT_EQ(Suggestions::freshness(QStringLiteral("2024-13-45"), day0), 0);
    EXPECT_EQ(Suggestions::freshness(QString(), day0), 0);

    // The figures are written out because the jitter must be the same in every run; a hash seeded
    // per process, as qHash is by default, would break them. The name and the day both matter:
    // Lora changes from one day to the next.
    EXPECT_DOUBLE_EQ(Suggestions::dailyJitter(QStringLiteral("Lora"), 20000), 0.9276);
    EXPECT_DOUBLE_EQ(Suggestions::dailyJitter(QStringLiteral("Lora"), 20001), 0.7487);
    EXPECT_DOUBLE_EQ(Suggestions::dailyJitter(QStringLiteral("Open Sans"), 19723), 0.1607);
    EXPECT_DOUBLE_EQ(Suggestions::dailyJitter(QStringLiteral("Ünï"), 0), 0.5581);

    // Most descriptors go in front of the noun in lower case, and All Caps gains a hyphen. The
    // x-height descriptors cannot be used that way and follow the noun after "with a".
    const struct {
        const char* familyClass;
        std::optional<QString> descriptor;
        const char* phrase;
    } phrases[] = {
        {"Serif", std::nullopt, "serifs"},
        {"Sans Serif", QStringLiteral("Tall x-height"), "sans with a tall x-height"},
        {"Handwritten", QStringLiteral("Small x-height"), "handwritten faces with a small x-height"},
        {"Script", QStringLiteral("All Caps"), "all-caps scripts"},
        {"Sans Serif", QStringLiteral("Geometric"), "geometric sans"},
        {"Serif", QStringLiteral("Condensed"), "condensed serifs"},
        {"Display", std::nullopt, "display"},
    };
    for (const auto& p : phrases) {
        EXPECT_EQ(Suggestions::phrase(QString::fromUtf8(p.familyClass), p.descriptor), QString::fromUtf8(p.phrase));
    }
    // A named family replaces the opening "You use a lot of" with "Like", and a count of 1
    // switches the second sentence to the singular.
    EXPECT_EQ(Suggestions::reason(sans, QStringLiteral("Tall x-height"), 5, std::nullopt),
              QStringLiteral("You use a lot of sans with a tall x-height. Here are 5 you don't have."));
    EXPECT_EQ(Suggestions::reason(serif, std::nullopt, 1, QStringLiteral("Lora")),
              QStringLiteral("Like Lora: serifs. Here is 1 you don't have."));

    // After Noto Sans or Noto Serif, a lone Mono or Display is still accepted, but another word
    // such as Tamil is not, nor is Condensed after Mono. The comparison respects case, so the
    // lower-case name is not excluded.
    const struct {
        const char* name;
        bool excluded;
    } noto[] = {
        {"Noto Sans", false},          {"Noto Serif", false},         {"Noto Sans Mono", false},
        {"Noto Serif Display", false}, {"Noto Sans Tamil", true},     {"Noto Sans Mono Condensed", true},
        {"Noto Color Emoji", false},   {"Noto  Sans  Display", false}, {"noto sans tamil", false},
    };
    for (const auto& n : noto) {
        EXPECT_EQ(Suggestions::isExcludedNoto(QString::fromUtf8(n.name)), n.excluded) << n.name;
    }
}

TEST(SuggestionRows, MatchingTheCatalogIntoRows) {
    const double now = secondsOf("2024-06-01");
    const std::vector<Family> catalog{
        record("Both", "Sans Serif", 1), record("Geo", "Sans Serif", 2), record("Tall", "Sans Serif", 3),
        record("Plain", "Sans Serif", 4), record("Lora", "Serif", 5), record("Mine", "Sans Serif", 6),
        record("Gone", "Sans Serif", 7), record("Noto Sans Tamil", "Sans Serif", 8), record("Blank", "Sans Serif", 9),
        record("Small", "Serif", 10),
    };
    // Plain, Lora and Noto Sans Tamil are left out here, so their traits come from the catalog
    // record. Blank is the opposite case: its known traits have no class, and its Sans Serif
    // category does not fill the gap, so it reaches no row.
    const QHash<QString, Traits> known{
        {QStringLiteral("Both"), traitsOf(sans, {"Geometric", "Tall x-height"})},
        {QStringLiteral("Geo"), traitsOf(sans, {"Geometric"})},
        {QStringLiteral("Tall"), traitsOf(sans, {"Tall x-height"})},
        {QStringLiteral("Mine"), traitsOf(sans, {"Geometric"})},
        {QStringLiteral("Gone"), traitsOf(sans, {"Geometric"})},
        {QStringLiteral("Blank"), traitsOf(std::nullopt, {"Geometric"})},
        {QStringLiteral("Small"), traitsOf(serif, {"Small x-height"})},
    };
    // The rows come back in this order, and a family already placed is not offered again. The
    // class-only serif cluster stands before the small x-height one on purpose: Small must still
    // be left for the later row.
    const std::vector<Cluster> clusters{{sans, QStringLiteral("Geometric")}, {sans, QStringLiteral("Tall x-height")},
                                        {sans, std::nullopt}, {serif, std::nullopt}, {serif, QStringLiteral("Small x-height")}};
    const std::map<QString, double, Text::CodePointLess> shares{{QStringLiteral("Geometric"), 10},
                                                                {QStringLiteral("Tall x-height"), 1}};
    // The two sets match differently. Library names are held in lower case and found whatever the
    // catalog's case, so Mine is dropped; dismissed names must match exactly, so Gone is dropped
    // but Lora stays despite "lora".
    const QSet<QString> library{QStringLiteral("mine")};
    const QSet<QString> dismissed{QStringLiteral("Gone"), QStringLiteral("lora")};

    const std::vector<Suggestions::Row> rows =
        Suggestions::rows(clusters, shares, catalog, known, library, dismissed, std::nullopt, now, 5);
    // A shorter result has to end the test here, since the checks below index all five rows.
    ASSERT_EQ(rows.size(), 5u);
    // "Both" fits the tall row better but was placed in the first row.
    EXPECT_EQ(rows[0].id(), QStringLiteral("Sans Serif|Geometric"));
    // Mine and Gone are geometric sans as well, and are missing only because one is owned and the
    // other dismissed.
    EXPECT_THAT(namesOf(rows[0]), ElementsAre("Both", "Geo"));
    EXPECT_EQ(rows[0].reason, QStringLiteral("You use a lot of geometric sans. Here are 2 you don't have."));
    EXPECT_THAT(namesOf(rows[1]), ElementsAre("Tall"));
    EXPECT_EQ(rows[1].reason, QStringLiteral("You use a lot of sans with a tall x-height. Here is 1 you don't have."));
    // Class-only rows leave families of the profile's descriptor clusters to them.
    EXPECT_THAT(namesOf(rows[2]), ElementsAre("Plain"));
    EXPECT_THAT(namesOf(rows[3]), ElementsAre("Lora"));
    EXPECT_EQ(rows[3].cluster, (Cluster{serif, std::nullopt}));
    EXPECT_THAT(namesOf(rows[4]), ElementsAre("Small"));
    // The same input with a family named: the sentences change their opening while the number of
    // rows stays at five.
    const auto seeded = Suggestions::rows(clusters, shares, catalog, known, library, dismissed, QStringLiteral("Lora"), now, 5);
    ASSERT_EQ(seeded.size(), 5u);
    EXPECT_EQ(seeded[4].reason, QStringLiteral("Like Lora: serifs with a small x-height. Here is 1 you don't have."));

    // The best-scored first: popularity and shares outweigh the daily term.
    const auto limited = Suggestions::rows({clusters[0]}, shares, catalog, known, {}, {}, std::nullopt, now, 1);
    // The last argument limits the families in each row, not in total: the first call, with 5,
    // returned six families over five rows. Here the library and dismissed sets are empty, so Mine
    // and Gone compete for the single place too.
    ASSERT_EQ(limited.size(), 1u);
    EXPECT_THAT(namesOf(limited[0]), ElementsAre("Both"));

    // With no room, no catalog or no clusters the result has no rows at all, not rows without
    // families.
    EXPECT_TRUE(Suggestions::rows(clusters, shares, catalog, known, library, dismissed, std::nullopt, now, 0).empty());
    EXPECT_TRUE(Suggestions::rows(clusters, shares, {}, known, library, dismissed, std::nullopt, now, 5).empty());
    EXPECT_TRUE(Suggestions::rows({}, shares, catalog, known, library, dismissed, std::nullopt, now, 5).empty());
}

TEST(SuggestionRows, ClusterRowsCapAtFiveBestFirst) {
    std::vector<Family> catalog;
    for (int i = 0; i < 8; ++i) {
        // The temporary string lives until the end of the full expression, and record copies its
        // text, so passing c_str() is fine.
        catalog.push_back(record(("Serif " + std::to_string(i)).c_str(), "Serif", i));
    }
    // Midnight UTC, so the call made 60 seconds later below still falls on the same day and gets
    // the same jitter.
    const double now = secondsOf("2024-06-01");
    const auto rows = Suggestions::rows({{serif, std::nullopt}}, {}, catalog, {}, {}, {}, std::nullopt, now, 5);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].families.size(), 5u);
    // The sentence counts the five families shown, not the eight that matched.
    EXPECT_EQ(rows[0].reason, QStringLiteral("You use a lot of serifs. Here are 5 you don't have."));
    // The same call on the same day gives the same rows.
    EXPECT_EQ(Suggestions::rows({{serif, std::nullopt}}, {}, catalog, {}, {}, {}, std::nullopt, now + 60, 5), rows);
}

TEST(SuggestionShapes, XHeightAndTheEvenO) {
    // Ratios in between get no descriptor: 0.7 is neither tall nor small.
    EXPECT_EQ(Suggestions::xHeightDescriptor(0.74), QStringLiteral("Tall x-height"));
    EXPECT_EQ(Suggestions::xHeightDescriptor(0.62), QStringLiteral("Small x-height"));
    EXPECT_EQ(Suggestions::xHeightDescriptor(0.7), std::nullopt);

    // The expected descriptors are one string, joined in the order in which the set iterates; an
    // empty string means the face earns none.
    const struct {
        const char* fixture;
        bool geometric;
        const char* sansDescriptors;
    } cases[] = {
        {"suggest-geometric.ttf", true, "Geometric,Tall x-height"},
        {"suggest-contrast.ttf", false, "Small x-height"},
        {"suggest-barred.ttf", false, ""},
        {"suggest-tiny.ttf", false, ""},
        {"basic-regular.ttf", false, ""},
    };
    for (const auto& c : cases) {
        const std::optional<FontFace::Face> font = open100(c.fixture);
        ASSERT_TRUE(font.has_value()) << c.fixture;
        EXPECT_EQ(Suggestions::isGeometric(*font), c.geometric) << c.fixture;
        const TextSet descriptors = Suggestions::shapeDescriptors(*font, sans);
        EXPECT_EQ(QStringList(descriptors.begin(), descriptors.end()).join(QLatin1Char(',')), QString::fromUtf8(c.sansDescriptors))
            << c.fixture;
        // Shape descriptors depend on the class passed in, not on the outlines alone: even the
        // geometric fixture gets none as a script or without a class.
        EXPECT_TRUE(Suggestions::shapeDescriptors(*font, QStringLiteral("Script")).empty());
        EXPECT_TRUE(Suggestions::shapeDescriptors(*font, std::nullopt).empty());
    }
    // The faces are dereferenced unchecked because the loop above has already asserted that these
    // fixtures open. A ratio near 0.7 lies in the middle range, which is why this fixture has no
    // descriptors in the table.
    EXPECT_NEAR(*Suggestions::xHeightRatio(*open100("suggest-tiny.ttf")), 0.7, 0.01);
    // Without a measurable ratio there is no x-height descriptor either, in line with the empty
    // entry for this fixture above.
    EXPECT_EQ(Suggestions::xHeightRatio(*open100("suggest-barred.ttf")), std::nullopt);
    // Serifs get x-height descriptors but never "Geometric".
    const TextSet serifShapes = Suggestions::shapeDescriptors(*open100("suggest-geometric.ttf"), serif);
    EXPECT_EQ(serifShapes, TextSet{QStringLiteral("Tall x-height")});
}

TEST(SuggestionShapes, TraitsOfADownloadedFile) {
    testsupport::TestHome home;
    // Neither the name nor the empty category hints at a class, so the Sans Serif expected below
    // has to come from the font file.
    Family round = record("Kestova Fix Round", "");
    EXPECT_EQ(Suggestions::traits(testsupport::fixture(QStringLiteral("suggest-geometric.ttf")), round, nullptr),
              traitsOf(sans, {"Geometric", "Tall x-height"}));
    // The category adds its descriptor to those read from the file and leaves the class alone.
    round.category = QStringLiteral("Monospace");
    EXPECT_EQ(Suggestions::traits(testsupport::fixture(QStringLiteral("suggest-geometric.ttf")), round, nullptr),
              traitsOf(sans, {"Geometric", "Monospaced", "Tall x-height"}));
    // A handwriting category is read as a vision answer, which outranks the
    // shape and metadata rows; handwriting gets no shape descriptors.
    const Family hand = record("Kestova Fix Round", "Handwriting");
    EXPECT_EQ(Suggestions::traits(testsupport::fixture(QStringLiteral("suggest-geometric.ttf")), hand, nullptr),
              traitsOf(QStringLiteral("Handwritten"), {}));
    // A file that cannot be read, or is not there, gives no traits at all, which a caller can tell
    // apart from traits without a class.
    EXPECT_EQ(Suggestions::traits(testsupport::fixture(QStringLiteral("garbage-random.otf")), round, nullptr), std::nullopt);
    EXPECT_EQ(Suggestions::traits(home.path("missing.ttf"), round, nullptr), std::nullopt);
}
