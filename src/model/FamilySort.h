#pragma once

#include "records/LibraryRecords.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The four orders of the family list. The stored word is the title of the
// "Sort By" menu.
enum class FamilySort { name, recent, styles, foundry };

QString toString(FamilySort sort);
// The order whose title equals the text exactly; nothing otherwise.
std::optional<FamilySort> familySortFromString(const QString& text);
const std::array<FamilySort, 4>& allFamilySorts();

inline size_t qHash(FamilySort sort, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(sort), seed);
}

namespace FamilySorting {

// The indices 0 to count - 1 of families in this order. Ties keep their
// index order. Pure; safe on any thread.
std::vector<int> order(FamilySort sort, const std::vector<FamilySummary>& families);

// Each family's place in the order of names, equal names sharing one. The
// collation of the names costs far more than sorting by these numbers, so a
// list of families that is sorted in several orders makes them once.
std::vector<int> nameRanks(const std::vector<FamilySummary>& families);
// Each text's place in the file manager's order (numbers by value, case
// ignored), equal texts sharing one.
std::vector<int> textRanks(const std::vector<QString>& texts);
// The same as order, with the name ranks of these families.
std::vector<int> order(FamilySort sort, const std::vector<FamilySummary>& families,
                       const std::vector<int>& nameRanks);

// True when the family at i goes before the family at j.
bool compare(FamilySort sort, int i, int j, const std::vector<FamilySummary>& families);

} // namespace FamilySorting
