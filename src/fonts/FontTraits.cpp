/*
 * Derives width classes, a weight and a caps-only flag from style words, traits and glyph metrics.
 * A style name is cut into lowercase words, each word is scored with the word before it, and the
 * strongest score stands in for the face's own weight trait only where that trait says nothing.
 * Width axis ends are converted to traits first, so that widthClasses compares axis and face on
 * one scale. Nothing is kept between calls except the constant list of class names.
 */
#include "fonts/FontTraits.h"

#include "platform/FontFace.h"

#include <cmath>
#include <vector>

namespace FontTraits {
namespace {

bool isOneOf(const QString& word, std::initializer_list<const char*> list) {
    for (const char* item : list) {
        if (word == QLatin1String(item)) {
            return true;
        }
    }
    return false;
}

// The weight of one lowercase word, given the word before it.
std::optional<double> wordWeight(const QString& word, const QString& before) {
    // Only "light" and "bold" look at the word before them: "Extra Light" gives -0.5 and "Demi
    // Bold" 0.3, while "Extra Black" stays 0.62. The joined spellings need entries of their own,
    // since "Extralight" arrives as one word.
    const bool stronger = isOneOf(before, {"extra", "ultra", "super"});
    const bool weaker = isOneOf(before, {"semi", "demi"});
    if (word == QLatin1String("hairline")) return -0.7;
    if (word == QLatin1String("thin")) return -0.6;
    if (isOneOf(word, {"ultralight", "extralight"})) return -0.5;
    if (word == QLatin1String("light")) return stronger ? -0.5 : -0.4;
    if (isOneOf(word, {"semibold", "demibold"})) return 0.3;
    if (word == QLatin1String("bold")) return weaker ? 0.3 : stronger ? 0.5 : 0.4;
    if (isOneOf(word, {"extrabold", "ultrabold"})) return 0.5;
    if (word == QLatin1String("heavy")) return 0.56;
    if (word == QLatin1String("black")) return 0.62;
    return std::nullopt;
}

// Words of a style name: letters only, a capital after a small letter
// starting a new word; lowercased.
std::vector<QString> styleWords(const QString& style) {
    // "SemiBold-Italic" gives "semi", "bold", "italic". "BOLD" stays whole because a capital
    // splits only after a small letter.
    std::vector<QString> words;
    QString current;
    char32_t previous = 0;
    const auto finish = [&] {
        if (!current.isEmpty()) {
            words.push_back(current.toLower());
            current.clear();
        }
    };
    for (const char32_t c : style.toUcs4()) {
        if (!QChar::isLetter(c)) {
            finish();
        } else {
            if (QChar::isUpper(c) && previous != 0 && QChar::isLower(previous)) {
                finish();
            }
            current.append(QString::fromUcs4(&c, 1));
        }
        previous = c;
    }
    finish();
    return words;
}

} // namespace

const QStringList& widthNames() {
    static const QStringList names{QStringLiteral("Condensed"), QStringLiteral("Normal"),
                                   QStringLiteral("Extended")};
    return names;
}

QSet<QString> widthClasses(std::optional<double> axisLow, std::optional<double> axisHigh,
                           double widthTrait) {
    double low = widthTrait;
    double high = widthTrait;
    // An axis range in the wrong order is ignored. A good one can only widen the span, which still
    // includes the face's own trait.
    if (axisLow && axisHigh && !(*axisLow > *axisHigh)) {
        low = std::min(*axisLow, widthTrait);
        high = std::max(*axisHigh, widthTrait);
    }
    QSet<QString> classes;
    // A single value falls in exactly one class: -0.15 is condensed, 0.15 extended, and what lies
    // between normal. A span from -0.2 to 0 gives condensed and normal.
    if (low <= condensedLimit) {
        classes.insert(widthNames()[0]);
    }
    if (low < extendedLimit && high > condensedLimit) {
        classes.insert(widthNames()[1]);
    }
    if (high >= extendedLimit) {
        classes.insert(widthNames()[2]);
    }
    return classes;
}

double weight(const QString& style, int os2Weight, double weightTrait) {
    // A trait near zero beside an OS/2 weight of 700, say, is kept: the words count only when both
    // sources say regular or nothing.
    if (std::abs(weightTrait) < 0.01 && (os2Weight == 400 || os2Weight == 0)) {
        return styleWeight(style).value_or(weightTrait);
    }
    return weightTrait;
}

std::optional<double> styleWeight(const QString& style) {
    const std::vector<QString> words = styleWords(style);
    std::optional<double> best;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto value = wordWeight(words[i], i == 0 ? QString() : words[i - 1]);
        // The value furthest from zero wins, on either side; on a tie the earlier word stays.
        if (value && (!best || std::abs(*value) > std::abs(*best))) {
            best = value;
        }
    }
    return best;
}

std::optional<std::pair<double, double>> axisWidthRange(const FontFace::Face& font) {
    for (const FontFace::Axis& axis : font.axes()) {
        // An axis whose ends are equal cannot vary the width, so it counts as no axis.
        if (axis.tag == FontFace::makeTag("wdth") && axis.minimum < axis.maximum) {
            return std::pair{widthTrait(axis.minimum), widthTrait(axis.maximum)};
        }
    }
    return std::nullopt;
}

double widthTrait(double axisValue) { return FontFace::widthTrait(axisValue); }

bool isCapsOnly(const FontFace::Face& font) {
    static constexpr char letters[] = "agrenbdqhtyfmcijklopsuvwxz";
    constexpr int earlyLimit = 13;
    // One percent of the face's size, so the test gives the same answer at different sizes; at
    // size 12 boxes may differ by 0.12.
    const double tolerance = font.size() * 0.01;
    const auto close = [tolerance](double a, double b) { return std::abs(a - b) <= tolerance; };
    int passed = 0;
    for (int i = 0; i < 26; ++i) {
        const char32_t lower = static_cast<unsigned char>(letters[i]);
        const unsigned upperGlyph = font.glyphIndex(lower - 32);
        if (upperGlyph == 0) {
            return false;
        }
        const unsigned lowerGlyph = font.glyphIndex(lower);
        bool same = lowerGlyph == 0 || lowerGlyph == upperGlyph;
        if (!same) {
            const auto a = font.glyphMetrics(lowerGlyph);
            const auto b = font.glyphMetrics(upperGlyph);
            // Outlines are not compared, only boxes and advances. An empty box on either side
            // fails, or two blank glyphs would pass as equal.
            same = a && b && !a->bounds.isEmpty() && !b->bounds.isEmpty() &&
                   close(a->bounds.left(), b->bounds.left()) &&
                   close(a->bounds.right(), b->bounds.right()) &&
                   close(a->bounds.top(), b->bounds.top()) &&
                   close(a->bounds.bottom(), b->bounds.bottom()) && close(a->advance, b->advance);
        }
        if (same) {
            // The first 13 letters must all pass. After them a mismatch is only counted, and the
            // last test needs 24 of 26, so two late letters may differ.
            ++passed;
        } else if (passed < earlyLimit) {
            return false;
        }
    }
    return passed > 23;
}

} // namespace FontTraits
