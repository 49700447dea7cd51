/*
 * Checks how the Google Fonts catalog is turned into records and back, and what is derived from
 * those records. Literal bodies are fed to the parsers, and the results are compared as whole
 * records, as name lists in order, or as the text of the failure raised. Two kinds of strictness
 * are told apart throughout: a body of the wrong shape fails as a whole, while a single entry that
 * lacks what it needs is left out or gets defaults. The helpers hold no state, so the tests can
 * run in any order and need neither network nor disk.
 */
#include "catalog/CatalogRecord.h"

#include <gmock/gmock.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

using GoogleFonts::Family;
using testing::ElementsAre;

namespace {

// The elements are spliced in verbatim, so callers pass comma-separated JSON without the outer
// brackets. No line feed is added, which the prefix test relies on.
QByteArray catalogBody(const QByteArray& elements) {
    return QByteArrayLiteral("{\"familyMetadataList\": [") + elements + QByteArrayLiteral("]}");
}

// Keeps the order of the records, so comparing the result checks sorting and filtering at once.
QStringList names(const std::vector<Family>& families) {
    QStringList result;
    for (const Family& family : families) {
        result.append(family.family);
    }
    return result;
}

// Sets just the name and the style keys, for tests of values worked out from the keys alone.
Family withFonts(QStringList fonts) {
    Family family;
    family.family = QStringLiteral("Test");
    family.fonts = std::move(fonts);
    return family;
}

// Folds the outcome of a call into one string, so a single comparison tells a wrong shape (its
// sentence) from text that is not JSON ("json") and from success. An exception of another type is
// not caught and fails the running test.
QString badResponseText(const std::function<void()>& call) {
    try {
        call();
    } catch (const GoogleFonts::Failure& failure) {
        return failure.description();
    } catch (const GoogleFonts::JsonFailure&) {
        return QStringLiteral("json");
    }
    return QStringLiteral("no failure");
}

} // namespace

TEST(CatalogParse, PrefixLineIsDroppedOnlyWithItsLineFeed) {
    const QByteArray body = catalogBody(R"({"family": "Lora", "popularity": 3})");
    const std::vector<Family> plain = GoogleFonts::parseCatalog(body);
    EXPECT_EQ(GoogleFonts::parseCatalog(QByteArrayLiteral(")]}'\n") + body), plain);
    EXPECT_EQ(GoogleFonts::parseCatalog(QByteArrayLiteral(")]}' anything\n") + body), plain);
    // With no line feed anywhere in the body there is no complete first line to drop. The prefix
    // stays in front and the text no longer parses as JSON.
    EXPECT_EQ(badResponseText([&] { GoogleFonts::parseCatalog(QByteArrayLiteral(")]}'") + body); }),
              QStringLiteral("json"));
    // Not valid UTF-8: passed on whole.
    EXPECT_EQ(GoogleFonts::stripPrefix(QByteArrayLiteral(")]}'\xff\n{}")), QByteArrayLiteral(")]}'\xff\n{}"));
    // A line feed alone is not enough: the first line goes only when it starts with the prefix.
    EXPECT_EQ(GoogleFonts::stripPrefix(QByteArrayLiteral("{}\n")), QByteArrayLiteral("{}\n"));
}

TEST(CatalogParse, WrongShapesAreBadResponses) {
    const QString catalog = QStringLiteral("Google Fonts sent something Kestova could not read (catalog).");
    // In turn: a top level that is no object, a missing list, a list that is an object, and a
    // number among the elements. The last shows that one element that is no object spoils the
    // whole catalog, even after a good one.
    for (const QByteArray& body : {QByteArrayLiteral("[]"), QByteArrayLiteral("{}"),
                                   QByteArrayLiteral(R"({"familyMetadataList": {}})"),
                                   QByteArrayLiteral(R"({"familyMetadataList": [{"family": "A"}, 3]})")}) {
        EXPECT_EQ(badResponseText([&] { GoogleFonts::parseCatalog(body); }), catalog) << body.constData();
    }
    // Text that is not JSON at all raises the other failure type, which carries no catalog
    // sentence here.
    EXPECT_EQ(badResponseText([] { GoogleFonts::parseCatalog("not json"); }), QStringLiteral("json"));
}

TEST(CatalogParse, EveryFieldTakesItsDefaultWhenAbsentOrMistyped) {
    // Five objects go in and three come out: a family needs a string name, so the one named 12 and
    // the one with only a category are left out without an error. Full comes first because it
    // alone has a usable popularity; Bare and Typed keep their listed order.
    const std::vector<Family> families = GoogleFonts::parseCatalog(catalogBody(
        R"({"family": "Bare"},
           {"family": 12}, {"category": "Serif"},
           {"family": "Typed", "category": 1, "lastModified": [], "popularity": 2.5, "fonts": [],
            "designers": ["Ann", 3], "stroke": 4, "classifications": "Display", "axes": [{"tag": "wght"}, 5]},
           {"family": "Full", "category": "Serif", "lastModified": "2024-02-01", "popularity": 7,
            "fonts": {"700": {}, "400i": {}, "400": {}}, "designers": ["Ann", "Bo"], "stroke": "Serif",
            "classifications": ["Display"], "axes": [{"tag": "wght", "min": 100}, {"min": 1}, {"tag": 3}]})"));
    ASSERT_THAT(names(families), ElementsAre("Full", "Bare", "Typed"));

    // The last two members are present but empty lists, not nullopt. They are optional, so the
    // comparison below would fail if an absent key were left as nullopt.
    const Family bare{QStringLiteral("Bare"), {}, {}, GoogleFonts::noPopularity, {}, {}, std::nullopt,
                      QStringList(), QStringList()};
    EXPECT_EQ(families[1], bare);
    Family typed = bare;
    typed.family = QStringLiteral("Typed");
    // One wrong element drops its whole list: "designers" with a 3 in it and "axes" with a 5 in it
    // both end up empty. A popularity of 2.5 is not a whole number and counts as missing.
    EXPECT_EQ(families[2], typed);

    const Family& full = families[0];
    EXPECT_EQ(full.category, QStringLiteral("Serif"));
    EXPECT_EQ(full.lastModified, QStringLiteral("2024-02-01"));
    EXPECT_EQ(full.popularity, 7);
    // Style keys come out sorted, whatever their order in the body: 700, 400i, 400 becomes 400,
    // 400i, 700.
    EXPECT_THAT(full.fonts, ElementsAre("400", "400i", "700"));
    EXPECT_THAT(full.designers, ElementsAre("Ann", "Bo"));
    EXPECT_EQ(full.stroke, QStringLiteral("Serif"));
    EXPECT_EQ(full.classifications, QStringList{QStringLiteral("Display")});
    // Axis objects without a string tag are passed over one by one, unlike the bare 5 in Typed,
    // which cost that family its list.
    EXPECT_EQ(full.axes, QStringList{QStringLiteral("wght")});
    EXPECT_EQ(full.styleCount(), 3);
    EXPECT_TRUE(full.hasItalic());
    // Three styles give two ranges, because 400 and 400i both fall under Regular.
    EXPECT_EQ(full.weightRanges(), (QSet<QString>{QStringLiteral("Regular"), QStringLiteral("Bold")}));
}

TEST(CatalogParse, PopularitySortIsStableWithMissingLast) {
    // Equal popularities and missing ones are both interleaved with others, so an unstable sort
    // could swap OneA with OneB or None1 with None2.
    const std::vector<Family> families = GoogleFonts::parseCatalog(catalogBody(
        R"({"family": "None1"}, {"family": "Five", "popularity": 5}, {"family": "OneA", "popularity": 1},
           {"family": "None2"}, {"family": "OneB", "popularity": 1},
           {"family": "Max", "popularity": 9223372036854775806})"));
    EXPECT_THAT(names(families), ElementsAre("OneA", "OneB", "Five", "Max", "None1", "None2"));
    // One below the value that stands for a missing popularity. Read through a double it would
    // round to 9223372036854775808, so this fails unless the number is kept as a 64-bit integer.
    EXPECT_EQ(families[3].popularity, 9223372036854775806LL);
}

TEST(CatalogFamily, WeightRangesOfStyleKeys) {
    // The keys sit on both sides of each limit: Light up to 349, Regular from 350, Bold from 550,
    // Black from 750. A trailing "i" does not change the range, and twenty nines overflow 64 bits
    // and give none.
    const struct {
        const char* key;
        const char* range; // empty: no range
    } cases[] = {
        {"100", "Light"},   {"349", "Light"}, {"350", "Regular"}, {"549", "Regular"}, {"550", "Bold"},
        {"749", "Bold"},    {"750", "Black"}, {"1000", "Black"},  {"400i", "Regular"}, {"regular", ""},
        {"\u0663\u0660\u0660", ""}, // Arabic-Indic digits are numbers but not ASCII digits
        {"99999999999999999999", ""},
    };
    for (const auto& c : cases) {
        const QSet<QString> ranges = withFonts({QString::fromUtf8(c.key)}).weightRanges();
        // Each family has a single key, so the set holds one range or nothing. An empty range
        // starts with the terminating zero, which selects the empty set.
        EXPECT_EQ(ranges, *c.range ? QSet<QString>{QString::fromUtf8(c.range)} : QSet<QString>{}) << c.key;
    }
    // The italic mark is a lower-case "i"; an upper-case one does not count.
    EXPECT_FALSE(withFonts({QStringLiteral("400I")}).hasItalic());
    EXPECT_EQ(withFonts({}).styleCount(), 0);
}

TEST(CatalogFamily, ClassMonospaceAndSummary) {
    const auto family = [](QString category, std::optional<QString> stroke, QStringList classes) {
        Family f;
        f.category = std::move(category);
        f.stroke = std::move(stroke);
        f.classifications = std::move(classes);
        return f;
    };
    // The rows fix which field wins. Handwriting, as category or classification, beats the stroke;
    // a known stroke beats the category, with Slab Serif counted as Serif. Without a stroke, a
    // Display classification leaves a Serif family with no class. The last row's lower-case
    // "serif" is not recognised as a stroke, so the category decides.
    const struct {
        Family family;
        std::optional<QString> familyClass;
    } classes[] = {
        {family("Serif", QStringLiteral("Serif"), {"Handwriting"}), QStringLiteral("Handwritten")},
        {family("Handwriting", std::nullopt, {}), QStringLiteral("Handwritten")},
        {family("Display", QStringLiteral("Sans Serif"), {}), QStringLiteral("Sans Serif")},
        {family("Display", QStringLiteral("Slab Serif"), {}), QStringLiteral("Serif")},
        {family("Serif", std::nullopt, {"Display"}), std::nullopt},
        {family("Sans Serif", std::nullopt, {}), QStringLiteral("Sans Serif")},
        {family("Serif", std::nullopt, {}), QStringLiteral("Serif")},
        {family("Monospace", std::nullopt, {}), std::nullopt},
        {family("Sans Serif", QStringLiteral("serif"), {}), QStringLiteral("Sans Serif")},
    };
    for (const auto& c : classes) {
        EXPECT_EQ(c.family.familyClass(), c.familyClass) << c.family.category.toStdString();
    }

    // Either the category or a classification is enough, but the spelling must match exactly.
    EXPECT_TRUE(family("Monospace", std::nullopt, {}).isMonospaced());
    EXPECT_TRUE(family("Sans Serif", std::nullopt, {"Monospace"}).isMonospaced());
    EXPECT_FALSE(family("monospace", std::nullopt, {}).isMonospaced());

    Family f = family("Sans Serif", std::nullopt, {});
    f.fonts = {QStringLiteral("400")};
    f.designers = {QStringLiteral("Ann"), QStringLiteral("Bo"), QStringLiteral("Cy")};
    // No more than two designers are named, so Cy is left out, and a single style takes the
    // singular.
    EXPECT_EQ(f.summary(), QStringLiteral("Sans Serif, 1 style, Ann and Bo"));
    f.fonts.append(QStringLiteral("700"));
    f.designers = {QStringLiteral("Ann")};
    EXPECT_EQ(f.summary(), QStringLiteral("Sans Serif, 2 styles, Ann"));
    f.fonts.clear();
    f.designers.clear();
    // An empty part disappears together with its comma, so a record with nothing to tell gives an
    // empty string.
    EXPECT_EQ(f.summary(), QStringLiteral("Sans Serif"));
    f.category.clear();
    EXPECT_EQ(f.summary(), QString());
}

TEST(CatalogFileList, AcceptsOnlyHttpsFontFilesOnTheFileHost) {
    // The address must begin with https and the host as spelled here: QUrl lower-cases both when
    // parsing, so refusing "HTTPS" and "Files.test" takes a look at the listed text. User info and
    // a port do not matter. The font extension is judged on the filename in any case, not on the
    // address, which is why LORA-ITALIC.TTF passes with a URL ending in "/x". Unusable entries are
    // left out and the rest survive.
    const QByteArray body = R"({"manifest": {"files": [], "fileRefs": [
        {"filename": "static/Lora-Regular.ttf", "url": "https://files.test/a/Lora-Regular.ttf"},
        {"filename": "Lora-Bold.ttf", "url": "http://files.test/Lora-Bold.ttf"},
        {"filename": "Lora-Bold2.ttf", "url": "HTTPS://files.test/Lora-Bold2.ttf"},
        {"filename": "Lora-Bold3.ttf", "url": "https://Files.test/Lora-Bold3.ttf"},
        {"filename": "Lora-Bold4.ttf", "url": "https://files.test.evil/Lora-Bold4.ttf"},
        {"filename": "Lora-Bold5.ttf", "url": "https://evil@files.test:443/Lora-Bold5.ttf"},
        {"filename": "LORA-ITALIC.TTF", "url": "https://files.test/x"},
        {"filename": "OFL.txt", "url": "https://files.test/OFL.txt"},
        {"filename": "noextension", "url": "https://files.test/n"},
        {"filename": "Lora-Light.woff2"},
        {"filename": 3, "url": "https://files.test/3.ttf"},
        {"filename": "Lora-Thin.otf", "url": "/relative/Lora-Thin.otf"},
        {"filename": "Lora-Medium.otf", "url": "https://files.test:8443/Lora-Medium.otf?x=1"}
    ]}, "other": 1})";
    const std::vector<GoogleFonts::FontFile> files = GoogleFonts::parseFileList(body, QStringLiteral("files.test"));
    QStringList accepted;
    for (const GoogleFonts::FontFile& file : files) {
        accepted.append(file.filename);
    }
    EXPECT_THAT(accepted, ElementsAre("static/Lora-Regular.ttf", "Lora-Bold5.ttf", "LORA-ITALIC.TTF", "Lora-Medium.otf"));
    EXPECT_EQ(files[0].url, QUrl(QStringLiteral("https://files.test/a/Lora-Regular.ttf")));
    // The record keeps the listed path with its folder; only the name on disk loses it.
    EXPECT_EQ(GoogleFonts::diskName(files[0]), QStringLiteral("Lora-Regular.ttf"));

    const QString fileList = QStringLiteral("Google Fonts sent something Kestova could not read (file list).");
    // An entry without a URL is merely left out, as above, so it is the bare string "b" that makes
    // the last body fail.
    for (const QByteArray& wrong : {QByteArrayLiteral("[]"), QByteArrayLiteral(R"({"manifest": []})"),
                                    QByteArrayLiteral(R"({"manifest": {}})"),
                                    QByteArrayLiteral(R"({"manifest": {"fileRefs": [{"filename": "a.ttf"}, "b"]}})")}) {
        EXPECT_EQ(badResponseText([&] { GoogleFonts::parseFileList(wrong, QStringLiteral("files.test")); }), fileList)
            << wrong.constData();
    }
}

TEST(CatalogFileList, NamesThatCannotBeWrittenAsTheyReadAreRefused) {
    struct Case {
        const char* listed;
        // The name the file is written under; none when it is refused.
        std::optional<QString> disk;
    };
    // Refused are control characters, from NUL and line feed through U+007F to U+0085, and paths
    // whose last part is ".", ".." or empty. The .ttf ending does not save a name that contains a
    // control character.
    const Case cases[] = {
        {R"(Lora.sh\u0000.ttf)", std::nullopt},
        {R"(Lora\u0001-Regular.ttf)", std::nullopt},
        {R"(Lora\n-Regular.ttf)", std::nullopt},
        {R"(Lora\u007f-Regular.ttf)", std::nullopt},
        {R"(Lora\u0085-Regular.ttf)", std::nullopt},
        {R"(static/Lora-Regular.ttf/..)", std::nullopt},
        {R"(static/.)", std::nullopt},
        {R"(..)", std::nullopt},
        {R"(/)", std::nullopt},
        // Only the last part is ever used: these stay in the family's folder.
        {R"(../../Lora-Up.ttf)", QStringLiteral("Lora-Up.ttf")},
        {R"(/etc/fonts/Lora-Absolute.ttf)", QStringLiteral("Lora-Absolute.ttf")},
        // A backslash is no separator here: one name, inside the folder.
        {R"(..\\..\\Lora-Back.ttf)", QStringLiteral(R"(..\..\Lora-Back.ttf)")},
        {R"(Lora Ünïcode-Regular.ttf)", QStringLiteral("Lora Ünïcode-Regular.ttf")},
    };
    for (const Case& c : cases) {
        // The address is the same in each case, so the name alone decides the outcome.
        const QByteArray body = QByteArrayLiteral(R"({"manifest": {"fileRefs": [{"filename": ")") + c.listed +
                                QByteArrayLiteral(R"(", "url": "https://files.test/f"}]}})");
        const std::vector<GoogleFonts::FontFile> files = GoogleFonts::parseFileList(body, QStringLiteral("files.test"));
        if (!c.disk) {
            EXPECT_TRUE(files.empty()) << c.listed;
            continue;
        }
        // ASSERT leaves the test when the count is wrong, so the index below cannot run past the
        // end of the list.
        ASSERT_EQ(files.size(), 1u) << c.listed;
        EXPECT_EQ(GoogleFonts::diskName(files[0]), *c.disk) << c.listed;
    }
}

TEST(CatalogFileList, VariableFilesArePreferredForDownloads) {
    const QByteArray body = R"({"manifest": {"fileRefs": [
        {"filename": "static/Lora-Regular.ttf", "url": "https://f.test/1.ttf"},
        {"filename": "Lora[wght].ttf", "url": "https://f.test/2.ttf"},
        {"filename": "Lora-Italic[wght].ttf", "url": "https://f.test/3.ttf"}]}})";
    // A bracketed axis list marks a variable file. Once one is present the static files are
    // dropped, and the variable ones keep their listed order, upright and italic alike.
    const auto files = GoogleFonts::downloadFiles(body, QStringLiteral("f.test"));
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename, QStringLiteral("Lora[wght].ttf"));
    EXPECT_EQ(files[1].filename, QStringLiteral("Lora-Italic[wght].ttf"));
    const QByteArray statics = R"({"manifest": {"fileRefs": [
        {"filename": "A.ttf", "url": "https://f.test/1.ttf"}, {"filename": "B.ttf", "url": "https://f.test/2.ttf"}]}})";
    // With no variable file to prefer, the static ones are all kept.
    EXPECT_EQ(GoogleFonts::downloadFiles(statics, QStringLiteral("f.test")).size(), 2u);
}

TEST(CatalogFileList, PreviewFileChoice) {
    const auto list = [](std::initializer_list<const char*> names) {
        std::vector<GoogleFonts::FontFile> files;
        for (const char* name : names) {
            // All files share one address, so the choice can rest on the names only.
            files.push_back({QString::fromUtf8(name), QUrl(QStringLiteral("https://f.test/x"))});
        }
        return files;
    };
    // The rows run from best match to last resort. A Regular named after the family wins, ignoring
    // case and spaces, so "Open Sans" finds opensans-regular. Then comes a Regular without an
    // underscore in its name, then a variable file, which still beats A_B-Regular. When nothing
    // sets the candidates apart, as with Bold and Light or two italics, the first listed is taken.
    const struct {
        std::vector<GoogleFonts::FontFile> files;
        const char* family;
        const char* chosen; // empty: none
    } cases[] = {
        {list({"Open[wght].ttf", "OpenSans-Italic[wght].ttf", "static/OpenSans_Condensed-Regular.ttf",
               "static/opensans-regular.ttf", "static/OpenSans-Bold.ttf"}),
         "Open Sans", "static/opensans-regular.ttf"},
        {list({"static/A_B-Regular.ttf", "static/Other-Regular.ttf"}), "Family", "static/Other-Regular.ttf"},
        {list({"static/A_B-Regular.ttf", "Fam[wght].ttf"}), "Family", "Fam[wght].ttf"},
        {list({"static/A_B-Regular.ttf", "static/X_Y-Regular.ttf"}), "Family", "static/A_B-Regular.ttf"},
        {list({"Fam-Bold.ttf", "Fam-Light.ttf"}), "Family", "Fam-Bold.ttf"},
        {list({"Fam-Italic.ttf", "Fam-BoldItalic.ttf"}), "Fam", "Fam-Italic.ttf"},
        {list({"Fam-ITALIC.ttf", "Fam-Regular.ttf"}), "Fam", "Fam-Regular.ttf"},
        {list({}), "Fam", ""},
    };
    for (const auto& c : cases) {
        const std::optional<GoogleFonts::FontFile> chosen =
            GoogleFonts::previewFile(c.files, QString::fromUtf8(c.family));
        // No choice becomes a null string, which Qt compares equal to the empty one in the table.
        EXPECT_EQ(chosen ? chosen->filename : QString(), QString::fromUtf8(c.chosen)) << c.family;
    }
}

TEST(CatalogNames, SafeFolderNames) {
    // A name the clean-up keeps is its own folder; a name it changes gets
    // the cleaned name and a hash of its own, so names that clean alike
    // still get folders of their own.
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Open Sans", "Open Sans"}, {"A-B", "A-B"},   {" . . ", "Family"}, {"", "Family"}, {"a/b:c", "a-b-c"},
        {"..", "Family"},           {".Hidden.", "Hidden"}, {"A/B", "A-B"},  {"A:B", "A-B"},  {" A-B", "A-B"},
    };
    // Collects the folders given so far. "A-B", "A/B", "A:B" and " A-B" all clean to the same
    // text, so they stay apart only through their hashes.
    QSet<QString> folders;
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString safe = GoogleFonts::safeName(name);
        if (name == QString::fromUtf8(c.safe)) {
            EXPECT_EQ(safe, name);
        } else {
            // Anchored, so nothing may surround the cleaned name, one space and eight lower-case
            // hex digits. The name is escaped because it is data, not a pattern.
            EXPECT_TRUE(QRegularExpression(QRegularExpression::anchoredPattern(
                                               QRegularExpression::escape(QString::fromUtf8(c.safe)) + " [0-9a-f]{8}"))
                            .match(safe)
                            .hasMatch())
                << c.name << " gives " << safe.toStdString();
        }
        // Asked twice on purpose: a suffix that varied between calls would lose track of a
        // family's existing folder.
        EXPECT_EQ(GoogleFonts::safeName(name), safe) << "the same name, the same folder";
        EXPECT_FALSE(folders.contains(safe)) << c.name << " shares " << safe.toStdString();
        folders.insert(safe);
    }
    // Long names are cut; two that differ past the cut keep folders of
    // their own, short enough for any file system.
    const QString first = GoogleFonts::safeName(QString(100, QLatin1Char('x')));
    // Differs from the first name only in its hundredth character, past the cut at 80, so the hash
    // must be taken from the full name.
    const QString second = GoogleFonts::safeName(QString(99, QLatin1Char('x')) + QLatin1Char('y'));
    EXPECT_TRUE(first.startsWith(QString(80, QLatin1Char('x')) + QLatin1Char(' ')));
    // 80 characters kept, one space and 8 hex digits.
    EXPECT_EQ(first.size(), 89);
    EXPECT_NE(first, second);
}

TEST(CatalogJson, RecordsRoundTripExactly) {
    Family full{QStringLiteral("Full"), QStringLiteral("Serif"), QStringLiteral("2024-01-01"), GoogleFonts::noPopularity,
                {QStringLiteral("400")}, {QStringLiteral("Ann")}, QStringLiteral("Serif"),
                QStringList{QStringLiteral("Display")}, QStringList{QStringLiteral("wght")}};
    // Three optionals left as nullopt and a negative popularity: reading back must not turn
    // nullopt into an empty list, or the records would differ.
    Family bare{QStringLiteral("Bare"), {}, {}, -4, {}, {}, std::nullopt, std::nullopt, std::nullopt};
    const QByteArray bytes = GoogleFonts::encodeList({full, bare});
    // The missing-popularity value is written as a plain number with all its digits; going through
    // a double would change the last one.
    EXPECT_TRUE(bytes.contains("9223372036854775807")) << bytes.constData();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_EQ(GoogleFonts::decodeList(bytes), (std::vector<Family>{full, bare}));
}

TEST(CatalogJson, ReadingIsStrict) {
    // Lacks the braces and the popularity, so each row completes the object and varies one thing.
    const QByteArray base = R"("family": "A", "category": "", "lastModified": "", "fonts": [], "designers": [])";
    // Unlike the catalog parser, this reader fills in no defaults: a missing or mistyped required
    // field, or a mistyped optional one, makes the decode fail. Optional fields may be absent or
    // null, and unknown keys are ignored.
    const struct {
        QByteArray document;
        bool decodes;
    } cases[] = {
        {"[{" + base + R"(, "popularity": 1})" + "]", true},
        {"[{" + base + R"(, "popularity": 1, "stroke": null, "axes": null, "unknown": 5})" + "]", true},
        {"[{" + base + "}]", false},
        {"[{" + base + R"(, "popularity": 1.5})" + "]", false},
        {"[{" + base + R"(, "popularity": "1"})" + "]", false},
        {"[{" + base + R"(, "popularity": 1, "stroke": 3})" + "]", false},
        {"[{" + base + R"(, "popularity": 1, "axes": [1]})" + "]", false},
        {R"([{"family": "A", "category": "", "fonts": [], "designers": [], "popularity": 1}])", false},
        {"{}", false},
        {"[3]", false},
        {"[]", true},
    };
    for (const auto& c : cases) {
        // Tests for a value rather than for records, since "[]" must decode to an empty list and
        // not count as a failure.
        EXPECT_EQ(GoogleFonts::decodeList(c.document).has_value(), c.decodes) << c.document.constData();
    }
}

TEST(CatalogProvider, RawValues) {
    EXPECT_EQ(toString(FontProvider::google), QStringLiteral("Google Fonts"));
    // The text must read back exactly, including case, for a stored provider name to be
    // recognised.
    EXPECT_EQ(fontProviderFromString(QStringLiteral("Google Fonts")), FontProvider::google);
    EXPECT_EQ(fontProviderFromString(QStringLiteral("google fonts")), std::nullopt);
    // Adding a provider breaks this count, a reminder to cover its text here too.
    EXPECT_EQ(allFontProviders().size(), 1u);
}
