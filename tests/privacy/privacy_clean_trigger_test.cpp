// A clean runs none of the triggers of the databases it edits, the device's own or a crafted
// file's: the removed message is nowhere in the cleaned copy, every other record is there, the
// file list is whole and no database grew. An edit growing a database far past its size fails.
#include <gtest/gtest.h>

#include <filesystem>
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
    auto db = SqliteDb::open(database.string(), SqliteDb::Mode::ReadWrite);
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

}  // namespace
