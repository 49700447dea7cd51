/*
 * Checks how a flow layout breaks items into rows, first as plain arithmetic and then on real
 * widgets. The table feeds sizes and a width to the static arrange and compares offsets and total
 * size, with no widget involved. The second test repeats the same three 100 by 20 items through
 * heightForWidth and setGeometry, so both paths must agree on where a row breaks.
 */
#include "browser/FlowLayout.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace {

struct FlowCase {
    const char* what;
    std::vector<QSizeF> sizes;
    double width;
    std::vector<QPointF> offsets;
    // Total extent: 208 by 48 is two items and a gap across, two rows and a gap down. An item of
    // 400 in a width of 300 reports 300, not 400.
    QSizeF size;
};

} // namespace

TEST(FlowLayoutTest, Arrangements) {
    const double inf = std::numeric_limits<double>::infinity();
    const QSizeF item(100, 20);
    const std::vector<FlowCase> cases{
        {"no items", {}, 0, {}, {0, 0}},
        {"no items in a width", {}, 500, {}, {0, 0}},
        {"no width offered wraps at 300", {item, item, item}, FlowLayout::unboundedWidth,
         {{0, 0}, {108, 0}, {0, 28}}, {208, 48}},
        {"the third item ends exactly at the edge", {item, item, item}, 316, {{0, 0}, {108, 0}, {216, 0}},
         {316, 20}},
        {"one point less wraps the third", {item, item, item}, 315, {{0, 0}, {108, 0}, {0, 28}}, {208, 48}},
        {"a wide item stands alone", {{400, 20}, {50, 20}}, 300, {{0, 0}, {0, 28}}, {300, 48}},
        {"rows are top-aligned and as tall as their tallest", {{100, 20}, {100, 30}, {100, 20}}, 250,
         {{0, 0}, {108, 0}, {0, 38}}, {208, 58}},
        {"an unbounded width keeps one row", {item, item, item}, inf, {{0, 0}, {108, 0}, {216, 0}}, {316, 20}},
    };
    for (const FlowCase& c : cases) {
        // With a gap of 8, three items of 100 need 316, so 315 is the first whole width that
        // wraps.
        const FlowLayout::Arrangement arrangement = FlowLayout::arrange(c.sizes, c.width, 8);
        EXPECT_EQ(arrangement.offsets, c.offsets) << c.what;
        EXPECT_EQ(arrangement.size, c.size) << c.what;
    }
}

TEST(FlowLayoutTest, PlacesWidgetsByTheWidthItIsGiven) {
    QWidget host;
    auto* layout = new FlowLayout(8, &host);
    std::vector<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QWidget;
        item->setFixedSize(100, 20);
        layout->addWidget(item);
        items.push_back(item);
    }
    EXPECT_EQ(layout->heightForWidth(316), 20);
    EXPECT_EQ(layout->heightForWidth(315), 48);

    // Placing uses the bounds, so a wider host re-flows into one row.
    layout->setGeometry(QRect(10, 5, 400, 100));
    // Offsets start at the rectangle's corner: 10 + 2 * 108 = 226.
    EXPECT_EQ(items[2]->geometry(), QRect(226, 5, 100, 20));
    layout->setGeometry(QRect(10, 5, 300, 100));
    EXPECT_EQ(items[2]->geometry(), QRect(10, 33, 100, 20));

    // A hidden item leaves no gap.
    items[1]->hide();
    layout->setGeometry(QRect(0, 0, 300, 100));
    EXPECT_EQ(items[2]->geometry(), QRect(108, 0, 100, 20));
}
