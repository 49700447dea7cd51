/*
 * Checks SQLiteDatabase against real database files: opening, reading scalars and rows, binding
 * values, reusing prepared statements, reporting errors, transactions and closing. Each test
 * starts with a fresh file and a table t, whose UNIQUE column a provides an easy way to make a
 * statement fail. Many tests run a failing step and then use the same connection again, because a
 * statement left running or a transaction left open would only show up in the next call. Locking
 * is checked with a second raw connection to the same file.
 */
#include "library/SQLiteDatabase.h"

#include "TestHome.h"

#include <QFile>

#include <sqlite3.h>

#include <memory>

using testsupport::IsolatedTest;

namespace {

// An error type of the caller's own, to see that it passes through unchanged.
struct HandlerError {
    int code;
};

// A second, plain connection to the same file, as another process would
// hold it; it does not wait for locks.
class OtherConnection final {
public:
    // sqlite3_open can hand back a handle even when it fails, so the handle is given to its owner
    // at once and gets closed in either case.
    explicit OtherConnection(const QString& path) {
        sqlite3* connection = nullptr;
        sqlite3_open(path.toUtf8().constData(), &connection);
        handle_.reset(connection);
    }
    // Returns the raw SQLite result code, so a test can compare it with SQLITE_BUSY or SQLITE_OK.
    // No busy timeout is set on this connection, so a held lock is reported immediately.
    int exec(const char* sql) { return sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr); }

private:
    // Lets unique_ptr close the connection. sqlite3_exec finalises the statements it runs, so none
    // is left to keep the connection open.
    struct Closer {
        void operator()(sqlite3* connection) const { sqlite3_close(connection); }
    };
    std::unique_ptr<sqlite3, Closer> handle_;
};

} // namespace

class SQLiteDatabaseTest : public IsolatedTest {
protected:
    // The database class does not create missing folders, as a test below shows, so the db folder
    // has to exist by the time the file is opened. The table is made here with exec, which leaves
    // b without any constraint.
    void SetUp() override {
        IsolatedTest::SetUp();
        path = home().path(QStringLiteral("db/test.sqlite"));
        db = std::make_unique<SQLiteDatabase>(path);
        db->exec("CREATE TABLE t(a INTEGER UNIQUE, b TEXT);");
    }

    // COUNT(*) cannot be negative, so -1 marks a query that gave no value and cannot be mistaken
    // for an empty table.
    std::int64_t count(const char* sql = "SELECT COUNT(*) FROM t") { return db->scalarInt(sql).value_or(-1); }

    QString path;
    std::unique_ptr<SQLiteDatabase> db;
};

TEST_F(SQLiteDatabaseTest, OpensWithWriteAheadLogSynchronousNormalForeignKeysAndBusyTimeout) {
    // Write-ahead logging is recorded in the database file, but the other three settings belong to
    // the connection and must be made on each opening. Foreign keys matter most here, since SQLite
    // normally leaves them unenforced. The timeout is in milliseconds, so a blocked call waits up
    // to five seconds.
    EXPECT_EQ(db->scalarText("PRAGMA journal_mode"), QStringLiteral("wal"));
    EXPECT_EQ(db->scalarInt("PRAGMA synchronous"), 1);
    EXPECT_EQ(db->scalarInt("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(db->scalarInt("PRAGMA busy_timeout"), 5000);
}

TEST_F(SQLiteDatabaseTest, OpeningInAMissingFolderFailsWithThePath) {
    // The root exists but the folders below it do not, so SQLite cannot create the file.
    const QString missing = home().root() + QStringLiteral("/no/such/folder/x.sqlite");
    try {
        SQLiteDatabase other(missing);
        FAIL() << "opened a file in a missing folder";
    } catch (const SQLError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Could not open ") + missing);
    }
}

TEST_F(SQLiteDatabaseTest, ScalarsGiveTheLastRowOrNothing) {
    // The value 0 and the NULL beside it make sure that a real zero, a NULL and a missing row are
    // told apart.
    db->run("INSERT INTO t(a, b) VALUES(0, NULL)");
    db->run("INSERT INTO t(a, b) VALUES(7, 'seven')");
    struct Case {
        const char* sql;
        std::optional<std::int64_t> integer;
        std::optional<QString> text;
    };
    // The first column of the last row counts. Ordering by a gives 0 then 7, so the result is 7;
    // ordering b by a descending gives 'seven' then NULL, so the result is nothing, even though an
    // earlier row had a value. Text that is not a number reads as integer 0, and an empty text is
    // still a value, unlike NULL.
    const Case cases[] = {
        {"SELECT a FROM t WHERE a = 99", std::nullopt, std::nullopt},
        {"SELECT NULL", std::nullopt, std::nullopt},
        {"SELECT a, b FROM t WHERE a = 0", 0, QStringLiteral("0")},
        {"SELECT b FROM t WHERE a = 0", std::nullopt, std::nullopt},
        {"SELECT b FROM t WHERE a = 7", 0, QStringLiteral("seven")},
        {"SELECT '' ", 0, QString()},
        {"SELECT a FROM t ORDER BY a", 7, QStringLiteral("7")},
        {"SELECT b FROM t ORDER BY a DESC", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(db->scalarInt(c.sql), c.integer) << c.sql;
        EXPECT_EQ(db->scalarText(c.sql), c.text) << c.sql;
    }
}

TEST_F(SQLiteDatabaseTest, RowReadersAndTheirNullDefaults) {
    db->exec("CREATE TABLE r(i INTEGER, d REAL, s TEXT, n TEXT);");
    // The empty braces bind NULL to column n, which the later reads use to check the defaults. The
    // non-ASCII letters check that text survives the trip through UTF-8.
    db->run("INSERT INTO r VALUES(?,?,?,?)", {SQLValue(-42), SQLValue(2.5), SQLValue(QStringLiteral("Grüße")), {}});
    int rows = 0;
    db->query("SELECT i, d, s, n FROM r", {}, [&](const SQLRow& row) {
        ++rows;
        EXPECT_EQ(row.int64(0), -42);
        EXPECT_EQ(row.double_(1), 2.5);
        // A number other than zero reads as true, including a negative one.
        EXPECT_TRUE(row.bool_(0));
        EXPECT_EQ(row.text(2), QStringLiteral("Grüße"));
        EXPECT_EQ(row.optionalText(2), QStringLiteral("Grüße"));
        EXPECT_EQ(row.optionalDouble(1), 2.5);
        // The plain readers turn NULL into 0, 0.0, false or an empty string; only the optional
        // ones can tell NULL from those values.
        EXPECT_EQ(row.int64(3), 0);
        EXPECT_EQ(row.double_(3), 0.0);
        EXPECT_FALSE(row.bool_(3));
        EXPECT_EQ(row.text(3), QString());
        EXPECT_EQ(row.optionalText(3), std::nullopt);
        EXPECT_EQ(row.optionalDouble(3), std::nullopt);
    });
    // The expectations above run inside the handler, so without this count the test would pass
    // even if no row arrived.
    EXPECT_EQ(rows, 1);
}

TEST_F(SQLiteDatabaseTest, ValueConversions) {
    struct Case {
        const char* name;
        SQLValue value;
        const char* expected; // typeof() and the value as SQLite stores it
    };
    // An absent optional must be stored as NULL and not as 0 or an empty text. The last case is 2
    // to the power of 40, which would be lost if the value passed through 32 bits.
    const Case cases[] = {
        {"true", SQLValue(true), "integer 1"},
        {"false", SQLValue(false), "integer 0"},
        {"absent text", SQLValue(std::optional<QString>()), "null "},
        {"present text", SQLValue(std::optional<QString>(QStringLiteral("x"))), "text x"},
        {"absent integer", SQLValue(std::optional<std::int64_t>()), "null "},
        {"present integer", SQLValue(std::optional<std::int64_t>(9)), "integer 9"},
        {"absent real", SQLValue(std::optional<double>()), "null "},
        {"present real", SQLValue(std::optional<double>(0.5)), "real 0.5"},
        {"64-bit integer", SQLValue(std::int64_t(1) << 40), "integer 1099511627776"},
    };
    for (const Case& c : cases) {
        // Using ?1 twice binds one value to both places. COALESCE keeps a NULL from wiping out the
        // whole string, which is why the absent cases expect "null " with a trailing space.
        EXPECT_EQ(db->scalarText("SELECT typeof(?1) || ' ' || COALESCE(?1, '')", {c.value}),
                  QString::fromUtf8(c.expected))
            << c.name;
    }
}

TEST_F(SQLiteDatabaseTest, ReuseKeepsOneStatementAndClearsBindings) {
    const char* insert = "INSERT INTO t(a, b) VALUES(?, ?)";
    db->run(insert, {1, QStringLiteral("one")});
    // Counted after the first run, when the statement is already cached, so a second run of the
    // same text must leave the number unchanged.
    const std::size_t cached = db->cachedStatementCount();
    // Passes one value for two placeholders. Resetting an SQLite statement keeps its old bindings,
    // so they have to be cleared separately or this row would receive "one" in column b.
    db->run(insert, {2});
    EXPECT_EQ(db->cachedStatementCount(), cached);
    EXPECT_EQ(db->scalarText("SELECT b FROM t WHERE a = 1"), QStringLiteral("one"));
    EXPECT_EQ(db->scalarInt("SELECT COUNT(*) FROM t WHERE a = 2 AND b IS NULL"), 1)
        << "the value left out is NULL, not the earlier one";
}

TEST_F(SQLiteDatabaseTest, IdListsBindThroughOneStatementOfAnyLength) {
    for (int a = 1; a <= 5; ++a) {
        db->run("INSERT INTO t(a) VALUES(?)", {a});
    }
    // The whole list travels as one JSON text in a single placeholder. Writing one placeholder per
    // id would need a different statement text for each list length.
    const char* sql = "SELECT a FROM t WHERE a IN (SELECT value FROM json_each(?)) ORDER BY a";
    // The empty list must give no rows rather than a syntax error, and 99 is an id without a row,
    // so {2, 99} finds only 2.
    const std::vector<std::vector<std::int64_t>> lists = {{}, {3}, {1, 4, 5}, {2, 99}};
    const std::vector<std::vector<std::int64_t>> expected = {{}, {3}, {1, 4, 5}, {2}};
    const std::size_t before = db->cachedStatementCount();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<std::int64_t> found;
        db->query(sql, {SQLValue::idList(lists[i])}, [&](const SQLRow& row) { found.push_back(row.int64(0)); });
        EXPECT_EQ(found, expected[i]) << i;
    }
    EXPECT_EQ(db->cachedStatementCount(), before + 1);
}

TEST_F(SQLiteDatabaseTest, AThrowingHandlerStopsTheQueryAndLeavesTheStatementReady) {
    for (int a = 1; a <= 3; ++a) {
        db->run("INSERT INTO t(a) VALUES(?)", {a});
    }
    const char* select = "SELECT a FROM t ORDER BY a";
    int calls = 0;
    try {
        // Throws on the first of three rows, so a count of one shows that the query stopped there
        // and did not go on to the others.
        db->query(select, {}, [&](const SQLRow&) {
            ++calls;
            throw HandlerError{7};
        });
        FAIL() << "the handler's error did not come through";
    } catch (const HandlerError& error) {
        EXPECT_EQ(error.code, 7);
    }
    EXPECT_EQ(calls, 1);
    // A statement left running would hold the table: dropping it would fail.
    std::vector<std::int64_t> seen;
    // The same text is queried again on purpose: if the interrupted statement had not been reset,
    // the rows would not start again at 1.
    db->query(select, {}, [&](const SQLRow& row) { seen.push_back(row.int64(0)); });
    EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_NO_THROW(db->exec("DROP TABLE t"));
}

TEST_F(SQLiteDatabaseTest, ErrorsNameTheStatementCutAt120Characters) {
    // This row makes the later inserts of 1 break the UNIQUE rule.
    db->run("INSERT INTO t(a) VALUES(1)");
    // The opening part up to and including the comment mark is 29 characters and the closing mark
    // is 2, so 169 letters x make exactly 200. The comment keeps the statement valid at any
    // length.
    const std::string longInsert = "INSERT INTO t(a) VALUES(1) /*" + std::string(200 - 29 - 2, 'x') + "*/";
    ASSERT_EQ(longInsert.size(), 200u);
    // The text before the letters y is 30 characters, so the two accented letters are characters
    // 76 and 77 but take four bytes. A cut at 120 characters keeps 43 letters z; a cut at 120
    // bytes would keep only 41, giving 118 characters.
    const std::string unicode = "SELECT * FROM nope WHERE b = '" + std::string(45, 'y') + "\xc3\xa9\xc3\xa9" +
                                std::string(100, 'z') + "'";
    struct Case {
        const char* name;
        std::function<void()> action;
        QString expected;
    };
    // Covers the separate places an error can come from: preparing, stepping, exec and reading a
    // scalar. The abs case prepares without trouble and fails while running, because the smallest
    // 64-bit integer has no positive counterpart.
    const Case cases[] = {
        {"constraint in run", [&] { db->run("INSERT INTO t(a) VALUES(1)"); },
         QStringLiteral("UNIQUE constraint failed: t.a in: INSERT INTO t(a) VALUES(1)")},
        {"a 200-character statement", [&] { db->run(longInsert); },
         QStringLiteral("UNIQUE constraint failed: t.a in: ") + QString::fromStdString(longInsert.substr(0, 120))},
        {"prepare", [&] { db->query("SELECT x FROM nope", {}, [](const SQLRow&) {}); },
         QStringLiteral("no such table: nope in: SELECT x FROM nope")},
        {"characters, not bytes", [&] { db->scalarInt(unicode); },
         QStringLiteral("no such table: nope in: ") + QString::fromUtf8(unicode.c_str()).left(120)},
        {"exec", [&] { db->exec("CREATE TABLE t(a)"); }, QStringLiteral("table t already exists in: CREATE TABLE t(a)")},
        {"scalar", [&] { db->scalarInt("SELECT abs(-9223372036854775807 - 1)"); },
         QStringLiteral("integer overflow in: SELECT abs(-9223372036854775807 - 1)")},
    };
    for (const Case& c : cases) {
        try {
            c.action();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const SQLError& error) {
            EXPECT_EQ(error.description(), c.expected) << c.name;
        }
    }
    // Makes sure the text really has at least 120 characters, since a shorter one would pass the
    // case above without being cut.
    EXPECT_EQ(QString::fromUtf8(unicode.c_str()).left(120).size(), 120);
}

TEST_F(SQLiteDatabaseTest, FailedPreparesCacheNothingAndFailedStepsStayUsable) {
    const std::size_t cached = db->cachedStatementCount();
    EXPECT_THROW(db->run("INSERT INTO nope VALUES(1)"), SQLError);
    // SQLite prepares blank text without an error and returns no statement, so the wrapper has to
    // detect this case itself.
    EXPECT_THROW(db->run("   "), SQLError) << "a text with no statement";
    EXPECT_EQ(db->cachedStatementCount(), cached);

    const char* insert = "INSERT INTO t(a) VALUES(?)";
    db->run(insert, {1});
    // The statement prepares but fails when stepped, so it stays in use. It must be reset after
    // the failure, because SQLite refuses new bindings on a statement that has not been reset.
    EXPECT_THROW(db->run(insert, {1}), SQLError);
    EXPECT_NO_THROW(db->run(insert, {2}));
    // The values 1 and 2 are stored; the failed repeat of 1 added nothing.
    EXPECT_EQ(count(), 2);
}

TEST_F(SQLiteDatabaseTest, ATransactionCommitsAndReturnsTheBodysValue) {
    // The body's return value is passed on to the caller, so a result can be computed inside the
    // transaction without an outer variable.
    const int result = db->transaction([&] {
        db->run("INSERT INTO t(a) VALUES(1)");
        return 5;
    });
    EXPECT_EQ(result, 5);
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabaseTest, AFailingBodyRollsBackAndSurfacesItsOwnError) {
    try {
        db->transaction([&] {
            db->run("INSERT INTO t(a) VALUES(1)");
            db->run("INSERT INTO t(a) VALUES(2)");
            throw HandlerError{3};
        });
        FAIL() << "no error";
    } catch (const HandlerError& error) {
        EXPECT_EQ(error.code, 3);
    }
    EXPECT_EQ(count(), 0);
    // A statement failing inside the body rolls back the same way.
    EXPECT_THROW(db->transaction([&] {
        // The first insert succeeds and the second breaks the UNIQUE rule, so a count of zero
        // shows that the first was undone as well.
        db->run("INSERT INTO t(a) VALUES(1)");
        db->run("INSERT INTO t(a) VALUES(1)");
    }),
                 SQLError);
    EXPECT_EQ(count(), 0);
    // No transaction is left open.
    db->transaction([&] { db->run("INSERT INTO t(a) VALUES(4)"); });
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabaseTest, AFailingCommitRollsBackAndReportsTheCommit) {
    // A deferred foreign key lets the body finish without an error and moves the failure to
    // COMMIT. This relies on the connection having foreign keys switched on.
    db->exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
             "CREATE TABLE child(p INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    try {
        db->transaction([&] {
            db->run("INSERT INTO t(a) VALUES(1)");
            db->run("INSERT INTO child(p) VALUES(42)"); // checked only at COMMIT
        });
        FAIL() << "the commit did not fail";
    } catch (const SQLError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("FOREIGN KEY constraint failed in: COMMIT"));
    }
    // SQLite keeps the transaction open when COMMIT fails on a deferred key, so an explicit
    // rollback is needed. It also discards the insert into t, which was valid in itself.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM child"), 0);
    // This would fail with a nested transaction error if the failed commit had left its
    // transaction open.
    db->transaction([&] { db->run("INSERT INTO t(a) VALUES(2)"); });
    EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteDatabaseTest, TransactionsTakeTheWriteLockAtOnceAndDoNotNest) {
    OtherConnection other(path);
    // A plain BEGIN takes no lock until the first statement that needs one, so the other
    // connection would succeed here. BEGIN IMMEDIATE reserves the right to write at the start, and
    // a conflict then shows up before the body does any work.
    db->transaction([&] {
        // Nothing written yet, but another writer is already shut out.
        EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_BUSY);
    });
    EXPECT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    // The other connection has to give up the lock, or the next transaction on db would wait out
    // its busy timeout and fail for the wrong reason.
    EXPECT_EQ(other.exec("COMMIT"), SQLITE_OK);

    try {
        db->transaction([&] {
            db->run("INSERT INTO t(a) VALUES(1)");
            // The inner call fails at its BEGIN. Its error then leaves the outer body like any
            // other, so the outer transaction rolls back its insert and the count below is zero.
            db->transaction([] {});
        });
        FAIL() << "a nested transaction started";
    } catch (const SQLError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("cannot start a transaction within a transaction in: BEGIN IMMEDIATE"));
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(SQLiteDatabaseTest, ClosingFinalisesEveryStatementFirst) {
    // Writing the number into the text instead of binding it makes each statement different: 50
    // inserts and 50 selects give at least 100 cached statements. SQLite refuses to close a
    // connection normally while statements remain, so all of them must be finalised before it.
    for (int a = 0; a < 50; ++a) {
        db->run("INSERT INTO t(a) VALUES(" + std::to_string(a) + ")");
        db->scalarInt("SELECT a FROM t WHERE a = " + std::to_string(a));
    }
    db->query("SELECT a FROM t", {}, [](const SQLRow&) {});
    EXPECT_GE(db->cachedStatementCount(), 100u);
    // The log has to exist now, or its absence after closing would prove nothing.
    ASSERT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    db.reset();
    // Only a connection that really closes checkpoints and removes its log.
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
}
