/*
 * Opens one SQLite connection, runs statements on it and turns SQLite's result codes into
 * SQLError. run and query take their statement from prepare, which caches compiled statements by
 * SQL text, and hold a ResetOnExit so the statement can be used again however the call ends. The
 * scalar readers are built on query. Failed calls end in fail, which reads the connection's latest
 * error and so has to come before another SQLite call replaces it.
 */
#include "library/SQLiteDatabase.h"

#include <QTextBoundaryFinder>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

constexpr int errorSQLLength = 120;
constexpr int busyTimeoutMilliseconds = 5000;

// The first count characters (whole grapheme clusters) of a text.
QString leadingCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    qsizetype end = 0;
    // Each step moves to the end of the next cluster. For "abc" and a count of 120 the boundaries
    // are 1, 2 and 3, then -1, and the text comes back whole.
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) {
            return text;
        }
        end = next;
        ++taken;
    }
    return text.left(end);
}

// Resets a statement when a step loop ends, however it ends, so the cached
// statement is ready for its next use.
class ResetOnExit final {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : statement_(statement) {}
    // A reset repeats the error of the last step. It is ignored here because run and query have
    // already looked at that status.
    ~ResetOnExit() { sqlite3_reset(statement_); }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* statement_;
};

SQLError::Cause causeOf(int resultCode) {
    // The low byte is the primary code; an extended code adds detail above it.
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
    switch (resultCode & 0xff) {
    case SQLITE_BUSY: return SQLError::Cause::busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return SQLError::Cause::damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return SQLError::Cause::notWritable;
    default: return SQLError::Cause::other;
    }
}

} // namespace

// The ids 3 and 14 give "[3,14]". No ids give "[]", which json_each turns into no rows, so the
// statement still runs.
SQLValue SQLValue::idList(const std::vector<std::int64_t>& ids) {
    QString json = QStringLiteral("[");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0) {
            json += QLatin1Char(',');
        }
        json += QString::number(ids[i]);
    }
    json += QLatin1Char(']');
    return SQLValue(json);
}

std::int64_t SQLRow::int64(int column) const {
    return sqlite3_column_int64(statement, column);
}

double SQLRow::double_(int column) const {
    return sqlite3_column_double(statement, column);
}

bool SQLRow::bool_(int column) const {
    return sqlite3_column_int64(statement, column) != 0;
}

QString SQLRow::text(int column) const {
    // The text is fetched before its length: fetching may convert the column to UTF-8, and the
    // byte count has to be that of the converted text.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (bytes == nullptr) {
        return QString();
    }
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

std::optional<QString> SQLRow::optionalText(int column) const {
    // The type is asked before text() reads the column, since a conversion can change what SQLite
    // reports as the type.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return text(column);
}

std::optional<double> SQLRow::optionalDouble(int column) const {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_double(statement, column);
}

void SQLiteDatabase::ConnectionCloser::operator()(sqlite3* connection) const {
    sqlite3_close(connection);
}

void SQLiteDatabase::StatementFinalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

SQLiteDatabase::SQLiteDatabase(const QString& path) {
    sqlite3* connection = nullptr;
    const int status = sqlite3_open(path.toUtf8().constData(), &connection);
    // SQLite hands back a connection even when the open fails; it is closed
    // with this object.
    handle.reset(connection);
    if (status != SQLITE_OK) {
        // The destructor does not run when a constructor throws; the handle member, already built,
        // closes the connection.
        throw SQLError(QStringLiteral("Could not open ") + path, causeOf(status));
    }
    sqlite3_busy_timeout(handle.get(), busyTimeoutMilliseconds);
    // Switching a new file to write-ahead logging needs the file to itself,
    // and SQLite does not wait for that lock: another connection opening the
    // same new file at once makes it fail at once. Waited for here within
    // the same time limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMilliseconds);
    for (;;) {
        try {
            exec("PRAGMA journal_mode=WAL;");
            break;
        } catch (const SQLError& error) {
            // The deadline is checked after a failed attempt, so at least one is made. Errors
            // other than busy are passed on at once.
            if (!error.isBusy() || std::chrono::steady_clock::now() >= deadline) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Both settings belong to the connection, not to the file, so each open sets them again.
    exec("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

SQLiteDatabase::~SQLiteDatabase() {
    // Every statement goes before the connection, or the close fails.
    statements.clear();
    handle.reset();
}

void SQLiteDatabase::fail(std::string_view sql) const {
    const QString message = QString::fromUtf8(sqlite3_errmsg(handle.get()));
    const QString text = QString::fromUtf8(sql.data(), qsizetype(sql.size()));
    throw SQLError(message + QStringLiteral(" in: ") + leadingCharacters(text, errorSQLLength),
                   causeOf(sqlite3_errcode(handle.get())));
}

void SQLiteDatabase::exec(std::string_view sql) {
    const std::string script(sql);
    // A script stops at its first failing statement. Outside a transaction, the statements before
    // it stay done.
    if (sqlite3_exec(handle.get(), script.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(sql);
    }
}

// The map keeps ownership of the returned statement. Equal SQL text means the same statement, so a
// row handler must not run the very SQL of the query that is calling it: both would step one
// cursor.
sqlite3_stmt* SQLiteDatabase::prepare(std::string_view sql, const SQLBindings& bindings) {
    sqlite3_stmt* statement = nullptr;
    if (const auto found = statements.find(sql); found != statements.end()) {
        statement = found->second.get();
        // A reset keeps the old bindings. Without this, a parameter missing from the new list
        // would keep its last value instead of being NULL.
        sqlite3_clear_bindings(statement);
    } else {
        const int status =
            sqlite3_prepare_v2(handle.get(), sql.data(), int(sql.size()), &statement, nullptr);
        // SQL with nothing but white space or a comment compiles without an error to a null
        // statement, which is refused too.
        if (status != SQLITE_OK || statement == nullptr) {
            sqlite3_finalize(statement);
            fail(sql);
        }
        statements.emplace(std::string(sql), statement);
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        // SQLite numbers parameters from 1, so bindings[0] goes to parameter 1.
        const int parameter = int(i) + 1;
        const SQLValue& value = bindings[i];
        switch (value.kind()) {
        case SQLValue::Kind::integer:
            sqlite3_bind_int64(statement, parameter, value.integer());
            break;
        case SQLValue::Kind::real:
            sqlite3_bind_double(statement, parameter, value.real());
            break;
        case SQLValue::Kind::text: {
            // These bytes are gone at the end of the case, so SQLITE_TRANSIENT has SQLite take its
            // own copy.
            const QByteArray utf8 = value.text().toUtf8();
            sqlite3_bind_text(statement, parameter, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            break;
        }
        case SQLValue::Kind::null:
            sqlite3_bind_null(statement, parameter);
            break;
        }
    }
    return statement;
}

void SQLiteDatabase::run(std::string_view sql, const SQLBindings& bindings) {
    sqlite3_stmt* statement = prepare(sql, bindings);
    const ResetOnExit reset(statement);
    const int status = sqlite3_step(statement);
    // A row is a success too, as from a RETURNING clause; it is dropped by the reset.
    if (status != SQLITE_ROW && status != SQLITE_DONE) {
        fail(sql);
    }
}

void SQLiteDatabase::query(std::string_view sql, const SQLBindings& bindings, const RowHandler& handler) {
    sqlite3_stmt* statement = prepare(sql, bindings);
    const ResetOnExit reset(statement);
    const SQLRow row(statement);
    int status = SQLITE_DONE;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        handler(row);
    }
    // An error can come after some rows, so the handler may already have seen part of the result.
    if (status != SQLITE_DONE) {
        fail(sql);
    }
}

std::optional<std::int64_t> SQLiteDatabase::scalarInt(std::string_view sql, const SQLBindings& bindings) {
    std::optional<std::int64_t> kept;
    query(sql, bindings, [&](const SQLRow& row) {
        // Each row overwrites the last: 7 followed by NULL gives nothing. The type is checked
        // because int64 would read NULL as 0.
        kept = sqlite3_column_type(row.statement, 0) == SQLITE_NULL ? std::nullopt
                                                                     : std::optional(row.int64(0));
    });
    return kept;
}

std::optional<QString> SQLiteDatabase::scalarText(std::string_view sql, const SQLBindings& bindings) {
    std::optional<QString> kept;
    query(sql, bindings, [&](const SQLRow& row) { kept = row.optionalText(0); });
    return kept;
}

void SQLiteDatabase::rollbackQuietly() noexcept {
    // The result is ignored: SQLite may have rolled back by itself after an error, and then there
    // is no transaction left to end.
    sqlite3_exec(handle.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SQLiteDatabase::commit() {
    try {
        exec("COMMIT");
    } catch (...) {
        // A COMMIT that fails as busy leaves the transaction open, and the next BEGIN would fail.
        // The error being rethrown already holds its message, so the rollback cannot change it.
        rollbackQuietly();
        throw;
    }
}

void SQLiteDatabase::releaseMemory() {
    sqlite3_db_release_memory(handle.get());
}
