#pragma once

#include "platform/FontFace.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

// One named instance on one axis.
struct AxisInstance {
    // The instance's style name, such as Bold.
    QString name;
    double value = 0;

    bool operator==(const AxisInstance&) const = default;
};

// One variation axis of one face, with the slider behaviour the detail pane uses.
struct VariationAxis {
    // The tag as a big-endian number ('wght' is 2003265652).
    std::int64_t id = 0;
    QString name;
    double minimum = 0;
    double maximum = 0;
    double defaultValue = 0;
    // By value, ascending; each value once.
    std::vector<AxisInstance> instances;

    bool operator==(const VariationAxis&) const = default;

    QString tag() const;
    QString help() const;
    double step() const;
    double snap(double value) const;
    QString format(double value) const;
};

// Axis values by axis id.
using AxisValues = std::map<std::int64_t, double>;

// The variation axes of a face and faces at chosen axis values.
namespace FontAxes {

// The visible axes of the face, in the font's order, each with the named
// instances of the file that lie on it; empty on any failure.
std::vector<VariationAxis> axes(const QString& path, int faceIndex);

// The face itself when there are no values, else the same face at the same
// size with the given axis values.
FontFace::Face font(FontFace::Face face, const AxisValues& values);

} // namespace FontAxes
