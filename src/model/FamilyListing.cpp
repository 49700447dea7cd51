#include "model/FamilyListing.h"

#include "store/Vocabulary.h"

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace {

const QString allKey = QStringLiteral("All");

// The extra groups in the order their counts are kept.
constexpr std::array<FamilyFilter::Extra, 7> allExtras{
    FamilyFilter::Extra::foundry,    FamilyFilter::Extra::weight, FamilyFilter::Extra::width,
    FamilyFilter::Extra::attributes, FamilyFilter::Extra::state,  FamilyFilter::Extra::collection,
    FamilyFilter::Extra::provider};

// One non-empty group of the filter, with its key resolved once.
struct Condition {
    QString name;
    std::optional<FamilyFilter::Extra> extra;
    const QSet<QString>* choices;
};

// A cheap hash for the short texts counted in the pass; Qt's seeded string
// hash costs more than the rest of the pass together.
struct TextHash {
    std::size_t operator()(const QString& text) const noexcept {
        std::uint64_t hash = 1469598103934665603ull;
        for (const QChar c : text) {
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        }
        return static_cast<std::size_t>(hash);
    }
};

using Tally = std::unordered_map<QString, int, TextHash>;

// One group key whose choices are counted.
struct CountedGroup {
    QString key;
    std::optional<FamilyFilter::Extra> extra; // none for a tag group
    Tally tally;
};

// The counts of every counted group, gathered during the pass.
class Tallies {
public:
    Tallies(const FamilyListing::Choices& choices, const FamilyIDSet& activeIDs, double now)
        : choices_(choices), activeIDs_(activeIDs), now_(now) {
        // The tag groups, then the seven extra groups.
        for (const auto& [title, tags] : choices.tagsByGroup) {
            const int index = static_cast<int>(groups_.size());
            groups_.push_back({title, std::nullopt, {}});
            for (const QString& tag : tags) {
                tagGroups_[tag].push_back(index);
            }
        }
        for (FamilyFilter::Extra extra : allExtras) {
            groups_.push_back({FamilyFilter::title(extra), extra, {}});
        }
    }

    // The counted group of a key, or -1.
    int indexOf(const QString& key) const {
        for (std::size_t i = 0; i < groups_.size(); ++i) {
            if (groups_[i].key == key) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // A family that passed everything counts under every key.
    void addToAll(const FamilySummary& family) {
        addTags(family, -1);
        for (CountedGroup& group : groups_) {
            if (group.extra) {
                addExtra(family, group);
            }
        }
    }

    // A family that failed only this group counts under it alone.
    void addTo(const FamilySummary& family, int index) {
        CountedGroup& group = groups_[index];
        if (group.extra) {
            addExtra(family, group);
        } else {
            addTags(family, index);
        }
    }

    void writeTo(QHash<QString, ChoiceCounts>& counts) const {
        for (const CountedGroup& group : groups_) {
            ChoiceCounts& target = counts[group.key];
            target.reserve(static_cast<qsizetype>(group.tally.size()));
            for (const auto& [value, count] : group.tally) {
                target.insert(value, count);
            }
        }
    }

private:
    void addTags(const FamilySummary& family, int onlyIndex) {
        for (const QString& tag : family.tags) {
            const auto found = tagGroups_.find(tag);
            if (found == tagGroups_.end()) {
                continue;
            }
            for (const int index : found->second) {
                if (onlyIndex < 0 || index == onlyIndex) {
                    ++groups_[index].tally[tag];
                }
            }
        }
    }

    void addExtra(const FamilySummary& family, CountedGroup& group) {
        Tally& tally = group.tally;
        switch (*group.extra) {
        case FamilyFilter::Extra::foundry:
            ++tally[family.foundry];
            break;
        case FamilyFilter::Extra::weight:
            for (const QString& range : family.weightRanges) {
                ++tally[range];
            }
            break;
        case FamilyFilter::Extra::width:
            for (const QString& range : family.widthRanges) {
                ++tally[range];
            }
            break;
        case FamilyFilter::Extra::attributes:
            if (family.hasItalic) {
                ++tally[FamilyFilter::hasItalic];
            }
            break;
        case FamilyFilter::Extra::state:
            if (activeIDs_.contains(family.id)) {
                ++tally[FamilyFilter::active];
            }
            if (FamilyFilter::isRecentlyAdded(family, now_)) {
                ++tally[FamilyFilter::recentlyAdded];
            }
            break;
        case FamilyFilter::Extra::collection:
            for (const QString& name : family.collections) {
                if (choices_.collectionNames.count(name)) {
                    ++tally[name];
                }
            }
            break;
        case FamilyFilter::Extra::provider:
            if (family.provider) {
                ++tally[*family.provider];
            }
            break;
        }
    }

    const FamilyListing::Choices& choices_;
    const FamilyIDSet& activeIDs_;
    double now_;
    std::vector<CountedGroup> groups_;
    // Each known tag to the counted tag groups that hold it.
    std::unordered_map<QString, std::vector<int>, TextHash> tagGroups_;
};

} // namespace

FamilyListing::Choices FamilyListing::Choices::make(TextSet collectionNames) {
    Choices choices;
    for (TagGroup group : allTagGroups()) {
        if (group == TagGroup::classGroup) {
            continue;
        }
        TextSet& names = choices.tagsByGroup[toString(group)];
        for (const TagDefinition& definition : Vocabulary::definitions(group)) {
            names.insert(definition.name);
        }
    }
    choices.collectionNames = std::move(collectionNames);
    return choices;
}

FamilyListing FamilyListing::compute(const std::vector<FamilySummary>& families, const std::vector<int>& order,
                                     const FamilyFilter& filter, const FamilyIDSet& activeIDs,
                                     const Choices& choices, double now) {
    FamilyListing listing;

    std::vector<Condition> conditions;
    for (auto group = filter.groups.cbegin(); group != filter.groups.cend(); ++group) {
        if (!group.value().isEmpty()) {
            conditions.push_back({group.key(), FamilyFilter::extra(group.key()), &group.value()});
        }
    }

    Tallies tallies(choices, activeIDs, now);
    // Each condition's counted group, found once.
    std::vector<int> conditionGroups;
    conditionGroups.reserve(conditions.size());
    for (const Condition& condition : conditions) {
        conditionGroups.push_back(tallies.indexOf(condition.name));
    }

    const bool showsProviderFamilies = filter.showsProviderFamilies();
    const bool testClasses = !filter.classes.empty();
    int classCounted = 0;
    Tally classTally;
    std::vector<char> isVisible(families.size(), 0);

    for (std::size_t i = 0; i < families.size(); ++i) {
        const FamilySummary& family = families[i];
        if (family.id < 0 && !showsProviderFamilies) {
            continue;
        }
        if (filter.searchMatches && !filter.searchMatches->contains(family.id)) {
            continue;
        }
        if (filter.glyphMatches && !filter.glyphMatches->contains(family.id)) {
            continue;
        }

        int misses = 0;
        bool classFailed = false;
        int failedCondition = -1;
        if (testClasses) {
            const bool fits = family.familyClass ? filter.classes.contains(*family.familyClass)
                                                 : filter.classes.contains(FamilyFilter::noClass);
            if (!fits) {
                misses = 1;
                classFailed = true;
            }
        }
        bool dropped = false;
        for (std::size_t c = 0; c < conditions.size(); ++c) {
            const Condition& condition = conditions[c];
            bool passes = false;
            for (const QString& value : *condition.choices) {
                if (FamilyFilter::matchesChoice(family, condition.extra, value, activeIDs, now)) {
                    passes = true;
                    break;
                }
            }
            if (passes) {
                continue;
            }
            if (misses >= 1) {
                dropped = true;
                break;
            }
            misses = 1;
            failedCondition = static_cast<int>(c);
        }
        if (dropped) {
            continue;
        }

        if (misses == 0) {
            isVisible[i] = 1;
        }
        if (misses == 0 || classFailed) {
            ++classCounted;
            ++classTally[family.familyClass ? *family.familyClass : FamilyFilter::noClass];
        }
        if (misses == 0) {
            tallies.addToAll(family);
        } else if (failedCondition >= 0 && conditionGroups[failedCondition] >= 0) {
            tallies.addTo(family, conditionGroups[failedCondition]);
        }
    }

    tallies.writeTo(listing.groupCounts);
    for (const auto& [name, count] : classTally) {
        listing.classCounts.insert(name, count);
    }
    listing.classCounts[allKey] = classCounted;
    listing.visible.reserve(order.size());
    for (int index : order) {
        if (index >= 0 && static_cast<std::size_t>(index) < isVisible.size() && isVisible[index]) {
            listing.visible.push_back(index);
        }
    }
    return listing;
}
