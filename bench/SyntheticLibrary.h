/*
 * Builds a made-up library of family rows for benchmarks to work on. One loop fills every row from
 * a single random generator, while the row's index decides the rarer cases: a missing class, the
 * unknown foundry and the one collection. The rows exist only in memory, and no font file is read
 * or written.
 */
#pragma once

#include "records/LibraryRecords.h"

#include <QString>

#include <optional>
#include <random>
#include <vector>

namespace bench {

// A library of the given size with realistic spread: names with numbers in
// them, a few hundred foundries, several weights, tags and collections.
inline std::vector<FamilySummary> syntheticLibrary(int count) {
    static const char* words[] = {"Sans", "Serif", "Grotesk", "Mono", "Display", "Text", "Neue", "Old Style",
                                  "Slab", "Script", "Rounded", "Condensed", "Book", "Pro", "Std", "Variable"};
    static const char* weights[] = {"Light", "Regular", "Bold", "Black"};
    static const char* tags[] = {"Serif", "Sans Serif", "Text", "Headline", "Casual", "Legible", "Geometric",
                                 "Monospaced", "Variable", "Screen"};
    // The seed is fixed, so repeated runs of one build get the same rows and their timings can be
    // compared. An extra draw inside the loop shifts the values of everything drawn after it.
    std::mt19937 random(42);
    std::vector<FamilySummary> families;
    families.reserve(count);
    for (int i = 0; i < count; ++i) {
        FamilySummary row;
        row.id = i + 1;
        row.name = QStringLiteral("%1 %2 %3")
                       .arg(QString::fromUtf8(words[random() % 16]), QString::fromUtf8(words[random() % 16]))
                       .arg(random() % 200);
        row.foundry = i % 17 == 0 ? QStringLiteral("Unknown") : QStringLiteral("Foundry %1").arg(random() % 300);
        row.faceCount = 1 + random() % 18;
        // Rows 0, 9, 18 and so on have no class; the others take one of the first two tags,
        // "Serif" or "Sans Serif".
        row.familyClass = i % 9 == 0 ? std::nullopt : std::optional<QString>(QString::fromUtf8(tags[random() % 2]));
        for (int w = 0; w < 4; ++w) {
            if (random() % 2) {
                row.weightRanges.insert(QString::fromUtf8(weights[w]));
            }
        }
        row.widthRanges.insert(QStringLiteral("Normal"));
        // The three draws may hit the same tag, so a family ends up with one to three.
        for (int t = 0; t < 3; ++t) {
            row.tags.insert(QString::fromUtf8(tags[random() % 10]));
        }
        row.hasItalic = random() % 3 == 0;
        row.added = 1'700'000'000.0 + static_cast<double>(random() % 50'000'000);
        if (i % 50 == 0) {
            row.collections.insert(QStringLiteral("Favorites"));
        }
        families.push_back(std::move(row));
    }
    return families;
}

} // namespace bench
