/*
 * Drives the list of families as a user does, with keys, clicks, resizing and repaints, and reads
 * the result from the model and from the cell rectangles the list reports. GridViewTest uses fixed
 * samples, so sizes and plans are set by the test; LiveSamplesTest renders real font files on a
 * queue and counts the work. In both, the model is filled before the list is created, and the list
 * is destroyed before the base class cleans up. Events have to be processed after a change of
 * size, or the rectangles would still be the old ones.
 */
#include "results/FamilyGridView.h"

#include "ResultsTestSupport.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace modelfixtures;
using namespace resultsfixtures;

namespace {

// Records the keys the list passes on.
class KeySink final : public QWidget {
public:
    std::vector<int> passed;

protected:
    // Qt offers a key that the list ignores to its parent widget. This parent records it, so a key
    // found here was not used by the list.
    void keyPressEvent(QKeyEvent* event) override { passed.push_back(event->key()); }
};

// Puts the list into a KeySink over a model of numbered families. Tests that need special samples
// set samples_ before calling show().
class GridViewTest : public ModelTest {
protected:
    void show(int count, AppModel::ViewMode mode = AppModel::ViewMode::rows, QSize size = {800, 600}) {
        AppModel& m = makeModel();
        m.viewMode.set(mode);
        m.families.set(numbered(count));
        m.refilter();
        sink_ = std::make_unique<KeySink>();
        auto* layout = new QVBoxLayout(sink_.get());
        // Without margins the list is exactly as large as the sink, so the sizes given to show()
        // can be used in calculations.
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new FamilyGridView(m, samples_, sink_.get());
        layout->addWidget(view_);
        sink_->resize(size);
        sink_->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // Deletes the list together with its parent, while the model and the samples it refers to
        // still exist.
        sink_.reset();
        ModelTest::TearDown();
    }

    FamilyGridView& view() { return *view_; }
    KeySink& sink() { return *sink_; }
    int scroll() { return view_->verticalScrollBar()->value(); }

    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view_, Qt::Key(k), modifiers); }

    void click(FamilyID id, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        (void)id;
        // The rectangles from partsOf() are in viewport coordinates, so the click goes to the
        // viewport and not to the list itself.
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, modifiers, at.toPoint());
    }
    // The family must be in the list, because the result of partsOf() is used unchecked.
    QPointF centreOf(FamilyID id) { return view_->partsOf(id)->cell.center(); }

    // The focused family's cell lies wholly inside the viewport.
    bool focusedInView() {
        // A family must have the focus: reading an empty focusedID() here is undefined.
        const auto parts = view_->partsOf(*model().focusedID());
        // Aligning to whole pixels can enlarge the rectangle, so its right and bottom edges get
        // one pixel of slack.
        return parts && view_->viewport()->rect().contains(parts->cell.toAlignedRect().adjusted(0, 0, -1, -1));
    }

    FixedSamples samples_;

private:
    std::unique_ptr<KeySink> sink_;
    // Owned by the sink as its child, and valid only between show() and TearDown().
    FamilyGridView* view_ = nullptr;
};

TEST_F(GridViewTest, ArrowsMoveTheSelectionInRows) {
    show(50);
    key(Qt::Key_Down);
    EXPECT_EQ(model().focusedID(), 1) << "from just before the first";
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(model().focusedID(), 3);
    EXPECT_EQ(model().selection(), FamilyIDSet{3}) << "moves never extend the selection";
    key(Qt::Key_Up);
    EXPECT_EQ(model().focusedID(), 2);
    key(Qt::Key_Left);
    key(Qt::Key_Right);
    EXPECT_EQ(model().focusedID(), 2);
    EXPECT_EQ(sink().passed, (std::vector<int>{Qt::Key_Left, Qt::Key_Right})) << "left and right pass on in rows";
}

TEST_F(GridViewTest, ArrowsMoveByTheColumnCountInTheGrid) {
    // 800 wide, cells of max(48 x 5 + 48, 120) = 288: (800 - 24 - 16) / 288 gives 2 columns.
    samples_.ems = 5;
    show(7, AppModel::ViewMode::grid);
    ASSERT_EQ(view().layoutGeometry().columns, 2);
    // Seven families in two columns lie as 1 2, 3 4, 5 6, 7. Right enters at 1, Down adds a whole
    // row to reach 3, and Right goes on to 4.
    key(Qt::Key_Right);
    EXPECT_EQ(model().focusedID(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(model().focusedID(), 3);
    key(Qt::Key_Right);
    EXPECT_EQ(model().focusedID(), 4);
    // From 4 the first Down reaches 6. The second would reach 8, which does not exist, so it stops
    // at 7.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(model().focusedID(), 7) << "down from the last row lands on the last family";
    // Left goes to 6, then Up to 4 and 2. The third Up would leave the grid and lands on 1.
    key(Qt::Key_Left);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(model().focusedID(), 1) << "up from the first row lands on the first family";
    EXPECT_TRUE(sink().passed.empty());
}

TEST_F(GridViewTest, SpaceNeedsASelectionAndReturnTogglesDetails) {
    show(5);
    key(Qt::Key_Space);
    EXPECT_EQ(sink().passed, std::vector<int>{Qt::Key_Space}) << "no selection: passed on";
    // Return works without a selection, unlike Space.
    key(Qt::Key_Return);
    EXPECT_TRUE(model().showDetail());
    key(Qt::Key_Return);
    EXPECT_FALSE(model().showDetail());
    key(Qt::Key_Down);
    key(Qt::Key_Space);
    // The count is still the one Space from before the selection.
    EXPECT_EQ(sink().passed.size(), 1u) << "with a selection Space is taken";
}

TEST_F(GridViewTest, MovesScrollByTheShortestDistance) {
    show(300);
    for (int i = 0; i < 12; ++i) {
        key(Qt::Key_Down);
        EXPECT_TRUE(focusedInView()) << "after move " << i;
    }
    const int afterDown = scroll();
    EXPECT_GT(afterDown, 0);
    key(Qt::Key_Up);
    EXPECT_EQ(scroll(), afterDown) << "a row already in full view does not move";
    // The focus is on family 11 here, so ten moves reach the first family, and the other two check
    // that nothing happens beyond it.
    for (int i = 0; i < 12; ++i) {
        key(Qt::Key_Up);
    }
    EXPECT_EQ(scroll(), 0);
}

TEST_F(GridViewTest, RevealCentresTheFamilyEachTimeItIsAsked) {
    show(400);
    // The scroll position is a whole number, so the centre may be off by up to a pixel. Family 250
    // of 400 is far enough from both ends to be centred at all.
    const auto centred = [&] {
        const auto parts = view().partsOf(250);
        return parts && std::abs(parts->cell.center().y() - view().viewport()->height() / 2.0) <= 1;
    };
    // This value is a request and not a state: the list scrolls and then empties it. That makes a
    // second request for the same family a change again.
    model().revealFamilyID.set(250);
    EXPECT_TRUE(centred());
    EXPECT_EQ(model().revealFamilyID(), std::nullopt) << "cleared after scrolling";
    view().verticalScrollBar()->setValue(0);
    model().revealFamilyID.set(250);
    EXPECT_TRUE(centred()) << "the same id again scrolls again";

    view().verticalScrollBar()->setValue(0);
    model().revealFamilyID.set(9999);
    EXPECT_EQ(scroll(), 0) << "an id not in the list scrolls nowhere";
    EXPECT_EQ(model().revealFamilyID(), std::nullopt) << "and is still cleared";
}

TEST_F(GridViewTest, AClickSelectsThenShowsDetails) {
    show(10);
    click(3, centreOf(3));
    EXPECT_EQ(model().selection(), FamilyIDSet{3});
    EXPECT_EQ(model().focusedID(), 3);
    EXPECT_TRUE(model().showDetail());
    click(5, centreOf(5), Qt::ControlModifier);
    EXPECT_EQ(model().selection(), (FamilyIDSet{3, 5}));
    // The anchor is family 5, the last one clicked. A range from 3 would have left out 4.
    click(1, centreOf(1), Qt::ShiftModifier);
    EXPECT_EQ(model().selection(), (FamilyIDSet{1, 2, 3, 4, 5})) << "from the anchor, both included";
}

TEST_F(GridViewTest, DragCarriesTheTargetsOfTheRow) {
    show(6);
    model().selection.set({2, 4, 5});
    const QString prefix = QStringLiteral("kestova-families\n");
    // Index 3 is family 4, as the ids start at 1. The names come in the order of the list.
    EXPECT_EQ(view().dragText(model().visible()[3]), prefix + "Family 00002\nFamily 00004\nFamily 00005")
        << "a selected row carries the whole selection";
    EXPECT_EQ(view().dragText(model().visible()[0]), prefix + "Family 00001") << "an unselected row only itself";
    // The caller owns the returned data, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(view().dragData(model().visible()[0]));
    EXPECT_EQ(data->text(), prefix + "Family 00001");
}

TEST_F(GridViewTest, StatusLineOffersTheTypedTextAndBack) {
    // Plans are looked up by the path of the font file. Family 2 covers none of the text and shows
    // its own characters, family 3 lacks three characters, and family 1 has no plan.
    samples_.plans.insert(QStringLiteral("/fonts/2.ttf"), SamplePlan{QStringLiteral("\u05D0\u05D1"), 14, 14, true});
    samples_.plans.insert(QStringLiteral("/fonts/3.ttf"), SamplePlan{QStringLiteral("Aa"), 3, 14, false});
    show(4);
    EXPECT_EQ(view().statusOf(model().visible()[0]).kind, FamilyCellText::Status::Kind::none) << "no plan";
    EXPECT_EQ(view().statusOf(model().visible()[2]).text, "Missing 3 of 14 characters");
    // A status without a button gives an empty rectangle, so there is nothing to click.
    EXPECT_TRUE(view().partsOf(3)->statusButton.isEmpty());

    const FamilySummary second = model().visible()[1];
    EXPECT_EQ(view().statusOf(second).button, "Show typed text");
    // The button flips one choice for this family: the first click shows the typed text with its
    // count, the second goes back.
    click(2, view().partsOf(2)->statusButton.center());
    EXPECT_EQ(view().statusOf(second).text, "Missing 14 of 14 characters");
    EXPECT_EQ(view().statusOf(second).button, "Show its own");
    EXPECT_TRUE(model().selection().isEmpty()) << "the button does not select";
    click(2, view().partsOf(2)->statusButton.center());
    EXPECT_EQ(view().statusOf(second).button, "Show typed text");
}

TEST_F(GridViewTest, FactsLineGivesWayToTheName) {
    show(1, AppModel::ViewMode::rows, {900, 300});
    FamilySummary row = model().visible()[0];
    row.name = QStringLiteral("Source Serif Display Variable Extended");
    row.faceCount = 4;
    row.tags = texts({"Variable"});
    model().families.set({row});
    // An activation is stored by path, so the family counts as on only when its path is listed
    // here and the same path has a record.
    model().familyPaths.set({{row.id, {QStringLiteral("/fonts/1.ttf")}}});
    model().activations.set({{QStringLiteral("/fonts/1.ttf"), Library::ActivationRecord{}}});
    model().refilter();
    ASSERT_EQ(model().activeState(row), AppModel::ActiveState::on);

    std::vector<int> forms;
    // Forty widths, from 900 down to 120. The recorded forms must rise from 0 through 1 to 2 and
    // never go back to a longer one.
    for (int width = 900; width >= 120; width -= 20) {
        view().parentWidget()->resize(width, 300);
        QCoreApplication::processEvents();
        forms.push_back(view().partsOf(row.id)->factsForm);
    }
    EXPECT_EQ(forms.front(), 0) << "wide: 4 styles · Variable · On";
    EXPECT_EQ(forms.back(), 2) << "narrow: 4";
    EXPECT_TRUE(std::is_sorted(forms.begin(), forms.end())) << "shorter forms as the row narrows";
    EXPECT_NE(std::find(forms.begin(), forms.end(), 1), forms.end()) << "4 · On on the way";
}

// A small grid: the name keeps its width while the facts shrink to their
// shortest form and then to an ellipsis; only then is the name cut.
TEST_F(GridViewTest, GridNamesGetTheirWidthBeforeTheFacts) {
    samples_.ems = 12;
    show(1, AppModel::ViewMode::grid, {1000, 400});
    // At size 14 and 12 ems the cell formula gives 14 x 12 + 48 = 216, narrow enough for the name
    // and the facts to compete for the line.
    model().previewSize.set(14);
    FamilySummary row = model().visible()[0];
    row.name = QStringLiteral("Noto Sans Armenian");
    row.faceCount = 18;
    row.tags = texts({"Variable"});
    model().families.set({row});
    model().refilter();
    const ResultsStyle style = ResultsStyle::current();
    // The name is measured in the body font and the ellipsis of the facts in the subheadline font,
    // the ones the comparison below relies on.
    const double full = QFontMetricsF(style.body).horizontalAdvance(row.name);
    const double ellipsis = QFontMetricsF(style.subheadline).horizontalAdvance(QStringLiteral("\u2026"));
    bool sawFull = false;
    bool sawCut = false;
    for (int width = 1000; width >= 160; width -= 20) {
        view().parentWidget()->resize(width, 400);
        QCoreApplication::processEvents();
        const auto p = *view().partsOf(row.id);
        if (p.name.width() >= full - 0.01) {
            sawFull = true;
        } else {
            sawCut = true;
            // Once the name is cut, the facts must already be in their last form and no wider than
            // an ellipsis.
            EXPECT_EQ(p.factsForm, 2) << width;
            EXPECT_LE(p.facts.width(), ellipsis + 0.01) << width << ": the facts gave way first";
        }
    }
    // Both flags are needed: if the widths never led to a cut name, the checks in the loop would
    // not run and the test would pass empty.
    EXPECT_TRUE(sawFull);
    EXPECT_TRUE(sawCut);
}

TEST_F(GridViewTest, TheSwitchTurnsTheFamilyOnThroughTheModel) {
    show(2);
    std::vector<std::pair<bool, FamilyList>> asked;
    // Takes the place of the real activation, so the test sees what the switch asks for and no
    // font is turned on.
    model().setActiveWithProviders = [&](bool on, const FamilyList& families, bool untilQuit) {
        EXPECT_FALSE(untilQuit);
        asked.emplace_back(on, families);
    };
    FamilySummary catalog = family(-7, QStringLiteral("Lobster"));
    catalog.provider = QStringLiteral("Google Fonts");
    model().providerFamilies.set({catalog});
    // Catalog families appear only after the filter's place is set to their provider, so the
    // filter is copied, changed and put back.
    FamilyFilter all = model().filter();
    all.setPlace(FamilyFilter::Place::provider(QStringLiteral("Google Fonts")));
    model().filter.set(all);
    model().refilter();
    // Stops here if the row is not listed, since the next line uses its rectangle unchecked.
    ASSERT_TRUE(view().partsOf(-7)) << "the catalog row is listed";
    click(-7, view().partsOf(-7)->toggle.center());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].first) << "an off switch turns on";
    EXPECT_EQ(asked[0].second.size(), 1u);
    EXPECT_EQ(asked[0].second[0].id, -7);
    EXPECT_TRUE(model().selection().isEmpty()) << "the switch does not select";
}

TEST_F(GridViewTest, OnlyTheCellsOnScreenAreAskedForSamples) {
    samples_.image = QImage(100, 40, QImage::Format_ARGB32_Premultiplied);
    samples_.image.fill(Qt::black);
    show(20000);
    EXPECT_EQ(view().verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << "scroll bars always shown";
    view().viewport()->repaint();
    // Painting asks for samples, so the number of requests must follow the height of the window
    // and not the 20000 families.
    const std::size_t onScreen = samples_.kept.size();
    EXPECT_GT(onScreen, 0u);
    EXPECT_LT(onScreen, 20u);
    view().verticalScrollBar()->setValue(view().verticalScrollBar()->maximum());
    view().viewport()->repaint();
    ASSERT_FALSE(samples_.kept.empty());
    EXPECT_EQ(samples_.kept.back().family.id, 20000);
    EXPECT_LT(samples_.kept.size(), 20u);
}

} // namespace

namespace {

TEST_F(GridViewTest, ScreenReadersSeeEachCellOnScreenAsOneButton) {
    show(500);
    model().selection.set({2});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view().viewport());
    ASSERT_NE(list, nullptr);
    const int shown = list->childCount();
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 20) << "only the cells on screen";
    // The list stands at its top, so child 1 is family 2, the selected one.
    QAccessibleInterface* second = list->child(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->role(), QAccessible::Button);
    // The name joins the family, its facts, and the switch with its state, so a reader hears the
    // whole cell at once.
    EXPECT_EQ(second->text(QAccessible::Name), "Family 00002, 1 style, Family 00002 active, off");
    EXPECT_TRUE(second->state().selected);
    EXPECT_FALSE(list->child(0)->state().selected);
    EXPECT_EQ(list->indexOfChild(second), 1);
}

} // namespace

#include "previews/PreviewRenderer.h"
#include "results/PreviewSamples.h"
#include "WindowWaits.h"

#include <QFile>

namespace {

// Holds the resting pause of the samples until the test lets it pass.
class HeldPause {
public:
    // Stores the continuation instead of starting a timer, so the pause ends when the test calls
    // pass().
    PreviewLoader::Wait wait() {
        return [this](QObject*, std::function<void()> then) { pending.push_back(std::move(then)); };
    }
    void pass() {
        // Empties the list before running it. A continuation that asks for another pause would
        // otherwise grow the vector during the loop; now it waits for the next pass().
        auto all = std::exchange(pending, {});
        for (auto& then : all) {
            then();
        }
    }
    std::vector<std::function<void()>> pending;
};

// The list over real font files and the real preview pipeline: every family
// has a copy of the basic face (A, B, H, a, b) of its own, so each row
// renders its own sample.
class LiveSamplesTest : public ModelTest {
protected:
    void show(int count, QSize size) {
        AppModel& m = makeModel();
        FamilyList rows = numbered(count);
        for (FamilySummary& row : rows) {
            row.repPath = home().path(QStringLiteral("fonts/%1.ttf").arg(row.id));
            // QFile::copy() does not overwrite and fails when the target exists, so a file that is
            // already there is kept.
            if (!QFile::exists(row.repPath)) {
                EXPECT_TRUE(QFile::copy(testsupport::fixture("basic-regular.ttf"), row.repPath));
            }
        }
        m.families.set(rows);
        m.refilter();
        // Set before the list is created, so even the first paint uses the held pause.
        samples_.setWait(pause_.wait());
        view_ = std::make_unique<FamilyGridView>(m, samples_);
        view_->resize(size);
        view_->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The list goes first so that it asks for nothing more, then the running jobs finish, and
        // only then does the base class clean up.
        view_.reset();
        queue_.waitForDone();
        ModelTest::TearDown();
    }
    // Paints and waits until every sample asked for has come back, then
    // paints what came.
    bool settle() {
        view_->viewport()->repaint();
        // Requests held back by the pause count as pending, so pass() must come first or this wait
        // cannot succeed.
        const bool done = testsupport::waitFor([&] { return samples_.pending() == 0; });
        view_->viewport()->repaint();
        return done;
    }
    int rowsInView() { return int(view_->accessibleCells().size()); }

    // The queue and the cache come before the samples, which hold pointers to both: members are
    // destroyed in reverse order, so both outlive them.
    PreviewQueue queue_{2};
    PreviewCache cache_;
    PreviewSamples samples_{nullptr, &queue_, &cache_};
    HeldPause pause_;
    std::unique_ptr<FamilyGridView> view_;
};

} // namespace

// A slider drag over 24 sizes: the rows keep their old pictures, stretched,
// and once the size rests each row in view renders once.
TEST_F(LiveSamplesTest, ASizeDragRendersOncePerRowInViewAfterThePause) {
    show(40, {700, 900});
    ASSERT_TRUE(settle());
    const int first = samples_.renders();
    EXPECT_EQ(first, rowsInView()) << "rows without a picture render at once";
    EXPECT_TRUE(pause_.pending.empty());

    // Each of the 24 sizes is painted, so each gives the rows a reason to ask for a new picture.
    // The held pause must keep all of them from rendering.
    for (int size = 49; size <= 72; ++size) {
        model().previewSize.set(size);
        view_->viewport()->repaint();
    }
    EXPECT_EQ(samples_.renders(), first) << "nothing renders during the drag";
    EXPECT_GT(samples_.pending(), 0);
    pause_.pass();
    ASSERT_TRUE(settle());
    EXPECT_GT(samples_.renders(), first);
    EXPECT_LE(samples_.renders() - first, rowsInView()) << "one render per row in view";
    // Every row in view now shows its 72-point image.
    const auto ids = view_->accessibleCells();
    for (FamilyID id : ids) {
        // Builds the request as the list does for this row. The key matches only if the values
        // agree, so a changed row scale or width in the list shows up here as an empty image.
        SampleRequest r;
        r.family = *model().family(id);
        r.text = QStringLiteral("AaBbCcDdEeFfGg");
        r.size = 72;
        r.width = view_->previewWidth();
        r.rowScale = 0.95;
        r.scale = view_->devicePixelRatioF();
        EXPECT_FALSE(cache_.image(PreviewSamples::key(r)).isNull()) << id;
    }
}

// An empty sample text: every row, also one scrolled in later, draws the
// text its status line counts, and the plan came with the image.
TEST_F(LiveSamplesTest, AnEmptyTextDrawsAndCountsTheFirstPreset) {
    show(30, {700, 500});
    model().previewText.set(QString());
    ASSERT_TRUE(settle());
    const auto check = [&] {
        for (FamilyID id : view_->accessibleCells()) {
            const FamilySummary family = *model().family(id);
            // The basic face covers A, a, B and b of the 14 characters, which leaves 10. Its H
            // does not occur in the text.
            EXPECT_EQ(view_->statusOf(family).text, "Missing 10 of 14 characters") << id;
            SampleRequest r;
            r.family = family;
            r.text = QStringLiteral("AaBbCcDdEeFfGg");
            r.size = 48;
            r.width = view_->previewWidth();
            r.rowScale = 0.95;
            r.scale = view_->devicePixelRatioF();
            EXPECT_FALSE(cache_.image(PreviewSamples::key(r)).isNull()) << id;
        }
    };
    check();
    // Brings in rows that had not been painted before, so their plans and pictures are made after
    // the text was emptied.
    view_->verticalScrollBar()->setValue(view_->verticalScrollBar()->maximum());
    ASSERT_TRUE(settle());
    check();
}

// Paging through the list as a person does: each page's new rows ask for
// their pictures and show nothing meanwhile; every face is opened, every line
// shaped and drawn on the queue, never on the GUI thread; once the rows have
// their pictures no face stays open, those of rows that scrolled away least
// of all.
TEST_F(LiveSamplesTest, PagingRendersOnTheQueueAndLeavesNoFaceOpen) {
    // These counters cover more than this test, so their values are taken first and compared as
    // differences.
    const int opensHere = SampleFace::opensOnThisThread();
    const int rendersHere = PreviewRenderer::rendersOnThisThread();
    const int openBefore = SampleFace::openCount();
    show(60, {700, 500});
    ASSERT_TRUE(settle());
    const int first = samples_.renders();
    for (int page = 0; page < 5; ++page) {
        QTest::keyClick(view_.get(), Qt::Key_PageDown);
        view_->viewport()->repaint();
        EXPECT_GT(samples_.pending(), 0) << "new rows wait for their pictures";
        ASSERT_TRUE(settle());
    }
    // Five pages must add more than one screen of new pictures; otherwise the checks on threads
    // and open faces would prove little.
    EXPECT_GT(samples_.renders(), first + rowsInView());
    EXPECT_EQ(SampleFace::opensOnThisThread(), opensHere);
    EXPECT_EQ(PreviewRenderer::rendersOnThisThread(), rendersHere);
    // A job still running could hold a face open, so the queue has to be finished before the open
    // faces are counted.
    ASSERT_TRUE(queue_.waitForDone(60000));
    EXPECT_EQ(SampleFace::openCount(), openBefore);
    for (FamilyID id = 1; id <= 60; ++id) {
        EXPECT_FALSE(PreviewFonts::isOpen(model().family(id)->repPath, 0)) << id;
    }
}

// A grid cell at a small size: the status line's button stays whole inside
// the cell and takes clicks; the text before it gives way.
TEST_F(GridViewTest, TheStatusButtonStaysWholeInASmallGridCell) {
    samples_.plans.insert(QStringLiteral("/fonts/2.ttf"), SamplePlan{QStringLiteral("\u05D0\u05D1"), 14, 14, true});
    // A sample text about as wide as the first preset.
    samples_.ems = 9;
    show(3, AppModel::ViewMode::grid, {900, 600});
    // The button's whole width, in a cell that has room for everything.
    const double whole = view().partsOf(2)->statusButton.width();
    const double text = view().partsOf(2)->status.width();
    ASSERT_GT(whole, 0);

    // A size whose cells leave the button a little more than its width.
    model().previewSize.set(std::floor((whole + 20) / samples_.ems));
    // The new size is the button's width plus 20, divided by 9 ems and rounded down. For a button
    // 110 wide that is 14, a sample 126 wide.
    QCoreApplication::processEvents();
    const auto parts = view().partsOf(2);
    ASSERT_TRUE(parts);
    // Takes off the cell's padding; the 24 on each side make up the 48 in the cell width formula.
    const QRectF inner = parts->cell.adjusted(24, 20, -24, -20);
    // These two checks guard the setup: the cell must be too narrow for text, gap of 6 and button
    // together, yet wide enough for the button alone.
    ASSERT_LT(inner.width(), text + 6 + whole) << "a cell too small for the whole line";
    ASSERT_GE(inner.width(), whole);
    EXPECT_DOUBLE_EQ(parts->statusButton.width(), whole) << "the button whole";
    EXPECT_LE(parts->statusButton.right(), inner.right() + 0.5) << "inside the cell";
    EXPECT_LE(parts->status.right() + 6, parts->statusButton.left() + 0.5) << "the text ends before the button";
    EXPECT_GT(parts->status.width(), 0) << "what is left of the text is shown, elided";
    click(2, parts->statusButton.center());
    EXPECT_EQ(view().statusOf(model().visible()[1]).button, "Show its own") << "the button took the click";
}

// The menu key asks for the focused family's menu, as the window system
// sends it: to the window, which hands it to the focused list. Not the
// family in the middle of the list; none without a focused family. A
// right-click asks for the menu of the family under the pointer.
TEST_F(GridViewTest, TheMenuKeyOpensTheFocusedFamilysMenuAndARightClickTheClickedOnes) {
    show(50, AppModel::ViewMode::grid);
    ASSERT_EQ(view().layoutGeometry().columns, 2);
    // The events below are sent to the window, which passes them to the widget with the focus, so
    // the window must be active and the list focused first.
    sink().activateWindow();
    ASSERT_TRUE(testsupport::active(&sink()));
    view().setFocus(Qt::TabFocusReason);
    std::vector<FamilyID> menus;
    QPoint at;
    // Records the family and the position instead of opening a menu, which would wait for input.
    view().onContextMenu = [&](const FamilySummary& f, const QPoint& globalPos) {
        menus.push_back(f.id);
        at = globalPos;
    };
    const auto menuKey = [&] {
        // A menu asked for by key carries no useful position, so the list has to find the place
        // from the focused family.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Qt::NoModifier);
        QCoreApplication::sendEvent(sink().windowHandle(), &menu);
    };
    menuKey();
    EXPECT_TRUE(menus.empty()) << "nothing focused, no menu";

    // Down the list, far past the first screen.
    for (int i = 0; i < 10; ++i)
        key(Qt::Key_Down);
    // Down adds two columns each time and starts from just before the first family, so ten moves
    // end at 20.
    ASSERT_EQ(model().focusedID(), 20);
    ASSERT_GT(scroll(), 0);
    menuKey();
    EXPECT_EQ(menus, std::vector<FamilyID>{20});
    ASSERT_TRUE(focusedInView());
    const QRectF cell = view().partsOf(20)->cell;
    EXPECT_TRUE(cell.contains(view().viewport()->mapFromGlobal(at))) << "the menu opens by the family's cell";
    // Shift+F10 asks for the same menu, by the same cell.
    at = {};
    // The position was cleared just before, so a value left over from the first menu cannot
    // satisfy the check.
    QTest::keyClick(sink().windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(menus, (std::vector<FamilyID>{20, 20}));
    EXPECT_TRUE(cell.contains(view().viewport()->mapFromGlobal(at)));

    // A right-click, as the window system delivers it, opens the menu of the
    // cell under the pointer.
    const QPoint inWindow = view().viewport()->mapTo(&sink(), centreOf(19).toPoint());
    // Platforms differ in whether the press or the release asks for a menu. Sending both covers
    // either, and the pair must add exactly one entry.
    QTest::mousePress(sink().windowHandle(), Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(sink().windowHandle(), Qt::RightButton, {}, inWindow);
    // Family 19 is under the pointer while 20 had the focus, so the pointer decides for a
    // right-click.
    EXPECT_EQ(menus, (std::vector<FamilyID>{20, 20, 19}));
}
