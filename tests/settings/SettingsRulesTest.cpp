#include "settings/SettingsRules.h"

#include "library/SampleFonts.h"

#include <QDir>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Palette::Packed;

TEST(SettingsRules, TheSeedDecidesSwatchNoteAndTintRow) {
    const QString system = QStringLiteral(
        "System uses your computer's accent color with neutral grays. Pick a theme color to tint them.");
    const QString untinted = QStringLiteral("Black, white and gray themes stay untinted.");
    struct Case {
        std::optional<Packed> seed;
        std::optional<int> swatch;
        bool note;
        std::optional<QString> explanation;
    };
    const Case cases[] = {
        {std::nullopt, 0, false, system},
        {0xE5484D, 1, false, std::nullopt},  // Tomato
        {0x8E4EC6, 9, false, std::nullopt},  // Violet
        {0xFFFFFF, 12, false, untinted},     // White
        {0x000000, 13, false, untinted},     // Black
        {0xFF1A1A, std::nullopt, true, std::nullopt},
        {0x808080, std::nullopt, true, untinted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed ? QString::number(*c.seed, 16).toStdString() : "none");
        EXPECT_EQ(SettingsRules::selectedSwatch(c.seed), c.swatch);
        EXPECT_EQ(SettingsRules::showsCustomNote(c.seed), c.note);
        EXPECT_EQ(SettingsRules::tintExplanation(c.seed), c.explanation);
    }
}

TEST(SettingsRules, LoginAndRefreshRules) {
    using State = LaunchAtLogin::State;
    EXPECT_FALSE(SettingsRules::loginSwitchOn(State::off));
    EXPECT_TRUE(SettingsRules::loginSwitchOn(State::on));
    EXPECT_TRUE(SettingsRules::loginSwitchOn(State::needsApproval));
    EXPECT_FALSE(SettingsRules::showsApprovalRow(State::on));
    EXPECT_TRUE(SettingsRules::showsApprovalRow(State::needsApproval));

    EXPECT_TRUE(SettingsRules::refreshLinksEnabled(true, false));
    EXPECT_FALSE(SettingsRules::refreshLinksEnabled(false, false));
    EXPECT_FALSE(SettingsRules::refreshLinksEnabled(true, true));
}

// The credits name every sample family that ships, by the maker whose
// folder holds it, and nothing that does not ship.
TEST(SettingsRules, AcknowledgementsCreditTheShippedSamples) {
    const std::optional<QString> samples = SampleFonts::folder();
    ASSERT_TRUE(samples) << "the build makes share/kestova/Samples";
    QStringList shipped;
    for (const QString& maker : QDir(*samples).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& family : QDir(*samples + QLatin1Char('/') + maker).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            shipped << family + QStringLiteral(" by ") + maker;
    QStringList credited;
    for (const auto& credit : SettingsRules::sampleCredits())
        credited << credit.family + QStringLiteral(" by ") + credit.maker;
    shipped.sort();
    credited.sort();
    EXPECT_EQ(credited, shipped);
    const QString text = SettingsRules::acknowledgements();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The sample fonts are EB Garamond by Georg Duffner, ")));
    for (const QString& credit : credited)
        EXPECT_TRUE(text.contains(credit)) << credit.toStdString();
}

} // namespace
