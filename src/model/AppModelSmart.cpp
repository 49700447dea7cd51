/*
 * Saves, edits, applies and counts smart collections, which are stored filters with a search text.
 * Edits go through updateCollections() with a callback that changes the store and returns the
 * message for the user. Applying one writes its filter and search text into the model, and
 * applying it again while it is shown clears them. Counting first awaits the searches of all
 * collections, then runs each filter over the listed rows in one stretch without waits.
 */
#include "model/AppModel.h"

#include <QDateTime>

#include <utility>

namespace {

// Without leading and trailing white space and line breaks.
QString trimmedText(const QString& text) {
    return text.trimmed();
}

} // namespace

bool AppModel::canSaveSmartCollection() const {
    return SmartCollection::canSave(filter(), searchText());
}

bool AppModel::isSmartCollectionShown(const SmartCollection& smart) const {
    return smart.matches(filter(), searchText());
}

void AppModel::saveSmartCollection(const QString& name) {
    // The callback captures by reference, here and in the methods below, so it must run before the
    // method returns. The message uses the name the store gave back, not the one passed in.
    updateCollections(QStringLiteral("save the smart collection"), [&](CollectionStore& store) {
        const SmartCollection saved = store.addSmartCollection(name, filter(), searchText());
        return QStringLiteral("Saved the current filters as ") + saved.name;
    });
}

void AppModel::renameSmartCollection(const SmartCollection& smart, const QString& newName) {
    const QString trimmed = trimmedText(newName);
    // The collection is found by id, so the old name serves only for the messages.
    updateCollections(QStringLiteral("rename ") + smart.name, [&](CollectionStore& store) {
        store.renameSmartCollection(smart.id, trimmed);
        return QStringLiteral("Renamed ") + smart.name + QStringLiteral(" to ") + trimmed;
    });
}

void AppModel::updateSmartCollection(const SmartCollection& smart) {
    updateCollections(QStringLiteral("update ") + smart.name, [&](CollectionStore& store) {
        store.updateSmartCollection(smart.id, filter(), searchText());
        return smart.name + QStringLiteral(" now uses the current filters");
    });
}

void AppModel::deleteSmartCollection(const SmartCollection& smart) {
    updateCollections(QStringLiteral("delete ") + smart.name, [&](CollectionStore& store) {
        store.removeSmartCollection(smart.id);
        return QStringLiteral("Deleted the smart collection ") + smart.name +
               QStringLiteral(". Its fonts are untouched.");
    });
}

// Works as a toggle: a collection already shown is taken off, which clears the place, the
// conditions and the search. Glyph matches are carried over both ways, because the glyph text is
// not touched here and its results must go on matching it.
void AppModel::applySmartCollection(const SmartCollection& smart) {
    const std::optional<FamilyIDSet> glyphMatches = filter().glyphMatches;
    if (isSmartCollectionShown(smart)) {
        FamilyFilter cleared;
        cleared.glyphMatches = glyphMatches;
        filter.set(std::move(cleared));
        searchText.set(QString());
        return;
    }
    FamilyFilter next = smart.filter();
    // The results of the search already shown serve when it is the same
    // search; another search supplies its own when it ends.
    if (smart.search == trimmedText(searchText())) {
        next.searchMatches = filter().searchMatches;
    }
    next.glyphMatches = glyphMatches;
    filter.set(std::move(next));
    searchText.set(smart.search);
    // Asked after the filter is set, so it tells the place of the collection just applied. A
    // provider's rows come from a catalog that may still have to be loaded.
    if (shownProvider()) {
        showGoogleFonts();
    }
}

std::optional<FontProvider> AppModel::shownProvider() const {
    const FamilyFilter::Place place = filter().place();
    if (place.kind != FamilyFilter::Place::Kind::provider) {
        return std::nullopt;
    }
    return fontProviderFromString(place.text);
}

void AppModel::showGoogleFonts() {
    filter.modify([](FamilyFilter& value) { value.setPlace(FamilyFilter::Place::provider(toString(FontProvider::google))); });
    if (neighbours_.loadGoogleCatalog) {
        neighbours_.loadGoogleCatalog(*this, false);
    }
}

// The arguments come by value, so the lists stay the same across the waits.
QCoro::Task<void> AppModel::countSmartCollections(std::vector<SmartCollection> smart, std::uint64_t listedGeneration,
                                                  FamilyList catalogRows, FamilyIDSet activeIDs, CancelToken token) {
    // Copied now: the model may be gone while a search is awaited.
    const std::shared_ptr<LibraryWorker> jobs = worker;
    const auto searchCatalog = neighbours_.searchCatalog;
    std::vector<FamilyFilter> filters;
    for (const SmartCollection& one : smart) {
        FamilyFilter oneFilter = one.filter();
        // With a search text the matches are set even when nothing is found. As in runSearch(), an
        // empty set means no hits, while no value means no search.
        if (!one.search.isEmpty()) {
            FamilyIDSet hits;
            if (jobs) {
                try {
                    const QString text = one.search;
                    auto job = [text](Library& library) { return library.search(text); };
                    const std::set<std::int64_t> found = co_await jobs->run(std::move(job));
                    for (const std::int64_t id : found) {
                        hits.insert(id);
                    }
                } catch (...) {
                    // A failed search counts the catalog's hits alone.
                }
            }
            // The wait above may have outlasted this count, so the token is tested before more
            // work is done.
            if (token.isCancelled()) {
                co_return;
            }
            if (searchCatalog) {
                hits.unite(searchCatalog(one.search, catalogRows));
            }
            oneFilter.searchMatches = std::move(hits);
        }
        filters.push_back(std::move(oneFilter));
    }
    // Every assignment of listed starts a recount of its own, which cancels
    // this one; what was listed at the start is what is listed now.
    if (token.isCancelled() || listedGeneration != listedGeneration_) {
        co_return;
    }
    // Rebuilt here if listed has changed since the last index. The reference stays good because
    // nothing below waits.
    const FamilyListing::Index& index = currentIndex();
    // A count does not depend on the sort, so the rows are taken as they stand: 0, 1, 2 and so on.
    std::vector<int> order(index.rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = int(i);
    }
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Only the number of visible rows is used, so no choices are handed over to be counted.
    const FamilyListing::Choices noChoices;
    QHash<QString, int> counts;
    // Each collection added exactly one filter above, so position i means the same collection in
    // both lists.
    for (std::size_t i = 0; i < smart.size(); ++i) {
        const FamilyListing pass = FamilyListing::computeIndexed(index, order, filters[i], activeIDs, noChoices, now);
        counts.insert(smart[i].id, int(pass.visible.size()));
    }
    if (counts != smartCounts()) {
        smartCounts.set(std::move(counts));
    }
}
