// The duplicate scan, plan and removal through the model, with the real
// index, real files, the real Trash and the test's own fontconfig set-up.

#include "LibraryModelTest.h"

#include "duplicates/ByteCount.h"
#include "platform/FontRegistry.h"

#include <gtest/gtest.h>

#include <ostream>

static void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using modelfixtures::LibraryModelTest;

class DuplicatesModelTest : public LibraryModelTest {
protected:
    // Two byte-identical copies inside the library folder.
    void SetUp() override {
        LibraryModelTest::SetUp();
        a = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
        b = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("B/Basic.ttf"));
        indexFolder();
    }

    QString a;
    QString b;
};

TEST_F(DuplicatesModelTest, ScanAndPlan) {
    const auto groups = QCoro::waitFor(model().duplicateRows());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_TRUE(groups[0].isExactCopy);
    EXPECT_EQ(groups[0].title, QStringLiteral("Kestova Fix Basic Regular"));
    // The copy written last is the newer one.
    const QString keep = groups[0].suggestedKeep;
    const QString spare = keep == a ? b : a;

    EXPECT_EQ(model().planDuplicates(groups, {}), (DuplicateFinder::Plan{{spare}, {}}));
    EXPECT_EQ(model().planDuplicates(groups, {{groups[0].id, spare}}), (DuplicateFinder::Plan{{keep}, {}}));

    // With no library folder every file is outside and nothing goes.
    model().root.set(std::nullopt);
    const DuplicateFinder::Plan outside = model().planDuplicates(groups, {});
    EXPECT_TRUE(outside.removals.isEmpty());
    EXPECT_EQ(outside.stays.value(spare), DuplicateFinder::Stay::outsideLibrary());
}

TEST_F(DuplicatesModelTest, WithoutALibraryTheScanFindsNothing) {
    model().worker.reset();
    EXPECT_TRUE(QCoro::waitFor(model().duplicateRows()).empty());
}

} // namespace
