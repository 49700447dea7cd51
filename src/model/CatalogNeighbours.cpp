/*
 * Connects the model's catalog entries to working code: one runs a text search over the given
 * rows, the others forward to the AppModel they are handed, so the lambdas capture nothing and
 * hold on to no model.
 */
#include "model/CatalogNeighbours.h"

#include "catalog/ProviderFamilies.h"
#include "model/AppModel.h"

namespace CatalogNeighbours {

void fill(ModelNeighbours& neighbours) {
    neighbours.searchCatalog = [](const QString& text, const std::vector<FamilySummary>& rows) {
        FamilyIDSet ids;
        // The hits are gathered into a set, which drops repeats and their order.
        for (const std::int64_t id : ProviderFamilies::search(text, rows)) {
            ids.insert(id);
        }
        return ids;
    };
    neighbours.loadGoogleCatalog = [](AppModel& model, bool force) { model.loadGoogleCatalog(force); };
    neighbours.refreshProviderFamilies = [](AppModel& model) { return model.refreshProviderFamilies(); };
    neighbours.startProviders = [](AppModel& model) { model.startProviders(); };
    neighbours.providerTagDetails = [](AppModel& model, const FamilySummary& family) {
        return model.providerTagDetails(family);
    };
}

ModelNeighbours make() {
    ModelNeighbours neighbours;
    fill(neighbours);
    return neighbours;
}

} // namespace CatalogNeighbours
