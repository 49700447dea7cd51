/*
 * Turns families into rows of text numbers, then filters and counts them in one pass. Index
 * numbers the texts, ListingPass resolves the filter's groups to marks over those numbers and
 * keeps a tally for each counted group, and computeIndexed counts how many tests each row misses.
 * A row without a miss is visible and counts under every group, a row with one miss counts only
 * under the group or class test that rejected it, and a row with two counts nowhere. The pass
 * holds references to the index and the active ids, so both must outlive it.
 */
#include "model/FamilyListing.h"

#include "records/Text.h"
#include "records/Vocabulary.h"

#include <array>
#include <cstdint>
#include <optional>

namespace {

const QString allKey = QStringLiteral("All");

// The extra groups in the order their counts are kept.
constexpr std::array<FamilyFilter::Extra, 7> allExtras{
    FamilyFilter::Extra::foundry,    FamilyFilter::Extra::weight, FamilyFilter::Extra::width,
    FamilyFilter::Extra::attributes, FamilyFilter::Extra::state,  FamilyFilter::Extra::collection,
    FamilyFilter::Extra::provider};

// Counts by text number.
using Tally = std::vector<int>;

// A yes or no for each text number.
using Marks = std::vector<char>;

// The counting and the tests of one pass, on text numbers.
class ListingPass {
public:
    using Index = FamilyListing::Index;
    using Row = Index::Row;

    // One non-empty group of the filter, resolved to text numbers once.
    struct Condition {
        // None when the key is not one of the extra groups, which makes passes test the family's
        // tags.
        std::optional<FamilyFilter::Extra> extra;
        // Indexed by text number; it stays empty for attributes and state, which use the flags
        // below.
        Marks accepted;       // tag, foundry, weight, width, collection and provider values
        bool italic = false;  // attributes: "Has italic" ticked
        bool active = false;  // state: "Active" ticked
        bool recent = false;  // state: "Recently Added" ticked
        // A group without a tally still filters; families that fail only it are just not counted
        // under it.
        int group = -1;       // its counted group, or -1
    };

    // One group key whose choices are counted.
    struct CountedGroup {
        QString key;
        std::optional<FamilyFilter::Extra> extra; // none for a tag group
        // One slot for each text in the index, so a text number is also the position here.
        Tally tally;
    };

    // Sets every tally to zero and resolves the countable choices to text numbers. A choice whose
    // text is not in the index is skipped, as it could only count zero.
    ListingPass(const Index& index, const FamilyListing::Choices& choices, const FamilyIDSet& activeIDs, double now)
        : index_(index), activeIDs_(activeIDs), now_(now), textCount_(index.texts.size()),
          tagGroups_(textCount_), countedCollection_(textCount_, 0) {
        // The tag groups, then the seven extra groups.
        for (const auto& [title, tags] : choices.tagsByGroup) {
            // Taken before the push, so it is the position the new group is about to get.
            const int group = static_cast<int>(groups_.size());
            groups_.push_back({title, std::nullopt, Tally(textCount_, 0)});
            for (const QString& tag : tags) {
                const int number = index.find(tag);
                if (number >= 0) {
                    // A tag listed under two groups is kept for both and counts in each.
                    tagGroups_[number].push_back(group);
                }
            }
        }
        for (FamilyFilter::Extra extra : allExtras) {
            groups_.push_back({FamilyFilter::title(extra), extra, Tally(textCount_, 0)});
        }
        for (const QString& name : choices.collectionNames) {
            const int number = index.find(name);
            if (number >= 0) {
                countedCollection_[number] = 1;
            }
        }
        // An index built from families numbers these three before anything else, so they are found
        // here and addExtra can use them as positions without a check.
        hasItalic_ = index.find(FamilyFilter::hasItalic);
        active_ = index.find(FamilyFilter::active);
        recentlyAdded_ = index.find(FamilyFilter::recentlyAdded);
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

    // Text is compared once here, so that passes needs only number lookups for each family.
    Condition condition(const QString& key, const QSet<QString>& values) const {
        Condition condition;
        condition.extra = FamilyFilter::extra(key);
        condition.group = indexOf(key);
        using Extra = FamilyFilter::Extra;
        // A tag group tests the family's tag set as the weight group tests
        // its weight set.
        const Extra extra = condition.extra.value_or(Extra::weight);
        switch (extra) {
        case Extra::attributes:
            condition.italic = values.contains(FamilyFilter::hasItalic);
            break;
        case Extra::state:
            condition.active = values.contains(FamilyFilter::active);
            condition.recent = values.contains(FamilyFilter::recentlyAdded);
            break;
        case Extra::foundry:
        case Extra::provider: {
            // The texts canonically equal to a ticked value.
            QSet<QString> wanted;
            for (const QString& value : values) {
                wanted.insert(Text::nfc(value));
            }
            condition.accepted.assign(textCount_, 0);
            // All numbers are walked because two spellings of one text, such as U+00E9 and e
            // followed by U+0301, have separate numbers but one canonical form, and each of them
            // has to be marked.
            for (std::size_t number = 0; number < textCount_; ++number) {
                if (wanted.contains(index_.canonical[number])) {
                    condition.accepted[number] = 1;
                }
            }
            break;
        }
        case Extra::weight:
        case Extra::width:
        case Extra::collection: {
            // A set holds a ticked value when it holds the value or its NFC form.
            condition.accepted.assign(textCount_, 0);
            for (const QString& value : values) {
                // Either lookup may give -1 for a text the index lacks. If no value is found,
                // nothing is marked and the group rejects every family.
                for (const int number : {index_.find(value), index_.find(Text::nfc(value))}) {
                    if (number >= 0) {
                        condition.accepted[number] = 1;
                    }
                }
            }
            break;
        }
        }
        return condition;
    }

    // Within one group a single accepted value is enough; computeIndexed then asks for all groups
    // together.
    bool passes(const Condition& condition, const Row& row) const {
        if (!condition.extra) {
            return anyOf(row.tags, row.weights, condition.accepted);
        }
        switch (*condition.extra) {
        // Needs no check for -1 as the provider does, because the index gives every row a foundry
        // number.
        case FamilyFilter::Extra::foundry: return condition.accepted[row.foundry];
        case FamilyFilter::Extra::weight: return anyOf(row.weights, row.widths, condition.accepted);
        case FamilyFilter::Extra::width: return anyOf(row.widths, row.collections, condition.accepted);
        // Only the italic tick is read, so an attributes group holding just other values passes no
        // family.
        case FamilyFilter::Extra::attributes: return condition.italic && row.hasItalic;
        case FamilyFilter::Extra::state:
            // With both states ticked, either one lets the family through.
            return (condition.active && activeIDs_.contains(row.id)) ||
                   (condition.recent && FamilyFilter::isRecentlyAdded(row.added, now_));
        case FamilyFilter::Extra::collection: return anyOf(row.collections, row.end, condition.accepted);
        case FamilyFilter::Extra::provider: return row.provider >= 0 && condition.accepted[row.provider];
        }
        return false;
    }

    // A family that passed everything counts under every key.
    void addToAll(const Row& row) {
        // The -1 opens all tag groups in one walk over the tags. The loop below therefore handles
        // extra groups only, or tags would be counted twice.
        addTags(row, -1);
        for (CountedGroup& group : groups_) {
            if (group.extra) {
                addExtra(row, group);
            }
        }
    }

    // A family that failed only this group counts under it alone.
    void addTo(const Row& row, int index) {
        CountedGroup& group = groups_[index];
        if (group.extra) {
            addExtra(row, group);
        } else {
            addTags(row, index);
        }
    }

    // Every text counted at least once, by its text.
    ChoiceCounts counts(const Tally& tally) const {
        ChoiceCounts counts;
        for (std::size_t number = 0; number < tally.size(); ++number) {
            // Zero counts are left out, so a choice missing from the result would show no family.
            if (tally[number] > 0) {
                counts.insert(index_.texts[number], tally[number]);
            }
        }
        return counts;
    }

    void writeTo(QHash<QString, ChoiceCounts>& counts) const {
        for (const CountedGroup& group : groups_) {
            // This creates the entry even when nothing was counted, so each counted group appears
            // in the result. Groups that share a title share the entry, and a later count replaces
            // an earlier one for the same text.
            ChoiceCounts& target = counts[group.key];
            const ChoiceCounts found = this->counts(group.tally);
            for (auto it = found.cbegin(); it != found.cend(); ++it) {
                target.insert(it.key(), it.value());
            }
        }
    }

    std::size_t textCount() const { return textCount_; }

private:
    // An empty range gives false, so a family without tags fails any tag group.
    bool anyOf(std::uint32_t begin, std::uint32_t end, const Marks& accepted) const {
        for (std::uint32_t i = begin; i < end; ++i) {
            if (accepted[index_.values[i]]) {
                return true;
            }
        }
        return false;
    }

    void addTags(const Row& row, int onlyIndex) {
        for (std::uint32_t i = row.tags; i < row.weights; ++i) {
            const int tag = index_.values[i];
            // A tag outside the counted groups has an empty list here and is not counted.
            for (const int group : tagGroups_[tag]) {
                if (onlyIndex < 0 || group == onlyIndex) {
                    ++groups_[group].tally[tag];
                }
            }
        }
    }

    // Counts whatever the range holds: weights and widths have no list of known choices to check
    // against.
    void addRange(Tally& tally, std::uint32_t begin, std::uint32_t end) const {
        for (std::uint32_t i = begin; i < end; ++i) {
            ++tally[index_.values[i]];
        }
    }

    // The group must be an extra one, since its kind is read without a check; both callers test
    // that first.
    void addExtra(const Row& row, CountedGroup& group) {
        Tally& tally = group.tally;
        switch (*group.extra) {
        case FamilyFilter::Extra::foundry:
            ++tally[row.foundry];
            break;
        case FamilyFilter::Extra::weight:
            addRange(tally, row.weights, row.widths);
            break;
        case FamilyFilter::Extra::width:
            addRange(tally, row.widths, row.collections);
            break;
        case FamilyFilter::Extra::attributes:
            if (row.hasItalic) {
                ++tally[hasItalic_];
            }
            break;
        case FamilyFilter::Extra::state:
            // The two states are independent, so a family that is active and recently added counts
            // under both.
            if (activeIDs_.contains(row.id)) {
                ++tally[active_];
            }
            if (FamilyFilter::isRecentlyAdded(row.added, now_)) {
                ++tally[recentlyAdded_];
            }
            break;
        case FamilyFilter::Extra::collection:
            for (std::uint32_t i = row.collections; i < row.end; ++i) {
                const int name = index_.values[i];
                // Only collections named in the choices are counted, although a filter can still
                // test for others.
                if (countedCollection_[name]) {
                    ++tally[name];
                }
            }
            break;
        case FamilyFilter::Extra::provider:
            // Without a provider the number is -1, which is no position in the tally.
            if (row.provider >= 0) {
                ++tally[row.provider];
            }
            break;
        }
    }

    const Index& index_;
    const FamilyIDSet& activeIDs_;
    double now_;
    // Must stay declared before tagGroups_ and countedCollection_: members are initialised in
    // declaration order, and both take their size from it.
    std::size_t textCount_;
    std::vector<CountedGroup> groups_;
    // Each text to the counted tag groups that hold it as a tag.
    std::vector<std::vector<int>> tagGroups_;
    // By text number: 1 for the collection names given in the choices.
    Marks countedCollection_;
    // The numbers of the texts the attribute and state groups count under.
    int hasItalic_ = -1;
    int active_ = -1;
    int recentlyAdded_ = -1;
};

} // namespace

FamilyListing::Index::Index(const std::vector<FamilySummary>& families) {
    // The texts the attribute and state groups count under have numbers
    // whatever the families hold.
    add(FamilyFilter::hasItalic);
    add(FamilyFilter::active);
    add(FamilyFilter::recentlyAdded);
    rows.reserve(families.size());
    auto addAll = [this](const TextSet& set) {
        for (const QString& text : set) {
            values.push_back(add(text));
        }
    };
    auto position = [this] { return static_cast<std::uint32_t>(values.size()); };
    for (const FamilySummary& family : families) {
        Row row;
        row.id = family.id;
        row.added = family.added;
        row.foundry = add(family.foundry);
        row.provider = family.provider ? add(*family.provider) : -1;
        row.classKey = add(family.familyClass ? *family.familyClass : FamilyFilter::noClass);
        row.hasItalic = family.hasItalic;
        // The starts must be taken in the same order as the sets are appended, since each set ends
        // where the next begins. A first family with two tags, one weight, no width and one
        // collection gets tags 0, weights 2, widths 3, collections 3 and end 4.
        row.tags = position();
        addAll(family.tags);
        row.weights = position();
        addAll(family.weightRanges);
        row.widths = position();
        addAll(family.widthRanges);
        row.collections = position();
        addAll(family.collections);
        row.end = position();
        rows.push_back(row);
    }
}

// Mixes in one UTF-16 unit at a time by xor and multiply, in the manner of FNV-1a. The arithmetic
// is unsigned, so overflow wraps and is well defined. The result depends on the units alone, as
// equal texts must hash alike.
std::size_t FamilyListing::Index::TextHash::operator()(const QString& text) const noexcept {
    std::uint64_t hash = 1469598103934665603ull;
    for (const QChar c : text) {
        hash = (hash ^ c.unicode()) * 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}

// Gives a new text the next free number and a known text its old one: with three texts held,
// adding a new one twice returns 3 both times. The map and both lists grow together, so a number
// is valid in texts and canonical alike.
int FamilyListing::Index::add(const QString& text) {
    const auto [found, isNew] = numbers.try_emplace(text, static_cast<int>(texts.size()));
    if (!isNew) {
        return found->second;
    }
    const int number = found->second;
    texts.push_back(text);
    canonical.push_back(Text::nfc(text));
    return number;
}

FamilyListing::Choices FamilyListing::Choices::make(TextSet collectionNames) {
    Choices choices;
    for (TagGroup group : allTagGroups()) {
        // Classes are counted apart from the groups, in classCounts.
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
    // The temporary index lives until the call has returned, and the listing keeps copies of the
    // texts, not references into it.
    return computeIndexed(Index(families), order, filter, activeIDs, choices, now);
}

FamilyListing FamilyListing::computeIndexed(const Index& index, const std::vector<int>& order,
                                            const FamilyFilter& filter, const FamilyIDSet& activeIDs,
                                            const Choices& choices, double now) {
    FamilyListing listing;
    ListingPass pass(index, choices, activeIDs, now);

    std::vector<ListingPass::Condition> conditions;
    for (auto group = filter.groups.cbegin(); group != filter.groups.cend(); ++group) {
        // A group with nothing ticked must set no condition, since its empty marks would reject
        // every family.
        if (!group.value().isEmpty()) {
            conditions.push_back(pass.condition(group.key(), group.value()));
        }
    }

    const bool showsProviderFamilies = filter.showsProviderFamilies();
    const bool testClasses = !filter.classes.empty();
    Marks classFits(pass.textCount(), 0);
    for (const QString& name : filter.classes) {
        // Class names are matched exactly, without the NFC step of the groups. An unknown name
        // marks nothing, so chosen alone it makes every family miss the class test.
        const int number = index.find(name);
        if (number >= 0) {
            classFits[number] = 1;
        }
    }
    int classCounted = 0;
    Tally classTally(pass.textCount(), 0);
    // Indexed by row, because the pass runs in row order while the result follows the sort order.
    std::vector<char> isVisible(index.rows.size(), 0);

    for (std::size_t i = 0; i < index.rows.size(); ++i) {
        const Index::Row& family = index.rows[i];
        // Rows with a negative id are the ones treated as provider families here.
        if (family.id < 0 && !showsProviderFamilies) {
            continue;
        }
        // An unset match set means no restriction, while an empty one rejects every family.
        // Families rejected by this or the tests around it count nowhere, unlike those that fail a
        // single sidebar group.
        if (filter.searchMatches && !filter.searchMatches->contains(family.id)) {
            continue;
        }
        if (filter.glyphMatches && !filter.glyphMatches->contains(family.id)) {
            continue;
        }

        // With one class and the weight Bold chosen, a bold family of another class misses once
        // and counts under its own class; a light family of another class misses twice and is
        // dropped.
        int misses = 0;
        bool classFailed = false;
        int failedCondition = -1;
        if (testClasses && !classFits[family.classKey]) {
            misses = 1;
            classFailed = true;
        }
        bool dropped = false;
        for (std::size_t c = 0; c < conditions.size(); ++c) {
            if (pass.passes(conditions[c], family)) {
                continue;
            }
            // After a second miss no single group could let the family in, so the remaining tests
            // are skipped.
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
        // The class test is left out of the class counts, so a family that fails nothing else is
        // counted too.
        if (misses == 0 || classFailed) {
            ++classCounted;
            ++classTally[family.classKey];
        }
        // When the class was the only miss, failedCondition is still -1 and no group counts the
        // family.
        if (misses == 0) {
            pass.addToAll(family);
        } else if (failedCondition >= 0 && conditions[failedCondition].group >= 0) {
            pass.addTo(family, conditions[failedCondition].group);
        }
    }

    pass.writeTo(listing.groupCounts);
    listing.classCounts = pass.counts(classTally);
    // Set after the counts by class, so it replaces the count of any class with this same name.
    listing.classCounts[allKey] = classCounted;
    listing.visible.reserve(order.size());
    for (int index : order) {
        // Positions outside the rows are skipped. A family absent from the order is still counted
        // above but not listed.
        if (index >= 0 && static_cast<std::size_t>(index) < isVisible.size() && isVisible[index]) {
            listing.visible.push_back(index);
        }
    }
    return listing;
}
