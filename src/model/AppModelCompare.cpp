/*
 * Keeps the compare list as family ids in compareIDs and looks the families up on each read. Ids
 * without a family are skipped on read, and adding or moving starts from that filtered list, while
 * removing edits the stored ids directly.
 */
#include "model/AppModel.h"
#include "model/CompareList.h"

#include <algorithm>

namespace {

std::vector<FamilyID> idsOf(const FamilyList& families) {
    std::vector<FamilyID> ids;
    ids.reserve(families.size());
    for (const FamilySummary& family : families) {
        ids.push_back(family.id);
    }
    return ids;
}

} // namespace

FamilyList AppModel::compareFamilies() const {
    FamilyList shown;
    for (const FamilyID id : compareIDs()) {
        if (std::optional<FamilySummary> found = family(id)) {
            shown.push_back(std::move(*found));
        }
    }
    return shown;
}

void AppModel::compare(const FamilyList& families) { compareIDs.set(CompareList::merged(idsOf(families), {})); }

bool AppModel::canAddToCompare(const FamilyList& families) const {
    const std::vector<FamilyID> shown = idsOf(compareFamilies());
    // Adding is possible exactly when the merge would change what is shown.
    return CompareList::merged(idsOf(families), shown) != shown;
}

void AppModel::addToCompare(const FamilyList& families) {
    compareIDs.set(CompareList::merged(idsOf(families), idsOf(compareFamilies())));
}

void AppModel::removeFromCompare(FamilyID id) {
    std::vector<FamilyID> ids = compareIDs();
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
    compareIDs.set(std::move(ids));
}

void AppModel::moveInCompare(FamilyID id, int offset) {
    const std::vector<FamilyID> shown = idsOf(compareFamilies());
    const auto found = std::find(shown.begin(), shown.end(), id);
    if (found == shown.end()) {
        return;
    }
    // The position is counted in the shown list: with 4, 9, 7 stored and no family for 9, family 7
    // is moved from index 1, not 2.
    compareIDs.set(CompareList::moved(shown, static_cast<int>(found - shown.begin()), offset));
}
