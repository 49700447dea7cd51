#pragma once

#include "results/FamilyMenu.h"

#include <QMenu>

// The context menu of a family as a menu on screen.
namespace FamilyContextMenu {

// Builds the menu of the items; the caller shows it.
QMenu* make(const std::vector<FamilyMenu::Item>& items, QWidget* parent);
// Builds and shows the menu of a family at a point of the screen.
void popup(AppModel& model, const FamilySummary& family, const FamilyMenu::Services& services, QWidget* parent,
           const QPoint& globalPos);

} // namespace FamilyContextMenu
