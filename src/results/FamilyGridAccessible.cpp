/*
 * Presents the painted cells of the results grid to assistive tools, although they are not
 * widgets. The factory answers for the viewport of a FamilyGridView with a list interface, which
 * makes a button interface for a cell when it is asked for that child. Both kinds read label,
 * position and state from the view on every call and hold it by a QPointer, so they give empty
 * answers once the view is destroyed.
 */
#include "results/FamilyGridAccessible.h"

#include "results/FamilyGridView.h"

#include <QPointer>

#include <map>

namespace FamilyGridAccessible {

namespace {

// Keeps the family's id and not its index, so it still means the same family after the list is
// sorted or filtered. When the cell leaves the screen, accessibleCell finds nothing and isValid
// turns false.
class CellInterface final : public QAccessibleInterface {
public:
    CellInterface(FamilyGridView* view, FamilyID id) : view_(view), id_(id) {}

    bool isValid() const override { return view_ && view_->accessibleCell(id_).has_value(); }
    // A cell has no QObject behind it, which is why ViewportInterface registers the interface by
    // hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_->viewport()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        const auto cell = view_ ? view_->accessibleCell(id_) : std::nullopt;
        return cell && t == QAccessible::Name ? cell->label : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const auto cell = view_ ? view_->accessibleCell(id_) : std::nullopt;
        if (!cell) {
            return {};
        }
        // The view gives the rectangle in viewport coordinates, while accessibility expects screen
        // coordinates.
        return QRect(view_->viewport()->mapToGlobal(cell->rect.topLeft()), cell->rect.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s;
        const auto cell = view_ ? view_->accessibleCell(id_) : std::nullopt;
        s.selectable = true;
        s.selected = cell && cell->selected;
        s.focused = cell && cell->focused;
        return s;
    }

private:
    QPointer<FamilyGridView> view_;
    FamilyID id_;
};

// The viewport: its children are the cells on screen, in list order.
class ViewportInterface final : public QAccessibleWidget {
public:
    ViewportInterface(QWidget* viewport, FamilyGridView* view)
        : QAccessibleWidget(viewport, QAccessible::List), view_(view) {}

    int childCount() const override { return view_ ? int(view_->accessibleCells().size()) : 0; }
    QAccessibleInterface* child(int index) const override {
        if (!view_) {
            return nullptr;
        }
        const std::vector<FamilyID> ids = view_->accessibleCells();
        if (index < 0 || std::size_t(index) >= ids.size()) {
            return nullptr;
        }
        return cell(ids[std::size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int i = 0; i < childCount(); ++i) {
            // Comparing pointers works because cell() returns the same registered interface for an
            // id as long as the registry still has it.
            if (this->child(i) == child) {
                return i;
            }
        }
        return -1;
    }

private:
    // Looks for an earlier interface of this family before making one. The map holds registry ids
    // and not pointers, so an interface that the registry has since deleted is noticed and
    // replaced by a new one.
    QAccessibleInterface* cell(FamilyID id) const {
        const auto found = cells_.find(id);
        if (found != cells_.end() && QAccessible::accessibleInterface(found->second)) {
            return QAccessible::accessibleInterface(found->second);
        }
        auto* made = new CellInterface(view_, id);
        cells_[id] = QAccessible::registerAccessibleInterface(made); // the registry owns it
        return made;
    }

    QPointer<FamilyGridView> view_;
    mutable std::map<FamilyID, QAccessible::Id> cells_;
};

} // namespace

QAccessibleInterface* factory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    // The viewport is an ordinary QWidget, so it is recognised by its parent. A null result tells
    // Qt to go on to other factories.
    auto* view = qobject_cast<FamilyGridView*>(widget->parentWidget());
    if (view && view->viewport() == widget) {
        return new ViewportInterface(widget, view);
    }
    return nullptr;
}

void install() {
    // The initialiser of a static local runs once, so building several grid views does not install
    // the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    (void)installed;
}

} // namespace FamilyGridAccessible
