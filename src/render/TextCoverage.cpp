/*
 * Measures how much of a text a face can draw, and builds a short sample from the characters it
 * has. Both count Unicode scalars and skip white space by the same test. The sample takes one pass
 * over the face's character ranges, sorting characters into bounded lists that are then joined in
 * order of preference.
 */
#include "render/TextCoverage.h"

#include "render/TextLine.h"

#include <algorithm>
#include <map>
#include <vector>

namespace TextCoverage {

// Scalars above U+FFFF take two UTF-16 units: U+1F600 becomes D83D DE00. The others fit in one, so
// the cast loses nothing.
void appendScalar(QString& text, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar::highSurrogate(c));
        text.append(QChar::lowSurrogate(c));
    } else {
        text.append(QChar(static_cast<char16_t>(c)));
    }
}

// Repeated characters count each time: for "aab" and a face that lacks b the result is 2 / 3. The
// font must have a face.
double coverage(const PreviewFont& font, const QString& text) {
    int total = 0;
    int covered = 0;
    forEachScalar(text, [&](char32_t c) {
        if (TextLines::isWhiteSpace(c)) {
            return;
        }
        ++total;
        if (font.hasCharacter(c)) {
            ++covered;
        }
    });
    return total == 0 ? 1.0 : static_cast<double>(covered) / total;
}

QString coveredSample(const PreviewFont& font, int limit) {
    QString sample;
    if (limit <= 0 || !font.face) {
        return sample;
    }
    // The face's own letters come first, its main script (the one it has the
    // most letters of) leading; then numbers; then punctuation, symbols and
    // private-use signs. Marks are left out: alone they draw on a dotted
    // circle. White space, controls and formats draw nothing.
    struct Script {
        int letters = 0;
        std::vector<char32_t> first; // the first `limit` of them
    };
    std::map<int, Script> scripts;
    std::vector<int> scriptOrder; // by first appearance
    std::vector<char32_t> numbers;
    std::vector<char32_t> others;
    // A list stops at `limit`, as no more could be used from it, but the letter counts go on
    // because the order of scripts depends on them.
    const auto keep = [limit](std::vector<char32_t>& list, char32_t c) {
        if (static_cast<int>(list.size()) < limit) {
            list.push_back(c);
        }
    };
    for (const auto& [first, last] : font.face->characterRanges()) {
        // The fixed bound also ends the loop if a range's last value is the largest char32_t,
        // where c <= last would hold for ever.
        for (char32_t c = first; c <= last && c <= 0x10FFFF; ++c) {
            if ((c >= 0xD800 && c <= 0xDFFF) || TextLines::isWhiteSpace(c)) {
                continue;
            }
            switch (QChar::category(c)) {
            case QChar::Letter_Uppercase:
            case QChar::Letter_Lowercase:
            case QChar::Letter_Titlecase:
            case QChar::Letter_Modifier:
            case QChar::Letter_Other: {
                const int script = QChar::script(c);
                auto [found, added] = scripts.try_emplace(script);
                if (added) {
                    scriptOrder.push_back(script);
                }
                ++found->second.letters;
                keep(found->second.first, c);
                break;
            }
            case QChar::Number_DecimalDigit:
            case QChar::Number_Letter:
            case QChar::Number_Other: keep(numbers, c); break;
            case QChar::Punctuation_Connector:
            case QChar::Punctuation_Dash:
            case QChar::Punctuation_Open:
            case QChar::Punctuation_Close:
            case QChar::Punctuation_InitialQuote:
            case QChar::Punctuation_FinalQuote:
            case QChar::Punctuation_Other:
            case QChar::Symbol_Math:
            case QChar::Symbol_Currency:
            case QChar::Symbol_Modifier:
            case QChar::Symbol_Other:
            case QChar::Other_PrivateUse: keep(others, c); break;
            default: break;
            }
        }
    }
    // Stable, so scripts with equally many letters stay in order of first appearance.
    std::stable_sort(scriptOrder.begin(), scriptOrder.end(),
                     [&](int a, int b) { return scripts[a].letters > scripts[b].letters; });
    // Counts characters, not UTF-16 units. With limit 18, 5 letters and 10 digits leave room for 3
    // of the others.
    int collected = 0;
    const auto take = [&](const std::vector<char32_t>& list) {
        for (char32_t c : list) {
            if (collected >= limit) {
                return;
            }
            appendScalar(sample, c);
            ++collected;
        }
    };
    for (int script : scriptOrder) {
        take(scripts[script].first);
    }
    take(numbers);
    take(others);
    return sample;
}

} // namespace TextCoverage
