/*
 * Pins the letter spacing for each font size and colour scheme, in thousandths of the size, and
 * checks that the built fonts carry it along with their pixel size and weight.
 */
#include "theme/Typography.h"

#include <gtest/gtest.h>

TEST(Tracking, BySizeAndScheme) {
    struct Case {
        double size;
        int light, dark;
    };
    // Sizes 12 and 24 both belong to the middle band: 11.99 still gets 10 in light, 24.01 already
    // -10. Dark is 10 higher throughout, so 11.5 there gives 11.5 * 20 / 1000 = 0.23.
    const Case cases[] = {
        {10, 10, 20}, {11.5, 10, 20}, {11.99, 10, 20}, {12, 0, 10}, {13, 0, 10},
        {24, 0, 10},  {24.01, -10, 0}, {25, -10, 0},  {48, -10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tracking::perMille(c.size, false), c.light) << c.size;
        EXPECT_EQ(Tracking::perMille(c.size, true), c.dark) << c.size;
        EXPECT_DOUBLE_EQ(Tracking::points(c.size, false), c.size * c.light / 1000.0) << c.size;
        EXPECT_DOUBLE_EQ(Tracking::points(c.size, true), c.size * c.dark / 1000.0) << c.size;
    }
    EXPECT_DOUBLE_EQ(Tracking::points(11.5, true), 0.23);
    EXPECT_DOUBLE_EQ(Tracking::points(48, false), -0.48);
}

TEST(Tracking, FontsCarryTheirSizeInPixelsAndTheirSpacing) {
    const QFont body = Typography::uiFont(TextStyle::body, true);
    EXPECT_EQ(body.pixelSize(), 13);
    EXPECT_EQ(body.letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(body.letterSpacing(), 0.13, 1 / 64.0); // fonts keep spacing in 1/64 pixel
    EXPECT_EQ(Typography::uiFont(TextStyle::headline, false).weight(), QFont::DemiBold);
    const QFont icon = Typography::toolbarIconFont();
    EXPECT_EQ(icon.pixelSize(), 14);
    EXPECT_EQ(icon.weight(), QFont::Medium);
}
