/*
 * Converts between a live filter and its saved form, and compares the two. Saving puts the choices
 * into one normal form: NFC text, sorted lists, no empty groups and a trimmed search. matches
 * brings the live filter into the same form, so plain equality is enough. filter goes the other
 * way and rebuilds a FamilyFilter from the saved choices, leaving the search text to the caller.
 */
#include "store/SmartCollection.h"

#include <QUuid>

#include <algorithm>

namespace {
// A QSet has no fixed order, so the list is sorted to make equal sets give equal lists.
// Normalizing comes first because it can change the code points that are sorted.
QStringList sortedByCodePoint(const QSet<QString>& values) {
    QStringList list;
    list.reserve(values.size());
    for (const QString& value : values) {
        list.append(Text::nfc(value));
    }
    Text::sortByCodePoint(list);
    return list;
}
} // namespace

// Inside the parentheses the names mean the parameters, not the members. The name is stored as
// given, so trimming and checking it is up to the caller.
SmartCollection::SmartCollection(QString id, QString name, const FamilyFilter& filter, const QString& search)
    : id(std::move(id))
    , name(std::move(name))
    , classes(normalClasses(filter))
    , groups(normalGroups(filter))
    , search(Text::nfc(search.trimmed()))
    , libraryOnly(filter.libraryOnly) {}

// defaultID is static, so it can run before the object's members exist.
SmartCollection::SmartCollection(QString name, const FamilyFilter& filter, const QString& search)
    : SmartCollection(defaultID(), std::move(name), filter, search) {}

QStringList SmartCollection::normalClasses(const FamilyFilter& filter) {
    return sortedByCodePoint(filter.classes);
}

SmartCollection::Groups SmartCollection::normalGroups(const FamilyFilter& filter) {
    Groups result;
    for (auto it = filter.groups.begin(); it != filter.groups.end(); ++it) {
        // A group whose choices were all cleared must equal one never used, or matches would
        // report a difference that selects nothing.
        if (!it->isEmpty()) {
            result[it.key()] = sortedByCodePoint(*it);
        }
    }
    return result;
}

FamilyFilter SmartCollection::filter() const {
    QVariantMap groupMap;
    for (const auto& [key, values] : groups) {
        groupMap.insert(key, values);
    }
    return FamilyFilter(QVariantMap{
        {QStringLiteral("classes"), classes},
        {QStringLiteral("groups"), groupMap},
        {QStringLiteral("libraryOnly"), libraryOnly},
    });
}

bool SmartCollection::matches(const FamilyFilter& filter, const QString& search) const {
    // The search gets the same trimming and NFC as in the constructor, so " mono " matches a saved
    // "mono".
    return normalClasses(filter) == classes && normalGroups(filter) == groups &&
           filter.libraryOnly == libraryOnly && Text::nfc(search.trimmed()) == this->search;
}

bool SmartCollection::hasCriteria(const FamilyFilter& filter, const QString& search) {
    const bool anyGroup = std::any_of(filter.groups.begin(), filter.groups.end(),
                                      [](const QSet<QString>& values) { return !values.isEmpty(); });
    return !filter.classes.isEmpty() || anyGroup || !search.trimmed().isEmpty();
}

bool SmartCollection::canSave(const FamilyFilter& filter, const QString& search) {
    return hasCriteria(filter, search);
}

QString SmartCollection::defaultID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Values of one group are joined by "or", the parts by a semicolon. Classes Sans and Serif, the
// search "mono" and libraryOnly off give "Sans or Serif; search: mono; with provider fonts".
QString SmartCollection::summary() const {
    QStringList parts;
    if (!classes.isEmpty()) {
        parts.append(classes.join(QStringLiteral(" or ")));
    }
    for (const auto& [key, values] : groups) {
        // A hand-edited file may hold an empty group: it chooses nothing.
        if (!values.isEmpty()) {
            parts.append(values.join(QStringLiteral(" or ")));
        }
    }
    if (!search.isEmpty()) {
        parts.append(QStringLiteral("search: ") + search);
    }
    if (!libraryOnly) {
        parts.append(QStringLiteral("with provider fonts"));
    }
    return parts.join(QStringLiteral("; "));
}
