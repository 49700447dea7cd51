/*
 * Checks how a reference set of font families is chosen, counted, stored and scored. A set is an
 * ordered list of names plus a map of labels: choosing fills only the list, the tests add labels
 * by hand, and scoring compares those labels with local calls or with answers. The helpers build
 * small libraries and work out the expected order with ReferenceSet::orderKey itself, so the fixed
 * digests in the key test are what tie that order to a known value. Only the file tests touch the
 * disk.
 */
#include "vision/ReferenceSet.h"

#include "store/DataFile.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <random>

namespace {

using testsupport::IsolatedTest;
using Label = ReferenceSet::Label;

FamilySummary family(const QString& name, std::optional<QString> familyClass = std::nullopt,
                     TextSet tags = {}) {
    FamilySummary summary;
    summary.name = name;
    summary.familyClass = std::move(familyClass);
    summary.tags = std::move(tags);
    return summary;
}

// Keeps the order of the input and any duplicates, so the result can be compared with a chosen
// list position by position.
QStringList namesOf(const std::vector<FamilySummary>& families) {
    QStringList names;
    for (const FamilySummary& f : families) {
        names.append(f.name);
    }
    return names;
}

// The names sorted by their order key, as the choice walks them.
QStringList byKey(QStringList names) {
    // Lowercase hex of one fixed length sorts as text just as the digests sort as bytes. The keys
    // are hashed again for each comparison, which is cheap enough for a few dozen names.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return ReferenceSet::orderKey(a) < ReferenceSet::orderKey(b);
    });
    return names;
}

// Names run from stem + "0" to stem + (count - 1). Calling it again with the same stem and count
// gives the same names, so the tests rebuild a group with no class when they need only its names.
std::vector<FamilySummary> numbered(const QString& stem, int count, std::optional<QString> familyClass,
                                    TextSet tags = {}) {
    std::vector<FamilySummary> families;
    for (int i = 0; i < count; ++i) {
        families.push_back(family(stem + QString::number(i), familyClass, tags));
    }
    return families;
}

// The choice follows these keys, so a change of hash, encoding or letter case in the key would
// pick other families from the same library.
TEST(ReferenceSetOrder, KeyIsTheSha256OfTheUtf8BytesInLowercaseHex) {
    EXPECT_EQ(ReferenceSet::orderKey(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // "é" counts as its two UTF-8 bytes.
    EXPECT_EQ(ReferenceSet::orderKey(QStringLiteral("é")),
              QStringLiteral("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c"));
}

// The two checks are independent of each other: "Marker Shadow" passes both and "Inter" neither,
// so each row states both results.
TEST(ReferenceSetChoice, NamePatterns) {
    const struct {
        const char* name;
        bool script;
        bool display;
    } cases[] = {
        {"Open Sans", true, false},      // "pen" ends a word
        {"Penumbra", false, false},      // ...and only then
        {"Handel Gothic", true, false},  // "hand" needs no boundary
        {"BRUSH Up", true, false},       // letter case is ignored
        {"Calligraffiti", true, false},
        {"Signature Pro", true, false},
        {"Decorative", false, true},
        {"Big Shoulders Stencil", false, true},
        {"Headline Outline", false, true},
        {"Inter", false, false},
        {"Marker Shadow", true, true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ReferenceSet::isScriptLike(name), c.script) << c.name;
        EXPECT_EQ(ReferenceSet::isDisplayLike(name), c.display) << c.name;
    }
}

// The library holds 10 + 10 + 10 + 20 + 20 + 6 = 76 families for 60 places, so 16 must stay out.
// The rows checked by position take 8, 8, 8, 14 and 12 places, which ends at index 50; the last
// ten places are checked only through the total and the uniqueness of the names.
TEST(ReferenceSetChoice, QuotaRowsTakeTheirShareInKeyOrderThenTheRestFillsUp) {
    std::vector<FamilySummary> library;
    const auto add = [&](const std::vector<FamilySummary>& more) { library.insert(library.end(), more.begin(), more.end()); };
    add(numbered(QStringLiteral("Brush "), 10, QStringLiteral("Script")));
    add(numbered(QStringLiteral("Poster "), 10, QStringLiteral("Sans Serif")));
    add(numbered(QStringLiteral("Unclassed "), 10, std::nullopt));
    add(numbered(QStringLiteral("Roman "), 20, QStringLiteral("Serif")));
    add(numbered(QStringLiteral("Grotesk "), 20, QStringLiteral("Sans Serif")));
    add(numbered(QStringLiteral("Mono "), 6, QStringLiteral("Sans Serif"), TextSet{QStringLiteral("Monospaced")}));

    const ReferenceSet set = ReferenceSet::choose(library, ReferenceSet::defaultSize);
    ASSERT_EQ(set.families.size(), 60);
    // Choosing yields names only; labels come later and from elsewhere.
    EXPECT_TRUE(set.labels.empty());

    // Each row takes the first of its own in key order.
    const QStringList brush = byKey(namesOf(numbered(QStringLiteral("Brush "), 10, std::nullopt)));
    const QStringList poster = byKey(namesOf(numbered(QStringLiteral("Poster "), 10, std::nullopt)));
    const QStringList unclassed = byKey(namesOf(numbered(QStringLiteral("Unclassed "), 10, std::nullopt)));
    const QStringList roman = byKey(namesOf(numbered(QStringLiteral("Roman "), 20, std::nullopt)));
    EXPECT_EQ(set.families.mid(0, 8), brush.mid(0, 8));
    EXPECT_EQ(set.families.mid(8, 8), poster.mid(0, 8));
    EXPECT_EQ(set.families.mid(16, 8), unclassed.mid(0, 8));
    EXPECT_EQ(set.families.mid(24, 14), roman.mid(0, 14));
    // Starts at 38 = 8 + 8 + 8 + 14, just after the serif row, and covers that row's 12 places.
    // Two stems can appear here, so only the prefix is checked and not the key order.
    for (qsizetype i = 38; i < 50; ++i) {
        // Row 5 may take a monospaced sans too; both are Sans Serif.
        EXPECT_TRUE(set.families[i].startsWith(QStringLiteral("Grotesk ")) ||
                    set.families[i].startsWith(QStringLiteral("Mono ")))
            << set.families[i].toStdString();
    }
    // Every name at most once.
    EXPECT_EQ(QSet<QString>(set.families.begin(), set.families.end()).size(), 60);

    // The library's order does not matter.
    std::vector<FamilySummary> shuffled = library;
    // The fixed seed makes a failing order come back on the next run with the same standard
    // library.
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    std::reverse(shuffled.begin(), shuffled.end());
    EXPECT_EQ(ReferenceSet::choose(shuffled, ReferenceSet::defaultSize), set);
}

// 20 + 10 + 10 = 40 families are eligible. The rows place 8 + 14 = 22 of them, and the fill-up
// adds the other 18: 2 brushes, 6 romans and all 10 plains, mixed in one common key order.
TEST(ReferenceSetChoice, FortyEligibleOfSixtyWantedGivesAllFortyByRowThenKey) {
    std::vector<FamilySummary> library = numbered(QStringLiteral("Roman "), 20, QStringLiteral("Serif"));
    const std::vector<FamilySummary> brush = numbered(QStringLiteral("Brush "), 10, QStringLiteral("Script"));
    const std::vector<FamilySummary> plain = numbered(QStringLiteral("Plain "), 10, QStringLiteral("Handwritten"));
    // The plains go to the front of the library although they match no row, so a choice that
    // followed the list order would put them first and fail.
    library.insert(library.begin(), plain.begin(), plain.end());
    library.insert(library.end(), brush.begin(), brush.end());
    // Test fonts never count.
    library.push_back(family(QStringLiteral("Demo Sans"), QStringLiteral("Sans Serif")));
    // "Brush" in the name would fit row 1, so test fonts have to be dropped before the rows pick
    // and not just before the fill-up.
    library.push_back(family(QStringLiteral("Acme Brush Trial"), QStringLiteral("Script")));

    const ReferenceSet set = ReferenceSet::choose(library, 60);
    const QStringList brushKeys = byKey(namesOf(brush));
    const QStringList romanKeys = byKey(namesOf(numbered(QStringLiteral("Roman "), 20, std::nullopt)));
    // Row 1 takes 8 brushes, row 4 14 romans; the fill-up walks every
    // remaining family in key order.
    QStringList expected = brushKeys.mid(0, 8) + romanKeys.mid(0, 14);
    // This walk still includes the two test fonts, which is why they are skipped by name below;
    // the contains check skips what the rows have already taken.
    for (const QString& name : byKey(namesOf(library))) {
        if (!expected.contains(name) && name != QStringLiteral("Demo Sans") &&
            name != QStringLiteral("Acme Brush Trial")) {
            expected.append(name);
        }
    }
    EXPECT_EQ(set.families, expected);
    // Asking for 60 returns the 40 there are, without padding or repeats.
    EXPECT_EQ(set.families.size(), 40);
}

TEST(ReferenceSetChoice, AFamilyTakenByOneRowIsNotTakenAgainAndShortRowsAreFilledUp) {
    // Five serifs, one of them script-like: row 1 takes it, row 4 finds only
    // the other four.
    std::vector<FamilySummary> library = numbered(QStringLiteral("Roman "), 4, QStringLiteral("Serif"));
    // Script-like by its name ("Hand") and serif by its class, so it fits both rows and the
    // earlier one wins.
    library.push_back(family(QStringLiteral("Roman Hand"), QStringLiteral("Serif")));
    // The class "Script" alone earns no place in row 1, which goes by the name. If it did, these
    // families would come before the four romans.
    const std::vector<FamilySummary> others = numbered(QStringLiteral("Other "), 30, QStringLiteral("Script"));
    library.insert(library.end(), others.begin(), others.end());

    const ReferenceSet set = ReferenceSet::choose(library, 20);
    ASSERT_EQ(set.families.size(), 20);
    EXPECT_EQ(set.families.front(), QStringLiteral("Roman Hand"));
    EXPECT_EQ(set.families.count(QStringLiteral("Roman Hand")), 1);
    EXPECT_EQ(set.families.mid(1, 4), byKey(namesOf(numbered(QStringLiteral("Roman "), 4, std::nullopt))));
    // 20 wanted - 1 from row 1 - 4 from row 4 leaves 15 places for the fill-up.
    EXPECT_EQ(set.families.mid(5), byKey(namesOf(others)).mid(0, 15));

    // The same name twice in the list is still taken once.
    std::vector<FamilySummary> twice{family(QStringLiteral("Twin Script")), family(QStringLiteral("Twin Script"))};
    EXPECT_EQ(ReferenceSet::choose(twice, 60).families, QStringList{QStringLiteral("Twin Script")});
}

TEST(ReferenceSetChoice, TheCountCapsEveryRow) {
    // Twelve script-like names are more than row 1's usual 8, so the limit seen below comes from
    // the count.
    const std::vector<FamilySummary> library = numbered(QStringLiteral("Brush "), 12, std::nullopt);
    const QStringList keys = byKey(namesOf(library));
    // With 5 wanted, row 1 stops at 5 and does not take its full 8.
    EXPECT_EQ(ReferenceSet::choose(library, 5).families, keys.mid(0, 5));
    EXPECT_EQ(ReferenceSet::choose(library, 0).families, QStringList{});
    // A negative count behaves like 0 and gives an empty list.
    EXPECT_EQ(ReferenceSet::choose(library, -3).families, QStringList{});
    EXPECT_EQ(ReferenceSet::choose({}, 60), ReferenceSet{});
}

TEST(ReferenceSetCounts, OnlyListedFamiliesWithALabelCount) {
    ReferenceSet set{{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}};
    EXPECT_EQ(set.labeledCount(), 0);
    set.labels[QStringLiteral("B")] = Label{QStringLiteral("Serif"), {}};
    // A label may stay in the map for a name that is not in the list. It is ignored, so the count
    // is 1 and not 2.
    set.labels[QStringLiteral("Gone")] = Label{QStringLiteral("Serif"), {}};
    EXPECT_EQ(set.labeledCount(), 1);
}

// Provides home(), under which the tests below build their paths; the other tests need no fixture.
class ReferenceSetFileTest : public IsolatedTest {};

TEST_F(ReferenceSetFileTest, SavesPrettySortedJsonAndReadsItBack) {
    // "Zeta/Mono" stands before "Alpha" to show that the list keeps its own order, because that
    // order carries the choice. The slash checks that names are written without escaping it.
    ReferenceSet set{{QStringLiteral("Zeta/Mono"), QStringLiteral("Alpha")}, {}};
    set.labels[QStringLiteral("Zeta/Mono")] = Label{QStringLiteral("Sans Serif"), {QStringLiteral("Technical")}};
    // The test creates neither "data" nor "deeper", so save has to make the missing folders
    // itself.
    const QString path = home().root() + QStringLiteral("/data/deeper/reference-set.json");
    set.save(path);

    const QByteArray bytes = testsupport::readFile(path);
    // Comparing whole bytes pins the four-space indent, the order of the keys and the final
    // newline. Any change of layout fails here even if load could still read the file.
    EXPECT_EQ(bytes.toStdString(), "{\n"
                                   "    \"families\": [\n"
                                   "        \"Zeta/Mono\",\n"
                                   "        \"Alpha\"\n"
                                   "    ],\n"
                                   "    \"labels\": {\n"
                                   "        \"Zeta/Mono\": {\n"
                                   "            \"familyClass\": \"Sans Serif\",\n"
                                   "            \"tags\": [\n"
                                   "                \"Technical\"\n"
                                   "            ]\n"
                                   "        }\n"
                                   "    }\n"
                                   "}\n");
    EXPECT_EQ(ReferenceSet::load(path), set);
}

// Each row breaks one thing, from a missing key or a wrong type to text that is not JSON at all.
// One bad label is enough to refuse the whole file: the result is nullopt, never a set with parts
// left out.
TEST_F(ReferenceSetFileTest, AnythingButACompleteSetReadsAsNothing) {
    const struct {
        const char* why;
        const char* json;
    } cases[] = {
        {"no labels key", R"({"families": ["A"]})"},
        {"no families key", R"({"labels": {}})"},
        {"families not strings", R"({"families": [1], "labels": {}})"},
        {"label without tags", R"({"families": ["A"], "labels": {"A": {"familyClass": "Serif"}}})"},
        {"label without class", R"({"families": ["A"], "labels": {"A": {"tags": []}}})"},
        {"class not text", R"({"families": ["A"], "labels": {"A": {"familyClass": null, "tags": []}}})"},
        {"label not an object", R"({"families": ["A"], "labels": {"A": "Serif"}})"},
        {"an array", R"([])"},
        {"cut short", R"({"families": ["A"], "lab)"},
        {"empty", ""},
    };
    const QString path = home().path(QStringLiteral("reference-set.json"));
    for (const auto& c : cases) {
        // All cases share one path, so each write has to replace the previous content completely.
        testsupport::writeFile(path, QByteArray(c.json));
        EXPECT_EQ(ReferenceSet::load(path), std::nullopt) << c.why;
    }
    EXPECT_EQ(ReferenceSet::load(home().path(QStringLiteral("missing.json"))), std::nullopt);

    // Unknown keys are not read and do no harm.
    testsupport::writeFile(path, R"({"families": ["A"], "labels": {}, "version": 2})");
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(ReferenceSet::load(path), (ReferenceSet{{QStringLiteral("A")}, {}}));
}

TEST_F(ReferenceSetFileTest, AFailedSaveThrowsAndLeavesTheOldFileWhole) {
    const QString folder = home().path(QStringLiteral("data"));
    const QString path = folder + QStringLiteral("/reference-set.json");
    const ReferenceSet old{{QStringLiteral("Old")}, {}};
    // This first save also creates the folder whose permissions are changed next.
    old.save(path);
    // Without write permission on the folder no entry can be created or renamed in it, while the
    // execute bit still lets load open the file. Root is not bound by these bits, so the test
    // needs an ordinary user.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    EXPECT_THROW(ReferenceSet({{QStringLiteral("New")}, {}}).save(path), SaveFailure);
    // Equal to the old set, so the failed save left neither a truncated nor a half-written file
    // behind.
    EXPECT_EQ(ReferenceSet::load(path), old);
    // A folder that cannot be made.
    EXPECT_THROW(old.save(folder + QStringLiteral("/inner/reference-set.json")), SaveFailure);
    // Write permission has to come back before the folder's contents can be deleted. The checks
    // above are EXPECT and not ASSERT, so a failed one still reaches this line.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A name given with nullopt becomes an entry with an empty call, which is a different input from a
// name that has no entry.
std::map<QString, std::optional<QString>> calls(std::initializer_list<std::pair<const char*, std::optional<QString>>> list) {
    std::map<QString, std::optional<QString>> map;
    for (const auto& [name, call] : list) {
        map[QString::fromUtf8(name)] = call;
    }
    return map;
}

TEST(ReferenceScoreLocal, OnlySerifAndSansCallsAreScoredAndDisplayLabelsAreSkipped) {
    const QString serif = QStringLiteral("Serif");
    const QString sans = QStringLiteral("Sans Serif");
    const QString script = QStringLiteral("Script");
    const struct {
        const char* why;
        std::optional<QString> label; // none: the family has no label
        std::optional<QString> call;  // none: no call
        bool hasCall;
        // In order: agreed, scored, abstained. A wrong call gives {0, 1, 0}, while an abstention
        // gives {0, 0, 1} and leaves the scored count alone. For a label that is not skipped, the
        // call decides whether it is scored: a Script label counts as a miss when the call is
        // sans, but not when the call is Script.
        ReferenceScore::Agreement expected;
    } cases[] = {
        {"serif agrees", serif, serif, true, {1, 1, 0}},
        {"sans against serif", serif, sans, true, {0, 1, 0}},
        {"script call abstains", script, script, true, {0, 0, 1}},
        {"sans call on a script label is scored", script, sans, true, {0, 1, 0}},
        {"an empty call abstains", serif, std::nullopt, true, {0, 0, 1}},
        {"no call abstains", serif, std::nullopt, false, {0, 0, 1}},
        {"display labels are skipped", QStringLiteral("Display"), serif, true, {0, 0, 0}},
        {"unlabelled families are skipped", std::nullopt, serif, true, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        ReferenceSet set{{QStringLiteral("F")}, {}};
        // An unlabelled family gets no map entry at all, not an entry with an empty class.
        if (c.label) {
            set.labels[QStringLiteral("F")] = Label{*c.label, {}};
        }
        // Both abstaining rows have nullopt as the call, so hasCall is needed to tell an empty
        // entry from an empty map.
        const auto map = c.hasCall ? calls({{"F", c.call}}) : calls({});
        EXPECT_EQ(ReferenceScore::localAgreement(set, map), c.expected) << c.why;
    }

    // Only names of the set count, each once, and the rate follows.
    ReferenceSet set{{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, {}};
    for (const QString& name : set.families) {
        set.labels[name] = Label{serif, {}};
    }
    // Labelled and called alike, but not in the list. If it counted, the result would be 3 of 4
    // and not 2 of 3.
    set.labels[QStringLiteral("Elsewhere")] = Label{serif, {}};
    const ReferenceScore::Agreement agreement = ReferenceScore::localAgreement(
        set, calls({{"A", serif}, {"B", sans}, {"C", serif}, {"Elsewhere", serif}}));
    EXPECT_EQ(agreement, (ReferenceScore::Agreement{2, 3, 0}));
    EXPECT_DOUBLE_EQ(agreement.rate(), 2.0 / 3.0);
    // With nothing scored the rate is 0, not the NaN that 0 / 0 would give.
    EXPECT_EQ(ReferenceScore::Agreement{}.rate(), 0);
}

TEST(ReferenceScoreAnswers, ClassesMatchExactlyAndTagsScorePerGroup) {
    ReferenceSet set{{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                      QStringLiteral("E")},
                     {}};
    set.labels[QStringLiteral("A")] =
        Label{QStringLiteral("Serif"), {QStringLiteral("Book"), QStringLiteral("Text"), QStringLiteral("Serious")}};
    set.labels[QStringLiteral("B")] = Label{QStringLiteral("Sans Serif"), {QStringLiteral("Geometric")}};
    set.labels[QStringLiteral("C")] = Label{QStringLiteral("Display"), {QStringLiteral("Headline")}};
    set.labels[QStringLiteral("D")] = Label{QStringLiteral("Serif"), {}}; // no answer
    // E has no label.

    std::map<QString, Label> answers;
    // Text right, Book missed, Heading wrong; Serious right; a duplicate, a
    // format tag and an unknown tag count nothing.
    answers[QStringLiteral("A")] =
        Label{QStringLiteral("Serif"),
              {QStringLiteral("Text"), QStringLiteral("Text"), QStringLiteral("Heading"), QStringLiteral("Serious"),
               QStringLiteral("Monospaced"), QStringLiteral("Sparkly")}};
    // "sans serif" is not the same class text.
    answers[QStringLiteral("B")] = Label{QStringLiteral("sans serif"), {QStringLiteral("Geometric")}};
    // A Display label is scored here.
    answers[QStringLiteral("C")] = Label{QStringLiteral("Display"), {}};
    // Were this answer counted, the class would be scored a fourth time and Text would raise the
    // predicted tags of the use group from 2 to 3.
    answers[QStringLiteral("E")] = Label{QStringLiteral("Serif"), {QStringLiteral("Text")}};

    const ReferenceScore::Scores scores = ReferenceScore::score(set, answers);
    // A and C agree, B is scored as a miss because of its letter case, D abstains and E is
    // skipped: 2 of 3, with 1 abstention.
    EXPECT_EQ(scores.agreement, (ReferenceScore::Agreement{2, 3, 1}));
    ASSERT_EQ(scores.groups.size(), 3u);
    // Style: predicted Geometric (B), labelled Geometric (B).
    EXPECT_EQ(scores.groups.at(TagGroup::style), (ReferenceScore::GroupScore{1, 1, 1}));
    // Use: predicted Text, Heading; labelled Book, Text, Headline.
    EXPECT_EQ(scores.groups.at(TagGroup::use), (ReferenceScore::GroupScore{1, 2, 3}));
    // 1 right of 2 predicted gives 0.5 and 1 right of 3 labelled gives 1/3; F1 is then 2 * 1 / (2
    // + 3) = 0.4.
    EXPECT_EQ(scores.groups.at(TagGroup::use).precision(), 0.5);
    EXPECT_EQ(scores.groups.at(TagGroup::use).recall(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(scores.groups.at(TagGroup::use).f1(), 0.4);
    // Tone: Serious both ways.
    EXPECT_EQ(scores.groups.at(TagGroup::tone), (ReferenceScore::GroupScore{1, 1, 1}));
    // Format tags are not scored, so the group is absent and not present with zeros; "Monospaced"
    // in A's answer must not create it.
    EXPECT_FALSE(scores.groups.contains(TagGroup::format));
}

TEST(ReferenceScoreAnswers, EdgeSumsGiveZeroNotNaN) {
    ReferenceSet set{{QStringLiteral("A"), QStringLiteral("B")}, {}};
    set.labels[QStringLiteral("A")] = Label{QStringLiteral("Serif"), {QStringLiteral("Text")}};
    set.labels[QStringLiteral("B")] = Label{QStringLiteral("Serif"), {}};

    // Labels but no answers: everything abstains and no group is present.
    const ReferenceScore::Scores none = ReferenceScore::score(set, std::map<QString, Label>{});
    // Both families have a label and no answer, which makes two abstentions and nothing scored.
    EXPECT_EQ(none.agreement, (ReferenceScore::Agreement{0, 0, 2}));
    EXPECT_TRUE(none.groups.empty());
    EXPECT_EQ(none.agreement.rate(), 0);

    // Answers whose tags all lie outside the scored groups: every group is
    // present with zeros, nothing divided by zero.
    std::map<QString, Label> answers{{QStringLiteral("B"), Label{QStringLiteral("Serif"), {QStringLiteral("Variable")}}}};
    const ReferenceScore::Scores outside = ReferenceScore::score(set, answers);
    // B agrees and A, still without an answer, abstains.
    EXPECT_EQ(outside.agreement, (ReferenceScore::Agreement{1, 1, 1}));
    ASSERT_EQ(outside.groups.size(), 3u);
    for (const auto& [group, score] : outside.groups) {
        // A's label carries Text, yet the use group shows 0 labelled: tags of a family without an
        // answer are left out of the sums. Otherwise a partial run would lower the recall for
        // families nobody asked about.
        EXPECT_EQ(score, (ReferenceScore::GroupScore{0, 0, 0})) << toString(group).toStdString();
        EXPECT_EQ(score.precision(), 0);
        EXPECT_EQ(score.recall(), 0);
        EXPECT_EQ(score.f1(), 0);
        // An empty group does not pass by default, although it holds no wrong tag.
        EXPECT_FALSE(score.meets(ReferenceScore::tagBar));
    }

    // Any answer type with a class and tags scores the same.
    struct Answer {
        // The type is local to this test, so the scorer can reach it only through the member names
        // familyClass and tags. Renaming either one breaks the build.
        QString familyClass;
        std::vector<QString> tags;
    };
    std::map<QString, Answer> typed{{QStringLiteral("A"), Answer{QStringLiteral("Serif"), {QStringLiteral("Text")}}}};
    const ReferenceScore::Scores fromTyped = ReferenceScore::score(set, typed);
    EXPECT_EQ(fromTyped.agreement, (ReferenceScore::Agreement{1, 1, 1}));
    // Now A has an answer, so its labelled Text counts and is also right.
    EXPECT_EQ(fromTyped.groups.at(TagGroup::use), (ReferenceScore::GroupScore{1, 1, 1}));
}

TEST(ReferenceScoreKeys, ClassKeysAndF1) {
    EXPECT_EQ(ReferenceScore::classKey(QStringLiteral("Serif")), QStringLiteral("serif"));
    EXPECT_EQ(ReferenceScore::classKey(QStringLiteral("Sans Serif")), QStringLiteral("sans"));
    // The key is not itself a class name, so passing a key through classKey a second time gives
    // nullopt.
    EXPECT_EQ(ReferenceScore::classKey(QStringLiteral("serif")), std::nullopt);
    EXPECT_EQ(ReferenceScore::classKey(QStringLiteral("Script")), std::nullopt);
    EXPECT_EQ(ReferenceScore::classKey(std::nullopt), std::nullopt);
}

TEST(ReferenceScoreBars, ScoresExactlyOnABarMeetIt) {
    // F1 is 2 · right / (predicted + labelled). From the fractions, 2PR/(P+R)
    // gives 0.7499999999999999 for 3 right of 5 predicted and 3 labelled.
    const struct {
        // Right, predicted, labelled. For example {6, 7, 9} gives 12 / 16 = 0.75, and {299, 400,
        // 400} gives 598 / 800 = 0.7475.
        ReferenceScore::GroupScore score;
        double f1;
        bool meetsTagBar;
    } tags[] = {
        {{3, 5, 3}, 0.75, true},  // precision 0.6, recall 1
        {{3, 3, 5}, 0.75, true},  // precision 1, recall 0.6
        {{6, 7, 9}, 0.75, true},  // precision 6/7, recall 2/3
        {{3, 4, 4}, 0.75, true},  // precision = recall
        {{3, 5, 4}, 2.0 / 3.0, false},
        {{299, 400, 400}, 0.7475, false}, // shown as 75 %, but below the bar
        {{4, 4, 4}, 1, true},
        {{0, 3, 0}, 0, false},
        {{0, 0, 0}, 0, false},
    };
    for (const auto& c : tags) {
        const auto& [right, predicted, labelled] = c.score;
        EXPECT_DOUBLE_EQ(c.score.f1(), c.f1) << right << " of " << predicted << " and " << labelled;
        // This is the check that catches a rounding slip: EXPECT_DOUBLE_EQ above tolerates a few
        // units in the last place and would accept 0.7499999999999999, but a comparison with the
        // bar would not.
        EXPECT_EQ(c.score.meets(ReferenceScore::tagBar), c.meetsTagBar)
            << right << " of " << predicted << " and " << labelled;
    }

    // 19 / 20 and 57 / 60 are both 0.95 and lie on the bar; 56 / 60 is about 0.933 and misses it.
    // The 3 abstentions beside 57 of 60 do not lower the rate, since 57 / 63 would be about 0.905
    // and fail. With nothing scored the bar is not met, however many abstain.
    const struct {
        ReferenceScore::Agreement agreement;
        bool meetsClassBar;
    } classes[] = {
        {{19, 20, 0}, true}, {{57, 60, 3}, true}, {{56, 60, 0}, false}, {{20, 20, 0}, true}, {{0, 0, 5}, false},
    };
    for (const auto& c : classes) {
        EXPECT_EQ(c.agreement.meets(ReferenceScore::classBar), c.meetsClassBar)
            << c.agreement.agreed << " of " << c.agreement.scored;
    }
}

} // namespace
