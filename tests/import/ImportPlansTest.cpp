// Recognising chosen items and building their plans: Font Book files,
// backups (zip archives unpacked into a scratch folder), set exports, text
// exports, vaults and folders.

#include "import/LibraryImport.h"

#include "FullDisk.h"
#include "ImportTestSupport.h"
#include "PeakMemory.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace LibraryImport;
using importtests::ImportTest;

// Plans items that the tests write below the fixture's home folder, and turns a thrown Problem
// into a value, so that expected problems can sit in a table and be compared with EXPECT_EQ.
class PlanTest : public ImportTest {
protected:
    // The problem that planning the item throws, or nothing.
    std::optional<Problem> problemOf(const QString& path) {
        // The finished plan is dropped, and with it the scratch path that removeScratch needs, so
        // use this for items that are expected to fail. An exception of another type passes
        // through and fails the test.
        try {
            plan(url(path));
        } catch (const Problem& problem) {
            return problem;
        }
        return std::nullopt;
    }

    // Gives the smallest set export the tests need: an XML property list whose top value is an
    // array holding one dictionary, with the set's name and its font texts. Each text may be a
    // path or a font name, since the reader sorts them.
    QByteArray setList(const QStringList& fonts, const QString& name = QStringLiteral("Work")) {
        QVariantList list;
        for (const QString& font : fonts)
            list << font;
        return plistwriter::xml(QVariantList{QVariantMap{{"name", name}, {"fonts", list}}});
    }
};

TEST_F(PlanTest, ItemsAreRecognisedByFolderAndExtension) {
    const QString fonts = home().path("fonts");
    write("fonts/A.otf", "x");

    const QString upper = write("Fonts.PLIST", setList({fonts + "/A.otf"}));
    const QString lower = write("Fonts.plist", setList({fonts + "/A.otf"}));
    const Plan upperPlan = plan(url(upper));
    // Comparing whole plans also covers what the field checks below leave out. The two items
    // differ in nothing but the case of their extension.
    EXPECT_EQ(upperPlan, plan(url(lower)));
    EXPECT_EQ(upperPlan.source, Source::fontExplorer);
    ASSERT_EQ(upperPlan.sets.size(), 1u);
    EXPECT_EQ(upperPlan.sets[0].files, QList<QUrl>{url(fonts + "/A.otf")});

    // Property lists behind backup extensions, and a 3-byte backup.
    const QString zipPlist = write("Backup.ZIP", setList({"Futura-Bold"}));
    // The contents decide here, not the extension: the bytes are an XML property list, so they are
    // read as a set export although the name says zip. "Futura-Bold" is no location, so it lands
    // among the PostScript names.
    EXPECT_EQ(plan(url(zipPlist)).sets[0].postScriptNames, QStringList{"Futura-Bold"});
    const QString tiny = write("tiny.backup", "abc");
    // Three bytes are fewer than the four that open a zip entry, so the check of the first bytes
    // has to cope with a short read and then fall through to the property-list and XML readers.
    EXPECT_EQ(problemOf(tiny), Problem::unreadable("tiny.backup", "it is not a property list or XML"));
    const QString empty = write("empty.fexbackup", "");
    // An empty file gets a different reason from the three-byte one above, so the two cases must
    // stay apart.
    EXPECT_EQ(problemOf(empty), Problem::unreadable("empty.fexbackup", "the file could not be opened"));

    // Each row is an item that yields no plan, with the exact problem expected. The items are made
    // while the table is initialised, so all of them exist before the loop plans the first;
    // "gone.collection" is deliberately not written.
    const struct {
        const char* what;
        QString path;
        std::optional<Problem> problem;
    } cases[] = {
        {"gone", home().path("gone.collection"), Problem::unreadable("gone.collection", "it is no longer there")},
        {"database", write("Library.fexdb", "x"), Problem::fontExplorerDatabase()},
        {"broken xml", write("Sets.xml", "<sets><set>"), Problem::unreadable("Sets.xml", "it is not a property list or XML")},
        {"nothing found in an export", write("Nothing.plist", plistwriter::xml(QVariantMap{{"a", qint64(1)}})),
         Problem::nothingFound("Nothing.plist")},
        {"a collection that is a folder", [&] {
             // The lambda is called on the spot: it makes the folder and then yields its path as
             // the row's value. The name claims a collection file, so the item's type has to be
             // looked at as well as its extension.
             QDir().mkpath(home().path("Work.collection"));
             return home().path("Work.collection");
         }(), Problem::unreadable("Work.collection", "it is a folder")},
        {"an empty folder", [&] {
             QDir().mkpath(home().path("Empty"));
             return home().path("Empty");
         }(), Problem::nothingFound("Empty")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf(c.path), c.problem) << c.what;
}

// Items that are no regular file, chosen for import under every name that
// leads to a different reader: each is an unknown format, at once, without
// waiting for a writer or reading a device without end.
TEST_F(PlanTest, SpecialFilesChosenForImportAreUnknownFormats) {
    QDir().mkpath(home().path("special"));
    // Takes a bare name, so that the same text serves both to make the item and, further down, as
    // the name the expected problem carries.
    const auto at = [&](const char* name) { return home().path(QStringLiteral("special/") + name); };
    for (const char* name : {"fifo", "fifo.txt", "fifo.zip", "fifo.plist", "fifo.collection"})
        testsupport::makeFifo(at(name));
    // A link to a device shows what it is when it is followed. The device has no end, so a reader
    // that asks for the whole contents would not come back.
    testsupport::makeLink(at("random.backup"), "/dev/urandom");
    testsupport::makeLink(at("random.xml"), "/dev/urandom");
    testsupport::makeLink(at("zero export"), "/dev/zero");
    // Both sockets are named objects so that they live to the end of the test; a temporary would
    // be destroyed at the end of its own statement, before the items are planned.
    const testsupport::SocketFile socket(at("socket.fexbackup"));
    const testsupport::SocketFile textSocket(at("socket.txt"));
    // Repeats the names used above: five FIFOs, three links and two sockets. An item added there
    // has to be added here too, or it is made and not checked.
    const QStringList names{"fifo",       "fifo.txt",   "fifo.zip",    "fifo.plist",       "fifo.collection",
                            "random.backup", "random.xml", "zero export", "socket.fexbackup", "socket.txt"};
    // Opening a FIFO for reading normally waits for a writer, so a reader that opens first and
    // checks later would hang rather than fail. The guard stays in scope to the end of the test
    // and so covers the direct backupPlan call as well.
    const testsupport::HangGuard guard("planning special files");
    // The problem carries the name of the chosen item, not that of a link's target: "random.xml"
    // is expected, not "urandom".
    for (const QString& name : names)
        EXPECT_EQ(problemOf(at(name.toUtf8().constData())), Problem::unknownFormat(name)) << name.toStdString();
    EXPECT_EQ(problemOf("/dev/zero"), Problem::unknownFormat("zero"));
    // The backup reader refuses one by itself too, should one be swapped in
    // after the item was recognised.
    try {
        // Calling backupPlan directly skips the recognition step that refused this item in the
        // loop, so its own check is what has to throw here.
        backupPlan(url(at("fifo.zip")));
        ADD_FAILURE() << "a plan of a FIFO";
    } catch (const Problem& problem) {
        EXPECT_EQ(problem, Problem::unknownFormat("fifo.zip"));
    }
    // Refusing an item must leave no scratch folder, whichever of the two checks refused it.
    EXPECT_TRUE(scratchFolders().isEmpty());
}

// PostScript Type 1 fonts in their text form would read as text exports of
// sets named after their lines.
TEST_F(PlanTest, TextType1FontsAreUnknownFormats) {
    // The two rows cover two header forms, one with the .pfa extension and one without any, so the
    // header has to be recognised with no help from the name. A line such as "/FontName
    // /Univers-Bold def" starts with a slash and could otherwise pass for a file path.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Garamond.pfa", "%!PS-AdobeFont-1.0: Garamond-Regular 001.000\n%%CreationDate: 1990\n"
                         "/FontName /Garamond-Regular def\ncurrentfile eexec\n"},
        {"Univers", "%!FontType1-1.1: Univers-Bold 001.000\n/FontName /Univers-Bold def\n"},
    };
    for (const auto& c : cases) {
        const QString path = write(c.name, c.bytes);
        EXPECT_EQ(problemOf(path), Problem::unknownFormat(c.name)) << c.name;
    }
}

// What a text export may hold: a NUL anywhere in the start, or more than a
// tenth of control characters, makes the bytes binary; and a font file is
// never read as text, whatever its bytes.
TEST_F(PlanTest, BinaryBytesAndFontFilesAreNoTextExports) {
    // These 19 bytes are a valid text export with one set, "Sans". The rows below add to them or
    // rename them, so a refusal comes from the added bytes or from the extension and not from the
    // lines.
    const QByteArray lines("Set: Sans\n/f/A.otf\n");
    // Fills up to 100 bytes with spaces, so the number of control bytes is also their percentage:
    // 19 bytes of lines, 10 controls and 71 spaces make exactly a tenth. The controls must leave
    // room, at most 81 bytes.
    const auto padded = [&](const QByteArray& controls) {
        QByteArray bytes = lines + controls;
        return bytes + QByteArray(100 - bytes.size(), ' ');
    };
    // Ten controls in 100 bytes pass and eleven do not, so the tenth itself is allowed. The two
    // line feeds in the text cannot count as controls, or the first row would hold twelve. A
    // single NUL is enough to refuse, and the two font rows carry readable text, so their
    // extension alone refuses them in either case.
    const struct {
        const char* name;
        QByteArray bytes;
        bool text;
    } cases[] = {
        {"tenth.txt", padded(QByteArray(10, '\x01')), true},
        {"more.txt", padded(QByteArray(11, '\x01')), false},
        {"nul.txt", padded(QByteArray(1, '\0')), false},
        {"Sans.ttf", lines, false},
        {"Sans.OTF", lines, false},
    };
    for (const auto& c : cases) {
        const QString path = write(c.name, c.bytes);
        if (c.text) {
            // Uses at() so that a plan without sets throws and fails the test, where an index past
            // the end would be undefined.
            EXPECT_EQ(plan(url(path)).sets.at(0).name, QStringLiteral("Sans")) << c.name;
        } else {
            EXPECT_EQ(problemOf(path), Problem::unknownFormat(c.name)) << c.name;
        }
    }
}

TEST_F(PlanTest, TextExportsUpToTheSizeLimit) {
    QByteArray text("Set: Display\n/f/A.otf\n");
    const QString small = write("export", text);
    // An item without an extension is still read as text, and the whole list of sets is compared,
    // so no stray set or member may appear beside "Display".
    EXPECT_EQ(plan(url(small)).sets, (std::vector<FontSet>{FontSet{"Display", {url("/f/A.otf")}, {}, {}}}));

    // Mac OS Roman when the bytes are not UTF-8: 0x8E is "é".
    const QString roman = write("roman.txt", QByteArray("Set: Caf\x8E\n"));
    // The byte 0x8E can only continue a UTF-8 character, not start one, so decoding as UTF-8 fails
    // and the fallback encoding applies to the text.
    EXPECT_EQ(plan(url(roman)).sets.at(0).name, QStringLiteral("Café"));

    // The text limit excludes its own value: a file of exactly textLimit bytes is refused and one
    // byte less is read. This differs from listLimit, which the next test reads at its exact
    // value.
    QByteArray big(textLimit, ' ');
    // Replaces eight spaces with eight characters, so the size stays exactly at the limit. The
    // spaces that follow are trimmed from the heading, which leaves the name "Big".
    big.replace(0, 8, "Set: Big");
    const QString atLimit = write("big.txt", big);
    EXPECT_EQ(problemOf(atLimit), Problem::unknownFormat("big.txt"));
    big.chop(1);
    const QString below = write("below.txt", big);
    EXPECT_EQ(plan(url(below)).sets.at(0).name, QStringLiteral("Big"));
}

// Set exports and collection files are read up to their limit, padded with
// the white space a writer may leave after the end; one byte more and they
// are not read at all.
TEST_F(PlanTest, SetExportsAndCollectionsUpToTheReadLimit) {
    const auto padded = [](QByteArray bytes, qint64 size) {
        // The size asked for must be at least that of the bytes, since the difference becomes the
        // count of spaces.
        bytes.append(QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    const QByteArray sets = setList({"/f/A.otf"});
    // The last argument asks for the XML form. Spaces after the closing tag do no harm there,
    // while a binary property list keeps its trailer in the last bytes of the file and would be
    // broken by padding.
    const QByteArray collection = importtests::collection({{"NSFontCollectionName", "Work"}},
                                                          {{QStringLiteral("Sans"), std::nullopt, std::nullopt}}, false);
    EXPECT_EQ(plan(url(write("sets.plist", padded(sets, listLimit)))).sets.at(0).files, QList<QUrl>{url("/f/A.otf")});
    EXPECT_EQ(plan(url(write("Work.collection", padded(collection, listLimit)))).sets.at(0).families,
              QStringList{"Sans"});
    // The list itself is intact and only the padding grew by a byte, so the refusal comes from the
    // size. It is worded as contents that are no property list, with no word about the limit.
    EXPECT_EQ(problemOf(write("sets.plist", padded(sets, listLimit + 1))),
              Problem::unreadable("sets.plist", "it is not a property list or XML"));
    // For a collection only the kind of problem is fixed, so the wording of the reason may change
    // without breaking this test.
    const std::optional<Problem> large = problemOf(write("Work.collection", padded(collection, listLimit + 1)));
    ASSERT_TRUE(large);
    EXPECT_EQ(large->kind(), Problem::Kind::unreadable);
}

TEST_F(PlanTest, FontBookItems) {
    const QString dir = home().path("FontCollections");
    // The five descriptors cover the order of preference: a file URL wins over both names, a
    // PostScript name wins over the family, and the family counts when it stands alone. The last
    // two hold only empty texts and must add nothing.
    write("FontCollections/Work.collection",
          importtests::collection({}, {{"Basic", "Basic-Regular", "file:///f/Basic.ttf"},
                                       {"Serif", "Serif-Bold", std::nullopt},
                                       {"Only Family", std::nullopt, std::nullopt},
                                       {std::nullopt, "", std::nullopt},
                                       {"", std::nullopt, std::nullopt}}));
    const Plan one = plan(url(dir + "/Work.collection"));
    EXPECT_EQ(one.source, Source::fontBook);
    // The collection stores no name of its own here, so the set takes the file's name without its
    // extension. Basic-Regular and Serif must not appear, as a better reference was used for each.
    EXPECT_EQ(one.sets, (std::vector<FontSet>{FontSet{"Work", {url("/f/Basic.ttf")}, {"Only Family"}, {"Serif-Bold"}}}));

    // A folder of collections: one bad file among two gives a note.
    write("FontCollections/Broken.library", "not an archive");
    const Plan folder = plan(url(dir));
    EXPECT_EQ(folder.sets.size(), 1u);
    // The note gives the name without the extension, whereas the problem for a lone broken file
    // below keeps it.
    EXPECT_EQ(folder.notes, QStringList{"Broken could not be read, so it was skipped."});

    // A single undecodable file is the item's failure, named after it.
    const QString lone = home().path("Lone");
    write("Lone/Broken.collection", "not an archive");
    const std::optional<Problem> problem = problemOf(lone);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind(), Problem::Kind::unreadable);
    EXPECT_EQ(problem->name(), "Broken.collection");

    // Only smart collections: notes and no sets, which is no failure.
    write("Smart/Recent.collection", importtests::collection({{"FBIsSmartCollectionKey", true}}, {}));
    // The flag turns the file into a note instead of a set. Planning must still succeed, so that
    // the note can reach the user.
    const Plan smart = plan(url(home().path("Smart")));
    EXPECT_TRUE(smart.sets.empty());
    EXPECT_EQ(smart.notes, QStringList{"Recent is a smart collection, a saved search rather than a list, so it was "
                                       "skipped."});
}

TEST_F(PlanTest, SuitcaseVaults) {
    // The file under b is written before the one under a, so the expected order below comes from
    // sorting and not from creation. The index.db beside them is no font and must not be listed.
    write("Main.fontvault/b/B.otf", "x");
    write("Main.fontvault/a/A.ttf", "x");
    write("Main.fontvault/index.db", "x");
    const Plan vault = plan(url(home().path("Main.fontvault")));
    EXPECT_EQ(vault.source, Source::suitcase);
    EXPECT_TRUE(vault.sets.empty());
    EXPECT_EQ(vault.looseFiles, (QList<QUrl>{url(home().path("Main.fontvault/a/A.ttf")),
                                             url(home().path("Main.fontvault/b/B.otf"))}));
    EXPECT_EQ(vault.notes, QStringList{"Suitcase keeps its sets in a private format. To bring them too, drag each set "
                                       "from Suitcase to a folder in the file manager, then import that folder."});
    // A vault without any fonts still gives a plan with the same note, unlike an ordinary empty
    // folder, which is reported as holding nothing.
    QDir().mkpath(home().path("Empty.fontvault"));
    EXPECT_EQ(plan(url(home().path("Empty.fontvault"))).notes, vault.notes);
}

// Font files and set folders whose names are not UTF-8 text, written by
// their bytes: nothing opens them by name, and the plan says so.
TEST_F(PlanTest, FontsWhoseNamesAreNotUTF8TextAreNamedInTheNotes) {
    const QByteArray root = QFile::encodeName(home().root());
    // Qt cannot remove what it cannot name, so the test removes them itself.
    std::vector<QByteArray> made;
    // Makes a file from a path given in raw bytes, with the folders above it, through POSIX calls
    // so that no conversion of the name takes place. The ASSERT macros return from the function
    // they stand in, so the lambda must return nothing.
    const auto writeRaw = [&](const QByteArray& relative) {
        QByteArray full = root;
        const QList<QByteArray> parts = relative.split('/');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            full += '/' + parts[i];
            // Only folders made by this call are recorded, so each is removed once. EEXIST is
            // expected when an earlier call made the same parent, as with Sets/Serif.
            if (::mkdir(full.constData(), 0755) == 0)
                made.push_back(full);
            else
                ASSERT_EQ(errno, EEXIST) << full.toStdString();
        }
        full += '/' + parts.back();
        // O_EXCL makes the call fail if the file is already there, so a name written twice shows
        // up as an error instead of being recorded twice.
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << full.toStdString();
        ::close(fd);
        made.push_back(full);
    };
    const auto removeRaw = [&] {
        // Runs backwards because parents were recorded before what they hold, and a folder can be
        // removed only once it is empty.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            ::remove(it->constData());
    };
    writeRaw("Sets/Serif/A.otf");
    writeRaw("Sets/Serif/caf\xE9.otf");
    // The literal is split after the escape because a hexadecimal escape takes every hex digit
    // that follows: unsplit, the "e" would become part of the number.
    writeRaw("Sets/Ann\xE9" "e/B.otf");
    // This font lies in a hidden folder and the next item is no font, so neither may give a note
    // although their names are not UTF-8 either.
    writeRaw("Sets/.hidden/d\xE9.otf");
    writeRaw("Sets/notes\xE9.txt");
    const Plan sets = plan(url(home().path("Sets")));
    // The folder with the undecodable name holds one font but gives no set, so Serif is the only
    // one.
    ASSERT_EQ(sets.sets.size(), 1u);
    EXPECT_EQ(sets.sets[0].files, QList<QUrl>{url(home().path("Sets/Serif/A.otf"))});
    const QString note = QStringLiteral(" was not imported: its name is not valid UTF-8 text. Rename it in the file "
                                        "manager, then import it again.");
    QStringList notes = sets.notes;
    // Sorted because the order of the notes is not part of what is checked.
    notes.sort();
    // Each bad byte is shown as a backslash, an x and two hex digits, after the path relative to
    // the chosen folder. That lets the user find the item, since the name cannot be shown as text.
    EXPECT_EQ(notes, (QStringList{"Ann\\xE9e/B.otf" + note, "Serif/caf\\xE9.otf" + note}));

    // An unpacked backup on disk: its fonts with such names are not taken
    // for fonts missing from this computer.
    writeRaw("Old.fex/fonts/A.otf");
    writeRaw("Old.fex/fonts/caf\xE9.otf");
    const Plan fex = plan(url(home().path("Old.fex")));
    EXPECT_EQ(fex.looseFiles, QList<QUrl>{url(home().path("Old.fex/fonts/A.otf"))});
    EXPECT_EQ(fex.notes, QStringList{"fonts/caf\\xE9.otf" + note});

    writeRaw("Old.fontvault/x/\xFF.ttf");
    writeRaw("Old.fontvault/x/Good.ttf");
    const Plan vault = plan(url(home().path("Old.fontvault")));
    EXPECT_EQ(vault.looseFiles, QList<QUrl>{url(home().path("Old.fontvault/x/Good.ttf"))});
    // Looks for the note among others, because a vault also carries the note about Suitcase's
    // private format.
    EXPECT_TRUE(vault.notes.contains("x/\\xFF.ttf" + note)) << vault.notes.join('\n').toStdString();
    removeRaw();
}

TEST_F(PlanTest, BackupsAreUnpackedAndSetsPointedAtTheirFonts) {
    const QString present = home().path("elsewhere/Here.otf");
    write("elsewhere/Here.otf", "x");
    // The three members cover the three outcomes. A.otf is matched by its file name to the
    // unpacked font, Gone.otf is found nowhere and keeps its old path, and the last one exists on
    // this disk and keeps its path too.
    const QByteArray sets = plistwriter::xml(QVariantList{
        QVariantMap{{"name", "Work"},
                    {"fonts", QVariantList{"/Users/someone/Fonts/A.otf", "/Users/someone/Fonts/Gone.otf", present}}}});
    // Besides the two usable fonts the archive holds a bare folder entry, a hidden font and a text
    // file, none of which may turn up as a loose font.
    const QString backup = write("Library.fexbackup", importtests::zip({{"Sets/sets.plist", sets},
                                                                       {"Fonts/", {}},
                                                                       {"Fonts/A.otf", "font a"},
                                                                       {"Fonts/Loose.ttf", "font loose"},
                                                                       {"Fonts/.hidden.ttf", "hidden"},
                                                                       {"notes.txt", "text"}}));
    const Plan unpacked = plan(url(backup));
    EXPECT_EQ(unpacked.source, Source::fontExplorer);
    ASSERT_TRUE(unpacked.scratch);
    // The scratch folder's name differs from run to run, so the expected URLs are built from the
    // path that the plan reports.
    const QString scratch = unpacked.scratch->toLocalFile();
    EXPECT_TRUE(scratch.startsWith(tmp + "/kestova-import-"));
    EXPECT_EQ(QFileInfo(scratch).fileName().size(), QStringLiteral("kestova-import-").size() + 36);
    ASSERT_EQ(unpacked.sets.size(), 1u);
    EXPECT_EQ(unpacked.sets[0].files, (QList<QUrl>{url(scratch + "/Fonts/A.otf"),
                                                   url("/Users/someone/Fonts/Gone.otf"), url(present)}));
    // A.otf is missing here because a set already uses it; a font is loose only when no set names
    // it.
    EXPECT_EQ(unpacked.looseFiles, QList<QUrl>{url(scratch + "/Fonts/Loose.ttf")});
    // The plan's URLs point into the scratch folder, so it has to outlive planning, and whoever
    // holds the plan removes it when finished with the files.
    removeScratch({unpacked});
    EXPECT_TRUE(scratchFolders().isEmpty());

    // Fonts and no set files: loose files only.
    const QString fontsOnly = write("Fonts.zip", importtests::zip({{"A.otf", "a"}}));
    const Plan loose = plan(url(fontsOnly));
    EXPECT_TRUE(loose.sets.empty());
    EXPECT_EQ(loose.looseFiles.size(), 1);
    removeScratch({loose});
}

TEST_F(PlanTest, MembersThatMeetAtOneNameEachKeepTheirFile) {
    // A name the archive repeats, and two names that are not UTF-8 text
    // and so read alike.
    QByteArray archive = importtests::zip({{"Fonts/A.otf", "first a"},
                                           {"Fonts/A.otf", "second a"},
                                           {"Fonts/caf1.otf", "e acute"},
                                           {"Fonts/caf2.otf", "e grave"}});
    // The replacement has the same four bytes in length, so the offsets and name lengths in the
    // archive stay valid. Every occurrence is replaced, which matters because a zip stores each
    // name twice, at the member and in the central directory. The checksums cover contents and not
    // names.
    archive.replace("caf1", "caf\xE9");
    archive.replace("caf2", "caf\xE8");
    const Plan unpacked = plan(url(write("Fonts.zip", archive)));
    QStringList contents;
    // Compares contents and not paths, since members that share a name have to be given differing
    // names on disk and the test does not fix which. A member that overwrote another would show as
    // a missing or doubled text.
    for (const QUrl& file : unpacked.looseFiles)
        contents << QString::fromUtf8(testsupport::readFile(file.toLocalFile()));
    contents.sort();
    EXPECT_EQ(contents, (QStringList{"e acute", "e grave", "first a", "second a"}));
    removeScratch({unpacked});
}

TEST_F(PlanTest, BadArchivesLeaveNoScratchFolder) {
    const QByteArray good = importtests::zip({{"A.otf", "a"}});
    QByteArray corrupt = good;
    // A zip is opened through the directory record at its end, so losing the last ten bytes makes
    // the whole archive unreadable.
    corrupt.chop(10);
    // In the second row "Fonts/.." leads back to the unpack folder and the next ".." leaves it, so
    // looking at the start of a name is not enough. The last row is a sound archive with nothing
    // to import, so its problem is of another kind.
    const struct {
        const char* what;
        QByteArray bytes;
        Problem::Kind kind;
    } cases[] = {
        {"a member outside the folder", importtests::zip({{"../escaped.otf", "a"}}), Problem::Kind::unreadable},
        {"a hidden climb", importtests::zip({{"Fonts/../../escaped.otf", "a"}}), Problem::Kind::unreadable},
        {"an absolute member", importtests::zip({{"/tmp/escaped.otf", "a"}}), Problem::Kind::unreadable},
        {"a cut-off archive", corrupt, Problem::Kind::unreadable},
        {"nothing in it", importtests::zip({{"readme.txt", "a"}}), Problem::Kind::nothingFound},
    };
    for (const auto& c : cases) {
        const QString path = write("bad.zip", c.bytes);
        const std::optional<Problem> problem = problemOf(path);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->kind(), c.kind) << c.what;
        if (c.kind == Problem::Kind::unreadable) {
            EXPECT_EQ(*problem, Problem::unreadable("bad.zip", "the archive could not be opened")) << c.what;
        }
        // Checked for every row, since the last one fails after it has been unpacked and the
        // folder has to be cleaned up on that path too.
        EXPECT_TRUE(scratchFolders().isEmpty()) << c.what;
    }
    // One step up from a scratch folder is the temporary folder, where the first two members would
    // land. The second check looks beside the backup itself.
    EXPECT_FALSE(QFile::exists(tmp + "/escaped.otf"));
    EXPECT_FALSE(QFile::exists(home().path("escaped.otf")));
}

// A backup unpacked on a full disk says so, not that the archive is
// damaged, and leaves no scratch folder.
TEST_F(PlanTest, ABackupUnpackedOnAFullDiskSaysSoAndLeavesNothing) {
    const QString backup = write("Library.fexbackup", importtests::zip({{"Fonts/A.otf", "font a"}}));
    std::optional<Problem> problem;
    {
        // Lives in a block of its own so that the disk is usable again before the checks run. The
        // backup is written earlier for the same reason.
        const testsupport::FullDisk full;
        problem = problemOf(backup);
    }
    ASSERT_TRUE(problem);
    // The reason ends with the system's own text for EFBIG, the error for a write past the
    // permitted file size. strerror gives it in the local encoding, hence fromLocal8Bit.
    EXPECT_EQ(problem->description(),
              Problem::unreadable("Library.fexbackup", QStringLiteral("it could not be unpacked into the temporary "
                                                                      "folder: ") +
                                                           QString::fromLocal8Bit(std::strerror(EFBIG)))
                  .description());
    EXPECT_TRUE(scratchFolders().isEmpty());
}

// Everything below a folder, so anything written beside the scratch folder
// is seen.
QStringList entriesBelow(const QString& folder) {
    QStringList found;
    // Hidden entries, broken links and special files are included, as a leftover could be any of
    // them. Linked folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // The iterator promises no order, and two of these lists are compared as a whole.
    found.sort();
    return found;
}

TEST_F(PlanTest, ArchiveBombsStopAtTheirLimitAndLeaveNothingBehind) {
    using importtests::StoredMember;
    std::vector<StoredMember> many;
    // The loop includes 50,000 itself and so makes 50,001 members, one more than the limit. They
    // hold a byte each, so the count is the only limit they pass.
    for (int i = 0; i <= 50'000; ++i)
        many.push_back(StoredMember{QStringLiteral("f%1.otf").arg(i), "a", 0, quint32(crc32(0, (const Bytef*)"a", 1)), 1});
    std::vector<StoredMember> large;
    // Each member really holds 1,000 zeros but declares 900,000,000 bytes, which is below the
    // limit for one file. Five declare 4.5 billion together, past 4 GB, while four would declare
    // 3.6 billion and fit.
    for (int i = 0; i < 5; ++i)
        large.push_back(importtests::deflatedZeros(QStringLiteral("Fonts/%1.otf").arg(i), 1000, 900'000'000));
    const QString limit = QStringLiteral("Bomb.zip could not be read (%1). It was left exactly as it was.");
    // The first three rows can be refused from the sizes and counts the archive declares. The last
    // declares 1,000 bytes and holds 16 MB, which shows only while it inflates, and the valid
    // member before it may already be on disk by then.
    const struct {
        const char* what;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"more members than the limit", importtests::zipOf(many),
         limit.arg("it holds more than 50,000 files, the most Kestova unpacks from one backup")},
        {"one member declared past the limit",
         importtests::zipOf({importtests::deflatedZeros("Huge.otf", 1000, 1'500'000'000)}),
         limit.arg("one of its files unpacks to more than 1 GB, the most Kestova unpacks for one file")},
        {"members that together pass the limit", importtests::zipOf(large),
         limit.arg("it unpacks to more than 4 GB, the most Kestova unpacks from one backup")},
        {"a member that inflates past what it declares",
         importtests::zipOf({{"Sets/sets.plist", "x", 0, quint32(crc32(0, (const Bytef*)"x", 1)), 1},
                             importtests::deflatedZeros("Fonts/Liar.otf", 16 << 20, 1000)}),
         limit.arg("the archive could not be opened")},
    };
    const QString bomb = home().path("Bomb.zip");
    for (const auto& c : cases) {
        testsupport::writeFile(bomb, c.bytes);
        // Taken after the archive is written, so the archive is part of both lists and any
        // difference comes from planning.
        const QStringList before = entriesBelow(home().root());
        const std::optional<Problem> problem = problemOf(bomb);
        ASSERT_TRUE(problem) << c.what;
        EXPECT_EQ(problem->description(), c.message) << c.what;
        EXPECT_EQ(entriesBelow(home().root()), before) << c.what << ": nothing may stay behind";
    }

    // Unpacked straight: of a member that declares a few bytes and inflates
    // to 256 MB, no more than its size and one piece reach the disk or the
    // memory before it is refused.
    const QString liar = home().path("Liar.zip");
    testsupport::writeFile(liar, importtests::zipOf({importtests::deflatedZeros("Liar.otf", 256u << 20, 16)}));
    const QString into = home().path("Unpacked");
    QString failure;
    const qint64 rise = testsupport::peakRise([&] {
        try {
            // Called directly, without the planning around it that removes the folder after a
            // failure, so that the size of the partly written file can still be read.
            unpackZip(liar, into);
        } catch (const Failure& f) {
            failure = f.description();
        }
    });
    EXPECT_FALSE(failure.isEmpty());
    // The bound is the declared 16 bytes plus one piece of 65,536.
    EXPECT_LE(QFileInfo(into + QStringLiteral("/Liar.otf")).size(), 16 + 65536);
    // Holding the member whole would raise the peak by 256 MB, eight times the 32 MB allowed here.
    EXPECT_LT(rise, qint64(32) << 20);
}

TEST_F(PlanTest, EachUnpackLimitAllowsExactlyItsValue) {
    using importtests::StoredMember;
    // The bytes go into the archive as they are, with a matching checksum and size, so a refusal
    // can only come from the limits, and the stored bytes serve later as the expected contents.
    const auto member = [](const char* name, const QByteArray& bytes) {
        return StoredMember{QString::fromUtf8(name), bytes, 0,
                            quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()))),
                            quint32(bytes.size())};
    };
    // In order: three files, nine bytes in all, four bytes for one file. The first row meets all
    // three exactly with 4 + 4 + 1 bytes. Each other row breaks a single one: four files of a byte
    // each, one file of five bytes, and 4 + 4 + 2 bytes in three files.
    const UnpackLimits limits{3, 9, 4};
    const struct {
        const char* what;
        std::vector<StoredMember> members;
        bool fits;
    } cases[] = {
        {"three files, one of four bytes, nine bytes in all",
         {member("a", "aaaa"), member("b", "bbbb"), member("c", "c")}, true},
        {"four files", {member("a", "a"), member("b", "b"), member("c", "c"), member("d", "d")}, false},
        {"a file of five bytes", {member("a", "aaaaa")}, false},
        {"ten bytes in all", {member("a", "aaaa"), member("b", "bbbb"), member("c", "cc")}, false},
    };
    int number = 0;
    for (const auto& c : cases) {
        const QString archive = write(QStringLiteral("limits/%1.zip").arg(number), importtests::zipOf(c.members));
        // The number goes up here, after the archive's name has used it, so archive and folder
        // share it and no row unpacks into another's folder.
        const QString into = home().path(QStringLiteral("limits/%1").arg(number++));
        bool refused = false;
        // Catches the limit error alone; a failure of any other kind leaves the test and is not
        // mistaken for a refusal.
        try {
            unpackZip(archive, into, limits);
        } catch (const UnpackLimit&) {
            refused = true;
        }
        EXPECT_EQ(refused, !c.fits) << c.what;
        if (c.fits) {
            for (const StoredMember& m : c.members)
                EXPECT_EQ(testsupport::readFile(into + u'/' + m.name), m.stored) << c.what;
        }
    }
}

TEST_F(PlanTest, UnpackingALargeMemberStreamsItToDisk) {
    constexpr quint32 size = 256u << 20;
    const QString backup =
        write("Large.fexbackup", importtests::zipOf({importtests::deflatedZeros("Fonts/Large.otf", size)}));
    // Declared outside the measured lambda because its files are examined and its scratch folder
    // removed after the measurement.
    Plan unpacked;
    const qint64 rise = testsupport::peakRise([&] { unpacked = plan(url(backup)); });
    ASSERT_EQ(unpacked.looseFiles.size(), 1);
    // The full size on disk shows that the low memory peak did not come from a member cut short.
    EXPECT_EQ(QFileInfo(unpacked.looseFiles[0].toLocalFile()).size(), qint64(size));
    // The member is written a piece at a time: its 256 MB never pass
    // through memory at once.
    EXPECT_LT(rise, qint64(32) << 20);
    // Puts the measured value into the test report, where a slow growth can be seen before it
    // reaches the bound.
    RecordProperty("peak_rise_bytes", std::to_string(rise));
    removeScratch({unpacked});
    EXPECT_TRUE(scratchFolders().isEmpty());
}

// An unpacked backup holding a link to its own folder and one to a folder
// elsewhere: neither is walked, so the loop ends and nothing from outside
// comes in.
TEST_F(PlanTest, LinkedFoldersInsideAnUnpackedBackupAreNotWalked) {
    write("Old.fex/fonts/A.otf", "x");
    write("Elsewhere/Outside.otf", "x");
    // The target is relative to the folder holding the link, so it leads from fonts back to
    // Old.fex. If followed, it would list A.otf again below fonts/loop/fonts, and so on.
    testsupport::makeLink(home().path("Old.fex/fonts/loop"), "..");
    testsupport::makeLink(home().path("Old.fex/out"), QFile::encodeName(home().path("Elsewhere")).constData());
    const Plan fex = plan(url(home().path("Old.fex")));
    EXPECT_EQ(fex.looseFiles, QList<QUrl>{url(home().path("Old.fex/fonts/A.otf"))});
}

TEST_F(PlanTest, FoldersOfSetsAndFexFolders) {
    write("Sets/Serif/A.otf", "x");
    const Plan sets = plan(url(home().path("Sets")));
    EXPECT_EQ(sets.source, Source::setFolders);
    EXPECT_EQ(sets.sets.at(0).name, "Serif");

    // An unpacked backup folder: a set naming every font leaves none loose.
    write("Old.fex/fonts/A.otf", "x");
    // The path does not exist on this disk, and the file name alone ties it to fonts/A.otf. The
    // font therefore counts as used and is not loose.
    write("Old.fex/sets.xml", "<sets><set name=\"All\"><file>/elsewhere/A.otf</file></set></sets>");
    const Plan fex = plan(url(home().path("Old.fex")));
    EXPECT_EQ(fex.source, Source::fontExplorer);
    EXPECT_TRUE(fex.looseFiles.isEmpty());
    EXPECT_EQ(fex.sets.at(0).files, QList<QUrl>{url(home().path("Old.fex/fonts/A.otf"))});
    // The folder is read where it stands, so there is nothing to remove afterwards.
    EXPECT_FALSE(fex.scratch);
}

} // namespace
