/*
 * Reloads the library's families from the index and publishes them to the model. One worker job
 * fills a ReloadRead. Back in the coroutine its parts are moved into the model's properties, the
 * active families are worked out from them, the provider catalog is refreshed when a hook for it
 * is set, and the list is filtered again.
 */
#include "model/AppModel.h"
#include "platform/Perf.h"
#include "records/Text.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace {

// What one reload reads from the index, in one job.
struct ReloadRead {
    FamilyList families;
    std::vector<int> order;
    std::vector<LibraryProblem> problems;
    std::map<FamilyID, QStringList> familyPaths;
    std::map<QString, Library::ActivationRecord> activations;
    QSet<QString> onlinePaths;
};

// Names are told apart by exact spelling but sorted without regard to case: "Acme" and "ACME" both
// stay, next to each other.
QStringList distinctFoundries(const FamilyList& families) {
    QSet<QString> seen;
    QStringList names;
    for (const FamilySummary& family : families) {
        if (!seen.contains(family.foundry)) {
            seen.insert(family.foundry);
            names.append(family.foundry);
        }
    }
    QCollator collator(Text::userLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return names;
}

} // namespace

QCoro::Task<void> AppModel::reload() {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    // The sort may change while the job runs, so the order is stored below under the sort it was
    // made for.
    const FamilySort noted = sort();
    const Perf::Scope interval("AppModel.reload");
    ReloadRead read;
    {
        auto job = [noted](Library& library) {
            ReloadRead result;
            result.families = library.families();
            result.order = FamilySorting::order(noted, result.families);
            result.problems = library.unreadablePaths();
            result.familyPaths = library.familyPaths();
            result.activations = library.activations();
            for (const QString& path : library.cloudPaths()) {
                result.onlinePaths.insert(path);
            }
            return result;
        };
        // A failing job throws out of reload() here, before anything is published, so the old list
        // stays whole.
        read = co_await worker->run(std::move(job));
    }
    if (!alive) {
        co_return;
    }

    if (read.onlinePaths != onlinePaths()) {
        onlinePaths.set(std::move(read.onlinePaths));
    }
    // Cached orders hold row positions of the old list. The new order covers library families
    // alone, so it is kept only without catalog rows: with 3 families and 2 catalog rows, listed
    // needs 5 positions, and computeListing() builds them.
    orders.clear();
    if (providerFamilies().empty()) {
        orders.emplace(noted, std::move(read.order));
    }
    // Both values are taken before read.families is moved away.
    const QStringList foundryNames = distinctFoundries(read.families);
    const std::size_t familyCount = read.families.size();
    // Everything read is published together, with no wait in between: a
    // reader that finds a family must find its files and their activations
    // too (a turn-on started between them would find no files).
    if (read.problems != problems()) {
        problems.set(std::move(read.problems));
    }
    familyPaths.set(std::move(read.familyPaths));
    activations.set(std::move(read.activations));
    if (foundryNames != foundries()) {
        foundries.set(foundryNames);
    }
    // Each family's collections come from the collections file, read again.
    families.set(reloadCollections(std::move(read.families)));
    // Reads familyPaths and activations, so both must be set by now.
    refreshActiveFamilies();

    if (neighbours_.refreshProviderFamilies) {
        QCoro::Task<void> refresh = neighbours_.refreshProviderFamilies(*this);
        co_await refresh;
        if (!alive) {
            co_return;
        }
    }
    refilter();
    status.set(Text::userLocale().toString(qulonglong(familyCount)) + QStringLiteral(" families"));
}
