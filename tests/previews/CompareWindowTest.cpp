/*
 * Tests the compare window from its plain layout functions up to the whole view inside a themed
 * host. The widget tests work on a model with five made-up families: clicks and keys change the
 * model's compare list or the stored settings, and the tests read the result back from the model,
 * the settings file and the panes. Previews, blocks and measures can arrive later, so those checks
 * wait, while most others expect the change at once. The active theme is shared by the whole
 * process, so each test that changes it puts the light appearance back at its end.
 */
#include "previews/CompareBlock.h"
#include "previews/CompareLayout.h"
#include "previews/ComparePane.h"
#include "previews/CompareView.h"
#include "previews/PreviewView.h"

#include "model/AppModel.h"
#include "theme/ActiveTheme.h"
#include "theme/ThemeStore.h"
#include "theme/Themed.h"
#include "platform/UserDefaults.h"

#include "TestHome.h"

#include "theme/ActiveTheme.h"
#include "WindowWaits.h"

#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using testsupport::fixture;
using namespace CompareLayout;

namespace {

FamilySummary family(std::int64_t id, const QString& name) {
    FamilySummary f;
    f.id = id;
    f.name = name;
    // The path names a fixture font, so that a pane showing this family has a font to draw with.
    f.repPath = fixture("basic-regular.ttf");
    f.faceCount = 1;
    return f;
}

FaceDetail face(std::int64_t id, const QString& path, std::int64_t index, const QString& style, const QString& ps) {
    FaceDetail f;
    f.id = id;
    f.path = path;
    f.faceIndex = index;
    f.style = style;
    f.postScriptName = ps;
    return f;
}

} // namespace

TEST(CompareLayoutTest, SettingsStartFromTheirDefaultsAndReadBack) {
    // The settings file lies in a home of its own, so the first read finds nothing stored and
    // shows the defaults.
    testsupport::TestHome home;
    UserDefaults defaults(home.path("config/settings.json"));
    const Settings first = Settings::read(defaults);
    EXPECT_EQ(first.text, "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(first.size, 56);
    EXPECT_EQ(first.scalingRaw, "Match x-height");
    EXPECT_TRUE(first.sideBySide);

    // An empty text is stored as it is, and only paneText() replaces it with a sample word. That
    // way the field can stay empty while the panes still have something to draw.
    Settings changed{QString(), 90.5, QStringLiteral("Fit width"), false};
    changed.write(defaults);
    EXPECT_EQ(Settings::read(defaults), changed);
    EXPECT_EQ(changed.paneText(), "Hamburgefonstiv");
    EXPECT_EQ(changed.scaling(), PreviewScaling::fitWidth);
    // The stored name is matched exactly, letter case included. A name that does not match falls
    // back to x-height scaling, so a changed spelling would silently lose the user's choice.
    changed.scalingRaw = QStringLiteral("fit width");
    EXPECT_EQ(changed.scaling(), PreviewScaling::xHeight);
    // Sizes are cut to whole points, not rounded: 56.9 shows as 56.
    EXPECT_EQ(sizeText(56.9), "56");
    EXPECT_EQ(sizeAccessibleValue(12.2), "12 points");
}

TEST(CompareLayoutTest, GridColumnsAndWidths) {
    struct Row {
        double available; // the content width less 36
        int count;
        bool sideBySide;
        Grid grid;
    };
    // The column count is chosen from the width before the 16 px gaps are taken off. At 1040 four
    // columns fit by count (4 * 260), and the three gaps then leave (1040 - 48) / 4 = 248 for
    // each, less than 260. A column is at least 120 wide, even when only 60 is available.
    const Row rows[] = {
        {1040, 4, true, {4, (1040 - 48) / 4.0}},
        {1039, 4, true, {2, (1039 - 16) / 2.0}},
        {520, 4, true, {2, (520 - 16) / 2.0}},
        {519, 4, true, {1, 519}},
        {780, 3, true, {3, (780 - 32) / 3.0}},
        {1200, 4, false, {1, 1200}},
        {60, 2, false, {1, 120}},
        {60, 4, true, {1, 120}},
        {900, 1, true, {1, 900}},
    };
    for (const Row& row : rows) {
        // grid() takes the full content width and subtracts 36 itself, so the row's available
        // width is raised by 36 first.
        EXPECT_EQ(grid(row.available + 36, row.count, row.sideBySide), row.grid)
            << row.available << " " << row.count << " " << row.sideBySide;
    }
}

TEST(CompareLayoutTest, EmptyStatesAndTheirButtons) {
    struct Row {
        int shown;
        bool selectionEmpty;
        std::optional<QString> title;
        std::optional<QString> button;
    };
    // The number of shown families picks the title, and the selection only decides whether there
    // is a button. From two families on there is no empty state, whatever is selected.
    const Row rows[] = {
        {0, true, QStringLiteral("Nothing to compare yet"), std::nullopt},
        {0, false, QStringLiteral("Nothing to compare yet"), QStringLiteral("Compare Selected")},
        {1, false, QStringLiteral("Add one more family to compare"), QStringLiteral("Add Selected")},
        {1, true, QStringLiteral("Add one more family to compare"), std::nullopt},
        {2, false, std::nullopt, std::nullopt},
        {4, true, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto state = emptyState(row.shown, row.selectionEmpty);
        // This must stop the test on a mismatch, because the title of the row is dereferenced
        // below.
        ASSERT_EQ(state.has_value(), row.title.has_value()) << row.shown;
        if (state) {
            EXPECT_EQ(state->title, *row.title);
            EXPECT_EQ(state->line, "Select two to four families, then choose Compare Selected.");
            EXPECT_EQ(state->button, row.button);
        }
    }
}

TEST(CompareLayoutTest, PaneTexts) {
    FamilySummary f = family(1, "Sans");
    EXPECT_EQ(subtitle(f), "");
    f.familyClass = QStringLiteral("Serif");
    EXPECT_EQ(subtitle(f), "Serif");
    f.foundry = QStringLiteral("Kestova Test Foundry");
    // The separator is a middle dot, written as its UTF-8 bytes, and appears only when both parts
    // are there.
    EXPECT_EQ(subtitle(f), QString::fromUtf8("Kestova Test Foundry \xC2\xB7 Serif"));

    f.glyphCount = 1234;
    f.faceCount = 3;
    f.hasItalic = true;
    // Given out of order on purpose: the facts list weights from light to black, not in the order
    // they were stored.
    f.weightRanges = {QStringLiteral("Black"), QStringLiteral("Light"), QStringLiteral("Bold")};
    using Rows = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(facts(f, std::nullopt),
              (Rows{{"Styles", "3"}, {"Weights", "Light, Bold, Black"}, {"Italic", "Yes"}, {"Glyphs", "1,234"}}));
    f.weightRanges.clear();
    // The values are x-height, cap height, ascender, descender and average width, in that order.
    // The facts leave out the ascender and descender and add the ratio 0.5 / 0.7 = 0.71, so the
    // measures bring four rows more.
    Compare::Metrics m{0.5, 0.7, 0.8, 0.2, 0.456};
    const Rows measured = facts(f, m);
    ASSERT_EQ(measured.size(), 8U);
    EXPECT_EQ(measured[1], (std::pair<QString, QString>{"Weights", "None"}));
    EXPECT_EQ(measured[4], (std::pair<QString, QString>{"x-height", "0.50"}));
    EXPECT_EQ(measured[5], (std::pair<QString, QString>{"Cap height", "0.70"}));
    EXPECT_EQ(measured[6], (std::pair<QString, QString>{"x to cap", "0.71"}));
    EXPECT_EQ(measured[7], (std::pair<QString, QString>{"Width", "0.46"}));

    EXPECT_EQ(styleTitle(face(1, "/a", 0, "Bold", "A-Bold")), "Bold");
    EXPECT_EQ(styleTitle(face(1, "/a", 0, "", "A-Bold")), "A-Bold");
    f.repPath = QStringLiteral("/b");
    f.repFaceIndex = 1;
    // A face is the family's own only if both path and index match. In the next case face 7 has
    // the right path but index 0 instead of 1, so the first face in the list is taken.
    EXPECT_EQ(chosenFace(f, {face(5, "/a", 0, "", ""), face(6, "/b", 1, "", "")}), 6);
    EXPECT_EQ(chosenFace(f, {face(5, "/a", 0, "", ""), face(7, "/b", 0, "", "")}), 5);
    EXPECT_EQ(chosenFace(f, {}), std::nullopt);
    // Size and width enter the key as whole numbers, 15.9 as 15 and 300.4 as 300, so smaller
    // differences within one whole number do not change the key. Everything else passed in takes
    // part too, down to the line limit.
    EXPECT_EQ(blockKey("/f.ttf", 2, "Text", 15.9, 300.4, 2, true, PreviewScaling::xHeight, 6),
              "/f.ttf#2|Text|15|300|2.0|true|Match x-height|6");
}

class CompareWindowTest : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        // The defaults come first because the model is built on them; TearDown lets go of them in
        // the reverse order.
        defaults = std::make_unique<UserDefaults>(home().path("config/settings.json"));
        model = std::make_unique<AppModel>(*defaults);
        FamilyList rows;
        // Five families are one more than a compare can hold, so every test can fill its list from
        // these rows.
        for (int id = 1; id <= 5; ++id) {
            rows.push_back(family(id, QStringLiteral("Family %1").arg(id)));
        }
        model->families.set(rows);
    }
    void TearDown() override {
        // Work still in the queue is waited for before the model and the test's home go away, so
        // that no render outlives what the test set up.
        queue.waitForDone(60000);
        model.reset();
        defaults.reset();
        IsolatedTest::TearDown();
    }
    // Replaces the whole selection, so ids chosen by an earlier call are gone.
    void select(std::initializer_list<std::int64_t> ids) {
        FamilyIDSet chosen;
        for (const auto id : ids) {
            chosen.insert(id);
        }
        model->selection.set(chosen);
    }

    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppModel> model;
    PreviewQueue queue{2};
    PreviewCache cache;
};

TEST_F(CompareWindowTest, APaneNameIsCutAtItsTailToTheWidthItHas) {
    const QString longName = QStringLiteral("Extraordinarily Long Family Name For A Narrow Pane Condensed Display");
    ComparePane pane(*model, nullptr, &queue, &cache);
    ComparePane::Values values;
    values.family = family(1, longName);
    values.count = 1;
    values.width = 240;
    pane.set(values);
    pane.show();
    ASSERT_TRUE(testsupport::exposed(&pane));
    QLabel* name = pane.nameLabel();
    // The check on the width keeps a label that has not been laid out yet from counting as fitted.
    const auto fits = [name] {
        return name->fontMetrics().horizontalAdvance(name->text()) <= name->width() && name->width() > 0;
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return name->text().endsWith(QChar(0x2026)) && fits(); }))
        << name->text().toStdString();
    // Without its last character, the ellipsis, the text must be the start of the full name. This
    // shows that the tail was cut and not the middle.
    EXPECT_TRUE(longName.startsWith(name->text().chopped(1)));
    EXPECT_EQ(name->toolTip(), longName);

    // A wider pane shows the whole name; a new name for the same family
    // is fitted at once.
    values.width = 1600;
    pane.set(values);
    EXPECT_TRUE(testsupport::spinUntil([&] { return name->text() == longName; })) << name->text().toStdString();
    values.family.name = QStringLiteral("Short");
    pane.set(values);
    // There is no waiting here: set() has to fit the new name before it returns, even though the
    // width stayed the same.
    EXPECT_EQ(name->text(), "Short");
    EXPECT_EQ(name->toolTip(), "Short");
}

TEST_F(CompareWindowTest, FirstUseShowsTheDefaultsAndTheEmptyStates) {
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.resize(900, 600);
    view.show();
    EXPECT_EQ(view.textField()->text(), "The quick brown fox jumps over the lazy dog");
    // The slider counts in hundredths of a point, so 56 points are 5600.
    EXPECT_EQ(view.sizeSlider()->value(), 5600);
    // The picker shows its own wording for the scaling that is stored as "Match x-height".
    EXPECT_EQ(view.scalingPicker()->currentText(), "Even letter height");
    EXPECT_TRUE(view.sideBySideButton()->isChecked());
    EXPECT_FALSE(view.showsGrid());
    EXPECT_EQ(view.emptyTitle()->text(), "Nothing to compare yet");
    EXPECT_FALSE(view.emptyButton()->isVisible());
    EXPECT_FALSE(view.addSelectedButton()->isEnabled());

    select({2});
    EXPECT_TRUE(view.emptyButton()->isVisible());
    EXPECT_EQ(view.emptyButton()->text(), "Compare Selected");
    // One family is enough to start the list but not to show the grid, so the view moves from the
    // first empty state to the second.
    QTest::mouseClick(view.emptyButton(), Qt::LeftButton);
    EXPECT_EQ(model->compareIDs(), (std::vector<FamilyID>{2}));
    EXPECT_EQ(view.emptyTitle()->text(), "Add one more family to compare");
    EXPECT_EQ(view.emptyButton()->text(), "Add Selected");
    EXPECT_FALSE(view.emptyButton()->isEnabled()) << "the selected family is shown already";
    EXPECT_FALSE(view.addSelectedButton()->isEnabled());

    select({1, 3});
    EXPECT_TRUE(view.addSelectedButton()->isEnabled());
    QTest::mouseClick(view.addSelectedButton(), Qt::LeftButton);
    // The added families go behind family 2, which was there already, as Compare::merged orders
    // them.
    EXPECT_EQ(model->compareIDs(), (std::vector<FamilyID>{2, 1, 3}));
    EXPECT_TRUE(view.showsGrid());
    ASSERT_EQ(view.panes().size(), 3U);
}

// A sample longer than its field opens at its beginning: a click at the
// field's left edge lands before the first letters, not somewhere near the end.
TEST_F(CompareWindowTest, TheSampleFieldOpensShowingTheStartOfItsText) {
    // The long text is stored before the view is made, since the view fills its field from the
    // settings.
    Settings settings = Settings::read(*defaults);
    settings.text = QStringLiteral("The quick brown fox jumps over the lazy dog, then the lazy dog sleeps again");
    settings.write(*defaults);
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(testsupport::exposed(&view));
    QLineEdit* field = view.textField();
    // If the text fitted, the field would have nothing to scroll and the click below would prove
    // nothing.
    ASSERT_GT(field->fontMetrics().horizontalAdvance(field->text()), field->width()) << "the text must overflow";
    const QPoint leftEdge(field->contentsRect().left() + 6, field->height() / 2);
    QTest::mouseClick(field, Qt::LeftButton, {}, leftEdge);
    EXPECT_LE(field->cursorPosition(), 1);

    // A preset chosen later opens at its beginning too.
    view.presetsButton()->menu()->actions().back()->trigger();
    // Dropping the focus makes the next click one that enters the field anew.
    field->clearFocus();
    QTest::mouseClick(field, Qt::LeftButton, {}, leftEdge);
    EXPECT_LE(field->cursorPosition(), 1);
}

TEST_F(CompareWindowTest, SettingsAreWrittenAtOnceAndReachEveryPane) {
    model->compareIDs.set({1, 2});
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.resize(1100, 700);
    view.show();
    ASSERT_EQ(view.panes().size(), 2U);
    // End puts the cursor behind the text, so the typed letters are appended to it.
    QTest::keyClick(view.textField(), Qt::Key_End);
    QTest::keyClicks(view.textField(), "Qz");
    view.sizeSlider()->setValue(4000);
    view.scalingPicker()->setCurrentIndex(0);
    // Qt sends activated only when a user picks an entry, not from setCurrentIndex, so the test
    // sends it by hand.
    emit view.scalingPicker()->activated(0);
    QTest::mouseClick(view.stackedButton(), Qt::LeftButton);
    // Read from the store with no wait in between: a delayed write would show the old values here.
    const Settings stored = Settings::read(*defaults);
    EXPECT_EQ(stored.text, "The quick brown fox jumps over the lazy dogQz");
    EXPECT_EQ(stored.size, 40);
    EXPECT_EQ(stored.scalingRaw, "True size");
    EXPECT_FALSE(stored.sideBySide);
    for (ComparePane* pane : view.panes()) {
        EXPECT_EQ(pane->values().size, 40);
        EXPECT_EQ(pane->values().scaling, PreviewScaling::trueSize);
        EXPECT_EQ(pane->preview()->request().text, stored.text);
        // The blocks keep their own texts and sizes.
        EXPECT_EQ(pane->paragraphBlock()->key().section('|', 2, 2), "15");
    }
    EXPECT_EQ(view.grid().columns, 1);

    view.textField()->clear();
    QTest::keyClick(view.textField(), Qt::Key_Backspace);
    // clear() does not send textEdited, and Backspace has nothing to delete in an empty field. The
    // signal is therefore sent by hand, as if the user had removed the last letter.
    emit view.textField()->textEdited(QString());
    EXPECT_EQ(view.panes()[0]->preview()->request().text, "Hamburgefonstiv");
    EXPECT_EQ(Settings::read(*defaults).text, "");
}

TEST_F(CompareWindowTest, FourFamiliesFillTheGridByWidth) {
    model->compareIDs.set({1, 2, 3, 4});
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.show();
    // The view's width includes 36 px of margins, so the limits 1040 and 520 are met at 1076 and
    // 556.
    const std::pair<int, int> rows[] = {{1040 + 36, 4}, {1039 + 36, 2}, {520 + 36, 2}, {519 + 36, 1}};
    for (const auto& [width, columns] : rows) {
        view.resize(width, 700);
        ASSERT_TRUE(testsupport::waitFor([&] { return view.width() == width; })) << view.width() << " for " << width;
        EXPECT_EQ(view.grid().columns, columns) << width;
        // The column width may be a fraction, and a pane gets it rounded to whole pixels.
        EXPECT_EQ(view.panes()[0]->width(), static_cast<int>(std::lround(view.grid().columnWidth)));
    }
}

TEST_F(CompareWindowTest, PaneButtonsMoveAndRemoveTheirFamily) {
    model->compareIDs.set({1, 2, 3});
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.resize(1200, 700);
    view.show();
    // A copy of the list from before the move, so the pane can be compared by pointer at its new
    // place.
    const auto panes = view.panes();
    ASSERT_EQ(panes.size(), 3U);
    EXPECT_FALSE(panes[0]->earlierButton()->isEnabled());
    EXPECT_TRUE(panes[0]->laterButton()->isEnabled());
    EXPECT_TRUE(panes[1]->earlierButton()->isEnabled());
    EXPECT_FALSE(panes[2]->laterButton()->isEnabled());
    EXPECT_EQ(panes[2]->removeButton()->accessibleName(), "Remove Family 3 from the compare");
    EXPECT_EQ(panes[0]->laterButton()->toolTip(), "Move later");

    QTest::mouseClick(panes[0]->laterButton(), Qt::LeftButton);
    EXPECT_EQ(model->compareIDs(), (std::vector<FamilyID>{2, 1, 3}));
    EXPECT_EQ(view.panes()[1], panes[0]) << "a moved family keeps its pane";
    EXPECT_EQ(view.panes()[1]->values().index, 1);

    // The order is now 2, 1, 3. Removing index 2 takes out family 3 and removing index 1 then
    // takes out family 1, which leaves only family 2, too few for a grid.
    QTest::mouseClick(view.panes()[2]->removeButton(), Qt::LeftButton);
    QTest::mouseClick(view.panes()[1]->removeButton(), Qt::LeftButton);
    EXPECT_EQ(model->compareIDs(), (std::vector<FamilyID>{2}));
    EXPECT_FALSE(view.showsGrid());
    EXPECT_EQ(view.emptyTitle()->text(), "Add one more family to compare");
}

TEST_F(CompareWindowTest, AStylePickerOnlyForTwoFacesAndSamplesInTheChosenStyle) {
    ComparePane pane(*model, nullptr, &queue, &cache);
    ComparePane::Values values;
    values.family = family(1, "Family 1");
    values.family.repPath = fixture("collection.ttc");
    // The family stands for the second face of the collection, so the picker must start at "Bold"
    // although that face is listed second.
    values.family.repFaceIndex = 1;
    values.count = 2;
    values.text = QStringLiteral("ABab");
    values.width = 300;
    pane.set(values);
    pane.show();
    const QString ttc = fixture("collection.ttc");

    pane.setFaces({face(10, ttc, 1, "Bold", "KestovaFixPair-Bold")});
    EXPECT_FALSE(pane.stylePicker()->isVisible());
    EXPECT_EQ(pane.faceID(), 10);

    // The first face has no style name, so its entry shows the PostScript name instead.
    pane.setFaces({face(11, ttc, 0, "", "KestovaFixPair-Regular"), face(12, ttc, 1, "Bold", "KestovaFixPair-Bold")});
    ASSERT_TRUE(pane.stylePicker()->isVisible());
    EXPECT_EQ(pane.stylePicker()->itemText(0), "KestovaFixPair-Regular");
    EXPECT_EQ(pane.stylePicker()->currentText(), "Bold");
    EXPECT_EQ(pane.stylePicker()->accessibleName(), "Style of Family 1");

    emit pane.stylePicker()->activated(0);
    EXPECT_EQ(pane.faceID(), 11);
    // The samples are drawn from a family whose face index is replaced by the chosen one: 1 before
    // the pick, 0 after it.
    EXPECT_EQ(pane.sampleFamily().repFaceIndex, 0);
    EXPECT_EQ(pane.preview()->request().family.repFaceIndex, 0);
    EXPECT_TRUE(pane.alphabetBlock()->key().startsWith(ttc + "#0|"));
    // The family's own facts stay; the measures follow the face, into the
    // labels that were there before they arrived.
    std::vector<QPointer<QLabel>> labels;
    // A QPointer turns null when its label is deleted, so the loop after the wait would notice if
    // the facts had been built anew instead of filled in.
    for (QLabel* label : pane.findChildren<QLabel*>())
        labels.emplace_back(label);
    ASSERT_TRUE(testsupport::waitFor([&] { return pane.metrics().has_value(); }));
    for (const QPointer<QLabel>& label : labels)
        EXPECT_FALSE(label.isNull());
    const auto shown = pane.shownFacts();
    ASSERT_EQ(shown.size(), 8U);
    // Still 1, the count held by the family, although two faces were handed to the pane.
    EXPECT_EQ(shown[0], (std::pair<QString, QString>{"Styles", "1"}));
    EXPECT_EQ(shown[4], (std::pair<QString, QString>{"x-height", "0.48"}));
    ASSERT_TRUE(testsupport::waitFor([&] { return !pane.paragraphBlock()->image().isNull(); }));
}

TEST_F(CompareWindowTest, PanesMoveToTheirCellsWhenTheGridChanges) {
    model->compareIDs.set({1, 2});
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    // 640 less 36 leaves 604, room for two columns, so the panes already have cells before the
    // grid grows to four.
    view.resize(640, 700);
    view.show();
    ASSERT_TRUE(testsupport::waitFor([&] { return view.width() == 640; }));
    model->compareIDs.set({1, 2, 3, 4});
    view.resize(1180, 700);
    ASSERT_TRUE(testsupport::waitFor([&] { return view.width() == 1180; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view.findChildren<ComparePane*>().size(), 4);
    EXPECT_EQ(view.grid().columns, 4);
    const auto panes = view.panes();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        EXPECT_EQ(panes[i]->y(), panes[0]->y()) << i;
        // 1180 less 36 and less three gaps of 16 leaves 1096, or 274 for each pane. With a left
        // margin of 18 the panes start at 18, 308, 598 and 888.
        EXPECT_EQ(panes[i]->x(), 18 + static_cast<int>(i) * (274 + 16)) << i;
    }
    // Families taken out leave no pane in sight, even before it is gone.
    model->compareIDs.set({1, 2});
    // Counts visible panes and not children, because a removed pane may remain a child until its
    // deletion is carried out.
    int visible = 0;
    for (ComparePane* pane : view.findChildren<ComparePane*>()) {
        visible += pane->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 2);
}

// The settings bar at the window's smallest size and wider, in both
// appearances: no control overlaps another or is squeezed below its own
// smallest size; the second line is used only when one does not hold them.
TEST_F(CompareWindowTest, TheSettingsBarNeverOverlaps) {
    EXPECT_EQ(CompareView::minimumWindowSize, QSize(720, 520));
    struct Case {
        int width;
        int rows;
    };
    for (const bool dark : {false, true}) {
        ActiveTheme::setDark(dark);
        model->compareIDs.set({1, 2});
        CompareView view(*model, *defaults, nullptr, &queue, &cache);
        view.show();
        // The last width goes back below the limit, so the bar has to return to two rows after
        // having used one.
        for (const Case c : {Case{720, 2}, Case{1400, 1}, Case{760, 2}}) {
            view.resize(c.width, 520);
            QCoreApplication::processEvents();
            // Brings the layout up to date now, so the positions read below belong to the new
            // width.
            view.layout()->activate();
            ASSERT_EQ(view.width(), c.width);
            EXPECT_EQ(view.barRows(), c.rows) << c.width;
            // Every control of the two groups; the layout picker's host
            // stands for its two segments.
            std::vector<QWidget*> controls;
            for (QWidget* group : view.barGroups()) {
                for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (!child->isVisible()) {
                        continue;
                    }
                    // The segments take the place of their host, since a host checked together
                    // with its own segments would count as an overlap.
                    if (child->accessibleName() == "Layout") {
                        for (QWidget* segment : child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                            controls.push_back(segment);
                        }
                    } else {
                        controls.push_back(child);
                    }
                }
            }
            // With few or no controls found, the loops below would pass without checking much.
            ASSERT_GE(controls.size(), 10U);
            for (std::size_t i = 0; i < controls.size(); ++i) {
                // The controls have different parents, so their places can be compared only in the
                // view's own coordinates.
                const QRect a(controls[i]->mapTo(&view, QPoint(0, 0)), controls[i]->size());
                EXPECT_TRUE(QRect(0, 0, c.width, 520).contains(a)) << c.width << " " << i;
                EXPECT_GE(a.width(), controls[i]->minimumSizeHint().width()) << c.width << " " << i;
                for (std::size_t j = i + 1; j < controls.size(); ++j) {
                    const QRect b(controls[j]->mapTo(&view, QPoint(0, 0)), controls[j]->size());
                    EXPECT_FALSE(a.intersects(b)) << c.width << ": " << i << " and " << j;
                }
            }
        }
    }
    ActiveTheme::setDark(false);
}

// The chosen layout segment stands out from the other in light and dark.
TEST_F(CompareWindowTest, TheChosenLayoutSegmentIsVisibleInBothAppearances) {
    for (const bool dark : {false, true}) {
        ActiveTheme::setDark(dark);
        CompareView view(*model, *defaults, nullptr, &queue, &cache);
        view.resize(1200, 600);
        view.show();
        QCoreApplication::processEvents();
        // The fill beside the label, inside the rounded corner.
        const auto fill = [](QPushButton* segment) {
            const QImage image = segment->grab().toImage();
            return QColor(image.pixel(image.width() / 2, 3));
        };
        // Each segment is clicked even if it is already chosen, because the pass in light leaves
        // "stacked" stored for the view of the dark pass.
        for (const bool sideBySide : {true, false}) {
            QTest::mouseClick(sideBySide ? view.sideBySideButton() : view.stackedButton(), Qt::LeftButton);
            const QColor on = fill(sideBySide ? view.sideBySideButton() : view.stackedButton());
            const QColor off = fill(sideBySide ? view.stackedButton() : view.sideBySideButton());
            const int difference =
                std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) + std::abs(on.blue() - off.blue());
            // The sum runs over three channels, so a grey that differs by 40 in each gives 120 and
            // is still not enough.
            EXPECT_GT(difference, 120) << (dark ? "dark " : "light ") << sideBySide;
        }
    }
    ActiveTheme::setDark(false);
}

// The size slider from the keyboard: whole points per arrow, ten per page.
TEST_F(CompareWindowTest, TheSizeSliderMovesInWholePointsFromTheKeyboard) {
    CompareView view(*model, *defaults, nullptr, &queue, &cache);
    view.resize(900, 600);
    view.show();
    // Focus and key events need an active window, so the test stops here if the view does not
    // become one.
    ASSERT_TRUE(testsupport::active(&view));
    view.sizeSlider()->setFocus();
    struct Step {
        Qt::Key key;
        double size;
    };
    // Each step starts from the size the one before it left: 56, 57, 56, 66, 56, then the two ends
    // of the range, 160 and 12.
    const Step steps[] = {{Qt::Key_Right, 57}, {Qt::Key_Left, 56},     {Qt::Key_PageUp, 66},
                          {Qt::Key_PageDown, 56}, {Qt::Key_End, 160}, {Qt::Key_Home, 12}};
    for (const Step& step : steps) {
        QTest::keyClick(view.sizeSlider(), step.key);
        EXPECT_DOUBLE_EQ(view.settings().size, step.size) << QKeySequence(step.key).toString().toStdString();
        EXPECT_DOUBLE_EQ(Settings::read(*defaults).size, step.size);
    }
}

TEST_F(CompareWindowTest, AThemeChangeKeepsEveryPaneAndItsStyleAndRendersOnlyForANewInk) {
    ThemeStore store(*defaults);
    // As the program does: the cached images carry the old theme's ink.
    store.setThemeReplaced([&] { cache.clear(); });
    store.setSeed(0xFFFFFF);
    model->compareIDs.set({1, 2});
    // The host makes its content through this function. The test demands that later theme changes
    // keep that content instead of calling for a new one.
    Themed host([&] { return new CompareView(*model, *defaults, nullptr, &queue, &cache); }, store);
    host.resize(900, 700);
    host.show();
    auto* view = static_cast<CompareView*>(host.content());
    ASSERT_EQ(view->panes().size(), 2u);
    ComparePane* pane = view->panes()[0];
    const QString ttc = fixture("collection.ttc");
    pane->setFaces({face(11, ttc, 0, "", "KestovaFixPair-Regular"), face(12, ttc, 1, "Bold", "KestovaFixPair-Bold")});
    ASSERT_TRUE(pane->stylePicker()->isVisible());
    emit pane->stylePicker()->activated(0);
    ASSERT_EQ(pane->faceID(), 11);
    // Both pictures must be there before the steps start: the loop reads their keys at once, and a
    // picture not yet loaded would be an empty optional.
    ASSERT_TRUE(testsupport::waitFor([&] { return !pane->paragraphBlock()->image().isNull(); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return pane->preview()->loader().picture().has_value(); }));
    // The pointers are only compared later and not followed, so a widget deleted meanwhile does no
    // harm to the check.
    const QList<QWidget*> widgets = host.findChildren<QWidget*>();

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // White and black seeds share the ink of the dark appearance.
    const Step steps[] = {
        {"to dark", [&] { store.setAppearance(ThemeStore::Appearance::dark); }},
        {"a black seed, the same ink", [&] { store.setSeed(0x000000); }},
        {"a coloured seed", [&] { store.setSeed(0xE5484D); }},
    };
    for (const Step& step : steps) {
        const QRgb inkBefore = ActiveTheme::ink().color().rgb();
        // A cache key belongs to one image's content, so a new render gets another key even if it
        // looks the same.
        const qint64 block = pane->paragraphBlock()->image().cacheKey();
        const qint64 preview = pane->preview()->loader().picture()->image.cacheKey();
        int previewChanges = 0;
        const QMetaObject::Connection counting = QObject::connect(
            &pane->preview()->loader(), &PreviewLoader::changed, [&] { ++previewChanges; });
        const qint64 revision = store.revision();
        step.change();
        // A change in the store is applied later, not inside the call. The revision has to pass
        // its old value and nothing may be pending before the ink is compared.
        ASSERT_TRUE(testsupport::waitFor([&] { return store.revision() > revision && !store.applyPending(); }));
        // Read from the applied theme and not listed per step, so the expectation follows the ink
        // that really came out.
        const bool newInk = ActiveTheme::ink().color().rgb() != inkBefore;

        // Every widget is the one made before: nothing was deleted and made
        // again. (A helper widget that appears on its own time, such as a
        // tooltip, is not content.)
        const QList<QWidget*> now = host.findChildren<QWidget*>();
        for (QWidget* widget : widgets)
            EXPECT_TRUE(now.contains(widget)) << step.name;
        EXPECT_EQ(pane->faceID(), 11) << step.name;
        EXPECT_EQ(pane->stylePicker()->currentIndex(), 0) << step.name;
        EXPECT_EQ(pane->preview()->request().family.repFaceIndex, 0) << step.name;
        // A new ink must lead to new images for both the block and the preview; the same ink must
        // leave both untouched.
        if (newInk) {
            EXPECT_TRUE(testsupport::waitFor([&] { return pane->paragraphBlock()->image().cacheKey() != block; }))
                << step.name;
            EXPECT_TRUE(testsupport::waitFor([&] {
                return pane->preview()->loader().picture()->image.cacheKey() != preview;
            })) << step.name;
        } else {
            // Proving that nothing was drawn needs this order: first let the queue run dry, then
            // deliver the results it posted. Comparing earlier could miss a render still on its
            // way.
            queue.waitForDone(60000);
            QCoreApplication::processEvents();
            EXPECT_EQ(pane->paragraphBlock()->image().cacheKey(), block) << step.name;
            EXPECT_EQ(pane->preview()->loader().picture()->image.cacheKey(), preview) << step.name;
            EXPECT_EQ(previewChanges, 0) << step.name;
        }
        // The counter lives only as long as this step, so the connection that writes to it has to
        // end here.
        QObject::disconnect(counting);
    }
    // The steps left a coloured seed and the dark appearance behind, and later tests in the same
    // process would start from them.
    ActiveTheme::setCurrent(Palette::Theme::standard());
    ActiveTheme::setDark(false);
}
