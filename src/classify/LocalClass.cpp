/*
 * Sorts font families into classes by three independent routes: keywords in the name, class
 * numbers in the metadata, and the measured shape of a capital H. The name route tries its
 * patterns in order. The shape route starts in read, which gets the glyph's box, fills a raster of
 * fixed height and measures ink runs on chosen rows; ShapeReading::familyClass then turns the two
 * end ratios into a class. The static patterns, built on first use, are all that is kept between
 * calls.
 */
#include "classify/LocalClass.h"

#include "classify/GlyphRaster.h"
#include "platform/FontFace.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace LocalClass {

namespace {

// The words go into the pattern unescaped, so their bars separate alternatives. The word
// boundaries keep "hand" from matching in "Handel" and "test" from matching in "Testament".
QRegularExpression wordPattern(const char* words) {
    return QRegularExpression(QStringLiteral("\\b(%1)\\b").arg(QLatin1String(words)),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

struct NamePattern {
    QRegularExpression pattern;
    QString familyClass;
};

const std::array<NamePattern, 4>& namePatterns() {
    // The first pattern that matches decides, so "Sans Serif Pro" is sans.
    static const std::array<NamePattern, 4> patterns{{
        {wordPattern("sans|grotesk|grotesque"), QStringLiteral("Sans Serif")},
        {wordPattern("slab|serif"), QStringLiteral("Serif")},
        {wordPattern("script|calligraphy|calligraphic"), QStringLiteral("Script")},
        {wordPattern("hand|handwritten|handwriting|marker|scrawl"), QStringLiteral("Handwritten")},
    }};
    return patterns;
}

// The raster is always this tall; the outline is scaled to fill it.
constexpr int rasterHeight = 480;
constexpr int widestRaster = 1600;
// Heights of the scan rows, as fractions from the top. The gap between 0.36 and 0.64 steps over
// the middle of the H, where the crossbar would join both stems into one run.
constexpr std::array<double, 6> scanFractions{0.20, 0.28, 0.36, 0.64, 0.72, 0.80};
constexpr double evennessBar = 1.35;
// The left edge may wander by this share of the raster's height: at 480 rows, 28 pixels pass and
// 29 do not.
constexpr double driftBar = 0.06;
constexpr int endRows = 5;

using GlyphRaster::Run;

} // namespace

std::optional<QString> ShapeReading::familyClass() const {
    if (!isTextLike) {
        return std::nullopt;
    }
    if (topRatio >= serifBar && bottomRatio >= serifBar) {
        return QStringLiteral("Serif");
    }
    if (topRatio < serifBar && bottomRatio < serifBar) {
        return QStringLiteral("Sans Serif");
    }
    // Only one end is flared, as with ratios 1.4 and 1.1, so neither class is claimed.
    return std::nullopt;
}

std::optional<QString> declared(const QString& name) {
    for (const NamePattern& entry : namePatterns()) {
        if (entry.pattern.match(name).hasMatch()) {
            return entry.familyClass;
        }
    }
    return std::nullopt;
}

bool isTestFontName(const QString& name) {
    static const QRegularExpression pattern = wordPattern("test|trial|trl|demo");
    return pattern.match(name).hasMatch();
}

// A listed OS/2 class wins outright: 0x0805 shifts to 8 and gives sans whatever PANOSE says. Zero
// or an unlisted class leaves the choice to the PANOSE numbers.
std::optional<Declared> metadataClass(int os2Class, int panoseFamily, int panoseSerif) {
    // The subclass in the low byte does not matter; the shift keeps the sign.
    switch (os2Class >> 8) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
        return Declared::serif;
    case 8:
        return Declared::sans;
    case 9:
        return Declared::ornamental;
    case 10:
        return Declared::script;
    case 12:
        return Declared::symbol;
    default:
        break;
    }
    switch (panoseFamily) {
    case 2:
        if (panoseSerif >= 11 && panoseSerif <= 15) {
            return Declared::sans;
        }
        if (panoseSerif >= 2 && panoseSerif <= 10) {
            return Declared::serif;
        }
        // Serif styles 0, 1 and those above 15 decide nothing.
        return std::nullopt;
    case 3:
        return Declared::script;
    case 4:
        return Declared::ornamental;
    case 5:
        return Declared::symbol;
    default:
        return std::nullopt;
    }
}

std::optional<ShapeReading> read(const FontFace::Face& font) {
    const unsigned glyph = font.glyphIndex(U'H');
    const std::optional<GlyphRaster::Box> box = GlyphRaster::box(font, glyph);
    if (!box) {
        return std::nullopt;
    }
    const double w = box->width;
    const double h = box->height;
    // Besides refusing tiny glyphs, this keeps a zero height out of the division below.
    if (h < 10 || w < 2) {
        return std::nullopt;
    }
    const double s = rasterHeight / h;
    // Stays a double until it has been compared with widestRaster, so an enormous width is never
    // converted to int.
    const double scaledWidth = std::trunc(w * s) + 4;
    if (scaledWidth > widestRaster) {
        return std::nullopt;
    }
    const int width = int(scaledWidth);

    // Scale by s, then shift one outline unit right of the left edge and onto
    // the bottom row; the whole outline spans the raster's height.
    const std::optional<GlyphRaster::Raster> raster = GlyphRaster::fill(font, glyph, *box, s, s, 0, width, rasterHeight);
    if (!raster) {
        return std::nullopt;
    }
    const auto runsOf = [&](int index) { return GlyphRaster::inkRuns(raster->row(index), width); };

    std::array<Run, scanFractions.size()> leftmost{};
    std::array<std::size_t, scanFractions.size()> runCounts{};
    for (std::size_t i = 0; i < scanFractions.size(); ++i) {
        const std::vector<Run> runs = runsOf(int(scanFractions[i] * rasterHeight));
        // A run is at least one sample long, so past this check neither the stem nor the narrowest
        // width can be zero as a divisor.
        if (runs.empty()) {
            return std::nullopt;
        }
        leftmost[i] = runs.front();
        runCounts[i] = runs.size();
    }

    std::array<int, scanFractions.size()> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        widths[i] = leftmost[i].length;
    }
    std::array<int, scanFractions.size()> sorted = widths;
    std::sort(sorted.begin(), sorted.end());
    const double narrowest = sorted.front();
    const double widest = sorted.back();
    // The upper of the two middle widths: 60, 61, 61, 62, 63, 70 give 62, so one swollen row does
    // not set the stem's width.
    const double stem = sorted[3];

    // Looks at the leftmost run only, the left stem with its serif if it has one, and takes the
    // widest of five rows, so a rounded or faint outer row does not hide the flare.
    const auto widestEnd = [&](int first) {
        int best = 0;
        for (int index = first; index < first + endRows; ++index) {
            const std::vector<Run> runs = runsOf(index);
            if (!runs.empty()) {
                best = std::max(best, runs.front().length);
            }
        }
        return best;
    };
    const double top = widestEnd(0);
    const double bottom = widestEnd(rasterHeight - endRows);

    ShapeReading reading;
    // With a stem of 60, a top of 90 and a bottom of 84, the ratios are 1.5 and 1.4; both reach
    // serifBar, which reads as a serif face.
    reading.topRatio = top / stem;
    reading.bottomRatio = bottom / stem;
    reading.ratio = reading.topRatio > reading.bottomRatio ? reading.topRatio : reading.bottomRatio;

    int firstStart = leftmost.front().start;
    int lastStart = firstStart;
    for (const Run& run : leftmost) {
        firstStart = std::min(firstStart, run.start);
        lastStart = std::max(lastStart, run.start);
    }
    const double drift = double(lastStart - firstStart) / rasterHeight;
    const double evenness = widest / narrowest;
    // Each scan row must cross exactly two strokes; a row with one run or three makes the glyph
    // not text-like, though its ratios are still returned.
    const bool twoStems = std::all_of(runCounts.begin(), runCounts.end(), [](std::size_t n) { return n == 2; });
    reading.isTextLike = twoStems && evenness <= evennessBar && drift <= driftBar;
    return reading;
}

} // namespace LocalClass
