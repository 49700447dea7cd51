/*
 * Checks the icon table and what is drawn from it: names resolve to built-in files, the files
 * render, and the pictures have the right size, colour and coverage. The name no.such.symbol
 * stands for an unknown icon and pins the quiet failure: no table entry, a null pixmap and a view
 * that takes no space. The pixel checks convert to ARGB32 first, so colours are read without
 * premultiplied alpha.
 */
#include "theme/Icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(Icons, EveryNameOfTheTableIsBuiltIn) {
    const QStringList names = Icons::names();
    ASSERT_FALSE(names.isEmpty());
    for (const QString& name : names) {
        // A file can exist and still fail to render, so both are checked.
        EXPECT_TRUE(QFile::exists(Icons::resourcePath(name))) << name.toStdString();
        EXPECT_FALSE(Icons::pixmap(name, Qt::black, 16).isNull()) << name.toStdString();
    }
    EXPECT_EQ(Icons::lucideName("magnifyingglass"), QString("search"));
    EXPECT_EQ(Icons::lucideName("no.such.symbol"), std::nullopt);
    EXPECT_TRUE(Icons::pixmap("no.such.symbol", Qt::black, 16).isNull());
}

TEST(Icons, TheSymbolsTheWindowsUseAndTheCollectionIcons) {
    // Window symbols and collection icons go through the same lookup. The name folder belongs to
    // both groups and is listed twice.
    const char* wanted[] = {
        "sidebar.left", "sidebar.right", "magnifyingglass", "list.bullet", "square.grid.2x2", "ellipsis",
        "exclamationmark.triangle.fill", "checkmark.circle.fill", "folder", "power", "lock",
        // the 48 collection icons
        "folder", "star", "heart", "bookmark", "tag", "flag", "zap", "flame", "leaf", "moon", "sun", "briefcase",
        "book", "camera", "paintbrush", "music", "gift", "house", "shopping-cart", "globe", "pen-tool", "type",
        "image", "film", "mic", "headphones", "gamepad-2", "coffee", "utensils", "plane", "car", "bike",
        "map-pin", "calendar", "clock", "bell", "mail", "megaphone", "shirt", "gem", "crown", "trophy", "rocket",
        "sparkles", "palette", "lightbulb", "archive", "flower-2"};
    for (const char* name : wanted)
        EXPECT_TRUE(Icons::lucideName(name).has_value()) << name;
}

// The icon is a mask: every drawn pixel has the asked colour, only its
// coverage varies.
TEST(Icons, DrawnAsAMaskInOneColour) {
    const QColor tint(0x1D, 0x3F, 0xB8);
    const QImage image = Icons::pixmap("folder", tint, 32, 2).toImage().convertToFormat(QImage::Format_ARGB32);
    // A side of 32 at a scale of 2 gives 64 real pixels.
    EXPECT_EQ(image.size(), QSize(64, 64));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Partly covered pixels are left out: their colour is rounded when alpha is multiplied
            // in and divided out again.
            if (c.alpha() == 255) {
                ++opaque;
                EXPECT_EQ(c.rgb(), tint.rgb());
            }
        }
    // An empty picture would pass the loop above, as nothing in it would be compared.
    EXPECT_GT(opaque, 50);
    // Transparent around the shape: the corners stay empty.
    EXPECT_EQ(image.pixelColor(0, 63).alpha(), 0);
}

TEST(Icons, ViewTakesNoSpaceForAnUnknownName) {
    IconView known("gearshape", Qt::black);
    known.setFrame(QSize(20, 16));
    EXPECT_EQ(known.sizeHint(), QSize(20, 16));
    IconView unknown("no.such.symbol", Qt::black);
    EXPECT_EQ(unknown.sizeHint(), QSize(0, 0));
    EXPECT_TRUE(unknown.isHidden());
}

// The program's own icon is built in and draws at the sizes the desktop and
// the welcome sheet ask for: opaque in its middle, clear in its corners.
TEST(Icons, TheProgramsIconDrawsAtEverySize) {
    const QIcon icon = Icons::application();
    ASSERT_FALSE(icon.isNull());
    for (const int side : {16, 32, 48, 88, 256}) {
        const QImage image = icon.pixmap(QSize(side, side)).toImage().convertToFormat(QImage::Format_ARGB32);
        // QIcon may return a smaller pixmap than asked for, and the middle pixel read below
        // assumes the full side.
        ASSERT_EQ(image.size(), QSize(side, side)) << side;
        EXPECT_EQ(image.pixelColor(side / 2, side / 2).alpha(), 255) << side;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << side;
    }
}
