#pragma once

#include <cstdint>
#include <vector>

// How the list of compared family ids grows and is reordered: at most four
// ids, none twice, in the order of the comparison's panes.
namespace CompareList {

// The fewest and the most families in one comparison.
constexpr int minimum = 2;
constexpr int maximum = 4;

// The current ids followed by the added ones, each id kept at its first
// occurrence, cut off as soon as four are collected.
std::vector<std::int64_t> merged(const std::vector<std::int64_t>& added, const std::vector<std::int64_t>& current);

// The ids with the entries at `position` and `position + offset` exchanged
// when both lie inside the list; otherwise the ids unchanged.
std::vector<std::int64_t> moved(std::vector<std::int64_t> ids, int position, int offset);

} // namespace CompareList
