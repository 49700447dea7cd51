/*
 * Lays out and draws a type specimen sheet for one font face, then encodes it as PNG. The layout
 * opens the face, chooses the text by how much of the Latin probe the face covers, and fits and
 * stacks the lines. For a Latin face it also wraps a paragraph into the space below. Drawing takes
 * that finished plan and asks for the face again at each planned size. Positions have y going up
 * until the moment of drawing.
 */
#include "vision/SpecimenSheet.h"

#include "render/PreviewFont.h"
#include "render/TextCoverage.h"
#include "render/TextLine.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace Specimen {

namespace {

// Characters a face lacks are drawn from a fallback face, as a text engine
// does; nothing is faded or marked on the sheet. A sheet is drawn once, so
// its glyphs stay out of the previews' cache.
const TextLine::Style sheetStyle{1.0, false, false};

// Measuring, wrapping and drawing all shape through here with one style, so that a width found in
// the layout holds when the line is drawn.
TextLine shaped(const PreviewFont& font, const QString& text) {
    return TextLine::shape(font, text, sheetStyle);
}

// The end of the longest run of whole characters from `start` within `end`
// that fits `limit`; at least one character.
int cutWithin(const QString& text, const std::vector<double>& advances, int start, int end, double limit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(start);
    double used = 0;
    int cut = start;
    // The finder gives -1 past the last boundary, which ends the loop, as does a boundary beyond
    // the word's end.
    for (int next = static_cast<int>(finder.toNextBoundary()); next > 0 && next <= end;
         next = static_cast<int>(finder.toNextBoundary())) {
        double step = 0;
        for (int i = cut; i < next; ++i) {
            step += advances[static_cast<std::size_t>(i)];
        }
        // The first character is taken even when it alone is wider than the limit. Otherwise the
        // cut would stay at the start and wrap would add empty spans without end.
        if (cut > start && used + step > limit) {
            break;
        }
        used += step;
        cut = next;
    }
    return cut;
}

} // namespace

const QString& paragraph() {
    static const QString text = QStringLiteral(
        "Typography is the craft of arranging type to make written language legible, readable and appealing when "
        "displayed. Quick wafting zephyrs vex bold Jim; the five boxing wizards jump quickly over 1,234 lazy dogs.");
    return text;
}

const QString& probe() {
    static const QString text = QStringLiteral("AaBbCcHhOoQq");
    return text;
}

const QString& standardWord() {
    static const QString text = QStringLiteral("Hamburgefonstiv");
    return text;
}

std::vector<Line> latinLines(const QString& familyName, double nameCoverage) {
    return {
        {nameCoverage >= nameBar ? familyName : standardWord(), 96},
        {QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), 46},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"), 46},
        {QStringLiteral("0123456789 &?!@$%(.,;:)"), 46},
    };
}

std::vector<Line> coveredLines(const QString& ten, const QString& forty) {
    return {{ten, 96}, {forty, 40}};
}

// A 96-pixel line measured 1150 wide gets fit 920 / 1150 = 0.8 and size 76.8. Its baseline is 760
// - 96 * 0.8 * 1.1 = 675.52. The step after it uses the full 96, so y ends at 675.52 - 33.6 =
// 641.92.
Placement place(const std::vector<Line>& lines, const Measure& measure) {
    Placement placement;
    double y = firstBaseline;
    for (const Line& line : lines) {
        const std::optional<double> width = measure(line.text, line.size);
        if (!width) {
            continue;
        }
        double fit = 1;
        double size = line.size;
        // The second measurement only tells whether the fitted size can be set; its width is not
        // used, so the line may come out slightly off the widest.
        if (*width > 1 && widest / *width < 1) {
            fit = widest / *width;
            // A fitted size that cannot be set leaves the line at its own
            // size, too wide; the step before it shrinks all the same.
            if (measure(line.text, line.size * fit)) {
                size = line.size * fit;
            }
        }
        y -= line.size * fit * stepBefore;
        placement.lines.push_back(Placed{line.text, size, fit, y});
        y -= line.size * stepAfter;
    }
    placement.bottom = y;
    return placement;
}

// With bottom at 641.92 the height is 591.92 and the upper edge 621.92, 20 below the lines. The
// floor of 60 keeps the box usable when the lines end low, though it may then reach up into them.
QRectF paragraphBox(double bottom) {
    return QRectF(margin, 30, widest, std::max(bottom - 50, 60.0));
}

// The advances must have an entry for each UTF-16 offset of the text, as they are read without a
// bounds check. A negative lineStart means that no line is open.
std::vector<Span> wrap(const QString& text, const std::vector<double>& advances, double limit) {
    const int size = static_cast<int>(text.size());
    const auto widthOf = [&](int from, int to) {
        double sum = 0;
        for (int i = from; i < to; ++i) {
            sum += advances[static_cast<std::size_t>(i)];
        }
        return sum;
    };
    std::vector<Span> spans;
    int lineStart = -1;
    int lineEnd = -1;
    double lineWidth = 0;
    int i = 0;
    while (i < size) {
        if (text.at(i) == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        int wordEnd = i;
        while (wordEnd < size && text.at(wordEnd) != QLatin1Char(' ')) {
            ++wordEnd;
        }
        const double wordWidth = widthOf(i, wordEnd);
        if (lineStart >= 0) {
            // The spaces between the words count towards the width. With limit 100, an open line
            // of 60 and a space of 5, a word of 30 joins at 95, while one of 40 would make 105 and
            // closes the line.
            const double joined = lineWidth + widthOf(lineEnd, i) + wordWidth;
            if (joined <= limit) {
                lineWidth = joined;
                lineEnd = wordEnd;
                i = wordEnd;
                continue;
            }
            spans.push_back(Span{lineStart, lineEnd - lineStart});
            lineStart = -1;
        }
        // The word starts a line; one wider than the limit is cut.
        int start = i;
        double width = wordWidth;
        // Five characters of 30 with limit 100 are cut after three, at 90. The remaining 60
        // becomes the open line, which the next word may still join.
        while (width > limit) {
            const int cut = cutWithin(text, advances, start, wordEnd, limit);
            spans.push_back(Span{start, cut - start});
            start = cut;
            width = widthOf(start, wordEnd);
        }
        // Nothing is left over when the cuts used up the whole word, as when each character is
        // wider than the limit.
        if (start < wordEnd) {
            lineStart = start;
            lineEnd = wordEnd;
            lineWidth = width;
        }
        i = wordEnd;
    }
    if (lineStart >= 0) {
        spans.push_back(Span{lineStart, lineEnd - lineStart});
    }
    return spans;
}

std::optional<Layout> layout(const QString& path, int faceIndex, const QString& familyName) {
    const std::optional<PreviewFont> opened = PreviewFonts::font(path, faceIndex, openingSize);
    if (!opened) {
        return std::nullopt;
    }
    Layout result;
    std::vector<Line> lines;
    // A coverage of exactly the bar still counts as Latin.
    if (TextCoverage::coverage(*opened, probe()) >= probeBar) {
        result.kind = Kind::latin;
        lines = latinLines(familyName, TextCoverage::coverage(*opened, familyName));
    } else {
        result.kind = Kind::covered;
        lines = coveredLines(TextCoverage::coveredSample(*opened, 10), TextCoverage::coveredSample(*opened, 40));
    }
    const Placement placement = place(lines, [&](const QString& text, double size) -> std::optional<double> {
        const std::optional<PreviewFont> font = PreviewFonts::font(path, faceIndex, size);
        if (!font) {
            return std::nullopt;
        }
        return shaped(*font, text).width();
    });
    result.lines = placement.lines;
    // A covered sheet ends here, since its face lacks too much of the Latin alphabet for the
    // paragraph; the box stays unset.
    if (result.kind == Kind::covered) {
        return result;
    }
    const std::optional<PreviewFont> small = PreviewFonts::font(path, faceIndex, paragraphSize);
    // The sheet is still good without its paragraph, so the lines placed so far are returned.
    if (!small) {
        return result;
    }
    const QRectF box = paragraphBox(placement.bottom);
    result.paragraphBox = box;
    const QString& text = paragraph();
    const std::vector<Span> spans = wrap(text, shaped(*small, text).advancesByOffset(), box.width());
    // Lines hang from the box's top by the face's ascent and follow one
    // another by its line height; a line that would pass the box's foot is
    // left out with all after it.
    const double lineHeight = small->ascent() + small->descent() + small->leading();
    // QRectF takes the smaller y as its top, but here y goes up, so the upper edge is y plus
    // height.
    const double top = box.y() + box.height();
    const double foot = box.y();
    double baseline = top - small->ascent();
    for (const Span& span : spans) {
        // The tiny tolerance keeps a line that ends exactly on the foot from being lost to
        // rounding.
        if (baseline - small->descent() < foot - 1e-9) {
            break;
        }
        result.paragraphLines.push_back(Placed{text.mid(span.start, span.length), paragraphSize, 1, baseline});
        baseline -= lineHeight;
    }
    return result;
}

std::optional<QImage> image(const QString& path, int faceIndex, const QString& familyName) {
    const std::optional<Layout> planned = layout(path, faceIndex, familyName);
    if (!planned) {
        return std::nullopt;
    }
    QImage sheet(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (sheet.isNull()) {
        return std::nullopt;
    }
    // A new QImage holds uninitialised pixels, so it must be filled before anything is drawn.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto draw = [&](const Placed& line) {
        const std::optional<PreviewFont> font = PreviewFonts::font(path, faceIndex, line.size);
        if (font) {
            // The painter counts y from the top: a baseline of 675.52 is drawn at 800 - 675.52 =
            // 124.48.
            shaped(*font, line.text).draw(painter, QPointF(margin, height - line.baseline), Qt::black);
        }
    };
    for (const Placed& line : planned->lines) {
        draw(line);
    }
    for (const Placed& line : planned->paragraphLines) {
        draw(line);
    }
    // The painter must let go of the sheet before it is returned.
    painter.end();
    return sheet;
}

std::optional<QByteArray> png(const QImage& image) {
    if (image.isNull()) {
        return std::nullopt;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    // The format is named because a buffer has no file suffix to take it from.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace Specimen
