/*
 * Feeds hand-built rows, one per face of a font file, through DuplicateFinder::groups and checks
 * the ids, titles, suggested keep and order that come back. Rows with the same path merge into one
 * File, and files are joined by a shared PostScript name or by equal content hashes. Other tests
 * call the steps behind this directly, such as makeFile, title and holdsAllFaces, with small
 * inputs of their own. The last fixture leaves rows aside and works on real files and links,
 * because realPath and outsidePaths depend on what is on disk.
 */
#include "duplicates/DuplicateGroups.h"

#include "Printing.h"
#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace {

using DuplicateFinder::File;
using DuplicateFinder::Group;
using DuplicateFinder::Row;

// Equal hashes mean equal bytes to the grouping, so a test makes exact copies by reusing one of
// these and different files by mixing them.
const QString hashA = QString(64, QLatin1Char('a'));
const QString hashB = QString(64, QLatin1Char('b'));
const QString hashC = QString(64, QLatin1Char('c'));

// The defaults make rows that tie on date and glyph count, so a test spells out only the values
// its rule depends on. Size is fixed at 1000; the test that checks sizes builds its rows directly.
Row row(const QString& path, const QString& hash, const QString& postScriptName,
        const QString& family = QStringLiteral("Fam"), const QString& style = QStringLiteral("Regular"),
        double modified = 100, std::int64_t glyphs = 10) {
    return {path, hash, postScriptName, family, style, 1000, modified, glyphs};
}

// Keeps the order of group.files, so comparing the result also checks the keep order.
QStringList pathsOf(const Group& group) {
    QStringList paths;
    for (const File& file : group.files) {
        paths.append(file.path);
    }
    return paths;
}

// Keeps the order in which the groups came back, so a comparison checks the sorting as well as the
// ids.
QStringList idsOf(const std::vector<Group>& groups) {
    QStringList ids;
    for (const Group& group : groups) {
        ids.append(group.id);
    }
    return ids;
}

// Passed as the active set and as the outside set: no file is active, and none counts as outside
// the library.
QSet<QString> noPaths;

TEST(DuplicateGroups, ExactCopiesOfOneNamedFaceMakeOneExactGroup) {
    // The rows arrive with b first, yet the expected id starts with a, so an id must not follow
    // row order.
    const auto groups = DuplicateFinder::groups(
        {row("/Fonts/b/Fam.ttf", hashA, "Fam-Regular"), row("/Fonts/a/Fam.ttf", hashA, "Fam-Regular")},
        noPaths, noPaths);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "/Fonts/a/Fam.ttf\n/Fonts/b/Fam.ttf");
    EXPECT_TRUE(groups[0].isExactCopy);
    EXPECT_EQ(groups[0].title, "Fam Regular");
    EXPECT_EQ(groups[0].suggestedKeep, groups[0].files.front().path);
    EXPECT_EQ(groups[0].files[0].faces, QSet<QString>{"Fam-Regular"});
}

// Files 1 and 2 share their bytes, and all three share a name. A second group for the pair would
// list the same files again, so the larger name group absorbs it. The one differing hash is enough
// to make isExactCopy false.
TEST(DuplicateGroups, ExactCopiesInsideALargerNameGroupShowOnlyTheNameGroup) {
    const auto groups = DuplicateFinder::groups({row("/Fonts/1.ttf", hashA, "Fam-Regular"),
                                                 row("/Fonts/2.ttf", hashA, "Fam-Regular"),
                                                 row("/Fonts/3.ttf", hashB, "Fam-Regular")},
                                                noPaths, noPaths);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "/Fonts/1.ttf\n/Fonts/2.ttf\n/Fonts/3.ttf");
    EXPECT_FALSE(groups[0].isExactCopy);
}

TEST(DuplicateGroups, UnnamedFacesGroupOnlyByBytesAndStillGetATitle) {
    // Placeholder names count as no name whatever their letter case.
    for (const char* placeholder : {"font123456", "FONT123456", "Font1234567"}) {
        SCOPED_TRACE(placeholder);
        // With no usable name only the hash can join files: 1 and 2 meet on hashA, while 3 has
        // hashB and stays out although its family and style agree.
        const auto groups = DuplicateFinder::groups(
            {row("/Fonts/1.ttf", hashA, placeholder, "Gen", "Bold"), row("/Fonts/2.ttf", hashA, placeholder, "Gen", "Bold"),
             // The same placeholder name in other bytes is no duplicate.
             row("/Fonts/3.ttf", hashB, placeholder, "Gen", "Bold")},
            noPaths, noPaths);
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].id, "/Fonts/1.ttf\n/Fonts/2.ttf");
        EXPECT_TRUE(groups[0].isExactCopy);
        EXPECT_EQ(groups[0].title, "Gen Bold");
        for (const File& file : groups[0].files) {
            // A placeholder sets a flag instead of adding to faces, so later checks know the file
            // has a face that no name can account for.
            EXPECT_TRUE(file.hasUnnamedFace);
            EXPECT_TRUE(file.faces.isEmpty());
        }
    }
}

// Each case looks like a duplicate but must give no group. The copy in the font-sync folder is
// left out although hash and name match, missing hashes are no evidence of equal bytes, a group
// needs two different paths, and digits alone do not count as a name.
TEST(DuplicateGroups, RowsThatNeverGroup) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"a copy in the cloud font-sync folder",
         {row("/Fonts/Fam.ttf", hashA, "Fam-Regular"),
          row("/home/u/Library/Application Support/Adobe/CoreSync/plugins/livetype/.r/Fam.otf", hashA,
              "Fam-Regular")}},
        {"empty hashes with different names",
         {row("/Fonts/1.ttf", "", "One-Regular"), row("/Fonts/2.ttf", "", "Two-Regular")}},
        {"one file with two faces", {row("/Fonts/1.ttc", hashA, "One-Regular"), row("/Fonts/1.ttc", hashA, "One-Bold")}},
        {"a name of digits only", {row("/Fonts/1.ttf", hashA, "12345"), row("/Fonts/2.ttf", hashB, "12345")}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(DuplicateFinder::groups(c.rows, noPaths, noPaths).empty()) << c.name;
    }
}

// Missing hashes do not stop a group by name, but they prove nothing about the bytes, so
// isExactCopy stays false even though the two strings are equal.
TEST(DuplicateGroups, EmptyHashesGroupByNameOnly) {
    const auto groups = DuplicateFinder::groups(
        {row("/Fonts/1.ttf", "", "Fam-Regular"), row("/Fonts/2.ttf", "", "Fam-Regular")}, noPaths, noPaths);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].isExactCopy);
}

// A.ttc shares Fam-Regular with B and Fam-Bold with C, but B and C share nothing, so the result is
// two groups and not one chained group of three. They come back sorted by title, "Fam Bold" before
// "Fam Regular".
TEST(DuplicateGroups, ACollectionSharingFacesWithTwoFilesIsInBothGroups) {
    const auto groups = DuplicateFinder::groups(
        {row("/Fonts/A.ttc", hashA, "Fam-Regular", "Fam", "Regular"), row("/Fonts/A.ttc", hashA, "Fam-Bold", "Fam", "Bold"),
         row("/Fonts/B.ttf", hashB, "Fam-Regular", "Fam", "Regular"), row("/Fonts/C.ttf", hashC, "Fam-Bold", "Fam", "Bold")},
        noPaths, noPaths);
    EXPECT_EQ(idsOf(groups), (QStringList{"/Fonts/A.ttc\n/Fonts/C.ttf", "/Fonts/A.ttc\n/Fonts/B.ttf"}));
    EXPECT_EQ(groups[0].title, "Fam Bold");
    EXPECT_EQ(groups[1].title, "Fam Regular");
    // The collection holds every face of both groups, so it is the keep.
    EXPECT_EQ(groups[0].suggestedKeep, "/Fonts/A.ttc");
    EXPECT_EQ(groups[1].suggestedKeep, "/Fonts/A.ttc");
    // A record describes the whole file, not just the face that brought it into a group, so it
    // lists both faces and is equal in the two groups.
    const File& collection = groups[0].files[0];
    EXPECT_EQ(collection.faces, (QSet<QString>{"Fam-Regular", "Fam-Bold"}));
    EXPECT_EQ(collection.family, "Fam");
    EXPECT_EQ(groups[1].files[0], collection);
}

// Each case but the last sets a rule against a later one that favours the other file, which pins
// the order: inside the library, active, newer, more glyphs, shorter path, first path. In the
// glyph case the dates tie at 5, and 20 glyphs beat 10 although that path is one folder name
// longer.
TEST(DuplicateGroups, KeepOrderRules) {
    struct Case {
        const char* rule;
        Row first;  // the copy that should be suggested
        Row second;
        QSet<QString> active;
        QSet<QString> outside;
    };
    const Case cases[] = {
        {"inside the library before a newer copy outside", row("/Fonts/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 1),
         row("/w/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 9), {}, {"/w/Fam.ttf"}},
        {"active before a newer inactive copy", row("/Fonts/x/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 1),
         row("/Fonts/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 9), {"/Fonts/x/Fam.ttf"}, {}},
        {"newer before more glyphs", row("/Fonts/x/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 9, 1),
         row("/Fonts/Fam.ttf", hashB, "Fam-Regular", "Fam", "Regular", 1, 99), {}, {}},
        {"more glyphs before a shorter path", row("/Fonts/xx/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 5, 20),
         row("/Fonts/Fam.ttf", hashB, "Fam-Regular", "Fam", "Regular", 5, 10), {}, {}},
        // "é" written as e + combining accent is one character, so the
        // path with it is the shorter one.
        {"a shorter path in characters", row(QString::fromUtf8("/Fonts/e\xCC\x81" "e.ttf"), hashA, "Fam-Regular"),
         row("/Fonts/abc.ttf", hashA, "Fam-Regular"), {}, {}},
        {"the first path in code-point order", row("/Fonts/B.ttf", hashA, "Fam-Regular"),
         row("/Fonts/a.ttf", hashA, "Fam-Regular"), {}, {}},
    };
    for (const Case& c : cases) {
        // Both input orders must give the same answer; with one order a rule could pass merely
        // because the right row came first.
        for (const bool swapped : {false, true}) {
            const std::vector<Row> rows = swapped ? std::vector<Row>{c.second, c.first}
                                                  : std::vector<Row>{c.first, c.second};
            const auto groups = DuplicateFinder::groups(rows, c.active, c.outside);
            ASSERT_EQ(groups.size(), 1u) << c.rule;
            EXPECT_EQ(groups[0].suggestedKeep, c.first.path) << c.rule;
            EXPECT_EQ(pathsOf(groups[0]), (QStringList{c.first.path, c.second.path})) << c.rule;
        }
    }
}

TEST(DuplicateGroups, AFileHoldingEveryFaceIsSuggestedOverEveryOtherRule) {
    // The bigger file is older, inactive, outside and has a longer path.
    const auto groups = DuplicateFinder::groups(
        {row("/elsewhere/long/Family.ttc", hashA, "Fam-Regular", "Fam", "Regular", 1, 5),
         row("/elsewhere/long/Family.ttc", hashA, "Fam-Bold", "Fam", "Bold", 1, 5),
         row("/Fonts/Fam.ttf", hashB, "Fam-Regular", "Fam", "Regular", 9, 50)},
        {"/Fonts/Fam.ttf"}, {"/elsewhere/long/Family.ttc"});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].suggestedKeep, "/elsewhere/long/Family.ttc");
    EXPECT_EQ(groups[0].title, "Fam Regular");
}

// An unnamed face cannot be matched with another, so it counts as belonging to its own file alone.
// /b holds what /a has plus its own, /a lacks the one in /b, and /b cannot be shown to hold the
// one in /c.
TEST(DuplicateGroups, AFileWithAnUnnamedFaceHoldsAllOnlyWhenNoOtherHasOne) {
    // The values are positional and must follow the field order of File; the ones that matter here
    // are the faces set and the flag right after it.
    const File named{"/a", "", "", 0, 0, "", 0, false, {"X-Regular"}, false, "/a", {}, {}};
    const File unnamed{"/b", "", "", 0, 0, "", 0, false, {"X-Regular"}, true, "/b", {}, {}};
    const File unnamedToo{"/c", "", "", 0, 0, "", 0, false, {"X-Regular"}, true, "/c", {}, {}};
    EXPECT_TRUE(DuplicateFinder::holdsAllFaces(unnamed, {named, unnamed}));
    EXPECT_FALSE(DuplicateFinder::holdsAllFaces(named, {named, unnamed}));
    EXPECT_FALSE(DuplicateFinder::holdsAllFaces(unnamed, {unnamed, unnamedToo}));
}

// With no library folder, outsidePaths returns both paths. The two files are then equally outside,
// that rule ties, and the date decides: 9 beats 1, so /w/Fam.ttf is kept.
TEST(DuplicateGroups, WithoutALibraryFolderTheInsideRuleNeverDecides) {
    const QStringList paths{"/Fonts/Fam.ttf", "/w/Fam.ttf"};
    const QSet<QString> outside = DuplicateFinder::outsidePaths(paths, std::nullopt);
    EXPECT_EQ(outside, QSet<QString>(paths.begin(), paths.end()));
    const auto groups = DuplicateFinder::groups({row("/Fonts/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 1),
                                                 row("/w/Fam.ttf", hashA, "Fam-Regular", "Fam", "Regular", 9)},
                                                noPaths, outside);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].suggestedKeep, "/w/Fam.ttf");
}

// Compared character by character without letter case, "font 10" would come before "Font 9"
// because 1 is below 9; reading the digits as numbers puts 9 first. "Alpha" leads although its
// files have the last paths. With no style, a title is the family alone, without a trailing space.
TEST(DuplicateGroups, GroupsSortByTitleWithNumbersByValue) {
    const auto groups = DuplicateFinder::groups(
        {row("/Fonts/10a.ttf", hashA, "Ten-Regular", "font 10", ""), row("/Fonts/10b.ttf", hashA, "Ten-Regular", "font 10", ""),
         row("/Fonts/9a.ttf", hashB, "Nine-Regular", "Font 9", ""), row("/Fonts/9b.ttf", hashB, "Nine-Regular", "Font 9", ""),
         row("/Fonts/za.ttf", hashC, "Zed-Regular", "Alpha", ""), row("/Fonts/zb.ttf", hashC, "Zed-Regular", "Alpha", "")},
        noPaths, noPaths);
    QStringList titles;
    for (const Group& group : groups) {
        titles.append(group.title);
    }
    EXPECT_EQ(titles, (QStringList{"Alpha", "Font 9", "font 10"}));
}

// The rows of one file differ in each number, so the result shows where the values come from.
// "Black" sorts before "Bold", so the Fam-Black row supplies family, style, size 20, date 6 and
// 900 glyphs together. They are not the maximum of each column: the largest size is 30 and the
// latest date 7.
TEST(DuplicateGroups, FileRecordComesFromTheRepresentativeFace) {
    std::vector<Row> rows{
        {"/Fonts/F.ttc", hashA, "Fam-Bold", "Fam Bold Family", "Bold", 30, 5, 400},
        {"/Fonts/F.ttc", hashA, "Fam-Black", "Fam Black Family", "Black", 20, 6, 900},
        {"/Fonts/F.ttc", hashA, "font1234567", "Fam", "Bold", 10, 7, 100},
    };
    const File file = DuplicateFinder::makeFile("/Fonts/F.ttc", rows, {"/Fonts/F.ttc"});
    EXPECT_EQ(file.family, "Fam Black Family");
    EXPECT_EQ(file.style, "Black");
    // Each named face's design; the placeholder has none.
    EXPECT_EQ(file.designs, (QHash<QString, DuplicateFinder::Design>{{"Fam-Bold", {"Fam Bold Family", "Bold"}},
                                                                     {"Fam-Black", {"Fam Black Family", "Black"}}}));
    EXPECT_EQ(file.size, 20);
    EXPECT_EQ(file.modified, 6);
    EXPECT_EQ(file.glyphCount, 900);
    EXPECT_TRUE(file.isActive);
    EXPECT_TRUE(file.hasUnnamedFace);
    EXPECT_EQ(file.faces, (QSet<QString>{"Fam-Bold", "Fam-Black"}));
    // Equal styles: the smaller PostScript name decides.
    rows[1].style = "Bold";
    EXPECT_EQ(DuplicateFinder::makeFile("/Fonts/F.ttc", rows, {}).family, "Fam Black Family");

    // A path without rows gives a record with only path and realPath filled in, not a failure.
    const File none = DuplicateFinder::makeFile("/Fonts/gone.ttf", {}, {});
    EXPECT_EQ(none, (File{"/Fonts/gone.ttf", "", "", 0, 0, "", 0, false, {}, false, "/Fonts/gone.ttf", {}, {}}));
}

TEST(DuplicateGroups, GenericNamesAndTheOutlinesTheyAskFor) {
    for (const char* name : {"Untitled1", "untitled", "Untitled-2", "UNTITLED12-Bold", "NewFont-Regular", "New_Font",
                             "MyFont", "Font1", "Unnamed", "noname-Italic", "FontName"}) {
        EXPECT_TRUE(DuplicateFinder::isGenericName(QString::fromUtf8(name))) << name;
    }
    // UntitledSans, FontAwesome and MyFontPro begin with a generic word but go on with other
    // letters, so matching a prefix alone would be wrong.
    for (const char* name : {"Acme-Regular", "UntitledSans-Bold", "FontAwesome", "Fontin-Regular", "MyFontPro",
                             "Inter-Italic", ""}) {
        EXPECT_FALSE(DuplicateFinder::isGenericName(QString::fromUtf8(name))) << name;
    }

    // Outlines are read only for files under a generic name, once each.
    const auto row = [](const char* path, const char* name) {
        // The path doubles as the hash, so no two files have equal bytes and each group below
        // comes from a name.
        return DuplicateFinder::Row{path, QString::fromUtf8(path), name, "F", "Regular", 1, 1, 5};
    };
    const std::vector<DuplicateFinder::Row> rows{row("/l/a.ttf", "Untitled1"), row("/l/b.ttf", "Untitled1"),
                                                 row("/l/a.ttf", "Acme-Bold"), row("/l/c.ttf", "Acme-Bold"),
                                                 row("/l/d.ttf", "Acme-Regular"), row("/l/e.ttf", "Acme-Regular")};
    QStringList asked;
    // The callback records each request. a.ttf has two faces and lands in two groups, yet it is
    // asked for once; c, d and e have real names only and are not asked for.
    const auto groups = DuplicateFinder::groups(rows, {}, {}, [&](const QString& path) {
        asked.append(path);
        return QByteArray("digest of ") + path.toUtf8();
    });
    ASSERT_EQ(groups.size(), 3u);
    // The order of the requests is not part of the rule, so the list is sorted before it is
    // compared.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"/l/a.ttf", "/l/b.ttf"}));
    for (const Group& group : groups) {
        for (const File& file : group.files) {
            // a.ttf must carry its outlines in the Acme-Bold group as well, where the shared name
            // is a real one.
            EXPECT_EQ(file.outlines.isEmpty(), file.path != "/l/a.ttf" && file.path != "/l/b.ttf") << file.path.toStdString();
        }
    }
}

// The first path supplies the words, so order matters: /a then /c gives "Fam Regular", while /c
// then /a gives nothing. For /a and /b the common name is Fam-Bold, which skips the first row of
// /a and takes its second. A first path without rows falls back to its file name.
TEST(DuplicateGroups, TitleRule) {
    DuplicateFinder::RowsByPath rows;
    rows["/a"] = {row("/a", hashA, "Fam-Regular", "Fam", "Regular"), row("/a", hashA, "Fam-Bold", "Fam", "Bold")};
    rows["/b"] = {row("/b", hashB, "Fam-Bold", "Famous", "Bold")};
    rows["/c"] = {row("/c", hashC, "Fam-Regular", "", "")};
    rows["/d"] = {row("/d", hashC, "Fam-Regular", "Other", "Regular"), row("/d", hashC, "Fam-Bold", "Other", "Bold")};
    rows["/e"] = {row("/e", hashC, "Fam-Regular", "", "Italic")};
    struct Case {
        QStringList paths;
        QString title;
    };
    const Case cases[] = {
        {{"/a", "/b"}, "Fam Bold"},         // one common name: the first path's row with it
        {{"/a", "/c"}, "Fam Regular"},
        {{"/c", "/a"}, ""},                 // family and style both empty
        {{"/e", "/a"}, "Italic"},           // an empty family is left out
        {{"/a", "/d"}, "Fam"},              // two common names: the first row's family
        {{"/x/missing.ttf", "/a"}, "missing.ttf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateFinder::title(c.paths, rows), c.title) << c.paths.join(",").toStdString();
    }
}

TEST(DuplicateGroups, PlainOrderIsByCodePointAfterNormalisation) {
    // U+1F600 sorts after U+FF21 by code point, though not by UTF-16 units.
    EXPECT_TRUE(DuplicateFinder::plainLess(QString::fromUtf8("/\xEF\xBC\xA1"), QString::fromUtf8("/\xF0\x9F\x98\x80")));
    // Letter case is not folded: B is 0x42 and a is 0x61.
    EXPECT_TRUE(DuplicateFinder::plainLess("/B", "/a"));
    // Decomposed "é" is compared as the composed one, which sorts after "f".
    EXPECT_TRUE(DuplicateFinder::plainLess("/f", QString::fromUtf8("/e\xCC\x81")));
    // Four UTF-16 units make two characters: e and its accent compose to one, and the surrogate
    // pair is one code point.
    EXPECT_EQ(DuplicateFinder::characterCount(QString::fromUtf8("e\xCC\x81\xF0\x9F\x98\x80")), 2);
}

class DuplicatePaths : public testsupport::IsolatedTest {};

// alias points to a folder and link.ttf to a file. Each spelling must resolve to the same string,
// because equal real paths are how one file reached in two ways is recognised.
TEST_F(DuplicatePaths, RealPathResolvesLinksAndDots) {
    const QString lib = home().path("lib");
    QDir().mkpath(lib + "/sub");
    testsupport::writeFile(lib + "/sub/Fam.ttf", "x");
    ASSERT_TRUE(QFile::link(lib + "/sub", home().path("alias")));
    ASSERT_TRUE(QFile::link(lib + "/sub/Fam.ttf", lib + "/link.ttf"));
    const QString real = DuplicateFinder::realPath(lib + "/sub/Fam.ttf");
    // Only the end is compared, since the home folder may itself lie under a link and then resolve
    // to another prefix.
    EXPECT_TRUE(real.endsWith("/lib/sub/Fam.ttf"));
    EXPECT_EQ(DuplicateFinder::realPath(lib + "/link.ttf"), real);
    EXPECT_EQ(DuplicateFinder::realPath(home().path("alias") + "/Fam.ttf"), real);
    EXPECT_EQ(DuplicateFinder::realPath(lib + "/sub/./../sub/Fam.ttf"), real);
    // A missing file keeps its name under its folder's real path.
    EXPECT_EQ(DuplicateFinder::realPath(home().path("alias") + "/gone/../Gone.ttf"),
              QFileInfo(lib + "/sub").canonicalFilePath() + "/Gone.ttf");
    // With none of these folders on disk, the dot parts are still removed, by text alone.
    EXPECT_EQ(DuplicateFinder::realPath("/no/such/./folder/../file.ttf"), "/no/such/file.ttf");
}

// A link is judged by its target and not by where it sits: LinkOut.ttf lies in the library but
// counts as outside, and LinkIn.ttf lies elsewhere but counts as inside.
TEST_F(DuplicatePaths, OutsidePathsFollowRealPaths) {
    const QString lib = home().path("lib");
    const QString other = home().path("other");
    QDir().mkpath(lib);
    QDir().mkpath(other);
    testsupport::writeFile(lib + "/In.ttf", "x");
    testsupport::writeFile(other + "/Out.ttf", "x");
    ASSERT_TRUE(QFile::link(other + "/Out.ttf", lib + "/LinkOut.ttf"));
    ASSERT_TRUE(QFile::link(lib + "/In.ttf", other + "/LinkIn.ttf"));
    ASSERT_TRUE(QFile::link(lib, home().path("libalias")));
    const QStringList paths{lib + "/In.ttf", lib + "/LinkOut.ttf", other + "/Out.ttf", other + "/LinkIn.ttf",
                            lib, lib + "-twin/Fam.ttf", lib + "/Gone.ttf"};
    // The result holds the paths as they were given, not resolved. The library folder is not
    // inside itself, and lib-twin shares only a prefix, so the comparison has to end at a
    // separator. Gone.ttf does not exist, yet its folder places it inside.
    const QSet<QString> expected{lib + "/LinkOut.ttf", other + "/Out.ttf", lib, lib + "-twin/Fam.ttf"};
    EXPECT_EQ(DuplicateFinder::outsidePaths(paths, lib), expected);
    // The library folder given through a link is the same folder.
    EXPECT_EQ(DuplicateFinder::outsidePaths(paths, home().path("libalias")), expected);
    // A trailing slash on the folder must change nothing; adding a second separator to it would
    // match no path.
    EXPECT_EQ(DuplicateFinder::outsidePaths(paths, lib + "/"), expected);
}

} // namespace
