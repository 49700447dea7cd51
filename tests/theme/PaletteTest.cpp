/*
 * Pins the colour arithmetic and the themes built on it, working upwards: conversions, the
 * lightness search, whole themes, the stored choice and the spectrum bar. The later tests judge
 * themes with the same contrast and hsl functions that the first group checks against fixed
 * numbers, so a failure there can explain failures further down. Fixed colours are compared
 * exactly, searched ones by the contrast they must reach. Colours are mostly compared as text, so
 * that a failure prints them in hexadecimal. The cases share no state and can run in any order.
 */
#include "theme/Palette.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <tuple>
#include <string>

using namespace Palette;

namespace {

// Six digits with leading zeros, so that equal colours give equal text: 0x0000FF, not 0xFF.
std::string hex(Packed colour) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", colour);
    return text;
}

// Light and dark values of a token as text, so a failure shows both colours.
std::string values(const Token& token) {
    // The name is part of the text, so a token with the right colours under the wrong name fails
    // too.
    return token.name.toStdString() + " " + hex(token.light) + "/" + hex(token.dark);
}

// Expected values go through the same formatting as the token under test, so the two texts differ
// only where name or colours do.
std::string values(const QString& name, Packed light, Packed dark) {
    return values(Token{name, light, dark});
}

} // namespace

TEST(PaletteConversions, PackRoundsHalvesAwayFromZeroAndClamps) {
    struct Case {
        double red, green, blue;
        Packed expected;
    };
    // Values outside 0 to 1 are clamped: 1.3 would be 331.5 and becomes 255. The last row lies
    // close to the halves, where 0.501 goes up to 1 and 1.499 goes down to 1, hence 0x010100.
    const Case cases[] = {
        {0.5, 0.5, 0.5, 0x808080},  // 127.5 goes up
        {-0.2, 0, 0, 0x000000},
        {1.3, 1.3, 1.3, 0xFFFFFF},
        {0, 0, 0, 0x000000},
        {1, 0, 0, 0xFF0000},
        {0, 1, 0, 0x00FF00},
        {0, 0, 1, 0x0000FF},
        {0.501 / 255, 1.499 / 255, 0, 0x010100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(pack(c.red, c.green, c.blue)), hex(c.expected)) << c.red << " " << c.green << " " << c.blue;

    // components only divides each byte by 255, with no gamma decoding: F7 is 247, 6B is 107 and
    // 15 is 21.
    const RGB orange = components(0xF76B15);
    EXPECT_DOUBLE_EQ(orange.red, 247 / 255.0);
    EXPECT_DOUBLE_EQ(orange.green, 107 / 255.0);
    EXPECT_DOUBLE_EQ(orange.blue, 21 / 255.0);
}

// The third argument is the share of the second colour. Half white over black gives 0x80, since
// the bytes themselves are averaged; averaging linear light would give 0xBC.
TEST(PaletteConversions, MixWorksOnEncodedChannels) {
    EXPECT_EQ(hex(mix(0xFFFFFF, 0x000000, 0.10)), "0xE6E6E6"); // 229.5 goes up
    EXPECT_EQ(hex(mix(0x000000, 0xFFFFFF, 0.5)), "0x808080");
    EXPECT_EQ(hex(mix(0x123456, 0xABCDEF, 0)), "0x123456");
    EXPECT_EQ(hex(mix(0x123456, 0xABCDEF, 1)), "0xABCDEF");
}

TEST(PaletteConversions, HslAndBack) {
    struct Case {
        Packed colour;
        double hue, saturation, lightness;
    };
    // Hue is a fraction of a full turn, so 1/3 is 120 degrees. Greys have no hue of their own and
    // report 0.
    const Case cases[] = {
        {0xFF0000, 0, 1, 0.5},
        {0x00FF00, 1.0 / 3, 1, 0.5},
        {0x0000FF, 2.0 / 3, 1, 0.5},
        {0xFFFF00, 1.0 / 6, 1, 0.5}, // red and green tie: red's formula
        {0xFF00FF, 5.0 / 6, 1, 0.5}, // green below blue wraps the hue
        {0x808080, 0, 0, 128 / 255.0},
        {0xFFFFFF, 0, 0, 1},
        {0x000000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const HSL out = hsl(c.colour);
        EXPECT_NEAR(out.hue, c.hue, 1e-12) << hex(c.colour);
        EXPECT_NEAR(out.saturation, c.saturation, 1e-12) << hex(c.colour);
        EXPECT_NEAR(out.lightness, c.lightness, 1e-12) << hex(c.colour);
        // Hue stays below a full turn, so red has the single value 0 and never 1.
        EXPECT_LT(out.hue, 1.0);
    }
    // Every colour of the standard theme comes back from its HSL unchanged.
    const Theme standard = Theme::standard();
    for (const Token* t : {&standard.paper, &standard.surface, &standard.ink, &standard.muted, &standard.rule,
                           &standard.accent, &standard.onAccent, &standard.selection, &standard.review})
        for (const Packed value : {t->light, t->dark}) {
            const HSL c = hsl(value);
            EXPECT_EQ(hex(fromHSL(c.hue, c.saturation, c.lightness)), hex(value));
        }
    // No saturation is a grey; saturation above 1 is capped, lightness clamped.
    EXPECT_EQ(hex(fromHSL(0.3, 0, 0.5)), "0x808080");
    // A negative saturation counts as none, so it gives the same grey as 0.
    EXPECT_EQ(hex(fromHSL(0.3, -1, 0.5)), "0x808080");
    EXPECT_EQ(hex(fromHSL(0, 2, 0.5)), "0xFF0000");
    EXPECT_EQ(hex(fromHSL(0, 1, 1.5)), "0xFFFFFF");
}

TEST(PaletteConversions, LuminanceAndContrast) {
    EXPECT_DOUBLE_EQ(luminance(0x000000), 0);
    EXPECT_DOUBLE_EQ(luminance(0xFFFFFF), 1);
    // Contrast is the lighter luminance plus 0.05 over the darker plus 0.05: 1.05 / 0.05 is 21,
    // the highest value there is. The order of the arguments does not matter, as the next line
    // shows.
    EXPECT_DOUBLE_EQ(contrast(0x000000, 0xFFFFFF), 21);
    EXPECT_DOUBLE_EQ(contrast(0xFFFFFF, 0x000000), 21);
    EXPECT_DOUBLE_EQ(contrast(0x777777, 0x777777), 1);
    // 10/255 lies at or below 0.03928: the straight part; 11/255 the curve.
    EXPECT_DOUBLE_EQ(luminance(0x0A0A0A), 10 / 255.0 / 12.92);
    // Only red is set, so its weight of 0.2126 shows in the result. The grey above needs no
    // weight, because the three weights add up to 1.
    EXPECT_DOUBLE_EQ(luminance(0x0B0000), 0.2126 * std::pow((11 / 255.0 + 0.055) / 1.055, 2.4));
}

TEST(PaletteConversions, UntintedBounds) {
    struct Case {
        Packed seed;
        bool untinted;
    };
    // Near white and black, HSL saturation says little: 0xFFEBEB is fully saturated by the formula
    // though it looks almost white, which is why lightness has limits of its own. For 0x7A8085 the
    // channels run from 122 to 133, so its saturation is 11/255, about 0.04.
    const Case cases[] = {
        {0xFFFFFF, true},  {0x000000, true}, {0x808080, true},
        {0xFFEBEB, true},  // lightness 490/510, above 0.96
        {0xFFEAEA, false}, // lightness 489/510, below 0.96, fully saturated
        {0x0A0000, true},  // lightness below 0.04
        {0x150000, false}, // lightness 21/510, above 0.04
        {0x7A8085, true},  // saturation below 0.08
        {0x1D3FB8, false}, {0xE5484D, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUntinted(c.seed), c.untinted) << hex(c.seed);
}

// The last argument is the contrast to reach, 4.55 in the calls that leave it out. A target of 22
// forces the fallback, as black on white already gives the maximum of 21.
TEST(PaletteSearch, FirstPassingLightnessOrTheFallback) {
    // Black text on white passes at once.
    EXPECT_EQ(hex(searchLightness(0, 0, 0, Direction::down, {0xFFFFFF})), "0x000000");
    // Nothing reaches 22:1; a downward search falls back to black, upward to white.
    EXPECT_EQ(hex(searchLightness(0.5, 0.5, 0.9, Direction::down, {0x808080}, 22)), "0x000000");
    EXPECT_EQ(hex(searchLightness(0.5, 0.5, 0.1, Direction::up, {0x808080}, 22)), "0xFFFFFF");
    // A grey on white: the first lightness from 0.5 down that gives 4.55.
    const Packed grey = searchLightness(0, 0, 0.5, Direction::down, {0xFFFFFF});
    EXPECT_GE(contrast(grey, 0xFFFFFF), 4.55);
    // Three levels more in each byte raise the lightness by 3/255, about 0.012, back into the
    // range the search has already rejected. The condition keeps a byte above 252 from carrying
    // into its neighbour.
    const Packed lighter = (grey & 0xFF) + 3 > 0xFF ? grey : grey + 0x030303;
    EXPECT_LT(contrast(lighter, 0xFFFFFF), 4.55) << "the search stops at the first passing step";
}

// These tokens are computed from the theme passed in, so changing a standard colour can move them
// just as changing their formulas can.
TEST(PaletteThemes, StandardDerivedTokens) {
    const Theme standard = Theme::standard();
    EXPECT_EQ(values(controlFill(standard)), values("controlFill", 0xE6E6E6, 0x2D2F34));
    EXPECT_EQ(values(focusFill(standard)), values("focusFill", 0xE4E8F6, 0x252938));
    EXPECT_EQ(values(accentWash(standard)), values("accentWash", 0xDDE2F4, 0x282E3F));
    EXPECT_EQ(values(placeholder(standard)), values("placeholder", 0x444A57, 0xB7BDC7));
}

TEST(PaletteThemes, UntintedSeedsTakeTheGreyColumns) {
    // In each pair the first value is for the light appearance and the second for the dark one.
    struct Column {
        Packed seed;
        Packed paper[2], surface[2], ink[2], muted[2], rule[2], accent[2], onAccent[2], selection[2];
    };
    // The names light and dark stand for the seed's own lightness, not for an appearance: each
    // column holds the values of both appearances.
    const Column light{0xFFFFFF,         {0xFFFFFF, 0x1E1E20}, {0xF7F7F7, 0x2A2A2C}, {0x161616, 0xFFFFFF},
                       {0x5C5C5C, 0xB5B5B5}, {0xD2D2D2, 0x55555A}, {0x2B2B2B, 0xFFFFFF}, {0xFFFFFF, 0x1E1E20},
                       {0xEBEBEB, 0x45454A}};
    const Column dark{0x000000,         {0xFFFFFF, 0x000000}, {0xFFFFFF, 0x0F0F0F}, {0x000000, 0xFFFFFF},
                      {0x5C5C5C, 0xB3B3B3}, {0xBDBDBD, 0x3D3D3D}, {0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000},
                      {0xE6E6E6, 0x2E2E2E}};
    struct Case {
        Packed seed;
        const Column* column;
    };
    // A grey seed takes the column of the end it is nearer to: 0x808080 has a lightness of
    // 128/255, just over one half, and goes with white, while 0x333333 at 0.2 goes with black.
    const Case cases[] = {{0xFFFFFF, &light}, {0x000000, &dark}, {0x808080, &light}, {0x333333, &dark}};
    // An untinted seed has no hue to spread over the backgrounds, so each tint must give the same
    // theme.
    for (const Case& c : cases)
        for (const Tint tint : allTints) {
            SCOPED_TRACE(hex(c.seed) + " " + toString(tint).toStdString());
            const Theme t = theme(c.seed, tint);
            const Column& e = *c.column;
            EXPECT_EQ(values(t.paper), values("paper", e.paper[0], e.paper[1]));
            EXPECT_EQ(values(t.surface), values("surface", e.surface[0], e.surface[1]));
            EXPECT_EQ(values(t.ink), values("ink", e.ink[0], e.ink[1]));
            EXPECT_EQ(values(t.rule), values("rule", e.rule[0], e.rule[1]));
            EXPECT_EQ(values(t.accent), values("accent", e.accent[0], e.accent[1]));
            EXPECT_EQ(values(t.onAccent), values("onAccent", e.onAccent[0], e.onAccent[1]));
            EXPECT_EQ(values(t.selection), values("selection", e.selection[0], e.selection[1]));
            // muted is compared only for pure white and pure black. For the two greys between them
            // this test makes no statement about it.
            if (c.seed == 0xFFFFFF || c.seed == 0x000000) {
                EXPECT_EQ(values(t.muted), values("muted", e.muted[0], e.muted[1]));
            }
            // The review colour is the same in both columns and does not depend on the seed.
            EXPECT_EQ(values(t.review), values("review", 0x8A4B00, 0xFFB86B));
        }
}

// Every tinted preset at every tint: each searched colour reaches its target
// against its backgrounds, or is the fallback of its direction.
TEST(PaletteThemes, TintedPresetsReachTheirTargets) {
    // The fallback passes whatever its contrast, because the search returns it when no lightness
    // reaches the target. A real result must pass against each of the backgrounds, not just one.
    const auto reaches = [](Packed value, std::initializer_list<Packed> refs, double minimum, Packed fallback) {
        bool all = true;
        for (const Packed ref : refs)
            all = all && contrast(value, ref) >= minimum;
        return all || value == fallback;
    };
    int tinted = 0;
    for (const Preset& preset : presets()) {
        if (isUntinted(preset.seed))
            continue;
        ++tinted;
        for (const Tint tint : allTints) {
            SCOPED_TRACE(preset.name.toStdString() + " " + toString(tint).toStdString());
            const Theme t = theme(preset.seed, tint);
            const Packed w = 0xFFFFFF, b = 0x000000;
            const auto L = {t.paper.light, t.surface.light, t.selection.light};
            const auto D = {t.paper.dark, t.surface.dark, t.selection.dark};
            // Body text can lie on the paper, the surface or a selection, so ink and muted are
            // held against all three.
            EXPECT_TRUE(reaches(t.ink.light, L, 4.55, b)) << values(t.ink);
            EXPECT_TRUE(reaches(t.ink.dark, D, 4.55, w)) << values(t.ink);
            EXPECT_TRUE(reaches(t.muted.light, L, 4.55, b)) << values(t.muted);
            EXPECT_TRUE(reaches(t.muted.dark, D, 4.55, w)) << values(t.muted);
            // A rule is a line, not text, and needs only 1.45 against the surface.
            EXPECT_TRUE(reaches(t.rule.light, {t.surface.light}, 1.45, b)) << values(t.rule);
            EXPECT_TRUE(reaches(t.rule.dark, {t.surface.dark}, 1.45, w)) << values(t.rule);
            EXPECT_TRUE(reaches(t.accent.light, {t.paper.light, t.surface.light}, 4.55, b)) << values(t.accent);
            EXPECT_TRUE(reaches(t.accent.dark, {t.paper.dark, t.surface.dark}, 4.55, w)) << values(t.accent);
            EXPECT_TRUE(reaches(t.onAccent.light, {t.accent.light}, 4.55, b)) << values(t.onAccent);
            // Here the fallback is black in the dark appearance too, while the other dark colours
            // fall back to white: this text lies on the accent, not on the dark background.
            EXPECT_TRUE(reaches(t.onAccent.dark, {t.accent.dark}, 4.55, b)) << values(t.onAccent);
            // reaches would accept a dark text here as well, so white is asked for separately
            // wherever it reads well enough.
            if (contrast(t.accent.light, w) >= 4.6) {
                EXPECT_EQ(t.onAccent.light, w);
            }
            EXPECT_TRUE(reaches(t.review.light, {t.paper.light, t.surface.light}, 4.55, b)) << values(t.review);
            EXPECT_TRUE(reaches(t.review.dark, {t.paper.dark, t.surface.dark}, 4.55, w)) << values(t.review);
            // The light surface is the lightest background; the paper lies below it.
            EXPECT_GT(luminance(t.surface.light), luminance(t.paper.light));
            const Token ph = placeholder(t);
            // Placeholder text has a higher target of 7.05, and ink takes its place where that is
            // not reached. The light value is measured on the control fill, the dark one on the
            // focus fill.
            EXPECT_TRUE(contrast(ph.light, controlFill(t).light) >= 7.05 || ph.light == t.ink.light);
            EXPECT_TRUE(contrast(ph.dark, focusFill(t).dark) >= 7.05 || ph.dark == t.ink.dark);
        }
    }
    // Shows that the loop ran at all: with no tinted presets the checks above would pass without
    // testing anything. A preset added with a tinted seed changes this number and the one in the
    // Presets test.
    EXPECT_EQ(tinted, 11);
}

TEST(PaletteThemes, TintChangesOnlyTheBackgrounds) {
    // The same seed at the weakest and the strongest tint, 0.08 and 0.8, where the difference is
    // largest. The saturation limit of 0.1 below leaves a little room over 0.08 for rounding to
    // bytes.
    const Theme neutral = theme(0x3E63DD, Tint::neutral);
    const Theme rich = theme(0x3E63DD, Tint::rich);
    EXPECT_NE(neutral.paper, rich.paper);
    EXPECT_EQ(neutral.selection.dark, rich.selection.dark); // no strength in its formula
    // Neutral backgrounds carry 8 % of the seed's saturation: almost grey.
    EXPECT_LT(hsl(neutral.paper.light).saturation, 0.1);
    // Tokens are named after their fields.
    EXPECT_EQ(neutral.onAccent.name, "onAccent");
    EXPECT_EQ(neutral.review.name, "review");
}

// White's and black's contrast with the same colour multiply to 21. At 4.6 with white, black still
// has 21 / 4.6, about 4.57, so below that limit a dark text can reach 4.55.
TEST(PaletteThemes, TextOnTheAccentIsWhiteOnlyFromContrastFourPointSix) {
    // Blues that read on white at 4.55 and 4.65: white text only on the second.
    struct Case {
        Packed accent;
        bool white;
    };
    for (const Case c : {Case{0x2077D0, false}, Case{0x2075D0, true}}) {
        SCOPED_TRACE(hex(c.accent));
        // The samples are checked before the function: if contrast changes, the test stops here
        // instead of blaming onAccentFor.
        ASSERT_EQ(contrast(c.accent, 0xFFFFFF) >= 4.6, c.white);
        ASSERT_GE(contrast(c.accent, 0xFFFFFF), 4.5);
        const HSL h = hsl(c.accent);
        // The last argument is the dark accent. It has to be given, but only the light text is
        // looked at.
        const Token text = onAccentFor(h.hue, h.saturation, c.accent, 0x7FA7F0);
        EXPECT_EQ(text.light == 0xFFFFFF, c.white) << hex(text.light);
        EXPECT_GE(contrast(text.light, c.accent), 4.55);
    }
}

TEST(PaletteThemes, SystemTheme) {
    const Theme standard = Theme::standard();
    const Theme t = systemTheme(0x1D3FB8);
    // The paper is pure white and pure black, unlike the other backgrounds and texts, which come
    // from the standard theme unchanged.
    EXPECT_EQ(values(t.paper), values("paper", 0xFFFFFF, 0x000000));
    for (const auto& [got, want] : {std::pair{t.surface, standard.surface}, std::pair{t.ink, standard.ink},
                                    std::pair{t.muted, standard.muted}, std::pair{t.rule, standard.rule},
                                    std::pair{t.review, standard.review}})
        EXPECT_EQ(values(got), values(want));
    // The standard accent already reads on white and on the standard surface.
    EXPECT_EQ(hex(t.accent.light), "0x1D3FB8");
    EXPECT_EQ(hex(t.onAccent.light), "0xFFFFFF");
    // Black is this theme's dark paper, so the dark accent has to read on it.
    EXPECT_GE(contrast(t.accent.dark, 0x000000), 4.55);
    EXPECT_GE(contrast(t.accent.dark, 0x1F2228), 4.55);
    EXPECT_GE(contrast(t.selection.light, 0x14171C), 4.55);
    EXPECT_GE(contrast(t.selection.dark, 0xECEEF2), 4.55);
    // An untinted accent gives greys.
    const Theme grey = systemTheme(0x808080);
    // Equal channels give a saturation of exactly 0, so no tolerance is needed.
    for (const Packed value : {grey.accent.light, grey.accent.dark, grey.selection.light, grey.selection.dark,
                               grey.onAccent.dark})
        EXPECT_EQ(hsl(value).saturation, 0) << hex(value);
}

TEST(PaletteChoice, FromStoredValues) {
    struct Case {
        std::optional<Packed> seed;
        std::optional<QString> tint;
        std::optional<QString> appearance;
        Choice expected;
    };
    const auto S = [](const char* text) { return std::optional<QString>(QString::fromLatin1(text)); };
    // With neither a seed nor an appearance stored, the result is white, soft and light, and a
    // stored tint is ignored. A stored appearance is enough to keep the seed empty and use the
    // tint. An unknown tint becomes soft, while the appearance is passed on as it was written,
    // "dark" included.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {0xFFFFFF, Tint::soft, "Light"}},
        {std::nullopt, S("Rich"), std::nullopt, {0xFFFFFF, Tint::soft, "Light"}}, // the first-run choice
        {std::nullopt, S("Rich"), S("System"), {std::nullopt, Tint::rich, "System"}},
        {0xE5484D, std::nullopt, std::nullopt, {0xE5484D, Tint::soft, "Light"}},
        {0xE5484D, S("soft"), S("Dark"), {0xE5484D, Tint::soft, "Dark"}},   // lower case is no tint
        {0xE5484D, S("Neutral"), S("dark"), {0xE5484D, Tint::neutral, "dark"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Choice::fromStored(c.seed, c.tint, c.appearance), c.expected);
    // The default choice is not the first-run choice: it has no seed and follows the system.
    EXPECT_EQ(Choice::defaultChoice(), (Choice{std::nullopt, Tint::soft, "System"}));
    for (const auto& [tint, name, k] : {std::tuple{Tint::neutral, "Neutral", 0.08}, std::tuple{Tint::soft, "Soft", 0.4},
                                       std::tuple{Tint::rich, "Rich", 0.8}}) {
        EXPECT_EQ(toString(tint), name);
        EXPECT_EQ(tintFromString(name), tint);
        EXPECT_DOUBLE_EQ(strength(tint), k);
    }
    // Names are matched with their capital letter, so a stored "rich" is not recognised.
    EXPECT_EQ(tintFromString("rich"), std::nullopt);
}

TEST(PaletteSpectrum, ColoursAlongTheBar) {
    const auto& stops = spectrumStops();
    // Positions outside 0 to 1 are held at the ends, so a pointer dragged past the bar still gives
    // a colour.
    for (const double p : {0.0, -0.5})
        EXPECT_EQ(hex(spectrumColor(p)), "0xFFFFFF");
    for (const double p : {1.0, 1.5})
        EXPECT_EQ(hex(spectrumColor(p)), "0x000000");
    // The ten stops lie at equal distances of 1/9, and the curve passes through each of them
    // exactly.
    for (int k = 0; k <= 9; ++k)
        EXPECT_EQ(hex(spectrumColor(k / 9.0)), hex(stops[k])) << k;
    // Between two stops the spline runs through OKLab, not sRGB: halfway
    // between white and red is a pink, not the sRGB average.
    const Packed pink = spectrumColor(0.5 / 9);
    // On the way from white to red the red channel stays full; only green and blue fall.
    EXPECT_EQ((pink >> 16) & 0xFF, 0xFFu);
    EXPECT_NE(hex(pink), hex(mix(stops[0], stops[1], 0.5)));
    // OKLab round trip of the stops.
    for (const Packed stop : stops)
        EXPECT_EQ(hex(fromOklab(oklab(stop))), hex(stop));
}

TEST(PaletteSpectrum, PositionOfASeed) {
    EXPECT_EQ(spectrumPosition(0xFFFFFF), 0.0);
    // Black is reached a little before the end; the first such position wins.
    int firstBlack = 1000;
    // Walks down from the end to the lowest thousandth that is still black. The loop ends because
    // position 0 is white.
    while (spectrumColor((firstBlack - 1) / 1000.0) == 0x000000)
        --firstBlack;
    EXPECT_LT(firstBlack, 1000);
    EXPECT_EQ(spectrumPosition(0x000000), firstBlack / 1000.0);
    // Far from the bar: no position.
    EXPECT_EQ(spectrumPosition(0xE5484D), std::nullopt);
    // A colour of the bar is found at the first position that gives it.
    for (const int k : {37, 250, 512, 873}) {
        const Packed seed = spectrumColor(k / 1000.0);
        // Neighbouring thousandths can round to the same colour, so the expected position is the
        // start of that run, which may lie below k.
        int first = k;
        // The test for 0 has to come first: positions below 0 give white again, so a white seed
        // would never end the loop.
        while (first > 0 && spectrumColor((first - 1) / 1000.0) == seed)
            --first;
        // The value is dereferenced next, which is undefined for an empty optional, so the test
        // must stop here.
        ASSERT_TRUE(spectrumPosition(seed).has_value());
        EXPECT_DOUBLE_EQ(*spectrumPosition(seed), first / 1000.0) << k;
    }
}

TEST(PaletteSpectrum, Presets) {
    const auto& list = presets();
    // Stops the test before the fixed indices up to 12 could run past the end of a shorter list.
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list.front().name, "Tomato");
    EXPECT_EQ(list[1].seed, 0xF76B15u);
    EXPECT_EQ(list[11].name, "White");
    EXPECT_EQ(list[12].name, "Black");
    QStringList tinted;
    for (const Preset& p : list)
        if (!isUntinted(p.seed))
            tinted << p.name;
    // Of 13 presets 11 are tinted, which leaves two that take the grey columns.
    EXPECT_EQ(tinted.size(), 11);
    EXPECT_EQ(tinted.front(), "Tomato");
    EXPECT_EQ(tinted.back(), "Magenta");
}
