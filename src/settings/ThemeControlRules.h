#pragma once

#include "theme/Palette.h"

#include <QString>

#include <array>
#include <optional>

// The arithmetic of the theme controls, apart from their widgets.
namespace SpectrumBarRules {

inline constexpr double height = 28;
inline constexpr double trackHeight = 18;
inline constexpr double knobDiameter = 24;
// Left and right arrow keys move this far; accessibility adjust actions twice as far.
inline constexpr double keyStep = 0.01;
inline constexpr double adjustStep = 0.02;
// Where steps start when no knob shows.
inline constexpr double middle = 0.5;

// The width the knob's leading edge travels over: the bar less one knob,
// never below 1, so a very narrow bar still maps every x to a position.
double usableWidth(double width);
// The position under a pointer at x, unclamped.
double positionAt(double x, double width);
// The knob's leading edge for a position.
double knobLeft(double position, double width);
// What a screen reader reads: "Not set" without a knob, else the whole
// percentage (halves away from zero) and the run of the spectrum.
QString accessibleValue(std::optional<double> position);

// The spectrum as gradient stops: stop i at i/144. Built once per process.
inline constexpr int gradientStopCount = 145;
const std::array<Palette::Packed, gradientStopCount>& gradientStops();

} // namespace SpectrumBarRules

// Where the spectrum bar's knob stands and when a move asks the host to adopt
// a colour. The host hands in the seed it has adopted; a move reports the
// colour to choose only when it differs from that seed, so a drag over one
// colour reaches the host once, and the seed coming back from the host does
// not move the knob away from where the user put it.
class SpectrumKnob final {
public:
    explicit SpectrumKnob(std::optional<Palette::Packed> seed = std::nullopt);

    std::optional<Palette::Packed> seed() const { return seed_; }
    std::optional<double> position() const { return position_; }

    // The bar came on screen: the knob goes where the seed lies on the
    // spectrum, or away when it lies off it or is absent.
    void shown();
    // Moves to a position (clamped to 0..1); gives the colour there when the
    // host should adopt it.
    std::optional<Palette::Packed> moveTo(double position);
    // Moves by a step from the knob, or from the middle when no knob shows.
    std::optional<Palette::Packed> step(double delta);
    // The host's seed changed. A seed equal to the colour under the knob
    // keeps the knob; any other seed places it anew.
    void seedChanged(std::optional<Palette::Packed> seed);

private:
    void placeFromSeed();

    std::optional<Palette::Packed> seed_;
    std::optional<double> position_;
};

// The height of the Settings window's scroll view: the form's own height,
// capped to what the screen shows.
namespace ScreenCap {

inline constexpr int width = 600;
inline constexpr int screenMargin = 80;
inline constexpr int withoutScreen = 820;

// The visible screen height less the margin, or the fixed height without a screen.
int cap(std::optional<int> visibleScreenHeight);
// The content height up to the cap; the cap while nothing was measured.
int height(double contentHeight, int cap);

} // namespace ScreenCap
