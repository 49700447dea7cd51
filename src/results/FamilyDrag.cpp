/*
 * Writes family names as marked plain text and reads them back when they are dropped on a
 * collection. Both the marker test and the splitting work on graphemes, so text and names agree on
 * where a line ends.
 */
#include "results/FamilyDrag.h"

#include "model/AppModel.h"

#include <QTextBoundaryFinder>

namespace FamilyDrag {

const QString header = QStringLiteral("kestova-families\n");

QString text(const QStringList& names) { return header + names.join(QLatin1Char('\n')); }

namespace {

// Splits a text into its user-perceived characters.
QStringList graphemes(const QString& text) {
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Each step ends one character; -1 means the end of the text was passed.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

} // namespace

// The marker followed by "A", an empty line and "B" gives A and B. The marker alone gives an empty
// list, not nullopt.
std::optional<QStringList> names(const QString& text) {
    const QStringList marker = graphemes(header);
    const QStringList characters = graphemes(text);
    if (characters.size() < marker.size()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < marker.size(); ++i) {
        if (characters[i] != marker[i]) {
            return std::nullopt;
        }
    }
    QStringList result;
    QString piece;
    const QString lineFeed = QStringLiteral("\n");
    for (qsizetype i = marker.size(); i < characters.size(); ++i) {
        if (characters[i] == lineFeed) {
            if (!piece.isEmpty()) {
                result.append(piece);
            }
            piece.clear();
        } else {
            piece += characters[i];
        }
    }
    // The last name has no line feed after it, so it is still waiting in piece here.
    if (!piece.isEmpty()) {
        result.append(piece);
    }
    return result;
}

bool drop(AppModel& model, const QStringList& items, const CollectionFile::Collection& collection) {
    QStringList all;
    for (const QString& item : items) {
        if (std::optional<QStringList> carried = names(item)) {
            all.append(*carried);
        }
    }
    // Covers both a drop without any family item and one whose items carry the marker but no
    // names.
    if (all.isEmpty()) {
        return false;
    }
    model.addToCollection(all, collection);
    return true;
}

} // namespace FamilyDrag
