/*
 * Checks the rules that choose the shelf's state and word its texts, as plain functions from
 * values to values, without widgets, server or waiting. The shelf first picks one block from a few
 * flags, then a line for it, and other rules decide on notes, buttons and window titles. Where a
 * rule has nothing to show it returns an empty optional instead of an empty text. The shelf tests
 * expect several of the same sentences on the real widgets, so a change of wording has to be made
 * in both places.
 */
#include "suggestions/SuggestionTexts.h"

#include <gtest/gtest.h>

using ShelfRules::Block;

TEST(ShelfRules, TheMainBlockIsTheFirstThatApplies) {
    struct Case {
        ShelfRules::BlockInputs inputs;
        Block block;
    };
    // The order is rows, empty catalog, missing profile, running check, nothing new. An empty
    // catalog means loading or failure, depending on the loading flag. In the fifth case that flag
    // is set too, but the catalog has families, so it is ignored and the missing profile decides.
    const Case cases[] = {
        // rows, catalogEmpty, loading, profileEmpty, checking
        {{true, false, false, false, true}, Block::rows},
        {{true, true, true, true, true}, Block::rows},
        {{false, true, true, false, false}, Block::loading},
        {{false, true, false, false, true}, Block::failure},
        {{false, false, true, true, true}, Block::noProfile},
        {{false, false, false, false, true}, Block::checking},
        {{false, false, false, false, false}, Block::nothingNew},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShelfRules::block(c.inputs), c.block) << int(c.block);
    }
    EXPECT_EQ(ShelfRules::blockLine(Block::noProfile, false), "Add a few more fonts to see suggestions here.");
    // The second argument tells whether the shelf has a seed. It changes the advice, as more fonts
    // help the For You shelf but not a single family without a class.
    EXPECT_EQ(ShelfRules::blockLine(Block::noProfile, true), "This family has no class yet to match on.");
    EXPECT_EQ(ShelfRules::blockLine(Block::checking, false), "Checking catalog fonts against your library.");
    EXPECT_EQ(ShelfRules::blockLine(Block::nothingNew, true), "Nothing new to suggest right now.");
}

TEST(ShelfRules, TheSampleAndItsMissingCharacters) {
    // A sample of nothing but white space falls back to a built-in word, so a preview has
    // something to draw. Otherwise only the ends are trimmed.
    EXPECT_EQ(ShelfRules::sampleText(" \n\t "), "Hamburgefonstiv");
    EXPECT_EQ(ShelfRules::sampleText("\n Quill \n"), "Quill");

    const std::vector<char32_t> scalars = ShelfRules::sampleScalars("AAB B");
    EXPECT_EQ(scalars, (std::vector<char32_t>{U'A', U'B'}));
    // The predicate answers whether the face has a character, so it returns false for B alone. Of
    // the scalars A and B one is missing, hence 1 of 2.
    const auto lacksB = [](char32_t c) { return c != U'B'; };
    EXPECT_EQ(ShelfRules::missingNote(scalars, lacksB), "Missing 1 of 2 characters");
    EXPECT_EQ(ShelfRules::missingNote(scalars, [](char32_t) { return true; }), std::nullopt);

    // Control characters and white space of every kind are not looked up;
    // a scalar beyond the basic plane counts once.
    EXPECT_TRUE(ShelfRules::sampleScalars(QString::fromUtf8("\x01\x02\x1f")).empty());
    // Without characters to look up there is no note, even for a face that has none at all, so a
    // count of 0 of 0 cannot appear.
    EXPECT_EQ(ShelfRules::missingNote({}, [](char32_t) { return false; }), std::nullopt);
    // Both special spaces are dropped and the second a is a repeat. The emoji takes two UTF-16
    // units each time but is read as one scalar, which leaves two entries.
    EXPECT_EQ(ShelfRules::sampleScalars(QString::fromUtf8("a\u00a0\u2003a\U0001F600\U0001F600")),
              (std::vector<char32_t>{U'a', U'\U0001F600'}));
}

TEST(ShelfRules, ButtonsAndTheirTexts) {
    // The first flag stands for an add that can be undone and the second for a hidden card. When
    // both are set the add wins, as only one undo button is offered.
    EXPECT_EQ(ShelfRules::undoButton(true, true), ShelfRules::Undo::add);
    EXPECT_EQ(ShelfRules::undoButton(true, false), ShelfRules::Undo::add);
    EXPECT_EQ(ShelfRules::undoButton(false, true), ShelfRules::Undo::notForMe);
    EXPECT_EQ(ShelfRules::undoButton(false, false), ShelfRules::Undo::none);
    EXPECT_EQ(ShelfRules::undoHelp(ShelfRules::Undo::add), "Turn it off and move the files Add copied to the Trash");
    EXPECT_EQ(ShelfRules::undoHelp(ShelfRules::Undo::notForMe), "Show it again and restore the row's weight");

    // An add needs an open library folder and must not already be running for the same family.
    // Inter being added does not stop Lora.
    EXPECT_TRUE(ShelfRules::canAdd("Lora", {"Inter"}, true));
    EXPECT_FALSE(ShelfRules::canAdd("Lora", {"Lora"}, true));
    EXPECT_FALSE(ShelfRules::canAdd("Lora", {}, false));

    EXPECT_EQ(ShelfRules::hiddenButton(0), std::nullopt);
    EXPECT_EQ(ShelfRules::hiddenButton(3), "Show 3 hidden");
    EXPECT_EQ(ShelfRules::checkingLine("Lora"), "Checking Lora from the catalog");
    EXPECT_EQ(ShelfRules::addHelp("Lora"), "Adds Lora to your library and turns it on");
    EXPECT_EQ(ShelfRules::notForMeHelp("Lora"), "Hide Lora and show fewer like this row. Undo is offered below.");
    EXPECT_EQ(ShelfRules::previewPlaceholder(true), "Preview on its way");
    EXPECT_EQ(ShelfRules::previewPlaceholder(false), "Previews are off in Settings");
}

TEST(SuggestionsWindowRules, TitleSeedAndTheForYouHeader) {
    EXPECT_EQ(SuggestionsWindowRules::title(""), "For You");
    EXPECT_EQ(SuggestionsWindowRules::title("Quill"), "More Like Quill");

    FamilySummary quill;
    quill.id = 7;
    quill.name = "Quill";
    FamilySummary cafe;
    cafe.id = 8;
    // The name is stored as e followed by a combining accent, while the lookup below uses the
    // single accented letter. Comparing the raw characters would miss it.
    cafe.name = QString::fromUtf8("Cafe\u0301");
    const std::vector<FamilySummary> families{quill, cafe};
    EXPECT_EQ(SuggestionsWindowRules::seed(families, "Quill")->id, 7);
    // Letter case is not folded, unlike the accent forms, so quill does not find Quill. The empty
    // name finds no seed either, which is the For You window's case.
    EXPECT_EQ(SuggestionsWindowRules::seed(families, "quill"), std::nullopt);
    EXPECT_EQ(SuggestionsWindowRules::seed(families, ""), std::nullopt);
    // Canonically equivalent names are one name.
    EXPECT_EQ(SuggestionsWindowRules::seed(families, QString::fromUtf8("Caf\u00e9"))->id, 8);
    EXPECT_EQ(SuggestionsWindowRules::goneLine("quill"), "quill is no longer in your library.");

    EXPECT_EQ(SuggestionsWindowRules::forYouValue(true), "shown");
    EXPECT_EQ(SuggestionsWindowRules::forYouValue(false), "hidden");
    // The value names the present state, while the help says what a click would do, so an open
    // section offers to hide.
    EXPECT_EQ(SuggestionsWindowRules::forYouHelp(true), "Hide suggestions from your library");
    EXPECT_EQ(SuggestionsWindowRules::forYouHelp(false), "Show Google Fonts picked to match the fonts you own");
}
