/*
 * Resolves the colour and icon names stored with a collection into ones that can be shown. A
 * stored name first goes through an alias table, then is checked against the current list. An
 * unknown colour ends as none, while an unknown icon ends as the default. The lists and tables are
 * built on first use and shared by reference afterwards.
 */
#include "browser/CollectionStyle.h"

namespace CollectionStyle {

const std::vector<Palette::Preset>& colors() {
    static const std::vector<Palette::Preset> list = [] {
        std::vector<Palette::Preset> tinted;
        for (const Palette::Preset& preset : Palette::presets()) {
            // Untinted presets are left out here, so colorName also treats their names as unknown.
            if (!Palette::isUntinted(preset.seed)) {
                tinted.push_back(preset);
            }
        }
        return tinted;
    }();
    return list;
}

const QStringList& icons() {
    static const QStringList list{
        "folder",    "star",      "heart",    "bookmark",   "tag",       "flag",          "zap",      "flame",
        "leaf",      "moon",      "sun",      "briefcase",  "book",      "camera",        "paintbrush", "music",
        "gift",      "house",     "shopping-cart", "globe", "pen-tool",  "type",          "image",    "film",
        "mic",       "headphones", "gamepad-2", "coffee",   "utensils",  "plane",         "car",      "bike",
        "map-pin",   "calendar",  "clock",    "bell",       "mail",      "megaphone",     "shirt",    "gem",
        "crown",     "trophy",    "rocket",   "sparkles",   "palette",   "lightbulb",     "archive",  "flower-2",
    };
    return list;
}

const QHash<QString, QString>& colorAliases() {
    static const QHash<QString, QString> table{
        {"red", "tomato"},  {"orange", "tangerine"}, {"green", "fern"},
        {"blue", "sky"},    {"purple", "violet"},    {"pink", "magenta"},
    };
    return table;
}

const QHash<QString, QString>& iconAliases() {
    static const QHash<QString, QString> table{
        {"bolt", "zap"}, {"sun.max", "sun"}, {"music.note", "music"}, {"cart", "shopping-cart"}};
    return table;
}

std::optional<QString> colorName(const std::optional<QString>& stored) {
    if (!stored) {
        return std::nullopt;
    }
    // A name without an alias stands for itself. Matching is case-sensitive on the stored side:
    // "red" becomes "tomato", but "Tomato" matches nothing, since only the preset's name is
    // lowered.
    const QString name = colorAliases().value(*stored, *stored);
    for (const Palette::Preset& preset : colors()) {
        if (preset.name.toLower() == name) {
            return name;
        }
    }
    return std::nullopt;
}

QString icon(const std::optional<QString>& stored) {
    if (!stored) {
        return defaultIcon;
    }
    const QString name = iconAliases().value(*stored, *stored);
    // The check comes after the alias step, so "cart" is looked up as "shopping-cart" and kept.
    return icons().contains(name) ? name : defaultIcon;
}

std::optional<QColor> color(const std::optional<QString>& stored) {
    const std::optional<QString> name = colorName(stored);
    if (!name) {
        return std::nullopt;
    }
    for (const Palette::Preset& preset : colors()) {
        // colorName has already returned the lower-case form, so the preset's name is lowered to
        // match it.
        if (preset.name.toLower() == *name) {
            return QColor::fromRgb(QRgb(0xFF000000u | preset.seed));
        }
    }
    return std::nullopt;
}

std::optional<QString> initialColor(const std::optional<QString>& storedColor) {
    return colorName(storedColor);
}

std::optional<QString> initialIcon(const std::optional<QString>& storedIcon) {
    // Nothing stored stays nothing here, whereas icon would turn it into "folder" and lose the
    // difference.
    if (!storedIcon) {
        return std::nullopt;
    }
    return icon(storedIcon);
}

std::optional<QString> iconChoice(const QString& clicked) {
    // The default is chosen as no value; icon turns that back into "folder" for display.
    if (clicked == defaultIcon) {
        return std::nullopt;
    }
    return clicked;
}

} // namespace CollectionStyle
