#pragma once

#include "theme/Palette.h"

#include <QProxyStyle>

class QPushButton;

// The control styles of the theme on top of the Fusion style: the primary
// button of sheets and panels, drawn in the accent colour.
class ThemeStyle final : public QProxyStyle {
public:
    ThemeStyle();

    // Makes this the style of the application, once.
    static void install();

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    // Text fields get a frame in the theme's rule colour (the accent while
    // focused): the base style darkens the window colour for it, which
    // leaves no frame at all on a black paper.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
};

// The default button of a sheet or panel: the label in onAccent on a rounded
// accent fill, 14 pixels of padding at the sides and 4 above and below.
namespace PrimaryButton {

inline constexpr double cornerRadius = 7;
inline constexpr int horizontalPadding = 14;
inline constexpr int verticalPadding = 4;

// Gives a button the primary style and makes it its window's default button:
// Return and Enter press it in a dialog or any other window (ReturnKey).
void apply(QPushButton* button);
bool isPrimary(const QWidget* widget);

// Whether the label is lighter than its fill in an appearance, which gives it
// the dark scheme's letter spacing.
bool labelIsLighter(const Palette::Theme& theme, bool dark);
// The label's letter spacing in pixels.
double labelTracking(const Palette::Theme& theme, bool dark);
// The fill while pressed: every channel 0.12 darker.
Palette::Packed pressedFill(Palette::Packed accent);
// 1 when enabled, 0.4 when not, label and fill alike.
double opacity(bool enabled);

} // namespace PrimaryButton
