/*
 * Passes each request on to the active theme and keeps nothing, so a widget that holds a returned
 * colour must ask again after a theme change.
 */
#include "browser/ViewColors.h"

#include "theme/ActiveTheme.h"

namespace ViewColors {

QColor paper() { return ActiveTheme::paper().color(); }
QColor surface() { return ActiveTheme::surface().color(); }
QColor ink() { return ActiveTheme::ink().color(); }
QColor muted() { return ActiveTheme::muted().color(); }
QColor rule() { return ActiveTheme::rule().color(); }
QColor accent() { return ActiveTheme::accent().color(); }
QColor onAccent() { return ActiveTheme::onAccent().color(); }
QColor selection() { return ActiveTheme::selection().color(); }
QColor review() { return ActiveTheme::review().color(); }
bool isDark() { return ActiveTheme::isDark(); }

// Light or dark is an input here, so a stored font can go stale too.
QFont font(TextStyle style, QFont::Weight weight) {
    return Typography::uiFont(style, weight, isDark());
}

QFont font(TextStyle style) {
    return Typography::uiFont(style, isDark());
}

} // namespace ViewColors
