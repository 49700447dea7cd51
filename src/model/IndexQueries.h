/*
 * Turns the index's answers into the model's containers and throws Unavailable where the library
 * type has no matching call. Each function tests the call with a requires expression, and the
 * branch not chosen is never instantiated. The library type is a template parameter because a
 * failed test yields false only for a dependent type; with plain Library it would be a compile
 * error. A method renamed or given other parameters in Library therefore still compiles here and
 * shows up only as Unavailable at run time.
 */
#pragma once

#include "library/Library.h"
#include "platform/Failure.h"

#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

// The index reads the model's jobs make, in the model's own types. Some of
// the index's queries (the family list, full-text search, single rows) come
// with the library's query layer; until the index offers one, asking for it
// fails like any failing query, and the model takes its failure path.
namespace IndexQueries {

class Unavailable final : public Failure {
public:
    Unavailable() : Failure(QStringLiteral("The library index cannot answer this question yet.")) {}
};

template <typename Lib = Library>
std::set<std::int64_t> search(Lib& library, const QString& text) {
    if constexpr (requires { library.search(text); }) {
        // The result is held in a variable because begin and end must come from the same
        // container; two calls could return two separate ones. The set then sorts the ids and
        // drops repeats.
        const auto found = library.search(text);
        return std::set<std::int64_t>(found.begin(), found.end());
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
std::vector<FamilySummary> familiesWithIDs(Lib& library, const std::vector<std::int64_t>& ids) {
    if constexpr (requires { library.familiesWithIDs(ids); }) {
        const auto rows = library.familiesWithIDs(ids);
        return std::vector<FamilySummary>(rows.begin(), rows.end());
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
std::vector<FamilySummary> families(Lib& library) {
    if constexpr (requires { library.families(); }) {
        const auto rows = library.families();
        return std::vector<FamilySummary>(rows.begin(), rows.end());
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
std::vector<LibraryProblem> unreadablePaths(Lib& library) {
    if constexpr (requires { library.unreadablePaths(); }) {
        const auto rows = library.unreadablePaths();
        return std::vector<LibraryProblem>(rows.begin(), rows.end());
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
std::map<std::int64_t, QStringList> familyPaths(Lib& library) {
    if constexpr (requires { library.familyPaths(); }) {
        std::map<std::int64_t, QStringList> paths;
        for (const auto& [id, list] : library.familyPaths()) {
            // The entry is made before its paths are added, so a family with an empty list still
            // appears in the result.
            QStringList& target = paths[id];
            for (const QString& path : list) {
                target.append(path);
            }
        }
        return paths;
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
QSet<QString> cloudPaths(Lib& library) {
    if constexpr (requires { library.cloudPaths(); }) {
        QSet<QString> paths;
        for (const QString& path : library.cloudPaths()) {
            paths.insert(path);
        }
        return paths;
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
std::int64_t missingCoverageCount(Lib& library) {
    if constexpr (requires { library.missingCoverageCount(); }) {
        return library.missingCoverageCount();
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library>
void fillGlyphCoverage(Lib& library) {
    // Two forms of the call are accepted, the one without arguments first; the other gets a null
    // pointer for its single parameter.
    if constexpr (requires { library.fillGlyphCoverage(); }) {
        library.fillGlyphCoverage();
    } else if constexpr (requires { library.fillGlyphCoverage(nullptr); }) {
        library.fillGlyphCoverage(nullptr);
    } else {
        throw Unavailable();
    }
}

template <typename Lib = Library, typename CodePoints>
std::set<std::int64_t> glyphCoverage(Lib& library, const CodePoints& codePoints) {
    // The test covers the caller's container as well: a CodePoints type that the library's method
    // does not take also ends in Unavailable, not in a compile error.
    if constexpr (requires { library.glyphCoverage(codePoints); }) {
        const auto found = library.glyphCoverage(codePoints);
        return std::set<std::int64_t>(found.begin(), found.end());
    } else {
        throw Unavailable();
    }
}

} // namespace IndexQueries
