#pragma once

#include "records/LibraryRecords.h"
#include "filter/FamilyFilter.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <cstdint>
#include <map>
#include <unordered_map>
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

    // What the pass reads of a list of families, made once per list: every
    // text a family is tested or counted by gets a number, so the pass
    // compares and counts numbers instead of hashing and comparing texts.
    // What the pass reads of a list of families, made once per list: every
    // text a family is tested or counted by gets a number, so the pass
    // compares and counts numbers instead of hashing and comparing texts.
    struct Index {
        // One family; its sets are ranges of values.
        struct Row {
            std::int64_t id = 0;
            double added = 0;
            int foundry = 0;
            int provider = -1; // -1: none
            int classKey = 0;  // the class, or "No class yet"
            // Where each set begins in values; the next one's start ends it.
            std::uint32_t tags = 0;
            std::uint32_t weights = 0;
            std::uint32_t widths = 0;
            std::uint32_t collections = 0;
            std::uint32_t end = 0;
            bool hasItalic = false;
        };

        std::vector<Row> rows;
        // The numbers of every row's sets, row after row.
        std::vector<int> values;
        // Number to text, and to the text's NFC form.
        std::vector<QString> texts;
        std::vector<QString> canonical;
        // Text to number, with a cheap hash: Qt's seeded one costs more than
        // the rest of the index together.
        struct TextHash {
            std::size_t operator()(const QString& text) const noexcept;
        };
        std::unordered_map<QString, int, TextHash> numbers;

        Index() = default;
        explicit Index(const std::vector<FamilySummary>& families);

        // The number of a text, or -1 when no family has it.
        int find(const QString& text) const {
            const auto found = numbers.find(text);
            return found == numbers.end() ? -1 : found->second;
        }

    private:
        int add(const QString& text);
    };

    // One pass over the families in the given order. Every count leaves out
    // the test of its own group (class counts leave out the class test), so a
    // count says what ticking that value alone would show. Pure: `now`
    // (seconds since 1970) serves every recently-added test.
    static FamilyListing compute(const std::vector<FamilySummary>& families, const std::vector<int>& order,
                                 const FamilyFilter& filter, const FamilyIDSet& activeIDs,
                                 const Choices& choices, double now);
    // The same pass over the index of the families.
    static FamilyListing computeIndexed(const Index& families, const std::vector<int>& order,
                                        const FamilyFilter& filter, const FamilyIDSet& activeIDs,
                                        const Choices& choices, double now);
};
