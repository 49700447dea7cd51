/*
 * Decides which font families pass the user's choices and converts those choices to and from a
 * property list. A choice is a value stored under a group title; a title with a built-in meaning
 * is tested against that property of the family, and other titles against its tags. A family must
 * pass the search sets, the class choice and each non-empty group, but within a group one fitting
 * value is enough. The library, collection and provider groups together stand for one selected
 * place, which setPlace keeps exclusive and place reads back.
 */
#include "filter/FamilyFilter.h"

#include "platform/UserDefaults.h"
#include "records/Text.h"

#include <QDateTime>

namespace {

// The first value in code-point order of the canonical forms.
std::optional<QString> smallest(const QSet<QString>& values) {
    // Sets have no fixed order, so the minimum picks the value. It is returned as stored, not in
    // canonical form; an empty set gives nothing.
    std::optional<QString> best;
    std::optional<QString> bestCanonical;
    for (const QString& value : values) {
        const QString canonical = Text::nfc(value);
        if (!best || Text::codePointLess(canonical, *bestCanonical)) {
            best = value;
            bestCanonical = canonical;
        }
    }
    return best;
}

QStringList sorted(const QSet<QString>& values) {
    QStringList list(values.begin(), values.end());
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return Text::codePointLess(Text::nfc(a), Text::nfc(b)); });
    return list;
}

// An array whose every element is text, as the settings or a property list
// hand it over.
std::optional<QStringList> stringArray(const QVariant& value) {
    return UserDefaults::stringList(value);
}

bool contains(const TextSet& set, const QString& value) {
    // A decomposed value, such as e followed by U+0301, is tried as given and then as U+00E9. The
    // entries of the set are not converted here.
    return set.find(value) != set.end() || set.find(Text::nfc(value)) != set.end();
}

} // namespace

// These texts also serve as keys or values in `groups` and in the property list, so changing one
// would orphan choices saved under the old text.
const QString FamilyFilter::libraryGroup = QStringLiteral("Library");
const QString FamilyFilter::collectionsGroup = QStringLiteral("Collections");
const QString FamilyFilter::providersGroup = QStringLiteral("Providers");
const QString FamilyFilter::hasItalic = QStringLiteral("Has italic");
const QString FamilyFilter::active = QStringLiteral("Active");
const QString FamilyFilter::recentlyAdded = QStringLiteral("Recently Added");
const QString FamilyFilter::noClass = QStringLiteral("No class yet");

QString FamilyFilter::title(Extra extra) {
    switch (extra) {
    case Extra::foundry: return QStringLiteral("Foundry");
    case Extra::weight: return QStringLiteral("Weight");
    case Extra::width: return QStringLiteral("Width");
    case Extra::attributes: return QStringLiteral("Attributes");
    case Extra::state: return FamilyFilter::libraryGroup;
    case Extra::collection: return FamilyFilter::collectionsGroup;
    case Extra::provider: return FamilyFilter::providersGroup;
    }
    return {};
}

// Must stay the inverse of title(). A title not listed gives nothing, which matchesChoice takes to
// mean a tag group.
std::optional<FamilyFilter::Extra> FamilyFilter::extra(const QString& title) {
    static const QHash<QString, Extra> byTitle{
        {QStringLiteral("Foundry"), Extra::foundry},   {QStringLiteral("Weight"), Extra::weight},
        {QStringLiteral("Width"), Extra::width},       {QStringLiteral("Attributes"), Extra::attributes},
        {libraryGroup, Extra::state},                  {collectionsGroup, Extra::collection},
        {providersGroup, Extra::provider},
    };
    const auto it = byTitle.constFind(title);
    if (it == byTitle.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// An entry that is absent or of the wrong type leaves its member at the default and does not undo
// the others.
FamilyFilter::FamilyFilter(const std::optional<QVariantMap>& propertyList) {
    if (!propertyList) {
        return;
    }
    const QVariantMap& list = *propertyList;
    if (const auto classList = stringArray(list.value(QStringLiteral("classes")))) {
        classes = QSet<QString>(classList->begin(), classList->end());
    }
    const QVariant only = list.value(QStringLiteral("libraryOnly"));
    // Taken strictly: a number 1 or the text "true" could be converted but is ignored.
    if (only.typeId() == QMetaType::Bool) {
        libraryOnly = only.toBool();
    }
    const QVariant groupValue = list.value(QStringLiteral("groups"));
    QVariantMap map;
    if (groupValue.typeId() == QMetaType::QVariantMap) {
        map = groupValue.toMap();
    } else if (groupValue.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = groupValue.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it) {
            map.insert(it.key(), *it);
        }
    } else {
        return;
    }
    // Filled aside and moved into `groups` at the end, so a bad entry halfway leaves no partial
    // result.
    QHash<QString, QSet<QString>> read;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const auto values = stringArray(*it);
        if (!values) {
            // One entry of another type discards every group.
            return;
        }
        if (!values->isEmpty()) {
            read.insert(it.key(), QSet<QString>(values->begin(), values->end()));
        }
    }
    groups = std::move(read);
}

// A filter read from a property list may have values in several of the three groups; the first
// non-empty one in this order wins, and within it the smallest value. With Collections {B, A} and
// Library {Active} the place is collection A.
FamilyFilter::Place FamilyFilter::place() const {
    const std::pair<const QString*, Place::Kind> order[] = {
        {&FamilyFilter::providersGroup, Place::Kind::provider},
        {&FamilyFilter::collectionsGroup, Place::Kind::collection},
        {&FamilyFilter::libraryGroup, Place::Kind::scope},
    };
    for (const auto& [key, kind] : order) {
        const auto it = groups.constFind(*key);
        if (it != groups.constEnd() && !it->isEmpty()) {
            return Place{kind, *smallest(*it)};
        }
    }
    return Place::all();
}

void FamilyFilter::setPlace(const Place& place) {
    // All three are cleared before one is set, so no two hold a value. The empty sets left behind
    // count as no choice in matches and are not saved.
    groups[FamilyFilter::collectionsGroup] = {};
    groups[FamilyFilter::libraryGroup] = {};
    groups[FamilyFilter::providersGroup] = {};
    switch (place.kind) {
    case Place::Kind::scope: groups[FamilyFilter::libraryGroup] = {place.text}; break;
    case Place::Kind::collection: groups[FamilyFilter::collectionsGroup] = {place.text}; break;
    case Place::Kind::provider: groups[FamilyFilter::providersGroup] = {place.text}; break;
    case Place::Kind::all: break;
    }
}

void FamilyFilter::togglePlace(const Place& place) {
    setPlace(this->place() == place ? Place::all() : place);
}

void FamilyFilter::toggleChoice(const QString& key, const QString& value, bool exclusive) {
    // With {A, B} stored, an exclusive A gives {A}, and A again gives the empty set. Other groups
    // are untouched, so changing a place group here does not clear the other two as setPlace
    // would.
    QSet<QString> set = groups.value(key);
    if (exclusive) {
        set = (set.size() == 1 && set.contains(value)) ? QSet<QString>{} : QSet<QString>{value};
    } else if (set.contains(value)) {
        set.remove(value);
    } else {
        set.insert(value);
    }
    groups.insert(key, set);
}

bool FamilyFilter::showsProviderFamilies() const {
    const Place::Kind kind = place().kind;
    // A collection or provider place overrides libraryOnly. matches applies the same rule to
    // families with a negative id, so the two must change together.
    if (kind == Place::Kind::collection || kind == Place::Kind::provider) {
        return true;
    }
    return !libraryOnly;
}

bool FamilyFilter::isRecentlyAdded(const FamilySummary& family, double now) {
    return isRecentlyAdded(family.added, now);
}

bool FamilyFilter::isRecentlyAdded(double added, double now) {
    // An added time of 0 or less never counts as recent, and neither does one exactly
    // recentSeconds ago.
    return added > 0 && now - added < recentSeconds;
}

bool FamilyFilter::matchesChoice(const FamilySummary& family, std::optional<Extra> extra, const QString& value,
                                 const QSet<std::int64_t>& activeFamilies, double now) {
    if (!extra) {
        return contains(family.tags, value);
    }
    switch (*extra) {
    case Extra::foundry: return Text::nfc(family.foundry) == Text::nfc(value);
    case Extra::weight: return contains(family.weightRanges, value);
    case Extra::width: return contains(family.widthRanges, value);
    case Extra::attributes: return value == hasItalic && family.hasItalic;
    case Extra::state:
        if (value == active) {
            return activeFamilies.contains(family.id);
        }
        if (value == recentlyAdded) {
            return isRecentlyAdded(family, now);
        }
        return false;
    case Extra::collection: return contains(family.collections, value);
    case Extra::provider: return family.provider && Text::nfc(*family.provider) == Text::nfc(value);
    }
    return false;
}

bool FamilyFilter::matches(const FamilySummary& family, const QSet<std::int64_t>& activeFamilies,
                           bool ignoringClasses, const std::optional<QString>& ignoringGroup,
                           std::optional<double> now) const {
    // An unset search limits nothing, whereas a set that is empty rejects every family.
    if (searchMatches && !searchMatches->contains(family.id)) {
        return false;
    }
    if (glyphMatches && !glyphMatches->contains(family.id)) {
        return false;
    }
    if (family.id < 0 && libraryOnly) {
        const Place::Kind kind = place().kind;
        if (kind == Place::Kind::scope || kind == Place::Kind::all) {
            return false;
        }
    }
    if (!ignoringClasses && !classes.isEmpty()) {
        bool fits = false;
        for (const QString& name : classes) {
            // A family without a class fits only the noClass entry, and that entry is never
            // compared as a class name.
            if (name == noClass ? !family.familyClass
                                : (family.familyClass && Text::nfc(*family.familyClass) == Text::nfc(name))) {
                fits = true;
                break;
            }
        }
        if (!fits) {
            return false;
        }
    }
    // Fixed once so that all values are judged at the same instant; a caller testing many families
    // can pass `now` to the same end.
    const double time = now ? *now : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // Groups narrow and values widen: with Weight {Light, Bold} and Foundry {X}, a Bold family
    // from X passes, but one from another foundry does not. Ignoring a group tells what would pass
    // if it had no choice.
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (it->isEmpty() || (ignoringGroup && it.key() == *ignoringGroup)) {
            continue;
        }
        const std::optional<Extra> kind = extra(it.key());
        bool any = false;
        for (const QString& value : *it) {
            if (matchesChoice(family, kind, value, activeFamilies, time)) {
                any = true;
                break;
            }
        }
        if (!any) {
            return false;
        }
    }
    return true;
}

// The search and glyph matches are not written, so a filter read back has neither.
QVariantMap FamilyFilter::propertyList() const {
    QVariantMap groupMap;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        if (!it->isEmpty()) {
            groupMap.insert(it.key(), sorted(*it));
        }
    }
    return QVariantMap{
        {QStringLiteral("classes"), sorted(classes)},
        {QStringLiteral("groups"), groupMap},
        {QStringLiteral("libraryOnly"), libraryOnly},
    };
}

FamilyFilter FamilyFilter::pruned(const QSet<QString>& knownClasses,
                                  const std::function<QStringList(const QString&)>& choices) const {
    FamilyFilter result = *this;
    // Compared by exact text, not in canonical form as in matches. `knownClasses` must include
    // noClass for that choice to survive.
    result.classes.intersect(knownClasses);
    for (auto it = result.groups.begin(); it != result.groups.end(); ++it) {
        // Without a `choices` function nothing counts as offered, and every group is emptied.
        const QStringList offered = choices ? choices(it.key()) : QStringList{};
        it->intersect(QSet<QString>(offered.begin(), offered.end()));
    }
    // Reduces the three place groups to one value, after the pruning so that a lost place gives
    // way to the next. With Providers {P} not offered and Library {Active} still offered, the
    // place becomes Active.
    result.setPlace(result.place());
    return result;
}
