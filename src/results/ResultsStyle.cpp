/*
 * Copies the active theme's colours and fonts into a plain value, so a style already made does not
 * follow a later theme change.
 */
#include "results/ResultsStyle.h"

#include "theme/ActiveTheme.h"
#include "theme/Typography.h"

ResultsStyle ResultsStyle::current() {
    ResultsStyle s;
    // Read before the fonts, which are made for this same appearance.
    s.dark = ActiveTheme::isDark();
    s.paper = ActiveTheme::paper();
    s.surface = ActiveTheme::surface();
    s.ink = ActiveTheme::ink();
    s.muted = ActiveTheme::muted();
    s.rule = ActiveTheme::rule();
    s.accent = ActiveTheme::accent();
    s.onAccent = ActiveTheme::onAccent();
    s.selection = ActiveTheme::selection();
    s.controlFill = ActiveTheme::controlFill();
    s.accentWash = ActiveTheme::accentWash();
    s.body = Typography::uiFont(TextStyle::body, QFont::DemiBold, s.dark);
    s.subheadline = Typography::uiFont(TextStyle::subheadline, s.dark);
    s.caption = Typography::uiFont(TextStyle::caption, s.dark);
    return s;
}
