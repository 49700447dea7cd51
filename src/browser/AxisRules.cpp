/*
 * Turns axis values into what the panel shows, and slider positions into axis values, keeping no
 * state of its own. A map changed only through write has entries just for axes off their default.
 * The slider functions convert both ways between value and x; valueAt gives an unsnapped value,
 * and write does the snapping.
 */
#include "browser/AxisRules.h"

#include <algorithm>
#include <cmath>

namespace AxisRules {

double read(const AxisValues& values, const VariationAxis& axis) {
    const auto found = values.find(axis.id);
    return found == values.end() ? axis.defaultValue : found->second;
}

AxisValues write(AxisValues values, const VariationAxis& axis, double value) {
    const double snapped = axis.snap(value);
    // Dropping the entry at the default lets showsResetAll test just for an empty map.
    if (snapped == axis.defaultValue) {
        values.erase(axis.id);
    } else {
        values[axis.id] = snapped;
    }
    return values;
}

QString sampleText(const QString& previewText) {
    return previewText.isEmpty() ? QStringLiteral("AaBbCcDdEeFfGg") : previewText;
}

bool showsResetAll(const AxisValues& values) {
    return !values.empty();
}

bool showsReset(const AxisValues& values, const VariationAxis& axis) {
    return read(values, axis) != axis.defaultValue;
}

bool showsInstances(const VariationAxis& axis) {
    return axis.instances.size() >= 2;
}

QString resetHelp(const VariationAxis& axis) {
    return QStringLiteral("Put ") + axis.name + QStringLiteral(" back to ") + axis.format(axis.defaultValue);
}

QString resetLabel(const VariationAxis& axis) {
    return QStringLiteral("Reset ") + axis.name;
}

QString instanceTitle(const VariationAxis& axis, const AxisInstance& instance) {
    return instance.name + QStringLiteral("  ") + axis.format(instance.value);
}

QString instancesHelp(const VariationAxis& axis) {
    return QStringLiteral("Pick a named ") + axis.name.toLower();
}

QString instancesLabel(const VariationAxis& axis) {
    return axis.name + QStringLiteral(" presets");
}

QString previewLabel(const QString& familyName) {
    return QStringLiteral("Preview of ") + familyName + QStringLiteral(" with the current axis settings");
}

double Slider::usable() const {
    // The floor of 1 keeps valueAt from dividing by zero when the slider is no wider than its
    // thumb.
    return std::max(width - thumb, 1.0);
}

double Slider::fraction(double value, const VariationAxis& axis) {
    const double ratio = (value - axis.minimum) / (axis.maximum - axis.minimum);
    // On an axis whose minimum equals its maximum, that value gives 0/0; clamp would pass the NaN
    // on, so it is caught first.
    if (std::isnan(ratio)) {
        return 0;
    }
    return std::clamp(ratio, 0.0, 1.0);
}

double Slider::thumbCentre(double value, const VariationAxis& axis) const {
    return thumb / 2 + usable() * fraction(value, axis);
}

double Slider::valueAt(double x, const VariationAxis& axis) const {
    // Inverse of thumbCentre: with width 340 and thumb 20, x 170 gives 160 / 320 = 0.5, which is
    // 500 on an axis from 100 to 900.
    double ratio = (x - thumb / 2) / usable();
    if (std::isnan(ratio)) {
        ratio = 0;
    }
    return axis.minimum + (axis.maximum - axis.minimum) * std::clamp(ratio, 0.0, 1.0);
}

} // namespace AxisRules
