/*
 * Checks the plain rules behind the axis panel without creating a widget: how values are snapped,
 * stored and read back, when the reset and preset controls show and what they say, and how slider
 * pixels map to axis values. The wide weight axis works in whole numbers and the narrow grade axis
 * in hundredths. Values live in a map keyed by axis id, where a missing entry stands for the
 * default.
 */
#include "browser/AxisRules.h"

#include "AxisFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AxisRules;
using axisfixtures::grade;
using axisfixtures::weight;

TEST(AxisRulesTest, WritesStoreSnappedValuesAndDropTheDefault) {
    const VariationAxis w = weight();
    const VariationAxis g = grade();
    struct Case {
        const char* what;
        // A reference, so the axes are locals that outlive the table.
        const VariationAxis& axis;
        double value;
        // Empty when the entry has to be gone from the map, which is different from storing the
        // default.
        std::optional<double> stored;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"a wide range stores whole numbers", w, 612.4, 612},
        {"halfway goes away from zero", w, 612.5, 613},
        {"a narrow range stores hundredths", g, 0.337, 0.34},
        {"past the end is pinned", w, 2000, 900},
        {"not a number is the minimum", w, nan, 100},
        {"a snap to the default removes the entry", w, 400.3, std::nullopt},
        {"hundredths snapping to the default", g, 0.004, std::nullopt},
    };
    for (const Case& c : cases) {
        // Another axis's entry stays whatever happens to this one.
        const AxisValues values = write({{c.axis.id, 555}, {1, 7}}, c.axis, c.value);
        EXPECT_EQ(values.at(1), 7) << c.what;
        if (c.stored) {
            ASSERT_TRUE(values.count(c.axis.id)) << c.what;
            EXPECT_NEAR(values.at(c.axis.id), *c.stored, 1e-9) << c.what;
        } else {
            EXPECT_FALSE(values.count(c.axis.id)) << c.what;
        }
    }
    // Without an entry the axis reads as its default.
    EXPECT_EQ(read({}, w), 400);
    EXPECT_EQ(read({{w.id, 700}}, w), 700);
}

TEST(AxisRulesTest, WhatShowsAndItsTexts) {
    const VariationAxis w = weight();
    EXPECT_FALSE(showsResetAll({}));
    EXPECT_FALSE(showsReset({}, w));
    const AxisValues moved = write({}, w, 700);
    EXPECT_TRUE(showsResetAll(moved));
    EXPECT_TRUE(showsReset(moved, w));
    EXPECT_FALSE(showsReset(moved, grade()));

    // Choosing an instance writes only its own axis.
    const AxisValues both = write(write({}, grade(), 0.5), w, w.instances[1].value);
    EXPECT_EQ(both, (AxisValues{{w.id, 700}, {grade().id, 0.5}}));

    EXPECT_TRUE(showsInstances(w));
    EXPECT_FALSE(showsInstances(grade()));
    EXPECT_EQ(resetHelp(w), "Put Weight back to 400");
    EXPECT_EQ(resetHelp(grade()), "Put Grade back to 0.00");
    EXPECT_EQ(resetLabel(w), "Reset Weight");
    EXPECT_EQ(instanceTitle(w, w.instances[1]), "Bold  700");
    EXPECT_EQ(instanceTitle(grade(), {"High", 0.5}), "High  0.50");
    EXPECT_EQ(instancesHelp(w), "Pick a named weight");
    EXPECT_EQ(instancesLabel(w), "Weight presets");
    EXPECT_EQ(sampleText(""), "AaBbCcDdEeFfGg");
    EXPECT_EQ(sampleText("Quartz"), "Quartz");

    // Two faces of one file differ by face index alone.
    const SampleKey first{{}, "Aa", "/f/pair.ttc", 0, false, 2};
    SampleKey second = first;
    second.faceIndex = 2;
    EXPECT_FALSE(first == second);
}

TEST(AxisRulesTest, SliderGeometry) {
    const VariationAxis w = weight();
    // Width 220 and thumb 20 leave 200 pixels of travel. The centre sits at half the thumb plus
    // the fraction of travel, so 500 is drawn at 10 + 0.5 × 200 = 110.
    const Slider slider{220, 20};
    EXPECT_EQ(slider.usable(), 200);
    EXPECT_EQ(slider.thumbCentre(100, w), 10);
    EXPECT_EQ(slider.thumbCentre(900, w), 210);
    EXPECT_EQ(slider.thumbCentre(500, w), 110);
    // Values outside the range draw at the nearer end.
    EXPECT_EQ(slider.thumbCentre(50, w), 10);
    EXPECT_EQ(slider.thumbCentre(5000, w), 210);

    struct Press {
        double x;
        double value;
    };
    const Press presses[] = {{0, 100}, {9, 100}, {10, 100}, {110, 500}, {210, 900}, {220, 900}, {1000, 900}};
    for (const Press& press : presses) {
        EXPECT_EQ(slider.valueAt(press.x, w), press.value) << press.x;
    }

    // Narrower than the thumb: one pixel of travel.
    const Slider narrow{12, 20};
    EXPECT_EQ(narrow.usable(), 1);
    EXPECT_EQ(narrow.thumbCentre(900, w), 11);
    // Half a pixel into a travel of one pixel is the fraction 0.5, hence 100 + 0.5 × 800 = 500.
    EXPECT_EQ(narrow.valueAt(10.5, w), 500);

    // Not a number fails every ordering comparison, so it could slip through a plain clamp. It
    // counts as the minimum.
    EXPECT_EQ(Slider::fraction(std::nan(""), w), 0);
}
