/*
 * Checks the plain functions and small value types that decide what the sidebar shows, with no
 * widget or model built. Most tests are a table of cases run in a loop through one function, and
 * the trace or streamed message names the case that failed. Places are compared as text through
 * one helper, so a mismatch prints readably. The tests share no state and can run in any order.
 */
#include "browser/SidebarRules.h"

#include "library/GlyphCatalog.h"

#include <gtest/gtest.h>

using namespace SidebarRules;

namespace {

// The prefix keeps places of different kinds apart even when their text is equal: a collection
// named "Serif" gives "collection:Serif", a scope of that name "scope:Serif".
QString describe(const Place& place) {
    switch (place.kind) {
    case Place::Kind::all: return QStringLiteral("all");
    case Place::Kind::scope: return QStringLiteral("scope:") + place.text;
    case Place::Kind::collection: return QStringLiteral("collection:") + place.text;
    case Place::Kind::provider: return QStringLiteral("provider:") + place.text;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when a kind is added.
    return {};
}

// Builds text from code points, so that a combining accent or a variation selector is visible in
// the test as a number. A code point above U+FFFF becomes two UTF-16 units in the result.
QString fromPoints(std::initializer_list<char32_t> points) {
    return QString::fromUcs4(std::data(points), qsizetype(points.size()));
}

} // namespace

// The order is All, Recently Added, the collections as given, then the catalog. With Favorites and
// Serif that makes indexes 0 to 4, and a step past either end stays on the end.
TEST(SidebarPlaces, TheArrowKeysWalkThePlacesAndStopAtTheEnds) {
    const Place all = Place::all();
    const Place recent = Place::scope("Recently Added");
    const Place google = Place::provider("Google Fonts");
    struct Case {
        const char* what;
        QStringList collections;
        Place current;
        // -1 is the Up key and +1 the Down key.
        int step;
        Place expected;
    };
    // A current place that is not in the order counts as index 0, which is All. So Down from it
    // lands on Recently Added, and Up stays on All.
    const Case cases[] = {
        {"up on All stays", {"Favorites"}, all, -1, all},
        {"down from All", {"Favorites"}, all, +1, recent},
        {"down onto the first collection", {"Favorites", "Serif"}, recent, +1, Place::collection("Favorites")},
        {"down from the last collection onto the catalog", {"Favorites", "Serif"}, Place::collection("Serif"), +1,
         google},
        {"down on the catalog stays", {"Favorites"}, google, +1, google},
        {"no collections: Recently Added to the catalog", {}, recent, +1, google},
        {"an unknown scope counts as the first: down", {}, Place::scope("Active"), +1, recent},
        {"an unknown scope counts as the first: up", {}, Place::scope("Active"), -1, all},
        {"a collection that is gone counts as the first", {"Favorites"}, Place::collection("Gone"), +1, recent},
        {"an unknown provider counts as the first", {}, Place::provider("Other"), +1, recent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(moveTarget(keyboardOrder(c.collections), c.current, c.step)), describe(c.expected));
    }
    EXPECT_TRUE(isCatalogPlace(google));
    // The provider's text decides, not the kind alone.
    EXPECT_FALSE(isCatalogPlace(Place::provider("Other")));
}

// clickAction() only chooses what a click means; the lambda below applies the choice to the
// filter, so both halves are checked together.
TEST(SidebarPlaces, ClicksToggleThePlaceAndTheCatalogOpensItsOwnWay) {
    const Place all = Place::all();
    const Place recent = Place::scope("Recently Added");
    const Place google = Place::provider("Google Fonts");
    // Each click, run through the filter the way the sidebar does.
    auto click = [](FamilyFilter& filter, const Place& place) {
        switch (clickAction(place, filter.place())) {
        case PlaceAction::showCatalog: filter.setPlace(place); break;
        case PlaceAction::setAll: filter.setPlace(Place::all()); break;
        case PlaceAction::toggle: filter.togglePlace(place); break;
        }
    };
    FamilyFilter filter;
    click(filter, recent);
    EXPECT_EQ(describe(filter.place()), "scope:Recently Added");
    click(filter, recent);
    EXPECT_EQ(describe(filter.place()), "all") << "Recently Added clicked twice";
    click(filter, all);
    EXPECT_EQ(describe(filter.place()), "all") << "All on All stays";
    // The catalog has its own action only while another place is shown. Once it is the current
    // place, a click toggles it like the other rows.
    EXPECT_EQ(clickAction(google, all), PlaceAction::showCatalog);
    EXPECT_EQ(clickAction(google, google), PlaceAction::toggle) << "shown: the place returns to all";
    // A provider other than the catalog gets a plain toggle even when it is not shown yet.
    EXPECT_EQ(clickAction(Place::provider("Other"), all), PlaceAction::toggle);
}

// The row is enabled for one combination: the library is ready, has no failure and needs no
// folder.
TEST(SidebarPlaces, TheImportRowWaitsForAHealthyLibrary) {
    struct Case {
        bool ready, failure, needsFolder, enabled;
    };
    // The first case is the enabled one. The next three each change one input of it, so each input
    // is shown to disable the row by itself; the last changes two.
    const Case cases[] = {
        {true, false, false, true},  {false, false, false, false}, {true, true, false, false},
        {true, false, true, false},  {false, false, true, false},
    };
    for (const Case& c : cases) {
        // The inputs are streamed without separators, in the order ready, failure, needsFolder, so
        // a failure of the first case ends in "truefalsefalse".
        EXPECT_EQ(importEnabled(c.ready, c.failure, c.needsFolder), c.enabled)
            << c.ready << c.failure << c.needsFolder;
    }
}

// Digits are grouped only in the visible text. The text for screen readers keeps the plain number.
TEST(SidebarCounts, RowsGroupDigitsButReadThemPlain) {
    EXPECT_EQ(groupedCount(1234), "1,234");
    EXPECT_EQ(accessibilityValue(false, 1234), "1234 families");
    EXPECT_EQ(accessibilityValue(true, 1), "selected, 1 families") << "no singular form";
    EXPECT_EQ(recentlyAddedHelp(), "Added in the last 30 days");
}

TEST(SidebarCounts, CollectionRowsSayWhenOtherFiltersHideSome) {
    struct Case {
        // The first number is what the current filters leave of the collection, the second is its
        // size in the whole library.
        int visible, library;
        QString text, help, value, selectedValue;
    };
    // The long form appears only when fewer families are visible than the library holds. The
    // hidden number is the difference: 10 - 3 = 7 and 4500 - 1200 = 3300. With 12 visible of 10
    // the count stands alone, so no negative number is shown. The visible text groups its digits;
    // the help and the screen reader text do not.
    const Case cases[] = {
        {3, 10, "3 of 10",
         "Show only the families in this collection. Other filters are hiding 7 of its 10 families.",
         "3 of 10 families, the rest hidden by other filters",
         "selected, 3 of 10 families, the rest hidden by other filters"},
        {10, 10, "10", "Show only the families in this collection", "10 families", "selected, 10 families"},
        {12, 10, "12", "Show only the families in this collection", "12 families", "selected, 12 families"},
        {0, 0, "0", "Show only the families in this collection", "0 families", "selected, 0 families"},
        {1200, 4500, "1,200 of 4,500",
         "Show only the families in this collection. Other filters are hiding 3300 of its 4500 families.",
         "1200 of 4500 families, the rest hidden by other filters",
         "selected, 1200 of 4500 families, the rest hidden by other filters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const CollectionCount count{c.visible, c.library};
        EXPECT_EQ(count.text(), c.text);
        EXPECT_EQ(count.help(), c.help);
        EXPECT_EQ(count.accessibilityValue(false), c.value);
        EXPECT_EQ(count.accessibilityValue(true), c.selectedValue);
    }
}

// Each family adds one to every collection it names, so Favorites gets 1 + 1 = 2. The family
// without collections adds nothing.
TEST(SidebarCounts, LibraryCountsWalkEveryFamilysCollections) {
    FamilySummary a;
    a.collections = {"Favorites", "Serif"};
    FamilySummary b;
    b.collections = {"Favorites"};
    const QHash<QString, int> counts = libraryCounts({a, b, FamilySummary{}});
    EXPECT_EQ(counts.value("Favorites"), 2);
    EXPECT_EQ(counts.value("Serif"), 1);
    // QHash::value() gives 0 for a name that no family carries and does not insert it.
    EXPECT_EQ(counts.value("Other"), 0);
}

// The three flags have separate sources: the selection items need any selection, Remove needs a
// selected name among the members, and Export needs members, whatever is selected.
TEST(SidebarMenus, CollectionMenuFollowsTheSelection) {
    struct Case {
        const char* what;
        QStringList selected, members;
        bool items, remove, exportable;
    };
    const Case cases[] = {
        {"nothing selected: the menu starts with Export CSS", {}, {"Inter"}, false, false, true},
        {"a selection none of whose names is in the collection", {"Lora"}, {"Inter"}, true, false, true},
        {"a selection with one member", {"Lora", "Inter"}, {"Inter"}, true, true, true},
        {"whole names only", {"Inter Display"}, {"Inter"}, true, false, true},
        {"an empty collection cannot be exported", {"Inter"}, {}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CollectionMenuState state = collectionMenu(c.selected, c.members);
        EXPECT_EQ(state.hasSelectionItems, c.items);
        EXPECT_EQ(state.canRemove, c.remove);
        EXPECT_EQ(state.canExport, c.exportable);
    }
    // The first argument says whether there are filters to save, the second whether this smart
    // collection is the one shown already.
    EXPECT_TRUE(canUseCurrentFilters(true, false));
    EXPECT_FALSE(canUseCurrentFilters(true, true)) << "the smart collection shown";
    EXPECT_FALSE(canUseCurrentFilters(false, false)) << "nothing to save";
}

// The stored text is split at commas. Known ids keep their first position, other pieces are
// dropped, and the ids still missing follow in the default order, so the result has all nine ids
// once.
TEST(SidebarFilterOrder, TheStoredOrderIsRepairedOnReading) {
    const QStringList defaults{"Class", "Format", "Foundry", "Weight", "Width", "Style", "Tone", "Use", "Glyph"};
    struct Case {
        const char* what;
        QString stored;
        QStringList expected;
    };
    const Case cases[] = {
        {"empty", "", defaults},
        {"two ids first", "Glyph,Class",
         {"Glyph", "Class", "Format", "Foundry", "Weight", "Width", "Style", "Tone", "Use"}},
        {"empty pieces, unknown ids, wrong case and repeats dropped", "Class,,Foo,class,Class", defaults},
        {"pieces are not trimmed", "Glyph, Class",
         {"Glyph", "Class", "Format", "Foundry", "Weight", "Width", "Style", "Tone", "Use"}},
        {"a complete order kept", "Use,Tone,Style,Width,Weight,Foundry,Format,Class,Glyph",
         {"Use", "Tone", "Style", "Width", "Weight", "Foundry", "Format", "Class", "Glyph"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filterOrder(c.stored), c.expected);
    }
}

// The destination is an insertion point counted before the moved ids are taken out. Moving index 0
// to 3 puts Class before Weight, which stood at 3; 9 is past the last of the nine ids.
TEST(SidebarFilterOrder, MovesStoreEveryID) {
    EXPECT_EQ(movedFilterOrder("", {0}, 3), "Format,Foundry,Class,Weight,Width,Style,Tone,Use,Glyph");
    EXPECT_EQ(movedFilterOrder("", {0}, 9), "Format,Foundry,Weight,Width,Style,Tone,Use,Glyph,Class");
    EXPECT_EQ(movedFilterOrder("", {8}, 0), "Glyph,Class,Format,Foundry,Weight,Width,Style,Tone,Use");
    // "Glyph" is first completed to Glyph, Class, Format and so on. Indexes 1 and 2 are therefore
    // Class and Format, which go before Glyph.
    EXPECT_EQ(movedFilterOrder("Glyph", {1, 2}, 0), "Class,Format,Glyph,Foundry,Weight,Width,Style,Tone,Use")
        << "a partial order is written out complete, the moved items in their order";
}

TEST(SidebarFilterSections, BadgesCountTheChosenOptions) {
    FamilyFilter filter;
    filter.classes = {"Serif", "Script"};
    filter.groups["Format"] = {"Monospaced"};
    // The key stays with an empty set, so a badge must count the options and not the presence of
    // the key.
    filter.groups["Weight"] = {}; // the last option turned off
    struct Case {
        const char* id;
        bool glyphEmpty;
        int expected;
    };
    // Class is counted from the filter's classes and the other option sections from its groups,
    // with 0 for a group that has no entry. Glyph has no options to count: its badge is 1 when
    // there is text and 0 when there is none.
    const Case cases[] = {
        {"Class", true, 2}, {"Format", true, 1}, {"Weight", true, 0}, {"Tone", true, 0},
        {"Glyph", true, 0}, {"Glyph", false, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chosenCount(c.id, filter, c.glyphEmpty), c.expected) << c.id;
    }
    // A name without a known meaning is its own tooltip.
    EXPECT_EQ(optionToolTip("Acme Type"), "Acme Type");
    EXPECT_NE(optionToolTip("Geometric"), "Geometric") << "a tag's meaning, in any section";
    EXPECT_FALSE(optionToolTip("Geometric").isEmpty());
}

// The largest count comes first and equal counts go by name: Gamma has 9, then Alpha and beta have
// 3 each. Empty has no count and stands as 0. Unknown comes last in spite of its 50.
TEST(SidebarFoundries, CandidatesPutUnknownLastThenTheMostFamilies) {
    const QStringList foundries{"Unknown", "beta", "Alpha", "Gamma", "Empty"};
    const QHash<QString, int> counts{{"Unknown", 50}, {"beta", 3}, {"Alpha", 3}, {"Gamma", 9}};
    EXPECT_EQ(foundryCandidates(foundries, counts, {}, false),
              (QStringList{"Gamma", "Alpha", "beta", "Empty", "Unknown"}));
    EXPECT_EQ(foundryCandidates(foundries, counts, {"Empty"}, true),
              (QStringList{"Gamma", "Alpha", "beta", "Empty", "Unknown"}))
        << "an empty list keeps the chosen foundry without families";
    // The last argument drops foundries without families unless they are chosen; here Empty is not
    // chosen, so it goes.
    EXPECT_EQ(foundryCandidates(foundries, counts, {}, true), (QStringList{"Gamma", "Alpha", "beta", "Unknown"}));
}

TEST(SidebarFoundries, TwelveRowsUntilTheUserAsksForAll) {
    auto names = [](int count) {
        QStringList list;
        for (int i = 1; i <= count; ++i) {
            // Padding to two digits makes F01 to F20 sort by name as they do by number.
            list.append(QStringLiteral("F%1").arg(i, 2, 10, QLatin1Char('0')));
        }
        return list;
    };
    const FoundryRows twelve = foundryRows(names(12), {}, "", false);
    EXPECT_EQ(twelve.rows.size(), 12);
    EXPECT_FALSE(twelve.toggleText.has_value());

    // One name over the limit is enough to cut the list to twelve and bring up the button, whose
    // text gives the full number.
    const FoundryRows thirteen = foundryRows(names(13), {}, "", false);
    EXPECT_EQ(thirteen.rows, names(12));
    EXPECT_EQ(thirteen.toggleText, "Show all 13");
    const FoundryRows uncapped = foundryRows(names(13), {}, "", true);
    EXPECT_EQ(uncapped.rows, names(13));
    EXPECT_EQ(uncapped.toggleText, "Show fewer");

    const QStringList twenty = names(20);
    // While the list is capped, a chosen foundry beyond the first twelve is added after them, so
    // thirteen rows show.
    const FoundryRows chosen20th = foundryRows(twenty, {"F20"}, "", false);
    EXPECT_EQ(chosen20th.rows, names(12) + QStringList{"F20"}) << "listed after the first twelve";
    EXPECT_EQ(foundryRows(twenty, {"F20"}, "", true).rows, twenty) << "in its sorted place";
    EXPECT_EQ(foundryRows(twenty, {"Gone"}, "", false).rows, names(12) + QStringList{"Gone"});
    EXPECT_EQ(foundryRows(twenty, {"Gone"}, "", true).rows, twenty) << "absent from the library: only while capped";
    EXPECT_EQ(foundryRows(names(2000), {}, "", false).toggleText, "Show all 2,000");
}

// The query is trimmed and then looked for anywhere in the name, without regard to case: "typ" is
// found in both Acme Type and Paratype.
TEST(SidebarFoundries, TheQueryFiltersEveryCandidate) {
    const QStringList candidates{"Acme Type", "Paratype", "Bitstream", "Adobe"};
    struct Case {
        const char* what;
        QString query;
        QStringList rows;
        bool noMatch;
    };
    // Trimming takes blanks, tabs and the no-break space but leaves a line break, so "typ\n" is
    // searched for as it stands and matches nothing. A query of blanks alone gives the full list
    // and does not count as a failed search.
    const Case cases[] = {
        {"blanks and tabs around three letters", " \ttyp\u00a0", {"Acme Type", "Paratype"}, false},
        {"case is ignored", "ADO", {"Adobe"}, false},
        {"blanks only count as empty", "   ", candidates, false},
        {"nothing matches", "zzz", {}, true},
        {"a line break is not trimmed", "typ\n", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bitstream is chosen in every case but is listed only when the query lets it through; a
        // choice does not override the search.
        const FoundryRows rows = foundryRows(candidates, {"Bitstream"}, c.query, true);
        EXPECT_EQ(rows.rows, c.rows);
        EXPECT_EQ(rows.noMatch, c.noMatch);
    }
    // Twenty matches are over the limit of twelve and the list is not expanded, yet the query
    // alone lifts the cap.
    EXPECT_FALSE(foundryRows(QStringList(20, "x"), {}, "x", false).toggleText.has_value())
        << "no cap and no button while searching";
}

// The typed text is turned into code points first and then into lines of character, code and name,
// two spaces apart.
TEST(SidebarGlyphs, WhatTheGlyphSectionShowsForATypedText) {
    struct Case {
        const char* what;
        QString text;
        QStringList lines;
    };
    // The letter and its accent are composed into one code point, so they give one line. Seven hex
    // digits are too many for a code, so the text is read character by character and each repeated
    // character is listed once: the five zeros make one line. The variation selector gets no line
    // of its own.
    const Case cases[] = {
        {"a lower-case code", "u+00e9", {"\u00e9  U+00E9  Latin Small Letter E With Acute"}},
        {"a letter and a combining accent", fromPoints({'e', 0x301}),
         {"\u00e9  U+00E9  Latin Small Letter E With Acute"}},
        {"seven hex digits are plain characters", "U+0000041",
         {"U  U+0055  Latin Capital Letter U", "+  U+002B  Plus Sign", "0  U+0030  Digit Zero",
          "4  U+0034  Digit Four", "1  U+0031  Digit One"}},
        {"an emoji with its variation selector", fromPoints({0x2764, 0xFE0F}),
         {QString::fromUcs4(U"\u2764") + "  U+2764  Heavy Black Heart"}},
        {"an invisible code point shows no character", "U+00A0", {"U+00A0  No-break Space"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        for (const GlyphLine& line : glyphLines(GlyphQuery::scalars(c.text))) {
            shown.append(line.text);
        }
        EXPECT_EQ(shown, c.lines);
    }

    // Without a name the line still ends in the two spaces that would stand before it, while the
    // tooltip is the bare code.
    const std::vector<GlyphLine> unnamed = glyphLines({0xE000});
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(unnamed[0].text, "U+E000  ") << "a code point without a name";
    EXPECT_EQ(unnamed[0].toolTip, "U+E000");
    // Seven code points give six lines, the most that are shown.
    EXPECT_EQ(glyphLines({'a', 'b', 'c', 'd', 'e', 'f', 'g'}).size(), 6u);
}

// Two choices are made separately: the number of code points picks "it" or "all of them", and the
// number of families picks the singular or the plural.
TEST(SidebarGlyphs, TheResultLine) {
    using Points = std::vector<std::uint32_t>;
    QSet<std::int64_t> many;
    for (int i = 0; i < 1234; ++i) {
        many.insert(i);
    }
    EXPECT_EQ(glyphResult(Points{'a'}, QSet<std::int64_t>{1}), "1 family has it");
    EXPECT_EQ(glyphResult(Points{'a', 'b'}, many), "1,234 families have all of them");
    // The line speaks of all seven code points although only six are listed. An empty set is a
    // finished search that found nothing, unlike the missing set below, which gives no line.
    EXPECT_EQ(glyphResult(Points{'a', 'b', 'c', 'd', 'e', 'f', 'g'}, QSet<std::int64_t>{}),
              "0 families have all of them");
    EXPECT_FALSE(glyphResult(Points{'a'}, std::nullopt).has_value()) << "the search has not ended";
    EXPECT_FALSE(glyphResult(Points{}, QSet<std::int64_t>{1}).has_value());
}
