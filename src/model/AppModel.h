#pragma once

#include "duplicates/DuplicatePlan.h"
#include "fonts/FontReader.h"
#include "paths/AppPaths.h"
#include "library/Library.h"
#include "records/LibraryRecords.h"
#include "model/CSSExportRequest.h"
#include "catalog/GoogleFonts.h"
#include "catalog/ProviderFamilies.h"
#include "model/CatalogTypes.h"
#include "model/FamilyListing.h"
#include "model/FamilyRows.h"
#include "model/FamilySort.h"
#include "model/ImportChooser.h"
#include "import/LibraryImport.h"
#include "model/FolderShell.h"
#include "model/LibraryWorker.h"
#include "model/LinkTypes.h"
#include "links/TokenStore.h"
#include "model/ModelNeighbours.h"
#include "model/Observation.h"
#include "model/PollClock.h"
#include "model/PreviewSettings.h"
#include "model/TaskHandle.h"
#include "filter/FamilyFilter.h"
#include "platform/FolderWatcher.h"
#include "platform/UserDefaults.h"
#include "store/CollectionStore.h"
#include "store/TagStore.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <stop_token>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

using LibraryWorker = BasicLibraryWorker<Library>;
using FamilyID = std::int64_t;
using FamilyList = std::vector<FamilySummary>;

// The one observable model of the application. It lives on the main thread
// for the life of the process; every window reads it and every user
// operation is one of its methods. Each observed property is a public member:
// read it with member(), assign with member.set(value), change it in place
// with member.modify(...); the model's willChange and changed signals say
// which property is changing.
//
// The model's operations are spread over files by job: AppModel.cpp (making
// the model, the properties' effects), AppModelListing.cpp (listing, search,
// upkeep), and a file of their own for each further job.
class AppModel final : public ObservableObject {
    Q_OBJECT
public:
    // The layout of the results.
    enum class ViewMode { rows, grid, list };

    // Why the library folder failed to open or sync; drives the folder banner.
    struct OpenFailure {
        // The folder's path with the home folder as "~", or the error's text.
        QString message;
        bool isAccess = false;  // the folder is there but cannot be read
        bool isMissing = false; // the folder is not there
        bool isEmpty = false;   // no fonts while the index knows files

        bool operator==(const OpenFailure&) const = default;
        bool isDiskFull() const;
        bool hasKnownCause() const { return isAccess || isMissing || isEmpty; }
    };

    // The collection name sheet: a new collection holding these families, or
    // renaming a collection. Has no equality.
    struct CollectionPrompt {
        enum class Kind { newCollection, rename };
        Kind kind = Kind::newCollection;
        QStringList families;                             // for newCollection
        std::optional<CollectionFile::Collection> target; // for rename
        // "new", or "rename-" and the collection's id.
        QString id() const;
    };

    // The smart-collection name sheet: a new one, or renaming one. Has no
    // equality.
    struct SmartPrompt {
        enum class Kind { newSmart, rename };
        Kind kind = Kind::newSmart;
        std::optional<SmartCollection> target; // for rename
        // "new-smart", or "rename-smart-" and the smart collection's id.
        QString id() const;
    };

    // Reads the saved view settings and the saved folders; opens nothing.
    explicit AppModel(UserDefaults& defaults = AppPaths::defaults(), ModelNeighbours neighbours = {},
                      QObject* parent = nullptr);
    ~AppModel() override;

    // ----- Families and the catalog -----
    Observed<FamilyList> families{*this, ModelProperty::families};
    Observed<FamilyList> providerFamilies{*this, ModelProperty::providerFamilies};
    // The library's families followed by the catalog's; written only by
    // rebuildListed.
    Observed<FamilyList> listed{*this, ModelProperty::listed};
    QSet<QString> googleNames;
    Observed<std::vector<GoogleFonts::Family>> googleCatalog{*this, ModelProperty::googleCatalog};
    Observed<ProviderLoad> googleLoad{*this, ModelProperty::googleLoad};
    QMap<QString, TagFile::Edits> providerEdits;
    QHash<QString, QString> googlePreviews;
    QStringList previewQueue;
    int previewsRunning = 0;
    QSet<QString> previewsRequested;
    TaskHandle previewApplyTask;
    // The previews folder is kept to this many bytes, trimmed after each
    // new preview: the folders of previews shown since the last trim (by
    // folder name), of those being fetched and of those just written are
    // spared.
    qint64 previewsBytesLimit = GoogleFonts::previewsBytesMax;
    QSet<QString> previewsShown;
    QSet<QString> previewsLoading;
    QSet<QString> previewsWritten;
    bool previewsTrimming = false;
    bool previewsTrimAgain = false;
    bool providersStarted = false;

    // ----- The listing -----
    Observed<std::int64_t> visibleRevision{*this, ModelProperty::visibleRevision};
    Observed<FamilyRows> visible{*this, ModelProperty::visible};
    Observed<ChoiceCounts> classCounts{*this, ModelProperty::classCounts};
    Observed<QHash<QString, ChoiceCounts>> groupCounts{*this, ModelProperty::groupCounts};
    Observed<QStringList> foundries{*this, ModelProperty::foundries};

    // ----- Filter, search, glyph browser and web export -----
    Observed<FamilyFilter> filter{*this, ModelProperty::filter};
    Observed<QString> searchText{*this, ModelProperty::searchText};
    Observed<QString> glyphText{*this, ModelProperty::glyphText};
    Observed<std::optional<QString>> glyphStatus{*this, ModelProperty::glyphStatus};
    Observed<std::optional<FamilySummary>> glyphFamily{*this, ModelProperty::glyphFamily};
    Observed<std::optional<CSSExportRequest>> cssExport{*this, ModelProperty::cssExport};

    // ----- Preview and view settings (saved) -----
    Observed<QString> previewText{*this, ModelProperty::previewText};
    Observed<double> previewSize{*this, ModelProperty::previewSize, 48};
    Observed<PreviewScaling> previewScaling{*this, ModelProperty::previewScaling, PreviewScaling::trueSize};
    Observed<ViewMode> viewMode{*this, ModelProperty::viewMode, ViewMode::rows};
    Observed<RowDensity> rowDensity{*this, ModelProperty::rowDensity, RowDensity::comfortable};
    Observed<FamilySort> sort{*this, ModelProperty::sort, FamilySort::name};

    // ----- Selection, focus and comparison -----
    Observed<FamilyIDSet> selection{*this, ModelProperty::selection};
    Observed<std::optional<FamilyID>> focusedID{*this, ModelProperty::focusedID};
    Observed<bool> showDetail{*this, ModelProperty::showDetail, false};
    Observed<bool> showProblems{*this, ModelProperty::showProblems, false};
    Observed<std::vector<FamilyID>> compareIDs{*this, ModelProperty::compareIDs};

    // ----- Status, problems and activations -----
    Observed<QString> status{*this, ModelProperty::status, QStringLiteral("Opening library")};
    Observed<std::vector<LibraryProblem>> problems{*this, ModelProperty::problems};
    Observed<std::map<QString, Library::ActivationRecord>> activations{*this, ModelProperty::activations};
    Observed<FamilyIDSet> activeFamilies{*this, ModelProperty::activeFamilies};
    Observed<QStringList> missingActive{*this, ModelProperty::missingActive};
    Observed<std::optional<QString>> errorMessage{*this, ModelProperty::errorMessage};
    Observed<bool> isReady{*this, ModelProperty::isReady, false};
    Observed<std::optional<OpenFailure>> openFailure{*this, ModelProperty::openFailure};

    // ----- Collections, window geometry, toast and prompts -----
    Observed<std::vector<CollectionFile::Collection>> collections{*this, ModelProperty::collections};
    Observed<double> contentLeft{*this, ModelProperty::contentLeft, 0};
    Observed<double> searchInset{*this, ModelProperty::searchInset, 8.0};
    std::function<void()> relayoutTitlebar;
    Observed<std::optional<QString>> toast{*this, ModelProperty::toast};
    TaskHandle toastTask;
    ObservedUncompared<std::optional<CollectionPrompt>> collectionPrompt{*this, ModelProperty::collectionPrompt};
    Observed<std::optional<CollectionFile::Collection>> collectionToDelete{*this, ModelProperty::collectionToDelete};
    Observed<std::vector<SmartCollection>> smartCollections{*this, ModelProperty::smartCollections};
    Observed<QHash<QString, int>> smartCounts{*this, ModelProperty::smartCounts};
    ObservedUncompared<std::optional<SmartPrompt>> smartPrompt{*this, ModelProperty::smartPrompt};
    Observed<std::optional<SmartCollection>> smartToDelete{*this, ModelProperty::smartToDelete};
    ObservedUncompared<std::optional<PendingGoogleAdd>> googleAddToConfirm{*this, ModelProperty::googleAddToConfirm};
    // The running add of catalog families, shown over the catalog list; none
    // when no add runs.
    Observed<std::optional<GoogleAddProgress>> googleAddProgress{*this, ModelProperty::googleAddProgress};
    TaskHandle smartCountTask;

    // ----- Folders and linked libraries -----
    Observed<std::optional<QString>> root{*this, ModelProperty::root};
    Observed<QStringList> extraRoots{*this, ModelProperty::extraRoots};
    Observed<std::vector<LibrarySource::Manifest>> linkedLibraries{*this, ModelProperty::linkedLibraries};
    Observed<std::optional<QString>> linkProgress{*this, ModelProperty::linkProgress};
    Observed<bool> showLinkSheet{*this, ModelProperty::showLinkSheet, false};
    Observed<std::optional<FamilyID>> revealFamilyID{*this, ModelProperty::revealFamilyID};
    TaskHandle linkTask;
    Observed<bool> needsLibraryFolder{*this, ModelProperty::needsLibraryFolder, false};

    // ----- The open library, derived maps and long-running work -----
    std::shared_ptr<LibraryWorker> worker;
    Observed<std::map<FamilyID, QStringList>> familyPaths{*this, ModelProperty::familyPaths};
    Observed<QSet<QString>> onlinePaths{*this, ModelProperty::onlinePaths};
    // How long a download waits for an online-only file to arrive.
    std::chrono::milliseconds cloudWait = CloudState::arrivalWait;
    std::shared_ptr<CollectionStore> collectionStore;
    TaskHandle searchTask;
    TaskHandle glyphTask;
    // Watches the library folder and allExtraRoots; replaced by each start of
    // watching.
    std::unique_ptr<FolderWatcher> watcher;
    // The status line has said that the system's limit of watches is reached.
    bool watchLimitTold = false;
    std::optional<FamilyID> anchorID;
    // Position in listed of every id (the first row wins).
    std::unordered_map<FamilyID, int> familyIndex;
    // Cached order of listed for each sort.
    std::map<FamilySort, std::vector<int>> orders;
    FamilyListing::Choices choiceSets = FamilyListing::Choices::make();
    std::unique_ptr<VisionControlling> vision;
    bool visionAttached = false;
    std::optional<QString> lastAlertedError;
    QStringList lockedFolders;
    TaskHandle recoveryTask;
    int syncsRunning = 0;
    bool syncWanted = false;
    TaskHandle extraRecoveryTask;

    // ----- Reads -----

    // The folders indexed and watched besides the library folder: the
    // watched folders, then each linked library's folder.
    QStringList allExtraRoots() const;
    // The class names of the vocabulary, in table order.
    static const QStringList& tagNames();
    // The user defaults the model reads and writes.
    UserDefaults& defaults() const { return defaults_; }
    const ModelNeighbours& neighbours() const { return neighbours_; }

    // ----- Listing upkeep -----

    // Computes the listing inside the timing interval "AppModel.refilter".
    void refilter();
    // The visible families, in sort order, and the counts of every choice.
    void computeListing();
    // Cancels the running text search and starts one for searchText.
    void runSearch();
    QCoro::Task<void> search(QString text, FamilyList catalogRows, CancelToken token);
    // Cancels the running glyph search and starts one for glyphText.
    void runGlyphSearch();
    QCoro::Task<void> glyphSearch(std::vector<std::uint32_t> codePoints, CancelToken token);
    // Replaces the rows of these families after their tags changed.
    QCoro::Task<void> patch(std::vector<FamilyID> ids);
    QCoro::Task<void> rereadActivations();
    void refreshActiveFamilies();
    // Starts a reload that nothing waits for or cancels.
    void scheduleReload();
    // Rereads the family list and everything derived from the index.
    QCoro::Task<void> reload();
    // Counts the families of each smart collection again, in a task that
    // replaces the running one.
    void recountSmartCollections();
    // The recount's task: works on what the model held when it started (the
    // listed families by the assignment they came from).
    QCoro::Task<void> countSmartCollections(std::vector<SmartCollection> smart, std::uint64_t listedGeneration,
                                            FamilyList catalogRows, FamilyIDSet activeIDs, CancelToken token);

    // ----- Internal upkeep of the derived lists -----
    void rebuildListed();
    void rebuildFamilyIndex();

    // Family name to the names of the collections that list it; empty with
    // no collection store.
    QHash<QString, TextSet> collectionMembership() const;

    // ===== Turning on and off, cloud files, moved fonts, quit, import, duplicates =====
    // (AppModelActivation.cpp, AppModelCloud.cpp, AppModelImport.cpp,
    // AppModelDuplicates.cpp; their worker jobs are in LibraryJobs)

    // How much of a family is on for other programs.
    enum class ActiveState { off, partial, on };

    // What one activation task changes: the files in order, on or off, for
    // good or until the program quits; label names them in the report (none:
    // no report), plural when more than one family changed.
    struct ActivationRequest {
        QStringList paths;
        bool on = true;
        bool untilQuit = false;
        std::optional<QString> label;
        bool plural = false;
        // Families whose files the job reads from the index when it runs
        // (never from familyPaths, which may lag behind a sync), after paths.
        FamilyList families;
    };

    // How long a toast shows.
    static constexpr double toastSeconds = 3.5;

    // Shows the import panel; none: every panel counts as cancelled.
    std::unique_ptr<ImportChooser> importChooser;
    // Stands in for setActiveWithCatalog when set (tests of views use it).
    std::function<void(bool on, const FamilyList& families, bool untilQuit)> setActiveWithProviders;

    ActiveState activeState(const FamilySummary& family) const;
    // Some file of the family is on only until the program quits.
    bool isOnUntilQuit(const FamilySummary& family) const;
    // Starts turning the families' files on or off; reports when done.
    void setActive(bool on, const FamilyList& families, bool untilQuit = false);
    void setFileActive(bool on, const QStringList& paths, bool untilQuit = false,
                       std::optional<QString> label = std::nullopt, bool plural = false);
    // Turns the families on and gives whether every one of their files is
    // on now; a family without files in the index says so in the alert.
    QCoro::Task<bool> turnOnFamilies(FamilyList families, bool untilQuit);
    // The activation task: the worker's job, the alert, the records read
    // again and the report. True when every file changed and every family
    // had files.
    QCoro::Task<bool> applyActivation(ActivationRequest request);
    // Shows the line for 3.5 seconds, replacing any toast, and asks for it to
    // be announced.
    void showToast(const QString& text);
    // The toast after a library folder change removed the rules that hid
    // fonts of the previous folder.
    static QString rulesRemovedText(int count, const QString& folder);
    // What turns the selection on or off: the Space key of the results list,
    // or the menu command "Turn Selected On or Off" (its key or a click).
    // The note on catalog families names the one that was used.
    enum class ToggleTrigger { spaceKey, command };
    void toggleSelectedFamilies(ToggleTrigger trigger = ToggleTrigger::spaceKey);

    bool hasCloudFiles(const FamilySummary& family) const;
    // The paths that are online-only, in order.
    QStringList cloudPaths(const QStringList& paths) const;
    void downloadFromCloud(const FamilyList& families);
    void downloadCloudFiles(const QStringList& paths);
    // Hands each missing active file's activation to its copy found again,
    // or turns it off.
    void repairMoved();
    // Turns off the fonts that were on only until quit; returns when done.
    void prepareToQuit();

    void chooseFilesToImport();
    // Files and folders dropped on the main window, or chosen to import.
    void importDropped(const QStringList& paths);
    QCoro::Task<void> importFiles(QStringList paths);
    // Moves every file of the family to the Trash; true when all went.
    QCoro::Task<bool> undoAdd(QString familyName);

    // Import from other font managers (AppModelSetImport.cpp): the panel,
    // the task on the main thread and its one job on the library worker.
    void importFromOtherManager();
    QCoro::Task<void> importSets(QStringList paths);
    static LibraryImport::Outcome runSetImport(const QStringList& paths, Library& library,
                                               const QString& libraryFolder, bool skipByName,
                                               CollectionStore& store);

    // The duplicate groups of the whole library; none on any failure.
    QCoro::Task<std::vector<DuplicateFinder::Group>> duplicateRows();
    DuplicateFinder::Plan planDuplicates(const std::vector<DuplicateFinder::Group>& groups,
                                         const DuplicateFinder::Keeps& keeps) const;
    // Moves the plan's removals to the Trash after checking each again;
    // gives the summary line, also shown as a toast.
    QCoro::Task<QString> removeDuplicates(std::vector<DuplicateFinder::Group> groups, DuplicateFinder::Keeps keeps,
                                          DuplicateFinder::Plan plan);

    // ===== Linked libraries (AppModelLinks.cpp) =====

    // Adds (or refreshes, when its folder is known) the library a pasted
    // link names; a non-blank token is saved in the keyring first. Does
    // nothing while a link task runs.
    void addLink(const QString& text, const QString& token);
    // Refreshes one library, or every linked library.
    void refreshLinks(const std::optional<LibrarySource::Manifest>& manifest = std::nullopt);
    void stopLinkTask();
    // Deletes the library's folder, manifest and token, then syncs.
    void removeLink(const LibrarySource::Manifest& manifest);
    // The store of access tokens: the keyring unless set otherwise.
    TokenStore& tokens();
    void setTokens(std::unique_ptr<TokenStore> store);

signals:
    // A line for screen readers; the toast's view posts it as an
    // accessibility announcement.
    void announcementRequested(const QString& text);

private:
    void startLinkTask(std::vector<LibrarySource::Manifest> manifests, std::optional<QString> addedFolder);
    QCoro::Task<void> runLinkTask(std::vector<LibrarySource::Manifest> manifests, std::optional<QString> addedFolder);
    // Called for the refresh from any thread; queues the text to the model.
    void reportLinkProgress(const LibrarySource::Progress& progress, const LibrarySource::Manifest& manifest);
    void showAddedLink(const FamilyIDSet& before, const std::vector<LibrarySource::Manifest>& manifests,
                       const QString& summary);
    std::unique_ptr<TokenStore> tokens_;
    std::stop_source linkStop_;
    TaskHandle removalSync_;

    ActivationRequest familyRequest(bool on, const FamilyList& families, bool untilQuit) const;
    void startActivation(ActivationRequest request);
    void reportActivation(const ActivationRequest& request);
    // Hides the toast once its time is up; owned by the model, so nothing
    // waits on past the model's life.
    void toastTick();
    QTimer toastTimer_;
    bool toastTimerConnected_ = false;
    // Seconds on the boot clock, which counts on while the computer sleeps.
    double toastDeadline_ = 0;
    // ===== end of turning on and off, cloud files, moved fonts, quit, import, duplicates =====

public:
    // ===== Collections and selection, sidebar choices, tag editing and export =====
    // (AppModelCollections.cpp, AppModelSidebar.cpp, AppModelTags.cpp)

    // ----- Collections and selection (AppModelCollections.cpp) -----

    // The rows with each one's collections renewed from the collections
    // file; also rereads the collections, smart collections and the choices
    // the listing counts. The rows unchanged with no store.
    FamilyList reloadCollections(FamilyList rows);
    void newCollection(const QString& name, const QStringList& familyNames);
    void renameCollection(const CollectionFile::Collection& collection, const QString& newName);
    void restyleCollection(const CollectionFile::Collection& collection, const std::optional<QString>& color,
                           const std::optional<QString>& icon);
    void deleteCollection(const CollectionFile::Collection& collection);
    void addToCollection(const QStringList& familyNames, const CollectionFile::Collection& collection);
    void removeFromCollection(const QStringList& familyNames, const CollectionFile::Collection& collection);
    // Any other change of the collections file: change returns the status
    // text, or throws; a failure shows as "Could not " + verb + ": " + why.
    void updateCollections(const QString& verb, const std::function<QString(CollectionStore&)>& change);
    // Asks for a web export of the collection's library families; does
    // nothing when none of them is in the library.
    void exportCollectionCSS(const CollectionFile::Collection& collection);
    // The families an action on this row applies to: the selection when the
    // row is selected, else the row alone.
    FamilyList targetFamilies(const FamilySummary& family) const;
    // A click on a row, with the keys held while it is handled: Ctrl
    // toggles, Shift selects the range from the anchor.
    void select(FamilyID id, Qt::KeyboardModifiers modifiers);
    void moveSelection(int step);
    void selectAll();
    void showGlyphs(const FamilySummary& family);

    // ----- Sidebar choices and filter conditions (AppModelSidebar.cpp) -----

    // The values a sidebar group offers.
    QStringList choices(const QString& key) const;
    // No name empties the class choices.
    void toggleChoice(const std::optional<QString>& className, bool additive);
    // The conditions that hide families, for the empty-results view.
    QStringList activeConditions() const;
    bool hasFilterConditions() const;
    // Drops every condition but the place and the search.
    void resetFilter();
    // Library families among the search matches; nothing while no search runs.
    std::optional<int> searchMatchCount() const;
    std::vector<std::uint32_t> glyphQuery() const;

    // ----- Tag editing and export (AppModelTags.cpp) -----

    // Adds or removes a tag; catalog families keep their edits apart.
    void editTags(const QString& tag, bool add, const FamilyList& targets);
    // Puts one tag of one family back to automatic.
    void resetTag(const QString& tag, const FamilySummary& family);
    // Writes the tags document to a JSON file of the user's choice.
    void exportTags(const QString& path);
    // Sets the pending web export to the library families among these (none
    // left: nothing happens), titled with the title or after their names.
    void exportCSS(const FamilyList& families, const std::optional<QString>& title);
    // The tasks the three start, which nothing holds.
    QCoro::Task<void> applyTagEdit(QString tag, bool add, FamilyList libraryFamilies);
    QCoro::Task<void> applyTagReset(QString tag, FamilySummary family);
    QCoro::Task<void> writeTagExport(QString path);
    // Tag edits of catalog families, stored under their names.
    void editProviderTags(const QString& tag, bool add, const FamilyList& catalogFamilies);
    void setProviderClass(const QString& tag, const FamilySummary& family);
    QCoro::Task<void> applyProviderTagEdit(QString tag, bool add, QStringList names);
    QCoro::Task<void> applyProviderTagReset(QString tag, QString name);

    // ----- Smart collections and the catalog place (AppModelSmart.cpp) -----

    // The current filters or search hold something worth saving.
    bool canSaveSmartCollection() const;
    // The current filters and search are the smart collection's.
    bool isSmartCollectionShown(const SmartCollection& smart) const;
    // Stores the current filters and search under the name.
    void saveSmartCollection(const QString& name);
    void renameSmartCollection(const SmartCollection& smart, const QString& newName);
    // Replaces its saved filters and search with the current ones.
    void updateSmartCollection(const SmartCollection& smart);
    void deleteSmartCollection(const SmartCollection& smart);
    // Shows the smart collection, or, when it is shown, goes back to every
    // family; a glyph search stays in force either way.
    void applySmartCollection(const SmartCollection& smart);
    // The catalog the list shows, when its place is a catalog's.
    std::optional<FontProvider> shownProvider() const;
    // Makes the catalog the place and asks for it without forcing a fetch.
    void showGoogleFonts();

    // ----- The font catalog (AppModelCatalog.cpp, AppModelCatalogAdd.cpp) -----
    // Reached through the catalog neighbours (CatalogNeighbours.h): a model
    // made without them has no catalog.

    // Once per model: drops a saved place of an unknown catalog, applies the
    // cached catalog whatever its age, reads the preview files, and loads the
    // catalog when it is shown.
    void startProviders();
    // Stores the catalog and its lowercased names; the load is then loaded.
    void applyGoogleCatalog(std::vector<GoogleFonts::Family> catalog);
    // Nothing while a load runs; without force, nothing while a catalog is
    // in memory and the cache is fresh.
    void loadGoogleCatalog(bool force);
    // Rebuilds the catalog rows; stores, refilters, recounts and searches
    // again only when they changed.
    QCoro::Task<void> refreshProviderFamilies();
    // One entry per catalog family, marked when the library has its name.
    std::vector<ProviderEntry> googleFamiliesInLibrary() const;
    // The catalog record of a catalog row (or of a library family the
    // catalog offers), matched by name ignoring case.
    std::optional<GoogleFonts::Family> googleFamily(const FamilySummary& family) const;
    // The list shows a catalog row's preview, or no longer does.
    void queueGooglePreview(const FamilySummary& family);
    void dequeueGooglePreview(const FamilySummary& family);
    // Starts queued preview downloads, newest first, at most four at once.
    void startGooglePreviews();
    // New preview files reach the rows together, 0.3 seconds after the first.
    void scheduleGooglePreviewApply();
    void applyGooglePreviews();
    // Brings the previews folder within its limit off the main thread, one
    // trim at a time; the rows of previews it removed lose them and are
    // fetched again when shown.
    QCoro::Task<void> trimGooglePreviews();
    void forgetGooglePreviews(const QStringList& folders);
    // A catalog row's tags: the catalog's own, then the user's edits.
    std::vector<TagDetail> providerTagDetails(const FamilySummary& family) const;

    // The Google catalog rows among the families, in order.
    FamilyList googleFamilies(const FamilyList& families) const;
    // Turning on or off a list that holds catalog rows: the library families
    // at once, the catalog rows (only when turning on) added first; six or
    // more wait for the user's confirmation.
    void setActiveWithCatalog(bool on, const FamilyList& families, bool untilQuit);
    // The user confirmed a waiting add.
    void confirmGoogleAdd(const PendingGoogleAdd& pending);
    // Downloads and imports the catalog families of these names; gives the
    // library families they became. A family downloaded but not in the
    // library under its catalog name is told in a toast (`turningOn`: the
    // add was to turn it on too).
    QCoro::Task<FamilyList> addGoogleFamilies(QStringList names, bool turningOn = false);
    // The library families of these names (ignoring case), in the
    // library's order. Reads the index again first when a name is not in the
    // family list: a sync that indexed it may not have published it yet.
    QCoro::Task<FamilyList> familiesNamed(QStringList names);
    // How many catalog rows start at once without asking.
    static constexpr int googleAddsWithoutAsking = 5;
    static constexpr int previewDownloadsAtOnce = 4;

private:
    QCoro::Task<void> fetchGoogleCatalog();
    QCoro::Task<void> downloadGooglePreview(QString name);
    QCoro::Task<void> addAndTurnOn(PendingGoogleAdd pending);
    // Adds running at once; the progress goes when the last one ends.
    int googleAddsRunning_ = 0;

    // Runs one change of the collections file with its status, alert,
    // reread and refilter; false when there was a store and it failed.
    bool changeCollections(const QString& verb, const std::function<QString(CollectionStore&)>& change);
    // ===== end of collections and selection, sidebar choices, tag editing and export =====

private:
    void showVisible(const std::vector<int>& indices, const TextSet& weights);
    // The listing's index of listed, made again when listed was assigned.
    const FamilyListing::Index& currentIndex();
    // The shared row of listed at this position showing this weight's face.
    const FamilyRows::Row& sharedRow(int index, const std::optional<QString>& shown, const TextSet& weights);
    static std::optional<QString> shownWeight(const FamilySummary& row, const QStringList& tickedInOrder);
    void readStartValues();
    void installEffects();
    void filterDidChange(const FamilyFilter& previous);

    UserDefaults& defaults_;
    ModelNeighbours neighbours_;

    // A sentence the status line carries once, after the next summary: what
    // became of a settings file that could not be read.
    std::optional<QString> statusNotice_;
    // The text with the waiting sentence added, which it then uses up.
    QString withStatusNotice(QString text);

    // Counts the assignments of listed, so the listing knows when what it
    // keeps of listed is out of date.
    std::uint64_t listedGeneration_ = 0;
    // What the listing keeps of listed between refilters, and the assignment
    // of listed it was made from: the index of the pass, the name ranks of
    // the sorts (made when a sort first needs them), and the rows shared
    // into visible (made when first shown): each family as it is, and with
    // the face of a weight range (see shownWeight).
    std::optional<std::uint64_t> indexedGeneration_;
    FamilyListing::Index listingIndex_;
    std::optional<std::vector<int>> nameRanks_;
    std::vector<FamilyRows::Row> sharedRows_;
    std::map<std::pair<int, QString>, FamilyRows::Row> sharedWeightRows_;

    // ===== Start-up, sync and folders, family detail reads =====
    // (AppModelStartup.cpp, AppModelSync.cpp, AppModelFolders.cpp,
    // AppModelDetail.cpp)
public:
    // Shows the open panels; none: every panel counts as cancelled.
    std::unique_ptr<FolderChooser> folderChooser;
    // The file manager and the running application.
    std::unique_ptr<DesktopShell> desktop = std::make_unique<DesktopShell>();

    // Opens the library folder, its data files and the index, loads the
    // families and runs the first sync. Reports through the model's state.
    QCoro::Task<void> openLibrary();
    // Turns a failure to open or sync into the status, the folder banner or
    // the alert; the model is ready afterwards.
    void showOpenFailure(const std::exception_ptr& error);
    // The library folder is missing, unreadable or empty.
    static bool isFolderFailure(const std::exception_ptr& error);
    // Records as on the library files that are already registered for other
    // programs, when no activation is recorded at all.
    QCoro::Task<void> adoptRegistrations();
    // Turns off, in a task of its own, the files an earlier run turned on
    // until it quit.
    void clearSessionActivations();
    // Recorded activations whose file is gone, outside the locked folders.
    void findMissingActive();
    // The "data" folder in the application support folder.
    static QString dataDirectory();
    // The selected families that are listed, in list order.
    FamilyList selectedFamilies() const;
    std::optional<FamilySummary> focusedFamily() const;
    std::optional<FamilySummary> family(FamilyID id) const;

    // Brings the index in line with the folders, with the status text first
    // and the summary at the end. Throws what the library sync or the reload
    // threw.
    QCoro::Task<void> sync(QString statusText, bool allowEmpty);
    // The reaction to a change in a watched folder; folds changes that arrive
    // during a sync into one more sync.
    QCoro::Task<void> folderChanged();
    // `changedSince`: when the sync that reads the folders began (now, when
    // that sync comes next), so that a change made between its reading and
    // the new watches is not missed.
    void startWatching(FolderWatcher::Moment changedSince);
    // Says once in the status line that some folders go unwatched because the
    // system's limit of watches is reached, naming the setting that raises it.
    void watchLimitReached();
    // Polls a missing, unreadable or empty library folder every 3 seconds.
    void startRecovery();
    // Polls watched folders that cannot be listed every 5 seconds.
    void startWatchedFolderRecovery(const QStringList& folders);
    // The folder banner's Clear List and Try Again.
    void clearList();
    void reopenLibrary();

    void chooseLibraryFolder();
    // Stores the folder as the library folder and opens it at once, or
    // relaunches when another library is open and healthy.
    void useLibraryFolder(const QString& folder);
    void useSampleFonts();
    // Cleans up as at quit, starts our own executable again and quits.
    void relaunch();
    // Says, in the folder panel's flow, that fonts in chosen folders which
    // fontconfig already reads are switched by rules of ours.
    void explainScannedFolders(const QStringList& folders);
    void addWatchedFolder();
    void stopWatching(const QString& folder);
    void setWatchedFolders(const QStringList& folders);
    void revealLibraryFolder();
    // No settings pane grants folder access here: shows the library folder's
    // parent in the file manager, where its permissions can be changed.
    void openPrivacySettings();

    // A family's faces by weight, italic and style; empty for a catalog
    // family or on any failure.
    QCoro::Task<std::vector<FaceDetail>> faces(FamilySummary family);
    // A family's tag rows by tag and source; catalog families get theirs
    // from the catalog side.
    QCoro::Task<std::vector<TagDetail>> tagRows(FamilySummary family);

    // ----- The compare list (AppModelCompare.cpp) -----
    // compareIDs holds at most four ids, none twice, in the order of the
    // comparison's panes; in memory only. An id may outlive its family: it
    // stays until the list is rewritten, but is never shown.

    // The families of compareIDs that are still in the model, in its order.
    FamilyList compareFamilies() const;
    // Compares these families (the first four, repeats dropped); an empty
    // list empties the comparison.
    void compare(const FamilyList& families);
    // Whether adding these families would change what the comparison shows.
    bool canAddToCompare(const FamilyList& families) const;
    // The shown families, then each of these not yet shown, up to four.
    void addToCompare(const FamilyList& families);
    void removeFromCompare(FamilyID id);
    // Moves a shown family one place earlier (-1) or later (+1).
    void moveInCompare(FamilyID id, int offset);

private:
    void attachVision();
    // The end of every sync that started: folds in the changes that arrived.
    void endSync();
    QCoro::Task<void> recoveryLoop(QString folder, CancelToken token);
    QCoro::Task<void> watchedFolderLoop(QStringList folders, CancelToken token);
    QCoro::Task<void> clearListTask();
    QCoro::Task<void> syncWatchedFolders();

    // Declared last, so it goes first, while the rest of the model is still
    // there: it ends the polls' pauses.
    PollClock pollClock_;
};

QString toString(AppModel::ViewMode mode);
// The mode whose stored text equals the text exactly; nothing otherwise.
std::optional<AppModel::ViewMode> viewModeFromString(const QString& text);
const std::array<AppModel::ViewMode, 3>& allViewModes();
