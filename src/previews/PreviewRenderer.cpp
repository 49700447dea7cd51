/*
 * Chooses the characters to draw, fits the font to the frame, then crops and places the line in a
 * transparent image. render does not use the cached plans: it calls makePlan whenever it measures,
 * because the font's size has changed by then. Its steps depend on their order: fit for the
 * scaling mode, shrink ink that is too tall, cut a line that is too wide, and only then size the
 * bitmap and find the baseline.
 */
#include "previews/PreviewRenderer.h"

#include "render/FallbackFaces.h"
#include "render/GlyphImages.h"
#include "render/LruCache.h"
#include "render/TextCoverage.h"
#include "render/TextLine.h"

#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace PreviewRenderer {
namespace {

using TextCoverage::appendScalar;
using TextCoverage::forEachScalar;

LruCache<QString, Plan>& planCache() {
    static LruCache<QString, Plan> plans(std::numeric_limits<std::size_t>::max(), planByteLimit);
    return plans;
}

// An estimate: a flat 96 plus two bytes for each UTF-16 unit, so a key of 40 and a text of 20 cost
// 216.
std::int64_t planBytes(const QString& key, const Plan& plan) {
    return 96 + 2 * (key.size() + plan.text.size());
}

// One counter per thread, so it needs no lock; requests that end in a null image count too.
thread_local int rendersHere = 0;

int characterCount(const QString& text) {
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0) {
        ++count;
    }
    return count;
}

// Keeps null or non-finite bounds out of the divisions that set font sizes and positions.
bool usable(const QRectF& r) {
    return !r.isNull() && std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

} // namespace

std::optional<PreviewFont> font(const QString& path, int faceIndex, double size) {
    return PreviewFonts::font(path, faceIndex, size);
}

QString visibleText(const QString& text) {
    QString visible;
    forEachScalar(text, [&](char32_t c) {
        if (!TextLines::isWhiteSpace(c)) {
            appendScalar(visible, c);
        }
    });
    return visible;
}

Plan makePlan(const PreviewFont& font, const QString& text, bool forceTyped) {
    Plan plan;
    forEachScalar(text, [&](char32_t c) {
        if (TextLines::isWhiteSpace(c)) {
            return;
        }
        ++plan.total;
        if (!font.hasCharacter(c)) {
            ++plan.missing;
        }
    });
    // Only a complete miss swaps the text: 5 of 5 missing draws the sample, 4 of 5 keeps the typed
    // text. Text of white space alone has a total of 0 and stays. The counts go on describing the
    // requested text after a swap.
    if (!forceTyped && plan.total > 0 && plan.missing == plan.total) {
        plan.text = coveredSample(font, 18);
        plan.swapped = true;
    } else {
        plan.text = text;
    }
    return plan;
}

std::optional<Plan> plan(const QString& path, int faceIndex, const QString& text, bool forceTyped) {
    const QString faceKey = PreviewFonts::faceKey(path, faceIndex);
    if (faceKey.isEmpty()) {
        return std::nullopt;
    }
    const QString key = faceKey + QLatin1Char('|') + text + QLatin1Char('|') +
                        (forceTyped ? QLatin1String("true") : QLatin1String("false"));
    if (std::optional<Plan> cached = planCache().get(key)) {
        return cached;
    }
    // The size is not part of the key, so one plan made at 100 serves every size.
    const std::optional<PreviewFont> face = font(path, faceIndex, 100);
    if (!face) {
        return std::nullopt;
    }
    Plan made = makePlan(*face, text, forceTyped);
    planCache().put(key, made, planBytes(key, made));
    return made;
}

std::int64_t keptPlanBytes() { return planCache().totalCost(); }

double xHeightFactor(double size, double xHeight) {
    // Written as negations so that NaN also gives 1.
    if (!(size > 0) || !(xHeight > 0)) {
        return 1;
    }
    // At size 100 an x-height of 40 gives 1.25; one of 25 would give 2 and is held to 1.6.
    return std::clamp(0.5 * size / xHeight, 0.6, 1.6);
}

double xHeightFactor(const PreviewFont& font) { return xHeightFactor(font.size, font.xHeight()); }

// 5 characters give 3 and are raised to 4, 10 give 6, and 30 give 18 and are held to 12.
double sampleEms(const QString& text) { return std::clamp(0.6 * characterCount(text), 4.0, 12.0); }

double referenceWidth(const QString& text) {
    double width = 0;
    if (const std::optional<PreviewFont> reference = FallbackFaces::forFamily(QStringLiteral("Helvetica"), 100)) {
        width = TextLine::shape(*reference, text).width();
    }
    // Shaped at 100, so dividing by 100 gives ems, with a quarter added: width 500 becomes 6.25.
    // Without a reference face the width is 0 and sampleEms decides.
    return std::min(std::max(width / 100 * 1.25, sampleEms(text)), 12.0);
}

QImage render(const QString& path, int faceIndex, const QString& text, double size, double width,
              double scale, const QColor& colour, PreviewScaling scaling, const AxisValues& axes,
              double rowScale, bool forceTyped) {
    ++rendersHere;
    if (text.isEmpty() || !(rowScale > 0)) {
        return {};
    }
    const double p = size * scale;
    std::optional<PreviewFont> opened = font(path, faceIndex, p);
    if (!opened) {
        return {};
    }
    // The axes come first, since they can change every width and height measured below.
    PreviewFont f = opened->withAxes(axes);
    const double w = width * scale;
    const double h = rowScale * p * heightFactor(scaling);

    TextLine::Style style;
    style.underlineMissing = true;
    const auto lineOf = [&](const PreviewFont& in, const QString& s) { return TextLine::shape(in, s, style); };

    if (scaling == PreviewScaling::xHeight) {
        f = f.atSize(p * xHeightFactor(f));
        const double t = lineOf(f, makePlan(f, text, forceTyped).text).width();
        if (t > 0 && w - 4 < t) {
            f = f.atSize(f.size * (w - 4) / t);
        }
        const double tall = f.ascent() + f.descent();
        if (tall > 0 && h < tall) {
            f = f.atSize(f.size * h / tall);
        }
    } else if (scaling == PreviewScaling::fitWidth) {
        const QRectF ink = lineOf(f, makePlan(f, text, forceTyped).text).inkBounds();
        if (usable(ink) && ink.width() > 0) {
            const double target = std::min(w - 4, p * sampleEms(text));
            // With p 20 and 10 characters the target is 120 if the frame allows it; ink 60 wide
            // then doubles the size.
            const double ratio = std::clamp(target / ink.width(), 0.25, 8.0);
            f = f.atSize(f.size * ratio);
        }
        // Measured afresh because the enlarged line may now be too tall.
        const QRectF again = lineOf(f, makePlan(f, text, forceTyped).text).inkBounds();
        if (usable(again) && h < again.height()) {
            f = f.atSize(f.size * h / again.height());
        }
    }

    Plan finalPlan = makePlan(f, text, forceTyped);
    TextLine full = lineOf(f, finalPlan.text);
    // Ink taller than the picture (a tall script such as Nastaliq, whose
    // letters stack far above and below the line): the font is made smaller
    // until the ink fits, with room for its antialiased edges, in every
    // scaling.
    if (const QRectF tall = full.inkBounds(); usable(tall) && h > 8 && tall.height() > h - 4) {
        // At h 40, ink 48 tall is scaled by 36 / 48 = 0.75. The plan and line belong to the old
        // size, so both are made again.
        f = f.atSize(f.size * (h - 4) / tall.height());
        finalPlan = makePlan(f, text, forceTyped);
        full = lineOf(f, finalPlan.text);
    }
    QString covered;
    bool lacksAny = false;
    forEachScalar(finalPlan.text, [&](char32_t c) {
        if (TextLines::isWhiteSpace(c) || f.hasCharacter(c)) {
            appendScalar(covered, c);
        } else {
            lacksAny = true;
        }
    });

    const QRectF fullInk = full.inkBounds();
    double measured = full.width();
    if (scaling == PreviewScaling::fitWidth && usable(fullInk) && fullInk.width() > 0) {
        // This mode fitted the ink, so the ink is compared too; the advance width includes side
        // bearings and could cut a line that fits.
        measured = fullInk.width();
    }
    std::optional<TextLine> cut;
    const double limit = w - 2;
    // True size is never shortened with a cut; a line that is too long runs off the bitmap's edge.
    if (limit > 8 && measured > limit && scaling != PreviewScaling::trueSize) {
        cut = full.truncated(limit);
    }
    const TextLine& line = cut ? *cut : full;

    const QRectF ink = cut ? line.inkBounds() : fullInk;
    const bool inked = usable(ink) && ink.width() > 0 && ink.height() > 0;
    const double drawn = inked ? ink.width() : line.width();

    // Two extra pixels leave one on either side of the ink: 63.4 drawn in a wide frame gives 66.
    const double bitmapWidth = std::ceil(std::min(w, drawn + 2));
    const double bitmapHeight = std::ceil(h);
    // The negated tests also refuse NaN before the casts to int.
    if (!(bitmapWidth >= 1 && bitmapWidth <= 15999) || !(bitmapHeight >= 1)) {
        return {};
    }
    QImage image(static_cast<int>(bitmapWidth), static_cast<int>(bitmapHeight), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return {};
    }
    image.fill(Qt::transparent);

    // The ink of the characters the face really has sits in the middle,
    // whatever the faded missing ones do. y goes up from the bottom here.
    double baseline = 0;
    bool centred = false;
    if (!covered.isEmpty()) {
        const QRectF coveredInk = lacksAny ? TextLine::shape(f, covered).inkBounds() : fullInk;
        if (usable(coveredInk) && coveredInk.height() > 0) {
            // In a bitmap 40 high, ink from -5 to 20 has its middle at 7.5, so the baseline is
            // 12.5 and 7.5 stays free above and below.
            baseline = bitmapHeight / 2 - (coveredInk.y() + coveredInk.height() / 2);
            centred = true;
        }
    }
    if (!centred) {
        // Centres ascent plus descent. When they exceed the bitmap, the baseline stays at the
        // descent, so the overflow is at the top.
        baseline = std::max(f.descent(), f.descent() + (bitmapHeight - f.ascent() - f.descent()) / 2);
        // That line may still cut the ink off (a tall face drawing only
        // characters it lacks): then the ink drawn sits in the middle.
        if (inked && (baseline + ink.y() < 0 || baseline + ink.y() + ink.height() > bitmapHeight)) {
            baseline = bitmapHeight / 2 - (ink.y() + ink.height() / 2);
        }
    }
    // Moves the ink's left edge to pixel 1, wherever its side bearing starts it.
    const double x = inked ? 1 - ink.x() : 1;

    QPainter painter(&image);
    // The painter's y runs downwards, so the baseline is turned over here.
    line.draw(painter, QPointF(x, bitmapHeight - baseline), colour);
    painter.end();
    return image;
}

int rendersOnThisThread() { return rendersHere; }

void clearCaches() {
    planCache().clear();
    GlyphImages::clear();
    PreviewFonts::clear();
}

} // namespace PreviewRenderer
