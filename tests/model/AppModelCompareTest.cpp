/*
 * Tests the model's list of families to compare, which is kept as ids and holds at most four
 * without repeats. The ids are turned into families only when read, so an id whose family has left
 * the library stays in the list unseen until an operation rewrites the list from what is shown.
 * The tests fill the library, set the ids directly or through the model, and check the ids left
 * after each call.
 */
#include "ModelTest.h"

using namespace modelfixtures;
using Ids = std::vector<FamilyID>;

namespace {

class AppModelCompareTest : public ModelTest {
protected:
    AppModel& modelWith(std::initializer_list<FamilyID> ids) {
        AppModel& m = makeModel();
        FamilyList rows;
        for (const FamilyID id : ids) {
            rows.push_back(family(id, QStringLiteral("F%1").arg(id)));
        }
        m.families.set(rows);
        return m;
    }
    // An id the model does not list still gets a family, named "gone", so a test can pass in one
    // that has left the library.
    FamilyList familiesOf(AppModel& m, std::initializer_list<FamilyID> ids) {
        FamilyList rows;
        for (const FamilyID id : ids) {
            rows.push_back(m.family(id).value_or(family(id, QStringLiteral("gone"))));
        }
        return rows;
    }
    static Ids idsOf(const FamilyList& rows) {
        Ids ids;
        for (const FamilySummary& f : rows) {
            ids.push_back(f.id);
        }
        return ids;
    }
};

} // namespace

TEST_F(AppModelCompareTest, CompareReplacesTheListWithTheFirstFourWithoutRepeats) {
    AppModel& m = modelWith({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(m.compareIDs().empty());
    m.compare(familiesOf(m, {6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(m.compareIDs(), (Ids{6, 5, 4, 3}));
    m.compare(familiesOf(m, {2, 2, 1}));
    EXPECT_EQ(m.compareIDs(), (Ids{2, 1}));
    m.compare({});
    EXPECT_TRUE(m.compareIDs().empty());
}

TEST_F(AppModelCompareTest, AddingGoesAfterTheShownFamiliesUpToFour) {
    AppModel& m = modelWith({1, 2, 3, 4, 5});
    // Families are appended in the order given, and those already shown are skipped: 1 and 2 added
    // to 2, 3 give 2, 3, 1. canAdd is false whenever adding would change nothing: a full list,
    // nothing to add, or only repeats.
    struct Row {
        Ids shown, added, after;
        bool canAdd;
    };
    const Row rows[] = {
        {{2, 3}, {1, 2}, {2, 3, 1}, true},
        {{1, 2, 3, 4}, {5}, {1, 2, 3, 4}, false},
        {{1, 2}, {}, {1, 2}, false},
        {{1, 2}, {2, 1}, {1, 2}, false},
        {{}, {3}, {3}, true},
    };
    for (const Row& row : rows) {
        m.compareIDs.set(row.shown);
        FamilyList added;
        for (const FamilyID id : row.added) {
            added.push_back(*m.family(id));
        }
        EXPECT_EQ(m.canAddToCompare(added), row.canAdd);
        m.addToCompare(added);
        EXPECT_EQ(m.compareIDs(), row.after);
    }
}

TEST_F(AppModelCompareTest, IdsWithoutAFamilyAreNeverShownAndDropOutOnRewrite) {
    AppModel& m = modelWith({1, 2, 3});
    m.compareIDs.set({1, 3, 2});
    // Family 3 leaves the library.
    m.families.set({family(1, "F1"), family(2, "F2")});
    EXPECT_EQ(idsOf(m.compareFamilies()), (Ids{1, 2}));

    // The move counts places among the shown families 1 and 2, so one step takes 2 past the hidden
    // 3 to the front. The rewritten list no longer has the 3.
    m.moveInCompare(2, -1);
    EXPECT_EQ(m.compareIDs(), (Ids{2, 1}));

    m.compareIDs.set({1, 3, 2});
    // Removing takes out just the id named, so the hidden 3 stays, unlike after a move.
    m.removeFromCompare(1);
    EXPECT_EQ(m.compareIDs(), (Ids{3, 2}));
    EXPECT_EQ(idsOf(m.compareFamilies()), (Ids{2}));
    m.removeFromCompare(7);
    EXPECT_EQ(m.compareIDs(), (Ids{3, 2}));

    // Adding rewrites the list from what is shown.
    m.addToCompare({*m.family(1)});
    EXPECT_EQ(m.compareIDs(), (Ids{2, 1}));
}

TEST_F(AppModelCompareTest, MovesOutsideTheListChangeNothingAndEqualListsAnnounceNothing) {
    AppModel& m = modelWith({1, 2, 3, 4});
    m.compareIDs.set({1, 2, 3});
    // Created after the list is first set, so that this change is not counted.
    Announcements announced(m);
    m.moveInCompare(1, -1);
    m.moveInCompare(3, +1);
    // Family 4 is in the library but not in the compare list, so there is nothing to move.
    m.moveInCompare(4, +1);
    m.compare(familiesOf(m, {1, 2, 3}));
    EXPECT_EQ(m.compareIDs(), (Ids{1, 2, 3}));
    EXPECT_EQ(announced.of(ModelProperty::compareIDs), 0);

    m.moveInCompare(1, +1);
    EXPECT_EQ(m.compareIDs(), (Ids{2, 1, 3}));
    EXPECT_EQ(announced.of(ModelProperty::compareIDs), 1);
    m.removeFromCompare(2);
    m.removeFromCompare(3);
    EXPECT_EQ(idsOf(m.compareFamilies()), (Ids{1}));
}
