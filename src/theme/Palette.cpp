/*
 * Computes whole themes from one seed colour, as arithmetic on packed 0xRRGGBB values. theme() and
 * systemTheme() split the seed into hue, saturation and lightness, and searchLightness() then
 * moves the lightness until the contrast is enough. Order matters: a colour is searched only after
 * the ones it must stand out from are settled. controlFill(), focusFill(), accentWash() and
 * placeholder() derive further colours from a finished theme. The spectrum functions run a smooth
 * curve through fixed stops in OKLab and find a seed's place on it. Apart from constant tables
 * built on first use there is no state, so equal input gives equal colours.
 */
#include "theme/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Palette {

namespace {

constexpr Packed white = 0xFFFFFF;
constexpr Packed black = 0x000000;

Token token(const char* name, Packed light, Packed dark) {
    return Token{QString::fromLatin1(name), light, dark};
}

// Clamps before rounding, because colours from fromOklab() can lie outside 0 to 1 and a larger
// byte would spill into the next channel. 0.5 gives 127.5 and so 128.
double channelByte(double value) {
    if (value <= 0)
        return 0;
    if (value > 1)
        return 255;
    return std::round(value * 255); // halves go away from zero
}

// One wrap is enough, since fromHSL() shifts a hue of 0 to 1 by a third at most. Over one turn the
// channel rises from p to q in the first sixth, stays at q until one half, and is back at p by two
// thirds.
double hueToChannel(double p, double q, double t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// The review colour keeps the standard hue and saturation and moves only in
// lightness until it reads on the given backgrounds.
Token reviewFor(Packed paperLight, Packed surfaceLight, Packed paperDark, Packed surfaceDark) {
    const Theme standard = Theme::standard();
    const HSL light = hsl(standard.review.light);
    const HSL dark = hsl(standard.review.dark);
    // The light value may only get darker and the dark one only lighter, so each moves away from
    // its backgrounds; a standard value that already passes keeps its lightness.
    return token("review",
                 searchLightness(light.hue, light.saturation, std::clamp(light.lightness, 0.0, 1.0),
                                 Direction::down, {paperLight, surfaceLight}),
                 searchLightness(dark.hue, dark.saturation, std::clamp(dark.lightness, 0.0, 1.0),
                                 Direction::up, {paperDark, surfaceDark}));
}

double linearForContrast(double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The threshold differs from the one in linearForContrast(), but both lie between 10/255 (0.0392)
// and 11/255 (0.0431), so the two functions agree on every byte channel.
double linearForOklab(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Negative input stays in the linear branch and is later clamped by pack(); in pow() it would give
// NaN.
double encodeSRGB(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

} // namespace

// The text colour on the accent: white when white reads well enough on the
// light accent, else searched; always searched in the dark appearance.
Token onAccentFor(double hue, double saturation, Packed accentLight, Packed accentDark) {
    // White below 4.6 means the accent's luminance plus 0.05 is above 1.05 / 4.6, about 0.228.
    // Black then has a contrast of at least 4.56, so a search downwards from a lightness of 0.10
    // heads the right way.
    const Packed light = contrast(accentLight, white) >= 4.6
                             ? white
                             : searchLightness(hue, 0.6 * saturation, 0.10, Direction::down, {accentLight});
    const Packed dark = searchLightness(hue, 0.6 * saturation, 0.08, Direction::down, {accentDark});
    return token("onAccent", light, dark);
}

// These values also feed the computed themes: reviewFor() starts from this review colour, and
// systemTheme() keeps each token it does not replace.
Theme Theme::standard() {
    return Theme{
        token("paper", 0xFFFFFF, 0x16181D),    token("surface", 0xF6F7F9, 0x1F2228),
        token("ink", 0x14171C, 0xECEEF2),      token("muted", 0x4B5260, 0xA9B0BC),
        token("rule", 0xC9CED8, 0x3A3F4B),     token("accent", 0x1D3FB8, 0x8FA8FF),
        token("onAccent", 0xFFFFFF, 0x0E1530), token("selection", 0xE3E8F8, 0x27304F),
        token("review", 0x8A4B00, 0xFFB86B),
    };
}

QString toString(Tint tint) {
    switch (tint) {
    case Tint::neutral: return QStringLiteral("Neutral");
    case Tint::soft: return QStringLiteral("Soft");
    case Tint::rich: return QStringLiteral("Rich");
    }
    // Reached only by a value outside the enum; strength() falls back to soft's number in the same
    // way.
    return QStringLiteral("Soft");
}

// The match is exact, so "soft" in lower case is not found. fromStored() reads stored names
// through here, so changing a text in toString() makes stored choices fall back to soft.
std::optional<Tint> tintFromString(const QString& text) {
    for (const Tint tint : allTints)
        if (toString(tint) == text)
            return tint;
    return std::nullopt;
}

double strength(Tint tint) {
    switch (tint) {
    case Tint::neutral: return 0.08;
    case Tint::soft: return 0.4;
    case Tint::rich: return 0.8;
    }
    return 0.4;
}

Choice Choice::defaultChoice() {
    return Choice{std::nullopt, Tint::soft, QStringLiteral("System")};
}

Choice Choice::firstRun() {
    return Choice{white, Tint::soft, QStringLiteral("Light")};
}

Choice Choice::fromStored(std::optional<Packed> seed, std::optional<QString> tintName,
                          std::optional<QString> appearance) {
    // A stored tint alone does not count as a choice. An appearance without a seed does, and
    // leaves the seed empty as defaultChoice() has it.
    if (!seed && !appearance)
        return firstRun();
    Choice choice;
    choice.seed = seed;
    choice.tint = tintName ? tintFromString(*tintName).value_or(Tint::soft) : Tint::soft;
    // The text is taken over unchecked. A stored seed without an appearance becomes Light, not
    // System.
    choice.appearance = appearance.value_or(QStringLiteral("Light"));
    return choice;
}

RGB components(Packed colour) {
    return RGB{((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, (colour & 0xFF) / 255.0};
}

Packed pack(double red, double green, double blue) {
    return (Packed(channelByte(red)) << 16) | (Packed(channelByte(green)) << 8) | Packed(channelByte(blue));
}

HSL hsl(Packed colour) {
    const RGB c = components(colour);
    const double max = std::max({c.red, c.green, c.blue});
    const double min = std::min({c.red, c.green, c.blue});
    HSL out;
    out.lightness = (max + min) / 2;
    // A grey leaves before the divisions below, where d would be 0.
    if (max == min)
        return out;
    const double d = max - min;
    out.saturation = out.lightness > 0.5 ? d / (2 - max - min) : d / (max + min);
    double hue = 0;
    // The hue is measured in sixths of a turn from the largest channel. Adding 6 keeps it from
    // going negative: 0xFF0080 gives -0.502 + 6 = 5.498, which ends as about 0.916 of a turn.
    if (max == c.red) // tested first, so a tie with green takes this formula
        hue = (c.green - c.blue) / d + (c.green < c.blue ? 6 : 0);
    else if (max == c.green)
        hue = (c.blue - c.red) / d + 2;
    else
        hue = (c.red - c.green) / d + 4;
    out.hue = hue / 6;
    return out;
}

Packed fromHSL(double hue, double saturation, double lightness) {
    if (saturation <= 0)
        return pack(lightness, lightness, lightness);
    const double s = std::min(saturation, 1.0);
    const double l = std::clamp(lightness, 0.0, 1.0);
    // Pure red has s = 1 and l = 0.5, so q = 1 and p = 0; the red channel gets q, the other two
    // get p, and the result is 0xFF0000.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    return pack(hueToChannel(p, q, hue + 1.0 / 3), hueToChannel(p, q, hue), hueToChannel(p, q, hue - 1.0 / 3));
}

// Works on the encoded channel values, not on linear light. An amount of 0 gives the first colour
// and 1 the second; white mixed 0.10 towards black gives 0xE6E6E6.
Packed mix(Packed from, Packed to, double amount) {
    const RGB a = components(from);
    const RGB b = components(to);
    return pack(a.red + amount * (b.red - a.red), a.green + amount * (b.green - a.green),
                a.blue + amount * (b.blue - a.blue));
}

double luminance(Packed colour) {
    const RGB c = components(colour);
    return 0.2126 * linearForContrast(c.red) + 0.7152 * linearForContrast(c.green) +
           0.0722 * linearForContrast(c.blue);
}

// The order of the arguments does not matter. The result runs from 1 for equal luminance to 21 for
// black and white, which is 1.05 / 0.05.
double contrast(Packed a, Packed b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Seeds that are nearly white, nearly grey or nearly black have a hue too weak to build on;
// theme() gives them fixed neutral values and systemTheme() drops their saturation.
bool isUntinted(Packed seed) {
    const HSL c = hsl(seed);
    return c.lightness > 0.96 || c.saturation < 0.08 || c.lightness < 0.04;
}

// Gives the first lightness that passes against all references, so the result stays as near to the
// start as the steps allow. A start outside 0 to 1 skips the loop, which is why callers clamp it.
// When nothing passes the answer is black or white, even if that misses the minimum too, and the
// caller is not told.
Packed searchLightness(double hue, double saturation, double start, Direction direction,
                       const std::vector<Packed>& references, double minimum) {
    const double step = direction == Direction::down ? -0.01 : 0.01;
    // A running sum, never recomputed from the step count: the exact
    // lightness values visited are part of the result.
    for (double l = start; l >= 0 && l <= 1; l += step) {
        // The contrast is measured after rounding to bytes, so it is the returned colour itself
        // that passes, not an exact value near it.
        const Packed candidate = fromHSL(hue, saturation, l);
        const bool passes = std::all_of(references.begin(), references.end(),
                                        [&](Packed ref) { return contrast(candidate, ref) >= minimum; });
        if (passes)
            return candidate;
    }
    return direction == Direction::down ? black : white;
}

Theme theme(Packed seed, Tint tint) {
    const HSL c = hsl(seed);
    const double h = c.hue;
    const double s = c.saturation;
    Theme t;
    if (isUntinted(seed)) {
        // A near-white or mid-grey seed takes the second value of each pair, a dark one the first.
        // White has lightness 1, so its dark paper is 0x1E1E20; black gets 0x000000.
        const bool darkSeed = c.lightness < 0.5;
        t.paper = darkSeed ? token("paper", 0xFFFFFF, 0x000000) : token("paper", 0xFFFFFF, 0x1E1E20);
        t.surface = darkSeed ? token("surface", 0xFFFFFF, 0x0F0F0F) : token("surface", 0xF7F7F7, 0x2A2A2C);
        t.ink = darkSeed ? token("ink", 0x000000, 0xFFFFFF) : token("ink", 0x161616, 0xFFFFFF);
        t.rule = darkSeed ? token("rule", 0xBDBDBD, 0x3D3D3D) : token("rule", 0xD2D2D2, 0x55555A);
        t.accent = darkSeed ? token("accent", 0x000000, 0xFFFFFF) : token("accent", 0x2B2B2B, 0xFFFFFF);
        t.onAccent = darkSeed ? token("onAccent", 0xFFFFFF, 0x000000) : token("onAccent", 0xFFFFFF, 0x1E1E20);
        t.selection = darkSeed ? token("selection", 0xE6E6E6, 0x2E2E2E) : token("selection", 0xEBEBEB, 0x45454A);
        // The muted grey is searched even here, and needs the paper, surface and selection set
        // above.
        t.muted = token("muted",
                        searchLightness(0, 0, 0.36, Direction::down,
                                        {t.paper.light, t.surface.light, t.selection.light}),
                        searchLightness(0, 0, 0.70, Direction::up,
                                        {t.paper.dark, t.surface.dark, t.selection.dark}));
    } else {
        const double k = strength(tint);
        // k scales the saturation and shifts the lightness a little: soft, with 0.4, puts the
        // light paper at 0.965 - 0.012 = 0.953 and the dark one at 0.098.
        t.paper = token("paper", fromHSL(h, s * k, 0.965 - 0.03 * k), fromHSL(h, 0.6 * s * k, 0.09 + 0.02 * k));
        t.surface = token("surface", fromHSL(h, 0.8 * s * k, 0.995 - 0.02 * k),
                          fromHSL(h, 0.5 * s * k, 0.125 + 0.02 * k));
        // The saturation here does not depend on k, so the selection keeps its colour even with
        // the neutral tint.
        t.selection = token("selection", fromHSL(h, std::min(0.8 * s, 1.0), 0.89 - 0.03 * k),
                            fromHSL(h, std::min(0.55 * s, 1.0), 0.24));
        // Ink and muted text can stand on the paper, the surface or a selection, so they have to
        // pass on all three.
        const std::vector<Packed> lights{t.paper.light, t.surface.light, t.selection.light};
        const std::vector<Packed> darks{t.paper.dark, t.surface.dark, t.selection.dark};
        t.ink = token("ink", searchLightness(h, 0.35 * s, 0.11, Direction::down, lights),
                      searchLightness(h, 0.25 * s, 0.94, Direction::up, darks));
        t.muted = token("muted", searchLightness(h, 0.2 * s, 0.34, Direction::down, lights),
                        searchLightness(h, 0.2 * s, 0.72, Direction::up, darks));
        // A rule is a line and not text, so it needs only 1.45, measured against the surface
        // alone.
        t.rule = token("rule", searchLightness(h, 0.3 * s, 0.80, Direction::down, {t.surface.light}, 1.45),
                       searchLightness(h, 0.25 * s, 0.29, Direction::up, {t.surface.dark}, 1.45));
        // Starts from the seed's own lightness where that suits the appearance. Fern, 0x30A46C,
        // has about 0.42: the light search starts there, the dark one at 0.68.
        t.accent = token("accent",
                         searchLightness(h, s, std::min(c.lightness, 0.5), Direction::down,
                                         {t.paper.light, t.surface.light}),
                         searchLightness(h, s, std::max(c.lightness, 0.68), Direction::up,
                                         {t.paper.dark, t.surface.dark}));
        // Comes after the accent, because it is searched against the accent's final values and not
        // against the seed.
        t.onAccent = onAccentFor(h, s, t.accent.light, t.accent.dark);
    }
    // Both branches have set paper and surface by now, which is all the review colour depends on.
    t.review = reviewFor(t.paper.light, t.surface.light, t.paper.dark, t.surface.dark);
    return t;
}

Theme systemTheme(Packed accent) {
    const HSL c = hsl(accent);
    const double h = c.hue;
    // Without saturation the accent, its text and the selection all come out as greys, whatever
    // the hue says.
    const double s = isUntinted(accent) ? 0 : c.saturation;
    const Theme standard = Theme::standard();
    Theme t = standard;
    t.paper = token("paper", white, black);
    t.accent = token("accent",
                     searchLightness(h, s, std::clamp(c.lightness, 0.0, 0.5), Direction::down,
                                     {white, standard.surface.light}),
                     searchLightness(h, s, std::max(0.68, std::min(c.lightness, 1.0)), Direction::up,
                                     {black, standard.surface.dark}));
    t.onAccent = onAccentFor(h, s, t.accent.light, t.accent.dark);
    // The search is turned round here: ink and muted are fixed, so the background moves away from
    // them, up towards white in the light appearance and down towards black in the dark one.
    t.selection = token("selection",
                        searchLightness(h, std::min(0.7 * s, 1.0), 0.91, Direction::up,
                                        {standard.ink.light, standard.muted.light}),
                        searchLightness(h, std::min(0.45 * s, 1.0), 0.22, Direction::down,
                                        {standard.ink.dark, standard.muted.dark}));
    return t;
}

Token controlFill(const Theme& theme) {
    return token("controlFill", mix(theme.paper.light, black, 0.10), mix(theme.paper.dark, white, 0.10));
}

// Mixed into an opaque colour instead of being given an alpha, so placeholder() can measure
// contrast on it directly.
Token focusFill(const Theme& theme) {
    return token("focusFill", mix(theme.paper.light, theme.accent.light, 0.12),
                 mix(theme.paper.dark, theme.accent.dark, 0.12));
}

Token accentWash(const Theme& theme) {
    return token("accentWash", mix(theme.paper.light, theme.accent.light, 0.15),
                 mix(theme.paper.dark, theme.accent.dark, 0.15));
}

Token placeholder(const Theme& theme) {
    const Token control = controlFill(theme);
    const Token focus = focusFill(theme);
    const auto pick = [](Packed muted, Packed ink, Packed controlValue, Packed focusValue) {
        for (int i = 0; i <= 100; ++i) {
            // Walks from muted to ink in steps of one hundredth and stops at the first that reads
            // on both fills, so the text stays as faint as the contrast allows. If none passes,
            // the ink is used as it is.
            const Packed candidate = mix(muted, ink, i / 100.0);
            if (contrast(candidate, controlValue) >= 7.05 && contrast(candidate, focusValue) >= 7.05)
                return candidate;
        }
        return ink;
    };
    return token("placeholder", pick(theme.muted.light, theme.ink.light, control.light, focus.light),
                 pick(theme.muted.dark, theme.ink.dark, control.dark, focus.dark));
}

// White and Black count as untinted and take the fixed neutral values in theme(); the other
// presets go through the searches.
const std::vector<Preset>& presets() {
    static const std::vector<Preset> list{
        {QStringLiteral("Tomato"), 0xE5484D},  {QStringLiteral("Tangerine"), 0xF76B15},
        {QStringLiteral("Marigold"), 0xFFB224}, {QStringLiteral("Lime"), 0x8DB600},
        {QStringLiteral("Fern"), 0x30A46C},    {QStringLiteral("Teal"), 0x12A594},
        {QStringLiteral("Sky"), 0x0090FF},     {QStringLiteral("Indigo"), 0x3E63DD},
        {QStringLiteral("Violet"), 0x8E4EC6},  {QStringLiteral("Plum"), 0xAB4ABA},
        {QStringLiteral("Magenta"), 0xD6409F}, {QStringLiteral("White"), 0xFFFFFF},
        {QStringLiteral("Black"), 0x000000},
    };
    return list;
}

// The order is the strip from white to black. spectrumColor() has the last indexes 8 and 9 written
// into it, so adding or removing a stop means changing it as well.
const std::array<Packed, 10>& spectrumStops() {
    static const std::array<Packed, 10> stops{0xFFFFFF, 0xFF1A1A, 0xFF8A00, 0xFFE500, 0x1FC74A,
                                              0x00C2E0, 0x1F5BFF, 0x7B2FFF, 0xE62EC8, 0x000000};
    return stops;
}

OKLab oklab(Packed colour) {
    const RGB c = components(colour);
    const double r = linearForOklab(c.red);
    const double g = linearForOklab(c.green);
    const double b = linearForOklab(c.blue);
    // Here l, m and s are cube roots of cone responses to linear light, not lightness and
    // saturation; fromOklab() undoes the steps in reverse, with cubes in place of the roots.
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return OKLab{0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
                 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
                 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Packed fromOklab(const OKLab& lab) {
    const double l_ = lab.L + 0.3963377774 * lab.a + 0.2158037573 * lab.b;
    const double m_ = lab.L - 0.1055613458 * lab.a - 0.0638541728 * lab.b;
    const double s_ = lab.L - 0.0894841775 * lab.a - 1.2914855480 * lab.b;
    const double l = l_ * l_ * l_;
    const double m = m_ * m_ * m_;
    const double s = s_ * s_ * s_;
    const double r = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
    const double g = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
    const double b = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
    // Not every OKLab value is a colour the screen can show; channels that fall outside are cut to
    // 0 or 255 by pack().
    return pack(encodeSRGB(r), encodeSRGB(g), encodeSRGB(b));
}

Packed spectrumColor(double position) {
    const auto& stops = spectrumStops();
    const double x = std::clamp(position, 0.0, 1.0) * 9;
    // The cap is for position 1, where x is 9: i stays 8, t becomes 1, and the last stop is
    // returned. Position 0.5 gives x = 4.5, halfway between stops 4 and 5.
    const int i = std::min(static_cast<int>(x), 8);
    const double t = x - i;
    // At a stop its exact value is returned, free of any rounding from the way through OKLab and
    // back.
    if (t < 0.000000001)
        return stops[i];
    if (t > 0.999999999)
        return stops[i + 1];
    // The curve needs a neighbour on either side; at the ends of the strip the end stop stands in
    // for the absent one.
    const OKLab p0 = oklab(stops[std::max(i - 1, 0)]);
    const OKLab p1 = oklab(stops[i]);
    const OKLab p2 = oklab(stops[i + 1]);
    const OKLab p3 = oklab(stops[std::min(i + 2, 9)]);
    const auto spline = [t](double a, double b, double c, double d) {
        // A Catmull-Rom curve: it gives b at t = 0 and c at t = 1 and passes the stops without a
        // corner. At t = 0.5 the inner two weigh 9/16 each and the outer two -1/16 each.
        return 0.5 * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t * t + (3 * b - a - 3 * c + d) * t * t * t);
    };
    return fromOklab(OKLab{spline(p0.L, p1.L, p2.L, p3.L), spline(p0.a, p1.a, p2.a, p3.a),
                           spline(p0.b, p1.b, p2.b, p3.b)});
}

std::optional<double> spectrumPosition(Packed seed) {
    const auto distance = [seed](Packed other) {
        int largest = 0;
        for (const int shift : {16, 8, 0})
            largest = std::max(largest, std::abs(int((seed >> shift) & 0xFF) - int((other >> shift) & 0xFF)));
        return largest; // in 1/255 steps
    };
    // Above the largest possible distance of 255, so the first sample is taken in any case.
    int bestDistance = 256;
    int best = 0;
    for (int k = 0; k <= 1000; ++k) {
        const int d = distance(spectrumColor(k / 1000.0));
        if (d < bestDistance) { // among equals the one nearest white stays
            bestDistance = d;
            best = k;
        }
    }
    // A seed more than 3 steps off in some channel at every sample is not on the strip. White
    // matches the first sample exactly and gives 0; the second stop, 0xFF1A1A, comes out near 1/9,
    // about 0.111.
    if (bestDistance <= 3)
        return best / 1000.0;
    return std::nullopt;
}

} // namespace Palette
