/*
 * Checks how variation axes are read from fonts, how an axis rounds and prints values, and how a
 * face is moved to new axis values. The file tests compare what FontAxes::axes returns for
 * fixtures, while the VariationAxis tests build an axis from its ends or its id alone. The last
 * test passes one face through FontAxes::font twice, handing over ownership each time.
 */
#include "fonts/FontAxes.h"

#include "QtPrinters.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::fixture;

namespace {

class FontAxesFiles : public testsupport::IsolatedTest {};

// Equals FontFace::makeTag("wght"): the letters as bytes 77 67 68 74, the first one highest.
constexpr std::int64_t wghtId = 2003265652;

VariationAxis axisOf(double minimum, double maximum) {
    VariationAxis axis;
    axis.id = wghtId;
    axis.minimum = minimum;
    axis.maximum = maximum;
    return axis;
}

} // namespace

TEST_F(FontAxesFiles, AxesWithTheirNamedInstances) {
    const auto axes = FontAxes::axes(fixture("variable.ttf"), 0);
    // The hidden x-height axis is left out.
    ASSERT_EQ(axes.size(), 2U);
    EXPECT_EQ(axes[0], (VariationAxis{wghtId, "Weight", 100, 900, 400,
                                      {{"Light", 300}, {"Regular", 400}, {"Bold", 700}}}));
    // Bold Condensed sets two axes and is on neither.
    EXPECT_EQ(axes[1].tag(), "wdth");
    EXPECT_EQ(axes[1].name, "Width");
    EXPECT_EQ(axes[1].instances, (std::vector<AxisInstance>{{"Regular", 100}}));
    // Any face of the file gives the same axes.
    EXPECT_EQ(FontAxes::axes(fixture("variable.ttf"), 3), axes);
}

TEST_F(FontAxesFiles, EdgeCasesOfAxes) {
    const auto axes = FontAxes::axes(fixture("variable-edge.ttf"), 0);
    // The width axis with equal ends is left out.
    ASSERT_EQ(axes.size(), 2U);
    EXPECT_EQ(axes[0].name, "WGHT");
    // Black and Heavy share 900: the first one wins.
    EXPECT_EQ(axes[0].instances,
              (std::vector<AxisInstance>{{"Thin", 100}, {"Regular", 400}, {"Black", 900}}));
    EXPECT_EQ(axes[1].tag(), "GRAD");
    EXPECT_EQ(axes[1].name, "Grade");
    EXPECT_EQ(axes[1].help(), "A custom axis of this font (GRAD).");
    EXPECT_EQ(axes[1].instances, (std::vector<AxisInstance>{{"Regular", 0}}));
}

// A font without axes, a face index out of range and an unreadable or missing file all give an
// empty list. Face 3 of variable.ttf has axes in the first test, while 4 has none.
TEST_F(FontAxesFiles, NoAxes) {
    EXPECT_TRUE(FontAxes::axes(fixture("basic-regular.ttf"), 0).empty());
    EXPECT_TRUE(FontAxes::axes(fixture("variable.ttf"), 4).empty());
    EXPECT_TRUE(FontAxes::axes(fixture("variable.ttf"), -1).empty());
    EXPECT_TRUE(FontAxes::axes(fixture("garbage-random.otf"), 0).empty());
    EXPECT_TRUE(FontAxes::axes(home().path("missing.ttf"), 0).empty());
}

TEST(VariationAxis, StepSnapAndFormat) {
    struct Case {
        double minimum;
        double maximum;
        double value;
        double step;
        double snapped;
        const char* text;
    };
    // The step is 1 for the spans of 20 and more and 0.01 for the shorter ones, with 0 to 20 and 0
    // to 19.99 on either side of the border. Snapping rounds halves away from zero (-2.5 gives -3)
    // and stays between the ends; format does not clamp, so 950 on 100 to 900 snaps to 900 but
    // prints as 950.
    const Case cases[] = {
        {100, 900, 456.5, 1, 457, "457"},   {100, 900, 950, 1, 900, "950"},
        {100, 900, 50, 1, 100, "50"},       {0, 1, 0.337, 0.01, 0.34, "0.34"},
        {-12, 0, -20, 0.01, -12, "-20.00"}, {-12, 0, -12, 0.01, -12, "-12.00"},
        {0, 20, 10.5, 1, 11, "11"},         {0, 19.99, 10.5, 0.01, 10.5, "10.50"},
        {-100, 100, -2.5, 1, -3, "-3"},
    };
    for (const Case& c : cases) {
        const VariationAxis axis = axisOf(c.minimum, c.maximum);
        EXPECT_EQ(axis.step(), c.step) << c.minimum << " " << c.maximum;
        EXPECT_NEAR(axis.snap(c.value), c.snapped, 1e-9) << c.value;
        EXPECT_EQ(axis.format(c.value), c.text) << c.value;
    }
    // NaN compares false with every number, so a plain clamp could let it through; the minimum is
    // expected instead.
    EXPECT_EQ(axisOf(100, 900).snap(std::nan("")), 100);
    EXPECT_EQ(axisOf(0, 1).snap(std::nan("")), 0);
}

TEST(VariationAxis, TagsAndHelpTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {"wght", "How thick the strokes are."},
        {"wdth", "How narrow or wide the letters are."},
        {"slnt", "How far the letters lean, in degrees."},
        {"ital", "Switches between upright and italic letters."},
        {"opsz", "Adjusts detail and spacing for the size the text is shown at."},
        {"WGHT", "A custom axis of this font (WGHT)."},
    };
    for (const auto& [tag, help] : cases) {
        VariationAxis axis;
        axis.id = FontFace::makeTag({tag[0], tag[1], tag[2], tag[3], 0});
        EXPECT_EQ(axis.tag(), tag);
        EXPECT_EQ(axis.help(), help);
    }
    VariationAxis odd;
    // The byte FF is not ASCII and becomes one U+FFFD, so the tag still has four characters.
    odd.id = 0x41FF4243;
    EXPECT_EQ(odd.tag(), QString::fromUtf8("A\uFFFDBC"));
}

TEST(FontAxesFont, FaceAtValues) {
    auto face = FontFace::Face::open(fixture("variable.ttf"), 1, 18);
    ASSERT_TRUE(face);
    // Read before the move, because the next call takes the face over. With no values to set, the
    // same handle must come back.
    const FT_FaceRec_* handle = face->handle();
    FontFace::Face same = FontAxes::font(std::move(*face), {});
    EXPECT_EQ(same.handle(), handle);
    const FontFace::Face bolder = FontAxes::font(std::move(same), {{wghtId, 800}});
    EXPECT_EQ(bolder.coordinates().at(FontFace::makeTag("wght")), 800);
    EXPECT_EQ(bolder.size(), 18);
}
