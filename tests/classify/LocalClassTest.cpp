/*
 * Pins down four ways of sorting a typeface into a class: by words in its name, by the class
 * numbers it declares, by the shape of its stems, and a separate check for names of test fonts.
 * The name and number tests feed tables of inputs straight to LocalClass. The shape tests first
 * check the rule from ratios to a class on hand-made readings, then measure real fixture fonts
 * through readFixture. An empty optional means "no answer" throughout, so the tables hold near
 * misses as well as hits.
 */
#include "classify/LocalClass.h"

#include "platform/FontFace.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::fixture;

std::optional<QString> none() {
    return std::nullopt;
}

// Case and hyphens don't matter, but part of a word is no match: "Sansita" and "Serifa" get no
// class. "Grotesque Script" holds keywords of two classes and comes out as Sans Serif, so the
// order of the patterns is part of the result.
TEST(LocalClassNames, KeywordsStandAsWholeWordsAndTheFirstPatternWins) {
    const struct {
        const char* name;
        std::optional<QString> expected;
    } cases[] = {
        {"Sans Serif Pro", QStringLiteral("Sans Serif")},
        {"Grotesque Script", QStringLiteral("Sans Serif")},
        {"Slab Serif", QStringLiteral("Serif")},
        {"SANS", QStringLiteral("Sans Serif")},
        {"Sans-Serif", QStringLiteral("Sans Serif")},
        {"Kestova Grotesk", QStringLiteral("Sans Serif")},
        {"Roboto Slab", QStringLiteral("Serif")},
        {"Brush Script MT", QStringLiteral("Script")},
        {"Calligraphic 421", QStringLiteral("Script")},
        {"Permanent Marker", QStringLiteral("Handwritten")},
        {"Hand of Sean", QStringLiteral("Handwritten")},
        {"Sansita", none()},
        {"Serifa", none()},
        {"Handel Gothic", none()},
        {"", none()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalClass::declared(QString::fromUtf8(c.name)), c.expected) << c.name;
    }
}

// The same whole-word rule: "Demonstrate" begins with a marker and "Contest" ends with one, yet
// neither counts.
TEST(LocalClassNames, TestFontNames) {
    EXPECT_TRUE(LocalClass::isTestFontName(QStringLiteral("Demo Sans")));
    EXPECT_TRUE(LocalClass::isTestFontName(QStringLiteral("Acme TRIAL")));
    EXPECT_TRUE(LocalClass::isTestFontName(QStringLiteral("Acme-Trl")));
    EXPECT_FALSE(LocalClass::isTestFontName(QStringLiteral("Demonstrate")));
    EXPECT_FALSE(LocalClass::isTestFontName(QStringLiteral("Contest Grotesk")));
}

// The high byte of the OS/2 value is the class and the low byte a subclass, so 0x0801 is class 8.
// Classes 0, 6, 11, 13 and the negative value decide nothing and leave the choice to PANOSE.
// There, family 2 needs a serif style: 2 and 10 give serif, 11 and 15 sans, while 0, 1 and 16 give
// no answer. With family 0 or 6 the serif style is not used.
TEST(LocalClassMetadata, ClassIdDecidesBeforePanose) {
    using LocalClass::Declared;
    const struct {
        int os2Class;
        int panoseFamily;
        int panoseSerif;
        std::optional<Declared> expected;
    } cases[] = {
        {0x0801, 2, 2, Declared::sans}, // the class wins whatever PANOSE says
        {0x0104, 0, 0, Declared::serif},
        {0x0500, 0, 0, Declared::serif},
        {0x0700, 0, 0, Declared::serif},
        {0x0900, 2, 11, Declared::ornamental},
        {0x0A05, 0, 0, Declared::script},
        {0x0C00, 0, 0, Declared::symbol},
        {0, 2, 11, Declared::sans},
        {0, 2, 15, Declared::sans},
        {0x0600, 2, 2, Declared::serif},
        {0x0B00, 2, 10, Declared::serif},
        {0x0D00, 3, 0, Declared::script},
        {-256, 4, 0, Declared::ornamental},
        {0, 5, 0, Declared::symbol},
        {0, 2, 0, std::nullopt},
        {0, 2, 1, std::nullopt},
        {0, 2, 16, std::nullopt},
        {0, 0, 11, std::nullopt},
        {0, 6, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocalClass::metadataClass(c.os2Class, c.panoseFamily, c.panoseSerif), c.expected)
            << c.os2Class << " " << c.panoseFamily << " " << c.panoseSerif;
    }
}

// Both ends must agree: 1.25 or more at top and bottom is Serif, less at both is Sans Serif, and a
// split such as 1.3 and 1.1 has no class. 1.25 is exact in binary, so the first row tests the
// boundary itself.
TEST(LocalClassShape, ClassOfAReading) {
    const struct {
        bool textLike;
        double top;
        double bottom;
        std::optional<QString> expected;
    } cases[] = {
        {true, 1.25, 1.25, QStringLiteral("Serif")},
        {true, 2.0, 1.6, QStringLiteral("Serif")},
        {true, 1.0, 1.24, QStringLiteral("Sans Serif")},
        {true, 1.3, 1.1, std::nullopt},
        {true, 1.1, 1.3, std::nullopt},
        {false, 2.0, 2.0, std::nullopt},
        {false, 1.0, 1.0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The first field is the larger of the two ratios, as in a measured reading.
        const LocalClass::ShapeReading reading{std::max(c.top, c.bottom), c.textLike, c.top, c.bottom};
        EXPECT_EQ(reading.familyClass(), c.expected) << c.top << " " << c.bottom;
    }
}

// A font that won't open is recorded as a failure here. Without that, NothingToMeasure, which
// expects an empty result, would pass on a missing fixture.
std::optional<LocalClass::ShapeReading> readFixture(const char* name, double size = 100) {
    const std::optional<FontFace::Face> face = FontFace::Face::open(fixture(QString::fromUtf8(name)), 0, size);
    if (!face) {
        ADD_FAILURE() << "cannot open " << name;
        return std::nullopt;
    }
    return LocalClass::read(*face);
}

TEST(LocalClassShape, PlainStemsReadAsSans) {
    const auto reading = readFixture("basic-regular.ttf");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isTextLike);
    EXPECT_NEAR(reading->topRatio, 1.0, 0.05);
    EXPECT_NEAR(reading->bottomRatio, 1.0, 0.05);
    // Exact equality holds because the ratio is one of these two values, not a new calculation.
    EXPECT_EQ(reading->ratio, std::max(reading->topRatio, reading->bottomRatio));
    EXPECT_EQ(reading->familyClass(), QStringLiteral("Sans Serif"));
}

TEST(LocalClassShape, FlaredEndsReadAsSerif) {
    // Slabs 200 units wide on stems 80 wide.
    const auto reading = readFixture("shape-serif.ttf");
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->isTextLike);
    // 200 / 80 = 2.5, twice the 1.25 that makes a serif.
    EXPECT_NEAR(reading->topRatio, 2.5, 0.1);
    EXPECT_NEAR(reading->bottomRatio, 2.5, 0.1);
    EXPECT_EQ(reading->familyClass(), QStringLiteral("Serif"));
}

TEST(LocalClassShape, StemsLeaningPastTheBarOrAThirdStemAreNotTextLike) {
    // The stems' left edges move this share of the height between the
    // highest and lowest scanned rows; the bar is 0.06.
    const std::pair<const char*, bool> cases[] = {
        {"shape-leaning.ttf", false},       // 0.21
        {"shape-lean-past-bar.ttf", false}, // 0.069
        {"shape-slight-lean.ttf", true},    // 0.051
        {"shape-three-stems.ttf", false},   // upright, but three runs of ink
    };
    for (const auto& [name, textLike] : cases) {
        const auto reading = readFixture(name);
        ASSERT_TRUE(reading) << name;
        EXPECT_EQ(reading->isTextLike, textLike) << name;
        // Without text-like stems the ratios must not lead to a class, whatever they are.
        if (!textLike) {
            EXPECT_EQ(reading->familyClass(), std::nullopt) << name;
        }
    }
}

TEST(LocalClassShape, StemsWhoseWidthVariesPastTheBarAreNotTextLike) {
    // The widest stem run against the narrowest: 1.3 stays under the bar of
    // 1.35, 1.4 is over it.
    const std::pair<const char*, bool> cases[] = {{"shape-nearly-even.ttf", true}, {"shape-uneven.ttf", false}};
    for (const auto& [name, textLike] : cases) {
        const auto reading = readFixture(name);
        ASSERT_TRUE(reading) << name;
        EXPECT_EQ(reading->isTextLike, textLike) << name;
    }
}

TEST(LocalClassShape, NothingToMeasure) {
    // A font without the letter gives no reading at all, rather than one with zero ratios.
    EXPECT_EQ(readFixture("shape-no-h.ttf"), std::nullopt);
    // At 5 points the H is 3.5 units high, under the 10 the reading needs.
    EXPECT_EQ(readFixture("basic-regular.ttf", 5), std::nullopt);
    // Four times as wide as tall: scaled to the raster's height, wider than
    // the widest raster read.
    EXPECT_EQ(readFixture("shape-wide.ttf"), std::nullopt);
}

// Each ratio divides one width by another, so the size cancels out and only rounding to the raster
// remains, hence the tolerance of 0.05.
TEST(LocalClassShape, ReadingDoesNotDependOnSizeAboveTheFloor) {
    const auto large = readFixture("shape-serif.ttf", 100);
    const auto small = readFixture("shape-serif.ttf", 20);
    ASSERT_TRUE(large && small);
    EXPECT_NEAR(large->topRatio, small->topRatio, 0.05);
    EXPECT_EQ(large->familyClass(), small->familyClass());
}

} // namespace
