#include "backup/sqlite_db.h"

#include "crafted_address_book.h"
#include "hostile_schemas.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;
using namespace nimbara;
using nimbara::test::TempDir;

namespace {

TEST(SqliteDbTest, BoundValuesRoundTripWithTheirTypes) {
    TempDir dir;
    auto db = SqliteDb::open((dir / "a.db").string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE t (i INTEGER, s TEXT, b BLOB, n TEXT)"));
    SqliteStatement insert = db->prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(insert.valid());
    const QByteArray blob("\0\x01\xff", 3);
    // A text that would end the statement if it were pasted into the SQL.
    EXPECT_TRUE(insert.bind(1, std::int64_t{1} << 40));
    EXPECT_TRUE(insert.bind(2, QStringLiteral("x'); DROP TABLE t; -- \u00e9")));
    EXPECT_TRUE(insert.bind(3, blob));
    EXPECT_TRUE(insert.bindNull(4));
    EXPECT_FALSE(insert.step());
    EXPECT_TRUE(insert.done());

    SqliteStatement select = db->prepare("SELECT i, s, b, n FROM t");
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnCount(), 4);
    EXPECT_EQ(select.columnInt64(0), std::int64_t{1} << 40);
    EXPECT_EQ(select.columnText(1), QStringLiteral("x'); DROP TABLE t; -- \u00e9"));
    EXPECT_EQ(select.columnBlob(2), blob);
    EXPECT_TRUE(select.isNull(3));
    EXPECT_TRUE(select.columnText(3).isEmpty());
    EXPECT_FALSE(select.columnText(3).isNull());
    EXPECT_TRUE(select.columnBlob(3).isNull());
    EXPECT_FALSE(select.step());
    EXPECT_TRUE(select.done());
    EXPECT_TRUE(db->hasTable("t"));
    EXPECT_TRUE(db->hasColumn("t", "b"));
    EXPECT_FALSE(db->hasTable("missing"));
}

TEST(SqliteDbTest, FailuresComeBackAsValues) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(SqliteDb::open((dir / "none.db").string(), SqliteDb::Mode::ReadOnly, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(dir / "none.db"));

    auto db = SqliteDb::open((dir / "a.db").string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    SqliteStatement bad = db->prepare("SELECT * FROM nowhere");
    EXPECT_FALSE(bad.valid());
    EXPECT_NE(db->lastError().find("nowhere"), std::string::npos);
    EXPECT_FALSE(bad.step());
    EXPECT_FALSE(bad.done());
    EXPECT_FALSE(bad.bind(1, std::int64_t{1}));
    EXPECT_FALSE(db->exec("NOT SQL"));

    SqliteDb closed;
    EXPECT_FALSE(closed.prepare("SELECT 1").valid());
}

// The reason of the newest failure, whichever call failed: running a statement on a damaged
// index (a damaged Manifest.db) included.
TEST(SqliteDbTest, EveryFailedCallLeavesItsReason) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    {
        auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->exec("CREATE TABLE f (id TEXT UNIQUE, d TEXT); CREATE INDEX fd ON f(d);"
                     "INSERT INTO f VALUES ('a', 'x'), ('b', 'y')"));
    }
    ASSERT_TRUE(nimbara::test::damageFirstPage(path, "fd"));
    auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWrite);
    ASSERT_TRUE(db);
    const auto stepOf = [&db](const char* sql) {
        SqliteStatement st = db->prepare(sql);
        EXPECT_TRUE(st.valid()) << sql;
        EXPECT_FALSE(st.step());
        EXPECT_FALSE(st.done());
    };
    struct Case {
        std::function<void()> fail;
        const char* reason;
    };
    const Case cases[] = {
        {[&db] { db->prepare("SELECT * FROM nowhere"); }, "nowhere"},
        {[&] { stepOf("INSERT INTO f (id) VALUES ('a')"); }, "UNIQUE"},
        {[&db] { EXPECT_FALSE(db->exec("NOT SQL")); }, "syntax"},
        {[&db] { EXPECT_FALSE(db->prepare("SELECT ?1").bind(7, std::int64_t{1})); }, "range"},
        {[&] { stepOf("DELETE FROM f WHERE id = 'b'"); }, "malformed"},
    };
    for (const Case& test : cases) {
        test.fail();
        EXPECT_NE(db->lastError().find(test.reason), std::string::npos)
            << test.reason << " / " << db->lastError();
    }
}

TEST(SqliteDbTest, ImmutableOpenLeavesNoFilesAndKeepsOddNames) {
    TempDir dir;
    const fs::path file = dir / "odd ?#%name.db";
    {
        auto db = SqliteDb::open(file.string(), SqliteDb::Mode::ReadWriteCreate);
        ASSERT_TRUE(db && db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t (x);"
                                   "INSERT INTO t VALUES (42);"));
    }
    ASSERT_FALSE(fs::exists(file.string() + "-wal"));
    auto db = SqliteDb::open(file.string(), SqliteDb::Mode::ReadOnly, nullptr, true);
    ASSERT_TRUE(db);
    SqliteStatement st = db->prepare("SELECT x FROM t");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnInt(0), 42);
    EXPECT_FALSE(db->exec("INSERT INTO t VALUES (1)"));
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
    EXPECT_FALSE(fs::exists(file.string() + "-shm"));
}

}  // namespace

namespace {

// A query that never ends by itself and, with `rows`, never even returns a row.
const char* const kEndless =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r";
const char* const kEndlessWithoutRows =
    "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r WHERE x < 0";

}  // namespace

TEST(SqliteDbTest, AStopEndsAQueryThatNeverReturnsARow) {
    TempDir dir;
    auto db = SqliteDb::open((dir / "a.db").string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    // The stop is looked at while the single step runs, not only between rows.
    int looks = 0;
    db->setStopCheck([&looks] { return ++looks > 20; });
    SqliteStatement st = db->prepare(kEndlessWithoutRows);
    ASSERT_TRUE(st.valid());
    EXPECT_FALSE(st.step());
    EXPECT_FALSE(st.done());
    EXPECT_EQ(st.abortReason(), SqliteAbort::Stopped);
    EXPECT_EQ(looks, 21);
    // It stays ended; a reset runs it again (and the stop ends it again).
    EXPECT_FALSE(st.step());
    st.reset();
    EXPECT_EQ(st.abortReason(), SqliteAbort::None);
    EXPECT_FALSE(st.step());
    EXPECT_EQ(st.abortReason(), SqliteAbort::Stopped);

    // Without a stop check the same connection runs ordinary statements to their end.
    db->setStopCheck({});
    SqliteStatement one = db->prepare("SELECT 1");
    EXPECT_TRUE(one.step());
    EXPECT_FALSE(one.step());
    EXPECT_TRUE(one.done());
    EXPECT_EQ(one.abortReason(), SqliteAbort::None);
}

TEST(SqliteDbTest, AStatementReturnsAtMostTheRowLimit) {
    TempDir dir;
    auto db = SqliteDb::open((dir / "a.db").string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    db->setRowLimit(1000);
    SqliteStatement st = db->prepare(kEndless);
    int rows = 0;
    while (st.step()) {
        ++rows;
    }
    EXPECT_EQ(rows, 1000);
    EXPECT_FALSE(st.done());
    EXPECT_EQ(st.abortReason(), SqliteAbort::RowLimit);
    // A statement with exactly as many rows as the limit ends normally.
    SqliteStatement exact = db->prepare(
        "WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 1000) "
        "SELECT x FROM r");
    rows = 0;
    while (exact.step()) {
        ++rows;
    }
    EXPECT_EQ(rows, 1000);
    EXPECT_TRUE(exact.done());
    EXPECT_EQ(exact.abortReason(), SqliteAbort::None);
}

TEST(SqliteDbTest, ObjectKindTellsTablesFromViewsAndVirtualTablesWhateverTheCase) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    {
        auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        // The schema as SQLite writes it, and then as a crafted file may spell it: SQLite reads
        // any case, blanks and comments between the words.
        ASSERT_TRUE(db->exec(
            "CREATE TABLE ABPerson (x); CREATE VIEW Files AS SELECT 1 AS x; "
            "CREATE INDEX byX ON ABPerson (x); CREATE TABLE \"virtual\" (x); "
            "CREATE VIRTUAL TABLE message USING fts4(text); "
            "CREATE VIRTUAL TABLE bookmarks USING fts5(title); "
            "CREATE VIRTUAL TABLE CalendarItem USING fts4(summary); PRAGMA writable_schema = ON; "
            "UPDATE sqlite_master SET sql = 'create /* a */ Virtual' || char(10, 9) || "
            "'-- b' || char(10) || ' TABLE bookmarks USING fts5(title)' WHERE name = 'bookmarks'; "
            "UPDATE sqlite_master SET sql = 'CREATE  vIrTuAl' || char(13, 10) || 'table "
            "CalendarItem USING fts4(summary)' WHERE name = 'CalendarItem';"))
            << db->lastError();
    }
    auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(db);
    const std::pair<const char*, SqliteDb::ObjectKind> rows[] = {
        {"ABPerson", SqliteDb::ObjectKind::Table},
        {"abperson", SqliteDb::ObjectKind::Table},
        {"virtual", SqliteDb::ObjectKind::Table},
        {"message_content", SqliteDb::ObjectKind::Table},  // what full-text search keeps
        {"message", SqliteDb::ObjectKind::VirtualTable},
        {"BOOKMARKS", SqliteDb::ObjectKind::VirtualTable},
        {"CalendarItem", SqliteDb::ObjectKind::VirtualTable},
        {"files", SqliteDb::ObjectKind::View},
        {"byX", SqliteDb::ObjectKind::Other},
        {"ABMultiValue", SqliteDb::ObjectKind::Missing},
        {"x' OR '1'='1", SqliteDb::ObjectKind::Missing},
    };
    for (const auto& [name, kind] : rows) {
        EXPECT_EQ(db->objectKind(name), kind) << name;
    }
    // SQLite itself reads the crafted spellings as virtual tables.
    EXPECT_TRUE(db->prepare("SELECT title FROM bookmarks").valid()) << db->lastError();
    EXPECT_TRUE(db->prepare("SELECT summary FROM CalendarItem").valid()) << db->lastError();
}

// The work budget of a backup's database: a join of 1,000 people and 4,900 numbers reads whole
// when each number has its person, and is cut short (its rows so far kept, every later
// statement refused) when a declared ROWID column makes every number match every person.
TEST(SqliteDbBudgetTest, AJoinThatMultipliesEndsAtTheBudgetWithItsRowsKept) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared ROWID" : "one person per number");
        TempDir dir;
        const fs::path file = dir / "AddressBook.sqlitedb";
        test::writeAddressBook(file, 1000, 4900, shared);
        auto db = SqliteDb::open(file.string(), SqliteDb::Mode::ReadOnly);
        ASSERT_TRUE(db);
        const std::uint64_t budget = sqliteWorkBudget(fs::file_size(file));
        ASSERT_EQ(db->workBudget(), budget);
        SqliteStatement st = db->prepare(
            "select m.property, m.label, m.value, p.rowid from abmultivalue m "
            "join abperson p on m.record_id = p.rowid");
        std::int64_t rows = 0;
        while (st.step()) {
            rows += st.columnText(2).startsWith(QLatin1String("+1 415")) ? 1 : 0;
        }
        if (!shared) {
            EXPECT_EQ(rows, 4900);
            EXPECT_TRUE(st.done());
            EXPECT_FALSE(db->cutShort());
            EXPECT_LT(db->workUsed(), budget / 8);
            continue;
        }
        EXPECT_GT(rows, 1000);
        EXPECT_LT(rows, 4'900'000 / 10);
        EXPECT_EQ(st.abortReason(), SqliteAbort::Budget);
        EXPECT_TRUE(db->cutShort());
        EXPECT_NE(db->lastError().find(kSqliteBudgetReason), std::string::npos);
        // Past the budget by at most one call's steps, one row and its bytes.
        EXPECT_LE(db->workUsed(), budget + 1000 + kSqliteRowWork + 64);
        SqliteStatement later = db->prepare("SELECT 1");
        EXPECT_FALSE(later.step());
        EXPECT_EQ(later.abortReason(), SqliteAbort::Budget);
        EXPECT_FALSE(db->exec("SELECT 1"));
    }
}

// Rows, the bytes read out of them and the steps of statements too small for the progress
// handler all count.
TEST(SqliteDbBudgetTest, RowsBytesAndTheStepsOfSmallStatementsCount) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    {
        auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        EXPECT_FALSE(db->workBudget()) << "a read-write connection is not bounded";
        ASSERT_TRUE(
            db->exec("CREATE TABLE t (v TEXT); WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL "
                     "SELECT x + 1 FROM r WHERE x < 100) INSERT INTO t SELECT "
                     "printf('%0100d', x) FROM r"));
    }
    auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(db);
    auto cost = [&db](const std::function<void(const SqliteStatement&)>& read) {
        const std::uint64_t before = db->workUsed();
        SqliteStatement st = db->prepare("SELECT v FROM t");
        while (st.step()) {
            read(st);
        }
        return db->workUsed() - before;
    };
    const std::uint64_t stepsOnly = cost([](const SqliteStatement&) {});
    EXPECT_GE(stepsOnly, 100 * (kSqliteRowWork + 2));
    const std::function<void(const SqliteStatement&)> accessors[] = {
        [](const SqliteStatement& st) { st.columnText(0); },
        [](const SqliteStatement& st) { st.columnString(0); },
        [](const SqliteStatement& st) { st.columnBlob(0); },
        [](const SqliteStatement& st) { st.columnTextView(0); },
        [](const SqliteStatement& st) { st.columnBlobView(0); },
    };
    for (const auto& read : accessors) {
        EXPECT_EQ(cost(read) - stepsOnly, 100u * 100u);
    }
    // A statement prepared for each look-up runs fewer steps than the progress handler waits for.
    const std::uint64_t before = db->workUsed();
    for (int i = 0; i < 200; ++i) {
        SqliteStatement lookUp = db->prepare("SELECT 1 FROM t WHERE v = ?1");
        lookUp.bind(1, std::string("none"));
        lookUp.step();
    }
    EXPECT_GE(db->workUsed() - before, 200u * 100u);
}

// A reader's own work outside SQL spends the same budget, directly or through the hook.
TEST(SqliteDbBudgetTest, SpendingPastTheBudgetCutsTheConnectionShort) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    ASSERT_TRUE(SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate)->exec("CREATE TABLE t (x)"));
    // A statement that never returns a row ends at the budget while it runs.
    auto endless = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(endless);
    int looks = 0;  // the stop ends it later, should the budget not
    endless->setStopCheck([&looks] { return ++looks > 100'000; });
    SqliteStatement search = endless->prepare(kEndlessWithoutRows);
    EXPECT_FALSE(search.step());
    EXPECT_EQ(search.abortReason(), SqliteAbort::Budget);
    EXPECT_TRUE(endless->cutShort());

    auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(db);
    db->setWorkBudget(db->workUsed() + 1000);
    const std::function<bool(std::uint64_t)> spend = db->spender();
    EXPECT_TRUE(db->spend(500));
    EXPECT_TRUE(spend(500));
    EXPECT_FALSE(db->cutShort());
    EXPECT_FALSE(spend(1));
    EXPECT_TRUE(db->cutShort());
    EXPECT_FALSE(db->spend(1));
    SqliteStatement st = db->prepare("SELECT count(*) FROM t");
    EXPECT_FALSE(st.step());
    EXPECT_EQ(st.abortReason(), SqliteAbort::Budget);
}

// A value made as it is read (a generated column) may be far longer than the file; the rows
// before it stand, it is never handed to the reader, and the connection is cut short. A value
// stored in the file, however long, reads whole.
TEST(SqliteDbBudgetTest, AValueLongerThanTheDatabaseEndsTheStatementAtTheBudget) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    const int stored = 3 * 1024 * 1024;
    {
        auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec(
            "CREATE TABLE t (n INTEGER, b BLOB, v TEXT GENERATED ALWAYS AS (CASE WHEN n = 3 "
            "THEN hex(zeroblob(16 * 1024 * 1024)) ELSE 'x' END) VIRTUAL); "
            "INSERT INTO t (n) VALUES (1), (2), (3), (4); INSERT INTO t (n, b) VALUES (5, "
            "zeroblob(" +
            std::to_string(stored) + "))"));
    }
    auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(db);
    SqliteStatement made = db->prepare("SELECT n, v FROM t");
    std::vector<int> rows;
    while (made.step()) {
        EXPECT_EQ(made.columnTextView(1).size(), 1u);
        rows.push_back(made.columnInt(0));
    }
    EXPECT_EQ(rows, (std::vector<int>{1, 2}));
    EXPECT_EQ(made.abortReason(), SqliteAbort::Budget);
    EXPECT_TRUE(db->cutShort());
    EXPECT_NE(db->lastError().find(kSqliteBudgetReason), std::string::npos) << db->lastError();

    auto again = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
    ASSERT_TRUE(again);
    SqliteStatement kept = again->prepare("SELECT b FROM t WHERE n = 5");
    ASSERT_TRUE(kept.step());
    EXPECT_EQ(kept.columnBlobView(0).size(), static_cast<std::size_t>(stored));
    EXPECT_FALSE(again->cutShort());
}

// A full-text table over a view runs statements of its own for each row it returns: their steps
// count against the connection's budget as the calling statement's do, so reading the table
// costs what reading the view costs, and ends at the budget like it.
TEST(SqliteDbBudgetTest, TheStatementsOfAVirtualTableCountAsTheConnectionsOwn) {
    for (const char* module : {"fts4", "fts5"}) {
        SCOPED_TRACE(module);
        TempDir dir;
        const std::string path = (dir / "a.db").string();
        {
            auto db = SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate);
            ASSERT_TRUE(db && db->exec(test::fullTextOverCostlyView("ft", module, {"body"})))
                << db->lastError();
        }
        const auto readAll = [&path](const char* from, bool bounded, std::int64_t& rows) {
            auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
            EXPECT_TRUE(db);
            if (!bounded) {
                db->setWorkBudget(std::nullopt);
            }
            SqliteStatement st = db->prepare(std::string("SELECT body FROM ") + from);
            rows = 0;
            while (st.step()) {
                ++rows;
            }
            EXPECT_EQ(st.abortReason(), bounded ? SqliteAbort::Budget : SqliteAbort::None);
            EXPECT_EQ(db->cutShort(), bounded);
            if (bounded) {
                // Past the budget by at most one look of the progress handler and one row.
                EXPECT_LE(db->workUsed(), *db->workBudget() + 1000 + kSqliteRowWork + 64);
            }
            return db->workUsed();
        };
        std::int64_t rows = 0;
        const std::uint64_t view = readAll("costly", false, rows);
        ASSERT_EQ(rows, 100);
        // The plans differ by a few steps a row.
        EXPECT_GE(readAll("ft", false, rows), view / 10 * 9);
        EXPECT_EQ(rows, 100);
        readAll("ft", true, rows);
        EXPECT_LT(rows, 100);
    }
}

// Every step counts once, whichever statement runs it: a statement's own past the progress
// handler's interval, and those a virtual table's statements run for it meanwhile. The count is
// what all statements of the connection ran, less at most an interval's worth each not yet seen.
TEST(SqliteDbBudgetTest, EveryStepCountsOnceWhicheverStatementRunsIt) {
    TempDir dir;
    const std::string path = (dir / "a.db").string();
    ASSERT_TRUE(SqliteDb::open(path, SqliteDb::Mode::ReadWriteCreate)
                    ->exec(test::fullTextOverCostlyView("ft", "fts5", {"body"})));
    // Thousands of steps of the statement's own for each row of `table`.
    const auto own = [](const char* table) {
        return "(WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2500) "
               "SELECT count(*) FROM c WHERE i <> " +
               std::string(table) + ".rowid)";
    };
    for (const std::string& sql :
         {"SELECT " + own("base") + " FROM base", std::string("SELECT body FROM ft"),
          "SELECT body, " + own("ft") + " FROM ft"}) {
        SCOPED_TRACE(sql);
        auto db = SqliteDb::open(path, SqliteDb::Mode::ReadOnly);
        db->setWorkBudget(std::nullopt);
        SqliteStatement st = db->prepare(sql);
        const std::uint64_t before = db->workUsed();
        // A virtual table's statements go as its cursor closes: summed after each row.
        std::uint64_t rows = 0, ran = 0, ownRan = 0, statements = 0;
        while (st.step()) {
            ++rows;
            ran = statements = 0;
            for (sqlite3_stmt* s = nullptr; (s = sqlite3_next_stmt(db->handle(), s));) {
                ran += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_VM_STEP, 0);
                ++statements;
            }
            ownRan = sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_VM_STEP, 0);
        }
        ASSERT_TRUE(st.done()) << db->lastError();
        ran += sqlite3_stmt_status(st.handle(), SQLITE_STMTSTATUS_VM_STEP, 0) - ownRan;
        const std::uint64_t counted = db->workUsed() - before - rows * kSqliteRowWork;
        EXPECT_GT(ran, 1'000'000u);
        EXPECT_LE(counted, ran);
        EXPECT_GE(counted + 1000 * statements, ran);
    }
}
