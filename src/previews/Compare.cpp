/*
 * Measures fonts for comparison and draws blocks of text as images. To draw, the font is opened
 * and scaled, the whole text is shaped once for its advances, lineEnds turns these into break
 * positions, and each shown line is then shaped and drawn by itself. Positions are QString
 * offsets, and a line runs from the previous end to its own. Metrics are fractions of the font
 * size, so they compare across sizes.
 */
#include "previews/Compare.h"

#include "previews/PreviewRenderer.h"
#include "render/TextLine.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace Compare {

bool canCompare(int count) { return count >= familyMinimum && count <= familyMaximum; }

int columns(int count, bool sideBySide, double availableWidth, double minimumColumnWidth) {
    if (!sideBySide || count < 2) {
        return 1;
    }
    int n = count;
    while (availableWidth / n < minimumColumnWidth) {
        // Four columns fall back to two, never three, which would leave one item alone in a second
        // row. Four items in a width of 700 with a minimum of 200 get 175 each, so two columns of
        // 350 are used.
        n = n == 4 ? 2 : n - 1;
        if (n <= 1) {
            return 1;
        }
    }
    return n;
}

Metrics Metrics::of(const PreviewFont& font) {
    Metrics m;
    const double s = font.size;
    // Written as a negation so that NaN is caught too; the divisions below need a positive size.
    if (!(s > 0)) {
        return m;
    }
    const double t = TextLine::shape(font, QStringLiteral("abcdefghijklmnopqrstuvwxyz")).width();
    m.xHeight = font.xHeight() / s;
    m.capHeight = font.capHeight() / s;
    m.ascender = font.ascent() / s;
    m.descender = font.descent() / s;
    // The mean advance of the 26 letters: a width of 1300 at size 100 gives 1300 / 26 / 100 = 0.5.
    m.averageWidth = t / 26 / s;
    return m;
}

double Metrics::xToCap() const { return capHeight > 0 ? xHeight / capHeight : 0; }

std::optional<Metrics> metrics(const QString& path, int faceIndex) {
    const std::optional<PreviewFont> font = PreviewRenderer::font(path, faceIndex, 100);
    if (!font) {
        return std::nullopt;
    }
    return Metrics::of(*font);
}

QString format(double value) {
    // printf's "%.2f" rounding, but never the locale's decimal comma.
    std::array<char, 64> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, 2);
    // A very large number does not fit in 64 characters; QString::number has no such bound and
    // uses no locale either.
    if (error != std::errc()) {
        return QString::number(value, 'f', 2);
    }
    return QString::fromLatin1(buffer.data(), end - buffer.data());
}

// Breaks greedily. With advances of 10 and a width of 55, "aaa bbb ccc" can break at 4, 8 and 11;
// 0 to 8 measures 70 without its last space, so the line ends at 4, and the result is 4, 8, 11.
std::vector<int> lineEnds(const QString& text, const std::vector<double>& advances, double width) {
    std::vector<int> ends;
    const int n = static_cast<int>(text.size());
    if (n == 0) {
        return ends;
    }
    // Running sums, so any range is measured by one subtraction. Offsets without an advance count
    // as 0.
    std::vector<double> prefix(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double advance = i < static_cast<int>(advances.size()) ? advances[static_cast<std::size_t>(i)] : 0;
        prefix[static_cast<std::size_t>(i) + 1] = prefix[static_cast<std::size_t>(i)] + advance;
    }
    // Trailing white space hangs past the edge.
    const auto widthOf = [&](int from, int to) {
        int end = to;
        while (end > from && text.at(end - 1).isSpace()) {
            --end;
        }
        return prefix[static_cast<std::size_t>(end)] - prefix[static_cast<std::size_t>(from)];
    };

    struct Opportunity {
        int at;
        bool mandatory;
    };
    std::vector<Opportunity> opportunities;
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    for (qsizetype at = lines.toNextBoundary(); at > 0; at = lines.toNextBoundary()) {
        const bool mandatory = lines.boundaryReasons().testFlag(QTextBoundaryFinder::MandatoryBreak);
        // The end of the text is never marked mandatory; the last line is closed after the loop
        // instead.
        opportunities.push_back({static_cast<int>(at), mandatory && at < n});
        if (at >= n) {
            break;
        }
    }
    if (opportunities.empty() || opportunities.back().at != n) {
        opportunities.push_back({n, false});
    }
    std::vector<int> graphemes;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = characters.toNextBoundary(); at > 0; at = characters.toNextBoundary()) {
        graphemes.push_back(static_cast<int>(at));
        if (at >= n) {
            break;
        }
    }

    int start = 0;
    int lastFit = -1;
    std::size_t i = 0;
    while (i < opportunities.size()) {
        const Opportunity& o = opportunities[i];
        if (o.at <= start) {
            ++i;
            continue;
        }
        if (widthOf(start, o.at) <= width) {
            lastFit = o.at;
            if (o.mandatory) {
                ends.push_back(o.at);
                start = o.at;
                lastFit = -1;
            }
            ++i;
            continue;
        }
        // i is not advanced: the same opportunity is measured again from the new start.
        if (lastFit > start) {
            ends.push_back(lastFit);
            start = lastFit;
            lastFit = -1;
            continue;
        }
        // One word wider than the line: break it between characters, at
        // least one character a line.
        int cut = -1;
        // With advances of 10 and a width of 35, an eight-letter word is cut at 3 and 6, and the
        // last two letters stay open for what follows.
        for (const int g : graphemes) {
            if (g <= start) {
                continue;
            }
            if (g >= o.at || widthOf(start, g) > width) {
                // Even a first character that is too wide is taken, since otherwise start would
                // not move and the loop would not end.
                if (cut < 0) {
                    cut = g;
                }
                break;
            }
            cut = g;
        }
        if (cut < 0 || cut > o.at) {
            cut = o.at;
        }
        ends.push_back(cut);
        start = cut;
        lastFit = -1;
    }
    if (start < n) {
        ends.push_back(n);
    }
    return ends;
}

QImage renderBlock(const QString& path, int faceIndex, const QString& text, double size, double width,
                   double scale, const QColor& colour, PreviewScaling scaling, int maxLines) {
    if (text.isEmpty() || !(width > 8)) {
        return {};
    }
    double p = size * scale;
    std::optional<PreviewFont> opened = PreviewRenderer::font(path, faceIndex, p);
    if (!opened) {
        return {};
    }
    // The factor is measured on the opened font, so the font is opened at the plain size first and
    // resized afterwards.
    if (scaling == PreviewScaling::xHeight) {
        p *= PreviewRenderer::xHeightFactor(*opened);
    }
    const PreviewFont font = opened->atSize(p);
    const double w = width * scale;

    TextLine::Style style;
    style.underlineMissing = false;
    const TextLine whole = TextLine::shape(font, text, style);
    const std::vector<int> ends = lineEnds(text, whole.advancesByOffset(), w);
    if (ends.empty()) {
        return {};
    }
    // A negative maxLines counts as 0, which makes the height 0 and returns an empty image below.
    const int shown = std::min(static_cast<int>(ends.size()), std::max(0, maxLines));
    // At least a fifth of the size is left between lines: ascent 18, descent 5, no leading and
    // size 20 give 18 + 5 + 4 = 27. Rounding up keeps baselines whole pixels apart.
    const double lineHeight = std::ceil(font.ascent() + font.descent() + std::max(font.leading(), 0.2 * font.size));
    const double bitmapHeight = std::ceil(lineHeight * shown);
    const double bitmapWidth = std::ceil(w);
    if (!(bitmapHeight >= 1 && bitmapHeight <= 15999) || !(bitmapWidth >= 1 && bitmapWidth <= 15999)) {
        return {};
    }
    QImage image(static_cast<int>(bitmapWidth), static_cast<int>(bitmapHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    int start = 0;
    for (int i = 0; i < shown; ++i) {
        const int end = ends[static_cast<std::size_t>(i)];
        const QPointF origin(0, lineHeight * i + font.ascent());
        // More text follows the last shown line, so everything left is shaped, not just this line;
        // it then runs past the edge and can be truncated there.
        if (i == shown - 1 && static_cast<int>(ends.size()) > shown) {
            const TextLine rest = TextLine::shape(font, text.mid(start), style);
            const std::optional<TextLine> cut = rest.truncated(w - 2);
            (cut ? *cut : rest).draw(painter, origin, colour);
        } else {
            TextLine::shape(font, text.mid(start, end - start), style).draw(painter, origin, colour);
        }
        start = end;
    }
    painter.end();
    return image;
}

} // namespace Compare
