/*
 * Turns the preview choices (scaling, row density and sample text) into words and numbers, and
 * turns words back into choices. Each from-string function walks the matching all... list and
 * compares the text with what the forward function returns, so the two directions share one
 * wording. A case left out of its list still has words but can't be read back. Changing a toString
 * or sample text also changes what is accepted as input. Apart from the constant lists there is no
 * state.
 */
#include "model/PreviewSettings.h"

namespace {

// Returns the first case whose word equals text exactly, letter case included: "Roomy" finds
// RowDensity::roomy, while "roomy" or an empty text gives nullopt.
template <typename Case, std::size_t N, typename Word>
std::optional<Case> caseOf(const std::array<Case, N>& all, Word word, const QString& text) {
    for (Case c : all) {
        if (word(c) == text) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace

QString toString(PreviewScaling scaling) {
    switch (scaling) {
    case PreviewScaling::trueSize: return QStringLiteral("True size");
    case PreviewScaling::xHeight: return QStringLiteral("Match x-height");
    case PreviewScaling::fitWidth: return QStringLiteral("Fit width");
    }
    // Reached only by a value that matches no case above; the result is then a null string.
    return {};
}

// Reads the words of toString, not those of shortTitle: "Match x-height" gives xHeight, "Even
// letter height" gives nullopt.
std::optional<PreviewScaling> previewScalingFromString(const QString& text) {
    return caseOf(allPreviewScalings(), [](PreviewScaling s) { return toString(s); }, text);
}

const std::array<PreviewScaling, 3>& allPreviewScalings() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The size must grow with the list; a size larger than the list would silently fill the rest
    // with the enum's zero value.
    static const std::array<PreviewScaling, 3> all{PreviewScaling::trueSize, PreviewScaling::xHeight,
                                                   PreviewScaling::fitWidth};
    return all;
}

QString shortTitle(PreviewScaling scaling) {
    switch (scaling) {
    case PreviewScaling::trueSize: return QStringLiteral("Same point size");
    case PreviewScaling::xHeight: return QStringLiteral("Even letter height");
    case PreviewScaling::fitWidth: return QStringLiteral("Same width");
    }
    return {};
}

QString help(PreviewScaling scaling) {
    switch (scaling) {
    case PreviewScaling::trueSize:
        return QStringLiteral("Every font is set at exactly the size on the slider, in points. Text "
                              "wider than its cell is cropped.");
    case PreviewScaling::xHeight:
        return QStringLiteral("Resizes each font so its lowercase letters are the same height. Best "
                              "for comparing fonts.");
    case PreviewScaling::fitWidth:
        return QStringLiteral("Resizes each font so the sample text fills the same width, like a "
                              "specimen sheet.");
    }
    return {};
}

// A scaling added later gets 1.35 here unless it is named, as only fitWidth is tested.
double heightFactor(PreviewScaling scaling) { return scaling == PreviewScaling::fitWidth ? 2.0 : 1.35; }

QString toString(RowDensity density) {
    switch (density) {
    case RowDensity::compact: return QStringLiteral("Compact");
    case RowDensity::comfortable: return QStringLiteral("Comfortable");
    case RowDensity::roomy: return QStringLiteral("Roomy");
    }
    return {};
}

std::optional<RowDensity> rowDensityFromString(const QString& text) {
    return caseOf(allRowDensities(), [](RowDensity d) { return toString(d); }, text);
}

const std::array<RowDensity, 3>& allRowDensities() {
    static const std::array<RowDensity, 3> all{RowDensity::compact, RowDensity::comfortable, RowDensity::roomy};
    return all;
}

double previewScale(RowDensity density) {
    switch (density) {
    case RowDensity::compact: return 0.85;
    case RowDensity::comfortable: return 0.95;
    case RowDensity::roomy: return 1.0;
    }
    // An unmatched density gets the scale of roomy, whereas padding falls back to the value of
    // comfortable.
    return 1.0;
}

double padding(RowDensity density) {
    switch (density) {
    case RowDensity::compact: return 3;
    case RowDensity::comfortable: return 6;
    case RowDensity::roomy: return 10;
    }
    return 6;
}

QString text(PreviewPreset preset) {
    switch (preset) {
    case PreviewPreset::pairs: return QStringLiteral("AaBbCcDdEeFfGg");
    case PreviewPreset::name: return QStringLiteral("Hamburgefonstiv");
    case PreviewPreset::pangram: return QStringLiteral("The quick brown fox jumps over the lazy dog");
    case PreviewPreset::alphabet:
        return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz");
    case PreviewPreset::numbers: return QStringLiteral("0123456789 $%&@#!? ()[]{}");
    case PreviewPreset::paragraph:
        return QStringLiteral("Typography is the craft of arranging type so written language is "
                              "legible, readable and appealing when displayed.");
    }
    return {};
}

// Matches the whole sample text, not the title: "Hamburgefonstiv" gives name, but "Test word", or
// a sample with one letter changed, gives nullopt. The parameter isn't called text because that
// would hide the function text that the lambda calls.
std::optional<PreviewPreset> previewPresetFromString(const QString& value) {
    return caseOf(allPreviewPresets(), [](PreviewPreset p) { return text(p); }, value);
}

const std::array<PreviewPreset, 6>& allPreviewPresets() {
    static const std::array<PreviewPreset, 6> all{PreviewPreset::pairs,    PreviewPreset::name,
                                                  PreviewPreset::pangram,  PreviewPreset::alphabet,
                                                  PreviewPreset::numbers,  PreviewPreset::paragraph};
    return all;
}

// Labels only: no function here turns a title back into a preset, so rewording one leaves
// previewPresetFromString unaffected.
QString title(PreviewPreset preset) {
    switch (preset) {
    case PreviewPreset::pairs: return QStringLiteral("Letter pairs");
    case PreviewPreset::name: return QStringLiteral("Test word");
    case PreviewPreset::pangram: return QStringLiteral("Pangram");
    case PreviewPreset::alphabet: return QStringLiteral("Alphabet");
    case PreviewPreset::numbers: return QStringLiteral("Numbers and symbols");
    case PreviewPreset::paragraph: return QStringLiteral("Paragraph");
    }
    return {};
}
