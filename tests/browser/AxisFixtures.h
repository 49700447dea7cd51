#pragma once

#include "fonts/FontAxes.h"

// Two axes for the axis panel's tests: a wide one with two named instances,
// and a narrow one with a single instance.
namespace axisfixtures {

inline VariationAxis weight() {
    VariationAxis axis;
    axis.id = 0x77676874;
    axis.name = "Weight";
    axis.minimum = 100;
    axis.maximum = 900;
    axis.defaultValue = 400;
    axis.instances = {{"Light", 300}, {"Bold", 700}};
    return axis;
}

inline VariationAxis grade() {
    VariationAxis axis;
    axis.id = 0x47524144;
    axis.name = "Grade";
    axis.minimum = -1;
    axis.maximum = 1;
    axis.defaultValue = 0;
    axis.instances = {{"Regular", 0}};
    return axis;
}

} // namespace axisfixtures
