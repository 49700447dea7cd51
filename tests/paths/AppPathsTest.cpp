/*
 * Checks how AppPaths turns folder paths and stored settings into the values the program works
 * with. The first tests pass plain strings or links made on disk to the folder normalisation and
 * compare the surviving list, order included. The later ones put JSON in a defaults file, open it
 * through UserDefaults and read each setting back through AppPaths, the library folder first
 * because the watched folders are normalised against it. Tests that touch the disk take their
 * paths from the home of the IsolatedTest fixture, while the table tests for normalising and
 * abbreviating need no files.
 */
#include "paths/AppPaths.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using testsupport::IsolatedTest;

namespace {
// Keeps order and repeats exactly as given, since the rows depend on duplicates reaching the
// function under test and on the order of what survives.
QStringList list(std::initializer_list<const char*> paths) {
    QStringList result;
    for (const char* path : paths) {
        result.append(QString::fromUtf8(path));
    }
    return result;
}
} // namespace

struct NormalizeCase {
    const char* name;
    // Unset means there is no library folder, so only duplicates and nesting among the input
    // folders can remove an entry.
    std::optional<const char*> root;
    QStringList input;
    QStringList expected;
};

TEST(AppPathsNormalize, Table) {
    // In the first row the root /Users/a/Fonts removes itself, its Sub folder and its parent
    // /Users/a. Then /Users/b/Type is kept and takes out Old, which lies in it, and
    // /Users/b/./Type, which is the same folder once cleaned. /Users/b/Type2 stays because only
    // whole path components count. Where folders nest, the earlier one in the list wins.
    const NormalizeCase cases[] = {
        {"the library folder itself, inside and around it, duplicates, nested",
         "/Users/a/Fonts",
         list({"/Users/a/Fonts", "/Users/a/Fonts/Sub", "/Users/a", "/Users/b/Type", "/Users/b/Type/Old",
               "/Users/b/./Type", "/Users/b/Type2"}),
         list({"/Users/b/Type", "/Users/b/Type2"})},
        {"the first of two nested folders wins even when it is the inner one", std::nullopt,
         list({"/Users/b/Type/Old", "/Users/b/Type"}), list({"/Users/b/Type/Old"})},
        {"no library folder: only duplicates and nesting", std::nullopt,
         list({"/Users/a/Fonts", "/Users/a/Fonts/", "/Users/c"}), list({"/Users/a/Fonts", "/Users/c"})},
        {"order of survivors is kept", "/lib", list({"/z", "/a", "/m"}), list({"/z", "/a", "/m"})},
        {"a sibling with a longer name is not inside", "/Fonts", list({"/Fonts2", "/Fonts/x"}),
         list({"/Fonts2"})},
        {"letter case counts", "/Fonts", list({"/fonts"}), list({"/fonts"})},
        {"dot-dot components are standardised", "/lib", list({"/a/b/../c", "/lib/x/../../lib/y"}),
         list({"/a/c"})},
        {"trailing slashes on the library folder", "/lib/", list({"/lib/sub", "/other/"}),
         list({"/other"})},
        {"an empty list", "/lib", QStringList{}, QStringList{}},
    };
    for (const NormalizeCase& c : cases) {
        const std::optional<QString> root =
            c.root ? std::optional<QString>(QString::fromUtf8(*c.root)) : std::nullopt;
        EXPECT_EQ(AppPaths::normalizedExtraFolders(c.input, root), c.expected) << c.name;
    }
}

class AppPathsLinkedFolders : public IsolatedTest {};

// A folder reached through a link is the folder it leads to: watched under
// a second path, its fonts would be listed twice.
TEST_F(AppPathsLinkedFolders, FoldersThatAreTheSameThroughLinksAreOne) {
    const QString library = home().path(QStringLiteral("Fonts"));
    const QString type = home().path(QStringLiteral("Type"));
    // The folders have to exist, because a link can be matched to its folder only by asking the
    // disk. One mkpath call makes both Fonts and Sub.
    QDir().mkpath(library + QStringLiteral("/Sub"));
    QDir().mkpath(type + QStringLiteral("/Old"));
    // Returns the path of the link, not of its target. The check is EXPECT_TRUE because
    // ASSERT_TRUE expands to a bare return, which does not compile in a lambda that returns a
    // value.
    const auto link = [&](const QString& target, const char* name) {
        const QString at = home().path(QString::fromUtf8(name));
        EXPECT_TRUE(QFile::link(target, at)) << name;
        return at;
    };
    const QString toLibrary = link(library, "to-library");
    // The parent of Fonts, so this link leads to a folder that contains the library folder.
    const QString toHome = link(QFileInfo(library).path(), "to-home");
    const QString toType = link(type, "to-type");
    const QString toOld = link(type + QStringLiteral("/Old"), "to-old");
    // The target is never made, so the link dangles and there is no real folder to resolve it to.
    const QString nowhere = link(home().path(QStringLiteral("not-connected")), "to-nowhere");
    struct Case {
        const char* name;
        QString root;
        QStringList input;
        QStringList expected;
    };
    // Links are resolved only for comparing; survivors come back as they were written. With
    // {toOld, type}, toOld leads to Type/Old and comes first, so type, which holds that folder, is
    // dropped and the result is toOld itself, not its target.
    const Case cases[] = {
        {"the library folder, and a folder in it, through a link", library,
         {toLibrary, toLibrary + QStringLiteral("/Sub"), type}, {type}},
        {"a folder that holds the library folder through a link", library, {toHome, type}, {type}},
        {"a library folder given through a link", toLibrary, {library + QStringLiteral("/Sub"), type}, {type}},
        {"a library folder given with dot-dot and a trailing slash", library + QStringLiteral("/Sub/../"),
         {library + QStringLiteral("/Sub"), type}, {type}},
        {"one watched folder twice, once through a link", library, {type, toType}, {type}},
        {"a watched folder inside another through a link", library, {toOld, type}, {toOld}},
        {"a link that leads nowhere now is kept as written", library, {nowhere, type}, {nowhere, type}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppPaths::normalizedExtraFolders(c.input, c.root), c.expected) << c.name;
    }
}

TEST(AppPathsAbbreviate, HomeIsWrittenAsTildeOnlyForWholeComponents) {
    struct Case {
        const char* path;
        const char* home;
        const char* expected;
    };
    // /home/anabel shares its first nine characters with /home/ana, so a bare prefix test would
    // wrongly give "~bel/Fonts". A trailing slash on the home must not change the result.
    const Case cases[] = {
        {"/home/ana/Fonts", "/home/ana", "~/Fonts"},
        {"/home/ana", "/home/ana", "~"},
        {"/home/ana/Fonts", "/home/ana/", "~/Fonts"},
        {"/home/anabel/Fonts", "/home/ana", "/home/anabel/Fonts"},
        {"/srv/fonts", "/home/ana", "/srv/fonts"},
        // A home of "/" or none would make every path look like one in it.
        {"/srv/fonts", "/", "/srv/fonts"},
        {"/", "/", "/"},
        {"/srv/fonts", "", "/srv/fonts"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppPaths::abbreviateHome(QString::fromUtf8(c.path), QString::fromUtf8(c.home)),
                  QString::fromUtf8(c.expected))
            << c.path << " in " << c.home;
    }
}

class AppPathsDefaults : public IsolatedTest {
protected:
    QString file() { return home().path(QStringLiteral("defaults.json")); }
};

struct TypedCase {
    const char* name;
    const char* json;
    // Unset when the stored path is absent, empty or not text, so callers have one case to handle
    // for no library folder.
    std::optional<QString> libraryRoot;
    QStringList extraFolders;
    bool skipDuplicates;
    bool backgroundSpecimens;
    bool welcomeSeen;
};

TEST_F(AppPathsDefaults, TypedReadsTable) {
    // A value of the wrong type counts as absent: "false" as text leaves skipDuplicatesByName at
    // its default of true. A single non-text element voids the whole watched list rather than just
    // itself. In the last row /home/u/Fonts/Old lies in the library folder and the second /srv/a
    // is a repeat, which leaves one /srv/a.
    const TypedCase cases[] = {
        {"all absent", "{}", std::nullopt, {}, true, true, false},
        {"empty file", "", std::nullopt, {}, true, true, false},
        {"empty library path", R"({"libraryRoot": ""})", std::nullopt, {}, true, true, false},
        {"library path not text", R"({"libraryRoot": 5})", std::nullopt, {}, true, true, false},
        {"stored values",
         R"({"libraryRoot": "/home/u/Fonts", "extraFolders": ["/srv/type"], "skipDuplicatesByName": false,
             "backgroundSpecimens": false, "welcomeSeen": true})",
         QStringLiteral("/home/u/Fonts"), list({"/srv/type"}), false, false, true},
        {"Booleans stored as text", R"({"skipDuplicatesByName": "false", "backgroundSpecimens": "no",
             "welcomeSeen": "true"})",
         std::nullopt, {}, true, true, false},
        {"a single string for the watched folders", R"({"extraFolders": "/srv/type"})", std::nullopt, {},
         true, true, false},
        {"a one-element list", R"({"extraFolders": ["/srv/type"]})", std::nullopt, list({"/srv/type"}), true,
         true, false},
        {"a list with one element that is not text", R"({"extraFolders": ["/srv/type", 1]})", std::nullopt,
         {}, true, true, false},
        {"a library path written with a trailing slash, dot and dot-dot components",
         R"({"libraryRoot": "/home/u/./Old/../Fonts//"})", QStringLiteral("/home/u/Fonts"), {}, true, true, false},
        {"watched folders normalised against the library folder",
         R"({"libraryRoot": "/home/u/Fonts", "extraFolders": ["/home/u/Fonts/Old", "/srv/a", "/srv/a"]})",
         QStringLiteral("/home/u/Fonts"), list({"/srv/a"}), true, true, false},
    };
    for (const TypedCase& c : cases) {
        // Each row starts without the previous row's file, so no stored value carries over.
        QFile::remove(file());
        testsupport::writeFile(file(), c.json);
        UserDefaults defaults(file());
        // Read first and passed on below, as extraFolders normalises against the root it is
        // handed.
        const std::optional<QString> root = AppPaths::libraryRoot(defaults);
        EXPECT_EQ(root, c.libraryRoot) << c.name;
        EXPECT_EQ(AppPaths::extraFolders(root, defaults), c.extraFolders) << c.name;
        EXPECT_EQ(AppPaths::skipDuplicatesByName(defaults), c.skipDuplicates) << c.name;
        EXPECT_EQ(AppPaths::backgroundSpecimens(defaults), c.backgroundSpecimens) << c.name;
        EXPECT_EQ(AppPaths::welcomeSeen(defaults), c.welcomeSeen) << c.name;
    }
}

TEST_F(AppPathsDefaults, WritesReadBack) {
    UserDefaults defaults(file());
    // Unsorted on purpose, to show that the order survives storing. The values written here and
    // below all differ from the defaults, so a lost write cannot pass unnoticed.
    AppPaths::setExtraFolders(list({"/b", "/a"}), defaults);
    AppPaths::markWelcomeSeen(defaults);
    AppPaths::setSkipDuplicatesByName(false, defaults);
    AppPaths::setBackgroundSpecimens(false, defaults);
    // The first object is still alive here, so the writes must be visible without waiting for its
    // destructor.
    UserDefaults reopened(file());
    EXPECT_EQ(AppPaths::extraFolders(std::nullopt, reopened), list({"/b", "/a"}));
    EXPECT_TRUE(AppPaths::welcomeSeen(reopened));
    EXPECT_FALSE(AppPaths::skipDuplicatesByName(reopened));
    EXPECT_FALSE(AppPaths::backgroundSpecimens(reopened));
}

// The application's own id, or an empty one, gives the short folder name; any other id is used
// whole, which keeps a development build's data apart.
TEST_F(AppPathsDefaults, SupportFolderFollowsTheApplicationId) {
    const QString data = home().dataHome();
    EXPECT_EQ(AppPaths::supportFolderIn(data, QStringLiteral("com.quorvantile.kestova")),
              data + QStringLiteral("/kestova"));
    EXPECT_EQ(AppPaths::supportFolderIn(data, QString()), data + QStringLiteral("/kestova"));
    EXPECT_EQ(AppPaths::supportFolderIn(data, QStringLiteral("com.example.kestova-dev")),
              data + QStringLiteral("/com.example.kestova-dev"));
    EXPECT_EQ(AppPaths::supportFolderIn(data, QStringLiteral("COM.quorvantile.kestova")),
              data + QStringLiteral("/COM.quorvantile.kestova"))
        << "letter case is significant";
}

TEST_F(AppPathsDefaults, FilesLieDirectlyInTheSupportFolderWhichIsNotCreated) {
    const QString support = AppPaths::supportFolder();
    // The added slash makes this a test for lying inside the data folder; without it a sibling
    // whose name merely starts the same would pass.
    EXPECT_TRUE(support.startsWith(home().dataHome() + QLatin1Char('/')));
    EXPECT_EQ(AppPaths::databaseURL(), support + QStringLiteral("/library.sqlite"));
    EXPECT_EQ(AppPaths::dataFolder(), support + QStringLiteral("/data"));
    // Checked last, so it covers all three getters above: asking for a path must not create the
    // folder.
    EXPECT_FALSE(QDir(support).exists());
}

TEST_F(AppPathsDefaults, TheSharedDefaultsLiveInTheConfigurationFolder) {
    EXPECT_TRUE(AppPaths::defaults().filePath().startsWith(home().configHome() + QLatin1Char('/')));
}
