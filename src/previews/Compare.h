#pragma once

#include "model/CompareList.h"
#include "model/PreviewSettings.h"
#include "render/PreviewFont.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The rules and tools behind the comparison window: how many families one
// comparison holds, how its list of family ids grows and is reordered, how
// many columns its grid gets, a face's vertical proportions, and the sample
// block set over several lines. Stateless; safe from any thread.
namespace Compare {

// The fewest and the most families in one comparison.
constexpr int familyMinimum = CompareList::minimum;
constexpr int familyMaximum = CompareList::maximum;

// True for 2, 3 or 4.
bool canCompare(int count);

// The model keeps the list of compared ids; these are its rules.
using CompareList::merged;
using CompareList::moved;

// The columns of the comparison grid: 1 when not side by side or fewer than
// two families; else the family count, stepped down (four straight to two)
// while a column would be narrower than the minimum.
int columns(int count, bool sideBySide, double availableWidth, double minimumColumnWidth);

// A face's vertical proportions, each a fraction of its size.
struct Metrics {
    double xHeight = 0;
    double capHeight = 0;
    double ascender = 0;
    // Positive, as fonts report descent.
    double descender = 0;
    // The width of "abcdefghijklmnopqrstuvwxyz" / 26.
    double averageWidth = 0;

    bool operator==(const Metrics&) const = default;

    static Metrics of(const PreviewFont& font);
    // xHeight / capHeight; 0 when capHeight is not above 0.
    double xToCap() const;
};

// The metrics of a face opened at 100; nothing when it cannot be opened.
std::optional<Metrics> metrics(const QString& path, int faceIndex);

// The value with exactly two decimals and a full stop, whatever the locale.
QString format(double value);

// The most lines a sample block draws unless told otherwise.
constexpr int defaultBlockLines = 12;

// Text set over as many lines as the width needs (at most `maxLines`, the
// last one cut with "…" when more would follow), at the point size (times the
// x-height factor for "Match x-height"; a block is never fitted to its
// width). A null image for nothing. Characters the face lacks are faded.
QImage renderBlock(const QString& path, int faceIndex, const QString& text, double size, double width,
                   double scale, const QColor& colour = Qt::black,
                   PreviewScaling scaling = PreviewScaling::trueSize, int maxLines = defaultBlockLines);

// Where a block's lines end: UTF-16 offsets into the text, one past each
// line's last character. Lines break at line-break opportunities, a word
// wider than the width between user-perceived characters; trailing white
// space does not count against the width.
std::vector<int> lineEnds(const QString& text, const std::vector<double>& advances, double width);

} // namespace Compare
