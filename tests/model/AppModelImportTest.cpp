// Importing files and drops, and undoing an add, through the model with the
// real index, real files and the real Trash.

#include "LibraryModelTest.h"

#include "paths/AppPaths.h"
#include "library/LibraryDrop.h"
#include "platform/FontRegistry.h"
#include "QtPrinters.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using modelfixtures::AnsweringChooser;
using modelfixtures::LibraryModelTest;

using testsupport::basicName;

// Keeps the files to import outside the library folder, so a test can tell an imported copy from
// its source and check that the source is left alone.
class ImportModelTest : public LibraryModelTest {
protected:
    // A fixture font outside the library folder, as the user drops it.
    QString download(const QString& fixtureName, const QString& name) {
        // put is given a full path here. Elsewhere it gets a bare name, which lands in the library
        // folder.
        return put(fixtureName, home().path(QStringLiteral("Downloads/")) + name);
    }

    // Compares names exactly, letter case included, unlike undoAdd.
    bool hasFamily(const QString& name) {
        const FamilyList& rows = model().families();
        return std::any_of(rows.begin(), rows.end(), [&](const FamilySummary& row) { return row.name == name; });
    }

    // Where a trashed file is found under the data home. The name is kept as long as the Trash
    // holds no other file of that name.
    QString trashed(const QString& name) { return home().dataHome() + QStringLiteral("/Trash/files/") + name; }
};

TEST_F(ImportModelTest, AFileAndItsCopyAreImportedOnce) {
    const QString file = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString copy = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic copy.ttf"));
    QStringList statuses;
    // The result replaces the opening status before importFiles is done, so the statuses are
    // recorded as they change.
    QObject::connect(&model(), &AppModel::changed, [&](ModelProperty property) {
        if (property == ModelProperty::status) {
            statuses.append(model().status());
        }
    });

    QCoro::waitFor(model().importFiles({file, copy}));
    // value(0) gives an empty string when nothing was recorded, so a missing status fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(statuses.value(0), QStringLiteral("Importing 2 items"));
    // Both files have the same bytes, so the first is copied and the second is counted as already
    // there, although neither was in the library before.
    EXPECT_EQ(model().status(), QStringLiteral("Imported 1 font, skipped 1 already in the library"));
    EXPECT_EQ(model().errorMessage(), std::nullopt);
    EXPECT_TRUE(hasFamily(QStringLiteral("Kestova Fix Basic")));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(QFileInfo::exists(copy));

    // Bytes the library holds already are skipped next time too.
    QCoro::waitFor(model().importFiles({home().path(QStringLiteral("Downloads"))}));
    // The folder is searched for fonts: it holds both files, and the bytes of each are known by
    // now, hence 0 imported and 2 skipped.
    EXPECT_EQ(model().status(), QStringLiteral("Imported 0 fonts, skipped 2 already in the library"));
}

TEST_F(ImportModelTest, SkippingByNameFollowsTheSetting) {
    put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    // The index has to know the installed font's PostScript name before an import can be compared
    // with it.
    indexFolder();
    // Other bytes, the same PostScript name.
    const QString other = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic v2.ttf"));
    QFile file(other);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Four bytes at the end change the file's hash and leave its names as they are. The rule about
    // equal bytes therefore cannot skip it, and the rule about names is tested alone.
    file.write(QByteArray(4, '\0'));
    // Closing writes the buffered bytes out, so the import reads the changed file.
    file.close();

    QCoro::waitFor(model().importFiles({other}));
    EXPECT_EQ(model().status(), QStringLiteral("Imported 0 fonts, skipped 1 already in the library"));
    // The same model picks up the new setting at its next import, with no restart.
    AppPaths::setSkipDuplicatesByName(false, defaults());
    QCoro::waitFor(model().importFiles({other}));
    EXPECT_EQ(model().status(), QStringLiteral("Imported 1 font"));
}

TEST_F(ImportModelTest, UnreadableFilesAreListedSixAtMost) {
    struct Case {
        int files;
        const char* tail;
    };
    // Six names fit, so 6 files give no tail, 7 give "and 1 more" and 8 give "and 2 more".
    const Case cases[] = {{6, ""}, {7, "\nand 1 more"}, {8, "\nand 2 more"}};
    for (const Case& c : cases) {
        model().errorMessage.set(std::nullopt);
        QStringList paths;
        for (int i = 1; i <= c.files; ++i) {
            // The files share the same unreadable bytes and differ just in name, so this also
            // shows that equal failures are listed one by one.
            paths.append(download(QStringLiteral("garbage-random.otf"), QStringLiteral("Bad%1.otf").arg(i)));
        }
        QCoro::waitFor(model().importFiles(paths));
        ASSERT_TRUE(model().errorMessage().has_value()) << c.files;
        const QString message = *model().errorMessage();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Some fonts were not imported:\nBad1.otf ("))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\nBad6.otf ("))) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("Bad7.otf"))) << message.toStdString();
        // Each listed file ends with its reason in brackets, so the message ends with a bracket
        // followed by the tail, if there is one.
        EXPECT_TRUE(message.endsWith(QStringLiteral(")") + QString::fromUtf8(c.tail))) << message.toStdString();
        // The heading and six files are seven lines with 6 line breaks between them. The tail adds
        // one more, so 7 and 8 files both give 7.
        EXPECT_EQ(message.count(QLatin1Char('\n')), 6 + (c.files > 6 ? 1 : 0)) << message.toStdString();
    }
}

TEST_F(ImportModelTest, AnImportThatFailsSaysWhy) {
    // The index breaks for real: the read of what it holds fails before any
    // copy, or the sync after the copy cannot write.
    struct Case {
        const char* name;
        const char* breakage;
        // Whether a copy is in the library folder after the failure, which depends on how far the
        // import got before the index broke.
        bool copied;
        // The alert joins the database's error and the statement that failed. A long statement is
        // cut short, which is why the second text stops inside the column list.
        const char* alert;
    };
    const Case cases[] = {
        {"the index cannot be read", "DROP TABLE faces", false,
         "Import failed: no such table: faces in: SELECT DISTINCT hash FROM faces"},
        // The copy stays in the library folder; the next sync lists it.
        {"the sync after the copy fails",
         "CREATE TRIGGER refuse BEFORE INSERT ON faces BEGIN SELECT RAISE(ABORT, 'the disk is full'); END", true,
         "Import failed: the disk is full in: INSERT INTO faces(family_id, path, face_index, hash, size, modified, "
         "added, postscript_name, style, weight, width,\n    i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
        // Runs on the worker and waits for it, so the index is already broken when the import
        // begins.
        model().worker->runSync([&](Library& library) { library.database().exec(c.breakage); });
        model().errorMessage.set(std::nullopt);
        model().status.set(QStringLiteral("Idle"));

        QCoro::waitFor(model().importFiles({file}));
        EXPECT_EQ(model().errorMessage(), QString::fromLatin1(c.alert));
        // Subfolders are searched as well, so the check does not depend on where in the library an
        // import puts its copy.
        QDirIterator copies(folder, {QStringLiteral("*.ttf")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_EQ(copies.hasNext(), c.copied);
        // The sync may leave a status of its own, so the test just rules out one that claims
        // success.
        EXPECT_FALSE(model().status().startsWith(QStringLiteral("Imported"))) << model().status().toStdString();
        EXPECT_FALSE(hasFamily(QStringLiteral("Kestova Fix Basic")));
        EXPECT_TRUE(QFileInfo::exists(file)) << "the dropped file is left as it was";

        // A fresh index for the next case.
        QDir(folder).removeRecursively();
        // The folder is emptied together with the index, so a copy left by one case cannot be
        // counted in the next.
        QDir().mkpath(folder);
        openIndex();
    }
}

TEST_F(ImportModelTest, ThePanelsChoiceIsImported) {
    // Declared outside the choosers because the model's chooser is replaced below and both record
    // their panels here.
    std::vector<ImportPanel> shown;
    const QString file = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    model().importChooser = std::make_unique<AnsweringChooser>(QStringList{file}, shown);
    // Returns before the import is finished, so the family is awaited below.
    model().chooseFilesToImport();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], (ImportPanel{QStringLiteral("Import Fonts"), QStringLiteral("Import"),
                                     QStringLiteral("Choose font files or folders to add to your library."), {}, {}}));
    EXPECT_TRUE(spinUntil([&] { return hasFamily(QStringLiteral("Kestova Fix Basic")); }));

    // Cancelling imports nothing.
    shown.clear();
    model().importChooser = std::make_unique<AnsweringChooser>(QStringList{}, shown);
    model().status.set(QStringLiteral("Idle"));
    model().chooseFilesToImport();
    // There is no event to wait for when nothing should happen. Pending events are handled for up
    // to 50 milliseconds, so an import started by mistake could show its status.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(model().status(), QStringLiteral("Idle"));
}

TEST_F(ImportModelTest, ADropWithoutALibraryFolderThatCannotBeOneExplains) {
    // Takes the folder away from a running model, so the drop is treated as a possible choice of
    // library folder and not as an import.
    model().root.set(std::nullopt);
    const QString file = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    const QString one = home().path(QStringLiteral("One"));
    const QString two = home().path(QStringLiteral("Two"));
    QDir().mkpath(one);
    QDir().mkpath(two);
    struct Case {
        QStringList dropped;
        QString toast;
    };
    // A single file is not a folder, two folders leave open which one is meant, and the home
    // folder is too broad. Each gets its own message.
    const Case cases[] = {
        {{file}, LibraryDrop::noFolderMessage},
        {{one, two}, LibraryDrop::oneFolderMessage},
        {{QDir::homePath()}, LibraryDrop::tooBroadMessage},
    };
    for (const Case& c : cases) {
        model().toast.set(std::nullopt);
        model().importDropped(c.dropped);
        EXPECT_EQ(model().toast(), c.toast);
        EXPECT_EQ(model().root(), std::nullopt);
    }
}

TEST_F(ImportModelTest, ADropOfOneFolderWithoutALibraryFolderMakesItTheLibraryFolder) {
    model().root.set(std::nullopt);
    model().needsLibraryFolder.set(true);
    const QString fonts = home().path(QStringLiteral("My Fonts"));
    put(QStringLiteral("basic-regular.ttf"), fonts + QStringLiteral("/Basic.ttf"));
    model().importDropped({fonts});
    // The model and the setting both hold the canonical path, so a link somewhere above the folder
    // does not make the comparison fail.
    EXPECT_EQ(model().root(), QFileInfo(fonts).canonicalFilePath());
    EXPECT_EQ(defaults().value(AppPaths::libraryRootKey).toString(), QFileInfo(fonts).canonicalFilePath());
    // The folder is adopted at once, but its fonts are listed after a sync.
    EXPECT_TRUE(spinUntil([&] { return hasFamily(QStringLiteral("Kestova Fix Basic")); }));
    // The dropped folder's file stays where it is.
    EXPECT_TRUE(QFileInfo::exists(fonts + QStringLiteral("/Basic.ttf")));
}

TEST_F(ImportModelTest, UndoAddTrashesTheFamilyAndTurnsItOffFirst) {
    // Placed two folders deep, so the test can check that folders left empty by the undo are
    // removed too.
    const QString file = put(QStringLiteral("basic-regular.ttf"), QStringLiteral("Kestova/Basic/Basic.ttf"));
    // A second font stays behind, so the library folder is not empty after the undo.
    put(QStringLiteral("monospaced.ttf"), QStringLiteral("Mono.ttf"));
    indexFolder();
    model().setActive(true, {family(QStringLiteral("Kestova Fix Basic"))});
    settle();
    // The font must really be visible to other programs first, or its absence after the undo would
    // show nothing.
    ASSERT_TRUE(testsupport::fcList().contains(basicName));

    // Letter case does not matter.
    EXPECT_TRUE(QCoro::waitFor(model().undoAdd(QStringLiteral("kestova fix BASIC"))));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Kestova")));
    EXPECT_TRUE(QFileInfo::exists(trashed(QStringLiteral("Basic.ttf"))));
    EXPECT_FALSE(testsupport::fcList().contains(basicName));
    // The record of the activation has to go with the file, so that none is left pointing at a
    // font in the Trash.
    EXPECT_TRUE(storedRecords().empty());
    EXPECT_FALSE(hasFamily(QStringLiteral("Kestova Fix Basic")));

    // A name that matches no family does nothing, not even a sync.
    model().status.set(QStringLiteral("Idle"));
    EXPECT_FALSE(QCoro::waitFor(model().undoAdd(QStringLiteral("Nothing Like It"))));
    EXPECT_EQ(model().status(), QStringLiteral("Idle"));
}

TEST_F(ImportModelTest, UndoAddLeavesTheFilesOfWatchedFoldersAlone) {
    const QString watched = home().path(QStringLiteral("Watched"));
    // One family is split over two places: the condensed face in the library folder and the
    // expanded one in a watched folder.
    const QString inside = put(QStringLiteral("width-condensed.ttf"), QStringLiteral("Width/Condensed.ttf"));
    const QString theirs = put(QStringLiteral("width-expanded.ttf"), watched + QStringLiteral("/Expanded.ttf"));
    model().extraRoots.set({watched});
    // Changing the watched folders on the model does not list their fonts by itself, so a sync is
    // run before the undo.
    QCoro::waitFor(model().sync(QStringLiteral("Checking"), false));
    ASSERT_TRUE(hasFamily(QStringLiteral("Kestova Fix Width")));

    // False does not mean that nothing happened: the library's own file is gone, but the family
    // remains because the watched folder still holds a face of it.
    EXPECT_FALSE(QCoro::waitFor(model().undoAdd(QStringLiteral("Kestova Fix Width"))));
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_TRUE(QFileInfo::exists(theirs));
    EXPECT_FALSE(QFileInfo::exists(trashed(QStringLiteral("Expanded.ttf"))));
    EXPECT_TRUE(hasFamily(QStringLiteral("Kestova Fix Width")));
}

TEST_F(ImportModelTest, WithoutALibraryFolderNothingIsImportedOrUndone) {
    const QString file = download(QStringLiteral("basic-regular.ttf"), QStringLiteral("Basic.ttf"));
    model().root.set(std::nullopt);
    // A known text, so that even a short-lived start of an import, which would announce itself in
    // the status, leaves a trace.
    model().status.set(QStringLiteral("Idle"));
    QCoro::waitFor(model().importFiles({file}));
    EXPECT_EQ(model().status(), QStringLiteral("Idle"));
    // The same answer as for a name that matches no family, so callers need no separate check for
    // a missing library folder.
    EXPECT_FALSE(QCoro::waitFor(model().undoAdd(QStringLiteral("Kestova Fix Basic"))));
}

} // namespace
