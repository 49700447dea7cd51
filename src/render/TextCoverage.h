#pragma once

#include "render/PreviewFont.h"

#include <QChar>
#include <QString>

// How well a face covers a text, and text that a face does cover. Counts go
// by Unicode scalar; white space counts for nothing. Safe from any thread.
namespace TextCoverage {

// Calls visit with each Unicode scalar of the text in order; a lone
// surrogate is passed as it is.
template <typename Visit>
void forEachScalar(const QString& text, Visit visit) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            visit(QChar::surrogateToUcs4(c, text.at(i + 1)));
            i += 2;
        } else {
            visit(static_cast<char32_t>(c.unicode()));
            i += 1;
        }
    }
}

void appendScalar(QString& text, char32_t c);

// The share of the text's visible characters that the face has; 1 for a
// text without any.
double coverage(const PreviewFont& font, const QString& text);
// Up to `limit` characters that the face has, each once: its letters first,
// those of the script it has most letters of leading, then its numbers, then
// its punctuation and symbols; never a mark alone.
QString coveredSample(const PreviewFont& font, int limit = 18);

} // namespace TextCoverage
