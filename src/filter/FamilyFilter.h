#pragma once

#include "records/LibraryRecords.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

// Which families the results list shows: the ticked classes and sidebar
// choices (the place included), the ids found by the text and glyph
// searches, and whether catalog-only families are hidden. A plain value.
struct FamilyFilter {
    // The sidebar groups that are not tag groups; the title is the group's
    // key in `groups`.
    enum class Extra { foundry, weight, width, attributes, state, collection, provider };

    // Where the list looks. Lives in the "Library", "Collections" and
    // "Providers" groups, not in a field of its own.
    struct Place {
        enum class Kind { scope, collection, provider, all };
        Kind kind = Kind::all;
        QString text;

        static Place scope(const QString& text) { return {Kind::scope, text}; }
        static Place collection(const QString& text) { return {Kind::collection, text}; }
        static Place provider(const QString& text) { return {Kind::provider, text}; }
        static Place all() { return {}; }
        bool operator==(const Place& other) const {
            return kind == other.kind && (kind == Kind::all || text == other.text);
        }
    };

    // The keys in `groups` of the place's groups.
    static const QString libraryGroup;     // "Library"
    static const QString collectionsGroup; // "Collections"
    static const QString providersGroup;   // "Providers"

    static const QString hasItalic;     // "Has italic"
    static const QString active;        // "Active"
    static const QString recentlyAdded; // "Recently Added"
    static const QString noClass;       // "No class yet"
    static constexpr double recentDays = 30.0;
    static constexpr double recentSeconds = 30 * 86400.0;

    static QString title(Extra extra);
    // Exact comparison; any other text gives no Extra.
    static std::optional<Extra> extra(const QString& title);

    QSet<QString> classes;
    QHash<QString, QSet<QString>> groups;
    std::optional<QSet<std::int64_t>> searchMatches;
    std::optional<QSet<std::int64_t>> glyphMatches;
    bool libraryOnly = true;

    bool operator==(const FamilyFilter&) const = default;

    FamilyFilter() = default;
    // A filter from its saved form; nothing gives the empty filter. Never
    // fails: values of the wrong type fall back to their defaults.
    explicit FamilyFilter(const std::optional<QVariantMap>& propertyList);

    // The place read from the groups: a provider before a collection before
    // a scope, the smallest value of the group.
    Place place() const;
    // Replaces every place group by the one place.
    void setPlace(const Place& place);
    // Selects the place, or goes back to all when it is already selected.
    void togglePlace(const Place& place);
    // Ticks or unticks one value of one group.
    void toggleChoice(const QString& key, const QString& value, bool exclusive);
    bool showsProviderFamilies() const;

    // now: seconds since 1970.
    static bool isRecentlyAdded(const FamilySummary& family, double now);
    static bool isRecentlyAdded(double added, double now);
    static bool matchesChoice(const FamilySummary& family, std::optional<Extra> extra, const QString& value,
                              const QSet<std::int64_t>& activeFamilies, double now);
    // Whether the filter shows the family. now defaults to the current time.
    bool matches(const FamilySummary& family, const QSet<std::int64_t>& activeFamilies,
                 bool ignoringClasses = false, const std::optional<QString>& ignoringGroup = std::nullopt,
                 std::optional<double> now = std::nullopt) const;

    // The saved form: "classes", "groups" (no empty group) and "libraryOnly";
    // lists in code-point order.
    QVariantMap propertyList() const;

    // A copy with only the classes and values that still exist, and at most
    // one place.
    FamilyFilter pruned(const QSet<QString>& knownClasses,
                        const std::function<QStringList(const QString&)>& choices) const;
};
