/*
 * Pins down the arithmetic behind the list of results: how many columns fit, how large previews
 * and cells are, which cells lie at a point or in a stretch of the scroll range, where to scroll
 * and what a key does. The functions take plain numbers and enums, so tables of input and expected
 * values check them without a widget. Their results feed one another: scrollerAllowance goes into
 * columnCount and previewWidth, and the column count goes on into Geometry::make, whose result
 * answers cellRect, indexAt and indicesIn.
 */
#include "results/ResultsLayout.h"

#include <gtest/gtest.h>

#include <Qt>

using namespace ResultsLayout;

namespace {

// A cell needs size times ems plus 48 of padding, and at least 120. At 24 and 5 ems that is 168;
// at 12 and 4 ems the sum is 96, so 120 counts.
struct ColumnCase {
    const char* what;
    double width;
    bool legacy;
    double size;
    double ems;
    int columns;
    double preview;
};

// Names the case in test lists and failures.
void PrintTo(const ColumnCase& c, std::ostream* out) { *out << c.what; }

class GridColumns : public ::testing::TestWithParam<ColumnCase> {};

TEST_P(GridColumns, CountAndPreviewWidthFollowTheListWidth) {
    const ColumnCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // The order matters: the allowance is taken off the width before the columns are counted, and
    // the preview width needs that count.
    const double s = scrollerAllowance(c.legacy);
    const int n = columnCount(c.width, s, c.size, c.ems);
    EXPECT_EQ(n, c.columns);
    EXPECT_DOUBLE_EQ(previewWidth(true, c.width, s, n), c.preview);
    // The cell is the preview and its 48 of padding.
    const Geometry g = Geometry::make(true, c.width, c.width, s, n, 100, 50);
    EXPECT_DOUBLE_EQ(g.cellWidth, c.preview + 48);
}

// The available width is the list's width less 24 and the scroll bar's allowance. Cell widths are
// rounded down, so 976 over five columns gives 195 and not 195.2. A width of 50 leaves only 26,
// which is raised to 120; no cell of 168 fits in that, yet one column remains, with a preview of
// 120 less 48, or 72.
INSTANTIATE_TEST_SUITE_P(
    Table, GridColumns,
    ::testing::Values(
        // 976 available, cells of 168: five columns of 195, previews of 147.
        ColumnCase{"wide list, overlay scroll bars", 1000, false, 24, 5, 5, 147},
        ColumnCase{"scroll bars always shown take 16", 1000, true, 24, 5, 5, 144},
        ColumnCase{"just two columns", 360, false, 24, 5, 2, 120},
        ColumnCase{"room for 1.6 cells gives one", 300, false, 24, 5, 1, 228},
        ColumnCase{"available never drops below 120", 50, false, 24, 5, 1, 72},
        ColumnCase{"a small sample still takes a 120 cell", 1000, false, 12, 4, 8, 74},
        ColumnCase{"legacy scroll bars cost a column at the edge", 360, true, 24, 5, 1, 272},
        // The letter pairs need about 10.9 ems: a 48 pt cell is 571.2 wide,
        // so a centre column narrower than 1166 holds one.
        ColumnCase{"48 pt in a centre column of 1000", 1000, true, 48, 10.9, 1, 912},
        ColumnCase{"48 pt just short of two cells", 1166, false, 48, 10.9, 1, 1094},
        ColumnCase{"48 pt, two cells", 1170, false, 48, 10.9, 2, 525}));

// In rows the scroll bar's allowance is not taken off: 800 less 40 is 760 although 16 is passed
// in.
TEST(ResultsLayout, RowsGiveTheSampleTheWholeWidthLessForty) {
    EXPECT_DOUBLE_EQ(previewWidth(false, 800, 16, 1), 760);
    EXPECT_DOUBLE_EQ(scrollerAllowance(true), 16);
    EXPECT_DOUBLE_EQ(scrollerAllowance(false), 0);
}

TEST(ResultsLayout, SampleHeightAndCellSpacingFollowScalingAndDensity) {
    // The height is 1.35 times the size and times the row scale, so 40 at 0.85 gives 45.9. Fitting
    // the width takes twice the size instead, which makes 96 of 48.
    EXPECT_DOUBLE_EQ(sampleHeight(48, PreviewScaling::trueSize, 1), 64.8);
    EXPECT_DOUBLE_EQ(sampleHeight(48, PreviewScaling::xHeight, 1), 64.8);
    EXPECT_DOUBLE_EQ(sampleHeight(48, PreviewScaling::fitWidth, 1), 96);
    EXPECT_DOUBLE_EQ(sampleHeight(40, PreviewScaling::trueSize, 0.85), 45.9);

    struct Case {
        bool grid;
        RowDensity density;
        CellSpacing spacing;
    };
    for (const Case& c : {Case{false, RowDensity::compact, {20, 3, 2, 0.85}},
                          Case{false, RowDensity::comfortable, {20, 6, 2, 0.95}},
                          Case{false, RowDensity::roomy, {20, 10, 2, 1.0}},
                          Case{true, RowDensity::compact, {24, 20, 4, 1.0}}}) {
        // In rows the density changes the vertical padding and the scale of the sample; the grid
        // case keeps a scale of 1 even when compact.
        const CellSpacing s = cellSpacing(c.grid, c.density);
        EXPECT_EQ(s.horizontal, c.spacing.horizontal);
        EXPECT_EQ(s.vertical, c.spacing.vertical);
        EXPECT_EQ(s.between, c.spacing.between);
        EXPECT_DOUBLE_EQ(s.rowScale, c.spacing.rowScale);
    }
    // Roomy rows at 40: 10 + 16 + 2 + 54 + 2 + 13 + 10.
    EXPECT_DOUBLE_EQ(cellHeight(false, RowDensity::roomy, 40, PreviewScaling::trueSize, {16, 13}), 107);
}

// The status line: a button keeps its width, the text gives way to it (and
// is elided to what is left), a line without a button takes what it needs.
TEST(ResultsLayout, TheStatusLinesButtonKeepsItsWidthAndTheTextGivesWay) {
    struct Case {
        double available, text, button;
        StatusLine line;
    };
    // A StatusLine holds the text's width, the button's left edge and the button's width. With 180
    // available, a button of 90 and a gap of 6 leave 84 for the text, and the button starts at 90.
    // Once no text is left the gap goes too, so at 96 the button starts at 0. A negative width
    // counts as nothing.
    const Case cases[] = {
        {400, 200, 90, {200, 206, 90}},  // room for both
        {180, 200, 90, {84, 90, 90}},    // the text gives way
        {96, 200, 90, {0, 0, 90}},       // only the button
        {60, 200, 90, {0, 0, 60}},       // not even the button: as much as there is
        {150, 200, 0, {150, 0, 0}},      // no button: the text takes the width
        {150, 100, 0, {100, 0, 0}},
        {-5, 100, 90, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(statusLine(c.available, c.text, c.button, 6), c.line) << c.available << " " << c.text;
    }
}

TEST(ResultsLayout, CellsSitByIndexInsideTheGridPadding) {
    // Twelve families in five columns make three rows, and 12 of padding above and below gives 12
    // + 300 + 12 = 324. Index 7 is row 1, column 2, so its cell starts at 402, 112.
    const Geometry g = Geometry::make(true, 1000, 984, 0, 5, 12, 100);
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_DOUBLE_EQ(g.contentHeight(), 324);
    EXPECT_EQ(g.cellRect(0), QRectF(12, 12, 195, 100));
    EXPECT_EQ(g.cellRect(7), QRectF(12 + 2 * 195, 112, 195, 100));
    EXPECT_EQ(g.indexAt(13, 13), 0);
    EXPECT_EQ(g.indexAt(12 + 2 * 195 + 1, 150), 7);
    EXPECT_EQ(g.indexAt(5, 50), std::nullopt) << "in the padding";
    EXPECT_EQ(g.indexAt(12 + 4 * 195 + 1, 250), std::nullopt) << "past the last family of the last row";
    // The range is half open and covers whole rows. The stretch from 111 to 113 touches row 0,
    // which ends at 112, and row 1, which begins there, so it gives 0 to 10. The end is held to
    // the number of families, and a stretch below them all gives an empty range.
    EXPECT_EQ(g.indicesIn(0, 100), std::make_pair(0, 5));
    EXPECT_EQ(g.indicesIn(111, 113), std::make_pair(0, 10));
    EXPECT_EQ(g.indicesIn(200, 1000), std::make_pair(5, 12));
    EXPECT_EQ(g.indicesIn(5000, 6000), std::make_pair(12, 12));

    // Rows ignore the column count passed in, here 7, and have no padding around them. From 900 to
    // 1000 at 90 each are rows 10 and 11, so the end is 12.
    const Geometry rows = Geometry::make(false, 800, 784, 16, 7, 20000, 90);
    EXPECT_EQ(rows.columns, 1);
    EXPECT_EQ(rows.cellRect(19999), QRectF(0, 19999 * 90, 784, 90));
    EXPECT_EQ(rows.indicesIn(900, 1000), std::make_pair(10, 12));
    EXPECT_EQ(Geometry::make(false, 800, 784, 0, 1, 0, 90).indicesIn(0, 500), std::make_pair(0, 0));
}

TEST(ResultsLayout, ScrollingByTheShortestDistanceOrToTheCentre) {
    // An item of 400 in a view of 300 cannot fit. Lining up its bottom would scroll to 600 and
    // hide its start, so the top at 500 wins.
    struct Case {
        double top, bottom, current, expected;
    };
    // A viewport of 300.
    for (const Case& c : {Case{100, 200, 50, 50},    // in full view: stays
                          Case{0, 100, 50, 0},       // above: its top at the top
                          Case{300, 400, 50, 100},   // below: its bottom at the bottom
                          Case{500, 900, 0, 500}}) { // taller than the view: its top
        EXPECT_DOUBLE_EQ(scrollToShow(c.top, c.bottom, c.current, 300), c.expected);
    }
    // The middle of the item is 1050, and half the view is 150.
    EXPECT_DOUBLE_EQ(scrollToCentre(1000, 1100, 300), 900);
}

// An empty result stands for a key that is passed on. The step is counted in places along the
// list, not in rows.
struct KeyCase {
    const char* what;
    int key;
    bool grid;
    bool selection;
    KeyResult result;
};

// Names the case in test lists and failures.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

class ResultKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ResultKeys, KeyTable) {
    const KeyCase& c = GetParam();
    SCOPED_TRACE(c.what);
    // The grid is given four columns here, which is why up and down move by 4 in the table below.
    const KeyResult r = keyAction(c.key, c.grid, 4, c.selection);
    EXPECT_EQ(r.action, c.result.action);
    EXPECT_EQ(r.step, c.result.step);
    EXPECT_EQ(r.handled, c.result.handled);
}

// Left and right act in the grid alone, and a selection does not change that in rows. Space
// depends on the selection, while Return and Enter give the same result without one.
INSTANTIATE_TEST_SUITE_P(
    Table, ResultKeys,
    ::testing::Values(KeyCase{"down in rows", Qt::Key_Down, false, false, {KeyAction::move, 1, true}},
                      KeyCase{"up in rows", Qt::Key_Up, false, false, {KeyAction::move, -1, true}},
                      KeyCase{"down in grid moves a row", Qt::Key_Down, true, false, {KeyAction::move, 4, true}},
                      KeyCase{"up in grid", Qt::Key_Up, true, false, {KeyAction::move, -4, true}},
                      KeyCase{"right passes on in rows", Qt::Key_Right, false, true, {}},
                      KeyCase{"left passes on in rows", Qt::Key_Left, false, true, {}},
                      KeyCase{"right in grid", Qt::Key_Right, true, false, {KeyAction::move, 1, true}},
                      KeyCase{"left in grid", Qt::Key_Left, true, false, {KeyAction::move, -1, true}},
                      KeyCase{"space with a selection", Qt::Key_Space, false, true,
                              {KeyAction::toggleSelected, 0, true}},
                      KeyCase{"space without a selection passes on", Qt::Key_Space, true, false, {}},
                      KeyCase{"return toggles details", Qt::Key_Return, false, false,
                              {KeyAction::toggleDetails, 0, true}},
                      KeyCase{"enter too", Qt::Key_Enter, true, false, {KeyAction::toggleDetails, 0, true}},
                      KeyCase{"other keys pass on", Qt::Key_A, true, true, {}}));

} // namespace
