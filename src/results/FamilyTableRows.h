#pragma once

#include "model/AppModel.h"
#include "records/Text.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The table mode's own order of the visible families and the texts of its
// columns. The table sorts its copy of the list at most once per listing
// revision and sort order.
namespace FamilyTableRows {

// The eight columns, left to right.
enum class Column { family, foundry, familyClass, styles, glyphs, stemRatio, state, tags };
inline constexpr int columnCount = 8;
QString title(Column column);
// Family, Foundry, Styles and Glyphs sort; the others do not.
bool sortable(Column column);

// One comparator: a column in a direction. The table starts by name in the
// file manager's order (case-insensitive, numbers by value); a header click
// sorts by that column in plain order: numbers numerically, text by code
// point.
struct SortKey {
    Column column = Column::family;
    bool ascending = true;
    bool localized = false;
    bool operator==(const SortKey&) const = default;
};
using SortOrder = std::vector<SortKey>;
SortOrder initialOrder();
// The order after a header click: that column first, the earlier keys after
// it as tie breakers.
SortOrder clicked(const SortOrder& current, Column column, bool ascending);

// The sorted copy: the listing it was made from (its rows are shared, not
// copied) and the positions in it, in table order.
class SortedRows final {
public:
    // Sorts again when the revision or the order differ from the last sort;
    // true when it sorted.
    bool update(std::int64_t revision, const SortOrder& order, const FamilyRows& visible);
    // Whether update would sort.
    bool stale(std::int64_t revision, const SortOrder& order) const {
        return revision != revision_ || order != order_;
    }

    std::size_t size() const { return index_.size(); }
    const FamilySummary& operator[](std::size_t i) const { return source_[std::size_t(index_[i])]; }
    std::optional<std::size_t> rowOf(std::int64_t id) const;
    std::int64_t revision() const { return revision_; }
    int sortCount() const { return sorts_; }

private:
    std::int64_t revision_ = -1;
    SortOrder order_;
    FamilyRows source_;
    std::vector<int> index_;
    int sorts_ = 0;
};

// Texts of the cells.
// A count grouped in the user's locale.
QString count(std::int64_t value, const QLocale& locale = Text::userLocale());
QString className(const FamilySummary& family); // "None" without a class
QString stemRatio(const std::optional<double>& ratio);
QString stateText(AppModel::ActiveState state);
// The tags that are not class names, in plain order, joined by ", ".
QString tags(const FamilySummary& family);

} // namespace FamilyTableRows
