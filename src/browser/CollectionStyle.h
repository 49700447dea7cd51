#pragma once

#include "theme/Palette.h"

#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The colours and icons a collection can carry, and how what a collection
// stores (nothing, a current name, an older name or a name that means
// nothing) turns into the colour and icon shown.
namespace CollectionStyle {

// The theme's named colours without the untinted ones, in their order.
const std::vector<Palette::Preset>& colors();
// The 48 icon names; the first, "folder", is the default.
const QStringList& icons();
inline const QString defaultIcon = QStringLiteral("folder");
// Older stored names and the names that replace them.
const QHash<QString, QString>& colorAliases();
const QHash<QString, QString>& iconAliases();

// The current stored name of the colour a stored value means: its lower-case
// palette name, or none.
std::optional<QString> colorName(const std::optional<QString>& stored);
// Always one of the icon names.
QString icon(const std::optional<QString>& stored);
// The colour a stored value means, the same in light and dark; or none.
std::optional<QColor> color(const std::optional<QString>& stored);

// The colour-and-icon sheet's choices as it opens for a collection: the
// colour under its current name; no icon when none is stored, else the icon
// shown (an unknown one as "folder").
std::optional<QString> initialColor(const std::optional<QString>& storedColor);
std::optional<QString> initialIcon(const std::optional<QString>& storedIcon);
// What clicking an icon cell chooses: "folder" stands for no icon.
std::optional<QString> iconChoice(const QString& clicked);

} // namespace CollectionStyle
