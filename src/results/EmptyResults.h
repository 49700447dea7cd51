#pragma once

#include "model/AppModel.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Why the results list is empty and what the user can do about it; and the
// banner over a list that is out of date because the library folder failed
// to open or sync. Plain choices, drawn by EmptyResultsView and FolderBanner.
namespace EmptyResults {

enum class State {
    chooseFolder,
    openFailure,
    loading,
    catalog,
    libraryEmpty,
    noActiveFont,
    noFamilyFits,
    nothingMatches,
};

// What the choice reads of the model.
struct Inputs {
    bool needsLibraryFolder = false;
    std::optional<AppModel::OpenFailure> failure;
    bool isReady = true;
    bool catalogShown = false;
    QString searchText;
    bool hasSidebarFilters = false;
    bool familiesEmpty = true;
    QStringList conditions;
    std::optional<int> searchMatchCount;
    QString status;
    bool catalogLoading = false;
    bool catalogEmpty = true;

    static Inputs read(const AppModel& model);
};

// The search without the spaces and tabs around it (line breaks stay).
QString trimmedSearch(const QString& text);
// The first rule that holds: no folder, a failure, still loading, a catalog
// with nothing to search, an empty library, then a no-match state.
State choose(const Inputs& in);

// What a button does; each calls one operation of the model.
enum class Action {
    chooseFolder,
    openPrivacySettings,
    clearList,
    tryAgain,
    importFonts,
    showLibraryFolder,
    showAllFonts,
    clearSidebarFilters,
    clearSearch,
};
struct Button {
    QString label;
    Action action = Action::tryAgain;
    bool primary = false;
    bool operator==(const Button&) const = default;
};
void perform(AppModel& model, Action action);

// One state as drawn: symbol, title, explanation lines, the conditions chip,
// the failure's own message, a progress indicator and the status line of
// the loading state, and the buttons.
struct Content {
    QString symbol;
    QString title;
    // Where the words the user typed sit in the title: that part, and only
    // that part, is shortened in its middle when the title is too wide.
    qsizetype termStart = 0;
    qsizetype termLength = 0;
    QStringList lines;
    QString chip;
    QString message;
    bool progress = false;
    QString status;
    std::vector<Button> buttons;
};
Content content(State state, const Inputs& in);

// `content`'s title as it fits `width` in at most `maxLines` wrapped lines
// of `metrics`: whole when it fits, otherwise with the typed term cut down
// in its middle to as many whole characters as fit around an ellipsis, so
// the words and quotes around the term always show.
QString fittedTitle(const Content& content, const QFontMetrics& metrics, int width, int maxLines);

// The open-failure state's explanation, first cause that holds: access,
// empty, missing, full disk, other.
QStringList failureLines(const AppModel::OpenFailure& failure);
// The banner's sentence, in its own order: empty, missing, access, full
// disk, other. It never shows the failure's message.
QString bannerSentence(const AppModel::OpenFailure& failure);
std::vector<Button> bannerButtons(const AppModel::OpenFailure& failure);

} // namespace EmptyResults
