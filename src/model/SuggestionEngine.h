#pragma once

#include "catalog/GoogleFonts.h"
#include "catalog/SuggestionStore.h"
#include "catalog/Suggestions.h"
#include "model/AppModel.h"
#include "model/TaskHandle.h"
#include "platform/UserDefaults.h"
#include "render/LruCache.h"
#include "render/PreviewFont.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The one object behind every suggestion shelf: the catalog that suggestions
// are drawn from, the traits known for catalog families, the user's
// dismissals and penalties, the shapes measured on the user's own fonts, and
// the state of the shelf's actions. Lives on the main thread; holds no
// reference to the application model, which each operation that needs it is
// handed. Every change of its state is announced by changed().
class SuggestionEngine final : public QObject {
    Q_OBJECT
public:
    // The observed parts of the state.
    enum class Field {
        catalog,
        traits,
        dismissed,
        penalties,
        shapes,
        loadingCatalog,
        catalogProblem,
        checking,
        adding,
        message,
        undoable,
        failures,
        lastDismissed,
    };
    Q_ENUM(Field)

    // The last "Not for me", kept for its undo.
    struct Dismissal {
        QString family;
        Suggestions::Cluster cluster;
        bool operator==(const Dismissal&) const = default;
    };

    // The family the tagger works on next: one the shelf shows, or one of the
    // background.
    struct Next {
        GoogleFonts::Family record;
        bool shown = false;
    };

    // The most library families, besides the seed, measured by one call of
    // gatherLibraryShapes.
    static constexpr int shapeLimit = 300;
    // The most background families the tagger processes per launch.
    static constexpr int backgroundLimit = 60;
    static constexpr std::chrono::milliseconds rowPause{300};
    static constexpr std::chrono::milliseconds backgroundPause{1500};

    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // folder: where "catalog-list.json", the store's "catalog.json" and the
    // specimens live.
    SuggestionEngine(UserDefaults& defaults, QString folder, QObject* parent = nullptr);
    ~SuggestionEngine() override;

    // The engine of the process, over its settings and the support folder's
    // "suggestions", made on first use.
    static SuggestionEngine& shared();

    // ----- State -----
    const std::vector<GoogleFonts::Family>& catalog() const { return catalog_; }
    const QHash<QString, Suggestions::Traits>& traits() const { return traits_; }
    const QSet<QString>& dismissed() const { return dismissed_; }
    const Suggestions::Penalties& penalties() const { return penalties_; }
    const QHash<QString, TextSet>& shapes() const { return shapes_; }
    bool loadingCatalog() const { return loadingCatalog_; }
    const std::optional<QString>& catalogProblem() const { return catalogProblem_; }
    const std::optional<QString>& checking() const { return checking_; }
    const QSet<QString>& adding() const { return adding_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<QString>& undoable() const { return undoable_; }
    const QHash<QString, QString>& failures() const { return failures_; }
    const std::optional<Dismissal>& lastDismissed() const { return lastDismissed_; }
    int taggedThisLaunch() const { return taggedThisLaunch_; }
    bool taggerRunning() const { return taggerRunning_; }
    const QString& folder() const { return folder_; }
    QString catalogListFile() const;
    UserDefaults& defaults() const { return defaults_; }

    // ----- Catalog, profile, rows, shapes and preview fonts -----

    // The store, opened on first use (which brings its dismissals and
    // penalties into the engine).
    SuggestionStore& store();
    // Takes a new non-empty list as the catalog and caches it; an empty list
    // or the same list changes and writes nothing.
    void saveCatalog(const std::vector<GoogleFonts::Family>& list);
    // Fetches the catalog when the engine has none; offline, the cached list
    // serves, and only without one is the fetch's sentence kept as the
    // problem. Returns at once while a load runs.
    QCoro::Task<void> loadCatalog();
    // The library's profile ("For You" without a seed, "More Like" with one).
    Suggestions::Profile profile(const AppModel& model, const std::optional<FamilySummary>& seed) const;
    std::vector<Suggestions::Row> rows(const AppModel& model, const std::optional<FamilySummary>& seed) const;
    // Measures the shapes of the seed and the shapeLimit heaviest families
    // off the main thread, each shape key once per process; gives how many
    // families it measured.
    QCoro::Task<int> gatherLibraryShapes(AppModel& model, std::optional<FamilySummary> seed);
    // The family's specimen at a size, cached by name and size; none while
    // it has no specimen. The cache keeps the faces last asked for, up to
    // previewFontBytes of what they hold; the cards keep the faces they
    // show.
    std::optional<PreviewFont> previewFont(const QString& family, double size);
    static constexpr std::int64_t previewFontBytesMax = std::int64_t(32) << 20;
    // Sets the cache's bound, emptying it.
    void setPreviewFontBytes(std::int64_t bytes);
    std::int64_t previewFontsHeld() const { return fonts_->totalCost(); }

    // The shape key of a family: its representative file and face.
    static QString shapeKey(const FamilySummary& family);
    static QString previewFontKey(const QString& family, double size);

    // ----- The background tagger -----

    // One run: downloads, measures and records catalog families one at a
    // time, the ones the shelf shows first, pausing after each. Does nothing
    // with the feature off, while a run is active, or with background
    // specimens off in the settings. cancel: the caller's task, checked
    // before each family and after each pause; none runs to the end.
    QCoro::Task<void> runTagger(AppModel& model, std::optional<FamilySummary> seed,
                                std::optional<CancelToken> cancel = std::nullopt);
    std::optional<Next> nextToTag(const AppModel& model, const std::optional<FamilySummary>& seed);
    // Replaces the tagger's pause (tests run it without waiting).
    void setSleep(Sleep sleep) { sleep_ = std::move(sleep); }

    // ----- Not for me, Add and undo -----

    void notForMe(const QString& family, const Suggestions::Cluster& cluster);
    void undoNotForMe();
    void bringBackAll();
    // Downloads the family into a scratch folder of its own, imports it into
    // the library and turns it on.
    QCoro::Task<void> add(GoogleFonts::Family record, AppModel& model);
    // Moves the files of the last added family to the Trash.
    QCoro::Task<void> undoAdd(AppModel& model);

signals:
    void changed(SuggestionEngine::Field field);

private:
    template <typename T>
    void assign(T& member, T value, Field field) {
        if (member == value) {
            member = std::move(value);
            return;
        }
        member = std::move(value);
        emit changed(field);
    }
    template <typename T, typename Change>
    void modify(T& member, Change&& change, Field field) {
        std::forward<Change>(change)(member);
        emit changed(field);
    }
    // Copies the store's dismissals and penalties into the engine.
    void copyDismissals();
    GoogleFonts::Endpoints endpoints() const;

    UserDefaults& defaults_;
    QString folder_;

    std::vector<GoogleFonts::Family> catalog_;
    QHash<QString, Suggestions::Traits> traits_;
    QSet<QString> dismissed_;
    Suggestions::Penalties penalties_;
    QHash<QString, TextSet> shapes_;
    bool loadingCatalog_ = false;
    std::optional<QString> catalogProblem_;
    std::optional<QString> checking_;
    QSet<QString> adding_;
    std::optional<QString> message_;
    std::optional<QString> undoable_;
    QHash<QString, QString> failures_;
    std::optional<Dismissal> lastDismissed_;

    std::unique_ptr<SuggestionStore> store_;
    std::unique_ptr<LruCache<QString, PreviewFont>> fonts_;
    int taggedThisLaunch_ = 0;
    bool taggerRunning_ = false;
    Sleep sleep_;
};
