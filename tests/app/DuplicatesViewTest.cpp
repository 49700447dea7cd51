// The Find Duplicates window over a real index of fixture files, the real
// plan and the real Trash of the test's private home.

#include "LibraryModelTest.h"

#include "app/DuplicatesView.h"
#include "app/ProblemsView.h"
#include "theme/ActiveTheme.h"
#include "theme/ThemeStore.h"
#include "theme/Themed.h"
#include "IconInk.h"
#include "ThemeChange.h"
#include "WindowWaits.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>

using namespace modelfixtures;

namespace {

// Each test starts with the same font file in two folders, already indexed, which gives one group
// of two. Tests that add fonts get their groups on top of this one.
class DuplicatesViewTest : public LibraryModelTest {
protected:
    void SetUp() override {
        LibraryModelTest::SetUp();
        a = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("A/Basic.ttf"));
        b = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
        // Indexing comes after both files are in place; a file put later is not known until the
        // folder is indexed again.
        indexFolder();
    }

    // Opening the view is enough to start its first scan, so this only waits for the end of it.
    // The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
    // returns a value.
    std::unique_ptr<DuplicatesView> open() {
        auto view = std::make_unique<DuplicatesView>(model());
        view->resize(760, 520);
        view->show();
        EXPECT_TRUE(spinUntil([&] { return !view->isScanning(); }));
        return view;
    }

    // Finds the first row with this path. The tests look rows up again after a click or a scan
    // instead of holding on to the reference.
    const DuplicatesView::Row& row(DuplicatesView& view, const QString& path) {
        for (const DuplicatesView::Row& r : view.rows()) {
            if (r.path == path) {
                return r;
            }
        }
        ADD_FAILURE() << "no row for " << path.toStdString();
        // A static empty row gives the reference something that outlives the call when no row
        // matches; the failure is already recorded by then.
        static const DuplicatesView::Row none;
        return none;
    }

    QString a;
    QString b;
};

TEST_F(DuplicatesViewTest, ShowsTheGroupAndItsPlan) {
    auto view = open();
    ASSERT_EQ(view->groups().size(), 1u);
    // Both copies have the same bytes, so the test does not assume which one is suggested; the
    // spare is simply the other.
    const QString keep = view->groups()[0].suggestedKeep;
    const QString spare = keep == a ? b : a;
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("1 group. 1 file to remove, 2 KB once the Trash is emptied."));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 1 to Trash\u2026"));
    EXPECT_TRUE(view->moveButton()->isEnabled());
    EXPECT_TRUE(view->scanButton()->isEnabled());

    ASSERT_EQ(view->rows().size(), 2u);
    EXPECT_EQ(row(*view, keep).state->text(), QStringLiteral("Keep"));
    EXPECT_EQ(row(*view, keep).keep->accessibleName(), QStringLiteral("Keeping this copy"));
    EXPECT_EQ(row(*view, spare).state->text(), QStringLiteral("Trash"));
    EXPECT_EQ(row(*view, spare).keep->accessibleName(), QStringLiteral("Keep this copy instead"));
    // A row that goes to the Trash has no reason for staying, so its label is hidden.
    EXPECT_FALSE(row(*view, spare).stay->isVisible());
}

// The keep buttons are reached with Tab, and the one that has the keys shows
// a ring in the accent colour; the others show none.
TEST_F(DuplicatesViewTest, AKeepButtonReachedWithTabShowsItsRing) {
    auto view = open();
    view->activateWindow();
    // Keyboard focus needs an active window, so the test ends here if the window does not become
    // active.
    ASSERT_TRUE(testsupport::active(view.get()));
    ASSERT_EQ(view->rows().size(), 2u);
    QToolButton* first = view->rows()[0].keep;
    QToolButton* second = view->rows()[1].keep;
    const QColor accent = ActiveTheme::accent().color();
    // The middle of the top edge, where the ring runs.
    const auto edge = [](QToolButton* button) { return button->grab().toImage().pixelColor(button->width() / 2, 0); };
    // The channel differences are added up and must stay under 90. Differences of 10, 20 and 30
    // give 60 and pass; 40 in each channel gives 120 and fails. The parameters hide the fixture's
    // paths of the same names.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 90;
    };
    // The focus starts on another button, so the first keep button is seen without its ring before
    // Tab reaches it.
    view->scanButton()->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(near(edge(first), accent));
    // The loop stops as soon as the button has the focus, so the number of controls before it does
    // not matter, and ten presses are the limit if it is never reached. The keys go to the window,
    // which passes them to whichever widget has the focus.
    for (int i = 0; i < 10 && !first->hasFocus(); ++i) {
        QTest::keyClick(view->windowHandle(), Qt::Key_Tab);
    }
    ASSERT_TRUE(first->hasFocus()) << "Tab reaches the keep button";
    EXPECT_TRUE(near(edge(first), accent)) << edge(first).name().toStdString();
    EXPECT_FALSE(near(edge(second), accent));
}

TEST_F(DuplicatesViewTest, AKeepClickReplansAndSurvivesARescanOnlyWhileTheGroupStaysTheSame) {
    auto view = open();
    ASSERT_EQ(view->groups().size(), 1u);
    const QString keep = view->groups()[0].suggestedKeep;
    const QString spare = keep == a ? b : a;

    // Keeping the spare swaps the two roles at once, with no scan needed: the copy suggested
    // before becomes the one to remove.
    QTest::mouseClick(row(*view, spare).keep, Qt::LeftButton);
    EXPECT_EQ(view->plan().removals, QStringList{keep});
    EXPECT_EQ(row(*view, spare).state->text(), QStringLiteral("Keep"));
    EXPECT_EQ(row(*view, keep).state->text(), QStringLiteral("Trash"));

    // The same group after a scan keeps the choice.
    view->startScan();
    // startScan() returns while the scan is still running, so the results are read only after this
    // wait.
    ASSERT_TRUE(spinUntil([&] { return !view->isScanning(); }));
    // Choices are stored under the group's id. The same two paths give the same id, so the choice
    // still finds its group.
    EXPECT_EQ(view->keeps().value(view->groups()[0].id), spare);
    EXPECT_EQ(view->plan().removals, QStringList{keep});

    // A third copy changes the group: the choice is forgotten.
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("C/Basic.ttf"));
    // The scan works from the index, so the third copy must be indexed before it.
    indexFolder();
    view->startScan();
    ASSERT_TRUE(spinUntil([&] { return !view->isScanning(); }));
    ASSERT_EQ(view->groups().size(), 1u);
    EXPECT_TRUE(view->keeps().isEmpty());
    // Three copies with one kept leave two to remove, and the suggested copy is the kept one
    // again.
    EXPECT_EQ(view->plan().removals.size(), 2);
    EXPECT_EQ(row(*view, view->groups()[0].suggestedKeep).state->text(), QStringLiteral("Keep"));
}

TEST_F(DuplicatesViewTest, TheConfirmedMoveRescansAndThenShowsTheResultLine) {
    auto view = open();
    const QString keep = view->groups()[0].suggestedKeep;
    const QString spare = keep == a ? b : a;

    view->moveButton()->click();
    // The click returns with the question still open, so the box can be examined and answered from
    // here.
    QMessageBox* box = view->confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Move 1 duplicate to the Trash?"));
    QAbstractButton* cancel = nullptr;
    QAbstractButton* move = nullptr;
    // The buttons are told apart by their text, because their order depends on the platform.
    // Whatever is not Cancel lands in move, and the assertion below makes sure that both were
    // found.
    for (QAbstractButton* button : box->buttons()) {
        (button->text() == QStringLiteral("Cancel") ? cancel : move) = button;
    }
    ASSERT_TRUE(cancel && move);
    EXPECT_EQ(move->text(), QStringLiteral("Move to Trash"));
    EXPECT_EQ(box->buttonRole(move), QMessageBox::DestructiveRole);

    cancel->click();
    // The view has to let go of the first box before the move button is pressed again, or the next
    // step could find the old one. Cancelling must also leave the spare on disk.
    ASSERT_TRUE(spinUntil([&] { return view->confirmation() == nullptr; }));
    EXPECT_TRUE(QFileInfo::exists(spare));

    view->moveButton()->click();
    ASSERT_NE(view->confirmation(), nullptr);
    for (QAbstractButton* button : view->confirmation()->buttons()) {
        if (button->text() == QStringLiteral("Move to Trash")) {
            button->click();
        }
    }
    // The message comes last, after the move and the rescan it causes, so this one wait covers
    // both. The checks below that nothing is working or scanning depend on that order.
    ASSERT_TRUE(spinUntil([&] { return view->message().has_value(); }));
    EXPECT_EQ(*view->message(), QStringLiteral("Moved 1 duplicate to the Trash, 2 KB once emptied"));
    EXPECT_EQ(view->statusLabel()->text(), *view->message());
    EXPECT_FALSE(view->isWorking());
    EXPECT_FALSE(view->isScanning());
    // One copy alone is no duplicate, so its group is gone after the rescan and the button counts
    // 0.
    EXPECT_TRUE(view->groups().empty());
    EXPECT_FALSE(QFileInfo::exists(spare));
    EXPECT_TRUE(QFileInfo::exists(keep));
    EXPECT_EQ(view->moveButton()->text(), QStringLiteral("Move 0 to Trash\u2026"));
    EXPECT_FALSE(view->moveButton()->isEnabled());

    // The next scan clears the line again.
    view->startScan();
    // The message goes as soon as the scan starts, so this is checked without waiting. While the
    // scan runs, the status line shows the introduction.
    EXPECT_FALSE(view->message().has_value());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Files with the same bytes or the same PostScript name."));
}

TEST_F(DuplicatesViewTest, ANewFamilyCountScansAgainOnItsOwn) {
    auto view = open();
    ASSERT_EQ(view->groups().size(), 1u);
    put(QStringLiteral("collection.ttc"), QStringLiteral("Pair.ttc"));
    put(QStringLiteral("collection.ttc"), QStringLiteral("P/Pair.ttc"));
    // The test does not call startScan(); indexing the new fonts has to make the open view scan by
    // itself.
    indexFolder();
    // Not scanning is also true before the new scan has begun, so the wait asks for the second
    // group as well.
    ASSERT_TRUE(spinUntil([&] { return view->groups().size() == 2 && !view->isScanning(); }));
    // Two groups of two files make four rows. Below, only the start of the status line is
    // compared, which leaves the size out.
    EXPECT_EQ(view->rows().size(), 4u);
    EXPECT_TRUE(view->statusLabel()->text().startsWith(QStringLiteral("2 groups. 2 files to remove, ")))
        << view->statusLabel()->text().toStdString();
}

TEST_F(DuplicatesViewTest, FamiliesThatOnlyShareAGenericNameAreShownAndNeverTrashedByDefault) {
    // The two Beta files have the same bytes, while Alpha is another family that ends up in the
    // same group. So one group holds both a real spare and a file that must stay.
    const QString alpha = put(QStringLiteral("untitled-alpha.ttf"), QStringLiteral("Alpha.ttf"));
    const QString beta = put(QStringLiteral("untitled-beta.ttf"), QStringLiteral("Beta.ttf"));
    const QString betaCopy = put(QStringLiteral("untitled-beta.ttf"), QStringLiteral("Old/Beta.ttf"));
    indexFolder();
    auto view = open();
    // The group from SetUp is in the list too, so this one is found by a path in its id.
    const auto shared = std::find_if(view->groups().begin(), view->groups().end(), [&](const auto& group) {
        return group.id.contains(alpha);
    });
    ASSERT_NE(shared, view->groups().end());
    EXPECT_EQ(DuplicateTexts::groupKind(*shared), QStringLiteral("Different versions"));
    // The id is copied so that each later check can find the group again in the current list,
    // without relying on this iterator.
    const QString groupID = shared->id;
    const auto familyOf = [&](const QString& path) {
        return path == alpha ? QStringLiteral("Kestova Fix Alpha") : QStringLiteral("Kestova Fix Beta");
    };

    // Each row names its family and style; whatever the keep, a row of the
    // other family is kept too and says why.
    const auto check = [&](const char* when) {
        const QString keep = DuplicateTexts::keptPath(*std::find_if(view->groups().begin(), view->groups().end(),
                                                                    [&](const auto& g) { return g.id == groupID; }),
                                                      view->keeps());
        for (const QString& path : {alpha, beta, betaCopy}) {
            const DuplicatesView::Row& r = row(*view, path);
            EXPECT_EQ(r.family->text(), familyOf(path)) << when;
            EXPECT_EQ(r.style->text(), QStringLiteral("Regular")) << when;
            if (familyOf(path) != familyOf(keep)) {
                EXPECT_EQ(r.state->text(), QStringLiteral("Keep")) << when;
                EXPECT_FALSE(view->plan().removals.contains(path)) << when;
                EXPECT_TRUE(r.stay->isVisible()) << when;
                EXPECT_EQ(r.stay->text(),
                          QStringLiteral("Its family or style differs from the copy you keep, so Kestova keeps it too."))
                    << when;
            }
        }
    };
    check("suggested");
    // The columns sit side by side, each whole.
    for (const QString& path : {alpha, beta, betaCopy}) {
        const DuplicatesView::Row& r = row(*view, path);
        // QRect::right() is the last pixel inside, so columns that touch still pass: one at 10
        // with width 20 ends at 29 and the next may start at 30. An overlap of one pixel fails.
        EXPECT_LT(r.family->geometry().right(), r.style->geometry().left());
        EXPECT_LT(r.style->geometry().right(), r.state->geometry().left());
        EXPECT_LT(r.state->geometry().right(), r.show->geometry().left());
    }
    QTest::mouseClick(row(*view, alpha).keep, Qt::LeftButton);
    check("Alpha kept");
    // Beta stays here, but it is not the chosen copy, so its button still offers to make it so.
    // The state word alone does not tell the two apart.
    EXPECT_EQ(row(*view, beta).keep->accessibleName(), QStringLiteral("Keep this copy instead"));
    QTest::mouseClick(row(*view, betaCopy).keep, Qt::LeftButton);
    check("the old Beta kept");
    // Now that the kept copy has the same family and style, the other Beta can go.
    EXPECT_EQ(row(*view, beta).state->text(), QStringLiteral("Trash"));

    // Confirming moves the spare Beta alone.
    view->moveButton()->click();
    ASSERT_NE(view->confirmation(), nullptr);
    for (QAbstractButton* button : view->confirmation()->buttons()) {
        if (button->text() == QStringLiteral("Move to Trash")) {
            button->click();
        }
    }
    ASSERT_TRUE(spinUntil([&] { return view->message().has_value(); }));
    // The plan covers the pair from SetUp as well; these checks look only at the three files of
    // the shared group.
    EXPECT_TRUE(QFileInfo::exists(alpha));
    EXPECT_TRUE(QFileInfo::exists(betaCopy));
    EXPECT_FALSE(QFileInfo::exists(beta));
}

TEST_F(DuplicatesViewTest, FontsThatShareEveryPlaceholderNameButNotTheirGlyphsAreEachKept) {
    // Family and PostScript name Untitled1, style Regular, both; other glyphs.
    const QString plain = put(QStringLiteral("untitled-plain.ttf"), QStringLiteral("Plain.ttf"));
    const QString script = put(QStringLiteral("untitled-script.ttf"), QStringLiteral("Script.ttf"));
    indexFolder();
    auto view = open();
    // The two must be in a group to begin with. Otherwise the view would have no rows for them,
    // and the checks below would have nothing to look at.
    ASSERT_TRUE(std::any_of(view->groups().begin(), view->groups().end(),
                            [&](const auto& group) { return group.id.contains(plain); }));
    // Before any click one file is the suggested keep and the other is held back, so both read
    // Keep and neither is in the plan.
    for (const QString& path : {plain, script}) {
        EXPECT_EQ(row(*view, path).state->text(), QStringLiteral("Keep")) << path.toStdString();
        EXPECT_FALSE(view->plan().removals.contains(path)) << path.toStdString();
    }
    // The one not chosen says why it stays, whichever is chosen.
    for (const QString& keep : {script, plain}) {
        QTest::mouseClick(row(*view, keep).keep, Qt::LeftButton);
        const DuplicatesView::Row& other = row(*view, keep == plain ? script : plain);
        EXPECT_EQ(other.state->text(), QStringLiteral("Keep"));
        EXPECT_TRUE(other.stay->isVisible());
        EXPECT_EQ(other.stay->text(), QStringLiteral("It shares only a placeholder name with the copy you keep and "
                                                     "draws other glyphs, so Kestova keeps it too."));
    }
}

TEST_F(DuplicatesViewTest, WithoutALibraryNothingIsFound) {
    // The worker goes before the view is built, so the view has no index to scan from the start.
    // open() must still see it come to rest.
    model().worker.reset();
    auto view = open();
    EXPECT_TRUE(view->groups().empty());
    EXPECT_FALSE(view->moveButton()->isEnabled());
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Files with the same bytes or the same PostScript name."));
}

} // namespace

// The keep marks take the colours of a new appearance: a mark left in the
// old theme's ink vanishes on the new background.
TEST_F(DuplicatesViewTest, TheKeepMarksFollowTheAppearance) {
    // Declared first, so it is destroyed last, after the host and the store.
    const testsupport::StandardThemeAfter restore;
    ThemeStore store(defaults());
    ASSERT_TRUE(testsupport::chooseRedLightTheme(store));
    Themed host([&] { return new DuplicatesView(model()); }, store);
    host.resize(760, 520);
    host.show();
    // The pointer is taken once and used again after the appearance changes, so the test relies on
    // the host keeping this same view.
    auto* view = static_cast<DuplicatesView*>(host.content());
    ASSERT_TRUE(spinUntil([&] { return !view->isScanning(); }));
    ASSERT_EQ(view->groups().size(), 1u);
    const QString keep = view->groups()[0].suggestedKeep;
    const QString spare = keep == a ? b : a;

    // Measures the icon alone at the size the button uses, so the button's background does not mix
    // into the colour.
    const auto drawn = [](const QAbstractButton* button) {
        return testsupport::inkOf(button->icon().pixmap(button->iconSize()));
    };
    const auto near = testsupport::nearColour;
    // These are copies of the light colours; after the switch ActiveTheme answers with the dark
    // ones.
    const QColor lightInk = ActiveTheme::ink().color();
    const QColor lightMuted = ActiveTheme::muted().color();
    EXPECT_TRUE(near(drawn(row(*view, keep).keep), lightInk));
    EXPECT_TRUE(near(drawn(row(*view, spare).keep), lightMuted));

    // Read before the change, so the wait can tell a finished switch from one that has not begun.
    // Checking only that nothing is pending could pass too early.
    const qint64 revision = store.revision();
    store.setAppearance(ThemeStore::Appearance::dark);
    ASSERT_TRUE(testsupport::waitFor([&] { return store.revision() > revision && !store.applyPending(); }));
    // If the two appearances had similar inks, a mark that never changed would pass the checks
    // below.
    ASSERT_FALSE(near(ActiveTheme::ink().color(), lightInk));
    ASSERT_FALSE(near(ActiveTheme::muted().color(), lightMuted));
    EXPECT_TRUE(near(drawn(row(*view, keep).keep), ActiveTheme::ink().color())) << "the kept copy's mark";
    EXPECT_TRUE(near(drawn(row(*view, spare).keep), ActiveTheme::muted().color())) << "the other copy's mark";
}
