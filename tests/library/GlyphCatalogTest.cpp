/*
 * Pins down how character ranges are normalised, written and read, how a search text is split into
 * code points, and how a font's glyphs are listed, labelled and filtered. Most tests walk a table
 * of cases, with SCOPED_TRACE naming the failing row. The range and query tests need no font; the
 * last two open fixture fonts and run the catalogue and the filter on real glyphs, so they depend
 * on the glyph order in those files.
 */
#include "library/GlyphCatalog.h"

#include "platform/FontFace.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <optional>

using Range = CharacterRanges::Range;
using Points = std::vector<std::uint32_t>;

namespace {

// Lets a case spell out invisible or combining characters by number. fromUcs4 takes a char32_t
// pointer, hence the copy, and turns a point above 0xFFFF into a surrogate pair: 0x1F600 adds two
// QChars.
QString fromPoints(const Points& points) {
    QString text;
    for (const std::uint32_t p : points) {
        const char32_t c = p;
        text += QString::fromUcs4(&c, 1);
    }
    return text;
}

// Both bounds are inclusive, so 5-7 and 8-9 touch and become 5-9, while 5-7 and 9-9 stay apart
// because 8 is missing. The row at the top of the 32-bit range matters because adding one to
// 0xFFFFFFFF wraps to 0, which a careless adjacency check would trip over.
TEST(CharacterRanges, NormalisesInAnyOrder) {
    struct Case {
        const char* name;
        std::vector<Range> given;
        std::vector<Range> expected;
    };
    const Case cases[] = {
        {"adjacent ranges merge", {{5, 7}, {8, 9}}, {{5, 9}}},
        {"adjacent ranges merge in reverse order", {{8, 9}, {5, 7}}, {{5, 9}}},
        {"a gap keeps two ranges", {{9, 9}, {5, 7}}, {{5, 7}, {9, 9}}},
        {"a range inside another disappears", {{1, 10}, {3, 4}}, {{1, 10}}},
        {"overlaps widen to the larger upper bound", {{1, 5}, {3, 8}, {20, 20}}, {{1, 8}, {20, 20}}},
        {"the top of the 32-bit range", {{0xFFFFFFFF, 0xFFFFFFFF}, {0, 0xFFFFFFFE}}, {{0, 0xFFFFFFFF}}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharacterRanges(c.given).ranges, c.expected);
    }
}

// The written form is lower-case hexadecimal without prefix or padding, in ascending order, with a
// single point written without a hyphen. An empty set gives an empty text.
TEST(CharacterRanges, TextFormWritesAndReads) {
    EXPECT_EQ(CharacterRanges().text(), "");
    EXPECT_EQ(CharacterRanges({{0, 0}}).text(), "0");
    EXPECT_EQ(CharacterRanges({{0x41, 0x41}}).text(), "41");
    EXPECT_EQ(CharacterRanges({{0xA0, 0xFF}, {0x20, 0x7E}}).text(), "20-7e,a0-ff");
    EXPECT_EQ(CharacterRanges({{0x1F600, 0x1F64F}, {0x10FFFF, 0x10FFFF}}).text(),
              "1f600-1f64f,10ffff");

    // Reading accepts more than writing produces: capitals, leading zeros, any order, empty pieces
    // and a range with one side missing. In ",41,,42-43," the empty pieces are skipped and 41
    // joins 42-43 to give 41-43. An empty text is a valid empty set, whereas a reversed range, a
    // number over 32 bits, a space or a 0x prefix makes the whole text invalid.
    struct Case {
        QString text;
        std::optional<std::vector<Range>> expected; // nothing: invalid
    };
    const Case cases[] = {
        {"", std::vector<Range>{}},
        {"41", std::vector<Range>{{0x41, 0x41}}},
        {"20-7E,A0-FF", std::vector<Range>{{0x20, 0x7E}, {0xA0, 0xFF}}},
        {"a0-ff,20-7e", std::vector<Range>{{0x20, 0x7E}, {0xA0, 0xFF}}},
        {",41,,42-43,", std::vector<Range>{{0x41, 0x43}}},
        {"0041-0000042", std::vector<Range>{{0x41, 0x42}}},
        {"41-", std::vector<Range>{{0x41, 0x41}}},
        {"-41", std::vector<Range>{{0x41, 0x41}}},
        {"ffffffff", std::vector<Range>{{0xFFFFFFFF, 0xFFFFFFFF}}},
        {"7e-20", std::nullopt},
        {"100000000", std::nullopt},
        {"1-2-3", std::nullopt},
        {"-", std::nullopt},
        {"41 ", std::nullopt},
        {"0x41", std::nullopt},
        {"zz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::optional<CharacterRanges> read = CharacterRanges::fromText(c.text);
        // Stops at a mismatch, so inside the branch below the expected value is known to exist and
        // can be dereferenced.
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->ranges, *c.expected);
            // What was read writes back in the normal form and reads again the same.
            EXPECT_EQ(CharacterRanges::fromText(read->text()), read);
        }
    }
}

TEST(CharacterRanges, CountsAndLooksUp) {
    const CharacterRanges set({{0x20, 0x7E}, {0xA0, 0xFF}, {0x1F600, 0x1F600}});
    // Inclusive bounds again: 0x7E - 0x20 + 1 is 95 and 0xFF - 0xA0 + 1 is 96, plus the single
    // point.
    EXPECT_EQ(set.count(), 95u + 96u + 1u);
    struct Case {
        std::uint32_t point;
        bool in;
    };
    // Each range is probed at its first and last point and just outside them, where an off-by-one
    // error in the lookup would show.
    const Case cases[] = {{0x1F, false}, {0x20, true},     {0x7E, true},     {0x7F, false},
                          {0x9F, false}, {0xA0, true},     {0xFF, true},     {0x100, false},
                          {0x1F600, true}, {0x1F601, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(set.contains(c.point), c.in);
    }
    // Asking for no points succeeds for every set, even the empty one; a single missing point is
    // enough to fail.
    EXPECT_TRUE(set.containsAll({}));
    EXPECT_TRUE(set.containsAll({0x41, 0xE9, 0x1F600}));
    EXPECT_FALSE(set.containsAll({0x41, 0x100}));
    EXPECT_TRUE(CharacterRanges().containsAll({}));
    EXPECT_FALSE(CharacterRanges().containsAll({0x41}));
    EXPECT_EQ(CharacterRanges({{5, 7}, {9, 9}}).scalars(), (Points{5, 6, 7, 9}));
}

// A word that is a valid U+ code stands for that one point; any other word gives its own
// characters. Points come out once each, in first-seen order, so "U+110000", being past the last
// code point, yields U, +, 1 and 0. Joiners and variation selectors are dropped even when written
// as codes, and composition to NFC turns e plus U+0301 into the single point E9.
TEST(GlyphQuery, ScalarsOfASearchText) {
    struct Case {
        const char* name;
        QString text;
        Points expected;
    };
    const Case cases[] = {
        {"two code words", "u+41 U+1F600", {0x41, 0x1F600}},
        {"beyond Unicode: the word's own characters, once each", "U+110000",
         {'U', '+', '1', '0'}},
        {"a surrogate code is not a code", "U+D800", {'U', '+', 'D', '8', '0'}},
        {"seven digits are not a code", "U+0000041", {'U', '+', '0', '4', '1'}},
        {"a bare U+", "U+", {'U', '+'}},
        {"repeats once", "aa", {'a'}},
        {"a letter with a variation selector", fromPoints({0x2764, 0xFE0F}), {0x2764}},
        {"joiners and selectors written as codes", "U+200D U+FE0F U+E0100 x", {'x'}},
        {"composed to NFC", fromPoints({'e', 0x301}), {0xE9}},
        {"any white space separates, first-seen order kept", "b\ta\nU+62  c", {'b', 'a', 'c'}},
        {"nothing", "   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GlyphQuery::scalars(c.text), c.expected);
    }
}

TEST(GlyphQuery, CodePointsAndWhenToSearchCharacters) {
    struct CodeCase {
        QString text;
        std::optional<std::uint32_t> expected;
    };
    // A code is U+ in either case followed by one to six hexadecimal digits, at most 10FFFF and
    // not a surrogate. Digits alone, such as "41", are not a code.
    const CodeCase codes[] = {
        {"U+41", 0x41},      {"u+1f600", 0x1F600}, {"U+10FFFF", 0x10FFFF}, {"U+110000", std::nullopt},
        {"U+DFFF", std::nullopt}, {"U+", std::nullopt}, {"U+1234567", std::nullopt},
        {"U+4G", std::nullopt}, {"X+41", std::nullopt}, {"41", std::nullopt},
    };
    for (const CodeCase& c : codes) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(GlyphQuery::codePoint(c.text), c.expected);
    }

    struct NeedCase {
        QString text;
        bool needs;
    };
    // Texts that could be part of a glyph name, made of ASCII letters, digits, dots, underscores
    // and hyphens, do not ask for a character search. A space, another symbol or a letter outside
    // ASCII does.
    const NeedCase needs[] = {
        {"", false},   {"amp", false},  {"a.alt", false}, {"uni0416", false}, {"x_y-z", false},
        {"a b", true}, {"&", true},     {"U+41", true},   {QString::fromUtf8("é"), true},
        {"a/b", true},
    };
    for (const NeedCase& c : needs) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(GlyphQuery::needsScalarSearch(c.text), c.needs);
    }
}

// Code points are padded to at least four digits. The label prefers the first code point, then the
// glyph name, then the glyph number, so the glyph named "space" is labelled U+0020 while the
// unencoded "a.alt" shows its name.
TEST(GlyphEntry, LabelsNamesAndVisibility) {
    EXPECT_EQ(GlyphEntry::codePointLabel(0x41), "U+0041");
    EXPECT_EQ(GlyphEntry::codePointLabel(0x1F600), "U+1F600");
    EXPECT_EQ(GlyphEntry::codePointLabel(0), "U+0000");
    EXPECT_EQ((GlyphEntry{37, {}, std::nullopt}).label(), "Glyph 37");
    EXPECT_EQ((GlyphEntry{5, {}, QString("a.alt")}).label(), "a.alt");
    EXPECT_EQ((GlyphEntry{1, {0x20, 0xA0}, QString("space")}).label(), "U+0020");

    struct NameCase {
        std::uint32_t point;
        std::optional<QString> name;
    };
    const NameCase names[] = {
        {0x41, QString("Latin Capital Letter A")},
        {0x2D, QString("Hyphen-minus")},
        {0x1F600, QString("Grinning Face")},
        {0x0, std::nullopt}, // a control has no name
        {0xD800, std::nullopt},
        {0x110000, std::nullopt},
        {0x0378, std::nullopt}, // unassigned
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(GlyphEntry::unicodeName(c.point), c.name);
    }

    struct VisibleCase {
        std::uint32_t point;
        bool visible;
    };
    // A combining mark counts as visible. Spaces, line and paragraph separators, controls,
    // joiners, private-use, unassigned and surrogate codes do not, nor does a value past the end
    // of Unicode.
    const VisibleCase visible[] = {
        {0x41, true},     {0x1F600, true},  {0x301, true},   {0x20, false},  {0xA0, false},
        {0x2028, false},  {0x2029, false},  {0x0A, false},   {0x200D, false}, {0xE000, false},
        {0x0378, false},  {0xD800, false},  {0x110000, false},
    };
    for (const VisibleCase& c : visible) {
        SCOPED_TRACE(c.point);
        EXPECT_EQ(GlyphEntry::isVisibleScalar(c.point), c.visible);
    }
}

class GlyphCatalogTest : public testsupport::IsolatedTest {};

// Entries come in glyph order and include glyphs without a character, such as .notdef and a.alt.
// Glyph 1 has two points, which is why the face's ranges contain both 20 and a0; 41 and 42 come
// from different glyphs yet merge into one range.
TEST_F(GlyphCatalogTest, EntriesOfAFontWithAndWithoutGlyphNames) {
    const auto face = FontFace::Face::open(testsupport::fixture("glyph-names.ttf"), 0, 12);
    ASSERT_TRUE(face.has_value());
    const std::vector<GlyphEntry> entries = GlyphCatalog::entries(*face);
    const std::vector<GlyphEntry> expected{
        {0, {}, QString(".notdef")},
        {1, {0x20, 0xA0}, QString("space")},
        {2, {0x41}, QString("A")},
        {3, {0x42}, QString("B")},
        {4, {0x26}, QString("ampersand")},
        {5, {0x416}, QString("uni0416")},
        {6, {}, QString("a.alt")},
        {7, {0x1F600}, QString("u1F600")},
    };
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(CharacterRanges::ofFace(*face).text(), "20,26,41-42,a0,416,1f600");

    const auto unnamed = FontFace::Face::open(testsupport::fixture("no-glyph-names.ttf"), 0, 12);
    ASSERT_TRUE(unnamed.has_value());
    const std::vector<GlyphEntry> plain = GlyphCatalog::entries(*unnamed);
    // Checked with ASSERT because plain[2] is read below. A font without names must give no name
    // at all, which is different from an empty one.
    ASSERT_EQ(plain.size(), 7u);
    for (const GlyphEntry& entry : plain) {
        EXPECT_EQ(entry.name, std::nullopt) << entry.id;
    }
    EXPECT_EQ(plain[2].points, Points{0x41});
}

TEST_F(GlyphCatalogTest, FilterByCharacterOrByName) {
    const auto face = FontFace::Face::open(testsupport::fixture("glyph-names.ttf"), 0, 12);
    ASSERT_TRUE(face.has_value());
    const std::vector<GlyphEntry> entries = GlyphCatalog::entries(*face);
    // Reduces the filter's result to glyph ids in the order returned, so the cases check order as
    // well as membership.
    const auto ids = [&](const QString& query) {
        std::vector<int> found;
        for (const GlyphEntry& entry : GlyphQuery::filter(entries, query)) {
            found.push_back(entry.id);
        }
        return found;
    };
    struct Case {
        QString query;
        std::vector<int> expected;
    };
    // One letter is looked up as a character, so "A" finds only glyph 2 and not "ampersand" or
    // "a.alt", whose names contain it. From two letters on, names are searched by substring and
    // without regard to case. A blank query keeps every glyph, but one whose characters were all
    // dropped, such as a lone U+FE0F, keeps none. "U+00A0" finds glyph 1 through its second point.
    const Case cases[] = {
        {"", {0, 1, 2, 3, 4, 5, 6, 7}},
        {" ", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"U+0041", {2}},
        {"A", {2}},                 // one letter: the character
        {" \tB\t", {3}},
        {"am", {4}},                // two letters: glyph names
        {"AMP", {4}},
        {"alt", {6}},               // unencoded glyphs are found by name
        {"a.", {6}},
        {"zz", {}},
        {"A B", {2, 3}},            // several words: characters
        {"&", {4}},
        {QString::fromUtf8("Ж"), {5}},
        {QString::fromUtf8("😀"), {7}},
        {fromPoints({0xFE0F}), {}}, // everything dropped matches nothing
        {"U+00A0", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(ids(c.query), c.expected);
    }
}

} // namespace
