#include "library/Library.h"

#include "records/Vocabulary.h"
#include "records/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <chrono>
#include <filesystem>
#include <set>
#include <system_error>

#include <sys/stat.h>

namespace {

// Every statement is of the IF NOT EXISTS form, so the script runs on every
// open and leaves an existing database as it is. The last five columns of
// faces come from the upgrade steps, for new and old databases alike.
constexpr const char* schemaScript = R"(
CREATE TABLE IF NOT EXISTS families (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    foundry TEXT NOT NULL DEFAULT '',
    rep_face_id INTEGER
);
CREATE TABLE IF NOT EXISTS faces (
    id INTEGER PRIMARY KEY,
    family_id INTEGER REFERENCES families(id) ON DELETE SET NULL,
    path TEXT NOT NULL,
    face_index INTEGER NOT NULL,
    hash TEXT NOT NULL DEFAULT '',
    size INTEGER NOT NULL DEFAULT 0,
    modified REAL NOT NULL DEFAULT 0,
    postscript_name TEXT NOT NULL DEFAULT '',
    style TEXT NOT NULL DEFAULT '',
    weight REAL NOT NULL DEFAULT 0,
    width REAL NOT NULL DEFAULT 0,
    italic INTEGER NOT NULL DEFAULT 0,
    variable INTEGER NOT NULL DEFAULT 0,
    monospaced INTEGER NOT NULL DEFAULT 0,
    glyph_count INTEGER NOT NULL DEFAULT 0,
    shape_ratio REAL,
    os2_weight INTEGER NOT NULL DEFAULT 0,
    os2_class INTEGER NOT NULL DEFAULT 0,
    panose_family INTEGER NOT NULL DEFAULT 0,
    panose_serif INTEGER NOT NULL DEFAULT 0,
    read_status TEXT NOT NULL DEFAULT 'ok',
    UNIQUE(path, face_index)
);
CREATE INDEX IF NOT EXISTS faces_family ON faces(family_id);
CREATE INDEX IF NOT EXISTS faces_hash ON faces(hash);
CREATE TABLE IF NOT EXISTS tags (
    name TEXT PRIMARY KEY,
    tag_group TEXT NOT NULL,
    is_qems INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS family_tags (
    family_id INTEGER NOT NULL REFERENCES families(id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    source TEXT NOT NULL,
    confidence REAL,
    state TEXT NOT NULL,
    PRIMARY KEY(family_id, tag, source)
);
CREATE TABLE IF NOT EXISTS activations (
    path TEXT NOT NULL,
    scope TEXT NOT NULL,
    hash TEXT NOT NULL DEFAULT '',
    time REAL NOT NULL,
    PRIMARY KEY(path)
);
CREATE TABLE IF NOT EXISTS classify_queue (
    family_id INTEGER PRIMARY KEY REFERENCES families(id) ON DELETE CASCADE,
    state TEXT NOT NULL,
    model TEXT,
    prompt_version INTEGER,
    time REAL NOT NULL,
    detail TEXT
);
-- Families whose faces changed in a committed write and whose rebuild has
-- not committed yet; the next sync rebuilds them.
CREATE TABLE IF NOT EXISTS families_to_rebuild (
    name TEXT PRIMARY KEY
);
CREATE VIRTUAL TABLE IF NOT EXISTS family_search USING fts5(name, foundry, styles, tags, tokenize='unicode61');
)";

struct AddedColumn {
    const char* name;
    const char* definition;
};

// Columns that later versions added to faces, in the order they were added.
constexpr AddedColumn laterColumns[] = {
    {"caps_only", "INTEGER"},
    {"axis_width_min", "REAL"},
    {"axis_width_max", "REAL"},
    {"traits_read", "INTEGER NOT NULL DEFAULT 0"},
};

// The highest user version this program writes; a higher one was written
// by a later version, whose tables this one does not know.
constexpr std::int64_t knownUserVersion = 2;

const QString buildAgain = QStringLiteral("open Kestova again to build a new index of your fonts");

// What sits at a path the database needs, when it is there and is no file:
// SQLite would wait for ever on a FIFO it may only read, and fail without
// saying why on a folder, device or socket.
std::optional<QString> notAFile(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(info.st_mode)) {
        return QStringLiteral("a FIFO");
    }
    if (S_ISSOCK(info.st_mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("a device");
}

// Creates the folder that holds the database file and checks that the file
// and its companions are files where they exist, then hands the path on. A
// bare file name lies in the current folder, which exists.
const QString& databaseFile(const QString& path) {
    const std::filesystem::path folder = std::filesystem::path(path.toStdString()).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw Failure(QStringLiteral("The folder %1 could not be created (%2).")
                              .arg(QString::fromStdString(folder.string()), QString::fromStdString(error.message())));
        }
    }
    for (const QString& name : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (const std::optional<QString> kind = notAFile(name)) {
            throw Failure(QStringLiteral("Kestova cannot use its library database: %1 is %2, not a file. Move it "
                                         "away, then %3.")
                              .arg(name, *kind, buildAgain));
        }
    }
    return path;
}

std::set<QString> faceColumns(SQLiteDatabase& database) {
    std::set<QString> names;
    database.query("PRAGMA table_info(faces)", {}, [&](const SQLRow& row) { names.insert(row.text(1)); });
    return names;
}

QString unreadableText(const QString& reason, bool missing) {
    if (missing) {
        return QStringLiteral("The library folder is not there (") + reason +
               QStringLiteral("). If it is on an external drive or a network share, connect it again and "
                              "Kestova will pick it up.");
    }
    return QStringLiteral("The library folder could not be read (") + reason +
           QStringLiteral("). If the system asked about Desktop access, allow it in the system settings > "
                          "Privacy & Security > Files and Folders, then rescan.");
}

} // namespace

Library::LibraryUnreadable::LibraryUnreadable(QString root, QString reason, bool missing)
    : Failure(unreadableText(reason, missing)), root(std::move(root)), reason(std::move(reason)), missing(missing) {}

Library::LibraryEmpty::LibraryEmpty(QString root, std::int64_t knownFiles)
    : Failure(QStringLiteral("The library folder is empty, but Kestova has ") + Text::userLocale().toString(qlonglong(knownFiles)) +
              QStringLiteral(" font files on its list. If the folder is on a drive that has not finished connecting, "
                             "it reopens by itself. To clear the list, choose Clear List.")),
      root(std::move(root)), knownFiles(knownFiles) {}

Library::Library(const QString& path, std::unique_ptr<TagStore> tagStore) try
    : database_(databaseFile(path)), tagStore_(std::move(tagStore)) {
    // One write transaction, so programs that open a new database at the
    // same moment take turns: each reads the columns the one before added.
    database_.transaction([&] {
        // Nothing is written into tables a later version laid out.
        if (database_.scalarInt("PRAGMA user_version").value_or(0) > knownUserVersion) {
            throw Failure(QStringLiteral("The library database %1 was made by a newer version of Kestova, so this "
                                         "version leaves it as it is. Open it with the newer version, or move the "
                                         "file away and %2.")
                              .arg(path, buildAgain));
        }
        createSchema();
        upgradeSchema();
    });
    seedTags();
} catch (const SQLError& error) {
    if (error.cause() == SQLError::Cause::other) {
        throw;
    }
    throw Failure(openFailureText(error, path));
}

QString Library::openFailureText(const SQLError& error, const QString& path) {
    switch (error.cause()) {
    case SQLError::Cause::busy:
        return QStringLiteral("The library database is in use by another program. Quit any other copy of Kestova, "
                              "then try again.");
    case SQLError::Cause::damaged:
        return QStringLiteral("Kestova cannot use its library database: %1 is damaged. Quit Kestova, move the file "
                              "away and %2; your collections and tags are kept in other files.")
            .arg(path, buildAgain);
    case SQLError::Cause::notWritable:
        return QStringLiteral("Kestova cannot open or write its library database %1. Make sure you may read and "
                              "write the file and its folder, then open Kestova again.")
            .arg(path);
    case SQLError::Cause::other: break;
    }
    return error.description();
}

Library::~Library() = default;

double Library::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Library::createSchema() {
    database_.exec(schemaScript);
}

void Library::upgradeSchema() {
    if (!faceColumns(database_).contains(QStringLiteral("added"))) {
        database_.exec("ALTER TABLE faces ADD COLUMN added REAL NOT NULL DEFAULT 0");
    }
    const std::set<QString> present = faceColumns(database_);
    for (const AddedColumn& column : laterColumns) {
        if (!present.contains(QString::fromUtf8(column.name))) {
            database_.exec(std::string("ALTER TABLE faces ADD COLUMN ") + column.name + " " + column.definition);
        }
    }
}

void Library::seedTags() {
    // Runs on every open, so a changed group or flag of a known tag replaces
    // its row; rows of tags no longer known stay.
    database_.transaction([&] {
        for (const TagDefinition& definition : Vocabulary::all()) {
            database_.run("INSERT OR REPLACE INTO tags(name, tag_group, is_qems) VALUES(?,?,?)",
                          {definition.name, toString(definition.group), definition.isQems});
        }
    });
}
