/*
 * Exercises the importer from its string and path helpers up to whole imports on a real disk. The
 * import tests lay out dropped fonts beside an empty library folder in a private home, call
 * importFiles with the dropped paths, the known content hashes and optionally the known PostScript
 * names, then compare the copied, duplicate and unreadable lists with what is really on disk.
 * Failures are provoked with real file modes, special files, undecodable names and a file-size
 * limit. That limit belongs to the whole process, so it has to be put back before anything else
 * writes.
 */
#include "library/Importer.h"

#include "fonts/FontReader.h"

#include "FullDisk.h"
#include "TestHome.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

using testsupport::writeFile;

namespace {

// Paths in these tests are given relative to the test's own home. The three helpers return the
// absolute path, so a file can be made and passed on in one expression.
class ImporterTest : public testsupport::IsolatedTest {
protected:
    // Builds the path and creates nothing, which is why it also serves for items that must be
    // missing.
    QString path(const QString& relative) { return home().root() + QLatin1Char('/') + relative; }
    // The single byte is enough wherever only names and places matter; such a file is no real
    // font.
    QString file(const QString& relative, const QByteArray& bytes = "x") {
        writeFile(path(relative), bytes);
        return path(relative);
    }
    // mkpath also makes the missing parents and accepts a folder that is there already, so a test
    // may ask for the same path again after part of it was removed.
    QString folder(const QString& relative) {
        QDir().mkpath(path(relative));
        return path(relative);
    }
};

TEST(ImporterNames, CleanName) {
    const QString hundred = QString(100, QLatin1Char('x'));
    QString accented; // 100 letters, each e + combining acute
    // The result has 100 visible characters but 200 UTF-16 code units, which lets the cut at 80
    // tell the two counts apart.
    for (int i = 0; i < 100; ++i) {
        accented += QStringLiteral("e\u0301");
    }
    // An expected nullopt means that nothing usable is left of the name, which the caller can tell
    // from a name and replace with one of its own.
    struct Case {
        const char* name;
        QString given;
        std::optional<QString> expected;
    };
    // The lengths carry the cutting rules. 80 accented letters are 160 code units, hence
    // left(160); a cut at 80 units would keep 40 letters. In the last case 79 letters, a space and
    // a "b" make 81 characters, so the cut drops the "b" and leaves the space at the end: trimming
    // comes before cutting and is not repeated.
    const Case cases[] = {
        {"plain", "Helvetica Neue", QString("Helvetica Neue")},
        {"slash and colon, spaces kept", "AC/DC: Live", QString("AC-DC- Live")},
        {"leading dots and white space go", " \t..Hidden Family. \n", QString("Hidden Family")},
        {"inner dots stay", "St. Louis Sans", QString("St. Louis Sans")},
        {"control characters go: a name padded with NULs, a stray escape",
         QStringLiteral("Acme") + QChar(0x1B) + QStringLiteral(" Sans") + QString(3, QChar(0)),
         QString("Acme Sans")},
        {"only control characters", QString(2, QChar(0)) + QChar(0x7F), std::nullopt},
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
    // Each Result is filled in the order copied, duplicates, unreadable.
    struct Case {
        Importer::Result result;
        QString expected;
    };
    // Parts with a count of zero are left out, except the imported count. At most two failures are
    // spelled out: four become two names "and 2 more", three become two "and 1 more", while
    // exactly two get no such tail. Duplicates are counted by entry, so "a.ttf" listed twice
    // counts as 2.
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

    // Of the five arguments the folder yields three fonts, the two loose fonts yield one each, and
    // the missing font and the text file yield nothing. That makes the five entries checked next.
    QStringList found = Importer::fontFiles({drop, path("missing.ttf"), loose, path("readme.md"), a});
    ASSERT_EQ(found.size(), 5);
    EXPECT_EQ(found.mid(3), (QStringList{loose, a})); // given twice, listed twice
    // The order in which a folder is listed is not fixed, so the three entries from it are sorted
    // before comparing. The order of the arguments themselves is checked unsorted above.
    QStringList fromFolder = found.mid(0, 3);
    QStringList expected{a, capital, deep};
    fromFolder.sort();
    expected.sort();
    EXPECT_EQ(fromFolder, expected);
    EXPECT_TRUE(Importer::fontFiles({folder("empty")}).isEmpty());
}

TEST_F(ImporterTest, UniqueURLCountsUpFromTwo) {
    // Every step occupies the name that was just handed out, so the next call has to count one
    // further.
    folder("lib");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font.ttf"));
    file("lib/Font.ttf");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font 2.ttf"));
    file("lib/Font 2.ttf");
    // QFile::exists follows links and reports false for a dangling one, so an existence test alone
    // would hand out this name although the folder entry is taken.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("lib/Font 3.ttf"))); // a dangling link is taken too
    EXPECT_EQ(Importer::uniqueURL(path("lib/Font.ttf")), path("lib/Font 4.ttf"));
    // The number goes before the last suffix alone: "Family.v2.otf" keeps its inner dot and
    // becomes "Family.v2 2.otf". A name without a suffix gets the number at its end.
    file("lib/Family.v2.otf");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Family.v2.otf")), path("lib/Family.v2 2.otf"));
    file("lib/Bare");
    EXPECT_EQ(Importer::uniqueURL(path("lib/Bare")), path("lib/Bare 2"));
}

TEST_F(ImporterTest, RemoveEmptyFoldersStopsAtTheLibraryAndAtAnythingLeft) {
    const QString library = folder("lib");
    // A holds nothing but B, so removing B empties A as well and the walk upwards has to take
    // both, then stop at the library.
    folder("lib/A/B");
    Importer::removeEmptyFolders(path("lib/A/B"), library);
    EXPECT_FALSE(QFileInfo::exists(path("lib/A")));
    EXPECT_TRUE(QFileInfo::exists(library));

    folder("lib/A/B");
    // A hidden file is still content. B goes, but A must stay with its file.
    file("lib/A/.DS_Store");
    Importer::removeEmptyFolders(path("lib/A/B"), library);
    EXPECT_FALSE(QFileInfo::exists(path("lib/A/B")));
    EXPECT_TRUE(QFileInfo::exists(path("lib/A/.DS_Store")));

    // Nothing outside the library is touched, nor the library itself.
    const QString outside = folder("elsewhere/Empty");
    Importer::removeEmptyFolders(outside, library);
    EXPECT_TRUE(QFileInfo::exists(outside));
    // Here the starting folder is the library itself, so the stop has to be checked before the
    // first removal, not just on the way up.
    const QString emptyLibrary = folder("empty-lib");
    Importer::removeEmptyFolders(emptyLibrary, emptyLibrary);
    EXPECT_TRUE(QFileInfo::exists(emptyLibrary));

    // A folder that cannot be listed counts as not empty.
    folder("lib/C/D");
    // D really is empty, and removing a folder needs rights on its parent rather than on itself,
    // so a plain rmdir would succeed here. It survives only if the failed listing is respected.
    QFile::setPermissions(path("lib/C/D"), QFileDevice::WriteOwner);
    Importer::removeEmptyFolders(path("lib/C/D"), library);
    EXPECT_TRUE(QFileInfo::exists(path("lib/C/D")));
}

} // namespace

namespace {

// Adds a destination library and real fonts to the path helpers. Dropped files and library are
// siblings in the home, so a search of one does not meet the other.
class ImportTest : public ImporterTest {
protected:
    void SetUp() override {
        ImporterTest::SetUp();
        library = folder("Library");
    }

    // A fixture font copied to a place of the test's own.
    QString dropped(const QString& fixtureName, const QString& relative) {
        writeFile(path(relative), testsupport::readFile(testsupport::fixture(fixtureName)));
        return path(relative);
    }
    // The same font with other bytes (padding after its tables): another file
    // to the hash, the same font to everything else.
    QString variant(const QString& fixtureName, const QString& relative) {
        writeFile(path(relative), testsupport::readFile(testsupport::fixture(fixtureName)) + QByteArray(4, '\0'));
        return path(relative);
    }
    // Returns paths relative to root, which must come without a trailing slash because one
    // character more than its length is cut off. Hidden folders are included so that leftovers
    // under a dotted name show up too, and the sorting makes the list comparable.
    QStringList foldersBelow(const QString& root) {
        QStringList found;
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            found.append(it.next().mid(root.size() + 1));
        }
        found.sort();
        return found;
    }

    // Absolute path of the import destination, without a trailing slash; expected paths are built
    // by appending to it.
    QString library;
};

TEST_F(ImportTest, CopiesIntoFoundryAndFamilyFoldersUnderFreeNames) {
    const QString basic = dropped("basic-regular.ttf", "drop/Basic.ttf");
    const QString other = variant("basic-regular.ttf", "drop/More/Basic.ttf");
    const QString noLetters = dropped("family-no-letters.ttf", "drop/NoLetters.ttf");
    // This has the same font data as the file before it, so the differing family folders come from
    // the file names: "NoLetters" is usable, while " . " cleans to nothing and gives "Untitled".
    // The copied file still keeps its own name.
    const QString dots = variant("family-no-letters.ttf", "drop/Dots/ . .ttf");
    const QString garbage = dropped("garbage-random.otf", "drop/garbage-random.otf");
    const QString locked = dropped("basic-regular.ttf", "drop/Locked.ttf");
    // Its bytes equal those of Basic.ttf, but they cannot be read and hashed, so it must be
    // reported as a failure and not as a duplicate.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    dropped("basic-regular.ttf", "drop/.hidden/Hidden.ttf");

    // The library holds the garbage file's bytes: still reported as no font.
    const QSet<QString> known{FontReader::fileHash(garbage)};
    const Importer::Result result = Importer::importFiles(
        {basic, basic, other, noLetters, dots, garbage, locked}, library, known, std::nullopt);

    const QString family = library + "/Kestova Test Foundry/Kestova Fix Basic";
    // The order follows the arguments. The second mention of Basic.ttf is a duplicate by content;
    // the padded one has another hash, so it is copied and numbered because its name is taken.
    EXPECT_EQ(result.copied, (QStringList{family + "/Basic.ttf", family + "/Basic 2.ttf",
                                          library + "/Unknown Foundry/NoLetters/NoLetters.ttf",
                                          library + "/Unknown Foundry/Untitled/ . .ttf"}));
    EXPECT_EQ(result.duplicates, QStringList{"Basic.ttf"});
    EXPECT_EQ(result.unreadable,
              (QStringList{"garbage-random.otf (the system could not read it as a font)",
                           "Locked.ttf (the file could not be opened)"}));
    EXPECT_EQ(result.summary(),
              "Imported 4 fonts, skipped 1 already in the library, 2 failed: garbage-random.otf (the "
              "system could not read it as a font); Locked.ttf (the file could not be opened)");
    // Proves that the numbered file holds the second font's bytes, padding included, and not
    // another copy of the first.
    EXPECT_EQ(testsupport::readFile(family + "/Basic 2.ttf"), testsupport::readFile(other));
    EXPECT_TRUE(QFileInfo::exists(basic)) << "the dropped file must stay where it was";
}

// Dropped items that are no regular files, under font names: each fails on
// its own, nothing waits for a writer or reads a device without end, and
// the good font beside them is copied.
TEST_F(ImportTest, SpecialFilesDroppedAsFontsFailOneByOne) {
    const QString basic = dropped("basic-regular.ttf", "drop/Basic.ttf");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, so a
    // plain open would hang the import here.
    const QString fifo = path("drop/Fifo.ttf");
    testsupport::makeFifo(fifo);
    const QString zero = path("drop/Zero.otf");
    testsupport::makeLink(zero, "/dev/zero");
    const QString random = path("drop/Random.ttf");
    testsupport::makeLink(random, "/dev/urandom");
    const QString socket = path("drop/Socket.ttf");
    const testsupport::SocketFile listening(socket);

    Importer::Result result;
    {
        const testsupport::HangGuard guard("importing special files");
        // The bare "/dev/zero" has no font suffix, so it shows up in neither list, while the link
        // named Zero.otf to the same device is reported.
        result = Importer::importFiles({fifo, zero, basic, random, socket, "/dev/zero"}, library, {}, std::nullopt);
    }
    EXPECT_EQ(result.copied, QStringList{library + "/Kestova Test Foundry/Kestova Fix Basic/Basic.ttf"});
    EXPECT_EQ(result.unreadable, (QStringList{"Fifo.ttf (the file could not be opened)",
                                              "Zero.otf (the file could not be opened)",
                                              "Random.ttf (the file could not be opened)",
                                              "Socket.ttf (the file could not be opened)"}));

    // The same inside a dropped folder, with links to nothing and to
    // themselves: each is named, none is left out without a word.
    testsupport::makeLink(path("drop/Dangling.ttf"), QFile::encodeName(path("drop/Gone.ttf")).constData());
    // The link points at itself, so resolving it fails with too many levels of links rather than
    // with a missing file.
    testsupport::makeLink(path("drop/Loop.otf"), QFile::encodeName(path("drop/Loop.otf")).constData());
    {
        const testsupport::HangGuard guard("importing a folder of special files");
        // No known hashes are passed, so the font from the first import counts as new and becomes
        // "Basic 2.ttf": duplicates are judged by the given sets and the current run, not by
        // looking through the library.
        result = Importer::importFiles({path("drop")}, library, {}, std::nullopt);
    }
    EXPECT_EQ(result.copied, QStringList{library + "/Kestova Test Foundry/Kestova Fix Basic/Basic 2.ttf"});
    QStringList named = result.unreadable;
    named.sort();
    EXPECT_EQ(named, (QStringList{"Dangling.ttf (the file could not be opened)",
                                  "Fifo.ttf (the file could not be opened)",
                                  "Loop.otf (the file could not be opened)",
                                  "Random.ttf (the file could not be opened)",
                                  "Socket.ttf (the file could not be opened)",
                                  "Zero.otf (the file could not be opened)"}));
}

// Files whose names are not UTF-8 text cannot be opened by name: a dropped
// folder's others are imported and each such font is named as failed, never
// passed over in silence. Hidden ones, other files and folders named like
// fonts stay unmentioned.
TEST_F(ImportTest, FontsWhoseNamesAreNotUTF8FailByName) {
    const QString basic = dropped("basic-regular.ttf", "drop/Basic.ttf");
    const QByteArray drop = QFile::encodeName(path("drop"));
    const QByteArray font = testsupport::readFile(testsupport::fixture("basic-regular.ttf"));
    // Writes through the system calls with raw bytes, since a QString could not carry these names
    // unchanged. It makes one missing folder level at most, and a parent that exists already is
    // fine. A failed ASSERT leaves just this lambda, not the test.
    const auto writeRaw = [&](const QByteArray& relative) {
        const QByteArray full = drop + '/' + relative;
        ASSERT_EQ(::mkdir(full.left(full.lastIndexOf('/')).constData(), 0755) == 0 || errno == EEXIST, true);
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << full.toStdString();
        ASSERT_EQ(::write(fd, font.constData(), std::size_t(font.size())), font.size());
        ::close(fd);
    };
    writeRaw("caf\xe9.ttf");
    // The file's own name is valid here; the folder above it is what makes the path undecodable.
    writeRaw("Sub\xff/Inside.otf");
    writeRaw(".hidden\xe9.ttf");
    writeRaw("notes\xe9.txt");
    writeRaw(".cache/d\xe9.ttf");
    ASSERT_EQ(::mkdir((drop + "/Folder\xe9.otf").constData(), 0755), 0);

    const Importer::Result result = Importer::importFiles({path("drop")}, library, {}, std::nullopt);
    EXPECT_EQ(result.copied, QStringList{library + "/Kestova Test Foundry/Kestova Fix Basic/Basic.ttf"});
    QStringList unreadable = result.unreadable;
    unreadable.sort();
    // Names are given relative to the dropped folder, with each undecodable byte written as a
    // backslash, "x" and two capital hex digits, so 0xE9 reads \xE9. Capitals sort first, which
    // puts "Sub" before "caf".
    EXPECT_EQ(unreadable,
              (QStringList{"Sub\\xFF/Inside.otf (its name is not valid UTF-8 text; rename it in the file manager)",
                           "caf\\xE9.ttf (its name is not valid UTF-8 text; rename it in the file manager)"}));
    EXPECT_TRUE(QFileInfo::exists(basic));
}

// A folder inside the drop that cannot be listed is named as failed; the
// fonts beside it are copied. A hidden one stays unmentioned.
TEST_F(ImportTest, AFolderInTheDropThatCannotBeListedIsNamed) {
    dropped("basic-regular.ttf", "drop/Basic.ttf");
    dropped("monospaced.ttf", "drop/Family/Locked/Mono.ttf");
    dropped("monospaced.ttf", "drop/.Hidden/Mono.ttf");
    const QByteArray locked = QFile::encodeName(path("drop/Family/Locked"));
    const QByteArray hidden = QFile::encodeName(path("drop/.Hidden"));
    ASSERT_EQ(::chmod(locked.constData(), 0), 0);
    ASSERT_EQ(::chmod(hidden.constData(), 0), 0);
    // Root may list a folder whatever its mode, and then nothing would fail. The probe detects
    // that and restores both modes before skipping, because GTEST_SKIP returns at once and the
    // home must stay removable.
    if (DIR* opened = ::opendir(locked.constData())) {
        ::closedir(opened);
        ::chmod(locked.constData(), 0755);
        ::chmod(hidden.constData(), 0755);
        GTEST_SKIP() << "file permissions do not hold for this process";
    }
    // The result is kept and checked after both modes are restored, so a failing check cannot
    // leave the folders locked.
    const Importer::Result result = Importer::importFiles({path("drop")}, library, {}, std::nullopt);
    ::chmod(locked.constData(), 0755);
    ::chmod(hidden.constData(), 0755);
    EXPECT_EQ(result.copied, QStringList{library + "/Kestova Test Foundry/Kestova Fix Basic/Basic.ttf"});
    EXPECT_EQ(result.unreadable, QStringList{"Family/Locked (the folder could not be read)"});
}

TEST_F(ImportTest, AFoundryFolderThatExistsIsTakenLetterForLetter) {
    // Differs from the font's foundry name in case alone. The import must reuse this folder rather
    // than make a second one beside it that differs just in capitals.
    folder("Library/KESTOVA TEST FOUNDRY");
    const Importer::Result result = Importer::importFiles(
        {dropped("basic-regular.ttf", "drop/Basic.ttf")}, library, {}, std::nullopt);
    EXPECT_EQ(result.copied, QStringList{library + "/KESTOVA TEST FOUNDRY/Kestova Fix Basic/Basic.ttf"});
}

TEST_F(ImportTest, SkippingByPostScriptNameOnlyWhenNamesAreGiven) {
    const QString basic = variant("basic-regular.ttf", "drop/Basic.ttf");
    const QString pair = dropped("collection.ttc", "drop/Pair.ttc");
    // For knownNames, nullopt switches matching by name off, while an empty set leaves it on with
    // nothing known yet.
    struct Case {
        const char* name;
        QStringList files;
        std::optional<QSet<QString>> knownNames;
        int copied;
        QStringList duplicates;
    };
    // A file is skipped by name when all its fonts are known: the collection holds Regular and
    // Bold, so knowing Regular alone still copies it. Names met during the run count as well,
    // apart from an editor's default such as Untitled1.
    const Case cases[] = {
        {"every name known: skipped though the bytes differ", {basic},
         QSet<QString>{"KestovaFixBasic-Regular"}, 0, {"Basic.ttf"}},
        {"names not given: copied", {basic}, std::nullopt, 1, {}},
        {"one name of the file unknown: copied", {pair}, QSet<QString>{"KestovaFixPair-Regular"}, 1, {}},
        {"all names of the collection known", {pair},
         QSet<QString>{"KestovaFixPair-Regular", "KestovaFixPair-Bold"}, 0, {"Pair.ttc"}},
        {"a second copy in the same import is skipped by its names",
         {basic, variant("basic-regular.ttf", "drop/Again/Basic.ttf")}, QSet<QString>{}, 1, {"Basic.ttf"}},
        // An editor's default name is no evidence of one design: another
        // font left as Untitled1 is a font of its own.
        {"only an editor's default name known: copied", {dropped("untitled-script.ttf", "drop/Script.ttf")},
         QSet<QString>{"Untitled1"}, 1, {}},
        {"two fonts named Untitled1 in one import: both copied",
         {dropped("untitled-plain.ttf", "drop/Plain.ttf"), dropped("untitled-script.ttf", "drop/Other/Script.ttf")},
         QSet<QString>{}, 2, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets an empty library of its own, numbered from Library-0, so copies from
        // earlier cases cannot influence it.
        const QString target = folder(QStringLiteral("Library-%1").arg(n++));
        const Importer::Result result = Importer::importFiles(c.files, target, {}, c.knownNames);
        EXPECT_EQ(result.copied.size(), c.copied);
        EXPECT_EQ(result.duplicates, c.duplicates);
        EXPECT_TRUE(result.unreadable.isEmpty());
    }
}

TEST_F(ImportTest, AFailedCopyLeavesNoEmptyFoldersBehind) {
    const QString basic = dropped("basic-regular.ttf", "drop/Basic.ttf");
    const QString family = library + "/Kestova Test Foundry/Kestova Fix Basic";

    // The library folder cannot take new folders.
    QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Importer::Result result = Importer::importFiles({basic}, library, {}, std::nullopt);
    // Has to be an ASSERT, since the next line reads the first entry.
    ASSERT_EQ(result.unreadable.size(), 1);
    EXPECT_TRUE(result.unreadable[0].startsWith("Basic.ttf (")) << result.unreadable[0].toStdString();
    EXPECT_TRUE(result.copied.isEmpty());
    QFile::setPermissions(library, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // The folders can be made but the bytes cannot be written: a file size
    // limit makes the copy itself fail after its folders exist.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the process may raise it again without privileges. With
    // SIGXFSZ ignored, a write beyond 64 bytes fails with an error instead of ending the process.
    struct rlimit tiny = saved;
    tiny.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    result = Importer::importFiles({basic}, library, {}, std::nullopt);
    EXPECT_EQ(result.unreadable.size(), 1);
    // Both the foundry and the family folder were made for this copy, so the clean-up has to climb
    // two levels.
    EXPECT_TRUE(foldersBelow(library).isEmpty()) << foldersBelow(library).join(", ").toStdString();

    // A family folder that already held files stays.
    ::setrlimit(RLIMIT_FSIZE, &saved);
    writeFile(family + "/Other.ttf", "x");
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    result = Importer::importFiles({basic}, library, {}, std::nullopt);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_EQ(result.unreadable.size(), 1);
    // The other font keeps the family folder alive, and that in turn keeps the foundry folder.
    EXPECT_EQ(foldersBelow(library), (QStringList{"Kestova Test Foundry", "Kestova Test Foundry/Kestova Fix Basic"}));
    EXPECT_TRUE(QFileInfo::exists(family + "/Other.ttf"));
    EXPECT_FALSE(QFileInfo::exists(family + "/Basic.ttf"));
}

// A crash in the middle of a copy leaves no part of the font in the
// library, where it would pass for a whole one. The copying process ends at
// the write that crosses its file-size limit (SIGXFSZ's own action), as it
// would at any other write when it crashes.
TEST_F(ImportTest, ACopyCutShortByACrashLeavesNothingInTheLibrary) {
    const QString basic = dropped("basic-regular.ttf", "drop/Basic.ttf");
    // Half the size puts the limit inside the font, so the write breaks off with some bytes
    // written and some missing. The check for more than 2 bytes keeps that half above zero.
    const qint64 size = QFileInfo(basic).size();
    ASSERT_GT(size, 2);
    const testsupport::HangGuard guard("an import cut short");
    ASSERT_TRUE(testsupport::crashesAtFileSize(rlim_t(size / 2), [&] {
        Importer::importFiles({basic}, library, {}, std::nullopt);
    })) << "the copy was not cut short";
    QStringList left;
    // Hidden and System widen the search to dotted temporary names and to entries that are no
    // regular files. Empty folders are not looked for, since a process that has ended cannot tidy
    // them up.
    QDirIterator it(library, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        left.append(it.next().mid(library.size() + 1));
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();

    // The same import run again without the limit must succeed in the library the crash left
    // behind and take the plain route to a complete, byte-identical copy.
    const Importer::Result result = Importer::importFiles({basic}, library, {}, std::nullopt);
    ASSERT_EQ(result.copied.size(), 1);
    EXPECT_EQ(testsupport::readFile(result.copied[0]), testsupport::readFile(basic));
}

} // namespace
