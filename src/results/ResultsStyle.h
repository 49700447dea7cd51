#pragma once

#include <QColor>
#include <QFont>

// The colours and fonts the results list draws with, taken from the active
// theme when a view is made (themed windows build their views again when the
// theme changes).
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

    QFont body;        // names, semibold
    QFont subheadline; // the facts line
    QFont caption;     // the status line

    static ResultsStyle current();
};
