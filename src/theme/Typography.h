#pragma once

#include <QFont>

// Text sizes of the interface, in pixels, and the letter spacing that goes
// with each size and scheme.
enum class TextStyle { largeTitle, title1, title2, title3, headline, body, callout, subheadline, footnote, caption, caption2 };

namespace Typography {

// The size of the system font, the size of body text and of button labels.
inline constexpr double systemFontSize = 13;

double pixelSize(TextStyle style);
// Headlines are semibold; every other style is regular.
QFont::Weight defaultWeight(TextStyle style);

// The interface font at a size and weight, with the tracking of that size in
// the given scheme.
QFont uiFont(double pixelSize, QFont::Weight weight, bool dark);
QFont uiFont(TextStyle style, bool dark);
QFont uiFont(TextStyle style, QFont::Weight weight, bool dark);
// Sets the tracking of a size on a font (absolute letter spacing in pixels).
void applyTracking(QFont& font, double size, bool dark);

// The one font of bar and toolbar icons: the system font at 14, medium.
QFont toolbarIconFont();
inline constexpr double toolbarIconSize = 14;

} // namespace Typography

// Letter spacing of interface text by size and scheme.
namespace Tracking {

// In thousandths of an em: +10 below 12, 0 from 12 to 24, -10 above 24; +10
// more in the dark scheme.
int perMille(double size, bool dark);
// The same in pixels.
double points(double size, bool dark);

} // namespace Tracking
