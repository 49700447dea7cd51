/*
 * Pins down how a list of tag rows is resolved into one class, the source of that class, the tags
 * to show and a flag asking for review. A table feeds rows to TagResolver::resolve and compares
 * the whole result, so each entry fixes all four outputs together. Rows pass through two filters
 * that the cases exercise in combination: removals hide automatic rows first, and then the sources
 * compete for the class. The remaining tests cover the words for sources and states and the
 * equality of rows.
 */
#include "records/TagModel.h"

#include <gtest/gtest.h>

namespace {

// Short names keep a row of the table readable: tag, source, state and, for some model rows, a
// confidence.
constexpr auto A = TagState::automatic;
constexpr auto Add = TagState::added;
constexpr auto Rm = TagState::removed;
using S = TagSource;

// Without a confidence the row holds none, which is not the same as a confidence of 0 and compares
// unequal to any number.
TagRow row(const char* tag, TagSource source, TagState state, std::optional<double> confidence = std::nullopt) {
    return TagRow{QString::fromUtf8(tag), source, state, confidence};
}

// One input to the resolver, its rows and the failure flag, followed by the four outputs expected.
// The table fills the struct by position, so moving a field here means reordering each entry.
struct ResolveCase {
    const char* name;
    // Order matters: among rows of equal standing the first one wins. Serif then Sans Serif, both
    // from the name, gives Serif; Script then Serif, both added, gives Script.
    std::vector<TagRow> rows;
    // A failed classification asks for review even when there are no rows, but not once an added
    // row gives the class.
    bool classifyFailed;
    std::optional<QString> familyClass;
    // Empty exactly when there is no class. An added class reports qem whatever source its row
    // carries, so Serif from vision in state added comes out as qem.
    std::optional<TagSource> classSource;
    // At most one class tag is left here, the chosen one; the classes that lost are dropped. Other
    // tags stay, including names outside the vocabulary, unless a removal hides their automatic
    // rows. An added row survives a removal of the same tag, whichever comes first.
    TagSet tags;
    // Besides a failed classification, a disagreement between vision and shape sets this, even if
    // the name gave the class. Vision is judged by its first class row, skipping tags such as
    // Legible. Shape is judged by its very first row: if that is Monospaced, a later Sans Serif is
    // not compared. Removed tags are taken out before the comparison, and an added class clears
    // the flag.
    bool needsReview;
};

// Puts a result on one line for the failure message, with a dash for a missing class or source, a
// semicolon after each tag and the review flag as 0 or 1.
std::string describe(const ResolvedTags& r) {
    std::string out = "class=" + (r.familyClass ? r.familyClass->toStdString() : "-");
    out += " source=" + (r.classSource ? toString(*r.classSource).toStdString() : "-");
    out += " tags=[";
    for (const auto& tag : r.tags) {
        out += tag.toStdString() + ";";
    }
    out += "] review=" + std::to_string(r.needsReview);
    return out;
}

} // namespace

TEST(TagResolver, Table) {
    // The cases together fix who gives the class. An added class comes first, then Script from
    // vision, then the name, then other vision classes. A hand-drawn class from the model goes
    // before the shape, while its other classes come after both shape and metadata. In the first
    // entry Sans Serif from the name beats Serif from vision and shape; those two agree, so no
    // review is asked. Legible is removed, Text was added and Monospaced passes through, which
    // leaves Monospaced, Text and Sans Serif.
    const ResolveCase cases[] = {
        {"removal, added tag, name class, vision and shape agree",
         {row("Sans Serif", S::name, A), row("Serif", S::vision, A), row("Serif", S::shape, A),
          row("Legible", S::vision, A), row("Monospaced", S::facts, A), row("Text", S::qem, Add),
          row("Legible", S::qem, Rm)},
         false, QString("Sans Serif"), S::name, {"Monospaced", "Text", "Sans Serif"}, false},
        {"vision Script beats the name",
         {row("Serif", S::name, A), row("Script", S::vision, A), row("Sans Serif", S::shape, A)},
         false, QString("Script"), S::vision, {"Script"}, false},
        {"vision gives the class, shape disagrees",
         {row("Sans Serif", S::vision, A), row("Serif", S::shape, A), row("Serif", S::model, A, 0.9)},
         false, QString("Sans Serif"), S::vision, {"Sans Serif"}, true},
        {"the user's class wins and clears review",
         {row("Sans Serif", S::vision, A), row("Serif", S::shape, A), row("Serif", S::model, A, 0.9),
          row("Serif", S::qem, Add)},
         false, QString("Serif"), S::qem, {"Serif"}, false},
        {"removal hides the name row; failed classification asks for review",
         {row("Sans Serif", S::qem, Rm), row("Sans Serif", S::name, A), row("Serif", S::metadata, A)},
         true, QString("Serif"), S::metadata, {"Serif"}, true},
        {"facts only", {row("Monospaced", S::facts, A)}, false, std::nullopt, std::nullopt, {"Monospaced"}, false},
        {"facts only, failed", {row("Monospaced", S::facts, A)}, true, std::nullopt, std::nullopt, {"Monospaced"},
         true},
        {"no rows", {}, false, std::nullopt, std::nullopt, {}, false},
        {"no rows, failed", {}, true, std::nullopt, std::nullopt, {}, true},
        {"first added class wins, later one left out",
         {row("Script", S::qem, Add), row("Serif", S::qem, Add)}, false, QString("Script"), S::qem, {"Script"}, false},
        {"an added class from another source still counts as the user's",
         {row("Serif", S::vision, Add)}, true, QString("Serif"), S::qem, {"Serif"}, false},
        {"a removal never hides an added class",
         {row("Serif", S::qem, Rm), row("Serif", S::qem, Add), row("Sans Serif", S::name, A)}, false,
         QString("Serif"), S::qem, {"Serif"}, false},
        {"class rows of qem or facts in state auto are never candidates; their other tags show",
         {row("Serif", S::qem, A), row("Script", S::facts, A), row("Legible", S::qem, A), row("Variable", S::facts, A)},
         false, std::nullopt, std::nullopt, {"Legible", "Variable"}, false},
        {"hand-drawn model class before the shape",
         {row("Serif", S::shape, A), row("Handwritten", S::model, A, 0.95)}, false, QString("Handwritten"),
         S::model, {"Handwritten"}, false},
        {"other model classes come after the shape",
         {row("Sans Serif", S::model, A, 0.7), row("Serif", S::shape, A)}, false, QString("Serif"), S::shape,
         {"Serif"}, false},
        {"other model classes come after the metadata",
         {row("Sans Serif", S::model, A, 0.7), row("Script", S::metadata, A)}, false, QString("Script"),
         S::metadata, {"Script"}, false},
        {"model class when nothing else",
         {row("Sans Serif", S::model, A, 0.7)}, false, QString("Sans Serif"), S::model, {"Sans Serif"}, false},
        {"first of two name rows wins",
         {row("Serif", S::name, A), row("Sans Serif", S::name, A)}, false, QString("Serif"), S::name, {"Serif"},
         false},
        {"vision before model hand-drawn when vision is not hand-drawn",
         {row("Script", S::model, A), row("Serif", S::vision, A)}, false, QString("Serif"), S::vision, {"Serif"},
         false},
        {"only the first shape row counts for review",
         {row("Serif", S::vision, A), row("Monospaced", S::shape, A), row("Sans Serif", S::shape, A)}, false,
         QString("Serif"), S::vision, {"Serif", "Monospaced"}, false},
        {"review compares vision and shape even when the name gives the class",
         {row("Serif", S::name, A), row("Sans Serif", S::vision, A), row("Serif", S::shape, A)}, false,
         QString("Serif"), S::name, {"Serif"}, true},
        {"only the first vision class row counts for review",
         {row("Legible", S::vision, A), row("Serif", S::vision, A), row("Sans Serif", S::vision, A),
          row("Serif", S::shape, A)},
         false, QString("Serif"), S::vision, {"Serif", "Legible"}, false},
        {"a removed Serif hides the vision row from class and review",
         {row("Serif", S::qem, Rm), row("Serif", S::vision, A), row("Sans Serif", S::vision, A),
          row("Serif", S::shape, A), row("Serif", S::shape, A)},
         false, QString("Sans Serif"), S::vision, {"Sans Serif"}, false},
        {"a removal also hides the shape row from the review test",
         {row("Sans Serif", S::vision, A), row("Serif", S::shape, A), row("Sans Serif", S::shape, A),
          row("Serif", S::qem, Rm)},
         false, QString("Sans Serif"), S::vision, {"Sans Serif"}, false},
        {"a removed Serif with no other vision class: no review",
         {row("Serif", S::qem, Rm), row("Serif", S::vision, A), row("Sans Serif", S::shape, A)}, false,
         QString("Sans Serif"), S::shape, {"Sans Serif"}, false},
        {"unknown tags pass through but never become the class",
         {row("Fraktur", S::name, A), row("Grunge", S::qem, Add), row("Slab Serif", S::vision, A)}, false,
         std::nullopt, std::nullopt, {"Fraktur", "Grunge", "Slab Serif"}, false},
        {"a tag carried by several rows appears once",
         {row("Legible", S::vision, A), row("Legible", S::qem, Add), row("Legible", S::name, A)}, false,
         std::nullopt, std::nullopt, {"Legible"}, false},
        {"removal hides automatic non-class tags only",
         {row("Legible", S::vision, A), row("Legible", S::qem, Rm), row("Text", S::qem, Rm), row("Text", S::qem, Add)},
         false, std::nullopt, std::nullopt, {"Text"}, false},
        {"the user's class: failed classification does not ask for review",
         {row("Handwritten", S::qem, Add)}, true, QString("Handwritten"), S::qem, {"Handwritten"}, false},
    };
    for (const auto& c : cases) {
        // Built by position as well, so this line depends on the field order of ResolvedTags.
        const ResolvedTags expected{c.familyClass, c.classSource, c.tags, c.needsReview};
        const ResolvedTags actual = TagResolver::resolve(c.rows, c.classifyFailed);
        EXPECT_EQ(actual, expected) << c.name << "\n  got      " << describe(actual) << "\n  expected "
                                    << describe(expected);
    }
}

TEST(TagResolver, StoredWords) {
    // Each word is checked in both directions, so a source that can be written but not read back
    // fails here.
    const std::pair<const char*, TagSource> sources[] = {
        {"qem", S::qem},     {"name", S::name},         {"vision", S::vision}, {"model", S::model},
        {"shape", S::shape}, {"metadata", S::metadata}, {"facts", S::facts}};
    for (auto [word, source] : sources) {
        EXPECT_EQ(toString(source), word);
        EXPECT_EQ(tagSourceFromString(word), source);
    }
    // The word for an automatic row is auto, which differs from the enumerator's name.
    const std::pair<const char*, TagState> states[] = {{"auto", A}, {"added", Add}, {"removed", Rm}};
    for (auto [word, state] : states) {
        EXPECT_EQ(toString(state), word);
        EXPECT_EQ(tagStateFromString(word), state);
    }
    // One list serves both parsers, as none of these is a word of either. It includes automatic,
    // the enumerator's name rather than its word, and spellings that differ only in capitals.
    for (const char* bad : {"Qem", "", "automatic", "Auto", "user"}) {
        EXPECT_EQ(tagSourceFromString(bad), std::nullopt) << bad;
        EXPECT_EQ(tagStateFromString(bad), std::nullopt) << bad;
    }
}

TEST(TagResolver, RowsCompareAllFields) {
    // Confidence takes part in equality in both ways: 0.5 differs from none and from 0.6. The last
    // check changes only the source.
    EXPECT_EQ(row("Serif", S::model, A), row("Serif", S::model, A));
    EXPECT_NE(row("Serif", S::model, A, 0.5), row("Serif", S::model, A));
    EXPECT_NE(row("Serif", S::model, A, 0.5), row("Serif", S::model, A, 0.6));
    EXPECT_NE(row("Serif", S::model, A), row("Serif", S::shape, A));
}
