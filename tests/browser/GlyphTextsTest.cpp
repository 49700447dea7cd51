#include "browser/GlyphTexts.h"

#include <gtest/gtest.h>

using namespace GlyphTexts;

namespace {

GlyphEntry entry(int id, std::vector<std::uint32_t> points, std::optional<QString> name) {
    return GlyphEntry{id, std::move(points), std::move(name)};
}

} // namespace

TEST(GlyphTextsTest, Subtitle) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        QString query;
        QString text;
    };
    const Case cases[] = {
        {"", "1,024 glyphs, 917 with a character"},
        // Spaces show every glyph, yet the count of shown glyphs comes first.
        {"  ", "1,024 of 1,024 glyphs, 917 with a character"},
        {"a", "12 of 1,024 glyphs, 917 with a character"},
    };
    for (const Case& c : cases) {
        const qsizetype shown = c.query.trimmed().isEmpty() ? 1024 : 12;
        EXPECT_EQ(subtitle(false, 1024, 917, shown, c.query, english), c.text) << c.query.toStdString();
    }
    EXPECT_EQ(subtitle(true, 1024, 917, 12, "a", english), "Reading glyphs");
    EXPECT_EQ(subtitle(false, 0, 0, 0, "", english), "0 glyphs, 0 with a character");
}

TEST(GlyphTextsTest, BodyStates) {
    struct Case {
        bool loading;
        bool hasFont;
        qsizetype shown;
        qsizetype total;
        Body body;
    };
    const Case cases[] = {
        {true, true, 10, 10, Body::reading},     {true, false, 0, 0, Body::reading},
        {false, true, 10, 10, Body::grid},       {false, true, 0, 10, Body::noMatch},
        {false, true, 0, 0, Body::unreadable},   {false, false, 0, 0, Body::unreadable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body(c.loading, c.hasFont, c.shown, c.total), c.body);
    }
    EXPECT_EQ(noMatchTitle("q"), "No glyph matches \u201Cq\u201D");
    EXPECT_NE(unreadableMessage(Unreadable::catalogFamily), unreadableMessage(Unreadable::fontEngine));
    EXPECT_NE(unreadableMessage(Unreadable::noLibrary), unreadableMessage(Unreadable::fontEngine));
    EXPECT_FALSE(unreadableMessage(Unreadable::noLibrary).contains("font engine"));
    EXPECT_FALSE(unreadableMessage(Unreadable::catalogFamily).contains("font engine"));
}

TEST(GlyphTextsTest, GlyphDescriptions) {
    const GlyphEntry accented = entry(7, {0xE9}, "eacute");
    const GlyphEntry shared = entry(9, {0x41, 0x391}, "A");
    const GlyphEntry unencoded = entry(3, {}, "uni00A0");
    const GlyphEntry bare = entry(0, {}, std::nullopt);
    const GlyphEntry privateUse = entry(12, {0xE000}, "logo");

    EXPECT_EQ(description(accented), "Latin Small Letter E With Acute, U+00E9");
    EXPECT_EQ(description(unencoded), "Glyph 3, uni00A0");
    EXPECT_EQ(description(bare), "Glyph 0");
    EXPECT_EQ(description(privateUse), "U+E000");

    EXPECT_EQ(detailTitle(accented), "Latin Small Letter E With Acute");
    EXPECT_EQ(detailTitle(privateUse), "logo");
    EXPECT_EQ(detailTitle(unencoded), "uni00A0");
    EXPECT_EQ(detailTitle(bare), "Glyph 0");
    EXPECT_EQ(codePoints(shared), "U+0041, U+0391");

    // Only the first code point is copied; anything but a scalar value copies nothing.
    EXPECT_EQ(copyText(shared), "A");
    EXPECT_EQ(copyText(entry(4, {0x1F600}, std::nullopt)), QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(copyText(unencoded), std::nullopt);
    EXPECT_EQ(copyText(entry(5, {0xD800}, std::nullopt)), std::nullopt);
    EXPECT_EQ(copyText(entry(6, {0x110000}, std::nullopt)), std::nullopt);
}

TEST(GlyphTextsTest, FirstFace) {
    FamilySummary family;
    family.repPath = "/f/b.ttf";
    family.repFaceIndex = 1;
    FaceDetail a;
    a.id = 10;
    a.path = "/f/a.ttf";
    FaceDetail b = a;
    b.id = 11;
    b.path = "/f/b.ttf";
    b.faceIndex = 1;
    b.style = "";
    b.postScriptName = "Fam-Bold";
    EXPECT_EQ(initialFace(family, {a, b}), 11);
    family.repFaceIndex = 0;
    EXPECT_EQ(initialFace(family, {a, b}), 10);
    EXPECT_EQ(initialFace(family, {}), std::nullopt);
    EXPECT_EQ(faceTitle(b), "Fam-Bold");
}

TEST(GlyphTextsTest, CanvasPlacement) {
    // A face with ascent 80 and descent 20 in a 100 by 100 cell: the line
    // scale 0.8 governs every glyph that fits the line.
    const double a = 80;
    const double d = 20;
    const auto H = place(QRectF(8, 0, 49, 70), a, d, 100, 100);
    const auto x = place(QRectF(4, 0, 42, 48), a, d, 100, 100);
    ASSERT_TRUE(H && x);
    EXPECT_DOUBLE_EQ(H->scale, 0.8);
    EXPECT_DOUBLE_EQ(x->scale, H->scale);
    EXPECT_DOUBLE_EQ(H->baseline, 74);
    EXPECT_DOUBLE_EQ(x->baseline, H->baseline);
    EXPECT_DOUBLE_EQ(H->x, 50 - 0.8 * 32.5);

    // A tall stack past both ends of the line fills 95 % of the height,
    // centred on its own box.
    const auto tall = place(QRectF(10, -30, 30, 140), a, d, 100, 100);
    ASSERT_TRUE(tall);
    EXPECT_DOUBLE_EQ(tall->scale, 0.95 * 100 / 140);
    EXPECT_DOUBLE_EQ(tall->baseline, 50 + tall->scale * 40);
    EXPECT_DOUBLE_EQ(tall->scale * 140, 95);

    // A long dash fills 90 % of the width, centred.
    const auto dash = place(QRectF(0, 30, 140, 8), a, d, 100, 100);
    ASSERT_TRUE(dash);
    EXPECT_DOUBLE_EQ(dash->scale * 140, 90);
    EXPECT_DOUBLE_EQ(dash->x, 50 - dash->scale * 70);

    // A sub-point box is scaled as if it were one point; the line scale wins.
    const auto speck = place(QRectF(10, 30, 0.3, 0.3), a, d, 100, 100);
    ASSERT_TRUE(speck);
    EXPECT_DOUBLE_EQ(speck->scale, 0.8);

    // Nothing to draw for an empty box.
    EXPECT_EQ(place(QRectF(0, 0, 0, 0), a, d, 100, 100), std::nullopt);
    EXPECT_EQ(place(QRectF(5, 0, 20, 0), a, d, 100, 100), std::nullopt);
}

// Columns 76 to 120 wide, 6 apart, inside 12 of padding: as many columns as
// fit at the narrowest, each widened up to the widest, the row centred.
TEST(GlyphTextsTest, GridColumnsKeepTheirWidthsBetweenTheBounds) {
    struct Case {
        double width;
        int columns;
        double cellWidth;
        double left;
    };
    const Case cases[] = {
        {50, 1, 76, 12},     // narrower than one column: one at its narrowest
        {100, 1, 76, 12},    // exactly one narrowest column
        {160, 1, 120, 20},   // one column at its widest, centred
        {181, 1, 120, 30.5}, // a second does not fit yet
        {182, 2, 76, 12},    // it does now, both at their narrowest
        {200, 2, 85, 12},
        {400, 4, 89.5, 12},
        {600, 7, 540.0 / 7, 12},
        {2000, 24, 1838.0 / 24, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        GridLayout grid;
        grid.width = c.width;
        grid.count = 50;
        EXPECT_EQ(grid.columns(), c.columns);
        EXPECT_DOUBLE_EQ(grid.cellWidth(), c.cellWidth);
        EXPECT_DOUBLE_EQ(grid.cell(0).left(), c.left);
        EXPECT_EQ(grid.rows(), (50 + c.columns - 1) / c.columns);
        // The next cell is one width and one gap along, or starts the next row.
        const QRectF second = grid.cell(1);
        if (c.columns > 1) {
            EXPECT_DOUBLE_EQ(second.left(), c.left + c.cellWidth + GridLayout::spacing);
        } else {
            EXPECT_DOUBLE_EQ(second.top(), grid.cell(0).top() + grid.cellHeight() + GridLayout::spacing);
        }
    }
}

// A point finds the cell under it, and none in a gap, above the first row or
// past the last cell.
TEST(GlyphTextsTest, APointFindsOnlyTheCellUnderIt) {
    GridLayout grid;
    grid.width = 400;
    grid.count = 5; // four columns: one full row and one cell
    ASSERT_EQ(grid.columns(), 4);
    const QRectF first = grid.cell(0);
    const QRectF fifth = grid.cell(4);
    EXPECT_EQ(grid.indexAt(grid.cell(1).center()), 1);
    EXPECT_EQ(grid.indexAt(fifth.center()), 4);
    EXPECT_EQ(grid.indexAt(QPointF(first.right() + GridLayout::spacing / 2, first.center().y())), std::nullopt)
        << "between two cells";
    EXPECT_EQ(grid.indexAt(QPointF(first.center().x(), first.bottom() + GridLayout::spacing / 2)), std::nullopt)
        << "between two rows";
    EXPECT_EQ(grid.indexAt(QPointF(first.center().x(), GridLayout::padding / 2)), std::nullopt) << "above";
    EXPECT_EQ(grid.indexAt(QPointF(grid.cell(1).center().x(), fifth.center().y())), std::nullopt)
        << "past the last cell";
    grid.count = 0;
    EXPECT_EQ(grid.indexAt(first.center()), std::nullopt) << "no cells";
}
