/*
 * Decides what stands in place of an empty results list and what the banner over a saved list
 * says, as plain values with no widgets. Inputs::read copies what is needed from the model, choose
 * turns the copy into a State, and content turns both into the symbol, words and buttons to draw.
 * A pressed button's Action comes back through perform, the one function here that changes the
 * model. choose and content share trimmedSearch, so they agree on whether there is a search at
 * all. fittedTitle depends on the term offsets that content stores beside the title.
 */
#include "results/EmptyResults.h"

#include "model/CatalogTypes.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace EmptyResults {

namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// QChar::isSpace is true for line breaks as well, so they are taken out here. A search of one
// space therefore trims to nothing, while a search of one newline keeps its character and counts
// as a search.
bool trims(QChar c) { return c.isSpace() && !isLineBreak(c); }

// The last member of Button is its primary flag, so these two helpers differ only in that value.
Button primary(QString label, Action action) { return {std::move(label), action, true}; }
Button plain(QString label, Action action) { return {std::move(label), action, false}; }

} // namespace

// Takes one copy of the model's values, so that choose and content work from the same moment and
// can be run on hand-made Inputs without a model. A new rule in either of them that needs more of
// the model has to get it through a field filled here.
Inputs Inputs::read(const AppModel& model) {
    Inputs in;
    in.needsLibraryFolder = model.needsLibraryFolder();
    in.failure = model.openFailure();
    in.isReady = model.isReady();
    in.catalogShown = model.shownProvider().has_value();
    in.searchText = model.searchText();
    in.hasSidebarFilters = model.hasFilterConditions();
    in.familiesEmpty = model.families().empty();
    in.conditions = model.activeConditions();
    in.searchMatchCount = model.searchMatchCount();
    in.status = model.status();
    in.catalogLoading = model.googleLoad().state == ProviderLoad::State::loading;
    in.catalogEmpty = model.googleCatalog().empty();
    return in;
}

// Moves both ends inward over blanks and copies what lies between; blanks inside the text stay. "
// open sans " becomes "open sans".
QString trimmedSearch(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trims(text[start])) {
        ++start;
    }
    // The bound is start, not 0: for three spaces the first loop ends with start at 3, this one
    // stops at once, and the result is empty.
    while (end > start && trims(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

// The order of the tests carries meaning, since several can hold at once. A state further down may
// assume that all the tests above it failed.
State choose(const Inputs& in) {
    if (in.needsLibraryFolder) {
        return State::chooseFolder;
    }
    if (in.failure) {
        return State::openFailure;
    }
    // Has to come before the tests on families: a library still being read may have no families
    // yet, and would otherwise be announced as empty.
    if (!in.isReady) {
        return State::loading;
    }
    const QString search = trimmedSearch(in.searchText);
    // A search or a sidebar filter in the catalog skips this state and ends in one of the no-match
    // states below.
    if (in.catalogShown && search.isEmpty() && !in.hasSidebarFilters) {
        return State::catalog;
    }
    // Asked only outside the catalog, which can have something to show while the user's own
    // library has no family.
    if (!in.catalogShown && in.familiesEmpty) {
        return State::libraryEmpty;
    }
    // Holds only when the active condition stands alone. With a second condition, or with a search
    // typed, the list goes on to noFamilyFits, which names all the conditions.
    if (search.isEmpty() && in.conditions == QStringList{FamilyFilter::active}) {
        return State::noActiveFont;
    }
    if (!in.conditions.isEmpty()) {
        return State::noFamilyFits;
    }
    // Reached with no conditions, so the search is normally what emptied the list. The search can
    // still be empty here, and content then stores a term of length 0.
    return State::nothingMatches;
}

// Has no default case, so a compiler that warns about unhandled enum values can point here when an
// Action is added.
void perform(AppModel& model, Action action) {
    switch (action) {
    case Action::chooseFolder: model.chooseLibraryFolder(); break;
    case Action::openPrivacySettings: model.openPrivacySettings(); break;
    case Action::clearList: model.clearList(); break;
    case Action::tryAgain: model.reopenLibrary(); break;
    case Action::importFonts: model.chooseFilesToImport(); break;
    case Action::showLibraryFolder: model.revealLibraryFolder(); break;
    case Action::showAllFonts: {
        model.resetFilter();
        // Copied after the reset, not before: an earlier copy would carry the old conditions back
        // in when it is set below.
        FamilyFilter all = model.filter();
        all.setPlace(FamilyFilter::Place::all());
        model.filter.set(std::move(all));
        break;
    }
    case Action::clearSidebarFilters: model.resetFilter(); break;
    case Action::clearSearch: model.searchText.set(QString()); break;
    }
}

// The first matching cause wins, so a failure marked both as access and as missing is explained as
// access here, while bannerSentence tests missing first and says the folder is not available.
QStringList failureLines(const AppModel::OpenFailure& f) {
    if (f.isAccess) {
        return {QStringLiteral("The system has not given Kestova access to the folder."),
                QStringLiteral("Allow it in the folder\u2019s permissions, then try again.")};
    }
    if (f.isEmpty) {
        return {QStringLiteral("The folder is empty, but Kestova has a saved list."),
                QStringLiteral("If a drive is still connecting, wait. Otherwise clear the list.")};
    }
    if (f.isMissing) {
        return {QStringLiteral("The folder is not there. If it is on a drive, connect it."),
                QStringLiteral("Kestova checks every few seconds and opens it when it returns.")};
    }
    if (f.isDiskFull()) {
        return {QStringLiteral("Your computer's disk is full, so Kestova cannot save its list."),
                QStringLiteral("Free some space, then try again.")};
    }
    return {QStringLiteral("Kestova could not open its saved list."),
            QStringLiteral("The details are below. Try again, or restart the app.")};
}

QString bannerSentence(const AppModel::OpenFailure& f) {
    if (f.isEmpty) {
        return QStringLiteral("The library folder is empty. This is the last list Kestova saved. If a drive is "
                              "still connecting, it reopens by itself.");
    }
    if (f.isMissing) {
        return QStringLiteral("The library folder is not available, so this is the last list Kestova saved. It "
                              "reopens when the folder returns.");
    }
    if (f.isAccess) {
        return QStringLiteral("The system has not given Kestova access to the library folder. This is the last "
                              "list Kestova saved.");
    }
    if (f.isDiskFull()) {
        return QStringLiteral("Your computer's disk is full, so changes cannot be saved. Free some space, then "
                              "try again.");
    }
    return QStringLiteral("The library could not be updated. This is the last list Kestova saved.");
}

// The tests are independent, unlike the sentence's: a failure that is both access and empty gets
// three buttons. Try Again is there for every cause, and none is primary.
std::vector<Button> bannerButtons(const AppModel::OpenFailure& f) {
    std::vector<Button> buttons;
    if (f.isAccess) {
        buttons.push_back(plain(QStringLiteral("Open Privacy Settings"), Action::openPrivacySettings));
    }
    if (f.isEmpty) {
        buttons.push_back(plain(QStringLiteral("Clear List"), Action::clearList));
    }
    buttons.push_back(plain(QStringLiteral("Try Again"), Action::tryAgain));
    return buttons;
}

// Fills only the fields that the state uses. The rest keep their empty defaults, and the view
// makes no widget for an empty part.
Content content(State state, const Inputs& in) {
    Content c;
    const QString search = trimmedSearch(in.searchText);
    switch (state) {
    case State::chooseFolder:
        c.symbol = QStringLiteral("folder");
        c.title = QStringLiteral("Choose your fonts folder");
        c.lines = {QStringLiteral("Kestova reads every font in one folder and keeps watching it."),
                   QStringLiteral("Fonts you import later are copied into the same folder."),
                   QStringLiteral("Drop a folder here, or choose one you already have.")};
        c.buttons = {primary(QStringLiteral("Choose Folder\u2026"), Action::chooseFolder)};
        break;
    case State::openFailure: {
        // choose returns openFailure only when a failure is set; the fallback covers a caller that
        // passes the state by itself, and gives a default failure instead of reading an empty
        // optional.
        const AppModel::OpenFailure f = in.failure.value_or(AppModel::OpenFailure{});
        c.symbol = QStringLiteral("exclamationmark.triangle");
        c.title = f.hasKnownCause() ? QStringLiteral("The library folder could not be opened")
                                    : QStringLiteral("The library could not be opened");
        c.lines = failureLines(f);
        c.message = f.message;
        // Same conditions as in bannerButtons, but here Try Again is the primary button and
        // another folder can be chosen.
        if (f.isAccess) {
            c.buttons.push_back(plain(QStringLiteral("Open Privacy Settings"), Action::openPrivacySettings));
        }
        if (f.isEmpty) {
            c.buttons.push_back(plain(QStringLiteral("Clear List"), Action::clearList));
        }
        c.buttons.push_back(primary(QStringLiteral("Try Again"), Action::tryAgain));
        c.buttons.push_back(plain(QStringLiteral("Choose Another Folder\u2026"), Action::chooseFolder));
        break;
    }
    case State::loading:
        c.progress = true;
        c.status = in.status;
        // With families already known this is not the first look, so the remark about a long wait
        // is left out.
        if (in.familiesEmpty) {
            c.lines = {QStringLiteral("The first look through a big library can take a minute.")};
        }
        break;
    case State::catalog:
        c.symbol = QStringLiteral("globe");
        // While the catalog loads there is a spinner and no title, because neither title below can
        // be true yet.
        if (in.catalogLoading) {
            c.progress = true;
        } else {
            c.title = in.catalogEmpty ? QStringLiteral("The Google Fonts catalog has not loaded")
                                      : QStringLiteral("Every Google family is in your library");
        }
        break;
    case State::libraryEmpty:
        c.symbol = QStringLiteral("textformat");
        c.title = QStringLiteral("Your library is empty");
        c.lines = {QStringLiteral("Drop font files or folders anywhere in this window, or"),
                   QStringLiteral("choose them. Each one is copied into your library folder.")};
        c.buttons = {primary(QStringLiteral("Import Fonts\u2026"), Action::importFonts),
                     plain(QStringLiteral("Show Library Folder"), Action::showLibraryFolder)};
        break;
    case State::noActiveFont:
        c.symbol = QStringLiteral("power");
        c.title = QStringLiteral("No fonts are active");
        c.lines = {QStringLiteral("Turn a family on with the switch at the end of its row.")};
        c.buttons = {primary(QStringLiteral("Show All Fonts"), Action::showAllFonts)};
        break;
    case State::noFamilyFits:
        c.symbol = QStringLiteral("magnifyingglass");
        c.title = QStringLiteral("No family fits every filter");
        c.chip = in.conditions.join(QStringLiteral("  +  "));
        // A missing count, or a count of 0, gets the general explanation instead, since clearing
        // the filters would then bring nothing to promise. A count of 1 reads "1 family matches",
        // a count of 4 "4 families match".
        if (in.searchMatchCount && *in.searchMatchCount >= 1) {
            const int n = *in.searchMatchCount;
            c.lines = {(n == 1 ? QStringLiteral("1 family matches")
                               : QString::number(n) + QStringLiteral(" families match")) +
                       QStringLiteral(" the search once the sidebar filters are cleared.")};
        } else {
            c.lines = {QStringLiteral("Choices in one section mean any of them. Sections combine,"),
                       QStringLiteral("so a family has to fit every section you picked from.")};
        }
        c.buttons = {primary(QStringLiteral("Clear Sidebar Filters"), Action::clearSidebarFilters)};
        // Tests the trimmed search, so a search box holding only spaces offers no button to clear
        // it.
        if (!search.isEmpty()) {
            c.buttons.push_back(plain(QStringLiteral("Clear Search"), Action::clearSearch));
        }
        break;
    case State::nothingMatches:
        c.symbol = QStringLiteral("magnifyingglass");
        c.title = QStringLiteral("Nothing matches \u201C");
        // Taken before the term is added, so it is the offset just after the opening quote, 17.
        // For the search "abc" the length is 3 and the closing quote sits at 20.
        c.termStart = c.title.size();
        c.termLength = search.size();
        c.title += search + QStringLiteral("\u201D");
        c.lines = {QStringLiteral("Search matches the start of words in family, foundry,"),
                   QStringLiteral("style and tag names. Try fewer or shorter words.")};
        c.buttons = {primary(QStringLiteral("Clear Search"), Action::clearSearch)};
        break;
    }
    return c;
}

QString fittedTitle(const Content& content, const QFontMetrics& metrics, int width, int maxLines) {
    // Measures text wrapped at the given width in a rectangle of practically unlimited height.
    // Word wrap does not break inside a word, so one long word gives bounds wider than the width;
    // that is why width is tested as well as height.
    const auto fits = [&](const QString& text) {
        const QRect bounds = metrics.boundingRect(QRect(0, 0, width, std::numeric_limits<int>::max() / 4),
                                                  Qt::TextWordWrap | Qt::AlignHCenter, text);
        return bounds.width() <= width && bounds.height() <= maxLines * metrics.lineSpacing();
    };
    // Without a term there is nothing that may be shortened, so such a title is returned whole
    // even when it does not fit.
    if (content.termLength <= 0 || fits(content.title)) {
        return content.title;
    }
    const QString before = content.title.left(content.termStart);
    const QString term = content.title.mid(content.termStart, content.termLength);
    const QString after = content.title.mid(content.termStart + content.termLength);
    // Cut only between characters as the user sees them, never inside a
    // surrogate pair or a base letter and its marks.
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, term);
    // Each entry is the offset just after one character, so the last equals the term's size. The
    // finder returns -1 past the end, which stops the loop.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bounds.push_back(at);
    }
    const qsizetype count = qsizetype(bounds.size());
    // `kept` characters of the term: the larger half from its start.
    const auto shortened = [&](qsizetype kept) {
        // For "abcde" with 3 kept, head is 2 and tail is 1. headEnd is then bounds[1], or 2, and
        // tailStart is bounds[3], or 4, which gives "ab…e". With 1 kept the tail is empty and the
        // result is "a…".
        const qsizetype head = kept - kept / 2;
        const qsizetype tail = kept / 2;
        const qsizetype headEnd = head == 0 ? 0 : bounds[std::size_t(head - 1)];
        const qsizetype tailStart = tail == 0 ? term.size() : bounds[std::size_t(count - tail - 1)];
        return before + term.left(headEnd) + QChar(0x2026) + term.mid(tailStart) + after;
    };
    qsizetype low = 0;
    // The whole title has just failed to fit, so at least one character must go. This also keeps
    // the index for tailStart from falling below 0.
    qsizetype high = count - 1;
    while (low < high) {
        // Rounded up so that the search ends: with low 1 and high 2, rounding down would try 1
        // again and again whenever it fits.
        const qsizetype mid = (low + high + 1) / 2;
        if (fits(shortened(mid))) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    // A low of 0 was never measured: when no character of the term fits, the ellipsis alone is
    // returned between the quotes, even if that is still too wide.
    return shortened(low);
}

} // namespace EmptyResults
