/*
 * Edits collections and handles the selection of rows. Each edit passes a closure to
 * changeCollections, which runs it on the store, reports the outcome and then reloads store and
 * rows, whether it worked or not. The sidebar filter refers to collections by name, so renaming
 * and deleting also have to adjust the filter. The selection side shares three values: the
 * selected ids, the focused id and the anchor from which a Shift range is drawn.
 */
#include "model/AppModel.h"

#include <algorithm>
#include <exception>

namespace {

// "1 family", otherwise the plain number and " families" ("0 families" too).
QString countedFamilies(qsizetype count) {
    if (count == 1) {
        return QStringLiteral("1 family");
    }
    return QString::number(count) + QStringLiteral(" families");
}

} // namespace

// Reads the store again and returns the given rows with fresh collection names. It does not set
// the rows itself, so the caller has to store the result. Without a store they come back
// unchanged.
FamilyList AppModel::reloadCollections(FamilyList rows) {
    if (!collectionStore) {
        return rows;
    }
    try {
        collectionStore->load();
    } catch (const std::exception&) {
        // The store keeps the document it last read; the sidebar shows that.
    }
    collections.set(collectionStore->sortedCollections());
    std::vector<SmartCollection> smart = collectionStore->sortedSmartCollections();
    // Set only when different, so that those who watch the smart collections are not told of a
    // change that did not happen.
    if (smart != smartCollections()) {
        smartCollections.set(std::move(smart));
    }

    TextSet names;
    for (const CollectionFile::Collection& collection : collections()) {
        names.insert(collection.name);
    }
    // Made from the collections just set, so the choices match the sidebar.
    choiceSets = FamilyListing::Choices::make(std::move(names));

    const QHash<QString, TextSet> membership = collectionStore->collectionNamesByFamily();
    for (FamilySummary& family : rows) {
        // A family in no collection gets an empty set, which also clears names left from before.
        family.collections = membership.value(family.name);
    }
    return rows;
}

// The closure makes the edit and returns the sentence for the status line; it reports failure by
// throwing. The verb completes the error text: "rename Serif" gives "Could not rename Serif: " and
// the reason. Returns false without a store or after a failure.
bool AppModel::changeCollections(const QString& verb, const std::function<QString(CollectionStore&)>& change) {
    if (!collectionStore) {
        return false;
    }
    bool succeeded = false;
    try {
        QString done = change(*collectionStore);
        status.set(std::move(done));
        // Reached only if the closure did not throw.
        succeeded = true;
    } catch (const Failure& failure) {
        errorMessage.set(QStringLiteral("Could not ") + verb + QStringLiteral(": ") + failure.description());
    } catch (const std::exception& error) {
        errorMessage.set(QStringLiteral("Could not ") + verb + QStringLiteral(": ") + QString::fromUtf8(error.what()));
    }
    // Also after a failure: the rows and the sidebar show what the file holds.
    families.set(reloadCollections(families()));
    refilter();
    return succeeded;
}

// For callers that do not need to know whether the edit succeeded.
void AppModel::updateCollections(const QString& verb, const std::function<QString(CollectionStore&)>& change) {
    changeCollections(verb, change);
}

void AppModel::newCollection(const QString& name, const QStringList& familyNames) {
    const QString verb = QStringLiteral("make the collection");
    changeCollections(verb, [&](CollectionStore& store) {
        store.create(name, familyNames);
        if (familyNames.isEmpty()) {
            return QStringLiteral("Made ") + name;
        }
        return QStringLiteral("Added ") + countedFamilies(familyNames.size()) + QStringLiteral(" to new collection ") +
               name;
    });
}

void AppModel::renameCollection(const CollectionFile::Collection& collection, const QString& newName) {
    // The trimmed name goes to the store and is also the one looked for below, so both compare the
    // same text.
    const QString trimmed = newName.trimmed(); // white space and line breaks
    const QString oldName = collection.name;
    const QString verb = QStringLiteral("rename ") + oldName;
    // Stays false without a store, since then no rename was tried that could have been refused.
    bool refused = false;
    if (collectionStore) {
        refused = !changeCollections(verb, [&](CollectionStore& store) {
            store.rename(collection.id, trimmed);
            return QStringLiteral("Renamed ") + oldName + QStringLiteral(" to ") + trimmed;
        });
    }

    // The sidebar's choice follows the collection to its new name. A refused
    // rename leaves it alone: when the name was refused because another
    // collection has it, following it would quietly switch the sidebar to
    // that other collection.
    if (refused) {
        return;
    }
    const auto groupIt = filter().groups.constFind(FamilyFilter::collectionsGroup);
    // The old name is not chosen in the sidebar, so the filter has nothing to follow.
    if (groupIt == filter().groups.cend() || !groupIt->contains(oldName)) {
        return;
    }
    const auto& current = collections();
    // The collections were read again by changeCollections, so finding the new name here means
    // that the store really holds it.
    const bool renamedExists = std::any_of(current.begin(), current.end(), [&](const CollectionFile::Collection& c) {
        return c.name == trimmed;
    });
    if (!renamedExists) {
        return;
    }
    // The removal comes first. If the new name equals the old one, the opposite order would insert
    // it and then drop it, and the choice would be lost.
    filter.modify([&](FamilyFilter& value) { value.groups[FamilyFilter::collectionsGroup].remove(oldName); });
    filter.modify([&](FamilyFilter& value) { value.groups[FamilyFilter::collectionsGroup].insert(trimmed); });
}

void AppModel::restyleCollection(const CollectionFile::Collection& collection, const std::optional<QString>& color,
                                 const std::optional<QString>& icon) {
    const QString verb = QStringLiteral("change the look of ") + collection.name;
    changeCollections(verb, [&](CollectionStore& store) {
        store.restyle(collection.id, color, icon);
        return QStringLiteral("Updated the look of ") + collection.name;
    });
}

void AppModel::deleteCollection(const CollectionFile::Collection& collection) {
    const QString verb = QStringLiteral("delete ") + collection.name;
    changeCollections(verb, [&](CollectionStore& store) {
        store.deleteCollection(collection.id);
        return QStringLiteral("Deleted the collection ") + collection.name +
               QStringLiteral(". Its fonts are untouched.");
    });
    // Always, also after a failure: a choice of a collection that may be
    // gone would show an empty list with no way to tell why.
    if (filter().groups.contains(FamilyFilter::collectionsGroup)) {
        // Done only when the group exists, because operator[] would otherwise add an empty one to
        // the filter.
        filter.modify(
            [&](FamilyFilter& value) { value.groups[FamilyFilter::collectionsGroup].remove(collection.name); });
    }
}

void AppModel::addToCollection(const QStringList& familyNames, const CollectionFile::Collection& collection) {
    const QString verb = QStringLiteral("add to ") + collection.name;
    changeCollections(verb, [&](CollectionStore& store) {
        store.add(familyNames, collection.id);
        // Counts the names passed in, including those that may already be in the collection.
        return QStringLiteral("Added ") + countedFamilies(familyNames.size()) + QStringLiteral(" to ") +
               collection.name;
    });
}

void AppModel::removeFromCollection(const QStringList& familyNames, const CollectionFile::Collection& collection) {
    const QString verb = QStringLiteral("remove from ") + collection.name;
    changeCollections(verb, [&](CollectionStore& store) {
        store.remove(familyNames, collection.id);
        return QStringLiteral("Removed ") + countedFamilies(familyNames.size()) + QStringLiteral(" from ") +
               collection.name;
    });
}

void AppModel::exportCollectionCSS(const CollectionFile::Collection& collection) {
    // The library's families the collection names, in the library's order.
    const QSet<QString> names(collection.families.begin(), collection.families.end());
    FamilyList chosen;
    for (const FamilySummary& family : families()) {
        // Names in the collection that the library does not have are left out of the export.
        if (names.contains(family.name)) {
            chosen.push_back(family);
        }
    }
    exportCSS(chosen, QStringLiteral("Collection ") + collection.name);
}

// Decides what an action on a row applies to. With A and B selected, acting on C gives only C,
// while acting on A gives both, in the order of the list. Selected families that are not listed at
// the moment are left out.
FamilyList AppModel::targetFamilies(const FamilySummary& family) const {
    const FamilyIDSet& selected = selection();
    if (!selected.contains(family.id)) {
        return {family};
    }
    FamilyList targets;
    for (const FamilySummary& row : listed()) {
        if (selected.contains(row.id)) {
            targets.push_back(row);
        }
    }
    return targets;
}

// Ctrl toggles one row, Shift selects from the anchor to the row, and a plain click selects just
// the row. The focus moves to the row in each case.
void AppModel::select(FamilyID id, Qt::KeyboardModifiers modifiers) {
    const auto position = [this](FamilyID wanted) -> std::ptrdiff_t {
        const FamilyRows& rows = visible();
        const auto it =
            std::find_if(rows.begin(), rows.end(), [wanted](const FamilySummary& row) { return row.id == wanted; });
        // Gives -1 for a row that is not visible, for example when the filter has hidden the
        // anchor since it was set.
        return it == rows.end() ? -1 : it - rows.begin();
    };

    bool done = false;
    if (modifiers.testFlag(Qt::ControlModifier)) {
        selection.modify([id](FamilyIDSet& set) {
            // The removal tells whether the id was in the set; if it was not, the click adds it.
            if (!set.remove(id)) {
                set.insert(id);
            }
        });
        anchorID = id;
        done = true;
    } else if (modifiers.testFlag(Qt::ShiftModifier) && anchorID) {
        const std::ptrdiff_t from = position(*anchorID);
        const std::ptrdiff_t to = position(id);
        // If either end is not visible, no range can be drawn, and the click is handled below like
        // a plain one.
        if (from >= 0 && to >= 0) {
            const FamilyRows& rows = visible();
            FamilyIDSet range;
            // Works in both directions. With the anchor at row 2, a click on row 5 selects rows 2
            // to 5. The anchor stays, so a Shift click on row 0 then selects 0 to 2.
            for (std::ptrdiff_t i = std::min(from, to); i <= std::max(from, to); ++i) {
                range.insert(rows[std::size_t(i)].id);
            }
            selection.set(std::move(range));
            done = true;
        }
    }
    if (!done) {
        selection.set(FamilyIDSet{id});
        anchorID = id;
    }
    focusedID.set(id);
}

// Moves the focus by a number of visible rows and makes the row reached the only one selected and
// the new anchor.
void AppModel::moveSelection(int step) {
    const FamilyRows& rows = visible();
    if (rows.empty()) {
        return;
    }
    // Stands for no visible focus. A step of 1 then gives row 0, and a step of -1 gives -2, which
    // is raised to row 0 as well.
    std::ptrdiff_t current = -1;
    if (const std::optional<FamilyID> focused = focusedID()) {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const FamilySummary& row) { return row.id == *focused; });
        if (it != rows.end()) {
            current = it - rows.begin();
        }
    }
    const std::ptrdiff_t last = std::ptrdiff_t(rows.size()) - 1;
    // Holds the target within the list: with 10 rows, a step of 5 from row 8 gives 13 and is cut
    // to 9. The list is not empty here, so the last index is at least 0.
    const std::ptrdiff_t target = std::min(last, std::max<std::ptrdiff_t>(0, current + step));
    const FamilyID id = rows[std::size_t(target)].id;
    focusedID.set(id);
    selection.set(FamilyIDSet{id});
    anchorID = id;
}

// Takes only the rows the filter shows. The focus and the anchor stay where they were, so a later
// Shift click still starts from the old anchor.
void AppModel::selectAll() {
    FamilyIDSet all;
    for (const FamilySummary& row : visible()) {
        all.insert(row.id);
    }
    selection.set(std::move(all));
}

void AppModel::showGlyphs(const FamilySummary& family) {
    glyphFamily.set(family);
}
