#include "classify/LocalClass.h"

#include "platform/FontFace.h"

#include <QRegularExpression>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace LocalClass {

namespace {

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
constexpr std::array<double, 6> scanFractions{0.20, 0.28, 0.36, 0.64, 0.72, 0.80};
constexpr double evennessBar = 1.35;
constexpr double driftBar = 0.06;
constexpr int endRows = 5;

struct Run {
    int start = 0;
    int length = 0;
};

// The runs of ink (bytes of 128 or more) in one raster row, left to right.
std::vector<Run> runsOf(const std::uint8_t* row, int width) {
    std::vector<Run> runs;
    int column = 0;
    while (column < width) {
        if (row[column] < 128) {
            ++column;
            continue;
        }
        const int start = column;
        while (column < width && row[column] >= 128) {
            ++column;
        }
        runs.push_back({start, column - start});
    }
    return runs;
}

// Owns a copy of a glyph outline.
struct OutlineCopy {
    FT_Library library = nullptr;
    FT_Outline outline{};
    bool made = false;
    ~OutlineCopy() {
        if (made) {
            FT_Outline_Done(library, &outline);
        }
    }
};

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
    FT_Face face = font.handle();
    const unsigned glyph = font.glyphIndex(U'H');
    if (face == nullptr || glyph == 0) {
        return std::nullopt;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points == 0) {
        return std::nullopt;
    }

    // The outline's box, in points at the face's size.
    FT_BBox box{};
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const double minX = box.xMin / 64.0;
    const double minY = box.yMin / 64.0;
    const double w = (box.xMax - box.xMin) / 64.0;
    const double h = (box.yMax - box.yMin) / 64.0;
    if (h < 10 || w < 2) {
        return std::nullopt;
    }
    const double s = rasterHeight / h;
    const double scaledWidth = std::trunc(w * s) + 4;
    if (scaledWidth > widestRaster) {
        return std::nullopt;
    }
    const int width = int(scaledWidth);

    OutlineCopy copy;
    copy.library = face->glyph->library;
    const FT_Outline& source = face->glyph->outline;
    if (FT_Outline_New(copy.library, FT_UInt(source.n_points), source.n_contours, &copy.outline) != 0) {
        return std::nullopt;
    }
    copy.made = true;
    if (FT_Outline_Copy(&source, &copy.outline) != 0) {
        return std::nullopt;
    }
    // Scale by s, then shift one outline unit right of the left edge and onto
    // the bottom row; the whole outline spans the raster's height.
    copy.outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;
    for (int i = 0; i < copy.outline.n_points; ++i) {
        FT_Vector& point = copy.outline.points[i];
        const double x = (point.x / 64.0 + 1 - minX) * s;
        const double y = (point.y / 64.0 - minY) * s;
        point.x = FT_Pos(std::llround(x * 64));
        point.y = FT_Pos(std::llround(y * 64));
    }

    std::vector<std::uint8_t> pixels(std::size_t(width) * rasterHeight, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = rasterHeight;
    bitmap.width = unsigned(width);
    bitmap.pitch = width; // row 0 is the top row
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(copy.library, &copy.outline, &bitmap) != 0) {
        return std::nullopt;
    }
    const auto row = [&](int index) { return pixels.data() + std::size_t(index) * std::size_t(width); };

    std::array<Run, scanFractions.size()> leftmost{};
    std::array<std::size_t, scanFractions.size()> runCounts{};
    for (std::size_t i = 0; i < scanFractions.size(); ++i) {
        const std::vector<Run> runs = runsOf(row(int(scanFractions[i] * rasterHeight)), width);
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
    const double stem = sorted[3];

    const auto widestEnd = [&](int first) {
        int best = 0;
        for (int index = first; index < first + endRows; ++index) {
            const std::vector<Run> runs = runsOf(row(index), width);
            if (!runs.empty()) {
                best = std::max(best, runs.front().length);
            }
        }
        return best;
    };
    const double top = widestEnd(0);
    const double bottom = widestEnd(rasterHeight - endRows);

    ShapeReading reading;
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
    const bool twoStems = std::all_of(runCounts.begin(), runCounts.end(), [](std::size_t n) { return n == 2; });
    reading.isTextLike = twoStems && evenness <= evennessBar && drift <= driftBar;
    return reading;
}

} // namespace LocalClass
