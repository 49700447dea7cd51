/*
 * Holds the comparison window's decisions as plain functions of their arguments, so widgets only
 * show the results. Settings pass between the user defaults and the window, with fallbacks applied
 * when they are read or used. The grid function turns a content width into columns, the text
 * functions turn a family record into what a pane displays, and the key functions turn render or
 * measuring inputs into strings that change when the work must run again.
 */
#include "previews/CompareLayout.h"

#include "platform/UserDefaults.h"
#include "previews/PreviewCache.h"
#include "records/Text.h"

#include <algorithm>
#include <cmath>

namespace CompareLayout {

// A setting that is absent keeps the default its member starts with, so a first run gives a
// complete value.
Settings Settings::read(const UserDefaults& defaults) {
    Settings s;
    s.text = defaults.stringValue(textKey).value_or(s.text);
    s.size = defaults.doubleValue(sizeKey).value_or(s.size);
    s.scalingRaw = defaults.stringValue(scalingKey).value_or(s.scalingRaw);
    s.sideBySide = defaults.boolValue(sideBySideKey).value_or(s.sideBySide);
    return s;
}

void Settings::write(UserDefaults& defaults) const {
    defaults.setValue(textKey, text);
    defaults.setValue(sizeKey, size);
    defaults.setValue(scalingKey, scalingRaw);
    defaults.setValue(sideBySideKey, sideBySide);
}

PreviewScaling Settings::scaling() const {
    // The raw string is kept as stored; a name that matches no scaling falls back here, at the
    // time of use.
    return previewScalingFromString(scalingRaw).value_or(PreviewScaling::xHeight);
}

// The leading colons reach the free function, which the member of the same name hides.
QString Settings::paneText() const { return text.isEmpty() ? ::text(PreviewPreset::name) : text; }

QString sizeText(double size) {
    // Casting an infinite or NaN value to an integer is undefined, so those read 0; 56.9 reads 56.
    return QString::number(std::isfinite(size) ? static_cast<long long>(std::trunc(size)) : 0);
}

QString sizeAccessibleValue(double size) { return sizeText(size) + QStringLiteral(" points"); }

Grid grid(double contentWidth, int count, bool sideBySide) {
    const double available = contentWidth - 2 * gridInset;
    Grid g;
    g.columns = Compare::columns(count, sideBySide, available, minimumColumnWidth);
    // The gaps lie between columns, one fewer than the columns. Four families in 900 points have
    // 864 inside the insets: four columns would be under 260, so there are two, each (864 - 16) /
    // 2 = 424 wide. The floor of 120 holds for tiny windows: a content width of 100 leaves 64, yet
    // the column stays 120.
    g.columnWidth = std::max((available - gridSpacing * (g.columns - 1)) / g.columns, 120.0);
    return g;
}

std::optional<EmptyState> emptyState(int shownCount, bool selectionEmpty) {
    if (shownCount >= Compare::familyMinimum) {
        return std::nullopt;
    }
    EmptyState state;
    // Only 0 and 1 normally get here, so the title and button have two forms each.
    state.title = shownCount == 0 ? QStringLiteral("Nothing to compare yet")
                                  : QStringLiteral("Add one more family to compare");
    if (!selectionEmpty) {
        state.button = shownCount == 0 ? QStringLiteral("Compare Selected") : QStringLiteral("Add Selected");
    }
    return state;
}

QString subtitle(const FamilySummary& family) {
    QStringList parts;
    if (!family.foundry.isEmpty()) {
        parts << family.foundry;
    }
    if (family.familyClass && !family.familyClass->isEmpty()) {
        parts << *family.familyClass;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString weights(const FamilySummary& family) {
    QStringList present;
    // The order comes from this list, not from the record, so a family with Bold and Light reads
    // "Light, Bold".
    for (const char* range : {"Light", "Regular", "Bold", "Black"}) {
        if (family.weightRanges.count(QString::fromLatin1(range)) > 0) {
            present << QString::fromLatin1(range);
        }
    }
    return present.join(QStringLiteral(", "));
}

std::vector<std::pair<QString, QString>> facts(const FamilySummary& family,
                                               const std::optional<Compare::Metrics>& metrics) {
    // Four rows always, eight with metrics. The measured ones come last, so the first four keep
    // their places when a measurement arrives.
    std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("Styles"), QString::number(family.faceCount)},
        {QStringLiteral("Weights"), weights(family)},
        {QStringLiteral("Italic"), family.hasItalic ? QStringLiteral("Yes") : QStringLiteral("No")},
        {QStringLiteral("Glyphs"), Text::userLocale().toString(static_cast<qlonglong>(family.glyphCount))},
    };
    if (metrics) {
        rows.emplace_back(QStringLiteral("x-height"), Compare::format(metrics->xHeight));
        rows.emplace_back(QStringLiteral("Cap height"), Compare::format(metrics->capHeight));
        rows.emplace_back(QStringLiteral("x to cap"), Compare::format(metrics->xToCap()));
        rows.emplace_back(QStringLiteral("Width"), Compare::format(metrics->averageWidth));
    }
    // Runs after all rows are in, so a family with none of the four weight names reads "None" too.
    for (auto& row : rows) {
        if (row.second.isEmpty()) {
            row.second = QStringLiteral("None");
        }
    }
    return rows;
}

QString styleTitle(const FaceDetail& face) { return face.style.isEmpty() ? face.postScriptName : face.style; }

std::optional<std::int64_t> chosenFace(const FamilySummary& family, const std::vector<FaceDetail>& faces) {
    if (faces.empty()) {
        return std::nullopt;
    }
    // Path and index must both match, since one collection file can hold several faces under the
    // same path.
    const auto rep = std::find_if(faces.begin(), faces.end(), [&](const FaceDetail& f) {
        return f.path == family.repPath && f.faceIndex == family.repFaceIndex;
    });
    return rep != faces.end() ? rep->id : faces.front().id;
}

QString measureKey(const QString& path, std::int64_t faceIndex) {
    return path + QLatin1Char('#') + QString::number(faceIndex);
}

QString blockKey(const QString& path, std::int64_t faceIndex, const QString& text, double size, double width,
                 double scale, bool dark, PreviewScaling scaling, int maxLines) {
    // Size and width count by whole points: widths 300.2 and 300.9 give the same key, so dragging
    // a window does not render at each fraction. The scale keeps its decimals.
    const auto whole = [](double v) { return QString::number(std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0); };
    return QStringList{measureKey(path, faceIndex), text, whole(size), whole(width), shortestDecimal(scale),
                       dark ? QStringLiteral("true") : QStringLiteral("false"), toString(scaling),
                       QString::number(maxLines)}
        .join(QLatin1Char('|'));
}

} // namespace CompareLayout
