#pragma once

#include "library/LibraryRecords.h"
#include "model/filter/FamilyFilter.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

using FamilyIDSet = QSet<std::int64_t>;

// Counts per choice: value to the number of families it would show.
using ChoiceCounts = QHash<QString, int>;

// The result of one filtering pass over the listed families: which of them
// show, in sort order, and how many families each class and each sidebar
// choice would show.
struct FamilyListing {
    // Indices into the families given to compute, in the given order.
    std::vector<int> visible;
    // Class name (and "No class yet") to count; "All" holds the number that
    // would show with no class chosen.
    ChoiceCounts classCounts;
    // Group key to its counts.
    QHash<QString, ChoiceCounts> groupCounts;

    bool operator==(const FamilyListing&) const = default;

    // The known values of the counted groups.
    struct Choices {
        // Title of every tag group but the class group to the names of its tags.
        std::map<QString, TextSet> tagsByGroup;
        TextSet collectionNames;

        // The tag groups from the vocabulary, with these collection names.
        static Choices make(TextSet collectionNames = {});

        bool operator==(const Choices&) const = default;
    };

    // One pass over the families in the given order. Every count leaves out
    // the test of its own group (class counts leave out the class test), so a
    // count says what ticking that value alone would show. Pure: `now`
    // (seconds since 1970) serves every recently-added test.
    static FamilyListing compute(const std::vector<FamilySummary>& families, const std::vector<int>& order,
                                 const FamilyFilter& filter, const FamilyIDSet& activeIDs,
                                 const Choices& choices, double now);
};
