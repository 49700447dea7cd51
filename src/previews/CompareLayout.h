#pragma once

#include "model/PreviewSettings.h"
#include "previews/Compare.h"
#include "records/LibraryRecords.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class UserDefaults;

// The comparison window's rules apart from its widgets: its four settings,
// the grid, the texts of its empty states and panes, and the keys that
// decide when a pane's tasks run again.
namespace CompareLayout {

// The window's settings, kept in the user defaults and written at once.
struct Settings {
    static inline const QString textKey = QStringLiteral("compareText");
    static inline const QString sizeKey = QStringLiteral("compareSize");
    static inline const QString scalingKey = QStringLiteral("compareScaling");
    static inline const QString sideBySideKey = QStringLiteral("compareSideBySide");

    QString text = ::text(PreviewPreset::pangram);
    double size = 56;
    QString scalingRaw = toString(PreviewScaling::xHeight);
    bool sideBySide = true;

    bool operator==(const Settings&) const = default;

    static Settings read(const UserDefaults& defaults);
    void write(UserDefaults& defaults) const;

    // The scaling named by scalingRaw, else "Match x-height".
    PreviewScaling scaling() const;
    // The text the panes show: "Hamburgefonstiv" for an empty one.
    QString paneText() const;
};

// The size slider's range.
constexpr double minimumSize = 12;
constexpr double maximumSize = 160;
// The size as the bar shows it: a whole number, cut toward zero.
QString sizeText(double size);
// The slider's accessibility value, such as "56 points".
QString sizeAccessibleValue(double size);

// The grid from the width of the content area: the columns and their width.
struct Grid {
    int columns = 1;
    double columnWidth = 120;
    bool operator==(const Grid&) const = default;
};
constexpr double minimumColumnWidth = 260;
constexpr double gridInset = 18;
constexpr double gridSpacing = 16;
Grid grid(double contentWidth, int count, bool sideBySide);

// What the content shows for a number of shown families.
struct EmptyState {
    QString title;
    QString line = QStringLiteral("Select two to four families, then choose Compare Selected.");
    // The button, while the library selection is not empty: "Compare
    // Selected" with no family shown, "Add Selected" with one.
    std::optional<QString> button;
};
// Nothing while the grid shows (two or more families).
std::optional<EmptyState> emptyState(int shownCount, bool selectionEmpty);

// The pane's subtitle: foundry and class, empty ones left out, joined by " · ".
QString subtitle(const FamilySummary& family);
// Light, Regular, Bold, Black as the family has them, joined by ", ".
QString weights(const FamilySummary& family);
// The facts table: label and value; the measured rows only with metrics. An
// empty value reads "None".
std::vector<std::pair<QString, QString>> facts(const FamilySummary& family,
                                               const std::optional<Compare::Metrics>& metrics);
// The style picker's title of a face: its style, or its PostScript name.
QString styleTitle(const FaceDetail& face);
// The face a pane chooses once its faces are loaded: the family's
// representative face, else the first; none for no faces.
std::optional<std::int64_t> chosenFace(const FamilySummary& family, const std::vector<FaceDetail>& faces);
// The key of a pane's measuring: the face's path, "#" and its index.
QString measureKey(const QString& path, std::int64_t faceIndex);
// The key of a sample block's render.
QString blockKey(const QString& path, std::int64_t faceIndex, const QString& text, double size, double width,
                 double scale, bool dark, PreviewScaling scaling, int maxLines);

} // namespace CompareLayout
