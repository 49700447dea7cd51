#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace FontFace {
class Face;
}

// A set of Unicode code points kept as sorted closed ranges, none overlapping
// or adjacent. Its text form (the `ranges` column of glyph_coverage) is the
// ranges in lowercase hexadecimal, "lower" or "lower-upper", joined by ",".
struct CharacterRanges {
    struct Range {
        std::uint32_t lower = 0;
        std::uint32_t upper = 0;
        bool operator==(const Range&) const = default;
    };

    std::vector<Range> ranges;

    CharacterRanges() = default;
    // Sorts and merges any ranges.
    explicit CharacterRanges(std::vector<Range> unsorted);
    // The characters the face maps to glyphs.
    static CharacterRanges ofFace(const FontFace::Face& face);
    // Nothing when the text is not a valid text form.
    static std::optional<CharacterRanges> fromText(const QString& text);

    QString text() const;
    std::uint64_t count() const;
    bool contains(std::uint32_t point) const;
    // True for no points; false for an empty set and some points.
    bool containsAll(const std::vector<std::uint32_t>& points) const;
    std::vector<std::uint32_t> scalars() const;

    bool operator==(const CharacterRanges&) const = default;
};

// One glyph of a font.
struct GlyphEntry {
    int id = 0;
    // The characters that map to this glyph, ascending.
    std::vector<std::uint32_t> points;
    std::optional<QString> name;

    bool operator==(const GlyphEntry&) const = default;

    // The caption in the glyph browser.
    QString label() const;

    static QString codePointLabel(std::uint32_t point);
    // The Unicode name for display ("Latin Capital Letter A"), or its alias.
    static std::optional<QString> unicodeName(std::uint32_t point);
    // False for spaces, separators, controls, format characters, surrogates,
    // private use and unassigned code points.
    static bool isVisibleScalar(std::uint32_t point);
};

// What a glyph search text asks for.
namespace GlyphQuery {

// The characters of a search text: words written "U+hex" stand for one code
// point, any other word for its own characters; variation selectors and the
// zero-width joiner are dropped, repeats kept once, in first-seen order.
std::vector<std::uint32_t> scalars(const QString& text);
std::optional<std::uint32_t> codePoint(const QString& text);
bool needsScalarSearch(const QString& text);
// The entries matching a query: glyph names for two or more plain ASCII
// letters, digits, ".", "_" or "-"; characters for anything else.
std::vector<GlyphEntry> filter(const std::vector<GlyphEntry>& entries, const QString& query);

} // namespace GlyphQuery

namespace GlyphCatalog {

// Every glyph of the face in glyph order, with the characters mapping to it
// and its name.
std::vector<GlyphEntry> entries(const FontFace::Face& face);

} // namespace GlyphCatalog
