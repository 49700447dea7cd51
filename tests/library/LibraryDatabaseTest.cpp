/*
 * Checks the database file beneath a library: the tables a new one gets, how older layouts are
 * brought up to date, what a second open changes, and which sentence the user reads when the open
 * fails. Most tests set databasePath, call open() from the fixture, which reads the path at that
 * moment, and then query the result through the library's connection or a second one. Table
 * layouts are turned into lists of strings, so a whole table is compared at once and column order
 * counts. Folder permissions, the default locale and the current folder are shared state, and the
 * tests that change them put them back.
 */
#include "IndexTest.h"

#include "records/Vocabulary.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <functional>
#include <latch>
#include <thread>

namespace {

// "name type notnull default pk" for every column of a table, in order.
std::vector<QString> columns(SQLiteDatabase& db, const QString& table) {
    std::vector<QString> result;
    db.query("SELECT name, type, \"notnull\", COALESCE(dflt_value, '-'), pk FROM pragma_table_info(?)", {table},
             [&](const SQLRow& row) {
                 result.push_back(QStringLiteral("%1 %2 %3 %4 %5")
                                      .arg(row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)));
             });
    return result;
}

// Gives the names alone, for the full-text search table, whose columns are declared without types.
std::vector<QString> names(SQLiteDatabase& db, const QString& table) {
    std::vector<QString> result;
    db.query("SELECT name FROM pragma_table_info(?)", {table},
             [&](const SQLRow& row) { result.push_back(row.text(0)); });
    return result;
}

// The order is part of the check. Entries 0 to 20 are the oldest layout, the one oldFacesTable
// makes, and the five from `added` on are what an upgrade has to supply. The upgrade test cuts
// this list at 21 and 22, so a column inserted further up would shift those cuts.
const std::vector<QString> facesColumns = {
    "id INTEGER 0 - 1",
    "family_id INTEGER 0 - 0",
    "path TEXT 1 - 0",
    "face_index INTEGER 1 - 0",
    "hash TEXT 1 '' 0",
    "size INTEGER 1 0 0",
    "modified REAL 1 0 0",
    "postscript_name TEXT 1 '' 0",
    "style TEXT 1 '' 0",
    "weight REAL 1 0 0",
    "width REAL 1 0 0",
    "italic INTEGER 1 0 0",
    "variable INTEGER 1 0 0",
    "monospaced INTEGER 1 0 0",
    "glyph_count INTEGER 1 0 0",
    "shape_ratio REAL 0 - 0",
    "os2_weight INTEGER 1 0 0",
    "os2_class INTEGER 1 0 0",
    "panose_family INTEGER 1 0 0",
    "panose_serif INTEGER 1 0 0",
    "read_status TEXT 1 'ok' 0",
    "added REAL 1 0 0",
    "caps_only INTEGER 0 - 0",
    "axis_width_min REAL 0 - 0",
    "axis_width_max REAL 0 - 0",
    "traits_read INTEGER 1 0 0",
};

// The faces table as the oldest version made it, with the columns named in
// `extra` after the first 21.
QString oldFacesTable(const QString& extra) {
    // %1 stands directly after read_status, so `extra` must be empty or begin with a comma. It
    // comes before UNIQUE because SQLite wants table constraints after all columns. The two face
    // rows are there to show that an upgrade keeps existing data.
    return QStringLiteral(
               "CREATE TABLE families (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
               " foundry TEXT NOT NULL DEFAULT '', rep_face_id INTEGER);"
               "CREATE TABLE faces (id INTEGER PRIMARY KEY,"
               " family_id INTEGER REFERENCES families(id) ON DELETE SET NULL, path TEXT NOT NULL,"
               " face_index INTEGER NOT NULL, hash TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0,"
               " modified REAL NOT NULL DEFAULT 0, postscript_name TEXT NOT NULL DEFAULT '',"
               " style TEXT NOT NULL DEFAULT '', weight REAL NOT NULL DEFAULT 0, width REAL NOT NULL DEFAULT 0,"
               " italic INTEGER NOT NULL DEFAULT 0, variable INTEGER NOT NULL DEFAULT 0,"
               " monospaced INTEGER NOT NULL DEFAULT 0, glyph_count INTEGER NOT NULL DEFAULT 0, shape_ratio REAL,"
               " os2_weight INTEGER NOT NULL DEFAULT 0, os2_class INTEGER NOT NULL DEFAULT 0,"
               " panose_family INTEGER NOT NULL DEFAULT 0, panose_serif INTEGER NOT NULL DEFAULT 0,"
               " read_status TEXT NOT NULL DEFAULT 'ok'%1, UNIQUE(path, face_index));"
               "INSERT INTO families(id, name) VALUES(1, 'Alpha');"
               "INSERT INTO faces(family_id, path, face_index, hash, size) VALUES(1, '/f/a.otf', 0, 'h1', 10);"
               "INSERT INTO faces(family_id, path, face_index, hash, size) VALUES(1, '/f/b.otf', 0, 'h2', 20);")
        .arg(extra);
}

// SQLite raises this number whenever the schema changes, so two equal readings mean that no CREATE
// or ALTER took effect in between.
std::int64_t schemaVersion(SQLiteDatabase& db) {
    return db.scalarInt("PRAGMA schema_version").value_or(-1);
}

} // namespace

class LibraryDatabaseTest : public IndexTest {};

TEST_F(LibraryDatabaseTest, ANewDatabaseHasEveryTableWithItsColumnsInOrder) {
    databasePath = home().path(QStringLiteral("a/b/c")) + QStringLiteral("/d/e/library.sqlite");
    auto library = open();
    EXPECT_TRUE(QFileInfo::exists(databasePath)) << "missing parent folders are made";
    SQLiteDatabase& db = library->database();

    EXPECT_EQ(columns(db, "faces"), facesColumns);
    EXPECT_EQ(columns(db, "families"), (std::vector<QString>{"id INTEGER 0 - 1", "name TEXT 1 - 0",
                                                              "foundry TEXT 1 '' 0", "rep_face_id INTEGER 0 - 0"}));
    EXPECT_EQ(columns(db, "tags"),
              (std::vector<QString>{"name TEXT 0 - 1", "tag_group TEXT 1 - 0", "is_qems INTEGER 1 - 0"}));
    EXPECT_EQ(columns(db, "family_tags"),
              (std::vector<QString>{"family_id INTEGER 1 - 1", "tag TEXT 1 - 2", "source TEXT 1 - 3",
                                    "confidence REAL 0 - 0", "state TEXT 1 - 0"}));
    EXPECT_EQ(columns(db, "activations"), (std::vector<QString>{"path TEXT 1 - 1", "scope TEXT 1 - 0",
                                                                 "hash TEXT 1 '' 0", "time REAL 1 - 0"}));
    EXPECT_EQ(columns(db, "classify_queue"),
              (std::vector<QString>{"family_id INTEGER 0 - 1", "state TEXT 1 - 0", "model TEXT 0 - 0",
                                    "prompt_version INTEGER 0 - 0", "time REAL 1 - 0", "detail TEXT 0 - 0"}));
    EXPECT_EQ(names(db, "family_search"), (std::vector<QString>{"name", "foundry", "styles", "tags"}));
    // The index SQLite makes by itself for UNIQUE(path, face_index) has a name starting with
    // sqlite_autoindex, so the pattern leaves it out and only the named indexes are listed.
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'faces_%' ORDER BY name"),
              (std::vector<QString>{"faces_family", "faces_hash"}));
    EXPECT_EQ(texts(db, "SELECT name FROM sqlite_master WHERE name = 'glyph_coverage'"), std::vector<QString>{});
    // A finished database keeps user_version at 0. A higher number marks a file from a newer
    // version, which the open refuses in a later test.
    EXPECT_EQ(db.scalarInt("PRAGMA user_version"), 0);

    // The search table is full-text, keyed by the family id.
    db.run("INSERT INTO family_search(rowid, name, foundry, styles, tags) VALUES(?,?,?,?,?)",
           {7, QStringLiteral("Grüne Sans"), QString(), QStringLiteral("Bold Regular"), QStringLiteral("Serif")});
    // The lower-case query finds "Grüne" because the tokenizer folds case, and the rowid it
    // returns is the family id, 7.
    EXPECT_EQ(db.scalarInt("SELECT rowid FROM family_search WHERE family_search MATCH ?", {QStringLiteral("grüne")}), 7);
}

// One old layout: extraColumns is passed to oldFacesTable, and columnsAfter is the full column
// list expected once the library has opened the file.
struct UpgradeCase {
    const char* name;
    const char* extraColumns;
    std::vector<QString> columnsAfter;
};

TEST_F(LibraryDatabaseTest, OlderDatabasesGainTheMissingColumnsWithTheirDefaults) {
    // ALTER TABLE can add a column only at the end. A table that lacks just `added` therefore ends
    // with it, which gives entries 0 to 20, then 22 to 25, then 21.
    std::vector<QString> addedLast(facesColumns.begin(), facesColumns.begin() + 21);
    addedLast.insert(addedLast.end(), facesColumns.begin() + 22, facesColumns.end());
    addedLast.push_back(facesColumns[21]);
    const UpgradeCase cases[] = {
        {"the oldest layout", "", facesColumns},
        {"lacks only traits_read",
         ", added REAL NOT NULL DEFAULT 0, caps_only INTEGER, axis_width_min REAL, axis_width_max REAL",
         facesColumns},
        {"lacks only added",
         ", caps_only INTEGER, axis_width_min REAL, axis_width_max REAL, traits_read INTEGER NOT NULL DEFAULT 0",
         addedLast},
    };
    for (const UpgradeCase& c : cases) {
        // Each case needs a fresh file. The log and shared memory files go too, since SQLite would
        // otherwise find an earlier database's log beside the new one.
        QFile::remove(databasePath);
        QFile::remove(databasePath + "-wal");
        QFile::remove(databasePath + "-shm");
        {
            // The inner block closes this connection before the library opens the same file.
            SQLiteDatabase old(databasePath);
            old.exec(oldFacesTable(QString::fromUtf8(c.extraColumns)).toStdString());
        }
        auto library = open();
        SQLiteDatabase& db = library->database();
        EXPECT_EQ(columns(db, "faces"), c.columnsAfter) << c.name;
        // `added` is REAL and prints as 0.0, `traits_read` is INTEGER and prints as 0. The columns
        // without a default stay null in old rows and show as "-".
        EXPECT_EQ(texts(db, "SELECT path || ' ' || hash || ' ' || size || ' ' || added || ' ' || traits_read || ' ' || "
                            "COALESCE(caps_only, '-') || ' ' || COALESCE(axis_width_min, '-') FROM faces ORDER BY path"),
                  (std::vector<QString>{"/f/a.otf h1 10 0.0 0 - -", "/f/b.otf h2 20 0.0 0 - -"}))
            << c.name;
        // The old file had no tags table at all, so this also shows that missing tables are made
        // and filled during an upgrade.
        EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM tags"), 28) << c.name;
    }
}

TEST_F(LibraryDatabaseTest, ReopeningChangesNoSchemaAndNoRows) {
    std::int64_t version = 0;
    {
        auto library = open();
        SQLiteDatabase& db = library->database();
        db.run("INSERT INTO families(id, name, foundry) VALUES(1, 'Alpha', 'Acme')");
        db.run("INSERT INTO faces(family_id, path, face_index, added, traits_read) VALUES(1, '/f/a.otf', 0, 5.5, 1)");
        db.run("INSERT INTO activations(path, scope, time) VALUES('/f/a.otf', 'session', 1)");
        // Read last, after all the set-up of the first open. The library closes at the end of this
        // block, so the next open() is a real reopening.
        version = schemaVersion(db);
    }
    auto library = open();
    SQLiteDatabase& db = library->database();
    EXPECT_EQ(schemaVersion(db), version) << "an ALTER or CREATE ran again";
    EXPECT_EQ(texts(db, "SELECT name || foundry FROM families"), std::vector<QString>{"AlphaAcme"});
    // The joined text is the path, then 5.5, then 1. Had the reopening reset the columns to their
    // defaults, it would end in 0.00 instead.
    EXPECT_EQ(texts(db, "SELECT path || added || traits_read FROM faces"), std::vector<QString>{"/f/a.otf5.51"});
    EXPECT_EQ(texts(db, "SELECT scope FROM activations"), std::vector<QString>{"session"});
}

TEST_F(LibraryDatabaseTest, TheTagTableHoldsTheVocabularyAndFollowsIt) {
    {
        auto library = open();
        SQLiteDatabase& db = library->database();
        EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM tags"), 28);
        // Group and flag are read as one text: "Class1" is the group Class with is_qems set to 1.
        EXPECT_EQ(db.scalarText("SELECT tag_group || is_qems FROM tags WHERE name = 'Sans Serif'"), "Class1");
        EXPECT_EQ(db.scalarText("SELECT tag_group || is_qems FROM tags WHERE name = 'Serif'"), "Class0");
        EXPECT_EQ(db.scalarText("SELECT tag_group || is_qems FROM tags WHERE name = 'All Caps'"), "Format0");
        std::vector<QString> expected;
        for (const TagDefinition& definition : Vocabulary::all()) {
            expected.push_back(definition.name);
        }
        // Both sides must be in the same order before they are compared. For ASCII names,
        // QString's order and SQLite's default byte order agree.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts(db, "SELECT name FROM tags ORDER BY name"), expected);
        // A stored row that disagrees with the vocabulary, and a retired tag.
        db.run("UPDATE tags SET tag_group = 'Style', is_qems = 1 WHERE name = 'Serif'");
        db.run("INSERT INTO tags(name, tag_group, is_qems) VALUES('Retired', 'Class', 0)");
    }
    auto library = open();
    SQLiteDatabase& db = library->database();
    // The open writes the vocabulary's values over a row that disagrees with them, but leaves a
    // row whose name the vocabulary no longer has.
    EXPECT_EQ(db.scalarText("SELECT tag_group || is_qems FROM tags WHERE name = 'Serif'"), "Class0");
    EXPECT_EQ(db.scalarInt("SELECT COUNT(*) FROM tags WHERE name = 'Retired'"), 1);
}

TEST_F(LibraryDatabaseTest, DeletingAFamilyTakesItsTagsAndQueueRowAndFreesItsFaces) {
    auto library = open();
    SQLiteDatabase& db = library->database();
    // The family_tags rows name no columns, so they depend on the order family_id, tag, source,
    // confidence, state.
    db.exec("INSERT INTO families(id, name) VALUES(1, 'Alpha'), (2, 'Beta');"
            "INSERT INTO faces(family_id, path, face_index) VALUES(1, '/a.otf', 0), (2, '/b.otf', 0);"
            "INSERT INTO family_tags VALUES(1, 'Serif', 'qem', NULL, 'added'), (2, 'Serif', 'qem', NULL, 'added');"
            "INSERT INTO classify_queue(family_id, state, time) VALUES(1, 'pending', 1), (2, 'pending', 1);");
    // This one statement must have all three effects. The face outlives its family with a null
    // family_id, so the file stays indexed. Foreign key rules work only on a connection that has
    // them turned on, and SQLite's usual default is off.
    db.run("DELETE FROM families WHERE id = 1");
    EXPECT_EQ(texts(db, "SELECT family_id FROM family_tags"), std::vector<QString>{"2"});
    EXPECT_EQ(texts(db, "SELECT family_id FROM classify_queue"), std::vector<QString>{"2"});
    EXPECT_EQ(texts(db, "SELECT path || ' ' || COALESCE(family_id, '-') FROM faces ORDER BY path"),
              (std::vector<QString>{"/a.otf -", "/b.otf 2"}));
}

TEST_F(LibraryDatabaseTest, AFolderThatCannotBeMadeFailsTheOpen) {
    testsupport::writeFile(home().path(QStringLiteral("blocker")), "not a folder");
    // "blocker" is a plain file, so no folder can be made below it and the open has to stop before
    // SQLite is asked for anything.
    databasePath = home().path(QStringLiteral("blocker")) + QStringLiteral("/sub/library.sqlite");
    // SQLError is caught ahead of Failure so that an error from the database can be told apart
    // from one about the folder.
    try {
        open();
        FAIL() << "opened below a file";
    } catch (const SQLError&) {
        FAIL() << "the folder error should come first";
    } catch (const Failure& failure) {
        EXPECT_TRUE(failure.description().contains(QStringLiteral("/blocker"))) << failure.description().toStdString();
    }
}

TEST_F(LibraryDatabaseTest, TheFolderErrorsTellTheUserWhatToDo) {
    // A default-constructed QLocale is a copy of the current default, kept here to be put back.
    // The default is changed only while the error is made, so on a machine with other separators
    // the expected comma relies on the number being formatted in the constructor.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const Library::LibraryEmpty empty(QStringLiteral("/fonts"), 1234);
    QLocale::setDefault(saved);
    EXPECT_EQ(empty.description(),
              QStringLiteral("The library folder is empty, but Kestova has 1,234 font files on its list. If the folder "
                             "is on a drive that has not finished connecting, it reopens by itself. To clear the list, "
                             "choose Clear List."));
    EXPECT_EQ(empty.knownFiles, 1234);

    // A session with LANG=C still groups digits, the English way.
    QLocale::setDefault(QLocale::c());
    // Qt's C locale leaves out group separators and would give 1234, so the text cannot simply use
    // the default locale here.
    const Library::LibraryEmpty plain(QStringLiteral("/fonts"), 1234);
    QLocale::setDefault(saved);
    EXPECT_TRUE(plain.description().contains(QStringLiteral("Kestova has 1,234 font files"))) << plain.description().toStdString();

    // The last argument selects the sentence: true for a folder that is gone, false for one that
    // is there but cannot be read.
    const Library::LibraryUnreadable missing(QStringLiteral("/fonts"), QStringLiteral("No such file or directory"), true);
    EXPECT_EQ(missing.description(),
              QStringLiteral("The library folder is not there (No such file or directory). If it is on an external "
                             "drive or a network share, connect it again and Kestova will pick it up."));
    const Library::LibraryUnreadable denied(QStringLiteral("/fonts"), QStringLiteral("Permission denied"), false);
    EXPECT_EQ(denied.description(),
              QStringLiteral("The library folder could not be read (Permission denied). If the system asked about "
                             "Desktop access, allow it in the system settings > Privacy & Security > Files and "
                             "Folders, then rescan."));
    EXPECT_FALSE(denied.missing);
    EXPECT_EQ(denied.root, QStringLiteral("/fonts"));
}

TEST_F(LibraryDatabaseTest, ConnectionsOpeningOneNewDatabaseTogetherAllOpenIt) {
    // Several programs started at once race through the set-up of a new
    // database; each must find the columns the others added.
    constexpr int rounds = 12;
    // Which thread gets ahead is up to the scheduler, so one round proves little. Twelve rounds,
    // each on a database of its own, give a clash more chances to show.
    constexpr int openers = 4;
    for (int round = 0; round < rounds; ++round) {
        const QString path = home().path(QStringLiteral("race%1/library.sqlite").arg(round));
        // Holds every thread until the fourth has arrived, so that the opens overlap instead of
        // running one after the other.
        std::latch start(openers);
        // Each thread writes only its own element and the main thread reads them after the joins,
        // so no lock is needed.
        std::vector<QString> errors(openers);
        std::vector<std::thread> threads;
        for (int i = 0; i < openers; ++i) {
            threads.emplace_back([&, i] {
                // Every thread gets its own tags file, which leaves the database as the only thing
                // they compete for.
                const QString tags = home().path(QStringLiteral("race%1/tags-%2.json").arg(round).arg(i));
                start.arrive_and_wait();
                try {
                    // The library is a local, closed again before the thread ends. An exception
                    // that is not a Failure would leave the thread function and end the whole
                    // process.
                    Library library(path, std::make_unique<TagStore>(tags, std::nullopt, std::nullopt));
                } catch (const Failure& failure) {
                    errors[std::size_t(i)] = failure.description();
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const QString& error : errors) {
            ASSERT_EQ(error, QString()) << "round " << round;
        }
        // Opened as a bare connection, so no library set-up can complete the table before its
        // columns are compared.
        SQLiteDatabase db(path);
        ASSERT_EQ(columns(db, "faces"), facesColumns) << "round " << round;
    }
}

TEST_F(LibraryDatabaseTest, ADatabaseHeldBusyByAnotherProgramGivesAClearSentence) {
    // Makes the database and closes it at once, since the returned pointer is dropped. What fails
    // below is therefore the open of a finished database, not its creation.
    open();
    SQLiteDatabase holder(databasePath);
    // IMMEDIATE takes the write lock right away. A plain BEGIN would take no lock until the first
    // statement that needs one.
    holder.exec("BEGIN IMMEDIATE");
    try {
        open();
        FAIL() << "opened while another connection held the write lock";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.description(),
                  QStringLiteral("The library database is in use by another program. Quit any other copy of "
                                 "Kestova, then try again."));
    }
    // With the lock released the same open succeeds, so the lock was the only obstacle.
    holder.exec("ROLLBACK");
    EXPECT_NO_THROW(open());
}

TEST_F(LibraryDatabaseTest, ADatabaseNamedWithoutAFolderOpensInTheCurrentFolder) {
    const QString folder = home().path(QStringLiteral("work"));
    QDir().mkpath(folder);
    const QString saved = QDir::currentPath();
    // The current folder belongs to the whole process. Without this check, a failed change would
    // let the test make its database in whatever folder it was started from.
    ASSERT_TRUE(QDir::setCurrent(folder));
    databasePath = QStringLiteral("bare.sqlite");
    // The error is caught here so that the current folder is put back below. ADD_FAILURE records
    // it and carries on, where FAIL would return first.
    try {
        open();
    } catch (const Failure& failure) {
        ADD_FAILURE() << failure.description().toStdString();
    }
    QDir::setCurrent(saved);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/bare.sqlite")));
}

namespace {

// The whole file's bytes, or nothing when it cannot be read as a file.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    // isFile() is asked first and follows links. Opening a FIFO to read would wait for a writer,
    // and reading /dev/zero would never end.
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sentence of the failure the open throws; "opened" when it opens.
QString openFailure(const std::function<void()>& open) {
    // An open that succeeds gives "opened", which contains none of the expected sentences, so the
    // case fails and prints that word.
    try {
        open();
    } catch (const Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("opened");
}

} // namespace

// Whatever the world left at the database's name, the open neither waits
// nor writes: it says what is there and leaves it as it was.
TEST_F(LibraryDatabaseTest, WhatSitsAtTheDatabasesNameIsNamedAndLeftAsItWas) {
    const QString folder = home().path(QStringLiteral("support"));
    const QString other = home().path(QStringLiteral("elsewhere"));
    QDir().mkpath(other);
    // A library whose one family row the cases look for afterwards.
    const auto made = [&](const QString& path) {
        databasePath = path;
        // The library is a temporary and closes at the end of this statement, so the caller finds
        // a finished database that nobody holds open.
        open()->database().run("INSERT INTO families(name) VALUES('Alpha')");
        databasePath = folder + QStringLiteral("/library.sqlite");
    };
    // Lives outside the loop so that a socket is still held when open() runs, after the lambda
    // that made it has returned.
    std::vector<std::unique_ptr<testsupport::SocketFile>> sockets;
    struct Case {
        const char* name;
        // Returns nothing, as the ASSERT macros inside the lambdas require. A failed one leaves
        // only its lambda, and the loop goes on with the case.
        std::function<void(const QString& path)> make;
        // A part of the sentence; the path is named in every one.
        QString says;
    };
    const std::vector<Case> cases = {
        {"a FIFO that may only be read",
         [](const QString& path) {
             testsupport::makeFifo(path);
             // Without write permission, opening the FIFO for reading and writing is refused, and
             // opening it for reading alone waits for a writer. That wait is what must not happen.
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
         },
         QStringLiteral("is a FIFO, not a file")},
        {"a FIFO at the write-ahead log's name",
         [&](const QString& path) {
             made(path);
             testsupport::makeFifo(path + QStringLiteral("-wal"));
             ASSERT_EQ(::chmod(QFile::encodeName(path + QStringLiteral("-wal")).constData(), 0444), 0);
         },
         QStringLiteral("-wal is a FIFO, not a file")},
        {"a socket at the shared memory's name",
         [&](const QString& path) {
             made(path);
             sockets.push_back(std::make_unique<testsupport::SocketFile>(path + QStringLiteral("-shm")));
         },
         QStringLiteral("-shm is a socket, not a file")},
        {"a link to a FIFO",
         [&](const QString& path) {
             testsupport::makeFifo(other + QStringLiteral("/fifo"));
             testsupport::makeLink(path, QFile::encodeName(other + QStringLiteral("/fifo")).constData());
         },
         QStringLiteral("is a FIFO, not a file")},
        {"a link to a device", [](const QString& path) { testsupport::makeLink(path, "/dev/zero"); },
         QStringLiteral("is a device, not a file")},
        {"a folder", [](const QString& path) { QDir().mkpath(path + QStringLiteral("/inside")); },
         QStringLiteral("is a folder, not a file")},
        {"a database of a newer version",
         [&](const QString& path) {
             made(path);
             // Raises user_version from the 0 a finished database has to 3, and adds a table this
             // version does not know.
             SQLiteDatabase(path).exec("PRAGMA user_version = 3; CREATE TABLE later(id INTEGER)");
         },
         QStringLiteral("was made by a newer version of Kestova")},
        {"a database cut short at a page boundary",
         [&](const QString& path) {
             made(path);
             {
                 SQLiteDatabase db(path);
                 // Each name is 180 to 220 characters long, about 41,800 in all, so the rows alone
                 // need more than ten pages of 4096 bytes.
                 for (int i = 0; i < 200; ++i) {
                     db.run("INSERT INTO families(name) VALUES(?)", {QStringLiteral("Filler %1 ").arg(i).repeated(20)});
                 }
             }
             QFile file(path);
             ASSERT_GT(file.size(), 3 * 4096);
             // Takes off exactly two pages, so what is left still consists of whole pages but is
             // shorter than its own header says. The connection had to be closed first, so that
             // the rows are in this file and not in the log.
             ASSERT_TRUE(file.resize(file.size() - 2 * 4096));
         },
         QStringLiteral("is damaged")},
        {"a file that is no database",
         [](const QString& path) { testsupport::writeFile(path, QByteArray(8192, 'x')); },
         QStringLiteral("is damaged")},
        {"a database that may only be read",
         [&](const QString& path) {
             made(path);
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
         },
         QStringLiteral("Kestova cannot open or write its library database")},
        {"a database in a folder that may only be read",
         [&](const QString& path) {
             made(path);
             // The database file itself stays writable, but SQLite cannot make its log and shared
             // memory files beside it.
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
         },
         QStringLiteral("Kestova cannot open or write its library database")},
        {"a database in a folder that may not be entered",
         [&](const QString& path) {
             made(path);
             ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
         },
         QStringLiteral("Kestova cannot open or write its library database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        // Has to follow the chmod, because a case may have left the folder closed, and then
        // nothing in it could be listed or deleted.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        c.make(databasePath);
        const QByteArray before = bytesOf(databasePath);
        QString failure;
        {
            // The block limits the guard to the open itself, the only step here that could wait
            // forever.
            const testsupport::HangGuard guard(c.name);
            failure = openFailure([&] { open(); });
        }
        EXPECT_TRUE(failure.contains(c.says)) << failure.toStdString();
        EXPECT_TRUE(failure.contains(databasePath)) << failure.toStdString();
        // " in: " is what joins an SQL error to its statement, so its absence shows that the user
        // gets a plain sentence.
        EXPECT_FALSE(failure.contains(QStringLiteral(" in: "))) << "no statement: " << failure.toStdString();
        EXPECT_EQ(bytesOf(databasePath), before) << "the file is left as it was";
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

// A link at the database's name is the user's own: the file it names is
// opened, with its rows and the log its last run left beside it.
TEST_F(LibraryDatabaseTest, ALinkedDatabaseAndALogLeftByACrashKeepEveryRow) {
    const QString real = home().path(QStringLiteral("elsewhere/library.sqlite"));
    databasePath = real;
    open()->database().run("INSERT INTO families(name) VALUES('Alpha')");

    // A program that stopped without closing leaves its last commits in the
    // log only: a copy of both files is what it left.
    {
        SQLiteDatabase writer(real);
        // Stops SQLite from moving commits out of the log by itself, so Beta stays there. Closing
        // the last connection would move them too, which is why both files are copied while the
        // writer is open.
        writer.exec("PRAGMA wal_autocheckpoint = 0");
        writer.run("INSERT INTO families(name) VALUES('Beta')");
        ASSERT_GT(QFileInfo(real + QStringLiteral("-wal")).size(), 0);
        const QString crashed = home().path(QStringLiteral("crashed"));
        QDir().mkpath(crashed);
        ASSERT_TRUE(QFile::copy(real, crashed + QStringLiteral("/library.sqlite")));
        ASSERT_TRUE(QFile::copy(real + QStringLiteral("-wal"), crashed + QStringLiteral("/library.sqlite-wal")));
    }
    databasePath = home().path(QStringLiteral("crashed/library.sqlite"));
    // The shared memory file was not copied and is not needed, since SQLite rebuilds it from the
    // log. Beta appears only if the log was read.
    EXPECT_EQ(texts(open()->database(), "SELECT name FROM families ORDER BY name"),
              (std::vector<QString>{"Alpha", "Beta"}));

    databasePath = home().path(QStringLiteral("support/library.sqlite"));
    QDir().mkpath(home().path(QStringLiteral("support")));
    testsupport::makeLink(databasePath, QFile::encodeName(real).constData());
    EXPECT_EQ(texts(open()->database(), "SELECT name FROM families ORDER BY name"),
              (std::vector<QString>{"Alpha", "Beta"}));
    EXPECT_TRUE(QFileInfo(databasePath).isSymLink()) << "the link stays a link";
}
