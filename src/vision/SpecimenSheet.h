#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// One fixed-size sheet of a family's representative face: what the vision
// model sees of the family, and what the reference window shows while the
// user labels it. The same face always gives the same image. Lengths are in
// pixels with the origin at the bottom left, y going up, as the layout is
// reasoned about; drawing turns them over.
namespace Specimen {

inline constexpr int width = 1000;
inline constexpr int height = 800;
inline constexpr double margin = 40;
inline constexpr double widest = 920;
inline constexpr double firstBaseline = 760;
// Steps down before and after a line, in multiples of its size.
inline constexpr double stepBefore = 1.1;
inline constexpr double stepAfter = 0.35;
// The size at which the face must open for a sheet at all.
inline constexpr double openingSize = 40;
inline constexpr double paragraphSize = 22;
// A face that has half of the probe's characters gets the Latin sheet; a
// name of which it has 80 % is its first line.
inline constexpr double probeBar = 0.5;
inline constexpr double nameBar = 0.8;

const QString& paragraph();
const QString& probe();
// The first line of a Latin sheet whose face lacks the family name.
const QString& standardWord();

enum class Kind { latin, covered };

// A line to set, before fitting.
struct Line {
    QString text;
    double size = 0;

    bool operator==(const Line&) const = default;
};

// A line as placed: the size it is set at (its own size times the fit
// factor, or its own size when the fitted size cannot be set) and its
// baseline.
struct Placed {
    QString text;
    double size = 0;
    double fit = 1;
    double baseline = 0;

    bool operator==(const Placed&) const = default;
};

// The Latin sheet's lines: the name when the face has enough of it.
std::vector<Line> latinLines(const QString& familyName, double nameCoverage);
// The covered sheet's lines: up to 10 and up to 40 covered characters.
std::vector<Line> coveredLines(const QString& ten, const QString& forty);

// The width of a text set at a size; nothing when the face cannot be set at
// that size.
using Measure = std::function<std::optional<double>(const QString& text, double size)>;

struct Placement {
    std::vector<Placed> lines;
    // Where y stands after the last line's lower step.
    double bottom = firstBaseline;
};

// Places the lines top down: a line that cannot be set is left out and the
// ones below move up; a line wider than the widest is set smaller so that it
// is about as wide as the widest, and only the step before it shrinks.
Placement place(const std::vector<Line>& lines, const Measure& measure);

// The paragraph's box below lines that ended at `bottom`: from (40, 30),
// 920 wide and max(bottom - 50, 60) high.
QRectF paragraphBox(double bottom);

// A run of a text: its UTF-16 offset and length.
struct Span {
    int start = 0;
    int length = 0;

    bool operator==(const Span&) const = default;
};

// Greedy word wrap: words (split at spaces) go on the line while they fit
// in `limit`; a word wider than the limit on its own is cut between
// characters. `advances` holds the advance of each UTF-16 offset (0 inside a
// cluster). Spaces at a break belong to neither line.
std::vector<Span> wrap(const QString& text, const std::vector<double>& advances, double limit);

// The complete layout of one face's sheet.
struct Layout {
    Kind kind = Kind::latin;
    std::vector<Placed> lines;
    // Latin sheet with its 22-pixel face only.
    std::optional<QRectF> paragraphBox;
    // The paragraph's lines that fit the box, with their baselines.
    std::vector<Placed> paragraphLines;
};

// The layout for the face, or nothing when it cannot be opened.
std::optional<Layout> layout(const QString& path, int faceIndex, const QString& familyName);

// The 1000 x 800 sheet, or nothing when the face cannot be opened.
std::optional<QImage> image(const QString& path, int faceIndex, const QString& familyName);
// The image as PNG bytes; nothing when it cannot be encoded.
std::optional<QByteArray> png(const QImage& image);

} // namespace Specimen
