#include "results/ResultsStyle.h"

namespace {

// Letter spacing of interface text: a little looser below 12 pixels, tighter
// above 24, and a little looser again on dark backgrounds.
void track(QFont& font, bool dark) {
    const double size = font.pixelSize();
    double t = size < 12 ? 10 : (size > 24 ? -10 : 0);
    if (dark) {
        t += 10;
    }
    font.setLetterSpacing(QFont::AbsoluteSpacing, size * t / 1000);
}

QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() * (1 - t) + b.redF() * t), float(a.greenF() * (1 - t) + b.greenF() * t),
                            float(a.blueF() * (1 - t) + b.blueF() * t));
}

} // namespace

ResultsStyle ResultsStyle::from(const QPalette& palette, const QFont& base) {
    ResultsStyle s;
    s.paper = palette.color(QPalette::Base);
    s.surface = palette.color(QPalette::Window);
    s.ink = palette.color(QPalette::Text);
    s.muted = palette.color(QPalette::PlaceholderText);
    s.rule = palette.color(QPalette::Mid);
    s.accent = palette.color(QPalette::Highlight);
    s.onAccent = palette.color(QPalette::HighlightedText);
    s.dark = s.paper.lightnessF() < 0.5;
    s.selection = mix(s.paper, s.accent, 0.18);
    s.controlFill = mix(s.paper, s.ink, 0.12);
    s.accentWash = mix(s.paper, s.accent, 0.12);
    s.body = sized(base, 13, QFont::DemiBold);
    s.subheadline = sized(base, 11, QFont::Normal);
    track(s.subheadline, s.dark);
    s.caption = sized(base, 10, QFont::Normal);
    track(s.caption, s.dark);
    return s;
}
