// Import from other font managers through the model: the panel, the
// statuses, the report and the failures, with the real index, real fonts
// and a real collections file.

#include "LibraryModelTest.h"

#include "ImportTestSupport.h"

#include "library/SQLiteDatabase.h"
#include "QtPrinters.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using modelfixtures::AnsweringChooser;
using modelfixtures::LibraryModelTest;

// Fixture for imports that run to their end: the collections file, the exports and the temporary
// folder all lie below the test's own home, so a test can list whatever an import leaves behind.
class SetImportTest : public LibraryModelTest {
protected:
    void SetUp() override {
        LibraryModelTest::SetUp();
        tmp = home().path(QStringLiteral("tmp"));
        QDir().mkpath(tmp);
        // TMPDIR belongs to the whole process, so its old value is kept for TearDown. Without
        // that, later tests would be pointed at a folder of this one.
        savedTmp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.toUtf8());
        model().collectionStore =
            std::make_shared<CollectionStore>(home().path(QStringLiteral("data/collections.json")), std::nullopt,
                                              std::nullopt);
        // Each new status replaces the last one in the model, so every value is appended here. A
        // test can then check the messages shown on the way after the summary has taken their
        // place.
        QObject::connect(&model(), &AppModel::changed, [this](ModelProperty property) {
            if (property == ModelProperty::status)
                statuses << model().status();
        });
    }
    void TearDown() override {
        qputenv("TMPDIR", savedTmp_);
        LibraryModelTest::TearDown();
    }

    // The path is relative to the home, not to the library folder, and the full path comes back
    // ready to be passed to importSets.
    QString write(const QString& relative, const QByteArray& bytes) {
        const QString path = home().path(relative);
        testsupport::writeFile(path, bytes);
        return path;
    }

    // Reads the model's list rather than the file, so a name appears here only once the model has
    // taken the collection in.
    QStringList collectionNames() {
        QStringList names;
        for (const auto& collection : model().collections())
            names << collection.name;
        return names;
    }

    QString tmp;
    QStringList statuses;

private:
    QByteArray savedTmp_;
};

// The export lists two fonts: one by the path of a file outside the library folder, one by a name
// that matches nothing. One run therefore covers the imported and the missing count together.
TEST_F(SetImportTest, AChosenExportIsReadImportedAndReported) {
    const QString font = put(QStringLiteral("basic-regular.ttf"), home().path(QStringLiteral("Old/Basic.ttf")));
    const QString exportFile = write(QStringLiteral("Work.plist"), plistwriter::xml(QVariantList{QVariantMap{
                                                                    {"name", "Work"},
                                                                    {"fonts", QVariantList{font, "Gone-Regular"}}}}));
    std::vector<ImportPanel> shown;
    // The panel opens in this folder when it exists, so it has to be made before the import is
    // started. The cancelled panel further down runs without it and gets an empty directory.
    QDir().mkpath(QDir::home().filePath(QStringLiteral("Library/FontCollections")));
    // The chooser answers with the export at once and records the panel it was asked to show in
    // shown.
    model().importChooser = std::make_unique<AnsweringChooser>(QStringList{exportFile}, shown);

    model().importFromOtherManager();
    // The call above returns before the import has ended, so the event loop has to turn until its
    // results arrive. The toast carries the final summary, which is why the checks wait for it
    // too.
    ASSERT_TRUE(spinUntil([&] { return collectionNames().contains(QStringLiteral("Work")); }));
    ASSERT_TRUE(spinUntil([&] { return model().toast().has_value(); }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (ImportPanel{QStringLiteral("Import from Another Font Manager"), QStringLiteral("Import"),
                                     QStringLiteral("Choose Font Book collections, a FontExplorer X backup, a "
                                                    "Suitcase set export or vault, or a folder of sets."),
                                     QDir::home().filePath(QStringLiteral("Library/FontCollections")),
                                     {QStringLiteral("Font manager exports (*.collection *.library *.fexbackup "
                                                     "*.fexconfig *.backup *.zip *.plist *.xml *.txt)"),
                                      QStringLiteral("All files (*)")}}));
    // Traced from the export: Basic.ttf is the 1 font imported, Work the 1 collection made, and
    // Gone-Regular the 1 font not found.
    const QString summary = QStringLiteral("Imported 1 font, made 1 collection, 1 font was not found");
    // value(0) gives an empty string if no status was recorded, so the check fails instead of
    // reading past the end. A single item is named here, while several are counted, as in "Reading
    // 2 items".
    EXPECT_EQ(statuses.value(0), QStringLiteral("Reading Work.plist"));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Indexing imported fonts")));
    EXPECT_EQ(model().status(), summary);
    EXPECT_EQ(model().toast(), summary);
    EXPECT_EQ(model().errorMessage(), QStringLiteral("These fonts were not on this computer: Gone-Regular."));
    // The row carries the family name stored inside the font, not the file name Basic.ttf, which
    // shows that the imported file was indexed and the family list reread.
    const auto& rows = model().families();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                            [](const FamilySummary& row) { return row.name == u"Kestova Fix Basic"; }));
}

// One failing item must not stop the others, and the wording changes once every item fails.
// Good.plist names a family and no file, so it makes 1 collection with 0 fonts imported.
TEST_F(SetImportTest, ItemsThatFailAreListedAfterTheOthers) {
    const QString good = write(QStringLiteral("Good.plist"),
                               plistwriter::xml(QVariantList{QVariantMap{{"name", "Good"},
                                                                         {"fonts", QVariantList{"Gill Sans"}}}}));
    // The tag is left open, so the bytes are neither a property list nor well-formed XML.
    const QString bad = write(QStringLiteral("Bad.xml"), "<sets>");
    // Calling importSets directly skips the panel, and waitFor returns when the whole import has
    // ended, so the checks need no spinning.
    QCoro::waitFor(model().importSets({good, bad}));
    EXPECT_EQ(statuses.value(0), QStringLiteral("Reading 2 items"));
    EXPECT_EQ(model().status(), QStringLiteral("Imported 0 fonts, made 1 collection"));
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("Bad.xml could not be read (it is not a property list or XML). It was left exactly as "
                             "it was."));

    // Every item failing: the selection as a whole.
    model().errorMessage.set(std::nullopt);
    // gone.collection was never written, so the two items fail for different reasons. Both reasons
    // are put inside the brackets of one message, and the sentence about leaving things as they
    // were comes once, after them.
    QCoro::waitFor(model().importSets({bad, home().path(QStringLiteral("gone.collection"))}));
    EXPECT_EQ(model().status(), QStringLiteral("Nothing was imported"));
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("The selection could not be read (Bad.xml could not be read (it is not a property list "
                             "or XML). gone.collection could not be read (it is no longer there)). It was left "
                             "exactly as it was."));

    // A failure inside a failure inside the selection's: said once, at the end.
    model().errorMessage.set(std::nullopt);
    // An archive with an empty root is a readable property list that holds no collection. The
    // import gets past the file format and fails one level deeper, which gives the three nested
    // messages.
    plistwriter::Archive empty;
    const QString other = write(QStringLiteral("Other.collection"), plistwriter::Binary::write(empty.root({})));
    QCoro::waitFor(model().importSets({other}));
    EXPECT_EQ(model().errorMessage(),
              QStringLiteral("The selection could not be read (Other.collection could not be read (collection could "
                             "not be read (it is not a Font Book collection))). It was left exactly as it was."));
}

// Every file below a folder, with its size, so a copy into it is seen.
QStringList filesBelow(const QString& folder) {
    QStringList found;
    // Hidden and system entries are included, so a dot file left by a half-finished copy would be
    // listed as well.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Path and size form one string, so a file overwritten with content of another length also
        // makes the lists differ.
        found << it.filePath() + u' ' + QString::number(it.fileInfo().size());
    }
    // QDirIterator promises no order, and the lists are compared element by element.
    found.sort();
    return found;
}

// Whatever is chosen, the library folder has to stay as it was. A relative path given to put lands
// in the library folder, while the chosen files are put below the home.
TEST_F(SetImportTest, FontsBinaryFilesAndFolderMembersNeverReachTheLibrary) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    indexFolder();
    // Taken once, before the first import, and compared after each case, so a copy made by an
    // early case would go on failing the later ones.
    const QStringList libraryBefore = filesBelow(folder);
    const QString refused = QStringLiteral(
        "The selection could not be read (%1 is not a file Kestova knows how to read. Choose a Font Book "
        "collection, a FontExplorer X backup, a Suitcase set export or a folder of sets.). It was left exactly as it "
        "was.");
    // i % 31 runs from 0 to 30, so the bytes cycle from 1 to 31: i = 30 gives 31 and i = 31 gives
    // 1 again. Zero never occurs, so a check for NUL alone would let this file through.
    QByteArray controls;
    for (int i = 0; i < 4096; ++i)
        controls += char(1 + i % 31);
    // The report names the home folder by its last part. cleanPath removes a trailing slash, after
    // which fileName would be empty.
    const QString homeName = QFileInfo(QDir::cleanPath(QDir::homePath())).fileName();
    // Several of the binary cases hold a line with just a slash, which would name the root folder
    // if they were read as a text list. The last case is such a list: it is accepted and makes its
    // collection, but the folders are reported and not imported. It has to stay last, because its
    // collection Root remains and the cases before it expect none.
    const struct {
        const char* what;
        QString path;
        QString message;
        QStringList collections;
    } cases[] = {
        {"a TrueType file", put(QStringLiteral("basic-regular.ttf"), home().path(QStringLiteral("Chosen/A.ttf"))),
         refused.arg(QStringLiteral("A.ttf")), {}},
        {"an OpenType file", put(QStringLiteral("cff-bold-italic.otf"), home().path(QStringLiteral("Chosen/B.otf"))),
         refused.arg(QStringLiteral("B.otf")), {}},
        {"a collection", put(QStringLiteral("collection.ttc"), home().path(QStringLiteral("Chosen/C.ttc"))),
         refused.arg(QStringLiteral("C.ttc")), {}},
        {"a web font", put(QStringLiteral("webfont.woff2"), home().path(QStringLiteral("Chosen/D.woff2"))),
         refused.arg(QStringLiteral("D.woff2")), {}},
        {"a resource font", put(QStringLiteral("resource.dfont"), home().path(QStringLiteral("Chosen/E.dfont"))),
         refused.arg(QStringLiteral("E.dfont")), {}},
        {"a font without an extension", put(QStringLiteral("basic-regular.ttf"), home().path(QStringLiteral("Chosen/F"))),
         refused.arg(QStringLiteral("F")), {}},
        {"a PostScript font in text", write(QStringLiteral("Chosen/G.pfa"),
                                            "%!PS-AdobeFont-1.0: Basic 001.000\n/FontName /Basic def\n/ def\n"),
         refused.arg(QStringLiteral("G.pfa")), {}},
        {"an image", write(QStringLiteral("Chosen/H.jpg"), QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\n/\n", 14)),
         refused.arg(QStringLiteral("H.jpg")), {}},
        {"control characters without a NUL", write(QStringLiteral("Chosen/I.bin"), controls + "\n/\n"),
         refused.arg(QStringLiteral("I.bin")), {}},
        {"a text export naming the root and home folders", write(QStringLiteral("Chosen/J.txt"), "Set: Root\n/\n~/\n"),
         QStringLiteral("These fonts were not on this computer: / (a folder, not a font file), ") + homeName +
             QStringLiteral(" (a folder, not a font file)."),
         {QStringLiteral("Root")}},
    };
    for (const auto& c : cases) {
        // A message left by the case before could otherwise stand in for one this case failed to
        // give.
        model().errorMessage.set(std::nullopt);
        QCoro::waitFor(model().importSets({c.path}));
        EXPECT_EQ(model().errorMessage(), c.message) << c.what;
        EXPECT_EQ(filesBelow(folder), libraryBefore) << c.what;
        EXPECT_EQ(collectionNames(), c.collections) << c.what;
    }
}

// A backup has to be unpacked before its fonts can be looked up, so an error from the index can
// strike while a scratch folder exists. The folder must go and no collection may be made.
TEST_F(SetImportTest, ADatabaseErrorImportsNothingAndLeavesNoScratchFolder) {
    // Renaming the table makes the index's queries on faces fail. Waiting for the worker ensures
    // that this has happened before the import starts.
    QCoro::waitFor(model().worker->run(
        [](Library& library) { library.database().exec("ALTER TABLE faces RENAME TO faces_elsewhere"); }));
    const QString backup = write(QStringLiteral("Library.fexbackup"),
                                 importtests::zip({{"Fonts/A.otf", "a"}, {"sets.plist", "<plist><array/></plist>"}}));
    QCoro::waitFor(model().importSets({backup}));
    EXPECT_EQ(model().status(), QStringLiteral("Nothing was imported"));
    // An assertion, because the next line dereferences the message.
    ASSERT_TRUE(model().errorMessage().has_value());
    // The rest of the text comes from the database, so only the table's name is checked.
    EXPECT_TRUE(model().errorMessage()->contains(QStringLiteral("faces")));
    // This is where the redirected TMPDIR counts: a scratch folder left behind would show up in
    // tmp.
    EXPECT_TRUE(QDir(tmp).entryList({QStringLiteral("kestova-import-*")}, QDir::Dirs).isEmpty());
    EXPECT_TRUE(collectionNames().isEmpty());
}

// Two quiet ways out: a panel that gives back no paths, and a model without a collections store.
TEST_F(SetImportTest, NothingHappensWithoutAStoreOrACancelledPanel) {
    std::vector<ImportPanel> shown;
    model().importChooser = std::make_unique<AnsweringChooser>(QStringList{}, shown);
    model().importFromOtherManager();
    // No spinning is needed, since the panel is shown before importFromOtherManager returns.
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].directory, QString());

    model().collectionStore.reset();
    const QString good = write(QStringLiteral("Good.plist"),
                               plistwriter::xml(QVariantList{QVariantMap{{"name", "Good"},
                                                                         {"fonts", QVariantList{"Gill Sans"}}}}));
    // Emptied so that the check below sees only the statuses of this import. Without a store not
    // even "Reading Good.plist" may appear.
    statuses.clear();
    QCoro::waitFor(model().importSets({good}));
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_EQ(model().errorMessage(), std::nullopt);
}

} // namespace
