#pragma once

#include <QString>
#include <QStringList>

// The order of the sidebar's filter sections, as kept in the user default
// "sidebarFilterOrder" (ids joined by ","). The sidebar writes it; the
// detail pane orders its tag groups by it.
namespace FilterSectionOrder {

// The user default that holds the order.
inline constexpr auto key = "sidebarFilterOrder";

// "Class", "Format", "Foundry", "Weight", "Width", "Style", "Tone", "Use", "Glyph".
const QStringList& defaultOrder();

// The ids in the stored order: unknown ids dropped, repeats kept once (the
// first), the missing ones appended in the default order.
QStringList parse(const QString& stored);

} // namespace FilterSectionOrder
