/*
 * Normalises, compares and sorts strings. There are two orders, by code point and by the locale's
 * collator, and the second falls back on the first for ties, so in both only identical strings
 * count as equivalent.
 */
#include "records/Text.h"

#include <algorithm>

namespace Text {

QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

QStringList nfc(const QStringList& texts) {
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts) {
        result.append(nfc(text));
    }
    return result;
}

namespace {
// Maps a UTF-16 unit so that unit order equals code-point order: surrogates
// (code points above U+FFFF) move above U+E000..U+FFFF.
inline char32_t rank(char16_t unit) {
    // Surrogates D800..DFFF become F800..FFFF, and E000..FFFF become D800..F7FF. So U+FF21 (F721)
    // sorts before U+1F600, whose first unit D83D becomes F83D.
    if (unit >= 0xD800 && unit <= 0xDFFF) {
        return char32_t(unit) + 0x2000;
    }
    if (unit >= 0xE000) {
        return char32_t(unit) - 0x800;
    }
    return unit;
}
} // namespace

bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ua = pa[i].unicode();
        const char16_t ub = pb[i].unicode();
        if (ua != ub) {
            return rank(ua) < rank(ub);
        }
    }
    // With no difference in the shared length, the prefix sorts first.
    return a.size() < b.size();
}

void sortByCodePoint(QStringList& texts) {
    std::sort(texts.begin(), texts.end(), codePointLess);
}

QLocale userLocale() {
    const QLocale locale;
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

FinderLess::FinderLess() : collator_(userLocale()) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

bool FinderLess::operator()(const QString& a, const QString& b) const {
    const int order = collator_.compare(a, b);
    // The collator may call "a" and "A" equal; the fallback then puts "A" first, which keeps the
    // sorted result independent of the input order.
    return order != 0 ? order < 0 : codePointLess(a, b);
}

void sortFinderLike(QStringList& texts) {
    std::sort(texts.begin(), texts.end(), FinderLess());
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    return nfc(a).compare(nfc(b), Qt::CaseInsensitive) == 0;
}

} // namespace Text
