#pragma once

#include "model/AppModel.h"

#include <QString>

#include <functional>
#include <vector>

// The context menu of a family in the results list, built afresh from the
// model each time it opens. Most items act on the targets: the whole
// selection when the clicked family is in it, else that family alone; the
// details, file, glyph items act on the clicked family only.
namespace FamilyMenu {

// What the menu reaches beyond the model: the windows it opens by id, and
// adding catalog families when the catalog is there (without it the item is
// left out).
struct Services {
    std::function<void(const QString& windowID)> openWindow;
    std::function<void(const QStringList& names)> addGoogleFamilies;
};

struct Item {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    QString id; // stable name of the item, for the tests and the widget
    QString label;
    bool enabled = true;
    bool checked = false;
    std::vector<Item> children;
    std::function<void()> run;
};

std::vector<Item> build(AppModel& model, const FamilySummary& family, const Services& services);

// The items of a list by id, looking into submenus; null when absent.
const Item* find(const std::vector<Item>& items, const QString& id);

} // namespace FamilyMenu
