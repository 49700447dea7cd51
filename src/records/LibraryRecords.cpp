/*
 * Picks the face that stands for a family under a weight filter, and turns weights and queue
 * states into their fixed words and back.
 */
#include "records/LibraryRecords.h"

#include <array>

namespace {

struct WeightRange {
    const char* name;
    double target;
};

// In their fixed order; a weight below -0.15 is Light, below 0.15 Regular,
// below 0.5 Bold, and Black from there on.
constexpr std::array<WeightRange, 4> rangeTable = {{
    {"Light", -0.4},
    {"Regular", 0},
    {"Bold", 0.35},
    {"Black", 0.62},
}};

} // namespace

QString weightRangeName(double weight) {
    if (weight < -0.15) {
        return QStringLiteral("Light");
    }
    if (weight < 0.15) {
        return QStringLiteral("Regular");
    }
    if (weight < 0.5) {
        return QStringLiteral("Bold");
    }
    return QStringLiteral("Black");
}

double weightRangeTarget(const QString& name) {
    for (const WeightRange& range : rangeTable) {
        if (name == QLatin1String(range.name)) {
            return range.target;
        }
    }
    // Regular's target is also 0, so the result does not tell an unknown name from Regular.
    return 0;
}

FamilySummary FamilySummary::forWeightRanges(const TextSet& selected) const {
    if (selected.empty()) {
        return *this;
    }
    if (repWeightRange && selected.contains(*repWeightRange)) {
        return *this;
    }
    for (const WeightRange& range : rangeTable) {
        const QString name = QString::fromLatin1(range.name);
        const auto face = weightFaces.find(name);
        // With Regular and Bold chosen but no Regular face stored, the loop goes on to Bold.
        if (!selected.contains(name) || face == weightFaces.end()) {
            continue;
        }
        // Works on a copy in which only the representative face's fields change; counts, tags and
        // ranges still describe the whole family.
        FamilySummary shown = *this;
        shown.repPath = face->second.path;
        shown.repFaceIndex = face->second.faceIndex;
        shown.repPostScriptName = face->second.postScriptName;
        shown.repHash = face->second.hash;
        shown.repWeightRange = name;
        return shown;
    }
    return *this;
}

QString TagDetail::identity() const {
    return tag + QLatin1Char('|') + toString(source);
}

bool SyncReport::changedNothing() const {
    // The lists of new families and unreadable folders are not consulted either.
    return added == 0 && removed == 0 && changedFamilies == 0 && reconciledEdits == 0 && datesFilled == 0;
}

QString toString(QueueState state) {
    switch (state) {
    case QueueState::pending:
        return QStringLiteral("pending");
    case QueueState::submitted:
        return QStringLiteral("submitted");
    case QueueState::done:
        return QStringLiteral("done");
    case QueueState::failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum.
    return {};
}

std::optional<QueueState> queueStateFromString(const QString& text) {
    // Compares against toString, so the words are spelled in one place; a new state must be added
    // to this list as well as to the switch.
    for (QueueState state : {QueueState::pending, QueueState::submitted, QueueState::done, QueueState::failed}) {
        if (text == toString(state)) {
            return state;
        }
    }
    return std::nullopt;
}
