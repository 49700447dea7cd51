#pragma once

#include "library/GlyphCatalog.h"
#include "records/LibraryRecords.h"

#include <QLocale>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// What the glyph browser shows, worked out from plain values.
namespace GlyphTexts {

// The face shown first: the family's representative face, else the first
// face; none without faces.
std::optional<std::int64_t> initialFace(const FamilySummary& family, const std::vector<FaceDetail>& faces);
// The style picker's item of a face: its style, or its PostScript name.
QString faceTitle(const FaceDetail& face);

// "1,024 glyphs, 917 with a character", with "12 of " first whenever the
// query as typed is not empty; "Reading glyphs" while the face is read.
QString subtitle(bool loading, qsizetype total, qsizetype withCharacter, qsizetype shown, const QString& query,
                 const QLocale& locale = QLocale());

// What the body shows.
enum class Body { reading, grid, noMatch, unreadable };
Body body(bool loading, bool hasFont, qsizetype shown, qsizetype total);
// "No glyph matches “q”".
QString noMatchTitle(const QString& query);

// Why there are no glyphs to show.
enum class Unreadable { fontEngine, catalogFamily, noLibrary };
QString unreadableTitle();
QString unreadableMessage(Unreadable why);

// A cell's help and accessible name: "Latin Small Letter E With Acute,
// U+00E9", or "Glyph 3, uni00A0".
QString description(const GlyphEntry& entry);
// The detail panel's title.
QString detailTitle(const GlyphEntry& entry);
// "U+0041, U+0391".
QString codePoints(const GlyphEntry& entry);
// The text Copy Character puts on the clipboard: the first code point,
// when it is a Unicode scalar value.
std::optional<QString> copyText(const GlyphEntry& entry);

// Where a glyph is drawn in a cell, in a y-down rectangle of w by h.
struct Placement {
    double scale = 1;
    double x = 0;
    double baseline = 0;

    bool operator==(const Placement&) const = default;
};
// bounds: the glyph's box in points, y up from the baseline. None for an
// empty box: nothing is drawn.
std::optional<Placement> place(const QRectF& bounds, double ascent, double descent, double w, double h);

// The grid of glyph cells: adaptive columns 76 to 120 wide, 6 apart, rows 6
// apart, 12 of padding; the columns centred in the width.
struct GridLayout {
    static constexpr double minimumCell = 76;
    static constexpr double maximumCell = 120;
    static constexpr double spacing = 6;
    static constexpr double padding = 12;
    static constexpr double canvasHeight = 52;
    static constexpr double cellPadding = 6;

    double width = 0;
    qsizetype count = 0;
    // The height of the label's line.
    double labelHeight = 12;

    int columns() const;
    double cellWidth() const;
    double cellHeight() const;
    qsizetype rows() const;
    double contentHeight() const;
    // The rectangle of cell i, from the top of the content.
    QRectF cell(qsizetype index) const;
    // The cell under a point of the content; none between cells.
    std::optional<qsizetype> indexAt(QPointF point) const;
    // The cells any part of which lies between top and top + height.
    std::pair<qsizetype, qsizetype> visible(double top, double height) const;
};

} // namespace GlyphTexts
