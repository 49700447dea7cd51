#pragma once

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <set>

// Text rules shared by the stores: names are compared in NFC, and sorted tag
// lists are in Unicode code-point order (not QString's UTF-16 order, which
// puts characters above U+FFFF before U+E000..U+FFFF).
namespace Text {

// The user's locale for collation and numbers. A session started with LANG=C
// gets the C locale, whose collator has no numeric mode and whose numbers have
// no digit grouping; English (United States) stands in there.
QLocale userLocale();

QString nfc(const QString& text);
QStringList nfc(const QStringList& texts);

// True when a sorts before b by code point.
bool codePointLess(const QString& a, const QString& b);

struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const { return codePointLess(a, b); }
};

// Sorts in place by code point.
void sortByCodePoint(QStringList& texts);

// The file manager's order for names: numeric runs by value, letter case
// ignored, the user's locale; ties in code-point order. Holds a collator, so
// make one per sort rather than sharing it between threads.
class FinderLess {
public:
    FinderLess();
    bool operator()(const QString& a, const QString& b) const;

private:
    QCollator collator_;
};

// The file manager's order for names: numeric runs by value, letter case
// ignored, the user's locale. Names equal in that order keep code-point
// order among themselves.
void sortFinderLike(QStringList& texts);

// Equal ignoring letter case only (accents and every other difference
// count), after canonical normalisation.
bool equalsIgnoringCase(const QString& a, const QString& b);

} // namespace Text

// A set of texts in code-point order.
using TextSet = std::set<QString, Text::CodePointLess>;
