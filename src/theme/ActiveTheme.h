#pragma once

#include "theme/Palette.h"

#include <QColor>
#include <QPalette>
#include <QString>

// A colour with one value for the light and one for the dark appearance,
// named after its token and values ("ink-1316636-15527666"). It keeps the
// values it was made with: views take new ones when they are rebuilt after
// the theme changes.
struct DynamicColor {
    QString name;
    Palette::Packed light = 0;
    Palette::Packed dark = 0;

    // The value for an appearance: the dark one exactly when it is dark.
    QColor resolve(bool darkAppearance) const;
    // The value for the appearance the windows are drawn in now.
    QColor color() const;
    operator QColor() const { return color(); }
};

// Where every view takes its colours: the active theme, written only by the
// theme store, and the appearance the windows are drawn in. Main thread only.
namespace ActiveTheme {

const Palette::Theme& current();
void setCurrent(const Palette::Theme& theme);
// Whether windows are drawn in the dark appearance.
bool isDark();
void setDark(bool dark);

DynamicColor dynamicColor(const QString& name, Palette::Packed light, Palette::Packed dark);
DynamicColor color(const Palette::Token& token);

DynamicColor paper();
DynamicColor surface();
DynamicColor ink();
DynamicColor muted();
DynamicColor rule();
DynamicColor accent();
DynamicColor onAccent();
DynamicColor selection();
DynamicColor review();
DynamicColor placeholder();
DynamicColor controlFill();
DynamicColor focusFill();
DynamicColor accentWash();

// An opaque colour from a packed 0xRRGGBB value.
QColor rgb(Palette::Packed value);
// The palette of widgets for a theme in one appearance.
QPalette widgetPalette(const Palette::Theme& theme, bool dark);

} // namespace ActiveTheme
