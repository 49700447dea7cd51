/*
 * Builds interface fonts from a text style or a pixel size, starting from the application's font.
 * The style overloads look up size and weight and pass them to the sized one, which adds the
 * letter spacing. The spacing depends on size and scheme alone, so it can be worked out again
 * later to recognise a font that carries it.
 */
#include "theme/Typography.h"

#include <QApplication>

namespace Typography {

double pixelSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle: return 26;
    case TextStyle::title1: return 22;
    case TextStyle::title2: return 17;
    case TextStyle::title3: return 15;
    case TextStyle::headline: return 13;
    case TextStyle::body: return 13;
    case TextStyle::callout: return 12;
    case TextStyle::subheadline: return 11;
    case TextStyle::footnote: return 10;
    case TextStyle::caption: return 10;
    case TextStyle::caption2: return 10;
    }
    // Reached only by a value outside the enum; without a default case, compilers can warn about a
    // style left out above.
    return systemFontSize;
}

QFont::Weight defaultWeight(TextStyle style) {
    return style == TextStyle::headline ? QFont::DemiBold : QFont::Normal;
}

void applyTracking(QFont& font, double size, bool dark) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, Tracking::points(size, dark));
}

QFont uiFont(double size, QFont::Weight weight, bool dark) {
    QFont font = QApplication::font();
    // A size of 11.5 gives 12-pixel glyphs but keeps the spacing of 11.5, 0.115 pixels in the
    // light scheme.
    font.setPixelSize(qRound(size));
    font.setWeight(weight);
    applyTracking(font, size, dark);
    return font;
}

QFont uiFont(TextStyle style, bool dark) {
    return uiFont(pixelSize(style), defaultWeight(style), dark);
}

QFont uiFont(TextStyle style, QFont::Weight weight, bool dark) {
    return uiFont(pixelSize(style), weight, dark);
}

QFont toolbarIconFont() {
    QFont font = QApplication::font();
    font.setPixelSize(int(toolbarIconSize));
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace Typography

namespace Tracking {

int perMille(double size, bool dark) {
    int base = 0;
    if (size < 12)
        base = 10;
    else if (size > 24)
        base = -10;
    return base + (dark ? 10 : 0);
}

// 26 pixels give -0.26 in the light scheme; in the dark one -10 and +10 cancel to 0.
double points(double size, bool dark) {
    return size * perMille(size, dark) / 1000.0;
}

} // namespace Tracking
