#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The colour arithmetic behind the look of every window. A colour is a packed
// 0xRRGGBB value in gamma-encoded sRGB, always opaque. Everything here is pure.
namespace Palette {

using Packed = std::uint32_t;

struct RGB {
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct HSL {
    double hue = 0;        // 0 to below 1
    double saturation = 0; // 0 to 1
    double lightness = 0;  // 0 to 1
};

// One named colour with a value for the light and one for the dark appearance.
struct Token {
    QString name;
    Packed light = 0;
    Packed dark = 0;
    bool operator==(const Token&) const = default;
};

// The nine colours every view draws with.
struct Theme {
    Token paper;     // window background
    Token surface;   // raised panels and cards
    Token ink;       // primary text
    Token muted;     // secondary text
    Token rule;      // dividers and outlines
    Token accent;
    Token onAccent;  // text and marks on accent fills
    Token selection; // selected rows
    Token review;    // the attention colour
    bool operator==(const Theme&) const = default;

    // The built-in theme, also the active one before the theme store applies.
    static Theme standard();
};

// How strongly a seed colour tints the backgrounds.
enum class Tint { neutral, soft, rich };
inline constexpr std::array<Tint, 3> allTints{Tint::neutral, Tint::soft, Tint::rich};
QString toString(Tint tint); // "Neutral", "Soft", "Rich": also the label
std::optional<Tint> tintFromString(const QString& text);
double strength(Tint tint);

// The user's theme choice.
struct Choice {
    std::optional<Packed> seed; // none: follow the system accent colour
    Tint tint = Tint::soft;
    QString appearance = QStringLiteral("System");
    bool operator==(const Choice&) const = default;

    // What a reset returns to: no seed, soft, "System".
    static Choice defaultChoice();
    // What a user who never chose a theme gets: white, soft, "Light".
    static Choice firstRun();
    // The choice made from what the theme store has stored; each part optional.
    static Choice fromStored(std::optional<Packed> seed, std::optional<QString> tintName,
                             std::optional<QString> appearance);
};

struct Preset {
    QString name;
    Packed seed = 0;
};

// Conversions and measures.
RGB components(Packed colour);
// Each channel clamped to 0..1, times 255, rounded half away from zero.
Packed pack(double red, double green, double blue);
HSL hsl(Packed colour);
Packed fromHSL(double hue, double saturation, double lightness);
// Per channel on the gamma-encoded values.
Packed mix(Packed from, Packed to, double amount);
double luminance(Packed colour);
double contrast(Packed a, Packed b);
bool isUntinted(Packed seed);

// Steps the HSL lightness by 0.01 from `start` (down or up) until the
// candidate reaches `minimum` against every reference; black or white when
// the lightness leaves 0..1 first.
enum class Direction { down, up };
Packed searchLightness(double hue, double saturation, double start, Direction direction,
                       const std::vector<Packed>& references, double minimum = 4.55);

// The text colour on an accent of the given hue and saturation: white when
// white reads at 4.6 or more on the light accent, else searched; always
// searched in the dark appearance.
Token onAccentFor(double hue, double saturation, Packed accentLight, Packed accentDark);

// Themes.
Theme theme(Packed seed, Tint tint);
Theme systemTheme(Packed accent);

// Tokens derived from any theme.
Token controlFill(const Theme& theme);
Token focusFill(const Theme& theme);
Token accentWash(const Theme& theme);
Token placeholder(const Theme& theme);

// The named seed colours, in their fixed order; the last two are untinted.
const std::vector<Preset>& presets();
// Ten stops from white through the hues to black, at equal distances.
const std::array<Packed, 10>& spectrumStops();
struct OKLab {
    double L = 0;
    double a = 0;
    double b = 0;
};
OKLab oklab(Packed colour);
Packed fromOklab(const OKLab& lab);
// The colour of the custom-colour bar at a position from 0 (white) to 1 (black).
Packed spectrumColor(double position);
// Where on the bar a seed lies, or none when no colour of the bar is near it.
std::optional<double> spectrumPosition(Packed seed);

} // namespace Palette
