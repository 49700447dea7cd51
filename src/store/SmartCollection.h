#pragma once

#include "filter/FamilyFilter.h"
#include "records/Text.h"

#include <QString>
#include <QStringList>

#include <map>

// A saved filter: a name with the filter's class choices, its choices in the
// other groups, a search text and the library-only switch. It holds no
// families; showing it applies the filter again.
struct SmartCollection {
    using Groups = std::map<QString, QStringList, Text::CodePointLess>;

    QString id;
    QString name;
    // Sorted by code point.
    QStringList classes;
    // Group key to chosen values, each list sorted by code point; no empty
    // lists, except in a hand-edited file.
    Groups groups;
    // Trimmed; empty means no search.
    QString search;
    bool libraryOnly = true;

    bool operator==(const SmartCollection&) const = default;

    SmartCollection() = default;
    // An unsaved smart collection from the current filter and search: the
    // name as given, the filter's choices in normal form, the search trimmed.
    SmartCollection(QString id, QString name, const FamilyFilter& filter, const QString& search);
    // The same with a fresh id.
    SmartCollection(QString name, const FamilyFilter& filter, const QString& search);

    // A fresh random UUID as upper-case text.
    static QString defaultID();

    // The filter's classes sorted by code point.
    static QStringList normalClasses(const FamilyFilter& filter);
    // The filter's non-empty groups, each sorted by code point.
    static Groups normalGroups(const FamilyFilter& filter);

    // The saved choices as a filter, without search or glyph matches; the
    // caller applies `search` itself.
    FamilyFilter filter() const;
    // True when the filter's choices and the trimmed search are the saved
    // ones; the filter's match sets play no part.
    bool matches(const FamilyFilter& filter, const QString& search) const;
    // A class, a non-empty group or a search: the provider switch alone is
    // no criterion.
    static bool hasCriteria(const FamilyFilter& filter, const QString& search);
    static bool canSave(const FamilyFilter& filter, const QString& search);

    // One line: the classes, each group's values, the search and the
    // provider switch, joined by "; ".
    QString summary() const;
};
