// A clean runs none of the triggers of the databases it edits, the device's own or a crafted
// file's: the removed message is nowhere in the cleaned copy, every other record is there, the
// file list is whole and no database grew. Nor does it evaluate what a file's schema asks of
// SQLite for each row beyond comparisons, whose work counts against the file's budget. An edit
// growing a database far past its size, reading a view or making a value too long fails.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <numeric>
#include <string>

#include "backup/backup_manifest.h"
#include "privacy/privacy_clean_selection.h"
#include "privacy/privacy_cleaner.h"
#include "privacy/privacy_database_edit.h"
#include "privacy/privacy_working_copy.h"
#include "privacy_clean_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara::privacy;
using nimbara::SqliteDb;
using nimbara::test::PrivacyCleanBackup;
using nimbara::test::storedName;

// The message removed in every case, and how the device names it.
const std::string kRemovedText = "Perfect, thank you. Lunch on Friday?";
const std::string kRemovedGuid = "6F2A0C11-4C1D-4E2F-9A3B-000000000003";

// Some of the triggers a message database of iOS 13 carries, as the device defines them, and
// messages pointing at the removed message (a reaction, a plug-in's message) that quote it.
const char* const kDeviceTriggers =
    "ALTER TABLE message ADD COLUMN associated_message_guid TEXT;"
    "CREATE TRIGGER add_to_deleted_messages AFTER DELETE ON message BEGIN INSERT INTO "
    "deleted_messages (guid) VALUES (OLD.guid); END;"
    "CREATE TRIGGER after_delete_on_message AFTER DELETE ON message BEGIN DELETE FROM handle "
    "WHERE handle.ROWID = OLD.handle_id AND (SELECT 1 FROM chat_handle_join WHERE handle_id = "
    "OLD.handle_id LIMIT 1) IS NULL AND (SELECT 1 FROM message WHERE handle_id = OLD.handle_id "
    "LIMIT 1) IS NULL AND (SELECT 1 FROM message WHERE other_handle = OLD.handle_id LIMIT 1) IS "
    "NULL; END;"
    "CREATE TRIGGER after_delete_on_chat_message_join AFTER DELETE ON chat_message_join BEGIN "
    "UPDATE message SET cache_roomnames = (SELECT group_concat(c.room_name) FROM chat c INNER "
    "JOIN chat_message_join j ON c.ROWID = j.chat_id WHERE j.message_id = OLD.message_id) WHERE "
    "message.ROWID = OLD.message_id; DELETE FROM message WHERE message.ROWID = OLD.message_id AND "
    "OLD.message_id NOT IN (SELECT chat_message_join.message_id FROM chat_message_join WHERE "
    "chat_message_join.message_id = OLD.message_id LIMIT 1); END;"
    "CREATE TRIGGER after_delete_on_message_attachment_join AFTER DELETE ON "
    "message_attachment_join BEGIN DELETE FROM attachment WHERE attachment.ROWID = "
    "OLD.attachment_id AND (SELECT 1 FROM message_attachment_join WHERE attachment_id = "
    "OLD.attachment_id LIMIT 1) IS NULL; END;"
    "INSERT INTO message (guid, text, handle_id, service, date, associated_message_guid) SELECT "
    "column1 || guid, column1 || ' \xE2\x80\x9C' || text || '\xE2\x80\x9D', handle_id, "
    "service, date + 60, column2 || guid FROM message, (VALUES ('Loved', 'p:0/'), ('Sent', "
    "'bp:'), ('Pinned', '')) WHERE ROWID = 3;"
    "INSERT INTO chat_message_join SELECT chat_id, m.ROWID, message_date FROM chat_message_join, "
    "message m WHERE message_id = 3 AND m.associated_message_guid IS NOT NULL;";

void run(const fs::path& database, const char* sql) {
    auto db = SqliteDb::open(database.string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(sql)) << db->lastError();
}

std::size_t listed(const fs::path& folder) {
    return nimbara::backup::BackupManifest::visit(
               nimbara::backup::BackupFolder::open(folder.string()),
               [](nimbara::backup::BackupEntry&&) { return true; })
        .entries;
}

// Every file below `folder` whose bytes hold `text`.
std::vector<std::string> filesHolding(const fs::path& folder, const std::string& text) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() &&
            nimbara::test::readText(entry.path()).find(text) != std::string::npos) {
            found.push_back(entry.path().lexically_relative(folder).string());
        }
    }
    return found;
}

// A function of the test's own on every connection of the process: it counts its calls, each
// standing for the work a schema's expression may have SQLite do for a row, unseen by its steps.
std::atomic<int> heavyCalls{0};
int addHeavy(sqlite3* db, char**, const sqlite3_api_routines*) {
    return sqlite3_create_function(
        db, "heavy", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
        [](sqlite3_context* context, int, sqlite3_value** values) {
            ++heavyCalls;
            sqlite3_result_int(context, sqlite3_value_bytes(values[0]));
        },
        nullptr, nullptr);
}

// `clause` added to the columns of `table` in the file's schema, as a crafted file may.
std::string withClause(const char* table, const char* clause) {
    return std::string(
               "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = substr(sql, 1, "
               "length(sql) - 1) || ', ") +
           clause + ")' WHERE name = '" + table + "'";
}

// What a file's schema would have SQLite evaluate for each row is never evaluated by a clean
// beyond comparisons: CHECK constraints and defaults are left alone, a file whose indexes or
// computed columns call a function is refused with that reason before anything changes, and the
// conditions of comparisons (as newer iOS versions write on message) count against the budget.
TEST(PrivacyCleanTriggers, NothingASchemaAsksOfSQLiteButComparisonsIsEvaluated) {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&addHeavy));
    std::string comparisons = "CREATE INDEX compared ON message (date) WHERE date IS NOT NULL";
    for (int i = 2; i < 402; ++i) {
        comparisons += " AND is_from_me <> " + std::to_string(i);
    }
    const struct Row {
        const char* name;
        std::string messages;
        std::string fileList;
        const char* refused;  // the function the refusal names; null: the file cleans
    } rows[] = {
        {"a CHECK constraint", withClause("message", "CHECK (heavy(text) >= 0)"), "", nullptr},
        {"a default", withClause("message", "filler DEFAULT (heavy(1))"), "", nullptr},
        {"an index's expression", "CREATE INDEX i ON message (heavy(text))", "", "heavy"},
        {"a condition", "CREATE INDEX i ON message (date) WHERE heavy(text) > 0", "", "heavy"},
        {"a computed column",
         "ALTER TABLE message ADD COLUMN c INTEGER GENERATED ALWAYS AS (heavy(text)) VIRTUAL", "",
         "heavy"},
        {"a search of one value in another", "CREATE INDEX i ON message (instr(text, guid))", "",
         "instr"},
        {"the file list's CHECK constraint", "", withClause("Files", "CHECK (heavy(file) > 0)"),
         nullptr},
        {"the file list's index", "", "CREATE INDEX i ON Files (heavy(file))", "heavy"},
        {"a column the file list computes as it is updated", "",
         withClause("Files", "c GENERATED ALWAYS AS (heavy(file)) STORED"), "heavy"},
        {"iOS's partial index",
         "CREATE INDEX message_idx_undelivered_one_to_one_imessage ON message (cache_roomnames, "
         "service, is_sent, is_delivered, was_downgraded, item_type) WHERE cache_roomnames IS "
         "NULL AND service IN ('iMessage', 'RCS') AND is_sent = 1 AND is_delivered = 0 AND "
         "was_downgraded = 0 AND item_type == 0",
         "", nullptr},
        {"400 comparisons", comparisons, "", nullptr},
    };
    std::vector<std::uint64_t> used;
    std::size_t messages = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivacyCleanBackup backup;
        run(nimbara::simdev::backupSourcePath(backup.builder().dir(), "HomeDomain",
                                              "Library/SMS/sms.db"),
            row.messages.c_str());
        const fs::path folder = backup.write(false);
        run(folder / "Manifest.db", row.fileList.c_str());
        PrivacyScanResult scan = readPrivacyBackup(folder.string());
        nimbara::test::untickAll(scan);
        for (const auto& message : scan.messages.messages) {
            message->setBSelected(message->messageContent().toStdString() == kRemovedText);
        }
        messages = scan.messages.messages.size();
        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string());
        ASSERT_TRUE(made.copy) << made.error;
        heavyCalls = 0;
        used.push_back(0);
        nimbara::setSqliteWorkObserver(
            [&used](const nimbara::SqliteWorkRecord& r) { used.back() += r.used; });
        const PrivacyCleanResult result =
            cleanPrivacyWorkingCopy(*made.copy, snapshotPrivacySelection(scan));
        nimbara::setSqliteWorkObserver({});
        EXPECT_EQ(heavyCalls.load(), 0);
        EXPECT_EQ(result.ok, row.refused == nullptr) << result.error;
        const std::string said = result.message.toStdString();
        EXPECT_TRUE(row.refused == nullptr ||
                    said.find("has SQLite call " + std::string(row.refused) +
                              "() for its rows (") != std::string::npos)
            << said;
    }
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&addHeavy));
    EXPECT_GE(used.back(), used[used.size() - 2] + 400 * messages);
}

TEST(PrivacyCleanTriggers, NothingOfTheEditedFilesRunsButTheCleanersOwnStatements) {
    struct Row {
        const char* name;
        const char* messages;            // run on the message database before the backup is made
        const char* fileList = nullptr;  // run on the backup's Manifest.db
    } rows[] = {
        {"the device's own triggers", kDeviceTriggers},
        {"a trigger copying the removed text elsewhere first",
         "CREATE TABLE spill (t TEXT); CREATE TRIGGER keep BEFORE DELETE ON message BEGIN INSERT "
         "INTO spill VALUES (OLD.text); END;"},
        {"a trigger rewriting the kept messages with it",
         "CREATE TRIGGER spread AFTER DELETE ON message BEGIN UPDATE message SET text = OLD.text; "
         "END;"},
        {"a trigger removing every other message and address",
         "CREATE TRIGGER wipe AFTER DELETE ON message BEGIN DELETE FROM message; DELETE FROM "
         "handle; END;"},
        {"a trigger filling the disk",
         "CREATE TABLE pad (b BLOB); CREATE TRIGGER fill AFTER DELETE ON message BEGIN INSERT INTO "
         "pad SELECT zeroblob(1000000) FROM message a, message b LIMIT 40; END;"},
        {"a trigger calling a function only the device has",
         "CREATE TRIGGER after_delete_on_message AFTER DELETE ON message BEGIN SELECT "
         "ck_record_message_deletion(OLD.guid); END;"},
        {"a file list cutting itself when it is updated", nullptr,
         "CREATE TRIGGER cut AFTER UPDATE ON Files BEGIN DELETE FROM Files WHERE fileID <> "
         "NEW.fileID; END;"},
    };
    const std::string sms = storedName("HomeDomain", "Library/SMS/sms.db");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PrivacyCleanBackup backup;
        if (row.messages != nullptr) {
            run(nimbara::simdev::backupSourcePath(backup.builder().dir(), "HomeDomain",
                                                  "Library/SMS/sms.db"),
                row.messages);
        }
        const fs::path folder = backup.write(false);
        if (row.fileList != nullptr) {
            run(folder / "Manifest.db", row.fileList);
        }
        PrivacyScanResult scan = readPrivacyBackup(folder.string());
        nimbara::test::untickAll(scan);
        nimbara::test::FoundRecords gone;
        for (const auto& message : scan.messages.messages) {
            const std::string text = message->messageContent().toStdString();
            message->setBSelected(text == kRemovedText);
            if (text.find(kRemovedText) != std::string::npos) {
                gone.messages.insert(message->rowId());  // it, and what quotes it
            }
        }
        ASSERT_FALSE(gone.messages.empty());
        const nimbara::test::FoundRecords all = nimbara::test::foundRecords(scan);

        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string());
        ASSERT_TRUE(made.copy) << made.error;
        const PrivacyCleanResult result =
            cleanPrivacyWorkingCopy(*made.copy, snapshotPrivacySelection(scan));
        ASSERT_TRUE(result.ok) << result.error;
        const fs::path copy = made.copy->path();

        EXPECT_EQ(filesHolding(copy, kRemovedText), std::vector<std::string>{});
        EXPECT_EQ(filesHolding(copy, kRemovedGuid), std::vector<std::string>{});
        EXPECT_EQ(result.removed.messages, gone.messages.size());
        EXPECT_EQ(nimbara::test::foundRecords(readPrivacyBackup(copy.string())),
                  nimbara::test::withoutRecords(all, gone));
        EXPECT_EQ(listed(copy), listed(folder));
        nimbara::test::expectListedSizesMatch(copy);
        EXPECT_LE(fs::file_size(copy / sms), fs::file_size(folder / sms));
    }
}

TEST(PrivacyCleanTriggers, AnEditMayNotGrowADatabaseNorWorkFarPastItsSize) {
    PrivacyCleanBackup backup;
    WorkingCopyResult made = PrivacyWorkingCopy::create(backup.write(false).string());
    ASSERT_TRUE(made.copy) << made.error;
    const std::string sms = storedName("HomeDomain", "Library/SMS/sms.db");
    const std::string before = nimbara::test::readText(made.copy->path() / sms);
    ASSERT_LT(before.size(), 512u * 1024);
    std::string error;
    EXPECT_FALSE(editDatabaseFile(
        *made.copy, sms, {}, "sms.db",
        [](SqliteDb& db, std::string& why) {
            // Eight megabytes.
            const bool ok = db.exec("CREATE TABLE pad (b BLOB)") &&
                            db.exec(
                                "INSERT INTO pad SELECT randomblob(1000) FROM message a, "
                                "message b, message c LIMIT 8000");
            why = db.lastError();
            return ok;
        },
        error));
    EXPECT_NE(error.find("far larger than it was"), std::string::npos) << error;
    EXPECT_EQ(nimbara::test::readText(made.copy->path() / sms), before);

    // Nor work far past what its size allows: twenty million rows of nothing.
    std::vector<nimbara::SqliteWorkRecord> records;
    nimbara::setSqliteWorkObserver(
        [&records](const nimbara::SqliteWorkRecord& r) { records.push_back(r); });
    EXPECT_FALSE(editDatabaseFile(
        *made.copy, sms, {}, "sms.db",
        [](SqliteDb& db, std::string& why) {
            const bool ok = db.exec(
                "CREATE TABLE n AS WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                "WHERE i < 20000000) SELECT count(*) AS k FROM c");
            why = db.lastError();
            return ok;
        },
        error));
    nimbara::setSqliteWorkObserver({});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].cutShort);
    EXPECT_EQ(nimbara::test::readText(made.copy->path() / sms), before);
}

// An edit's own statements stay within their file: they read none of its views, make no value
// longer than an edit may however large the file, and grow it by at most a quarter of its pages
// (or 256 pages, where that is more).
TEST(PrivacyCleanTriggers, AnEditReadsNoViewMakesNoLongValueAndGrowsByAQuarterAtMost) {
    PrivacyCleanBackup backup;
    WorkingCopyResult made = PrivacyWorkingCopy::create(backup.write(false).string());
    ASSERT_TRUE(made.copy) << made.error;
    const fs::path crafted = made.copy->path() / "crafted.db";
    const struct Row {
        const char* sql;
        const char* fails;  // what the failure says; null: the edit is kept
    } rows[] = {
        {"INSERT INTO pad SELECT randomblob(200) FROM pad LIMIT 4000", nullptr},  // 2,000 pages
        {"INSERT INTO pad SELECT randomblob(200) FROM pad LIMIT 8000", "far larger than it was"},
        {"CREATE TABLE seen AS SELECT n FROM counted", "access to view"},
        {"CREATE TABLE long AS SELECT length(zeroblob(5000000) || 1) AS n", "too big"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sql);
        fs::remove(crafted);
        // 12,700 pages of 512 bytes, 6.5 MB: longer than any value an edit may make.
        run(crafted,
            "PRAGMA page_size = 512; CREATE TABLE pad (b BLOB); WITH RECURSIVE c(i) AS (SELECT 1 "
            "UNION ALL SELECT i + 1 FROM c WHERE i < 25000) INSERT INTO pad SELECT randomblob(200) "
            "FROM c; CREATE VIEW counted AS SELECT count(*) AS n FROM pad;");
        const std::string before = nimbara::test::readText(crafted);
        std::string error;
        EXPECT_EQ(editDatabaseFile(
                      *made.copy, "crafted.db", {}, "crafted.db",
                      [&row](SqliteDb& db, std::string& why) {
                          why = db.exec(row.sql) ? "" : db.lastError();
                          return why.empty();
                      },
                      error),
                  row.fails == nullptr)
            << error;
        if (row.fails != nullptr) {
            EXPECT_NE(error.find(row.fails), std::string::npos) << error;
            EXPECT_TRUE(nimbara::test::readText(crafted) == before);
        }
    }
}

}  // namespace
