// The readers join the tables beside their records through maps read once: keys repeated under a
// column a table declares as ROWID (or shared by many rows) cost in proportion to the rows, never
// to their product; an address many messages name is one shared text; live rows are found by
// their own row id whatever columns a table declares; a stop is a stop wherever it comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <QStringList>

#include "address_book_fixture.h"
#include "backup/backup_folder.h"
#include "backup/calendar_reader.h"
#include "backup/contact_reader.h"
#include "backup/deleted_record_source.h"
#include "backup/deleted_records.h"
#include "backup/message_reader.h"
#include "backup/note_reader.h"
#include "backup/record_notifications.h"
#include "backup/shah.h"
#include "cost_meter.h"
#include "leftover_rows.h"
#include "platform/notification_center.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara;
using namespace nimbara::backup;
using Stop = std::function<bool()>;

constexpr DatabaseSource kJoinSource{"HomeDomain", "Library/Joins/joins.db"};
constexpr DatabaseSource kMessageSource{kMessageDatabaseDomain, kMessageDatabasePath};

// Runs `sql` on the database `key` names in `folder`; a temporary table c(i) holds 1..n.
void make(const fs::path& folder, const std::string& key, int n, const std::string& sql) {
    test::SqlFixture db(folder / key);
    db.exec(
        "CREATE TEMP TABLE c (i INTEGER PRIMARY KEY); WITH RECURSIVE s(i) AS (SELECT 1 UNION "
        "ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(n) + ") INSERT INTO c SELECT i FROM s;" + sql);
}

// Rows inserted by `insert` (n times, `i` bound as ?1) and deleted again by `remove` in the
// write-ahead log, which is kept where the backup stores it.
void leaveRows(const fs::path& folder, const DatabaseSource& source, int n,
               const std::string& insert, const std::string& remove) {
    {
        simdev::LeftoverRows db(folder / source.key(), true);
        auto st = db.prepare(insert);
        for (std::int64_t i = 1; i <= n; ++i) {
            st.bind(1, i);
            db.run(st);
        }
        db.commit();
        auto gone = db.prepare(remove);
        db.run(gone);
        db.finish(true);
    }
    fs::rename(folder / (source.key() + "-wal"), folder / source.walKey());
}

constexpr const char* kPersonColumns =
    "First TEXT, Department TEXT, DisplayName TEXT, FirstPhonetic TEXT, JobTitle TEXT, "
    "Organization TEXT, Middle TEXT, MiddlePhonetic TEXT, CreationDate INTEGER, Last TEXT, "
    "Note TEXT, Nickname TEXT, Prefix TEXT, Suffix TEXT, Birthday TEXT";
constexpr const char* kMessages =
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, handle_id INTEGER, date "
    "INTEGER, is_from_me INTEGER, guid TEXT);";

struct JoinCase {
    const char* name;
    int n;
    std::function<void(const fs::path&, int)> make;
    std::function<void(const fs::path&, NotificationCenter&, const Stop&)> read;
};

const JoinCase kJoinCases[] = {
    // Where each person took every value, the values made in all grew as n³.
    {"people sharing a declared ROWID, with as many numbers", 40,
     [](const fs::path& f, int n) {
         make(f, kAddressBookKey, n,
              std::string("CREATE TABLE ABPerson (ROWID INTEGER, ") + kPersonColumns +
                  "); CREATE TABLE ABMultiValue (record_id INTEGER, property INTEGER, label "
                  "INTEGER, value TEXT); INSERT INTO ABPerson (ROWID, First) SELECT 1, 'P' || i "
                  "FROM c; INSERT INTO ABMultiValue SELECT 1, 3, NULL, '+1555' || i FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanContactThread(f.string(), &center, stop);
     }},
    {"messages of one group with as many members", 250,
     [](const fs::path& f, int n) {
         make(f, kMessageDatabaseKey, n,
              "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, flags INTEGER, "
              "group_id INTEGER); CREATE TABLE group_member (group_id INTEGER, address TEXT); "
              "INSERT INTO message SELECT i, 'm' || i, 2, 1 FROM c; INSERT INTO group_member "
              "SELECT 1, '+1555' || i FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanMessageThread(f.string(), &center, {}, stop);
     }},
    {"messages naming handles that share a declared ROWID", 250,
     [](const fs::path& f, int n) {
         make(f, kMessageDatabaseKey, n,
              std::string(kMessages) +
                  "CREATE TABLE handle (ROWID INTEGER, id TEXT); INSERT INTO message (text, "
                  "handle_id) SELECT 'm' || i, 1 FROM c; INSERT INTO handle SELECT 1, 'h' || i "
                  "FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanMessageThread(f.string(), &center, {}, stop);
     }},
    {"attachments sharing a declared ROWID, each named by as many messages", 250,
     [](const fs::path& f, int n) {
         make(f, kMessageDatabaseKey, n,
              std::string(kMessages) +
                  "CREATE TABLE attachment (ROWID INTEGER, filename TEXT); CREATE TABLE "
                  "message_attachment_join (message_id INTEGER, attachment_id INTEGER); INSERT "
                  "INTO attachment SELECT 1, 'a' || i FROM c; INSERT INTO "
                  "message_attachment_join SELECT i, 1 FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanMessageThread(f.string(), &center, {}, stop);
     }},
    {"events at places sharing a declared ROWID", 250,
     [](const fs::path& f, int n) {
         make(f, kCalendarDatabaseKey, n,
              "CREATE TABLE CalendarItem (summary TEXT, location_id INTEGER); CREATE TABLE "
              "Location (ROWID INTEGER, title TEXT); INSERT INTO CalendarItem SELECT 'e' || i, 1 "
              "FROM c; INSERT INTO Location SELECT 1, 'at ' || i FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanCalenderThread(f.string(), &center, stop, CalendarQuery::Items);
     }},
    {"notes sharing a declared ROWID, with as many bodies", 250,
     [](const fs::path& f, int n) {
         make(f, kOldNotesDatabaseSource.key(), n,
              "CREATE TABLE note (ROWID INTEGER, title TEXT); CREATE TABLE note_bodies (note_id "
              "INTEGER, data TEXT); INSERT INTO note SELECT 1, 't' || i FROM c; INSERT INTO "
              "note_bodies SELECT 1, 'b' || i FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanNoteThread(f.string(), &center, stop);
     }},
    {"store notes whose bodies' table declares rowid and has no key", 500,
     [](const fs::path& f, int n) {
         make(f, kNoteStoreSource.key(), n,
              "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER, ZTITLE1 TEXT, "
              "ZMODIFICATIONDATE1 REAL, ZNOTEDATA INTEGER); CREATE TABLE ZICNOTEDATA (Z_PK "
              "INTEGER, rowid TEXT, ZDATA BLOB); INSERT INTO ZICCLOUDSYNCINGOBJECT SELECT i, 't' "
              "|| i, 7e8, i FROM c; INSERT INTO ZICNOTEDATA SELECT i, 'r' || i, x'00' FROM c;");
     },
     [](const fs::path& f, NotificationCenter& center, const Stop& stop) {
         scanNoteThread(f.string(), &center, stop);
     }},
    {"deleted rows beside live ones in a table that declares rowid", 500,
     [](const fs::path& f, int n) {
         make(f, kJoinSource.key(), n,
              "CREATE TABLE call (rowid TEXT, address TEXT); INSERT INTO call SELECT 'r' || i, "
              "'+1555' || i FROM c;");
         leaveRows(f, kJoinSource, n, "INSERT INTO call VALUES ('gone', '+1666' || ?1)",
                   "DELETE FROM call WHERE rowid = 'gone'");
     },
     [](const fs::path& f, NotificationCenter&, const Stop& stop) {
         const deleted::DeletedRowSource source(BackupFolder::open(f.string()), {&kJoinSource},
                                                {{"call"}}, stop);
         EXPECT_FALSE(source.carved("call").empty());
     }},
};

// The stop checks a read makes (SQLite's steps among them), the work its connections counted
// (its own work outside SQL among it) and the most bytes it held.
struct ReadCost {
    std::uint64_t checks = 0;
    std::uint64_t work = 0;
    std::size_t peakBytes = 0;
};
ReadCost costOf(const JoinCase& c, int n) {
    test::TempDir tmp;
    c.make(tmp.path(), n);
    NotificationCenter center;
    ReadCost cost;
    const Stop stop = [&cost] {
        ++cost.checks;
        return false;
    };
    setSqliteWorkObserver([&cost](const SqliteWorkRecord& used) { cost.work += used.used; });
    cost.peakBytes = test::measureCost([&] { c.read(tmp.path(), center, stop); }).peakBytes;
    setSqliteWorkObserver({});
    return cost;
}

TEST(ReaderJoinsTest, KeysRepeatedAcrossAJoinCostInProportionToTheRows) {
    for (const JoinCase& c : kJoinCases) {
        SCOPED_TRACE(c.name);
        const ReadCost small = costOf(c, c.n);
        const ReadCost large = costOf(c, 4 * c.n);
        std::printf(
            "[ joins ] %s: %llu checks, %llu units, %zu bytes, then %llu checks, %llu "
            "units, %zu bytes\n",
            c.name, static_cast<unsigned long long>(small.checks),
            static_cast<unsigned long long>(small.work), small.peakBytes,
            static_cast<unsigned long long>(large.checks),
            static_cast<unsigned long long>(large.work), large.peakBytes);
        EXPECT_LT(large.checks, 6 * small.checks) << small.checks << " then " << large.checks;
        EXPECT_LT(large.work, 6 * small.work) << small.work << " then " << large.work;
        EXPECT_LT(large.peakBytes, 6 * small.peakBytes)
            << small.peakBytes << " then " << large.peakBytes;
    }
}

// Messages naming one long address, live and deleted, and notes naming one body with markup: each
// record holds the one text.
TEST(ReaderJoinsTest, AnAddressManyMessagesNameIsOneSharedText) {
    const std::string address(2000, 'a');
    using TextOf = QString (*)(const Notification&);
    const TextOf phoneOf = [](const Notification& note) {
        return note.objectAs<std::shared_ptr<PRMessageNode>>()->messagePhone();
    };
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* posted;
        std::function<void(const fs::path&, NotificationCenter&)> read;
        TextOf text;
    };
    const auto liveRead = [](const fs::path& f, NotificationCenter& center) {
        scanMessageThread(f.string(), &center, {});
    };
    // Messages deleted in the log, naming a live handle of these columns.
    const auto deletedMessages = [&](const std::string& columns) {
        return [&, columns](const fs::path& f) {
            make(f, kMessageDatabaseKey, 1,
                 std::string(kMessages) + "CREATE TABLE handle (" + columns +
                     "); INSERT INTO handle (id) VALUES ('" + address + "');");
            leaveRows(f, kMessageSource, 50,
                      "INSERT INTO message (text, handle_id, guid) VALUES ('m' || ?1, 1, ?1)",
                      "DELETE FROM message");
        };
    };
    const auto deletedRead = [](const fs::path& f, NotificationCenter& center) {
        scanDeletedRecords(DeletedFamily::Messages, f.string(), center, {});
    };
    const Row rows[] = {
        {"handles",
         [&](const fs::path& f) {
             make(f, kMessageDatabaseKey, 50,
                  std::string(kMessages) + "CREATE TABLE handle (id TEXT); INSERT INTO handle " +
                      "VALUES ('" + address + "'); INSERT INTO message (text, handle_id) " +
                      "SELECT 'm' || i, 1 FROM c;");
         },
         kScanMessageInfo, liveRead, phoneOf},
        {"group members",
         [&](const fs::path& f) {
             make(f, kMessageDatabaseKey, 50,
                  "CREATE TABLE message (text TEXT, group_id INTEGER); CREATE TABLE group_member "
                  "(group_id INTEGER, address TEXT); INSERT INTO group_member VALUES (1, '" +
                      address + "'); INSERT INTO message SELECT 'm' || i, 1 FROM c;");
         },
         kScanMessageInfo, liveRead, phoneOf},
        {"deleted messages", deletedMessages("id TEXT"), kScanDelMessageInfo, deletedRead, phoneOf},
        {"deleted messages, their handle's table declaring rowid",
         deletedMessages("rowid TEXT, id TEXT"), kScanDelMessageInfo, deletedRead, phoneOf},
        // The body is cleaned of its markup once, not for each note.
        {"notes naming one body",
         [&](const fs::path& f) {
             make(f, kNotesDatabaseSource.key(), 50,
                  "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZBODY INTEGER); CREATE TABLE "
                  "ZNOTEBODY (Z_PK INTEGER PRIMARY KEY, ZCONTENT TEXT); INSERT INTO ZNOTEBODY "
                  "VALUES (1, '<br>" +
                      address.substr(1) + "'); INSERT INTO ZNOTE SELECT i, 1 FROM c;");
         },
         kScanNoteInfo,
         [](const fs::path& f, NotificationCenter& center) { scanNoteThread(f.string(), &center); },
         [](const Notification& note) {
             return note.objectAs<std::shared_ptr<PRNoteNode>>()->noteContent();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir tmp;
        row.make(tmp.path());
        NotificationCenter center;
        std::vector<const QChar*> texts;
        auto token = center.addObserver(row.posted, [&](const Notification& note) {
            const QString text = row.text(note);
            EXPECT_EQ(text.size(), 2000);
            texts.push_back(text.constData());
        });
        row.read(tmp.path(), center);
        ASSERT_GE(texts.size(), 40u);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), texts.front()),
                  static_cast<std::ptrdiff_t>(texts.size()));
    }
}

// Where a key names several rows of the table beside the records, the record joins the first, and
// the later rows' values are never read: each of them, 50,000 characters its table's schema holds
// once, would take more work than the database's size allows.
TEST(ReaderJoinsTest, ARepeatedKeyJoinsItsFirstRow) {
    // `table` (`keyColumn` INTEGER) holding 200 rows of key 1, the first with `value` "first".
    const auto repeated = [](const char* table, const char* keyColumn, const char* value) {
        std::string words;
        while (words.size() < 50'000) {
            words += "word ";
        }
        return std::string("CREATE TABLE ") + table + " (" + keyColumn + " INTEGER); INSERT INTO " +
               table + " SELECT 1 FROM c; ALTER TABLE " + table + " ADD COLUMN " + value +
               " TEXT DEFAULT '" + words + "'; UPDATE " + table + " SET " + value +
               " = 'first' WHERE oid = 1;";
    };
    using TextOf = QString (*)(const Notification&);
    const TextOf phoneOf = [](const Notification& note) {
        return note.objectAs<std::shared_ptr<PRMessageNode>>()->messagePhone();
    };
    const TextOf placeOf = [](const Notification& note) {
        return note.objectAs<std::shared_ptr<PRCalenderNode>>()->location();
    };
    const TextOf titleOf = [](const Notification& note) {
        return note.objectAs<std::shared_ptr<PRCalenderNode>>()->calTitle();
    };
    const TextOf bodyOf = [](const Notification& note) {
        return note.objectAs<std::shared_ptr<PRNoteNode>>()->noteContent();
    };
    using Read = void (*)(const fs::path&, NotificationCenter&);
    const Read messages = [](const fs::path& f, NotificationCenter& center) {
        scanMessageThread(f.string(), &center, {});
    };
    const Read events = [](const fs::path& f, NotificationCenter& center) {
        scanCalenderThread(f.string(), &center, {}, CalendarQuery::Events);
    };
    const Read notes = [](const fs::path& f, NotificationCenter& center) {
        scanNoteThread(f.string(), &center);
    };
    const struct {
        const char* name;
        std::string key;
        std::string sql;
        Read read;
        const char* posted;
        TextOf text;
        QStringList expected;
    } rows[] = {
        {"group members",
         kMessageDatabaseKey,
         "CREATE TABLE message (text TEXT, group_id INTEGER); INSERT INTO message VALUES ('m', "
         "1);" +
             repeated("group_member", "group_id", "address"),
         messages,
         kScanMessageInfo,
         phoneOf,
         {"first"}},
        {"handles",
         kMessageDatabaseKey,
         std::string(kMessages) + "INSERT INTO message (text, handle_id) VALUES ('m', 1);" +
             repeated("handle", "ROWID", "id"),
         messages,
         kScanMessageInfo,
         phoneOf,
         {"first"}},
        {"places",
         kCalendarDatabaseKey,
         "CREATE TABLE CalendarItem (summary TEXT, location_id INTEGER); INSERT INTO CalendarItem "
         "VALUES ('e', 1);" +
             repeated("Location", "ROWID", "title"),
         events,
         kScanCalenderInfo,
         placeOf,
         {"first"}},
        // The first calendar of the key holds reminders only: its items are left out.
        {"calendars",
         kCalendarDatabaseKey,
         "CREATE TABLE CalendarItem (summary TEXT, calendar_id INTEGER); CREATE TABLE Calendar "
         "(ROWID INTEGER, supported_entity_types INTEGER); INSERT INTO Calendar VALUES (1, 8), "
         "(1, 4), (2, 4), (2, 8); INSERT INTO CalendarItem VALUES ('reminder', 1), ('event', 2);",
         events,
         kScanCalenderInfo,
         titleOf,
         {"event"}},
        {"note bodies",
         kNotesDatabaseSource.key(),
         "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZBODY INTEGER); INSERT INTO ZNOTE VALUES "
         "(1, 1);" +
             repeated("ZNOTEBODY", "Z_PK", "ZCONTENT"),
         notes,
         kScanNoteInfo,
         bodyOf,
         {"first"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        test::TempDir tmp;
        make(tmp.path(), row.key, 200, row.sql);
        NotificationCenter center;
        QStringList texts;
        auto token = center.addObserver(row.posted,
                                        [&](const Notification& note) { texts << row.text(note); });
        row.read(tmp.path(), center);
        EXPECT_EQ(texts, row.expected);
    }
}

// An edited row leaves its older version in the free space; a table without an identity column
// tells it from a deleted row only by its row id, under whatever name reaches it.
TEST(ReaderJoinsTest, AnEditedRowIsFoundLiveByItsOwnRowId) {
    struct Row {
        const char* table;
        const char* rows;  // three, the second edited
        const char* edit;
    };
    const Row rows[] = {
        {"call",
         "CREATE TABLE call (ROWID INTEGER PRIMARY KEY, address TEXT); INSERT INTO call SELECT i, "
         "'x' || i FROM c",
         "UPDATE call SET address = ?1 WHERE ROWID = 2"},
        {"handle",
         "CREATE TABLE handle (id TEXT, service TEXT); INSERT INTO handle (id) SELECT 'x' || i "
         "FROM c",
         "UPDATE handle SET id = ?1 WHERE rowid = 2"},
        {"call",
         "CREATE TABLE call (rowid TEXT, address TEXT); INSERT INTO call SELECT 'r' || i, 'x' || "
         "i FROM c",
         "UPDATE call SET address = ?1 WHERE oid = 2"},
        {"call",
         "CREATE TABLE call (rowid TEXT, _rowid_ TEXT, oid TEXT, id INTEGER PRIMARY KEY, address "
         "TEXT); INSERT INTO call (rowid, _rowid_, oid, address) SELECT 'r', 'r', 'r', 'x' || i "
         "FROM c",
         "UPDATE call SET address = ?1 WHERE id = 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rows);
        test::TempDir tmp;
        make(tmp.path(), kJoinSource.key(), 3, row.rows);
        {
            simdev::LeftoverRows db(tmp / kJoinSource.key(), true);
            auto edit = db.prepare(row.edit);
            edit.bind(1, std::string("edited, and now a good deal longer than before"));
            db.run(edit);
            db.finish(true);
        }
        fs::rename(tmp / (kJoinSource.key() + "-wal"), tmp / kJoinSource.walKey());
        const deleted::DeletedRowSource source(BackupFolder::open(tmp.str()), {&kJoinSource},
                                               {{row.table}}, {});
        ASSERT_EQ(source.state(), deleted::DeletedRowSource::State::Ready) << source.problem();
        EXPECT_TRUE(source.carved(row.table).empty());
    }
}

// Older versions of live rows, told from deleted ones by their identifier: where reading the live
// identifiers runs out of work (200 rows each holding 50,000 characters the schema holds once),
// none of them is listed as deleted, and the read says it was partial.
TEST(ReaderJoinsTest, ALiveLookUpThatRunsOutListsNoLiveRowAsDeleted) {
    test::TempDir tmp;
    std::string words;
    while (words.size() < 50'000) {
        words += "word ";
    }
    make(tmp.path(), kJoinSource.key(), 200,
         "CREATE TABLE t (x TEXT); INSERT INTO t SELECT 'live' FROM c; ALTER TABLE t ADD COLUMN "
         "guid TEXT DEFAULT '" +
             words + "'; INSERT INTO t SELECT 'now', 'g' || i FROM c WHERE i <= 10;");
    leaveRows(tmp.path(), kJoinSource, 10, "INSERT INTO t VALUES ('old', 'g' || ?1)",
              "DELETE FROM t WHERE x = 'old'");
    const deleted::DeletedRowSource source(BackupFolder::open(tmp.str()), {&kJoinSource},
                                           {{"t", "guid"}}, {});
    ASSERT_EQ(source.state(), deleted::DeletedRowSource::State::Ready) << source.problem();
    EXPECT_TRUE(source.readInPart());
    for (const deleted::TableRow& row : source.carved("t")) {
        EXPECT_FALSE(deleted::textOf(row.value(1)).startsWith(QLatin1Char('g')))
            << deleted::textOf(row.value(1)).toStdString();
    }
}

TEST(ReaderJoinsTest, AStopWhileTheValuesAreReadIsAStop) {
    test::TempDir tmp;
    {
        test::AddressBookFixture book(tmp / kAddressBookKey);
        book.exec(
            "INSERT INTO ABPerson (First) VALUES ('Ada'); WITH RECURSIVE s(i) AS (SELECT 1 "
            "UNION ALL SELECT i + 1 FROM s WHERE i < 20000) INSERT INTO ABMultiValue "
            "(record_id, property, value) SELECT 1, 3, '+1555' || i FROM s;");
    }
    // The people are read within the first checks; the values take hundreds.
    int checks = 0;
    NotificationCenter center;
    const ContactReadResult result =
        scanContactThread(tmp.str(), &center, [&checks] { return ++checks > 20; });
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.error, "");
}

}  // namespace
