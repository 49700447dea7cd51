#pragma once

#include "filter/FamilyFilter.h"
#include "records/LibraryRecords.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

// The sidebar's rules, apart from its widgets: the order the arrow keys walk,
// what a click on a place does, the counts and texts of the rows, the order
// of the filter sections, the foundry list and the glyph lines.
namespace SidebarRules {

using Place = FamilyFilter::Place;

// ----- Places -----

// The places the arrow keys walk: All, Recently Added, each collection in
// the order given, each catalog provider.
std::vector<Place> keyboardOrder(const QStringList& collectionNames);
// The place one step up (-1) or down (+1) from the current one, clamped to
// the ends; a current place that is not in the order counts as the first.
Place moveTarget(const std::vector<Place>& order, const Place& current, int step);
// A place that is a known catalog provider's.
bool isCatalogPlace(const Place& place);

// What a click on a place row (other than a collection's) does.
enum class PlaceAction { showCatalog, setAll, toggle };
PlaceAction clickAction(const Place& clicked, const Place& current);

// The import row takes clicks only once a library is open and healthy.
bool importEnabled(bool isReady, bool hasOpenFailure, bool needsLibraryFolder);

// ----- Counts and texts -----

// A count with the user's digit grouping.
QString groupedCount(std::int64_t count);
// "selected, " when selected, then the plain count and " families".
QString accessibilityValue(bool selected, std::int64_t count);
// The help text of Recently Added.
QString recentlyAddedHelp();

// How many library families each collection holds, by collection name.
QHash<QString, int> libraryCounts(const std::vector<FamilySummary>& families);

// The count, help text and accessibility value of a collection row: visible
// is the count under the other filters, library what it holds in the library.
struct CollectionCount {
    int visible = 0;
    int library = 0;

    bool hidesSome() const { return visible < library; }
    QString text() const;
    QString help() const;
    QString accessibilityValue(bool selected) const;
};

// What the collection menu offers for the selection.
struct CollectionMenuState {
    bool hasSelectionItems = false; // "Add Selected Families", "Remove Selected Families"
    bool canRemove = false;
    bool canExport = false;
};
CollectionMenuState collectionMenu(const QStringList& selectedNames, const QStringList& collectionFamilies);

// "Use Current Filters" of a smart collection's menu.
bool canUseCurrentFilters(bool canSave, bool isShown);
QString smartHelp(const QString& summary);

// ----- Filter sections -----

// The nine section ids in their default order.
const QStringList& filterIDs();
// The stored order, repaired: known ids only, each once, the missing ones
// appended in the default order. Never writes anything.
QStringList filterOrder(const QString& stored);
// The stored text after moving the sections at the offsets before the one at
// destination (the count of sections: to the end).
QString movedFilterOrder(const QString& stored, const std::set<int>& offsets, int destination);

// The number a section header's badge shows (0: no badge).
int chosenCount(const QString& sectionID, const FamilyFilter& filter, bool glyphQueryIsEmpty);
// The tool-tip of an option: the tag's meaning when it names a tag.
QString optionToolTip(const QString& option);

// ----- Foundries -----

// The foundry search text without spaces and tabs at either end.
QString trimmedQuery(const QString& query);

// The foundries the section may list, in their order: "Unknown" last, then
// the higher count first, then by code point. With an empty results list
// only foundries with families or chosen ones.
QStringList foundryCandidates(const QStringList& foundries, const QHash<QString, int>& counts,
                              const QSet<QString>& chosen, bool resultsEmpty);

struct FoundryRows {
    QStringList rows;
    bool noMatch = false;              // "No foundry matches" stands instead of rows
    std::optional<QString> toggleText; // "Show all N" or "Show fewer"
};
inline constexpr int foundryCap = 12;
FoundryRows foundryRows(const QStringList& candidates, const QSet<QString>& chosen, const QString& query,
                        bool showAll);

// ----- Glyph search -----

inline constexpr int glyphLineCap = 6;

struct GlyphLine {
    std::uint32_t point = 0;
    QString text;
    QString toolTip;
};
// The lines of the first six code points.
std::vector<GlyphLine> glyphLines(const std::vector<std::uint32_t>& query);
// "1 family has it", "1,234 families have all of them"; none while no
// search has ended or nothing is asked.
std::optional<QString> glyphResult(const std::vector<std::uint32_t>& query,
                                   const std::optional<QSet<std::int64_t>>& matches);

} // namespace SidebarRules
