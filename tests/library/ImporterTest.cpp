#include "library/Importer.h"

#include "TestHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using testsupport::writeFile;

namespace {

class ImporterTest : public testsupport::IsolatedTest {
protected:
    QString path(const QString& relative) { return home().root() + QLatin1Char('/') + relative; }
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        writeFile(path(relative), bytes);
        return path(relative);
    }
    QString folder(const QString& relative) {
        QDir().mkpath(path(relative));
        return path(relative);
    }
};

TEST(ImporterNames, CleanName) {
    const QString hundred = QString(100, QLatin1Char('x'));
    QString accented; // 100 letters, each e + combining acute
    for (int i = 0; i < 100; ++i) {
        accented += QStringLiteral("e\u0301");
    }
    struct Case {
        const char* name;
        QString given;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"plain", "Helvetica Neue", QString("Helvetica Neue")},
        {"slash and colon, spaces kept", "AC/DC: Live", QString("AC-DC- Live")},
        {"leading dots and white space go", " \t..Hidden Family. \n", QString("Hidden Family")},
        {"inner dots stay", "St. Louis Sans", QString("St. Louis Sans")},
        {"only dots and spaces", " . .. ", std::nullopt},
        {"empty", "", std::nullopt},
        {"cut to 80 characters", hundred, QString(80, QLatin1Char('x'))},
        {"cut by characters, not code units", accented, accented.left(160)},
        {"the cut is not trimmed again", QString(79, QLatin1Char('a')) + QStringLiteral(" b"),
         QString(79, QLatin1Char('a')) + QStringLiteral(" ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Importer::cleanName(c.given), c.expected);
    }
}

TEST(ImporterNames, Summary) {
    struct Case {
        Importer::Result result;
        QString expected;
    };
    const Case cases[] = {
        {{}, "Imported 0 fonts"},
        {{{"/l/a.ttf"}, {}, {}}, "Imported 1 font"},
        {{{"/l/a.ttf", "/l/b.ttf", "/l/c.ttf"}, {"d.ttf"},
          {"e.ttf (x)", "f.ttf (y)", "g.ttf (z)", "h.ttf (w)"}},
         "Imported 3 fonts, skipped 1 already in the library, 4 failed: e.ttf (x); f.ttf (y); and 2 more"},
        {{{}, {}, {"e.ttf (x)", "f.ttf (y)", "g.ttf (z)"}},
         "Imported 0 fonts, 3 failed: e.ttf (x); f.ttf (y); and 1 more"},
        {{{}, {"a.ttf", "a.ttf"}, {"e.ttf (x)", "f.ttf (y)"}},
         "Imported 0 fonts, skipped 2 already in the library, 2 failed: e.ttf (x); f.ttf (y)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.summary(), c.expected);
    }
}

TEST_F(ImporterTest, FontFilesAmongFilesAndFolders) {
    const QString drop = folder("drop");
    const QString a = file("drop/a.ttf");
    const QString capital = file("drop/Sub/B.OTF");
    const QString deep = file("drop/Sub/Deeper/c.woff2");
    file("drop/notes.txt");
    file("drop/.hidden.ttf");
    file("drop/.cache/d.ttf");
    file("drop/Sub/.git/e.otf");
    const QString loose = file("loose.dfont");
    file("readme.md");

    QStringList found = Importer::fontFiles({drop, path("missing.ttf"), loose, path("readme.md"), a});
    ASSERT_EQ(found.size(), 5);
    EXPECT_EQ(found.mid(3), (QStringList{loose, a})); // given twice, listed twice
    QStringList fromFolder = found.mid(0, 3);
    QStringList expected{a, capital, deep};
    fromFolder.sort();
    expected.sort();
    EXPECT_EQ(fromFolder, expected);
    EXPECT_TRUE(Importer::fontFiles({folder("empty")}).isEmpty());
}

TEST_F(ImporterTest, UniqueURLCountsUpFromTwo) {
    folder("lib");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font.ttf"));
    file("lib/Font.ttf");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font 2.ttf"));
    file("lib/Font 2.ttf");
    ASSERT_TRUE(QFile::link(path("nowhere"), path("lib/Font 3.ttf"))); // a dangling link is taken too
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font 4.ttf"));
    file("lib/Family.v2.otf");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Family.v2.otf")), path("lib/Family.v2 2.otf"));
    file("lib/Bare");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Bare")), path("lib/Bare 2"));
}

TEST_F(ImporterTest, RemoveEmptyFoldersStopsAtTheLibraryAndAtAnythingLeft) {
    const QString library = folder("lib");
    folder("lib/A/B");
    Importer::removeEmptyFolders(path("lib/A/B"), library);
    EXPECT_FALSE(QFileInfo::exists(path("lib/A")));
    EXPECT_TRUE(QFileInfo::exists(library));

    folder("lib/A/B");
    file("lib/A/.DS_Store");
    Importer::removeEmptyFolders(path("lib/A/B"), library);
    EXPECT_FALSE(QFileInfo::exists(path("lib/A/B")));
    EXPECT_TRUE(QFileInfo::exists(path("lib/A/.DS_Store")));

    // Nothing outside the library is touched, nor the library itself.
    const QString outside = folder("elsewhere/Empty");
    Importer::removeEmptyFolders(outside, library);
    EXPECT_TRUE(QFileInfo::exists(outside));
    const QString emptyLibrary = folder("empty-lib");
    Importer::removeEmptyFolders(emptyLibrary, emptyLibrary);
    EXPECT_TRUE(QFileInfo::exists(emptyLibrary));

    // A folder that cannot be listed counts as not empty.
    folder("lib/C/D");
    QFile::setPermissions(path("lib/C/D"), QFileDevice::WriteOwner);
    Importer::removeEmptyFolders(path("lib/C/D"), library);
    EXPECT_TRUE(QFileInfo::exists(path("lib/C/D")));
}

} // namespace
