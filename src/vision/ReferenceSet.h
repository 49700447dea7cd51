#pragma once

#include "records/LibraryRecords.h"
#include "records/Vocabulary.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// A small sample of the user's own families, labelled by hand with a class
// and tags: the ground truth that the local class calls and the vision
// model's answers are measured against before anyone pays for a full run.
struct ReferenceSet {
    struct Label {
        // A class name of the vocabulary.
        QString familyClass;
        // Tag names; the reference window keeps them sorted and unique.
        QStringList tags;

        bool operator==(const Label&) const = default;
    };

    // One row of the choice: up to `quota` families that pass the test.
    struct Quota {
        int quota = 0;
        std::function<bool(const FamilySummary&)> test;
    };

    // Family names in order; a name without a label is not yet labelled.
    QStringList families;
    std::map<QString, Label> labels;

    bool operator==(const ReferenceSet&) const = default;

    static constexpr int defaultSize = 60;

    // The six rows of the choice, walked in order.
    static const std::vector<Quota>& quotas();
    static bool isScriptLike(const QString& name);
    static bool isDisplayLike(const QString& name);

    // At most `count` families without labels: test fonts left out, the rest
    // taken by the quotas and then filled up, each walk in the order of
    // orderKey, so the library's own order does not matter.
    static ReferenceSet choose(const std::vector<FamilySummary>& families, int count);

    // The set in the file; nothing when the file is missing or is not such a
    // set (every key is required).
    static std::optional<ReferenceSet> load(const QString& path);
    // Writes the set pretty-printed with sorted keys, atomically, creating
    // the folder first; throws SaveFailure.
    void save(const QString& path) const;

    QByteArray encoded() const;
    static std::optional<ReferenceSet> decoded(const QByteArray& bytes);

    // The number of names in families that have a label.
    int labeledCount() const;

    // The SHA-256 of the name's UTF-8 bytes in lowercase hex.
    static QString orderKey(const QString& name);
};

// Comparisons of classifications with the labels of a reference set. Pure.
namespace ReferenceScore {

struct Agreement {
    int agreed = 0;
    int scored = 0;
    int abstained = 0;

    bool operator==(const Agreement&) const = default;

    // agreed / scored; 0 when nothing was scored.
    double rate() const;
    // Whether the rate reaches a bar of whole per cent, judged in integers
    // so a rate exactly on the bar meets it; never when nothing was scored.
    bool meets(int barPercent) const;
};

// The sums of one tag group over the scored families: tags both predicted
// and labelled, tags predicted, tags labelled. The figures are kept as
// counts so that a score exactly on a bar is judged without rounding.
struct GroupScore {
    int truePositives = 0;
    int predicted = 0;
    int labelled = 0;

    bool operator==(const GroupScore&) const = default;

    // truePositives / predicted, 0 when nothing was predicted.
    double precision() const;
    // truePositives / labelled, 0 when nothing was labelled.
    double recall() const;
    // The harmonic mean of precision and recall, 2 · truePositives /
    // (predicted + labelled); 0 when both sums are 0.
    double f1() const;
    // Whether the F1 reaches a bar of whole per cent, judged in integers.
    bool meets(int barPercent) const;
};

// What the vision model's answers earn against the labels.
struct Scores {
    Agreement agreement;
    // One entry per scored group once any family was scored; empty before.
    std::map<TagGroup, GroupScore> groups;

    bool operator==(const Scores&) const = default;
};

// The bars the windows hold the scores to, in whole per cent, both
// inclusive: class agreement and the F1 of each tag group.
inline constexpr int classBar = 95;
inline constexpr int tagBar = 75;

// A fraction as a whole percentage, halves away from zero.
long long percent(double fraction);

// Style, Use and Tone: the class group and Format are not scored as tags.
const std::array<TagGroup, 3>& scoredGroups();

// "serif" for "Serif", "sans" for "Sans Serif", nothing otherwise.
std::optional<QString> classKey(const std::optional<QString>& name);

// How often the local serif and sans calls match the labels. Labels of the
// former class "Display" are skipped; any call other than serif or sans is
// an abstention.
Agreement localAgreement(const ReferenceSet& set, const std::map<QString, std::optional<QString>>& calls);

// Exact class agreement and the tag sums per scored group of the answers (a class and tags per family name); a labelled family without an
// answer abstains.
Scores score(const ReferenceSet& set, const std::map<QString, ReferenceSet::Label>& answers);

// The same for any answer type with a familyClass and tags.
template <typename Answer>
Scores score(const ReferenceSet& set, const std::map<QString, Answer>& answers) {
    std::map<QString, ReferenceSet::Label> labels;
    for (const auto& [name, answer] : answers) {
        labels.emplace(name, ReferenceSet::Label{answer.familyClass, QStringList(answer.tags.begin(), answer.tags.end())});
    }
    return score(set, labels);
}

} // namespace ReferenceScore
