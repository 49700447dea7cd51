#pragma once

#include <QString>
#include <QStringList>

// Text rules shared by the stores: names are compared in NFC, and sorted tag
// lists are in Unicode code-point order (not QString's UTF-16 order, which
// puts characters above U+FFFF before U+E000..U+FFFF).
namespace Text {

QString nfc(const QString& text);
QStringList nfc(const QStringList& texts);

// True when a sorts before b by code point.
bool codePointLess(const QString& a, const QString& b);

struct CodePointLess {
    bool operator()(const QString& a, const QString& b) const { return codePointLess(a, b); }
};

// Sorts in place by code point.
void sortByCodePoint(QStringList& texts);

} // namespace Text
