/*
 * Works out cell sizes, positions, scroll offsets and key actions for the results list from plain
 * numbers, with no widget and no stored state. A column count comes first, from the width and the
 * sample's size; Geometry::make then fixes the cell's width and height, and its queries turn
 * indices into places and points back into indices. Sample widths and cell widths must come from
 * the same width, scroller and column count, or the samples will not fit their cells.
 */
#include "results/ResultsLayout.h"

#include <Qt>

#include <algorithm>
#include <cmath>

namespace ResultsLayout {

namespace {

// The grid's padding on each side, and the cells' horizontal padding on both
// sides together.
constexpr double gridInset = 12;
// Twice the grid's horizontal spacing of 24 in cellSpacing(); change the two together.
constexpr double gridCellPadding = 48;
// A floor for both the grid's usable width and one cell's width, so a tiny window still gives
// positive sizes.
constexpr double minimumAvailable = 120;

double available(double width, double scroller) {
    return std::max(width - 2 * gridInset - scroller, minimumAvailable);
}

} // namespace

double scrollerAllowance(bool legacyScrollers) { return legacyScrollers ? 16 : 0; }

// For a width of 800, no scroller, a size of 24 and 8 ems, a cell needs 24 * 8 + 48 = 240; the
// usable 776 holds 3.23 of them, so 3 columns.
int columnCount(double width, double scroller, double previewSize, double referenceEms) {
    const double cell = std::max(previewSize * referenceEms + gridCellPadding, minimumAvailable);
    const double n = std::floor(available(width, scroller) / cell);
    return n < 2 ? 1 : int(n);
}

double previewWidth(bool grid, double width, double scroller, int columns) {
    if (!grid) {
        return width - 40;
    }
    // Rounds down just as Geometry::make does, so the sample is exactly the cell's width less its
    // padding: 776 over 3 columns gives 258, and 210 for the sample.
    return std::floor(available(width, scroller) / std::max(columns, 1)) - gridCellPadding;
}

double sampleHeight(double previewSize, PreviewScaling scaling, double rowScale) {
    return rowScale * previewSize * heightFactor(scaling);
}

// The grid ignores the density. In rows, the horizontal 20 on both sides makes up the 40 that
// previewWidth() takes off.
CellSpacing cellSpacing(bool grid, RowDensity density) {
    if (grid) {
        return {24, 20, 4, 1};
    }
    return {20, padding(density), 2, previewScale(density)};
}

// The button is served first. With 300 available, a text of 400, a button of 80 and spacing of 8,
// the text gets 212 and the button starts at 220. When no room is left for text, the spacing goes
// too and the button starts at 0.
StatusLine statusLine(double available, double textWidth, double buttonWidth, double spacing) {
    const double room = std::max(available, 0.0);
    if (buttonWidth <= 0) {
        return {std::min(textWidth, room), 0, 0};
    }
    const double button = std::min(buttonWidth, room);
    const double text = std::clamp(room - button - spacing, 0.0, std::max(textWidth, 0.0));
    const double left = text > 0 ? text + spacing : 0;
    return {text, left, button};
}

double cellHeight(bool grid, RowDensity density, double previewSize, PreviewScaling scaling, CellLines lines) {
    const CellSpacing spacing = cellSpacing(grid, density);
    // The gap counts twice, above and below the sample. Rounding up keeps rows on whole pixels
    // without cutting the content.
    return std::ceil(2 * spacing.vertical + lines.head + spacing.between +
                     sampleHeight(previewSize, scaling, spacing.rowScale) + spacing.between + lines.status);
}

// Columns and cell height are raised to at least 1 because the queries below divide by them; a
// default Geometry has a cell height of 0.
Geometry Geometry::make(bool grid, double width, double viewportWidth, double scroller, int columns, int count,
                        double cellHeight) {
    Geometry g;
    g.grid = grid;
    g.columns = grid ? std::max(columns, 1) : 1;
    g.count = std::max(count, 0);
    g.inset = grid ? gridInset : 0;
    g.cellWidth = grid ? std::floor(available(width, scroller) / g.columns) : viewportWidth;
    g.cellHeight = std::max(cellHeight, 1.0);
    return g;
}

// Division rounded up: 10 cells in 4 columns give 13 / 4 = 3 rows, and an empty list gives 0.
int Geometry::rowCount() const { return (count + columns - 1) / columns; }

double Geometry::contentHeight() const { return 2 * inset + rowCount() * cellHeight; }

QRectF Geometry::cellRect(int index) const {
    const int row = index / columns;
    const int column = index % columns;
    return {inset + column * cellWidth, inset + row * cellHeight, cellWidth, cellHeight};
}

// With an inset of 12, cells 100 high, 3 columns and 10 cells, the span 150 to 350 meets rows 1 to
// 3 and gives {3, 10}: the end is cut to the count.
std::pair<int, int> Geometry::indicesIn(double top, double bottom) const {
    if (count == 0 || bottom <= top) {
        return {0, 0};
    }
    const int firstRow = std::max(0, int(std::floor((top - inset) / cellHeight)));
    const int lastRow = int(std::ceil((bottom - inset) / cellHeight)); // one past
    // Capped at the count so that a span below the last row gives an empty range and std::clamp
    // gets ordered bounds.
    const int first = std::min(count, firstRow * columns);
    const int end = std::clamp(lastRow * columns, first, count);
    return {first, end};
}

std::optional<int> Geometry::indexAt(double x, double y) const {
    // Without the right edge test, a point in the strip left over by rounding would count as the
    // next row's first cell.
    if (x < inset || y < inset || x >= inset + columns * cellWidth) {
        return std::nullopt;
    }
    const int row = int(std::floor((y - inset) / cellHeight));
    const int column = int(std::floor((x - inset) / cellWidth));
    const int index = row * columns + column;
    // The last row may be partly filled; its vacant places hit nothing.
    if (row >= rowCount() || index >= count) {
        return std::nullopt;
    }
    return index;
}

// An item taller than the viewport is lined up at its top when its end lies below the view. For
// 500 to 700, a current offset of 100 and a height of 400, the answer is 300.
double scrollToShow(double top, double bottom, double current, double viewportHeight) {
    if (top < current) {
        return top;
    }
    if (bottom > current + viewportHeight) {
        return std::min(top, bottom - viewportHeight);
    }
    return current;
}

// Not limited to the scroll range: an item from 0 to 100 in a viewport of 400 gives -150.
double scrollToCentre(double top, double bottom, double viewportHeight) {
    return (top + bottom) / 2 - viewportHeight / 2;
}

// Up and Down step a whole grid row, with no check against the list's ends. Left and Right in
// rows, and Space without a selection, come back unhandled so the window can use them.
KeyResult keyAction(int key, bool grid, int columns, bool hasSelection) {
    const int n = grid ? std::max(columns, 1) : 1;
    switch (key) {
    case Qt::Key_Down: return {KeyAction::move, n, true};
    case Qt::Key_Up: return {KeyAction::move, -n, true};
    case Qt::Key_Right: return grid ? KeyResult{KeyAction::move, 1, true} : KeyResult{};
    case Qt::Key_Left: return grid ? KeyResult{KeyAction::move, -1, true} : KeyResult{};
    case Qt::Key_Space: return hasSelection ? KeyResult{KeyAction::toggleSelected, 0, true} : KeyResult{};
    case Qt::Key_Return:
    case Qt::Key_Enter: return {KeyAction::toggleDetails, 0, true};
    default: return {};
    }
}

} // namespace ResultsLayout
