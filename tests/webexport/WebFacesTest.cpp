/*
 * Checks how the export describes a font for the web: its licence verdict, weight, stretch, format
 * and the reason a browser would refuse the file. The first two tests call the static helpers with
 * tables of plain values. The fixture tests then build whole faces from real font files, or from
 * paths where no font exists, inside the test's home folder. There they show which source wins
 * when the font, the caller's trait and nearby licence files disagree.
 */
#include "webexport/CSSExport.h"

#include "TestHome.h"

#include <QFile>

#include <gmock/gmock.h>

namespace {

// The expected messages are compared in full, so a change to the wording in the export has to be
// made here too.
const QString fsType2 = QStringLiteral(
    "The font is marked Restricted License embedding (OS/2 fsType 2), so it may not be embedded, including on the web.");
const QString bitmapOnly =
    QStringLiteral("The font allows bitmap embedding only (OS/2 fsType), so its outlines may not be embedded on the web.");
const QString desktop =
    QStringLiteral("The license text limits the font to desktop use, so the web needs a separate license.");

} // namespace

// The cases pin down precedence as much as recognition. An open licence named in the texts beats
// fsType 2, Apache beats MIT when both appear, and the fsType 2 message beats both the bitmap
// message and the desktop wording.
TEST(WebLicenseCheck, ClassificationOrder) {
    const struct {
        // A bit field, so the cases combine flags. 0x0012 is 0x10 + 2 and stays restricted, but 6
        // is 4 + 2 and does not, because the extra bit 4 lifts the restriction. 0x0202 carries
        // both 0x0200 and 2 and reports the latter.
        std::uint16_t fsType;
        QStringList texts;
        WebLicense license;
    } cases[] = {
        {0, {}, WebLicense::unknown()},
        {0, {"Licensed under the SIL Open Font License"}, WebLicense::open("SIL Open Font License")},
        {2, {"Copyright 2020", "see https://OpenFontLicense.org"}, WebLicense::open("SIL Open Font License")},
        {2, {"http://scripts.sil.org/OFL"}, WebLicense::open("SIL Open Font License")},
        {0, {"The MIT License and the Apache License"}, WebLicense::open("Apache License")},
        {0, {"https://www.apache.org/licenses/LICENSE-2.0"}, WebLicense::open("Apache License")},
        {0, {"Ubuntu Font Licence 1.0"}, WebLicense::open("Ubuntu Font Licence")},
        {0, {"Licensed under the MIT License"}, WebLicense::open("MIT License")},
        {0, {"https://opensource.org/licenses/MIT"}, WebLicense::open("MIT License")},
        {0, {"Released to the Public Domain"}, WebLicense::open("public domain")},
        {0, {"CC0 1.0 Universal"}, WebLicense::open("public domain")},
        {2, {}, WebLicense::restricted(fsType2)},
        {0x0012, {}, WebLicense::restricted(fsType2)},
        {6, {}, WebLicense::unknown()},
        {0x0208, {}, WebLicense::restricted(bitmapOnly)},
        {0x0202, {}, WebLicense::restricted(fsType2)},
        {4, {}, WebLicense::unknown()},
        {8, {}, WebLicense::unknown()},
        {0x0100, {}, WebLicense::unknown()},
        {0, {"For desktop use only."}, WebLicense::restricted(desktop)},
        {2, {"For desktop use only."}, WebLicense::restricted(fsType2)},
        {0, {"This font may NOT be used on websites."}, WebLicense::restricted(desktop)},
        {0, {"A webfont license is required"}, WebLicense::restricted(desktop)},
        // Phrases are found in the joined text, across texts only where a line feed allows.
        {0, {"open font", "license"}, WebLicense::unknown()},
    };
    for (const auto& c : cases) {
        // The fsType is printed in decimal, so the 0x0208 case shows up as 520 in a failure.
        EXPECT_EQ(CSSExport::classifyLicense(c.fsType, c.texts), c.license)
            << c.fsType << " " << c.texts.join('|').toStdString();
    }
    // The summary of an open licence names it, while the one for a restricted licence is a general
    // sentence without the stored reason.
    EXPECT_EQ(WebLicense::open("public domain").summary(), QStringLiteral("public domain, web use allowed"));
    EXPECT_EQ(WebLicense::restricted(fsType2).summary(), QStringLiteral("License does not allow web use"));
    EXPECT_EQ(WebLicense::unknown().summary(), QStringLiteral("No license found that allows web use"));
}

TEST(WebLicenseCheck, WeightsFormatsAndRefusals) {
    const struct {
        // Values 1 to 9 count in hundreds, so 5 means 500, while 10 to 1000 are taken as they are.
        // Anything outside 1 to 1000, such as 0, -3 or 1001, makes the trait decide.
        int weightClass;
        // Used only when the class is out of range: the case with class 10 and trait 0.9 still
        // expects 10. The results are steps of 100 from 100 to 900, so 0.25 gives 500 and 0.29
        // gives 600, while 0.115 stays at 400.
        double trait;
        int weight;
    } weights[] = {
        {5, 0, 500},    {1, 0, 100},        {9, 0, 900},       {10, 0.9, 10},     {1000, 0, 1000},
        {1001, 0.4, 700}, {0, 0.25, 500},   {0, 0.115, 400},   {0, 1.0, 900},     {0, -1.0, 100},
        {0, 0.29, 600},  {0, -0.45, 300},   {0, 0.7, 900},     {-3, 0, 400},
    };
    for (const auto& w : weights) {
        EXPECT_EQ(CSSExport::cssWeight(w.weightClass, w.trait), w.weight) << w.weightClass << " " << w.trait;
    }

    const struct {
        const char* path;
        // Taken from the extension of the file name in either case. The dot in the folder of
        // "/f.ttf/A" does not count, so that path has no format.
        std::optional<QString> format;
        // Null where the format is one browsers load; browserRefusal is then not called. The
        // message repeats the extension as the path spells it, hence ".TTC" but ".otc".
        const char* refusal;
    } files[] = {
        {"/f/A.woff2", QStringLiteral("woff2"), nullptr},
        {"/f/A.WOFF", QStringLiteral("woff"), nullptr},
        {"/f/Family.OTF", QStringLiteral("opentype"), nullptr},
        {"/f/A.ttf", QStringLiteral("truetype"), nullptr},
        {"/f/Family.TTC", std::nullopt, "Browsers cannot load a font collection (.TTC). Convert it to WOFF2 first."},
        {"/f/A.otc", std::nullopt, "Browsers cannot load a font collection (.otc). Convert it to WOFF2 first."},
        {"/f/A.dfont", std::nullopt, "Browsers cannot load a Mac resource font (.dfont). Convert it to WOFF2 first."},
        {"/f.ttf/A", std::nullopt, "Browsers cannot load this kind of file. Convert it to WOFF2 first."},
    };
    for (const auto& f : files) {
        const QString path = QString::fromUtf8(f.path);
        EXPECT_EQ(CSSExport::format(path), f.format) << f.path;
        if (f.refusal) {
            EXPECT_EQ(CSSExport::browserRefusal(path), QString::fromUtf8(f.refusal));
        }
    }

    const QByteArray bytes("\x01\x02\x03", 3);
    // Big-endian: the bytes 01 02 give 0x0102, not 0x0201.
    EXPECT_EQ(CSSExport::readUInt16(0, bytes), 0x0102);
    EXPECT_EQ(CSSExport::readUInt16(1, bytes), 0x0203);
    // Only one byte is left at offset 2, so the read gives 0 instead of running past the end; a
    // negative offset does the same.
    EXPECT_EQ(CSSExport::readUInt16(2, bytes), 0);
    EXPECT_EQ(CSSExport::readUInt16(-1, bytes), 0);
}

class WebFaces : public testsupport::IsolatedTest {
protected:
    // A copy of a fixture in a folder of its own, so licence files can lie beside it.
    QString place(const char* fixture, const char* folder) {
        const QString target = home().path(QString::fromUtf8(folder) + QLatin1Char('/') + QString::fromUtf8(fixture));
        testsupport::writeFile(target, testsupport::readFile(testsupport::fixture(QString::fromUtf8(fixture))));
        return target;
    }
    // Fixes the arguments these tests do not vary, leaving the path and the trait. The trait
    // defaults to 0, which cssWeight turns into 400 when there is no usable class.
    WebFontFace faceOf(const QString& path, double trait = 0) {
        return CSSExport::face(QStringLiteral("Family"), path, 0, QStringLiteral("PS"), QStringLiteral("Regular"), trait, false);
    }
};

TEST_F(WebFaces, LicenceFilesBesideTheFontOutweighItsFlags) {
    const QString font = place("web-restricted.ttf", "with");
    // The same font in a folder without a licence file is the control: its own flags restrict it,
    // so the open result below can only come from OFL.txt.
    EXPECT_EQ(faceOf(place("web-restricted.ttf", "without")).license, WebLicense::restricted(fsType2));
    testsupport::writeFile(home().path("with/OFL.txt"), "This Font Software is licensed under the SIL Open Font License.");
    // The face has to be built after OFL.txt is written, since the licence is looked up during
    // this call.
    const WebFontFace face = faceOf(font);
    EXPECT_EQ(face.license, WebLicense::open("SIL Open Font License"));
    // The expected licence is copied from the face itself, so this comparison tests the remaining
    // values; the licence was checked just above.
    EXPECT_EQ(face, (WebFontFace{"Family", font, 0, "PS", "Regular", "400", false, QStringLiteral("truetype"), face.license}));

    // A licence file in the parent or a subfolder does not count.
    const QString nested = place("web-restricted.ttf", "outer/inner");
    testsupport::writeFile(home().path("outer/LICENSE"), "MIT License");
    testsupport::writeFile(home().path("outer/inner/sub/LICENSE"), "MIT License");
    // Had either neighbouring LICENSE been read, the result would be the open MIT License.
    EXPECT_EQ(faceOf(nested).license, WebLicense::restricted(fsType2));
}

TEST_F(WebFaces, NameEntriesWeightClassAndAxes) {
    // A trait of -1 alone would give weight 100, so the 600 expected below has to come from the
    // font.
    const WebFontFace licensed = faceOf(testsupport::fixture(QStringLiteral("web-licensed.ttf")), -1);
    EXPECT_EQ(licensed.license, WebLicense::open("Apache License"));
    EXPECT_EQ(licensed.weight, QStringLiteral("600"));

    const struct {
        const char* fixture;
        // Two numbers are the ends of a variable font's weight range, written as CSS expects them;
        // a single number is a fixed weight.
        const char* weight;
    } cases[] = {
        {"variable.ttf", "100 900"},
        {"web-wide-weight.ttf", "1 1000"},
        {"web-flat-weight.ttf", "500"},
        {"basic-regular.ttf", "400"},
    };
    for (const auto& c : cases) {
        // The trait of 0.9 is a decoy: by itself it would give 900, so each expected weight shows
        // that the font's own data wins.
        EXPECT_EQ(faceOf(testsupport::fixture(QString::fromUtf8(c.fixture)), 0.9).weight, QString::fromUtf8(c.weight))
            << c.fixture;
    }

    // A face that cannot be opened: the trait gives the weight, the licence
    // files alone the licence.
    testsupport::writeFile(home().path("gone/LICENSE.md"), "Licensed under the MIT License");
    // The test puts only LICENSE.md into this folder. The format is still known because it depends
    // on the path alone.
    const WebFontFace gone = faceOf(home().path("gone/Missing.woff2"), 0.4);
    EXPECT_EQ(gone.weight, QStringLiteral("700"));
    EXPECT_EQ(gone.format, QStringLiteral("woff2"));
    EXPECT_EQ(gone.license, WebLicense::open("MIT License"));
}

TEST_F(WebFaces, WhichLicenceFilesAreReadAndHowMuch) {
    const QString font = home().path("fonts/A.ttf");
    const struct {
        const char* name;
        // A name counts when it contains OFL, license or licence in either case and has a
        // text-like extension or none. LICENSE.pdf fails on the extension, README.md and COPYING
        // on the name.
        bool read;
    } names[] = {
        {"OFL.txt", true},   {"LICENSE", true},      {"license.md", true}, {"OFL-FAQ.txt", true},
        {"Font-License.txt", true}, {"README.md", false}, {"COPYING", false},  {"LICENSE.pdf", false},
        {"licence.HTML", true},
    };
    for (const auto& n : names) {
        testsupport::writeFile(home().path("single/") + QString::fromUtf8(n.name), QByteArray("text of ") + n.name);
        // A.ttf is not created here; the path only tells which folder to search.
        EXPECT_EQ(CSSExport::licenseFiles(home().path("single/A.ttf")).size(), n.read ? 1 : 0) << n.name;
        // Each name is tested alone. A file left behind would be counted again in the next round.
        QFile::remove(home().path("single/") + QString::fromUtf8(n.name));
    }

    // The first four by name; a fifth is never read.
    for (const char* name : {"f-license.txt", "b-license.txt", "e-license.txt", "a-license.txt", "d-license.txt", "c-license.txt"}) {
        // Written out of order, each file holding its own name as text, so the returned list shows
        // both which files were chosen and how they were sorted.
        testsupport::writeFile(home().path("fonts/") + QString::fromUtf8(name), QByteArray(name));
    }
    EXPECT_EQ(CSSExport::licenseFiles(font),
              (QStringList{"a-license.txt", "b-license.txt", "c-license.txt", "d-license.txt"}));
    testsupport::writeFile(home().path("fonts/e-license.txt"), "MIT License");
    // e-license.txt is fifth by name. If it were read, its new text would make the result an open
    // MIT License.
    EXPECT_EQ(CSSExport::classifyLicense(0, CSSExport::licenseFiles(font)), WebLicense::unknown());

    // Only the first 4096 bytes count; an empty file gives no text.
    testsupport::writeFile(home().path("long/LICENSE"), QByteArray(5000, 'x') + " MIT License");
    // The licence phrase starts after 5000 filler bytes, beyond the limit, so the one returned
    // text is exactly 4096 of the x characters.
    EXPECT_EQ(CSSExport::licenseFiles(home().path("long/A.ttf")), QStringList{QString(4096, QLatin1Char('x'))});
    testsupport::writeFile(home().path("empty/LICENSE"), "");
    EXPECT_TRUE(CSSExport::licenseFiles(home().path("empty/A.ttf")).isEmpty());
    // A folder that does not exist gives an empty list, just like one without licence files.
    EXPECT_TRUE(CSSExport::licenseFiles(home().path("nowhere/A.ttf")).isEmpty());
}

TEST_F(WebFaces, WidthClassAndWidthAxisGiveTheStretch) {
    const struct {
        const char* fixture;
        // A keyword for a fixed width, or two percentages for the ends of a width axis, lower one
        // first.
        const char* stretch;
    } cases[] = {
        {"width-condensed.ttf", "condensed"},
        {"width-expanded.ttf", "expanded"},
        {"basic-regular.ttf", "normal"},
        {"variable.ttf", "75% 100%"},
        {"variable-edge.ttf", "normal"}, // a width axis with equal ends is no range
    };
    for (const auto& c : cases) {
        EXPECT_EQ(faceOf(testsupport::fixture(QString::fromUtf8(c.fixture))).stretch, QString::fromUtf8(c.stretch))
            << c.fixture;
    }
    // With no font to read, the stretch falls back to normal.
    EXPECT_EQ(faceOf(home().path("gone/Missing.ttf")).stretch, QStringLiteral("normal"));

    const struct {
        // Valid classes run from 1 to 9 with 5 in the middle. The values just outside, 0 and 10,
        // give the same keyword as 5.
        int widthClass;
        const char* keyword;
    } classes[] = {{1, "ultra-condensed"}, {4, "semi-condensed"}, {5, "normal"}, {6, "semi-expanded"},
                   {9, "ultra-expanded"},  {0, "normal"},         {10, "normal"}};
    for (const auto& c : classes) {
        EXPECT_EQ(CSSExport::cssStretch(c.widthClass), QString::fromUtf8(c.keyword)) << c.widthClass;
    }
}
