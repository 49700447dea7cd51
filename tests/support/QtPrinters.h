#pragma once

#include <QString>

#include <ostream>

// Google Test shows a QString in a failure as its text in quotes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
