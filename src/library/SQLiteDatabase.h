#pragma once

#include "platform/Failure.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// One parameter of a statement: a 64-bit integer, a real, a text or NULL.
// The constructors are the conversions the writers use: an absent optional
// becomes NULL and a Boolean becomes the integer 1 or 0.
class SQLValue final {
public:
    enum class Kind { integer, real, text, null };

    SQLValue() = default; // NULL
    SQLValue(std::nullptr_t) {}
    SQLValue(bool value) : value_(std::int64_t(value ? 1 : 0)) {}
    SQLValue(int value) : value_(std::int64_t(value)) {}
    SQLValue(long value) : value_(std::int64_t(value)) {}
    SQLValue(long long value) : value_(std::int64_t(value)) {}
    SQLValue(double value) : value_(value) {}
    SQLValue(QString value) : value_(std::move(value)) {}
    SQLValue(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    template <typename T>
    SQLValue(const std::optional<T>& value) : SQLValue(value ? SQLValue(*value) : SQLValue()) {}

    // A list of ids as one text parameter (a JSON array), so a statement
    // takes any number of ids through one placeholder and stays one cached
    // statement: "... WHERE id IN (SELECT value FROM json_each(?))".
    static SQLValue idList(const std::vector<std::int64_t>& ids);

    Kind kind() const { return Kind(value_.index()); }
    std::int64_t integer() const { return std::get<std::int64_t>(value_); }
    double real() const { return std::get<double>(value_); }
    const QString& text() const { return std::get<QString>(value_); }

    bool operator==(const SQLValue&) const = default;

private:
    std::variant<std::int64_t, double, QString, std::monostate> value_{std::monostate{}};
};

using SQLBindings = std::vector<SQLValue>;

// The one error of the database layer. Its description names the failing
// statement.
class SQLError final : public Failure {
public:
    // What the user can do something about.
    enum class Cause {
        other,
        // The statement gave up waiting for a lock another connection held.
        busy,
        // The file is not a database or its pages do not hold together.
        damaged,
        // The file or its folder cannot be opened or written.
        notWritable,
    };

    explicit SQLError(QString description, Cause cause = Cause::other)
        : Failure(std::move(description)), cause_(cause) {}

    Cause cause() const { return cause_; }
    bool isBusy() const { return cause_ == Cause::busy; }

private:
    Cause cause_ = Cause::other;
};

// The current row of a running query; valid only inside the row handler.
// Columns are numbered from 0.
class SQLRow final {
public:
    explicit SQLRow(sqlite3_stmt* statement) : statement(statement) {}

    std::int64_t int64(int column) const;
    double double_(int column) const;
    bool bool_(int column) const;
    QString text(int column) const;
    std::optional<QString> optionalText(int column) const;
    std::optional<double> optionalDouble(int column) const;

    sqlite3_stmt* statement;
};

// One SQLite connection. Each distinct SQL text is compiled once and kept for
// the life of the connection; every statement is finalised before the
// connection closes. Not thread-safe: its owner confines it to one thread at
// a time.
class SQLiteDatabase final {
public:
    using RowHandler = std::function<void(const SQLRow&)>;

    // Opens or creates the file (its folder must exist), then sets a busy
    // timeout, write-ahead logging, synchronous=NORMAL and foreign keys.
    explicit SQLiteDatabase(const QString& path);
    ~SQLiteDatabase();
    SQLiteDatabase(const SQLiteDatabase&) = delete;
    SQLiteDatabase& operator=(const SQLiteDatabase&) = delete;

    // A script of one or more statements that bind and read nothing.
    void exec(std::string_view sql);
    // One step: for INSERT, UPDATE and DELETE.
    void run(std::string_view sql, const SQLBindings& bindings = {});
    // Calls the handler for every row. An exception from the handler stops
    // the query and reaches the caller unchanged.
    void query(std::string_view sql, const SQLBindings& bindings, const RowHandler& handler);
    // Column 0 of the last row, or nothing when there is no row or it is NULL.
    std::optional<std::int64_t> scalarInt(std::string_view sql, const SQLBindings& bindings = {});
    std::optional<QString> scalarText(std::string_view sql, const SQLBindings& bindings = {});

    // Runs body inside BEGIN IMMEDIATE ... COMMIT and returns what it returns.
    // A throwing body is rolled back and its own error passed on; a failing
    // COMMIT is rolled back and reported. Transactions do not nest.
    template <typename Body>
    std::invoke_result_t<Body&> transaction(Body&& body);

    // Lets the pages the connection caches go; they are read again as needed.
    void releaseMemory();

    // How many compiled statements the connection keeps.
    std::size_t cachedStatementCount() const { return statements.size(); }

private:
    struct ConnectionCloser {
        void operator()(sqlite3* connection) const;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    sqlite3_stmt* prepare(std::string_view sql, const SQLBindings& bindings);
    [[noreturn]] void fail(std::string_view sql) const;
    void rollbackQuietly() noexcept;
    void commit();

    std::unique_ptr<sqlite3, ConnectionCloser> handle;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StatementFinalizer>, TextHash, std::equal_to<>>
        statements;
};

template <typename Body>
std::invoke_result_t<Body&> SQLiteDatabase::transaction(Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    exec("BEGIN IMMEDIATE");
    if constexpr (std::is_void_v<Result>) {
        try {
            body();
        } catch (...) {
            rollbackQuietly();
            throw;
        }
        commit();
    } else {
        Result result = [&]() -> Result {
            try {
                return body();
            } catch (...) {
                rollbackQuietly();
                throw;
            }
        }();
        commit();
        return result;
    }
}
