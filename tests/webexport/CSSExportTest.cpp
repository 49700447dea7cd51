/*
 * Checks how web font faces become an @font-face style sheet, and how the fonts and that sheet are
 * then copied into a folder. The first half calls CSSExport::css and its helpers on faces built in
 * memory, and compares either the exact text or what a CSS reader parses back from it. The second
 * half uses a fixture that writes five small source files, builds a sheet for them and hands both
 * to CSSExport::exportTo. Refusals are told apart by type: ExportConflict for names already taken
 * in the folder, Failure for an export that could not go on. After a refusal the tests look at the
 * disk, since what is left behind matters as much as the error.
 */
#include "webexport/CSSExport.h"

#include "CssReader.h"
#include "FullDisk.h"
#include "OpenGate.h"
#include "SpecialFiles.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUrl>

#include <gmock/gmock.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using CSSExport::PathStyle;
using CSSExport::Skip;
using testing::ElementsAre;

namespace {

// The format is not passed in but derived from the path, so a test picks it through the file's
// extension. The width is not set here; the font-stretch test assigns it afterwards.
WebFontFace face(const char* family, const char* path, const char* postScriptName, const char* weight = "400",
                 bool italic = false, WebLicense license = WebLicense::open("SIL Open Font License"), int index = 0) {
    return WebFontFace{QString::fromUtf8(family), QString::fromUtf8(path), index, QString::fromUtf8(postScriptName),
                       QStringLiteral("Regular"), QString::fromUtf8(weight), italic,
                       CSSExport::format(QString::fromUtf8(path)), std::move(license)};
}

// Gives the exact text of one rule without a newline after it; callers add the separators. The
// family must come already escaped and the sources already joined, because both go in as they are.
// The four values are filled in by a single arg call, so a percent sign in one of them is not
// taken for a place marker.
QString rule(const char* family, const QString& sources, const char* weight = "400", const char* style = "normal") {
    return QStringLiteral("@font-face {\n  font-family: \"%1\";\n  src: %2;\n  font-weight: %3;\n  font-style: %4;\n"
                          "  font-display: swap;\n}")
        .arg(QString::fromUtf8(family), sources, QString::fromUtf8(weight), QString::fromUtf8(style));
}

// One entry of a src list. The address is the expected one, already encoded, so a wrong encoding
// in the exporter shows up as a difference in the text.
QString source(const char* address, const char* format) {
    return QStringLiteral("url(\"%1\") format(\"%2\")").arg(QString::fromUtf8(address), QString::fromUtf8(format));
}

// The tail of the comment line above a family's rules, from the colon to the closing mark. Tests
// put the opening and the family name before it.
const QString ofl = QStringLiteral(": SIL Open Font License, web use allowed */");

} // namespace

// The plain case fixes the whole text, down to the single newline at the end, and checks that a
// face which is not skipped comes back in the result.
TEST(StyleSheet, OneFaceWithRelativeAddresses) {
    const std::vector<WebFontFace> faces{face("Lora", "/lib/Lora/Lora-Regular.ttf", "Lora-Regular")};
    const CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    EXPECT_EQ(result.css, QStringLiteral("/* Lora") + ofl + QLatin1Char('\n') +
                              rule("Lora", source("fonts/Lora-Regular.ttf", "truetype")) + QLatin1Char('\n'));
    EXPECT_EQ(result.faces, faces);
    EXPECT_TRUE(result.skipped.empty());

    // Spaces, tabs and slashes around the folder text are dropped, those inside it stay. "
    // /web/fonts/ " becomes "web/fonts"; "\t/ " leaves nothing, and then the address is the bare
    // file name without a leading slash, which would point at the root of the site.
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
    // The two styles treat a space differently: a file URL writes it as %20, while the relative
    // address above keeps it, as in "my fonts/".
    EXPECT_TRUE(CSSExport::css({face("Lora", "/my lib/Lora Regular.ttf", "Lora-Regular")}, PathStyle::fileURL(), false)
                    .css.contains(QStringLiteral("url(\"file:///my%20lib/Lora%20Regular.ttf\")")));
}

// The two Regular files agree in family, PostScript name, weight and style, so they are formats of
// one face and belong in one src list. The woff2 file is given twice and must be listed once.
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
    // The result still holds the six faces given, the repeated one included; only the sheet's text
    // merges them.
    EXPECT_EQ(result.faces.size(), 6u);
    // The range "100 900" comes before 400, upright 400 before italic 400, and 700 last, although
    // the input has Bold before Italic and the variable font at the end. Within the shared rule
    // woff2 stands before truetype, because a browser takes the first source whose format it
    // supports.
    EXPECT_EQ(result.css,
              QStringLiteral("/* Name") + ofl + QLatin1Char('\n') +
                  rule("Name", source("fonts/NameVF.ttf", "truetype"), "100 900") + QLatin1Char('\n') +
                  rule("Name", source("fonts/Name-Regular.woff2", "woff2") + QStringLiteral(",\n       ") +
                                   source("fonts/Name-Regular.ttf", "truetype")) +
                  QLatin1Char('\n') + rule("Name", source("fonts/Name-Italic.ttf", "truetype"), "400", "italic") +
                  QLatin1Char('\n') + rule("Name", source("fonts/Name-Bold.ttf", "truetype"), "700") + QLatin1Char('\n'));
}

// Two faces of equal family, weight and style still get a rule each here, since their names are
// not the same. The third face has an unknown license: it is exported, but under a comment that
// asks for a check.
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
    // The space after \A ends the escape. Without it the "d" that follows, itself a hex digit,
    // would be read as part of the number, and the line feed would turn into U+00AD.
    EXPECT_EQ(CSSExport::cssEscaped(QStringLiteral("a\\b\"c\nd")), QStringLiteral("a\\\\b\\\"c\\A d"));
    // Every control character, from the first to the last and DEL, and
    // nothing past them.
    const struct {
        // An escape is the code in uppercase hex without leading zeros, then a space: 0x01 gives
        // \1 and 0x1F gives \1F. The neighbours 0x20, 0x7E and 0xA0 pass through unchanged.
        char16_t character;
        const char* escaped;
    } controls[] = {{0x01, "\\1 "}, {0x1F, "\\1F "}, {0x7F, "\\7F "}, {0x20, " "}, {0x7E, "~"}, {0xA0, "\u00A0"}};
    for (const auto& c : controls) {
        // The code is printed as a number on failure, since a control character would not be
        // visible in the message.
        EXPECT_EQ(CSSExport::cssEscaped(QString(QChar(c.character))), QString::fromUtf8(c.escaped)) << int(c.character);
    }
}

// A face can be left out for two reasons: its format is one that browsers do not load, or its
// license forbids web use. Only the second can be overridden by the caller.
TEST(StyleSheet, LeftOutFacesAndRestrictedLicences) {
    const WebLicense restricted = WebLicense::restricted(QStringLiteral("The font allows bitmap embedding only."));
    std::vector<WebFontFace> faces;
    // Six faces of the same collection file, told apart by index 0 to 5. They must be reported as
    // one skipped file, not six times.
    for (int i = 0; i < 6; ++i) {
        faces.push_back(face("Coll", "/c/Coll.ttc", "Coll-Face", "400", false, WebLicense::open("MIT License"), i));
    }
    faces.push_back(face("Mac", "/c/Mac.dfont", "Mac-Regular"));
    faces.push_back(face("Paid", "/c/Paid.otf", "Paid-Regular", "400", false, restricted));

    CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    // With no face left the sheet is empty text, without even the comment line of a family.
    EXPECT_EQ(result.css, QString());
    EXPECT_TRUE(result.faces.empty());
    // For a restricted license the reason shown is the license's own text, not a sentence made by
    // the exporter.
    EXPECT_THAT(result.skipped,
                ElementsAre(Skip{"Coll", "Coll.ttc", "Browsers cannot load a font collection (.ttc). Convert it to WOFF2 first."},
                            Skip{"Mac", "Mac.dfont", "Browsers cannot load a Mac resource font (.dfont). Convert it to WOFF2 first."},
                            Skip{"Paid", "Paid.otf", restricted.text}));

    // With true as the last argument the restricted face is written after all, under a comment
    // that warns about its license. The collection and the .dfont file stay skipped, because
    // permission does not change what a browser can load.
    result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), true);
    EXPECT_EQ(result.skipped.size(), 2u);
    EXPECT_EQ(result.css, QStringLiteral("/* Paid: its license does not allow web use. Buy a web license before you publish. */\n") +
                              rule("Paid", source("fonts/Paid.otf", "opentype")) + QLatin1Char('\n'));
}

TEST(StyleSheet, ExportNamesAndFormatRanks) {
    // The first path to claim a name keeps it, and names are compared without regard to letter
    // case. The second Regular.ttf becomes Regular-2.ttf and regular.TTF the third, regular-3.TTF.
    // The repeated /a path uses up no number. /d/Regular-2.ttf then meets a name already handed
    // out and becomes Regular-2-2.ttf. Without an extension the number goes at the end, as in
    // readme-2.
    const QHash<QString, QString> names = CSSExport::fileNames(
        {"/a/Regular.ttf", "/b/Regular.ttf", "/c/regular.TTF", "/a/Regular.ttf", "/d/Regular-2.ttf", "/e/README", "/f/readme"});
    EXPECT_EQ(names, (QHash<QString, QString>{{"/a/Regular.ttf", "Regular.ttf"},
                                              {"/b/Regular.ttf", "Regular-2.ttf"},
                                              {"/c/regular.TTF", "regular-3.TTF"},
                                              {"/d/Regular-2.ttf", "Regular-2-2.ttf"},
                                              {"/e/README", "README"},
                                              {"/f/readme", "readme-2"}}));
    // Folders that fold letter case may fold the two spellings of an accented
    // letter too: composed and decomposed names must not meet.
    const QString composed = QStringLiteral("/a/Caf\u00E9.ttf");
    const QString decomposed = QStringLiteral("/b/Cafe\u0301.ttf");
    // Only the comparison treats the two spellings as one. Each exported name keeps the spelling
    // of its own path, and the second gets the number.
    EXPECT_EQ(CSSExport::fileNames({composed, decomposed}),
              (QHash<QString, QString>{{composed, QStringLiteral("Caf\u00E9.ttf")},
                                       {decomposed, QStringLiteral("Cafe\u0301-2.ttf")}}));
    // The rank orders the sources of a rule, smallest first. A format outside the four listed ones
    // shares rank 9 with a face that has no format, so both sort last.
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

// The declarations of a rule by name; a name written twice fails the test.
QHash<QString, cssreader::Declaration> declarations(const cssreader::Rule& rule) {
    QHash<QString, cssreader::Declaration> byName;
    for (const cssreader::Declaration& declaration : rule.declarations) {
        // A repeated name is reported but does not stop the helper; the later declaration then
        // replaces the earlier one, so callers still get a usable map.
        EXPECT_FALSE(byName.contains(declaration.name)) << declaration.name.toStdString();
        byName.insert(declaration.name, declaration);
    }
    return byName;
}

} // namespace

// A wrongly escaped name could end the string, the rule or the comment and start rules of its own.
// Comparing text would only repeat the exporter's idea of escaping, so the sheet is parsed and its
// structure compared instead.
TEST(StyleSheet, NoFamilyOrFileNameChangesTheSheetsStructure) {
    // Each name is both the family and the file's base name, read back by the
    // rules a browser follows: one @font-face rule per face, with exactly its
    // five descriptors, its family and its address decoded to what was given.
    const QString names[] = {
        QStringLiteral("Evil\r} body { display: none } @font-face { font-family: \"x"),
        QStringLiteral("Form\ffeed } p { color: red }"),
        QStringLiteral("Line\nfeed"),
        QStringLiteral("Crlf\r\n} a {"),
        QStringLiteral("Tab\tName"),
        QStringLiteral("Nul") + QChar(0) + QStringLiteral("Name"),
        QStringLiteral("Del") + QChar(0x7F) + QStringLiteral("Name"),
        QStringLiteral("Bell\aName"),
        QStringLiteral("Quote\" ; } q {"),
        QStringLiteral("Back\\slash\\"),
        QStringLiteral("Brace } Name"),
        QStringLiteral("Comment */ } z { /*"),
        QStringLiteral("Hex\\41 and \\\n"),
        QStringLiteral("Hash #2 ?query %41 100%"),
        QStringLiteral("Plain Name"),
    };
    // The file names made below differ from one another, so the exporter adds no number and the
    // expected address follows directly from the path.
    std::vector<WebFontFace> faces;
    for (const QString& name : names) {
        // A file name cannot hold a NUL or a slash; the family can.
        const QString path =
            QStringLiteral("/lib/") + QString(name).remove(QChar(0)).remove(QLatin1Char('/')) + QStringLiteral(".ttf");
        // Built directly and not through face(), which takes C strings: the name that holds a NUL
        // would be cut at that character. The PostScript name is the same for each face, so it is
        // the family that must keep their rules apart.
        faces.push_back(WebFontFace{name, path, 0, QStringLiteral("PS"), QStringLiteral("Regular"),
                                    QStringLiteral("400"), false, QStringLiteral("truetype"),
                                    WebLicense::open(QStringLiteral("SIL Open Font License"))});
    }
    // Relative addresses in a style sheet count from the sheet's own address, so they are resolved
    // against this one. The path need not exist.
    const QUrl sheetURL = QUrl::fromLocalFile(QStringLiteral("/site/fonts.css"));
    for (const PathStyle& style : {PathStyle::relative(QStringLiteral("web fonts")), PathStyle::fileURL()}) {
        const CSSExport::Result result = CSSExport::css(faces, style, false);
        const cssreader::Sheet sheet = cssreader::read(result.css);
        EXPECT_FALSE(sheet.error) << sheet.error.value_or(QString()).toStdString() << "\n" << result.css.toStdString();
        // The count must match before the loop indexes the rules. It also relies on order: the
        // faces have equal weight and style, and rule i is expected to belong to name i.
        ASSERT_EQ(sheet.rules.size(), std::size(names)) << result.css.toStdString();
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const cssreader::Rule& rule = sheet.rules[i];
            EXPECT_EQ(rule.atKeyword, QStringLiteral("font-face"));
            const QHash<QString, cssreader::Declaration> byName = declarations(rule);
            // The set is compared as a whole, so a descriptor smuggled in by a name fails the test
            // just as a missing one does.
            EXPECT_EQ(QSet<QString>(byName.keyBegin(), byName.keyEnd()),
                      (QSet<QString>{"font-family", "src", "font-weight", "font-style", "font-display"}))
                << i;
            // CSS cannot carry a NUL: a browser reads it as U+FFFD.
            QString family = names[i];
            family.replace(QChar(0), QChar(0xFFFD));
            EXPECT_EQ(byName["font-family"].strings, QStringList{family}) << i;
            // The family must be one quoted string. Loose words beside it would mean that part of
            // the name had escaped from the quotes.
            EXPECT_TRUE(byName["font-family"].words.isEmpty()) << i;
            const cssreader::Declaration& src = byName["src"];
            EXPECT_EQ(src.functions, (QStringList{"url", "format"})) << i;
            // The string count must be right before entries 0 and 1, the address and the format,
            // are used.
            ASSERT_EQ(src.strings.size(), 2) << i;
            EXPECT_EQ(src.strings[1], QStringLiteral("truetype"));
            // The address leads a browser to the very file.
            const QString expected = style.kind == PathStyle::Kind::relative
                                         ? QStringLiteral("/site/web fonts/") + faces[i].path.mid(5)
                                         : faces[i].path;
            // A browser's URL parser first drops every tab, line feed and
            // carriage return of the address.
            QString address = src.strings[0];
            // Had the exporter left a raw tab in the address, this step would remove it and the
            // path below would name a different file. Written as %09 it survives.
            address.remove(QLatin1Char('\t')).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
            // resolved() leads a relative address into /site/ and leaves a file URL as it is;
            // toLocalFile() then undoes the percent encoding. For the relative style mid(5) cuts
            // the "/lib/" of the source path, and the rest must lie under /site/web fonts/.
            EXPECT_EQ(sheetURL.resolved(QUrl(address)).toLocalFile(), expected)
                << i << " " << src.strings[0].toStdString();
            EXPECT_EQ(byName["font-weight"].words, QStringList{faces[i].weight}) << i;
        }
    }
}

// Characters that would end or change the path of an address must be encoded, while a space stays
// as it is. A percent sign in a name is always data: "Caf%C3%A9.ttf" is a file with those very
// letters, so each % becomes %25. The slash between folders stays, because it separates levels.
TEST(StyleSheet, RelativeAddressesEncodePercentHashQuestionMarkAndControlCharacters) {
    const struct {
        const char* folder;
        const char* file;
        const char* address;
    } cases[] = {
        {"fonts", "Hash #2.ttf", "fonts/Hash %232.ttf"},
        {"fonts", "Caf%C3%A9.ttf", "fonts/Caf%25C3%25A9.ttf"},
        {"fonts", "What?.ttf", "fonts/What%3F.ttf"},
        {"fonts", "My Font.ttf", "fonts/My Font.ttf"},
        {"web #1/100%", "A.ttf", "web %231/100%25/A.ttf"},
        {"", "#?%.ttf", "%23%3F%25.ttf"},
        // A browser would drop tabs and line breaks, and ask for another file.
        {"fonts", "cr\r name.otf", "fonts/cr%0D name.otf"},
        {"fonts", "tab\tlf\n.otf", "fonts/tab%09lf%0A.otf"},
        {"fonts", "bell\a del\x7f.otf", "fonts/bell%07 del%7F.otf"},
        {"web\x1f", "A.ttf", "web%1F/A.ttf"},
    };
    for (const auto& c : cases) {
        const QString path = QStringLiteral("/lib/") + QString::fromUtf8(c.file);
        // The temporary byte array lives until the whole call has ended, and face() makes its own
        // string from it, so no pointer outlives its bytes.
        const CSSExport::Result result = CSSExport::css({face("F", path.toUtf8().constData(), "F-Regular")},
                                                        PathStyle::relative(QString::fromUtf8(c.folder)), false);
        // The closing quote and bracket belong to the text searched for, so a longer address that
        // merely begins like the expected one does not pass.
        EXPECT_TRUE(result.css.contains(QStringLiteral("url(\"") + QString::fromUtf8(c.address) + QStringLiteral("\")")))
            << c.file << "\n" << result.css.toStdString();
    }
    // File URLs were encoded already.
    EXPECT_TRUE(CSSExport::css({face("F", "/lib/Hash #2 ?%.ttf", "F-Regular")}, PathStyle::fileURL(), false)
                    .css.contains(QStringLiteral("url(\"file:///lib/Hash%20%232%20%3F%25.ttf\")")));
}

// A shared PostScript name normally says that two files are one font in two formats. Placeholder
// names say nothing of the kind, and joining their files would offer a browser two unrelated fonts
// as alternatives.
TEST(StyleSheet, PlaceholderNamesInAnyLetterCaseNeverShareARule) {
    // Generated placeholders, and an editor's default names, which two
    // unrelated fonts carry alike.
    for (const char* placeholder : {"font123456", "FONT123456", "Font0000001", "Untitled1", "NewFont-Regular"}) {
        const std::vector<WebFontFace> faces{face("Fam", "/a/Regular.ttf", placeholder, "400"),
                                             face("Fam", "/b/Bold.ttf", placeholder, "700")};
        // Two rules must come back, one for each weight. Had the files been joined, only one rule
        // would be left and one of the two weights would be lost.
        const cssreader::Sheet sheet = cssreader::read(CSSExport::css(faces, PathStyle::relative(QString()), false).css);
        ASSERT_EQ(sheet.rules.size(), 2u) << placeholder;
        EXPECT_EQ(declarations(sheet.rules[0])["font-weight"].words, QStringList{"400"});
        EXPECT_EQ(declarations(sheet.rules[1])["font-weight"].words, QStringList{"700"});
    }
}

// Faces that differ only in width would get the same family, weight and style. Without
// font-stretch a browser could not choose between their rules.
TEST(StyleSheet, FacesThatDifferInWidthGetFontStretch) {
    // Wraps face() to add the width, which that helper leaves unset.
    const auto wide = [](const char* path, const char* ps, const char* weight, bool italic, const char* stretch) {
        WebFontFace f = face("Sans", path, ps, weight, italic);
        f.stretch = QString::fromUtf8(stretch);
        return f;
    };
    // Three widths of Regular and Bold, a variable width face, and a family of
    // one width beside them.
    const std::vector<WebFontFace> faces{
        wide("/n/Sans-Bold.ttf", "Sans-Bold", "700", false, "normal"),
        wide("/n/Sans-Regular.ttf", "Sans-Regular", "400", false, "normal"),
        wide("/n/SansCondensed-Regular.ttf", "SansCondensed-Regular", "400", false, "condensed"),
        wide("/n/SansSemiCondensed-Regular.ttf", "SansSemiCondensed-Regular", "400", false, "semi-condensed"),
        wide("/n/SansCondensed-Bold.ttf", "SansCondensed-Bold", "700", false, "condensed"),
        wide("/n/SansCondensed-Italic.ttf", "SansCondensed-Italic", "400", true, "condensed"),
        wide("/n/SansVF.ttf", "SansVF", "100 900", false, "62.5% 100%"),
        face("Serif", "/n/Serif-Regular.ttf", "Serif-Regular"),
        face("Serif", "/n/Serif-Bold.ttf", "Serif-Bold", "700"),
    };
    const CSSExport::Result result = CSSExport::css(faces, PathStyle::relative(QStringLiteral("fonts")), false);
    const cssreader::Sheet sheet = cssreader::read(result.css);
    ASSERT_FALSE(sheet.error);
    ASSERT_EQ(sheet.rules.size(), 9u);
    QStringList order;
    QSet<QString> descriptors;
    for (const cssreader::Rule& rule : sheet.rules) {
        // A copy that can be changed, because operator[] adds an empty declaration for a name that
        // is absent. The contains() check must therefore come before font-stretch is looked up for
        // the key; in the reverse order the Serif rules would seem to have the descriptor.
        QHash<QString, cssreader::Declaration> d = declarations(rule);
        const QString family = d["font-family"].strings.value(0);
        // The choice is made per family. As Sans has several widths, each of its rules carries the
        // descriptor, even those of normal width; Serif has one width and gets none.
        EXPECT_EQ(d.contains("font-stretch"), family == QStringLiteral("Sans")) << family.toStdString();
        const QString key = family + QLatin1Char('|') + d["font-weight"].words.join(' ') + QLatin1Char('|') +
                            d["font-style"].words.join(' ') + QLatin1Char('|') + d["font-stretch"].words.join(' ');
        // Two rules with equal descriptors would compete for the same text, and the later one
        // would hide the earlier.
        EXPECT_FALSE(descriptors.contains(key)) << key.toStdString();
        descriptors.insert(key);
        order.append(QUrl(d["src"].strings.value(0)).fileName());
    }
    // Weight, then upright before italic, then narrow before wide.
    EXPECT_EQ(order, (QStringList{"SansVF.ttf", "SansCondensed-Regular.ttf", "SansSemiCondensed-Regular.ttf",
                                  "Sans-Regular.ttf", "SansCondensed-Italic.ttf", "SansCondensed-Bold.ttf",
                                  "Sans-Bold.ttf", "Serif-Regular.ttf", "Serif-Bold.ttf"}));
    // Also fixes the place of the descriptor, between font-style and font-display.
    EXPECT_TRUE(result.css.contains(QStringLiteral("  font-style: normal;\n  font-stretch: semi-condensed;\n  font-display: swap;")));
    // The width range of a variable font is written as given, with both of its ends.
    EXPECT_TRUE(result.css.contains(QStringLiteral("  font-stretch: 62.5% 100%;")));
}

namespace {

// Gives each test a library of five fonts, a sheet made for them and a destination path. Only the
// library exists on disk after SetUp; the destination is left for the test or the export to
// create.
class WebExportFolder : public testsupport::IsolatedTest {
protected:
    void SetUp() override {
        // The base class goes first, as home() is used right after it.
        IsolatedTest::SetUp();
        for (const char* name : {"A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"}) {
            const QString path = home().path("library/") + QString::fromUtf8(name);
            // Each file holds its own name as content, so a copy can be traced to its source and a
            // mix-up would show.
            testsupport::writeFile(path, QByteArray("bytes of ") + name);
            // The file name doubles as PostScript name, which keeps the five faces distinct
            // although family, weight and style are equal.
            faces.push_back(face("Fam", path.toUtf8().constData(), name));
        }
        // The addresses in this sheet point into web/fonts. Tests that export to another folder
        // text still pass this sheet; they look at the files written, not at whether its addresses
        // fit.
        sheet = CSSExport::css(faces, PathStyle::relative(QStringLiteral(" web/fonts/ ")), false).css;
        destination = home().path("site");
    }
    // Names only, in sorted order. Hidden entries are not listed, so a test that looks for
    // leftover temporary files has to list the folder with QDir::Hidden itself.
    QStringList listing(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

    // In the order A, B, C, D, E. Tests depend on it: they pick a font by index, and the export
    // works through the fonts in this order.
    std::vector<WebFontFace> faces;
    QString sheet;
    QString destination;
};

} // namespace

// The folder text is the untrimmed one the sheet was built with, so css and exportTo must clean it
// in the same way for the addresses to match the copies.
TEST_F(WebExportFolder, CopiesTheFilesAndWritesTheStyleSheetBesideThem) {
    QDir().mkpath(destination);
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral(" web/fonts/ "));
    EXPECT_THAT(listing(destination), ElementsAre("fonts.css", "web"));
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/web/fonts/C.woff2")), QByteArray("bytes of C.woff2"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(destination + QStringLiteral("/fonts.css"))), sheet);

    // A repeat finds everything in place.
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral(" web/fonts/ "));
    // Files with equal bytes are accepted as they are: no conflict, and no numbered second copies
    // beside them.
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));

    // An empty folder text copies into the destination itself.
    const QString flat = home().path("flat");
    // The destination does not exist yet and is created. The last argument names the sheet, which
    // is otherwise called fonts.css.
    CSSExport::exportTo(sheet, {faces[0]}, flat, QString(), QStringLiteral("style.css"));
    EXPECT_THAT(listing(flat), ElementsAre("A.ttf", "style.css"));
}

TEST_F(WebExportFolder, ConflictsAreAllReportedAndNothingIsWritten) {
    testsupport::writeFile(destination + QStringLiteral("/fonts.css"), "other text");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/D.otf"), "other bytes");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/B.ttf"), "other bytes");
    // This one has exactly the bytes of the font, so it must be missing from the conflict's names.
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/A.ttf"), "bytes of A.ttf");
    try {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("web/fonts"));
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "no conflict";
    } catch (const CSSExport::ExportConflict& conflict) {
        // The sheet comes first and then the fonts in the order of the faces: B before D, although
        // D was written first above.
        EXPECT_EQ(conflict.names(), (QStringList{"fonts.css", "B.ttf", "D.otf"}));
        EXPECT_EQ(conflict.description(), QStringLiteral("The folder already has different files named fonts.css, B.ttf, D.otf. "
                                                         "Nothing was written. Choose an empty folder, or move those files first."));
    }
    // C and E had no clash and still were not copied. The check for conflicts covers every name
    // before the first write.
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "D.otf"));
    EXPECT_EQ(testsupport::readFile(destination + QStringLiteral("/fonts.css")), QByteArray("other text"));

    // Nothing is created either: the fonts folder of a clashing export stays absent.
    const QString fresh = home().path("fresh");
    // These two bytes are not valid UTF-8. A sheet already there must be compared without relying
    // on its being readable text.
    testsupport::writeFile(fresh + QStringLiteral("/fonts.css"), QByteArray("\xff\xfe", 2));
    EXPECT_THROW(CSSExport::exportTo(sheet, faces, fresh, QStringLiteral("fonts")), CSSExport::ExportConflict);
    EXPECT_THAT(listing(fresh), ElementsAre("fonts.css"));
}

// Only a file with every byte of the font counts as the font: one that
// begins with them or holds fewer is a clash, as is a plain file where a
// folder of the path should be.
TEST_F(WebExportFolder, ClashesNeedTheWholeFileAndAFolderWhereOneIsWanted) {
    // Three near cases side by side: A begins with the right bytes and goes on, B stops before the
    // extension, C is equal and must not be reported.
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/A.ttf"), "bytes of A.ttf and more");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/B.ttf"), "bytes of B");
    testsupport::writeFile(destination + QStringLiteral("/web/fonts/C.woff2"), "bytes of C.woff2");
    try {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("web/fonts"));
        ADD_FAILURE() << "no conflict";
    } catch (const CSSExport::ExportConflict& conflict) {
        EXPECT_EQ(conflict.names(), (QStringList{"A.ttf", "B.ttf"}));
    }

    const QString plain = home().path("plain");
    // The export needs a folder called web here. The plain file must be reported and stay in
    // place, and not be replaced.
    testsupport::writeFile(plain + QStringLiteral("/web"), "a file, not a folder");
    try {
        CSSExport::exportTo(sheet, faces, plain, QStringLiteral("web/fonts"));
        ADD_FAILURE() << "no conflict";
    } catch (const CSSExport::ExportConflict& conflict) {
        // A level of the fonts folder is reported by its path below the destination, here just
        // "web".
        EXPECT_EQ(conflict.names(), QStringList{"web"});
    }
    EXPECT_THAT(listing(plain), ElementsAre("web"));
}

// With five names the first three are spelled out and 5 - 3 = 2 are counted. Up to three names are
// simply listed, with no count after them.
TEST(WebExportConflict, SentenceNamesThreeAndCountsTheRest) {
    EXPECT_EQ(CSSExport::ExportConflict({"a", "b", "c", "d", "e"}).description(),
              QStringLiteral("The folder already has different files named a, b, c and 2 more. Nothing was written. "
                             "Choose an empty folder, or move those files first."));
    EXPECT_EQ(CSSExport::ExportConflict({"a"}).description(),
              QStringLiteral("The folder already has different files named a. Nothing was written. "
                             "Choose an empty folder, or move those files first."));
}

TEST_F(WebExportFolder, AMissingSourceFailsTheCopyAndTheStyleSheetIsNotWritten) {
    // B.ttf is the second font, so one copy has been made by the time the export fails.
    QFile::remove(faces[1].path);
    try {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("fonts"));
        ADD_FAILURE() << "no failure";
    } catch (const CSSExport::ExportConflict&) {
        // Handlers are tried in order, so this one stands first and a conflict cannot pass as the
        // Failure that is expected.
        ADD_FAILURE() << "a conflict";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.description().startsWith(QStringLiteral("B.ttf could not be copied"))) << failure.what();
    }
    // A failed copy, unlike a conflict, comes after writing has begun, so the fonts folder and the
    // finished copy of A.ttf stay. The sheet is written last and is therefore absent: it must not
    // name fonts that are not there.
    EXPECT_THAT(listing(destination), ElementsAre("fonts"));
    // C, D and E are missing as well, since the export stops at the first copy that fails.
    EXPECT_THAT(listing(destination + QStringLiteral("/fonts")), ElementsAre("A.ttf"));
}

TEST_F(WebExportFolder, ALinkAtANameItWouldWriteIsAConflictAndNothingGoesThroughIt) {
    // Outside the chosen folder: a file with the very bytes the export
    // would write, and a folder.
    const QString outside = home().path("outside");
    // The same bytes in a plain file inside the destination would be accepted. Behind a link they
    // are still a conflict, because the link leads out of the chosen folder.
    testsupport::writeFile(outside + QStringLiteral("/same.css"), sheet.toUtf8());
    testsupport::writeFile(outside + QStringLiteral("/A.ttf"), "bytes of A.ttf");
    QDir().mkpath(outside + QStringLiteral("/folder"));
    const struct {
        const char* link;   // below the destination
        const char* target; // below the outside folder; a missing one leaves the link dangling
        const char* conflict;
    } cases[] = {
        {"fonts.css", "missing.css", "fonts.css"},
        {"fonts.css", "same.css", "fonts.css"},
        {"web/fonts/A.ttf", "missing.ttf", "A.ttf"},
        {"web/fonts/A.ttf", "A.ttf", "A.ttf"},
        {"web", "folder", "web"},
        {"web/fonts", "folder", "web/fonts"},
        {"web/fonts", "missing", "web/fonts"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString site = home().path(QStringLiteral("site%1").arg(++n));
        const QString link = site + QLatin1Char('/') + QString::fromUtf8(c.link);
        // Creates just the folders above the link. The link's own name must stay free for the next
        // step.
        QDir().mkpath(QFileInfo(link).path());
        // The target comes first and the link's name second. The target need not exist, which is
        // how the dangling cases are made.
        ASSERT_TRUE(QFile::link(outside + QLatin1Char('/') + QString::fromUtf8(c.target), link));
        // Taken before the export. Writing through a dangling link would create its missing
        // target, and that would show up as a new name in one of these two listings.
        const QStringList before = listing(outside) + listing(outside + QStringLiteral("/folder"));
        try {
            CSSExport::exportTo(sheet, faces, site, QStringLiteral("web/fonts"));
            ADD_FAILURE() << "no conflict for " << c.link << " -> " << c.target;
        } catch (const CSSExport::ExportConflict& conflict) {
            // Asks only that the name is among those reported, as one link may make further names
            // clash.
            EXPECT_TRUE(conflict.names().contains(QString::fromUtf8(c.conflict)))
                << c.link << ": " << conflict.names().join(", ").toStdString();
        }
        EXPECT_EQ(listing(outside) + listing(outside + QStringLiteral("/folder")), before) << c.link;
        EXPECT_EQ(testsupport::readFile(outside + QStringLiteral("/same.css")), sheet.toUtf8());
        // The link itself must survive, and not be replaced by a file or folder of that name.
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.link;
        EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/web/fonts/B.ttf"))) << "nothing is copied beside a clash: " << c.link;
    }
}

// What the world may leave at a name the export writes, or where a library
// file was: a FIFO, a socket, a link to a device. Each is a clash or a failed
// copy; nothing waits on it or reads it without end.
TEST_F(WebExportFolder, SpecialFilesAtItsNamesOrAsItsSourcesNeverHang) {
    // These sit at names the export wants to write. They must be recognised without being opened
    // for reading: opening a FIFO waits until somebody opens its other end, and here nobody does.
    const struct {
        const char* at; // below the destination
        const char* kind;
        const char* conflict;
    } targets[] = {
        {"fonts.css", "fifo", "fonts.css"},
        {"web/fonts/A.ttf", "fifo", "A.ttf"},
        {"web/fonts/B.ttf", "socket", "B.ttf"},
    };
    int n = 0;
    for (const auto& t : targets) {
        const QString site = home().path(QStringLiteral("special%1").arg(++n));
        const QString at = site + QLatin1Char('/') + QString::fromUtf8(t.at);
        QDir().mkpath(QFileInfo(at).path());
        // Optional, so that a socket is made only in its own case and then stays alive until the
        // export is over.
        std::optional<testsupport::SocketFile> socket;
        // Wrapped in a QByteArray to compare the text; two plain character pointers would be
        // compared by address.
        if (QByteArray(t.kind) == "fifo") {
            testsupport::makeFifo(at);
        } else {
            socket.emplace(at);
        }
        // Turns a wait without end into a failure that names the case. It starts after the special
        // file is made, just before the export.
        const testsupport::HangGuard guard(std::string("exporting beside a ") + t.kind + " at " + t.at);
        try {
            CSSExport::exportTo(sheet, faces, site, QStringLiteral("web/fonts"));
            ADD_FAILURE() << "no conflict for " << t.at;
        } catch (const CSSExport::ExportConflict& conflict) {
            EXPECT_EQ(conflict.names(), QStringList{QString::fromUtf8(t.conflict)}) << t.at;
        }
    }

    // Here the special file takes the place of a source font: index 1 is B.ttf and index 2 is
    // C.woff2. Reading /dev/zero never reaches an end, so a copy loop that waits for the end of
    // the file would not finish.
    const struct {
        int face;
        const char* kind;
    } sources[] = {{1, "fifo"}, {2, "zero"}};
    for (const auto& s : sources) {
        const QString site = home().path(QStringLiteral("special%1").arg(++n));
        const QString source = faces[std::size_t(s.face)].path;
        if (QByteArray(s.kind) == "fifo") {
            testsupport::makeFifo(source);
        } else {
            testsupport::makeLink(source, "/dev/zero");
        }
        const testsupport::HangGuard guard(std::string("exporting a source that is a ") + s.kind);
        try {
            CSSExport::exportTo(sheet, faces, site, QStringLiteral("fonts"));
            ADD_FAILURE() << "copied a " << s.kind;
        } catch (const CSSExport::ExportConflict&) {
            ADD_FAILURE() << "a conflict for a " << s.kind;
        } catch (const Failure& failure) {
            EXPECT_TRUE(failure.description().startsWith(QFileInfo(source).fileName() + QStringLiteral(" could not be copied")))
                << failure.what();
        }
        // Neither the sheet nor a partly written copy under the font's final name may remain.
        EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/fonts.css"))) << s.kind;
        EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/fonts/") + QFileInfo(source).fileName())) << s.kind;
        // Puts the plain font back for the next case. With B.ttf still a FIFO, the export would
        // stop there and never get to C.woff2. For the link, remove() deletes the link and not the
        // device.
        QFile::remove(source);
        testsupport::writeFile(source, "bytes of " + QFileInfo(source).fileName().toUtf8());
    }
}

// The folder text may only lead downwards from the destination. Leaving it is neither a conflict
// nor something to correct silently, so a Failure with its own wording is expected.
TEST_F(WebExportFolder, AFolderTextThatClimbsOutIsRefused) {
    // "web/../../escape" goes one level in and two out, so a check of the first part alone would
    // miss it. " ../ " is ".." once its ends are trimmed.
    for (const char* folder : {"../escape", "web/../../escape", " ../ "}) {
        try {
            CSSExport::exportTo(sheet, faces, destination, QString::fromUtf8(folder));
            ADD_FAILURE() << "exported into " << folder;
        } catch (const CSSExport::ExportConflict&) {
            ADD_FAILURE() << "a conflict for " << folder;
        } catch (const Failure& failure) {
            EXPECT_TRUE(failure.description().contains(QStringLiteral("leads out of the chosen folder"))) << failure.what();
        }
        // The destination is the folder site in the test's home, so one step up from it would put
        // the fonts into the home itself.
        EXPECT_FALSE(QFileInfo::exists(home().path("escape"))) << folder;
        // The refusal comes before anything is created, even the destination.
        EXPECT_FALSE(QFileInfo::exists(destination)) << folder;
    }
    // A "." on the way is harmless.
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral("./web/./fonts"));
    EXPECT_THAT(listing(destination + QStringLiteral("/web/fonts")), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));
}

TEST_F(WebExportFolder, TheStyleSheetReplacesItsOwnEarlierCopyInOneStep) {
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral("web/fonts"));
    // The same export again rewrites an equal sheet and leaves no temporary file.
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral("web/fonts"));
    // Hidden entries are listed too, so a temporary file whose name starts with a dot would be
    // noticed.
    EXPECT_THAT(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
                ElementsAre("fonts.css", "web"));
    EXPECT_EQ(QString::fromUtf8(testsupport::readFile(destination + QStringLiteral("/fonts.css"))), sheet);
    // Readable as any new file there is, not private to its owner.
    testsupport::writeFile(destination + QStringLiteral("/plain"), "x");
    // Temporary files are commonly created for their owner alone. If the sheet is written through
    // one, those permissions must not stay with it, or a web server running as another user could
    // not read it.
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/fonts.css")).permissions(),
              QFileInfo(destination + QStringLiteral("/plain")).permissions());
}

// On a full disk the export fails with the system's reason and leaves no
// file behind; a crash in the middle of a copy (the process ends at the
// write that crosses its file-size limit, SIGXFSZ's own action) leaves no
// cut font under a name a later export would take for a different file.
TEST_F(WebExportFolder, AFullDiskOrACrashMidCopyLeavesNoCutFile) {
    // Lists hidden and system entries as well, so leftovers of an interrupted copy are seen
    // whatever name they carry.
    const auto everything = [](const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    };
    const QString fonts = destination + QStringLiteral("/fonts");
    QString failure;
    {
        // The block ends the full disk before the checks below. If nothing is thrown, the text
        // stays empty and the comparison after it fails.
        const testsupport::FullDisk full;
        try {
            CSSExport::exportTo(sheet, faces, destination, QStringLiteral("fonts"));
        } catch (const Failure& error) {
            failure = error.description();
        }
    }
    // The simulated full disk makes writes fail with EFBIG, so that error's text is the reason
    // expected. A.ttf is named because it is copied first.
    EXPECT_EQ(failure, QStringLiteral("A.ttf could not be copied (") + QString::fromLocal8Bit(std::strerror(EFBIG)) +
                           QStringLiteral(")."));
    EXPECT_TRUE(everything(fonts).isEmpty()) << everything(fonts).join(", ").toStdString();
    // The fonts folder itself was created before the copy failed and stays, empty.
    EXPECT_THAT(everything(destination), ElementsAre("fonts"));

    const testsupport::HangGuard guard("an export cut short");
    // The limit is 5 bytes and A.ttf holds the 14 bytes "bytes of A.ttf", so the process ends
    // while writing the first font, with no chance to clean up.
    ASSERT_TRUE(testsupport::crashesAtFileSize(5, [&] {
        CSSExport::exportTo(sheet, faces, destination, QStringLiteral("fonts"));
    })) << "the copy was not cut short";
    // Stricter than the absence of A.ttf: no partial data under another name may remain either.
    EXPECT_TRUE(everything(fonts).isEmpty()) << everything(fonts).join(", ").toStdString();

    // With the limit gone the same export goes through. A cut A.ttf from before would differ from
    // the font and be reported as a conflict.
    CSSExport::exportTo(sheet, faces, destination, QStringLiteral("fonts"));
    EXPECT_THAT(listing(fonts), ElementsAre("A.ttf", "B.ttf", "C.woff2", "D.otf", "E.ttf"));
    EXPECT_EQ(testsupport::readFile(fonts + QStringLiteral("/A.ttf")), QByteArray("bytes of A.ttf"));
}

// The fonts folder moved away and replaced while the copies are written, by
// a link to a folder elsewhere or by another folder: the export stops before
// the next copy takes its name, writes nothing through the new path and no
// style sheet naming fonts that are not there.
TEST_F(WebExportFolder, AFolderReplacedWhileTheFontsAreCopiedStopsTheExport) {
    const QString outside = home().path(QStringLiteral("outside"));
    using Step = testsupport::OpenGate::Step;
    // The cases vary three things: which level is replaced, by what, and whether the copy of B.ttf
    // is just being opened or already being read. In the later step the source is open, and the
    // copy still must not take its name in the new folder.
    const struct {
        const char* name;
        const char* folder; // the fonts folder below the destination
        const char* swap;   // what is replaced, below the destination; empty for the destination itself
        bool byLink;
        Step step; // where the copy of B.ttf is when the folder is replaced
    } cases[] = {
        {"the fonts folder by a link", "web/fonts", "web/fonts", true, Step::open},
        {"the fonts folder by another folder", "web/fonts", "web/fonts", false, Step::open},
        {"a folder on the way by a link", "web/fonts", "web", true, Step::open},
        {"the destination itself by a link", "", "", true, Step::open},
        {"the fonts folder by a link as the copy is read", "web/fonts", "web/fonts", true, Step::read},
        {"the fonts folder by another folder as the copy is read", "web/fonts", "web/fonts", false, Step::read},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that whatever is found in it afterwards was put there by that
        // case's export.
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        const QString site = home().path(QStringLiteral("swap%1").arg(++n));
        const QString level = QString::fromUtf8(c.swap);
        const QString swapped = level.isEmpty() ? site : site + QLatin1Char('/') + level;
        // The path the message must name. It is that of the fonts folder even when a level above
        // it was replaced: with web swapped, the text still has to say web/fonts.
        const QString fonts = QString::fromUtf8(c.folder).isEmpty() ? site : site + QStringLiteral("/web/fonts");
        // Only the destination is created here. The export makes web/fonts itself and copies A.ttf
        // before it is held at B.ttf.
        QDir().mkpath(site);

        // The export is held as it opens, or reads, the second font, B.ttf.
        testsupport::OpenGate gate(home().path(QStringLiteral("library/B.ttf")), c.step);
        // Decided before the thread starts, so leaving the test here leaves nothing running.
        if (!gate.isReady()) {
            GTEST_SKIP() << "this process may not watch the opening of files";
        }
        // Written by the exporter's thread and read only after join(), which is what makes the
        // access sound without a lock.
        QString failure;
        // The export needs a thread of its own, because this one has to swap the folder while the
        // other is held at the gate.
        std::thread exporter([&] {
            try {
                CSSExport::exportTo(sheet, faces, site, QString::fromUtf8(c.folder));
                // Marks an export that went through, so the failure message below says so instead
                // of showing an empty text.
                failure = QStringLiteral("exported");
            } catch (const Failure& error) {
                failure = error.description();
            }
        });
        const testsupport::HangGuard guard(c.name);
        // Returns once the exporter has reached B.ttf. Replacing the folder earlier could come
        // before the export has made it, and later the copies might be done.
        const bool held = gate.awaitOpener();
        EXPECT_TRUE(held);
        if (held) {
            // The folder keeps its content and moves to a new name, with the finished A.ttf
            // inside; the old path is then free for the link or the new folder.
            ASSERT_TRUE(QFile::rename(swapped, swapped + QStringLiteral(".moved")));
            if (c.byLink) {
                ASSERT_TRUE(QFile::link(outside, swapped));
            } else {
                QDir().mkpath(swapped);
            }
        }
        // The gate has to open before join(), or both threads would wait for each other.
        gate.release();
        exporter.join();

        EXPECT_TRUE(failure.contains(QStringLiteral("was moved or replaced while the fonts were copied")))
            << failure.toStdString();
        EXPECT_TRUE(failure.contains(fonts)) << failure.toStdString();
        // For a link this is where a copy written by path would land.
        EXPECT_TRUE(listing(outside).isEmpty()) << listing(outside).join(", ").toStdString();
        if (!c.byLink) {
            // Only for the replacement folder. In the link cases this path leads to the outside
            // folder, which was checked just above.
            EXPECT_TRUE(listing(swapped).isEmpty()) << listing(swapped).join(", ").toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/fonts.css")));
        // The sheet must not turn up in the folder that was moved away either, where an export
        // still holding the old folder open could have put it.
        EXPECT_FALSE(QFileInfo::exists(swapped + QStringLiteral(".moved/fonts.css")));
    }
}
