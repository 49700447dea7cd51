/*
 * Sorts a list of positions over the shared listing, leaving the families where they are, and
 * makes the cell texts. A header click turns the current keys into a new order, update rebuilds
 * the positions when that order or the revision differs from the last sort, and readers reach a
 * row through them. Keys are tried in turn until one tells two families apart.
 */
#include "results/FamilyTableRows.h"

#include "records/Text.h"
#include "records/Vocabulary.h"

#include "model/FamilySort.h"

#include <algorithm>
#include <numeric>

namespace FamilyTableRows {

QString title(Column column) {
    switch (column) {
    case Column::family: return QStringLiteral("Family");
    case Column::foundry: return QStringLiteral("Foundry");
    case Column::familyClass: return QStringLiteral("Class");
    case Column::styles: return QStringLiteral("Styles");
    case Column::glyphs: return QStringLiteral("Glyphs");
    case Column::stemRatio: return QStringLiteral("Stem ratio");
    case Column::state: return QStringLiteral("State");
    case Column::tags: return QStringLiteral("Tags");
    }
    return {};
}

bool sortable(Column column) {
    return column == Column::family || column == Column::foundry || column == Column::styles ||
           column == Column::glyphs;
}

SortOrder initialOrder() { return {SortKey{Column::family, true, true}}; }

// Keys are matched by column alone, so a column occurs once at most. From the localized family
// key, a click on Glyphs gives glyphs, family; a click on Family then gives family, glyphs, with
// the plain family key replacing the localized one.
SortOrder clicked(const SortOrder& current, Column column, bool ascending) {
    SortOrder next{SortKey{column, ascending, false}};
    for (const SortKey& key : current) {
        if (key.column != column) {
            next.push_back(key);
        }
    }
    return next;
}

namespace {

// Every column but foundry reads as the name, and number below takes every column but styles as
// glyphs. A new sortable column needs its own branch here.
const QString& text(const FamilySummary& f, Column column) { return column == Column::foundry ? f.foundry : f.name; }

std::int64_t number(const FamilySummary& f, Column column) {
    return column == Column::styles ? f.faceCount : f.glyphCount;
}

} // namespace

bool SortedRows::update(std::int64_t revision, const SortOrder& order, const FamilyRows& visible) {
    if (!stale(revision, order)) {
        return false;
    }
    revision_ = revision;
    order_ = order;
    // The positions mean something only for this listing, so both are replaced in the same call.
    source_ = visible;
    ++sorts_;

    const int n = int(source_.size());
    index_.resize(std::size_t(n));
    // Each sort starts from the listing's order, not from the previous table order, so full ties
    // do not depend on earlier clicks.
    std::iota(index_.begin(), index_.end(), 0);

    // The file manager's order compares ranks, made once per text.
    std::vector<std::vector<int>> ranks(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (order[k].localized) {
            std::vector<QString> texts;
            texts.reserve(std::size_t(n));
            for (int i = 0; i < n; ++i) {
                texts.push_back(text(source_[std::size_t(i)], order[k].column));
            }
            // Ranks are indexed by position in the listing, as the comparator's a and b are. The
            // entry of a plain key stays empty and is not read.
            ranks[k] = FamilySorting::textRanks(texts);
        }
    }

    std::stable_sort(index_.begin(), index_.end(), [&](int a, int b) {
        const FamilySummary& x = source_[std::size_t(a)];
        const FamilySummary& y = source_[std::size_t(b)];
        for (std::size_t k = 0; k < order.size(); ++k) {
            const SortKey& key = order[k];
            int c = 0;
            if (key.localized) {
                const int p = ranks[k][std::size_t(a)];
                const int q = ranks[k][std::size_t(b)];
                c = p < q ? -1 : (q < p ? 1 : 0);
            } else if (key.column == Column::styles || key.column == Column::glyphs) {
                const auto p = number(x, key.column);
                const auto q = number(y, key.column);
                c = p < q ? -1 : (q < p ? 1 : 0);
            } else {
                const QString& p = text(x, key.column);
                const QString& q = text(y, key.column);
                c = Text::codePointLess(p, q) ? -1 : (Text::codePointLess(q, p) ? 1 : 0);
            }
            if (c != 0) {
                // Descending tests for c > 0 and does not negate the ascending answer, so equal
                // rows never count as less than each other. With 4 and 12 styles c is -1: true
                // ascending, false descending.
                return key.ascending ? c < 0 : c > 0;
            }
        }
        // A tie on every key is no order either way, and the stable sort then keeps the listing's
        // order.
        return false;
    });
    return true;
}

std::optional<std::size_t> SortedRows::rowOf(std::int64_t id) const {
    for (std::size_t i = 0; i < index_.size(); ++i) {
        if ((*this)[i].id == id) {
            return i;
        }
    }
    return std::nullopt;
}

QString count(std::int64_t value, const QLocale& locale) { return locale.toString(qlonglong(value)); }

QString className(const FamilySummary& family) {
    return family.familyClass ? *family.familyClass : QStringLiteral("None");
}

QString stemRatio(const std::optional<double>& ratio) {
    // Two decimals are always written, so 0.1 shows as 0.10; a missing ratio leaves the cell
    // blank.
    return ratio ? QString::asprintf("%.2f", *ratio) : QString();
}

QString stateText(AppModel::ActiveState state) {
    return state == AppModel::ActiveState::off ? QString() : QStringLiteral("On");
}

QString tags(const FamilySummary& family) {
    QStringList kept;
    for (const QString& tag : family.tags) { // already in plain order
        if (!Vocabulary::isClass(tag)) {
            kept.append(tag);
        }
    }
    return kept.join(QStringLiteral(", "));
}

} // namespace FamilyTableRows
