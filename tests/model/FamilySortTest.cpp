/*
 * Checks the order in which families are listed for each sort choice, and the titles by which a
 * choice is stored as text and read back. Small tables spell out the expected sequence, and
 * FamilySorting::order is held against FamilySorting::compare, so the two must follow the same
 * rules. A long generated list then compares order, with and without name ranks made beforehand,
 * with a plain stable sort. Ties matter throughout: rows that compare the same must keep their
 * place in the input.
 */
#include "model/FamilySort.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using modelfixtures::family;

namespace {

QStringList namesInOrder(FamilySort sort, const std::vector<FamilySummary>& families) {
    QStringList names;
    for (int index : FamilySorting::order(sort, families)) {
        // The id is appended because names may be equal or differ only in letter case, and the
        // name alone would not show which row came first.
        names.append(families[index].name + QLatin1Char('#') + QString::number(families[index].id));
    }
    return names;
}

FamilySummary withFoundry(std::int64_t id, const QString& name, const QString& foundry) {
    FamilySummary row = family(id, name);
    row.foundry = foundry;
    return row;
}

FamilySummary withAdded(std::int64_t id, const QString& name, double added) {
    FamilySummary row = family(id, name);
    row.added = added;
    return row;
}

FamilySummary withFaces(std::int64_t id, const QString& name, std::int64_t faces) {
    FamilySummary row = family(id, name);
    row.faceCount = faces;
    return row;
}

TEST(FamilySort, TitlesRoundTripExactly) {
    for (FamilySort sort : allFamilySorts()) {
        EXPECT_EQ(familySortFromString(toString(sort)), sort);
    }
    EXPECT_EQ(toString(FamilySort::recent), "Recently Added");
    EXPECT_EQ(toString(FamilySort::styles), "Most Styles");
    // Titles match exactly: the enumerator's own name, a different letter case and an empty text
    // are all refused.
    EXPECT_FALSE(familySortFromString("name"));
    EXPECT_FALSE(familySortFromString("Recently added"));
    EXPECT_FALSE(familySortFromString(""));
}

struct SortCase {
    const char* what;
    FamilySort sort;
    std::vector<FamilySummary> families;
    QStringList expected; // name#id
};

// Names the case in test lists and failures.
void PrintTo(const SortCase& c, std::ostream* out) { *out << c.what; }

class FamilySortOrder : public ::testing::TestWithParam<SortCase> {};

TEST_P(FamilySortOrder, OrdersAsTheUserExpects) {
    const SortCase& c = GetParam();
    EXPECT_EQ(namesInOrder(c.sort, c.families), c.expected) << c.what;

    // The pairwise comparison agrees with the order.
    const std::vector<int> order = FamilySorting::order(c.sort, c.families);
    // The later row must not compare as coming before the earlier one. Tied neighbours also give
    // false, so they pass. Starting at 1 leaves nothing to check in a list of fewer than two rows.
    for (std::size_t k = 1; k < order.size(); ++k) {
        EXPECT_FALSE(FamilySorting::compare(c.sort, order[k], order[k - 1], c.families))
            << c.what << ": " << k;
    }
}

// In the foundry case only the exact text "Unknown" is moved to the end. The empty foundry comes
// first, then "type 9" before "Type 10" because 9 is less than 10, then "unknown" in its ordinary
// place before "Zephyr Type". Within "Type 10", Able precedes Beta by name. In the case with three
// spellings of Sans the ids run 5, 2, 9, which shows that ids do not break ties.
INSTANTIATE_TEST_SUITE_P(
    Table, FamilySortOrder,
    ::testing::Values(
        SortCase{"numbers inside names compare by value, letter case is ignored",
                 FamilySort::name,
                 {family(1, "Font 10"), family(2, "font 2"), family(3, "Font 1"), family(4, "Alpha")},
                 {"Alpha#4", "Font 1#3", "font 2#2", "Font 10#1"}},
        SortCase{"names that compare the same keep the order of the array",
                 FamilySort::name,
                 {family(5, "Sans"), family(2, "sans"), family(9, "SANS"), family(1, "Mono")},
                 {"Mono#1", "Sans#5", "sans#2", "SANS#9"}},
        SortCase{"newest first; no date last; equal dates by name",
                 FamilySort::recent,
                 {withAdded(1, "Old", 100), withAdded(2, "Never", 0), withAdded(3, "Zed", 500),
                  withAdded(4, "Ace", 500)},
                 {"Ace#4", "Zed#3", "Old#1", "Never#2"}},
        SortCase{"most faces first, ties by name",
                 FamilySort::styles,
                 {withFaces(1, "B", 2), withFaces(2, "A", 2), withFaces(3, "C", 12), withFaces(4, "D", 1)},
                 {"C#3", "A#2", "B#1", "D#4"}},
        SortCase{"Unknown last, after an empty foundry and one named after it; foundries numeric; ties by name",
                 FamilySort::foundry,
                 {withFoundry(1, "Zeta", "Unknown"), withFoundry(2, "Beta", "Type 10"),
                  withFoundry(3, "Alpha", "Unknown"), withFoundry(4, "Gamma", ""),
                  withFoundry(5, "Delta", "type 9"), withFoundry(6, "Able", "Type 10"),
                  withFoundry(7, "Eta", "Zephyr Type"), withFoundry(8, "Iota", "unknown")},
                 {"Gamma#4", "Delta#5", "Able#6", "Beta#2", "Iota#8", "Eta#7", "Alpha#3", "Zeta#1"}},
        SortCase{"no families", FamilySort::foundry, {}, {}}));

} // namespace

namespace {

// A large list is sorted on several threads; the result must be the one
// stable sort with the pairwise comparison gives.
TEST(FamilySort, LargeListsSortLikeOneStableSort) {
    std::vector<FamilySummary> families;
    const char* names[] = {"Sans", "sans", "Serif 10", "Serif 9", "Mono", "Ärger", "arg", "Display"};
    const char* foundries[] = {"Unknown", "Acme", "acme", "Type 2", "Type 10", "", "Zephyr"};
    // The multipliers share no factor with their divisors, so each list of values is used in full.
    // Row 1, for example, gets "Display", an empty foundry, 1 face and the date 2. The values
    // repeat every 168 rows, so each combination occurs at least 65 times and leaves many full
    // ties.
    for (int i = 0; i < 11'000; ++i) {
        FamilySummary row = family(i, QString::fromUtf8(names[(i * 7) % 8]));
        row.foundry = QString::fromUtf8(foundries[(i * 5) % 7]);
        row.faceCount = (i * 13) % 4;
        row.added = (i * 11) % 3;
        families.push_back(row);
    }
    // Made once and used for each sort below, since the ranks depend on the families and not on
    // the chosen sort.
    const std::vector<int> ranks = FamilySorting::nameRanks(families);
    for (FamilySort sort : allFamilySorts()) {
        std::vector<int> expected(families.size());
        // Starting from ascending positions makes the stable sort leave tied rows in input order.
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int i, int j) { return FamilySorting::compare(sort, i, j, families); });
        EXPECT_EQ(FamilySorting::order(sort, families), expected) << toString(sort).toStdString();
        EXPECT_EQ(FamilySorting::order(sort, families, ranks), expected)
            << toString(sort).toStdString() << " with the name ranks made once";
    }
}

} // namespace
