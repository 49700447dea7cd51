/*
 * Drives the family table with Qt mouse and key events and checks both what reaches the model and
 * what the table displays. Selection, focus and the details flag live in the model, and the table
 * follows the model as well as changing it. Rows move whenever the table sorts, so tests find a
 * row by family name just before they use it. The last tests read the cells through the table
 * model alone and exercise the views shown for empty results and failures.
 */
#include "results/EmptyResultsView.h"
#include "results/FamilyTable.h"

#include "ModelTest.h"

#include "theme/ActiveTheme.h"
#include "WindowWaits.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>
#include <QContextMenuEvent>
#include <QTest>

#include <gtest/gtest.h>

using namespace modelfixtures;
using FamilyTableRows::Column;

namespace {

// Owns a table of five families whose ids differ from their sorted positions, so a mix-up of id
// and row shows.
class FamilyTableTest : public ModelTest {
protected:
    void show() {
        AppModel& m = makeModel();
        m.families.set({family(1, "Font 10"), family(2, "Zilla"), family(3, "alpha"), family(4, "Font 2"),
                        family(5, "Alpha")});
        m.refilter();
        table_ = std::make_unique<FamilyTable>(m);
        table_->resize(900, 400);
        table_->show();
        // Lets the table lay itself out, as the tests click at positions taken from its geometry.
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The table is built on the model, so it goes before the base class tears down.
        table_.reset();
        ModelTest::TearDown();
    }
    FamilyTable& table() { return *table_; }
    // Reads the first column through the view's model, which gives the names in displayed order.
    QStringList shownNames() {
        QStringList out;
        for (int r = 0; r < table_->model()->rowCount(); ++r) {
            out.append(table_->model()->index(r, 0).data().toString());
        }
        return out;
    }
    // The point is in viewport coordinates, so clicks must go to the viewport and not to the
    // table.
    QPoint rowPoint(int row) { return table_->visualRect(table_->model()->index(row, 0)).center(); }
    // Gives -1 for a name that is not shown.
    int rowOf(const char* name) { return int(shownNames().indexOf(QString::fromUtf8(name))); }

private:
    std::unique_ptr<FamilyTable> table_;
};

TEST_F(FamilyTableTest, SortsByNameThenByTheHeadersPlainOrder) {
    show();
    const QStringList first = shownNames();
    EXPECT_LT(first.indexOf("Font 2"), first.indexOf("Font 10"));
    EXPECT_EQ(first.back(), "Zilla");

    QHeaderView* header = table().horizontalHeader();
    // A header takes its clicks on its viewport. The point lies 20 pixels into the section, away
    // from the edge where a drag would resize the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(shownNames(), (QStringList{"Alpha", "Font 10", "Font 2", "Zilla", "alpha"}));
    EXPECT_EQ(header->sortIndicatorSection(), 0);

    // Tags cannot be sorted by, so neither the indicator nor the order may move away from the name
    // column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(int(Column::tags)) + 20, header->height() / 2));
    EXPECT_EQ(header->sortIndicatorSection(), 0) << "an unsortable column keeps the order";
    EXPECT_EQ(table().rows().order().front().column, Column::family);
}

TEST_F(FamilyTableTest, ResortsOnANewRevisionOnly) {
    show();
    // Sorting is counted from here, because showing the table has already sorted at least once.
    const int sorts = table().rows().rows().sortCount();
    model().selection.set({2});
    model().activations.set({{QStringLiteral("/x.ttf"), {}}});
    EXPECT_EQ(table().rows().rows().sortCount(), sorts) << "a selection change does not sort";
    // A refilter raises the revision even when the families stay the same, and that alone makes
    // the table sort again. The selection must then be put back on the row of the same family.
    model().refilter();
    EXPECT_EQ(table().rows().rows().sortCount(), sorts + 1) << "a refilter does, to the same families";
    EXPECT_TRUE(table().selectionModel()->isRowSelected(rowOf("Zilla"), {})) << "the selection survives it";
}

TEST_F(FamilyTableTest, SelectionGoesBothWays) {
    show();
    // A plain click does three things in the model: it selects the family, focuses it and opens
    // the details.
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, rowPoint(rowOf("Zilla")));
    EXPECT_EQ(model().selection(), FamilyIDSet{2});
    EXPECT_EQ(model().focusedID(), 2);
    EXPECT_TRUE(model().showDetail());

    // Closed here so that the check after the Ctrl click can show that adding a row does not open
    // the details again.
    model().showDetail.set(false);
    QTest::mouseClick(table().viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(rowOf("alpha")));
    EXPECT_EQ(model().selection(), (FamilyIDSet{2, 3}));
    EXPECT_EQ(model().focusedID(), 2) << "a second row keeps the family shown";
    EXPECT_FALSE(model().showDetail());

    // The other direction: a selection set in the model replaces the rows selected in the table.
    model().selection.set({4});
    EXPECT_EQ(table().selectionModel()->selectedRows().size(), 1);
    EXPECT_TRUE(table().selectionModel()->isRowSelected(rowOf("Font 2"), {}));

    // The details are still closed from above, so a double click has to open them as well as move
    // the focus.
    QTest::mouseDClick(table().viewport(), Qt::LeftButton, {}, rowPoint(rowOf("Font 10")));
    EXPECT_EQ(model().focusedID(), 1);
    EXPECT_TRUE(model().showDetail());
}

TEST_F(FamilyTableTest, TheMenuIsBuiltForTheClickedRow) {
    show();
    std::optional<FamilyID> menuFor;
    table().onContextMenu = [&](const FamilySummary& f, const QPoint&) { menuFor = f.id; };
    model().selection.set({1, 2, 4});
    // The signal is emitted directly with a viewport position, which tests the row lookup without
    // any real mouse event.
    emit table().customContextMenuRequested(rowPoint(rowOf("Font 2")));
    EXPECT_EQ(menuFor, 4) << "the row that was clicked, not any member of the selection";
}

// A right-click as the window system delivers it: press and release on the
// window, which also brings the context menu event.
void rightClick(QWidget* widget, const QPoint& at) {
    QWindow* window = widget->window()->windowHandle();
    // The events go to the window, so the point has to be converted from the widget's coordinates
    // to the window's.
    const QPoint inWindow = widget->mapTo(widget->window(), at);
    QTest::mousePress(window, Qt::RightButton, {}, inWindow);
    QTest::mouseRelease(window, Qt::RightButton, {}, inWindow);
}

TEST_F(FamilyTableTest, ARightClickOpensTheMenuAtOnceForTheClickedRow) {
    show();
    table().activateWindow();
    ASSERT_TRUE(testsupport::active(&table()));
    // A list rather than a single id, so that a menu opening twice for one click fails the
    // comparison.
    std::vector<FamilyID> menus;
    table().onContextMenu = [&](const FamilySummary& f, const QPoint&) { menus.push_back(f.id); };
    QTest::mouseClick(table().viewport(), Qt::LeftButton, {}, rowPoint(rowOf("Zilla")));
    ASSERT_EQ(model().selection(), FamilyIDSet{2});

    // An unselected row: it becomes the selection and its menu opens.
    rightClick(table().viewport(), rowPoint(rowOf("Font 2")));
    EXPECT_EQ(menus, std::vector<FamilyID>{4});
    EXPECT_EQ(model().selection(), FamilyIDSet{4});

    // Within a selection of several: the selection stays, the menu is the row's.
    model().selection.set({1, 3, 4});
    rightClick(table().viewport(), rowPoint(rowOf("alpha")));
    EXPECT_EQ(menus, (std::vector<FamilyID>{4, 3}));
    EXPECT_EQ(model().selection(), (FamilyIDSet{1, 3, 4}));

    // The menu key, as the window system sends it to the window: the menu of
    // the row the keys moved to, whatever the pointer last clicked.
    QTest::keyClick(&table(), Qt::Key_Down);
    const std::optional<FamilyID> focused = model().focusedID();
    ASSERT_TRUE(focused);
    // If the focus had stayed on family 3, the check below could not tell the keyboard's row from
    // the one last clicked.
    ASSERT_NE(*focused, 3);
    // Both positions are empty points, so the row cannot be found from the event and has to come
    // from the table's current row.
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Qt::NoModifier);
    QCoreApplication::sendEvent(table().windowHandle(), &key);
    EXPECT_EQ(menus, (std::vector<FamilyID>{4, 3, *focused}));
    // Shift+F10 asks for the same menu.
    QTest::keyClick(table().windowHandle(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(menus, (std::vector<FamilyID>{4, 3, *focused, *focused}));
}

// The table is a list of families: keys move from row to row, End reaches the
// last one, and Left and Right never take the names out of view.
TEST_F(FamilyTableTest, KeysMoveByRowAndKeepTheNamesInView) {
    AppModel& m = makeModel();
    FamilyList many;
    for (int i = 1; i <= 60; ++i) {
        // The number is padded to two digits, so "Family 02" sorts before "Family 10" under either
        // comparison. Sorted order then equals id order, and row r shows family r + 1.
        FamilySummary f = family(i, QStringLiteral("Family %1").arg(i, 2, 10, QLatin1Char('0')));
        f.tags = texts({"Sans Serif", "Text", "Display"});
        many.push_back(f);
    }
    m.families.set(many);
    m.refilter();
    FamilyTable table(m);
    table.resize(420, 300); // narrower than the columns: it scrolls sideways
    table.show();
    table.activateWindow();
    ASSERT_TRUE(testsupport::active(&table));
    // Without room to scroll sideways, the later checks for position 0 would pass whatever the
    // keys did.
    ASSERT_GT(table.horizontalScrollBar()->maximum(), 0);
    const auto rowCentre = [&](int row) { return table.visualRect(table.model()->index(row, 0)).center(); };
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(0));
    ASSERT_EQ(m.selection(), FamilyIDSet{1});

    QTest::keyClick(table.windowHandle(), Qt::Key_End);
    EXPECT_EQ(m.selection(), FamilyIDSet{60}) << "End reaches the last row";
    EXPECT_EQ(table.horizontalScrollBar()->value(), 0);
    // Left and Right must neither scroll the table nor move the selection away from the last row.
    for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Right}) {
        QTest::keyClick(table.windowHandle(), key);
        EXPECT_EQ(table.horizontalScrollBar()->value(), 0) << "the names stay in view";
        EXPECT_EQ(m.selection(), FamilyIDSet{60});
    }
    QTest::keyClick(table.windowHandle(), Qt::Key_Home);
    EXPECT_EQ(m.selection(), FamilyIDSet{1}) << "Home reaches the first row";
    QTest::keyClick(table.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(m.selection(), FamilyIDSet{2});

    // A click on a cell far along the row, then keys: back to the names.
    table.horizontalScrollBar()->setValue(table.horizontalScrollBar()->maximum());
    // Row 1 shows family 2, so the Down key after the click lands on family 3.
    const QModelIndex tags = table.model()->index(1, int(Column::tags));
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(tags).center());
    QTest::keyClick(table.windowHandle(), Qt::Key_Down);
    EXPECT_EQ(m.selection(), FamilyIDSet{3});
    EXPECT_EQ(table.horizontalScrollBar()->value(), 0);

    // No frame around one cell of the current row while other rows are
    // selected: the row looks the same with the current index or without.
    m.selection.set({10, 11});
    // Row 2 is where the last Down key landed, and family 3 is not part of the new selection. The
    // area runs from the name cell to the foundry cell.
    const QRect row = table.visualRect(table.model()->index(2, 0)).united(
        table.visualRect(table.model()->index(2, int(Column::foundry))));
    const QImage withCurrent = table.viewport()->grab(row).toImage();
    // NoUpdate clears the current index and leaves the selection alone, so a difference between
    // the two images can only come from how the current cell is drawn.
    table.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    const QImage withoutCurrent = table.viewport()->grab(row).toImage();
    EXPECT_EQ(withCurrent, withoutCurrent);
}

TEST_F(FamilyTableTest, CellsShowTheFamilysFacts) {
    AppModel& m = makeModel();
    FamilySummary f = family(1, "Inter");
    f.glyphCount = 2345;
    f.shapeRatio = 1.5;
    f.tags = texts({"Sans Serif", "Text"});
    FamilySummary g = family(2, "Lora");
    g.tags = texts({"Serif"});
    m.families.set({f, g});
    // Only one of Inter's two files is activated below, which makes the family partly on; the
    // state cell still reads "On".
    m.familyPaths.set({{1, {"/a.ttf", "/b.ttf"}}});
    m.activations.set({{"/a.ttf", {}}});
    m.refilter();
    // The table model is read directly, with no view, so no window or layout is involved.
    FamilyTableModel rows(m);
    const auto cell = [&](int row, Column c) { return rows.index(row, int(c)).data().toString(); };
    // The class cell comes from the familyClass field, which is unset here. The "Sans Serif" tag
    // does not fill it in, and the placeholder is drawn in the muted colour.
    EXPECT_EQ(cell(0, Column::familyClass), "None");
    EXPECT_EQ(rows.index(0, int(Column::familyClass)).data(Qt::ForegroundRole).value<QColor>(),
              QColor(ActiveTheme::muted()));
    // Compared with the helper's own output, because the digit grouping depends on the locale.
    EXPECT_EQ(cell(0, Column::glyphs), FamilyTableRows::count(2345));
    EXPECT_EQ(cell(0, Column::stemRatio), "1.50");
    EXPECT_EQ(cell(1, Column::stemRatio), "");
    EXPECT_EQ(cell(0, Column::state), "On") << "partly on";
    EXPECT_EQ(cell(1, Column::state), "");
    // Class names are left out of the tags cell, so Inter shows only "Text" and Lora, tagged just
    // "Serif", shows nothing.
    EXPECT_EQ(cell(0, Column::tags), "Text");
    EXPECT_EQ(cell(1, Column::tags), "");
    EXPECT_EQ(rows.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), "Stem ratio");
}

TEST_F(ModelTest, EmptyViewButtonsCallTheModel) {
    AppModel& m = makeModel();
    m.families.set({family(1, "Inter")});
    m.isReady.set(true);
    // No family matches this text, so the refilter leaves an empty list while the library itself
    // still has one family.
    m.searchText.set(QStringLiteral("zzz"));
    m.refilter();
    EmptyResultsView view(m);
    view.show();
    ASSERT_EQ(view.state(), EmptyResults::State::nothingMatches);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("title"))->text(), "Nothing matches \u201Czzz\u201D");
    const auto buttons = view.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    // The action runs once the click is over, since it replaces the button.
    buttons[0]->click();
    // Clearing the search happens after click returns, so the test has to wait for it.
    EXPECT_TRUE(testsupport::waitFor([&] { return m.searchText().isEmpty(); }));

    // The view that is already open follows the model: setting the failure switches its state
    // without a refilter, and the failure's text becomes the message.
    m.openFailure.set(AppModel::OpenFailure{QStringLiteral("disk I/O error"), false, false, false});
    EXPECT_EQ(view.state(), EmptyResults::State::openFailure);
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("message"))->text(), "disk I/O error");

    FolderBanner banner(m);
    // The banner is given its failure directly instead of through the model. The last flag, unset
    // in the failure above, is set here, and the sentence says that the folder is empty.
    banner.setFailure(AppModel::OpenFailure{QStringLiteral("~/Fonts"), false, false, true});
    EXPECT_TRUE(banner.sentence().startsWith("The library folder is empty."));
    QStringList labels;
    for (QPushButton* b : banner.findChildren<QPushButton*>()) {
        labels.append(b->text());
    }
    EXPECT_EQ(labels, (QStringList{"Clear List", "Try Again"}));
}

} // namespace
