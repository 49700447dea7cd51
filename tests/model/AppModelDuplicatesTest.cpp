// The duplicate scan, plan and removal through the model, with the real
// index, real files, the real Trash and the test's own fontconfig set-up.

#include "LibraryModelTest.h"

#include "duplicates/ByteCount.h"
#include "model/LibraryJobs.h"
#include "platform/FontRegistry.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <tuple>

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

TEST_F(DuplicatesModelTest, RemovingTheActiveCopyKeepsItsFontOnThroughTheCopyThatStays) {
    const auto groups = QCoro::waitFor(model().duplicateRows());
    ASSERT_EQ(groups.size(), 1u);
    const QString keep = groups[0].suggestedKeep;
    const QString spare = keep == a ? b : a;
    model().setFileActive(true, {spare});
    settle();
    // Scanned again, the active copy is the suggested keep; the user keeps
    // the other one.
    const auto scanned = QCoro::waitFor(model().duplicateRows());
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0].suggestedKeep, spare);
    const DuplicateFinder::Keeps keeps{{scanned[0].id, keep}};
    const DuplicateFinder::Plan plan = model().planDuplicates(scanned, keeps);
    ASSERT_EQ(plan.removals, QStringList{spare});

    const QString summary = QCoro::waitFor(model().removeDuplicates(scanned, keeps, plan));
    EXPECT_EQ(summary, QStringLiteral("Moved 1 duplicate to the Trash, ") + ByteCount::fileStyle(QFileInfo(keep).size())
                           + QStringLiteral(" once emptied"));
    EXPECT_EQ(summary, QStringLiteral("Moved 1 duplicate to the Trash, 2 KB once emptied"));
    EXPECT_EQ(model().toast(), summary);
    EXPECT_FALSE(QFileInfo::exists(spare));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(spare).path()));
    EXPECT_TRUE(QFileInfo::exists(home().dataHome() + QStringLiteral("/Trash/files/Basic.ttf")));
    EXPECT_TRUE(testsupport::fcList().contains(QStringLiteral("KestovaFixBasic-Regular")));
    const auto records = storedRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->first, keep);
    // The library has synced: one family, no duplicates left.
    EXPECT_EQ(model().families().size(), 1u);
    EXPECT_TRUE(QCoro::waitFor(model().duplicateRows()).empty());
}

TEST_F(DuplicatesModelTest, UnderAPlaceholderNameOnlyAFileThatDrawsTheSameGoes) {
    // Family and PostScript name Untitled1, Regular, all three: two versions
    // of one design (other bytes, the same glyphs) and an unrelated script.
    const QString plain = put(QStringLiteral("untitled-plain.ttf"), QStringLiteral("U/Plain.ttf"));
    const QString version = put(QStringLiteral("untitled-plain-v2.ttf"), QStringLiteral("U/Plain v2.ttf"));
    const QString script = put(QStringLiteral("untitled-script.ttf"), QStringLiteral("U/Script.ttf"));
    indexFolder();
    // This group alone; the fixture's two copies of another font make their own.
    const auto scan = [&] {
        const auto groups = QCoro::waitFor(model().duplicateRows());
        const auto found = std::find_if(groups.begin(), groups.end(), [&](const DuplicateFinder::Group& group) {
            return group.id.contains(plain);
        });
        EXPECT_NE(found, groups.end());
        return found == groups.end() ? std::make_pair(std::vector<DuplicateFinder::Group>{}, QString())
                                     : std::make_pair(std::vector<DuplicateFinder::Group>{*found}, found->id);
    };
    auto [groups, id] = scan();
    const DuplicateFinder::Keeps keeps{{id, plain}};
    DuplicateFinder::Plan plan = model().planDuplicates(groups, keeps);
    EXPECT_EQ(plan, (DuplicateFinder::Plan{{version}, {{script, DuplicateFinder::Stay::otherGlyphs()}}}));
    // Kept by the user, the script keeps both others.
    EXPECT_TRUE(model().planDuplicates(groups, {{id, script}}).removals.isEmpty());

    EXPECT_EQ(QCoro::waitFor(model().removeDuplicates(groups, keeps, plan)),
              QStringLiteral("Moved 1 duplicate to the Trash, ") + ByteCount::fileStyle(QFileInfo(plain).size()) +
                  QStringLiteral(" once emptied"));
    EXPECT_FALSE(QFileInfo::exists(version));
    EXPECT_TRUE(QFileInfo::exists(plain));
    EXPECT_TRUE(QFileInfo::exists(script));

    // Planned again; before the removal the version is rewritten as the
    // script, whose own file is gone: the name still matches, the glyphs
    // no longer do.
    put(QStringLiteral("untitled-plain-v2.ttf"), QStringLiteral("U/Plain v2.ttf"));
    indexFolder();
    std::tie(groups, id) = scan();
    plan = model().planDuplicates(groups, {{id, plain}});
    ASSERT_EQ(plan.removals, QStringList{version});
    put(QStringLiteral("untitled-script.ttf"), QStringLiteral("U/Plain v2.ttf"));
    ASSERT_TRUE(QFile::remove(script));
    EXPECT_EQ(QCoro::waitFor(model().removeDuplicates(groups, {{id, plain}}, plan)),
              QStringLiteral("Moved 0 duplicates to the Trash. Could not move 1: Plain v2.ttf: ") +
                  LibraryJobs::changedSinceScan());
    EXPECT_TRUE(QFileInfo::exists(version));
}

TEST_F(DuplicatesModelTest, FilesThatCannotGoAreCountedAndTheFirstThreeNamed) {
    QStringList copies;
    for (const char* name : {"C.ttf", "D.ttf", "E.ttf"}) {
        copies.append(put(QStringLiteral("basic-regular.ttf"), QString::fromLatin1(name)));
    }
    indexFolder();
    const auto groups = QCoro::waitFor(model().duplicateRows());
    ASSERT_EQ(groups.size(), 1u);
    const DuplicateFinder::Keeps keeps{{groups[0].id, a}};
    const DuplicateFinder::Plan plan = model().planDuplicates(groups, keeps);
    ASSERT_EQ(plan.removals.size(), 4);
    // The copy that was to stay is gone, so none of the others may go.
    ASSERT_TRUE(QFile::remove(a));

    const QString summary = QCoro::waitFor(model().removeDuplicates(groups, keeps, plan));
    const QString line = QStringLiteral(": The files changed since the scan, so it stays. Scan again.");
    EXPECT_EQ(summary, QStringLiteral("Moved 0 duplicates to the Trash. Could not move 4: Basic.ttf") + line
                           + QStringLiteral("; C.ttf") + line + QStringLiteral("; D.ttf") + line);
    for (const QString& path : plan.removals) {
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
}

// After the scan, the copy that is to stay becomes a link to the one that is
// to go, or the folder of the one that is to go becomes a link to a folder
// outside the library holding the user's own copy: removing it would take
// the last copy, or a file outside the library, so nothing goes.
TEST_F(DuplicatesModelTest, ALinkPutInAfterTheScanNeverTakesTheLastCopyOrAFileOutside) {
    const QString outside = home().path(QStringLiteral("Elsewhere"));
    struct Case {
        const char* name;
        std::function<void(const QString& keep, const QString& spare)> change;
    };
    const std::vector<Case> cases = {
        {"the kept copy a link to the other",
         [](const QString& keep, const QString& spare) {
             ASSERT_TRUE(QFile::remove(keep));
             ASSERT_TRUE(QFile::link(spare, keep));
         }},
        {"the other copy's folder a link to a folder outside",
         [&](const QString&, const QString& spare) {
             put(QStringLiteral("basic-regular.ttf"), outside + QLatin1Char('/') + QFileInfo(spare).fileName());
             ASSERT_TRUE(QDir(QFileInfo(spare).path()).removeRecursively());
             ASSERT_TRUE(QFile::link(outside, QFileInfo(spare).path()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& path : {a, b}) {
            QFile::remove(QFileInfo(path).path());
            put(QStringLiteral("basic-regular.ttf"), path);
        }
        QDir(outside).removeRecursively();
        indexFolder();
        const auto groups = QCoro::waitFor(model().duplicateRows());
        ASSERT_EQ(groups.size(), 1u);
        const DuplicateFinder::Plan plan = model().planDuplicates(groups, {});
        ASSERT_EQ(plan.removals.size(), 1);
        const QString spare = plan.removals.front();
        const QString keep = spare == a ? b : a;

        c.change(keep, spare);
        const QString summary = QCoro::waitFor(model().removeDuplicates(groups, {}, plan));
        EXPECT_TRUE(summary.startsWith(QStringLiteral("Moved 0 duplicates to the Trash. Could not move 1"))) << summary.toStdString();
        EXPECT_TRUE(QFileInfo(spare).isFile()) << "the file behind the path is still there";
        EXPECT_TRUE(QFileInfo(keep).isFile());
        EXPECT_FALSE(QFileInfo::exists(home().dataHome() + QStringLiteral("/Trash/files/Basic.ttf")));
    }
}

TEST_F(DuplicatesModelTest, ARemovalTheIndexCannotAnswerMovesNothing) {
    const auto groups = QCoro::waitFor(model().duplicateRows());
    ASSERT_EQ(groups.size(), 1u);
    const DuplicateFinder::Plan plan = model().planDuplicates(groups, {});
    ASSERT_EQ(plan.removals.size(), 1);
    // The activation records cannot be read any more.
    model().worker->runSync([](Library& library) { library.database().exec("DROP TABLE activations"); });

    const QString summary = QCoro::waitFor(model().removeDuplicates(groups, {}, plan));
    EXPECT_EQ(summary, QStringLiteral("Moved 0 duplicates to the Trash. Could not move 1: The library was not ready."));
    EXPECT_EQ(model().toast(), summary);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
}

TEST_F(DuplicatesModelTest, NothingToRemoveOrNoLibrary) {
    const auto groups = QCoro::waitFor(model().duplicateRows());
    EXPECT_EQ(QCoro::waitFor(model().removeDuplicates(groups, {}, {})), QStringLiteral("Nothing to remove."));
    EXPECT_EQ(model().toast(), std::nullopt);

    const DuplicateFinder::Plan plan = model().planDuplicates(groups, {});
    model().root.set(std::nullopt);
    EXPECT_EQ(QCoro::waitFor(model().removeDuplicates(groups, {}, plan)), QString());
    EXPECT_EQ(model().toast(), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(b));
}

} // namespace
