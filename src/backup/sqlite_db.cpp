#include "backup/sqlite_db.h"

#include "platform/failure_reason.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace nimbara {

namespace {

// Steps of SQLite's engine between two looks at the stop check, the memory ceiling and the work
// budget.
constexpr std::uint32_t kProgressSteps = 1000;

// Called by SQLite while a statement runs; non-zero interrupts it.
int watchStatement(void* context) {
    auto* guard = static_cast<detail::SqliteGuard*>(context);
    if (guard->stopRequested && guard->stopRequested()) {
        guard->abort = SqliteAbort::Stopped;
        return 1;
    }
    if (sqlite3_memory_used() > kSqliteMemoryCeiling) {
        guard->abort = SqliteAbort::MemoryLimit;
        return 1;
    }
    // The statement counts its steps exactly once it returns; until then they are counted here.
    guard->running += kProgressSteps;
    if (guard->budget && guard->used + guard->running > *guard->budget) {
        guard->abort = SqliteAbort::Budget;
        guard->cutShort = true;
        return 1;
    }
    return 0;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Called by SQLite as it compiles a statement: notes each function the statement's own text
// calls. Those of the schema's expressions were resolved as the schema was read, not here.
int noteFunction(void* context, int action, const char* /*unused*/, const char* name,
                 const char* /*database*/, const char* /*trigger or view*/) {
    if (action == SQLITE_FUNCTION && name != nullptr) {
        static_cast<std::set<std::string>*>(context)->insert(lowered(name));
    }
    return SQLITE_OK;
}

// The functions the program of `sql` calls that are not among `named` (so those the file's
// schema brings in), each once, as SQLite's listing of the program names them: "?" when the
// program cannot be listed. Empty when there is none.
std::vector<std::string> calledByTheSchema(sqlite3* db, const std::string& sql,
                                           const std::set<std::string>& named) {
    const std::string explain = "EXPLAIN " + sql;
    sqlite3_stmt* listing = nullptr;
    if (sqlite3_prepare_v2(db, explain.c_str(), static_cast<int>(explain.size()), &listing,
                           nullptr) != SQLITE_OK ||
        listing == nullptr) {
        sqlite3_finalize(listing);
        return {"?"};
    }
    std::vector<std::string> called;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(listing)) == SQLITE_ROW) {
        // Columns: address, opcode, p1, p2, p3, p4, p5, comment. A call's p4 is "name(arguments)".
        const auto* opcode = reinterpret_cast<const char*>(sqlite3_column_text(listing, 1));
        const auto* p4 = reinterpret_cast<const char*>(sqlite3_column_text(listing, 5));
        const std::string_view op = opcode != nullptr ? opcode : "";
        if (!op.starts_with("Function") && !op.starts_with("PureFunc")) {
            continue;
        }
        std::string_view name = p4 != nullptr ? p4 : "";
        name = name.substr(0, name.find('('));
        const std::string call = name.empty() ? std::string("?") : std::string(name);
        if (!named.contains(lowered(call)) &&
            std::find(called.begin(), called.end(), call) == called.end()) {
            called.push_back(call);
        }
    }
    sqlite3_finalize(listing);
    if (result != SQLITE_DONE && called.empty()) {
        called.emplace_back("?");
    }
    return called;
}

// The next word of `sql` from `at` on, upper-cased, past blanks and comments as SQLite's parser
// passes them; `at` moves past it.
std::string nextSqlWord(std::string_view sql, std::size_t& at) {
    while (at < sql.size()) {
        const char c = sql[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++at;
        } else if (sql.substr(at, 2) == "--") {
            const std::size_t end = sql.find('\n', at);
            at = end == std::string_view::npos ? sql.size() : end + 1;
        } else if (sql.substr(at, 2) == "/*") {
            const std::size_t end = sql.find("*/", at + 2);
            at = end == std::string_view::npos ? sql.size() : end + 2;
        } else {
            break;
        }
    }
    std::string word;
    while (at < sql.size() && std::isalpha(static_cast<unsigned char>(sql[at]))) {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[at])));
        ++at;
    }
    return word;
}

// True when `sql` (as sqlite_master keeps it) makes a virtual table: "CREATE VIRTUAL TABLE" in
// any case, with any blanks and comments between the words.
bool isVirtualTableSql(std::string_view sql) {
    std::size_t at = 0;
    return nextSqlWord(sql, at) == "CREATE" && nextSqlWord(sql, at) == "VIRTUAL";
}

// The bytes of the database at `path` and of its log, 0 for what cannot be measured.
std::uint64_t databaseBytes(const std::string& path) {
    std::uint64_t bytes = 0;
    for (const std::string& name : {path, path + "-wal"}) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(name, ec);
        if (!ec) {
            bytes += static_cast<std::uint64_t>(size);
        }
    }
    return bytes;
}

std::mutex& observerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const SqliteWorkRecord&)>& workObserver() {
    static std::function<void(const SqliteWorkRecord&)> observer;
    return observer;
}

}  // namespace

void setSqliteWorkObserver(std::function<void(const SqliteWorkRecord&)> observer) {
    const std::lock_guard<std::mutex> lock(observerMutex());
    workObserver() = std::move(observer);
}

namespace detail {

bool SqliteGuard::spend(std::uint64_t units) {
    used += units;
    if (spent()) {
        cutShort = true;
        return false;
    }
    return true;
}

void SqliteGuard::countCall(std::uint32_t before, std::uint32_t after) {
    // SQLite calls the progress handler as a statement's own step counter passes a multiple of
    // kProgressSteps (at its next jump, if the call lasts that long), whichever statement of the
    // connection runs. At most as many of the calls seen during this one as its own counter
    // passed multiples were its own; the rest came from the statements it ran in turn (a virtual
    // table's own), each for kProgressSteps of their steps.
    const std::uint32_t own = after - before;
    const std::uint64_t ownSeen =
        static_cast<std::uint64_t>(after / kProgressSteps - before / kProgressSteps) *
        kProgressSteps;
    used += own + (running > ownSeen ? running - ownSeen : 0);
    running = 0;
}

bool SqliteGuard::refuse() {
    if (!spent()) {
        return false;
    }
    cutShort = true;
    abort = SqliteAbort::Budget;
    return true;
}

}  // namespace detail

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& o) noexcept {
    if (this != &o) {
        if (stmt_ != nullptr) {
            sqlite3_finalize(stmt_);
        }
        stmt_ = std::exchange(o.stmt_, nullptr);
        guard_ = std::move(o.guard_);
        lastStep_ = o.lastStep_;
        rows_ = o.rows_;
        stepsSeen_ = o.stepsSeen_;
        abort_ = o.abort_;
    }
    return *this;
}

SqliteStatement::~SqliteStatement() {
    if (stmt_ != nullptr) {
        sqlite3_finalize(stmt_);
    }
}

bool SqliteStatement::noteFailure(int result, const char* call) {
    if (result == SQLITE_OK || result == SQLITE_ROW || result == SQLITE_DONE) {
        return false;
    }
    if (!guard_) {
        return true;
    }
    std::string reason;
    switch (abort_) {
        case SqliteAbort::Stopped:
            reason = "stopped";
            break;
        case SqliteAbort::RowLimit:
            reason = "more than " + std::to_string(guard_->rowLimit) + " rows";
            break;
        case SqliteAbort::MemoryLimit:
            reason = "SQLite's memory ran past its limit";
            break;
        case SqliteAbort::Budget:
            reason = kSqliteBudgetReason;
            break;
        case SqliteAbort::None:
            // The connection's message belongs to its last call, which was this one.
            if (stmt_ != nullptr && sqlite3_errcode(sqlite3_db_handle(stmt_)) != SQLITE_OK) {
                reason = sqlite3_errmsg(sqlite3_db_handle(stmt_));
            } else {
                reason = sqlite3_errstr(result);
            }
            break;
    }
    guard_->error = failureReason(reason, call);
    return true;
}

bool SqliteStatement::bind(int index, std::int64_t value) {
    return stmt_ != nullptr &&
           !noteFailure(sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)),
                        "binding a parameter");
}

bool SqliteStatement::bind(int index, const QString& value) {
    return bind(index, value.toStdString());
}

bool SqliteStatement::bind(int index, const std::string& value) {
    return stmt_ != nullptr &&
           !noteFailure(sqlite3_bind_text(stmt_, index, value.data(),
                                          static_cast<int>(value.size()), SQLITE_TRANSIENT),
                        "binding a parameter");
}

bool SqliteStatement::bind(int index, const QByteArray& blob) {
    return stmt_ != nullptr &&
           !noteFailure(sqlite3_bind_blob(stmt_, index, blob.constData(),
                                          static_cast<int>(blob.size()), SQLITE_TRANSIENT),
                        "binding a parameter");
}

bool SqliteStatement::bindNull(int index) {
    return stmt_ != nullptr && !noteFailure(sqlite3_bind_null(stmt_, index), "binding a parameter");
}

bool SqliteStatement::step() {
    if (stmt_ == nullptr) {
        lastStep_ = SQLITE_MISUSE;
        return false;
    }
    if (abort_ != SqliteAbort::None) {
        return false;  // cut short: stays ended until reset
    }
    if (guard_ && guard_->refuse()) {
        // The connection's budget is spent: nothing more runs on it.
        abort_ = SqliteAbort::Budget;
        lastStep_ = SQLITE_INTERRUPT;
        noteFailure(lastStep_, "running the statement");
        return false;
    }
    if (guard_) {
        guard_->abort = SqliteAbort::None;
        guard_->running = 0;
    }
    lastStep_ = sqlite3_step(stmt_);
    if (guard_) {
        const auto steps =
            static_cast<std::uint32_t>(sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_VM_STEP, 0));
        guard_->countCall(stepsSeen_, steps);
        stepsSeen_ = steps;
    }
    if (lastStep_ == SQLITE_ROW) {
        if (guard_ && rows_ >= guard_->rowLimit) {
            abort_ = SqliteAbort::RowLimit;
            lastStep_ = SQLITE_ABORT;
            noteFailure(lastStep_, "running the statement");
            return false;
        }
        ++rows_;
        if (guard_) {
            // The row is the reader's; a budget spent by it ends the next step.
            guard_->used += kSqliteRowWork;
        }
        return true;
    }
    if (lastStep_ == SQLITE_INTERRUPT && guard_) {
        abort_ = guard_->abort;
    } else if ((lastStep_ & 0xff) == SQLITE_TOOBIG && guard_ && guard_->budget) {
        // A value longer than the database could store was made as it was read.
        abort_ = SqliteAbort::Budget;
        guard_->cutShort = true;
    }
    noteFailure(lastStep_, "running the statement");
    return false;
}

void SqliteStatement::reset() {
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        stepsSeen_ =
            static_cast<std::uint32_t>(sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_VM_STEP, 0));
    }
    lastStep_ = SQLITE_OK;
    rows_ = 0;
    abort_ = SqliteAbort::None;
}

int SqliteStatement::columnCount() const {
    return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

bool SqliteStatement::isNull(int column) const {
    return stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::columnInt64(int column) const {
    return stmt_ != nullptr ? sqlite3_column_int64(stmt_, column) : 0;
}

double SqliteStatement::columnDouble(int column) const {
    return stmt_ != nullptr ? sqlite3_column_double(stmt_, column) : 0.0;
}

std::string SqliteStatement::columnString(int column) const {
    return std::string(columnTextView(column));
}

void SqliteStatement::countBytes(std::size_t bytes) const {
    if (guard_) {
        guard_->used += bytes;
    }
}

std::string_view SqliteStatement::columnView(int column, bool text) const {
    if (stmt_ == nullptr) {
        return {};
    }
    // The bytes are asked for after the value, in the form asked for, as SQLite wants it.
    const void* data = text ? static_cast<const void*>(sqlite3_column_text(stmt_, column))
                            : sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    countBytes(static_cast<std::size_t>(size));
    return {static_cast<const char*>(data), static_cast<std::size_t>(size)};
}

QString SqliteStatement::columnText(int column) const {
    const std::string_view s = columnTextView(column);
    return s.empty() ? QLatin1String("")
                     : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QByteArray SqliteStatement::columnBlob(int column) const {
    if (stmt_ == nullptr || sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
        return {};
    }
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) {
        return QByteArray("");
    }
    countBytes(static_cast<std::size_t>(size));
    return QByteArray(static_cast<const char*>(data), size);
}

SqliteDb::SqliteDb(sqlite3* db) : db_(db), guard_(std::make_shared<detail::SqliteGuard>()) {
    sqlite3_progress_handler(db_, static_cast<int>(kProgressSteps), &watchStatement, guard_.get());
}

SqliteDb& SqliteDb::operator=(SqliteDb&& o) noexcept {
    if (this != &o) {
        close();
        db_ = std::exchange(o.db_, nullptr);
        guard_ = std::move(o.guard_);
        error_ = std::move(o.error_);
    }
    return *this;
}

void SqliteDb::fail(std::string reason) {
    (guard_ ? guard_->error : error_) = failureReason(reason, "the database call");
}

void SqliteDb::setStopCheck(std::function<bool()> stop) {
    if (guard_) {
        guard_->stopRequested = std::move(stop);
    }
}

void SqliteDb::setRowLimit(std::int64_t rows) {
    if (guard_) {
        guard_->rowLimit = rows;
    }
}

void SqliteDb::setWorkBudget(std::optional<std::uint64_t> units) {
    if (guard_) {
        guard_->budget = units;
    }
}

std::optional<std::uint64_t> SqliteDb::workBudget() const {
    return guard_ ? guard_->budget : std::nullopt;
}

std::uint64_t SqliteDb::workUsed() const {
    return guard_ ? guard_->used : 0;
}

bool SqliteDb::spend(std::uint64_t units) {
    return !guard_ || guard_->spend(units);
}

std::function<bool(std::uint64_t)> SqliteDb::spender() {
    if (!guard_) {
        return [](std::uint64_t) { return true; };
    }
    return [guard = guard_](std::uint64_t units) { return guard->spend(units); };
}

bool SqliteDb::cutShort() const {
    return guard_ && guard_->cutShort;
}

void SqliteDb::countRunning() {
    if (guard_) {
        guard_->used += guard_->running;
        guard_->running = 0;
    }
}

SqliteDb::~SqliteDb() {
    close();
}

void SqliteDb::close() {
    if (db_ != nullptr) {
        if (guard_ && guard_->budget) {
            const std::lock_guard<std::mutex> lock(observerMutex());
            if (workObserver()) {
                workObserver()({guard_->path, guard_->used, *guard_->budget, guard_->cutShort});
            }
        }
        // close_v2 defers the close until outstanding statements are finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

std::optional<SqliteDb> SqliteDb::open(const std::string& path, Mode mode, std::string* error,
                                       bool immutable) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Mode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    std::string name = path;
    if (immutable) {
        // A URI keeps SQLite from creating journal or lock files beside the database. The path
        // is percent-encoded so that '?' and '#' in it stay part of the file name.
        flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
        std::string uri = "file:";
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : path) {
            if (c == '%' || c == '?' || c == '#' || c < 0x21 || c >= 0x7f) {
                uri += '%';
                uri += hex[c >> 4];
                uri += hex[c & 0xF];
            } else {
                uri += static_cast<char>(c);
            }
        }
        name = uri + "?immutable=1";
        flags |= SQLITE_OPEN_NOFOLLOW;
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (error != nullptr) {
            *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        }
        if (db != nullptr) {
            sqlite3_close_v2(db);
        }
        return std::nullopt;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    SqliteDb opened(db);
    opened.guard_->path = path;
    if (mode == Mode::ReadOnly || immutable) {
        opened.boundByFile();
    }
    return opened;
}

bool SqliteDb::onlyOwnStatements() {
    if (db_ == nullptr) {
        return false;
    }
    int triggers = -1;
    int views = -1;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &triggers);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, &views);
    guard_->ownStatementsOnly = true;
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                  std::min(sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1), kSqliteEditValueLimit));
    // Read back: a PRAGMA SQLite does not know is no error.
    SqliteStatement checks = prepare("PRAGMA ignore_check_constraints = ON");
    checks.step();
    checks = prepare("PRAGMA ignore_check_constraints");
    return triggers == 0 && views == 0 && checks.step() && checks.columnInt64(0) == 1;
}

void SqliteDb::boundByFile() {
    if (db_ == nullptr) {
        return;
    }
    // Measured now, without throwing: a file that cannot be measured counts as empty.
    const std::uint64_t bytes = databaseBytes(guard_->path);
    const int longest = sqliteValueLimit(bytes);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH,
                  guard_->ownStatementsOnly ? std::min(longest, kSqliteEditValueLimit) : longest);
    setWorkBudget(sqliteWorkBudget(bytes));
}

SqliteStatement SqliteDb::prepare(const std::string& sql) {
    if (db_ == nullptr) {
        fail("database not open");
        return {};
    }
    sqlite3_stmt* stmt = nullptr;
    const bool ownOnly = guard_ && guard_->ownStatementsOnly;
    std::set<std::string> named;  // the functions the statement's own text calls
    if (ownOnly) {
        sqlite3_set_authorizer(db_, &noteFunction, &named);
    }
    const int prepared =
        sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (ownOnly) {
        sqlite3_set_authorizer(db_, nullptr, nullptr);
    }
    countRunning();  // reading the schema runs statements too
    if (prepared != SQLITE_OK) {
        fail(sqlite3_errmsg(db_));
        if (stmt != nullptr) {
            sqlite3_finalize(stmt);
        }
        return {};
    }
    if (ownOnly && stmt != nullptr) {
        const std::vector<std::string> called = calledByTheSchema(db_, sql, named);
        countRunning();
        if (!called.empty()) {
            sqlite3_finalize(stmt);
            std::string calls;
            for (const std::string& name : called) {
                calls += (calls.empty() ? "" : ", ") + name + "()";
            }
            fail(std::string(kSqliteSchemaCallReason) + calls +
                 " for its rows (in an index, a computed column or a default), which no device's "
                 "database does");
            return {};
        }
    }
    return SqliteStatement(stmt, guard_);
}

bool SqliteDb::exec(const std::string& sql) {
    if (db_ == nullptr) {
        fail("database not open");
        return false;
    }
    if (guard_ && guard_->refuse()) {
        fail(kSqliteBudgetReason);
        return false;
    }
    if (guard_) {
        guard_->running = 0;
    }
    char* message = nullptr;
    const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    countRunning();
    if (result != SQLITE_OK) {
        fail(message != nullptr ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool SqliteDb::hasTable(const std::string& name) {
    SqliteStatement st =
        prepare("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?1");
    return st.valid() && st.bind(1, name) && st.step();
}

SqliteDb::ObjectKind SqliteDb::objectKind(const std::string& name) {
    SqliteStatement st = prepare(
        "SELECT type, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE ORDER BY "
        "type = 'table' DESC LIMIT 1");
    if (!st.valid() || !st.bind(1, name) || !st.step()) {
        return ObjectKind::Missing;
    }
    const std::string type = st.columnString(0);
    if (type == "table") {
        return isVirtualTableSql(st.columnTextView(1)) ? ObjectKind::VirtualTable
                                                       : ObjectKind::Table;
    }
    return type == "view" ? ObjectKind::View : ObjectKind::Other;
}

bool SqliteDb::hasColumn(const std::string& table, const std::string& column) {
    SqliteStatement st = prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
    return st.valid() && st.bind(1, table) && st.bind(2, column) && st.step();
}

}  // namespace nimbara
