/*
 * Shows the visible families as rows and keeps the view's selection and the model's in step. A
 * sort resets the table model, which drops the view's selection, so sortBy and modelChanged both
 * call showSelection afterwards to paint it again from the model. Edits by the user go the other
 * way through selectionEdited, and both directions share syncing_ so that neither sets off the
 * other. A row number holds only until the next sort; what must last is kept by family id.
 */
#include "results/FamilyTable.h"

#include "theme/ActiveTheme.h"
#include "theme/Controls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>

using FamilyTableRows::Column;

namespace {

// Draws the cells without the focus frame of the current cell: the table is
// a list of rows, and the selection shows where the keys are.
class RowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The view marks the current cell in the option it passes for painting. Clearing the mark
        // here changes the drawing only; the current index stays and the keys still start from it.
        option->state &= ~QStyle::State_HasFocus;
    }
};

} // namespace

FamilyTableModel::FamilyTableModel(AppModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {
    // Sorted before a view is attached, so no reset has to be announced. order_ already holds the
    // initial order from its member initializer.
    rows_.update(model_.visibleRevision(), order_, model_.visible());
}

int FamilyTableModel::rowCount(const QModelIndex& parent) const {
    // Qt also asks for the children of a cell. A flat table must answer 0 there, or it would look
    // like a tree.
    return parent.isValid() ? 0 : int(rows_.size());
}

int FamilyTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : FamilyTableRows::columnCount;
}

QVariant FamilyTableModel::data(const QModelIndex& index, int role) const {
    // The sorted rows do not check their range, so an invalid index or a row past the end has to
    // stop here.
    if (!index.isValid() || std::size_t(index.row()) >= rows_.size()) {
        return {};
    }
    const FamilySummary& f = rows_[std::size_t(index.row())];
    const auto column = Column(index.column());
    const bool number = column == Column::styles || column == Column::glyphs || column == Column::stemRatio;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case Column::family: return f.name;
        case Column::foundry: return f.foundry;
        case Column::familyClass: return FamilyTableRows::className(f);
        case Column::styles: return FamilyTableRows::count(f.faceCount);
        case Column::glyphs: return FamilyTableRows::count(f.glyphCount);
        case Column::stemRatio: return FamilyTableRows::stemRatio(f.shapeRatio);
        // The state is asked of the model at each paint and not kept with the rows, so a change of
        // activation needs a repaint but no sort.
        case Column::state: return FamilyTableRows::stateText(model_.activeState(f));
        case Column::tags: return FamilyTableRows::tags(f);
        }
        return {};
    case Qt::ForegroundRole:
        // A family without a class shows the word None, muted like the tags so that it does not
        // read as a class.
        if (column == Column::tags || (column == Column::familyClass && !f.familyClass)) {
            return QColor(ActiveTheme::muted());
        }
        if (column == Column::state) {
            return QColor(ActiveTheme::accent());
        }
        return QColor(ActiveTheme::ink());
    case Qt::TextAlignmentRole:
        return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::UserRole: return QVariant::fromValue(qint64(f.id));
    default: return {};
    }
}

QVariant FamilyTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The range check comes before the cast to Column. Row headers and the other roles fall
    // through to Qt's own answer.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < FamilyTableRows::columnCount) {
        return FamilyTableRows::title(Column(section));
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

void FamilyTableModel::setOrder(FamilyTableRows::SortOrder order) {
    // The order is stored first because resort compares it with the order of the last sort.
    // Setting an equal order on an unchanged listing therefore causes no reset.
    order_ = std::move(order);
    resort();
}

void FamilyTableModel::resort() {
    const std::int64_t revision = model_.visibleRevision();
    // A reset costs the view its selection and current cell, so it is announced only when update
    // is going to sort.
    if (!rows_.stale(revision, order_)) {
        return;
    }
    beginResetModel();
    rows_.update(revision, order_, model_.visible());
    endResetModel();
}

void FamilyTableModel::activationsChanged() {
    // With no rows the last index would be row 0 - 1 = -1, which is not a valid end for the range.
    if (rows_.size() > 0) {
        emit dataChanged(index(0, int(Column::state)), index(int(rows_.size()) - 1, int(Column::state)));
    }
}

FamilyTable::FamilyTable(AppModel& model, QWidget* parent) : QTableView(parent), model_(model) {
    rows_ = new FamilyTableModel(model_, this);
    // setModel also creates the selection model, so the selectionChanged connection further down
    // has to come after it.
    setModel(rows_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(new RowDelegate(this));
    // Tab leaves the list for the next control rather than walking its cells.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(22);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow: the initial order is the localized one, which a header click
    // never produces.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);
    // Tags has no entry because it is the last section and stretches over the remaining width.
    const struct {
        Column column;
        int width;
        QHeaderView::ResizeMode mode;
    } widths[] = {{Column::family, 220, QHeaderView::Interactive}, {Column::foundry, 150, QHeaderView::Interactive},
                  {Column::familyClass, 100, QHeaderView::Interactive}, {Column::styles, 50, QHeaderView::Fixed},
                  {Column::glyphs, 55, QHeaderView::Fixed},         {Column::stemRatio, 70, QHeaderView::Fixed},
                  {Column::state, 80, QHeaderView::Fixed}};
    for (const auto& w : widths) {
        header->setSectionResizeMode(int(w.column), w.mode);
        header->resizeSection(int(w.column), w.width);
    }

    // The header has already moved or flipped its arrow when this arrives, so the order read from
    // it is the new one.
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const auto column = Column(section);
        QHeaderView* h = horizontalHeader();
        if (!FamilyTableRows::sortable(column)) {
            // Only the sortable columns take the indicator.
            const FamilyTableRows::SortKey& first = rows_->order().front();
            // Puts back the arrow the click moved. Sorted by Glyphs descending, a click on Tags
            // returns it to Glyphs descending; under the localized initial order it is hidden
            // again. front() relies on an order having at least one key.
            h->setSortIndicator(first.localized ? -1 : int(first.column),
                                first.ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
            return;
        }
        sortBy(column, h->sortIndicatorOrder() == Qt::AscendingOrder);
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid() || !onContextMenu) {
            return;
        }
        // The menu is built for the row that was clicked; its targets are
        // the selection when that row is selected.
        const FamilySummary family = rows_->rows()[std::size_t(index.row())];
        // The handler gets a local copy of the family, so a sort while the menu is open cannot
        // pull the row from under it. The position is in viewport coordinates and is mapped from
        // there, not from the table.
        onContextMenu(family, viewport()->mapToGlobal(pos));
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) {
            primaryAction(rows_->rows()[std::size_t(index.row())].id);
        }
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionEdited(); });
    connect(&model_, &AppModel::changed, this, &FamilyTable::modelChanged);
    showSelection();
}

void FamilyTable::sortBy(Column column, bool ascending) {
    rows_->setOrder(FamilyTableRows::clicked(rows_->order(), column, ascending));
    // A direct call has no header click behind it, so the arrow is set here too. This does not
    // emit sectionClicked, so it cannot loop.
    horizontalHeader()->setSortIndicator(int(column), ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    showSelection();
}

void FamilyTable::modelChanged(ModelProperty property) {
    switch (property) {
    case ModelProperty::visibleRevision:
        rows_->resort();
        showSelection();
        break;
    case ModelProperty::selection: showSelection(); break;
    // Neither change touches the order of the rows, so repainting the State column is enough and
    // the selection survives.
    case ModelProperty::activations:
    case ModelProperty::familyPaths: rows_->activationsChanged(); break;
    default: break;
    }
}

void FamilyTable::showSelection() {
    // selectionEdited is writing to the model and the change has come back here; the view already
    // shows that selection.
    if (syncing_) {
        return;
    }
    syncing_ = true;
    const FamilyIDSet& selected = model_.selection();
    QItemSelection rows;
    const auto& sorted = rows_->rows();
    const int last = rows_->columnCount() - 1;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // Selected families that are not in the listing are passed over. The model keeps them,
        // since nothing is written back from here.
        if (selected.contains(sorted[i].id)) {
            // The range spans the first to the last column because the select call below takes
            // exactly the cells it is given.
            rows.select(rows_->index(int(i), 0), rows_->index(int(i), last));
        }
    }
    selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
    syncing_ = false;
}

void FamilyTable::selectionEdited() {
    if (syncing_) {
        return;
    }
    // Set before the model is written, because its change signal leads back to showSelection.
    syncing_ = true;
    FamilyIDSet ids;
    const auto& sorted = rows_->rows();
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        ids.insert(sorted[std::size_t(index.row())].id);
    }
    // Replaces the whole set, so an edit in the table also drops selected ids that have no row
    // here.
    model_.selection.set(ids);
    // Only a single selected row moves the details. Extending the selection to three rows leaves
    // the focused family as it was.
    if (ids.size() == 1) {
        model_.focusedID.set(*ids.begin());
        model_.showDetail.set(true);
    }
    syncing_ = false;
}

void FamilyTable::primaryAction(std::optional<FamilyID> preferred) {
    const FamilyIDSet& selected = model_.selection();
    std::optional<FamilyID> id = preferred;
    // Without a preferred family the first id the set yields is taken, which need not be the
    // topmost row.
    if (!id && !selected.isEmpty()) {
        id = *selected.begin();
    }
    model_.focusedID.set(id);
    model_.showDetail.set(true);
}

void FamilyTable::keyPressEvent(QKeyEvent* event) {
    if (MenuKey::isShiftF10(event)) {
        MenuKey::request(this);
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !model_.selection().isEmpty()) {
        const QModelIndex current = currentIndex();
        std::optional<FamilyID> preferred;
        // The current row can lie outside the selection, for example after a Ctrl-click that
        // deselected it. Then no row is preferred and primaryAction picks from the selection.
        if (current.isValid() && selectionModel()->isRowSelected(current.row(), {})) {
            preferred = rows_->rows()[std::size_t(current.row())].id;
        }
        primaryAction(preferred);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex FamilyTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const int rows = rows_->rowCount();
    if (rows == 0) {
        return {};
    }
    switch (action) {
    case MoveLeft:
    case MoveRight: return currentIndex().isValid() ? rows_->index(currentIndex().row(), 0) : QModelIndex();
    // Qt's own Home and End move within the current row, so they are answered here.
    case MoveHome: return rows_->index(0, 0);
    case MoveEnd: return rows_->index(rows - 1, 0);
    default: break;
    }
    // Qt works out the row for the remaining moves, such as Up, Down and the page keys; only the
    // column is brought back to the first.
    const QModelIndex next = QTableView::moveCursor(action, modifiers);
    return next.isValid() ? rows_->index(next.row(), 0) : next;
}
