#pragma once

#include "model/PreviewSettings.h"

#include <QRectF>

#include <optional>
#include <utility>

// The arithmetic of the results list in rows and grid mode: how many columns
// fit, how wide each sample is, where each cell sits and how far to scroll.
// Nothing here is stored per family: a cell's place follows from its index.
namespace ResultsLayout {

// Room kept for the scroll bar: 16 when the system shows scroll bars all the
// time, 0 when they overlay the content.
double scrollerAllowance(bool legacyScrollers);

// The grid's column count for the width of the list area. referenceEms is
// the width in ems the sample text needs; previewSize is in pixels. At least
// 1; fewer than 2 fitting columns give 1.
int columnCount(double width, double scroller, double previewSize, double referenceEms);

// The width handed to every sample: W - 40 in rows, the grid cell less its
// 48 of padding in grid mode.
double previewWidth(bool grid, double width, double scroller, int columns);

// The height of a sample's frame: size x the scaling's height factor x the
// row scale.
double sampleHeight(double previewSize, PreviewScaling scaling, double rowScale);

// Fixed parts of a cell's height, measured from its fonts.
struct CellLines {
    double head = 0;   // the name, facts and switch line
    double status = 0; // the status line under the sample
};

// Padding, spacing and row scale of a cell in rows or grid mode.
struct CellSpacing {
    double horizontal = 0;
    double vertical = 0;
    double between = 0; // between the head, the sample and the status line
    double rowScale = 1;
};
CellSpacing cellSpacing(bool grid, RowDensity density);

// The status line under a sample in the width of the cell's inside: a
// button after the text keeps its whole width (as far as the inside has it),
// the text gets what is left and is elided to it.
struct StatusLine {
    double text = 0;       // the width the text is drawn in
    double buttonLeft = 0; // from the inside's leading edge; 0 without a button
    double button = 0;     // the button's width; 0 without one
    bool operator==(const StatusLine&) const = default;
};
StatusLine statusLine(double available, double textWidth, double buttonWidth, double spacing);

// Every cell of one list has the same height: the padding, the head line,
// the sample and room for the status line, so that a cell's place follows
// from its index and the list never jumps when a status line appears.
double cellHeight(bool grid, RowDensity density, double previewSize, PreviewScaling scaling, CellLines lines);

// Where the cells of a list sit, in content coordinates (y down).
struct Geometry {
    bool grid = false;
    int columns = 1;
    int count = 0;
    double inset = 0;     // 12 around the grid, 0 in rows
    double cellWidth = 0; // floor(available / columns) in grid, the viewport width in rows
    double cellHeight = 0;

    // viewportWidth is the width the cells are drawn in (rows fill it).
    static Geometry make(bool grid, double width, double viewportWidth, double scroller, int columns, int count,
                         double cellHeight);

    int rowCount() const;
    double contentHeight() const;
    QRectF cellRect(int index) const;
    // The first and one-past-last index of the cells that meet [top, bottom).
    std::pair<int, int> indicesIn(double top, double bottom) const;
    std::optional<int> indexAt(double x, double y) const;
};

// The scroll offset that brings [top, bottom) into a viewport of this height
// by the shortest distance; an item already in full view does not move.
double scrollToShow(double top, double bottom, double current, double viewportHeight);
// The scroll offset that centres [top, bottom) vertically.
double scrollToCentre(double top, double bottom, double viewportHeight);

// What a key does to the list in rows or grid mode.
enum class KeyAction { none, move, toggleSelected, toggleDetails };
struct KeyResult {
    KeyAction action = KeyAction::none;
    int step = 0;         // for move
    bool handled = false; // false: the key passes on to the window
    bool operator==(const KeyResult&) const = default;
};
// key is a Qt::Key; columns is the grid's column count.
KeyResult keyAction(int key, bool grid, int columns, bool hasSelection);

} // namespace ResultsLayout
