/*
 * Fills in the traits of catalog families by downloading a specimen of each and measuring it.
 * nextToTag() chooses one family at a time, and runTagger() downloads, measures and records it,
 * pauses, and asks again. Each record changes what the next choice sees, so the loop keeps no list
 * of its own. Families on the shelf go first and without a limit, while background ones are
 * counted per launch. The engine can be destroyed at any await, so it is checked after each one
 * before its members are used.
 */
#include "model/SuggestionEngine.h"

#include "library/Library.h"
#include "model/OffMainThread.h"
#include "paths/AppPaths.h"
#include "records/Features.h"

#include <QFuture>
#include <QPointer>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace {

// A request that got no answer at all (offline, time-out, unknown host,
// cancelled): the family is tried again at the next run.
bool isTransport(const std::exception_ptr& failure) {
    // Rethrowing is how the type behind an exception pointer is found; any other type counts as a
    // failure of the family itself.
    try {
        std::rethrow_exception(failure);
    } catch (const GoogleFonts::TransportFailure&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::optional<SuggestionEngine::Next> SuggestionEngine::nextToTag(const AppModel& model,
                                                                  const std::optional<FamilySummary>& seed) {
    // Opened before rows() runs, because rows() reads the engine's copies of the dismissals and
    // penalties, which opening the store fills in.
    SuggestionStore& suggestions = store();
    // The families the shelf shows come first, row after row.
    for (const Suggestions::Row& row : rows(model, seed)) {
        for (const GoogleFonts::Family& family : row.families) {
            if (suggestions.needsTraits(family)) {
                return Next{family, true};
            }
            const auto entry = suggestions.file().entries.find(family.family);
            // The store has an entry that names a specimen, yet finds no file for it; the family
            // is chosen again so that the specimen is downloaded anew.
            const bool specimenGone = entry != suggestions.file().entries.end() && entry->second.specimen &&
                                      !suggestions.specimenURL(family.family);
            if (specimenGone) {
                return Next{family, true};
            }
        }
    }

    // Then the most popular catalog families that could join the profile.
    const Suggestions::Profile wanted = profile(model, seed);
    // Without a profile there is no class to match, so no background family is chosen.
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    QSet<QString> classes;
    for (const Suggestions::Cluster& cluster : wanted.clusters) {
        classes.insert(cluster.familyClass);
    }
    QSet<QString> library;
    for (const FamilySummary& family : model.families()) {
        library.insert(family.name.toLower());
    }
    const GoogleFonts::Family* best = nullptr;
    for (const GoogleFonts::Family& family : catalog_) {
        // Library names are compared in lower case, dismissed names exactly as the catalog writes
        // them.
        if (library.contains(family.family.toLower()) || dismissed_.contains(family.family) ||
            !suggestions.needsTraits(family)) {
            continue;
        }
        const std::optional<QString> familyClass = Suggestions::fallbackTraits(family).familyClass;
        // A family whose record gives no class is let through; one with a class must share it with
        // a cluster of the profile.
        if (familyClass && !classes.contains(*familyClass)) {
            continue;
        }
        // A lower number is more popular: 12 wins over 40. On a tie the family earlier in the
        // catalog stays.
        if (best == nullptr || family.popularity < best->popularity) {
            best = &family;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return Next{*best, false};
}

QCoro::Task<void> SuggestionEngine::runTagger(AppModel& model, std::optional<FamilySummary> seed,
                                              std::optional<CancelToken> cancel) {
    if (!Features::suggestions() || taggerRunning_ || !AppPaths::backgroundSpecimens(defaults_)) {
        co_return;
    }
    // Stays set across the awaits, which is what keeps a second run from starting. The breaks
    // below all lead to the reset at the end.
    taggerRunning_ = true;
    store();
    QPointer<SuggestionEngine> alive(this);
    QPointer<AppModel> modelAlive(&model);
    while (true) {
        // Asked again in each round, since the settings, the caller's task and the model can
        // change during a pause. The model must be checked before nextToTag() uses it.
        if (!Features::suggestions() || (cancel && cancel->isCancelled()) || !modelAlive ||
            !AppPaths::backgroundSpecimens(defaults_)) {
            break;
        }
        const std::optional<Next> next = nextToTag(model, seed);
        if (!next) {
            break;
        }
        // Ending the run loses no shelf family, because a background one is offered only when no
        // shown one needs work. The count belongs to the engine, so a later run continues from it.
        if (!next->shown && taggedThisLaunch_ >= backgroundLimit) {
            break;
        }
        const GoogleFonts::Family record = next->record;
        assign(checking_, std::optional<QString>(record.family), Field::checking);
        // Worked out before the download, as it serves both a failed download and a file that
        // cannot be measured.
        const Suggestions::Traits fallback = Suggestions::fallbackTraits(record);
        const QString specimens = store().specimensFolder();

        QString file;
        std::exception_ptr failure;
        try {
            QCoro::Task<QString> downloading = SuggestionStore::downloadSpecimen(record, specimens, endpoints());
            file = co_await downloading;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) {
            co_return;
        }
        if (!failure) {
            // Measured off the main thread; a file that cannot be read gives
            // the record's own traits.
            auto measure = [path = specimens + QLatin1Char('/') + file, record, classifier = Library::classModel()] {
                // Works on the closure's own copies and the classifier it holds, so the other
                // thread touches no member of the engine.
                return Suggestions::traits(path, record, classifier.get());
            };
            const std::optional<Suggestions::Traits> measured = co_await offMainThread(std::move(measure));
            if (!alive) {
                co_return;
            }
            const Suggestions::Traits traits = measured.value_or(fallback);
            store().record(record, traits, file);
            modify(traits_, [&](auto& known) { known.insert(record.family, traits); }, Field::traits);
        } else if (isTransport(failure)) {
            // Nothing is recorded, so the family still needs its traits at the next run. The run
            // ends here because without a connection the next family would most likely fail too.
            break;
        } else {
            // A broken family is recorded from its record, so it cannot hold
            // the tagger up; it is tried again at its next revision.
            store().record(record, fallback, std::nullopt);
            modify(traits_, [&](auto& known) { known.insert(record.family, fallback); }, Field::traits);
        }

        std::chrono::milliseconds pause = rowPause;
        // A background family counts even when its download failed and the fallback was recorded.
        // All 60 of them add 60 times 1500 ms, or 90 seconds, of pauses.
        if (!next->shown) {
            taggedThisLaunch_ += 1;
            pause = backgroundPause;
        }
        QCoro::Task<void> sleeping = sleep_(pause);
        co_await sleeping;
        if (!alive) {
            co_return;
        }
    }
    taggerRunning_ = false;
    assign(checking_, std::optional<QString>(), Field::checking);
}
