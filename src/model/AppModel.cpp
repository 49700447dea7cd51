/*
 * Builds the application model: settings are read into observed properties, then handlers are
 * attached that save later changes and refresh what depends on them. New family or catalog rows
 * lead to a rebuilt list, a higher list generation and a fresh smart-collection count; a changed
 * filter or sort leads to a refilter. The stored texts for the view mode are produced and parsed
 * here too, and missing or unusable settings fall back to defaults. The reading has to come before
 * the handlers are attached, so that start values trigger no saves, searches or counts.
 */
#include "model/AppModel.h"

#include "paths/AppPaths.h"
#include "records/Vocabulary.h"

#include <QDir>
#include <QLocale>

namespace {

// These strings are the names under which users' settings are already stored. Changing one makes
// the old value unreachable, and the setting starts from its default.
const QString savedFilterKey = QStringLiteral("savedFilter");
const QString searchTextKey = QStringLiteral("searchText");
const QString glyphTextKey = QStringLiteral("glyphText");
const QString previewTextKey = QStringLiteral("previewText");
const QString previewSizeKey = QStringLiteral("previewSize");
const QString previewScalingKey = QStringLiteral("previewScaling");
const QString previewScalingResetKey = QStringLiteral("previewScalingTrue");
const QString viewModeKey = QStringLiteral("viewMode");
const QString rowDensityKey = QStringLiteral("rowDensity");
const QString familySortKey = QStringLiteral("familySort");
const QString showDetailKey = QStringLiteral("showDetail");
const QString focusedFamilyKey = QStringLiteral("focusedFamily");

// Sample texts of earlier versions, which now start as the current default.
bool isOlderPreviewDefault(const QString& text) {
    // The parameter hides the free function text, hence the leading :: in the call. Empty text
    // counts as an old default too, so a missing setting also gets the current sample.
    return text.isEmpty() || text == QLatin1String("Hamburg") || text == ::text(PreviewPreset::name) ||
           text == QLatin1String("AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTtUuVvWwXxYyZz");
}

} // namespace

// The returned words are what the settings store and what viewModeFromString compares against. If
// one is changed, a mode saved under the old word is no longer recognised and the view starts as
// rows.
QString toString(AppModel::ViewMode mode) {
    switch (mode) {
    case AppModel::ViewMode::rows: return QStringLiteral("Rows");
    case AppModel::ViewMode::grid: return QStringLiteral("Grid");
    case AppModel::ViewMode::list: return QStringLiteral("List");
    }
    return {};
}

std::optional<AppModel::ViewMode> viewModeFromString(const QString& text) {
    // Parsing goes through toString, so the words exist in one place. The match is exact: "Grid"
    // gives grid, while "grid" and an empty text give nothing.
    for (AppModel::ViewMode mode : allViewModes()) {
        if (toString(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

const std::array<AppModel::ViewMode, 3>& allViewModes() {
    // A mode left out of this array could still be saved by toString, but would not be recognised
    // at the next start. The array size has to grow with the enum.
    static const std::array<AppModel::ViewMode, 3> all{AppModel::ViewMode::rows, AppModel::ViewMode::grid,
                                                       AppModel::ViewMode::list};
    return all;
}

bool AppModel::OpenFailure::isDiskFull() const {
    // The cause is recognised from the wording alone, ignoring case: a message containing "Disk is
    // full" counts, one that words it differently does not.
    return QLocale().toLower(message).contains(QLocale().toLower(QStringLiteral("disk is full")));
}

QString AppModel::SmartPrompt::id() const {
    // A rename without a target falls through to the id of a new one. For the id "7" the result is
    // "rename-smart-7", which stays distinct from the "rename-7" of an ordinary collection.
    if (kind == Kind::rename && target) {
        return QStringLiteral("rename-smart-") + target->id;
    }
    return QStringLiteral("new-smart");
}

QString AppModel::CollectionPrompt::id() const {
    if (kind == Kind::rename && target) {
        return QStringLiteral("rename-") + target->id;
    }
    return QStringLiteral("new");
}

// The settings object is kept by reference, so it must outlive the model.
AppModel::AppModel(UserDefaults& defaults, ModelNeighbours neighbours, QObject* parent)
    : ObservableObject(parent), defaults_(defaults), neighbours_(std::move(neighbours)) {
    readStartValues();
    // Whether the factory is unset or returns null, a plain VisionControlling takes its place, so
    // vision is not null once construction ends.
    vision = neighbours_.makeVision ? neighbours_.makeVision() : nullptr;
    if (!vision) {
        vision = std::make_unique<VisionControlling>();
    }
    installEffects();
}

QString AppModel::withStatusNotice(QString text) {
    if (statusNotice_) {
        // The caller's text should come without a final full stop: "12 families" becomes "12
        // families. " and then the notice. Resetting the notice makes the next call return its
        // text unchanged.
        text += QStringLiteral(". ") + *statusNotice_;
        statusNotice_.reset();
    }
    return text;
}

AppModel::~AppModel() {
    // Tasks still waiting for the worker find the model gone when they
    // resume, and stop there.
    for (TaskHandle* task : {&previewApplyTask, &toastTask, &smartCountTask, &linkTask, &searchTask, &glyphTask,
                             &recoveryTask, &extraRecoveryTask}) {
        task->cancel();
    }
}

// The saved settings, read once. They are stored as they are: nothing is
// written back, no listing is computed and no search starts until start-up.
void AppModel::readStartValues() {
    if (const std::optional<QString> aside = defaults_.setAsideCopy()) {
        statusNotice_ = QStringLiteral("The settings file could not be read; it was kept as ") +
                        QDir::toNativeSeparators(*aside) + QStringLiteral(" and the settings started afresh");
    }
    const QVariant savedFilter = defaults_.value(savedFilterKey);
    // A missing value or one of another type is passed on as nothing, so only a stored map reaches
    // the filter.
    FamilyFilter startFilter(
        savedFilter.typeId() == QMetaType::QVariantMap ? std::optional<QVariantMap>(savedFilter.toMap())
                                                       : std::nullopt);
    // Overrides whatever place was saved, so each start shows the library.
    startFilter.libraryOnly = true;
    filter.setInitial(std::move(startFilter));

    searchText.setInitial(defaults_.stringValue(searchTextKey).value_or(QString()));
    glyphText.setInitial(defaults_.stringValue(glyphTextKey).value_or(QString()));

    const QString savedText = defaults_.stringValue(previewTextKey).value_or(QString());
    previewText.setInitial(isOlderPreviewDefault(savedText) ? text(PreviewPreset::pairs) : savedText);

    // A missing size becomes 0, which is out of range and so gives 48. The limits 12 and 200 are
    // themselves accepted; 250 also gives 48, as nothing is clamped to the nearer limit.
    const double savedSize = defaults_.doubleValue(previewSizeKey).value_or(0);
    previewSize.setInitial(savedSize >= 12 && savedSize <= 200 ? savedSize : 48);

    // Once, every saved scaling goes back to true size.
    if (defaults_.boolValue(previewScalingResetKey) != true) {
        defaults_.setValue(previewScalingResetKey, true);
        defaults_.remove(previewScalingKey);
    }
    previewScaling.setInitial(
        previewScalingFromString(defaults_.stringValue(previewScalingKey).value_or(QString()))
            .value_or(PreviewScaling::trueSize));

    viewMode.setInitial(viewModeFromString(defaults_.stringValue(viewModeKey).value_or(QString()))
                            .value_or(ViewMode::rows));
    rowDensity.setInitial(rowDensityFromString(defaults_.stringValue(rowDensityKey).value_or(QString()))
                              .value_or(RowDensity::comfortable));
    sort.setInitial(familySortFromString(defaults_.stringValue(familySortKey).value_or(QString()))
                        .value_or(FamilySort::name));
    showDetail.setInitial(defaults_.boolValue(showDetailKey).value_or(false));

    // The library folder and the watched folders; nothing is opened yet.
    root.setInitial(AppPaths::libraryRoot(defaults_));
    // Needs the root set just above, since the extra folders are worked out relative to it.
    extraRoots.setInitial(AppPaths::extraFolders(root(), defaults_));
    // Functions supplied by the creator are kept; only unset ones get the real implementation.
    // This must happen before loadManifests is called below, and allExtraRoots later relies on
    // linkFolder.
    if (!neighbours_.loadManifests) {
        neighbours_.loadManifests = [] { return LibrarySource::loadManifests(); };
    }
    if (!neighbours_.linkFolder) {
        neighbours_.linkFolder = [](const LibrarySource::Manifest& manifest) {
            return LibrarySource::folderURL(manifest.link);
        };
    }
    linkedLibraries.setInitial(neighbours_.loadManifests());
}

void AppModel::installEffects() {
    // The rebuild comes before the recount because the recount takes listedGeneration_ with it,
    // and assigning listed raises that number. In the other order the count would start with an
    // outdated generation.
    families.onSet([this] {
        rebuildListed();
        recountSmartCollections();
    });
    providerFamilies.onSet([this] {
        // The cached orders hold positions in listed, which no longer fit once the catalog rows
        // change.
        orders.clear();
        rebuildListed();
        recountSmartCollections();
    });
    listed.onSet([this] {
        ++listedGeneration_;
        rebuildFamilyIndex();
    });
    filter.onSetWithPrevious([this](const FamilyFilter& previous) { filterDidChange(previous); });
    searchText.onSetWithPrevious([this](const QString& previous) {
        // Text that compares as canonically equal is neither saved nor searched again, so a
        // running search is left alone.
        if (canonicallyEqual(searchText(), previous)) {
            return;
        }
        defaults_.setValue(searchTextKey, searchText());
        runSearch();
    });
    glyphText.onSetWithPrevious([this](const QString& previous) {
        if (canonicallyEqual(glyphText(), previous)) {
            return;
        }
        defaults_.setValue(glyphTextKey, glyphText());
        runGlyphSearch();
    });
    previewText.onSet([this] { defaults_.setValue(previewTextKey, previewText()); });
    previewSize.onSet([this] { defaults_.setValue(previewSizeKey, previewSize()); });
    previewScaling.onSet([this] { defaults_.setValue(previewScalingKey, toString(previewScaling())); });
    viewMode.onSet([this] { defaults_.setValue(viewModeKey, toString(viewMode())); });
    rowDensity.onSet([this] { defaults_.setValue(rowDensityKey, toString(rowDensity())); });
    sort.onSetWithPrevious([this](const FamilySort& previous) {
        defaults_.setValue(familySortKey, toString(sort()));
        // Setting the same sort again still writes the setting, but spares the refilter.
        if (sort() != previous) {
            refilter();
        }
    });
    focusedID.onSet([this] {
        if (const std::optional<FamilyID> id = focusedID()) {
            defaults_.setValue(focusedFamilyKey, QVariant::fromValue<qint64>(*id));
        } else {
            // Without a focused family the key is removed, so no earlier id stays behind in the
            // settings.
            defaults_.remove(focusedFamilyKey);
        }
    });
    showDetail.onSet([this] { defaults_.setValue(showDetailKey, showDetail()); });
    activeFamilies.onSetWithPrevious([this](const FamilyIDSet& previous) {
        if (activeFamilies() != previous) {
            recountSmartCollections();
        }
    });
}

void AppModel::filterDidChange(const FamilyFilter& previous) {
    const FamilyFilter& current = filter();
    if (current == previous) {
        return;
    }
    // Comes before the check below because new search or glyph matches must change the visible
    // rows even when there is nothing to save.
    refilter();
    // A change of the search or glyph matches alone is not saved.
    if (current.classes == previous.classes && current.groups == previous.groups &&
        current.libraryOnly == previous.libraryOnly) {
        return;
    }
    defaults_.setValue(savedFilterKey, filter().propertyList());
}

QStringList AppModel::allExtraRoots() const {
    QStringList folders = extraRoots();
    const auto& links = linkedLibraries();
    if (neighbours_.linkFolder) {
        for (const LibrarySource::Manifest& manifest : links) {
            // Duplicates are kept: a watched folder that is also a linked library's folder appears
            // twice.
            folders.append(neighbours_.linkFolder(manifest));
        }
    }
    return folders;
}

const QStringList& AppModel::tagNames() {
    // Built on the first call and kept for the life of the process, so later calls return the same
    // list.
    static const QStringList names = [] {
        QStringList list;
        for (const TagDefinition& definition : Vocabulary::definitions(TagGroup::classGroup)) {
            list.append(definition.name);
        }
        return list;
    }();
    return names;
}

void AppModel::recountSmartCollections() {
    // Cancelling comes first, so that even when the last smart collection has gone, no earlier
    // count is left running.
    smartCountTask.cancel();
    if (smartCollections().empty()) {
        // Already empty counts are not assigned again.
        if (!smartCounts().isEmpty()) {
            smartCounts.set({});
        }
        return;
    }
    if (neighbours_.countSmartCollections) {
        // A supplied counter replaces the built-in count. It is copied into the task and gets the
        // model itself, so it reads the model's state as it runs, not a snapshot.
        smartCountTask = TaskHandle::start(this, [this, count = neighbours_.countSmartCollections](CancelToken token) {
            return count(*this, token);
        });
        return;
    }
    // The values are captured when the task is made, so later changes to the model do not reach
    // this count. The listed rows are represented by their generation number instead of a copy.
    // The lambda is mutable because it moves its captures into the coroutine, so it is good for
    // one run.
    smartCountTask = TaskHandle::start(
        this, [this, smart = smartCollections(), generation = listedGeneration_, catalog = providerFamilies(),
               active = activeFamilies()](CancelToken token) mutable {
            return countSmartCollections(std::move(smart), generation, std::move(catalog), std::move(active), token);
        });
}

QHash<QString, TextSet> AppModel::collectionMembership() const {
    return collectionStore ? collectionStore->collectionNamesByFamily() : QHash<QString, TextSet>{};
}
