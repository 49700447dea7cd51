/*
 * Reads the variation axes of one face and makes a face at chosen axis values. FontAxes::axes
 * works on the file's usable copy, turns each visible axis into a VariationAxis and attaches the
 * named instances found among all the file's faces. The slider methods of VariationAxis need only
 * that axis's id and range, and FontAxes::font takes values keyed by the same ids. Nothing is kept
 * between calls.
 */
#include "fonts/FontAxes.h"

#include "fonts/FontRepair.h"

#include <algorithm>
#include <cmath>

namespace {

// A named instance of the file as a candidate for the axes it lies on.
struct Candidate {
    QString style;
    FontFace::Variation variation;
};

} // namespace

// Takes the id apart from its highest byte down: 0x77676874 gives 0x77, 0x67, 0x68 and 0x74, which
// read "wght".
QString VariationAxis::tag() const {
    const char bytes[4] = {static_cast<char>((id >> 24) & 0xFF), static_cast<char>((id >> 16) & 0xFF),
                           static_cast<char>((id >> 8) & 0xFF), static_cast<char>(id & 0xFF)};
    return QString::fromUtf8(bytes, 4);
}

QString VariationAxis::help() const {
    const QString t = tag();
    if (t == QLatin1String("wght")) return QStringLiteral("How thick the strokes are.");
    if (t == QLatin1String("wdth")) return QStringLiteral("How narrow or wide the letters are.");
    if (t == QLatin1String("slnt")) return QStringLiteral("How far the letters lean, in degrees.");
    if (t == QLatin1String("ital"))
        return QStringLiteral("Switches between upright and italic letters.");
    if (t == QLatin1String("opsz"))
        return QStringLiteral("Adjusts detail and spacing for the size the text is shown at.");
    return QStringLiteral("A custom axis of this font (") + t + QStringLiteral(").");
}

// A range of 100 to 900 moves by 1, one of 0 to 1 by 0.01. The bound of 20 is repeated in snap and
// format, so the three must change together or the text shown would no longer fit the steps.
double VariationAxis::step() const { return maximum - minimum >= 20 ? 1 : 0.01; }

double VariationAxis::snap(double value) const {
    // A value that is not a number (a slider with no width) counts as the minimum.
    const double clamped = std::isnan(value) ? minimum : value < minimum ? minimum : value > maximum ? maximum : value;
    if (maximum - minimum >= 20) {
        return std::round(clamped);
    }
    // Rounds to the nearest hundredth: 0.237 becomes 23.7 steps, then 24, then 0.24.
    return std::round(clamped / 0.01) * 0.01;
}

QString VariationAxis::format(double value) const {
    if (maximum - minimum >= 20) {
        return QString::number(static_cast<long long>(std::round(value)));
    }
    return QString::asprintf("%.2f", value);
}

namespace FontAxes {

std::vector<VariationAxis> axes(const QString& path, int faceIndex) {
    std::vector<VariationAxis> result;
    const auto file = FontFile::open(FontRepair::usableURL(path));
    const std::vector<FontFace::Entry> list = FontFace::faceList(file);
    // An empty face list ends here too, whatever the index.
    if (faceIndex < 0 || static_cast<std::size_t>(faceIndex) >= list.size()) {
        return result;
    }
    const std::optional<FontFace::Face> face = FontFace::Face::open(file, faceIndex, 12);
    if (!face) {
        return result;
    }
    const std::vector<FontFace::Axis> fontAxes = face->axes();
    if (fontAxes.empty()) {
        return result;
    }
    // Every face of the file offers its instance, as long as it names a
    // style and sits away from the default on at most one axis.
    std::vector<Candidate> candidates;
    for (const FontFace::Entry& entry : list) {
        if (!entry.names.style.isEmpty() && entry.variation.size() < 2) {
            candidates.push_back({entry.names.style, entry.variation});
        }
    }
    for (const FontFace::Axis& source : fontAxes) {
        // Written as a negated comparison so that a bound that is not a number also drops the
        // axis, along with a range of no width.
        if (!(source.minimum < source.maximum) || source.isHidden) {
            continue;
        }
        VariationAxis axis;
        axis.id = static_cast<std::int64_t>(source.tag);
        axis.minimum = source.minimum;
        axis.maximum = source.maximum;
        axis.defaultValue = source.defaultValue;
        axis.name = source.name.isEmpty() || source.name == axis.tag() ? axis.tag().toUpper()
                                                                       : source.name;
        for (const Candidate& candidate : candidates) {
            // An instance without a variation sits at the default of every axis, so each axis is
            // offered it. One with a single value goes to that axis alone: a Bold at wght 700 is
            // passed over for wdth.
            double value = axis.defaultValue;
            if (!candidate.variation.empty()) {
                const auto found = candidate.variation.find(source.tag);
                if (found == candidate.variation.end()) {
                    continue;
                }
                value = found->second;
            }
            // The first face in file order keeps a value; a later style at exactly the same value
            // is left out.
            const bool taken = std::any_of(axis.instances.begin(), axis.instances.end(),
                                           [value](const AxisInstance& i) { return i.value == value; });
            if (value >= axis.minimum && value <= axis.maximum && !taken) {
                axis.instances.push_back({candidate.style, value});
            }
        }
        std::stable_sort(axis.instances.begin(), axis.instances.end(),
                         [](const AxisInstance& a, const AxisInstance& b) { return a.value < b.value; });
        result.push_back(std::move(axis));
    }
    return result;
}

FontFace::Face font(FontFace::Face face, const AxisValues& values) {
    if (values.empty()) {
        return face;
    }
    FontFace::Variation variation;
    for (const auto& [id, value] : values) {
        variation[static_cast<FontFace::Tag>(id)] = value;
    }
    std::optional<FontFace::Face> varied = face.withVariation(variation);
    // When the variation cannot be made, the caller gets the unvaried face back with no sign of
    // the failure.
    return varied ? std::move(*varied) : std::move(face);
}

} // namespace FontAxes
