#pragma once

#include "fonts/FontAxes.h"

#include <QString>

#include <cstdint>

// The rules of the variable-axis panel and its slider, apart from drawing.
namespace AxisRules {

// ----- The panel's values -----

// The axis's value in the map, or its default when the map lacks it.
double read(const AxisValues& values, const VariationAxis& axis);
// The map after writing a value: snapped to the axis, and the axis's entry
// removed when the snapped value is the default.
AxisValues write(AxisValues values, const VariationAxis& axis, double value);

// The sample text: the preview text, or the first preset when it is empty.
QString sampleText(const QString& previewText);

// One render of the panel's sample. The face index belongs to the key:
// two faces of one collection file share the path.
struct SampleKey {
    AxisValues values;
    QString text;
    QString path;
    std::int64_t faceIndex = 0;
    bool dark = false;
    double scale = 1;

    bool operator==(const SampleKey&) const = default;
};

// The sample's size and width in pixels.
inline constexpr double sampleSize = 40;
inline constexpr double sampleWidth = 340;
inline constexpr double stripHeight = 54;

// ----- Texts and what shows -----

bool showsResetAll(const AxisValues& values);
bool showsReset(const AxisValues& values, const VariationAxis& axis);
bool showsInstances(const VariationAxis& axis);
// "Put Weight back to 400".
QString resetHelp(const VariationAxis& axis);
// "Reset Weight".
QString resetLabel(const VariationAxis& axis);
// "Bold  700".
QString instanceTitle(const VariationAxis& axis, const AxisInstance& instance);
// "Pick a named weight".
QString instancesHelp(const VariationAxis& axis);
// "Weight presets".
QString instancesLabel(const VariationAxis& axis);
QString previewLabel(const QString& familyName);

// ----- The slider's geometry, x from the leading edge -----

struct Slider {
    double width = 0;
    double thumb = 20;

    // The width the thumb's centre travels: at least one pixel.
    double usable() const;
    // Where the value lies on the axis, 0 to 1; a value that is not a number counts as 0.
    static double fraction(double value, const VariationAxis& axis);
    // The thumb's centre for a value.
    double thumbCentre(double value, const VariationAxis& axis) const;
    // The unsnapped value under a pointer at x, pinned to the axis's range.
    double valueAt(double x, const VariationAxis& axis) const;
};

inline constexpr double sliderHeight = 28;
inline constexpr double sliderThumb = 20;
inline constexpr double sliderTrack = 4;

} // namespace AxisRules
