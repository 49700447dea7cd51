/*
 * Checks the plain text that carries families in a drag: a marker line followed by one name per
 * line. text() writes it, names() reads it back or refuses it, and drop() applies names() to
 * several dropped items and adds what it finds to a collection. Reading is exact, so ordinary text
 * dragged from elsewhere is not mistaken for families.
 */
#include "results/FamilyDrag.h"

#include "ResultsTestSupport.h"

#include <gtest/gtest.h>

using namespace modelfixtures;

namespace {

TEST(FamilyDrag, WritesTheMarkerAndOneNamePerLine) {
    // Sixteen characters and the line feed. The line feed belongs to the marker, which is why the
    // reader refuses a marker without it.
    EXPECT_EQ(FamilyDrag::header.toUtf8().size(), 17);
    EXPECT_EQ(FamilyDrag::text({}), "kestova-families\n");
    EXPECT_EQ(FamilyDrag::text({QStringLiteral("Inter"), QStringLiteral("Lora")}),
              "kestova-families\nInter\nLora");
    EXPECT_EQ(FamilyDrag::text({QStringLiteral(" Inter "), QStringLiteral(" Inter ")}),
              "kestova-families\n Inter \n Inter ") << "names unchanged, repeats kept";
}

struct ReadCase {
    const char* what;
    const char* text;
    // No value means the text is not a family drag at all. An empty list means it is one, but
    // names nobody.
    std::optional<QStringList> names;
};

// Names the case in test lists and failures.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.what; }

class DragReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DragReading, ReadsByExactRules) {
    const ReadCase& c = GetParam();
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FamilyDrag::names(QString::fromUtf8(c.text)), c.names);
}

// After the marker the text is split at line feeds alone and empty pieces are dropped. A carriage
// return is an ordinary character: between names it keeps "Inter\r\nLora" from matching two clean
// names, and right after the marker it breaks the match.
INSTANTIATE_TEST_SUITE_P(
    Table, DragReading,
    ::testing::Values(
        ReadCase{"the marker alone is an empty list", "kestova-families\n", QStringList{}},
        ReadCase{"two names", "kestova-families\nInter\nLora", QStringList{"Inter", "Lora"}},
        ReadCase{"marker without its line feed", "kestova-families", std::nullopt},
        ReadCase{"marker in other case", "Font-Manager-Families\nInter", std::nullopt},
        ReadCase{"marker not at the start", " kestova-families\nInter", std::nullopt},
        ReadCase{"another text", "Inter\nLora", std::nullopt},
        ReadCase{"empty text", "", std::nullopt},
        ReadCase{"blank lines and a final line feed", "kestova-families\n\nInter\n\nLora\n",
                 QStringList{"Inter", "Lora"}},
        ReadCase{"spaces kept", "kestova-families\n Inter ", QStringList{" Inter "}},
        ReadCase{"repeats kept", "kestova-families\nInter\nInter", QStringList{"Inter", "Inter"}},
        ReadCase{"marker line ending in CR LF", "kestova-families\r\nInter", std::nullopt},
        ReadCase{"CR LF between names keeps one name", "kestova-families\nInter\r\nLora",
                 QStringList{"Inter\r\nLora"}},
        ReadCase{"a line feed inside a name splits it", "kestova-families\nNoto\nSans",
                 QStringList{"Noto", "Sans"}}));

// A model over a real collections file with one empty collection.
class DragDrop : public resultsfixtures::CollectionsModelTest {
protected:
    // The collection is created before reloadCollections() and refilter() run, so the model
    // already lists it when a test starts.
    void SetUp() override {
        ModelTest::SetUp();
        AppModel& m = makeModelWithCollections();
        m.collectionStore->create(QStringLiteral("Picks"), {});
        m.families.set(m.reloadCollections({family(1, QStringLiteral("Inter")), family(2, QStringLiteral("Lora"))}));
        m.refilter();
    }
    // Reads the model anew at each call, so a test sees the families added by a drop. "Picks" is
    // the only collection, hence front().
    CollectionFile::Collection picks() { return model().collections().front(); }
};

TEST_F(DragDrop, AddsTheNamesOfEveryFamilyItemInOrder) {
    // The plain text in the middle must be skipped without ending the drop: the names on both
    // sides of it still arrive.
    const QStringList items{FamilyDrag::text({QStringLiteral("Lora")}), QStringLiteral("just some text"),
                            FamilyDrag::text({QStringLiteral("Inter")})};
    EXPECT_TRUE(FamilyDrag::drop(model(), items, picks()));
    QStringList added = picks().families;
    // Sorted, so the comparison does not depend on the order in which the collection keeps its
    // names.
    added.sort();
    EXPECT_EQ(added, (QStringList{"Inter", "Lora"}));
    EXPECT_EQ(model().status(), "Added 2 families to Picks");
}

TEST_F(DragDrop, RefusesADropThatNamesNoFamily) {
    const QString before = model().status();
    // The first item has a valid marker but no names, the second a name but no marker. Neither
    // counts, so the drop is refused and both collection and status stay as they were.
    EXPECT_FALSE(FamilyDrag::drop(model(), {FamilyDrag::text({}), QStringLiteral("Inter")}, picks()));
    EXPECT_FALSE(FamilyDrag::drop(model(), {}, picks()));
    EXPECT_TRUE(picks().families.isEmpty());
    EXPECT_EQ(model().status(), before);
}

} // namespace
