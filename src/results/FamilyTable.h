#pragma once

#include "model/AppModel.h"
#include "results/FamilyTableRows.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>

// The table's rows: the sorted copy of the visible families.
class FamilyTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FamilyTableModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const FamilyTableRows::SortedRows& rows() const { return rows_; }
    const FamilyTableRows::SortOrder& order() const { return order_; }
    void setOrder(FamilyTableRows::SortOrder order);
    // Sorts again when the listing's revision or the order changed.
    void resort();
    // The State column changed for some rows.
    void activationsChanged();

private:
    AppModel& model_;
    FamilyTableRows::SortOrder order_ = FamilyTableRows::initialOrder();
    FamilyTableRows::SortedRows rows_;
};

// The list mode of the results: one row per visible family, eight columns,
// its own sort order, the model's selection both ways, a context menu and a
// primary action that opens the details.
class FamilyTable final : public QTableView {
    Q_OBJECT
public:
    explicit FamilyTable(AppModel& model, QWidget* parent = nullptr);

    FamilyTableModel& rows() { return *rows_; }
    // Called for a context menu over a row, with the clicked row's family.
    std::function<void(const FamilySummary& family, const QPoint& globalPos)> onContextMenu;

    // A header click on a column, as the header makes it.
    void sortBy(FamilyTableRows::Column column, bool ascending);
    // Double-click or Return on the rows: focus one of them and show details.
    void primaryAction(std::optional<FamilyID> preferred);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Keys move by row and keep to the family column: Home and End reach the
    // first and last rows, Left and Right stay where they are.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void modelChanged(ModelProperty property);
    void showSelection();
    void selectionEdited();

    AppModel& model_;
    FamilyTableModel* rows_ = nullptr;
    bool syncing_ = false;
};
