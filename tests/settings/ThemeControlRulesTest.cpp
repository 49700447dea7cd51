/*
 * Checks the arithmetic behind the spectrum bar, its knob and the window height, with no widgets
 * involved. The knob tests mostly run through a small host that closes the loop: a move or step
 * returns a colour when there is a new one to choose, the host records it, and the same colour
 * comes back to the knob as its seed.
 */
#include "settings/ThemeControlRules.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Palette::Packed;

TEST(SpectrumBarRules, PointerPositionsAcrossBarWidths) {
    // x is measured from the left end of the bar and position is the fraction of the knob's
    // travel, which may fall outside 0 to 1 here.
    struct Case {
        double x;
        double width;
        double position;
    };
    // The position is (x - 12) / (width - 24), with the divisor held at 1 or more. At 150 on 300
    // that is 138 / 276, or one half. At width 20 the divisor would be -4 and becomes 1, so one
    // pixel covers the whole spectrum.
    const Case cases[] = {
        {12, 300, 0},       {150, 300, 138.0 / 276}, {288, 300, 1},
        {-40, 300, -52.0 / 276},                      // past the leading end: clamped when moved
        {12, 20, 0},        {13, 20, 1},             {12.5, 20, 0.5}, // a 20-pixel bar has a usable width of 1
        {12, 24, 0},        {13, 25, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SpectrumBarRules::positionAt(c.x, c.width), c.position) << c.x << " on " << c.width;
    EXPECT_DOUBLE_EQ(SpectrumBarRules::usableWidth(20), 1);
    EXPECT_DOUBLE_EQ(SpectrumBarRules::usableWidth(26), 2);
    // At position 1 the knob's left edge is at 276, which puts its centre at 288, the x that gives
    // position 1 in the table.
    EXPECT_DOUBLE_EQ(SpectrumBarRules::knobLeft(1, 300), 276);
}

TEST(SpectrumBarRules, AccessibleValueRoundsHalvesAway) {
    // 0.125 is exact in binary, so 12.5 percent is a true half and shows the rounding away from
    // zero; rounding halves to even would give 12.
    const std::pair<std::optional<double>, const char*> cases[] = {
        {std::nullopt, "Not set"},
        {0.125, "13 percent, white to rainbow to black"},
        {0.004, "0 percent, white to rainbow to black"},
        {0.995001, "100 percent, white to rainbow to black"},
        {1.0, "100 percent, white to rainbow to black"},
    };
    for (const auto& [position, text] : cases)
        EXPECT_EQ(SpectrumBarRules::accessibleValue(position), QString::fromUtf8(text));
}

TEST(SpectrumBarRules, GradientHas145StopsOnTheSpectrum) {
    const auto& stops = SpectrumBarRules::gradientStops();
    ASSERT_EQ(stops.size(), 145u);
    EXPECT_EQ(stops.front(), 0xFFFFFFu);
    EXPECT_EQ(stops.back(), 0x000000u);
    // Stop 16 lies at 1/9, exactly on the red stop of the spectrum.
    EXPECT_EQ(stops[16], 0xFF1A1Au);
    // 145 stops make 144 steps, so stop 72 lies at 72 / 144, the middle.
    EXPECT_EQ(stops[72], Palette::spectrumColor(0.5));
    // Compares addresses: both calls must return a reference to the same list.
    EXPECT_EQ(&stops, &SpectrumBarRules::gradientStops()) << "built once";
}

// The host as the Settings window is: it adopts every colour handed to it as
// its seed and passes the seed back to the bar.
struct Host {
    SpectrumKnob knob;
    std::vector<Packed> chosen;
    void move(double position) { adopt(knob.moveTo(position)); }
    void step(double delta) { adopt(knob.step(delta)); }
    // An empty result means the move brought no new colour, so nothing is recorded and no seed is
    // sent back.
    void adopt(std::optional<Packed> colour) {
        if (!colour)
            return;
        chosen.push_back(*colour);
        knob.seedChanged(*colour);
    }
};

TEST(SpectrumKnob, ADragReachesTheHostOncePerColour) {
    Host host;
    host.knob.shown();
    // Positions past the end are clamped to 1, so all five moves mean black, and the first alone
    // yields a colour.
    for (const double p : {1.0, 1.2, 1.5, 3.0, 1.0})
        host.move(p);
    EXPECT_EQ(host.chosen, std::vector<Packed>{0x000000});
    EXPECT_EQ(host.knob.position(), 1.0);

    for (const double p : {-0.5, 0.0, -2.0})
        host.move(p);
    EXPECT_EQ(host.chosen, (std::vector<Packed>{0x000000, 0xFFFFFF}));
    EXPECT_EQ(host.knob.position(), 0.0);

    // A move whose colour equals the seed already in force asks nothing.
    SpectrumKnob seeded(0xFF1A1A);
    EXPECT_EQ(seeded.moveTo(1.0 / 9), std::nullopt);
    // NaN is taken as position 0, which is white. That differs from the red seed, so it counts as
    // a choice.
    EXPECT_EQ(seeded.moveTo(std::numeric_limits<double>::quiet_NaN()), std::optional<Packed>(0xFFFFFF));
    EXPECT_EQ(seeded.position(), 0.0);
}

TEST(SpectrumKnob, TheSeedEchoKeepsTheKnobWhereTheUserPutIt) {
    // A position off the 0.001 grid that the search would place elsewhere.
    const double p = 0.0005;
    const Packed colour = Palette::spectrumColor(p);
    // Guards the premise: if the search returned this very position, the test could not tell a
    // kept knob from a recomputed one.
    ASSERT_NE(Palette::spectrumPosition(colour), std::optional<double>(p));
    Host host;
    host.move(p);
    ASSERT_EQ(host.chosen, std::vector<Packed>{colour});
    EXPECT_EQ(host.knob.position(), p);
    host.knob.seedChanged(colour);
    EXPECT_EQ(host.knob.position(), p);
}

TEST(SpectrumKnob, SeedsFromOutsidePlaceOrHideTheKnob) {
    SpectrumKnob knob;
    knob.shown();
    EXPECT_EQ(knob.position(), std::nullopt);
    const Packed seeds[] = {0xFF1A1A, 0xE5484D, 0x8DB600, 0x3E63DD, 0x808080, 0xFFFFFF, 0x000000};
    // Makes sure the list includes a seed off the spectrum; without one, the hiding would go
    // untested.
    bool sawHidden = false;
    for (const Packed seed : seeds) {
        knob.seedChanged(seed);
        EXPECT_EQ(knob.position(), Palette::spectrumPosition(seed)) << std::hex << seed;
        sawHidden = sawHidden || !knob.position();
    }
    EXPECT_TRUE(sawHidden) << "some seed lies off the spectrum";
    knob.seedChanged(0xFF1A1A);
    EXPECT_NEAR(*knob.position(), 1.0 / 9, 0.001);
    knob.seedChanged(std::nullopt);
    EXPECT_EQ(knob.position(), std::nullopt);
    // When shown again the knob follows the seed, not the last move.
    SpectrumKnob shown(0x000000);
    // The returned colour is dropped and no seed is sent back, so the seed stays black while the
    // knob stands at 0.3.
    shown.moveTo(0.3);
    shown.shown();
    EXPECT_EQ(shown.position(), Palette::spectrumPosition(0x000000));
}

TEST(SpectrumKnob, StepsStartFromTheMiddleWithoutAKnob) {
    Host host;
    host.knob.shown();
    // With no knob the step starts at 0.5. A key step of 0.01 leads to 0.51, and an adjust step of
    // 0.02 back from there to 0.49.
    host.step(SpectrumBarRules::keyStep);
    EXPECT_DOUBLE_EQ(*host.knob.position(), 0.51);
    EXPECT_EQ(host.chosen, std::vector<Packed>{Palette::spectrumColor(0.51)});
    host.step(-SpectrumBarRules::adjustStep);
    EXPECT_DOUBLE_EQ(*host.knob.position(), 0.49);

    Host adjusted;
    adjusted.step(-SpectrumBarRules::adjustStep);
    EXPECT_DOUBLE_EQ(*adjusted.knob.position(), 0.48);
    Host atEnd;
    atEnd.move(1);
    // The step is clamped at 1, where the colour is still black, so the host hears nothing new.
    atEnd.step(SpectrumBarRules::keyStep);
    EXPECT_EQ(atEnd.knob.position(), 1.0);
    EXPECT_EQ(atEnd.chosen.size(), 1u);
}

TEST(ScreenCap, HeightFollowsTheContentUpToTheScreen) {
    struct Case {
        std::optional<int> screen;
        double content;
        int height;
    };
    // The cap is the screen height less 80, or 820 without a screen. Content of 0 or less gives
    // the cap itself, as 1000 with -5 gives 920. Fractions round up: 619.5 becomes 620.
    const Case cases[] = {
        {900, 0, 820},      {900, 700, 700},   {900, 1200, 820},  {std::nullopt, 900, 820},
        {std::nullopt, 0, 820}, {1000, -5, 920}, {700, 619.5, 620}, {700, 650, 620},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScreenCap::height(c.content, ScreenCap::cap(c.screen)), c.height)
            << c.screen.value_or(-1) << " " << c.content;
}

} // namespace
