/*
 * Adds a smart collection built from a filter and search, or replaces the criteria of a saved one,
 * refusing criteria that choose nothing before the lock is taken.
 */
#include "store/CollectionStore.h"

// The smart-collection operations that take a filter.

SmartCollection CollectionStore::addSmartCollection(const QString& name, const FamilyFilter& filter,
                                                    const QString& search) {
    if (!SmartCollection::hasCriteria(filter, search)) {
        throw SmartProblem::nothingToSave();
    }
    // Held from the name check through the save, so no other holder of this mutex can change the
    // collections in between.
    std::lock_guard lock(mutex_);
    const QString trimmed = checkNameLocked(name, std::nullopt);
    const SmartCollection smart(trimmed, filter, search);
    saveLocked([&](CollectionFile& file) { file.smart.push_back(smart); });
    return smart;
}

void CollectionStore::updateSmartCollection(const QString& id, const FamilyFilter& filter, const QString& search) {
    if (!SmartCollection::hasCriteria(filter, search)) {
        throw SmartProblem::nothingToSave();
    }
    // Built only to bring the criteria into normal form. Its empty id and name are not copied, so
    // the edited collection keeps its own.
    const SmartCollection criteria(QString(), QString(), filter, search);
    std::lock_guard lock(mutex_);
    editSmartLocked(id, [&](SmartCollection& smart) {
        smart.classes = criteria.classes;
        smart.groups = criteria.groups;
        smart.search = criteria.search;
        smart.libraryOnly = criteria.libraryOnly;
    });
}
