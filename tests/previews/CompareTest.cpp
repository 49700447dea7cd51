/*
 * Checks the arithmetic behind comparing families with tables of inputs and expected results, then
 * measures and draws text with fixture fonts. The table tests take ids, widths and character
 * advances as plain values, so they open no font; the CompareFaceTest cases open a font file and
 * check measures, image sizes, null results and pixels. The locale test changes the process-wide
 * default locale, so it sets the C locale before it ends.
 */
#include "previews/Compare.h"
#include "previews/PreviewRenderer.h"
#include "render/TextLine.h"

#include "TestHome.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using testsupport::fixture;
using Ids = std::vector<std::int64_t>;

TEST(CompareTest, FamilyRange) {
    for (int count = -1; count <= 6; ++count) {
        EXPECT_EQ(Compare::canCompare(count), count >= 2 && count <= 4) << count;
    }
}

// Ids already in the list keep their places and new ones follow until there are four. In the first
// row 3 is skipped as a duplicate, 4 takes the last place and 5 is dropped.
TEST(CompareTest, MergedKeepsFirstOccurrencesUpToFour) {
    struct Row {
        Ids added, current, merged;
    };
    const Row rows[] = {
        {{3, 4, 5}, {1, 2, 3}, {1, 2, 3, 4}},
        {{1, 2}, {2, 3}, {2, 3, 1}},
        {{1, 2, 3, 4, 5, 6}, {}, {1, 2, 3, 4}},
        {{7, 7, 8}, {}, {7, 8}},
        {{}, {}, {}},
        {{9}, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Compare::merged(row.added, row.current), row.merged);
    }
}

TEST(CompareTest, MovedSwapsOnlyInsideTheList) {
    const Ids abc{1, 2, 3};
    struct Row {
        int position, offset;
        Ids result;
    };
    // Both the position and its target must lie in the list: from -1 an offset of 1 would reach 0,
    // yet nothing changes. An offset of 2 exchanges the two ends, giving 3, 2, 1 and not the
    // shifted 2, 3, 1.
    const Row rows[] = {{2, 1, {1, 2, 3}}, {0, 1, {2, 1, 3}}, {0, -1, {1, 2, 3}}, {2, -1, {1, 3, 2}},
                        {5, -1, {1, 2, 3}}, {-1, 1, {1, 2, 3}}, {0, 2, {3, 2, 1}}};
    for (const Row& row : rows) {
        EXPECT_EQ(Compare::moved(abc, row.position, row.offset), row.result) << row.position << row.offset;
    }
}

TEST(CompareTest, ColumnsStepDownFromFourStraightToTwo) {
    struct Row {
        int count;
        bool sideBySide;
        double width;
        int columns;
    };
    // With a least width of 260, four columns need 1040 and three need 780. Four families at 1039
    // would have room for three columns but get two, which leaves no pane alone in a row.
    const Row rows[] = {
        {4, true, 900, 2},  {4, true, 1040, 4}, {4, true, 1039, 2}, {4, true, 520, 2}, {4, true, 519, 1},
        {3, true, 780, 3},  {3, true, 779, 2},  {3, true, 519, 1},  {2, true, 500, 1}, {2, true, 520, 2},
        {4, false, 5000, 1}, {1, true, 5000, 1}, {0, true, 5000, 1},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Compare::columns(row.count, row.sideBySide, row.width, 260), row.columns)
            << row.count << " in " << row.width;
    }
}

TEST(CompareTest, FormatHasTwoDecimalsWhateverTheLocale) {
    // German writes a decimal comma, so a format that followed the default locale would give
    // "0,50" here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 0.125 is exact in binary, so it is a true tie and goes to the even digit, 0.12.
    const std::pair<double, const char*> rows[] = {{0.5, "0.50"}, {0.125, "0.12"}, {1.0 / 3, "0.33"}, {0, "0.00"}};
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(Compare::format(value), text);
    }
    QLocale::setDefault(QLocale::c());
    Compare::Metrics noCaps;
    noCaps.xHeight = 0.5;
    // Without a cap height the ratio is 0 instead of a division by zero.
    EXPECT_EQ(noCaps.xToCap(), 0);
    noCaps.capHeight = 0.7;
    EXPECT_DOUBLE_EQ(noCaps.xToCap(), 0.5 / 0.7);
}

TEST(CompareTest, LineEndsBreakBetweenWordsThenBetweenCharacters) {
    struct Row {
        const char* text;
        double width;
        // Each end is the index just past its line, with a trailing space or newline counted. At
        // width 45 the eight b's need 80, so they are cut after four, at 8; the other four fit in
        // 40 with their space hanging, which ends that line at 13.
        std::vector<int> ends;
    };
    // Every UTF-16 unit is 10 wide.
    const Row rows[] = {
        {"aaa bbb ccc", 55, {4, 8, 11}},
        {"aaa bbb ccc", 75, {8, 11}},
        // Trailing spaces hang: "aaa " fits in 30.
        {"aaa bbb", 30, {4, 7}},
        {"aaaaaaaaaa", 35, {3, 6, 9, 10}},
        {"ab\ncd", 1000, {3, 5}},
        {"aaa bbbbbbbb c", 45, {4, 8, 13, 14}},
        // Too narrow for one character: still one per line.
        {"abc", 5, {1, 2, 3}},
        {"", 100, {}},
    };
    for (const Row& row : rows) {
        const QString text = QString::fromUtf8(row.text);
        const std::vector<double> advances(static_cast<std::size_t>(text.size()), 10.0);
        EXPECT_EQ(Compare::lineEnds(text, advances, row.width), row.ends) << row.text << " in " << row.width;
    }
}

class CompareFaceTest : public testsupport::IsolatedTest {};

TEST_F(CompareFaceTest, MetricsOfAFaceWithKnownMeasures) {
    const std::optional<Compare::Metrics> m = Compare::metrics(fixture("preview-metrics.ttf"), 0);
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->xHeight, 0.52, 1e-9);
    EXPECT_NEAR(m->capHeight, 0.70, 1e-9);
    EXPECT_NEAR(m->ascender, 0.80, 1e-9);
    EXPECT_NEAR(m->descender, 0.20, 1e-9);
    EXPECT_NEAR(m->averageWidth, 0.50, 1e-9);
    EXPECT_EQ(Compare::format(m->xToCap()), "0.74");
    EXPECT_FALSE(Compare::metrics(fixture("garbage-empty.ttf"), 0));
}

TEST_F(CompareFaceTest, BlocksStopAtTheLineLimitAndNeverFitTheWidth) {
    const QString path = fixture("preview-metrics.ttf");
    // 20 px: ascent 16 + descent 4 + max(0, 4) = 24 px a line; "abcd " is 50 px.
    const QString words = QStringLiteral("abcd abcd abcd abcd abcd abcd abcd abcd abcd abcd");
    // Two words take 100 of the 110 px, so ten words make five lines; the limit keeps three of
    // them, 72 px.
    const QImage three = Compare::renderBlock(path, 0, words, 20, 110, 1, Qt::black, PreviewScaling::trueSize, 3);
    EXPECT_EQ(three.size(), QSize(110, 72));
    const QImage all = Compare::renderBlock(path, 0, words, 20, 110, 1, Qt::black, PreviewScaling::trueSize, 12);
    EXPECT_EQ(all.height(), 5 * 24);
    // A scale of 2 doubles both sides in pixels and leaves the line breaks alone.
    EXPECT_EQ(Compare::renderBlock(path, 0, words, 20, 110, 2, Qt::black, PreviewScaling::trueSize, 12).size(),
              QSize(220, 5 * 48));
    EXPECT_EQ(Compare::renderBlock(path, 0, words, 20, 110, 1, Qt::black, PreviewScaling::fitWidth, 12), all);
    // Match x-height: 0.5 / 0.52 of the size.
    EXPECT_EQ(Compare::renderBlock(path, 0, words, 52, 110, 1, Qt::black, PreviewScaling::xHeight, 1).height(),
              std::ceil(50 * 1.2));

    for (const int lines : {0, -2}) {
        EXPECT_TRUE(Compare::renderBlock(path, 0, words, 20, 110, 1, Qt::black, PreviewScaling::trueSize, lines).isNull());
    }
    // lineEnds still breaks text when a character is wider than the line, but here no block is
    // drawn.
    EXPECT_TRUE(Compare::renderBlock(path, 0, words, 20, 8, 1, Qt::black).isNull());
    EXPECT_TRUE(Compare::renderBlock(path, 0, "", 20, 100, 1, Qt::black).isNull());
    // No image past 15999 px either way: 16000 px wide, or 700 lines of 24 px.
    EXPECT_TRUE(Compare::renderBlock(path, 0, words, 20, 16000, 1, Qt::black, PreviewScaling::trueSize, 3).isNull());
    // At 60 px a line holds one word of 50 px, so 700 words give 16800 px of height.
    EXPECT_TRUE(Compare::renderBlock(path, 0, QStringLiteral("abcd ").repeated(700), 20, 60, 1, Qt::black,
                                     PreviewScaling::trueSize, 700)
                    .isNull());
    EXPECT_TRUE(Compare::renderBlock(fixture("garbage-empty.ttf"), 0, words, 20, 100, 1, Qt::black).isNull());
}

TEST_F(CompareFaceTest, TheLastShownLineStandsForTheRestWithAnEllipsis) {
    const QString path = fixture("preview-metrics.ttf");
    const QString words = QStringLiteral("abcd abcd abcd abcd abcd abcd abcd");
    // Each line holds two words ("abcd abcd " is 100 px, the ink of the
    // second "d" ends at 89); with three lines shown of four, the third
    // stands for the rest and its ink runs on into the ellipsis.
    const auto lastLineInkRight = [&](int lines, int shownLines) {
        const QImage image = Compare::renderBlock(path, 0, words, 20, 110, 1, Qt::black, PreviewScaling::trueSize, lines);
        EXPECT_EQ(image.height(), 24 * shownLines);
        // Stays -1 when the strip of the last line holds no ink.
        int right = -1;
        for (int y = 24 * (shownLines - 1); y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) > 0) {
                    right = std::max(right, x);
                }
            }
        }
        return right;
    };
    // Seven words leave one alone on the fourth line, and nothing is cut.
    EXPECT_LT(lastLineInkRight(4, 4), 100);
    const int cut = lastLineInkRight(3, 3);
    EXPECT_GT(cut, 90);
    EXPECT_LE(cut, 108);
}
