/*
 * Decides the texts, states and geometry of the glyph browser without touching a widget. The text
 * functions turn faces, counts and glyph entries into labels; place() fits a glyph's box into a
 * cell; GridLayout maps between cell positions and rectangles. GridLayout stores no results: its
 * measures are worked out from width, count and labelHeight on each call, so a change to those
 * takes effect at once.
 */
#include "browser/GlyphTexts.h"

#include <algorithm>

namespace GlyphTexts {

std::optional<std::int64_t> initialFace(const FamilySummary& family, const std::vector<FaceDetail>& faces) {
    for (const FaceDetail& face : faces) {
        if (face.path == family.repPath && face.faceIndex == family.repFaceIndex) {
            return face.id;
        }
    }
    if (faces.empty()) {
        return std::nullopt;
    }
    return faces.front().id;
}

QString faceTitle(const FaceDetail& face) {
    return face.style.isEmpty() ? face.postScriptName : face.style;
}

QString subtitle(bool loading, qsizetype total, qsizetype withCharacter, qsizetype shown, const QString& query,
                 const QLocale& locale) {
    if (loading) {
        return QStringLiteral("Reading glyphs");
    }
    QString text = locale.toString(total) + QStringLiteral(" glyphs, ") + locale.toString(withCharacter) +
                   QStringLiteral(" with a character");
    if (!query.isEmpty()) {
        text = locale.toString(shown) + QStringLiteral(" of ") + text;
    }
    return text;
}

Body body(bool loading, bool hasFont, qsizetype shown, qsizetype total) {
    if (loading) {
        return Body::reading;
    }
    if (hasFont && shown > 0) {
        return Body::grid;
    }
    // A font with glyphs but none shown means the search ruled them out; a font without glyphs
    // counts as unreadable, like no font.
    if (hasFont && total > 0) {
        return Body::noMatch;
    }
    return Body::unreadable;
}

QString noMatchTitle(const QString& query) {
    return QStringLiteral("No glyph matches \u201C") + query + QStringLiteral("\u201D");
}

QString unreadableTitle() {
    return QStringLiteral("This font could not be read");
}

QString unreadableMessage(Unreadable why) {
    switch (why) {
    case Unreadable::fontEngine:
        return QStringLiteral("The font engine could not load the file, so its glyphs cannot be shown.");
    case Unreadable::catalogFamily:
        return QStringLiteral("This family is not in your library yet, so its glyphs cannot be shown.");
    case Unreadable::noLibrary:
        return QStringLiteral("No fonts folder is open, so this family's glyphs cannot be shown.");
    }
    return {};
}

QString description(const GlyphEntry& entry) {
    if (!entry.points.empty()) {
        const std::uint32_t first = entry.points.front();
        const QString label = GlyphEntry::codePointLabel(first);
        if (const std::optional<QString> name = GlyphEntry::unicodeName(first)) {
            return *name + QStringLiteral(", ") + label;
        }
        return label;
    }
    QString text = QStringLiteral("Glyph ") + QString::number(entry.id);
    if (entry.name) {
        text += QStringLiteral(", ") + *entry.name;
    }
    return text;
}

QString detailTitle(const GlyphEntry& entry) {
    if (!entry.points.empty()) {
        if (const std::optional<QString> name = GlyphEntry::unicodeName(entry.points.front())) {
            return *name;
        }
    }
    if (entry.name) {
        return *entry.name;
    }
    return QStringLiteral("Glyph ") + QString::number(entry.id);
}

QString codePoints(const GlyphEntry& entry) {
    QStringList labels;
    for (const std::uint32_t point : entry.points) {
        labels.append(GlyphEntry::codePointLabel(point));
    }
    return labels.join(QStringLiteral(", "));
}

std::optional<QString> copyText(const GlyphEntry& entry) {
    if (entry.points.empty()) {
        return std::nullopt;
    }
    const std::uint32_t first = entry.points.front();
    // Surrogates and values past 0x10FFFF are not characters on their own, so they give no text;
    // 0xD7FF and 0xE000 still pass.
    if (first > 0x10FFFF || (first >= 0xD800 && first <= 0xDFFF)) {
        return std::nullopt;
    }
    const char32_t character = first;
    return QString::fromUcs4(&character, 1);
}

std::optional<Placement> place(const QRectF& bounds, double ascent, double descent, double w, double h) {
    if (bounds.width() <= 0 || bounds.height() <= 0) {
        return std::nullopt;
    }
    // The tightest of three limits wins, and the floor of 1 keeps a tiny box from being enlarged
    // without bound. For a 50 by 70 box, ascent 80, descent 20 and a 64 by 52 area: 49.4 / 70 =
    // 0.706, 57.6 / 50 = 1.152 and 41.6 / 100 = 0.416, so the scale is 0.416.
    const double byHeight = 0.95 * h / std::max(bounds.height(), 1.0);
    const double byWidth = 0.9 * w / std::max(bounds.width(), 1.0);
    const double byLine = 0.8 * h / std::max(ascent + descent, 1.0);
    Placement placement;
    placement.scale = std::min({byHeight, byWidth, byLine});
    const double s = placement.scale;
    // bounds is y-up: top() is the lowest y, bottom() the highest.
    const double low = bounds.top();
    const double high = bounds.bottom();
    if (low >= -descent && high <= ascent) {
        // Within the line: the band from ascent to descent is centred, so
        // glyphs of one face share a baseline from cell to cell.
        placement.baseline = ascent * s + (h - (ascent + descent) * s) / 2;
    } else {
        // A glyph reaching outside the line is centred by its own box instead: from y -40 to 100
        // at scale 0.3 in a height of 52, the baseline is 26 + 0.3 * 30 = 35.
        placement.baseline = h / 2 + s * (low + high) / 2;
    }
    placement.x = w / 2 - s * bounds.center().x();
    return placement;
}

int GridLayout::columns() const {
    const double inner = width - 2 * padding;
    // n cells need n * 76 + (n - 1) * 6, hence the extra spacing on top. Width 400 leaves 376
    // inside, and 382 / 82 gives 4 columns. A width too small for one cell still gives 1, which
    // keeps the divisions by n valid.
    return std::max(1, int((inner + spacing) / (minimumCell + spacing)));
}

double GridLayout::cellWidth() const {
    const int n = columns();
    const double inner = width - 2 * padding;
    // At width 400, (376 - 18) / 4 = 89.5. With a single column, 150 inside is cut to 120.
    return std::clamp((inner - (n - 1) * spacing) / n, minimumCell, maximumCell);
}

double GridLayout::cellHeight() const {
    return cellPadding + canvasHeight + 4 + labelHeight + cellPadding;
}

qsizetype GridLayout::rows() const {
    const int n = columns();
    return (count + n - 1) / n;
}

double GridLayout::contentHeight() const {
    const qsizetype r = rows();
    return r == 0 ? 0 : 2 * padding + r * cellHeight() + (r - 1) * spacing;
}

QRectF GridLayout::cell(qsizetype index) const {
    const int n = columns();
    const double used = n * cellWidth() + (n - 1) * spacing;
    const double left = std::max(padding, (width - used) / 2);
    const qsizetype row = index / n;
    const qsizetype column = index % n;
    return QRectF(left + double(column) * (cellWidth() + spacing), padding + double(row) * (cellHeight() + spacing),
                  cellWidth(), cellHeight());
}

std::optional<qsizetype> GridLayout::indexAt(QPointF point) const {
    if (count == 0 || point.y() < padding) {
        return std::nullopt;
    }
    // A label height of 12 gives a pitch of 86. y = 100 falls in row 1, which starts at 98; y = 95
    // falls in row 0, whose cells end at 92, so contains() turns it down as a gap.
    const qsizetype row = qsizetype((point.y() - padding) / (cellHeight() + spacing));
    const int n = columns();
    for (int column = 0; column < n; ++column) {
        const qsizetype index = row * n + column;
        if (index < count && cell(index).contains(point)) {
            return index;
        }
    }
    return std::nullopt;
}

std::pair<qsizetype, qsizetype> GridLayout::visible(double top, double height) const {
    if (count == 0) {
        return {0, 0};
    }
    const double pitch = cellHeight() + spacing;
    const qsizetype firstRow = std::max<qsizetype>(0, qsizetype((top - padding) / pitch));
    // lastRow is still in view, so the end is the start of the row after it, capped at count. With
    // 4 columns and a pitch of 86, top 100 and height 200 give rows 1 to 3: positions 4 up to but
    // not including 16.
    const qsizetype lastRow = qsizetype((top + height - padding) / pitch);
    const int n = columns();
    return {std::min(count, firstRow * n), std::min(count, (lastRow + 1) * n)};
}

} // namespace GlyphTexts
