/*
 * Checks how the stored colour and icon names of a collection turn into what is drawn and into
 * what the edit sheet starts with. Stored names may be current ones, older aliases or unknown, and
 * the lookups must cope with each kind. An unknown colour means no colour, while an unknown icon
 * falls back to the folder.
 */
#include "browser/CollectionStyle.h"

#include "theme/Icons.h"

#include <gtest/gtest.h>

using namespace CollectionStyle;

namespace {
// Stands for a collection that has nothing stored, as opposed to a stored name that isn't
// recognised.
const std::optional<QString> none;
std::optional<QString> some(const char* text) {
    return QString::fromUtf8(text);
}
} // namespace

TEST(CollectionStyle, ElevenColoursFromTheTintedPresets) {
    const QStringList expected{"Tomato", "Tangerine", "Marigold", "Lime", "Fern", "Teal",
                               "Sky",    "Indigo",    "Violet",   "Plum", "Magenta"};
    QStringList names;
    for (const Palette::Preset& preset : colors()) {
        names.append(preset.name);
    }
    // Compares the order too, not just the set of names.
    EXPECT_EQ(names, expected);
    EXPECT_EQ(colors().front().seed, 0xE5484Du);
    EXPECT_EQ(colors().back().seed, 0xD6409Fu);
}

TEST(CollectionStyle, StoredColourNames) {
    struct Case {
        // stored is the raw name, name the current one it resolves to, and colour what is painted.
        // The last two are empty together.
        std::optional<QString> stored;
        std::optional<QString> name;
        std::optional<QColor> colour;
    };
    const Case cases[] = {
        {none, none, std::nullopt},
        {some("tomato"), some("tomato"), QColor(0xE5, 0x48, 0x4D)},
        {some("red"), some("tomato"), QColor(0xE5, 0x48, 0x4D)},
        {some("orange"), some("tangerine"), QColor(0xF7, 0x6B, 0x15)},
        {some("green"), some("fern"), QColor(0x30, 0xA4, 0x6C)},
        {some("blue"), some("sky"), QColor(0x00, 0x90, 0xFF)},
        {some("purple"), some("violet"), QColor(0x8E, 0x4E, 0xC6)},
        {some("pink"), some("magenta"), QColor(0xD6, 0x40, 0x9F)},
        {some("Tomato"), none, std::nullopt},  // capitals mean no colour
        {some("Red"), none, std::nullopt},     // aliases match exactly
        {some("white"), none, std::nullopt},   // untinted colours are not offered
        {some("chartreuse"), none, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)").toStdString());
        EXPECT_EQ(colorName(c.stored), c.name);
        EXPECT_EQ(color(c.stored), c.colour);
        // The sheet starts from the resolved name, so an alias such as "red" is already "tomato"
        // there.
        EXPECT_EQ(initialColor(c.stored), c.name);
    }
}

TEST(CollectionStyle, StoredIconNames) {
    struct Case {
        std::optional<QString> stored;
        // shown is the icon drawn, sheetStarts the sheet's first selection. They differ when
        // nothing is stored: the folder is drawn, but the sheet starts without a choice.
        QString shown;
        std::optional<QString> sheetStarts;
    };
    const Case cases[] = {
        {none, "folder", none},
        {some("star"), "star", some("star")},
        {some("bolt"), "zap", some("zap")},
        {some("sun.max"), "sun", some("sun")},
        {some("music.note"), "music", some("music")},
        {some("cart"), "shopping-cart", some("shopping-cart")},
        {some("rocketship"), "folder", some("folder")}, // saved back as "folder"
        {some("Star"), "folder", some("folder")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)").toStdString());
        EXPECT_EQ(icon(c.stored), c.shown);
        EXPECT_EQ(initialIcon(c.stored), c.sheetStarts);
    }
    EXPECT_EQ(iconChoice("folder"), none) << "clicking folder saves no icon";
    // Any icon name other than the folder is kept as it is.
    EXPECT_EQ(iconChoice("gem"), some("gem"));
}

TEST(CollectionStyle, EveryIconIsDrawn) {
    ASSERT_EQ(icons().size(), 48);
    EXPECT_EQ(icons().front(), "folder");
    for (const QString& name : icons()) {
        // A name without a drawing would give a null pixmap, so this catches entries added to the
        // list alone.
        EXPECT_FALSE(Icons::pixmap(name, Qt::black, 16).isNull()) << name.toStdString();
    }
}
