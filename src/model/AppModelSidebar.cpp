/*
 * Answers the sidebar's questions about the filter and changes it on request. The current filter
 * and the glyph text are the shared state: the const methods derive choices, conditions and counts
 * from them on each call, while the others copy the filter, change the copy and set it back.
 * Groups that name a place, such as a collection or provider, are kept apart from real conditions
 * when testing for conditions and when resetting.
 */
#include "model/AppModel.h"

#include "fonts/FontTraits.h"
#include "library/GlyphCatalog.h"
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <algorithm>

namespace {

// The groups that hold the place rather than a condition on the families.
bool isPlaceGroup(const QString& key) {
    return key == FamilyFilter::libraryGroup || key == FamilyFilter::collectionsGroup ||
           key == FamilyFilter::providersGroup;
}

// A QSet has no dependable order, so without the sort the conditions could change places from one
// call to the next.
QStringList sortedByCodePoint(const QSet<QString>& values) {
    QStringList list(values.begin(), values.end());
    Text::sortByCodePoint(list);
    return list;
}

} // namespace

// The key is tried as a tag group first and as one of the extra groups second. A key that is
// neither gives an empty list.
QStringList AppModel::choices(const QString& key) const {
    if (const std::optional<TagGroup> group = tagGroupFromString(key)) {
        QStringList names;
        for (const TagDefinition& definition : Vocabulary::definitions(*group)) {
            names.append(definition.name);
        }
        return names;
    }
    const std::optional<FamilyFilter::Extra> extra = FamilyFilter::extra(key);
    if (!extra) {
        return {};
    }
    switch (*extra) {
    case FamilyFilter::Extra::foundry: return foundries();
    case FamilyFilter::Extra::weight:
        // showVisible() looks for these same four names among the ticked weights, so a spelling
        // changed here must change there too.
        return {QStringLiteral("Light"), QStringLiteral("Regular"), QStringLiteral("Bold"), QStringLiteral("Black")};
    case FamilyFilter::Extra::width: return FontTraits::widthNames();
    case FamilyFilter::Extra::attributes: return {FamilyFilter::hasItalic};
    case FamilyFilter::Extra::state: return {FamilyFilter::active, FamilyFilter::recentlyAdded};
    case FamilyFilter::Extra::collection: {
        QStringList names;
        for (const CollectionFile::Collection& collection : collections()) {
            names.append(collection.name);
        }
        return names;
    }
    case FamilyFilter::Extra::provider: {
        QStringList names;
        for (FontProvider provider : allFontProviders()) {
            names.append(toString(provider));
        }
        return names;
    }
    }
    return {};
}

// No class name clears the classes. An additive click adds or removes one class; a plain click
// selects that class alone, or clears it if it was the only one. With A and B chosen, a plain
// click on A leaves A, and a second one leaves nothing.
void AppModel::toggleChoice(const std::optional<QString>& className, bool additive) {
    FamilyFilter next = filter();
    if (!className) {
        next.classes.clear();
    } else if (additive) {
        // remove() returns false when the class was not in the set, which is the case where it has
        // to be added.
        if (!next.classes.remove(*className)) {
            next.classes.insert(*className);
        }
    } else if (next.classes == QSet<QString>{*className}) {
        next.classes.clear();
    } else {
        next.classes = {*className};
    }
    filter.set(std::move(next));
}

// Lists classes in the order of tagNames(), then the choice of no class, then the groups by key,
// then the glyph query. The provider group is left out, but the library and collections groups are
// listed.
QStringList AppModel::activeConditions() const {
    const FamilyFilter& current = filter();
    QStringList conditions;
    for (const QString& name : tagNames()) {
        if (current.classes.contains(name)) {
            conditions.append(name);
        }
    }
    if (current.classes.contains(FamilyFilter::noClass)) {
        conditions.append(FamilyFilter::noClass);
    }

    QStringList keys = current.groups.keys();
    Text::sortByCodePoint(keys);
    for (const QString& key : keys) {
        if (key == FamilyFilter::providersGroup) {
            continue;
        }
        conditions.append(sortedByCodePoint(current.groups.value(key)));
    }

    const std::vector<std::uint32_t> points = glyphQuery();
    if (!points.empty()) {
        QStringList shown;
        for (const std::uint32_t point : points) {
            // Characters that cannot be seen are shown by their code point label, so each point
            // leaves something to read after "Has".
            if (GlyphEntry::isVisibleScalar(point)) {
                const char32_t character = point;
                shown.append(QString::fromUcs4(&character, 1));
            } else {
                shown.append(GlyphEntry::codePointLabel(point));
            }
        }
        conditions.append(QStringLiteral("Has ") + shown.join(QLatin1Char(' ')));
    }
    return conditions;
}

// A group left with no values does not count as a condition, nor do the place groups or the search
// text.
bool AppModel::hasFilterConditions() const {
    const FamilyFilter& current = filter();
    if (!current.classes.isEmpty()) {
        return true;
    }
    for (auto it = current.groups.cbegin(); it != current.groups.cend(); ++it) {
        if (!isPlaceGroup(it.key()) && !it->isEmpty()) {
            return true;
        }
    }
    return !glyphText().isEmpty();
}

// Keeps the place and the search matches. The filter is read afresh for the second step, so that
// step builds on the first assignment instead of undoing it.
void AppModel::resetFilter() {
    FamilyFilter placeOnly = filter();
    placeOnly.groups.removeIf([](const auto& entry) { return !isPlaceGroup(entry.key()); });
    filter.set(std::move(placeOnly));

    FamilyFilter noClasses = filter();
    noClasses.classes.clear();
    filter.set(std::move(noClasses));

    glyphText.set(QString());
}

// No value means no search is on; zero means the search found no library family. The set may also
// hold catalog families, so its size will not do: 5 matches with 2 from the catalog give 3.
std::optional<int> AppModel::searchMatchCount() const {
    const std::optional<FamilyIDSet>& matches = filter().searchMatches;
    if (!matches) {
        return std::nullopt;
    }
    const FamilyList& rows = families();
    return int(std::count_if(rows.begin(), rows.end(),
                             [&](const FamilySummary& family) { return matches->contains(family.id); }));
}

std::vector<std::uint32_t> AppModel::glyphQuery() const {
    return GlyphQuery::scalars(glyphText());
}
