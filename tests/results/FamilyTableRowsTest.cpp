/*
 * Checks the sorting and the cell texts of the family table without a model or a widget. Rows are
 * built by hand, a sort order is made by passing header clicks through clicked, and SortedRows
 * applies it. SortedRows remembers the revision and the order it last sorted for, and update tells
 * whether it had to sort again.
 */
#include "results/FamilyTableRows.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace FamilyTableRows;
using modelfixtures::family;
using modelfixtures::texts;

namespace {

// Each family is copied into a shared, constant row, and the given order is kept as the unsorted
// order.
FamilyRows rowsOf(const std::vector<FamilySummary>& families) {
    std::vector<FamilyRows::Row> rows;
    for (const FamilySummary& f : families) {
        rows.push_back(std::make_shared<const FamilySummary>(f));
    }
    return FamilyRows(std::move(rows));
}

QStringList names(const SortedRows& sorted) {
    QStringList out;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        out.append(sorted[i].name);
    }
    return out;
}

// Sets just the two columns that the tie-breaking test sorts by, besides the name.
FamilySummary withCounts(std::int64_t id, const char* name, std::int64_t styles, const char* foundry) {
    FamilySummary f = family(id, QString::fromUtf8(name));
    f.faceCount = styles;
    f.foundry = QString::fromUtf8(foundry);
    return f;
}

TEST(FamilyTableRows, FirstByNameAsTheFileManagerSortsThenInPlainOrder) {
    const FamilyRows visible = rowsOf({family(1, "Font 10"), family(2, "Zilla"), family(3, "alpha"),
                                       family(4, "Font 2"), family(5, "Alpha")});
    SortedRows sorted;
    // Nothing has been sorted yet, so even revision 0 counts as new and update returns true.
    ASSERT_TRUE(sorted.update(0, initialOrder(), visible));
    const QStringList first = names(sorted);
    EXPECT_LT(first.indexOf("Font 2"), first.indexOf("Font 10")) << "numbers by value";
    // Either of the two may come first; they only have to be neighbours.
    EXPECT_EQ(std::abs(first.indexOf("alpha") - first.indexOf("Alpha")), 1) << "case does not separate them";
    EXPECT_EQ(first.back(), "Zilla");

    // A click on the name header changes the comparison as well as the key. Code points put "Font
    // 10" before "Font 2", since 1 is less than 2, and capitals before small letters, so "alpha"
    // comes after "Zilla".
    const SortOrder byHeader = clicked(initialOrder(), Column::family, true);
    ASSERT_TRUE(sorted.update(0, byHeader, visible));
    EXPECT_EQ(names(sorted), (QStringList{"Alpha", "Font 10", "Font 2", "Zilla", "alpha"})) << "code-point order";
    sorted.update(0, clicked(byHeader, Column::family, false), visible);
    EXPECT_EQ(names(sorted).front(), "alpha") << "descending";
}

TEST(FamilyTableRows, NumbersSortNumericallyAndEarlierKeysBreakTies) {
    const FamilyRows visible = rowsOf({withCounts(1, "B", 12, "X"), withCounts(2, "A", 2, "Y"),
                                       withCounts(3, "C", 2, "X"), withCounts(4, "D", 100, "Y")});
    SortedRows sorted;
    // The latest click becomes the leading key and the earlier ones stay behind it: styles, then
    // foundry, then the initial name key, which makes three. A and C tie on 2 styles, so foundry X
    // puts C first.
    SortOrder order = clicked(initialOrder(), Column::foundry, true);
    order = clicked(order, Column::styles, true);
    ASSERT_EQ(order.size(), 3u);
    sorted.update(0, order, visible);
    EXPECT_EQ(names(sorted), (QStringList{"C", "A", "B", "D"})) << "2 by foundry X before Y, then 12, 100";
    // Foundry is already in the order, so clicking it again does not add a fourth key.
    EXPECT_EQ(clicked(order, Column::foundry, false).size(), 3u) << "a column appears once";
}

TEST(FamilyTableRows, SortsOncePerRevisionAndOrder) {
    const FamilyRows visible = rowsOf({family(1, "B"), family(2, "A")});
    SortedRows sorted;
    EXPECT_TRUE(sorted.update(0, initialOrder(), visible));
    EXPECT_FALSE(sorted.update(0, initialOrder(), visible));
    EXPECT_FALSE(sorted.stale(0, initialOrder()));
    EXPECT_TRUE(sorted.update(1, initialOrder(), visible)) << "a refilter sorts, even to the same list";
    EXPECT_TRUE(sorted.update(1, clicked(initialOrder(), Column::glyphs, false), visible));
    // The sorts counted are the first one, the one for revision 1 and the one for the glyphs
    // order. The repeated call at revision 0 adds none.
    EXPECT_EQ(sorted.sortCount(), 3);
    // The argument is a family id and the result a row: family 2 is "A", which comes first. An
    // unknown id gives no row.
    EXPECT_EQ(sorted.rowOf(2), 0u);
    EXPECT_EQ(sorted.rowOf(9), std::nullopt);
}

TEST(FamilyTableRows, CellTexts) {
    FamilySummary f = family(1, "Inter");
    EXPECT_EQ(className(f), "None");
    f.familyClass = QStringLiteral("Sans Serif");
    EXPECT_EQ(className(f), "Sans Serif");
    // A missing ratio gives an empty cell, not a zero.
    EXPECT_EQ(stemRatio(std::nullopt), "");
    EXPECT_EQ(stemRatio(1.0), "1.00");
    EXPECT_EQ(stemRatio(2.345), "2.35");
    // The locale is passed explicitly, so the expected grouping does not depend on the machine's
    // settings.
    EXPECT_EQ(count(12345, QLocale(QLocale::English, QLocale::UnitedStates)), "12,345");
    EXPECT_EQ(count(7, QLocale(QLocale::German)), "7");
    EXPECT_EQ(stateText(AppModel::ActiveState::off), "");
    EXPECT_EQ(stateText(AppModel::ActiveState::partial), "On");
    EXPECT_EQ(stateText(AppModel::ActiveState::on), "On");
    // Serif and Sans Serif are dropped as class names. Legible then comes before Text, although it
    // was given after it.
    f.tags = texts({"Serif", "Text", "Legible", "Sans Serif"});
    EXPECT_EQ(tags(f), "Legible, Text") << "class names left out, plain order";
    f.tags = texts({"Serif", "Script"});
    EXPECT_EQ(tags(f), "") << "only class names";
    EXPECT_EQ(title(Column::stemRatio), "Stem ratio");
    EXPECT_TRUE(sortable(Column::glyphs));
    EXPECT_FALSE(sortable(Column::tags));
}

} // namespace
