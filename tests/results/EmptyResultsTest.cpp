/*
 * Checks which screen stands in for the list of families, and how it is worded. A case fills an
 * Inputs, choose() picks one State from it, and content() turns that state and the same inputs
 * into symbol, title, lines and buttons. The rules of choose() have a fixed order, so a case that
 * sets several conditions at once shows which one wins. A failed opening of the library is also
 * worded for a banner, which ranks the causes differently and offers its own buttons.
 */
#include "results/EmptyResults.h"

#include <gtest/gtest.h>

using namespace EmptyResults;
using OpenFailure = AppModel::OpenFailure;

namespace {

// A ready library of some families with nothing chosen.
Inputs ready() {
    // The other fields keep their defaults, and those count as ready: the cases below reach
    // loading only after setting isReady to false.
    Inputs in;
    in.familiesEmpty = false;
    return in;
}

struct ChoiceCase {
    const char* what;
    // Edits a fresh ready() value, so a case lists just what differs from a filled library with
    // nothing chosen.
    std::function<void(Inputs&)> set;
    State state;
};

// GoogleTest finds this overload through the namespace of the type. Without it a failing parameter
// would be printed as raw bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.what; }

class EmptyChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(EmptyChoice, FirstRuleThatHoldsDecides) {
    Inputs in = ready();
    GetParam().set(in);
    EXPECT_EQ(choose(in), GetParam().state);
}

// The cases fix this order: no folder, failure, loading, catalog, empty library, then the choices
// that hide families. Moving a rule in choose() changes the result wherever two conditions hold
// together, so a new rule needs a case that pairs it with its neighbours.
INSTANTIATE_TEST_SUITE_P(
    Table, EmptyChoice,
    ::testing::Values(
        ChoiceCase{"no folder wins over a stored failure",
                   [](Inputs& in) {
                       // Three conditions hold here, so the result shows that the folder rule
                       // comes before both the failure and the loading rule.
                       in.needsLibraryFolder = true;
                       in.failure = OpenFailure{"x", true, false, false};
                       in.isReady = false;
                   },
                   State::chooseFolder},
        ChoiceCase{"a failure wins over loading",
                   [](Inputs& in) {
                       in.failure = OpenFailure{"x", false, true, false};
                       in.isReady = false;
                   },
                   State::openFailure},
        ChoiceCase{"loading", [](Inputs& in) { in.isReady = false; }, State::loading},
        ChoiceCase{"catalog with a search of spaces only",
                   [](Inputs& in) {
                       in.catalogShown = true;
                       // A space, a tab and a space count as no search at all, so the catalog
                       // state stays.
                       in.searchText = " \t ";
                   },
                   State::catalog},
        ChoiceCase{"catalog with a search is a no-match",
                   [](Inputs& in) {
                       in.catalogShown = true;
                       in.searchText = "zzz";
                   },
                   State::nothingMatches},
        ChoiceCase{"catalog with sidebar filters is a no-match",
                   [](Inputs& in) {
                       in.catalogShown = true;
                       in.hasSidebarFilters = true;
                       in.conditions = {"Serif"};
                   },
                   State::noFamilyFits},
        ChoiceCase{"empty library with the catalog and a search is a no-match",
                   [](Inputs& in) {
                       // With the catalog shown, an empty library does not matter and the search
                       // explains the empty list. The next case drops catalogShown, and then the
                       // empty library wins over both search and conditions.
                       in.familiesEmpty = true;
                       in.catalogShown = true;
                       in.searchText = "zzz";
                   },
                   State::nothingMatches},
        ChoiceCase{"empty library with a search",
                   [](Inputs& in) {
                       in.familiesEmpty = true;
                       in.searchText = "zzz";
                       in.conditions = {"Serif"};
                   },
                   State::libraryEmpty},
        ChoiceCase{"the Active scope and no search", [](Inputs& in) { in.conditions = {"Active"}; },
                   State::noActiveFont},
        ChoiceCase{"the Active scope with a search",
                   [](Inputs& in) {
                       // "Active" gets its own state only when it is the sole condition and there
                       // is no search. Either addition turns the answer into the general
                       // noFamilyFits.
                       in.conditions = {"Active"};
                       in.searchText = "zzz";
                   },
                   State::noFamilyFits},
        ChoiceCase{"Active and another choice",
                   [](Inputs& in) { in.conditions = {"Active", "Serif"}; }, State::noFamilyFits},
        ChoiceCase{"a search alone", [](Inputs& in) { in.searchText = "zzz"; }, State::nothingMatches}));

// Folds the primary flag into the label, so one comparison covers wording, order and which button
// is the primary one.
std::vector<QString> labels(const std::vector<Button>& buttons) {
    std::vector<QString> out;
    for (const Button& b : buttons) {
        out.push_back(b.primary ? b.label + QStringLiteral(" (primary)") : b.label);
    }
    return out;
}

TEST(EmptyResults, NoMatchStatesSayWhatHidesTheFamilies) {
    Inputs in = ready();
    in.conditions = {"Serif", "Text"};
    // The spaces around the word are deliberate: the search still counts as one, next to two
    // sidebar conditions.
    in.searchText = "  inter ";
    in.searchMatchCount = 3;
    Content c = content(choose(in), in);
    EXPECT_EQ(c.symbol, "magnifyingglass");
    EXPECT_EQ(c.chip, "Serif  +  Text");
    EXPECT_EQ(c.lines, QStringList{"3 families match the search once the sidebar filters are cleared."});
    // With both a search and conditions set, both can be cleared, and clearing the sidebar is the
    // primary way out.
    EXPECT_EQ(labels(c.buttons), (std::vector<QString>{"Clear Sidebar Filters (primary)", "Clear Search"}));

    // One match changes noun and verb together: "1 family matches" against "3 families match".
    in.searchMatchCount = 1;
    EXPECT_EQ(content(choose(in), in).lines,
              QStringList{"1 family matches the search once the sidebar filters are cleared."});
    in.searchMatchCount = 0;
    // Without a search there is no match count to report, so the lines explain how choices
    // combine, and the Clear Search button goes away.
    in.searchText.clear();
    c = content(choose(in), in);
    // The parentheses are needed: the preprocessor would otherwise split the macro's arguments at
    // the comma inside the braces.
    EXPECT_EQ(c.lines, (QStringList{"Choices in one section mean any of them. Sections combine,",
                                    "so a family has to fit every section you picked from."}));
    EXPECT_EQ(labels(c.buttons), std::vector<QString>{"Clear Sidebar Filters (primary)"});

    in.conditions = {"Active"};
    c = content(choose(in), in);
    EXPECT_EQ(c.symbol, "power");
    EXPECT_EQ(c.title, "No fonts are active");
    EXPECT_EQ(labels(c.buttons), std::vector<QString>{"Show All Fonts (primary)"});

    in.conditions.clear();
    // The title quotes the search with its outer tab and spaces removed and the inner space kept.
    in.searchText = "\tInter Sans  ";
    c = content(choose(in), in);
    EXPECT_EQ(c.title, "Nothing matches \u201CInter Sans\u201D");
    EXPECT_EQ(labels(c.buttons), std::vector<QString>{"Clear Search (primary)"});
    // Only spaces and tabs are cut from the ends, so QString::trimmed() could not replace this
    // function: it would remove the line break too.
    EXPECT_EQ(trimmedSearch(QStringLiteral(" a\n")), "a\n") << "line breaks stay";
}

TEST(EmptyResults, LoadingAndCatalogStates) {
    // Starts from the defaults instead of ready(), because the line about the first look appears
    // only while no families are known.
    Inputs in;
    in.isReady = false;
    in.status = "Checking the library folder";
    Content c = content(choose(in), in);
    EXPECT_TRUE(c.progress);
    EXPECT_TRUE(c.title.isEmpty());
    EXPECT_EQ(c.status, "Checking the library folder");
    EXPECT_EQ(c.lines, QStringList{"The first look through a big library can take a minute."});
    in.familiesEmpty = false;
    EXPECT_TRUE(content(choose(in), in).lines.isEmpty()) << "families already known";

    in = ready();
    in.catalogShown = true;
    // The catalog screen has three forms: progress without a title while loading, "has not loaded"
    // when loading is over and the catalog is still empty, and "Every Google family" once
    // catalogEmpty is false.
    in.catalogLoading = true;
    c = content(choose(in), in);
    EXPECT_EQ(c.symbol, "globe");
    EXPECT_TRUE(c.progress);
    EXPECT_TRUE(c.title.isEmpty());
    in.catalogLoading = false;
    EXPECT_EQ(content(choose(in), in).title, "The Google Fonts catalog has not loaded");
    in.catalogEmpty = false;
    EXPECT_EQ(content(choose(in), in).title, "Every Google family is in your library");
}

struct CauseCase {
    const char* what;
    // After the message come three flags, in this order: no access, folder missing, folder empty.
    // Several can be set at once.
    OpenFailure failure;
    const char* firstLine;
    std::vector<QString> viewButtons;
    const char* banner;
    std::vector<QString> bannerButtons;
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.what; }

class FailureCauses : public ::testing::TestWithParam<CauseCase> {};

TEST_P(FailureCauses, ViewAndBannerEachInTheirOwnOrder) {
    const CauseCase& c = GetParam();
    Inputs in = ready();
    in.failure = c.failure;
    const Content view = content(choose(in), in);
    // A failure view must have at least one line, since front() on an empty list is undefined.
    EXPECT_EQ(view.lines.front(), QString::fromUtf8(c.firstLine));
    EXPECT_EQ(view.message, c.failure.message);
    EXPECT_EQ(view.title, c.failure.hasKnownCause() ? "The library folder could not be opened"
                                                    : "The library could not be opened");
    EXPECT_EQ(labels(view.buttons), c.viewButtons);
    // Compares the beginning only, so a table entry may stop before the end of the sentence.
    EXPECT_TRUE(bannerSentence(c.failure).startsWith(QString::fromUtf8(c.banner)));
    EXPECT_FALSE(bannerSentence(c.failure).contains(c.failure.message)) << "the banner never shows the message";
    EXPECT_EQ(labels(bannerButtons(c.failure)), c.bannerButtons);
}

// The view's buttons when no flag adds one of its own. The banner never offers another folder and
// marks no button as primary.
const std::vector<QString> retry{"Try Again (primary)", "Choose Another Folder\u2026"};

// The view names access before empty before missing, while the banner names empty before missing
// before access. With access and empty both set, the view speaks of access and the banner of the
// empty folder. Buttons add up instead of competing: access brings Open Privacy Settings and empty
// brings Clear List, so that case has both, in that order, ahead of Try Again. A full disk has no
// flag and is recognised from the message, whatever its letter case.
INSTANTIATE_TEST_SUITE_P(
    Table, FailureCauses,
    ::testing::Values(
        CauseCase{"access", {"~/Fonts", true, false, false}, "The system has not given Kestova access to the folder.",
                  {"Open Privacy Settings", "Try Again (primary)", "Choose Another Folder\u2026"},
                  "The system has not given Kestova access to the library folder.",
                  {"Open Privacy Settings", "Try Again"}},
        CauseCase{"empty and missing: the view names empty first, the banner too",
                  {"~/Fonts", false, true, true}, "The folder is empty, but Kestova has a saved list.",
                  {"Clear List", "Try Again (primary)", "Choose Another Folder\u2026"},
                  "The library folder is empty.", {"Clear List", "Try Again"}},
        CauseCase{"access and empty: the view names access, the banner empty",
                  {"~/Fonts", true, false, true}, "The system has not given Kestova access to the folder.",
                  {"Open Privacy Settings", "Clear List", "Try Again (primary)", "Choose Another Folder\u2026"},
                  "The library folder is empty.", {"Open Privacy Settings", "Clear List", "Try Again"}},
        CauseCase{"access and missing: the banner names missing first",
                  {"~/Fonts", true, true, false}, "The system has not given Kestova access to the folder.",
                  {"Open Privacy Settings", "Try Again (primary)", "Choose Another Folder\u2026"},
                  "The library folder is not available", {"Open Privacy Settings", "Try Again"}},
        CauseCase{"missing", {"~/Fonts", false, true, false}, "The folder is not there. If it is on a drive, connect it.",
                  retry, "The library folder is not available", {"Try Again"}},
        CauseCase{"disk full, in any case", {"database or Disk Is Full", false, false, false},
                  "Your computer's disk is full, so Kestova cannot save its list.", retry,
                  "Your computer's disk is full, so changes cannot be saved.", {"Try Again"}},
        CauseCase{"other", {"file is not a database", false, false, false}, "Kestova could not open its saved list.",
                  retry, "The library could not be updated.", {"Try Again"}}));

} // namespace
