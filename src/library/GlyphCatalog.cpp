/*
 * Turns a font face's character map into two things: a compact set of code point ranges that can
 * be stored as text and read back, and a list with one entry per glyph that a search text can
 * narrow. The range operations rely on the sorting and merging done by the CharacterRanges
 * constructor, which ofFace and fromText both end in. A search goes through GlyphQuery::filter,
 * which picks name or character matching and, for characters, reduces the text to code points with
 * scalars. No state is kept between calls.
 */
#include "library/GlyphCatalog.h"

#include "platform/FaceCharacters.h"
#include "platform/FontFace.h"

#include <QSet>
#include <QStringList>

#include <unicode/uchar.h>

#include <algorithm>

namespace {

constexpr std::uint32_t maxScalar = 0x10FFFF;

bool isSurrogate(std::uint32_t point) { return point >= 0xD800 && point <= 0xDFFF; }
bool isScalar(std::uint32_t point) { return point <= maxScalar && !isSurrogate(point); }

// Filter keeps an entry when any one wanted point matches, so if these points stayed in, a joined
// emoji sequence would also bring up the glyph for the joiner itself.
bool isDropped(std::uint32_t point) {
    return (point >= 0xFE00 && point <= 0xFE0F) || (point >= 0xE0100 && point <= 0xE01EF) ||
           point == 0x200D;
}

// Hexadecimal digits only, in either case, with a value that fits in 32 bits.
std::optional<std::uint32_t> parseHex(QStringView digits) {
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() && c.unicode() < 128 ? c.unicode() - '0'
                          : (c >= u'a' && c <= u'f')      ? c.unicode() - 'a' + 10
                          : (c >= u'A' && c <= u'F')      ? c.unicode() - 'A' + 10
                                                          : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + std::uint64_t(digit);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is,
        // and leading zeros do no harm.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return std::uint32_t(value);
}

// "U+" (either case) and 1 to 6 hexadecimal digits naming a scalar value.
std::optional<std::uint32_t> uPlusValue(const QString& word) {
    // A word that fails here is not an error for scalars, which then takes it letter by letter:
    // "U+D800" names a surrogate, so it is searched as "U", "+", "D", "8" and "0".
    if (word.size() < 3 || word.left(2).toUpper() != QStringLiteral("U+")) {
        return std::nullopt;
    }
    const QStringView rest = QStringView(word).mid(2);
    if (rest.size() > 6) {
        return std::nullopt;
    }
    const std::optional<std::uint32_t> value = parseHex(rest);
    if (!value || !isScalar(*value)) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::uint32_t> scalarsOf(const QString& text) {
    std::vector<std::uint32_t> points;
    for (const char32_t c : text.toUcs4()) {
        points.push_back(std::uint32_t(c));
    }
    return points;
}

QString hex(std::uint32_t value) { return QString::number(value, 16); }

} // namespace

// --- CharacterRanges ---

CharacterRanges::CharacterRanges(std::vector<Range> unsorted) {
    // Each range must already have lower <= upper; that is not checked here. After sorting by
    // lower bound, a range can only touch or overlap the last one kept, so one pass is enough.
    std::sort(unsorted.begin(), unsorted.end(),
              [](const Range& a, const Range& b) { return a.lower < b.lower; });
    for (const Range& range : unsorted) {
        // The + 1 also joins neighbours: 41-5a and 5b-60 become 41-60. It is done in 64 bits
        // because an upper bound of ffffffff would wrap to 0. The larger upper bound is kept since
        // a range may lie inside the previous one, as 20-30 does in 10-50.
        if (!ranges.empty() && std::uint64_t(ranges.back().upper) + 1 >= range.lower) {
            ranges.back().upper = std::max(ranges.back().upper, range.upper);
        } else {
            ranges.push_back(range);
        }
    }
}

CharacterRanges CharacterRanges::ofFace(const FontFace::Face& face) {
    std::vector<Range> runs;
    for (const auto& [point, glyph] : FontFace::characterMap(face)) {
        (void)glyph;
        // Consecutive points are gathered into runs to keep the list short. The result does not
        // depend on the map's order, because the constructor sorts and merges whatever runs come
        // out.
        if (!runs.empty() && std::uint64_t(runs.back().upper) + 1 == point) {
            runs.back().upper = point;
        } else {
            runs.push_back({point, point});
        }
    }
    return CharacterRanges(std::move(runs));
}

std::optional<CharacterRanges> CharacterRanges::fromText(const QString& text) {
    std::vector<Range> read;
    // Empty pieces are skipped, so an empty text gives an empty set rather than nothing. Values up
    // to ffffffff are accepted, not just Unicode scalars, which is why the arithmetic on bounds
    // elsewhere uses 64 bits.
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        // A "-" with nothing on one side is ignored.
        const QStringList numbers = piece.split(QLatin1Char('-'), Qt::SkipEmptyParts);
        if (numbers.isEmpty() || numbers.size() > 2) {
            return std::nullopt;
        }
        if (numbers.size() == 1) {
            const std::optional<std::uint32_t> value = parseHex(numbers[0]);
            if (!value) {
                return std::nullopt;
            }
            read.push_back({*value, *value});
            continue;
        }
        const std::optional<std::uint32_t> lower = parseHex(numbers[0]);
        const std::optional<std::uint32_t> upper = parseHex(numbers[1]);
        if (!lower || !upper || *upper < *lower) {
            return std::nullopt;
        }
        read.push_back({*lower, *upper});
    }
    return CharacterRanges(std::move(read));
}

QString CharacterRanges::text() const {
    QStringList pieces;
    pieces.reserve(qsizetype(ranges.size()));
    for (const Range& range : ranges) {
        pieces.append(range.lower == range.upper ? hex(range.lower)
                                                 : hex(range.lower) + QLatin1Char('-') + hex(range.upper));
    }
    return pieces.join(QLatin1Char(','));
}

std::uint64_t CharacterRanges::count() const {
    std::uint64_t total = 0;
    for (const Range& range : ranges) {
        total += std::uint64_t(range.upper) - range.lower + 1;
    }
    return total;
}

bool CharacterRanges::contains(std::uint32_t point) const {
    // The first range whose upper bound is not below the point.
    const auto it = std::lower_bound(ranges.begin(), ranges.end(), point,
                                     [](const Range& range, std::uint32_t p) { return range.upper < p; });
    return it != ranges.end() && it->lower <= point;
}

bool CharacterRanges::containsAll(const std::vector<std::uint32_t>& points) const {
    return std::all_of(points.begin(), points.end(), [this](std::uint32_t p) { return contains(p); });
}

std::vector<std::uint32_t> CharacterRanges::scalars() const {
    std::vector<std::uint32_t> all;
    all.reserve(std::size_t(count()));
    for (const Range& range : ranges) {
        // The counter is 64 bits wide so that the loop ends even when upper is ffffffff; a 32-bit
        // one would wrap to 0 and never pass it.
        for (std::uint64_t p = range.lower; p <= range.upper; ++p) {
            all.push_back(std::uint32_t(p));
        }
    }
    return all;
}

// --- GlyphEntry ---

QString GlyphEntry::label() const {
    // A glyph with several characters is captioned by the first in its list; the name serves
    // glyphs that no character maps to, and the number those without a name too.
    if (!points.empty()) {
        return codePointLabel(points.front());
    }
    if (name) {
        return *name;
    }
    return QStringLiteral("Glyph %1").arg(id);
}

QString GlyphEntry::codePointLabel(std::uint32_t point) {
    // Padded to at least four digits, longer values in full: 0x41 gives "U+0041" and 0x1F600 gives
    // "U+1F600".
    return QStringLiteral("U+") +
           QStringLiteral("%1").arg(point, 4, 16, QLatin1Char('0')).toUpper();
}

std::optional<QString> GlyphEntry::unicodeName(std::uint32_t point) {
    if (!isScalar(point)) {
        return std::nullopt;
    }
    char buffer[256] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_charName(UChar32(point), U_UNICODE_CHAR_NAME, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0) {
        // ICU functions return at once when handed a failed status, so it is reset before the
        // alias is tried.
        status = U_ZERO_ERROR;
        length = u_charName(UChar32(point), U_CHAR_NAME_ALIAS, buffer, sizeof buffer, &status);
    }
    if (U_FAILURE(status) || length <= 0) {
        return std::nullopt;
    }
    // Capitalised word by word, as a caption.
    QStringList words = QString::fromLatin1(buffer, length).split(QLatin1Char(' '));
    // Words end at spaces only, so "HYPHEN-MINUS" becomes "Hyphen-minus".
    for (QString& word : words) {
        if (!word.isEmpty()) {
            word = word.left(1).toUpper() + word.mid(1).toLower();
        }
    }
    return words.join(QLatin1Char(' '));
}

bool GlyphEntry::isVisibleScalar(std::uint32_t point) {
    if (!isScalar(point)) {
        return false;
    }
    switch (u_charType(UChar32(point))) {
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
        return false;
    // Combining marks fall here as well and count as visible.
    default:
        return true;
    }
}

// --- GlyphQuery ---

namespace GlyphQuery {

std::vector<std::uint32_t> scalars(const QString& text) {
    // Composing first lets "e" followed by U+0301 find the single character U+00E9. Points written
    // as "U+hex" are read after this step and are not composed with each other.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    // Words separated by white space of any kind.
    QStringList words;
    QString word;
    for (const char32_t c : composed.toUcs4()) {
        if (QChar::isSpace(c)) {
            if (!word.isEmpty()) {
                words.append(word);
                word.clear();
            }
        } else {
            word.append(QString::fromUcs4(&c, 1));
        }
    }
    if (!word.isEmpty()) {
        words.append(word);
    }

    std::vector<std::uint32_t> answer;
    QSet<std::uint32_t> seen;
    const auto add = [&](std::uint32_t point) {
        if (!isDropped(point) && !seen.contains(point)) {
            seen.insert(point);
            answer.push_back(point);
        }
    };
    // For "U+41 AB" the first word adds 41, then "A" is already seen and "B" adds 42, giving 41,
    // 42.
    for (const QString& w : words) {
        if (const std::optional<std::uint32_t> value = uPlusValue(w)) {
            add(*value);
        } else {
            for (const std::uint32_t point : scalarsOf(w)) {
                add(point);
            }
        }
    }
    return answer;
}

// The whole text must be one "U+hex" word; surrounding blanks are not trimmed, so filter trims
// before calling.
std::optional<std::uint32_t> codePoint(const QString& text) { return uPlusValue(text); }

bool needsScalarSearch(const QString& text) {
    for (const std::uint32_t point : scalarsOf(text)) {
        if (point >= 128) {
            return true;
        }
        // Narrowing to char loses nothing, as points from 128 up have already returned.
        const char c = char(point);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric && c != '.' && c != '_' && c != '-') {
            return true;
        }
    }
    return false;
}

std::vector<GlyphEntry> filter(const std::vector<GlyphEntry>& entries, const QString& query) {
    qsizetype start = 0;
    qsizetype end = query.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(query[start])) {
        ++start;
    }
    while (end > start && blank(query[end - 1])) {
        --end;
    }
    const QString trimmed = query.mid(start, end - start);
    // A blank query means no filter, so the full list comes back.
    if (trimmed.isEmpty()) {
        return entries;
    }
    std::vector<GlyphEntry> kept;
    // "aacute" is looked up in names, while "A" alone, "é" or "a b" go by character. Size counts
    // UTF-16 units, so one emoji may measure 2, but needsScalarSearch still sends it to the
    // character search. Entries without a name cannot match here.
    if (trimmed.size() >= 2 && !codePoint(trimmed) && !needsScalarSearch(trimmed)) {
        for (const GlyphEntry& entry : entries) {
            if (entry.name && entry.name->contains(trimmed, Qt::CaseInsensitive)) {
                kept.push_back(entry);
            }
        }
        return kept;
    }
    const std::vector<std::uint32_t> wanted = scalars(trimmed);
    const QSet<std::uint32_t> set(wanted.begin(), wanted.end());
    for (const GlyphEntry& entry : entries) {
        // One shared character is enough, and case matters: "A" does not find the glyph of "a". If
        // every character of the query was dropped, nothing is kept.
        if (std::any_of(entry.points.begin(), entry.points.end(),
                        [&](std::uint32_t p) { return set.contains(p); })) {
            kept.push_back(entry);
        }
    }
    return kept;
}

} // namespace GlyphQuery

// --- GlyphCatalog ---

namespace GlyphCatalog {

std::vector<GlyphEntry> entries(const FontFace::Face& face) {
    const int count = face.glyphCount();
    if (count < 1) {
        return {};
    }
    // The list is indexed by glyph number, so both loops below can reach an entry directly.
    std::vector<GlyphEntry> list(static_cast<std::size_t>(count));
    for (const auto& [point, glyph] : FontFace::characterMap(face)) {
        // Glyph 0 stands for a missing character, so points mapped to it are not listed, though it
        // still gets its own entry. The upper check keeps a map that names glyphs beyond the
        // face's count from writing past the list.
        if (!isScalar(point) || glyph == 0 || glyph >= unsigned(count)) {
            continue;
        }
        // Points are appended in the map's order and not sorted here, so the ascending order of an
        // entry's points rests on the map being ascending.
        list[glyph].points.push_back(point);
    }
    for (int id = 0; id < count; ++id) {
        list[std::size_t(id)].id = id;
        const QString name = FontFace::glyphName(face, unsigned(id));
        if (!name.isEmpty()) {
            list[std::size_t(id)].name = name;
        }
    }
    return list;
}

} // namespace GlyphCatalog
