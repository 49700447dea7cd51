/*
 * Gathers the model state that a results cell shows into one comparable value, and turns parts of
 * that state into the wording, background choice and mark widths used for drawing. A view builds a
 * FamilyCellValue, derives the facts and the status line from its fields, and cuts long strings to
 * the room it has with elided. The text functions keep no state between calls, and measuring is
 * left to a function the caller passes in, so nothing here depends on a font or a painter.
 */
#include "results/FamilyCellText.h"

#include <QTextBoundaryFinder>

#include <vector>

namespace {
const QString separator = QStringLiteral(" \u00B7 ");
}

FamilyCellValue FamilyCellValue::make(const AppModel& model, const FamilySummary& family, double previewWidth,
                                      bool compact) {
    FamilyCellValue v;
    v.family = family;
    v.previewWidth = previewWidth;
    v.compact = compact;
    const FamilyIDSet& selection = model.selection();
    v.selected = selection.contains(family.id);
    v.focused = model.focusedID() == family.id;
    // A selected family stands for the whole selection, so with 5 families selected this is 5. An
    // unselected one counts 1, even while others are selected.
    v.dragCount = v.selected ? int(selection.size()) : 1;
    v.activeState = model.activeState(family);
    v.temporary = model.isOnUntilQuit(family);
    v.online = model.hasCloudFiles(family);
    v.previewText = model.previewText();
    v.previewSize = model.previewSize();
    v.scaling = model.previewScaling();
    v.density = model.rowDensity();
    return v;
}

namespace FamilyCellText {

QString Facts::text() const { return state.isEmpty() ? lead : lead + separator + state; }

// The temporary flag changes the words only in the on state. One face, not variable and partly on,
// gives "1 style · Some styles on", "1 · Some styles on" and "1". When the state is off the words
// are empty, so the second and third forms are equal.
std::array<Facts, 3> factsForms(qint64 faceCount, bool variable, AppModel::ActiveState state, bool temporary) {
    QString words;
    switch (state) {
    case AppModel::ActiveState::off: break;
    case AppModel::ActiveState::partial: words = QStringLiteral("Some styles on"); break;
    case AppModel::ActiveState::on:
        words = temporary ? QStringLiteral("On until quit") : QStringLiteral("On");
        break;
    }
    const QString count = QString::number(faceCount);
    QString full = count + (faceCount == 1 ? QStringLiteral(" style") : QStringLiteral(" styles"));
    if (variable) {
        full += separator + QStringLiteral("Variable");
    }
    return {Facts{full, words}, Facts{count, words}, Facts{count, QString()}};
}

QString sampleText(const QString& previewText) {
    return previewText.isEmpty() ? text(PreviewPreset::pairs) : previewText;
}

// The order of the checks decides which message wins: a negative id without a path comes before
// the plan is looked at, and a swapped sample hides the count of missing characters. A plan with 3
// missing of 10 gives "Missing 3 of 10 characters", with a button only while showTyped is set.
Status status(const FamilySummary& family, const std::optional<SamplePlan>& plan, bool showTyped) {
    if (family.id < 0 && family.repPath.isEmpty()) {
        return {Status::Kind::loadingCatalog, QStringLiteral("Loading its preview from Google Fonts"), {}};
    }
    if (!plan) {
        return {};
    }
    if (plan->swapped) {
        return {Status::Kind::ownCharacters, QStringLiteral("Showing this font\u2019s own characters"),
                QStringLiteral("Show typed text")};
    }
    if (plan->missing >= 1) {
        return {Status::Kind::missing,
                QStringLiteral("Missing ") + QString::number(plan->missing) + QStringLiteral(" of ") +
                    QString::number(plan->total) + QStringLiteral(" characters"),
                showTyped ? QStringLiteral("Show its own") : QString()};
    }
    return {};
}

QString dragLabel(const QString& name, int count) {
    return count == 1 ? name : QString::number(count) + QStringLiteral(" families");
}

// Partly on counts as on, so a caller that negates this to get the new state turns a partly active
// family off.
bool toggleShowsOn(AppModel::ActiveState state) { return state != AppModel::ActiveState::off; }

QString toggleHelp(const FamilySummary& family, AppModel::ActiveState state, bool temporary) {
    if (family.id < 0) {
        return QStringLiteral("Not in your library. Turning it on adds it from Google Fonts first.");
    }
    switch (state) {
    case AppModel::ActiveState::off: return QStringLiteral("Off. Turn on to use it in other apps.");
    case AppModel::ActiveState::partial: return QStringLiteral("Some styles are on.");
    case AppModel::ActiveState::on:
        return temporary ? QStringLiteral("On until Kestova quits.")
                         : QStringLiteral("On for other apps, including after restarts.");
    }
    return {};
}

QString toggleAccessibleName(const FamilySummary& family) { return family.name + QStringLiteral(" active"); }

Fill fill(bool selected, bool grid, bool dark) {
    if (!selected) {
        return Fill::paper;
    }
    return grid && dark ? Fill::controlFill : Fill::selection;
}

// Focus is tested before selection, so a cell with both gets the wider mark: 3 instead of 1.5 in
// the grid, 7 instead of 3 in a row.
double focusMark(bool grid, bool focused, bool selected) {
    if (focused) {
        return grid ? 3 : 7;
    }
    if (selected) {
        return grid ? 1.5 : 3;
    }
    return 0;
}

QString onlineHelp() { return QStringLiteral("Some files are online only. Download them to preview and turn on."); }

} // namespace FamilyCellText

namespace FamilyCellText {

QString elided(const QString& text, double width, Elide where, const std::function<double(const QString&)>& measure) {
    if (measure(text) <= width) {
        return text;
    }
    const QString ellipsis = QStringLiteral("\u2026");
    if (measure(ellipsis) > width) {
        return {};
    }
    // The grapheme boundaries: a cut never splits a character.
    std::vector<int> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 after the last boundary, which ends the loop. The list starts with 0
    // and ends with the text's length, so a text of 4 characters gives 5 entries, hence the minus
    // one below.
    for (int at = 0; at >= 0; at = finder.toNextBoundary()) {
        bounds.push_back(at);
    }
    const int characters = int(bounds.size()) - 1;
    // The text with `kept` characters around the ellipsis: at the end, the
    // first ones; in the middle, one more before it than after it.
    // White space next to the ellipsis goes: "Showing this…", not "this …".
    const auto head = [&](int count) {
        QString part = text.left(bounds[std::size_t(count)]);
        while (!part.isEmpty() && part.back().isSpace()) {
            part.chop(1);
        }
        return part;
    };
    const auto tail = [&](int count) {
        QString part = text.mid(bounds[std::size_t(characters - count)]);
        while (!part.isEmpty() && part.front().isSpace()) {
            part.remove(0, 1);
        }
        return count > 0 ? part : QString();
    };
    const auto cut = [&](int kept) {
        if (where == Elide::end) {
            return head(kept) + ellipsis;
        }
        // An odd count favours the head: with 5 characters kept, 3 stand before the ellipsis and 2
        // after it.
        return head((kept + 1) / 2) + ellipsis + tail(kept / 2);
    };
    // Binary search for the largest count that fits. Keeping 0 leaves the bare ellipsis, which was
    // measured above, so low starts as a cut that fits. With 10 characters the first try keeps 5;
    // the loop ends when low and high are neighbours, and a text of one character skips it and
    // becomes the ellipsis alone.
    int low = 0; // fits
    int high = characters; // the whole text does not
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        if (measure(cut(mid)) <= width) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return cut(low);
}

} // namespace FamilyCellText
