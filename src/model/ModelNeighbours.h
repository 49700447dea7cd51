#pragma once

#include "records/LibraryRecords.h"
#include "model/FamilyListing.h"
#include "model/LinkTypes.h"
#include "model/TaskHandle.h"
#include "filter/FamilyFilter.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppModel;

// The vision-tagging controller as the model sees it: made with the model,
// attached once at start-up, told of new families after a sync. The default
// does nothing, as when no vision model is set up.
class VisionControlling {
public:
    virtual ~VisionControlling() = default;
    virtual void attach(AppModel& model) { (void)model; }
    virtual void classifyNewFamilies(const QStringList& names) { (void)names; }
};

// What the model asks of the parts of the program that are built on top of
// it: the font catalog, the sidebar's smart-collection counts, the vision
// tagging and the linked libraries. Each one left empty means "nothing
// there": no catalog rows match, no links exist, nothing is counted.
struct ModelNeighbours {
    // Ids of the catalog rows whose name or foundry holds every word of text.
    std::function<FamilyIDSet(const QString& text, const std::vector<FamilySummary>& rows)> searchCatalog;

    // The linked libraries' manifests, read when the model is made, and the
    // folder each library is mirrored into.
    std::function<std::vector<LibrarySource::Manifest>()> loadManifests;
    std::function<QString(const LibrarySource::Manifest&)> linkFolder;

    // Counts the families each smart collection matches into the model's
    // smartCounts in place of the model's own count; run as the model's
    // smart-count task, which checks the token after every wait.
    std::function<QCoro::Task<void>(AppModel& model, CancelToken token)> countSmartCollections;

    // Loads the catalog when it is not loaded or loading; force fetches it
    // even when the cached copy is fresh.
    std::function<void(AppModel& model, bool force)> loadGoogleCatalog;

    // Rebuilds the catalog rows (providerFamilies) from the loaded catalog.
    std::function<QCoro::Task<void>(AppModel& model)> refreshProviderFamilies;

    // Starts the catalog once per model: loads the cached catalog and its
    // previews. Called at the start of every opening of the library.
    std::function<void(AppModel& model)> startProviders;

    // A catalog family's tag rows, from its catalog entry and the user's tag
    // edits of catalog families.
    std::function<std::vector<TagDetail>(AppModel& model, const FamilySummary& family)> providerTagDetails;

    // Makes the vision-tagging controller; none gives one that does nothing.
    std::function<std::unique_ptr<VisionControlling>()> makeVision;
};
