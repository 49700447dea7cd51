/*
 * Answers what the settings page should show for a given seed, login state or library state, and
 * puts together its longer texts. Apart from the fixed list of credits nothing is stored, and no
 * widget is touched: SettingsView asks and applies the answers. showsCustomNote builds on
 * selectedSwatch, and acknowledgements on sampleCredits.
 */
#include "settings/SettingsRules.h"

namespace SettingsRules {

std::optional<int> selectedSwatch(std::optional<Palette::Packed> seed) {
    if (!seed)
        return 0;
    const auto& presets = Palette::presets();
    // Position 0 belongs to "System", so the preset at index 3 gives 4. Should two presets share a
    // seed, the first one wins.
    for (std::size_t i = 0; i < presets.size(); ++i)
        if (presets[i].seed == *seed)
            return int(i) + 1;
    return std::nullopt;
}

bool showsCustomNote(std::optional<Palette::Packed> seed) {
    // The test is whether there is an index, not what it is: 0 still counts as a selected swatch.
    return seed && !selectedSwatch(seed);
}

std::optional<QString> tintExplanation(std::optional<Palette::Packed> seed) {
    if (!seed)
        return QStringLiteral("System uses your computer's accent color with neutral grays. Pick a theme color to "
                              "tint them.");
    if (Palette::isUntinted(*seed))
        return QStringLiteral("Black, white and gray themes stay untinted.");
    return std::nullopt;
}

bool loginSwitchOn(LaunchAtLogin::State state) {
    return state != LaunchAtLogin::State::off;
}

bool showsApprovalRow(LaunchAtLogin::State state) {
    return state == LaunchAtLogin::State::needsApproval;
}

bool refreshLinksEnabled(bool hasLinkedLibraries, bool refreshRunning) {
    return hasLinkedLibraries && !refreshRunning;
}

QString suggestionsFooter(const QString& fileHost) {
    return QStringLiteral("While For You or More Like This is open, Kestova downloads one font file per Google Fonts "
                          "family from ") +
           fileHost +
           QStringLiteral(", up to 60 per launch, to draw previews and match your fonts. Each request names only the "
                          "family. Turn this off to stop them.");
}

const std::vector<SampleCredit>& sampleCredits() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<SampleCredit> credits{
        {QStringLiteral("EB Garamond"), QStringLiteral("Georg Duffner")},
        {QStringLiteral("Cantarell"), QStringLiteral("Dave Crossland")},
        {QStringLiteral("JetBrains Mono"), QStringLiteral("JetBrains")},
        {QStringLiteral("Lobster"), QStringLiteral("Pablo Impallari")},
        {QStringLiteral("Comic Neue"), QStringLiteral("Craig Rozynski")},
    };
    return credits;
}

QString acknowledgements() {
    QStringList credits;
    for (const SampleCredit& credit : sampleCredits())
        credits << credit.family + QStringLiteral(" by ") + credit.maker;
    // Taken off before the join, so that of five credits four are separated by commas and the
    // fifth follows "and". The list must not be empty here.
    const QString last = credits.takeLast();
    return QStringLiteral("The sample fonts are ") + credits.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(". Each is licensed under the SIL Open Font License 1.1, and its OFL.txt sits next to the "
                          "font in the sample folder.");
}

} // namespace SettingsRules
