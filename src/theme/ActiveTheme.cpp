/*
 * Holds the process-wide theme and dark flag, and turns palette tokens into colours for widgets.
 * The named getters read the current theme at each call and return a DynamicColor that carries
 * both variants; the flag matters only when color() picks one. A QColor obtained earlier is a
 * plain value, so setCurrent and setDark do not alter it. widgetPalette stands apart: it works
 * from the theme and flag passed to it, not from the shared state.
 */
#include "theme/ActiveTheme.h"

namespace {

// The static inside the function is built on first use, so code that runs during static
// initialisation can call this too. Returning a reference lets setCurrent assign through it.
Palette::Theme& active() {
    static Palette::Theme theme = Palette::Theme::standard();
    return theme;
}

bool& darkFlag() {
    static bool dark = false;
    return dark;
}

} // namespace

QColor DynamicColor::resolve(bool darkAppearance) const {
    return ActiveTheme::rgb(darkAppearance ? dark : light);
}

QColor DynamicColor::color() const {
    return resolve(ActiveTheme::isDark());
}

namespace ActiveTheme {

// Refers to the shared theme itself: after setCurrent, a reference kept from here shows the new
// theme. Copy it to hold on to the old one.
const Palette::Theme& current() {
    return active();
}

void setCurrent(const Palette::Theme& theme) {
    active() = theme;
}

bool isDark() {
    return darkFlag();
}

void setDark(bool dark) {
    darkFlag() = dark;
}

// Both packed values are part of the name, so one token name with different colours gives
// different names. For example, name "x" with light 1 and dark 2 becomes "x-1-2".
DynamicColor dynamicColor(const QString& name, Palette::Packed light, Palette::Packed dark) {
    return DynamicColor{QStringLiteral("%1-%2-%3").arg(name).arg(light).arg(dark), light, dark};
}

DynamicColor color(const Palette::Token& token) {
    return dynamicColor(token.name, token.light, token.dark);
}

DynamicColor paper() { return color(current().paper); }
DynamicColor surface() { return color(current().surface); }
DynamicColor ink() { return color(current().ink); }
DynamicColor muted() { return color(current().muted); }
DynamicColor rule() { return color(current().rule); }
DynamicColor accent() { return color(current().accent); }
DynamicColor onAccent() { return color(current().onAccent); }
DynamicColor selection() { return color(current().selection); }
DynamicColor review() { return color(current().review); }
// This and the next three tokens are derived from the current theme at each call, so they follow
// setCurrent without being stored.
DynamicColor placeholder() { return color(Palette::placeholder(current())); }
DynamicColor controlFill() { return color(Palette::controlFill(current())); }
DynamicColor focusFill() { return color(Palette::focusFill(current())); }
DynamicColor accentWash() { return color(Palette::accentWash(current())); }

// Always opaque: alpha is fixed at 1.
QColor rgb(Palette::Packed value) {
    const Palette::RGB c = Palette::components(value);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f);
}

QPalette widgetPalette(const Palette::Theme& theme, bool dark) {
    // Settles light or dark once for the theme's tokens, so the roles below differ by appearance
    // only where they test dark themselves.
    const auto pick = [dark](const Palette::Token& token) { return rgb(dark ? token.dark : token.light); };
    const QColor paper = pick(theme.paper);
    const QColor surface = pick(theme.surface);
    const QColor ink = pick(theme.ink);
    const QColor muted = pick(theme.muted);
    const QColor rule = pick(theme.rule);
    const QColor accent = pick(theme.accent);
    const QColor onAccent = pick(theme.onAccent);
    const QColor control = pick(Palette::controlFill(theme));
    const QColor placeholderText = pick(Palette::placeholder(theme));

    QPalette p;
    // All three groups get the same colours first, so a window that loses focus does not change
    // its look.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, paper);
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, paper);
        p.setColor(group, QPalette::AlternateBase, surface);
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, control);
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, onAccent);
        p.setColor(group, QPalette::Highlight, accent);
        p.setColor(group, QPalette::HighlightedText, onAccent);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent);
        p.setColor(group, QPalette::PlaceholderText, placeholderText);
        p.setColor(group, QPalette::ToolTipBase, surface);
        p.setColor(group, QPalette::ToolTipText, ink);
        // The bevel roles are derived from rule and paper. darker divides the HSV value by its
        // percentage: a light rule with value 240 gives 240 / 1.2 = 200 for Dark and 240 / 1.6 =
        // 150 for Shadow. In dark mode, Dark comes from paper instead and Shadow is black.
        p.setColor(group, QPalette::Light, dark ? rule.lighter(130) : paper);
        p.setColor(group, QPalette::Midlight, dark ? rule : surface);
        p.setColor(group, QPalette::Mid, rule);
        p.setColor(group, QPalette::Dark, dark ? paper.darker(130) : rule.darker(120));
        p.setColor(group, QPalette::Shadow, dark ? QColor(0, 0, 0) : rule.darker(160));
    }
    // Must follow the loop, which writes ink or the control text colour to these roles in the
    // Disabled group too and would overwrite muted.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, muted);
    return p;
}

} // namespace ActiveTheme
