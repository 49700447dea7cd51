/*
 * Keeps the section order in the caller's settings and announces moves through one shared object.
 */
#include "browser/FilterOrder.h"

#include "browser/SidebarRules.h"
#include "platform/UserDefaults.h"

FilterOrder& FilterOrder::shared() {
    static FilterOrder order;
    return order;
}

QString FilterOrder::stored(const UserDefaults& defaults) {
    return defaults.stringValue(key).value_or(QString());
}

void FilterOrder::move(UserDefaults& defaults, const std::set<int>& offsets, int destination) {
    defaults.setValue(key, SidebarRules::movedFilterOrder(stored(defaults), offsets, destination));
    // Sent after the write, so listeners that call stored() get the new order.
    emit changed(&defaults);
}
