/*
 * Pins the settings rules as plain functions, with no window open. The first two tests feed seeds
 * and login states through tables or single calls. The last two walk the samples folder the build
 * makes and hold the credits and the licence text against what they find on disk, so a change to
 * the shipped fonts and a change to the wording have to go together.
 */
#include "settings/SettingsRules.h"

#include "fonts/FontReader.h"
#include "library/SampleFonts.h"
#include "webexport/CSSExport.h"
#include "QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using Palette::Packed;

TEST(SettingsRules, TheSeedDecidesSwatchNoteAndTintRow) {
    const QString system = QStringLiteral(
        "System uses your computer's accent color with neutral grays. Pick a theme color to tint them.");
    const QString untinted = QStringLiteral("Black, white and gray themes stay untinted.");
    // An empty swatch means no preset matches the seed. An empty explanation means there is no
    // text to put in place of the tint choice.
    struct Case {
        std::optional<Packed> seed;
        std::optional<int> swatch;
        bool note;
        std::optional<QString> explanation;
    };
    // The note and the explanation vary independently. 0xFF1A1A matches no preset but has a hue,
    // so it gets the note alone; 0x808080 matches none and is gray, so it gets both; White is a
    // preset and gray, so it gets the explanation alone.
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
    // A login item still waiting for approval counts as switched on; the approval row is what
    // tells the two states apart.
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
    // The assertion ends the test here, because the lines below dereference the optional.
    ASSERT_TRUE(samples) << "the build makes share/kestova/Samples";
    QStringList shipped;
    // Makers are the first folder level and families the second. Each pair becomes "family by
    // maker", the same form the credits are put into below, so the two lists compare as strings.
    for (const QString& maker : QDir(*samples).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& family : QDir(*samples + QLatin1Char('/') + maker).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            shipped << family + QStringLiteral(" by ") + maker;
    QStringList credited;
    for (const auto& credit : SettingsRules::sampleCredits())
        credited << credit.family + QStringLiteral(" by ") + credit.maker;
    // Directory order and credit order need not agree, so both are sorted. Comparing lists rather
    // than sets also catches a family credited twice.
    shipped.sort();
    credited.sort();
    EXPECT_EQ(credited, shipped);
    const QString text = SettingsRules::acknowledgements();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The sample fonts are EB Garamond by Georg Duffner, ")));
    // Containment leaves the order of the later credits in the sentence open; just the opening one
    // is fixed above.
    for (const QString& credit : credited)
        EXPECT_TRUE(text.contains(credit)) << credit.toStdString();
}

// The acknowledgements say what the shipped fonts say of themselves: the
// licence entry (name ID 13) of every sample font the build ships names one
// licence and version, the text names that one, the licence file it names
// lies beside each font, and the web export reads the same verdict.
TEST(SettingsRules, AcknowledgementsNameTheLicenceTheShippedFontsCarry) {
    const std::optional<QString> samples = SampleFonts::folder();
    ASSERT_TRUE(samples) << "the build makes share/kestova/Samples";
    // The lazy first group stops at the first ", Version ". The second takes a dot only when a
    // digit follows, so "Version 1.1." yields "1.1" without the full stop.
    const QRegularExpression licensed(QStringLiteral(R"(licensed under the (.+?), Version (\d+(?:\.\d+)*))"));
    QSet<QString> licences;
    int fonts = 0;
    QDirIterator it(*samples, {QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        ++fonts;
        const std::optional<FontFace::Face> face = FontReader::font(path, 0, 12);
        ASSERT_TRUE(face) << path.toStdString();
        const QRegularExpressionMatch match = licensed.match(face->name(13));
        ASSERT_TRUE(match.hasMatch()) << path.toStdString() << ": " << face->name(13).left(200).toStdString();
        // Joined with a space, the captures give a form such as "SIL Open Font License 1.1", which
        // the acknowledgements must repeat word for word. The set folds equal licences into one
        // entry.
        licences.insert(match.captured(1) + QLatin1Char(' ') + match.captured(2));
        EXPECT_TRUE(QFileInfo::exists(QFileInfo(path).dir().filePath(QStringLiteral("OFL.txt")))) << path.toStdString();
        EXPECT_EQ(CSSExport::face(QStringLiteral("Sample"), path, 0, QString(), QString(), 0, false).license,
                  WebLicense::open(QStringLiteral("SIL Open Font License")))
            << path.toStdString();
    }
    EXPECT_GE(fonts, 5);
    // This has to be an assertion: begin() is dereferenced below, which an empty set would not
    // allow. When fonts disagree, the message lists the licences found.
    ASSERT_EQ(licences.size(), 1) << QStringList(licences.begin(), licences.end()).join(" | ").toStdString();
    const QString text = SettingsRules::acknowledgements();
    EXPECT_TRUE(text.contains(QStringLiteral("licensed under the ") + *licences.begin() + QStringLiteral(", and its OFL.txt")))
        << text.toStdString();
    // This pass goes by folder instead of by font file, and opens the licence text to check its
    // title and version, where the loop above asked just for the file's existence.
    for (const QString& family : QDir(*samples).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QString& folder : QDir(*samples + QLatin1Char('/') + family).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString ofl = *samples + QLatin1Char('/') + family + QLatin1Char('/') + folder + QStringLiteral("/OFL.txt");
            QFile file(ofl);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ofl.toStdString();
            EXPECT_TRUE(file.readAll().contains("SIL OPEN FONT LICENSE Version 1.1")) << ofl.toStdString();
        }
    }
}

} // namespace
