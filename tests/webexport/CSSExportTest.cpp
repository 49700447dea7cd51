#include "webexport/CSSExport.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>

using CSSExport::PathStyle;
using CSSExport::Skip;
using testing::ElementsAre;

namespace {

WebFontFace face(const char* family, const char* path, const char* postScriptName, const char* weight = "400",
                 bool italic = false, WebLicense license = WebLicense::open("SIL Open Font License"), int index = 0) {
    return WebFontFace{QString::fromUtf8(family), QString::fromUtf8(path), index, QString::fromUtf8(postScriptName),
                       QStringLiteral("Regular"), QString::fromUtf8(weight), italic,
                       CSSExport::format(QString::fromUtf8(path)), std::move(license)};
}

QString rule(const char* family, const QString& sources, const char* weight = "400", const char* style = "normal") {
    return QStringLiteral("@font-face {\n  font-family: \"%1\";\n  src: %2;\n  font-weight: %3;\n  font-style: %4;\n"
                          "  font-display: swap;\n}")
        .arg(QString::fromUtf8(family), sources, QString::fromUtf8(weight), QString::fromUtf8(style));
}

QString source(const char* address, const char* format) {
    return QStringLiteral("url(\"%1\") format(\"%2\")").arg(QString::fromUtf8(address), QString::fromUtf8(format));
}

const QString ofl = QStringLiteral(": SIL Open Font License, web use allowed */");

} // namespace

TEST(StyleSheet, OneFaceWithRelativeAddresses) {
    const std::vector<WebFontFace> faces{face("Lora", "/lib/Lora/Lora-Regular.ttf", "Lora-Regular")};
    const CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    EXPECT_EQ(result.css, QStringLiteral("/* Lora") + ofl + QLatin1Char('\n') +
                              rule("Lora", source("fonts/Lora-Regular.ttf", "truetype")) + QLatin1Char('\n'));
    EXPECT_EQ(result.faces, faces);
    EXPECT_TRUE(result.skipped.empty());

    const struct {
        const char* folder;
        const char* address;
    } folders[] = {
        {" /web/fonts/ ", "web/fonts/Lora-Regular.ttf"}, {"", "Lora-Regular.ttf"}, {"\t/ ", "Lora-Regular.ttf"},
        {"my fonts", "my fonts/Lora-Regular.ttf"},
    };
    for (const auto& f : folders) {
        EXPECT_TRUE(CSSExport::css(faces, PathStyle::relative(QString::fromUtf8(f.folder)), false)
                        .css.contains(QStringLiteral("url(\"") + QString::fromUtf8(f.address) + QStringLiteral("\")")))
            << f.folder;
    }
    EXPECT_TRUE(CSSExport::css({face("Lora", "/my lib/Lora Regular.ttf", "Lora-Regular")}, PathStyle::fileURL(), false)
                    .css.contains(QStringLiteral("url(\"file:///my%20lib/Lora%20Regular.ttf\")")));
}

TEST(StyleSheet, FilesOfOneFaceShareARuleAndRulesFollowWeightThenStyle) {
    const std::vector<WebFontFace> faces{
        face("Name", "/a/Name-Regular.ttf", "Name-Regular"),
        face("Name", "/a/Name-Regular.woff2", "Name-Regular"),
        face("Name", "/a/Name-Regular.woff2", "Name-Regular"),
        face("Name", "/a/Name-Bold.ttf", "Name-Bold", "700"),
        face("Name", "/a/Name-Italic.ttf", "Name-Italic", "400", true),
        face("Name", "/a/NameVF.ttf", "NameVF", "100 900"),
    };
    const CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    EXPECT_EQ(result.faces.size(), 6u);
    EXPECT_EQ(result.css,
              QStringLiteral("/* Name") + ofl + QLatin1Char('\n') +
                  rule("Name", source("fonts/NameVF.ttf", "truetype"), "100 900") + QLatin1Char('\n') +
                  rule("Name", source("fonts/Name-Regular.woff2", "woff2") + QStringLiteral(",\n       ") +
                                   source("fonts/Name-Regular.ttf", "truetype")) +
                  QLatin1Char('\n') + rule("Name", source("fonts/Name-Italic.ttf", "truetype"), "400", "italic") +
                  QLatin1Char('\n') + rule("Name", source("fonts/Name-Bold.ttf", "truetype"), "700") + QLatin1Char('\n'));
}

TEST(StyleSheet, PlaceholderNamesEscapesAndFamilies) {
    const std::vector<WebFontFace> faces{
        face("A \"Quoted\" */ Name", "/x/One.ttf", "font123456"),
        face("A \"Quoted\" */ Name", "/y/One.TTF", "FONT1234567"),
        face("Back\\slash", "/z/B.otf", "Back-Regular", "400", false, WebLicense::unknown()),
    };
    const CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("f")), false);
    EXPECT_EQ(result.css,
              QStringLiteral("/* A \"Quoted\" * / Name") + ofl + QLatin1Char('\n') +
                  rule("A \\\"Quoted\\\" */ Name", source("f/One.ttf", "truetype")) + QLatin1Char('\n') +
                  rule("A \\\"Quoted\\\" */ Name", source("f/One-2.TTF", "truetype")) + QStringLiteral("\n\n") +
                  QStringLiteral("/* Back\\slash: no license found that allows web use. Check it before you publish. */\n") +
                  rule("Back\\\\slash", source("f/B.otf", "opentype")) + QLatin1Char('\n'));
    EXPECT_EQ(CSSExport::cssEscaped(QStringLiteral("a\\b\"c\nd")), QStringLiteral("a\\\\b\\\"c\\A d"));
}

TEST(StyleSheet, LeftOutFacesAndRestrictedLicences) {
    const WebLicense restricted = WebLicense::restricted(QStringLiteral("The font allows bitmap embedding only."));
    std::vector<WebFontFace> faces;
    for (int i = 0; i < 6; ++i) {
        faces.push_back(face("Coll", "/c/Coll.ttc", "Coll-Face", "400", false, WebLicense::open("MIT License"), i));
    }
    faces.push_back(face("Mac", "/c/Mac.dfont", "Mac-Regular"));
    faces.push_back(face("Paid", "/c/Paid.otf", "Paid-Regular", "400", false, restricted));

    CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    EXPECT_EQ(result.css, QString());
    EXPECT_TRUE(result.faces.empty());
    EXPECT_THAT(result.skipped,
                ElementsAre(Skip{"Coll", "Coll.ttc", "Browsers cannot load a font collection (.ttc). Convert it to WOFF2 first."},
                            Skip{"Mac", "Mac.dfont", "Browsers cannot load a Mac resource font (.dfont). Convert it to WOFF2 first."},
                            Skip{"Paid", "Paid.otf", restricted.text}));

    result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), true);
    EXPECT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.css, QStringLiteral("/* Paid: its license does not allow web use. Buy a web license before you publish. */\n") +
                              rule("Paid", source("fonts/Paid.otf", "opentype")) + QLatin1Char('\n'));
}

TEST(StyleSheet, ExportNamesAndFormatRanks) {
    const QHash<QString, QString> names = CSSExport::fileNames(
        {"/a/Regular.ttf", "/b/Regular.ttf", "/c/regular.TTF", "/a/Regular.ttf", "/d/Regular-2.ttf", "/e/README", "/f/readme"});
    EXPECT_EQ(names, (QHash<QString, QString>{{"/a/Regular.ttf", "Regular.ttf"},
                                              {"/b/Regular.ttf", "Regular-2.ttf"},
                                              {"/c/regular.TTF", "regular-3.TTF"},
                                              {"/d/Regular-2.ttf", "Regular-2-2.ttf"},
                                              {"/e/README", "README"},
                                              {"/f/readme", "readme-2"}}));
    const struct {
        std::optional<QString> format;
        int rank;
    } ranks[] = {{QStringLiteral("woff2"), 0}, {QStringLiteral("woff"), 1}, {QStringLiteral("opentype"), 2},
                 {QStringLiteral("truetype"), 3}, {QStringLiteral("svg"), 9}, {std::nullopt, 9}};
    for (const auto& r : ranks) {
        EXPECT_EQ(CSSExport::formatRank(r.format), r.rank);
    }
}

namespace {

class WebExportFolder : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        IsolatedTest::SetUp();
        for (const char* name : {"A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"}) {
            const QString path = home().path("library/") + QString::fromUtf8(name);
            testsupport::writeFile(path, QByteArray("bytes of ") + name);
            faces.push_back(face("Fam", path.toUtf8().constData(), name));
        }
        sheet = CSSExport::css(faces, PathStyle::relative(QStringLiteral(" web/fonts/ ")), false).css;
        destination = home().path("site");
    }
    QStringList listing(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    std::vector<WebFontFace> faces;
    QString sheet;
    QString destination;
};

} // namespace

TEST_F(WebExportFolder, CopiesTheFilesAndWritesTheStyleSheetBesideThem) {
    QDir().mkpath(destination);
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral(" web/fonts/ "));
    EXPECT_THAT(listing(destination), ElementsAre("fonts.css", "web"));
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/web/fonts/C.woff2")), QByteArray("bytes of C.woff2"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(destination + QStringLiteral("/fonts.css"))), sheet);

    // A repeat finds everything in place.
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral(" web/fonts/ "));
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));

    // An empty folder text copies into the destination itself.
    const QString flat = home().path("flat");
    CSSExport::exportTo(sheet, {faces[0]}, flat, QString(), QStringLiteral("style.css"));
    EXPECT_THAT(listing(flat), ElementsAre("A.ttf", "style.css"));
}

TEST_F(WebExportFolder, ConflictsAreAllReportedAndNothingIsWritten) {
    testsupport::writeFile(destination + QStringLiteral("/fonts.css"), "other text");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/D.otf"), "other bytes");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/B.ttf"), "other bytes");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/A.ttf"), "bytes of A.ttf");
    try {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("web/fonts"));
        ADD_FAILURE() << "no conflict";
    } catch (const CSSExport::ExportConflict& conflict) {
        EXPECT_EQ(conflict.names(), (QStringList{"fonts.css", "B.ttf", "D.otf"}));
        EXPECT_EQ(conflict.description(), QStringLiteral("The folder already has different files named fonts.css, B.ttf, D.otf. "
                                                         "Nothing was written. Choose an empty folder, or move those files first."));
    }
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "D.otf"));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/fonts.css")), QByteArray("other text"));

    // Nothing is created either: the fonts folder of a clashing export stays absent.
    const QString fresh = home().path("fresh");
    testsupport::writeFile(fresh + QStringLiteral("/fonts.css"), QByteArray("\xff\xfe", 2));
    EXPECT_THROW(CSSExport::exportTo(sheet, faces, fresh, QStringLiteral("fonts")), CSSExport::ExportConflict);
    EXPECT_THAT(listing(fresh), ElementsAre("fonts.css"));
}

TEST(WebExportConflict, SentenceNamesThreeAndCountsTheRest) {
    EXPECT_EQ(CSSExport::ExportConflict({"a", "b", "c", "d", "e"}).description(),
              QStringLiteral("The folder already has different files named a, b, c and 2 more. Nothing was written. "
                             "Choose an empty folder, or move those files first."));
    EXPECT_EQ(CSSExport::ExportConflict({"a"}).description(),
              QStringLiteral("The folder already has different files named a. Nothing was written. "
                             "Choose an empty folder, or move those files first."));
}

TEST_F(WebExportFolder, AMissingSourceFailsTheCopyAndTheStyleSheetIsNotWritten) {
    QFile::remove(faces[1].path);
    try {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("fonts"));
        ADD_FAILURE() << "no failure";
    } catch (const CSSExport::ExportConflict&) {
        ADD_FAILURE() << "a conflict";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.description().startsWith(QStringLiteral("B.ttf could not be copied"))) << failure.what();
    }
    EXPECT_THAT(listing(destination), ElementsAre("fonts"));
    EXPECT_THAT(listing(destination + QStringLiteral("/fonts")), ElementsAre("A.ttf"));
}
