/*
 * Turns pointer positions into places on the spectrum, keeps the knob in step with the seed the
 * host adopted, and works out the scroll view's height. A pointer's x passes through positionAt,
 * unclamped, to moveTo, which clamps it and hands back a colour only when that colour differs from
 * the seed.
 */
#include "settings/ThemeControlRules.h"

#include <algorithm>
#include <cmath>

namespace SpectrumBarRules {

double usableWidth(double width) {
    return std::max(width - knobDiameter, 1.0);
}

double positionAt(double x, double width) {
    // Taking off half a knob puts the knob's centre under the pointer: on a bar 324 wide, x = 162
    // gives (162 - 12) / 300 = 0.5.
    return (x - knobDiameter / 2) / usableWidth(width);
}

double knobLeft(double position, double width) {
    return usableWidth(width) * position;
}

QString accessibleValue(std::optional<double> position) {
    if (!position)
        return QStringLiteral("Not set");
    const long percent = std::lround(*position * 100);
    return QStringLiteral("%1 percent, white to rainbow to black").arg(percent);
}

const std::array<Palette::Packed, gradientStopCount>& gradientStops() {
    static const std::array<Palette::Packed, gradientStopCount> stops = [] {
        std::array<Palette::Packed, gradientStopCount> out{};
        for (int i = 0; i < gradientStopCount; ++i)
            out[std::size_t(i)] = Palette::spectrumColor(double(i) / (gradientStopCount - 1));
        return out;
    }();
    return stops;
}

} // namespace SpectrumBarRules

SpectrumKnob::SpectrumKnob(std::optional<Palette::Packed> seed) : seed_(seed) {}

void SpectrumKnob::shown() {
    placeFromSeed();
}

void SpectrumKnob::placeFromSeed() {
    position_ = seed_ ? Palette::spectrumPosition(*seed_) : std::nullopt;
}

std::optional<Palette::Packed> SpectrumKnob::moveTo(double position) {
    // NaN would pass a plain clamp untouched.
    const double p = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, 1.0);
    // The knob moves even when no colour is handed back, so it still follows the pointer across
    // positions that share the seed's colour.
    position_ = p;
    const Palette::Packed colour = Palette::spectrumColor(p);
    if (seed_ && *seed_ == colour)
        return std::nullopt;
    return colour;
}

std::optional<Palette::Packed> SpectrumKnob::step(double delta) {
    return moveTo(position_.value_or(SpectrumBarRules::middle) + delta);
}

void SpectrumKnob::seedChanged(std::optional<Palette::Packed> seed) {
    seed_ = seed;
    if (position_ && seed && *seed == Palette::spectrumColor(*position_))
        return;
    placeFromSeed();
}

namespace ScreenCap {

int cap(std::optional<int> visibleScreenHeight) {
    return visibleScreenHeight ? *visibleScreenHeight - screenMargin : withoutScreen;
}

int height(double contentHeight, int cap) {
    // Rounding up keeps a fraction of a pixel from cutting off the last line: 612.3 under a cap of
    // 820 gives 613.
    if (contentHeight > 0)
        return int(std::ceil(std::min(contentHeight, double(cap))));
    return cap;
}

} // namespace ScreenCap
