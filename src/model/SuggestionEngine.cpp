/*
 * Holds the state behind the suggestion shelves and derives from it what they show. The catalog
 * comes from the network or from the cached list, and the traits and dismissals come from a store
 * opened on first use. Library families become weighted members of a profile, and the profile,
 * catalog and traits together give the rows. Measured shapes sharpen those members: they are
 * gathered on another thread from plain values and merged back on the main thread. State is
 * changed through assign(), which announces real changes only, or modify(), which announces each
 * time.
 */
#include "model/SuggestionEngine.h"

#include "fonts/FontReader.h"
#include "model/OffMainThread.h"
#include "paths/AppPaths.h"
#include "platform/Failure.h"

#include <QDateTime>
#include <QFuture>
#include <QPointer>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <exception>
#include <limits>

namespace {

// Divides as a double to keep the milliseconds: 1500 ms gives 1.5.
double secondsNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// One family whose representative face is to be measured, as plain values
// that can cross to another thread.
struct ShapeJob {
    QString key;
    QString path;
    int faceIndex = 0;
    std::optional<QString> familyClass;
};

} // namespace

SuggestionEngine::SuggestionEngine(UserDefaults& defaults, QString folder, QObject* parent)
    : QObject(parent), defaults_(defaults), folder_(std::move(folder)),
      sleep_([](std::chrono::milliseconds pause) -> QCoro::Task<void> { co_await QCoro::sleepFor(pause); }) {
    // Creates the cache; previewFont() and previewFontsHeld() dereference it without a check.
    setPreviewFontBytes(previewFontBytesMax);
}

SuggestionEngine::~SuggestionEngine() = default;

// Made once and not deleted, so its destructor does not run while the process shuts down.
SuggestionEngine& SuggestionEngine::shared() {
    static SuggestionEngine* engine =
        new SuggestionEngine(AppPaths::defaults(), AppPaths::supportFolder() + QStringLiteral("/suggestions"));
    return *engine;
}

QString SuggestionEngine::catalogListFile() const { return folder_ + QStringLiteral("/catalog-list.json"); }

GoogleFonts::Endpoints SuggestionEngine::endpoints() const { return GoogleFonts::endpoints(defaults_); }

// Joins path and face index, so two faces of one collection file get different keys, such as
// "/a/b.ttc#0" and "/a/b.ttc#1".
QString SuggestionEngine::shapeKey(const FamilySummary& family) {
    return family.repPath + QLatin1Char('#') + QString::number(family.repFaceIndex);
}

QString SuggestionEngine::previewFontKey(const QString& family, double size) {
    // A size is written as a decimal number that always shows its fraction:
    // 30 is "30.0".
    QString number = QString::number(size, 'g', 15);
    // A number that has a point or an exponent is left as it is: 12.5 stays "12.5" and 1e15 stays
    // "1e+15".
    if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e'))) {
        number += QStringLiteral(".0");
    }
    return family + QLatin1Char('@') + number;
}

// ----- Store and catalog -----

SuggestionStore& SuggestionEngine::store() {
    if (!store_) {
        // Set before the copying, because copyDismissals() reads store_ directly, and a listener
        // that calls store() during its signals must find it open.
        store_ = std::make_unique<SuggestionStore>(folder_);
        copyDismissals();
    }
    return *store_;
}

void SuggestionEngine::copyDismissals() {
    assign(dismissed_, store_->dismissed(), Field::dismissed);
    assign(penalties_, store_->file().penalties, Field::penalties);
}

void SuggestionEngine::saveCatalog(const std::vector<GoogleFonts::Family>& list) {
    if (list.empty() || list == catalog_) {
        return;
    }
    // The catalog is replaced before its traits, so a listener to the first signal still sees the
    // traits of the previous list. The file is written last, after the state in memory is
    // complete.
    assign(catalog_, list, Field::catalog);
    assign(traits_, store().knownTraits(list), Field::traits);
    assign(catalogProblem_, std::optional<QString>(), Field::catalogProblem);
    GoogleFonts::saveCatalog(list, catalogListFile());
}

QCoro::Task<void> SuggestionEngine::loadCatalog() {
    // Comes before the early return, so the dismissals and penalties are loaded even when the
    // catalog is already there.
    store();
    if (!catalog_.empty() || loadingCatalog_) {
        co_return;
    }
    // Set before the first suspension; it is what turns away a second call while the fetch is
    // under way.
    assign(loadingCatalog_, true, Field::loadingCatalog);
    QPointer<SuggestionEngine> alive(this);
    std::vector<GoogleFonts::Family> fetched;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::vector<GoogleFonts::Family>> fetching = GoogleFonts::fetchCatalog(endpoints());
        fetched = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        co_return;
    }
    if (!failure) {
        saveCatalog(fetched);
    } else if (const std::optional<GoogleFonts::CachedCatalog> cached = GoogleFonts::loadCachedCatalog(catalogListFile())) {
        // Offline, the list of an earlier launch serves; the fetch's error
        // is not shown.
        saveCatalog(cached->families);
    } else {
        assign(catalogProblem_, std::optional<QString>(describeError(failure)), Field::catalogProblem);
    }
    // Cleared last, so a listener that sees the load end already finds the new catalog or the
    // problem in place.
    assign(loadingCatalog_, false, Field::loadingCatalog);
}

// ----- Profile and rows -----

Suggestions::Profile SuggestionEngine::profile(const AppModel& model, const std::optional<FamilySummary>& seed) const {
    const double now = secondsNow();
    const FamilyIDSet& active = model.activeFamilies();
    // Builds one member from a family's traits and its weight, which depends on whether it is
    // active and on the time. A family not measured yet takes part with an empty set of shapes.
    const auto member = [&](const FamilySummary& family) {
        const auto shapes = shapes_.constFind(shapeKey(family));
        return Suggestions::Member{family.name,
                                   Suggestions::traits(family, shapes == shapes_.constEnd() ? TextSet{} : *shapes),
                                   Suggestions::weight(family, active.contains(family.id), now)};
    };
    std::vector<Suggestions::Member> members;
    // With a seed the profile rests on that one family; the rest of the library has no part in it.
    if (seed) {
        members.push_back(member(*seed));
        return Suggestions::profile(members, penalties_, 3, 1);
    }
    const FamilyList& families = model.families();
    members.reserve(families.size());
    for (const FamilySummary& family : families) {
        members.push_back(member(family));
    }
    return Suggestions::profile(members, penalties_, 3, 3);
}

std::vector<Suggestions::Row> SuggestionEngine::rows(const AppModel& model,
                                                     const std::optional<FamilySummary>& seed) const {
    const Suggestions::Profile shown = profile(model, seed);
    // Names are lowered here, so whoever looks a name up in this set must lower it too.
    QSet<QString> library;
    for (const FamilySummary& family : model.families()) {
        library.insert(family.name.toLower());
    }
    return Suggestions::rows(shown.clusters, shown.descriptorShare, catalog_, traits_, library, dismissed_,
                             seed ? std::optional<QString>(seed->name) : std::nullopt, secondsNow(),
                             Suggestions::perRow);
}

// ----- Shapes of the library -----

QCoro::Task<int> SuggestionEngine::gatherLibraryShapes(AppModel& model, std::optional<FamilySummary> seed) {
    const double now = secondsNow();
    const FamilyIDSet& active = model.activeFamilies();
    // Points into the model's list, so these entries are used only before the await; what crosses
    // to the other thread is copied into the jobs.
    struct Weighed {
        const FamilySummary* family;
        double weight;
    };
    std::vector<Weighed> weighed;
    weighed.reserve(model.families().size());
    for (const FamilySummary& family : model.families()) {
        weighed.push_back({&family, Suggestions::weight(family, active.contains(family.id), now)});
    }
    // Heaviest first; the stable sort keeps families of equal weight in library order, so the cut
    // at the limit is repeatable.
    std::stable_sort(weighed.begin(), weighed.end(),
                     [](const Weighed& a, const Weighed& b) { return a.weight > b.weight; });

    std::vector<ShapeJob> jobs;
    QSet<QString> taken;
    // Skips a face measured earlier or already taken in this call, as when the seed is also among
    // the heaviest.
    const auto take = [&](const FamilySummary& family) {
        const QString key = shapeKey(family);
        if (shapes_.contains(key) || taken.contains(key)) {
            return;
        }
        taken.insert(key);
        jobs.push_back({key, family.repPath, int(family.repFaceIndex), family.familyClass});
    };
    if (seed) {
        take(*seed);
    }
    // The limit applies to the ranking, not to the jobs: with 1200 families the first 300 are
    // considered, and those already measured are not replaced by the 301st. A seed ranked lower
    // makes it 301 jobs at most.
    const std::size_t heaviest = std::min<std::size_t>(weighed.size(), shapeLimit);
    for (std::size_t i = 0; i < heaviest; ++i) {
        take(*weighed[i].family);
    }
    if (jobs.empty()) {
        co_return 0;
    }
    // Read now, because the jobs are moved into the closure next.
    const int count = int(jobs.size());

    // Each face is opened once, measured and let go before the next one.
    auto measure = [jobs = std::move(jobs)] {
        QHash<QString, TextSet> measured;
        for (const ShapeJob& job : jobs) {
            const std::optional<FontFace::Face> font = FontReader::font(job.path, job.faceIndex, 100);
            // A face that cannot be opened is stored with an empty set, so its key counts as
            // measured and later calls do not try it again.
            measured.insert(job.key, font ? Suggestions::shapeDescriptors(*font, job.familyClass) : TextSet{});
        }
        return measured;
    };
    QPointer<SuggestionEngine> alive(this);
    const QHash<QString, TextSet> measured = co_await offMainThread(std::move(measure));
    if (!alive) {
        co_return count;
    }
    modify(
        shapes_,
        [&](QHash<QString, TextSet>& shapes) {
            for (auto it = measured.begin(); it != measured.end(); ++it) {
                shapes.insert(it.key(), it.value());
            }
        },
        Field::shapes);
    co_return count;
}

// ----- Preview fonts -----

void SuggestionEngine::setPreviewFontBytes(std::int64_t bytes) {
    // The number of entries is left practically unbounded, so the bytes held decide what is
    // dropped. Replacing the cache lets go of its current entries.
    fonts_ = std::make_unique<LruCache<QString, PreviewFont>>(std::numeric_limits<std::size_t>::max(), bytes);
}

// Looks in the cache first and opens the specimen on a miss. The size is part of the key, so one
// family shown at 30 and at 48 takes two entries.
std::optional<PreviewFont> SuggestionEngine::previewFont(const QString& family, double size) {
    const QString key = previewFontKey(family, size);
    if (std::optional<PreviewFont> found = fonts_->get(key)) {
        return found;
    }
    const std::optional<QString> specimen = store().specimenURL(family);
    if (!specimen) {
        return std::nullopt;
    }
    // A specimen that cannot be opened is not remembered: the next call
    // tries again.
    std::optional<PreviewFont> font = PreviewFonts::font(*specimen, 0, size);
    if (font) {
        // The cost is what the face holds at this moment, and it counts toward the byte bound.
        fonts_->put(key, *font, font->face->heldBytes());
    }
    return font;
}
