/*
 * Turns a list of menu item descriptions into a QMenu and can show it at a screen position. Nested
 * submenus are filled by recursion, and choosing an entry calls the function stored with its item.
 */
#include "results/FamilyContextMenu.h"

namespace FamilyContextMenu {

namespace {

void fill(QMenu* menu, const std::vector<FamilyMenu::Item>& items) {
    for (const FamilyMenu::Item& item : items) {
        switch (item.kind) {
        case FamilyMenu::Item::Kind::separator: menu->addSeparator(); break;
        case FamilyMenu::Item::Kind::submenu: {
            QMenu* sub = menu->addMenu(item.label);
            sub->menuAction()->setObjectName(item.id);
            fill(sub, item.children);
            break;
        }
        case FamilyMenu::Item::Kind::action: {
            QAction* action = menu->addAction(item.label);
            action->setObjectName(item.id);
            action->setEnabled(item.enabled);
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // The lambda holds its own copy of run, so the item list may be gone by the time an
            // entry is chosen. An item without a function does nothing.
            QObject::connect(action, &QAction::triggered, menu, [run = item.run] {
                if (run) {
                    run();
                }
            });
            break;
        }
        }
    }
}

} // namespace

QMenu* make(const std::vector<FamilyMenu::Item>& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    fill(menu, items);
    return menu;
}

void popup(AppModel& model, const FamilySummary& family, const FamilyMenu::Services& services, QWidget* parent,
           const QPoint& globalPos) {
    QMenu* menu = make(FamilyMenu::build(model, family, services), parent);
    // popup returns while the menu is still open, so the menu cannot be a local object; it deletes
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

} // namespace FamilyContextMenu
