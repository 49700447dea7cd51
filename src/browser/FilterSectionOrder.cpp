/*
 * Turns stored text into a complete order that holds each known section exactly once.
 */
#include "browser/FilterSectionOrder.h"

namespace FilterSectionOrder {

const QStringList& defaultOrder() {
    static const QStringList order{"Class", "Format", "Foundry", "Weight", "Width",
                                   "Style", "Tone",   "Use",     "Glyph"};
    return order;
}

QStringList parse(const QString& stored) {
    QStringList order;
    for (const QString& id : stored.split(QLatin1Char(','))) {
        if (defaultOrder().contains(id) && !order.contains(id)) {
            order.append(id);
        }
    }
    // "Tone,Class,Tone" gives Tone, Class, then Format, Foundry and the rest; empty text gives the
    // default order.
    for (const QString& id : defaultOrder()) {
        if (!order.contains(id)) {
            order.append(id);
        }
    }
    return order;
}

} // namespace FilterSectionOrder
