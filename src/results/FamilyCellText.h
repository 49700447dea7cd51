#pragma once

#include "model/AppModel.h"
#include "results/SampleSource.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

// What a results cell shows, as plain values: a cell is drawn again only when
// its value changes.
struct FamilyCellValue {
    FamilySummary family;
    double previewWidth = 0;
    bool compact = false;
    bool selected = false;
    bool focused = false;
    int dragCount = 1;
    AppModel::ActiveState activeState = AppModel::ActiveState::off;
    bool temporary = false;
    bool online = false;
    QString previewText;
    double previewSize = 48;
    PreviewScaling scaling = PreviewScaling::trueSize;
    RowDensity density = RowDensity::comfortable;

    bool operator==(const FamilyCellValue&) const = default;

    // Reads everything the cell shows from the model.
    static FamilyCellValue make(const AppModel& model, const FamilySummary& family, double previewWidth,
                                bool compact);
};

namespace FamilyCellText {

// One form of the facts line: the muted part, and the state words drawn in
// ink after " · " (none when the family is off).
struct Facts {
    QString lead;
    QString state;
    bool operator==(const Facts&) const = default;
    QString text() const;
};

// The three forms, longest first: "4 styles · Variable · On", "4 · On", "4".
std::array<Facts, 3> factsForms(qint64 faceCount, bool variable, AppModel::ActiveState state, bool temporary);

// The first form whose width fits; the last one when none does.
template <typename Measure>
int chooseFacts(const std::array<Facts, 3>& forms, double available, Measure width) {
    for (int i = 0; i < 2; ++i) {
        if (width(forms[std::size_t(i)].text()) <= available) {
            return i;
        }
    }
    return 2;
}

// The line under the sample.
struct Status {
    enum class Kind { none, loadingCatalog, ownCharacters, missing };
    Kind kind = Kind::none;
    QString text;
    QString button; // a link-style button after the text, or empty
    bool operator==(const Status&) const = default;
};
// The sample's text when the typed one is empty.
QString sampleText(const QString& previewText);
Status status(const FamilySummary& family, const std::optional<SamplePlan>& plan, bool showTyped);

// The capsule that follows a drag: the name, or "N families".
QString dragLabel(const QString& name, int count);

// The on/off switch.
bool toggleShowsOn(AppModel::ActiveState state);
QString toggleHelp(const FamilySummary& family, AppModel::ActiveState state, bool temporary);
QString toggleAccessibleName(const FamilySummary& family);

// The cell's background: the selection colour when selected, except a grid
// cell in the dark appearance, which takes the control fill.
enum class Fill { paper, selection, controlFill };
Fill fill(bool selected, bool grid, bool dark);
// The accent mark of focus and selection: the border inside a grid cell, the
// bar at a row's leading edge; 0 for none.
double focusMark(bool grid, bool focused, bool selected);

// "Some files are online only. Download them to preview and turn on."
QString onlineHelp();

// A text cut to a width with "…" (U+2026) in the middle or at the end,
// keeping whole user-perceived characters; the text itself when it fits,
// "…" alone when nothing else does, empty when not even that fits. The
// toolkit's own elision writes "..." when the font lacks the ellipsis.
enum class Elide { middle, end };
QString elided(const QString& text, double width, Elide where, const std::function<double(const QString&)>& measure);

} // namespace FamilyCellText
