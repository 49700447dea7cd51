#include "model/FamilyListing.h"

#include "store/Vocabulary.h"

#include <array>
#include <optional>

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

// One group key whose choices are counted, with where its counts go.
struct CountedGroup {
    QString key;
    std::optional<FamilyFilter::Extra> extra; // none for a tag group
    const TextSet* tags = nullptr;            // the tag group's known tags
    ChoiceCounts* counts = nullptr;
};

void tally(const FamilySummary& family, const CountedGroup& group, const FamilyIDSet& activeIDs,
           const FamilyListing::Choices& choices, double now) {
    ChoiceCounts& counts = *group.counts;
    if (!group.extra) {
        if (group.tags) {
            for (const QString& tag : family.tags) {
                if (group.tags->count(tag)) {
                    ++counts[tag];
                }
            }
        }
        return;
    }
    switch (*group.extra) {
    case FamilyFilter::Extra::foundry:
        ++counts[family.foundry];
        break;
    case FamilyFilter::Extra::weight:
        for (const QString& range : family.weightRanges) {
            ++counts[range];
        }
        break;
    case FamilyFilter::Extra::width:
        for (const QString& range : family.widthRanges) {
            ++counts[range];
        }
        break;
    case FamilyFilter::Extra::attributes:
        if (family.hasItalic) {
            ++counts[FamilyFilter::hasItalic];
        }
        break;
    case FamilyFilter::Extra::state:
        if (activeIDs.contains(family.id)) {
            ++counts[FamilyFilter::active];
        }
        if (FamilyFilter::isRecentlyAdded(family, now)) {
            ++counts[FamilyFilter::recentlyAdded];
        }
        break;
    case FamilyFilter::Extra::collection:
        for (const QString& name : family.collections) {
            if (choices.collectionNames.count(name)) {
                ++counts[name];
            }
        }
        break;
    case FamilyFilter::Extra::provider:
        if (family.provider) {
            ++counts[*family.provider];
        }
        break;
    }
}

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

    // The counted keys: the tag groups, then the seven extra groups.
    std::vector<CountedGroup> counted;
    for (const auto& [title, tags] : choices.tagsByGroup) {
        counted.push_back({title, std::nullopt, &tags, nullptr});
    }
    for (FamilyFilter::Extra extra : allExtras) {
        counted.push_back({FamilyFilter::title(extra), extra, nullptr, nullptr});
    }
    for (CountedGroup& group : counted) {
        group.counts = &listing.groupCounts[group.key];
    }
    auto countedGroup = [&](const QString& key) -> const CountedGroup* {
        for (const CountedGroup& group : counted) {
            if (group.key == key) {
                return &group;
            }
        }
        return nullptr;
    };
    // Each condition's counted group, found once.
    std::vector<const CountedGroup*> conditionGroups;
    conditionGroups.reserve(conditions.size());
    for (const Condition& condition : conditions) {
        conditionGroups.push_back(countedGroup(condition.name));
    }

    const bool showsProviderFamilies = filter.showsProviderFamilies();
    const bool testClasses = !filter.classes.empty();
    int classCounted = 0;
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
            ++listing.classCounts[family.familyClass ? *family.familyClass : FamilyFilter::noClass];
        }
        if (misses == 0) {
            for (const CountedGroup& group : counted) {
                tally(family, group, activeIDs, choices, now);
            }
        } else if (failedCondition >= 0) {
            if (const CountedGroup* group = conditionGroups[failedCondition]) {
                tally(family, *group, activeIDs, choices, now);
            }
        }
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
