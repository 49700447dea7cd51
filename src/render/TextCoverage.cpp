#include "render/TextCoverage.h"

#include "render/TextLine.h"

#include <array>
#include <utility>

namespace TextCoverage {

void appendScalar(QString& text, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        text.append(QChar::highSurrogate(c));
        text.append(QChar::lowSurrogate(c));
    } else {
        text.append(QChar(static_cast<char16_t>(c)));
    }
}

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
    static constexpr std::array<std::pair<char32_t, char32_t>, 12> ranges{{{0x41, 0x5A},
                                                                           {0x61, 0x7A},
                                                                           {0x30, 0x39},
                                                                           {0x21, 0x7E},
                                                                           {0xA1, 0x24F},
                                                                           {0x370, 0x52F},
                                                                           {0x590, 0x6FF},
                                                                           {0x900, 0xDFF},
                                                                           {0x2000, 0x2BFF},
                                                                           {0x3040, 0x30FF},
                                                                           {0x4E00, 0x4E80},
                                                                           {0xE000, 0xF8FF}}};
    QString sample;
    int collected = 0;
    if (limit <= 0) {
        return sample;
    }
    for (const auto& [first, last] : ranges) {
        for (char32_t c = first; c <= last; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                continue;
            }
            if (font.hasCharacter(c)) {
                appendScalar(sample, c);
                if (++collected >= limit) {
                    return sample;
                }
            }
        }
    }
    return sample;
}

} // namespace TextCoverage
