#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace FontFace {
class Face;
}

// The few shape facts the library shows and filters on, from what the font
// engine reports about a face: width classes, a weight from style words,
// caps-only faces and the width range of a variable face's width axis.
namespace FontTraits {

// "Condensed", "Normal", "Extended": the display order of width classes.
const QStringList& widthNames();
inline constexpr double condensedLimit = -0.15;
inline constexpr double extendedLimit = 0.15;

// The width classes of a face: its width trait, widened by its width axis
// when it has one.
QSet<QString> widthClasses(std::optional<double> axisLow, std::optional<double> axisHigh,
                           double widthTrait);

// The weight to use: the style words decide for a face that reports
// regular with an OS/2 weight class of regular or nothing.
double weight(const QString& style, int os2Weight, double weightTrait);

// The weight the words of a style name suggest, or nothing.
std::optional<double> styleWeight(const QString& style);

// The width traits of the ends of the face's width axis, or nothing.
std::optional<std::pair<double, double>> axisWidthRange(const FontFace::Face& font);

// The width trait of a 'wdth' axis value; 0 for a value that is not a number.
double widthTrait(double axisValue);

// True when the face draws its lowercase letters as its capitals.
bool isCapsOnly(const FontFace::Face& font);

} // namespace FontTraits
