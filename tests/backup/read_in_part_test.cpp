// A reader whose database asks for more work than its size allows keeps what it read, and its
// scan step says the records were read only in part.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "backup/backup_scan_readers.h"
#include "backup/bookmark_reader.h"
#include "backup/calendar_reader.h"
#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup/record_notifications.h"
#include "crafted_address_book.h"
#include "platform/notification_center.h"
#include "swollen_records.h"
#include "test_support.h"

namespace {

using namespace nimbara::backup;

// People whose note is a generated column: a few bytes stored, 100,000 characters read each.
void writeSwollenAddressBook(const std::filesystem::path& file, int people) {
    nimbara::test::SqlFixture db(file);
    db.exec(
        "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT, "
        "FirstPhonetic TEXT, MiddlePhonetic TEXT, Organization TEXT, Department TEXT, Note TEXT "
        "GENERATED ALWAYS AS (hex(zeroblob(50000))) VIRTUAL, Birthday TEXT, JobTitle TEXT, "
        "Nickname TEXT, Prefix TEXT, Suffix TEXT, DisplayName TEXT, CreationDate INTEGER);"
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property "
        "INTEGER, identifier INTEGER, label INTEGER, value TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(people) + ") INSERT INTO ABPerson (First) SELECT 'Person ' || i FROM s;");
}

// Each reader keeps the records read before the budget ran out, and its step says the read was
// partial; the same family of a few records reads whole.
TEST(ReadInPartTest, ARecordDatabaseThatSwellsAsItIsReadIsReadInPart) {
    using Write = std::function<void(const std::filesystem::path&, int)>;
    const auto swollen = [](const nimbara::test::SwollenFamily& family) -> Write {
        return [&family](const std::filesystem::path& dir, int rows) {
            nimbara::test::writeSwollenDatabase(
                dir / DatabaseSource{family.domain, family.path}.key(), family, rows);
        };
    };
    const struct {
        const char* name;
        Write write;
        int rows;
        ScanStepRunner (*runner)(const std::shared_ptr<BackupScanRecords>&);
        const char* posted;
        bool inPart;
    } rows[] = {
        {"one person per number",
         [](const std::filesystem::path& dir, int people) {
             nimbara::test::writeAddressBook(dir / kAddressBookKey, people, 4900, false);
         },
         1000, contactStepRunner, kScanContactInfo, false},
        {"generated notes",
         [](const std::filesystem::path& dir, int people) {
             writeSwollenAddressBook(dir / kAddressBookKey, people);
         },
         1000, contactStepRunner, kScanContactInfo, true},
        {"a few events", swollen(nimbara::test::kSwollenCalendar), 10, calenderStepRunner,
         kScanCalenderInfo, false},
        {"events", swollen(nimbara::test::kSwollenCalendar), 300, calenderStepRunner,
         kScanCalenderInfo, true},
        {"calls", swollen(nimbara::test::kSwollenCalls), 300, callHistoryStepRunner,
         kScanCallHistoryInfo, true},
        {"bookmarks", swollen(nimbara::test::kSwollenBookmarks), 300, bookMarkStepRunner,
         kScanBookMarkInfo, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nimbara::test::TempDir dir;
        row.write(dir.path(), row.rows);
        nimbara::NotificationCenter center;
        int posted = 0;
        const auto token =
            center.addObserver(row.posted, [&posted](const nimbara::Notification&) { ++posted; });
        std::atomic<bool> stop{false};
        const ScanStepContext context(QString::fromStdString(dir.path().string()), stop, center,
                                      [](int) {});
        const ScanStepReport report = row.runner(std::make_shared<BackupScanRecords>())(context);
        EXPECT_EQ(report.outcome, ScanStepOutcome::Done);
        EXPECT_EQ(report.readInPart, row.inPart);
        EXPECT_GT(posted, 0);
        EXPECT_EQ(posted < row.rows, row.inPart) << posted;
    }
}

}  // namespace
