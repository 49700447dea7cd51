/*
 * Checks how a font's width and weight are turned into signed numbers around 0 for normal, and how
 * those numbers sort faces into classes. Most tests walk a table of inputs and expected results,
 * with no state shared between them. The last two open fixture fonts, stopping at once if one does
 * not open, since the face is dereferenced next.
 */
#include "fonts/FontTraits.h"
#include "platform/FontFace.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::fixture;

TEST(FontTraits, WidthClasses) {
    struct Case {
        std::optional<double> low;
        std::optional<double> high;
        double width;
        QSet<QString> classes;
    };
    // With no axis the width alone decides, and the limits are inclusive: -0.15 is Condensed,
    // -0.1499 still Normal. An axis adds each class its range reaches, on top of the face's own
    // width: -0.4 to -0.2 reaches only Condensed, and width 0 adds Normal. An axis with one end
    // missing is ignored.
    const Case cases[] = {
        {-0.3, 0.3, 0, {"Condensed", "Normal", "Extended"}},
        {std::nullopt, std::nullopt, -0.15, {"Condensed"}},
        {std::nullopt, std::nullopt, -0.1499, {"Normal"}},
        {std::nullopt, std::nullopt, 0.1499, {"Normal"}},
        {std::nullopt, std::nullopt, 0.15, {"Extended"}},
        {std::nullopt, std::nullopt, 0, {"Normal"}},
        // An axis whose low is above its high is ignored.
        {0.3, -0.3, 0, {"Normal"}},
        {-0.2, 0, 0, {"Condensed", "Normal"}},
        {-0.4, -0.2, 0, {"Condensed", "Normal"}},
        {0.2, 0.4, 0.3, {"Extended"}},
        {-0.3, std::nullopt, 0, {"Normal"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontTraits::widthClasses(c.low, c.high, c.width), c.classes)
            << c.low.value_or(NAN) << " " << c.high.value_or(NAN) << " " << c.width;
    }
    // The table compares sets, so the order of the names is checked only here.
    EXPECT_EQ(FontTraits::widthNames(), (QStringList{"Condensed", "Normal", "Extended"}));
}

TEST(FontTraits, WeightFallsBackToStyleWordsOnlyForRegularFaces) {
    struct Case {
        const char* style;
        int os2;
        double trait;
        double weight;
    };
    // The style word counts only if the OS/2 weight is 0 or 400 and the trait is closer to 0 than
    // 0.01. Bold at 400 gives 0.4 for a trait of -0.009, but a trait of 0.01 is kept as it is.
    const Case cases[] = {
        {"Black", 400, 0.005, 0.62}, {"Black", 900, 0.005, 0.005}, {"Black", 0, 0, 0.62},
        {"Light", 700, 0.3, 0.3},    {"Regular", 0, 0, 0},         {"Bold", 400, -0.009, 0.4},
        {"Bold", 400, 0.01, 0.01},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(FontTraits::weight(c.style, c.os2, c.trait), c.weight) << c.style << " " << c.os2;
    }
}

TEST(FontTraits, StyleWords) {
    // Position does not settle which of two words wins: Light Bold gives Light's -0.4, yet Light
    // Black gives Black's 0.62. No value means that no weight word was found, which differs from a
    // weight of 0.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Bold Italic", 0.4},   {"SemiBold", 0.3},       {"SemiBoldItalic", 0.3},
        {"ExtraBold", 0.5},     {"Extra Bold", 0.5},     {"EXTRABOLD", 0.5},
        {"UltraLight", -0.5},   {"Ultralight", -0.5},    {"Extra-Light", -0.5},
        {"Light", -0.4},        {"ExtraBlack", 0.62},    {"Light Bold", -0.4},
        {"Light Black", 0.62},  {"Heavy Oblique", 0.56}, {"Hairline", -0.7},
        {"Thin", -0.6},         {"Demi Bold", 0.3},      {"SuperLight", -0.5},
        {"Medium", std::nullopt}, {"Regular", std::nullopt}, {"", std::nullopt},
        {"Book 45", std::nullopt}, {"Bold2Light", 0.4},
    };
    for (const auto& [style, weight] : cases) {
        EXPECT_EQ(FontTraits::styleWeight(style), weight) << style;
    }
}

TEST(FontTraits, WidthTraitOfAxisValues) {
    // Below 100 the trait falls by 0.008 a unit, so 56.25 gives -43.75 * 0.008 = -0.35. Above 100
    // the slope is uneven: 137.5 gives 0.25. Results stop at -0.4 and 0.4, and NaN counts as
    // normal.
    const std::pair<double, double> cases[] = {
        {30, -0.4}, {50, -0.4}, {56.25, -0.35}, {75, -0.2}, {100, 0},
        {112.5, 0.1}, {137.5, 0.25}, {175, 0.35}, {200, 0.4}, {250, 0.4}, {NAN, 0},
    };
    for (const auto& [value, trait] : cases) {
        EXPECT_NEAR(FontTraits::widthTrait(value), trait, 1e-12) << value;
    }
}

TEST(FontTraits, AxisWidthRangeOfFaces) {
    const auto variable = FontFace::Face::open(fixture("variable.ttf"), 0, 12);
    ASSERT_TRUE(variable);
    EXPECT_EQ(FontTraits::axisWidthRange(*variable), (std::pair{-0.2, 0.0}));
    const auto edge = FontFace::Face::open(fixture("variable-edge.ttf"), 0, 12);
    ASSERT_TRUE(edge);
    EXPECT_FALSE(FontTraits::axisWidthRange(*edge));
    const auto plain = FontFace::Face::open(fixture("basic-regular.ttf"), 0, 12);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(FontTraits::axisWidthRange(*plain));
}

TEST(FontTraits, CapsOnlyToleranceScalesWithTheSize) {
    // Near duplicates differ by less than 1% of the em: caps-only at any size.
    for (double size : {12.0, 100.0, 400.0}) {
        // One percent of the em is 0.12 at size 12 but 4 at size 400, so a fixed tolerance could
        // not serve all three sizes.
        const auto near = FontFace::Face::open(fixture("caps-near-duplicates.ttf"), 0, size);
        ASSERT_TRUE(near);
        EXPECT_TRUE(FontTraits::isCapsOnly(*near)) << size;
        const auto small = FontFace::Face::open(fixture("caps-small-caps.ttf"), 0, size);
        ASSERT_TRUE(small);
        EXPECT_FALSE(FontTraits::isCapsOnly(*small)) << size;
    }
}
