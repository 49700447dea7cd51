/*
 * Builds and reorders the list of compared ids, handing back a new list each time.
 */
#include "model/CompareList.h"

#include <algorithm>

namespace CompareList {

std::vector<std::int64_t> merged(const std::vector<std::int64_t>& added, const std::vector<std::int64_t>& current) {
    std::vector<std::int64_t> result;
    // Current ids go first and keep their places, and added ones fill what is left: current 1, 2,
    // 3 with added 3, 4, 5 gives 1, 2, 3, 4.
    for (const auto* ids : {&current, &added}) {
        for (const std::int64_t id : *ids) {
            if (result.size() >= static_cast<std::size_t>(maximum)) {
                return result;
            }
            if (std::find(result.begin(), result.end(), id) == result.end()) {
                result.push_back(id);
            }
        }
    }
    return result;
}

std::vector<std::int64_t> moved(std::vector<std::int64_t> ids, int position, int offset) {
    const long long size = static_cast<long long>(ids.size());
    // Summed as long long, so a large offset cannot overflow int before the range test.
    const long long other = static_cast<long long>(position) + offset;
    if (position < 0 || position >= size || other < 0 || other >= size) {
        return ids;
    }
    std::swap(ids[static_cast<std::size_t>(position)], ids[static_cast<std::size_t>(other)]);
    return ids;
}

} // namespace CompareList
