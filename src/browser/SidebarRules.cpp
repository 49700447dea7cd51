/*
 * Works out what the sidebar shows and does from the values passed in, without touching a widget
 * or keeping changing state. Places are listed for the arrow keys and clicks are turned into
 * actions; counts become texts to draw or to read aloud. The stored order of the filter sections
 * is repaired by filterOrder before it is used or changed. Foundry rows take two steps:
 * foundryCandidates filters and sorts the names, and foundryRows searches or shortens that list,
 * relying on its order.
 */
#include "browser/SidebarRules.h"

#include "library/GlyphCatalog.h"
#include "model/CatalogTypes.h"
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <algorithm>

namespace SidebarRules {

namespace {

const QString unknownFoundry = QStringLiteral("Unknown");

// Covers the tab and Unicode space separators, the no-break space among them, but not line breaks.
bool isHorizontalSpace(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

// The arrow keys walk this list by index, so its order is the order of travel. It holds at least
// the first two places, and smart collections are not in it.
std::vector<Place> keyboardOrder(const QStringList& collectionNames) {
    std::vector<Place> order{Place::all(), Place::scope(FamilyFilter::recentlyAdded)};
    for (const QString& name : collectionNames) {
        order.push_back(Place::collection(name));
    }
    for (const FontProvider provider : allFontProviders()) {
        order.push_back(Place::provider(toString(provider)));
    }
    return order;
}

// Stops at both ends instead of wrapping: from the last of five places, a step of 1 stays there. A
// current place that is not in the list counts as the first, so a step of 1 leads to the second.
// The empty list must be caught first, since clamp needs an upper bound no lower than 0.
Place moveTarget(const std::vector<Place>& order, const Place& current, int step) {
    if (order.empty()) {
        return current;
    }
    const auto found = std::find(order.begin(), order.end(), current);
    // Signed on purpose: position + step may fall below zero before it is clamped.
    const long position = found == order.end() ? 0 : long(found - order.begin());
    const long last = long(order.size()) - 1;
    return order[std::size_t(std::clamp(position + step, 0L, last))];
}

// Reads back the text that keyboardOrder writes with toString; a provider place with an
// unrecognised name is no catalog.
bool isCatalogPlace(const Place& place) {
    return place.kind == Place::Kind::provider && fontProviderFromString(place.text).has_value();
}

// A catalog opens when another place is current; clicking it again falls through to toggle. The
// place for all families is set even when it is already current, so it never toggles off.
PlaceAction clickAction(const Place& clicked, const Place& current) {
    if (isCatalogPlace(clicked) && !(clicked == current)) {
        return PlaceAction::showCatalog;
    }
    if (clicked.kind == Place::Kind::all) {
        return PlaceAction::setAll;
    }
    return PlaceAction::toggle;
}

bool importEnabled(bool isReady, bool hasOpenFailure, bool needsLibraryFolder) {
    return isReady && !hasOpenFailure && !needsLibraryFolder;
}

// Used for texts that are drawn. The help and accessibility texts use QString::number, which adds
// no group separators.
QString groupedCount(std::int64_t count) {
    return Text::userLocale().toString(qlonglong(count));
}

QString accessibilityValue(bool selected, std::int64_t count) {
    return (selected ? QStringLiteral("selected, ") : QString()) + QString::number(count) +
           QStringLiteral(" families");
}

QString recentlyAddedHelp() {
    return QStringLiteral("Added in the last ") + QString::number(qlonglong(FamilyFilter::recentDays)) +
           QStringLiteral(" days");
}

// A family counts once for each collection it lists: one in A and B and another in A give A 2 and
// B 1. A collection without families has no entry, so read it with value(), which gives 0.
QHash<QString, int> libraryCounts(const std::vector<FamilySummary>& families) {
    QHash<QString, int> counts;
    for (const FamilySummary& family : families) {
        for (const QString& name : family.collections) {
            ++counts[name];
        }
    }
    return counts;
}

// With 3 visible of 10 and some hidden, this reads "3 of 10"; otherwise just the visible number.
QString CollectionCount::text() const {
    if (!hidesSome()) {
        return groupedCount(visible);
    }
    return groupedCount(visible) + QStringLiteral(" of ") + groupedCount(library);
}

QString CollectionCount::help() const {
    QString help = QStringLiteral("Show only the families in this collection");
    if (hidesSome()) {
        // For 3 visible of 10 this says that 7 of its 10 families are hidden. The difference is
        // printed as it is, so hidesSome() may hold only while library is the larger.
        help += QStringLiteral(". Other filters are hiding ") + QString::number(library - visible) +
                QStringLiteral(" of its ") + QString::number(library) + QStringLiteral(" families.");
    }
    return help;
}

QString CollectionCount::accessibilityValue(bool selected) const {
    const QString prefix = selected ? QStringLiteral("selected, ") : QString();
    if (hidesSome()) {
        return prefix + QString::number(visible) + QStringLiteral(" of ") + QString::number(library) +
               QStringLiteral(" families, the rest hidden by other filters");
    }
    return prefix + QString::number(visible) + QStringLiteral(" families");
}

CollectionMenuState collectionMenu(const QStringList& selectedNames, const QStringList& collectionFamilies) {
    CollectionMenuState state;
    state.hasSelectionItems = !selectedNames.isEmpty();
    // One selected family in the collection is enough, so a mixed selection can still be removed.
    // Export looks only at the collection, not at the selection.
    state.canRemove = std::any_of(selectedNames.begin(), selectedNames.end(),
                                  [&](const QString& name) { return collectionFamilies.contains(name); });
    state.canExport = !collectionFamilies.isEmpty();
    return state;
}

bool canUseCurrentFilters(bool canSave, bool isShown) {
    return canSave && !isShown;
}

QString smartHelp(const QString& summary) {
    return QStringLiteral("Smart collection: ") + summary;
}

// The known ids in their default order. They are also what the stored order contains, what
// chosenCount compares and the keys of the filter's groups, so renaming one makes filterOrder drop
// it from a stored order.
const QStringList& filterIDs() {
    static const QStringList ids{QStringLiteral("Class"), QStringLiteral("Format"), QStringLiteral("Foundry"),
                                 QStringLiteral("Weight"), QStringLiteral("Width"), QStringLiteral("Style"),
                                 QStringLiteral("Tone"), QStringLiteral("Use"), QStringLiteral("Glyph")};
    return ids;
}

// Gives each known id exactly once, whatever was stored. "Width,Other,Width,Tone" yields Width and
// Tone, then the missing ids in default order, so a newly added section appears at the end. Pieces
// are not trimmed: one with a space before it is dropped.
QStringList filterOrder(const QString& stored) {
    QStringList order;
    for (const QString& piece : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (filterIDs().contains(piece) && !order.contains(piece)) {
            order.append(piece);
        }
    }
    for (const QString& id : filterIDs()) {
        if (!order.contains(id)) {
            order.append(id);
        }
    }
    return order;
}

QString movedFilterOrder(const QString& stored, const std::set<int>& offsets, int destination) {
    const QStringList order = filterOrder(stored);
    QStringList moved;
    QStringList kept;
    // The offsets index the repaired order, not the pieces of the stored string. Walking by
    // position keeps both the moved and the kept items in their relative order.
    for (int i = 0; i < order.size(); ++i) {
        (offsets.count(i) ? moved : kept).append(order[i]);
    }
    // The destination counts positions before the move: the moved items go
    // before the item that stood there.
    int insertAt = destination;
    // Each item taken from before the destination shifts it down by one. Moving offset 0 to
    // destination 3 in the default order inserts at 2 of the kept items: Format, Foundry, Class,
    // Weight.
    for (const int offset : offsets) {
        if (offset < destination) {
            --insertAt;
        }
    }
    insertAt = std::clamp(insertAt, 0, int(kept.size()));
    for (int i = 0; i < moved.size(); ++i) {
        kept.insert(insertAt + i, moved[i]);
    }
    return kept.join(QLatin1Char(','));
}

// Classes have their own set, and the glyph search counts as a single choice however long it is.
// The other sections are looked up by id, where a missing group counts as 0.
int chosenCount(const QString& sectionID, const FamilyFilter& filter, bool glyphQueryIsEmpty) {
    if (sectionID == QLatin1String("Class")) {
        return int(filter.classes.size());
    }
    if (sectionID == QLatin1String("Glyph")) {
        return glyphQueryIsEmpty ? 0 : 1;
    }
    return int(filter.groups.value(sectionID).size());
}

// An option that the vocabulary lacks gets its own name as the tip.
QString optionToolTip(const QString& option) {
    const auto& table = Vocabulary::byName();
    const auto found = table.constFind(option);
    return found == table.cend() ? option : found->meaning;
}

// Trims the ends only: "  old style " becomes "old style". A query of nothing but spaces gives an
// empty string, which foundryRows treats as no search.
QString trimmedQuery(const QString& query) {
    qsizetype begin = 0;
    qsizetype end = query.size();
    while (begin < end && isHorizontalSpace(query.at(begin))) {
        ++begin;
    }
    while (end > begin && isHorizontalSpace(query.at(end - 1))) {
        --end;
    }
    return query.mid(begin, end - begin);
}

QStringList foundryCandidates(const QStringList& foundries, const QHash<QString, int>& counts,
                              const QSet<QString>& chosen, bool resultsEmpty) {
    QStringList candidates;
    for (const QString& name : foundries) {
        if (!resultsEmpty || counts.value(name) >= 1 || chosen.contains(name)) {
            candidates.append(name);
        }
    }
    // "Unknown" goes last whatever its count, then higher counts come first, and ties go by code
    // point so the order does not depend on the locale. With Unknown 40, A 3, B 7 and C 3 the
    // result is B, A, C, Unknown.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QString& a, const QString& b) {
        const bool aUnknown = a == unknownFoundry;
        const bool bUnknown = b == unknownFoundry;
        if (aUnknown != bUnknown) {
            return bUnknown;
        }
        const int aCount = counts.value(a);
        const int bCount = counts.value(b);
        if (aCount != bCount) {
            return aCount > bCount;
        }
        return Text::codePointLess(a, b);
    });
    return candidates;
}

FoundryRows foundryRows(const QStringList& candidates, const QSet<QString>& chosen, const QString& query,
                        bool showAll) {
    FoundryRows result;
    const QString needle = trimmedQuery(query);
    // A search looks through the whole candidate list and ignores both the cap and showAll. It
    // returns without a toggle text, and chosen foundries that do not match are left out.
    if (!needle.isEmpty()) {
        for (const QString& name : candidates) {
            if (name.contains(needle, Qt::CaseInsensitive)) {
                result.rows.append(name);
            }
        }
        result.noMatch = result.rows.isEmpty();
        return result;
    }
    if (showAll) {
        result.rows = candidates;
    } else {
        result.rows = candidates.mid(0, foundryCap);
        // Chosen foundries stay in view, so they can always be turned off.
        QStringList extra;
        for (const QString& name : chosen) {
            if (!result.rows.contains(name)) {
                extra.append(name);
            }
        }
        // A set has no fixed order, so without sorting these rows could change places between
        // refreshes. They come after the capped ones, so the list can be longer than foundryCap.
        Text::sortByCodePoint(extra);
        result.rows += extra;
    }
    // Compares the candidates, not the rows, so "Show fewer" remains on offer while all are shown.
    // Exactly foundryCap candidates need no toggle.
    if (candidates.size() > foundryCap) {
        result.toggleText = showAll ? QStringLiteral("Show fewer")
                                    : QStringLiteral("Show all ") + groupedCount(candidates.size());
    }
    return result;
}

std::vector<GlyphLine> glyphLines(const std::vector<std::uint32_t>& query) {
    std::vector<GlyphLine> lines;
    // The cap limits only the lines; glyphResult still speaks of the whole query.
    for (std::size_t i = 0; i < query.size() && i < std::size_t(glyphLineCap); ++i) {
        const std::uint32_t point = query[i];
        const QString label = GlyphEntry::codePointLabel(point);
        const QString name = GlyphEntry::unicodeName(point).value_or(QString());
        QString text;
        // A code point with nothing to see starts directly with its label. One beyond the basic
        // plane becomes two QChars, which is why it goes through fromUcs4.
        if (GlyphEntry::isVisibleScalar(point)) {
            const char32_t character = point;
            text = QString::fromUcs4(&character, 1) + QStringLiteral("  ");
        }
        text += label + QStringLiteral("  ") + name;
        // The last value falls back to the label, so a code point without a name still has
        // something to be called.
        lines.push_back({point, text, name.isEmpty() ? label : name});
    }
    return lines;
}

// No query or no matches value means no line at all, whereas an empty set gives "0 families have
// it". One family and two code points give "1 family has all of them".
std::optional<QString> glyphResult(const std::vector<std::uint32_t>& query,
                                   const std::optional<QSet<std::int64_t>>& matches) {
    if (query.empty() || !matches) {
        return std::nullopt;
    }
    const QString subject = matches->size() == 1
                                ? QStringLiteral("1 family has ")
                                : groupedCount(matches->size()) + QStringLiteral(" families have ");
    return subject + (query.size() == 1 ? QStringLiteral("it") : QStringLiteral("all of them"));
}

} // namespace SidebarRules
