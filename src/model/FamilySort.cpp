#include "model/FamilySort.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>
#include <numeric>

namespace {

// The foundry a family carries when none was found.
const QString unknownFoundry = QStringLiteral("Unknown");

// Names compare the way a file manager sorts them: numbers inside names by
// value, letter case ignored.
QCollator finderCollator() {
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

std::vector<QCollatorSortKey> sortKeys(const QCollator& collator, const std::vector<FamilySummary>& families,
                                       QString FamilySummary::*field) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(families.size());
    for (const FamilySummary& family : families) {
        keys.push_back(collator.sortKey(family.*field));
    }
    return keys;
}

// The order's own rule: below zero when a goes first, above when b does,
// zero when the order cannot tell (the names decide then).
template <typename FoundryCompare>
int byOrder(FamilySort sort, const FamilySummary& a, const FamilySummary& b, FoundryCompare&& foundries) {
    switch (sort) {
    case FamilySort::name:
        return 0;
    case FamilySort::recent:
        return a.added == b.added ? 0 : (a.added > b.added ? -1 : 1);
    case FamilySort::styles:
        return a.faceCount == b.faceCount ? 0 : (a.faceCount > b.faceCount ? -1 : 1);
    case FamilySort::foundry: {
        const bool aUnknown = a.foundry == unknownFoundry;
        const bool bUnknown = b.foundry == unknownFoundry;
        if (aUnknown != bUnknown) {
            return aUnknown ? 1 : -1;
        }
        return foundries();
    }
    }
    return 0;
}

} // namespace

QString toString(FamilySort sort) {
    switch (sort) {
    case FamilySort::name: return QStringLiteral("Name");
    case FamilySort::recent: return QStringLiteral("Recently Added");
    case FamilySort::styles: return QStringLiteral("Most Styles");
    case FamilySort::foundry: return QStringLiteral("Foundry");
    }
    return {};
}

std::optional<FamilySort> familySortFromString(const QString& text) {
    for (FamilySort sort : allFamilySorts()) {
        if (toString(sort) == text) {
            return sort;
        }
    }
    return std::nullopt;
}

const std::array<FamilySort, 4>& allFamilySorts() {
    static const std::array<FamilySort, 4> all{FamilySort::name, FamilySort::recent, FamilySort::styles,
                                               FamilySort::foundry};
    return all;
}

namespace FamilySorting {

std::vector<int> order(FamilySort sort, const std::vector<FamilySummary>& families) {
    std::vector<int> indices(families.size());
    std::iota(indices.begin(), indices.end(), 0);
    if (families.empty()) {
        return indices;
    }
    // Sort keys once per family: the collator's comparison is far too slow
    // to run for every pair of a large library.
    const QCollator collator = finderCollator();
    const std::vector<QCollatorSortKey> names = sortKeys(collator, families, &FamilySummary::name);
    std::vector<QCollatorSortKey> foundries;
    if (sort == FamilySort::foundry) {
        foundries = sortKeys(collator, families, &FamilySummary::foundry);
    }
    std::stable_sort(indices.begin(), indices.end(), [&](int i, int j) {
        const int rule = byOrder(sort, families[i], families[j], [&] { return foundries[i].compare(foundries[j]); });
        if (rule != 0) {
            return rule < 0;
        }
        return names[i].compare(names[j]) < 0;
    });
    return indices;
}

bool compare(FamilySort sort, int i, int j, const std::vector<FamilySummary>& families) {
    const QCollator collator = finderCollator();
    const FamilySummary& a = families[i];
    const FamilySummary& b = families[j];
    const int rule = byOrder(sort, a, b, [&] { return collator.compare(a.foundry, b.foundry); });
    if (rule != 0) {
        return rule < 0;
    }
    return collator.compare(a.name, b.name) < 0;
}

} // namespace FamilySorting
