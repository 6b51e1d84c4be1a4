// A small RAII layer over the SQLite C API. Databases and statements close themselves; failures
// come back as values (an empty optional or a false result with `lastError()`), never as
// exceptions. Statements take bound parameters only.
//
// Databases from a backup are untrusted: a table may be a view that never ends, or hold far more
// rows than any device writes. Every connection therefore watches its statements while they run:
// a stop check (when one is set) interrupts a statement within a few thousand steps of SQLite's
// engine, a statement returns at most a row limit's worth of rows, and SQLite's memory is capped.
// A statement cut short that way ends as an error whose reason `abortReason()` names.
//
// A read-only connection (a backup's database, or a private copy of one) also gets a work budget
// in proportion to the database's bytes (the file and its "-wal" log, as found at open), and so
// does a read-write one on such data (boundByFile()): the steps of SQLite's engine over all its
// statements (those a virtual table runs in turn included), the rows they return and the bytes
// read out of them count against it, and so may a reader's own work through spend(). A well-formed
// database reads far inside it; one whose joins multiply rows runs out. Past the budget, the
// running statement ends as a stop ends it (SqliteAbort::Budget) with what it returned so far
// still the reader's, every later statement of the connection ends at once, and cutShort() says
// the connection's reads were cut short.
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nimbara {

// Why a statement ended before its last row.
enum class SqliteAbort {
    None,         // it did not (or it failed for a reason of SQLite's own)
    Stopped,      // the connection's stop check asked for it
    RowLimit,     // it returned the connection's row limit and had more
    MemoryLimit,  // SQLite's memory passed the ceiling while it ran
    Budget,       // the connection's work budget was spent
};

// Rows one statement may return unless the connection says otherwise: far above any real backup.
inline constexpr std::int64_t kSqliteDefaultRowLimit = 5'000'000;
// SQLite's own memory (all connections of the process) above which running statements stop.
inline constexpr std::int64_t kSqliteMemoryCeiling = 1024ll * 1024 * 1024;
// The longest text or blob a read-only connection reads.
inline constexpr int kSqliteReadOnlyValueLimit = 256 * 1024 * 1024;
// A value stored in a database is never longer than the database's bytes (file and log); one
// made as it is read (a generated column, a default) may be, and a read-only connection refuses
// it past that length (or this floor, for the smallest files), however few rows hold it: the
// statement ends at its budget (SqliteAbort::Budget) with what it returned so far kept.
inline constexpr std::uint64_t kSqliteValueFloor = 1024 * 1024;
constexpr int sqliteValueLimit(std::uint64_t bytes) {
    const std::uint64_t limit = bytes > kSqliteValueFloor ? bytes : kSqliteValueFloor;
    return limit < static_cast<std::uint64_t>(kSqliteReadOnlyValueLimit)
               ? static_cast<int>(limit)
               : kSqliteReadOnlyValueLimit;
}

// The work budget of a read-only connection: units per byte of the database and its log, plus a
// floor for the schema and the small tables of any database. A step of SQLite's engine is one
// unit, a row returned kSqliteRowWork (what a reader makes of a row costs more than a step), a
// byte read out of a row one. Every well-formed database measured (the demo device's, and about
// 4 MB of each kind in each layout, by nimbara-bench-sql-budget) reads in under 1.5 units per
// byte and 100,000 units beside the floor: far inside the budget.
inline constexpr std::uint64_t kSqliteWorkPerByte = 32;
inline constexpr std::uint64_t kSqliteWorkAlways = 2'000'000;
inline constexpr std::uint64_t kSqliteRowWork = 64;
// The budget of a database of `bytes` (file and log).
constexpr std::uint64_t sqliteWorkBudget(std::uint64_t bytes) {
    return kSqliteWorkPerByte * bytes + kSqliteWorkAlways;
}
// Why a statement ended at the budget, in plain words.
inline constexpr const char* kSqliteBudgetReason =
    "the database asked for more work than its size allows";

// The longest value an edit of an untrusted file (SqliteDb::onlyOwnStatements()) makes or reads,
// whatever the file's size: far above what a device database keeps where an edit reads it (keys,
// guids, file descriptions), and short enough that one step of SQLite's engine on such values (a
// comparison, a concatenation) takes well under a millisecond, so that the stop check, looked at
// every thousand steps, is seen within a second.
inline constexpr int kSqliteEditValueLimit = 4 * 1024 * 1024;
// How the reason starts when such an edit refuses a statement because the file's schema would
// have SQLite call a function for it.
inline constexpr std::string_view kSqliteSchemaCallReason =
    "the database's layout has SQLite call ";

// What a connection with a work budget used of it, told as it closes.
struct SqliteWorkRecord {
    std::string path;  // the database file
    std::uint64_t used = 0;
    std::uint64_t budget = 0;
    bool cutShort = false;
};
// For benchmarks and tests that calibrate the budget: called (on the closing thread) for every
// connection with a budget as it closes. Empty: none.
void setSqliteWorkObserver(std::function<void(const SqliteWorkRecord&)> observer);

namespace detail {
// What a connection's statements share: the stop check, the row limit, the work budget and the
// last abort.
struct SqliteGuard {
    std::function<bool()> stopRequested;
    std::int64_t rowLimit = kSqliteDefaultRowLimit;
    SqliteAbort abort = SqliteAbort::None;
    // Why the connection's last failed call failed (a statement's step or bind included).
    std::string error;
    // The work budget (none: unbounded), the units counted so far, and the steps of the call
    // running now that the progress handler has seen but that are not counted yet: those of the
    // statement called and of every statement it runs in turn (a virtual table's own).
    std::optional<std::uint64_t> budget;
    std::uint64_t used = 0;
    std::uint64_t running = 0;
    // Some work was refused: a statement ended at the budget, or a spend() failed.
    bool cutShort = false;
    std::string path;  // the database file, for the work observer
    // The connection runs only its own statements (SqliteDb::onlyOwnStatements()).
    bool ownStatementsOnly = false;

    // Counts a call of a statement whose own step counter went from `before` to `after`: its
    // own steps exactly, and those of the statements it ran in turn as the progress handler saw
    // them. The running count starts again at 0.
    void countCall(std::uint32_t before, std::uint32_t after);
    // Counts `units`; false (and cut short) once the budget is spent.
    bool spend(std::uint64_t units);
    // The budget is spent: nothing more may run.
    bool spent() const { return budget && used > *budget; }
    // Ends what the connection is asked to do next, the budget being spent.
    bool refuse();
};
}  // namespace detail

class SqliteStatement {
  public:
    SqliteStatement() = default;
    explicit SqliteStatement(sqlite3_stmt* stmt,
                             std::shared_ptr<detail::SqliteGuard> guard = nullptr)
        : stmt_(stmt), guard_(std::move(guard)) {}
    SqliteStatement(SqliteStatement&& o) noexcept
        : stmt_(o.stmt_),
          guard_(std::move(o.guard_)),
          lastStep_(o.lastStep_),
          rows_(o.rows_),
          stepsSeen_(o.stepsSeen_),
          abort_(o.abort_) {
        o.stmt_ = nullptr;
    }
    SqliteStatement& operator=(SqliteStatement&& o) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    bool valid() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1. Each returns false when SQLite refuses the value.
    bool bind(int index, std::int64_t value);
    bool bind(int index, const QString& value);
    bool bind(int index, const std::string& value);
    bool bind(int index, const QByteArray& blob);
    bool bindNull(int index);

    // Advances to the next row: true while a row is available. `done()` tells a normal end
    // apart from an error after step() returned false.
    bool step();
    bool done() const { return lastStep_ == SQLITE_DONE; }
    int lastResult() const { return lastStep_; }
    // Why the statement was cut short (None when it was not).
    SqliteAbort abortReason() const { return abort_; }
    // Rewinds the statement and clears its bindings, for running it again.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::int64_t columnInt64(int column) const;
    int columnInt(int column) const { return static_cast<int>(columnInt64(column)); }
    double columnDouble(int column) const;
    // Text as UTF-8; empty (not null) for NULL.
    QString columnText(int column) const;
    std::string columnString(int column) const;
    // Blob bytes; a null QByteArray for NULL.
    QByteArray columnBlob(int column) const;
    // The same bytes without a copy, valid until the next step or reset: the text as UTF-8, or
    // the blob. Empty for NULL.
    std::string_view columnTextView(int column) const { return columnView(column, true); }
    std::string_view columnBlobView(int column) const { return columnView(column, false); }

    sqlite3_stmt* handle() const { return stmt_; }

  private:
    std::string_view columnView(int column, bool text) const;
    // Counts bytes read out of the current row against the connection's budget.
    void countBytes(std::size_t bytes) const;
    // Keeps why `result` (an SQLite result code) is a failure, for the connection's lastError().
    bool noteFailure(int result, const char* call);

    sqlite3_stmt* stmt_ = nullptr;
    std::shared_ptr<detail::SqliteGuard> guard_;
    int lastStep_ = SQLITE_OK;
    std::int64_t rows_ = 0;
    // The engine's step counter of this statement when its steps were last counted. The counter
    // is never reset: the progress handler fires by it, so a statement that returns a row every
    // few steps still reaches the handler (and its stop check) every few thousand steps.
    std::uint32_t stepsSeen_ = 0;
    SqliteAbort abort_ = SqliteAbort::None;
};

class SqliteDb {
  public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    // The kind of a schema object, as sqlite_master names it; a table made by a module (full
    // text search, say) is a VirtualTable: reading it runs the module's own statements.
    enum class ObjectKind { Missing, Table, VirtualTable, View, Other };

    SqliteDb() = default;
    SqliteDb(SqliteDb&& o) noexcept
        : db_(o.db_), guard_(std::move(o.guard_)), error_(std::move(o.error_)) {
        o.db_ = nullptr;
    }
    SqliteDb& operator=(SqliteDb&& o) noexcept;
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    ~SqliteDb();

    // Opens `path` (a file name, not a URI). `immutable` opens read-only without any locking or
    // journal files, for databases that must not change (a backup's manifest); the last name of
    // such a path must not be a link. Returns nullopt and stores nothing when the file cannot be
    // opened; `error` (if given) receives the reason.
    static std::optional<SqliteDb> open(const std::string& path, Mode mode,
                                        std::string* error = nullptr, bool immutable = false);

    // Running statements are interrupted once `stop` returns true (checked every few thousand
    // steps of SQLite's engine, on the thread running the statement). Empty: never.
    void setStopCheck(std::function<bool()> stop);
    // The most rows one statement of this connection returns before it is cut short.
    void setRowLimit(std::int64_t rows);

    // Bounds the work of this connection's statements from now on (see the top of this file);
    // a read-only connection gets sqliteWorkBudget() of its bytes at open. Empty: unbounded.
    void setWorkBudget(std::optional<std::uint64_t> units);
    // Bounds a read-write connection on untrusted data (a private copy being made
    // self-contained, a backup's list being edited) as a read-only one is bounded at open: its
    // work budget and its longest value by the bytes of its database and log as found now.
    void boundByFile();
    // Has this connection, which edits an untrusted file, run its own statements and nothing the
    // file's schema holds: the file's triggers and views are off, its CHECK constraints are not
    // evaluated, no value longer than kSqliteEditValueLimit is made or read (the statement ends
    // at its budget), and prepare() refuses a statement for which the schema would have SQLite
    // call a function the statement itself does not name (in an index's expression or condition,
    // a computed column, a default): its reason starts with kSqliteSchemaCallReason. One call of a
    // function is one step of SQLite's engine however long it works (a search of one long value
    // in another, for each row), so neither the budget nor the stop check would see that work.
    // exec() is not looked at: it runs transactions, PRAGMAs and VACUUM, which copies rows and
    // index entries as they are stored. False when SQLite would not.
    bool onlyOwnStatements();
    std::optional<std::uint64_t> workBudget() const;
    // The units counted so far.
    std::uint64_t workUsed() const;
    // Counts a reader's own work (outside SQL) against the budget: false once it is spent, and
    // the connection is then cut short.
    bool spend(std::uint64_t units);
    // The same, as a hook for helpers that know nothing of SQLite. It may outlive the connection.
    std::function<bool(std::uint64_t)> spender();
    // Some of this connection's work was refused at its budget: what its readers read of it is
    // only part of what the database holds.
    bool cutShort() const;

    bool isOpen() const { return db_ != nullptr; }
    void close();

    // A prepared statement; invalid (check `valid()`) when the SQL does not compile, with the
    // reason in `lastError()`.
    SqliteStatement prepare(const std::string& sql);
    // Runs statements without parameters or results (PRAGMA, schema). False on error.
    bool exec(const std::string& sql);
    // True when a table (or view) of that name exists.
    bool hasTable(const std::string& name);
    // What stands under `name` (compared as SQLite compares names, without regard to case). A
    // reader of untrusted data reads only a Table where it expects one: never a view or a
    // virtual table, whose rows may cost anything to make.
    ObjectKind objectKind(const std::string& name);
    // True when `table` has a column named `column`.
    bool hasColumn(const std::string& table, const std::string& column);

    // Why the last failed call on this connection failed: preparing, running or binding a
    // statement, or exec. Never empty after a failure.
    const std::string& lastError() const { return guard_ ? guard_->error : error_; }
    sqlite3* handle() const { return db_; }

  private:
    explicit SqliteDb(sqlite3* db);
    void fail(std::string reason);
    // Counts the steps the progress handler saw outside a statement's step (exec, prepare).
    void countRunning();
    sqlite3* db_ = nullptr;
    std::shared_ptr<detail::SqliteGuard> guard_;
    std::string error_;
};

}  // namespace nimbara
