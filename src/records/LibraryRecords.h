#pragma once

#include "records/TagModel.h"

#include <QHashFunctions>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

// The plain values in which the library index hands out its answers. None of
// them refers back to the database.

// A set of texts in code-point order.
using TextSet = std::set<QString, Text::CodePointLess>;

// The face to draw for a family preview.
struct PreviewFace {
    QString path;
    std::int64_t faceIndex = 0;
    QString postScriptName;
    QString hash;

    bool operator==(const PreviewFace&) const = default;
};

// One family: the row of every family list. Library families have positive
// ids; catalog-only families carry negative ones.
struct FamilySummary {
    std::int64_t id = 0;
    QString name;
    QString foundry;
    std::int64_t faceCount = 0;
    QString repPath;
    std::int64_t repFaceIndex = 0;
    QString repPostScriptName;
    QString repHash;
    std::optional<QString> familyClass;
    std::optional<TagSource> classSource;
    TextSet tags;
    bool needsReview = false;
    bool hasItalic = false;
    TextSet weightRanges;
    TextSet widthRanges;
    std::int64_t glyphCount = 0;
    std::int64_t fileCount = 0;
    std::optional<double> shapeRatio;
    double added = 0;
    // Filled by the application model from the collections file; the index
    // leaves it empty.
    TextSet collections;
    std::map<QString, PreviewFace> weightFaces;
    std::optional<QString> repWeightRange;
    // The catalog's name for catalog-only families; absent for library ones.
    std::optional<QString> provider;

    bool operator==(const FamilySummary&) const = default;

    // The summary to show while the user filters by these weight ranges:
    // when the representative face is outside them, the first chosen range in
    // Light, Regular, Bold, Black order that has a face takes its place.
    FamilySummary forWeightRanges(const TextSet& selected) const;
};

// One face of a family, for the detail pane, comparison and glyph browser.
struct FaceDetail {
    std::int64_t id = 0;
    QString path;
    std::int64_t faceIndex = 0;
    QString postScriptName;
    QString style;
    double weight = 0;
    bool isItalic = false;
    bool isVariable = false;
    bool isMonospaced = false;
    std::int64_t glyphCount = 0;
    std::int64_t os2Class = 0;
    std::int64_t panoseFamily = 0;
    std::int64_t panoseSerif = 0;
    QString hash;

    bool operator==(const FaceDetail&) const = default;
};

// One stored tag row of a family, for the detail pane.
struct TagDetail {
    QString tag;
    TagSource source = TagSource::qem;
    TagState state = TagState::automatic;

    bool operator==(const TagDetail&) const = default;

    // The same tag from two sources gives two rows.
    QString identity() const;
};

// A file the library could not read.
struct LibraryProblem {
    QString path;
    QString reason;

    bool operator==(const LibraryProblem&) const = default;

    // The reason of a file the font engine could not read, which the
    // problems sheet says of all its rows at once.
    static QString engineReason() { return QStringLiteral("The font engine could not read this file"); }
    // The reasons of a file or folder whose name's bytes are not UTF-8 text.
    static QString fileNameReason() {
        return QStringLiteral("The file's name is not valid UTF-8 text, so Kestova cannot open it. "
                              "Rename it in the file manager.");
    }
    static QString folderNameReason() {
        return QStringLiteral("The folder's name is not valid UTF-8 text, so Kestova cannot open the fonts in it. "
                              "Rename it in the file manager.");
    }
};

// What one sync did.
struct SyncReport {
    std::int64_t filesOnDisk = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    std::int64_t changedFamilies = 0;
    double seconds = 0;
    std::vector<QString> newFamilies;
    std::vector<QString> unreadableFolders;
    std::int64_t reconciledEdits = 0;
    std::int64_t datesFilled = 0;

    bool operator==(const SyncReport&) const = default;

    // Nothing in the index changed (the file count and duration don't count).
    bool changedNothing() const;
};

// "Light", "Regular", "Bold" or "Black" for a weight trait.
QString weightRangeName(double weight);
// The weight that best stands for a range; 0 for an unknown name.
double weightRangeTarget(const QString& name);

// A family's place in the vision classification queue.
enum class QueueState { pending, submitted, done, failed };

QString toString(QueueState state);
// The state whose stored word equals the text exactly; nothing otherwise.
std::optional<QueueState> queueStateFromString(const QString& text);

inline size_t qHash(QueueState state, size_t seed = 0) noexcept {
    return ::qHash(toString(state), seed);
}
