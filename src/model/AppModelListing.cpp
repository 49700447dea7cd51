#include "model/AppModel.h"
#include "library/GlyphCatalog.h"
#include "platform/Perf.h"
#include "records/Text.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace {

template <typename Source>
FamilyIDSet toIDSet(const Source& ids) {
    FamilyIDSet set;
    for (const auto id : ids) {
        set.insert(id);
    }
    return set;
}

// White space at both ends, line breaks excepted.
QString trimmedOfSpaces(const QString& text) {
    auto isSpace = [](QChar c) {
        return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
    };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isSpace(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

} // namespace

void AppModel::rebuildListed() {
    FamilyList rows;
    const FamilyList& library = families();
    const FamilyList& catalog = providerFamilies();
    rows.reserve(library.size() + catalog.size());

    const QString googleFonts = toString(FontProvider::google);
    for (const FamilySummary& family : library) {
        rows.push_back(family);
        if (!googleNames.isEmpty() && googleNames.contains(family.name.toLower())) {
            rows.back().provider = googleFonts;
        }
    }

    const QHash<QString, TextSet> membership = collectionMembership();
    for (const FamilySummary& family : catalog) {
        rows.push_back(family);
        rows.back().collections = membership.value(family.name);
    }
    listed.set(std::move(rows));
}

void AppModel::rebuildFamilyIndex() {
    const FamilyList& rows = listed();
    familyIndex.clear();
    familyIndex.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        familyIndex.try_emplace(rows[i].id, static_cast<int>(i));
    }
}

void AppModel::refilter() {
    Perf::measure("AppModel.refilter", [this] { computeListing(); });
}

const FamilyListing::Index& AppModel::currentIndex() {
    const FamilyList& rows = listed();
    if (indexedGeneration_ != listedGeneration_ || listingIndex_.rows.size() != rows.size()) {
        listingIndex_ = FamilyListing::Index(rows);
        nameRanks_.reset();
        sharedRows_.assign(rows.size(), nullptr);
        sharedWeightRows_.clear();
        indexedGeneration_ = listedGeneration_;
    }
    return listingIndex_;
}

void AppModel::computeListing() {
    const FamilyList& rows = listed();
    currentIndex();
    const FamilySort currentSort = sort();
    auto cached = orders.find(currentSort);
    // An order covers every row; one of another length belongs to an older
    // list and would hide or misplace families.
    if (cached != orders.end() && cached->second.size() != rows.size()) {
        orders.erase(cached);
        cached = orders.end();
    }
    if (cached == orders.end()) {
        if (!nameRanks_) {
            nameRanks_ = FamilySorting::nameRanks(rows);
        }
        cached = orders.emplace(currentSort, FamilySorting::order(currentSort, rows, *nameRanks_)).first;
    }
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const FamilyFilter& current = filter();
    FamilyListing listing =
        FamilyListing::computeIndexed(listingIndex_, cached->second, current, activeFamilies(), choiceSets, now);

    TextSet weights;
    for (const QString& name : current.groups.value(FamilyFilter::title(FamilyFilter::Extra::weight))) {
        weights.insert(name);
    }
    showVisible(listing.visible, weights);

    // The counter wraps on overflow; views only look for a change.
    visibleRevision.set(static_cast<std::int64_t>(static_cast<std::uint64_t>(visibleRevision()) + 1));

    if (listing.classCounts != classCounts()) {
        classCounts.set(std::move(listing.classCounts));
    }
    if (listing.groupCounts != groupCounts()) {
        groupCounts.set(std::move(listing.groupCounts));
    }
}

// The weight range whose face a listed row shows while these ranges are
// ticked (given in weight order), or none when the row shows its own
// representative face: the first ticked range that the family has a face
// for, unless its representative face is already of a ticked range.
std::optional<QString> AppModel::shownWeight(const FamilySummary& row, const QStringList& tickedInOrder) {
    if (tickedInOrder.isEmpty() || (row.repWeightRange && tickedInOrder.contains(*row.repWeightRange))) {
        return std::nullopt;
    }
    for (const QString& name : tickedInOrder) {
        if (row.weightFaces.count(name)) {
            return name;
        }
    }
    return std::nullopt;
}

// The rows at these positions of listed become the visible list. Copying a
// large list of rows costs more than the whole filtering pass, so every row
// is copied once per assignment of listed and shared from then on; an equal
// list is stored silently.
void AppModel::showVisible(const std::vector<int>& indices, const TextSet& weights) {
    const FamilyList& rows = listed();
    QStringList tickedInOrder;
    for (const QString& name : {QStringLiteral("Light"), QStringLiteral("Regular"), QStringLiteral("Bold"),
                                QStringLiteral("Black")}) {
        if (weights.count(name)) {
            tickedInOrder.append(name);
        }
    }
    std::vector<FamilyRows::Row> next;
    next.reserve(indices.size());
    for (const int index : indices) {
        next.push_back(sharedRow(index, shownWeight(rows[index], tickedInOrder), weights));
    }
    visible.set(FamilyRows(std::move(next)));
}

const FamilyRows::Row& AppModel::sharedRow(int index, const std::optional<QString>& shown, const TextSet& weights) {
    const FamilySummary& row = listed()[index];
    if (!shown) {
        FamilyRows::Row& plain = sharedRows_[index];
        if (!plain) {
            plain = std::make_shared<const FamilySummary>(row);
        }
        return plain;
    }
    FamilyRows::Row& withFace = sharedWeightRows_[{index, *shown}];
    if (!withFace) {
        withFace = std::make_shared<const FamilySummary>(row.forWeightRanges(weights));
    }
    return withFace;
}

void AppModel::runSearch() {
    searchTask.cancel();
    const QString text = trimmedOfSpaces(searchText());
    if (text.isEmpty()) {
        FamilyFilter next = filter();
        next.searchMatches = std::nullopt;
        filter.set(std::move(next));
        return;
    }
    searchTask = TaskHandle::start(this, [this, text, rows = providerFamilies()](CancelToken token) {
        return search(text, rows, token);
    });
}

QCoro::Task<void> AppModel::search(QString text, FamilyList catalogRows, CancelToken token) {
    if (!worker) {
        co_return;
    }
    // Copied now: the model may be gone when the job's outcome arrives.
    const auto searchCatalog = neighbours_.searchCatalog;
    std::optional<std::set<std::int64_t>> libraryMatches;
    try {
        auto job = [text](Library& library) { return library.search(text); };
        libraryMatches = co_await worker->run(std::move(job));
    } catch (...) {
        // A failing search keeps only the catalog's matches.
    }
    FamilyIDSet matches = searchCatalog ? searchCatalog(text, catalogRows) : FamilyIDSet{};
    if (token.isCancelled()) {
        co_return;
    }
    if (libraryMatches) {
        for (const std::int64_t id : *libraryMatches) {
            matches.insert(id);
        }
    }
    FamilyFilter next = filter();
    next.searchMatches = std::move(matches);
    filter.set(std::move(next));
}

void AppModel::runGlyphSearch() {
    glyphTask.cancel();
    std::vector<std::uint32_t> codePoints = GlyphQuery::scalars(glyphText());
    if (codePoints.empty()) {
        if (glyphStatus()) {
            glyphStatus.set(std::nullopt);
        }
        FamilyFilter next = filter();
        next.glyphMatches = std::nullopt;
        filter.set(std::move(next));
        return;
    }
    glyphTask = TaskHandle::start(this, [this, codePoints = std::move(codePoints)](CancelToken token) {
        return glyphSearch(codePoints, token);
    });
}

QCoro::Task<void> AppModel::glyphSearch(std::vector<std::uint32_t> codePoints, CancelToken token) {
    if (!worker) {
        co_return;
    }
    const std::shared_ptr<LibraryWorker> jobs = worker;
    std::optional<std::int64_t> missing;
    try {
        missing = co_await jobs->run([](Library& library) { return library.missingCoverageCount(); });
    } catch (...) {
        // Nothing is filled when the count cannot be read.
    }
    if (token.isCancelled()) {
        co_return;
    }
    if (missing && *missing >= 1) {
        glyphStatus.set(QStringLiteral("Reading the characters of ") + Text::userLocale().toString(qlonglong(*missing)) +
                        QStringLiteral(" fonts"));
        try {
            co_await jobs->run([](Library& library) { library.fillGlyphCoverage(); });
        } catch (...) {
            // A failed fill is skipped; the query below uses what is stored.
        }
    }
    std::optional<std::set<std::int64_t>> covered;
    try {
        auto job = [codePoints](Library& library) { return library.glyphCoverage(codePoints); };
        covered = co_await jobs->run(std::move(job));
    } catch (...) {
        // A failed query shows no family.
    }
    if (token.isCancelled()) {
        co_return;
    }
    glyphStatus.set(std::nullopt);
    FamilyFilter next = filter();
    next.glyphMatches = covered ? toIDSet(*covered) : FamilyIDSet{};
    filter.set(std::move(next));
}

QCoro::Task<void> AppModel::patch(std::vector<FamilyID> ids) {
    if (!worker || ids.empty()) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    const Perf::Scope interval("AppModel.patch");
    std::optional<FamilyList> rows;
    try {
        auto job = [ids](Library& library) { return library.familiesWithIDs(ids); };
        rows = co_await worker->run(std::move(job));
    } catch (...) {
        // Falls back to a full reload below.
    }
    if (!alive) {
        co_return;
    }
    bool patched = false;
    if (rows && !rows->empty()) {
        const QHash<QString, TextSet> membership = collectionMembership();
        FamilyList copy = families();
        patched = true;
        for (FamilySummary& row : *rows) {
            const auto position = familyIndex.find(row.id);
            if (position == familyIndex.end() || static_cast<std::size_t>(position->second) >= copy.size()) {
                patched = false;
                break;
            }
            row.collections = membership.value(row.name);
            copy[position->second] = std::move(row);
        }
        if (patched) {
            families.set(std::move(copy));
            refilter();
        }
    }
    if (!patched) {
        try {
            co_await reload();
        } catch (...) {
            // The list stays as it was; the reload reports nothing here.
        }
    }
}

QCoro::Task<void> AppModel::rereadActivations() {
    if (!worker) {
        co_return;
    }
    QPointer<AppModel> alive(this);
    std::map<QString, Library::ActivationRecord> records;
    try {
        records = co_await worker->run([](Library& library) { return library.activations(); });
    } catch (...) {
        co_return; // the old records stay
    }
    if (!alive) {
        co_return;
    }
    activations.set(std::move(records));
    refreshActiveFamilies();
    refilter();
}

void AppModel::refreshActiveFamilies() {
    FamilyIDSet active;
    const auto& recorded = activations();
    for (const auto& [id, paths] : familyPaths()) {
        for (const QString& path : paths) {
            if (recorded.count(path)) {
                active.insert(id);
                break;
            }
        }
    }
    activeFamilies.set(std::move(active));
}

void AppModel::scheduleReload() {
    // Nothing keeps or cancels this task: two calls make two reloads.
    TaskHandle::start(this, [this](CancelToken token) -> QCoro::Task<void> {
        if (token.isCancelled()) {
            co_return;
        }
        co_await reload();
    });
}
