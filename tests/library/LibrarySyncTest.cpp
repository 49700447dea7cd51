#include "IndexTest.h"

#include "filter/FamilyFilter.h"
#include "platform/FontRegistry.h"
#include "QtPrinters.h"
#include "SpecialFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

using testsupport::fixture;

class LibrarySyncTest : public LibraryFolderTest {
protected:
    // A copy of a fixture font at a path relative to a folder (the library
    // folder unless given).
    QString place(const char* fixtureName, const QString& relative, const QString& folder = {}) {
        const QString path = (folder.isEmpty() ? root : folder) + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        EXPECT_TRUE(QFile::copy(fixture(QString::fromUtf8(fixtureName)), path)) << path.toStdString();
        return path;
    }

    SyncReport sync(const QStringList& extra = {}, bool allowEmpty = false) {
        return library->sync(root, extra, allowEmpty);
    }

    std::vector<QString> facePaths() {
        return texts(db(), "SELECT path || '#' || face_index || ' ' || read_status FROM faces ORDER BY path, face_index");
    }

    std::vector<QString> familyNames() { return texts(db(), "SELECT name FROM families ORDER BY name"); }

    static void setModified(const QString& path, double seconds) {
        timespec times[2]{};
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = time_t(seconds);
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }

    // Whether permissions hold for this process (root with the capability to
    // bypass them reads everything).
    static bool permissionsHold(const QString& folder) {
        return ::access(QFile::encodeName(folder).constData(), R_OK) != 0;
    }
};

TEST_F(LibrarySyncTest, FirstSyncIndexesEveryFontAndTheSecondChangesNothing) {
    place("basic-regular.ttf", "basic.ttf");
    place("collection.ttc", "Acme/Pair/pair.ttc");
    place("cff-bold-italic.otf", "serif.otf");

    const SyncReport first = sync();
    EXPECT_EQ(first.filesOnDisk, 3);
    EXPECT_EQ(first.added, 3);
    EXPECT_EQ(first.removed, 0);
    EXPECT_EQ(first.newFamilies, (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Pair", "Kestova Fix Serif"}));
    EXPECT_EQ(first.changedFamilies, 3);
    EXPECT_TRUE(first.unreadableFolders.empty());
    EXPECT_EQ(facePaths(), (std::vector<QString>{root + "/Acme/Pair/pair.ttc#0 ok", root + "/Acme/Pair/pair.ttc#1 ok",
                                                 root + "/basic.ttf#0 ok", root + "/serif.otf#0 ok"}));

    const std::vector<FamilySummary> families = library->families();
    ASSERT_EQ(families.size(), 3U);
    EXPECT_EQ(families[1].name, QStringLiteral("Kestova Fix Pair"));
    EXPECT_EQ(families[1].foundry, QStringLiteral("Acme"));
    EXPECT_EQ(families[1].repPostScriptName, QStringLiteral("KestovaFixPair-Regular"));
    EXPECT_EQ(families[1].faceCount, 2);
    EXPECT_EQ(families[0].foundry, QStringLiteral("Kestova Test Foundry"));
    EXPECT_EQ(library->search("fix pair"), (std::set<std::int64_t>{families[1].id}));
    EXPECT_EQ(texts(db(), "SELECT DISTINCT state FROM classify_queue"), (std::vector<QString>{"pending"}));

    const auto ids = texts(db(), "SELECT group_concat(id) FROM faces");
    const SyncReport second = sync();
    EXPECT_TRUE(second.changedNothing());
    EXPECT_EQ(second.filesOnDisk, 3);
    EXPECT_EQ(second.changedFamilies, 0);
    EXPECT_TRUE(second.newFamilies.empty());
    EXPECT_EQ(texts(db(), "SELECT group_concat(id) FROM faces"), ids); // no row written again
}

// The rows a first sync writes for every fixture font at once, read on all
// cores, are the rows it has always written: the expected table was taken
// from the index before the reading and the writing of a sync overlapped, and
// each hash is the one the fixture script computed.
TEST_F(LibrarySyncTest, AFirstSyncOfEveryFixtureWritesTheRowsItAlwaysHas) {
    const QString expectedPath = QStringLiteral(KESTOVA_SYNC_EXPECTED);
    const QStringList expected =
        QString::fromUtf8(testsupport::readFile(expectedPath)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The files are those the expected face rows name, so a fixture added
    // later changes nothing here; every third one lies in a foundry folder.
    QStringList files;
    for (const QString& line : expected) {
        if (line.startsWith(QLatin1String("face|"))) {
            const QString file = line.section(QLatin1Char('|'), 1, 1);
            if (!files.contains(file)) {
                files.append(file);
            }
        }
    }
    ASSERT_GE(files.size(), 60) << expectedPath.toStdString();
    // Without a classifier: its answers depend on the build, not on the sync.
    const std::shared_ptr<const ClassModel> shipped = Library::classModel();
    Library::provideClassModel(nullptr);
    const auto restore = qScopeGuard([&] { Library::provideClassModel(shipped); });
    for (const QString& file : files) {
        const QString path = place(QFileInfo(file).fileName().toUtf8().constData(), file);
        setModified(path, 1'600'000'000);
    }

    std::mutex lock;
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
    const SyncReport report = library->sync(root, {}, false, [&](std::int64_t read, std::int64_t total) {
        const std::lock_guard guard(lock);
        told.emplace_back(read, total);
    });
    EXPECT_EQ(report.filesOnDisk, files.size());
    EXPECT_EQ(report.added, files.size());
    // Progress counts every file once, only ever growing, up to the total.
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(std::int64_t{0}, std::int64_t(files.size())));
    EXPECT_EQ(told.back(), std::make_pair(std::int64_t(files.size()), std::int64_t(files.size())));
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_LT(told[i - 1].first, told[i].first);
        EXPECT_EQ(told[i].second, std::int64_t(files.size()));
    }

    const QJsonObject facts = QJsonDocument::fromJson(testsupport::readFile(fixture("fixtures.json"))).object();
    db().query("SELECT path, hash, read_status FROM faces", {}, [&](const SQLRow& row) {
        EXPECT_EQ(row.text(1), facts.value(QFileInfo(row.text(0)).fileName()).toObject().value("sha256").toString())
            << row.text(0).toStdString() << " " << row.text(2).toStdString();
    });

    const QString prefix = root + QLatin1Char('/');
    QStringList actual;
    const auto table = [&](const char* kind, int columns, const char* sql, const SQLBindings& bindings = {}) {
        db().query(sql, bindings, [&](const SQLRow& row) {
            QStringList fields{QString::fromLatin1(kind)};
            for (int column = 0; column < columns; ++column) {
                fields.append(row.optionalText(column).value_or(QStringLiteral("-")));
            }
            actual.append(fields.join(QLatin1Char('|')));
        });
    };
    table("face", 24,
          "SELECT substr(faces.path, length(?1) + 1), faces.face_index, families.name, faces.size,\n"
          "       printf('%.3f', faces.modified), faces.postscript_name, faces.style,\n"
          "       printf('%.6f', faces.weight), printf('%.6f', faces.width), faces.italic, faces.variable,\n"
          "       faces.monospaced, faces.glyph_count, faces.os2_weight, faces.os2_class,\n"
          "       faces.panose_family, faces.panose_serif, faces.caps_only,\n"
          "       iif(faces.axis_width_min IS NULL, NULL, printf('%.6f', faces.axis_width_min)),\n"
          "       iif(faces.axis_width_max IS NULL, NULL, printf('%.6f', faces.axis_width_max)),\n"
          "       faces.traits_read, faces.read_status,\n"
          "       iif(faces.shape_ratio IS NULL, NULL, printf('%.6f', faces.shape_ratio)),\n"
          "       families.rep_face_id = faces.id\n"
          "FROM faces LEFT JOIN families ON families.id = faces.family_id\n"
          "ORDER BY faces.path, faces.face_index",
          {prefix});
    table("family", 2, "SELECT name, foundry FROM families ORDER BY name");
    table("tag", 5,
          "SELECT families.name, tag, source, state, iif(confidence IS NULL, NULL, printf('%.6f', confidence))\n"
          "FROM family_tags JOIN families ON families.id = family_tags.family_id\n"
          "ORDER BY families.name, tag, source");
    table("search", 4, "SELECT name, foundry, styles, tags FROM family_search ORDER BY name");
    table("queue", 2,
          "SELECT families.name, state\n"
          "FROM classify_queue JOIN families ON families.id = classify_queue.family_id\n"
          "ORDER BY families.name");

    for (qsizetype i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        const QString want = i < expected.size() ? expected[i] : QStringLiteral("(nothing)");
        const QString got = i < actual.size() ? actual[i] : QStringLiteral("(nothing)");
        if (want != got) {
            ADD_FAILURE() << "line " << i + 1 << " of " << expectedPath.toStdString() << "\n  expected "
                          << want.toStdString() << "\n  written  " << got.toStdString()
                          << "\nThe whole table written:\n"
                          << actual.join(QLatin1Char('\n')).toStdString();
            break;
        }
    }
}

// Many files at once are read in one sweep, past the page cache, and the
// families' sample faces with them: the index they make is the one that the
// same files read a few at a time make, row for row.
TEST_F(LibrarySyncTest, ManyFilesReadInOneSweepMakeTheIndexThatAFewAtATimeMake) {
    QStringList fixtures;
    for (const QString& line : QString::fromUtf8(testsupport::readFile(QStringLiteral(KESTOVA_SYNC_EXPECTED)))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = QFileInfo(line.section(QLatin1Char('|'), 1, 1)).fileName();
        if (line.startsWith(QLatin1String("face|")) && !fixtures.contains(name)) {
            fixtures.append(name);
        }
    }
    ASSERT_GE(fixtures.size(), 60);
    // Every fixture in as many copy folders as make a sweep, each copy
    // folder alone well below one.
    const qsizetype copies = qsizetype(Library::sweepFrom) / fixtures.size() + 1;
    ASSERT_LT(std::size_t(fixtures.size()), Library::sweepFrom);
    for (qsizetype copy = 0; copy < copies; ++copy) {
        for (const QString& name : fixtures) {
            place(name.toUtf8().constData(), QStringLiteral("copy%1/%2").arg(copy).arg(name));
        }
    }
    const auto dump = [&] {
        QStringList rows;
        const auto table = [&](int columns, const char* sql) {
            db().query(sql, {}, [&](const SQLRow& row) {
                QStringList fields;
                for (int column = 0; column < columns; ++column) {
                    fields.append(row.optionalText(column).value_or(QStringLiteral("-")));
                }
                rows.append(fields.join(QLatin1Char('|')));
            });
        };
        table(24,
              "SELECT faces.path, faces.face_index, families.name, faces.hash, faces.size, faces.postscript_name,\n"
              "       faces.style, faces.weight, faces.width, faces.italic, faces.variable, faces.monospaced,\n"
              "       faces.glyph_count, faces.os2_weight, faces.os2_class, faces.panose_family,\n"
              "       faces.panose_serif, faces.caps_only, faces.axis_width_min, faces.axis_width_max,\n"
              "       faces.read_status, faces.shape_ratio, families.rep_face_id = faces.id, families.foundry\n"
              "FROM faces LEFT JOIN families ON families.id = faces.family_id ORDER BY faces.path, faces.face_index");
        table(5,
              "SELECT families.name, tag, source, state, confidence FROM family_tags\n"
              "JOIN families ON families.id = family_tags.family_id ORDER BY families.name, tag, source");
        table(4, "SELECT name, foundry, styles, tags FROM family_search ORDER BY name");
        table(2, "SELECT families.name, state FROM classify_queue\n"
                 "JOIN families ON families.id = classify_queue.family_id ORDER BY families.name");
        return rows;
    };

    // The first copy is the library folder, the others watched folders.
    QStringList folders;
    for (qsizetype copy = 0; copy < copies; ++copy) {
        folders.append(home().path(QStringLiteral("Fonts/copy%1").arg(copy)));
    }
    const QString first = folders.takeFirst();
    // A folder at a time: no sync reads enough files for a sweep.
    EXPECT_EQ(library->sync(first, {}, false).added, fixtures.size());
    for (qsizetype count = 1; count <= folders.size(); ++count) {
        EXPECT_EQ(library->sync(first, folders.mid(0, count), false).added, fixtures.size());
    }
    const QStringList fewAtATime = dump();
    ASSERT_GE(fewAtATime.size(), qsizetype(Library::sweepFrom));

    // All at once, into a new index, the files written out and dropped from
    // the page cache as those of a library not read for a while: they are
    // read past it.
    for (QDirIterator files(home().path(QStringLiteral("Fonts")), QDir::Files, QDirIterator::Subdirectories);
         files.hasNext();) {
        const int fd = ::open(QFile::encodeName(files.next()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fdatasync(fd), 0);
        ASSERT_EQ(::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
        ::close(fd);
    }
    library.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) {
        QFile::remove(databasePath + QLatin1String(suffix));
    }
    library = open();
    const SyncReport once = library->sync(first, folders, false);
    EXPECT_EQ(std::size_t(once.added), std::size_t(fixtures.size() * copies));
    EXPECT_GE(std::size_t(once.added), Library::sweepFrom);
    const QStringList swept = dump();
    EXPECT_EQ(swept.size(), fewAtATime.size());
    for (qsizetype i = 0; i < std::min(swept.size(), fewAtATime.size()); ++i) {
        if (swept[i] != fewAtATime[i]) {
            ADD_FAILURE() << "row " << i << "\n  a few at a time " << fewAtATime[i].toStdString()
                          << "\n  in one sweep     " << swept[i].toStdString();
            break;
        }
    }
    // Every hash is the file's own.
    const QJsonObject facts = QJsonDocument::fromJson(testsupport::readFile(fixture("fixtures.json"))).object();
    db().query("SELECT path, hash FROM faces", {}, [&](const SQLRow& row) {
        EXPECT_EQ(row.text(1), facts.value(QFileInfo(row.text(0)).fileName()).toObject().value("sha256").toString())
            << row.text(0).toStdString();
    });
}

TEST_F(LibrarySyncTest, ChangedFilesAreReadAgainAndVanishedOnesDropped) {
    const QString basic = place("basic-regular.ttf", "basic.ttf");
    const QString serif = place("cff-bold-italic.otf", "serif.otf");
    setModified(basic, 1'600'000'000);
    sync();
    // A mark that only a fresh read of the file clears.
    db().run("UPDATE faces SET glyph_count = 999 WHERE path = ?", {basic});

    // A new modification date with the same size: read again.
    setModified(basic, 1'600'000'100);
    const SyncReport touched = sync();
    EXPECT_EQ(touched.added, 0);
    EXPECT_EQ(touched.changedFamilies, 1);
    EXPECT_EQ(db().scalarInt("SELECT glyph_count FROM faces WHERE path = ?", {basic}), 7);
    EXPECT_EQ(db().scalarInt("SELECT CAST(modified AS INTEGER) FROM faces WHERE path = ?", {basic}), 1'600'000'100);

    // Another file copied over it with its date kept: the size alone tells.
    QFile::remove(basic);
    QFile::copy(fixture("no-os2.ttf"), basic);
    setModified(basic, 1'600'000'100);
    ASSERT_NE(QFileInfo(basic).size(), QFileInfo(fixture("basic-regular.ttf")).size());
    const SyncReport replaced = sync();
    EXPECT_GE(replaced.changedFamilies, 1);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE path = ? AND family_id = "
                             "(SELECT id FROM families WHERE name = 'Kestova Fix Basic')",
                             {basic}),
              0);

    // Removed: its rows go, and its family with them.
    QFile::remove(serif);
    const SyncReport removed = sync();
    EXPECT_EQ(removed.removed, 1);
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix No OS2"}));
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_search"), 1);
}

TEST_F(LibrarySyncTest, TurningFontsOnAndOffInTheUserFontsFolderChangesNothingListed) {
    // The library folder is the user's own fonts folder, where persistent
    // registrations keep their links.
    const QString fonts = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/fonts");
    const QString watched = home().path(QStringLiteral("Watched"));
    QDir().mkpath(fonts);
    QDir().mkpath(watched);
    QFile::copy(fixture("basic-regular.ttf"), fonts + QStringLiteral("/Basic.ttf"));
    QFile::copy(fixture("monospaced.ttf"), watched + QStringLiteral("/Mono.ttf"));
    const auto listed = [&] {
        library->sync(fonts, {watched}, false);
        return texts(db(), "SELECT path FROM faces ORDER BY path");
    };
    const std::vector<QString> before = listed();
    ASSERT_EQ(before.size(), 2u);
    for (FontRegistry::Scope scope : {FontRegistry::Scope::persistent, FontRegistry::Scope::session}) {
        for (const QString& file : {fonts + QStringLiteral("/Basic.ttf"), watched + QStringLiteral("/Mono.ttf")}) {
            ASSERT_TRUE(FontRegistry::registerFile(file, scope).succeeded());
        }
        EXPECT_EQ(listed(), before);
        for (const QString& file : {fonts + QStringLiteral("/Basic.ttf"), watched + QStringLiteral("/Mono.ttf")}) {
            ASSERT_TRUE(FontRegistry::unregisterFile(file, scope).succeeded());
        }
        EXPECT_EQ(listed(), before);
    }
}

TEST_F(LibrarySyncTest, BrokenFilesBecomeOneProblemRowEach) {
    place("basic-regular.ttf", "basic.ttf");
    const QString empty = place("garbage-empty.ttf", "empty.ttf");
    const QString truncated = place("garbage-truncated.ttf", "truncated.ttf");
    const QString random = place("garbage-random.otf", "random.otf");

    const SyncReport first = sync();
    EXPECT_EQ(first.added, 4);
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));
    std::vector<QString> problems;
    for (const LibraryProblem& problem : library->unreadablePaths()) {
        problems.push_back(problem.path);
    }
    EXPECT_EQ(problems, (std::vector<QString>{empty, random, truncated}));
    EXPECT_EQ(texts(db(), "SELECT DISTINCT face_index FROM faces WHERE read_status = 'unreadable'"),
              (std::vector<QString>{"-1"}));
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE family_id IS NULL"), 3);

    // They are read again at every sync, but never count as new.
    const SyncReport second = sync();
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.removed, 0);
    EXPECT_EQ(library->unreadablePaths().size(), 3U);

    // Once it reads, it becomes an ordinary file.
    QFile::remove(truncated);
    QFile::copy(fixture("basic-regular.ttf"), truncated);
    sync();
    EXPECT_EQ(library->unreadablePaths().size(), 2U);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE family_id IS NOT NULL"), 2);
}

// Between the listing and the reading, files of the library become a FIFO
// without a writer, links to endless devices and a socket: each becomes a
// problem row, the good file is indexed, and the sync ends.
TEST_F(LibrarySyncTest, FilesSwappedForSpecialFilesMidSyncBecomeProblemsAndTheSyncEnds) {
    place("basic-regular.ttf", "good.ttf");
    const QString fifo = place("basic-regular.ttf", "fifo.ttf");
    const QString zero = place("basic-regular.ttf", "zero.ttf");
    const QString random = place("basic-regular.ttf", "random.otf");
    const QString socket = place("basic-regular.ttf", "socket.ttf");
    std::optional<testsupport::SocketFile> listening;
    bool swapped = false;
    {
        const testsupport::HangGuard guard("a sync over special files");
        library->sync(root, {}, false, [&](std::int64_t read, std::int64_t) {
            if (read == 0 && !swapped) {
                swapped = true;
                testsupport::makeFifo(fifo);
                testsupport::makeLink(zero, "/dev/zero");
                testsupport::makeLink(random, "/dev/urandom");
                listening.emplace(socket);
            }
        });
    }
    ASSERT_TRUE(swapped);
    std::vector<QString> problems;
    for (const LibraryProblem& problem : library->unreadablePaths()) {
        problems.push_back(problem.path);
    }
    EXPECT_EQ(problems, (std::vector<QString>{fifo, random, socket, zero}));
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));
    EXPECT_EQ(texts(db(), "SELECT DISTINCT hash FROM faces WHERE read_status = 'unreadable'"),
              (std::vector<QString>{""}));

    // The next sync, with the special files still there, lists none of them.
    const SyncReport next = sync();
    EXPECT_EQ(next.removed, 4);
    EXPECT_TRUE(library->unreadablePaths().empty());
}

// Fonts copied from old archives keep Latin-1 names, which fontconfig reads
// by their bytes but a path kept as text cannot reopen: each is a problem
// whose sentence says to rename it, never left out without a word.
TEST_F(LibrarySyncTest, FontsWhoseNamesAreNotUTF8AreProblemsThatSayToRenameThem) {
    place("basic-regular.ttf", "good.ttf");
    const QByteArray font = testsupport::readFile(fixture("cff-bold-italic.otf"));
    const QByteArray raw = QFile::encodeName(root);
    const auto make = [&](const QByteArray& relative) {
        const QByteArray path = raw + '/' + relative;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path.constData();
        ASSERT_EQ(::write(fd, font.constData(), size_t(font.size())), ssize_t(font.size()));
        ::close(fd);
    };
    make("caf\xe9.ttf");
    make("caf\xe8.ttf");
    ASSERT_EQ(::mkdir((raw + "/Old").constData(), 0755), 0);
    make("Old/na\xefve.otf");
    ASSERT_EQ(::mkdir((raw + "/Ann\xe9" "e").constData(), 0755), 0);
    make("Ann\xe9" "e/Inside.otf");

    const SyncReport first = sync();
    EXPECT_EQ(first.added, 5);
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));
    const auto problems = [&] {
        std::vector<std::pair<QString, QString>> found;
        for (const LibraryProblem& problem : library->unreadablePaths())
            found.emplace_back(problem.path, problem.reason);
        return found;
    };
    const std::vector<std::pair<QString, QString>> expected{
        {root + "/Ann\\xE9e", LibraryProblem::folderNameReason()},
        {root + "/Old/na\\xEFve.otf", LibraryProblem::fileNameReason()},
        {root + "/caf\\xE8.ttf", LibraryProblem::fileNameReason()},
        {root + "/caf\\xE9.ttf", LibraryProblem::fileNameReason()},
    };
    EXPECT_EQ(problems(), expected);
    EXPECT_TRUE(LibraryProblem::fileNameReason().contains("Rename it"));
    EXPECT_TRUE(LibraryProblem::folderNameReason().contains("Rename it"));

    // They stay problems, never counted as new again.
    const SyncReport second = sync();
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.removed, 0);
    EXPECT_EQ(problems(), expected);

    // Renamed, a file is read as any other; removed, its problem goes.
    ASSERT_EQ(::rename((raw + "/caf\xe9.ttf").constData(), (raw + "/caf\xc3\xa9.ttf").constData()), 0);
    ASSERT_EQ(::unlink((raw + "/caf\xe8.ttf").constData()), 0);
    sync();
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Serif"}));
    EXPECT_EQ(problems(), (std::vector<std::pair<QString, QString>>{expected[0], expected[1]}));
}

// A font whose real name holds a backslash sits beside a stray name that
// shows alike: both are kept, the font read by its own name, the stray name
// a problem under a path of its own, and a second pass changes nothing.
TEST_F(LibrarySyncTest, AStrayNameShownLikeARealOneKeepsAPathOfItsOwn) {
    const QString real = place("basic-regular.ttf", QStringLiteral("caf\\xE9.ttf"));
    const QByteArray stray = QFile::encodeName(root) + "/caf\xe9.ttf";
    const int fd = ::open(stray.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "stray", 5), 5);
    ::close(fd);

    const std::vector<QString> faces{root + "/caf\\\\xE9.ttf#-1 file-name", real + "#0 ok"};
    const std::vector<std::pair<QString, QString>> problems{
        {root + "/caf\\\\xE9.ttf", LibraryProblem::fileNameReason()}};
    const auto found = [&] {
        std::vector<std::pair<QString, QString>> rows;
        for (const LibraryProblem& problem : library->unreadablePaths())
            rows.emplace_back(problem.path, problem.reason);
        return rows;
    };
    const SyncReport first = sync();
    EXPECT_EQ(first.added, 2);
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));
    EXPECT_EQ(facePaths(), faces);
    EXPECT_EQ(found(), problems);
    const SyncReport second = sync();
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.removed, 0);
    EXPECT_EQ(second.changedFamilies, 0);
    EXPECT_EQ(facePaths(), faces);
    EXPECT_EQ(found(), problems);
    ::unlink(stray.constData());
}

// The progress the window shows starts at nought and ends at every file read,
// also when the count is told only every few files (401 is no multiple of
// its step of 2).
TEST_F(LibrarySyncTest, ProgressCountsEndAtEveryFileRead) {
    const QByteArray font = testsupport::readFile(fixture("basic-regular.ttf"));
    for (int i = 0; i < 400; ++i) {
        testsupport::writeFile(root + QStringLiteral("/copy %1.ttf").arg(i), font);
    }
    place("garbage-empty.ttf", "empty.ttf");
    std::mutex reporting;
    std::vector<std::pair<std::int64_t, std::int64_t>> told;
    library->sync(root, {}, false, [&](std::int64_t read, std::int64_t total) {
        const std::lock_guard lock(reporting);
        told.emplace_back(read, total);
    });
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.front(), std::make_pair(std::int64_t{0}, std::int64_t{401}));
    EXPECT_EQ(told.back(), std::make_pair(std::int64_t{401}, std::int64_t{401}));
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GT(told[i].first, told[i - 1].first);
    }
}

TEST_F(LibrarySyncTest, AFileThatCannotBeOpenedHasNoHash) {
    const QString locked = place("basic-regular.ttf", "locked.ttf");
    ::chmod(QFile::encodeName(locked).constData(), 0);
    if (!permissionsHold(locked)) {
        GTEST_SKIP() << "file permissions do not hold for this process";
    }
    sync();
    EXPECT_EQ(texts(db(), "SELECT read_status || ' ' || face_index || ' [' || hash || ']' FROM faces"),
              (std::vector<QString>{"unreadable -1 []"}));

    // Readable again with its size and date as they were: read now.
    ::chmod(QFile::encodeName(locked).constData(), 0644);
    const SyncReport report = sync();
    EXPECT_EQ(report.changedFamilies, 1);
    EXPECT_EQ(facePaths(), std::vector<QString>{locked + "#0 ok"});
    EXPECT_EQ(familyNames(), std::vector<QString>{"Kestova Fix Basic"});
    EXPECT_TRUE(sync().changedNothing());
}

TEST_F(LibrarySyncTest, AnUnreadableWatchedFolderKeepsItsRows) {
    place("basic-regular.ttf", "basic.ttf");
    const QString watched = home().path(QStringLiteral("Watched"));
    const QString serif = place("cff-bold-italic.otf", "Inner/serif.otf", watched);
    // A folder whose name only begins like the unreadable one's is no part
    // of it: its file that went is dropped.
    const QString beside = home().path(QStringLiteral("Watched2"));
    const QString mono = place("monospaced.ttf", "mono.ttf", beside);
    sync({watched, beside});
    ASSERT_EQ(familyNames().size(), 3U);

    ::chmod(QFile::encodeName(watched).constData(), 0);
    if (!permissionsHold(watched)) {
        ::chmod(QFile::encodeName(watched).constData(), 0755);
        GTEST_SKIP() << "file permissions do not hold for this process";
    }
    // Listed under a link too, so both forms of the path are protected.
    const QString link = home().path(QStringLiteral("Links/watched"));
    ASSERT_TRUE(QFile::link(QFileInfo(watched).path(), link));
    QFile::remove(mono);
    const SyncReport report = sync({link + QStringLiteral("/Watched"), beside});
    ::chmod(QFile::encodeName(watched).constData(), 0755);

    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(report.unreadableFolders, (std::vector<QString>{link + "/Watched", watched}));
    EXPECT_EQ(familyNames().size(), 2U);
    EXPECT_TRUE(db().scalarInt("SELECT 1 FROM faces WHERE path = ?", {serif}));
    EXPECT_FALSE(db().scalarInt("SELECT 1 FROM faces WHERE path = ?", {mono}));

    // Readable again and gone: now its files are dropped.
    QFile::remove(serif);
    EXPECT_EQ(sync({watched, beside}).removed, 1);
}

// A watched folder on a drive that is not connected for a while: what the
// user made for its families (tags, a vision answer, a font turned on) is
// all there once the folder is back, whether its rows were kept meanwhile
// (the folder was not there) or dropped (an empty folder stood in its place).
TEST_F(LibrarySyncTest, WhatTheUserMadeForAWatchedFolderSurvivesItsAbsence) {
    place("basic-regular.ttf", "basic.ttf");
    struct Case {
        const char* name;
        // The watched folder is a link to the folder on the drive.
        bool linked;
        // Takes the drive's folder away, and puts it back.
        std::function<bool(const QString& drive)> away;
        std::function<bool(const QString& drive)> back;
        bool rowsKeptWhileAway;
    };
    const Case cases[] = {
        {"renamed away and back", false,
         [](const QString& drive) { return QDir().rename(drive, drive + ".away"); },
         [](const QString& drive) { return QDir().rename(drive + ".away", drive); }, true},
        {"reached through a link that leads nowhere for a while", true,
         [](const QString& drive) { return QDir().rename(drive, drive + ".away"); },
         [](const QString& drive) { return QDir().rename(drive + ".away", drive); }, true},
        {"an empty mount point in its place", false,
         [](const QString& drive) { return QDir().rename(drive, drive + ".away") && QDir().mkpath(drive); },
         [](const QString& drive) { return QDir().rmdir(drive) && QDir().rename(drive + ".away", drive); },
         false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString drive = home().path(QStringLiteral("Drive-%1/Fonts").arg(n));
        const QString watched = c.linked ? home().path(QStringLiteral("Linked-%1").arg(n)) : drive;
        ++n;
        QDir().mkpath(drive);
        if (c.linked) {
            ASSERT_TRUE(QFile::link(drive, watched));
        }
        const QString serif = place("cff-bold-italic.otf", "Inner/serif.otf", watched);
        sync({watched});
        const auto familyOf = [&]() -> std::optional<FamilySummary> {
            for (const FamilySummary& family : library->families()) {
                if (family.name == QStringLiteral("Kestova Fix Serif")) {
                    return family;
                }
            }
            return std::nullopt;
        };
        const std::optional<FamilySummary> before = familyOf();
        ASSERT_TRUE(before);
        library->setTag(QStringLiteral("Headline"), true, {*before});
        library->setTag(QStringLiteral("Serif"), false, {*before});
        library->storeVisionResult(*before, TagFile::VisionResult{before->repHash, QStringLiteral("vision-1"), 3,
                                                                  QStringLiteral("Serif"), {QStringLiteral("Display")},
                                                                  QStringLiteral("2026-01-01T00:00:00Z")});
        library->recordActivation(serif, Activation::Scope::persistent);
        const auto userRows = [&] {
            const std::optional<FamilySummary> family = familyOf();
            return family ? texts(db(),
                                  "SELECT tag || ' ' || source || ' ' || state FROM family_tags "
                                  "WHERE family_id = ? AND source IN ('qem', 'vision') ORDER BY tag, source",
                                  {family->id})
                          : std::vector<QString>{};
        };
        const std::vector<QString> rowsBefore = userRows();
        ASSERT_EQ(rowsBefore, (std::vector<QString>{"Display vision auto", "Headline qem added",
                                                     "Serif qem removed", "Serif vision auto"}));
        const auto activationsBefore = library->activations();
        const auto addedBefore = texts(db(), "SELECT added FROM faces WHERE path = ?", {serif});

        ASSERT_TRUE(c.away(drive));
        sync({watched});
        EXPECT_EQ(familyOf().has_value(), c.rowsKeptWhileAway);
        ASSERT_TRUE(c.back(drive));
        sync({watched});

        const std::optional<FamilySummary> after = familyOf();
        ASSERT_TRUE(after);
        EXPECT_EQ(userRows(), rowsBefore);
        EXPECT_EQ(db().scalarText("SELECT state FROM classify_queue WHERE family_id = ?", {after->id}),
                  QStringLiteral("done"))
            << "a family answered before is not sent to the model again";
        EXPECT_TRUE(after->tags.contains(QStringLiteral("Headline")));
        EXPECT_TRUE(library->search(QStringLiteral("headline")).count(after->id));
        EXPECT_EQ(library->activations(), activationsBefore);
        EXPECT_EQ(texts(db(), "SELECT added FROM faces WHERE path = ?", {serif}), addedBefore);

        // The next case starts from a library without this folder.
        library->setTag(QStringLiteral("Headline"), false, {*after});
        library->saveTagEdits(QStringLiteral("Headline"), *after);
        library->saveTagEdits(QStringLiteral("Serif"), *after);
        library->forgetActivation(serif);
        sync({}, true);
        ASSERT_FALSE(familyOf());
    }
}

// A font file replaced by a folder of the same name, and back: the file's
// rows go, the fonts in the folder are read, and nothing is left of the
// folder once a file stands there again.
TEST_F(LibrarySyncTest, AFontFileReplacedByAFolderOfItsName) {
    place("basic-regular.ttf", "keep.ttf");
    const QString swapped = place("cff-bold-italic.otf", "Swapped.otf");
    sync();
    ASSERT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Serif"}));

    ASSERT_TRUE(QFile::remove(swapped));
    const QString inside = place("monospaced.ttf", "Swapped.otf/inside.ttf");
    const SyncReport asFolder = sync();
    EXPECT_EQ(asFolder.removed, 1);
    EXPECT_EQ(asFolder.added, 1);
    EXPECT_EQ(facePaths(), (std::vector<QString>{root + "/Swapped.otf/inside.ttf#0 ok", root + "/keep.ttf#0 ok"}));
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Mono"}));

    ASSERT_TRUE(QDir(swapped).removeRecursively());
    place("cff-bold-italic.otf", "Swapped.otf");
    const SyncReport asFile = sync();
    EXPECT_EQ(asFile.removed, 1);
    EXPECT_EQ(asFile.added, 1);
    EXPECT_EQ(facePaths(), (std::vector<QString>{root + "/Swapped.otf#0 ok", root + "/keep.ttf#0 ok"}));
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Serif"}));
    EXPECT_TRUE(sync().changedNothing());
}

TEST_F(LibrarySyncTest, AnEmptyLibraryFolderDropsNothingUnlessTheUserClearsTheList) {
    const QString watched = home().path(QStringLiteral("Watched"));
    const QString a = place("basic-regular.ttf", "a.ttf");
    const QString b = place("cff-bold-italic.otf", "Acme/b.otf");
    place("collection.ttc", "pair.ttc", watched);
    sync({watched});
    const auto rowsBefore = facePaths();

    QFile::remove(a);
    QFile::remove(b);
    // The watched folder still lists a font: the library folder's rows are
    // kept all the same. Without it nothing lists a font, and every file
    // that would go is counted, the watched folder's too.
    struct Case {
        QStringList extra;
        std::int64_t knownFiles;
    };
    for (const Case& c : {Case{{watched}, 2}, Case{{}, 3}}) {
        try {
            sync(c.extra);
            ADD_FAILURE() << "no LibraryEmpty with " << c.extra.size() << " watched folders";
        } catch (const Library::LibraryEmpty& empty) {
            EXPECT_EQ(empty.root, root);
            EXPECT_EQ(empty.knownFiles, c.knownFiles);
        }
        EXPECT_EQ(facePaths(), rowsBefore);
    }

    const SyncReport cleared = sync({watched}, true);
    EXPECT_EQ(cleared.removed, 2);
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Pair"}));

    // With no folder listing a font, a watched folder's vanished files are
    // kept too, until the user clears the list.
    QFile::remove(watched + "/pair.ttc");
    const auto watchedRows = facePaths();
    try {
        sync({watched});
        ADD_FAILURE() << "no LibraryEmpty for the watched folder's files";
    } catch (const Library::LibraryEmpty& empty) {
        EXPECT_EQ(empty.knownFiles, 1);
    }
    EXPECT_EQ(facePaths(), watchedRows);
    const SyncReport watchedGone = sync({watched}, true);
    EXPECT_EQ(watchedGone.removed, 1);
    EXPECT_TRUE(familyNames().empty());
    EXPECT_TRUE(sync({watched}).changedNothing());

    // An empty library folder with nothing indexed is no reason to stop.
    EXPECT_EQ(sync().removed, 0);

    // One font is as much a library as many: its going is not taken for
    // granted while the watched folder still lists fonts.
    const QString one = place("basic-regular.ttf", "one.ttf");
    place("monospaced.ttf", "mono.ttf", watched);
    sync({watched});
    const auto oneRows = facePaths();
    QFile::remove(one);
    try {
        sync({watched});
        ADD_FAILURE() << "no LibraryEmpty for the library folder's one font";
    } catch (const Library::LibraryEmpty& empty) {
        EXPECT_EQ(empty.knownFiles, 1);
    }
    EXPECT_EQ(facePaths(), oneRows);
}

TEST_F(LibrarySyncTest, ALibraryFolderThatCannotBeListed) {
    const QString missing = home().path(QStringLiteral("Gone"));
    QDir(missing).removeRecursively();
    // A link to a folder that is not there (a drive not connected) is
    // missing as well.
    const QString dangling = home().path(QStringLiteral("Linked"));
    ASSERT_TRUE(QFile::link(missing, dangling));
    for (const QString& gone : {missing, dangling}) {
        try {
            library->sync(gone, {}, false);
            ADD_FAILURE() << "no LibraryUnreadable for " << gone.toStdString();
        } catch (const Library::LibraryUnreadable& unreadable) {
            EXPECT_EQ(unreadable.root, gone);
            EXPECT_TRUE(unreadable.missing);
            EXPECT_FALSE(unreadable.reason.isEmpty());
            EXPECT_TRUE(unreadable.description().startsWith("The library folder is not there ("));
        }
    }
    const QString file = home().path(QStringLiteral("plain-file"));
    testsupport::writeFile(file, "x");
    try {
        library->sync(file, {}, false);
        FAIL() << "no LibraryUnreadable";
    } catch (const Library::LibraryUnreadable& unreadable) {
        EXPECT_FALSE(unreadable.missing);
    }
}

TEST_F(LibrarySyncTest, AHandEditOfTheTagsFileIsReconciledOnce) {
    place("basic-regular.ttf", "basic.ttf");
    sync();
    ASSERT_EQ(sync().reconciledEdits, 0);

    // Another writer (the user with an editor) changes the file.
    {
        TagStore other(tagsPath(), std::nullopt, std::nullopt);
        other.addTag(QStringLiteral("Headline"), {QStringLiteral("Kestova Fix Basic")});
        other.removeTag(QStringLiteral("Sans Serif"), {QStringLiteral("Kestova Fix Basic")});
    }
    const SyncReport report = sync();
    EXPECT_EQ(report.reconciledEdits, 1);
    EXPECT_EQ(texts(db(), "SELECT tag || ' ' || state FROM family_tags WHERE source = 'qem' ORDER BY tag"),
              (std::vector<QString>{"Headline added", "Sans Serif removed"}));
    const auto families = library->families();
    ASSERT_EQ(families.size(), 1U);
    EXPECT_TRUE(families[0].tags.contains(QStringLiteral("Headline")));
    EXPECT_FALSE(families[0].tags.contains(QStringLiteral("Sans Serif")));
    EXPECT_EQ(library->search("headline").size(), 1U);
    EXPECT_EQ(sync().reconciledEdits, 0);

    // An unreadable tags file skips the reconciliation.
    testsupport::writeFile(tagsPath(), "{ not json");
    EXPECT_EQ(sync().reconciledEdits, 0);
}

TEST_F(LibrarySyncTest, ItalicNamedInstancesOfVariableFilesMakeTheirFamilyItalic) {
    // The italics of these files are instances on a slnt or ital axis; the
    // OS/2 and head tables they share say upright.
    place("variable-slant.ttf", "Slant.ttf");
    place("variable-ital.ttf", "Ital.ttf");
    place("variable.ttf", "Var.ttf");
    sync();
    EXPECT_EQ(texts(db(), "SELECT style FROM faces WHERE italic = 1 ORDER BY style, path"),
              (std::vector<QString>{"Bold Italic", "Italic", "Italic"}));
    FamilyFilter italics;
    italics.groups.insert(FamilyFilter::title(FamilyFilter::Extra::attributes), {FamilyFilter::hasItalic});
    QStringList shown;
    for (const FamilySummary& family : library->families()) {
        if (italics.matches(family, {})) {
            shown.append(family.name);
        }
    }
    EXPECT_EQ(shown, (QStringList{"Kestova Fix Var Ital", "Kestova Fix Var Slant"}));
}

// A file of 5000 named instances and a collection of three such fonts: a
// sync lists every instance as a style of its family, in the file's order,
// each with its own PostScript name.
TEST_F(LibrarySyncTest, EveryStyleOfFontsOfThousandsOfInstancesIsListed) {
    place("thousands-instances.ttf", "Thousands.ttf");
    place("thousands-instances.ttc", "Thousands.ttc");
    const SyncReport report = sync();
    EXPECT_EQ(report.newFamilies, (std::vector<QString>{"Kestova Fix Thousands", "Kestova Fix Thousands A",
                                                        "Kestova Fix Thousands B", "Kestova Fix Thousands C"}));
    const std::map<QString, std::size_t> instances{{"Kestova Fix Thousands", 5000},
                                                   {"Kestova Fix Thousands A", 2000},
                                                   {"Kestova Fix Thousands B", 5000},
                                                   {"Kestova Fix Thousands C", 2000}};
    for (const FamilySummary& family : library->families()) {
        SCOPED_TRACE(family.name.toStdString());
        ASSERT_TRUE(instances.contains(family.name));
        const std::vector<FaceDetail> faces = library->faces(family.id);
        const std::size_t count = instances.at(family.name);
        ASSERT_EQ(faces.size(), count + 1);
        std::set<QString> styles;
        std::set<QString> postScriptNames;
        std::set<std::int64_t> indexes;
        for (const FaceDetail& face : faces) {
            styles.insert(face.style);
            postScriptNames.insert(face.postScriptName);
            indexes.insert(face.faceIndex);
        }
        std::set<QString> expected{"Regular"};
        for (std::size_t i = 0; i < count; ++i) {
            expected.insert(QStringLiteral("S%1").arg(i, 4, 10, QLatin1Char('0')));
        }
        EXPECT_EQ(styles, expected);
        EXPECT_EQ(postScriptNames.size(), count + 1);
        EXPECT_FALSE(postScriptNames.contains(QString()));
        EXPECT_EQ(indexes.size(), count + 1);
    }
    EXPECT_EQ(texts(db(), "SELECT count(*) FROM faces WHERE read_status = 'ok'"), (std::vector<QString>{"14004"}));
}

TEST_F(LibrarySyncTest, RowsAnOlderReaderWroteWronglyAreReadAgainOnce) {
    place("variable-slant.ttf", "Slant.ttf");
    place("names-padded.ttf", "Padded.ttf");
    place("basic-regular.ttf", "Basic.ttf");
    sync();
    // As an older reader left them: italic instances upright, names padded.
    db().exec("UPDATE faces SET italic = 0");
    db().exec("UPDATE faces SET style = ' Bold' WHERE path LIKE '%Padded.ttf'");
    db().exec("UPDATE families SET name = ' Kestova Fix Padded ' WHERE name = 'Kestova Fix Padded'");
    sync();
    EXPECT_EQ(texts(db(), "SELECT style FROM faces WHERE italic = 1 ORDER BY style"),
              (std::vector<QString>{"Bold Italic", "Italic"}));
    EXPECT_EQ(texts(db(), "SELECT style FROM faces WHERE path LIKE '%Padded.ttf'"), std::vector<QString>{"Bold"});
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic", "Kestova Fix Padded", "Kestova Fix Var Slant"}));
    // Read right, they are not read again.
    EXPECT_EQ(sync().changedFamilies, 0);
}

// Each kind of row an older reader wrote wrongly is read again on its own,
// and only that file: the rows of the others keep a mark that reading a
// file writes over (its hash). A static face
// whose name says italic while its flags say upright was read right and is
// never read again.
TEST_F(LibrarySyncTest, EachKindOfWronglyWrittenRowAloneIsReadAgain) {
    place("basic-regular.ttf", "Style.ttf");
    place("collection.ttc", "Family.ttc");
    place("variable-slant.ttf", "Italic.ttf");
    place("variable.ttf", "Oblique.ttf");
    place("monospaced.ttf", "Untouched.ttf");
    // The bold italic face with its italic flags cleared (fsSelection bit 0,
    // macStyle bit 1): upright by its flags, italic by its name.
    QByteArray upright = testsupport::readFile(fixture("cff-bold-italic.otf"));
    const auto u16 = [&](qsizetype at) { return (int(std::uint8_t(upright[at])) << 8) | std::uint8_t(upright[at + 1]); };
    const auto tableAt = [&](const char* tag) {
        for (int i = 0; i < u16(4); ++i) {
            const qsizetype record = 12 + 16 * i;
            if (upright.mid(record, 4) == tag)
                return qsizetype((u16(record + 8) << 16) | u16(record + 10));
        }
        return qsizetype(-1);
    };
    const qsizetype os2 = tableAt("OS/2");
    const qsizetype head = tableAt("head");
    ASSERT_GT(os2, 0);
    ASSERT_GT(head, 0);
    upright[os2 + 63] = char(upright[os2 + 63] & ~0x01);
    upright[head + 45] = char(upright[head + 45] & ~0x02);
    testsupport::writeFile(root + "/Upright.otf", upright);
    sync();
    ASSERT_EQ(db().scalarInt("SELECT italic FROM faces WHERE path LIKE '%Upright.otf'"), 0);
    ASSERT_EQ(sync().changedFamilies, 0) << "read right, it is not read again";

    const struct {
        const char* file;
        const char* damage;
    } cases[] = {
        {"Style.ttf", "UPDATE faces SET style = style || ' ' WHERE path LIKE '%/Style.ttf'"},
        {"Family.ttc", "UPDATE families SET name = ' ' || name WHERE name = 'Kestova Fix Pair'"},
        {"Italic.ttf", "UPDATE faces SET italic = 0 WHERE path LIKE '%/Italic.ttf'"},
        {"Oblique.ttf", "UPDATE faces SET style = 'Bold Oblique' WHERE path LIKE '%/Oblique.ttf' AND face_index = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        db().exec("UPDATE faces SET hash = 'kept'");
        const std::vector<QString> rows = texts(db(), "SELECT path || '|' || face_index || '|' || style || '|' || italic "
                                                      "FROM faces ORDER BY path, face_index");
        db().exec(c.damage);
        sync();
        EXPECT_EQ(texts(db(), "SELECT DISTINCT path FROM faces WHERE hash <> 'kept'"),
                  std::vector<QString>{root + QLatin1Char('/') + QString::fromUtf8(c.file)});
        EXPECT_EQ(texts(db(), "SELECT path || '|' || face_index || '|' || style || '|' || italic "
                              "FROM faces ORDER BY path, face_index"),
                  rows);
        EXPECT_EQ(sync().changedFamilies, 0);
    }
}

TEST_F(LibrarySyncTest, DatesAddedAndTraitsOfExistingRowsAreFilledIn) {
    const QString caps = place("caps-no-lowercase.ttf", "caps.ttf");
    place("basic-regular.ttf", "basic.ttf");
    sync();
    // As an older version left them: no dates, traits never measured.
    db().exec("UPDATE faces SET added = 0, traits_read = 0, caps_only = NULL");
    const bool hasBirthTimes = true;
    const SyncReport report = sync();
    if (hasBirthTimes && report.datesFilled == 0) {
        GTEST_SKIP() << "this file system keeps no birth times";
    }
    EXPECT_EQ(report.datesFilled, 2);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE added = 0"), 0);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE traits_read = 0"), 0);
    EXPECT_EQ(db().scalarInt("SELECT caps_only FROM faces WHERE path = ?", {caps}), 1);
    EXPECT_EQ(report.changedFamilies, 2);
    EXPECT_EQ(report.added, 0);
    const auto families = library->families();
    const auto allCaps = std::count_if(families.begin(), families.end(),
                                       [](const FamilySummary& f) { return f.tags.contains("All Caps"); });
    EXPECT_EQ(allCaps, 1);
    EXPECT_EQ(sync().changedFamilies, 0);
}

TEST_F(LibrarySyncTest, TheFirstSyncWithAClassifierRebuildsEveryFamilyOnce) {
    int predictions = 0;
    const ProvidedClassModel provided(ClassModel([&](const std::vector<const ClassModel::Input*>& batch) {
        ++predictions;
        return std::vector<std::optional<ClassModel::Prediction>>(
            batch.size(), ClassModel::Prediction{"Serif", {{"Serif", 0.95}, {"Script", 0.05}}});
    }));
    // Two families whose faces have every character of the classifier's
    // sample, and one without: it is not shown to the classifier.
    place("sample-boxes.ttf", "boxes.ttf");
    place("sample-boxes-second.ttf", "boxes-two.ttf");
    place("basic-regular.ttf", "basic.ttf");
    sync();
    EXPECT_EQ(db().scalarInt("PRAGMA user_version"), 2);
    EXPECT_EQ(predictions, 1); // one batch for both families
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_tags WHERE source = 'model' AND tag = 'Serif'"), 2);

    // A database from before the classifier: every family once more.
    db().exec("PRAGMA user_version = 0; DELETE FROM family_tags WHERE source = 'model'");
    const SyncReport full = sync();
    EXPECT_EQ(full.changedFamilies, 3);
    EXPECT_EQ(full.added, 0);
    EXPECT_EQ(predictions, 2);
    EXPECT_EQ(db().scalarInt("PRAGMA user_version"), 2);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(*) FROM family_tags WHERE source = 'model' AND tag = 'Serif'"), 2);

    EXPECT_EQ(sync().changedFamilies, 0);
    EXPECT_EQ(predictions, 2);
}

TEST_F(LibrarySyncTest, OnlineOnlyFilesAreIndexedWithoutBeingOpened) {
    // A cloud placeholder stands for its file; the file itself is not here.
    const QString cloudy = root + QStringLiteral("/cloudy.ttf");
    testsupport::writeFile(root + QStringLiteral("/.cloudy.ttf.icloud"), QByteArray(300, 'x'));
    const SyncReport first = sync();
    EXPECT_EQ(first.added, 1);
    EXPECT_EQ(facePaths(), (std::vector<QString>{cloudy + "#0 cloud"}));
    EXPECT_EQ(library->cloudPaths(), (TextSet{cloudy}));
    ASSERT_EQ(library->families().size(), 1U); // a family all the same, with a queue entry and search row
    EXPECT_TRUE(sync().changedNothing());

    // Downloaded: read like any other file.
    QFile::remove(root + QStringLiteral("/.cloudy.ttf.icloud"));
    QFile::copy(fixture("basic-regular.ttf"), cloudy);
    const SyncReport downloaded = sync();
    EXPECT_EQ(downloaded.added, 0);
    EXPECT_EQ(facePaths(), (std::vector<QString>{cloudy + "#0 ok"}));
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));

    // Evicted again with the same size: an online-only file's date says
    // nothing, so its readable rows stay as they are.
    const qint64 size = QFileInfo(cloudy).size();
    QFile::remove(cloudy);
    testsupport::writeFile(root + QStringLiteral("/.cloudy.ttf.icloud"), QByteArray(int(size), 'x'));
    EXPECT_TRUE(sync().changedNothing());
    EXPECT_EQ(facePaths(), (std::vector<QString>{cloudy + "#0 ok"}));
}

TEST_F(LibrarySyncTest, ADownloadedFileIsReadEvenWithThePlaceholdersSizeAndDate) {
    // Downloading can keep the size and date the placeholder gave: the file
    // is read all the same, or the family stays a placeholder for good.
    const QString cloudy = root + QStringLiteral("/cloudy.ttf");
    const QString placeholder = root + QStringLiteral("/.cloudy.ttf.icloud");
    const qint64 size = QFileInfo(fixture("basic-regular.ttf")).size();
    testsupport::writeFile(placeholder, QByteArray(int(size), 'x'));
    setModified(placeholder, 1'600'000'000);
    sync();
    ASSERT_EQ(facePaths(), (std::vector<QString>{cloudy + "#0 cloud"}));

    QFile::remove(placeholder);
    QFile::copy(fixture("basic-regular.ttf"), cloudy);
    setModified(cloudy, 1'600'000'000);
    EXPECT_FALSE(sync().changedNothing());
    EXPECT_EQ(facePaths(), (std::vector<QString>{cloudy + "#0 ok"}));
    EXPECT_EQ(familyNames(), (std::vector<QString>{"Kestova Fix Basic"}));
}

// A sync killed at any moment leaves a database that opens, and the next
// sync completes with the right rows.
TEST_F(LibrarySyncTest, ASyncKilledMidwayLeavesADatabaseTheNextSyncCompletes) {
    const char* fixtures[] = {"basic-regular.ttf", "collection.ttc", "cff-bold-italic.otf", "webfont.woff2",
                              "garbage-truncated.ttf"};
    const int files = 600;
    for (int i = 0; i < files; ++i) {
        place(fixtures[i % 5], QStringLiteral("F%1/f%2.%3")
                                   .arg(i % 7)
                                   .arg(i)
                                   .arg(QFileInfo(QString::fromUtf8(fixtures[i % 5])).suffix()));
    }
    library.reset();

    // The reference: a whole sync into a database of its own.
    const QString referencePath = home().path(QStringLiteral("reference/library.sqlite"));
    std::vector<QString> expectedFaces;
    double fullSeconds = 0;
    {
        Library reference(referencePath, std::make_unique<TagStore>(home().path("ref-tags.json"), std::nullopt,
                                                                    std::nullopt));
        fullSeconds = reference.sync(root, {}, false).seconds;
        reference.database().query("SELECT path || '#' || face_index || ' ' || read_status || ' ' || "
                                   "COALESCE((SELECT name FROM families WHERE id = family_id), '-') FROM faces "
                                   "ORDER BY path, face_index",
                                   {}, [&](const SQLRow& row) { expectedFaces.push_back(row.text(0)); });
    }
    ASSERT_EQ(expectedFaces.size(), std::size_t(files / 5 * 6));

    const QString wal = databasePath + QStringLiteral("-wal");
    const auto walSize = [&] { return QFileInfo(wal).size(); };
    // Kills at a spread of moments, and one as soon as the sync's writing
    // reaches the log.
    std::vector<double> delays{-1};
    for (int k = 1; k <= 12; ++k) {
        delays.push_back(fullSeconds * (0.2 + 0.8 * k / 12.0));
    }
    for (const double delay : delays) {
        QFile::remove(databasePath);
        QFile::remove(wal);
        QFile::remove(databasePath + QStringLiteral("-shm"));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            try {
                Library doomed(databasePath, std::make_unique<TagStore>(tagsPath(), std::nullopt, std::nullopt));
                const char opened = 1;
                (void)!::write(ready[1], &opened, 1);
                doomed.sync(root, {}, false);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char opened = 0;
        ASSERT_EQ(::read(ready[0], &opened, 1), 1);
        ::close(ready[0]);
        if (delay < 0) {
            const qint64 start = walSize();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (walSize() <= start && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::duration<double>(delay));
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        Library survivor(databasePath, std::make_unique<TagStore>(tagsPath(), std::nullopt, std::nullopt));
        EXPECT_EQ(survivor.database().scalarText("PRAGMA integrity_check"), QStringLiteral("ok")) << delay;
        survivor.sync(root, {}, false);
        std::vector<QString> faces;
        survivor.database().query("SELECT path || '#' || face_index || ' ' || read_status || ' ' || "
                                  "COALESCE((SELECT name FROM families WHERE id = family_id), '-') FROM faces "
                                  "ORDER BY path, face_index",
                                  {}, [&](const SQLRow& row) { faces.push_back(row.text(0)); });
        EXPECT_EQ(faces, expectedFaces) << "killed after " << delay << " s";
        EXPECT_EQ(survivor.families().size(), 4U) << delay;
        EXPECT_EQ(survivor.database().scalarInt("SELECT COUNT(*) FROM family_search"), 4) << delay;
        EXPECT_TRUE(survivor.sync(root, {}, false).changedNothing()) << delay;
    }
}

} // namespace

namespace {

TEST_F(LibrarySyncTest, ASyncThatFailsHalfwayLeavesTheRowsFromBeforeIt) {
    const QString basic = place("basic-regular.ttf", "basic.ttf");
    setModified(basic, 1'600'000'000);
    sync();
    const std::vector<QString> before = facePaths();
    const std::vector<QString> familiesBefore = familyNames();

    // The changed file's rows are rewritten first; the new file's insert then
    // fails, as a full disk or a damaged page would make it.
    setModified(basic, 1'600'000'100);
    const QString serif = place("cff-bold-italic.otf", "zz-serif.otf");
    db().run("CREATE TEMP TRIGGER failing BEFORE INSERT ON faces WHEN NEW.path = '" + serif.toStdString() +
             "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    EXPECT_ANY_THROW(sync());

    EXPECT_EQ(facePaths(), before);
    EXPECT_EQ(familyNames(), familiesBefore);
    EXPECT_EQ(db().scalarInt("SELECT CAST(modified AS INTEGER) FROM faces WHERE path = ?", {basic}), 1'600'000'000);

    db().run("DROP TRIGGER failing");
    sync();
    EXPECT_EQ(facePaths().size(), before.size() + 1);
}

// Every row a family shows, by name: its foundry, representative face,
// search row and tag rows.
std::vector<QString> familyState(SQLiteDatabase& database) {
    std::vector<QString> rows;
    database.query(
        "SELECT f.name || ' | ' || f.foundry || ' | ' ||\n"
        "       COALESCE((SELECT path || '#' || face_index FROM faces WHERE id = f.rep_face_id), '-') || ' | ' ||\n"
        "       COALESCE(s.styles, '-') || ' | ' || COALESCE(s.tags, '-') || ' | ' ||\n"
        "       COALESCE((SELECT group_concat(tag || ':' || source || ':' || state, ',')\n"
        "                 FROM (SELECT tag, source, state FROM family_tags WHERE family_id = f.id\n"
        "                       ORDER BY tag, source)), '')\n"
        "FROM families f LEFT JOIN family_search s ON s.rowid = f.id ORDER BY f.name",
        {}, [&](const SQLRow& row) { rows.push_back(row.text(0)); });
    return rows;
}

// Refuses the commit of the first transaction that rewrites a family row (the
// family rebuild's) with a real failing write: the process's file-size limit
// drops to nothing as the commit starts, so writing the log fails as it does
// on a full disk. Everything before it commits as usual.
class FailingRebuildCommit final {
public:
    explicit FailingRebuildCommit(SQLiteDatabase& database) : database_(database) {
        database.query("SELECT 1", {}, [&](const SQLRow& row) { connection_ = sqlite3_db_handle(row.statement); });
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previousSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        sqlite3_create_function(
            connection_, "kestova_test_rebuilding", 0, SQLITE_UTF8, this,
            [](sqlite3_context* context, int, sqlite3_value**) {
                static_cast<FailingRebuildCommit*>(sqlite3_user_data(context))->rebuilding_ = true;
                sqlite3_result_null(context);
            },
            nullptr, nullptr);
        database.exec("CREATE TEMP TRIGGER kestova_test_rebuilding AFTER UPDATE ON families\n"
                      "BEGIN SELECT kestova_test_rebuilding(); END");
        sqlite3_commit_hook(
            connection_,
            [](void* data) {
                auto* self = static_cast<FailingRebuildCommit*>(data);
                if (self->rebuilding_ && !self->refused) {
                    self->refused = true;
                    rlimit nothing = self->before_;
                    nothing.rlim_cur = 0;
                    ::setrlimit(RLIMIT_FSIZE, &nothing);
                }
                return 0;
            },
            this);
    }
    ~FailingRebuildCommit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        ::signal(SIGXFSZ, previousSignal_);
        sqlite3_commit_hook(connection_, nullptr, nullptr);
        database_.exec("DROP TRIGGER IF EXISTS kestova_test_rebuilding");
    }
    FailingRebuildCommit(const FailingRebuildCommit&) = delete;
    FailingRebuildCommit& operator=(const FailingRebuildCommit&) = delete;

    bool refused = false;

private:
    SQLiteDatabase& database_;
    sqlite3* connection_ = nullptr;
    rlimit before_{};
    sighandler_t previousSignal_ = SIG_DFL;
    bool rebuilding_ = false;
};

TEST_F(LibrarySyncTest, AFamilyRebuildWhoseCommitFailedIsRepeatedByTheNextSync) {
    place("width-condensed.ttf", "Width/condensed.ttf");
    sync();
    // The family gains a face and a new family arrives; the files' rows
    // commit, the rebuild's commit fails.
    place("width-expanded.ttf", "Width/expanded.ttf");
    place("basic-regular.ttf", "basic.ttf");
    {
        FailingRebuildCommit failing(db());
        QString failure;
        try {
            sync();
        } catch (const SQLError& error) {
            failure = error.description();
        }
        ASSERT_TRUE(failing.refused);
        EXPECT_TRUE(failure.contains(QStringLiteral("COMMIT"))) << failure.toStdString();
    }
    ASSERT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE path LIKE '%expanded.ttf'"), 1)
        << "the files' rows were committed before the rebuild";

    // With the disk writable again, the next sync leaves every family as a
    // clean library of the same files has it, and the one after finds
    // nothing to do.
    sync();
    std::vector<QString> clean;
    {
        Library reference(home().path(QStringLiteral("reference/library.sqlite")),
                          std::make_unique<TagStore>(home().path("ref-tags.json"), std::nullopt, std::nullopt));
        reference.sync(root, {}, false);
        clean = familyState(reference.database());
    }
    ASSERT_EQ(clean.size(), 2u);
    EXPECT_TRUE(clean[1].contains(QStringLiteral("Expanded"))) << clean[1].toStdString();
    EXPECT_EQ(familyState(db()), clean);
    EXPECT_TRUE(sync().changedNothing());
    EXPECT_EQ(familyState(db()), clean);
}

// Traits measured for rows an older version left unmeasured commit before
// their family is rebuilt: when that rebuild's commit fails, the next sync
// still rebuilds the family, though the face no longer reads as unmeasured.
TEST_F(LibrarySyncTest, TraitsMeasuredBeforeAFailedRebuildReachTheirFamilyOnTheNextSync) {
    place("caps-no-lowercase.ttf", "caps.ttf");
    sync();
    const auto hasAllCaps = [&] {
        const std::vector<FamilySummary> families = library->families();
        return families.size() == 1 && families[0].tags.contains("All Caps");
    };
    ASSERT_TRUE(hasAllCaps());
    // As an older version left it: traits never measured, so no tag from them.
    db().exec("UPDATE faces SET traits_read = 0, caps_only = NULL");
    db().exec("DELETE FROM family_tags WHERE tag = 'All Caps'");
    ASSERT_FALSE(hasAllCaps());
    {
        FailingRebuildCommit failing(db());
        EXPECT_THROW(sync(), SQLError);
        ASSERT_TRUE(failing.refused);
    }
    ASSERT_EQ(db().scalarInt("SELECT COUNT(*) FROM faces WHERE traits_read = 0"), 0)
        << "the measures were committed before the rebuild";
    ASSERT_FALSE(hasAllCaps());

    EXPECT_EQ(sync().changedFamilies, 1);
    EXPECT_TRUE(hasAllCaps());
    EXPECT_TRUE(sync().changedNothing());
}

// The rows are written while other files are still being read: a write that
// fails then stops the reading, and the sync leaves nothing of itself.
TEST_F(LibrarySyncTest, AWriteThatFailsWhileFilesAreReadLeavesTheRowsFromBeforeIt) {
    place("cff-bold-italic.otf", "serif.otf");
    sync();
    const std::vector<QString> before = facePaths();
    const std::vector<QString> familiesBefore = familyNames();

    // The largest file, which is read first and at once (it is no font),
    // fails to be written while collections of many faces are still read.
    const QString large = root + QStringLiteral("/large.otf");
    testsupport::writeFile(large, QByteArray(256 * 1024, 'x'));
    for (int i = 0; i < 100; ++i) {
        place("many-faces.ttc", QStringLiteral("Many/%1.ttc").arg(i));
    }
    db().run("CREATE TEMP TRIGGER failing BEFORE INSERT ON faces WHEN NEW.path = '" + large.toStdString() +
             "' BEGIN SELECT RAISE(ABORT, 'injected failure'); END");
    EXPECT_ANY_THROW(sync());
    EXPECT_EQ(facePaths(), before);
    EXPECT_EQ(familyNames(), familiesBefore);

    db().run("DROP TRIGGER failing");
    const SyncReport report = sync();
    EXPECT_EQ(report.added, 101);
    EXPECT_EQ(db().scalarInt("SELECT COUNT(DISTINCT path) FROM faces"), 102);
}

} // namespace
