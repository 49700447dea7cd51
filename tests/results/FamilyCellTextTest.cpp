/*
 * Checks the small texts and marks of a family's cell as plain functions, without a widget. Facts
 * and elided names take a measuring function, so the tests replace fonts with a fixed width per
 * character and can work out exact limits. The status line depends on the family, the plan for its
 * sample and whether the typed text was asked for; the switch texts depend on the family and its
 * activation. Most tests are tables whose loop names the failing row through SCOPED_TRACE or the
 * failure message.
 */
#include "results/FamilyCellText.h"

#include "ModelFixtures.h"

#include <gtest/gtest.h>

using namespace FamilyCellText;
using ActiveState = AppModel::ActiveState;

namespace {

// Holds the inputs of factsForms() and the expected first two forms. The third form is the bare
// style count, so it needs no field.
struct FactsCase {
    qint64 styles;
    bool variable;
    ActiveState state;
    bool temporary;
    const char* full;
    const char* shortForm;
    const char* stateWords;
};

// The first form has everything, the second drops "Variable" and the word "styles", the third
// keeps the number alone. For an off family the last two are equal. The temporary flag speaks only
// when the family is on: with state off, the last row says nothing about quitting.
TEST(FamilyCellText, FactsFormsLongestFirst) {
    for (const FactsCase& c : {
             FactsCase{1, false, ActiveState::off, false, "1 style", "1", ""},
             FactsCase{2, false, ActiveState::off, false, "2 styles", "2", ""},
             FactsCase{4, true, ActiveState::on, false, "4 styles \u00B7 Variable \u00B7 On", "4 \u00B7 On", "On"},
             FactsCase{3, false, ActiveState::partial, false, "3 styles \u00B7 Some styles on",
                       "3 \u00B7 Some styles on", "Some styles on"},
             FactsCase{5, false, ActiveState::on, true, "5 styles \u00B7 On until quit", "5 \u00B7 On until quit",
                       "On until quit"},
             FactsCase{0, true, ActiveState::off, true, "0 styles \u00B7 Variable", "0", ""},
         }) {
        SCOPED_TRACE(c.full);
        const auto forms = factsForms(c.styles, c.variable, c.state, c.temporary);
        EXPECT_EQ(forms[0].text(), QString::fromUtf8(c.full));
        EXPECT_EQ(forms[1].text(), QString::fromUtf8(c.shortForm));
        EXPECT_EQ(forms[2].text(), QString::number(c.styles));
        // The state words are also kept apart from the whole text, because they are drawn
        // differently. An off family has none.
        EXPECT_EQ(forms[0].state, QString::fromUtf8(c.stateWords)) << "the words drawn in ink";
    }
}

TEST(FamilyCellText, FactsTakeTheFirstFormThatFits) {
    const auto forms = factsForms(4, true, ActiveState::on, false);
    // One unit per character makes the limits countable: "4 styles · Variable · On" is 24 long and
    // "4 · On" is 6. So 24 still takes form 0, 23 down to 6 take form 1, and 5 takes form 2.
    const auto chars = [](const QString& text) { return double(text.size()); };
    EXPECT_EQ(chooseFacts(forms, 100, chars), 0);
    EXPECT_EQ(chooseFacts(forms, 24, chars), 0) << "exactly the width fits";
    EXPECT_EQ(chooseFacts(forms, 23, chars), 1);
    EXPECT_EQ(chooseFacts(forms, 6, chars), 1);
    EXPECT_EQ(chooseFacts(forms, 5, chars), 2);
    EXPECT_EQ(chooseFacts(forms, 0, chars), 2) << "the last form when none fits";
}

// A family from the catalog, with a negative id and a provider. An empty path stands for a preview
// file that has not arrived yet.
FamilySummary catalogRow(const QString& path) {
    FamilySummary row = modelfixtures::family(-3, QStringLiteral("Lobster"));
    row.provider = QStringLiteral("Google Fonts");
    row.repPath = path;
    return row;
}

TEST(FamilyCellText, StatusLineUnderTheSample) {
    const FamilySummary local = modelfixtures::family(1, QStringLiteral("Inter"));
    struct Case {
        const char* what;
        FamilySummary family;
        // The plan holds the text to draw, how many characters are missing, how many there are,
        // and whether the font's own characters replace the text. No plan means the face could not
        // be opened, and the status line stays empty.
        std::optional<SamplePlan> plan;
        bool showTyped;
        Status status;
    };
    const QString own = QStringLiteral("Showing this font\u2019s own characters");
    // With 14 of 14 missing, showTyped decides: false shows the font's own characters and offers
    // the typed text, true shows the count and offers the way back. With nothing missing there is
    // no status and no button, even when showTyped is true.
    for (const Case& c : {
             Case{"catalog family before its file", catalogRow({}), SamplePlan{"x", 0, 1, false}, false,
                  {Status::Kind::loadingCatalog, "Loading its preview from Google Fonts", {}}},
             Case{"catalog family with its file", catalogRow("/p.ttf"), SamplePlan{"Aa", 0, 2, false}, false, {}},
             Case{"face cannot be opened", local, std::nullopt, false, {}},
             Case{"full coverage", local, SamplePlan{"Aa", 0, 14, false}, false, {}},
             Case{"partial coverage", local, SamplePlan{"Aa", 3, 14, false}, false,
                  {Status::Kind::missing, "Missing 3 of 14 characters", {}}},
             Case{"one character missing", local, SamplePlan{"Aa", 1, 14, false}, false,
                  {Status::Kind::missing, "Missing 1 of 14 characters", {}}},
             Case{"none covered: own characters", local, SamplePlan{"\u05D0", 14, 14, true}, false,
                  {Status::Kind::ownCharacters, own, "Show typed text"}},
             Case{"typed text asked for", local, SamplePlan{"Aa", 14, 14, false}, true,
                  {Status::Kind::missing, "Missing 14 of 14 characters", "Show its own"}},
             Case{"typed text asked for, all there", local, SamplePlan{"Aa", 0, 14, false}, true, {}},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(status(c.family, c.plan, c.showTyped), c.status);
    }
    // The text used for an empty sample has 14 characters, the total that the plans above count
    // against.
    EXPECT_EQ(sampleText({}), "AaBbCcDdEeFfGg");
    EXPECT_EQ(sampleText(QStringLiteral("Hi")), "Hi");
}

// Elision writes "…" (never "..."), keeps whole characters and drops the
// spaces beside the ellipsis; measured here at 10 per character.
TEST(FamilyCellText, ElisionWritesTheEllipsisCharacter) {
    // Counts UTF-16 units, so a combining mark takes 10 as well. That is why "Café…" written with
    // a separate accent needs exactly 60.
    const auto measure = [](const QString& t) { return 10.0 * t.size(); };
    using FamilyCellText::Elide;
    struct Case {
        const char* text;
        double width;
        Elide where;
        const char* shown;
    };
    // At 110 there is room for ten characters and the ellipsis, five from each end: "Noto " and
    // "rabic", and the space beside the ellipsis goes. At 10 only the ellipsis fits, and at 9
    // nothing does, so the result is empty. Cutting at the end works alike: 140 keeps 13
    // characters, the last of them a space that is dropped.
    const Case cases[] = {
        {"Noto Sans Arabic", 160, Elide::middle, "Noto Sans Arabic"},
        {"Noto Sans Arabic", 110, Elide::middle, "Noto\u2026rabic"},
        {"Noto Sans Arabic", 90, Elide::middle, "Noto\u2026abic"},
        {"Noto Sans Arabic", 10, Elide::middle, "\u2026"},
        {"Noto Sans Arabic", 9, Elide::middle, ""},
        {"Showing this font\u2019s own characters", 140, Elide::end, "Showing this\u2026"},
        {"Showing this font\u2019s own characters", 20, Elide::end, "S\u2026"},
        // A letter with its combining mark is one character: never split.
        {"Cafe\u0301 Sans", 60, Elide::end, "Cafe\u0301\u2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FamilyCellText::elided(QString::fromUtf8(c.text), c.width, c.where, measure), QString::fromUtf8(c.shown))
            << c.text << " in " << c.width;
    }
}

TEST(FamilyCellText, SwitchTexts) {
    const FamilySummary local = modelfixtures::family(1, QStringLiteral("Inter"));
    struct Case {
        FamilySummary family;
        ActiveState state;
        bool temporary;
        bool on;
        const char* help;
    };
    // The help text looks at the catalog first, whatever the state, then at partial, and only then
    // at temporary: a partial family that is also temporary reads "Some styles are on."
    for (const Case& c : {
             Case{catalogRow({}), ActiveState::off, false, false,
                  "Not in your library. Turning it on adds it from Google Fonts first."},
             Case{catalogRow({}), ActiveState::on, true, true,
                  "Not in your library. Turning it on adds it from Google Fonts first."},
             Case{local, ActiveState::off, false, false, "Off. Turn on to use it in other apps."},
             Case{local, ActiveState::partial, true, true, "Some styles are on."},
             Case{local, ActiveState::on, true, true, "On until Kestova quits."},
             Case{local, ActiveState::on, false, true, "On for other apps, including after restarts."},
         }) {
        SCOPED_TRACE(c.help);
        EXPECT_EQ(toggleHelp(c.family, c.state, c.temporary), QString::fromUtf8(c.help));
        // A partly active family shows its switch as on.
        EXPECT_EQ(toggleShowsOn(c.state), c.on);
    }
    // The name leaves out whether the switch is on or off.
    EXPECT_EQ(toggleAccessibleName(local), "Inter active");
}

// The arguments of fill() are selected, grid and dark; only all three together give controlFill.
// In focusMark() the second argument is focus and the third selection, and focus outranks
// selection. The first picks the pair of values: 3 and 1.5, or 7 and 3.
TEST(FamilyCellText, SelectionAndFocusMarks) {
    EXPECT_EQ(fill(false, true, true), Fill::paper);
    EXPECT_EQ(fill(true, false, true), Fill::selection) << "rows always use the selection colour";
    EXPECT_EQ(fill(true, true, false), Fill::selection);
    EXPECT_EQ(fill(true, true, true), Fill::controlFill) << "grid in the dark";
    EXPECT_EQ(focusMark(true, true, true), 3);
    EXPECT_EQ(focusMark(true, true, false), 3) << "focused but not selected still shows the border";
    EXPECT_EQ(focusMark(true, false, true), 1.5);
    EXPECT_EQ(focusMark(false, true, false), 7);
    EXPECT_EQ(focusMark(false, false, true), 3);
    EXPECT_EQ(focusMark(false, false, false), 0);
    EXPECT_EQ(dragLabel(QStringLiteral("Inter"), 1), "Inter");
    // From the second family on, the label is a count and the given name is not used.
    EXPECT_EQ(dragLabel(QStringLiteral("Inter"), 3), "3 families");
}

} // namespace
