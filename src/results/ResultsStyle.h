#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

// The colours and fonts the results list draws with, read from the
// application's palette and font.
struct ResultsStyle {
    QColor paper;
    QColor surface;
    QColor ink;
    QColor muted;
    QColor rule;
    QColor accent;
    QColor onAccent;
    QColor selection;
    QColor controlFill;
    QColor accentWash;
    bool dark = false;

    QFont body;        // names
    QFont subheadline; // the facts line
    QFont caption;     // the status line

    static ResultsStyle from(const QPalette& palette, const QFont& base);
};
