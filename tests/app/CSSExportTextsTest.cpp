/*
 * Checks the texts shown around a CSS export: the licence that stands for a family, the tooltip
 * counts, the publishing warning, the labels and the message after an export. The faces are plain
 * values made by one helper, with invented paths, so no fixture font is needed. The licence
 * constants are shared by the tests and compared by value. Where a count depends on which faces
 * get written, the test runs CSSExport::css first and passes its result on, so those checks rest
 * on its rules for leaving faces out as well.
 */
#include "app/CSSExportTexts.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Passing std::nullopt as the format makes a face no browser format fits, which is how the tests
// stand in for a font collection (.ttc). The default is there so that most calls name just family,
// path and licence.
WebFontFace face(const char* family, const char* path, WebLicense license, std::optional<QString> format = "truetype") {
    WebFontFace f;
    f.family = QString::fromUtf8(family);
    f.path = QString::fromUtf8(path);
    f.postScriptName = f.family + QStringLiteral("-Regular");
    f.weight = QStringLiteral("400");
    f.format = std::move(format);
    f.license = std::move(license);
    return f;
}

const WebLicense ofl = WebLicense::open(QStringLiteral("SIL Open Font License"));
const WebLicense mit = WebLicense::open(QStringLiteral("MIT License"));
// Two restricted licences that differ in their reason, so a test can tell which restricted face
// was picked.
const WebLicense fsType = WebLicense::restricted(QStringLiteral("The font is marked Restricted."));
const WebLicense desktop = WebLicense::restricted(QStringLiteral("The license limits it to desktop use."));
const WebLicense unknown = WebLicense::unknown();

TEST(CSSExportTexts, FamilyLicenceIsRestrictedFirstThenAllOpenElseUnknown) {
    struct Case {
        const char* name;
        std::vector<WebLicense> faces;
        WebLicense expected;
    };
    // In the first case desktop sits at index 2 and fsType at index 3, so desktop is expected even
    // though an open and an unknown face come before it. One unknown face among open ones is
    // enough to make the family unknown.
    const Case cases[] = {
        {"the first restricted face wins, wherever it is", {ofl, unknown, desktop, fsType}, desktop},
        {"all open: the first face's name", {mit, ofl}, mit},
        {"open and unknown", {ofl, unknown}, unknown},
        {"no face at all", {}, unknown},
    };
    for (const Case& t : cases) {
        std::vector<WebFontFace> faces;
        for (const WebLicense& license : t.faces) {
            faces.push_back(face("Fam", "/f/a.ttf", license));
        }
        EXPECT_EQ(CSSExportTexts::familyLicense(faces), t.expected) << t.name;
    }
    EXPECT_EQ(CSSExportTexts::familyLicense({}).summary(), QStringLiteral("No license found that allows web use"));
}

TEST(CSSExportTexts, FamilyRowsTakeTheirOwnFacesAndCountLoadableStyles) {
    // The Lora face sits between the Inter faces, so facesOf has to select by name and not take a
    // run of neighbours. Of the three Inter faces the .ttc has no format, which gives 3 styles and
    // 2 loadable ones.
    const std::vector<WebFontFace> faces{face("Inter", "/f/Inter.woff2", ofl, "woff2"),
                                         face("Lora", "/f/Lora.ttf", ofl),
                                         face("Inter", "/f/Inter.ttc", ofl, std::nullopt),
                                         face("Inter", "/f/Inter.ttf", ofl)};
    const std::vector<WebFontFace> inter = CSSExportTexts::facesOf(faces, QStringLiteral("Inter"));
    EXPECT_EQ(inter.size(), 3u);
    EXPECT_EQ(CSSExportTexts::familyTooltip(inter), QStringLiteral("3 styles, 2 in a format browsers load"));
    EXPECT_EQ(CSSExportTexts::familyTooltip(CSSExportTexts::facesOf(faces, QStringLiteral("Lora"))),
              QStringLiteral("1 styles, 1 in a format browsers load"));
    EXPECT_EQ(CSSExportTexts::familyTooltip({}), QStringLiteral("0 styles, 0 in a format browsers load"));
}

TEST(CSSExportTexts, TheWarningCountsWrittenFamiliesOfUnknownLicence) {
    const std::vector<WebFontFace> faces{
        face("Open", "/f/Open.ttf", ofl),
        face("Unknown", "/f/Unknown-Regular.ttf", unknown),
        face("Unknown", "/f/Unknown-Bold.ttf", unknown),
        face("Other", "/f/Other.otf", unknown, "opentype"),
        // Left out: a collection, and a restricted face while those are left out.
        face("Collection", "/f/Set.ttc", unknown, std::nullopt),
        face("Restricted", "/f/Restricted.ttf", fsType),
    };
    // With restricted faces left out, the written unknown families are Unknown, counted once for
    // its two files, and Other, so the count is 2.
    const CSSExport::Result result = CSSExport::css(faces, CSSExport::PathStyle::relative("fonts"), false);
    EXPECT_EQ(CSSExportTexts::uncheckedFamilies(result), 2);
    // The restricted face is now written too, but its licence is known, so the count stays at 2.
    EXPECT_EQ(CSSExportTexts::uncheckedFamilies(CSSExport::css(faces, CSSExport::PathStyle::relative("fonts"), true)), 2)
        << "a restricted face written is not unknown";
    EXPECT_EQ(CSSExportTexts::uncheckedFamilies(CSSExport::css({faces[0]}, CSSExport::PathStyle::fileURL(), false)), 0);

    // A null and an empty QString compare equal, so this accepts either as "no warning".
    EXPECT_EQ(CSSExportTexts::warning(0), QString());
    EXPECT_EQ(CSSExportTexts::warning(1), QStringLiteral("Check the license of 1 family before you publish."));
    EXPECT_EQ(CSSExportTexts::warning(3), QStringLiteral("Check the license of 3 families before you publish."));
}

TEST(CSSExportTexts, Labels) {
    EXPECT_EQ(CSSExportTexts::primaryLabel(true), QStringLiteral("Export to Folder\u2026"));
    EXPECT_EQ(CSSExportTexts::primaryLabel(false), QStringLiteral("Save CSS\u2026"));
    EXPECT_EQ(CSSExportTexts::leftOutHeading(2), QStringLiteral("Left out (2)"));
    EXPECT_EQ(CSSExportTexts::skipLine({QStringLiteral("Inter"), QStringLiteral("Inter.ttc"), QStringLiteral("Why.")}),
              QStringLiteral("Inter, Inter.ttc: Why."));
    // The start ends in a space, so an empty folder name must give "its folder." without a second
    // space.
    const QString start =
        QStringLiteral("Choose the web project folder. Kestova writes fonts.css there and copies the fonts into its ");
    EXPECT_EQ(CSSExportTexts::exportPanelMessage(QStringLiteral("fonts")), start + QStringLiteral("fonts folder."));
    EXPECT_EQ(CSSExportTexts::exportPanelMessage(QString()), start + QStringLiteral("folder."));
}

TEST(CSSExportTexts, ExportedMessageCountsDifferentFiles) {
    // Files are counted by path, not by face: four faces over a.ttf and b.ttf make 2.
    const std::vector<WebFontFace> fourFacesTwoFiles{face("A", "/f/a.ttf", ofl), face("A", "/f/a.ttf", ofl),
                                                     face("B", "/f/b.ttf", ofl), face("B", "/f/b.ttf", ofl)};
    EXPECT_EQ(CSSExportTexts::exportedMessage(fourFacesTwoFiles, QStringLiteral("site")),
              QStringLiteral("Exported fonts.css and 2 font files to site."));
    EXPECT_EQ(CSSExportTexts::exportedMessage({fourFacesTwoFiles[0]}, QStringLiteral("site")),
              QStringLiteral("Exported fonts.css and 1 font file to site."));
    EXPECT_EQ(CSSExportTexts::exportedMessage({}, QStringLiteral("site")),
              QStringLiteral("Exported fonts.css and 0 font files to site."));
}

} // namespace
