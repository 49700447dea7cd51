#pragma once

#include <QString>

#include <optional>

namespace FontFace {
class Face;
}

// Guesses of a family's class without a model or the network: from words in
// its name, from what its font file declares (OS/2 family class, PANOSE), and
// from the shape of its capital H. Every function is pure and safe from any
// number of threads at once.
namespace LocalClass {

// The classes font metadata can declare.
enum class Declared { serif, sans, script, ornamental, symbol };

// Both stem ends must be at least this much wider than the stem for a serif.
inline constexpr double serifBar = 1.25;

// The measurement of a face's capital H.
struct ShapeReading {
    // The larger of topRatio and bottomRatio.
    double ratio = 0;
    // Two plain upright stems of even width.
    bool isTextLike = false;
    // Width of the left stem's top end over the stem's width.
    double topRatio = 0;
    // The same for the bottom end.
    double bottomRatio = 0;

    bool operator==(const ShapeReading&) const = default;

    // "Serif" when both ends are flared, "Sans Serif" when neither is;
    // nothing when the glyph is not text-like or the ends disagree.
    std::optional<QString> familyClass() const;
};

// "Sans Serif", "Serif", "Script" or "Handwritten" from whole words of the
// name (letter case ignored); nothing when no keyword stands in it.
std::optional<QString> declared(const QString& name);

// True for the names of test, trial and demo fonts.
bool isTestFontName(const QString& name);

// The class an OS/2 sFamilyClass value (class in the high byte) declares,
// else what the PANOSE family kind and serif style declare.
std::optional<Declared> metadataClass(int os2Class, int panoseFamily, int panoseSerif);

// Rasterises the face's "H" at its size and measures its left stem; nothing
// when the glyph is missing, too small, too wide, or a scan row has no ink.
std::optional<ShapeReading> read(const FontFace::Face& font);

} // namespace LocalClass
