#include "model/FamilySort.h"

#include <QCollator>
#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

// The foundry a family carries when none was found.
const QString unknownFoundry = QStringLiteral("Unknown");

// Names compare the way a file manager sorts them: numbers inside names by
// value, letter case ignored, in the user's locale. Qt's collator ignores
// numeric mode in the C locale (a session started with LANG=C), so English
// collation stands in there.
QCollator finderCollator() {
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// A hash for short texts that costs less than Qt's seeded one.
struct CheapTextHash {
    std::size_t operator()(const QString& text) const noexcept {
        std::uint64_t hash = 1469598103934665603ull;
        for (const QChar c : text) {
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        }
        return static_cast<std::size_t>(hash);
    }
};

// How many threads a job of this size is worth.
std::size_t threadsFor(std::size_t count) {
    constexpr std::size_t perThread = 2000;
    return std::clamp<std::size_t>(count / perThread, 1, std::max(1u, std::thread::hardware_concurrency()));
}

// The sort keys of the file manager's order, made with ICU directly: the
// same collation as finderCollator (which is ICU underneath), but as plain
// bytes that compare with memcmp. Sorting a large list costs several
// comparisons per family, so their speed decides the sort's.
class FinderKeys final {
public:
    FinderKeys() {
        const QLocale locale;
        const QByteArray name =
            (locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name()).toLatin1();
        UErrorCode status = U_ZERO_ERROR;
        collator_ = ucol_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            collator_ = ucol_open("", &status);
        }
        ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
        ucol_setAttribute(collator_, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator_, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
        ucol_setAttribute(collator_, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    }
    ~FinderKeys() { ucol_close(collator_); }
    FinderKeys(const FinderKeys&) = delete;
    FinderKeys& operator=(const FinderKeys&) = delete;

    std::string key(const QString& text) {
        const auto* units = reinterpret_cast<const UChar*>(text.utf16());
        const auto length = static_cast<int32_t>(text.size());
        int32_t size = ucol_getSortKey(collator_, units, length, buffer_.data(), static_cast<int32_t>(buffer_.size()));
        if (size > static_cast<int32_t>(buffer_.size())) {
            buffer_.resize(static_cast<std::size_t>(size));
            size = ucol_getSortKey(collator_, units, length, buffer_.data(), size);
        }
        // The key ends with a zero byte, which comparisons do not need.
        return std::string(reinterpret_cast<const char*>(buffer_.data()), size > 0 ? size - 1 : 0);
    }

private:
    UCollator* collator_ = nullptr;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(256);
};

// Sort keys of one text field of every family. Making a key costs far more
// than comparing two, so large lists are keyed on several threads, each
// with a collator of its own.
template <typename Text>
std::vector<std::string> sortKeys(std::size_t count, Text text) {
    const std::size_t threads = threadsFor(count);
    std::vector<std::string> keys(count);
    auto keyRange = [&](std::size_t begin, std::size_t end) {
        FinderKeys collator;
        for (std::size_t i = begin; i < end; ++i) {
            keys[i] = collator.key(text(i));
        }
    };
    if (threads == 1) {
        keyRange(0, count);
    } else {
        std::vector<std::thread> workers;
        const std::size_t chunk = (count + threads - 1) / threads;
        for (std::size_t begin = 0; begin < count; begin += chunk) {
            workers.emplace_back(keyRange, begin, std::min(count, begin + chunk));
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    return keys;
}

std::vector<std::string> sortKeys(const std::vector<FamilySummary>& families, QString FamilySummary::*field) {
    return sortKeys(families.size(), [&](std::size_t i) -> const QString& { return families[i].*field; });
}

// A stable sort that sorts runs on several threads, then merges neighbouring
// runs in order, which keeps equal elements in their first order.
template <typename Less>
void stableSortInParallel(std::vector<int>& items, Less less) {
    const std::size_t threads = threadsFor(items.size());
    if (threads == 1) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<std::size_t> bounds;
    const std::size_t chunk = (items.size() + threads - 1) / threads;
    for (std::size_t begin = 0; begin < items.size(); begin += chunk) {
        bounds.push_back(begin);
    }
    bounds.push_back(items.size());
    auto inParallel = [](std::size_t count, const std::function<void(std::size_t)>& work) {
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < count; ++i) {
            workers.emplace_back(work, i);
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    };
    inParallel(bounds.size() - 1, [&](std::size_t run) {
        std::stable_sort(items.begin() + bounds[run], items.begin() + bounds[run + 1], less);
    });
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t run = 0; run + 1 < bounds.size(); run += 2) {
            merged.push_back(bounds[run]);
        }
        merged.push_back(items.size());
        const std::size_t pairs = (bounds.size() - 1) / 2;
        inParallel(pairs, [&](std::size_t pair) {
            const std::size_t first = bounds[2 * pair];
            const std::size_t middle = bounds[2 * pair + 1];
            const std::size_t last = bounds[2 * pair + 2];
            std::inplace_merge(items.begin() + first, items.begin() + middle, items.begin() + last, less);
        });
        bounds = std::move(merged);
    }
}

// Each key's place among the keys, equal keys sharing one.
std::vector<int> ranks(const std::vector<std::string>& keys) {
    std::vector<int> sorted(keys.size());
    std::iota(sorted.begin(), sorted.end(), 0);
    stableSortInParallel(sorted, [&](int i, int j) { return keys[i] < keys[j]; });
    std::vector<int> rank(keys.size());
    int current = 0;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        if (k > 0 && keys[sorted[k]] != keys[sorted[k - 1]]) {
            ++current;
        }
        rank[sorted[k]] = current;
    }
    return rank;
}

// The order's own rule: below zero when a goes first, above when b does,
// zero when the order cannot tell (the names decide then).
template <typename FoundryCompare>
int byOrder(FamilySort sort, const FamilySummary& a, const FamilySummary& b, FoundryCompare&& foundries) {
    switch (sort) {
    case FamilySort::name:
        return 0;
    case FamilySort::recent:
        return a.added == b.added ? 0 : (a.added > b.added ? -1 : 1);
    case FamilySort::styles:
        return a.faceCount == b.faceCount ? 0 : (a.faceCount > b.faceCount ? -1 : 1);
    case FamilySort::foundry: {
        const bool aUnknown = a.foundry == unknownFoundry;
        const bool bUnknown = b.foundry == unknownFoundry;
        if (aUnknown != bUnknown) {
            return aUnknown ? 1 : -1;
        }
        return foundries();
    }
    }
    return 0;
}

} // namespace

QString toString(FamilySort sort) {
    switch (sort) {
    case FamilySort::name: return QStringLiteral("Name");
    case FamilySort::recent: return QStringLiteral("Recently Added");
    case FamilySort::styles: return QStringLiteral("Most Styles");
    case FamilySort::foundry: return QStringLiteral("Foundry");
    }
    return {};
}

std::optional<FamilySort> familySortFromString(const QString& text) {
    for (FamilySort sort : allFamilySorts()) {
        if (toString(sort) == text) {
            return sort;
        }
    }
    return std::nullopt;
}

const std::array<FamilySort, 4>& allFamilySorts() {
    static const std::array<FamilySort, 4> all{FamilySort::name, FamilySort::recent, FamilySort::styles,
                                               FamilySort::foundry};
    return all;
}

namespace FamilySorting {

std::vector<int> order(FamilySort sort, const std::vector<FamilySummary>& families) {
    return order(sort, families, nameRanks(families));
}

std::vector<int> nameRanks(const std::vector<FamilySummary>& families) {
    // Sort keys once per family: the collator's comparison is far too slow
    // to run for every pair of a large library.
    const std::vector<std::string> keys = sortKeys(families, &FamilySummary::name);
    return ranks(keys);
}

std::vector<int> textRanks(const std::vector<QString>& texts) {
    return ranks(sortKeys(texts.size(), [&](std::size_t i) -> const QString& { return texts[i]; }));
}

std::vector<int> order(FamilySort sort, const std::vector<FamilySummary>& families,
                       const std::vector<int>& nameRanks) {
    std::vector<int> indices(families.size());
    std::iota(indices.begin(), indices.end(), 0);
    if (families.empty()) {
        return indices;
    }
    // A library has few foundries: one key for each distinct one.
    std::vector<int> foundryRank;
    if (sort == FamilySort::foundry) {
        std::unordered_map<QString, int, CheapTextHash> distinct;
        std::vector<FamilySummary> samples;
        std::vector<int> foundryOf;
        foundryOf.reserve(families.size());
        for (const FamilySummary& family : families) {
            const auto found = distinct.find(family.foundry);
            if (found != distinct.end()) {
                foundryOf.push_back(found->second);
                continue;
            }
            const int next = static_cast<int>(samples.size());
            distinct.emplace(family.foundry, next);
            foundryOf.push_back(next);
            FamilySummary sample;
            sample.foundry = family.foundry;
            samples.push_back(std::move(sample));
        }
        std::vector<int> sampleRanks = ranks(sortKeys(samples, &FamilySummary::foundry));
        // The unknown foundry goes after every other.
        const auto unknown = distinct.find(unknownFoundry);
        if (unknown != distinct.end()) {
            sampleRanks[unknown->second] = static_cast<int>(samples.size());
        }
        foundryRank.reserve(families.size());
        for (const int sample : foundryOf) {
            foundryRank.push_back(sampleRanks[sample]);
        }
    }
    // Numbers compare fast enough that starting threads would cost more.
    std::stable_sort(indices.begin(), indices.end(), [&](int i, int j) {
        const int rule = sort == FamilySort::foundry
                             ? (foundryRank[i] == foundryRank[j] ? 0 : (foundryRank[i] < foundryRank[j] ? -1 : 1))
                             : byOrder(sort, families[i], families[j], [] { return 0; });
        if (rule != 0) {
            return rule < 0;
        }
        return nameRanks[i] < nameRanks[j];
    });
    return indices;
}

bool compare(FamilySort sort, int i, int j, const std::vector<FamilySummary>& families) {
    const QCollator collator = finderCollator();
    const FamilySummary& a = families[i];
    const FamilySummary& b = families[j];
    const int rule = byOrder(sort, a, b, [&] { return collator.compare(a.foundry, b.foundry); });
    if (rule != 0) {
        return rule < 0;
    }
    return collator.compare(a.name, b.name) < 0;
}

} // namespace FamilySorting
